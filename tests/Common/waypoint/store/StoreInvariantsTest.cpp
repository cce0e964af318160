// Random sequences of store operations (adds, check-ins, deletes, replaces,
// check-outs left open, emptying) over a few items, so that refusals,
// memberships, active routes and route points meet in every order. After
// every operation the store's invariants must hold; now and then the
// storage must load into a store equal to the one in memory, and the
// listeners' picture of which items exist must match the store.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>

#include "FakeFlobStorage.h"
#include "StoreTestHelpers.h"

namespace {

// Follows which items exist from the notifications alone.
class CExistence : public IWaypointItemChange {
 public:
  void OnItemChanged(const WiqGUID& item, int32_t nChange) override {
    if (nChange == ITEM_ADDED)
      m_bBad |= !m_Live.insert(item).second;
    else if (nChange == ITEM_DELETED)
      m_bBad |= m_Live.erase(item) == 0;
    else
      m_bBad |= m_Live.count(item) == 0;
  }
  void OnListEvent(int32_t nEvent) override {
    m_nDepth += nEvent == LIST_BEGIN_UPDATE ? 1 : -1;
    m_bBad |= m_nDepth < 0 || m_nDepth > 1;
  }
  std::set<WiqGUID> m_Live;
  int m_nDepth = 0;
  bool m_bBad = false;
};

class StoreInvariantsTest : public StoreFixture {
 protected:
  std::vector<WiqGUID> All(CLocalWaypointSource* pStore, int nList) {
    CWaypointSortParameters p;
    p.SetCountAfter(-1);
    CGUIDList page;
    if (nList == LIST_KIND_WAYPOINTS) pStore->GetSortedWaypoints(&p, &page);
    if (nList == LIST_KIND_ROUTES) pStore->GetSortedRoutes(&p, &page);
    if (nList == LIST_KIND_GROUPS) pStore->GetSortedGroups(&p, &page);
    return ToVector(page);
  }

  // Memberships mirror the routes and groups, one active route at most and
  // the recorded one, route names unique, every view holds every item.
  void CheckInvariants(int nStep) {
    const std::vector<WiqGUID> waypoints = All(m_pStore.get(), LIST_KIND_WAYPOINTS);
    const std::vector<WiqGUID> routes = All(m_pStore.get(), LIST_KIND_ROUTES);
    const std::vector<WiqGUID> groups = All(m_pStore.get(), LIST_KIND_GROUPS);
    ASSERT_EQ(WaypointCount(), (int32_t)waypoints.size()) << nStep;
    ASSERT_EQ(RouteCount(), (int32_t)routes.size()) << nStep;
    ASSERT_EQ(GroupCount(), (int32_t)groups.size()) << nStep;
    std::map<WiqGUID, std::set<WiqGUID>> routesOf, groupsOf;
    std::set<std::string> names;
    int nActive = 0;
    for (const WiqGUID& id : routes) {
      CWaypointRoute r;
      ASSERT_EQ(S_WIQ_OK, m_pStore->GetRoute(id, &r)) << nStep;
      nActive += r.IsActive() ? 1 : 0;
      std::string name = r.GetNameString();
      for (char& c : name) c = (char)std::tolower((unsigned char)c);
      ASSERT_TRUE(names.insert(name).second) << nStep << " two routes named " << name;
      for (uint32_t i = 0; i < r.GetWaypointCount(); ++i) {
        WiqGUID point;
        r.GetWaypointAt(i, &point);
        routesOf[point].insert(id);
      }
    }
    WiqGUID recorded;
    if (m_pStore->GetActiveRoute(&recorded)) {
      CWaypointRoute r;
      ASSERT_EQ(S_WIQ_OK, m_pStore->GetRoute(recorded, &r)) << nStep;
      ASSERT_TRUE(r.IsActive()) << nStep;
      ASSERT_EQ(1, nActive) << nStep;
    } else {
      ASSERT_EQ(0, nActive) << nStep;
    }
    for (const WiqGUID& id : groups) {
      CWaypointGroup g;
      ASSERT_EQ(S_WIQ_OK, m_pStore->GetGroup(id, &g)) << nStep;
      for (const WiqGUID& member : g.GetMembers()) groupsOf[member].insert(id);
    }
    for (const WiqGUID& id : waypoints) {
      CWaypoint w;
      ASSERT_EQ(S_WIQ_OK, m_pStore->GetWaypoint(id, &w)) << nStep;
      ASSERT_EQ(routesOf[id], w.GetRouteSet()) << nStep;
      ASSERT_EQ(groupsOf[id], w.GetGroupSet()) << nStep;
      ASSERT_LE(w.GetGroupSet().size(), 1u) << nStep;
      routesOf.erase(id);
      groupsOf.erase(id);
    }
    for (const auto& kv : routesOf) ASSERT_TRUE(kv.second.empty()) << nStep;
    for (const auto& kv : groupsOf) ASSERT_TRUE(kv.second.empty()) << nStep;
  }

