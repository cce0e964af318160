// The workbook writer: what a waypoint row and a group row hold, the saved
// file's name, protection and password, and what a failed save leaves.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>

#include "IWiqGUIDGenerator.h"
#include "SheetPassword.h"
#include "UserSettings.h"
#include "WPExcelFile.h"
#include "Waypoint.h"
#include "WaypointGroup.h"
#include "WorkbookSettings.h"
#include "WorkbookTestFolder.h"
#include "XlsReader.h"

namespace {
double Ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SHEET_DATE_TIME_T p;
  p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s;
  double v = 0;
  EXPECT_TRUE(OleDateFromParts(p, v));
  return v;
}

CWaypoint Waypoint(const char* name, int32_t lat, int32_t lon) {
  CWaypoint w(false);
  w.SetGUID(WiqGUID(0xFFFF, 0xFFFE, 0x0001, 0x00A0));
  w.SetName(name);
  w.SetLatLong(lat, lon);
  return w;
}

// The workbook as saved, read back through the component.
class CSavedWorkbook {
 public:
  explicit CSavedWorkbook(const std::string& path)
      : m_App(CSheetApplication::Start()), m_Book(m_App->Workbooks().Open(path)) {}
  CSheetValue Cell(int sheet, const std::string& name) {
    return m_Book.Worksheets().Item(sheet).Range(name).Value();
  }

 private:
  std::unique_ptr<CSheetApplication> m_App;
  CSheetWorkbook& m_Book;
};

class WPExcelFileWriteTest : public ::testing::Test {
 protected:
  void Save(const std::vector<CWaypoint>& waypoints, const std::vector<CWaypointGroup>& groups,
            const char* group = "My Waypoints") {
    CWPExcelFile file;
    ASSERT_EQ(file.CreateForWriting("ignored.xls"), S_WIQ_OK);
    for (const CWaypoint& w : waypoints) ASSERT_EQ(file.WriteWaypoint(w, group), S_WIQ_OK);
    for (const CWaypointGroup& g : groups) ASSERT_EQ(file.WriteGroup(g), S_WIQ_OK);
    ASSERT_EQ(file.CloseWorkbook(), S_WIQ_OK);
  }
  CWorkbookTestFolder m_Folder;
};

TEST_F(WPExcelFileWriteTest, RowsFollowEachOtherOnBothSheets) {
  CWaypointGroup reef(false), wrecks(false);
  reef.SetName("Reef");
  reef.SetGUID(WiqGUID(0xFFFF, 0xFFFE, 0, 0x99));
  wrecks.SetName("Wrecks");
  wrecks.SetGUID(WiqGUID(0xFFFF, 0xFFFE, 0x1234, 0xABCD));
  Save({Waypoint("First", 0, 0), Waypoint("Second", 0, 0)}, {reef, wrecks});
  CSavedWorkbook book(m_Folder.Workbook());
  EXPECT_EQ(book.Cell(1, "A1"), CSheetValue("Name"));
  EXPECT_EQ(book.Cell(1, "A2"), CSheetValue("First"));
  EXPECT_EQ(book.Cell(1, "A3"), CSheetValue("Second"));
  EXPECT_TRUE(book.Cell(1, "A4").IsEmpty());
  EXPECT_EQ(book.Cell(1, "N2"), CSheetValue("My Waypoints"));
  EXPECT_EQ(book.Cell(1, "O2"), CSheetValue("FFFFFFFE000100A0"));
  EXPECT_EQ(book.Cell(2, "A1"), CSheetValue("Reef"));
  EXPECT_EQ(book.Cell(2, "B1"), CSheetValue("FFFFFFFE00000099"));
  EXPECT_EQ(book.Cell(2, "A2"), CSheetValue("Wrecks"));
  EXPECT_EQ(book.Cell(2, "B2"), CSheetValue("FFFFFFFE1234ABCD"));
  EXPECT_TRUE(book.Cell(2, "A3").IsEmpty());
}

