// Plain data of a workbook as the spreadsheet component keeps it, writes it
// and reads it: sheets, cells with their values and formatting, columns,
// rows, protection, comments and validations. No behaviour beyond small
// helpers; the object model (Sheet.h) edits it, the BIFF8 writer
// (WorkbookWriter.h) saves it and the .xls reader (XlsReader.h) fills it.
//
// Coordinates are 0-based: row 0..65535 (A1 notation's row 1 is row 0),
// column 0..255 (A is 0). Text is UTF-8.
#ifndef WIQ_SHEET_DATA_H
#define WIQ_SHEET_DATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SheetCells.h"

class CBiffWriter;

constexpr uint32_t XLS_MAX_ROWS = 65536;
constexpr uint32_t XLS_MAX_COLUMNS = 256;
constexpr size_t XLS_MAX_CELL_TEXT = 32767;  // characters (UTF-16 units) in one cell

// Colour indexes as the Excel object model gives them: 1..56 pick an entry of
// the default 56-colour palette (1 black, 2 white, ..., 54 plum #993366); the
// two special values say "automatic" (font) and "none" (fill).
// The BIFF8 colour index (icv) of palette entry n is n + 7.
constexpr int XLS_COLOR_AUTOMATIC = -4105;
constexpr int XLS_COLOR_NONE = -4142;

// Visibility as stored in BOUNDSHEET (hsState).
constexpr uint8_t XLS_SHEET_VISIBLE = 0;
constexpr uint8_t XLS_SHEET_HIDDEN = 1;
constexpr uint8_t XLS_SHEET_VERY_HIDDEN = 2;

enum XLS_VALUE_KIND : uint8_t {
  XLS_VALUE_EMPTY = 0,
  XLS_VALUE_TEXT = 1,
  XLS_VALUE_NUMBER = 2,
  XLS_VALUE_DATETIME = 3,
  XLS_VALUE_ERROR = 4  // read from a file only: an error value, its code in `number`
};

// One cell value. DATETIME keeps the OLE date-time (days since 30 December
// 1899, the time of day as the fraction; see SheetDateTime.h), not the
// spreadsheet's serial number: the two differ before 1 March 1900.
// The empty TEXT ("") is saved as a zero-length shared string, as other
// spreadsheet programs do; FreeXL cannot read those, so the reader hands it
// a copy with a stand-in text (XlsReader.cpp).
struct XLS_VALUE_T {
  XLS_VALUE_KIND kind = XLS_VALUE_EMPTY;
  double number = 0.0;  // NUMBER, DATETIME
  std::string text;     // TEXT (may be "", which is not EMPTY)
};

// The formatting of one cell (becomes one XF record). Styles are kept once in
// XLS_WORKBOOK_T::styles and cells refer to them by index; index 0 is the
// default style and is never changed.
struct XLS_STYLE_T {
  bool bold = false;
  int fontColorIndex = XLS_COLOR_AUTOMATIC;  // 1..56 or XLS_COLOR_AUTOMATIC
  int fillColorIndex = XLS_COLOR_NONE;       // 1..56 or XLS_COLOR_NONE (solid fill otherwise)
  bool locked = true;                        // enforced once the sheet is protected
  std::string numberFormat = "General";

  bool operator==(const XLS_STYLE_T& o) const {
    return bold == o.bold && fontColorIndex == o.fontColorIndex &&
           fillColorIndex == o.fillColorIndex && locked == o.locked &&
           numberFormat == o.numberFormat;
  }
  bool operator!=(const XLS_STYLE_T& o) const { return !(*this == o); }
};

// A cell exists in the store when it has a value or a non-default style.
struct XLS_CELL_T {
  XLS_VALUE_T value;
  uint32_t style = 0;  // index into XLS_WORKBOOK_T::styles
};

// The cells of a sheet, flat by row (SheetCells.h), keyed by
// XlsCellKey(row, col).
using XLS_CELLS_T = TXlsCellTable<XLS_CELL_T>;

struct XLS_COLUMN_T {
  double width = -1.0;  // Excel column width in characters; < 0: the sheet default (8.43)
  bool hidden = false;
  uint32_t style = 0;  // default style of the column's empty cells
};

// The author given to comments when nobody names one: the application's
// own user name. Every comment has an author of 1 to 54 characters.
constexpr const char* XLS_DEFAULT_USER_NAME = "Ostrivex";

