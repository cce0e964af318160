#include <gtest/gtest.h>

#include <string>

#include "TextArchiveTestUtil.h"
#include "Waypoint.h"
#include "WaypointRoute.h"
#include "ZPTSectionText.h"

namespace {

CWaypoint MakeWaypoint() {
  CWaypoint w;
  w.SetName("Anchor");
  w.SetComment("Good holding");
  w.SetLatLong(-125000000, 0);
  w.SetTemperature(29315);
  w.SetDepth(1250);
  w.SetDate(1);
  w.SetTime(43200);
  return w;
}

std::string Section(const CWaypoint& w, int32_t n = 0, const char* loc = "My Waypoints") {
  std::string s;
  ZPT_TEXT::AppendWaypointSection(&s, n, w, loc);
  return s;
}

// The lines of a waypoint section from "Rng" to "RcShow", which never change.
const std::string FIXED_MIDDLE =
    "Rng=0.000000000000000\r\n"
    "Bear=0.000000000000000\r\n"
    "Bmp=21\r\n"
    "Fixed=1\r\n"
    "Locked=0\r\n";
const std::string FIXED_AFTER_NOTES =
    "Rel=\r\n"
    "RelSet=0\r\n"
    "RcCount=0\r\n"
    "RcRadius=0.000000000000000\r\n"
    "Show=0\r\n"
    "RcShow=0\r\n";

}  // namespace

TEST(ZPTSectionText, WholeWaypointSection) {
  const std::string expected =
      "[Wp7]\r\n"
      "Loc=Harbour marks\r\n"
      "Name=Anchor\r\n"
      "Lat=-12.500000000000000\r\n"
      "Long=0.000000000000000\r\n" +
      FIXED_MIDDLE + "Notes=Good holding\r\n" + FIXED_AFTER_NOTES +
      "SeaTemp=20.149999999999977\r\n"
      "Depth=12.500000000000000\r\n"
      "Time=25569.500000000000000\r\n";
  EXPECT_EQ(expected, Section(MakeWaypoint(), 7, "Harbour marks"));
}

TEST(ZPTSectionText, NewWaypointHasSentinelsAndNoTime) {
  CWaypoint w;
  const std::string expected =
      "[Wp0]\r\n"
      "Loc=My Waypoints\r\n"
      "Name=\r\n"
      "Lat=0.000000000000000\r\n"
      "Long=0.000000000000000\r\n" +
      FIXED_MIDDLE + "Notes=\r\n" + FIXED_AFTER_NOTES +
      "SeaTemp=-32678.000000000000000\r\n"
      "Depth=65535.000000000000000\r\n";
  EXPECT_EQ(expected, Section(w));
}

TEST(ZPTSectionText, ValueForms) {
  struct CASE_T {
    int32_t latitude, longitude;
    uint16_t temperature;
    int32_t depth;
    uint16_t date;
    uint32_t time;
    const char* lines;  // expected text from "Lat=" on, without the fixed middle
  } cases[] = {
      {900000000, -1800000000, 0, 0, 0, 43200,
       "Lat=90.000000000000000|Long=-180.000000000000000|SeaTemp=-273.000000000000000|"
       "Depth=0.000000000000000|"},
      {1, -1, 27300, -2, 5, 0,
       "Lat=0.000000100000000|Long=-0.000000100000000|SeaTemp=0.000000000000000|"
       "Depth=42949672.939999997615814|"},
      {-125000000, 123456789, 65534, 2147483647, 20000, 86399,
       "Lat=-12.500000000000000|Long=12.345678899999999|SeaTemp=382.340000000000032|"
       "Depth=21474836.469999998807907|Time=45568.999988425923220|"},
      {0, 0, 1, 100, 65535, 1,
       "Lat=0.000000000000000|Long=0.000000000000000|SeaTemp=-272.990000000000009|"
       "Depth=1.000000000000000|Time=91103.000011574069504|"},
  };
  for (const CASE_T& c : cases) {
    CWaypoint w;
    w.SetLatLong(c.latitude, c.longitude);
    w.SetTemperature(c.temperature);
    w.SetDepth(c.depth);
    w.SetDate(c.date);
    w.SetTime(c.time);
    std::string text = Section(w);
    // Keep the lines that vary and compare them with "|" for line ends.
    std::string got;
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t end = text.find("\r\n", pos);
      ASSERT_NE(std::string::npos, end);
      const std::string line = text.substr(pos, end - pos);
      for (const char* key : {"Lat=", "Long=", "SeaTemp=", "Depth=", "Time="})
        if (line.rfind(key, 0) == 0) got += line + "|";
      pos = end + 2;
    }
    EXPECT_EQ(c.lines, got) << c.latitude;
  }
}

