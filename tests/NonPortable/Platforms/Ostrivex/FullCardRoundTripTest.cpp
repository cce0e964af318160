// A full card (1000 waypoints, 100 groups, 100 routes) with varied values
// converted through the driver on the real store, dispatcher and archives,
// card -> workbook -> card and card -> text archive -> card: the card that
// comes back holds everything the other format carries unchanged, and a
// second export of it is the first export again.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ConversionDriver.h"
#include "ConversionTestStore.h"
#include "DBConversion.h"
#include "DesktopConversion.h"
#include "ExcelWaypointArchive.h"
#include "Sheet.h"

using namespace conversion_test;

namespace {

typedef std::vector<std::string> LINES;

// Identities chosen here rather than drawn from the counter (whose every
// step is a synced write of the settings file).
WiqGUID ChosenId(uint16_t nKind, int n) {
  return WiqGUID(0x0007, nKind, 0, static_cast<uint16_t>(n + 1));
}

// Fills the emptied store with a full card of random values: positions all
// over the globe, temperatures from -5 to 40 degrees Celsius, depths up to
// 10 km, times and dates (both or neither), symbols, comments, 700 of the
// waypoints in 100 groups, and 100 routes of 2 to 50 members, one of them
// active. Neither 0 degrees Celsius nor a depth of 0 is drawn: the workbook
// reads both as none.
bool FillFullCard(unsigned nSeed) {
  GetLocalWaypointSource()->ClearAll();
  std::mt19937 random(nSeed);
  auto draw = [&random](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  auto letters = [&](size_t n) {
    std::string s;
    while (s.size() < n) s += static_cast<char>(draw(0, 1) ? draw('a', 'z') : draw(' ', '~'));
    return s;
  };
  // A name ends in no blank: the text archive trims the blanks at its end.
  auto word = [&](size_t n) {
    std::string s = letters(n);
    if (s.back() == ' ') s.back() = 'x';
    return s;
  };
  char name[32];
  std::vector<WiqGUID> ids;
  for (int i = 0; i < 1000; ++i) {
    CWaypoint w;
    w.SetGUID(ChosenId(1, i));
    // Unique whatever the case.
    std::snprintf(name, sizeof name, "P%03d %s", i, word(draw(1, 10)).c_str());
    w.SetName(name);
    w.SetComment(letters(draw(0, 32)).c_str());
    w.SetSymbol(static_cast<uint8_t>(draw(0, 35)));
    w.SetLatLong(draw(-900000000, 900000000), draw(-1800000000, 1800000000));
    if (draw(0, 9) != 0) {
      int temperature = draw(26800, 31300);
      if (temperature == 27300) temperature = 27301;
      w.SetTemperature(static_cast<uint16_t>(temperature));
    }
    if (draw(0, 9) != 0) w.SetDepth(draw(1, 1000000));
    if (draw(0, 9) != 0) {
      w.SetDate(static_cast<uint16_t>(draw(1, 24855)));
      w.SetTime(static_cast<uint32_t>(draw(1, 86399)));
    }
    if (GetWaypointProxy()->AddWaypoint(w) != S_WIQ_OK) return false;
    ids.push_back(w.GetGUID());
  }
  std::vector<WiqGUID> grouped = ids;
  std::shuffle(grouped.begin(), grouped.end(), random);
  for (int g = 0; g < 100; ++g) {
    CWaypointGroup group;
    group.SetGUID(ChosenId(3, g));
    std::snprintf(name, sizeof name, "Reef %02d %s", g, word(3).c_str());
    group.SetName(name);
    for (int k = 0; k < 7; ++k) group.AddWaypoint(grouped[g * 7 + k]);
    if (GetWaypointGroupProxy()->AddGroup(group) != S_WIQ_OK) return false;
  }
  for (int r = 0; r < 100; ++r) {
    CWaypointRoute route;
    route.SetGUID(ChosenId(2, r));
    std::snprintf(name, sizeof name, "Route %02d %s", r, word(4).c_str());
    route.SetName(name);
    const int nMembers = draw(2, 50);
    for (int k = 0; k < nMembers; ++k) route.AddWaypoint(ids[draw(0, 999)]);
    if (r == 42) route.SetActive();
    if (GetWaypointRouteProxy()->AddRoute(route) != S_WIQ_OK) return false;
  }
  return true;
}

// A coordinate as the workbook carries it: degrees, minutes, thousandths.
std::string DegreesMinutes(int32_t value) {
  INSTRUMENT_DATA_ITEMS::DEG_MIN_STRUCT_T dm{};
  if (ConvertDBValue(DATA_BASE_TYPE_IDS::LONG_LAT, &value, DATA_BASE_TYPE_IDS::DEG_MIN, &dm) !=
      S_WIQ_OK)
    return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%s%u %02u.%03u", dm.negative ? "-" : "", dm.degrees, dm.minutes,
                dm.thousandths);
  return text;
}

std::string Text(const WiqGUID& g) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X%04X%04X%04X", g.w0, g.w1, g.w2, g.w3);
  return text;
}

