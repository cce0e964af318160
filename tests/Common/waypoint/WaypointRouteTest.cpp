#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "GUIDList.h"
#include "WaypointResult.h"
#include "WaypointRoute.h"
#include "WaypointTestHelpers.h"

using INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T;

namespace {

const WiqGUID A = Id(0xA);
const WiqGUID B = Id(0xB);
const WiqGUID C = Id(0xC);
const WiqGUID D = Id(0xD);
const WiqGUID E = Id(0xE);
const WiqGUID F = Id(0xF);
const WiqGUID X = Id(0x99);

std::vector<WiqGUID> WaypointsOf(const CWaypointRoute& route) {
  std::vector<WiqGUID> out;
  for (uint32_t i = 0; i < route.GetWaypointCount(); ++i) {
    WiqGUID g;
    route.GetWaypointAt(i, &g);
    out.push_back(g);
  }
  return out;
}

// A route holding exactly these waypoints (as a record would give them) with
// the given current index.
CWaypointRoute MakeRoute(const std::vector<WiqGUID>& waypoints, uint32_t nCurrent) {
  BYTES_T b;
  AppendLE16(b, (uint16_t)nCurrent);
  b.push_back(0);
  b.push_back(0);
  AppendLE16(b, (uint16_t)waypoints.size());
  b.push_back(0);
  b.push_back(5);
  for (const WiqGUID& g : waypoints) AppendGUID(b, g);
  CWaypointRoute route;
  CMemorySerialize s(b);
  EXPECT_EQ(S_WIQ_OK, route.Deserialize(&s));
  return route;
}

std::vector<WiqGUID> Fifty() {
  std::vector<WiqGUID> v;
  for (uint16_t i = 0; i < 50; ++i) v.push_back(Id((uint16_t)(0x100 + i)));
  return v;
}

}  // namespace

struct ROUTE_EDIT_CASE_T {
  const char* pLabel;
  std::vector<WiqGUID> before;
  uint32_t nCurrentBefore;
  std::function<WIQRESULT(CWaypointRoute&)> edit;
  WIQRESULT expectedResult;
  std::vector<WiqGUID> after;
  uint32_t nCurrentAfter;
};
void PrintTo(const ROUTE_EDIT_CASE_T& c, std::ostream* os) { *os << c.pLabel; }

class RouteEdit : public ::testing::TestWithParam<ROUTE_EDIT_CASE_T> {};

TEST_P(RouteEdit, GivesTheListIndexAndResult) {
  const ROUTE_EDIT_CASE_T& c = GetParam();
  CWaypointRoute route = MakeRoute(c.before, c.nCurrentBefore);
  ASSERT_EQ(c.nCurrentBefore, route.GetCurrentWaypointIndex());
  EXPECT_EQ(c.expectedResult, c.edit(route));
  EXPECT_EQ(c.after, WaypointsOf(route));
  EXPECT_EQ(c.nCurrentAfter, route.GetCurrentWaypointIndex());
}

