// The workbook reader: one waypoint row into a waypoint (limits, defaults,
// untrusted values, identities, text conversion, missing fields), the walk
// over the rows of both sheets, and workbooks that cannot be read.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "WPExcelFile.h"
#include "Waypoint.h"
#include "WaypointGroup.h"
#include "WorkbookTestFolder.h"

namespace {
double Ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SHEET_DATE_TIME_T p;
  p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s;
  double v = 0;
  EXPECT_TRUE(OleDateFromParts(p, v));
  return v;
}

CSheetValue F(double v) { return CSheetValue(static_cast<double>(static_cast<float>(v))); }

// A row of the Waypoints sheet by column letter; unnamed cells stay empty.
typedef std::map<char, CSheetValue> ROW_T;

ROW_T GoodRow() {
  return {{'A', "Harbour"},
          {'B', "Fish"},
          {'C', 45},
          {'D', F(30.5)},
          {'E', "S"},
          {'F', 123},
          {'G', F(27.407)},
          {'H', "E"},
          {'I', F(12.7)},
          {'J', F(12.5)},
          {'K', CSheetValue::DateTime(Ole(1899, 12, 30, 13, 45, 30))},
          {'L', CSheetValue::DateTime(Ole(2022, 1, 8))},
          {'M', "a comment"},
          {'N', "Reef"},
          {'O', "FFFFFFFE000100A0"}};
}

ROW_T With(ROW_T row, const ROW_T& changes) {
  for (const auto& c : changes) row[c.first] = c.second;
  return row;
}

ROW_T Without(ROW_T row, const std::string& letters) {
  for (char c : letters) row.erase(c);
  return row;
}

// Saves a workbook in the writer's layout with the given rows (by row
// number) and Groups rows (name, identity text).
void SaveWorkbook(const std::string& path, const std::map<int, ROW_T>& rows,
                  const std::vector<std::pair<CSheetValue, CSheetValue>>& groups = {}) {
  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  CSheetWorkbook* book = nullptr;
  CWPExcelFile().LayOut(*app, book);
  CSheetWorksheet& ws = book->Worksheets().Item(1);
  for (const auto& r : rows)
    for (const auto& c : r.second) ws.Range(c.first + std::to_string(r.first)).SetValue(c.second);
  for (size_t g = 0; g < groups.size(); ++g) {
    CSheetWorksheet& gs = book->Worksheets().Item(2);
    gs.Range("A" + std::to_string(g + 1)).SetValue(groups[g].first);
    gs.Range("B" + std::to_string(g + 1)).SetValue(groups[g].second);
  }
  book->Close(true, path);
}

// The nearest 1e-7 degree of degrees, minutes and thousandths.
int32_t Coordinate(int degrees, int minutes, int thousandths, bool negative) {
  const int64_t v = static_cast<int64_t>(degrees) * 10000000 +
                    ((static_cast<int64_t>(minutes) * 1000 + thousandths) * 10000000 + 30000) / 60000;
  return static_cast<int32_t>(negative ? -v : v);
}

struct EXPECTED_T {
  const char* name;
  int symbol;
  int32_t latitude, longitude;
  int temperature;  // -1: none
  int32_t depth;    // -1: none
  uint32_t time;
  uint16_t date;
  const char* comment;
  const char* group;
  bool missing;  // reported with missing fields
};

struct ROW_CASE_T {
  const char* what;
  ROW_T row;
  EXPECTED_T expected;
};

class WPExcelFileReadTest : public ::testing::Test {
 protected:
  CWorkbookTestFolder m_Folder;
};

