// Reading what other programs write and what a caller needs: formulas read
// as their last results, a place filled twice is refused, and a bounded read
// takes only the sheets, rows and columns it names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BiffCheck.h"
#include "BiffRecords.h"
#include "CompoundFile.h"
#include "Sheet.h"
#include "TempFolder.h"
#include "WorkbookWriter.h"
#include "XlsReader.h"

namespace {
using BYTES = std::vector<uint8_t>;

BYTES Double(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  BYTES b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return b;
}

// A FORMULA record with the given 8 result bytes and the tokens of "=3".
BYTES Formula(uint16_t row, uint16_t col, uint16_t xf, const BYTES& result) {
  BYTES rest = result;
  rest.insert(rest.end(), {0, 0, 0, 0, 0, 0, 3, 0, 0x1E, 3, 0});  // flags, chn, cce, ptgInt 3
  return CellRecord(0x0006, row, col, xf, rest);
}
// The result bytes of a formula whose result is not a number.
BYTES Special(uint8_t type, uint8_t value = 0) { return {type, 0, value, 0, 0, 0, 0xFF, 0xFF}; }

BYTES StringRecord(const std::u16string& text, bool wide) {
  BYTES body = {static_cast<uint8_t>(text.size()), static_cast<uint8_t>(text.size() >> 8),
                static_cast<uint8_t>(wide ? 1 : 0)};
  for (char16_t c : text) {
    body.push_back(static_cast<uint8_t>(c));
    if (wide) body.push_back(static_cast<uint8_t>(c >> 8));
  }
  return RawRecord(0x0207, body);
}

XLS_CELL_T Number(double v) {
  XLS_CELL_T c;
  c.value.kind = XLS_VALUE_NUMBER;
  c.value.number = v;
  return c;
}

const XLS_CELL_T* At(const XLS_SHEET_T& sheet, const std::string& a1) {
  SHEET_AREA_T a;
  if (!ParseA1Area(a1, a)) return nullptr;
  return sheet.cells.Find(a.firstRow, a.firstCol);
}

std::string Save(const CTempFolder& dir, const std::string& name, const BYTES& stream) {
  const std::string path = dir.File(name);
  SaveWorkbookFile(path, stream);
  return path;
}

// The cell format the writer gave to the number at `row`, `col`.
uint16_t XfOf(const BYTES& stream, uint16_t row, uint16_t col) {
  for (const BIFF_RECORD_T& r : SplitRecords(stream))
    if (r.id == 0x0203 && r.U16(0) == row && r.U16(2) == col) return r.U16(4);
  ADD_FAILURE() << "no number there";
  return 0;
}
}  // namespace