// The bytes of a full workbook (1000 rows with every field, 100 groups) are
// those the writer has always written: the fingerprint was taken from the
// writer that unlocked each row again as it wrote it.
TEST_F(WPExcelFileWriteTest, AFullWorkbookKeepsItsBytes) {
  std::vector<CWaypoint> waypoints;
  for (uint16_t n = 0; n < 1000; ++n) {
    CWaypoint w(false);
    w.SetGUID(WiqGUID(0x0007, 1, 0, n));
    w.SetName(("WP" + std::to_string(n)).c_str());
    w.SetComment(("c" + std::to_string(n)).c_str());
    w.SetLatLong(100000 * n - 30000000, -1000000 * (n % 170) + 7);
    w.SetSymbol((uint8_t)(n % 40));
    if (n % 3) w.SetTemperature((uint16_t)(27315 + n));
    if (n % 5) w.SetDepth(n * 10);
    w.SetTime(n % 7 ? 3600u + n : 0);
    w.SetDate((uint16_t)(n % 11 ? 10000 + n : 0));
    waypoints.push_back(w);
  }
  std::vector<CWaypointGroup> groups;
  for (uint16_t g = 0; g < 100; ++g) {
    CWaypointGroup group(false);
    group.SetGUID(WiqGUID(0x0007, 3, 0, g));
    group.SetName(("Group" + std::to_string(g)).c_str());
    groups.push_back(group);
  }
  Save(waypoints, groups);
  std::ifstream in(m_Folder.Workbook(), std::ios::binary);
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
  size_t nBytes = 0;
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it, ++nBytes)
    h = (h ^ (uint8_t)*it) * 0x100000001b3ull;
  EXPECT_GT(nBytes, 0u);
  EXPECT_EQ(h, 0xfe0a8037f574b2caull);
}

TEST_F(WPExcelFileWriteTest, WaypointFieldsBecomeTheirCells) {
  struct CASE_T {
    const char* what;
    int32_t lat, lon;
    uint8_t symbol;
    int temperature;  // < 0: none
    int32_t depth;    // < 0: none
    uint32_t time;
    uint16_t date;
    // C D E F G H I J K L
    CSheetValue cells[10];
  };
  const CSheetValue none("");
  auto f = [](double v) { return CSheetValue(static_cast<double>(static_cast<float>(v))); };
  const CASE_T cases[] = {
      {"45 degrees 30.5 minutes south, 12.7 C",
       -455083333,
       1234567890,
       24,
       28570,
       1250,
       3600 * 13 + 60 * 45 + 30,
       19000,
       {45, f(30.5), "S", 123, f(27.407), "E", f(12.7), f(12.5),
        CSheetValue::DateTime(Ole(1899, 12, 30, 13, 45, 30)),
        CSheetValue::DateTime(Ole(2022, 1, 8))}},
      {"0 C, north-west, no depth",
       10000000,
       -1000000000,
       0,
       27300,
       -1,
       0,
       0,
       {1, f(0), "N", 100, f(0), "W", f(0), none, none, none}},
      {"no temperature; a time without a date is on 1 January 1970",
       0,
       0,
       35,
       -1,
       0,
       1,
       0,
       {0, f(0), "N", 0, f(0), "E", none, f(0), CSheetValue::DateTime(Ole(1899, 12, 30, 0, 0, 1)),
        CSheetValue::DateTime(Ole(1970, 1, 1))}},
      // What the conversions refuse writes empty texts.
      {"symbol 36, a coordinate beyond 180 degrees, a time of 24 hours",
       2000000000,
       -2000000000,
       36,
       -1,
       -1,
       24 * 3600,
       1,
       {none, none, none, none, none, none, none, none, none,
        CSheetValue::DateTime(Ole(1970, 1, 2))}},
  };
  std::vector<CWaypoint> waypoints;
  for (const CASE_T& c : cases) {
    CWaypoint w = Waypoint(c.what, c.lat, c.lon);
    w.SetSymbol(c.symbol);
    if (c.temperature >= 0) w.SetTemperature(static_cast<uint16_t>(c.temperature));
    if (c.depth >= 0) w.SetDepth(c.depth);
    w.SetTime(c.time);
    w.SetDate(c.date);
    waypoints.push_back(w);
  }
  Save(waypoints, {});
  CSavedWorkbook book(m_Folder.Workbook());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CASE_T& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string row = std::to_string(2 + i);
    EXPECT_EQ(book.Cell(1, "B" + row),
              CSheetValue(c.symbol < 36 ? WaypointSymbolNames[c.symbol] : ""));
    for (int k = 0; k < 10; ++k) {
      const std::string cell = std::string(1, static_cast<char>('C' + k)) + row;
      const CSheetValue v = book.Cell(1, cell);
      const CSheetValue& expected = c.cells[k];
      ASSERT_EQ(v.Kind(), expected.Kind()) << cell;
      if (expected.Kind() == XLS_VALUE_TEXT)
        EXPECT_EQ(v.Text(), expected.Text()) << cell;  // "" is a text, not an empty cell
      else if (cell[0] == 'G')
        EXPECT_NEAR(v.Number(), expected.Number(), 0.001) << cell;
      else
        EXPECT_EQ(v.Number(), expected.Number()) << cell;
    }
  }
}

