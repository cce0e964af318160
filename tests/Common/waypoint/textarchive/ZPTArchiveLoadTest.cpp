#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "ZPTArchiveTestFixture.h"

namespace {

std::string Section(int n, const std::string& body) {
  return "[Wp" + std::to_string(n) + "]\r\n" + body;
}

}  // namespace

TEST_F(ZPTArchiveTest, WaypointFieldsAreReadAsTheFormatSays) {
  struct CASE_T {
    const char* body;  // the entries after "Name=P<n>"
    int32_t latitude, longitude;
    bool bDepth;
    int32_t depth;
    bool bTemperature;
    uint16_t temperature;
    uint16_t date;
    uint32_t time;
  } cases[] = {
      // Defaults of every entry.
      {"", 0, 0, false, 0, false, 0, 0, 0},
      {"Lat=-12.500000000000000\nLong=179.99999994\nDepth=12.5\nSeaTemp=0\nTime=25569.5\n",
       -125000000, 1799999999, true, 1250, true, 27300, 1, 43200},
      // Each value is rounded to the nearest unit of its field, halves away
      // from zero alike on both sides: a decimal text a trace below or above
      // the exact value reads as that value.
      {"Lat=0.00000019\nLong=-0.00000019\nDepth=-0.029\nSeaTemp=20.149999999999977\n", 2, -2, true,
       -3, true, 29315, 0, 0},
      {"Lat=0.00000014\nLong=-0.00000014\nDepth=0.004\nSeaTemp=-272.996\n", 1, -1, true, 0, true, 0,
       0, 0},
      {"Lat=0.00390625\nLong=-0.00390625\nDepth=-0.125\nSeaTemp=-272.875\n", 39063, -39063, true,
       -13, true, 13, 0, 0},
      // Values as a person types them.
      {"Lat=-45.5083333\nLong=12.3456789\nDepth=0.29\nSeaTemp=12.34\nTime=45000.1\n", -455083333,
       123456789, true, 29, true, 28534, 19432, 8640},
      {"Lat=89.9999999\nLong=-179.9999999\nDepth=10000.01\nSeaTemp=-1.01\nTime=25569.00001\n",
       899999999, -1799999999, true, 1000001, true, 27199, 1, 1},
      // A time that rounds to a whole day is the start of the next day; past
      // the last day it does not fit.
      {"Time=25569.999999\n", 0, 0, false, 0, false, 0, 2, 0},
      {"Time=25569.99999\n", 0, 0, false, 0, false, 0, 1, 86399},
      {"Time=91102.999999\n", 0, 0, false, 0, false, 0, 65535, 0},
      {"Time=91103.999999\n", 0, 0, false, 0, false, 0, 0, 0},
      // The sentinels and what lies beyond them.
      {"Depth=65535\nSeaTemp=-32678\n", 0, 0, false, 0, false, 0, 0, 0},
      {"Depth=65534.994\nSeaTemp=-32677.9\n", 0, 0, true, 6553499, false, 0, 0, 0},
      {"Depth=99999\nSeaTemp=-273\n", 0, 0, false, 0, true, 0, 0, 0},
      {"Time=25568.25\n", 0, 0, false, 0, false, 0, 0, 21600},
      {"Time=91103.99999\n", 0, 0, false, 0, false, 0, 65535, 86399},
      // Values that are not finite or do not fit their field after scaling
      // take the field's default.
      {"Lat=inf\nLong=nan\nDepth=-inf\nSeaTemp=nan\nTime=nan\n", 0, 0, false, 0, false, 0, 0, 0},
      {"Lat=214.7483648\nLong=-214.7483649\nDepth=-21474836.49\nSeaTemp=382.36\nTime=91104\n", 0, 0,
       false, 0, false, 0, 0, 0},
      {"Lat=214.7483647\nLong=-214.7483648\nDepth=-21474836.48\nSeaTemp=382.35\nTime=25000\n",
       2147483647, -2147483647 - 1, true, INT32_MIN, true, 65535, 0, 0},
      {"SeaTemp=-300\nTime=-1.5\n", 0, 0, false, 0, false, 0, 0, 0},
      {"Lat=1e999\nDepth=1e-999\nTime=0x63E1.8p0\n", 0, 0, true, 0, false, 0, 1, 43200},
  };
  std::string text;
  int n = 0;
  for (const CASE_T& c : cases) {
    text += Section(n, "Name=P" + std::to_string(n) + "\n" + c.body);
    ++n;
  }
  WIQRESULT r = E_WIQ_FAIL;
  LoadText(text, &r);
  EXPECT_EQ(S_WIQ_OK, r);
  n = 0;
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.body);
    const CWaypoint* w = m_Store.WaypointNamed("P" + std::to_string(n++));
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(c.latitude, w->GetLatitude());
    EXPECT_EQ(c.longitude, w->GetLongitude());
    EXPECT_EQ(c.bDepth, w->HasDepth());
    if (c.bDepth) {
      EXPECT_EQ(c.depth, w->GetDepth());
    }
    // 65535 is itself "no temperature".
    EXPECT_EQ(c.bTemperature && c.temperature != 65535, w->HasTemperature());
    if (c.bTemperature) {
      EXPECT_EQ(c.temperature, w->GetTemperature());
    }
    EXPECT_EQ(c.date, w->GetDate());
    EXPECT_EQ(c.time, w->GetTime());
    EXPECT_EQ(0, w->GetSymbol());  // the symbol of a new waypoint; Bmp is not read
  }
}