TEST(XlsFormulaCells, AFormulaReadsAsItsLastResult) {
  CTempFolder dir;
  XLS_WORKBOOK_T written;
  XLS_SHEET_T sheet;
  sheet.name = "Sheet1";
  sheet.cells[XlsCellKey(11, 9)] = Number(1);  // J12: the sheet's area covers A1:J12
  XLS_STYLE_T date;
  date.numberFormat = "yyyy-mm-dd";
  written.styles.push_back(date);
  XLS_CELL_T dated = Number(45000);
  dated.style = 1;
  sheet.cells[XlsCellKey(11, 8)] = dated;  // I12, to learn the date format's XF
  written.sheets.push_back(sheet);
  const BYTES plain = BuildWorkbookStream(written);
  const uint16_t dateXf = XfOf(plain, 11, 8);
  const uint16_t xf = XfOf(plain, 11, 9);

  const BYTES stream =
      InsertIntoSheet(plain, 0,
                      {
                          Formula(0, 0, xf, Double(12.5)),  // A1 a number
                          Formula(1, 0, xf, Special(0)),    // A2 a text in the STRING after it
                          StringRecord(u"Buoy 7", false),   //
                          Formula(2, 0, xf, Special(0)),    // A3 a text of wide characters
                          StringRecord(u"\u00C6r\u00F8 \u5317", true),  //
                          Formula(3, 0, xf, Special(1, 1)),             // A4 TRUE
                          Formula(4, 0, xf, Special(1, 0)),             // A5 FALSE
                          Formula(5, 0, xf, Special(2, 0x07)),          // A6 #DIV/0!
                          Formula(6, 0, dateXf, Double(45000.5)),       // A7 a date by its format
                          Formula(7, 0, xf, Special(3)),                // A8 the empty text
                          Formula(8, 0, xf, Special(0)),             // A9 a shared formula's text
                          RawRecord(0x04BC, BYTES(10, 0)),           //    SHRFMLA between
                          StringRecord(u"shared", false),            //
                          Formula(9, 0, xf, Special(0)),             // A10 its STRING is missing
                          CellRecord(0x0203, 9, 1, xf, Double(4)),   // B10
                          CellRecord(0x0205, 10, 0, xf, {0x2A, 1}),  // A11 a constant #N/A
                          CellRecord(0x0205, 10, 1, xf, {1, 0}),     // B11 a constant TRUE
                      });
  const std::string path = Save(dir, "formulas.xls", stream);

  XLS_WORKBOOK_T book;
  std::string message;
  ASSERT_EQ(ReadXlsWorkbook(path, book, message), XLS_READ_OK) << message;
  ASSERT_EQ(book.sheets.size(), 1u);
  const XLS_SHEET_T& s = book.sheets[0];

  struct CASE_T {
    const char* cell;
    XLS_VALUE_KIND kind;
    double number;
    const char* text;
  };
  const CASE_T cases[] = {
      {"A1", XLS_VALUE_NUMBER, 12.5, ""},
      {"A2", XLS_VALUE_TEXT, 0, "Buoy 7"},
      {"A3", XLS_VALUE_TEXT, 0, "\xC3\x86r\xC3\xB8 \xE5\x8C\x97"},
      {"A4", XLS_VALUE_NUMBER, 1, ""},  // a truth value as a typed one reads
      {"A5", XLS_VALUE_NUMBER, 0, ""},
      {"A6", XLS_VALUE_ERROR, 0x07, ""},
      {"A8", XLS_VALUE_TEXT, 0, ""},
      {"A9", XLS_VALUE_TEXT, 0, "shared"},
      {"B10", XLS_VALUE_NUMBER, 4, ""},
      {"A11", XLS_VALUE_ERROR, 0x2A, ""},
      {"B11", XLS_VALUE_NUMBER, 1, ""},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.cell);
    const XLS_CELL_T* cell = At(s, c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->value.kind, c.kind);
    if (c.kind == XLS_VALUE_TEXT)
      EXPECT_EQ(cell->value.text, c.text);
    else
      EXPECT_EQ(cell->value.number, c.number);
  }
  const XLS_CELL_T* day = At(s, "A7");
  ASSERT_NE(day, nullptr);
  EXPECT_EQ(day->value.kind, XLS_VALUE_DATETIME);
  double serial = 0;
  ASSERT_TRUE(ExcelSerialFromOle(day->value.number, serial));
  EXPECT_EQ(serial, 45000.5);
  EXPECT_EQ(At(s, "A10"), nullptr) << "a text result without its text reads as nothing";

  // An error is a value that converts to nothing.
  const CSheetValue error(At(s, "A6")->value);
  EXPECT_FALSE(error.IsEmpty());
  std::string text = "x";
  double number = 1, ole = 1;
  EXPECT_FALSE(error.ToText(text));
  EXPECT_FALSE(error.ToDouble(number));
  EXPECT_FALSE(error.ToDateTime(ole));
  EXPECT_EQ(number, 0);
  // and cannot be written back.
  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  CSheetWorkbook& fresh = app->Workbooks().Add();
  EXPECT_THROW(fresh.Worksheets().Item(1).Range("A1").SetValue(error), CSheetException);
}