std::vector<WiqGUID> FiftyAnd(const WiqGUID& g) {
  std::vector<WiqGUID> v = Fifty();
  v.push_back(g);
  return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteEdit,
    ::testing::Values(
        // Appending.
        ROUTE_EDIT_CASE_T{"AppendToEmpty",
                          {},
                          0,
                          [](CWaypointRoute& r) { return r.AddWaypoint(A); },
                          S_WIQ_OK,
                          {A},
                          0},
        ROUTE_EDIT_CASE_T{"AppendSameAsLast",
                          {A},
                          0,
                          [](CWaypointRoute& r) { return r.AddWaypoint(A); },
                          E_WIQ_SAME_AS_NEIGHBOUR,
                          {A},
                          0},
        ROUTE_EDIT_CASE_T{"AppendReturning",
                          {A, B},
                          1,
                          [](CWaypointRoute& r) { return r.AddWaypoint(A); },
                          S_WIQ_OK,
                          {A, B, A},
                          1},
        ROUTE_EDIT_CASE_T{"Append51st", Fifty(), 3,
                          [](CWaypointRoute& r) { return r.AddWaypoint(X); }, E_WIQ_ROUTE_FULL,
                          Fifty(), 3},
        ROUTE_EDIT_CASE_T{"Append51stSameAsLastIsFull", Fifty(), 0,
                          [](CWaypointRoute& r) { return r.AddWaypoint(Id(0x100 + 49)); },
                          E_WIQ_ROUTE_FULL, Fifty(), 0},
        // Prepending.
        ROUTE_EDIT_CASE_T{"PrependToEmpty",
                          {},
                          0,
                          [](CWaypointRoute& r) { return r.PrependWaypoint(X); },
                          S_WIQ_OK,
                          {X},
                          0},
        ROUTE_EDIT_CASE_T{"PrependShiftsCurrent",
                          {A, B},
                          1,
                          [](CWaypointRoute& r) { return r.PrependWaypoint(X); },
                          S_WIQ_OK,
                          {X, A, B},
                          2},
        ROUTE_EDIT_CASE_T{"PrependSameAsFirst",
                          {A, B},
                          1,
                          [](CWaypointRoute& r) { return r.PrependWaypoint(A); },
                          E_WIQ_SAME_AS_NEIGHBOUR,
                          {A, B},
                          1},
        ROUTE_EDIT_CASE_T{"PrependAt50", Fifty(), 0,
                          [](CWaypointRoute& r) { return r.PrependWaypoint(X); }, E_WIQ_ROUTE_FULL,
                          Fifty(), 0},
        // Inserting.
        ROUTE_EDIT_CASE_T{"InsertBeforeCurrent",
                          {A, B},
                          1,
                          [](CWaypointRoute& r) { return r.InsertWaypointAfter(0, X); },
                          S_WIQ_OK,
                          {A, X, B},
                          2},
        ROUTE_EDIT_CASE_T{"InsertAfterCurrent",
                          {A, B, E},
                          0,
                          [](CWaypointRoute& r) { return r.InsertWaypointAfter(0, X); },
                          S_WIQ_OK,
                          {A, X, B, E},
                          0},
        ROUTE_EDIT_CASE_T{"InsertPastEndAppends",
                          {A, B},
                          1,
                          [](CWaypointRoute& r) { return r.InsertWaypointAfter(5, X); },
                          S_WIQ_OK,
                          {A, B, X},
                          1},
        ROUTE_EDIT_CASE_T{"InsertIntoEmpty",
                          {},
                          0,
                          [](CWaypointRoute& r) { return r.InsertWaypointAfter(0, X); },
                          S_WIQ_OK,
                          {X},
                          0},
        ROUTE_EDIT_CASE_T{"InsertSameAsBefore",
                          {A, B},
                          0,
                          [](CWaypointRoute& r) { return r.InsertWaypointAfter(0, A); },
                          E_WIQ_SAME_AS_NEIGHBOUR,
                          {A, B},
                          0},
        ROUTE_EDIT_CASE_T{"InsertSameAsAfter",
                          {A, B},
                          0,
                          [](CWaypointRoute& r) { return r.InsertWaypointAfter(0, B); },
                          E_WIQ_SAME_AS_NEIGHBOUR,
                          {A, B},
                          0},
        ROUTE_EDIT_CASE_T{"InsertAppendSameAsLast",
                          {A, B},
                          0,
                          [](CWaypointRoute& r) { return r.InsertWaypointAfter(9, B); },
                          E_WIQ_SAME_AS_NEIGHBOUR,
                          {A, B},
                          0},
        ROUTE_EDIT_CASE_T{"InsertAt50", Fifty(), 0,
                          [](CWaypointRoute& r) { return r.InsertWaypointAfter(0, X); },
                          E_WIQ_ROUTE_FULL, Fifty(), 0},
        // Removing and merging.
        ROUTE_EDIT_CASE_T{"RemoveMergesNeighbours",
                          {A, B, A},
                          0,
                          [](CWaypointRoute& r) { return r.RemoveWaypointAt(1); },
                          S_WIQ_DUPLICATES_MERGED,
                          {A},
                          0},
        ROUTE_EDIT_CASE_T{"RemovePastEnd",
                          {A, B},
                          1,
                          [](CWaypointRoute& r) { return r.RemoveWaypointAt(2); },
                          S_WIQ_OK,
                          {A, B},
                          1},
        ROUTE_EDIT_CASE_T{"RemoveBeforeCurrent",
                          {A, B, E},
                          2,
                          [](CWaypointRoute& r) { return r.RemoveWaypointAt(0); },
                          S_WIQ_OK,
                          {B, E},
                          1},
        ROUTE_EDIT_CASE_T{"RemoveCurrentMovesToFollowing",
                          {A, B, E},
                          1,
                          [](CWaypointRoute& r) { return r.RemoveWaypointAt(1); },
                          S_WIQ_OK,
                          {A, E},
                          1},
        ROUTE_EDIT_CASE_T{"RemoveCurrentLastMovesToNewLast",
                          {A, B, E},
                          2,
                          [](CWaypointRoute& r) { return r.RemoveWaypointAt(2); },
                          S_WIQ_OK,
                          {A, B},
                          1},
        ROUTE_EDIT_CASE_T{"RemoveOnlyWaypoint",
                          {A},
                          0,
                          [](CWaypointRoute& r) { return r.RemoveWaypointAt(0); },
                          S_WIQ_OK,
                          {},
                          0},
        // The removal before the current waypoint lowers the index by one;
        // the merge that follows leaves it where it is.
        ROUTE_EDIT_CASE_T{"MergeBeforeCurrentLeavesTheIndex",
                          {A, B, A, C, D, E},
                          4,
                          [](CWaypointRoute& r) { return r.RemoveWaypointAt(1); },
                          S_WIQ_DUPLICATES_MERGED,
                          {A, C, D, E},
                          3},
        ROUTE_EDIT_CASE_T{"MergeOfCurrentLeavesTheIndex",
                          {A, B, A, C},
                          2,
                          [](CWaypointRoute& r) { return r.RemoveWaypointAt(1); },
                          S_WIQ_DUPLICATES_MERGED,
                          {A, C},
                          1},
        ROUTE_EDIT_CASE_T{"MergePastTheEndPullsTheIndexBack",
                          {A, B, A},
                          2,
                          [](CWaypointRoute& r) { return r.RemoveWaypointAt(1); },
                          S_WIQ_DUPLICATES_MERGED,
                          {A},
                          0},
        ROUTE_EDIT_CASE_T{"MergeAfterCurrentLeavesTheIndex",
                          {A, C, D, B, D},
                          1,
                          [](CWaypointRoute& r) { return r.RemoveWaypointAt(3); },
                          S_WIQ_DUPLICATES_MERGED,
                          {A, C, D},
                          1},
        ROUTE_EDIT_CASE_T{"RemoveAll",
                          {A, B, E},
                          2,
                          [](CWaypointRoute& r) { return r.RemoveAllWaypoints(); },
                          S_WIQ_OK,
                          {},
                          0},
        // Replacing.
        ROUTE_EDIT_CASE_T{"ReplaceAtMerges",
                          {A, B, E},
                          2,
                          [](CWaypointRoute& r) { return r.ReplaceWaypointAt(1, A); },
                          S_WIQ_OK,
                          {A, E},
                          1},
        ROUTE_EDIT_CASE_T{"ReplaceAtMergeLeavesTheIndex",
                          {A, B, E, F, C},
                          2,
                          [](CWaypointRoute& r) { return r.ReplaceWaypointAt(1, A); },
                          S_WIQ_OK,
                          {A, E, F, C},
                          2},
        ROUTE_EDIT_CASE_T{"ReplaceAtMergeWithTheFollowingLeavesTheIndex",
                          {A, B, E, F},
                          2,
                          [](CWaypointRoute& r) { return r.ReplaceWaypointAt(1, E); },
                          S_WIQ_OK,
                          {A, E, F},
                          2},
        ROUTE_EDIT_CASE_T{"ReplaceAtOutOfRange",
                          {A, B},
                          0,
                          [](CWaypointRoute& r) { return r.ReplaceWaypointAt(2, X); },
                          E_WIQ_INDEX_OUT_OF_RANGE,
                          {A, B},
                          0},
        ROUTE_EDIT_CASE_T{"ReplaceEveryOccurrence",
                          {A, C, A},
                          1,
                          [](CWaypointRoute& r) {
                            r.ReplaceWaypoint(A, B);
                            return S_WIQ_OK;
                          },
                          S_WIQ_OK,
                          {B, C, B},
                          1},
        ROUTE_EDIT_CASE_T{"ReplaceEveryOccurrenceHasNoNeighbourRule",
                          {A, B},
                          1,
                          [](CWaypointRoute& r) {
                            r.ReplaceWaypoint(A, B);
                            return S_WIQ_OK;
                          },
                          S_WIQ_OK,
                          {B, B},
                          1},
        // Reversing and advancing.
        ROUTE_EDIT_CASE_T{"Reverse",
                          {A, B, E},
                          0,
                          [](CWaypointRoute& r) { return r.Reverse(); },
                          S_WIQ_OK,
                          {E, B, A},
                          2},
        ROUTE_EDIT_CASE_T{
            "ReverseEmpty", {}, 0, [](CWaypointRoute& r) { return r.Reverse(); }, S_WIQ_OK, {}, 0},
        ROUTE_EDIT_CASE_T{"AdvanceWrapsAfterLast",
                          {A, B},
                          1,
                          [](CWaypointRoute& r) { return r.AdvanceCurrentWaypoint(nullptr); },
                          S_WIQ_OK,
                          {A, B},
                          0},
        ROUTE_EDIT_CASE_T{"AdvanceStepsOn",
                          {A, B},
                          0,
                          [](CWaypointRoute& r) { return r.AdvanceCurrentWaypoint(nullptr); },
                          S_WIQ_OK,
                          {A, B},
                          1},
        ROUTE_EDIT_CASE_T{"AdvanceEmpty",
                          {},
                          0,
                          [](CWaypointRoute& r) { return r.AdvanceCurrentWaypoint(nullptr); },
                          S_WIQ_OK,
                          {},
                          0}),
    [](const ::testing::TestParamInfo<ROUTE_EDIT_CASE_T>& info) {
      return std::string(info.param.pLabel);
    });