  // A store loaded from the storage holds what memory holds, repairing nothing.
  void CheckStorage(int nStep) {
    CLocalWaypointSource loaded(&m_DataBase);
    ASSERT_EQ(S_WIQ_OK, loaded.LoadFromStorage(&m_Storage));
    const STORE_LOAD_REPORT_T report = loaded.GetLoadReport();
    EXPECT_EQ(0u,
              report.nUnreadable + report.nRefused + report.nDroppedMemberships + report.nRewritten)
        << nStep;
    for (int nList : {LIST_KIND_WAYPOINTS, LIST_KIND_ROUTES, LIST_KIND_GROUPS})
      ASSERT_EQ(All(m_pStore.get(), nList), All(&loaded, nList)) << nStep;
    for (const WiqGUID& id : All(m_pStore.get(), LIST_KIND_WAYPOINTS)) {
      CWaypoint a, b;
      m_pStore->GetWaypoint(id, &a);
      loaded.GetWaypoint(id, &b);
      ASSERT_STREQ(a.GetNameString(), b.GetNameString()) << nStep;
      ASSERT_EQ(a.GetLatitude(), b.GetLatitude()) << nStep;
      ASSERT_EQ(a.GetRouteSet(), b.GetRouteSet()) << nStep;
      ASSERT_EQ(a.GetGroupSet(), b.GetGroupSet()) << nStep;
    }
    for (const WiqGUID& id : All(m_pStore.get(), LIST_KIND_ROUTES)) {
      CWaypointRoute a, b;
      m_pStore->GetRoute(id, &a);
      loaded.GetRoute(id, &b);
      ASSERT_EQ(a.IsActive(), b.IsActive()) << nStep;
      ASSERT_EQ(a.GetWaypointCount(), b.GetWaypointCount()) << nStep;
    }
  }