enum FORMAT_T { WORKBOOK, TEXT_ARCHIVE };

// One line per waypoint and route of the store, sorted, with every field
// the format carries: the workbook carries identities, symbols and
// positions to the thousandth of a minute but no routes; the text archive
// carries positions to 1e-7 degree and routes but no identity or symbol.
LINES CardContents(FORMAT_T format) {
  LINES lines;
  CGUIDList ids;
  CWaypointSortParameters byName;
  byName.SetCount(1000);
  GetWaypointProxy()->GetSortedWaypoints(&byName, &ids);
  WiqGUID g;
  for (WIQRESULT r = ids.GetFirst(&g); r == S_WIQ_OK; r = ids.GetNext(&g)) {
    CWaypoint w;
    if (GetWaypointProxy()->GetWaypoint(g, &w) != S_WIQ_OK) continue;
    std::string line = std::string("W ") + w.GetNameString() + " |";
    if (format == WORKBOOK) {
      line += Text(w.GetGUID()) + " symbol " + std::to_string(w.GetSymbol()) + " " +
              DegreesMinutes(w.GetLatitude()) + " " + DegreesMinutes(w.GetLongitude());
    } else {
      line += std::to_string(w.GetLatitude()) + " " + std::to_string(w.GetLongitude());
    }
    line += " T " + (w.HasTemperature() ? std::to_string(w.GetTemperature()) : "-");
    line += " D " + (w.HasDepth() ? std::to_string(w.GetDepth()) : "-");
    line += " " + std::to_string(w.GetDate()) + " " + std::to_string(w.GetTime());
    line += std::string(" '") + w.GetCommentString() + "' ";
    WiqGUID groupId;
    CWaypointGroup group;
    if (w.GetGroup(&groupId) == S_WIQ_OK && !(groupId == WiqGUID()) &&
        GetWaypointGroupProxy()->GetGroup(groupId, &group) == S_WIQ_OK) {
      line += group.GetNameString();
      if (format == WORKBOOK) line += " " + Text(group.GetGUID());
    } else {
      line += "-";
    }
    lines.push_back(line);
  }
  if (format == TEXT_ARCHIVE) {
    CGUIDList routes;
    CWaypointSortParameters routeParameters;
    routeParameters.SetCount(100);
    GetWaypointRouteProxy()->GetSortedRoutes(&routeParameters, &routes);
    for (WIQRESULT r = routes.GetFirst(&g); r == S_WIQ_OK; r = routes.GetNext(&g)) {
      CWaypointRoute route;
      if (GetWaypointRouteProxy()->GetRoute(g, &route) != S_WIQ_OK) continue;
      std::string line = std::string("R ") + route.GetNameString() + ":";
      WiqGUID m;
      for (WIQRESULT k = route.GetFirstWaypoint(&m); k == S_WIQ_OK; k = route.GetNextWaypoint(&m)) {
        CWaypoint w;
        GetWaypointProxy()->GetWaypoint(m, &w);
        line += std::string(" ") + w.GetNameString() + ",";
      }
      lines.push_back(line);
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The number of lines that differ and the first few of them; "" when the
// two lists are equal.
std::string Differences(const LINES& before, const LINES& after) {
  std::string out;
  size_t nDiffering = 0;
  for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    const std::string a = i < before.size() ? before[i] : "(none)";
    const std::string b = i < after.size() ? after[i] : "(none)";
    if (a == b) continue;
    if (++nDiffering <= 5) out += "\n  before: " + a + "\n  after:  " + b;
  }
  return nDiffering == 0 ? "" : std::to_string(nDiffering) + " lines differ:" + out;
}

class FullCardRoundTripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartDesktopServices()); }
  static void TearDownTestSuite() { StopDesktopServices(); }
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    m_OldFolder = cwd;
    // The workbook is written to the current folder.
    ASSERT_EQ(0, chdir(m_Folder.Path().c_str()));
    ASSERT_TRUE(FillFullCard(20));
    ASSERT_TRUE(SaveCard(m_Card));
  }
  void TearDown() override {
    GetLocalWaypointSource()->ClearAll();
    ASSERT_EQ(0, chdir(m_OldFolder.c_str()));
  }
  CScratchFolder m_Folder;
  const std::string m_Card = m_Folder.File("full.fsh");
  const std::string m_Back = m_Folder.File("back.fsh");
  std::string m_OldFolder;
};