TEST(RouteCurrent, GetSetAndAdvanceReportThroughTheirOutputs) {
  CWaypointRoute route;
  WiqGUID g;
  int32_t n = -1;
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, route.GetCurrentWaypoint(&g, &n));
  route.AddWaypoint(A);
  route.AddWaypoint(B);
  route.AddWaypoint(A);
  EXPECT_EQ(E_WIQ_INDEX_OUT_OF_RANGE, route.SetCurrentWaypoint(A, 3));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, route.SetCurrentWaypoint(A, 1));
  ASSERT_EQ(S_WIQ_OK, route.SetCurrentWaypoint(A, 2));
  ASSERT_EQ(S_WIQ_OK, route.GetCurrentWaypoint(&g, &n));
  EXPECT_EQ(A, g);
  EXPECT_EQ(2, n);
  EXPECT_EQ(S_WIQ_OK, route.GetCurrentWaypoint(&g, nullptr));
  EXPECT_EQ(S_WIQ_OK, route.AdvanceCurrentWaypoint(&n));
  EXPECT_EQ(0, n);
}

TEST(RouteReading, FindCountIndexAndList) {
  CWaypointRoute route = MakeRoute({A, B, A, E}, 0);
  int32_t n = -1;
  EXPECT_EQ(S_WIQ_OK, route.GetWaypointIndex(A, &n));
  EXPECT_EQ(0, n);
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, route.GetWaypointIndex(X, &n));
  EXPECT_EQ(4, n);
  EXPECT_EQ(2u, route.CountWaypoint(A));
  EXPECT_EQ(0u, route.CountWaypoint(X));
  EXPECT_EQ(S_WIQ_OK, route.ContainsWaypoint(E));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, route.ContainsWaypoint(X));
  WiqGUID g;
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, route.GetWaypointAt(4, &g));

  CGUIDList list;
  list.AddTail(X);
  ASSERT_EQ(S_WIQ_OK, route.GetWaypoints(&list));
  std::vector<WiqGUID> listed;
  for (WIQRESULT r = list.GetFirst(&g); r == S_WIQ_OK; r = list.GetNext(&g)) listed.push_back(g);
  EXPECT_EQ(std::vector<WiqGUID>({A, B, A, E}), listed);

  // FindWaypoint puts both cursors on the first occurrence.
  route.AddLeg({1, 10, 10});
  route.AddLeg({2, 20, 30});
  route.AddLeg({3, 30, 60});
  ASSERT_EQ(S_WIQ_OK, route.FindWaypoint(B));
  uint16_t nBearing = 0;
  int32_t nLength = 0;
  int32_t nDistance = 0;
  ASSERT_EQ(S_WIQ_OK, route.GetNextWaypoint(&g, &nBearing, &nLength, &nDistance));
  EXPECT_EQ(A, g);
  EXPECT_EQ(3, nBearing);
  EXPECT_EQ(60, nDistance);
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, route.FindWaypoint(X));
}

