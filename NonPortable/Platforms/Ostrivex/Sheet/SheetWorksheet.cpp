#include "SheetWorksheet.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "BiffWriter.h"
#include "SheetDateTime.h"
#include "SheetException.h"
#include "SheetPassword.h"
#include "SheetWorkbook.h"
#include "XlsComments.h"
#include "XlsValidation.h"

namespace {
// A single call may touch at most this many cells one by one (whole columns
// are formatted through their column instead); larger rectangles throw
// rather than exhaust memory.
constexpr uint64_t MAX_CELLS_PER_CALL = 1u << 22;

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  const std::u16string x = CBiffWriter::Utf8ToUtf16(a), y = CBiffWriter::Utf8ToUtf16(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    char16_t p = x[i], q = y[i];
    if (p >= 'a' && p <= 'z') p = static_cast<char16_t>(p - 32);
    if (q >= 'a' && q <= 'z') q = static_cast<char16_t>(q - 32);
    if (p != q) return false;
  }
  return true;
}

void CheckCellCount(const SHEET_AREA_T& area) {
  if (static_cast<uint64_t>(area.Rows()) * area.Columns() > MAX_CELLS_PER_CALL)
    throw CSheetException("range " + AreaName(area) + " is too large for this operation");
}

void CheckValue(const CSheetValue& v) {
  switch (v.Kind()) {
    case XLS_VALUE_TEXT:
      // A text never has more UTF-16 units than bytes.
      if (v.Text().size() > XLS_MAX_CELL_TEXT &&
          CBiffWriter::Utf8ToUtf16(v.Text()).size() > XLS_MAX_CELL_TEXT)
        throw CSheetException("a cell holds at most 32767 characters");
      break;
    case XLS_VALUE_NUMBER:
      if (!std::isfinite(v.Number()))
        throw CSheetException("a cell cannot hold an infinite number or not-a-number");
      break;
    case XLS_VALUE_DATETIME: {
      double serial;
      if (!ExcelSerialFromOle(v.Number(), serial))
        throw CSheetException("a cell cannot hold a date before 1 January 1900 or after 9999");
      break;
    }
    case XLS_VALUE_ERROR:
      throw CSheetException("a cell cannot be given an error value");
    case XLS_VALUE_EMPTY:
      break;
  }
}

// The format a date-time gets in a cell that has none of its own.
const char* DateTimeFormat(double ole) {
  if (ole >= 0.0 && ole < 1.0) return "h:mm:ss";
  return ole == std::floor(ole) ? "m/d/yyyy" : "m/d/yyyy h:mm";
}
}  // namespace

XLS_SHEET_T& CSheetWorksheet::Data() const {
  m_Book.CheckOpen();
  return m_Book.MutableData().sheets[m_Index];
}

std::string CSheetWorksheet::Name() const { return Data().name; }

void CSheetWorksheet::SetName(const std::string& name) {
  XLS_SHEET_T& sheet = Data();
  const std::u16string text = CBiffWriter::Utf8ToUtf16(name);
  if (text.empty() || text.size() > 31)
    throw CSheetException("a sheet name has 1 to 31 characters");
  for (char16_t c : text)
    if (c == ':' || c == '\\' || c == '/' || c == '?' || c == '*' || c == '[' || c == ']' ||
        c < 0x20)
      throw CSheetException("a sheet name cannot contain : \\ / ? * [ ]");
  if (text.front() == '\'' || text.back() == '\'')
    throw CSheetException("a sheet name cannot start or end with an apostrophe");
  for (size_t i = 0; i < m_Book.SheetCount(); ++i)
    if (i != m_Index && SameNameIgnoringCase(m_Book.Data().sheets[i].name, name))
      throw CSheetException("the workbook already has a sheet named " + name);
  sheet.name = name;
}

int CSheetWorksheet::Visible() const {
  switch (Data().visibility) {
    case XLS_SHEET_HIDDEN:
      return 0;
    case XLS_SHEET_VERY_HIDDEN:
      return 2;
    default:
      return -1;
  }
}

void CSheetWorksheet::SetVisible(int visible) {
  XLS_SHEET_T& sheet = Data();
  uint8_t state;
  switch (visible) {
    case -1:
    case 1:
      state = XLS_SHEET_VISIBLE;
      break;
    case 0:
      state = XLS_SHEET_HIDDEN;
      break;
    case 2:
      state = XLS_SHEET_VERY_HIDDEN;
      break;
    default:
      throw CSheetException("sheet visibility must be -1, 0, 1 or 2");
  }
  if (state != XLS_SHEET_VISIBLE) {
    size_t othersVisible = 0;
    for (size_t i = 0; i < m_Book.SheetCount(); ++i)
      if (i != m_Index && m_Book.Data().sheets[i].visibility == XLS_SHEET_VISIBLE) ++othersVisible;
    if (othersVisible == 0)
      throw CSheetException("a workbook must keep at least one visible sheet");
  }
  sheet.visibility = state;
}

