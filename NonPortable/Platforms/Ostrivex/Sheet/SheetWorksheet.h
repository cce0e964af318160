// CSheetWorksheet: one worksheet of a workbook — its name, visibility,
// protection and cells — and CSheetWorksheets, the workbook's sheets by
// position.
//
// Worksheet objects belong to their workbook and stay valid (though every
// call throws once the workbook is closed) as long as the application lives.
// Failures throw CSheetException. Not thread-safe: one thread drives one
// application and everything reached from it.
#ifndef WIQ_SHEET_WORKSHEET_H
#define WIQ_SHEET_WORKSHEET_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SheetData.h"
#include "SheetRange.h"
#include "SheetValidation.h"

class CSheetWorkbook;

class CSheetWorksheet {
 public:
  CSheetWorksheet(const CSheetWorksheet&) = delete;
  CSheetWorksheet& operator=(const CSheetWorksheet&) = delete;

  std::string Name() const;
  // 1..31 characters, none of : \ / ? * [ ], not starting or ending with
  // an apostrophe, and no other sheet of the workbook with that name in
  // any letter case.
  void SetName(const std::string& name);
  // -1 or 1 visible, 0 hidden, 2 hidden so that only a program can show it
  // again. Hiding the last visible sheet throws.
  int Visible() const;
  void SetVisible(int visible);

  // "B3", "A1:O1", "A:C", "2:5"; the second form spans both references.
  CSheetRange Range(const std::string& reference);
  CSheetRange Range(const std::string& first, const std::string& last);

  // Protects the sheet. Contents: locked cells can no longer be changed
  // and the sheet's formatting is fixed. The password is kept only as its
  // 16-bit hash. With userInterfaceOnly the component itself may still
  // change the sheet (this is not kept in the file).
  void Protect(const std::string& password, bool drawingObjects = true, bool contents = true,
               bool scenarios = true, bool userInterfaceOnly = false);
  bool ProtectContents() const;

  int Index() const { return static_cast<int>(m_Index) + 1; }
  CSheetWorkbook& Workbook() const { return m_Book; }

 private:
  friend class CSheetWorkbook;
  friend class CSheetRange;
  friend class CSheetFont;
  friend class CSheetInterior;
  friend class CSheetValidation;
  CSheetWorksheet(CSheetWorkbook& book, size_t index) : m_Book(book), m_Index(index) {}

  XLS_SHEET_T& Data() const;
  // Throws unless the sheet may be changed: open workbook, and for a
  // protected sheet no formatting change and no value into a locked cell.
  void CheckFormatChange() const;
  void CheckValueWrite(const SHEET_AREA_T& area) const;

  CSheetValue CellValue(uint32_t row, uint32_t col) const;
  void WriteValues(const SHEET_AREA_T& area, const CSheetValue* values, size_t count);
  const XLS_STYLE_T& StyleAt(uint32_t row, uint32_t col) const;
  void EditStyle(const SHEET_AREA_T& area, const std::function<void(XLS_STYLE_T&)>& edit);
  void SetColumnWidth(const SHEET_AREA_T& area, double width);
  double ColumnWidth(uint32_t col) const;
  void SetColumnsHidden(const SHEET_AREA_T& area, bool hidden);
  void SetRowsHidden(const SHEET_AREA_T& area, bool hidden);
  bool RowHidden(uint32_t row) const;
  bool ColumnHidden(uint32_t col) const;
  void AddComment(uint32_t row, uint32_t col, const std::string& text);
  std::string CommentText(uint32_t row, uint32_t col) const;
  XLS_VALIDATION_T* FindRule(const SHEET_AREA_T& area);
  void AddRule(const XLS_VALIDATION_T& rule);
  void CheckRule(const XLS_VALIDATION_T& rule) const;

  XLS_COLUMN_T& Column(uint32_t col);
  // Calls visit on every cell of the area, creating missing ones, and
  // drops cells left empty with their column's format.
  template <typename F>
  void ForEachCell(const SHEET_AREA_T& area, F visit);

  CSheetWorkbook& m_Book;
  size_t m_Index;
  bool m_bUserInterfaceOnly = false;
};

class CSheetWorksheets {
 public:
  // index 1..Count(); otherwise throws.
  CSheetWorksheet& Item(int index) const;
  int Count() const;

 private:
  friend class CSheetWorkbook;
  explicit CSheetWorksheets(CSheetWorkbook& book) : m_Book(book) {}
  CSheetWorkbook& m_Book;
};

#endif
