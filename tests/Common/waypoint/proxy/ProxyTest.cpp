#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DBItem.h"
#include "DataBase.h"
#include "DataBaseService.h"
#include "FakeWaypointSource.h"
#include "ProxyTestHelpers.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointRouteProxy.h"
#include "WaypointSet.h"

using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::MM_POSITION_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::POSITION_T;

namespace {

typedef std::vector<std::string> LOG_T;

// ---------------------------------------------------------------- no source

TEST(ProxyWithoutSource, EveryListOperationFailsAndRegistrationsAreStillKept) {
  CWaypointProxy waypoints;
  CWaypointRouteProxy routes;
  CWaypointGroupProxy groups;
  ASSERT_FALSE(waypoints.IsConnected());

  CWaypoint w;
  CWaypointRoute r;
  CWaypointGroup g;
  CWaypointSortParameters parameters;
  CGUIDList list;
  WiqGUID id = TestId(1);
  int32_t n = 0;
  char name[17];
  const std::vector<std::pair<const char*, std::function<WIQRESULT()>>> calls = {
      {"GetWaypoint", [&] { return waypoints.GetWaypoint(id, &w); }},
      {"CheckOutWaypoint", [&] { return waypoints.CheckOutWaypoint(id, &w, 1); }},
      {"CheckInWaypoint", [&] { return waypoints.CheckInWaypoint(w, 1); }},
      {"UnlockWaypoint", [&] { return waypoints.UnlockWaypoint(id); }},
      {"AddWaypoint", [&] { return waypoints.AddWaypoint(w); }},
      {"DeleteWaypoint", [&] { return waypoints.DeleteWaypoint(id); }},
      {"GetSortedWaypoints", [&] { return waypoints.GetSortedWaypoints(&parameters, &list); }},
      {"FindWaypointByName", [&] { return waypoints.FindWaypointByName("a", &id); }},
      {"GetWaypointCount", [&] { return waypoints.GetWaypointCount(&n); }},
      {"BeginUpdate", [&] { return waypoints.BeginUpdate(); }},
      {"EndUpdate", [&] { return waypoints.EndUpdate(); }},
      {"GetRoute", [&] { return routes.GetRoute(id, &r); }},
      {"CheckOutRoute", [&] { return routes.CheckOutRoute(id, &r, 1); }},
      {"CheckInRoute", [&] { return routes.CheckInRoute(r, 1); }},
      {"UnlockRoute", [&] { return routes.UnlockRoute(id); }},
      {"AddRoute", [&] { return routes.AddRoute(r); }},
      {"DeleteRoute", [&] { return routes.DeleteRoute(id); }},
      {"GetSortedRoutes", [&] { return routes.GetSortedRoutes(&parameters, &list); }},
      {"FindRouteByName", [&] { return routes.FindRouteByName("a", &id); }},
      {"GetNewRouteName", [&] { return routes.GetNewRouteName(name); }},
      {"GetRouteCount", [&] { return routes.GetRouteCount(&n); }},
      {"ReplaceRoute", [&] { return routes.ReplaceRoute(r, id); }},
      {"GetGroup", [&] { return groups.GetGroup(id, &g); }},
      {"GetGroup own", [&] { return groups.GetGroup(CWaypointGroupProxy::GetOwnGroupGUID(), &g); }},
      {"CheckOutGroup", [&] { return groups.CheckOutGroup(id, &g, 1); }},
      {"CheckInGroup", [&] { return groups.CheckInGroup(g, 1); }},
      {"UnlockGroup", [&] { return groups.UnlockGroup(id); }},
      {"AddGroup", [&] { return groups.AddGroup(g); }},
      {"DeleteGroup", [&] { return groups.DeleteGroup(id); }},
      {"GetSortedGroups", [&] { return groups.GetSortedGroups(&parameters, &list); }},
      {"FindGroupByName", [&] { return groups.FindGroupByName("a", &id); }},
      {"GetNewGroupName", [&] { return groups.GetNewGroupName(name); }},
      {"GetGroupCount", [&] { return groups.GetGroupCount(&n); }},
  };
  for (const auto& call : calls) EXPECT_EQ(E_WIQ_FAIL, call.second()) << call.first;

  CRecordingListener listener;
  EXPECT_EQ(S_WIQ_OK, waypoints.RegisterWaypointCallback(&listener));
  EXPECT_EQ(S_WIQ_OK, routes.RegisterRouteCallback(&listener));
  EXPECT_EQ(S_WIQ_OK, groups.RegisterGroupCallback(&listener));
  EXPECT_EQ(S_WIQ_OK, routes.RegisterListener(&listener));
  EXPECT_EQ(S_WIQ_OK, waypoints.UnregisterWaypointCallback(&listener));
  EXPECT_EQ(S_WIQ_OK, routes.UnregisterRouteCallback(&listener));
  EXPECT_EQ(S_WIQ_OK, groups.UnregisterGroupCallback(&listener));
  EXPECT_EQ(S_WIQ_OK, routes.UnregisterListener(&listener));
}

// ---------------------------------------------------------------- with a fake

class ProxyTest : public ::testing::Test {
 protected:
  CFakeWaypointSource m_Source;
  CSourceBinder m_Binder{&m_Source};
};

TEST_F(ProxyTest, CheckOutAndCheckInTravelUnderTheProxysClientId) {
  CWaypointProxy waypoints;
  CWaypointRouteProxy routes;
  CWaypointGroupProxy groups;
  ASSERT_TRUE(waypoints.IsConnected());
  EXPECT_NE(0u, waypoints.GetClientId());
  EXPECT_NE(waypoints.GetClientId(), routes.GetClientId());
  EXPECT_NE(routes.GetClientId(), groups.GetClientId());

  CWaypoint w = NamedWaypoint(1, "Alpha");
  ASSERT_EQ(S_WIQ_OK, waypoints.AddWaypoint(w));
  CWaypoint out;
  ASSERT_EQ(S_WIQ_OK, waypoints.CheckOutWaypoint(TestId(1), &out, 77));
  out.SetComment("changed");
  EXPECT_EQ(S_WIQ_OK, waypoints.CheckInWaypoint(out, 12));
  // Made directly on the source under key 0, a check-out cannot be ended by
  // a check-in through the proxy, whatever key its caller passes.
  ASSERT_EQ(S_WIQ_OK, m_Source.CheckOutWaypoint(TestId(1), &out, 0));
  EXPECT_EQ(E_WIQ_WRONG_CHECKOUT_KEY, waypoints.CheckInWaypoint(out, 0));
  EXPECT_EQ(S_WIQ_OK, waypoints.UnlockWaypoint(TestId(1)));

  CWaypointRoute route(false);
  route.SetGUID(TestId(2));
  ASSERT_EQ(S_WIQ_OK, routes.AddRoute(route));
  CWaypointRoute routeOut;
  ASSERT_EQ(S_WIQ_OK, routes.CheckOutRoute(TestId(2), &routeOut, 5));
  EXPECT_EQ(S_WIQ_OK, routes.CheckInRoute(routeOut, 6));
  ASSERT_EQ(S_WIQ_OK, m_Source.CheckOutRoute(TestId(2), &routeOut, 0));
  EXPECT_EQ(E_WIQ_WRONG_CHECKOUT_KEY, routes.CheckInRoute(routeOut, 0));

  CWaypointGroup group(false);
  group.SetGUID(TestId(3));
  ASSERT_EQ(S_WIQ_OK, groups.AddGroup(group));
  CWaypointGroup groupOut;
  ASSERT_EQ(S_WIQ_OK, groups.CheckOutGroup(TestId(3), &groupOut, 9));
  EXPECT_EQ(S_WIQ_OK, groups.CheckInGroup(groupOut, 10));
  ASSERT_EQ(S_WIQ_OK, m_Source.CheckOutGroup(TestId(3), &groupOut, 0));
  EXPECT_EQ(E_WIQ_WRONG_CHECKOUT_KEY, groups.CheckInGroup(groupOut, 0));

  // A check-out made through one proxy is not ended through another.
  CWaypointProxy other;
  ASSERT_EQ(S_WIQ_OK, waypoints.CheckOutWaypoint(TestId(1), &out, 1));
  EXPECT_EQ(E_WIQ_WRONG_CHECKOUT_KEY, other.CheckInWaypoint(out, 1));
}

TEST_F(ProxyTest, OtherOperationsAreForwardedWithTheirResults) {
  CWaypointProxy waypoints;
  CWaypoint w = NamedWaypoint(4, "Beta");
  ASSERT_EQ(S_WIQ_OK, waypoints.AddWaypoint(w));
  EXPECT_EQ(E_WIQ_ITEM_EXISTS, waypoints.AddWaypoint(w));
  WiqGUID found;
  ASSERT_EQ(S_WIQ_OK, waypoints.FindWaypointByName("BETA", &found));
  EXPECT_EQ(TestId(4), found);
  int32_t n = 0;
  ASSERT_EQ(S_WIQ_OK, waypoints.GetWaypointCount(&n));
  EXPECT_EQ(1, n);
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, waypoints.GetWaypoint(TestId(5), &w));
  EXPECT_EQ(S_WIQ_OK, waypoints.DeleteWaypoint(TestId(4)));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, waypoints.DeleteWaypoint(TestId(4)));
}

