// CSheetWorkbook: one workbook of the application, made new with three
// worksheets or read from an ".xls" file, and saved as an Excel 97-2003
// workbook. CSheetWorkbooks: the application's workbooks.
//
// Saving replaces the target file atomically (see CompoundFile.h): a failed
// save throws CSheetException, leaves any existing file untouched and the
// workbook open. A relative file name is taken from the process's current
// folder. Opening only reads the file.
//
// A workbook opened from a file holds only its sheet names and cell values
// (see XlsReader.h); saving it would replace the user's file with a poorer
// copy, so every save of an opened workbook (Save, SaveAs under any name,
// Close with saveChanges) throws CSheetException "saving a workbook opened
// from a file is not supported" and writes nothing.
//
// Texts are UTF-8 (see Sheet.h for bytes that are not).
// Not thread-safe: one thread drives one application and everything
// reached from it.
#ifndef WIQ_SHEET_WORKBOOK_H
#define WIQ_SHEET_WORKBOOK_H

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "SheetData.h"
#include "SheetWorksheet.h"
#include "XlsReader.h"

class CSheetApplication;

class CSheetWorkbook {
 public:
  CSheetWorkbook(const CSheetWorkbook&) = delete;
  CSheetWorkbook& operator=(const CSheetWorkbook&) = delete;
  ~CSheetWorkbook();

  CSheetWorksheets& Worksheets();
  // Closes the workbook. With saveChanges the workbook is first saved,
  // under `filename` when one is given, else under the name it was last
  // saved with (none: throws). A failed save, or any save of a workbook
  // opened from a file, throws and keeps the workbook open. Without
  // saveChanges nothing is written.
  void Close(bool saveChanges, const std::string& filename = std::string());
  void SaveAs(const std::string& filename);
  void Save();
  // The file the workbook was opened from or last saved to; "" for a new one.
  const std::string& FullName() const { return m_Path; }
  bool IsOpen() const { return !m_bClosed; }

  // The plain data, for the writer and for inspection.
  const XLS_WORKBOOK_T& Data() const { return m_Data; }

 private:
  friend class CSheetWorkbooks;
  friend class CSheetWorksheet;
  friend class CSheetWorksheets;
  friend class CSheetWindow;
  CSheetWorkbook(CSheetApplication& app, XLS_WORKBOOK_T data, const std::string& path);

  void CheckOpen() const;
  uint32_t InternStyle(const XLS_STYLE_T& style);
  const XLS_STYLE_T& Style(uint32_t index) const { return m_Data.styles[index]; }
  CSheetWorksheet& Sheet(size_t index) const { return *m_Sheets[index]; }
  size_t SheetCount() const { return m_Sheets.size(); }
  XLS_WORKBOOK_T& MutableData() { return m_Data; }
  const std::string& UserName() const;

  CSheetApplication& m_App;
  XLS_WORKBOOK_T m_Data;
  std::vector<std::unique_ptr<CSheetWorksheet>> m_Sheets;
  CSheetWorksheets m_Worksheets;
  std::unordered_map<std::string, uint32_t> m_StyleIndex;
  std::string m_Path;
  bool m_bClosed = false;
  bool m_bFromFile = false;  // read by Open: values only, never saved
};

class CSheetWorkbooks {
 public:
  // A new workbook with three empty visible worksheets "Sheet1".."Sheet3";
  // it becomes the active workbook.
  CSheetWorkbook& Add();
  // Reads the workbook in `filename`; it becomes the active workbook. A
  // file that is missing, not a workbook or damaged throws. With `bounds`
  // only the cells they name are read (XlsReader.h): the other sheets are
  // there, without cells.
  CSheetWorkbook& Open(const std::string& filename,
                       const std::vector<XLS_SHEET_BOUND_T>* bounds = nullptr);
  // The open workbooks, 1..Count().
  int Count() const;
  CSheetWorkbook& Item(int index) const;

 private:
  friend class CSheetApplication;
  explicit CSheetWorkbooks(CSheetApplication& app) : m_App(app) {}
  CSheetWorkbook* Active() const;

  CSheetApplication& m_App;
  // Closed workbooks stay here until the application ends, so that a
  // stale reference throws instead of touching freed memory.
  std::vector<std::unique_ptr<CSheetWorkbook>> m_Books;
};

#endif