CSheetRange CSheetWorksheet::Range(const std::string& reference) {
  Data();
  SHEET_AREA_T area;
  if (!ParseA1Area(reference, area)) throw CSheetException("not a cell reference: " + reference);
  return CSheetRange(*this, area);
}

CSheetRange CSheetWorksheet::Range(const std::string& first, const std::string& last) {
  Data();
  SHEET_AREA_T a, b;
  if (!ParseA1Area(first, a)) throw CSheetException("not a cell reference: " + first);
  if (!ParseA1Area(last, b)) throw CSheetException("not a cell reference: " + last);
  return CSheetRange(*this, SpanAreas(a, b));
}

void CSheetWorksheet::Protect(const std::string& password, bool drawingObjects, bool contents,
                              bool scenarios, bool userInterfaceOnly) {
  XLS_SHEET_T& sheet = Data();
  sheet.protection.enabled = contents;
  sheet.protection.drawingObjects = drawingObjects;
  sheet.protection.scenarios = scenarios;
  sheet.protection.passwordHash = SheetPasswordHash(password);
  m_bUserInterfaceOnly = userInterfaceOnly;
}

bool CSheetWorksheet::ProtectContents() const { return Data().protection.enabled; }

void CSheetWorksheet::CheckFormatChange() const {
  const XLS_SHEET_T& sheet = Data();
  if (sheet.protection.enabled && !m_bUserInterfaceOnly)
    throw CSheetException("sheet " + sheet.name + " is protected and cannot be changed");
}

void CSheetWorksheet::CheckValueWrite(const SHEET_AREA_T& area) const {
  const XLS_SHEET_T& sheet = Data();
  if (!sheet.protection.enabled || m_bUserInterfaceOnly) return;
  for (uint32_t r = area.firstRow; r <= area.lastRow; ++r)
    for (uint32_t c = area.firstCol; c <= area.lastCol; ++c)
      if (StyleAt(r, c).locked)
        throw CSheetException("cell " + CellName(r, c) + " is locked and sheet " + sheet.name +
                              " is protected");
}

XLS_COLUMN_T& CSheetWorksheet::Column(uint32_t col) {
  XLS_SHEET_T& sheet = Data();
  if (sheet.columns.empty()) sheet.columns.resize(XLS_MAX_COLUMNS);
  return sheet.columns[col];
}

CSheetValue CSheetWorksheet::CellValue(uint32_t row, uint32_t col) const {
  const XLS_CELL_T* cell = Data().cells.Find(row, col);
  return cell ? CSheetValue(cell->value) : CSheetValue();
}

template <typename F>
void CSheetWorksheet::ForEachCell(const SHEET_AREA_T& area, F visit) {
  XLS_SHEET_T& sheet = Data();
  XLS_CELLS_T& cells = sheet.cells;
  const bool haveColumns = !sheet.columns.empty();
  for (uint32_t r = area.firstRow; r <= area.lastRow; ++r) {
    // One search per row; the cells of a row follow each other.
    XLS_CELLS_T::ROW_T& cellsOfRow = cells.MutableRow(r);
    size_t pos = XLS_CELLS_T::LowerBound(cellsOfRow, area.firstCol);
    for (uint32_t c = area.firstCol; c <= area.lastCol; ++c) {
      const uint32_t columnStyle = haveColumns ? sheet.columns[c].style : 0;
      XLS_CELLS_T::ROW_T& row = cells.MutableRow(r);
      if (pos >= row.size() || XlsKeyColumn(row[pos].first) != c) {
        // Room for every cell the rest of the area may add, made at once.
        if (row.size() == row.capacity()) row.reserve(row.size() + (area.lastCol - c + 1));
        XLS_CELL_T cell;
        cell.style = columnStyle;  // a new cell takes its column's format
        cells.InsertAt(r, pos, c, std::move(cell));
      }
      XLS_CELL_T& cell = row[pos].second;
      visit(cell);
      // A cell that holds nothing its column does not already say is
      // dropped, so the store keeps only what the file must carry.
      if (cell.value.kind == XLS_VALUE_EMPTY && cell.style == columnStyle)
        cells.EraseAt(r, pos);
      else
        ++pos;
    }
    // Room made for cells that were dropped again is given back.
    if (cellsOfRow.capacity() > 2 * cellsOfRow.size() + 16) cellsOfRow.shrink_to_fit();
  }
}

