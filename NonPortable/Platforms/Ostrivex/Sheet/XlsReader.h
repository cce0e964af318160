// Reading an Excel workbook (".xls", BIFF2 to BIFF8, in an OLE2 compound file
// for BIFF5 and later) into the plain workbook data of SheetData.h, through
// FreeXL.
//
// What is read: the worksheets in their stored order with their names, and
// every cell value: empty, text, number, date-time or error. A number whose cell
// format is a date, a time or a date with time becomes a date-time of the OLE
// convention (day 0 is 30 December 1899, the time of day as the fraction of a
// day). Formatting, column widths, hidden rows, visibility, protection,
// comments and validations are not read: the workbook comes back with every
// sheet visible and the default style on every cell.
//
// FreeXL trusts the lengths in the file, so the workbook stream is first
// taken out with libgsf and checked record by record (BiffCheck.h); FreeXL
// then reads a fresh copy of it in the temporary folder (TMPDIR), which is
// removed again. A cell holding the text "" reads back as that text.
// FreeXL sets aside memory for every cell of the area a sheet declares, so a
// workbook whose sheets together declare more cells than two full sheets
// hold (2 x 65536 x 256) is refused as too large before FreeXL sees it (a
// bounded read, below, narrows the areas instead). A cell place filled twice
// makes the workbook damaged.
//
// A number whose cell format shows a date, a time or both (BiffCheck.h says
// which formats do) reads back as a date-time, whole: a date format keeps
// the time of day the number holds and a time format its day. FreeXL is
// handed such numbers with a plain format, because it would turn them into
// text to the second, counting days one by one.
//
// A formula reads as its last result, as the file keeps it: a number (or a
// date-time by its format), a text, a truth value as the number 1 or 0, or
// an error. A cell whose value is an error (a formula's or a constant's)
// reads as XLS_VALUE_ERROR.
//
// A caller that uses only part of a workbook names the sheets it reads and
// the rows and columns it reads of each (XLS_SHEET_BOUND_T); the other sheets
// come back with their names and no cell, and the area a sheet declares no
// longer counts beyond the bound, so that the memory read takes follows the
// bounds and not the file (texts may be cut, and the records may take at
// most XLS_MAX_BOUNDED_STREAM_BYTES).
//
// Thread-safety: each call works on its own FreeXL handle; calls on different
// threads do not share state.
#ifndef WIQ_SHEET_XLS_READER_H
#define WIQ_SHEET_XLS_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "SheetData.h"

// Why a workbook could not be read.
enum XLS_READ_ERROR_T {
  XLS_READ_OK = 0,
  XLS_READ_NOT_FOUND,       // the file does not exist or cannot be read
  XLS_READ_NOT_A_WORKBOOK,  // no compound file, or no workbook stream in it
  XLS_READ_DAMAGED,         // a workbook whose structure is broken
  XLS_READ_ENCRYPTED,       // protected by a password to open
  XLS_READ_NO_MEMORY,
  XLS_READ_NO_TEMP_COPY,     // the checked copy could not be written (temporary folder)
  XLS_READ_TOO_LARGE,        // its sheets declare more cells than can be read (BiffCheck.h)
  XLS_READ_STREAM_TOO_LARGE  // a bounded read: more records than XLS_MAX_BOUNDED_STREAM_BYTES
};

// A sheet to read: the worksheet named `name` (ASCII letters compared
// without regard to case), or, when no worksheet has that name, the one at
// `position` (1-based); its rows 1 .. rows and columns 1 .. columns (A is 1).
// A text longer than maxTextChars characters (code points) reads cut to
// them; 0 reads texts whole.
struct XLS_SHEET_BOUND_T {
  std::string name;
  int position = 0;
  uint32_t rows = 0;
  uint32_t columns = 0;
  size_t maxTextChars = 0;
};

// A bounded read refuses a workbook whose records take more than this
// (XLS_READ_STREAM_TOO_LARGE), so that it stays within a few times this size.
constexpr size_t XLS_MAX_BOUNDED_STREAM_BYTES = 12 * 1024 * 1024;

using XLS_READ_BOUNDS_T = std::vector<XLS_SHEET_BOUND_T>;

// The 0-based index among `names` of the worksheet the bound picks, or -1.
int XlsPickSheet(const std::vector<std::string>& names, const XLS_SHEET_BOUND_T& bound);

// Reads the workbook in the file at path; with `bounds`, only the cells they
// name (a sheet that two bounds pick is read to the larger of each).
// Success: XLS_READ_OK; workbook holds one sheet per worksheet (at least one),
// in order, with its name and cells; styles is the default style alone.
// Failure: the error; workbook is emptied (no sheets) and message holds a
// sentence for the user that names the cause. The file is only read.
// Any thread; the file must not be written while it is read.
XLS_READ_ERROR_T ReadXlsWorkbook(const std::string& path, XLS_WORKBOOK_T& workbook,
                                 std::string& message, const XLS_READ_BOUNDS_T* bounds = nullptr);

#endif