TEST_F(ProxyTest, TheGroupProxyAnswersForItsOwnGroup) {
  CWaypointGroupProxy groups;
  const WiqGUID own = CWaypointGroupProxy::GetOwnGroupGUID();
  EXPECT_EQ(WiqGUID(0, 0, 0, 1), own);
  CWaypointGroup out(false);
  out.AddWaypoint(TestId(9));
  out.SetComment("stale");
  ASSERT_EQ(S_WIQ_OK, groups.GetGroup(own, &out));
  EXPECT_EQ(own, out.GetGUID());
  EXPECT_EQ(0u, out.GetWaypointCount());
  EXPECT_STREQ("", out.GetNameString());
  EXPECT_STREQ("", out.GetCommentString());
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_Source.GetGroup(own, &out));

  groups.SetOwnGroupName("My very own group name");
  ASSERT_EQ(S_WIQ_OK, groups.GetGroup(own, &out));
  EXPECT_STREQ("My very own grou", out.GetNameString());  // cut to 16
  groups.SetOwnGroupName(nullptr);
  ASSERT_EQ(S_WIQ_OK, groups.GetGroup(own, &out));
  EXPECT_STREQ("My very own grou", out.GetNameString());
}

TEST_F(ProxyTest, AccessorsGiveOneProxyEach) {
  EXPECT_EQ(GetWaypointProxy(), GetWaypointProxy());
  EXPECT_EQ(GetWaypointRouteProxy(), GetWaypointRouteProxy());
  EXPECT_EQ(GetWaypointGroupProxy(), GetWaypointGroupProxy(nullptr));
  EXPECT_TRUE(GetWaypointProxy()->IsConnected());
  CWaypointGroup out;
  ASSERT_EQ(S_WIQ_OK,
            GetWaypointGroupProxy()->GetGroup(CWaypointGroupProxy::GetOwnGroupGUID(), &out));
  EXPECT_STREQ("", out.GetNameString());
}

