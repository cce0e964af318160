#include "SheetReference.h"

#include <algorithm>

#include "SheetData.h"

bool SHEET_AREA_T::IsWholeColumns() const { return firstRow == 0 && lastRow == XLS_MAX_ROWS - 1; }
bool SHEET_AREA_T::IsWholeRows() const { return firstCol == 0 && lastCol == XLS_MAX_COLUMNS - 1; }

namespace {
// One side of a reference: a column, a row or both. Returns false when
// nothing valid was read; hasCol/hasRow say which parts were present.
bool ParsePart(const std::string& s, bool& hasCol, uint32_t& col, bool& hasRow, uint32_t& row) {
  // [$]letters[$]digits, [$]letters or [$]digits
  size_t i = 0;
  hasCol = hasRow = false;
  if (i < s.size() && s[i] == '$') ++i;
  uint32_t c = 0;
  size_t letters = 0;
  while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z'))) {
    if (++letters > 2) return false;
    c = c * 26 + static_cast<uint32_t>((s[i] | 0x20) - 'a' + 1);
    ++i;
  }
  if (letters) {
    if (c > XLS_MAX_COLUMNS) return false;
    hasCol = true;
    col = c - 1;
    if (i < s.size() && s[i] == '$') ++i;
  }
  uint32_t r = 0;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (++digits > 5) return false;
    r = r * 10 + static_cast<uint32_t>(s[i] - '0');
    ++i;
  }
  if (i != s.size()) return false;
  if (digits) {
    if (r < 1 || r > XLS_MAX_ROWS) return false;
    hasRow = true;
    row = r - 1;
  }
  return hasCol || hasRow;
}
}  // namespace

bool ParseA1Area(const std::string& text, SHEET_AREA_T& area) {
  const size_t colon = text.find(':');
  const std::string first = text.substr(0, colon);
  const std::string second = colon == std::string::npos ? first : text.substr(colon + 1);
  if (second.find(':') != std::string::npos) return false;
  bool c1, r1, c2, r2;
  uint32_t col1 = 0, row1 = 0, col2 = 0, row2 = 0;
  if (!ParsePart(first, c1, col1, r1, row1) || !ParsePart(second, c2, col2, r2, row2)) return false;
  SHEET_AREA_T a;
  if (c1 && r1 && c2 && r2) {
    a.firstRow = std::min(row1, row2);
    a.lastRow = std::max(row1, row2);
    a.firstCol = std::min(col1, col2);
    a.lastCol = std::max(col1, col2);
  } else if (c1 && !r1 && c2 && !r2 && colon != std::string::npos) {
    a.firstRow = 0;
    a.lastRow = XLS_MAX_ROWS - 1;
    a.firstCol = std::min(col1, col2);
    a.lastCol = std::max(col1, col2);
  } else if (!c1 && r1 && !c2 && r2 && colon != std::string::npos) {
    a.firstCol = 0;
    a.lastCol = XLS_MAX_COLUMNS - 1;
    a.firstRow = std::min(row1, row2);
    a.lastRow = std::max(row1, row2);
  } else
    return false;
  area = a;
  return true;
}

SHEET_AREA_T SpanAreas(const SHEET_AREA_T& a, const SHEET_AREA_T& b) {
  SHEET_AREA_T s;
  s.firstRow = std::min(a.firstRow, b.firstRow);
  s.firstCol = std::min(a.firstCol, b.firstCol);
  s.lastRow = std::max(a.lastRow, b.lastRow);
  s.lastCol = std::max(a.lastCol, b.lastCol);
  return s;
}

std::string CellName(uint32_t row, uint32_t col) {
  std::string name;
  if (col >= 26) name.push_back(static_cast<char>('A' + col / 26 - 1));
  name.push_back(static_cast<char>('A' + col % 26));
  name += std::to_string(row + 1);
  return name;
}

std::string AreaName(const SHEET_AREA_T& area) {
  if (area.firstRow == area.lastRow && area.firstCol == area.lastCol)
    return CellName(area.firstRow, area.firstCol);
  return CellName(area.firstRow, area.firstCol) + ":" + CellName(area.lastRow, area.lastCol);
}
