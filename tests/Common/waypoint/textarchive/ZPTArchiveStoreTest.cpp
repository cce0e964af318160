// The desktop text archive on the real store, reached through the
// process-wide proxies, and through the archive dispatcher.
#include <gtest/gtest.h>

#include <string>

#include "ArchiveCompletionWaiter.h"
#include "GUIDList.h"
#include "LocalWaypointSource.h"
#include "TextArchiveTestUtil.h"
#include "Waypoint.h"
#include "WaypointArchive.h"
#include "WaypointGUIDSource.h"
#include "WaypointGroup.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointResult.h"
#include "WaypointRoute.h"
#include "WaypointRouteProxy.h"
#include "WaypointSortParameters.h"
#include "ZPTWaypointArchive.h"

namespace {

uint32_t g_nGUID = 0x10000;
void NextGUID(WiqGUID& g) {
  ++g_nGUID;
  g = WiqGUID(0xFFFF, 0xFFFE, (uint16_t)(g_nGUID >> 16), (uint16_t)g_nGUID);
}

class ZPTStoreTest : public ::testing::Test {
 protected:
  ZPTStoreTest() {
    m_pOld = SetWaypointNewGUIDFunction(&NextGUID);
    GetLocalWaypointSource()->ClearAll();
    m_Path = m_Folder.File("store.zpt");
    GetZPTWaypointArchive()->SetFilename(m_Path.c_str());
    GetWaypointArchive()->RegisterArchive(INTERFACE_ZPT, GetZPTWaypointArchive());
  }
  ~ZPTStoreTest() override {
    GetLocalWaypointSource()->ClearAll();
    SetWaypointNewGUIDFunction(m_pOld);
  }

  WiqGUID AddWaypoint(const char* pName, int32_t lat, int32_t lon) {
    CWaypoint w(true);
    w.SetName(pName);
    w.SetLatLong(lat, lon);
    EXPECT_EQ(S_WIQ_OK, GetWaypointProxy()->AddWaypoint(w));
    return w.GetGUID();
  }
  static CWaypoint Named(const char* pName) {
    WiqGUID g;
    CWaypoint w;
    EXPECT_EQ(S_WIQ_OK, GetWaypointProxy()->FindWaypointByName(pName, &g)) << pName;
    GetWaypointProxy()->GetWaypoint(g, &w);
    return w;
  }
  static std::string RouteMembers(const char* pName) {
    WiqGUID g;
    CWaypointRoute route;
    if (GetWaypointRouteProxy()->FindRouteByName(pName, &g) != S_WIQ_OK) return "<no route>";
    GetWaypointRouteProxy()->GetRoute(g, &route);
    std::string out;
    WiqGUID m;
    for (WIQRESULT r = route.GetFirstWaypoint(&m); r == S_WIQ_OK; r = route.GetNextWaypoint(&m)) {
      CWaypoint w;
      GetWaypointProxy()->GetWaypoint(m, &w);
      out += std::string(w.GetNameString()) + ",";
    }
    return out;
  }
  static int Run(WIQRESULT (*pPost)(CArchiveCompletionWaiter*)) {
    CArchiveCompletionWaiter waiter;
    if (pPost(&waiter) != S_WIQ_OK) return -1;
    return waiter.Wait();
  }

  WAYPOINT_NEW_GUID_FN m_pOld;
  CTempFolder m_Folder;
  std::string m_Path;
};

}  // namespace

