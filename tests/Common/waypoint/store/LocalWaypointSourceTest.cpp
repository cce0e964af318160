// The local waypoint store: limits, check-out keys, default names and
// stamps, the active-route rule, the stored items' hooks, notifications,
// the service binding.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "IServiceManager.h"
#include "StoreTestHelpers.h"

namespace {

class StoreTest : public StoreFixture {};

// ------------------------------------------------------------------ limits

TEST_F(StoreTest, WaypointListHoldsAThousandAndTestsCapacityBeforeIdentity) {
  AddWaypoints(1, 1000);
  EXPECT_EQ(1000, WaypointCount());
  CWaypoint extra = MakeWaypoint(1001, "Extra");
  EXPECT_EQ(E_WIQ_LIST_FULL, m_pStore->AddWaypoint(extra));
  CWaypoint again = MakeWaypoint(5, "Again");  // an identity already stored
  EXPECT_EQ(E_WIQ_LIST_FULL, m_pStore->AddWaypoint(again));
  EXPECT_EQ(1000, WaypointCount());
}

TEST_F(StoreTest, GroupAndRouteListsHoldAHundred) {
  for (uint16_t i = 0; i < 100; ++i) {
    CWaypointGroup g = MakeGroup(100 + i, "G" + std::to_string(i), {});
    ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g));
    CWaypointRoute r = MakeRoute(300 + i, "R" + std::to_string(i), {});
    ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  }
  CWaypointGroup g = MakeGroup(250, "One more", {});
  EXPECT_EQ(E_WIQ_LIST_FULL, m_pStore->AddGroup(g));
  CWaypointRoute r = MakeRoute(450, "One more", {});
  EXPECT_EQ(E_WIQ_LIST_FULL, m_pStore->AddRoute(r));
  EXPECT_EQ(100, GroupCount());
  EXPECT_EQ(100, RouteCount());
}

TEST_F(StoreTest, ItemsOfOneListNeedDistinctIdentitiesAndNames) {
  CWaypoint a = MakeWaypoint(1, "Buoy");
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(a));
  CWaypoint sameId = MakeWaypoint(1, "Other");
  EXPECT_EQ(E_WIQ_ITEM_EXISTS, m_pStore->AddWaypoint(sameId));
  CWaypoint sameName = MakeWaypoint(2, "BUOY");
  EXPECT_EQ(E_WIQ_NAME_IN_USE, m_pStore->AddWaypoint(sameName));
  // Names are per list: a group may share a waypoint's name.
  CWaypointGroup g = MakeGroup(3, "buoy", {});
  EXPECT_EQ(S_WIQ_OK, m_pStore->AddGroup(g));
  WiqGUID found;
  EXPECT_EQ(S_WIQ_OK, m_pStore->FindWaypointByName("bUoY", &found));
  EXPECT_EQ(Id(1), found);
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->FindWaypointByName("Buoy2", &found));
}

TEST_F(StoreTest, EmptyStoreCountsZeroAndAnswersEveryPageEmpty) {
  EXPECT_EQ(0, WaypointCount());
  CWaypointSortParameters p;
  CGUIDList out;
  out.AddTail(Id(9));
  for (int32_t key : {0, 1, 3, 7, 42}) {
    p.SetSortKey(key);
    EXPECT_EQ(S_WIQ_OK, m_pStore->GetSortedWaypoints(&p, &out)) << key;
    EXPECT_EQ(0u, out.GetCount());
  }
}

// --------------------------------------------------------- check-out keys

TEST_F(StoreTest, CheckOutKeysAndUnlock) {
  AddWaypoints(1, 1);
  const uint32_t key = m_pStore->NewClientId();
  CWaypoint w;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(1), &w, key));
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, m_pStore->CheckOutWaypoint(Id(1), &w, key));
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, m_pStore->DeleteWaypoint(Id(1)));
  CWaypoint read;
  EXPECT_EQ(S_WIQ_OK, m_pStore->GetWaypoint(Id(1), &read));  // reading still works
  w.SetComment("changed");
  EXPECT_EQ(E_WIQ_WRONG_CHECKOUT_KEY, m_pStore->CheckInWaypoint(w, key + 1));
  EXPECT_EQ(S_WIQ_OK, m_pStore->UnlockWaypoint(Id(1)));  // any caller may unlock
  EXPECT_EQ(E_WIQ_ITEM_NOT_CHECKED_OUT, m_pStore->CheckInWaypoint(w, key));
  EXPECT_EQ(E_WIQ_ITEM_NOT_CHECKED_OUT, m_pStore->UnlockWaypoint(Id(1)));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->UnlockWaypoint(Id(2)));
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(1), &w, key));
  w.SetComment("changed");
  EXPECT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(w, key));
  EXPECT_STREQ("changed", Stored(1).GetCommentString());
  // The check-in ended the check-out.
  EXPECT_EQ(S_WIQ_OK, m_pStore->DeleteWaypoint(Id(1)));
}