  CFakeFlobStorage m_Storage;
};

TEST_F(StoreInvariantsTest, RandomOperationsKeepTheStoreConsistent) {
  CExistence heard[3];
  m_pStore->RegisterWaypointCallback(&heard[LIST_KIND_WAYPOINTS]);
  m_pStore->RegisterRouteCallback(&heard[LIST_KIND_ROUTES]);
  m_pStore->RegisterGroupCallback(&heard[LIST_KIND_GROUPS]);
  ASSERT_EQ(S_WIQ_OK, m_pStore->LoadFromStorage(&m_Storage));
  std::mt19937 random(20261226);
  auto R = [&random](int n) { return (int)(random() % (uint32_t)n); };
  for (int nStep = 0; nStep < 3000 && !HasFatalFailure(); ++nStep) {
    const uint16_t w = (uint16_t)(1 + R(40)), r = (uint16_t)(100 + R(12)),
                   g = (uint16_t)(200 + R(6));
    const uint32_t key = (uint32_t)(1 + R(3));
    std::vector<uint16_t> ids;
    for (int i = R(5); i > 0; --i) ids.push_back((uint16_t)(1 + R(40)));
    switch (R(12)) {
      case 0: {
        CWaypoint x = MakeWaypoint(w, R(6) != 0 ? "W" + std::to_string(R(50)) : "");
        if (R(4) == 0) x.SetRoutePoint();
        m_pStore->AddWaypoint(x);
        break;
      }
      case 1:
        m_pStore->DeleteWaypoint(Id(w));
        break;
      case 2: {
        CWaypointRoute x = MakeRoute(r, "R" + std::to_string(R(8)), ids, R(3) == 0);
        if (R(3) == 0)
          m_pStore->ReplaceRoute(x, Id((uint16_t)(100 + R(12))));
        else
          m_pStore->AddRoute(x);
        break;
      }
      case 3:
        m_pStore->DeleteRoute(Id(r));
        break;
      case 4: {
        CWaypointRoute x;
        if (m_pStore->CheckOutRoute(Id(r), &x, key) != S_WIQ_OK) break;
        if (R(2) != 0) x.RemoveWaypointAt((uint32_t)R(4));
        if (R(2) != 0) x.AddWaypoint(Id(w));
        if (R(3) == 0) x.SetActive();
        if (R(4) == 0) x.ClearActive();
        if (R(4) == 0) x.SetName(("R" + std::to_string(R(8))).c_str());
        if (m_pStore->CheckInRoute(x, key) != S_WIQ_OK && R(2) != 0) m_pStore->UnlockRoute(Id(r));
        break;
      }
      case 5: {
        CWaypointGroup x = MakeGroup(g, "G" + std::to_string(R(8)), ids);
        m_pStore->AddGroup(x);
        break;
      }
      case 6:
        m_pStore->DeleteGroup(Id(g));
        break;
      case 7: {
        CWaypointGroup x;
        if (m_pStore->CheckOutGroup(Id(g), &x, key) != S_WIQ_OK) break;
        if (R(2) != 0) x.RemoveWaypoint(Id((uint16_t)(1 + R(40))));
        if (R(2) != 0) x.AddWaypoint(Id(w));
        if (m_pStore->CheckInGroup(x, key) != S_WIQ_OK && R(2) != 0) m_pStore->UnlockGroup(Id(g));
        break;
      }
      case 8: {
        CWaypoint x;
        if (m_pStore->CheckOutWaypoint(Id(w), &x, key) != S_WIQ_OK) break;
        x.SetLatLong(R(1000), R(1000));
        if (R(3) == 0) x.SetName(("W" + std::to_string(R(50))).c_str());
        if (m_pStore->CheckInWaypoint(x, key) != S_WIQ_OK) m_pStore->UnlockWaypoint(Id(w));
        break;
      }
      case 9: {
        CWaypoint x;  // a check-out left open for a while
        m_pStore->CheckOutWaypoint(Id(w), &x, key);
        break;
      }
      case 10:
        if (R(40) == 0) {
          // Emptying leaves the records; start the storage afresh with it.
          m_pStore->ClearAll();
          m_Storage.m_Records.clear();
          Flush();
          for (CExistence& e : heard) e.m_Live.clear();
        }
        break;
      default:
        m_pStore->UnlockWaypoint(Id(w));
        m_pStore->UnlockRoute(Id(r));
        m_pStore->UnlockGroup(Id(g));
        break;
    }
    CheckInvariants(nStep);
    if (nStep % 100 != 99) continue;
    CheckStorage(nStep);
    Flush();
    for (int nList : {LIST_KIND_WAYPOINTS, LIST_KIND_ROUTES, LIST_KIND_GROUPS}) {
      const std::vector<WiqGUID> items = All(m_pStore.get(), nList);
      EXPECT_EQ(std::set<WiqGUID>(items.begin(), items.end()), heard[nList].m_Live) << nStep;
      EXPECT_FALSE(heard[nList].m_bBad) << nStep;
    }
  }
  m_pStore->UnregisterWaypointCallback(&heard[LIST_KIND_WAYPOINTS]);
  m_pStore->UnregisterRouteCallback(&heard[LIST_KIND_ROUTES]);
  m_pStore->UnregisterGroupCallback(&heard[LIST_KIND_GROUPS]);
}

}  // namespace
