// Structural check of a BIFF5 or BIFF8 workbook stream before a parser that
// trusts its lengths (FreeXL) reads it.
//
// Every record must lie inside the stream and be no longer than the format
// allows (8224 bytes in BIFF8, 2080 in BIFF5). The records that carry texts
// or cell data are checked field by field: each text's count and its
// characters must fit its record (for the shared string table, its record
// and the CONTINUE records after it), the shared string table must hold as
// many strings as it announces, cell records must be long enough for their
// fields, and a multiple-number record's last column must match its length.
// Substreams must nest (every BOF has its EOF), each sheet of the sheet list
// must start at a BOF of the stream, and a substream has at most one
// DIMENSION record (counting the BIFF2 form, id 0, which parsers also take
// for one).
// A parser that trusts the DIMENSION records sets aside room for every cell
// they declare, from A1 to the last row and column, whether the cells exist
// or not (about 16 bytes each in FreeXL); so the areas declared by all
// substreams together may not exceed BIFF_MAX_DECLARED_CELLS, two full
// sheets of 65536 rows by 256 columns: a workbook with one sheet used up to
// its last cell and others besides stays readable, and the parser's memory
// stays near half a gigabyte at most.
// A cell place (row and column) holds at most one value record in a
// substream: FreeXL keeps the value of the last one and loses the memory of
// the one before.
// Records the check does not know are passed over by their length.
//
// Pure function of its input; any thread.
#ifndef WIQ_SHEET_BIFF_CHECK_H
#define WIQ_SHEET_BIFF_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum BIFF_CHECK_T {
  BIFF_CHECK_OK = 0,
  BIFF_CHECK_NOT_BIFF,   // does not start with a BIFF5/BIFF8 workbook BOF
  BIFF_CHECK_DAMAGED,    // a length or count does not fit
  BIFF_CHECK_ENCRYPTED,  // the workbook is encrypted (FILEPASS)
  BIFF_CHECK_TOO_LARGE   // its sheets declare more cells than can be read
};

constexpr uint64_t BIFF_MAX_DECLARED_CELLS = 2 * uint64_t(65536) * 256;

// limitArea false leaves out the bound on the declared areas, for a stream
// whose areas RewriteCellTables then narrows to what is read.
BIFF_CHECK_T CheckBiffStream(const uint8_t* data, size_t size, bool limitArea = true);

// One entry of the sheet list: its name (a BIFF5 name's bytes each become one
// character) and its index among the worksheets, or -1 for a sheet of another
// kind (a chart sheet, a macro sheet).
struct BIFF_SHEET_ENTRY_T {
  std::u16string name;
  int worksheet;
};

// Every entry of the sheet list in its order, as a parser that lists sheets
// of every kind (FreeXL) numbers them. For a stream that passed the check.
std::vector<BIFF_SHEET_ENTRY_T> BiffSheetList(const std::vector<uint8_t>& stream);

// The cells of a worksheet that are read: rows 0 .. rows - 1 and columns
// 0 .. columns - 1.
struct BIFF_SHEET_BOUND_T {
  uint32_t rows = 0;
  uint32_t columns = 0;
};

// A cell value that FreeXL cannot be handed: an error (BOOLERR with its
// error flag, or a formula whose last result is an error) or the empty text
// as a formula's result.
struct BIFF_SET_ASIDE_CELL_T {
  uint32_t sheet;  // among the worksheets of the sheet list, 0-based
  uint16_t row;
  uint16_t col;
  bool error;    // else the empty text
  uint8_t code;  // the error's code (0x07 #DIV/0!, 0x2A #N/A, ...)
};

// FreeXL passes over FORMULA records, so a cell holding a formula would read
// as nothing, and it sets aside room for the whole area each sheet declares.
// For a stream that passed CheckBiffStream, rewrites the worksheets' cell
// records: a formula becomes a record of its last result (a NUMBER, a LABEL
// with the text of the STRING record after it, a BOOLERR truth value); its
// STRING record and the row indexes (INDEX, whose positions no longer hold)
// go; error values and empty formula texts go into `setAside`. With
// `bounds` (one entry per worksheet of the sheet list; a worksheet beyond
// the list gets no cell), cells outside a worksheet's bound go too and its
// DIMENSION record is narrowed to it. The sheet list's positions follow the
// records that moved.
void RewriteCellTables(std::vector<uint8_t>& stream, const std::vector<BIFF_SHEET_BOUND_T>* bounds,
                       std::vector<BIFF_SET_ASIDE_CELL_T>& setAside);

// FreeXL refuses a whole workbook whose shared string table holds an empty
// string, which is how a cell holding the text "" is stored. For a stream
// that passed CheckBiffStream: when the table holds empty strings, rebuilds
// it with every empty string replaced by a placeholder that equals no other
// string of the table (a run of U+0001), moves the stream positions stored
// in the sheet list and the row indexes accordingly, and returns true with
// the placeholder in UTF-8. Otherwise returns false and leaves the stream.
bool ReplaceEmptySharedStrings(std::vector<uint8_t>& stream, std::string& placeholder);

// How a cell's number format shows its value.
enum BIFF_NUMBER_KIND_T : uint8_t {
  BIFF_PLAIN = 0,
  BIFF_DATE = 1,
  BIFF_TIME = 2,
  BIFF_DATETIME = 3
};

// The kind of a number format given by its text ("m/d/yy" a date,
// "h:mm:ss" a time, "General" and "0.000" plain): quoted text, escaped
// characters, colours and locale tags do not count; elapsed times ([h])
// do. Pure.
BIFF_NUMBER_KIND_T BiffNumberFormatKind(const std::u16string& format);

// A number cell whose format shows it as a date, a time or both.
struct BIFF_DATE_CELL_T {
  uint32_t sheet;  // among the worksheets of the sheet list, 0-based
  uint16_t row;
  uint16_t col;
  BIFF_NUMBER_KIND_T kind;
};

// FreeXL turns every number with a date format into text, finding the day
// by counting days one by one from 1900, which makes reading a sheet of
// dates slow and drops what the text does not show. For a stream that passed
// CheckBiffStream: every number cell (NUMBER, RK, MULRK, FORMULA) whose cell
// format is a date or time format gets a plain cell format instead, so that
// the parser hands over the number itself, and is listed in `cells` with its
// kind; `date1904` tells the workbook's date system (DATEMODE). The stream
// keeps its length. False when there is nothing to set aside, or no plain
// cell format to give those cells (the stream is then unchanged).
bool SetDateCellsAside(std::vector<uint8_t>& stream, std::vector<BIFF_DATE_CELL_T>& cells,
                       bool& date1904);

#endif