void CSheetWorksheet::WriteValues(const SHEET_AREA_T& area, const CSheetValue* values,
                                  size_t count) {
  CheckCellCount(area);
  for (size_t i = 0; i < count; ++i) CheckValue(values[i]);
  CheckValueWrite(area);
  std::unordered_map<uint32_t, uint32_t> dateStyles;  // style -> the same with a date format
  uint32_t col = area.firstCol;
  ForEachCell(area, [&](XLS_CELL_T& cell) {
    const CSheetValue& v = values[count == 1 ? 0 : col - area.firstCol];
    col = col == area.lastCol ? area.firstCol : col + 1;
    cell.value = v.Data();
    if (v.Kind() == XLS_VALUE_DATETIME && m_Book.Style(cell.style).numberFormat == "General") {
      auto it = dateStyles.find(cell.style);
      if (it == dateStyles.end()) {
        XLS_STYLE_T s = m_Book.Style(cell.style);
        s.numberFormat = DateTimeFormat(v.Number());
        it = dateStyles.emplace(cell.style, m_Book.InternStyle(s)).first;
      }
      cell.style = it->second;
    }
  });
}

const XLS_STYLE_T& CSheetWorksheet::StyleAt(uint32_t row, uint32_t col) const {
  const XLS_SHEET_T& sheet = Data();
  if (const XLS_CELL_T* cell = sheet.cells.Find(row, col)) return m_Book.Style(cell->style);
  return m_Book.Style(sheet.columns.empty() ? 0 : sheet.columns[col].style);
}

namespace {
// Old style -> edited style, for the few distinct styles one edit meets
// (kept inline up to a handful, so that a small edit allocates nothing).
class CStyleMapping {
 public:
  template <typename F>
  uint32_t Map(uint32_t style, F make) {
    for (size_t i = 0; i < m_nInline; ++i)
      if (m_Inline[i].first == style) return m_Inline[i].second;
    for (const auto& m : m_More)
      if (m.first == style) return m.second;
    const uint32_t result = make(style);
    if (m_nInline < INLINE)
      m_Inline[m_nInline++] = {style, result};
    else
      m_More.emplace_back(style, result);
    return result;
  }

 private:
  static constexpr size_t INLINE = 16;
  std::pair<uint32_t, uint32_t> m_Inline[INLINE];
  size_t m_nInline = 0;
  std::vector<std::pair<uint32_t, uint32_t>> m_More;
};
}  // namespace

void CSheetWorksheet::EditStyle(const SHEET_AREA_T& area,
                                const std::function<void(XLS_STYLE_T&)>& edit) {
  CheckFormatChange();
  XLS_SHEET_T& sheet = Data();
  CStyleMapping mapped;
  auto transform = [&](uint32_t style) {
    return mapped.Map(style, [&](uint32_t old) {
      XLS_STYLE_T s = m_Book.Style(old);
      edit(s);
      // Most edits of a body already formatted change nothing.
      return s == m_Book.Style(old) ? old : m_Book.InternStyle(s);
    });
  };
  if (area.IsWholeColumns()) {
    // Whole columns: the column format (for cells yet to come) and every
    // cell that already exists in them.
    for (uint32_t c = area.firstCol; c <= area.lastCol; ++c)
      Column(c).style = transform(Column(c).style);
    for (uint32_t r = 0; r < sheet.cells.RowCount(); ++r) {
      XLS_CELLS_T::ROW_T& row = sheet.cells.MutableRow(r);
      for (size_t pos = XLS_CELLS_T::LowerBound(row, area.firstCol);
           pos < row.size() && XlsKeyColumn(row[pos].first) <= area.lastCol;) {
        XLS_CELL_T& cell = row[pos].second;
        cell.style = transform(cell.style);
        if (cell.value.kind == XLS_VALUE_EMPTY &&
            cell.style == sheet.columns[XlsKeyColumn(row[pos].first)].style)
          sheet.cells.EraseAt(r, pos);
        else
          ++pos;
      }
    }
    return;
  }
  CheckCellCount(area);
  ForEachCell(area, [&](XLS_CELL_T& cell) { cell.style = transform(cell.style); });
}

