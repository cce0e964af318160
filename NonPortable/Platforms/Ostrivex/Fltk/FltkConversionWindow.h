// CFltkConversionWindow: the main dialog's window in FLTK. It lays out the
// controls of the dialog (two picture buttons, the result list, "About" and
// "OK"), routes their commands and the right-click context menu to the
// dialog logic (CConversionDlg), and provides what the logic needs of a
// window (IConversionWindow): the native file choosers, message boxes, the
// About box (CAboutDlg) and the post of the dialog's messages
// (WM_CONVERSION_STEP), which FLTK's wake-up (Fl::awake) brings to the
// user-interface thread.
//
// While a file chooser, message box or About box that the dialog opened is
// up, the dialog's window ignores Escape and close requests, so that a key or
// close meant for that window never ends the program.
//
// Threads: everything runs on the user-interface thread, which has called
// Fl::lock() before any other thread may post; PostMessage may be called on
// any thread.
#ifndef WIQ_FLTK_CONVERSION_WINDOW_H
#define WIQ_FLTK_CONVERSION_WINDOW_H

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "IConversionWindow.h"

class CConversionDlg;
class Fl_Browser;
class Fl_Button;
class Fl_Double_Window;
class Fl_Pixmap;
class Fl_RGB_Image;
class Fl_Widget;

// The size of the dialog's font in pixels.
constexpr int kDialogFontSize = 12;

// Converts a length in dialog units of the dialog's font to pixels.
int DialogUnitsToPixelsX(int nUnits);
int DialogUnitsToPixelsY(int nUnits);

// The FLTK file chooser's filter ("desc\tpattern" lines) for a filter text of
// '|'-separated pairs. The chooser shows each filter as its description
// followed by "(pattern)", so a description that already ends with its
// pattern in parentheses ("Nerova Archives(*.fsh)") is given without it.
std::string MakeFltkFilter(const char* pFilter);

class CFltkConversionWindow : public IConversionWindow {
 public:
  CFltkConversionWindow();
  ~CFltkConversionWindow() override;

  // Builds the window for the dialog logic (not owned) and shows it.
  void Show(CConversionDlg* pDlg);
  // Runs the event loop until the window has been closed.
  void RunUntilClosed();

  // IConversionWindow.
  void ShowResultLines(const std::vector<std::string>& lines) override;
  bool AskOpenFile(const char* pFilter, std::string* pPath) override;
  bool AskSaveFile(const char* pFilter, const char* pDefaultExtension, std::string* pPath) override;
  void ShowMessageBox(const char* pText, const char* pCaption, bool bExclamation) override;
  void ShowAboutBox() override;
  void PostMessage(unsigned nMessage, uintptr_t wParam, intptr_t lParam) override;

  // The right-click menu: the two text-archive conversions, a separator and
  // the About entry.
  void ShowContextMenu();
  // Closes the window unless a conversion is under way or a window that the
  // dialog opened (file chooser, message box, About box) is up.
  void RequestClose();

 private:
  class CDialogWindow;
  class CModalScope;
  struct MESSAGE_T {
    unsigned nMessage;
    uintptr_t wParam;
    intptr_t lParam;
  };
  static void OnAwake(void* pData);
  static void OnWidget(Fl_Widget* pWidget, void* pData);
  void DeliverMessages();

  CConversionDlg* m_pDlg = nullptr;
  std::unique_ptr<Fl_Pixmap> m_pCardToExcelBitmap;
  std::unique_ptr<Fl_Pixmap> m_pExcelToCardBitmap;
  std::unique_ptr<Fl_Pixmap> m_pIconPixmap;
  std::unique_ptr<Fl_RGB_Image> m_pIcon;
  std::unique_ptr<Fl_Double_Window> m_pWindow;  // owns its child widgets
  Fl_Browser* m_pResultList = nullptr;
  Fl_Button* m_pCardToExcelButton = nullptr;
  Fl_Button* m_pExcelToCardButton = nullptr;

  // The folder the file dialogs open in: the current folder at first, then
  // the folder of the last file chosen.
  std::string m_DialogFolder;
  void RememberFolder(const std::string& path);

  // How many windows that the dialog opened are up (they may nest: the
  // overwrite question over a save chooser).
  int m_nModalWindows = 0;

  std::mutex m_MessageLock;  // guards m_PendingMessages
  std::deque<MESSAGE_T> m_PendingMessages;
};

#endif