TEST_F(StoreTest, RefusedCheckInKeepsTheItemCheckedOutWithItsOldContents) {
  AddWaypoints(1, 2);  // WP1, WP2
  CWaypoint w;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(1), &w, 7));
  w.SetName("wp2");
  EXPECT_EQ(E_WIQ_NAME_IN_USE, m_pStore->CheckInWaypoint(w, 7));
  EXPECT_STREQ("WP1", Stored(1).GetNameString());
  CWaypoint again;
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, m_pStore->CheckOutWaypoint(Id(1), &again, 7));
  Flush();
  CRecorder heard(LIST_KIND_WAYPOINTS);
  m_pStore->RegisterWaypointCallback(&heard);
  EXPECT_EQ(S_WIQ_OK, m_pStore->UnlockWaypoint(Id(1)));
  Flush();
  EXPECT_EQ(std::vector<HEARD_T>({{0, false, ITEM_UNLOCKED, Id(1)}}), heard.Heard());
  m_pStore->UnregisterWaypointCallback(&heard);
}

TEST_F(StoreTest, ClientIdsAreUniqueAcrossThreads) {
  std::vector<uint32_t> ids[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) ids[t].push_back(m_pStore->NewClientId());
    });
  for (std::thread& t : threads) t.join();
  std::set<uint32_t> all;
  for (auto& v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(2000u, all.size());
  EXPECT_EQ(1u, *all.begin());
  EXPECT_EQ(2000u, *all.rbegin());
}

// ------------------------------------------------- default names, stamps

TEST_F(StoreTest, DefaultNamesSkipTakenNamesInAnyCase) {
  CWaypoint taken1 = MakeWaypoint(1, "WAYPOINT 1");
  CWaypoint taken2 = MakeWaypoint(2, "waypoint 2");
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(taken1));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(taken2));
  CWaypoint unnamed = MakeWaypoint(3, "");
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(unnamed));
  EXPECT_STREQ("Waypoint 3", unnamed.GetNameString());  // the caller's object too
  EXPECT_STREQ("Waypoint 3", Stored(3).GetNameString());
  // A check-in without a name gets the next default name.
  CWaypoint w;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(1), &w, 1));
  w.SetName("");
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(w, 1));
  EXPECT_STREQ("Waypoint 4", Stored(1).GetNameString());

  CWaypointRoute r1 = MakeRoute(10, "Route 1", {}), r2 = MakeRoute(11, "route 2", {});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r1));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r2));
  char name[17];
  EXPECT_EQ(S_WIQ_OK, m_pStore->GetNewRouteName(name));
  EXPECT_STREQ("Route 3", name);
  EXPECT_EQ(S_WIQ_OK, m_pStore->GetNewRouteName(name));
  EXPECT_STREQ("Route 4", name);
  EXPECT_EQ(S_WIQ_OK, m_pStore->GetNewGroupName(name));
  EXPECT_STREQ("Group 1", name);
}

TEST_F(StoreTest, ADefaultNameIsNeverOneAnItemWithoutIdentityHolds) {
  CWaypoint zero = MakeWaypoint(0, "Waypoint 1");
  zero.SetGUID(WiqGUID());
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(zero));
  CWaypoint unnamed = MakeWaypoint(5, "");
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(unnamed));
  EXPECT_STREQ("Waypoint 2", unnamed.GetNameString());
}

