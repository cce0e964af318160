// The proxies and the windowed sets over the real local store.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DBItem.h"
#include "DataBase.h"
#include "DataBaseService.h"
#include "FakeWaypointSource.h"
#include "GreatCircle.h"
#include "LocalWaypointSource.h"
#include "Mercator.h"
#include "ProxyTestHelpers.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointRouteProxy.h"
#include "WaypointSet.h"

using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::MM_POSITION_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;

namespace {

typedef std::vector<std::string> LOG_T;

// The program's store and data base bind themselves when the program
// starts; the tests set them aside for their own and bind them again after.
struct CProgramServicesAside {
  CProgramServicesAside() {
    SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, nullptr);
    SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, nullptr);
  }
  ~CProgramServicesAside() {
    RegisterLocalWaypointService();
    RegisterDataBaseService();
  }
};

DB_ENVIRONMENT_T QuietEnvironment() {
  DB_ENVIRONMENT_T environment = GetDefaultDBEnvironment();
  environment.bStartTask = 0;
  return environment;
}

// Records the listener's threads as well.
class CThreadListener : public CRecordingListener {
 public:
  void OnItemChanged(const WiqGUID& item, int32_t nChange) override {
    {
      std::lock_guard<std::mutex> lock(m_ThreadMutex);
      m_Threads.insert(std::this_thread::get_id());
    }
    CRecordingListener::OnItemChanged(item, nChange);
  }
  std::set<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(m_ThreadMutex);
    return m_Threads;
  }

 private:
  std::mutex m_ThreadMutex;
  std::set<std::thread::id> m_Threads;
};

class ProxyStoreTest : public ::testing::Test {
 protected:
  void Wait() { ASSERT_TRUE(m_Store.WaitForDelivery(5000)); }
  void Add(uint16_t n, const char* pName, int32_t lat = 0, int32_t lon = 0) {
    CWaypoint w = NamedWaypoint(n, pName, lat, lon);
    ASSERT_EQ(S_WIQ_OK, m_Store.AddWaypoint(w));
  }
  static MM_POSITION_STRUCT_T Mercator(int32_t lat, int32_t lon) {
    MM_POSITION_STRUCT_T mm = {0, 0};
    EXPECT_TRUE(LatLonToMercator(lat, lon, &mm.y, &mm.x));
    return mm;
  }

  CProgramServicesAside m_Aside;
  CDataBase m_DataBase{QuietEnvironment()};
  CDataBaseBinder m_DataBaseBinder{&m_DataBase};
  CLocalWaypointSource m_Store{&m_DataBase};
};

TEST_F(ProxyStoreTest, AProxyBuiltBeforeTheStoreIsBoundConnectsWhenItIs) {
  CWaypointProxy waypoints;
  CWaypointGroupProxy groups;
  CRecordingListener listener;
  waypoints.RegisterWaypointCallback(&listener);
  EXPECT_FALSE(waypoints.IsConnected());
  CSourceBinder binder(&m_Store);
  ASSERT_TRUE(waypoints.IsConnected());
  ASSERT_TRUE(groups.IsConnected());
  EXPECT_NE(waypoints.GetClientId(), groups.GetClientId());
  EXPECT_EQ((LOG_T{"event 2"}), listener.Heard());
  CWaypoint w = NamedWaypoint(1, "Alpha");
  ASSERT_EQ(S_WIQ_OK, waypoints.AddWaypoint(w));
  Wait();
  EXPECT_EQ((LOG_T{"event 2", "item 1 0"}), listener.Heard());
}