TEST_F(ProxyTest, RelaysReachDirectListenersFirstThenListListeners) {
  // The process-wide proxies may be listening too.
  const size_t nBefore = m_Source.ListenerCount(CFakeWaypointSource::ROUTES);
  CWaypointRouteProxy routes;
  LOG_T log;
  CRecordingListener list(&log, "list:");
  CRecordingListener direct(&log, "direct:");
  ASSERT_EQ(S_WIQ_OK, routes.RegisterRouteCallback(&list));
  ASSERT_EQ(S_WIQ_OK, routes.RegisterRouteCallback(&list));  // kept once
  ASSERT_EQ(S_WIQ_OK, routes.RegisterListener(&direct));
  // Not forwarded: the source knows only the proxy.
  EXPECT_EQ(nBefore + 1, m_Source.ListenerCount(CFakeWaypointSource::ROUTES));

  CWaypointRoute route(false);
  route.SetGUID(TestId(7));
  ASSERT_EQ(S_WIQ_OK, m_Source.AddRoute(route));
  m_Source.NotifyEvent(CFakeWaypointSource::ROUTES, LIST_BEGIN_UPDATE);
  EXPECT_EQ((LOG_T{"direct:item 7 0", "list:item 7 0", "direct:event 0", "list:event 0"}), log);

  log.clear();
  ASSERT_EQ(S_WIQ_OK, routes.UnregisterRouteCallback(&list));
  ASSERT_EQ(S_WIQ_OK, m_Source.DeleteRoute(TestId(7)));
  EXPECT_EQ((LOG_T{"direct:item 7 1"}), log);
}