TEST_F(StoreTest, StampsComeFromTheDataBaseOrAreZero) {
  // No date or time in the data base: a stamp is 0.
  CWaypoint unstamped = MakeWaypoint(1, "A");
  unstamped.SetDate(0);
  unstamped.SetTime(0);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(unstamped));
  EXPECT_EQ(0, unstamped.GetDate());

  CDBTransportData source;
  INSTRUMENT_DATA_ITEMS::DATE_T date;
  date.SetDBIndex(DATABASE::DB_DATE);
  date.SetValue(20000);
  date.SetTransportData(source);
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&date, 0));
  INSTRUMENT_DATA_ITEMS::TIME_T time;
  time.SetDBIndex(DATABASE::DB_TIME);
  time.SetValue(123456789u);  // 1e-4 s
  time.SetTransportData(source);
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&time, 0));

  CWaypoint fresh = MakeWaypoint(2, "B");
  fresh.SetDate(0);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(fresh));
  EXPECT_EQ(20000, Stored(2).GetDate());
  EXPECT_EQ(12345u, Stored(2).GetTime());
  CWaypoint dated = MakeWaypoint(3, "C");  // date 1, time 0: kept
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(dated));
  EXPECT_EQ(1, Stored(3).GetDate());

  CWaypoint w;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(3), &w, 1));
  w.SetDate(5);
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(w, 1));  // same position: kept
  EXPECT_EQ(5, Stored(3).GetDate());
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(3), &w, 1));
  w.SetLatLong(100, 200);
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(w, 1));  // moved: stamped
  EXPECT_EQ(20000, Stored(3).GetDate());
  EXPECT_EQ(20000, w.GetDate());
}

// ------------------------------------------------------- the stored items

TEST_F(StoreTest, RouteThroughOneWaypointTwiceHoldsItOnce) {
  AddWaypoints(1, 2);
  CWaypointRoute r = MakeRoute(10, "R", {1, 2, 1});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  EXPECT_EQ(Ids({10}), RoutesOf(1));
  EXPECT_EQ(Ids({10}), RoutesOf(2));
  EXPECT_EQ(E_WIQ_ITEM_IN_USE, m_pStore->DeleteWaypoint(Id(1)));
  ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteRoute(Id(10)));
  EXPECT_TRUE(RoutesOf(1).empty());
  EXPECT_EQ(S_WIQ_OK, m_pStore->DeleteWaypoint(Id(1)));
}

TEST_F(StoreTest, RouteWaypointsMustBeStoredAndFree) {
  AddWaypoints(1, 2);
  CWaypointRoute missing = MakeRoute(10, "R", {1, 3});
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->AddRoute(missing));
  CWaypoint w;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(2), &w, 5));
  CWaypointRoute locked = MakeRoute(10, "R", {1, 2});
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, m_pStore->AddRoute(locked));
  // Nothing was left checked out or changed by the refused adds.
  EXPECT_TRUE(RoutesOf(1).empty());
  EXPECT_EQ(S_WIQ_OK, m_pStore->DeleteWaypoint(Id(1)));
  EXPECT_EQ(0, RouteCount());
}

TEST_F(StoreTest, RouteCheckInMovesMembershipsAndDeletesLostRoutePoints) {
  AddWaypoints(1, 2);  // A = 1, B = 2
  CWaypoint e = MakeWaypoint(3, "E");
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(e));
  CWaypoint point = MakeWaypoint(4, "Point");
  point.SetRoutePoint();
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(point));
  CWaypointRoute r = MakeRoute(10, "R", {1, 2, 4});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  CWaypointRoute other = MakeRoute(11, "Other", {4, 1});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(other));

  CWaypointRoute edit;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutRoute(Id(10), &edit, 9));
  edit.ReplaceWaypointAt(1, Id(3));  // B -> E
  edit.RemoveWaypointAt(2);          // the route point leaves this route
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInRoute(edit, 9));
  EXPECT_TRUE(RoutesOf(2).empty());  // B stays, free
  EXPECT_EQ(Ids({10}), RoutesOf(3));
  EXPECT_EQ(Ids({11}), RoutesOf(4));  // still held by the other route
  ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteRoute(Id(11)));
  CWaypoint gone;
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->GetWaypoint(Id(4), &gone));
  EXPECT_EQ(Ids({10}), RoutesOf(1));
}

TEST_F(StoreTest, RoutePointInAGroupLeavesItWhenItsLastRouteGoes) {
  CWaypoint point = MakeWaypoint(4, "Point");
  point.SetRoutePoint();
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(point));
  CWaypointGroup g = MakeGroup(20, "G", {4});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g));
  CWaypointRoute r = MakeRoute(10, "R", {4});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteRoute(Id(10)));
  CWaypoint gone;
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->GetWaypoint(Id(4), &gone));
  CWaypointGroup after;
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetGroup(Id(20), &after));
  EXPECT_EQ(0u, after.GetWaypointCount());
}