// FreeXL keeps the last of two values at one place and loses the memory of
// the first when that was a text it made (a date it turned into text): the
// check refuses the workbook before FreeXL sees it.
TEST(XlsFormulaCells, APlaceFilledTwiceOrOutsideTheSheetsAreaIsRefused) {
  CTempFolder dir;
  XLS_WORKBOOK_T written;
  XLS_SHEET_T sheet;
  sheet.name = "Sheet1";
  sheet.cells[XlsCellKey(0, 0)] = Number(45000);
  sheet.cells[XlsCellKey(1, 1)] = Number(45001);
  written.sheets.push_back(sheet);
  const BYTES plain = BuildWorkbookStream(written);
  const uint16_t xf = XfOf(plain, 0, 0);

  // Every cell format shows a date, so that no plain one is left to stand in.
  BYTES dated = plain;
  for (const BIFF_RECORD_T& r : SplitRecords(plain))
    if (r.id == 0x00E0) dated[r.offset + 4 + 2] = 14, dated[r.offset + 4 + 3] = 0;

  struct CASE_T {
    const char* what;
    BYTES stream;
    XLS_READ_ERROR_T expected;
  };
  const CASE_T cases[] = {
      {"two numbers, dates by format",
       InsertIntoSheet(dated, 0, {CellRecord(0x0203, 0, 0, xf, Double(45002))}), XLS_READ_DAMAGED},
      {"a text over a number",
       InsertIntoSheet(plain, 0, {CellRecord(0x0204, 1, 1, xf, {2, 0, 0, 'h', 'i'})}),
       XLS_READ_DAMAGED},
      {"a formula over a number", InsertIntoSheet(plain, 0, {Formula(0, 0, xf, Double(3))}),
       XLS_READ_DAMAGED},
      {"a row of numbers over a number",
       InsertIntoSheet(
           plain, 0,
           {CellRecord(0x00BD, 1, 0, xf, {0, 0, 0, 0, 0xF0, 0x3F, 15, 0, 0, 0, 0xF0, 0x3F, 1, 0})}),
       XLS_READ_DAMAGED},
      {"a blank over a number", InsertIntoSheet(plain, 0, {CellRecord(0x0201, 0, 0, xf, {})}),
       XLS_READ_OK},
      {"another place", InsertIntoSheet(dated, 0, {CellRecord(0x0203, 1, 0, xf, Double(1))}),
       XLS_READ_OK},
      // The sheet declares two rows and two columns.
      {"a text beyond the declared columns",
       InsertIntoSheet(plain, 0, {CellRecord(0x0204, 1, 2, xf, {2, 0, 0, 'h', 'i'})}),
       XLS_READ_DAMAGED},
      {"a formula's text beyond the declared columns",
       InsertIntoSheet(plain, 0, {Formula(0, 8, xf, Special(0)), StringRecord(u"Buoy 7", false)}),
       XLS_READ_DAMAGED},
      {"a number beyond the declared rows",
       InsertIntoSheet(plain, 0, {CellRecord(0x0203, 2, 0, xf, Double(1))}), XLS_READ_DAMAGED},
      {"a row of numbers that ends beyond the declared columns",
       InsertIntoSheet(
           plain, 0,
           {CellRecord(0x00BD, 1, 1, xf, {0, 0, 0, 0, 0xF0, 0x3F, 15, 0, 0, 0, 0xF0, 0x3F, 2, 0})}),
       XLS_READ_DAMAGED},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CheckBiffStream(c.stream.data(), c.stream.size()),
              c.expected == XLS_READ_OK ? BIFF_CHECK_OK : BIFF_CHECK_DAMAGED);
    XLS_WORKBOOK_T book;
    std::string message;
    EXPECT_EQ(ReadXlsWorkbook(Save(dir, "twice.xls", c.stream), book, message), c.expected)
        << message;
  }
}