TEST_F(WPExcelFileWriteTest, TextsAreConvertedFromTheStoresCodePage) {
  CWaypoint w = Waypoint(
      "\xC9"
      "cueil \x80",
      0, 0);  // "Écueil €"
  w.SetComment("Gr\xF8nne \x93reef\x94");
  CWaypointGroup g(false);
  g.SetName(
      "F\xE6r\xF8"
      "er");
  g.SetGUID(WiqGUID(1, 2, 3, 4));
  CWPExcelFile file;
  ASSERT_EQ(file.CreateForWriting(nullptr), S_WIQ_OK);
  ASSERT_EQ(file.WriteWaypoint(w, g.GetNameString()), S_WIQ_OK);
  ASSERT_EQ(file.WriteGroup(g), S_WIQ_OK);
  ASSERT_EQ(file.CloseWorkbook(), S_WIQ_OK);
  CSavedWorkbook book(m_Folder.Workbook());
  EXPECT_EQ(book.Cell(1, "A2"), CSheetValue("\xC3\x89"
                                            "cueil \xE2\x82\xAC"));
  EXPECT_EQ(book.Cell(1, "M2"), CSheetValue("Gr\xC3\xB8nne \xE2\x80\x9Creef\xE2\x80\x9D"));
  EXPECT_EQ(book.Cell(1, "N2"), CSheetValue("F\xC3\xA6r\xC3\xB8"
                                            "er"));
  EXPECT_EQ(book.Cell(2, "A1"), CSheetValue("F\xC3\xA6r\xC3\xB8"
                                            "er"));
  EXPECT_EQ(book.Cell(2, "B1"), CSheetValue("0001000200030004"));
}

TEST_F(WPExcelFileWriteTest, TheSheetIsProtectedWithThePasswordSetting) {
  struct CASE_T {
    const char* settings;  // nullptr: no settings file
    const char* password;
  };
  const CASE_T cases[] = {
      {nullptr, "tulgrovebenty"},
      {"WiqGUID=7\n", "tulgrovebenty"},
      {"WorkbookPassword=harbour master\n", "harbour master"},
  };
  for (const CASE_T& c : cases) {
    if (c.settings) m_Folder.Config().WriteSettings(c.settings);
    EXPECT_EQ(GetWorkbookPassword(), c.password);
    Save({Waypoint("A", 0, 0)}, {});
    XLS_WORKBOOK_T read;
    std::string message;
    ASSERT_EQ(ReadXlsWorkbook(m_Folder.Workbook(), read, message), XLS_READ_OK) << message;
    // The reader keeps values only; the protection is checked in the file.
    const std::vector<uint8_t> bytes = ReadAll(m_Folder.Workbook());
    const uint16_t hash = SheetPasswordHash(c.password);
    const uint8_t record[] = {
        0x13, 0x00, 0x02, 0x00, static_cast<uint8_t>(hash), static_cast<uint8_t>(hash >> 8)};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(record), std::end(record)),
              bytes.end())
        << c.password;
  }
  EXPECT_EQ(SetWorkbookPassword("new one"), S_WIQ_OK);
  EXPECT_EQ(GetWorkbookPassword(), "new one");
  EXPECT_NE(m_Folder.Config().ReadSettings().find("WorkbookPassword=new one"), std::string::npos);
}