TEST_F(StoreTest, RoutePointRuleNeverCancelsAnotherClientsCheckOut) {
  CWaypoint point = MakeWaypoint(4, "Point");
  point.SetRoutePoint();
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(point));
  CWaypointGroup g = MakeGroup(20, "G", {4});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g));
  CWaypointRoute r = MakeRoute(10, "R", {4});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  CWaypointGroup held;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutGroup(Id(20), &held, 33));
  ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteRoute(Id(10)));
  // The client's check-out stands, so the point stays in its group.
  EXPECT_EQ(Ids({20}), GroupsOf(4));
  held.SetComment("mine");
  EXPECT_EQ(S_WIQ_OK, m_pStore->CheckInGroup(held, 33));
}

TEST_F(StoreTest, GroupsKeepEveryWaypointInAtMostOne) {
  AddWaypoints(1, 3);
  CWaypointGroup g1 = MakeGroup(20, "G1", {1, 2});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g1));
  EXPECT_EQ(Ids({20}), GroupsOf(1));
  EXPECT_EQ(E_WIQ_ITEM_IN_USE, m_pStore->DeleteWaypoint(Id(2)));

  CWaypointGroup g2 = MakeGroup(21, "G2", {3, 2});
  EXPECT_EQ(E_WIQ_WAYPOINT_ALREADY_GROUPED, m_pStore->AddGroup(g2));
  EXPECT_TRUE(GroupsOf(3).empty());  // unchanged, and not left checked out
  EXPECT_EQ(S_WIQ_OK, m_pStore->DeleteWaypoint(Id(3)));
  AddWaypoints(3, 1);

  CWaypointGroup edit;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutGroup(Id(20), &edit, 4));
  edit.RemoveWaypoint(Id(1));
  edit.AddWaypoint(Id(3));
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInGroup(edit, 4));
  EXPECT_TRUE(GroupsOf(1).empty());
  EXPECT_EQ(Ids({20}), GroupsOf(3));

  ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteGroup(Id(20)));
  EXPECT_TRUE(GroupsOf(2).empty());
  EXPECT_TRUE(GroupsOf(3).empty());
  EXPECT_EQ(3, WaypointCount());
}

TEST_F(StoreTest, GroupWithACheckedOutMemberIsRefused) {
  AddWaypoints(1, 2);
  CWaypoint w;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(2), &w, 12));
  CWaypointGroup g = MakeGroup(20, "G", {1, 2});
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, m_pStore->AddGroup(g));
  EXPECT_TRUE(GroupsOf(1).empty());
  EXPECT_EQ(0, GroupCount());
  // The client's own check-in still works: its key was not disturbed.
  EXPECT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(w, 12));
}

TEST_F(StoreTest, ClientCheckInCannotChangeMemberships) {
  AddWaypoints(1, 1);
  CWaypointGroup g = MakeGroup(20, "G", {1});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g));
  CWaypoint w;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(1), &w, 3));
  w.ClearMemberships();
  w.GetRouteSet().insert(Id(99));
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(w, 3));
  EXPECT_EQ(Ids({20}), GroupsOf(1));
  EXPECT_TRUE(RoutesOf(1).empty());
  // An added waypoint starts without memberships, whatever its copy says.
  CWaypoint claimed = MakeWaypoint(2, "Claimed");
  claimed.GetGroupSet().insert(Id(20));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(claimed));
  EXPECT_TRUE(GroupsOf(2).empty());
  EXPECT_EQ(S_WIQ_OK, m_pStore->DeleteWaypoint(Id(2)));
}

