// Reading .xls files into plain workbook data: values of every kind from a
// file the component saved, and files that are missing, not workbooks or
// damaged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BiffWriter.h"
#include "CompoundFile.h"
#include "Sheet.h"
#include "WorkbookWriter.h"
#include "XlsReader.h"

namespace {
class CScratchDir {
 public:
  CScratchDir() {
    std::string tmpl = ::testing::TempDir() + "/xlsreader-XXXXXX";
    if (!mkdtemp(&tmpl[0])) throw std::runtime_error("no scratch folder");
    m_Path = tmpl;
  }
  ~CScratchDir() { std::system(("rm -rf '" + m_Path + "'").c_str()); }
  std::string File(const std::string& name) const { return m_Path + "/" + name; }

 private:
  std::string m_Path;
};

std::vector<uint8_t> Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Store(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

double Ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SHEET_DATE_TIME_T p;
  p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s;
  double v = 0;
  EXPECT_TRUE(OleDateFromParts(p, v));
  return v;
}

struct CELL_CASE_T {
  const char* cell;
  CSheetValue value;
  const char* format;  // nullptr: General
};

// The values written and what must come back: text (also empty and
// non-Latin), numbers, and date-times through date, time and date-time
// formats.
std::vector<CELL_CASE_T> CellCases() {
  return {
      {"A1", "Harbour Entrance", nullptr},
      {"C1", "\xC3\x86r\xC3\xB8 \xE5\x8C\x97 \xF0\x9F\x8C\x8A", nullptr},
      {"D1", 42, nullptr},
      {"E1", -12.625, nullptr},
      {"F1", 1e20, nullptr},
      {"G1", static_cast<double>(59.999f), "0.000"},
      {"H1", 123456789, "0"},
      {"A2", CSheetValue::DateTime(Ole(2021, 6, 15)), "m/d/yy"},
      {"B2", CSheetValue::DateTime(Ole(1899, 12, 30, 23, 59, 59)), "h:mm:ss"},
      {"C2", CSheetValue::DateTime(Ole(1899, 12, 30, 13, 45, 30)), "h:mm:ss"},
      {"D2", CSheetValue::DateTime(Ole(2099, 12, 31, 6, 7, 8)), "yyyy-mm-dd hh:mm:ss"},
      {"E2", "@ text that looks like 1.5", "@"},
      // A date-time comes back whole, whatever part its format shows.
      {"F2", CSheetValue::DateTime(Ole(2021, 6, 15, 10, 30, 0)), "m/d/yy"},
      {"G2", CSheetValue::DateTime(Ole(2000, 1, 1, 12, 0, 0)), "h:mm:ss"},
      {"H2", CSheetValue::DateTime(Ole(2024, 2, 29) + 0.25 / 86400), "[$-409]d mmm yyyy;@"},
      {"I2", CSheetValue::DateTime(Ole(1899, 12, 30, 0, 1, 30)), "[mm]:ss"},
      {"J2", 36526.5, "\"d\"0.00"},  // quoted letters make no date
      {"IV65536", "last cell", nullptr},
  };
}

std::string SaveCases(const CScratchDir& dir) {
  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  CSheetWorkbook& book = app->Workbooks().Add();
  CSheetWorksheet& ws = book.Worksheets().Item(1);
  ws.SetName("Waypoints");
  book.Worksheets().Item(2).SetName("Groups");
  book.Worksheets().Item(2).SetVisible(0);
  book.Worksheets().Item(2).Range("A1").SetValue("Reef Group");
  for (const CELL_CASE_T& c : CellCases()) {
    CSheetRange r = ws.Range(c.cell);
    if (c.format) r.SetNumberFormat(c.format);
    r.SetValue(c.value);
  }
  const std::string path = dir.File("cases.xls");
  book.Close(true, path);
  return path;
}

const XLS_CELL_T* CellAt(const XLS_SHEET_T& sheet, const std::string& name) {
  SHEET_AREA_T a;
  if (!ParseA1Area(name, a)) return nullptr;
  auto it = sheet.cells.find(XlsCellKey(a.firstRow, a.firstCol));
  return it == sheet.cells.end() ? nullptr : &it->second;
}
}  // namespace