TEST_F(ProxyStoreTest, CheckOutKeysAreTheProxysOwn) {
  CSourceBinder binder(&m_Store);
  CWaypointProxy proxy;
  Add(1, "Alpha");
  CWaypoint out;
  ASSERT_EQ(S_WIQ_OK, proxy.CheckOutWaypoint(TestId(1), &out, 77));
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, proxy.CheckOutWaypoint(TestId(1), &out, 77));
  out.SetComment("through the proxy");
  ASSERT_EQ(S_WIQ_OK, proxy.CheckInWaypoint(out, 12));
  CWaypoint stored;
  ASSERT_EQ(S_WIQ_OK, m_Store.GetWaypoint(TestId(1), &stored));
  EXPECT_STREQ("through the proxy", stored.GetCommentString());

  // A check-out made directly on the store with key 0 cannot be checked in
  // through a proxy, but any caller may unlock it.
  ASSERT_EQ(S_WIQ_OK, m_Store.CheckOutWaypoint(TestId(1), &out, 0));
  EXPECT_EQ(E_WIQ_WRONG_CHECKOUT_KEY, proxy.CheckInWaypoint(out, 0));
  EXPECT_EQ(S_WIQ_OK, proxy.UnlockWaypoint(TestId(1)));
  // And the proxy's own check-out needs the proxy's id.
  ASSERT_EQ(S_WIQ_OK, proxy.CheckOutWaypoint(TestId(1), &out, 0));
  EXPECT_EQ(E_WIQ_WRONG_CHECKOUT_KEY, m_Store.CheckInWaypoint(out, 0));
  EXPECT_EQ(S_WIQ_OK, m_Store.CheckInWaypoint(out, proxy.GetClientId()));
}

TEST_F(ProxyStoreTest, ARouteAddedOnTheStoreIsHeardThroughTheRouteProxy) {
  CSourceBinder binder(&m_Store);
  CWaypointRouteProxy routes;
  CThreadListener listener;
  ASSERT_EQ(S_WIQ_OK, routes.RegisterRouteCallback(&listener));
  Add(1, "Alpha");
  Add(2, "Bravo");
  CWaypointRoute route(false);
  route.SetGUID(TestId(10));
  route.SetName("Home");
  route.AddWaypoint(TestId(1));
  route.AddWaypoint(TestId(2));
  ASSERT_EQ(S_WIQ_OK, m_Store.AddRoute(route));
  Wait();
  // The store runs a route's addition inside one batch.
  EXPECT_EQ((LOG_T{"event 0", "item 10 0", "event 1"}), listener.Heard());
  // Relays come on the store's own task.
  ASSERT_EQ(1u, listener.Threads().size());
  EXPECT_NE(std::this_thread::get_id(), *listener.Threads().begin());
  WiqGUID found;
  ASSERT_EQ(S_WIQ_OK, routes.FindRouteByName("home", &found));
  EXPECT_EQ(TestId(10), found);
}

TEST_F(ProxyStoreTest, TheOwnGroupIsTheProxysAlone) {
  CSourceBinder binder(&m_Store);
  CWaypointGroupProxy groups;
  CWaypointGroup group;
  ASSERT_EQ(S_WIQ_OK, groups.GetGroup(CWaypointGroupProxy::GetOwnGroupGUID(), &group));
  EXPECT_EQ(0u, group.GetWaypointCount());
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_Store.GetGroup(CWaypointGroupProxy::GetOwnGroupGUID(), &group));
  int32_t n = -1;
  ASSERT_EQ(S_WIQ_OK, groups.GetGroupCount(&n));
  EXPECT_EQ(0, n);
}

