// The spreadsheet component's application object, the root of its object
// model: CSheetApplication with its workbooks and the active window.
//
// The component works in-process and writes and reads Excel 97-2003
// workbooks itself; no spreadsheet program is started. Start() answers for
// an application that could not be started (the caller's "program not
// available" path) by returning none.
//
// Threads: one application per thread that drives it; its objects must not
// be shared between threads. Several applications may live at once on
// different threads. Failures of calls on the model throw CSheetException.
#ifndef WIQ_SHEET_APPLICATION_H
#define WIQ_SHEET_APPLICATION_H

#include <memory>
#include <string>

#include "SheetWorkbook.h"

class CSheetWindow {
 public:
  // Shows or hides the row of sheet tabs of the window's workbook.
  void SetDisplayWorkbookTabs(bool display);
  bool DisplayWorkbookTabs() const;

 private:
  friend class CSheetApplication;
  explicit CSheetWindow(CSheetWorkbook& book) : m_pBook(&book) {}
  CSheetWorkbook* m_pBook;
};

class CSheetApplication {
 public:
  // A new application, or none when the component cannot start (see
  // SetStartRefused).
  static std::unique_ptr<CSheetApplication> Start();
  // Makes every later Start() fail (true) or succeed again (false), so that
  // callers can exercise their "cannot start" path. Any thread.
  static void SetStartRefused(bool refused);

  ~CSheetApplication();
  CSheetApplication(const CSheetApplication&) = delete;
  CSheetApplication& operator=(const CSheetApplication&) = delete;

  CSheetWorkbooks& Workbooks() { return m_Workbooks; }
  // The window of the workbook added or opened last that is still open;
  // throws when none is.
  CSheetWindow ActiveWindow();

  // The name recorded as the author of new comments: 1 to 54 characters,
  // XLS_DEFAULT_USER_NAME ("Ostrivex") by default. Another length throws.
  const std::string& UserName() const { return m_UserName; }
  void SetUserName(const std::string& name);

 private:
  CSheetApplication();
  CSheetWorkbooks m_Workbooks;
  std::string m_UserName = XLS_DEFAULT_USER_NAME;
};

#endif