TEST(XlsReader, ReadsEveryKindOfValueBack) {
  CScratchDir dir;
  const std::string path = SaveCases(dir);
  const std::vector<uint8_t> before = Load(path);

  XLS_WORKBOOK_T book;
  std::string message = "stale";
  ASSERT_EQ(ReadXlsWorkbook(path, book, message), XLS_READ_OK) << message;
  EXPECT_TRUE(message.empty());
  EXPECT_EQ(Load(path), before) << "reading leaves the file as it was";

  ASSERT_EQ(book.sheets.size(), 3u);
  EXPECT_EQ(book.sheets[0].name, "Waypoints");
  EXPECT_EQ(book.sheets[1].name, "Groups");
  EXPECT_EQ(book.sheets[2].name, "Sheet3");
  const XLS_CELL_T* group = CellAt(book.sheets[1], "A1");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->value.text, "Reef Group");

  const XLS_SHEET_T& ws = book.sheets[0];
  EXPECT_EQ(ws.cells.size(), CellCases().size()) << "no cells besides those written";
  for (const CELL_CASE_T& c : CellCases()) {
    SCOPED_TRACE(c.cell);
    const XLS_CELL_T* cell = CellAt(ws, c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(CSheetValue(cell->value), c.value)
        << "kind " << int(cell->value.kind) << " text '" << cell->value.text << "' number "
        << cell->value.number;
  }
  EXPECT_EQ(CellAt(ws, "Z99"), nullptr) << "an empty cell is absent";
}

// A workbook stream of one sheet whose column A holds the given texts, one a
// row, each through the shared string table; written the way other programs
// write it, with the empty text as an empty string of the table.
std::vector<uint8_t> SharedStringWorkbook(const std::vector<std::string>& texts) {
  CBiffWriter w;
  w.BeginRecord(0x0809);  // BOF, BIFF8 globals
  w.U16(0x0600);
  w.U16(0x0005);
  w.Zeros(12);
  w.EndRecord();
  w.BeginRecord(0x0042);  // CODEPAGE UTF-16
  w.U16(1200);
  w.EndRecord();
  for (int i = 0; i < 17; ++i)  // 16 style XFs, one cell XF
  {
    w.BeginRecord(0x00E0);
    w.U16(0);
    w.U16(0);
    w.U16(i < 16 ? 0xFFF5 : 0x0001);
    w.U8(0x20);
    w.Zeros(11);
    w.U16(0x20C0);
    w.EndRecord();
  }
  w.BeginRecord(0x0085);  // BOUNDSHEET, position patched below
  w.U32(0);
  w.U16(0);
  w.ShortXLUnicodeString("Sheet1");
  const size_t sheetEntry = w.EndRecord();
  std::vector<std::u16string> strings;
  for (const std::string& t : texts) strings.push_back(CBiffWriter::Utf8ToUtf16(t));
  w.WriteSharedStrings(strings, static_cast<uint32_t>(texts.size()));
  w.WriteRecord(0x000A, nullptr, 0);
  w.PatchU32(sheetEntry + 4, static_cast<uint32_t>(w.Position()));
  w.BeginRecord(0x0809);
  w.U16(0x0600);
  w.U16(0x0010);
  w.Zeros(12);
  w.EndRecord();
  w.BeginRecord(0x0200);  // DIMENSION
  w.U32(0);
  w.U32(static_cast<uint32_t>(texts.size()));
  w.U16(0);
  w.U16(1);
  w.U16(0);
  w.EndRecord();
  for (size_t r = 0; r < texts.size(); ++r) {
    w.BeginRecord(0x00FD);  // LABELSST
    w.U16(static_cast<uint16_t>(r));
    w.U16(0);
    w.U16(16);
    w.U32(static_cast<uint32_t>(r));
    w.EndRecord();
  }
  w.WriteRecord(0x000A, nullptr, 0);
  return w.TakeData();
}

