// CConversionDlg: the logic of the program's main dialog, apart from its
// window. Two commands start the conversions between a card archive and a
// workbook; each runs as a small step machine: the dialog posts the first
// archive request through the conversion driver, and each completion, which
// arrives on the archive worker's thread, is posted back to the
// user-interface thread as the message WM_CONVERSION_STEP (OnConversionStep),
// which posts
// the next request or shows the outcome in the sorted result list. Two more
// commands convert a card archive to a desktop text archive and back
// synchronously and report in a message box.
//
// State: the dialog is ready (a conversion may start) or busy, from the start
// of a conversion until its last step has been shown. While busy, every
// conversion command does nothing and the dialog may not be closed. A failed
// step ends the conversion with "Conversion Failed"; a failed load posts no
// save.
//
// Threads: everything but OnStepComplete runs on the user-interface thread.
// OnStepComplete runs on the archive worker and only posts the step message.
#ifndef WIQ_CONVERSION_DLG_H
#define WIQ_CONVERSION_DLG_H

#include <string>
#include <vector>

#include "IConversionDriver.h"
#include "IConversionWindow.h"
#include "SortedStringList.h"

class CConversionDlg : public IConversionStepSink {
 public:
  enum {
    STEP_LOAD_CARD = 0,
    STEP_SAVE_EXCEL = 1,
    STEP_LOAD_EXCEL = 2,
    STEP_SAVE_CARD = 3,
    STEP_IDLE = 4,
  };

  // Neither is owned; both outlive the dialog.
  CConversionDlg(IConversionDriver* pDriver, IConversionWindow* pWindow);

  // A command of the dialog's controls or context menu (IDC_*, IDM_ABOUTBOX);
  // unknown commands are ignored.
  void OnCommand(int nCommand);
  void OnCardToExcel();
  void OnExcelToCard();
  void OnCardToZPT();
  void OnZPTToCard();
  void OnAbout();

  // A message posted to the dialog's window: WM_CONVERSION_STEP goes to
  // OnConversionStep with its wParam; any other message is ignored. Returns 0.
  long OnMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam);
  // WM_CONVERSION_STEP, with the completion status of the last request.
  // Returns 0.
  long OnConversionStep(int nStatus);

  // Whether the window may close now: not while a conversion is under way.
  bool CanClose() const { return m_bReady; }
  bool IsReady() const { return m_bReady != 0; }
  int GetStep() const { return m_nStep; }
  const std::vector<std::string>& GetResultLines() const { return m_ResultList.GetLines(); }

  // IConversionStepSink, on the archive worker's thread: posts
  // WM_CONVERSION_STEP with the status.
  void OnStepComplete(int nStatus) override;

 private:
  void SetReady() { m_bReady = 1; }
  void ClearReady() { m_bReady = 0; }
  // Empties the result list and adds the lines (each at its sorted place).
  void ShowResult(const char* pHeading, const std::vector<std::string>* pNames = nullptr);
  void EndConversion(const char* pHeading, const std::vector<std::string>* pNames = nullptr);

  IConversionDriver* m_pDriver;
  IConversionWindow* m_pWindow;
  CSortedStringList m_ResultList;
  int m_nStep = STEP_IDLE;
  std::string m_strCardFile;
  std::vector<std::string> m_DuplicateNames;
  std::vector<std::string> m_MissingFieldNames;
  unsigned char m_bReady = 1;
};

#endif