TEST_F(WPExcelFileWriteTest, TheIdentityCounterIsStoredWhenTheWorkbookIsSaved) {
  // An identity made in this run, which the saved workbook holds: the
  // settings file is past it once the workbook is there.
  WiqGUID made;
  GetWiqGUIDGenerator()->NewGUID(made);
  CWaypoint w = Waypoint("Fresh", 0, 0);
  w.SetGUID(made);
  Save({w}, {});
  uint32_t stored = 0;
  ASSERT_EQ(CUserSettings(m_Folder.Config().SettingsFile()).GetU32("WiqGUID", &stored), S_WIQ_OK);
  EXPECT_GT(stored, ((uint32_t)made.w2 << 16) | made.w3);
}

TEST_F(WPExcelFileWriteTest, AFailedSaveKeepsTheOldWorkbookAndSaysSo) {
  Save({Waypoint("Old", 0, 0)}, {});
  const std::vector<uint8_t> before = ReadAll(m_Folder.Workbook());
  // Writes beyond 4 KB fail (also for root, who may write read-only files).
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  CWPExcelFile file;
  WIQRESULT created = file.CreateForWriting(nullptr);
  WIQRESULT written = file.WriteWaypoint(Waypoint("New", 0, 0), "My Waypoints");
  WIQRESULT closed = file.CloseWorkbook();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(created, S_WIQ_OK);
  EXPECT_EQ(written, S_WIQ_OK);
  EXPECT_EQ(closed, E_WIQ_FAIL);
  EXPECT_EQ(ReadAll(m_Folder.Workbook()), before);
  EXPECT_EQ(m_Folder.Names().size(), 1u) << "no temporary file is left behind";
}

TEST_F(WPExcelFileWriteTest, NoComponentNoWorkbook) {
  CSheetApplication::SetStartRefused(true);
  CWPExcelFile file;
  EXPECT_EQ(file.CreateForWriting(nullptr), E_WIQ_FAIL);
  EXPECT_EQ(file.WriteWaypoint(Waypoint("A", 0, 0), ""), E_WIQ_FAIL);
  file.CloseWorkbook();
  EXPECT_EQ(file.OpenForReading("waypoints.xls"), E_WIQ_FAIL);
  CSheetApplication::SetStartRefused(false);
  struct stat st;
  EXPECT_NE(stat(m_Folder.Workbook().c_str(), &st), 0) << "nothing was saved";
}

TEST(WPExcelFileColumns, LettersFollowTheIds) {
  CWPExcelFile file;
  ASSERT_EQ(file.GetColumns().size(), 15u);
  for (int id = 0; id < 15; ++id) {
    EXPECT_EQ(file.GetColumnLetter(id), 'A' + id);
    EXPECT_EQ(file.GetColumnIndex(id), id);
  }
  EXPECT_EQ(CWPExcelFile::SymbolList().size(), 253u);
  EXPECT_TRUE(file.GetColumns().at(CWPExcelFile::COLUMN_GUID).hidden);
  EXPECT_FALSE(file.GetColumns().at(CWPExcelFile::COLUMN_GUID).validation.validate);
}
}  // namespace