TEST_F(StoreTest, RouteFetchComputesLegsWithoutAnOwnPosition) {
  CWaypoint a = MakeWaypoint(1, "A", 0, 0), b = MakeWaypoint(2, "B", 0, 10000000),
            c = MakeWaypoint(3, "C", 10000000, 10000000);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(a));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(b));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(c));
  CWaypointRoute r = MakeRoute(10, "R", {1, 2, 3});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  CWaypointRoute got;
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetRoute(Id(10), &got));
  ASSERT_EQ(3u, got.GetLegCount());
  ROUTE_LEG_T l0, l1, l2;
  got.GetLegAt(0, &l0);
  got.GetLegAt(1, &l1);
  got.GetLegAt(2, &l2);
  EXPECT_EQ(0u, l0.length);
  EXPECT_EQ(0u, l0.distance);
  EXPECT_NEAR(111195.0, l1.length, 200.0);  // one degree on the nautical-mile sphere
  int32_t total = 0;
  got.GetTotalLength(&total);
  EXPECT_EQ((int32_t)(l1.length + l2.length), total);
  EXPECT_EQ((uint32_t)total, l2.distance);
  int32_t lat = -1, lon = -1;
  got.GetEndPosition(&lat, &lon);
  EXPECT_EQ(10000000, lat);
}

TEST_F(StoreTest, RouteLegsCountFromTheOwnPosition) {
  CWaypoint a = MakeWaypoint(1, "A", 0, 0), b = MakeWaypoint(2, "B", 0, 10000000);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(a));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(b));
  CWaypointRoute r = MakeRoute(10, "R", {1, 2});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  INSTRUMENT_DATA_ITEMS::POSITION_T own;
  own.SetDBIndex(DATABASE::DB_POSITION);
  own.SetValue(PACKED_POSITION_STRUCT_T{-10000000, 0});  // one degree south of A
  own.SetTransportData(CDBTransportData());
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&own, 0));
  CWaypointRoute got;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutRoute(Id(10), &got, 1));  // a check-out computes too
  ROUTE_LEG_T l0, l1;
  ASSERT_EQ(S_WIQ_OK, got.GetLegAt(0, &l0));
  ASSERT_EQ(S_WIQ_OK, got.GetLegAt(1, &l1));
  EXPECT_NEAR(111195.0, l0.length, 200.0);
  EXPECT_EQ(l0.length, l0.distance);
  int32_t total = 0;
  got.GetTotalLength(&total);
  EXPECT_EQ((uint32_t)total, l1.length);  // the first leg is not part of the length
  EXPECT_EQ(l0.length + l1.length, l1.distance);
  EXPECT_EQ(S_WIQ_OK, m_pStore->UnlockRoute(Id(10)));
}

// ------------------------------------------------------------ active route

TEST_F(StoreTest, ASecondActiveRouteReplacesTheFirstEvenAtTheLimit) {
  for (uint16_t i = 0; i < 99; ++i) {
    CWaypointRoute r = MakeRoute(300 + i, "R" + std::to_string(i), {});
    ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  }
  CWaypointRoute first = MakeRoute(10, "Active", {}, true);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(first));
  ASSERT_EQ(100, RouteCount());
  CWaypointRoute second = MakeRoute(11, "ACTIVE", {}, true);  // may take the old name
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(second));
  EXPECT_EQ(100, RouteCount());
  WiqGUID active;
  ASSERT_TRUE(m_pStore->GetActiveRoute(&active));
  EXPECT_EQ(Id(11), active);
  CWaypointRoute gone;
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->GetRoute(Id(10), &gone));
  // An inactive route still finds the list full.
  CWaypointRoute third = MakeRoute(12, "Third", {});
  EXPECT_EQ(E_WIQ_LIST_FULL, m_pStore->AddRoute(third));
}

TEST_F(StoreTest, AnActiveRouteThatCannotReplaceTheRecordedOneIsRefused) {
  CWaypointRoute first = MakeRoute(10, "Active", {}, true);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(first));
  CWaypointRoute held;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutRoute(Id(10), &held, 8));
  CWaypointRoute second = MakeRoute(11, "Active", {}, true);
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, m_pStore->AddRoute(second));
  EXPECT_EQ(1, RouteCount());
  WiqGUID active;
  ASSERT_TRUE(m_pStore->GetActiveRoute(&active));
  EXPECT_EQ(Id(10), active);
  // The same for a check-in that makes another route active.
  CWaypointRoute plain = MakeRoute(12, "Plain", {});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(plain));
  CWaypointRoute edit;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutRoute(Id(12), &edit, 8));
  edit.SetActive();
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, m_pStore->CheckInRoute(edit, 8));
  CWaypointRoute stored;
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetRoute(Id(12), &stored));
  EXPECT_FALSE(stored.IsActive());
}