// FreeXL refuses a table that holds an empty string; the reader gives it a
// stand-in and reads the cell back as the text "", not as an empty cell.
TEST(XlsReader, EmptyTextInTheSharedStringsReadsAsText) {
  CScratchDir dir;
  std::vector<std::string> texts = {"Name", "", "\x01", "",
                                    "Buoy"};  // "\x01" must not turn into ""
  for (int i = 0; i < 2000; ++i)              // a table continued over several records
    texts.push_back("group " + std::to_string(i));
  const std::string path = dir.File("shared.xls");
  SaveWorkbookFile(path, SharedStringWorkbook(texts));

  XLS_WORKBOOK_T read;
  std::string message;
  ASSERT_EQ(ReadXlsWorkbook(path, read, message), XLS_READ_OK) << message;
  ASSERT_EQ(read.sheets.size(), 1u);
  EXPECT_EQ(read.sheets[0].name, "Sheet1");
  ASSERT_EQ(read.sheets[0].cells.size(), texts.size());
  for (size_t r = 0; r < texts.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const XLS_CELL_T& c = read.sheets[0].cells.at(XlsCellKey(static_cast<uint32_t>(r), 0));
    EXPECT_EQ(c.value.kind, XLS_VALUE_TEXT);
    EXPECT_EQ(c.value.text, texts[r]);
  }
}

TEST(XlsReader, RefusesFilesThatAreNotReadableWorkbooks) {
  CScratchDir dir;
  const std::vector<uint8_t> good = Load(SaveCases(dir));
  ASSERT_GT(good.size(), 2048u);

  struct CASE_T {
    const char* what;
    std::function<std::string()> make;  // returns the path to read
    XLS_READ_ERROR_T expected;
  };
  auto file = [&](const char* name, const std::vector<uint8_t>& bytes) {
    const std::string p = dir.File(name);
    Store(p, bytes);
    return p;
  };
  // The stream's name in the compound file's directory, as UTF-16.
  auto renamed = [&]() {
    std::vector<uint8_t> b = good;
    const uint8_t name[] = {'W', 0, 'o', 0, 'r', 0, 'k', 0, 'b', 0, 'o', 0, 'o', 0, 'k', 0};
    auto it = std::search(b.begin(), b.end(), std::begin(name), std::end(name));
    EXPECT_NE(it, b.end());
    if (it != b.end()) it[14] = 'x';
    return b;
  };
  auto truncated = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  const std::vector<CASE_T> cases = {
      {"missing", [&] { return dir.File("none.xls"); }, XLS_READ_NOT_FOUND},
      {"a folder", [&] { return dir.File(""); }, XLS_READ_NOT_FOUND},
      {"empty", [&] { return file("empty.xls", {}); }, XLS_READ_NOT_A_WORKBOOK},
      {"text",
       [&] {
         return file("text.xls", {'N', 'a', 'm', 'e', ',', 'L', 'a', 't', '\n'});
       },
       XLS_READ_NOT_A_WORKBOOK},
      {"no workbook stream", [&] { return file("renamed.xls", renamed()); },
       XLS_READ_NOT_A_WORKBOOK},
      {"cut in the header", [&] { return file("cut1.xls", truncated(300)); },
       XLS_READ_NOT_A_WORKBOOK},
      {"cut in half", [&] { return file("cut2.xls", truncated(good.size() / 2)); },
       XLS_READ_NOT_A_WORKBOOK},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    XLS_WORKBOOK_T book;
    book.sheets.resize(2);  // what an earlier read left must go
    std::string message;
    const XLS_READ_ERROR_T rc = ReadXlsWorkbook(c.make(), book, message);
    // Damage that the compound file's own checks see counts as "not a
    // workbook"; damage in the records as "damaged". Both refuse.
    if (c.expected == XLS_READ_NOT_A_WORKBOOK)
      EXPECT_TRUE(rc == XLS_READ_NOT_A_WORKBOOK || rc == XLS_READ_DAMAGED) << rc;
    else
      EXPECT_EQ(rc, c.expected);
    EXPECT_TRUE(book.sheets.empty());
    EXPECT_FALSE(message.empty());
  }

  // Bytes overwritten anywhere never crash the reader: it reads or refuses.
  for (size_t at = 512; at + 16 < good.size(); at += 211) {
    std::vector<uint8_t> b = good;
    for (size_t k = 0; k < 16; ++k) b[at + k] = static_cast<uint8_t>(0xFF - k * 13);
    XLS_WORKBOOK_T book;
    std::string message;
    if (ReadXlsWorkbook(file("noise.xls", b), book, message) != XLS_READ_OK) {
      EXPECT_TRUE(book.sheets.empty());
      EXPECT_FALSE(message.empty());
    }
  }
}