TEST_F(ZPTArchiveTest, NamesAndCommentsAreTrimmedAndCut) {
  LoadText(Section(0, "Name=Anchor   \nNotes=  a comment with blanks that runs past 32  \n") +
           Section(1, "Name=ABCDEFGHIJKLMNOPQRST\nNotes=\n") + Section(2, "Name=    \n") +
           Section(3, "Name=Tab\t\n"));
  const CWaypoint* anchor = m_Store.WaypointNamed("Anchor");
  ASSERT_NE(nullptr, anchor);
  EXPECT_STREQ("  a comment with blanks that run", anchor->GetCommentString());
  ASSERT_NE(nullptr, m_Store.WaypointNamed("ABCDEFGHIJKLMNOP"));
  EXPECT_NE(nullptr, m_Store.WaypointNamed("Waypoint 1"));  // blanks only: the store names it
  EXPECT_NE(nullptr, m_Store.WaypointNamed("Tab\t"));       // only blanks are trimmed
  EXPECT_EQ(4u, m_Store.m_Waypoints.size());
}

TEST_F(ZPTArchiveTest, ReadingStopsAtTheFirstMissingNumberOrName) {
  LoadText(Section(0, "Name=Zero\n") + Section(2, "Name=Two\n") + "[Rt0]\nName=R\n[Rt2]\nName=S\n");
  EXPECT_EQ(1u, m_Store.m_Waypoints.size());
  EXPECT_EQ(1u, m_Store.m_Routes.size());
  m_Store.m_Waypoints.clear();
  LoadText(Section(0, "Name=Zero\n") + Section(1, "Name=\nLat=1\n") + Section(2, "Name=Two\n"));
  EXPECT_EQ(1u, m_Store.m_Waypoints.size());
}

TEST_F(ZPTArchiveTest, ClashingNamesAreRenamedAndRoutesFollowTheRenaming) {
  WIQRESULT w = E_WIQ_FAIL, r = E_WIQ_FAIL;
  // The third "BUOY" is renamed too, but the map keeps its first entry.
  LoadText(Section(0, "Name=Buoy\n") + Section(1, "Name=BUOY   \nLat=1\n") +
               Section(2, "Name=BUOY\nLat=2\n") + "[Rt0]\nName=Both\nMk0=BUOY\nMk1=Buoy\n",
           &w, &r);
  EXPECT_EQ(S_WIQ_OK, w);
  EXPECT_EQ(S_WIQ_OK, r);
  ASSERT_EQ(3u, m_Store.m_Waypoints.size());
  const CWaypoint* second = m_Store.WaypointNamed("Waypoint 1");
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(10000000, second->GetLatitude());
  ASSERT_NE(nullptr, m_Store.WaypointNamed("Waypoint 2"));
  EXPECT_EQ(20000000, m_Store.WaypointNamed("Waypoint 2")->GetLatitude());
  const CWaypointRoute* route = m_Store.RouteNamed("Both");
  ASSERT_NE(nullptr, route);
  EXPECT_EQ("Waypoint 1,Buoy", MemberNames(*route));
}