TEST(RouteReading, CursorWalksGiveLegsOrZeros) {
  CWaypointRoute route = MakeRoute({A, B, E}, 0);
  route.AddLeg({100, 1000, 1000});
  route.AddLeg({200, 2000, 3000});
  WiqGUID g;
  uint16_t nBearing = 7;
  int32_t nLength = 7;
  int32_t nDistance = 7;
  std::vector<WiqGUID> forward;
  std::vector<int32_t> lengths;
  for (WIQRESULT r = route.GetFirstWaypoint(&g, &nBearing, &nLength, &nDistance); r == S_WIQ_OK;
       r = route.GetNextWaypoint(&g, &nBearing, &nLength, &nDistance)) {
    forward.push_back(g);
    lengths.push_back(nLength);
  }
  EXPECT_EQ(std::vector<WiqGUID>({A, B, E}), forward);
  EXPECT_EQ(std::vector<int32_t>({1000, 2000, 0}), lengths);

  std::vector<WiqGUID> backward;
  for (WIQRESULT r = route.GetLastWaypoint(&g); r == S_WIQ_OK; r = route.GetPreviousWaypoint(&g))
    backward.push_back(g);
  EXPECT_EQ(std::vector<WiqGUID>({E, B, A}), backward);

  EXPECT_TRUE(route.GetLastLeg(&nBearing, &nLength, &nDistance));
  EXPECT_EQ(3000, nDistance);
  EXPECT_TRUE(route.GetPreviousLeg(&nBearing, &nLength, &nDistance));
  EXPECT_EQ(100, nBearing);
  EXPECT_FALSE(route.GetPreviousLeg(&nBearing, &nLength, &nDistance));
  EXPECT_EQ(0, nBearing);
  EXPECT_EQ(0, nLength);
  EXPECT_EQ(0, nDistance);

  CWaypointRoute empty;
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, empty.GetFirstWaypoint(&g));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, empty.GetLastWaypoint(&g));
  EXPECT_FALSE(empty.GetFirstLeg(&nBearing, &nLength, &nDistance));
}