// A few kilobytes whose sheets each declare A1:IV65536 would have the parser
// set aside gigabytes; such a workbook is refused before it is parsed. A
// full sheet stays readable, its far corner included.
TEST(XlsReader, RefusesWorkbooksWhoseSheetsDeclareTooManyCells) {
  CScratchDir dir;
  struct CASE_T {
    const char* what;
    int sheets;
    XLS_READ_ERROR_T expected;
  };
  const CASE_T cases[] = {
      {"one full sheet", 1, XLS_READ_OK},
      {"twelve full sheets", 12, XLS_READ_TOO_LARGE},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    XLS_WORKBOOK_T written;
    XLS_CELL_T cell;
    cell.value.kind = XLS_VALUE_NUMBER;
    cell.value.number = 7;
    for (int i = 0; i < c.sheets; ++i) {
      XLS_SHEET_T sheet;
      sheet.name = "S" + std::to_string(i);
      sheet.cells[XlsCellKey(0, 0)] = cell;
      sheet.cells[XlsCellKey(XLS_MAX_ROWS - 1, XLS_MAX_COLUMNS - 1)] = cell;
      written.sheets.push_back(sheet);
    }
    const std::string path = dir.File(std::to_string(c.sheets) + ".xls");
    SaveWorkbookFile(path, BuildWorkbookStream(written));
    EXPECT_LT(Load(path).size(), 64u * 1024) << "the hostile file is small";

    XLS_WORKBOOK_T book;
    std::string message;
    ASSERT_EQ(ReadXlsWorkbook(path, book, message), c.expected);
    if (c.expected == XLS_READ_OK) {
      ASSERT_EQ(book.sheets.size(), 1u);
      EXPECT_EQ(book.sheets[0].cells.size(), 2u);
      const XLS_CELL_T* corner = CellAt(book.sheets[0], "IV65536");
      ASSERT_NE(corner, nullptr);
      EXPECT_EQ(corner->value.number, 7);
      continue;
    }
    EXPECT_TRUE(book.sheets.empty());
    EXPECT_NE(message.find("too large"), std::string::npos) << message;

    // Through the component: the open throws and names the cause.
    std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
    ASSERT_TRUE(app);
    try {
      app->Workbooks().Open(path);
      ADD_FAILURE() << "opened";
    } catch (const CSheetException& e) {
      EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
    }
    EXPECT_EQ(app->Workbooks().Count(), 0);
  }
}

// Texts are UTF-8 both ways; a byte that is not part of valid UTF-8 is
// stored as the Latin-1 character of that value and so comes back as that
// character's UTF-8 form.
TEST(XlsReader, TextIsUtf8BothWaysAndStrayBytesComeBackAsLatin1) {
  struct CASE_T {
    const char* cell;
    const char* written;
    const char* read;
  };
  const CASE_T cases[] = {
      {"A1", "caf\xC3\xA9", "caf\xC3\xA9"},          // valid UTF-8 stays as it is
      {"A2", "caf\xE9", "caf\xC3\xA9"},              // an 8-bit byte: Latin-1 "é"
      {"A3", "\xFFz\xC3\xA9", "\xC3\xBFz\xC3\xA9"},  // stray byte beside valid UTF-8
      {"A4", "\xE2\x82", "\xC3\xA2\xC2\x82"},        // a cut sequence: each byte alone
      {"A5", "\xE5\x8C\x97 \xF0\x9F\x8C\x8A", "\xE5\x8C\x97 \xF0\x9F\x8C\x8A"},  // beyond 8 bits
  };
  CScratchDir dir;
  const std::string path = dir.File("text.xls");
  {
    std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
    CSheetWorkbook& book = app->Workbooks().Add();
    for (const CASE_T& c : cases) book.Worksheets().Item(1).Range(c.cell).SetValue(c.written);
    book.Close(true, path);
  }
  XLS_WORKBOOK_T book;
  std::string message;
  ASSERT_EQ(ReadXlsWorkbook(path, book, message), XLS_READ_OK) << message;
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.cell);
    const XLS_CELL_T* cell = CellAt(book.sheets[0], c.cell);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->value.text, c.read);
  }
}