TEST_F(ZPTArchiveTest, GroupsFromLoc) {
  const std::string long1 = "Harbour approaches north";  // 24 characters
  const std::string long2 = "Harbour approaches south";  // the same first 16
  LoadText(Section(0, "Name=NoLoc\n") + Section(1, "Name=Mine\nLoc=My Waypoints  \n") +
           Section(2, "Name=Empty\nLoc=\n") + Section(3, "Name=Blank\nLoc=   \n") +
           Section(4, "Name=Lower\nLoc=my waypoints\n") +
           Section(5, "Name=N1\nLoc=" + long1 + "\n") + Section(6, "Name=N2\nLoc=" + long1 + "\n") +
           Section(7, "Name=S1\nLoc=" + long2 + "\n") + Section(8, "Name=S2\nLoc=" + long2 + "\n") +
           Section(9, "Name=Q\nLoc=Quay\n"));
  for (const char* name : {"NoLoc", "Mine", "Empty", "Blank"}) {
    ASSERT_NE(nullptr, m_Store.WaypointNamed(name));
    EXPECT_TRUE(m_Store.WaypointNamed(name)->GetGroupSet().empty()) << name;
  }
  auto membersOf = [&](const char* group) {
    const CWaypointGroup* g = m_Store.GroupNamed(group);
    std::string out;
    if (g == nullptr) return std::string("<no group>");
    for (const WiqGUID& m : g->GetMembers())
      out += std::string(m_Store.m_Waypoints[m].GetNameString()) + ",";
    return out;
  };
  EXPECT_EQ("Lower,", membersOf("my waypoints"));
  EXPECT_EQ("N1,N2,", membersOf("Harbour approach"));
  EXPECT_EQ("S1,S2,", membersOf("Group 1"));
  EXPECT_EQ("Q,", membersOf("Quay"));
  EXPECT_EQ(4u, m_Store.m_Groups.size());
}

TEST_F(ZPTArchiveTest, RoutesAndTheirMembers) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += Section(i, "Name=W" + std::to_string(i) + "\n");
  text += Section(60, "Name=A long name of the waypoint\n");
  std::string sixty = "[Rt0]\nName=Sixty   \n";
  for (int i = 0; i < 60; ++i) sixty += "Mk" + std::to_string(i) + "=W" + std::to_string(i) + "\n";
  text += sixty;
  text +=
      "[Rt1]\nName=Gap\nMk0=W1\nMk1=Nowhere\nMk2=W2\n"
      "[Rt2]\nName=Repeats\nMk0=W1\nMk1=w1  \nMk2=W2\nMk3=W1\nMk5=W9\n"
      "[Rt3]\nName=Empty route\n"
      "[Rt4]\nName=A route name longer than sixteen\nMk0=A long name of the waypoint\n"
      "[Rt5]\nName=Blank member\nMk0=W1\nMk1=   \nMk2=W2\n";
  WIQRESULT w = E_WIQ_FAIL, r = E_WIQ_FAIL;
  LoadText(text, &w, &r);
  EXPECT_EQ(S_WIQ_OK, w);
  EXPECT_EQ(S_WIQ_OK, r);
  const CWaypointRoute* route = m_Store.RouteNamed("Sixty");
  ASSERT_NE(nullptr, route);
  EXPECT_EQ(50u, route->GetWaypointCount());
  EXPECT_EQ(nullptr, m_Store.RouteNamed("Gap"));  // Mk1 names no waypoint
  route = m_Store.RouteNamed("Repeats");
  ASSERT_NE(nullptr, route);
  EXPECT_EQ("W1,W2,W1", MemberNames(*route));  // equal neighbours collapse; Mk4 ends the list
  route = m_Store.RouteNamed("Empty route");
  ASSERT_NE(nullptr, route);
  EXPECT_EQ(0u, route->GetWaypointCount());
  // The waypoint is stored under its name cut to 16 characters; the member
  // keeps its whole name, finds no waypoint and drops its route.
  EXPECT_NE(nullptr, m_Store.WaypointNamed("A long name of t"));
  EXPECT_EQ(nullptr, m_Store.RouteNamed("A route name lon"));
  // A member of blanks only is there, trims to nothing and names no waypoint.
  EXPECT_EQ(nullptr, m_Store.RouteNamed("Blank member"));
  EXPECT_EQ(3u, m_Store.m_Routes.size());
}

TEST_F(ZPTArchiveTest, RenamingsLastUntilTheNextFileName) {
  LoadText(Section(0, "Name=Buoy\n") + Section(1, "Name=buoy\nLat=1\n"));
  const std::string routes = m_Folder.File("routes.zpt");
  WriteWholeFile(routes, "[Rt0]\nName=R\nMk0=buoy\n");
  // The same file name keeps the renaming ...
  WriteWholeFile(m_Path, ReadWholeFile(routes));
  m_Archive.LoadAllRoutes(INTERFACE_ZPT, nullptr, nullptr);
  ASSERT_NE(nullptr, m_Store.RouteNamed("R"));
  EXPECT_EQ("Waypoint 1", MemberNames(*m_Store.RouteNamed("R")));
  // ... a new one forgets it.
  m_Store.m_Routes.clear();
  m_Archive.SetFilename(routes.c_str());
  m_Archive.LoadAllRoutes(INTERFACE_ZPT, nullptr, nullptr);
  ASSERT_NE(nullptr, m_Store.RouteNamed("R"));
  EXPECT_EQ("Buoy", MemberNames(*m_Store.RouteNamed("R")));
}