TEST_F(ProxyTest, ListenersOfOneKindHearOnlyTheirList) {
  CWaypointProxy waypoints;
  CWaypointGroupProxy groups;
  CRecordingListener w, g;
  waypoints.RegisterWaypointCallback(&w);
  groups.RegisterGroupCallback(&g);
  CWaypoint waypoint = NamedWaypoint(1, "A");
  m_Source.AddWaypoint(waypoint);
  CWaypointGroup group(false);
  group.SetGUID(TestId(2));
  m_Source.AddGroup(group);
  EXPECT_EQ((LOG_T{"item 1 0"}), w.Heard());
  EXPECT_EQ((LOG_T{"item 2 0"}), g.Heard());
}

TEST_F(ProxyTest, AListenerUnregisteredDuringARelayIsNotCalledAfterwards) {
  CWaypointProxy waypoints;
  LOG_T log;
  CRecordingListener first(&log, "first:");
  CRecordingListener second(&log, "second:");
  waypoints.RegisterWaypointCallback(&first);
  waypoints.RegisterWaypointCallback(&second);
  // The first listener takes the second one out (and itself) while the relay
  // is under way.
  first.m_OnItem = [&] {
    waypoints.UnregisterWaypointCallback(&second);
    waypoints.UnregisterWaypointCallback(&first);
  };
  CWaypoint w = NamedWaypoint(1, "A");
  m_Source.AddWaypoint(w);
  m_Source.DeleteWaypoint(TestId(1));
  EXPECT_EQ((LOG_T{"first:item 1 0"}), log);
}

// ---------------------------------------------------------------- connection

TEST(ProxyConnection, AProxyBuiltBeforeItsSourceConnectsWhenTheSourceIsBound) {
  CWaypointProxy waypoints;
  CWaypointRouteProxy routes;
  CWaypointGroupProxy groups;
  CRecordingListener w, r, g;
  waypoints.RegisterWaypointCallback(&w);
  routes.RegisterListener(&r);
  groups.RegisterGroupCallback(&g);
  ASSERT_FALSE(waypoints.IsConnected());
  CWaypoint out;
  EXPECT_EQ(E_WIQ_FAIL, waypoints.GetWaypoint(TestId(1), &out));

  CFakeWaypointSource source;
  uint32_t nFirstId;
  {
    CSourceBinder binder(&source);
    ASSERT_TRUE(waypoints.IsConnected());
    ASSERT_TRUE(routes.IsConnected());
    ASSERT_TRUE(groups.IsConnected());
    // Each proxy registered with its own list (the process-wide proxies, when
    // built, connect as well).
    const size_t n = source.ListenerCount(CFakeWaypointSource::WAYPOINTS);
    EXPECT_GE(n, 1u);
    EXPECT_EQ(n, source.ListenerCount(CFakeWaypointSource::ROUTES));
    EXPECT_EQ(n, source.ListenerCount(CFakeWaypointSource::GROUPS));
    EXPECT_EQ((LOG_T{"event 2"}), w.Heard());
    EXPECT_EQ((LOG_T{"event 2"}), r.Heard());
    EXPECT_EQ((LOG_T{"event 2"}), g.Heard());
    CWaypoint a = NamedWaypoint(1, "A");
    ASSERT_EQ(S_WIQ_OK, waypoints.AddWaypoint(a));
    EXPECT_EQ(S_WIQ_OK, waypoints.GetWaypoint(TestId(1), &out));
    nFirstId = waypoints.GetClientId();
    ASSERT_EQ(S_WIQ_OK, waypoints.CheckOutWaypoint(TestId(1), &out, 0));
  }
  // Unbound: the proxies let the source go and tell their listeners.
  EXPECT_FALSE(waypoints.IsConnected());
  EXPECT_FALSE(groups.IsConnected());
  EXPECT_EQ(0u, source.ListenerCount(CFakeWaypointSource::WAYPOINTS));
  EXPECT_EQ(0u, source.ListenerCount(CFakeWaypointSource::ROUTES));
  EXPECT_EQ((LOG_T{"event 2", "item 1 0", "event 3"}), w.Heard());
  EXPECT_EQ((LOG_T{"event 2", "event 3"}), r.Heard());
  EXPECT_EQ(E_WIQ_FAIL, waypoints.GetWaypoint(TestId(1), &out));

  // Bound again: a new client id, so the old check-out is ended by unlock only.
  CSourceBinder binder(&source);
  ASSERT_TRUE(waypoints.IsConnected());
  EXPECT_NE(nFirstId, waypoints.GetClientId());
  EXPECT_EQ(E_WIQ_WRONG_CHECKOUT_KEY, waypoints.CheckInWaypoint(out, 0));
  EXPECT_EQ(S_WIQ_OK, waypoints.UnlockWaypoint(TestId(1)));
}