TEST(XlsPartialRead, ASheetIsPickedByNameElseByPosition) {
  const XLS_SHEET_BOUND_T waypoints{"Waypoints", 1, 1, 1}, groups{"Groups", 2, 1, 1};
  struct CASE_T {
    std::vector<std::string> names;
    int waypoints, groups;
  };
  const CASE_T cases[] = {
      {{"Waypoints", "Groups", "Sheet3"}, 0, 1},
      {{"Groups", "Waypoints"}, 1, 0},
      {{"Sheet3", "GROUPS", "waypoints"}, 2, 1},
      {{"Sheet1", "Sheet2"}, 0, 1},
      {{"Groups"}, 0, 0},  // no Waypoints sheet: the first
      {{"Sheet1"}, 0, -1},
      {{"Waypoints 2", "Groups"}, 0, 1},
  };
  for (const CASE_T& c : cases) {
    EXPECT_EQ(XlsPickSheet(c.names, waypoints), c.waypoints) << c.names[0];
    EXPECT_EQ(XlsPickSheet(c.names, groups), c.groups) << c.names[0];
  }
}

// Sheets reordered, cells beyond what is read, and areas declared that
// together exceed what an unbounded read takes.
TEST(XlsPartialRead, OnlyTheNamedSheetsRowsAndColumnsAreRead) {
  CTempFolder dir;
  XLS_WORKBOOK_T written;
  auto text = [](const char* t) {
    XLS_CELL_T c;
    c.value.kind = XLS_VALUE_TEXT;
    c.value.text = t;
    return c;
  };
  XLS_SHEET_T groups, hidden, waypoints;
  groups.name = "Groups";
  groups.cells[XlsCellKey(0, 0)] = text("Reef");
  groups.cells[XlsCellKey(0, 1)] = text("0007000300000001");
  groups.cells[XlsCellKey(0, 2)] = text("C1 is not read");
  groups.cells[XlsCellKey(65535, 1)] = text("B65536");
  groups.cells[XlsCellKey(65535, 255)] = text("IV65536");
  hidden.name = "Sheet3";
  hidden.cells[XlsCellKey(0, 0)] = text("not read");
  hidden.cells[XlsCellKey(65535, 249)] = text("IP65536");
  waypoints.name = "Waypoints";
  waypoints.cells[XlsCellKey(0, 0)] = text("Name");
  waypoints.cells[XlsCellKey(1000, 14)] = Number(1001);
  waypoints.cells[XlsCellKey(0, 15)] = text("P1 is not read");
  waypoints.cells[XlsCellKey(1001, 0)] = text("A1002 is not read");
  waypoints.cells[XlsCellKey(65535, 255)] = text("IV65536");
  written.sheets = {groups, hidden, waypoints};
  const BYTES plain = BuildWorkbookStream(written);
  // Two rows of numbers that run past column O: N to Q, and O to P.
  auto mulrk = [](uint16_t row, uint16_t first, uint16_t count) {
    BYTES rest;
    for (uint16_t k = 0; k < count; ++k)
      rest.insert(rest.end(), {15, 0, 0, 0, 0xF0, 0x3F});  // RK 1.0
    const uint16_t last = static_cast<uint16_t>(first + count - 1);
    rest.push_back(static_cast<uint8_t>(last));
    rest.push_back(static_cast<uint8_t>(last >> 8));
    BYTES r = CellRecord(0x00BD, row, first, 0, rest);
    r.erase(r.begin() + 8, r.begin() + 10);  // MULRK has no cell format of its own
    r[2] = static_cast<uint8_t>(r.size() - 4);
    r[3] = static_cast<uint8_t>((r.size() - 4) >> 8);
    return r;
  };
  const std::string path = Save(
      dir, "hostile.xls",
      InsertIntoSheet(plain, 2, {mulrk(3, 13, 4), mulrk(4, 14, 2), Formula(5, 20, 15, Double(7))}));

  XLS_WORKBOOK_T book;
  std::string message;
  EXPECT_EQ(ReadXlsWorkbook(path, book, message), XLS_READ_TOO_LARGE) << "read whole";

  const XLS_READ_BOUNDS_T bounds = {{"Waypoints", 1, 1001, 15}, {"Groups", 2, 65536, 2}};
  ASSERT_EQ(ReadXlsWorkbook(path, book, message, &bounds), XLS_READ_OK) << message;
  ASSERT_EQ(book.sheets.size(), 3u);
  EXPECT_EQ(book.sheets[0].name, "Groups");
  EXPECT_EQ(book.sheets[1].name, "Sheet3");
  EXPECT_EQ(book.sheets[2].name, "Waypoints");
  auto texts = [](const XLS_SHEET_T& s) {
    std::vector<std::string> out;
    for (const auto& kv : s.cells)
      out.push_back(std::to_string(XlsKeyRow(kv.first)) + "," +
                    std::to_string(XlsKeyColumn(kv.first)) + ":" + kv.second.value.text);
    return out;
  };
  EXPECT_EQ(texts(book.sheets[0]),
            (std::vector<std::string>{"0,0:Reef", "0,1:0007000300000001", "65535,1:B65536"}));
  EXPECT_TRUE(book.sheets[1].cells.empty()) << "a sheet not named is not read";
  EXPECT_EQ(texts(book.sheets[2]),
            (std::vector<std::string>{"0,0:Name", "3,13:", "3,14:", "4,14:", "1000,14:"}));
  EXPECT_EQ(At(book.sheets[2], "O4")->value.number, 1);
  EXPECT_EQ(At(book.sheets[2], "O5")->value.number, 1);

  // Through the component, which keeps the file's sheets and their order.
  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  CSheetWorkbook& opened = app->Workbooks().Open(path, &bounds);
  EXPECT_EQ(opened.Worksheets().Count(), 3);
  EXPECT_EQ(opened.Worksheets().Item(3).Range("O1001").Value(), CSheetValue(1001));
  EXPECT_TRUE(opened.Worksheets().Item(3).Range("IV65536").Value().IsEmpty());
}

