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

BIFF_CHECK_T CheckBiffStream(const uint8_t* data, size_t size);

// FreeXL refuses a whole workbook whose shared string table holds an empty
// string, which is how a cell holding the text "" is stored. For a stream
// that passed CheckBiffStream: when the table holds empty strings, rebuilds
// it with every empty string replaced by a placeholder that equals no other
// string of the table (a run of U+0001), moves the stream positions stored
// in the sheet list and the row indexes accordingly, and returns true with
// the placeholder in UTF-8. Otherwise returns false and leaves the stream.
bool ReplaceEmptySharedStrings(std::vector<uint8_t>& stream, std::string& placeholder);

#endif
