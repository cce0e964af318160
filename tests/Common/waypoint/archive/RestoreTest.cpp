// Archived groups and routes restored through a waypoint list that refuses
// some changes, on the real store: a refused member add, a refused check-in.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ArchivedWaypointGroup.h"
#include "ArchivedWaypointRoute.h"
#include "LocalWaypointSource.h"
#include "StoreTestHelpers.h"
#include "WaypointResult.h"

namespace {

// The waypoint proxy, refusing to add the identities in m_RefusedAdds and
// refusing every check-in while m_bRefuseCheckIns is set.
class CRefusingWaypointList : public IWaypointList {
 public:
  WIQRESULT GetWaypoint(const WiqGUID& g, CWaypoint* p) override { return P()->GetWaypoint(g, p); }
  WIQRESULT CheckOutWaypoint(const WiqGUID& g, CWaypoint* p, uint32_t k) override {
    return P()->CheckOutWaypoint(g, p, k);
  }
  WIQRESULT CheckInWaypoint(CWaypoint& w, uint32_t k) override {
    if (m_bRefuseCheckIns) return E_WIQ_NAME_IN_USE;
    return P()->CheckInWaypoint(w, k);
  }
  WIQRESULT UnlockWaypoint(const WiqGUID& g) override { return P()->UnlockWaypoint(g); }
  WIQRESULT AddWaypoint(CWaypoint& w) override {
    if (m_RefusedAdds.count(w.GetGUID())) return E_WIQ_NAME_IN_USE;
    return P()->AddWaypoint(w);
  }
  WIQRESULT DeleteWaypoint(const WiqGUID& g) override { return P()->DeleteWaypoint(g); }
  WIQRESULT GetSortedWaypoints(CWaypointSortParameters* s, CGUIDList* l) override {
    return P()->GetSortedWaypoints(s, l);
  }
  WIQRESULT RegisterWaypointCallback(IWaypointItemChange* c) override {
    return P()->RegisterWaypointCallback(c);
  }
  WIQRESULT UnregisterWaypointCallback(IWaypointItemChange* c) override {
    return P()->UnregisterWaypointCallback(c);
  }
  WIQRESULT FindWaypointByName(const char* n, WiqGUID* g) override {
    return P()->FindWaypointByName(n, g);
  }
  WIQRESULT GetWaypointCount(int32_t* p) override { return P()->GetWaypointCount(p); }

  std::set<WiqGUID> m_RefusedAdds;
  bool m_bRefuseCheckIns = false;

 private:
  static IWaypointList* P() { return GetWaypointProxy(); }
};

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetLocalWaypointSource()->ClearAll();
    ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
    ASSERT_EQ(AddWaypoint(2, "B"), S_WIQ_OK);
  }
  void TearDown() override { GetLocalWaypointSource()->ClearAll(); }
  CRefusingWaypointList m_List;
};

TEST_F(RestoreTest, GroupGoesInWithoutAMemberTheStoreRefuses) {
  ASSERT_EQ(AddGroup(1, "Reef", {1, 2}), S_WIQ_OK);
  CArchivedWaypointGroup archived(&m_List, GetWaypointGroupProxy());
  ASSERT_EQ(archived.Load(TestId(3, 1)), S_WIQ_OK);
  GetLocalWaypointSource()->ClearAll();

  m_List.m_RefusedAdds.insert(TestId(1, 2));
  EXPECT_EQ(archived.Restore(nullptr), E_WIQ_ITEM_CHECKED_OUT);  // reported as left out
  CWaypointGroup g;
  ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(TestId(3, 1), &g), S_WIQ_OK);
  EXPECT_EQ(g.GetWaypointCount(), 1u);
  EXPECT_TRUE(g.ContainsWaypoint(TestId(1, 1)));
  CWaypoint w;
  EXPECT_NE(GetWaypointProxy()->GetWaypoint(TestId(1, 2), &w), S_WIQ_OK);
}

TEST_F(RestoreTest, RouteMissingAWaypointTheStoreRefusesIsLeftOutWhole) {
  ASSERT_EQ(AddRoute(1, "Loop", {1, 2, 1}), S_WIQ_OK);
  CArchivedWaypointRoute archived(&m_List, GetWaypointRouteProxy());
  ASSERT_EQ(archived.Load(TestId(2, 1)), S_WIQ_OK);
  ASSERT_EQ(archived.GetWaypoints().size(), 2u);  // distinct waypoints
  GetLocalWaypointSource()->ClearAll();

  m_List.m_RefusedAdds.insert(TestId(1, 2));
  EXPECT_EQ(archived.Restore(nullptr), E_WIQ_ITEM_CHECKED_OUT);
  EXPECT_TRUE(AllRouteIds().empty());
  // Without the refusal the same object restores it.
  m_List.m_RefusedAdds.clear();
  EXPECT_EQ(archived.Restore(nullptr), S_WIQ_OK);
  CWaypointRoute r;
  ASSERT_EQ(GetWaypointRouteProxy()->GetRoute(TestId(2, 1), &r), S_WIQ_OK);
  EXPECT_EQ(r.GetWaypointCount(), 3u);
}

TEST_F(RestoreTest, RefusedCheckInLeavesTheStoredWaypointUnlockedAndUnchanged) {
  ASSERT_EQ(AddRoute(1, "Line", {1, 2}), S_WIQ_OK);
  CArchivedWaypointRoute archived(&m_List, GetWaypointRouteProxy());
  ASSERT_EQ(archived.Load(TestId(2, 1)), S_WIQ_OK);
  archived.GetWaypoints()[0].SetComment("from the card");
  m_List.m_bRefuseCheckIns = true;
  EXPECT_EQ(archived.Restore(nullptr), E_WIQ_ITEM_CHECKED_OUT);
  CWaypoint w;
  ASSERT_EQ(GetWaypointProxy()->CheckOutWaypoint(TestId(1, 1), &w, 0), S_WIQ_OK);  // not locked
  EXPECT_STREQ(w.GetCommentString(), "c1");
  EXPECT_EQ(GetWaypointProxy()->UnlockWaypoint(TestId(1, 1)), S_WIQ_OK);
}

TEST_F(RestoreTest, GroupWhoseMembersAllExistIsUpdatedAndGainsMissingMembers) {
  ASSERT_EQ(AddWaypoint(3, "C"), S_WIQ_OK);
  ASSERT_EQ(AddGroup(1, "Reef", {1, 2}), S_WIQ_OK);
  CArchivedWaypointGroup archived;  // on the store proxies
  ASSERT_EQ(archived.Load(TestId(3, 1)), S_WIQ_OK);
  archived.GetWaypoints()[0].SetComment("archived");
  // The stored group loses member 2 and gains member 3 meanwhile.
  CWaypointGroup g;
  ASSERT_EQ(GetWaypointGroupProxy()->CheckOutGroup(TestId(3, 1), &g, 0), S_WIQ_OK);
  g.RemoveWaypoint(TestId(1, 2));
  g.AddWaypoint(TestId(1, 3));
  ASSERT_EQ(GetWaypointGroupProxy()->CheckInGroup(g, 0), S_WIQ_OK);

  EXPECT_EQ(archived.Restore(nullptr), S_WIQ_OK);
  ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(TestId(3, 1), &g), S_WIQ_OK);
  EXPECT_EQ(g.GetWaypointCount(), 3u);  // its own members and the archived ones
  CWaypoint w;
  ASSERT_EQ(GetWaypointProxy()->GetWaypoint(TestId(1, 1), &w), S_WIQ_OK);
  EXPECT_STREQ(w.GetCommentString(), "archived");
}

}  // namespace