TEST(RouteStartEnd, EmptyRouteHasNoneAndTheCacheAnswersFirst) {
  CWaypointRoute route;
  int32_t nLat = 1;
  int32_t nLon = 1;
  int32_t nMetres = 1;
  LORAN_POSITION_STRUCT_T tds = {1, 1, 1};
  EXPECT_EQ(E_WIQ_ROUTE_EMPTY, route.GetStartPosition(&nLat, &nLon));
  EXPECT_EQ(E_WIQ_ROUTE_EMPTY, route.GetEndPosition(&nLat, &nLon));
  EXPECT_EQ(E_WIQ_ROUTE_EMPTY, route.GetTotalLength(&nMetres));
  EXPECT_EQ(E_WIQ_ROUTE_EMPTY, route.GetStartTDs(&tds));
  EXPECT_EQ(E_WIQ_ROUTE_EMPTY, route.GetEndTDs(&tds));

  route.AddWaypoint(A);
  route.SetStartPosition(10, 20);
  route.SetEndPosition(30, 40);
  route.SetTotalLength(555);
  route.SetStartTDs(true, LORAN_POSITION_STRUCT_T{111, 222, 3});
  EXPECT_EQ(S_WIQ_OK, route.GetStartPosition(&nLat, &nLon));
  EXPECT_EQ(10, nLat);
  EXPECT_EQ(20, nLon);
  EXPECT_EQ(S_WIQ_OK, route.GetEndPosition(&nLat, &nLon));
  EXPECT_EQ(40, nLon);
  EXPECT_EQ(S_WIQ_OK, route.GetTotalLength(&nMetres));
  EXPECT_EQ(555, nMetres);
  ASSERT_EQ(S_WIQ_OK, route.GetStartTDs(&tds));
  EXPECT_EQ(111, tds.TD1);
  EXPECT_EQ(222, tds.TD2);
  EXPECT_EQ(3u, tds.chain);

  // The cache is not copied.
  CWaypointRoute copy;
  copy.Copy(route);
  copy.SetStartPosition(0, 0);
  LORAN_POSITION_STRUCT_T copied = {0, 0, 0};
  copy.GetStartTDs(&copied);
  EXPECT_NE(111, copied.TD1);
}

TEST(RouteFlags, ActiveTemporaryAndRouteByte) {
  CWaypointRoute route;
  EXPECT_EQ(5, route.GetRouteByte());
  route.SetActive();
  route.SetTemporary();
  EXPECT_TRUE(route.IsActive());
  EXPECT_TRUE(route.IsTemporary());
  route.ClearActive();
  EXPECT_FALSE(route.IsActive());
  EXPECT_EQ(ROUTE_FLAG_TEMPORARY, route.GetFlags());
}