TEST_F(WPExcelFileReadTest, RowsBecomeWaypoints) {
  // 27.407 is 27.40699959 in single precision and 12.7 is 12.69999981: both
  // read as the decimal value they were written from.
  const int32_t lat = Coordinate(45, 30, 500, true), lon = Coordinate(123, 27, 407, false);
  const EXPECTED_T good = {"Harbour", 24,    lat,         lon,    28570, 1250,
                           49530,     19000, "a comment", "Reef", false};
  EXPECTED_T e;
  const std::vector<ROW_CASE_T> cases = {
      {"a full row", GoodRow(), good},
      {"minutes 30.123 are 30 and 123 thousandths", With(GoodRow(), {{'C', 10}, {'D', F(30.123)}}),
       (e = good, e.latitude = Coordinate(10, 30, 123, true), e)},
      {"minutes 59.999", With(GoodRow(), {{'D', F(59.999)}}),
       (e = good, e.latitude = Coordinate(45, 59, 999, true), e)},
      {"degrees 95 and -5 count as 0", With(GoodRow(), {{'C', 95}, {'F', -5}}),
       (e = good, e.latitude = Coordinate(0, 30, 500, true),
        e.longitude = Coordinate(0, 27, 407, false), e)},
      {"90 and 180 are taken; minutes past them are not", With(GoodRow(), {{'C', 90}, {'F', 180}}),
       (e = good, e.latitude = Coordinate(90, 0, 0, true),
        e.longitude = Coordinate(180, 0, 0, false), e)},
      {"minutes below 0, of 60, or no number count as 0", With(GoodRow(), {{'D', -1}, {'G', 60}}),
       (e = good, e.latitude = Coordinate(45, 0, 0, true),
        e.longitude = Coordinate(123, 0, 0, false), e)},
      {"values as a person types them",
       With(GoodRow(), {{'D', 30.123}, {'G', 0.0005}, {'I', 12.7}, {'J', 0.29}}),
       (e = good, e.latitude = Coordinate(45, 30, 123, true),
        e.longitude = Coordinate(123, 0, 1, false), e.temperature = 28570, e.depth = 29, e)},
      {"typed temperatures below 0 and depths round alike",
       With(GoodRow(), {{'I', -1.01}, {'J', 10000.01}}),
       (e = good, e.temperature = 27199, e.depth = 1000001, e)},
      {"typed minutes are the nearest 1e-7 degree",
       With(GoodRow(), {{'C', 0}, {'D', 0.009}, {'F', 12}, {'G', 0.001}}),
       (e = good, e.latitude = -1500, e.longitude = 120000167, e)},
      {"59.9996 minutes are the next degree, south and east alike",
       With(GoodRow(), {{'D', F(59.9996)}, {'G', 59.99999999}}),
       (e = good, e.latitude = Coordinate(46, 0, 0, true),
        e.longitude = Coordinate(124, 0, 0, false), e)},
      {"59.9994 minutes stay below the next degree", With(GoodRow(), {{'D', 59.9994}}),
       (e = good, e.latitude = Coordinate(45, 59, 999, true), e)},
      {"the carry reaches 90 and 180 and stops there",
       With(GoodRow(), {{'C', 89}, {'D', 59.9996}, {'F', 180}, {'G', 59.9996}}),
       (e = good, e.latitude = Coordinate(90, 0, 0, true),
        e.longitude = Coordinate(180, 0, 0, false), e)},
      {"a carry past 90 is 90", With(GoodRow(), {{'C', 90}, {'D', 59.9996}, {'E', "N"}}),
       (e = good, e.latitude = Coordinate(90, 0, 0, false), e)},
      {"values that are not finite or beyond an integer count as 0",
       With(GoodRow(), {{'C', 1e20}, {'D', "1e400"}, {'F', "-3e9"}, {'G', "nan"}}),
       (e = good, e.latitude = 0, e.longitude = 0, e)},
      {"0 C and 0 m are none", With(GoodRow(), {{'I', 0}, {'J', 0}}),
       (e = good, e.temperature = -1, e.depth = -1, e)},
      {"temperatures and depths the field cannot hold are none",
       With(GoodRow(), {{'I', 1e6}, {'J', -2}}), (e = good, e.temperature = -1, e.depth = -1, e)},
      {"fish and s are not Fish and S", With(GoodRow(), {{'B', "fish"}, {'E', "s"}}),
       (e = good, e.symbol = 0, e.latitude = -lat, e)},
      {"a time of 00:00:00 is no time", With(GoodRow(), {{'K', CSheetValue::DateTime(0.0)}}),
       (e = good, e.time = 0, e)},
      {"a time rounds to the nearest second",
       With(GoodRow(), {{'K', CSheetValue::DateTime(Ole(1899, 12, 30, 23, 59, 59) + 0.4 / 86400)}}),
       (e = good, e.time = 86399, e)},
      {"a time that rounds to 24:00:00 is the start of the next day",
       With(GoodRow(), {{'K', CSheetValue::DateTime(Ole(1899, 12, 30, 23, 59, 59) + 0.6 / 86400)}}),
       (e = good, e.time = 0, e.date = 19001, e)},
      {"and so is a date-time in the time cell",
       With(GoodRow(), {{'K', CSheetValue::DateTime(Ole(2022, 1, 8, 23, 59, 59) + 0.7 / 86400)}}),
       (e = good, e.time = 0, e.date = 19001, e)},
      {"without a date the carry has no day to move on",
       Without(With(GoodRow(), {{'K', CSheetValue::DateTime(0.9999999)}}), "L"),
       (e = good, e.time = 0, e.date = 0, e)},
      {"empty time and date cells", Without(GoodRow(), "KL"),
       (e = good, e.time = 0, e.date = 0, e)},
      {"times and dates typed as text", With(GoodRow(), {{'K', "06:07:08"}, {'L', "2000-01-01"}}),
       (e = good, e.time = 6 * 3600 + 7 * 60 + 8, e.date = 10957, e)},
      {"a date before 1970 is no date",
       With(GoodRow(), {{'L', CSheetValue::DateTime(Ole(1969, 12, 31))}}),
       (e = good, e.date = 0, e)},
      {"my waypoints is a group name", With(GoodRow(), {{'N', "my waypoints"}}),
       (e = good, e.group = "my waypoints", e)},
      {"texts are cut to their fields",
       With(GoodRow(), {{'A', "Twenty characters..."},
                        {'M', std::string(40, 'c')},
                        {'N', "A group name too long"}}),
       (e = good, e.name = "Twenty character", e.comment = "cccccccccccccccccccccccccccccccc",
        e.group = "A group name too", e)},
      {"accented letters and a character outside Windows-1252",
       With(GoodRow(), {{'A',
                         "\xC3\x89"
                         "cueil \xE5\x8C\x97"},
                        {'N', "F\xC3\xA6r\xC3\xB8"}}),
       (e = good,
        e.name = "\xC9"
                 "cueil ?",
        e.group = "F\xE6r\xF8", e)},
      {"an empty D is a missing field; the row is read with 0 minutes",
       Without(With(GoodRow(), {{'A', "A name longer than sixteen"}}), "D"),
       (e = good, e.name = "A name longer th", e.latitude = Coordinate(45, 0, 0, true),
        e.missing = true, e)},
      {"an empty symbol is a missing field", Without(GoodRow(), "B"),
       (e = good, e.symbol = 0, e.missing = true, e)},
      {"empty texts are no missing fields' business beyond H", Without(GoodRow(), "IJMN"),
       (e = good, e.temperature = -1, e.depth = -1, e.comment = "", e.group = "", e)},
  };
  std::map<int, ROW_T> rows;
  for (size_t i = 0; i < cases.size(); ++i) rows[static_cast<int>(2 + i)] = cases[i].row;
  SaveWorkbook(m_Folder.Workbook(), rows);

  CWPExcelFile file;
  ASSERT_EQ(file.OpenForReading(m_Folder.Workbook().c_str()), S_WIQ_OK);
  WAYPOINT_NAME_LIST_T missing;
  for (size_t i = 0; i < cases.size(); ++i) {
    const ROW_CASE_T& c = cases[i];
    const EXPECTED_T& x = c.expected;
    SCOPED_TRACE(c.what);
    CWaypoint w(true);
    char group[17] = "stale";
    const size_t before = missing.size();
    ASSERT_EQ(file.ReadWaypointRow(static_cast<int>(2 + i), w, group, &missing), S_WIQ_OK);
    EXPECT_STREQ(w.GetNameString(), x.name);
    EXPECT_EQ(w.GetSymbol(), x.symbol);
    EXPECT_NEAR(w.GetLatitude(), x.latitude, 1);
    EXPECT_NEAR(w.GetLongitude(), x.longitude, 1);
    EXPECT_EQ(w.HasTemperature(), x.temperature >= 0);
    if (x.temperature >= 0) {
      EXPECT_EQ(w.GetTemperature(), x.temperature);
    }
    EXPECT_EQ(w.HasDepth(), x.depth >= 0);
    if (x.depth >= 0) {
      EXPECT_EQ(w.GetDepth(), x.depth);
    }
    EXPECT_EQ(w.GetTime(), x.time);
    EXPECT_EQ(w.GetDate(), x.date);
    EXPECT_STREQ(w.GetCommentString(), x.comment);
    EXPECT_STREQ(group, x.group);
    EXPECT_EQ(missing.size() > before, x.missing);
  }
  // The missing-field list holds the whole name text, sorted.
  EXPECT_EQ(missing, (WAYPOINT_NAME_LIST_T{"A name longer than sixteen", "Harbour"}));
  EXPECT_FALSE(file.Failed());
  EXPECT_EQ(file.CloseWorkbook(), S_WIQ_OK);
}

