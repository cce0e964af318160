// The structural check that guards the .xls parser: a small hand-built
// stream, valid, and broken in one place at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BiffCheck.h"
#include "WorkbookWriter.h"

namespace {
using BYTES = std::vector<uint8_t>;

void Put16(BYTES& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(BYTES& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Record(BYTES& s, uint16_t id, const BYTES& body) {
  Put16(s, id);
  Put16(s, static_cast<uint32_t>(body.size()));
  s.insert(s.end(), body.begin(), body.end());
}
BYTES Bof(uint16_t version, uint16_t kind) {
  BYTES b;
  Put16(b, version);
  Put16(b, kind);
  b.resize(16, 0);
  return b;
}
BYTES Text16(const std::string& s, bool wide = false) {
  BYTES b;
  Put16(b, static_cast<uint32_t>(s.size()));
  b.push_back(wide ? 1 : 0);
  for (char c : s) {
    b.push_back(static_cast<uint8_t>(c));
    if (wide) b.push_back(0);
  }
  return b;
}

// The pieces of a small workbook; each test breaks one of them.
struct STREAM_T {
  uint16_t version = 0x0600;
  std::string sheetName = "Waypoints";
  int sheetNameExtra = 0;    // added to the stored name length
  int sheetOffsetShift = 0;  // added to the stored sheet position
  uint32_t sstUnique = 2;
  std::vector<BYTES> sstParts;  // SST body after the counts, then CONTINUE bodies
  BYTES labelText = Text16("inline");
  uint16_t mulrkLast = 3;  // with two values from column 2
  bool filepass = false;
  bool sheetEof = true;
  int dimensions = 1;
  bool oldDimension = false;  // a BIFF2 size record (id 0) in the sheet
  BYTES oldDimensionBody = BYTES(8, 0);
  uint32_t dimRowEnd = 3;     // the DIMENSION's first row past the area
  uint16_t dimColumnEnd = 4;  // and first column past it

  STREAM_T() {
    sstParts = {[] {
      BYTES b = Text16("Name");
      BYTES c = Text16("Buoy");
      b.insert(b.end(), c.begin(), c.end());
      return b;
    }()};
  }

  BYTES Build() const {
    BYTES s;
    Record(s, 0x0809, Bof(version, 0x0005));
    if (filepass) Record(s, 0x002F, BYTES(6, 0));
    const size_t boundsheetAt = s.size();
    BYTES bs(6, 0);
    bs.push_back(static_cast<uint8_t>(sheetName.size() + sheetNameExtra));
    bs.push_back(0);
    bs.insert(bs.end(), sheetName.begin(), sheetName.end());
    Record(s, 0x0085, bs);
    BYTES sst;
    Put32(sst, sstUnique);
    Put32(sst, sstUnique);
    sst.insert(sst.end(), sstParts[0].begin(), sstParts[0].end());
    Record(s, 0x00FC, sst);
    for (size_t i = 1; i < sstParts.size(); ++i) Record(s, 0x003C, sstParts[i]);
    Record(s, 0x000A, {});
    const size_t sheetAt = s.size();
    Record(s, 0x0809, Bof(version, 0x0010));
    for (int i = 0; i < dimensions; ++i) {
      BYTES dim;
      Put32(dim, 0);
      Put32(dim, dimRowEnd);
      Put16(dim, 0);
      Put16(dim, dimColumnEnd);
      Put16(dim, 0);
      Record(s, 0x0200, dim);
    }
    if (oldDimension) Record(s, 0x0000, oldDimensionBody);
    BYTES labelsst;
    Put16(labelsst, 0);
    Put16(labelsst, 0);
    Put16(labelsst, 15);
    Put32(labelsst, 1);
    Record(s, 0x00FD, labelsst);
    BYTES label;
    Put16(label, 1);
    Put16(label, 0);
    Put16(label, 15);
    label.insert(label.end(), labelText.begin(), labelText.end());
    Record(s, 0x0204, label);
    BYTES mulrk;
    Put16(mulrk, 2);
    Put16(mulrk, 2);
    for (int i = 0; i < 2; ++i) {
      Put16(mulrk, 15);
      Put32(mulrk, 0x3FF00000);  // RK 1.0
    }
    Put16(mulrk, mulrkLast);
    Record(s, 0x00BD, mulrk);
    if (sheetEof) Record(s, 0x000A, {});
    const uint32_t pos = static_cast<uint32_t>(static_cast<int>(sheetAt) + sheetOffsetShift);
    for (int i = 0; i < 4; ++i) s[boundsheetAt + 4 + i] = static_cast<uint8_t>(pos >> (8 * i));
    return s;
  }
};

BIFF_CHECK_T Check(const BYTES& s) { return CheckBiffStream(s.data(), s.size()); }
}  // namespace

TEST(BiffCheck, AcceptsWellFormedStreams) {
  EXPECT_EQ(Check(STREAM_T().Build()), BIFF_CHECK_OK);

  // A string that runs on into a CONTINUE record, which switches it to
  // two-byte characters with its own flags byte.
  STREAM_T split;
  BYTES first = Text16("Name");
  BYTES head;
  Put16(head, 6);
  head.push_back(0);
  head.insert(head.end(), {'B', 'u', 'o'});
  first.insert(first.end(), head.begin(), head.end());
  split.sstParts = {first, {1, 'y', 0, ' ', 0, '2', 0}};
  EXPECT_EQ(Check(split.Build()), BIFF_CHECK_OK);

  // Trailing zero padding, as compound files leave it.
  BYTES padded = STREAM_T().Build();
  padded.resize(padded.size() + 64, 0);
  EXPECT_EQ(Check(padded), BIFF_CHECK_OK);

  // What the component itself writes.
  XLS_WORKBOOK_T book;
  book.sheets.resize(2);
  book.sheets[0].name = "Waypoints";
  book.sheets[1].name = "Groups";
  XLS_CELL_T cell;
  cell.value.kind = XLS_VALUE_TEXT;
  for (uint32_t r = 0; r < 3000; ++r) {
    cell.value.text = "text " + std::to_string(r) + std::string(r % 40, 'x');
    book.sheets[r % 2].cells[XlsCellKey(r, r % 7)] = cell;
  }
  book.sheets[0].comments.push_back({0, 0, "Waypoint Name", "Ostrivex"});
  const std::vector<uint8_t> real = BuildWorkbookStream(book);
  EXPECT_EQ(CheckBiffStream(real.data(), real.size()), BIFF_CHECK_OK);
}

TEST(BiffCheck, RefusesBrokenLengthsCountsAndPositions) {
  struct CASE_T {
    const char* what;
    std::function<void(STREAM_T&)> edit;
    BIFF_CHECK_T expected;
  };
  const CASE_T cases[] = {
      {"sheet name longer than its record", [](STREAM_T& s) { s.sheetNameExtra = 1; },
       BIFF_CHECK_DAMAGED},
      {"sheet position not at a BOF", [](STREAM_T& s) { s.sheetOffsetShift = 4; },
       BIFF_CHECK_DAMAGED},
      {"sheet position beyond the stream", [](STREAM_T& s) { s.sheetOffsetShift = 100000; },
       BIFF_CHECK_DAMAGED},
      {"more strings announced than stored", [](STREAM_T& s) { s.sstUnique = 3; },
       BIFF_CHECK_DAMAGED},
      {"absurd string count", [](STREAM_T& s) { s.sstUnique = 0xFFFFFFFF; }, BIFF_CHECK_DAMAGED},
      {"string longer than the table",
       [](STREAM_T& s) {
         s.sstUnique = 1;
         s.sstParts = {Text16("abc")};
         s.sstParts[0][0] = 200;
       },
       BIFF_CHECK_DAMAGED},
      {"two-byte character split between records",
       [](STREAM_T& s) {
         s.sstUnique = 1;
         BYTES t = Text16("ab", true);
         t.pop_back();
         s.sstParts = {t, {1, 0, 0}};
       },
       BIFF_CHECK_DAMAGED},
      {"rich text runs beyond the table",
       [](STREAM_T& s) {
         s.sstUnique = 1;
         BYTES t;
         Put16(t, 1);
         t.push_back(0x08);
         Put16(t, 50);  // 50 runs of 4 bytes that are not there
         t.push_back('a');
         s.sstParts = {t};
       },
       BIFF_CHECK_DAMAGED},
      {"cell text longer than its record",
       [](STREAM_T& s) {
         s.labelText = Text16("inline");
         s.labelText[0] = 40;
       },
       BIFF_CHECK_DAMAGED},
      {"multiple numbers with the wrong last column", [](STREAM_T& s) { s.mulrkLast = 9; },
       BIFF_CHECK_DAMAGED},
      {"sheet without its EOF (truncated)", [](STREAM_T& s) { s.sheetEof = false; },
       BIFF_CHECK_DAMAGED},
      {"a second sheet size", [](STREAM_T& s) { s.dimensions = 2; }, BIFF_CHECK_DAMAGED},
      {"an old-form sheet size besides", [](STREAM_T& s) { s.oldDimension = true; },
       BIFF_CHECK_DAMAGED},
      {"encrypted", [](STREAM_T& s) { s.filepass = true; }, BIFF_CHECK_ENCRYPTED},
      // A parser that trusts the size sets aside a cell for every row
      // and column it declares.
      {"size past the last row, 32-bit row count", [](STREAM_T& s) { s.dimRowEnd = 0x80000000u; },
       BIFF_CHECK_TOO_LARGE},
      {"size one row past two full sheets",
       [](STREAM_T& s) {
         s.dimRowEnd = 2 * 65536 + 1;
         s.dimColumnEnd = 256;
       },
       BIFF_CHECK_TOO_LARGE},
      {"old-form size of 65535 by 65535",
       [](STREAM_T& s) {
         s.dimensions = 0;
         s.oldDimension = true;
         s.oldDimensionBody = {0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF};
       },
       BIFF_CHECK_TOO_LARGE},
      {"size record too short for its fields",
       [](STREAM_T& s) {
         s.dimensions = 0;
         s.oldDimension = true;
         s.oldDimensionBody = BYTES(6, 0);
       },
       BIFF_CHECK_DAMAGED},
      {"BIFF version 3", [](STREAM_T& s) { s.version = 0x0300; }, BIFF_CHECK_NOT_BIFF},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    STREAM_T s;
    c.edit(s);
    EXPECT_EQ(Check(s.Build()), c.expected);
  }
}

TEST(BiffCheck, RefusesStreamsThatAreNotBiffOrAreCut) {
  const BYTES good = STREAM_T().Build();
  EXPECT_EQ(CheckBiffStream(nullptr, 0), BIFF_CHECK_NOT_BIFF);
  EXPECT_EQ(Check(BYTES{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}),
            BIFF_CHECK_NOT_BIFF);
  // Every cut inside a record is found (cuts at record ends leave an
  // unclosed substream or a dangling sheet position).
  for (size_t cut = 8; cut < good.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_NE(CheckBiffStream(good.data(), cut), BIFF_CHECK_OK);
  }
  // A record announcing more than 8224 bytes.
  BYTES big = good;
  Record(big, 0x0204, BYTES(8225, 0));
  EXPECT_EQ(Check(big), BIFF_CHECK_DAMAGED);
}

// The declared areas of all sheets add up: two full sheets are readable,
// one declared cell more in total is not.
TEST(BiffCheck, BoundsTheCellsAllSheetsDeclareTogether) {
  struct CORNER_T {
    uint32_t lastRow;
    uint32_t lastColumn;
  };
  const CORNER_T full = {XLS_MAX_ROWS - 1, XLS_MAX_COLUMNS - 1};
  const CORNER_T sixteenth = {XLS_MAX_ROWS / 16 - 1, XLS_MAX_COLUMNS - 1};
  const CORNER_T a1 = {0, 0};
  struct CASE_T {
    const char* what;
    std::vector<CORNER_T> sheets;  // each sheet holds A1 and its corner
    BIFF_CHECK_T expected;
  };
  const CASE_T cases[] = {
      {"one full sheet and a small one", {full, a1}, BIFF_CHECK_OK},
      {"two full sheets", {full, full}, BIFF_CHECK_OK},
      {"two full sheets and one cell", {full, full, a1}, BIFF_CHECK_TOO_LARGE},
      {"twelve full sheets", std::vector<CORNER_T>(12, full), BIFF_CHECK_TOO_LARGE},
      {"thirty-two sixteenths of a sheet", std::vector<CORNER_T>(32, sixteenth), BIFF_CHECK_OK},
      {"thirty-three sixteenths", std::vector<CORNER_T>(33, sixteenth), BIFF_CHECK_TOO_LARGE},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    XLS_WORKBOOK_T book;
    XLS_CELL_T cell;
    cell.value.kind = XLS_VALUE_NUMBER;
    cell.value.number = 1;
    for (const CORNER_T& corner : c.sheets) {
      XLS_SHEET_T sheet;
      sheet.name = "S" + std::to_string(book.sheets.size());
      sheet.cells[XlsCellKey(0, 0)] = cell;
      sheet.cells[XlsCellKey(corner.lastRow, corner.lastColumn)] = cell;
      book.sheets.push_back(sheet);
    }
    const std::vector<uint8_t> stream = BuildWorkbookStream(book);
    EXPECT_EQ(CheckBiffStream(stream.data(), stream.size()), c.expected);
  }
}

// The table rebuilt for a workbook with an empty string keeps every other
// string whole, also one longer than a cell text written here (the count
// field allows 65535 characters, and other programs' files use that).
TEST(BiffCheck, EmptyStringReplacementKeepsLongStringsWhole) {
  const size_t lengths[] = {32767, 32768, 40000, 65535};
  for (size_t length : lengths) {
    SCOPED_TRACE(length);
    STREAM_T s;
    s.sstUnique = 2;
    BYTES first = Text16("");
    Put16(first, static_cast<uint32_t>(length));
    first.push_back(0);
    const size_t inFirst = 8224 - 8 - first.size();
    first.resize(first.size() + inFirst, 'q');
    s.sstParts = {first};
    for (size_t left = length - inFirst; left > 0;) {
      const size_t step = std::min<size_t>(left, 8223);
      BYTES part{0};
      part.resize(1 + step, 'q');
      s.sstParts.push_back(part);
      left -= step;
    }
    BYTES stream = s.Build();
    ASSERT_EQ(Check(stream), BIFF_CHECK_OK);
    std::string placeholder;
    ASSERT_TRUE(ReplaceEmptySharedStrings(stream, placeholder));
    EXPECT_FALSE(placeholder.empty());
    EXPECT_EQ(Check(stream), BIFF_CHECK_OK);
    EXPECT_EQ(static_cast<size_t>(std::count(stream.begin(), stream.end(), uint8_t('q'))), length);
  }
}