void CSheetWorksheet::SetColumnWidth(const SHEET_AREA_T& area, double width) {
  CheckFormatChange();
  if (!(width >= 0.0 && width <= 255.0))
    throw CSheetException("a column width is 0 to 255 characters");
  for (uint32_t c = area.firstCol; c <= area.lastCol; ++c) Column(c).width = width;
}

double CSheetWorksheet::ColumnWidth(uint32_t col) const {
  const XLS_SHEET_T& sheet = Data();
  if (sheet.columns.empty() || sheet.columns[col].width < 0) return 8.43;
  return sheet.columns[col].width;
}

void CSheetWorksheet::SetColumnsHidden(const SHEET_AREA_T& area, bool hidden) {
  CheckFormatChange();
  for (uint32_t c = area.firstCol; c <= area.lastCol; ++c) Column(c).hidden = hidden;
}

void CSheetWorksheet::SetRowsHidden(const SHEET_AREA_T& area, bool hidden) {
  CheckFormatChange();
  XLS_SHEET_T& sheet = Data();
  if (sheet.hiddenRows.empty()) {
    if (!hidden) return;
    sheet.hiddenRows.assign(XLS_MAX_ROWS, 0);
  }
  std::fill(sheet.hiddenRows.begin() + area.firstRow, sheet.hiddenRows.begin() + area.lastRow + 1,
            static_cast<uint8_t>(hidden ? 1 : 0));
}

bool CSheetWorksheet::RowHidden(uint32_t row) const {
  const XLS_SHEET_T& sheet = Data();
  return !sheet.hiddenRows.empty() && sheet.hiddenRows[row] != 0;
}

bool CSheetWorksheet::ColumnHidden(uint32_t col) const {
  const XLS_SHEET_T& sheet = Data();
  return !sheet.columns.empty() && sheet.columns[col].hidden;
}

void CSheetWorksheet::AddComment(uint32_t row, uint32_t col, const std::string& text) {
  CheckFormatChange();
  XLS_SHEET_T& sheet = Data();
  for (const XLS_COMMENT_T& c : sheet.comments)
    if (c.row == row && c.col == col)
      throw CSheetException("cell " + CellName(row, col) + " already has a comment");
  XLS_COMMENT_T comment;
  comment.row = static_cast<uint16_t>(row);
  comment.col = static_cast<uint16_t>(col);
  comment.text = text;
  comment.author = m_Book.UserName();
  std::string problem;
  if (!CheckXlsComment(comment, problem)) throw CSheetException(problem);
  sheet.comments.push_back(std::move(comment));
}

std::string CSheetWorksheet::CommentText(uint32_t row, uint32_t col) const {
  for (const XLS_COMMENT_T& c : Data().comments)
    if (c.row == row && c.col == col) return c.text;
  return std::string();
}

XLS_VALIDATION_T* CSheetWorksheet::FindRule(const SHEET_AREA_T& area) {
  for (XLS_VALIDATION_T& v : Data().validations)
    if (v.firstRow == area.firstRow && v.lastRow == area.lastRow && v.firstCol == area.firstCol &&
        v.lastCol == area.lastCol)
      return &v;
  return nullptr;
}

void CSheetWorksheet::CheckRule(const XLS_VALIDATION_T& rule) const {
  std::string problem;
  if (!CheckXlsValidation(rule, problem)) throw CSheetException(problem);
}

void CSheetWorksheet::AddRule(const XLS_VALIDATION_T& rule) {
  CheckFormatChange();
  SHEET_AREA_T area;
  area.firstRow = rule.firstRow;
  area.lastRow = rule.lastRow;
  area.firstCol = rule.firstCol;
  area.lastCol = rule.lastCol;
  for (const XLS_VALIDATION_T& v : Data().validations) {
    SHEET_AREA_T other;
    other.firstRow = v.firstRow;
    other.lastRow = v.lastRow;
    other.firstCol = v.firstCol;
    other.lastCol = v.lastCol;
    if (other.Intersects(area))
      throw CSheetException("cells of " + AreaName(area) + " already have a validation rule");
  }
  CheckRule(rule);
  Data().validations.push_back(rule);
}

// ------------------------------------------------------------- worksheets

CSheetWorksheet& CSheetWorksheets::Item(int index) const {
  m_Book.CheckOpen();
  if (index < 1 || static_cast<size_t>(index) > m_Book.SheetCount())
    throw CSheetException("there is no worksheet " + std::to_string(index));
  return m_Book.Sheet(static_cast<size_t>(index - 1));
}

int CSheetWorksheets::Count() const {
  m_Book.CheckOpen();
  return static_cast<int>(m_Book.SheetCount());
}