TEST(ZPTSectionText, TimeOnlyWhenDateAndTimeAreBothSet) {
  struct CASE_T {
    uint16_t date;
    uint32_t time;
    bool bWritten;
  } cases[] = {{0, 0, false}, {0, 43200, false}, {1, 0, false}, {1, 1, true}};
  for (const CASE_T& c : cases) {
    CWaypoint w;
    w.SetDate(c.date);
    w.SetTime(c.time);
    EXPECT_EQ(c.bWritten, Section(w).find("Time=") != std::string::npos) << c.date << " " << c.time;
  }
}

TEST(ZPTSectionText, NamesAndCommentsAreTheStoredBytes) {
  CWaypoint w;
  w.SetName(
      "Kl\xC3\xBC"
      "ft \xE9");  // UTF-8 and a Latin-1 byte alike
  w.SetComment("  blanks stay  ");
  const std::string s = Section(w, 0, "Gr\xFCn");
  EXPECT_NE(std::string::npos, s.find("\r\nLoc=Gr\xFCn\r\nName=Kl\xC3\xBC"
                                      "ft \xE9\r\n"));
  EXPECT_NE(std::string::npos, s.find("\r\nNotes=  blanks stay  \r\n"));
}

TEST(ZPTSectionText, ALineFeedInATextCannotStartALine) {
  CWaypoint w;
  w.SetName("Two\nlines");
  w.SetComment("Red light\n[Wp9]\nSeaTemp=5\r");
  const std::string s = Section(w);
  EXPECT_NE(std::string::npos, s.find("\r\nName=Two lines\r\n"));
  EXPECT_NE(std::string::npos, s.find("\r\nNotes=Red light [Wp9] SeaTemp=5\r\r\n"));
  std::string member;
  ZPT_TEXT::AppendRouteMember(&member, 0, w);
  EXPECT_EQ(0u, member.find("Mk0=Two lines\r\n"));
}

TEST(ZPTSectionText, RouteSections) {
  CWaypointRoute route;
  route.SetName("Round the bay");
  std::string s;
  ZPT_TEXT::AppendRouteHeader(&s, 3, route);
  EXPECT_EQ("[Rt3]\r\nName=Round the bay\r\nVisible=0\r\n", s);

  CWaypoint a, b;
  a.SetName("Buoy");
  b.SetName("Pier");
  s.clear();
  ZPT_TEXT::AppendRouteMember(&s, 0, a);
  ZPT_TEXT::AppendRouteMember(&s, 11, b);
  const char* const keys[] = {"Cog",          "Eta",          "Length",        "PredictedDrift",
                              "PredictedSet", "PredictedSog", "PredictedTime", "PredictedTwa",
                              "PredictedTwd", "PredictedTws"};
  std::string expected = "Mk0=Buoy\r\n";
  for (const char* key : keys) expected += std::string(key) + "0=0.000000000000000\r\n";
  expected += "Mk11=Pier\r\n";
  for (const char* key : keys) expected += std::string(key) + "11=0.000000000000000\r\n";
  EXPECT_EQ(expected, s);
}

TEST(ZPTSectionText, DecimalCommaLocaleChangesNothing) {
  const std::string inC = Section(MakeWaypoint(), 12);
  CDecimalCommaLocale german;
  if (!german.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  EXPECT_EQ(inC, Section(MakeWaypoint(), 12));
  EXPECT_NE(std::string::npos, inC.find("Lat=-12.500000000000000\r\n"));
}