// What a bounded read holds stays small whatever the file holds: texts are
// cut to the bound's length (at a character), and a workbook whose records
// take more than a bounded read allows is refused.
TEST(XlsPartialRead, LongTextsAreCutAndLargeWorkbooksRefused) {
  CTempFolder dir;
  XLS_WORKBOOK_T written;
  XLS_SHEET_T sheet;
  sheet.name = "Waypoints";
  XLS_CELL_T cell;
  cell.value.kind = XLS_VALUE_TEXT;
  for (int i = 0; i < 9; ++i) cell.value.text += "\xC3\x86\xF0\x9F\x8C\x8A";  // two characters
  sheet.cells[XlsCellKey(0, 0)] = cell;
  cell.value.text = "short";
  sheet.cells[XlsCellKey(0, 1)] = cell;
  written.sheets.push_back(sheet);
  const BYTES plain = BuildWorkbookStream(written);
  const std::string path = Save(dir, "long.xls", plain);

  XLS_READ_BOUNDS_T bounds = {{"Waypoints", 1, 10, 10, 5}};
  XLS_WORKBOOK_T book;
  std::string message;
  ASSERT_EQ(ReadXlsWorkbook(path, book, message, &bounds), XLS_READ_OK) << message;
  EXPECT_EQ(At(book.sheets[0], "A1")->value.text,
            "\xC3\x86\xF0\x9F\x8C\x8A\xC3\x86\xF0\x9F\x8C\x8A\xC3\x86");
  EXPECT_EQ(At(book.sheets[0], "B1")->value.text, "short");
  bounds[0].maxTextChars = 0;
  ASSERT_EQ(ReadXlsWorkbook(path, book, message, &bounds), XLS_READ_OK) << message;
  EXPECT_EQ(At(book.sheets[0], "A1")->value.text.size(), 9u * 6);

  // Records the parser passes over, enough to go past the limit.
  std::vector<BYTES> filler(XLS_MAX_BOUNDED_STREAM_BYTES / 8000 + 1,
                            RawRecord(0x0099, BYTES(7996, 0)));
  const std::string large = Save(dir, "large.xls", InsertIntoSheet(plain, 0, filler));
  EXPECT_EQ(ReadXlsWorkbook(large, book, message, &bounds), XLS_READ_STREAM_TOO_LARGE);
  EXPECT_NE(message.find("too large"), std::string::npos) << message;
  EXPECT_TRUE(book.sheets.empty());
  EXPECT_EQ(ReadXlsWorkbook(large, book, message), XLS_READ_OK) << "read whole: " << message;
}

