// CSheetRange and the small objects reached from it (CSheetFont,
// CSheetInterior): a rectangle of cells on one worksheet, with the reads and
// writes a caller makes on it.
//
// A range is a light value that names its worksheet; it is valid while the
// application that made the worksheet lives. Every call may throw
// CSheetException: a closed workbook, an argument out of range, a change to
// a locked cell (or any formatting) of a protected sheet.
// Not thread-safe: one thread drives one application and all its objects.
#ifndef WIQ_SHEET_RANGE_H
#define WIQ_SHEET_RANGE_H

#include <string>
#include <vector>

#include "SheetReference.h"
#include "SheetValue.h"

class CSheetWorksheet;
class CSheetRange;
class CSheetValidation;
class CSheetFont;
class CSheetInterior;

class CSheetRange {
 public:
  // How the range was taken: plain cells, or the Rows/Columns view of a
  // rectangle, which Hidden applies to.
  enum KIND_T { KIND_CELLS, KIND_ROWS, KIND_COLUMNS };

  CSheetRange(CSheetWorksheet& sheet, const SHEET_AREA_T& area, KIND_T kind = KIND_CELLS);

  const SHEET_AREA_T& Area() const { return m_Area; }
  std::string Address() const { return AreaName(m_Area); }
  CSheetWorksheet& Worksheet() const { return *m_pSheet; }

  // The value of the first cell: empty for a cell never written.
  CSheetValue Value() const;
  // Every cell of the range takes the value. A text of more than 32767
  // characters, a number that is not finite or a date-time the file
  // cannot hold (before 1900) throws and changes nothing. A date-time into
  // a cell formatted "General" also gives the cell a date or time format,
  // so that it reads back as a date-time.
  void SetValue(const CSheetValue& value);
  // A one-row block: cell k of every row of the range takes block[k]. The
  // block must have exactly as many values as the range has columns.
  void SetValue(const std::vector<CSheetValue>& block);

  // Same first cell, rows x columns cells; beyond the sheet throws.
  CSheetRange Resize(int rows, int columns) const;
  CSheetRange EntireColumn() const;
  CSheetRange EntireRow() const;
  CSheetRange Rows() const;
  CSheetRange Columns() const;

  CSheetFont Font() const;
  CSheetInterior Interior() const;
  CSheetValidation Validation() const;

  // Attaches a comment to the range's only cell; a range of more than one
  // cell, or a cell that already has a comment, throws.
  void AddComment(const std::string& text);
  // The comment text of the first cell, "" when it has none.
  std::string CommentText() const;

  // Width in characters (0..255) of every column the range touches.
  void SetColumnWidth(double width);
  double ColumnWidth() const;  // of the first column; the default 8.43 when never set
  // Hides or shows whole rows (a Rows view or whole rows) or whole columns
  // (a Columns view, EntireColumn or whole columns); other ranges throw.
  void SetHidden(bool hidden);
  bool Hidden() const;
  void SetLocked(bool locked);
  bool Locked() const;
  // A number format in Excel's notation ("0.000", "@", "m/d/yy"); at most
  // 255 characters.
  void SetNumberFormat(const std::string& format);
  std::string NumberFormat() const;

 private:
  friend class CSheetFont;
  friend class CSheetInterior;
  CSheetWorksheet* m_pSheet;
  SHEET_AREA_T m_Area;
  KIND_T m_Kind;
};

class CSheetFont {
 public:
  void SetBold(bool bold);
  // 1..56 (palette) or XLS_COLOR_AUTOMATIC.
  void SetColorIndex(int colorIndex);
  // Of the range's first cell.
  bool Bold() const;
  int ColorIndex() const;

 private:
  friend class CSheetRange;
  explicit CSheetFont(const CSheetRange& range) : m_Range(range) {}
  CSheetRange m_Range;
};

class CSheetInterior {
 public:
  // 1..56 (palette: a solid fill) or XLS_COLOR_NONE (no fill).
  void SetColorIndex(int colorIndex);
  int ColorIndex() const;

 private:
  friend class CSheetRange;
  explicit CSheetInterior(const CSheetRange& range) : m_Range(range) {}
  CSheetRange m_Range;
};

inline CSheetFont CSheetRange::Font() const { return CSheetFont(*this); }
inline CSheetInterior CSheetRange::Interior() const { return CSheetInterior(*this); }

#endif
