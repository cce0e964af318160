#include "SheetRange.h"

#include "SheetException.h"
#include "SheetValidation.h"
#include "SheetWorkbook.h"
#include "SheetWorksheet.h"

CSheetRange::CSheetRange(CSheetWorksheet& sheet, const SHEET_AREA_T& area, KIND_T kind)
    : m_pSheet(&sheet), m_Area(area), m_Kind(kind) {}

CSheetValue CSheetRange::Value() const {
  return m_pSheet->CellValue(m_Area.firstRow, m_Area.firstCol);
}

void CSheetRange::SetValue(const CSheetValue& value) { m_pSheet->WriteValues(m_Area, &value, 1); }

void CSheetRange::SetValue(const std::vector<CSheetValue>& block) {
  if (block.size() != m_Area.Columns())
    throw CSheetException("a block of " + std::to_string(block.size()) +
                          " values does not fit the " + std::to_string(m_Area.Columns()) +
                          " columns of " + Address());
  m_pSheet->WriteValues(m_Area, block.data(), block.size());
}

CSheetRange CSheetRange::Resize(int rows, int columns) const {
  m_pSheet->Data();
  if (rows < 1 || columns < 1 || m_Area.firstRow + static_cast<uint64_t>(rows) > XLS_MAX_ROWS ||
      m_Area.firstCol + static_cast<uint64_t>(columns) > XLS_MAX_COLUMNS)
    throw CSheetException("cannot resize " + Address() + " to " + std::to_string(rows) + " x " +
                          std::to_string(columns) + " cells");
  SHEET_AREA_T a = m_Area;
  a.lastRow = a.firstRow + static_cast<uint32_t>(rows) - 1;
  a.lastCol = a.firstCol + static_cast<uint32_t>(columns) - 1;
  return CSheetRange(*m_pSheet, a);
}

CSheetRange CSheetRange::EntireColumn() const {
  SHEET_AREA_T a = m_Area;
  a.firstRow = 0;
  a.lastRow = XLS_MAX_ROWS - 1;
  return CSheetRange(*m_pSheet, a, KIND_COLUMNS);
}

CSheetRange CSheetRange::EntireRow() const {
  SHEET_AREA_T a = m_Area;
  a.firstCol = 0;
  a.lastCol = XLS_MAX_COLUMNS - 1;
  return CSheetRange(*m_pSheet, a, KIND_ROWS);
}

CSheetRange CSheetRange::Rows() const { return CSheetRange(*m_pSheet, m_Area, KIND_ROWS); }

CSheetRange CSheetRange::Columns() const { return CSheetRange(*m_pSheet, m_Area, KIND_COLUMNS); }

CSheetValidation CSheetRange::Validation() const { return CSheetValidation(*this); }

void CSheetRange::AddComment(const std::string& text) {
  if (m_Area.Rows() != 1 || m_Area.Columns() != 1)
    throw CSheetException("a comment belongs to one cell, not to " + Address());
  m_pSheet->AddComment(m_Area.firstRow, m_Area.firstCol, text);
}

std::string CSheetRange::CommentText() const {
  return m_pSheet->CommentText(m_Area.firstRow, m_Area.firstCol);
}

void CSheetRange::SetColumnWidth(double width) { m_pSheet->SetColumnWidth(m_Area, width); }

double CSheetRange::ColumnWidth() const { return m_pSheet->ColumnWidth(m_Area.firstCol); }

void CSheetRange::SetHidden(bool hidden) {
  if (m_Kind == KIND_ROWS || (m_Kind == KIND_CELLS && m_Area.IsWholeRows()))
    m_pSheet->SetRowsHidden(m_Area, hidden);
  else if (m_Kind == KIND_COLUMNS || (m_Kind == KIND_CELLS && m_Area.IsWholeColumns()))
    m_pSheet->SetColumnsHidden(m_Area, hidden);
  else
    throw CSheetException("only whole rows or columns can be hidden, not " + Address());
}

bool CSheetRange::Hidden() const {
  if (m_Kind == KIND_ROWS || (m_Kind == KIND_CELLS && m_Area.IsWholeRows()))
    return m_pSheet->RowHidden(m_Area.firstRow);
  if (m_Kind == KIND_COLUMNS || (m_Kind == KIND_CELLS && m_Area.IsWholeColumns()))
    return m_pSheet->ColumnHidden(m_Area.firstCol);
  throw CSheetException("only whole rows or columns can be hidden, not " + Address());
}

void CSheetRange::SetLocked(bool locked) {
  m_pSheet->EditStyle(m_Area, [locked](XLS_STYLE_T& s) { s.locked = locked; });
}

bool CSheetRange::Locked() const {
  return m_pSheet->StyleAt(m_Area.firstRow, m_Area.firstCol).locked;
}

void CSheetRange::SetNumberFormat(const std::string& format) {
  if (format.empty() || format.size() > 255)
    throw CSheetException("a number format has 1 to 255 characters");
  m_pSheet->EditStyle(m_Area, [&format](XLS_STYLE_T& s) { s.numberFormat = format; });
}

std::string CSheetRange::NumberFormat() const {
  return m_pSheet->StyleAt(m_Area.firstRow, m_Area.firstCol).numberFormat;
}

// ------------------------------------------------------------ font, fill

namespace {
void CheckPaletteIndex(int colorIndex, int special, const char* what) {
  if ((colorIndex < 1 || colorIndex > 56) && colorIndex != special)
    throw CSheetException(std::string(what) + " colour index must be 1 to 56 or " +
                          std::to_string(special));
}
}  // namespace

void CSheetFont::SetBold(bool bold) {
  m_Range.m_pSheet->EditStyle(m_Range.m_Area, [bold](XLS_STYLE_T& s) { s.bold = bold; });
}

void CSheetFont::SetColorIndex(int colorIndex) {
  CheckPaletteIndex(colorIndex, XLS_COLOR_AUTOMATIC, "a font");
  m_Range.m_pSheet->EditStyle(m_Range.m_Area,
                              [colorIndex](XLS_STYLE_T& s) { s.fontColorIndex = colorIndex; });
}

bool CSheetFont::Bold() const {
  return m_Range.m_pSheet->StyleAt(m_Range.m_Area.firstRow, m_Range.m_Area.firstCol).bold;
}

int CSheetFont::ColorIndex() const {
  return m_Range.m_pSheet->StyleAt(m_Range.m_Area.firstRow, m_Range.m_Area.firstCol).fontColorIndex;
}

void CSheetInterior::SetColorIndex(int colorIndex) {
  CheckPaletteIndex(colorIndex, XLS_COLOR_NONE, "a fill");
  m_Range.m_pSheet->EditStyle(m_Range.m_Area,
                              [colorIndex](XLS_STYLE_T& s) { s.fillColorIndex = colorIndex; });
}

int CSheetInterior::ColorIndex() const {
  return m_Range.m_pSheet->StyleAt(m_Range.m_Area.firstRow, m_Range.m_Area.firstCol).fillColorIndex;
}