TEST_F(WPExcelFileReadTest, IdentitiesAreReadFromTheirTextOrMadeNew) {
  struct CASE_T {
    CSheetValue text;
    bool fresh;  // a new identity from the counter
    WiqGUID guid;
  };
  const CASE_T cases[] = {
      {"FFFFFFFE000100A0", false, WiqGUID(0xFFFF, 0xFFFE, 0x0001, 0x00A0)},
      {"fffffffe000100a0", false, WiqGUID(0xFFFF, 0xFFFE, 0x0001, 0x00A0)},
      {" 0x1-2ab3", false, WiqGUID(1, 0xFD55, 3, 0)},  // slices " 0x1", "-2ab", "3"
      {"12345", false, WiqGUID(0x1234, 5, 0, 0)},
      {"00010002zz030004", false, WiqGUID(1, 2, 0, 4)},
      {CSheetValue(), true, WiqGUID()},  // an empty cell
      {"", true, WiqGUID()},
      {"zzzz", true, WiqGUID()},  // no digits at all: 0 is no identity
  };
  std::map<int, ROW_T> rows;
  for (size_t i = 0; i < std::size(cases); ++i)
    rows[static_cast<int>(2 + i)] = With(GoodRow(), {{'O', cases[i].text}});
  SaveWorkbook(m_Folder.Workbook(), rows);
  CWPExcelFile file;
  ASSERT_EQ(file.OpenForReading(m_Folder.Workbook().c_str()), S_WIQ_OK);
  WiqGUID previous;
  for (size_t i = 0; i < std::size(cases); ++i) {
    CWaypoint w;
    char group[17];
    ASSERT_EQ(file.ReadWaypointRow(static_cast<int>(2 + i), w, group, nullptr), S_WIQ_OK);
    if (cases[i].fresh) {
      EXPECT_EQ(w.GetGUID().w0, 0xFFFF) << i;
      EXPECT_EQ(w.GetGUID().w1, 0xFFFE) << i;
      EXPECT_NE(w.GetGUID(), previous) << i;
      previous = w.GetGUID();
    } else
      EXPECT_EQ(w.GetGUID(), cases[i].guid) << i;
  }
  file.CloseWorkbook();
}