// ---------------------------------------------------------------- records

namespace {

// A route with three waypoints, a two-character name, no comment.
CWaypointRoute SampleRoute() {
  CWaypointRoute route;
  route.SetGUID(Id(0x77));
  route.SetName("R1");
  route.AddWaypoint(A);
  route.AddWaypoint(B);
  route.AddWaypoint(E);
  route.SetCurrentWaypoint(B, 1);
  route.SetActive();
  route.SetRouteByte(0x1234);  // stored as its low byte
  return route;
}

BYTES_T ExpectedShortBody() {
  BYTES_T b;
  AppendLE16(b, 1);
  b.push_back(2);
  b.push_back(0);
  AppendLE16(b, 3);
  b.push_back(ROUTE_FLAG_ACTIVE);
  b.push_back(0x34);
  AppendText(b, "R1");
  AppendGUID(b, A);
  AppendGUID(b, B);
  AppendGUID(b, E);
  return b;
}

void ExpectSameRoute(CWaypointRoute& a, CWaypointRoute& b) {
  EXPECT_EQ(a.GetGUID(), b.GetGUID());
  EXPECT_STREQ(a.GetNameString(), b.GetNameString());
  EXPECT_STREQ(a.GetCommentString(), b.GetCommentString());
  EXPECT_EQ(WaypointsOf(a), WaypointsOf(b));
  EXPECT_EQ(a.GetCurrentWaypointIndex(), b.GetCurrentWaypointIndex());
  EXPECT_EQ(a.GetFlags(), b.GetFlags());
  EXPECT_EQ(a.GetRouteByte() & 0xFF, b.GetRouteByte());
  CMemorySerialize sa;
  CMemorySerialize sb;
  a.SerializeDataWithLegs(&sa);
  b.SerializeDataWithLegs(&sb);
  EXPECT_EQ(sa.Written(), sb.Written());
}

}  // namespace

TEST(RouteRecord, ShortFormIs34BytesForThreeWaypointsAndATwoCharacterName) {
  CWaypointRoute route = SampleRoute();
  CMemorySerialize s;
  ASSERT_EQ(S_WIQ_OK, route.Serialize(&s));
  EXPECT_EQ(FLOB_TYPE_WAYPOINT_ROUTE, s.m_nType);
  EXPECT_EQ(Id(0x77), s.m_BeginGUID);
  ASSERT_EQ(34u, s.Stored().size());
  EXPECT_EQ(ExpectedShortBody(), s.Stored());

  CWaypointRoute back;
  back.SetGUID(Id(0x77));
  CMemorySerialize in(s.Stored());
  ASSERT_EQ(S_WIQ_OK, back.Deserialize(&in));
  EXPECT_EQ(34u, in.BytesRead());
  ExpectSameRoute(route, back);
}

TEST(RouteRecord, FullFormIs110BytesWithTheStartEndBlockAndOneLegPerWaypoint) {
  CWaypointRoute route = SampleRoute();
  route.SetStartPosition(-1, 2);
  route.SetEndPosition(3, -4);
  route.SetTotalLength(0xA0B0C0D0u);
  route.AddLeg({0x1111, 0x22222222, 0x33333333});
  route.AddLeg({0x4444, 5, 6});
  route.AddLeg({7, 8, 9});
  CMemorySerialize s;
  ASSERT_EQ(S_WIQ_OK, route.SerializeWithLegs(&s));
  const BYTES_T& b = s.Stored();
  ASSERT_EQ(110u, b.size());
  BYTES_T expected = ExpectedShortBody();
  AppendLE32(expected, (uint32_t)-1);
  AppendLE32(expected, 2);
  AppendLE32(expected, 3);
  AppendLE32(expected, (uint32_t)-4);
  AppendLE32(expected, 0xA0B0C0D0u);
  expected.insert(expected.end(), 26, 0);
  AppendLE16(expected, 0x1111);
  AppendLE32(expected, 0x22222222);
  AppendLE32(expected, 0x33333333);
  AppendLE16(expected, 0x4444);
  AppendLE32(expected, 5);
  AppendLE32(expected, 6);
  AppendLE16(expected, 7);
  AppendLE32(expected, 8);
  AppendLE32(expected, 9);
  EXPECT_EQ(expected, b);

  CWaypointRoute back;
  back.SetGUID(Id(0x77));
  CMemorySerialize in(b);
  ASSERT_EQ(S_WIQ_OK, back.DeserializeWithLegs(&in));
  EXPECT_EQ(110u, in.BytesRead());
  ExpectSameRoute(route, back);
  int32_t nMetres = 0;
  back.GetTotalLength(&nMetres);
  EXPECT_EQ((int32_t)0xA0B0C0D0u, nMetres);
  ASSERT_EQ(3u, back.GetLegCount());
  ROUTE_LEG_T leg;
  back.GetLegAt(0, &leg);
  EXPECT_EQ(0x33333333u, leg.distance);
}