TEST_F(ZPTArchiveTest, MissingFileLoadsNothing) {
  m_Archive.SetFilename(m_Folder.File("missing.zpt").c_str());
  WIQRESULT w = E_WIQ_FAIL, r = E_WIQ_FAIL;
  Load(&w, &r);
  EXPECT_EQ(S_WIQ_OK, w);
  EXPECT_EQ(S_WIQ_OK, r);
  EXPECT_TRUE(m_Store.m_Waypoints.empty());
  EXPECT_FALSE(std::filesystem::exists(m_Folder.File("missing.zpt")));
}

TEST_F(ZPTArchiveTest, StoreFailuresReachTheCaller) {
  // A full waypoint list on the last, ungrouped waypoint: E_WIQ_LIST_FULL.
  m_Store.m_nMaxWaypoints = 2;
  WIQRESULT w = S_WIQ_OK;
  LoadText(Section(0, "Name=A\n") + Section(1, "Name=B\n") + Section(2, "Name=C\n"), &w);
  EXPECT_EQ(E_WIQ_LIST_FULL, w);
  // A group that cannot be stored before a later success is not hidden.
  m_Store = CFakeStore();
  m_Store.m_nMaxGroups = 1;
  LoadText(Section(0, "Name=A\nLoc=One\n") + Section(1, "Name=B\nLoc=Two\n") +
               Section(2, "Name=C\nLoc=One\n"),
           &w);
  EXPECT_EQ(E_WIQ_LIST_FULL, w);
  EXPECT_EQ(2u, m_Store.GroupNamed("One")->GetWaypointCount());
  // A full route list.
  m_Store = CFakeStore();
  m_Store.m_nMaxRoutes = 1;
  WIQRESULT r = S_WIQ_OK;
  LoadText(Section(0, "Name=A\n") + "[Rt0]\nName=R0\nMk0=A\n[Rt1]\nName=R1\nMk0=A\n", &w, &r);
  EXPECT_EQ(S_WIQ_OK, w);
  EXPECT_EQ(E_WIQ_LIST_FULL, r);
  EXPECT_EQ(1u, m_Store.m_Routes.size());
}

TEST_F(ZPTArchiveTest, RefusedCheckInLeavesNoGroupLocked) {
  int nCheckIns = 0;
  m_Store.m_CheckInGroupHook = [&](const CWaypointGroup&) {
    return ++nCheckIns == 1 ? E_WIQ_ITEM_CHECKED_OUT : S_WIQ_OK;
  };
  WIQRESULT w = S_WIQ_OK;
  LoadText(
      Section(0, "Name=A\nLoc=G\n") + Section(1, "Name=B\nLoc=G\n") + Section(2, "Name=C\nLoc=G\n"),
      &w);
  EXPECT_TRUE(m_Store.m_LockedGroups.empty());
  EXPECT_EQ(2, nCheckIns);
  EXPECT_EQ(1, m_Store.m_nUnlocks);
  EXPECT_EQ("A,C,", [&] {
    std::string out;
    for (const WiqGUID& m : m_Store.GroupNamed("G")->GetMembers())
      out += std::string(m_Store.m_Waypoints[m].GetNameString()) + ",";
    return out;
  }());
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, w);  // a waypoint was left out of its group
}