TEST_F(ZPTStoreTest, RoundTripStoreToFileToStore) {
  CWaypoint a(true);
  a.SetName("Anchor");
  a.SetComment("Sand, good holding");
  a.SetLatLong(-125000000, 1799999999);
  a.SetDepth(1250);
  a.SetTemperature(29300);
  a.SetDate(20000);
  a.SetTime(43200);
  ASSERT_EQ(S_WIQ_OK, GetWaypointProxy()->AddWaypoint(a));
  const WiqGUID b = AddWaypoint("Buoy", 515000000, -12345);
  const WiqGUID c = AddWaypoint("Cardinal", 1, -1);
  const WiqGUID d = AddWaypoint("Dolphin", -900000000, 0);
  CWaypointGroup harbour(true);
  harbour.SetName("Harbour");
  harbour.AddWaypoint(b);
  harbour.AddWaypoint(c);
  ASSERT_EQ(S_WIQ_OK, GetWaypointGroupProxy()->AddGroup(harbour));
  CWaypointRoute in(true), out(true);
  in.SetName("In");
  for (const WiqGUID& g : {a.GetGUID(), b, c}) in.AddWaypoint(g);
  out.SetName("Out");
  for (const WiqGUID& g : {c, d, c}) out.AddWaypoint(g);
  ASSERT_EQ(S_WIQ_OK, GetWaypointRouteProxy()->AddRoute(in));
  ASSERT_EQ(S_WIQ_OK, GetWaypointRouteProxy()->AddRoute(out));
  // What the store holds before, as the store gives it out (stamps included).
  std::vector<CWaypoint> before;
  for (const char* name : {"Anchor", "Buoy", "Cardinal", "Dolphin"}) before.push_back(Named(name));

  CZPTWaypointArchive* pArchive = GetZPTWaypointArchive();
  ASSERT_EQ(S_WIQ_OK, pArchive->SaveAllWaypoints(INTERFACE_ZPT, nullptr));
  ASSERT_EQ(S_WIQ_OK, pArchive->SaveAllRoutes(INTERFACE_ZPT, nullptr));
  GetLocalWaypointSource()->ClearAll();
  ASSERT_EQ(S_WIQ_OK, pArchive->LoadAllWaypoints(INTERFACE_ZPT, nullptr, nullptr));
  ASSERT_EQ(S_WIQ_OK, pArchive->LoadAllRoutes(INTERFACE_ZPT, nullptr, nullptr));

  int32_t n = 0;
  GetWaypointProxy()->GetWaypointCount(&n);
  EXPECT_EQ(4, n);
  for (const CWaypoint& s : before) {
    const CWaypoint t = Named(s.GetNameString());
    SCOPED_TRACE(s.GetNameString());
    EXPECT_STREQ(s.GetCommentString(), t.GetCommentString());
    EXPECT_EQ(s.GetLatitude(), t.GetLatitude());
    EXPECT_EQ(s.GetLongitude(), t.GetLongitude());
    EXPECT_EQ(s.HasDepth(), t.HasDepth());
    EXPECT_EQ(s.GetDepth(), t.GetDepth());
    EXPECT_EQ(s.HasTemperature(), t.HasTemperature());
    EXPECT_EQ(s.GetTemperature(), t.GetTemperature());
    if (s.GetDate() != 0 && s.GetTime() != 0) {
      EXPECT_EQ(s.GetDate(), t.GetDate());
      EXPECT_EQ(s.GetTime(), t.GetTime());
    }
    EXPECT_EQ(s.GetGroupSet().empty(), t.GetGroupSet().empty());
  }
  WiqGUID group;
  ASSERT_EQ(S_WIQ_OK, GetWaypointGroupProxy()->FindGroupByName("Harbour", &group));
  CWaypointGroup loaded;
  GetWaypointGroupProxy()->GetGroup(group, &loaded);
  EXPECT_EQ(2u, loaded.GetWaypointCount());
  EXPECT_EQ("Anchor,Buoy,Cardinal,", RouteMembers("In"));
  EXPECT_EQ("Cardinal,Dolphin,Cardinal,", RouteMembers("Out"));

  // Written again, the store gives the same file.
  const std::string first = ReadWholeFile(m_Path);
  std::remove(m_Path.c_str());
  ASSERT_EQ(S_WIQ_OK, pArchive->SaveAllWaypoints(INTERFACE_ZPT, nullptr));
  ASSERT_EQ(S_WIQ_OK, pArchive->SaveAllRoutes(INTERFACE_ZPT, nullptr));
  EXPECT_EQ(first, ReadWholeFile(m_Path));
}

TEST_F(ZPTStoreTest, ThroughTheDispatcher) {
  AddWaypoint("One", 10, 10);
  AddWaypoint("Two", 20, 20);
  EXPECT_EQ(ARCHIVE_STATUS_DONE, Run([](CArchiveCompletionWaiter* p) {
              return GetWaypointArchive()->SaveAllWaypoints(INTERFACE_ZPT, p);
            }));
  GetLocalWaypointSource()->ClearAll();
  EXPECT_EQ(ARCHIVE_STATUS_LOADED, Run([](CArchiveCompletionWaiter* p) {
              return GetWaypointArchive()->LoadAllWaypoints(INTERFACE_ZPT, p, nullptr);
            }));
  int32_t n = 0;
  GetWaypointProxy()->GetWaypointCount(&n);
  EXPECT_EQ(2, n);
  bool bProcessing = true;
  EXPECT_EQ(S_WIQ_OK, GetWaypointArchive()->IsProcessing(INTERFACE_ZPT, &bProcessing));
  EXPECT_FALSE(bProcessing);
  // A file that cannot be written: failed.
  GetZPTWaypointArchive()->SetFilename(m_Folder.File("no/such/x.zpt").c_str());
  EXPECT_EQ(ARCHIVE_STATUS_FAILED, Run([](CArchiveCompletionWaiter* p) {
              return GetWaypointArchive()->SaveAllRoutes(INTERFACE_ZPT, p);
            }));
  // A missing file: loaded, nothing added.
  GetLocalWaypointSource()->ClearAll();
  EXPECT_EQ(ARCHIVE_STATUS_LOADED, Run([](CArchiveCompletionWaiter* p) {
              return GetWaypointArchive()->LoadAllRoutes(INTERFACE_ZPT, p, nullptr);
            }));
}