TEST(RouteRecord, FullFormWritesExactlyOneLegPerWaypointWhateverIsHeld) {
  // Fewer legs than waypoints: zero records fill up.
  CWaypointRoute fewer = SampleRoute();
  fewer.AddLeg({1, 2, 3});
  CMemorySerialize s1;
  ASSERT_EQ(S_WIQ_OK, fewer.SerializeDataWithLegs(&s1));
  ASSERT_EQ(110u, s1.Written().size());
  EXPECT_EQ(BYTES_T(20, 0), BYTES_T(s1.Written().begin() + 90, s1.Written().end()));

  // More legs than waypoints (a waypoint removed after the legs were
  // computed): only the first W are written, so that what follows the route
  // body in a record still reads back.
  CWaypointRoute more = SampleRoute();
  for (int i = 0; i < 3; ++i) more.AddLeg({(uint16_t)(i + 1), 0, 0});
  more.RemoveWaypointAt(2);
  CMemorySerialize s2;
  ASSERT_EQ(S_WIQ_OK, more.SerializeDataWithLegs(&s2));
  BYTES_T record = s2.Written();
  EXPECT_EQ(26u + 46 + 20, record.size());
  AppendLE32(record, 0xCAFEF00Du);  // what an archive writes next

  CWaypointRoute back;
  CMemorySerialize in(record);
  ASSERT_EQ(S_WIQ_OK, back.DeserializeWithLegs(&in));
  uint32_t nTrailer = 0;
  ASSERT_EQ(S_WIQ_OK, in.Read(&nTrailer, 4));
  EXPECT_EQ(0xCAFEF00Du, nTrailer);
  EXPECT_EQ(2u, back.GetLegCount());
}

TEST(RouteCopy, TakesEveryPersistentMemberOverTheTargetsOwn) {
  CWaypointRoute source = SampleRoute();
  source.SetComment("round the buoys");
  source.SetTemporary();
  ASSERT_EQ(S_WIQ_OK, source.SetCurrentWaypoint(E, 2));
  source.SetStartPosition(-11, 22);
  source.SetEndPosition(33, -44);
  source.SetTotalLength(0x01020304u);
  source.AddLeg({0x0102, 0x03040506, 0x0708090A});
  source.AddLeg({0x0B0C, 0x0D0E0F10, 0x11121314});
  source.AddLeg({0x1516, 0x1718191A, 0x1B1C1D1E});

  // A target that differs in every member, with more waypoints and legs.
  CWaypointRoute target = MakeRoute({C, D, F, X, A}, 4);
  target.SetGUID(Id(0x55));
  target.SetName("Other");
  target.SetComment("old");
  target.SetRouteByte(9);
  target.SetStartPosition(1, 1);
  target.SetEndPosition(2, 2);
  target.SetTotalLength(3);
  for (uint16_t i = 0; i < 5; ++i) target.AddLeg({i, i, i});

  target.Copy(source);
  CMemorySerialize sa;
  CMemorySerialize sb;
  ASSERT_EQ(S_WIQ_OK, source.SerializeWithLegs(&sa));
  ASSERT_EQ(S_WIQ_OK, target.SerializeWithLegs(&sb));
  EXPECT_EQ(source.GetGUID(), sb.m_BeginGUID);
  EXPECT_EQ(sa.Stored(), sb.Stored());
  // The record keeps only the route byte's low byte and one leg per
  // waypoint; the copy keeps them whole.
  EXPECT_EQ(0x1234, target.GetRouteByte());
  EXPECT_EQ(3u, target.GetLegCount());
}