TEST_F(ProxyStoreTest, ASetFollowsTheStoreOnItsTask) {
  CSourceBinder binder(&m_Store);
  CWaypointProxy proxy;
  for (uint16_t n = 1; n <= 6; ++n) Add(n, ("W" + std::to_string(n)).c_str());
  Wait();
  CWaypointSet set(SORT_BY_NAME, 3, nullptr, &proxy);
  CSetRecorder recorder(&set);
  set.SetCallback(&recorder);
  ASSERT_EQ(S_WIQ_OK, set.SetCurrentWaypoint(TestId(4), 1));
  WiqGUID current;
  recorder.Clear();

  // The current item deleted: the top moves up, the current item is the
  // entry at the same row below it.
  ASSERT_EQ(S_WIQ_OK, proxy.DeleteWaypoint(TestId(4)));
  Wait();
  EXPECT_EQ((LOG_T{"0 item 4 1"}), recorder.Codes());
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentGUID(&current));
  EXPECT_EQ(TestId(3), current);
  EXPECT_EQ(1u, set.GetRow());
  CWaypoint* p = nullptr;
  ASSERT_EQ(S_WIQ_OK, set.GetFirstWaypoint(&p));
  EXPECT_STREQ("W2", p->GetNameString());

  // A group added on the store is a batch on all three lists: one re-fetch
  // at its end, whatever the item changes inside it.
  recorder.Clear();
  CWaypointGroup group(false);
  group.SetGUID(TestId(20));
  group.SetName("Reef");
  group.AddWaypoint(TestId(1));
  group.AddWaypoint(TestId(2));
  ASSERT_EQ(S_WIQ_OK, m_Store.AddGroup(group));
  Wait();
  EXPECT_EQ((LOG_T{"0 list"}), recorder.Codes());

  // Emptied: the set follows only when told; the store tells nothing for
  // ClearAll, so the client refreshes.
  ASSERT_EQ(S_WIQ_OK, m_Store.ClearAll());
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  EXPECT_EQ(0u, set.GetCount());
}

TEST_F(ProxyStoreTest, RangesFromAFixedPositionFollowTheStoresRangeOrder) {
  CSourceBinder binder(&m_Store);
  CWaypointProxy proxy;
  Add(1, "Far", 30000000, 0);     // 3 degrees north
  Add(2, "Near", 10000000, 0);    // 1 degree north
  Add(3, "Middle", 0, 20000000);  // 2 degrees east
  const MM_POSITION_STRUCT_T reference = Mercator(0, 0);
  CWaypointSet set(reference, 5, &proxy);
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  std::vector<std::string> names;
  std::vector<int32_t> ranges;
  for (int i = 0; i < 3; ++i) {
    CWaypoint* p = nullptr;
    bool bHasRange = false;
    int32_t nRange = 0;
    uint16_t nBearing = 0;
    ASSERT_EQ(S_WIQ_OK, set.GetCurrentWaypoint(&p, &bHasRange, &nRange, &nBearing));
    ASSERT_TRUE(bHasRange);
    names.push_back(p->GetNameString());
    ranges.push_back(nRange);
    // The same as the great-circle functions from the reference point.
    PACKED_POSITION_STRUCT_T from;
    MercatorToLatLon(reference.y, reference.x, &from.latitude, &from.longitude);
    uint16_t nExpectedBearing = 0;
    int32_t nExpectedRange = 0;
    RangeBearing(from, PACKED_POSITION_STRUCT_T{p->GetLatitude(), p->GetLongitude()},
                 &nExpectedBearing, &nExpectedRange);
    EXPECT_EQ(nExpectedRange, nRange);
    EXPECT_EQ(nExpectedBearing, nBearing);
    set.MoveNext();
  }
  EXPECT_EQ((LOG_T{"Near", "Middle", "Far"}), names);
  EXPECT_NEAR(111120, ranges[0], 2);
  EXPECT_NEAR(222240, ranges[1], 4);
  EXPECT_NEAR(333360, ranges[2], 6);
}

TEST_F(ProxyStoreTest, AStoreUnboundWhileASetFollowsItEmptiesTheSet) {
  CWaypointProxy proxy;
  CWaypointSet set(SORT_BY_NAME, 3, nullptr, &proxy);
  {
    CSourceBinder binder(&m_Store);
    Add(1, "Alpha");
    Wait();
    ASSERT_EQ(S_WIQ_OK, set.Refresh());
    EXPECT_EQ(1u, set.GetCount());
  }
  EXPECT_EQ(0u, set.GetCount());
  Add(2, "Bravo");  // the proxy no longer listens
  Wait();
  EXPECT_EQ(0u, set.GetCount());
  CSourceBinder binder(&m_Store);
  EXPECT_EQ(2u, set.GetCount());
}

}  // namespace