TEST(ProxyConnection, AProxyBuiltAfterItsSourceIsConnectedAtOnceAndLetsItGoWhenDestroyed) {
  CFakeWaypointSource source;
  CSourceBinder binder(&source);
  {
    CWaypointProxy waypoints;
    CWaypointRouteProxy routes;
    CWaypointGroupProxy groups;
    EXPECT_TRUE(waypoints.IsConnected());
    EXPECT_TRUE(routes.IsConnected());
    EXPECT_TRUE(groups.IsConnected());
    // The process-wide proxies may be connected too.
    EXPECT_GE(source.ListenerCount(CFakeWaypointSource::WAYPOINTS), 1u);
  }
  // Destroyed proxies are registered nowhere: the source no longer calls
  // them, and neither does the service manager when bindings change.
  const size_t nLeft = source.ListenerCount(CFakeWaypointSource::WAYPOINTS);
  CWaypointProxy probe;
  EXPECT_EQ(nLeft + 1, source.ListenerCount(CFakeWaypointSource::WAYPOINTS));
  CWaypoint w = NamedWaypoint(1, "A");
  source.AddWaypoint(w);
  SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, nullptr);
  EXPECT_FALSE(probe.IsConnected());
}

// ---------------------------------------------------------------- own position

// The data base of the program binds itself when the program starts; these
// tests bind one of their own (or none) and put the program's back after.
class ProxyPositionTest : public ::testing::Test {
 protected:
  ProxyPositionTest() { SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, nullptr); }
  ~ProxyPositionTest() override { RegisterDataBaseService(); }

  static DB_ENVIRONMENT_T Environment() {
    DB_ENVIRONMENT_T environment = GetDefaultDBEnvironment();
    environment.bStartTask = 0;
    return environment;
  }
  static CDBTransportData Gps() {
    CDBTransportData source;
    source.SetKind(2);
    return source;
  }
  WIQRESULT DeliverPosition(int32_t lat, int32_t lon) {
    POSITION_T item;
    item.SetDBIndex(DATABASE::DB_POSITION);
    item.SetValue(PACKED_POSITION_STRUCT_T{lat, lon});
    item.SetTransportData(Gps());
    return m_DataBase.SetItem(&item, 0);
  }
  WIQRESULT DeliverMM(int32_t y, int32_t x) {
    MM_POSITION_T item;
    item.SetDBIndex(DATABASE::DB_MM_POSITION);
    item.SetValue(MM_POSITION_STRUCT_T{y, x});
    item.SetTransportData(Gps());
    return m_DataBase.SetItem(&item, 0);
  }

  CDataBase m_DataBase{Environment()};
  CFakeWaypointSource m_Source;
  CSourceBinder m_SourceBinder{&m_Source};
};