TEST_F(StoreTest, ACheckInThatMakesARouteActiveDeletesTheRecordedOne) {
  AddWaypoints(1, 2);
  CWaypointRoute first = MakeRoute(10, "Leg", {1}, true);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(first));
  CWaypointRoute second = MakeRoute(11, "Other", {1, 2});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(second));
  CWaypointRoute edit;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutRoute(Id(11), &edit, 3));
  edit.SetActive();
  edit.SetName("LEG");  // the name of the route it replaces is free
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInRoute(edit, 3));
  WiqGUID active;
  ASSERT_TRUE(m_pStore->GetActiveRoute(&active));
  EXPECT_EQ(Id(11), active);
  EXPECT_EQ(1, RouteCount());
  EXPECT_EQ(Ids({11}), RoutesOf(1));
  // Replacing the active route by a new active one leaves one route.
  CWaypointRoute third = MakeRoute(12, "Third", {2}, true);
  ASSERT_EQ(S_WIQ_OK, m_pStore->ReplaceRoute(third, Id(11)));
  EXPECT_EQ(1, RouteCount());
  ASSERT_TRUE(m_pStore->GetActiveRoute(&active));
  EXPECT_EQ(Id(12), active);
  EXPECT_TRUE(RoutesOf(1).empty());
}

TEST_F(StoreTest, AGroupWithACheckedOutMemberCannotBeDeleted) {
  AddWaypoints(1, 2);
  CWaypointGroup g = MakeGroup(20, "G", {1, 2});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g));
  CWaypoint w;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(2), &w, 6));
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, m_pStore->DeleteGroup(Id(20)));
  EXPECT_EQ(Ids({20}), GroupsOf(1));  // nothing changed
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(w, 6));
  EXPECT_EQ(S_WIQ_OK, m_pStore->DeleteGroup(Id(20)));
  EXPECT_TRUE(GroupsOf(1).empty());
}

TEST_F(StoreTest, CheckingInTheActiveRouteInactiveDropsTheRecord) {
  CWaypointRoute first = MakeRoute(10, "First", {}, true);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(first));
  CWaypointRoute edit;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutRoute(Id(10), &edit, 2));
  edit.ClearActive();
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInRoute(edit, 2));
  EXPECT_FALSE(m_pStore->GetActiveRoute(nullptr));
  CWaypointRoute second = MakeRoute(11, "Second", {}, true);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(second));
  EXPECT_EQ(2, RouteCount());  // nothing deleted
}

TEST_F(StoreTest, DeletingAnotherRouteKeepsTheRecord) {
  CWaypointRoute active = MakeRoute(10, "Active", {}, true);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(active));
  CWaypointRoute flagged;  // active in its data but never recorded
  CWaypointRoute plain = MakeRoute(11, "Plain", {});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(plain));
  ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteRoute(Id(11)));
  EXPECT_TRUE(m_pStore->GetActiveRoute(nullptr));
  ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteRoute(Id(10)));
  EXPECT_FALSE(m_pStore->GetActiveRoute(nullptr));
  (void)flagged;
}

TEST_F(StoreTest, ReplaceRouteChecksTheOldRouteFirst) {
  for (uint16_t i = 0; i < 100; ++i) {
    CWaypointRoute r = MakeRoute(300 + i, "R" + std::to_string(i), {});
    ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  }
  CWaypointRoute held;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutRoute(Id(300), &held, 5));
  CWaypointRoute replacement = MakeRoute(500, "New", {});
  EXPECT_EQ(E_WIQ_ITEM_CHECKED_OUT, m_pStore->ReplaceRoute(replacement, Id(300)));
  EXPECT_EQ(100, RouteCount());
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->ReplaceRoute(replacement, Id(999)));
  EXPECT_EQ(100, RouteCount());
  ASSERT_EQ(S_WIQ_OK, m_pStore->ReplaceRoute(replacement, Id(301)));  // full list
  EXPECT_EQ(100, RouteCount());
  CWaypointRoute r;
  EXPECT_EQ(S_WIQ_OK, m_pStore->GetRoute(Id(500), &r));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->GetRoute(Id(301), &r));
}

