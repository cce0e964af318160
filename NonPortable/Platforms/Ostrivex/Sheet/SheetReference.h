// Cell references in A1 form and the rectangles they name.
//
// Accepted forms (letters in either case, each part optionally "$"-fixed):
// "B3" one cell, "A1:O1" a rectangle, "A:C" whole columns, "2:5" whole rows.
// Columns run A..IV and rows 1..65536, the limits of an Excel 97-2003 sheet.
#ifndef WIQ_SHEET_REFERENCE_H
#define WIQ_SHEET_REFERENCE_H

#include <cstdint>
#include <string>

// A rectangle of cells, 0-based and inclusive; first <= last.
struct SHEET_AREA_T {
  uint32_t firstRow = 0;
  uint32_t firstCol = 0;
  uint32_t lastRow = 0;
  uint32_t lastCol = 0;

  uint32_t Rows() const { return lastRow - firstRow + 1; }
  uint32_t Columns() const { return lastCol - firstCol + 1; }
  bool IsWholeColumns() const;  // every row of its columns
  bool IsWholeRows() const;     // every column of its rows
  bool Contains(uint32_t row, uint32_t col) const {
    return row >= firstRow && row <= lastRow && col >= firstCol && col <= lastCol;
  }
  bool Intersects(const SHEET_AREA_T& o) const {
    return firstRow <= o.lastRow && o.firstRow <= lastRow && firstCol <= o.lastCol &&
           o.firstCol <= lastCol;
  }
  bool operator==(const SHEET_AREA_T& o) const {
    return firstRow == o.firstRow && firstCol == o.firstCol && lastRow == o.lastRow &&
           lastCol == o.lastCol;
  }
};

// Parses one reference. False (area untouched) for anything malformed or
// beyond the sheet.
bool ParseA1Area(const std::string& text, SHEET_AREA_T& area);
// The smallest rectangle holding both areas.
SHEET_AREA_T SpanAreas(const SHEET_AREA_T& a, const SHEET_AREA_T& b);
// "A1" form of a cell, "A1:B2" of a rectangle.
std::string CellName(uint32_t row, uint32_t col);
std::string AreaName(const SHEET_AREA_T& area);

#endif