TEST_F(ZPTArchiveTest, RoundTripThroughTheFile) {
  CFakeStore& source = m_Store;
  const WiqGUID a = AddWaypoint("Anchor", -125000000, 1799999999);
  const WiqGUID b = AddWaypoint("Buoy", 515000000, -12345);
  const WiqGUID c = AddWaypoint("Cardinal", 1, -1);
  const WiqGUID d = AddWaypoint("Dolphin", 0, 0);
  source.m_Waypoints[a].SetDepth(1250);
  source.m_Waypoints[a].SetTemperature(27300);
  source.m_Waypoints[a].SetDate(20000);
  source.m_Waypoints[a].SetTime(43200);
  source.m_Waypoints[b].SetComment("Red, flashing 4s");
  AddGroup("Harbour", {b, c});
  AddRoute("In", {a, b, c});
  AddRoute("Out", {c, d});
  ASSERT_EQ(S_WIQ_OK, m_Archive.SaveAllWaypoints(INTERFACE_ZPT, nullptr));
  ASSERT_EQ(S_WIQ_OK, m_Archive.SaveAllRoutes(INTERFACE_ZPT, nullptr));

  CFakeStore target;
  CZPTWaypointArchive reader(&target, &target, &target);
  reader.SetFilename(m_Path.c_str());
  ASSERT_EQ(S_WIQ_OK, reader.LoadAllWaypoints(INTERFACE_ZPT, nullptr, nullptr));
  ASSERT_EQ(S_WIQ_OK, reader.LoadAllRoutes(INTERFACE_ZPT, nullptr, nullptr));
  ASSERT_EQ(4u, target.m_Waypoints.size());
  for (const auto& e : source.m_Waypoints) {
    const CWaypoint& s = e.second;
    const CWaypoint* t = target.WaypointNamed(s.GetNameString());
    ASSERT_NE(nullptr, t) << s.GetNameString();
    EXPECT_STREQ(s.GetCommentString(), t->GetCommentString());
    EXPECT_EQ(s.GetLatitude(), t->GetLatitude());
    EXPECT_EQ(s.GetLongitude(), t->GetLongitude());
    EXPECT_EQ(s.HasDepth(), t->HasDepth());
    EXPECT_EQ(s.GetDepth(), t->GetDepth());
    EXPECT_EQ(s.HasTemperature(), t->HasTemperature());
    EXPECT_EQ(s.GetTemperature(), t->GetTemperature());
    EXPECT_EQ(s.GetDate(), t->GetDate());
    EXPECT_EQ(s.GetTime(), t->GetTime());
  }
  ASSERT_NE(nullptr, target.GroupNamed("Harbour"));
  EXPECT_EQ(2u, target.GroupNamed("Harbour")->GetWaypointCount());
  EXPECT_TRUE(target.WaypointNamed("Anchor")->GetGroupSet().empty());
  ASSERT_EQ(2u, target.m_Routes.size());
  auto names = [&](const CWaypointRoute& route) {
    std::string out;
    CGUIDList members;
    route.GetWaypoints(&members);
    WiqGUID g;
    for (WIQRESULT x = members.GetFirst(&g); x == S_WIQ_OK; x = members.GetNext(&g))
      out += std::string(target.m_Waypoints[g].GetNameString()) + ",";
    return out;
  };
  EXPECT_EQ("Anchor,Buoy,Cardinal,", names(*target.RouteNamed("In")));
  EXPECT_EQ("Cardinal,Dolphin,", names(*target.RouteNamed("Out")));
}

TEST_F(ZPTArchiveTest, DecimalCommaLocaleReadsAndWritesTheSame) {
  const WiqGUID a = AddWaypoint("Anchor", -125000000, 1234567);
  m_Store.m_Waypoints[a].SetDepth(1250);
  CDecimalCommaLocale german;
  if (!german.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  ASSERT_EQ(S_WIQ_OK, m_Archive.SaveUngroupedWaypoints(INTERFACE_ZPT, nullptr));
  EXPECT_EQ("Lat=-12.500000000000000|Long=0.123456700000000|Depth=12.500000000000000|",
            Lines({"Lat=", "Long=", "Depth="}));
  CFakeStore target;
  CZPTWaypointArchive reader(&target, &target, &target);
  reader.SetFilename(m_Path.c_str());
  ASSERT_EQ(S_WIQ_OK, reader.LoadAllWaypoints(INTERFACE_ZPT, nullptr, nullptr));
  const CWaypoint* t = target.WaypointNamed("Anchor");
  ASSERT_NE(nullptr, t);
  EXPECT_EQ(-125000000, t->GetLatitude());
  EXPECT_EQ(1234567, t->GetLongitude());
  EXPECT_EQ(1250, t->GetDepth());
}

TEST_F(ZPTArchiveTest, AFileThatIsThereButCannotBeReadIsNoSuccess) {
  // Only a missing file reads as an archive without sections; one that is
  // there but cannot be read (here a folder, as a read error would) must
  // not report "loaded" with nothing added.
  const std::string folder = m_Folder.File("folder.zpt");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  m_Archive.SetFilename(folder.c_str());
  WIQRESULT w = S_WIQ_OK, r = S_WIQ_OK;
  Load(&w, &r);
  EXPECT_EQ(E_WIQ_FAIL, w);
  EXPECT_EQ(E_WIQ_FAIL, r);
  EXPECT_TRUE(m_Store.m_Waypoints.empty());
}