TEST_F(ZPTStoreTest, AFullStoreReportsStoreFull) {
  std::string text;
  for (int i = 0; i < 1001; ++i)
    text += "[Wp" + std::to_string(i) + "]\r\nName=M" + std::to_string(i) + "\r\n";
  WriteWholeFile(m_Path, text);
  EXPECT_EQ(ARCHIVE_STATUS_STORE_FULL, Run([](CArchiveCompletionWaiter* p) {
              return GetWaypointArchive()->LoadAllWaypoints(INTERFACE_ZPT, p, nullptr);
            }));
  int32_t n = 0;
  GetWaypointProxy()->GetWaypointCount(&n);
  EXPECT_EQ(1000, n);
}

TEST_F(ZPTStoreTest, RoutesOfOneNameAreAllKept) {
  WriteWholeFile(m_Path,
                 "[Wp0]\nName=A\n[Wp1]\nName=B\n"
                 "[Rt0]\nName=Tour\nMk0=A\nMk1=B\n[Rt1]\nName=TOUR\nMk0=B\nMk1=A\n");
  CZPTWaypointArchive* pArchive = GetZPTWaypointArchive();
  ASSERT_EQ(S_WIQ_OK, pArchive->LoadAllWaypoints(INTERFACE_ZPT, nullptr, nullptr));
  ASSERT_EQ(S_WIQ_OK, pArchive->LoadAllRoutes(INTERFACE_ZPT, nullptr, nullptr));
  int32_t n = 0;
  GetWaypointRouteProxy()->GetRouteCount(&n);
  EXPECT_EQ(2, n);
  EXPECT_EQ("A,B,", RouteMembers("Tour"));
}

TEST_F(ZPTStoreTest, AFullStoreStopsTheMakingOfIdentities) {
  // More waypoints, groups and routes than the store holds: an identity is
  // made for each item the store takes, none for the sections after a list
  // is full, and the loads report what they reported before.
  std::string text;
  for (int i = 0; i < 1010; ++i)
    text += "[Wp" + std::to_string(i) + "]\r\nName=M" + std::to_string(i) + "\r\nLoc=G" +
            std::to_string(i % 105) + "\r\n";
  for (int i = 0; i < 103; ++i)
    text += "[Rt" + std::to_string(i) + "]\r\nName=R" + std::to_string(i) + "\r\nMk0=M" +
            std::to_string(i) + "\r\nMk1=M" + std::to_string(i + 1) + "\r\n";
  WriteWholeFile(m_Path, text);
  const uint32_t nBefore = g_nGUID;
  const int nWaypoints = Run([](CArchiveCompletionWaiter* p) {
    return GetWaypointArchive()->LoadAllWaypoints(INTERFACE_ZPT, p, nullptr);
  });
  const uint32_t nAfterWaypoints = g_nGUID;
  const int nRoutes = Run([](CArchiveCompletionWaiter* p) {
    return GetWaypointArchive()->LoadAllRoutes(INTERFACE_ZPT, p, nullptr);
  });
  EXPECT_EQ(1000u + 100u, nAfterWaypoints - nBefore);
  EXPECT_EQ(100u, g_nGUID - nAfterWaypoints);
  // The last section's group exists; its waypoint, not stored, cannot join.
  EXPECT_EQ(ARCHIVE_STATUS_FAILED, nWaypoints);
  EXPECT_EQ(ARCHIVE_STATUS_STORE_FULL, nRoutes);
  int32_t n = 0;
  GetWaypointProxy()->GetWaypointCount(&n);
  EXPECT_EQ(1000, n);
  GetWaypointGroupProxy()->GetGroupCount(&n);
  EXPECT_EQ(100, n);
  GetWaypointRouteProxy()->GetRouteCount(&n);
  EXPECT_EQ(100, n);
  EXPECT_EQ(1u, Named("M7").GetGroupSet().size());
}