TEST_F(StoreTest, ClearAllEmptiesSilentlyAndForgetsTheActiveRoute) {
  AddWaypoints(1, 3);
  CWaypointRoute active = MakeRoute(10, "Active", {1, 2}, true);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(active));
  CWaypointGroup g = MakeGroup(20, "G", {3});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g));
  Flush();
  CRecorder heard(LIST_KIND_WAYPOINTS);
  m_pStore->RegisterWaypointCallback(&heard);
  ASSERT_EQ(S_WIQ_OK, m_pStore->ClearAll());
  Flush();
  EXPECT_TRUE(heard.Heard().empty());
  EXPECT_EQ(0, WaypointCount());
  EXPECT_EQ(0, RouteCount());
  EXPECT_EQ(0, GroupCount());
  EXPECT_FALSE(m_pStore->GetActiveRoute(nullptr));
  CGUIDList page;
  CWaypointSortParameters p;
  p.SetCount(10);
  EXPECT_EQ(S_WIQ_OK, m_pStore->GetSortedWaypoints(&p, &page));
  EXPECT_EQ(0u, page.GetCount());
  // An open batch is closed, so listeners do not wait for its end for ever.
  m_pStore->BeginUpdate();
  ASSERT_EQ(S_WIQ_OK, m_pStore->ClearAll());
  m_pStore->EndUpdate();  // nothing left to close
  Flush();
  EXPECT_EQ(std::vector<HEARD_T>(
                {{0, true, LIST_BEGIN_UPDATE, WiqGUID()}, {0, true, LIST_END_UPDATE, WiqGUID()}}),
            heard.Heard());
  m_pStore->UnregisterWaypointCallback(&heard);
}

// ------------------------------------------------------------ notifications

TEST_F(StoreTest, AnAddIsHeardOnceOnTheStoresTaskAfterTheCallReturned) {
  CRecorder heard(LIST_KIND_WAYPOINTS);
  m_pStore->RegisterWaypointCallback(&heard);
  m_pStore->RegisterWaypointCallback(&heard);  // kept once
  AddWaypoints(1, 1);
  Flush();
  EXPECT_EQ(std::vector<HEARD_T>({{0, false, ITEM_ADDED, Id(1)}}), heard.Heard());
  ASSERT_EQ(1u, heard.Threads().size());
  EXPECT_NE(std::this_thread::get_id(), *heard.Threads().begin());
  m_pStore->UnregisterWaypointCallback(&heard);
  m_pStore->UnregisterWaypointCallback(&heard);  // not registered: nothing
  AddWaypoints(2, 1);
  Flush();
  EXPECT_EQ(1u, heard.Heard().size());
}

TEST_F(StoreTest, ARouteAddIsHeardAsOneBatchAcrossTheThreeLists) {
  AddWaypoints(1, 2);
  Flush();
  std::vector<HEARD_T> log;
  std::mutex mutex;
  CRecorder w(LIST_KIND_WAYPOINTS, &log, &mutex), r(LIST_KIND_ROUTES, &log, &mutex),
      g(LIST_KIND_GROUPS, &log, &mutex);
  m_pStore->RegisterWaypointCallback(&w);
  m_pStore->RegisterRouteCallback(&r);
  m_pStore->RegisterGroupCallback(&g);
  CWaypointRoute route = MakeRoute(10, "R", {2, 1});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(route));
  Flush();
  const std::vector<HEARD_T> expected = {
      {0, true, LIST_BEGIN_UPDATE, WiqGUID()}, {1, true, LIST_BEGIN_UPDATE, WiqGUID()},
      {2, true, LIST_BEGIN_UPDATE, WiqGUID()}, {0, false, ITEM_MODIFIED, Id(1)},
      {0, false, ITEM_MODIFIED, Id(2)},        {1, false, ITEM_ADDED, Id(10)},
      {0, true, LIST_END_UPDATE, WiqGUID()},   {1, true, LIST_END_UPDATE, WiqGUID()},
      {2, true, LIST_END_UPDATE, WiqGUID()}};
  EXPECT_EQ(expected, r.Heard());
  // A batch the caller opened holds the route's own batch inside it.
  r.Forget();
  m_pStore->BeginUpdate();
  CWaypoint moved;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(1), &moved, 4));
  moved.SetLatLong(5, 5);
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(moved, 4));
  m_pStore->EndUpdate();
  Flush();
  const std::vector<HEARD_T> batch = {
      {0, true, LIST_BEGIN_UPDATE, WiqGUID()}, {1, true, LIST_BEGIN_UPDATE, WiqGUID()},
      {2, true, LIST_BEGIN_UPDATE, WiqGUID()}, {1, false, ITEM_MODIFIED, Id(10)},  // touched
      {0, false, ITEM_MODIFIED, Id(1)},        {0, true, LIST_END_UPDATE, WiqGUID()},
      {1, true, LIST_END_UPDATE, WiqGUID()},   {2, true, LIST_END_UPDATE, WiqGUID()}};
  EXPECT_EQ(batch, r.Heard());
  m_pStore->UnregisterWaypointCallback(&w);
  m_pStore->UnregisterRouteCallback(&r);
  m_pStore->UnregisterGroupCallback(&g);
}