TEST_F(WPExcelFileReadTest, TheWalkVisitsNamedRowsFrom2To1001AndGroupsToTheFirstGap) {
  const std::map<int, ROW_T> rows = {
      {2, With(GoodRow(), {{'A', "second row"}})},  {10, With(GoodRow(), {{'A', "tenth row"}})},
      {11, With(GoodRow(), {{'A', ""}})},  // no name: passed over
      {1001, With(GoodRow(), {{'A', "last row"}})}, {1002, With(GoodRow(), {{'A', "never read"}})},
  };
  SaveWorkbook(m_Folder.Workbook(), rows,
               {{"Reef", "FFFFFFFE00000099"},
                {"No identity", CSheetValue()},
                {"Text identity", "none"},
                {"", "FFFFFFFE0000009A"},
                {"After the gap", "1"}});
  CWPExcelFile file;
  ASSERT_EQ(file.OpenForReading(m_Folder.Workbook().c_str()), S_WIQ_OK);

  std::vector<std::string> groups;
  std::vector<WiqGUID> ids;
  CWaypointGroup g;
  for (WIQRESULT rc = file.ReadFirstGroup(g); rc == S_WIQ_OK; rc = file.ReadNextGroup(g)) {
    groups.push_back(g.GetNameString());
    ids.push_back(g.GetGUID());
    EXPECT_EQ(g.GetWaypointCount(), 0u);
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"Reef", "No identity", "Text identity"}));
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0], WiqGUID(0xFFFF, 0xFFFE, 0, 0x99));
  // An empty or unreadable identity gives the group a new one, never 0.
  EXPECT_EQ(ids[1].w0, 0xFFFF);
  EXPECT_EQ(ids[2].w0, 0xFFFF);
  EXPECT_NE(ids[1], ids[2]);

  std::vector<std::string> names;
  CWaypoint w;
  char group[17];
  for (WIQRESULT rc = file.ReadFirstWaypoint(w, group, nullptr); rc == S_WIQ_OK;
       rc = file.ReadNextWaypoint(w, group, nullptr))
    names.push_back(w.GetNameString());
  EXPECT_EQ(names, (std::vector<std::string>{"second row", "tenth row", "last row"}));
  EXPECT_FALSE(file.Failed());
  EXPECT_EQ(file.CloseWorkbook(), S_WIQ_OK);
}