// A chart sheet has a place in the sheet list but no cells. The sheets after
// it keep their own texts' bounds, error values and dates.
TEST(XlsPartialRead, AChartSheetBeforeTheWorksheetsMovesNothing) {
  CTempFolder dir;
  XLS_WORKBOOK_T written;
  XLS_STYLE_T date;
  date.numberFormat = "yyyy-mm-dd";
  written.styles.push_back(date);
  XLS_SHEET_T waypoints, groups;
  waypoints.name = "Waypoints";
  waypoints.cells[XlsCellKey(1, 0)].value.kind = XLS_VALUE_TEXT;
  waypoints.cells[XlsCellKey(1, 0)].value.text = std::string(40, 'x');
  waypoints.cells[XlsCellKey(1, 1)] = Number(45000);
  waypoints.cells[XlsCellKey(1, 1)].style = 1;
  waypoints.cells[XlsCellKey(1, 3)] = Number(0);  // for a plain cell format
  groups.name = "Groups";
  groups.cells[XlsCellKey(0, 0)].value.kind = XLS_VALUE_TEXT;
  groups.cells[XlsCellKey(0, 0)].value.text = "Reef";
  written.sheets = {waypoints, groups};
  const BYTES plain = BuildWorkbookStream(written);
  const BYTES withError =
      InsertIntoSheet(plain, 0, {Formula(1, 2, XfOf(plain, 1, 3), Special(2, 0x07))});

  // The chart sheet comes first in the list; its substream at the end.
  BYTES stream;
  std::vector<size_t> fields;  // the sheet list's positions
  const BYTES chartSheet =
      RawRecord(0x0085, {0, 0, 0, 0, 0, 2, 6, 0, 'C', 'h', 'a', 'r', 't', '1'});
  for (const BIFF_RECORD_T& r : SplitRecords(withError)) {
    if (r.id == 0x0085 && fields.empty()) {
      fields.push_back(stream.size() + 4);
      stream.insert(stream.end(), chartSheet.begin(), chartSheet.end());
    }
    if (r.id == 0x0085) fields.push_back(stream.size() + 4);
    const BYTES whole = RawRecord(r.id, r.data);
    stream.insert(stream.end(), whole.begin(), whole.end());
  }
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) stream[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  for (size_t k = 1; k < fields.size(); ++k) {
    const uint32_t old = static_cast<uint32_t>(stream[fields[k]] | (stream[fields[k] + 1] << 8) |
                                               (stream[fields[k] + 2] << 16));
    put32(fields[k], old + static_cast<uint32_t>(chartSheet.size()));
  }
  put32(fields[0], static_cast<uint32_t>(stream.size()));
  for (const BYTES& r : {RawRecord(0x0809, {0, 6, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                         RawRecord(0x000A, {})})
    stream.insert(stream.end(), r.begin(), r.end());
  const std::string path = Save(dir, "chart.xls", stream);

  const XLS_READ_BOUNDS_T bounds = {{"Waypoints", 1, 1001, 15, 255}, {"Groups", 2, 65536, 2, 32}};
  for (const XLS_READ_BOUNDS_T* b : {static_cast<const XLS_READ_BOUNDS_T*>(nullptr), &bounds}) {
    SCOPED_TRACE(b ? "bounded" : "whole");
    XLS_WORKBOOK_T book;
    std::string message;
    ASSERT_EQ(ReadXlsWorkbook(path, book, message, b), XLS_READ_OK) << message;
    ASSERT_EQ(book.sheets.size(), 3u);
    EXPECT_EQ(book.sheets[0].name, "Chart1");
    EXPECT_TRUE(book.sheets[0].cells.empty());
    const XLS_SHEET_T& s = book.sheets[1];
    ASSERT_NE(At(s, "A2"), nullptr);
    EXPECT_EQ(At(s, "A2")->value.text, std::string(40, 'x'));
    ASSERT_NE(At(s, "B2"), nullptr);
    EXPECT_EQ(At(s, "B2")->value.kind, XLS_VALUE_DATETIME);
    ASSERT_NE(At(s, "C2"), nullptr);
    EXPECT_EQ(At(s, "C2")->value.kind, XLS_VALUE_ERROR);
    ASSERT_NE(At(book.sheets[2], "A1"), nullptr);
    EXPECT_EQ(At(book.sheets[2], "A1")->value.text, "Reef");
  }
}

// The parser reads any substream the sheet list points at, whatever kind of
// sheet the list says it is: a bounded read gives such a sheet no cell, so
// that the area it declares costs nothing either.
TEST(XlsPartialRead, ASheetListedAsAnotherKindIsReadWithoutCells) {
  CTempFolder dir;
  XLS_WORKBOOK_T written;
  XLS_SHEET_T waypoints, other;
  waypoints.name = "Waypoints";
  waypoints.cells[XlsCellKey(1, 0)] = Number(1);
  other.name = "Other";
  other.cells[XlsCellKey(0, 0)] = Number(2);
  other.cells[XlsCellKey(65535, 255)] = Number(3);  // declares the whole sheet
  written.sheets = {waypoints, other};
  BYTES stream = BuildWorkbookStream(written);
  // The second entry of the sheet list becomes a macro sheet's.
  const std::vector<BIFF_RECORD_T> records = SplitRecords(stream);
  const std::vector<const BIFF_RECORD_T*> list = FindRecords(records, 0x0085);
  ASSERT_EQ(list.size(), 2u);
  stream[list[1]->offset + 4 + 5] = 1;
  const std::string path = Save(dir, "macro.xls", stream);

  const XLS_READ_BOUNDS_T bounds = {{"Waypoints", 1, 1001, 15, 255}, {"Groups", 2, 65536, 2, 32}};
  XLS_WORKBOOK_T book;
  std::string message;
  ASSERT_EQ(ReadXlsWorkbook(path, book, message, &bounds), XLS_READ_OK) << message;
  ASSERT_EQ(book.sheets.size(), 2u);
  ASSERT_NE(At(book.sheets[0], "A2"), nullptr);
  EXPECT_EQ(At(book.sheets[0], "A2")->value.number, 1);
  EXPECT_EQ(book.sheets[1].name, "Other");
  EXPECT_TRUE(book.sheets[1].cells.empty());
}

// Spreadsheet programs keep a chart drawn on a sheet as a substream of its
// own inside the sheet's; FreeXL stops at the sheet's first record after
// it. Nothing in it is read, and the sheet reads as without it.
TEST(XlsPartialRead, AChartDrawnOnASheetIsPassedOver) {
  CTempFolder dir;
  XLS_WORKBOOK_T written;
  XLS_SHEET_T sheet;
  sheet.name = "Waypoints";
  sheet.cells[XlsCellKey(1, 0)] = Number(1);
  sheet.cells[XlsCellKey(3, 0)] = Number(3);  // the sheet's area reaches A4
  written.sheets = {sheet};
  const BYTES plain = BuildWorkbookStream(written);
  const BYTES area = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};  // 65536 rows, 256 columns
  const BYTES chart[] = {RawRecord(0x0809, {0, 6, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                         RawRecord(0x0200, area), CellRecord(0x0203, 1, 0, 15, Double(7)),
                         RawRecord(0x000A, {})};
  const std::string path =
      Save(dir, "chart.xls",
           InsertIntoSheet(plain, 0,
                           {chart[0], chart[1], chart[2], chart[3],
                            CellRecord(0x0203, 2, 0, XfOf(plain, 1, 0), Double(2))}));
  const XLS_READ_BOUNDS_T bounds = {{"Waypoints", 1, 1001, 15, 255}};
  for (const XLS_READ_BOUNDS_T* b : {static_cast<const XLS_READ_BOUNDS_T*>(nullptr), &bounds}) {
    SCOPED_TRACE(b ? "bounded" : "whole");
    XLS_WORKBOOK_T book;
    std::string message;
    ASSERT_EQ(ReadXlsWorkbook(path, book, message, b), XLS_READ_OK) << message;
    ASSERT_EQ(book.sheets.size(), 1u);
    ASSERT_NE(At(book.sheets[0], "A2"), nullptr);
    EXPECT_EQ(At(book.sheets[0], "A2")->value.number, 1);
    ASSERT_NE(At(book.sheets[0], "A3"), nullptr);
    EXPECT_EQ(At(book.sheets[0], "A3")->value.number, 2);
  }
}

// A sheet may leave out the record that declares its area. FreeXL then
// gives it the area of its cells only after reading every sheet, and sets
// that aside for the sheet read last: the read fails, and the memory of the
// last sheet's cells is lost. A bounded read gives such a sheet its bound.
TEST(XlsPartialRead, ASheetWithCellsButWithoutItsAreaIsRefused) {
  CTempFolder dir;
  XLS_WORKBOOK_T written;
  XLS_SHEET_T groups, waypoints;
  groups.name = "Groups";
  groups.cells[XlsCellKey(0, 0)].value.kind = XLS_VALUE_TEXT;
  groups.cells[XlsCellKey(0, 0)].value.text = "Reef";
  groups.cells[XlsCellKey(0, 3)] = Number(4);  // beyond the bound
  waypoints.name = "Waypoints";
  waypoints.cells[XlsCellKey(1, 0)].value.kind = XLS_VALUE_TEXT;
  waypoints.cells[XlsCellKey(1, 0)].value.text = "Buoy";
  written.sheets = {groups, waypoints};
  const BYTES plain = BuildWorkbookStream(written);
  // The first sheet's DIMENSION goes; the positions after it move back.
  BYTES stream;
  size_t removed = 0;
  std::vector<size_t> fields;
  for (const BIFF_RECORD_T& r : SplitRecords(plain)) {
    if (r.id == 0x0200 && removed == 0) {
      removed = 4 + r.data.size();
      continue;
    }
    if (r.id == 0x0085) fields.push_back(stream.size() + 4);
    const BYTES whole = RawRecord(r.id, r.data);
    stream.insert(stream.end(), whole.begin(), whole.end());
  }
  ASSERT_EQ(fields.size(), 2u);
  const uint32_t second = static_cast<uint32_t>(stream[fields[1]] | (stream[fields[1] + 1] << 8) |
                                                (stream[fields[1] + 2] << 16)) -
                          static_cast<uint32_t>(removed);
  for (int i = 0; i < 4; ++i) stream[fields[1] + i] = static_cast<uint8_t>(second >> (8 * i));
  const std::string path = Save(dir, "sizeless.xls", stream);

  // Its cells lie outside the (empty) area it declares: FreeXL would fail
  // the read and lose the memory of the cells, so the file is refused as
  // damaged, read whole or within bounds.
  const XLS_READ_BOUNDS_T bounds = {{"Waypoints", 1, 1001, 15, 255}, {"Groups", 2, 65536, 2, 32}};
  XLS_WORKBOOK_T book;
  std::string message;
  EXPECT_EQ(ReadXlsWorkbook(path, book, message, &bounds), XLS_READ_DAMAGED);
  EXPECT_EQ(ReadXlsWorkbook(path, book, message), XLS_READ_DAMAGED);
}