// A listener that reads the store, and unregisters itself after n changes.
class CReadingListener : public IWaypointItemChange {
 public:
  CReadingListener(CLocalWaypointSource* pStore, int nLimit) : m_pStore(pStore), m_nLimit(nLimit) {}
  void OnItemChanged(const WiqGUID& item, int32_t nChange) override {
    ++m_nCalls;
    CWaypoint w;
    if (nChange != ITEM_DELETED && m_pStore->GetWaypoint(item, &w) == S_WIQ_OK) ++m_nReads;
    CWaypointSortParameters p;
    p.SetCount(5);
    CGUIDList page;
    m_pStore->GetSortedWaypoints(&p, &page);
    if (m_nCalls == m_nLimit) m_pStore->UnregisterWaypointCallback(this);
  }
  CLocalWaypointSource* m_pStore;
  int m_nLimit;
  int m_nCalls = 0;
  int m_nReads = 0;
};

TEST_F(StoreTest, ListenerMayReadTheStoreAndUnregisterItself) {
  CReadingListener listener(m_pStore.get(), 3);
  m_pStore->RegisterWaypointCallback(&listener);
  AddWaypoints(1, 200);  // more than the Part's queue ever held
  Flush();
  EXPECT_EQ(3, listener.m_nCalls);
  EXPECT_EQ(3, listener.m_nReads);
}

TEST_F(StoreTest, ManyChangesWithASlowListenerAreHeardOnceInOrder) {
  struct CSlow : public CRecorder {
    CSlow() : CRecorder(LIST_KIND_WAYPOINTS) {}
    void OnItemChanged(const WiqGUID& item, int32_t nChange) override {
      OSS_Delay(1);
      CRecorder::OnItemChanged(item, nChange);
    }
  } slow;
  m_pStore->RegisterWaypointCallback(&slow);
  AddWaypoints(1, 200);
  Flush();
  const std::vector<HEARD_T> heard = slow.Heard();
  ASSERT_EQ(200u, heard.size());
  for (uint16_t i = 0; i < 200; ++i) EXPECT_EQ(Id(i + 1), heard[i].guid);
  m_pStore->UnregisterWaypointCallback(&slow);
}

TEST_F(StoreTest, NothingIsPostedForReadsCheckOutsOrFailures) {
  AddWaypoints(1, 1);
  Flush();
  CRecorder heard(LIST_KIND_WAYPOINTS);
  m_pStore->RegisterWaypointCallback(&heard);
  CWaypoint w;
  m_pStore->GetWaypoint(Id(1), &w);
  m_pStore->CheckOutWaypoint(Id(1), &w, 1);
  m_pStore->DeleteWaypoint(Id(1));  // checked out: refused
  m_pStore->EndUpdate();            // no batch open
  Flush();
  EXPECT_TRUE(heard.Heard().empty());
  m_pStore->UnregisterWaypointCallback(&heard);
}

// ------------------------------------------------------------- the service

TEST(StoreServiceTest, TheStoreIsServiceLocalWaypoint) {
  IServiceManager* pManager = GetServiceManager();
  SERVICE_T* pService = nullptr;
  short present = 0;
  ASSERT_EQ(S_WIQ_OK, pManager->GetService(SERVICE_ID_LOCAL_WAYPOINT, &pService, &present));
  EXPECT_EQ(1, present);
  ISource* pSource = nullptr;
  ASSERT_EQ(S_WIQ_OK, pManager->Attach(pService, &pSource));
  EXPECT_EQ(static_cast<ISource*>(GetLocalWaypointSource()), pSource);
  IWaypointSource* pWaypoints = static_cast<IWaypointSource*>(pSource);
  int32_t n = -1;
  EXPECT_EQ(S_WIQ_OK, pWaypoints->GetWaypointCount(&n));
  EXPECT_EQ(0, n);
  pManager->Detach(pService);
}

}  // namespace