TEST_F(WPExcelFileReadTest, AWorkbookThatCannotBeReadFails) {
  WriteAll(m_Folder.File("not a workbook.xls"), "just text");
  for (const std::string& path :
       {m_Folder.File("missing.xls"), m_Folder.File("not a workbook.xls")}) {
    CWPExcelFile file;
    EXPECT_EQ(file.OpenForReading(path.c_str()), E_WIQ_FAIL) << path;
    EXPECT_TRUE(file.Failed());
    CWaypointGroup g;
    EXPECT_EQ(file.ReadFirstGroup(g), E_WIQ_FAIL);
    EXPECT_EQ(file.CloseWorkbook(), E_WIQ_FAIL);
  }
  // Any workbook is read by position: its first sheet's named rows.
  {
    std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
    CSheetWorkbook& book = app->Workbooks().Add();
    book.Worksheets().Item(1).Range("A2").SetValue("only");
    book.Close(true, m_Folder.File("plain.xls"));
  }
  CWPExcelFile file;
  ASSERT_EQ(file.OpenForReading(m_Folder.File("plain.xls").c_str()), S_WIQ_OK);
  CWaypoint w;
  char group[17];
  EXPECT_EQ(file.ReadFirstWaypoint(w, group, nullptr), S_WIQ_OK);
  EXPECT_STREQ(w.GetNameString(), "only");
  EXPECT_FALSE(file.Failed());
}
}  // namespace