TEST(RouteRecord, ReaderTakesTheListAsWrittenAndBringsTheIndexBack) {
  // 52 waypoints with equal neighbours and a current index past the end.
  std::vector<WiqGUID> many = FiftyAnd(X);
  many.push_back(X);
  CWaypointRoute route;
  BYTES_T b;
  AppendLE16(b, 60000);
  b.push_back(0);
  b.push_back(0);
  AppendLE16(b, (uint16_t)many.size());
  b.push_back(0xFC);
  b.push_back(0xFE);
  for (const WiqGUID& g : many) AppendGUID(b, g);
  CMemorySerialize s(b);
  ASSERT_EQ(S_WIQ_OK, route.Deserialize(&s));
  EXPECT_EQ(many, WaypointsOf(route));
  EXPECT_EQ(many.size() - 1, route.GetCurrentWaypointIndex());
  EXPECT_EQ(0xFC, route.GetFlags());
  EXPECT_EQ(0xFE, route.GetRouteByte());
  WiqGUID g;
  EXPECT_EQ(S_WIQ_OK, route.GetCurrentWaypoint(&g, nullptr));
  EXPECT_EQ(E_WIQ_ROUTE_FULL, route.AddWaypoint(Id(0x500)));

  // An index past the end of a route without waypoints becomes 0.
  BYTES_T empty;
  AppendLE16(empty, 7);
  empty.insert(empty.end(), {0, 0, 0, 0, 0, 5});
  CMemorySerialize s2(empty);
  CWaypointRoute none;
  ASSERT_EQ(S_WIQ_OK, none.Deserialize(&s2));
  EXPECT_EQ(0u, none.GetCurrentWaypointIndex());
}

struct ROUTE_BAD_RECORD_CASE_T {
  const char* pLabel;
  bool bFullForm;
  size_t nTruncateTo;
  int nPatchOffset;
  uint8_t nPatchValue;
};
void PrintTo(const ROUTE_BAD_RECORD_CASE_T& c, std::ostream* os) { *os << c.pLabel; }

class RouteBadRecord : public ::testing::TestWithParam<ROUTE_BAD_RECORD_CASE_T> {};

TEST_P(RouteBadRecord, IsRefusedAndLeavesTheRouteAsItWas) {
  const ROUTE_BAD_RECORD_CASE_T& c = GetParam();
  CWaypointRoute source = SampleRoute();
  source.AddLeg({1, 2, 3});
  CMemorySerialize out;
  source.SerializeDataWithLegs(&out);
  BYTES_T b = out.Written();
  if (c.nTruncateTo < b.size()) b.resize(c.nTruncateTo);
  if (c.nPatchOffset >= 0) b[c.nPatchOffset] = c.nPatchValue;

  CWaypointRoute target = MakeRoute({C, D}, 1);
  target.SetName("Keep");
  target.AddLeg({9, 9, 9});
  CWaypointRoute before(target);
  CMemorySerialize in(b);
  WIQRESULT r = c.bFullForm ? target.DeserializeWithLegs(&in) : target.Deserialize(&in);
  EXPECT_FALSE(WIQ_SUCCEEDED(r));
  ExpectSameRoute(before, target);
  EXPECT_EQ(before.GetLegCount(), target.GetLegCount());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouteBadRecord,
    ::testing::Values(ROUTE_BAD_RECORD_CASE_T{"NameLength17", false, SIZE_MAX, 2, 17},
                      ROUTE_BAD_RECORD_CASE_T{"CommentLength33", true, SIZE_MAX, 3, 33},
                      ROUTE_BAD_RECORD_CASE_T{"ShortHeader", false, 7, -1, 0},
                      ROUTE_BAD_RECORD_CASE_T{"MissingIdentityByte", false, 33, -1, 0},
                      ROUTE_BAD_RECORD_CASE_T{"CountBeyondRecord", false, 34, 4, 4},
                      ROUTE_BAD_RECORD_CASE_T{"MissingStartEndBlock", true, 34 + 45, -1, 0},
                      ROUTE_BAD_RECORD_CASE_T{"MissingLegByte", true, 109, -1, 0}),
    [](const ::testing::TestParamInfo<ROUTE_BAD_RECORD_CASE_T>& info) {
      return std::string(info.param.pLabel);
    });

TEST(RouteRecord, BodyThatDoesNotFitTheSerializerIsNotStored) {
  CWaypointRoute route = SampleRoute();
  CMemorySerialize s(40);
  EXPECT_FALSE(WIQ_SUCCEEDED(route.SerializeWithLegs(&s)));
  EXPECT_EQ(1, s.m_nEnds);
  EXPECT_FALSE(s.IsStored());
}