TEST_F(ProxyPositionTest, PositionsFollowTheDataBaseBoundAfterTheProxy) {
  CWaypointProxy proxy;
  CWaypointSet set(SORT_BY_NAME, 5, nullptr, &proxy);
  CSetRecorder recorder;
  set.SetCallback(&recorder);
  PACKED_POSITION_STRUCT_T position;
  MM_POSITION_STRUCT_T mm;
  EXPECT_EQ(E_WIQ_FAIL, proxy.GetPosition(&position));
  EXPECT_EQ(E_WIQ_FAIL, proxy.GetMMPosition(&mm));
  EXPECT_FALSE(proxy.IsDataBaseConnected());

  {
    CDataBaseBinder binder(&m_DataBase);
    ASSERT_TRUE(proxy.IsDataBaseConnected());
    ASSERT_EQ(S_WIQ_OK, DeliverPosition(500000000, -1200000000));
    ASSERT_EQ(S_WIQ_OK, proxy.GetPosition(&position));
    EXPECT_EQ(500000000, position.latitude);
    EXPECT_EQ(-1200000000, position.longitude);
    EXPECT_EQ(E_WIQ_FAIL, proxy.GetMMPosition(&mm));
    EXPECT_TRUE(recorder.Codes().empty());  // only the Mercator one is a reference

    ASSERT_EQ(S_WIQ_OK, DeliverMM(1000, -2000));
    ASSERT_EQ(S_WIQ_OK, proxy.GetMMPosition(&mm));
    EXPECT_EQ(1000, mm.y);
    EXPECT_EQ(-2000, mm.x);
    ASSERT_EQ(S_WIQ_OK, set.GetReferencePosition(&mm));
    EXPECT_EQ(1000, mm.y);
    EXPECT_EQ((LOG_T{"3"}), recorder.Codes());

    // A set built now starts with the proxy's position.
    CWaypointSet late(SORT_BY_NAME, 5, nullptr, &proxy);
    ASSERT_EQ(S_WIQ_OK, late.GetReferencePosition(&mm));
    EXPECT_EQ(-2000, mm.x);

    // Deleted: every set drops its reference.
    ASSERT_EQ(S_WIQ_OK, m_DataBase.RemoveSourceItem(DATABASE::DB_MM_POSITION, Gps()));
    EXPECT_EQ(E_WIQ_FAIL, proxy.GetMMPosition(&mm));
    EXPECT_EQ(E_WIQ_FAIL, set.GetReferencePosition(&mm));
    EXPECT_EQ(E_WIQ_FAIL, late.GetReferencePosition(&mm));
    EXPECT_EQ((LOG_T{"3", "3"}), recorder.Codes());
    EXPECT_EQ(S_WIQ_OK, proxy.GetPosition(&position));

    ASSERT_EQ(S_WIQ_OK, m_DataBase.RemoveSourceItem(DATABASE::DB_POSITION, Gps()));
    EXPECT_EQ(E_WIQ_FAIL, proxy.GetPosition(&position));
    ASSERT_EQ(S_WIQ_OK, DeliverMM(3000, 4000));
    ASSERT_EQ(S_WIQ_OK, set.GetReferencePosition(&mm));
    EXPECT_EQ(3000, mm.y);
  }
  // The data base is gone: so is the own position, and every set's reference.
  EXPECT_FALSE(proxy.IsDataBaseConnected());
  EXPECT_EQ(E_WIQ_FAIL, proxy.GetMMPosition(&mm));
  EXPECT_EQ(E_WIQ_FAIL, set.GetReferencePosition(&mm));
  // Values delivered now do not reach the proxy.
  ASSERT_EQ(S_WIQ_OK, DeliverMM(5000, 6000));
  EXPECT_EQ(E_WIQ_FAIL, proxy.GetMMPosition(&mm));
}