// Every cell of the Waypoints sheet (columns A to O, rows 1 to 1001) and of
// the Groups sheet (A and B, rows 1 to 101) of two workbooks.
std::string CellDifferences(const std::string& first, const std::string& second) {
  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  CSheetWorkbook& a = app->Workbooks().Open(first);
  CSheetWorkbook& b = app->Workbooks().Open(second);
  std::string out;
  size_t nDiffering = 0;
  const struct {
    int sheet;
    char lastColumn;
    int lastRow;
  } areas[] = {{1, 'O', 1001}, {2, 'B', 101}};
  for (const auto& area : areas) {
    CSheetWorksheet& sa = a.Worksheets().Item(area.sheet);
    CSheetWorksheet& sb = b.Worksheets().Item(area.sheet);
    for (int row = 1; row <= area.lastRow; ++row)
      for (char column = 'A'; column <= area.lastColumn; ++column) {
        const std::string cell = column + std::to_string(row);
        const CSheetValue x = sa.Range(cell).Value(), y = sb.Range(cell).Value();
        if (x == y) continue;
        std::string before, after;
        x.ToText(before);
        y.ToText(after);
        if (++nDiffering <= 5)
          out += "\n  sheet " + std::to_string(area.sheet) + " " + cell + ": " + before + " -> " +
                 after;
      }
  }
  return nDiffering == 0 ? "" : std::to_string(nDiffering) + " cells differ:" + out;
}

TEST_F(FullCardRoundTripTest, CardToWorkbookAndBackChangesNothingTheWorkbookCarries) {
  const LINES original = CardContents(WORKBOOK);
  ASSERT_EQ(1000u, original.size());

  ASSERT_TRUE(ConvertCardToExcelSync(m_Card.c_str()));
  const std::string first = m_Folder.File("first.xls");
  ASSERT_EQ(0, std::rename(m_Folder.File("waypoints.xls").c_str(), first.c_str()));
  WAYPOINT_NAME_LIST_T duplicates, missing;
  CExcelWaypointArchive::GetInstance().SetFilename(first.c_str());
  CExcelWaypointArchive::GetInstance().SetReportLists(&duplicates, &missing);
  ASSERT_TRUE(ConvertExcelToCardSync(m_Back.c_str()));
  CExcelWaypointArchive::GetInstance().SetReportLists(nullptr, nullptr);
  EXPECT_TRUE(duplicates.empty());
  EXPECT_TRUE(missing.empty());

  ASSERT_TRUE(LoadCard(m_Back));
  EXPECT_EQ("", Differences(original, CardContents(WORKBOOK)));

  // The card that came back makes the same workbook again.
  ASSERT_TRUE(ConvertCardToExcelSync(m_Back.c_str()));
  EXPECT_EQ("", CellDifferences(first, m_Folder.File("waypoints.xls")));
}

// The route sections of a text archive, each without its "[Rt%d]" line,
// and everything before them.
void SplitRoutes(const std::string& text, std::string* pWaypoints, LINES* pRoutes) {
  size_t at = text.find("\n[Rt0]\r\n");
  if (at != std::string::npos) ++at;
  *pWaypoints = text.substr(0, at);
  pRoutes->clear();
  while (at != std::string::npos) {
    const size_t body = text.find('\n', at) + 1;
    const size_t end = text.find("\n[Rt", body - 1);
    const size_t next = end == std::string::npos ? end : end + 1;
    pRoutes->push_back(text.substr(body, next == std::string::npos ? next : next - body));
    at = next;
  }
}

TEST_F(FullCardRoundTripTest, CardToTextArchiveAndBackChangesNothingTheTextArchiveCarries) {
  const LINES original = CardContents(TEXT_ARCHIVE);
  ASSERT_EQ(1100u, original.size());

  const std::string first = m_Folder.File("first.zpt"), second = m_Folder.File("second.zpt");
  ASSERT_TRUE(ConvertCardToZPT(m_Card.c_str(), first.c_str()));
  ASSERT_TRUE(ConvertZPTToCard(first.c_str(), m_Back.c_str()));
  ASSERT_TRUE(LoadCard(m_Back));
  EXPECT_EQ("", Differences(original, CardContents(TEXT_ARCHIVE)));

  // The card that came back makes the same text archive again, but for the
  // place of the route that was active: the active route is written first,
  // and the text archive does not carry the flag, so it now comes in name
  // order.
  ASSERT_TRUE(ConvertCardToZPT(m_Back.c_str(), second.c_str()));
  std::string waypoints1, waypoints2;
  LINES routes1, routes2;
  SplitRoutes(ReadWholeFile(first), &waypoints1, &routes1);
  SplitRoutes(ReadWholeFile(second), &waypoints2, &routes2);
  EXPECT_TRUE(waypoints1 == waypoints2) << "the waypoint sections differ";
  ASSERT_EQ(100u, routes1.size());
  ASSERT_EQ(0u, routes1[0].find("Name=Route 42 "));
  const std::string active = routes1[0];
  EXPECT_NE(routes2.end(), std::find(routes2.begin(), routes2.end(), active));
  routes1.erase(routes1.begin());
  routes2.erase(std::remove(routes2.begin(), routes2.end(), active), routes2.end());
  EXPECT_TRUE(routes1 == routes2) << "the other route sections differ";
}

}  // namespace