// A cell comment (NOTE + its drawing object and text box).
struct XLS_COMMENT_T {
  uint16_t row = 0;
  uint16_t col = 0;
  std::string text;
  std::string author = XLS_DEFAULT_USER_NAME;
};

// One data validation rule over a rectangle of cells.
// Numbers are those of the Excel object model's Validation.Add:
//   type       0 any value, 1 whole number, 2 decimal, 3 list, 4 date,
//              5 time, 6 text length, 7 custom (the same numbering as the
//              BIFF8 DV record's valType);
//   op         1 between, 2 not between, 3 equal, 4 not equal, 5 greater,
//              6 less, 7 greater or equal, 8 less or equal (DV stores op - 1);
//   alertStyle 1 stop, 2 warning, 3 information (DV stores alertStyle - 1).
// formula1/formula2 are the bounds as given to Validation.Add, in text form:
//   a number (also a date or time, given as its spreadsheet serial number,
//   see ExcelSerialFromOle) in the C locale's shortest round-trip form
//   (std::to_chars: "1", "-10", "59.99900054931641", "36526", "1e+20");
//   for type 3 the literal list, items separated by "," (e.g. "N,S");
//   "" when the bound is not given.
struct XLS_VALIDATION_T {
  uint16_t firstRow = 0;
  uint16_t lastRow = 0;
  uint16_t firstCol = 0;
  uint16_t lastCol = 0;
  int type = 0;
  int op = 1;
  int alertStyle = 1;
  std::string formula1;
  std::string formula2;
  std::string inputTitle;
  std::string inputMessage;
  std::string errorTitle;
  std::string errorMessage;
  bool showInput = true;
  bool showError = true;
  bool ignoreBlank = true;
  bool inCellDropdown = true;  // list type only; DV stores its negation (fSuppressCombo)
};

// Sheet protection as stored: the 16-bit hash of the password (0 for none),
// never the password itself.
struct XLS_PROTECTION_T {
  bool enabled = false;         // PROTECT: locked cells cannot be edited
  bool drawingObjects = false;  // OBJPROTECT
  bool scenarios = false;       // SCENPROTECT
  uint16_t passwordHash = 0;    // PASSWORD
};

struct XLS_SHEET_T {
  std::string name;
  uint8_t visibility = XLS_SHEET_VISIBLE;
  XLS_CELLS_T cells;                  // key XlsCellKey(row, col)
  std::vector<XLS_COLUMN_T> columns;  // empty, or XLS_MAX_COLUMNS entries
  std::vector<uint8_t> hiddenRows;    // empty, or XLS_MAX_ROWS flags (1 hidden)
  XLS_PROTECTION_T protection;
  std::vector<XLS_COMMENT_T> comments;  // at most one per cell
  std::vector<XLS_VALIDATION_T> validations;
};

struct XLS_WORKBOOK_T {
  std::vector<XLS_SHEET_T> sheets;
  std::vector<XLS_STYLE_T> styles = std::vector<XLS_STYLE_T>(1);  // [0] the default
  bool displayWorkbookTabs = true;                                // WINDOW1 fDspTabs
  uint16_t activeSheet = 0;
};

// Implemented by the reading/annex side of the component (XlsComments.cpp,
// XlsValidation.cpp); called by the workbook writer at these places of the
// Workbook stream:
//
// In the workbook globals, after the FONT/FORMAT/XF/STYLE part and the
// BOUNDSHEET records, before SST. Called always; writes nothing when no sheet
// has comments. commentsPerSheet[i] is the number of comments of sheet i.
void WriteDrawingGroup(CBiffWriter& w, const std::vector<size_t>& commentsPerSheet);
// In every sheet substream after the cell table (after the last DBCELL) and
// before WINDOW2: the MSODRAWING/OBJ/TXO records of the comment boxes, then
// the NOTE records. Called for every sheet; nothing for an empty list.
void WriteSheetComments(CBiffWriter& w, size_t sheetIndex,
                        const std::vector<XLS_COMMENT_T>& comments);
// In every sheet substream after WINDOW2/SELECTION, before EOF: DVAL and one
// DV per rule. Called for every sheet; nothing for an empty list.
void WriteSheetValidations(CBiffWriter& w, const std::vector<XLS_VALIDATION_T>& validations);

#endif