TEST_F(ProxyPositionTest, AProxyConnectingToADataBaseReadsThePositionItHolds) {
  CDataBaseBinder binder(&m_DataBase);
  ASSERT_EQ(S_WIQ_OK, DeliverPosition(100, 200));
  ASSERT_EQ(S_WIQ_OK, DeliverMM(300, 400));
  CWaypointProxy proxy;
  ASSERT_TRUE(proxy.IsDataBaseConnected());
  PACKED_POSITION_STRUCT_T position;
  MM_POSITION_STRUCT_T mm;
  ASSERT_EQ(S_WIQ_OK, proxy.GetPosition(&position));
  EXPECT_EQ(100, position.latitude);
  ASSERT_EQ(S_WIQ_OK, proxy.GetMMPosition(&mm));
  EXPECT_EQ(400, mm.x);
  CWaypointSet set(SORT_BY_NAME, 5, nullptr, &proxy);
  ASSERT_EQ(S_WIQ_OK, set.GetReferencePosition(&mm));
  EXPECT_EQ(300, mm.y);
}

// A data base whose plain position changes while a connecting proxy reads
// the values it holds: as if another thread delivered one just then.
class CBusyDataBase : public CDataBase {
 public:
  explicit CBusyDataBase(const DB_ENVIRONMENT_T& environment) : CDataBase(environment) {}
  WIQRESULT GetItem(uint32_t nIndex, CDBItem* pOut) override {
    if (nIndex == DATABASE::DB_POSITION && m_bDeliverOnRead) {
      m_bDeliverOnRead = false;
      POSITION_T item;
      item.SetDBIndex(DATABASE::DB_POSITION);
      item.SetValue(PACKED_POSITION_STRUCT_T{700, 800});
      CDBTransportData source;
      source.SetKind(2);
      item.SetTransportData(source);
      SetItem(&item, 0);
    }
    return CDataBase::GetItem(nIndex, pOut);
  }
  bool m_bDeliverOnRead = false;
};

// A newer value of one position says nothing about the other: the Mercator
// position the data base holds is still taken when the plain one changes
// while the proxy connects.
TEST_F(ProxyPositionTest, APlainPositionArrivingWhileConnectingKeepsTheHeldMercatorOne) {
  CBusyDataBase dataBase(Environment());
  MM_POSITION_T mmItem;
  mmItem.SetDBIndex(DATABASE::DB_MM_POSITION);
  mmItem.SetValue(MM_POSITION_STRUCT_T{300, 400});
  mmItem.SetTransportData(Gps());
  ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&mmItem, 0));
  dataBase.m_bDeliverOnRead = true;
  CDataBaseBinder binder(&dataBase);
  CWaypointProxy proxy;
  ASSERT_TRUE(proxy.IsDataBaseConnected());
  ASSERT_FALSE(dataBase.m_bDeliverOnRead);
  PACKED_POSITION_STRUCT_T position;
  ASSERT_EQ(S_WIQ_OK, proxy.GetPosition(&position));
  EXPECT_EQ(700, position.latitude);
  MM_POSITION_STRUCT_T mm;
  ASSERT_EQ(S_WIQ_OK, proxy.GetMMPosition(&mm));
  EXPECT_EQ(300, mm.y);
  EXPECT_EQ(400, mm.x);
  CWaypointSet set(SORT_BY_NAME, 5, nullptr, &proxy);
  EXPECT_EQ(S_WIQ_OK, set.GetReferencePosition(&mm));
}

TEST_F(ProxyPositionTest, ADestroyedProxyIsNoLongerCalledByTheDataBase) {
  CDataBaseBinder binder(&m_DataBase);
  {
    CWaypointProxy proxy;
    ASSERT_TRUE(proxy.IsDataBaseConnected());
  }
  // Under ASan a call into the destroyed proxy would be reported.
  EXPECT_EQ(S_WIQ_OK, DeliverMM(1, 2));
  EXPECT_EQ(S_WIQ_OK, m_DataBase.RemoveSourceItem(DATABASE::DB_MM_POSITION, Gps()));
}

}  // namespace
