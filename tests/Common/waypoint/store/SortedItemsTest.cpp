// Sorted views and pages: the name order with its examples and a
// transitivity property, every view's order, every page mode at both ends,
// filters, on-demand views and temporary items.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "Mercator.h"
#include "StoreTestHelpers.h"
#include "WaypointFilter.h"

namespace {

int Compare(const char* a, uint16_t ia, const char* b, uint16_t ib) {
  return CItemNameSortedEntry::CompareItemNames(a, Id(ia), b, Id(ib));
}

TEST(NameOrderTest, ExamplesOfTheNameOrder) {
  struct CASE_T {
    const char* a;
    const char* b;
    int expected;  // a against b, with a's identity the smaller
  };
  const CASE_T cases[] = {
      {"waypoint 1", "Waypoint 2", -1},
      {"Waypoint 2", "Waypoint 10", -1},
      {"Waypoint 10", "waypoint 1", 1},
      {"Buoy", "buoy", -1},  // identity decides
      {"buoy", "Buoy", -1},
      {"A7b", "A7a", -1},  // text after digits ignored
      {"Mark", "Mark1", -1},
      {"Mark1", "Mark", 1},  // no number first
      {"7", "007", -1},
      {"x4294967297", "x2", -1},  // wraps modulo 2^32
      {"Zed", "A1", 1},
      {"", "A", -1},
  };
  for (const CASE_T& c : cases) {
    EXPECT_EQ(c.expected, Compare(c.a, 1, c.b, 2)) << c.a << " / " << c.b;
    EXPECT_EQ(-c.expected, Compare(c.b, 2, c.a, 1)) << c.b << " / " << c.a;
  }
  uint32_t nPrefix = 0, nNumber = 0;
  EXPECT_TRUE(CItemNameSortedEntry::SplitTrailingNumber("Waypoint 12x", &nPrefix, &nNumber));
  EXPECT_EQ(9u, nPrefix);
  EXPECT_EQ(12u, nNumber);
  EXPECT_FALSE(CItemNameSortedEntry::SplitTrailingNumber("Buoy", &nPrefix, &nNumber));
}

TEST(NameOrderTest, OrderIsAStrictTotalOrderOverRandomNames) {
  // Names from a small alphabet, with digits, punctuation on both sides of
  // '0'..'9' and both cases, so that prefixes, numbers and texts collide.
  std::mt19937 rng(12345);
  const char alphabet[] = "aAb-9 0z1Z.";
  std::vector<std::pair<std::string, uint16_t>> names;
  for (uint16_t i = 0; i < 300; ++i) {
    std::string s;
    const int n = (int)(rng() % 5);
    for (int k = 0; k < n; ++k) s += alphabet[rng() % (sizeof(alphabet) - 1)];
    names.emplace_back(s, i);
  }
  auto cmp = [](const std::pair<std::string, uint16_t>& x,
                const std::pair<std::string, uint16_t>& y) {
    return Compare(x.first.c_str(), x.second, y.first.c_str(), y.second);
  };
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = 0; j < names.size(); ++j) {
      if (i == j) continue;
      const int ij = cmp(names[i], names[j]);
      ASSERT_NE(0, ij);
      ASSERT_EQ(-ij, cmp(names[j], names[i])) << names[i].first << " / " << names[j].first;
    }
  }
  // Transitivity: a sort by the order must be consistent with every pair.
  std::vector<std::pair<std::string, uint16_t>> sorted = names;
  std::sort(sorted.begin(), sorted.end(),
            [&](const auto& x, const auto& y) { return cmp(x, y) < 0; });
  for (size_t i = 0; i < sorted.size(); ++i)
    for (size_t j = i + 1; j < sorted.size(); ++j)
      ASSERT_LT(cmp(sorted[i], sorted[j]), 0) << sorted[i].first << " / " << sorted[j].first;
}

TEST(NameOrderTest, TheCounterExampleOfWholeTextComparisonIsOrdered) {
  // By number "A9" < "A-1"; by text "A-1" < "A-z" < "A9". One order holds.
  const int a = Compare("A9", 1, "A-1", 2), b = Compare("A-1", 2, "A-z", 3),
            c = Compare("A9", 1, "A-z", 3);
  EXPECT_FALSE(a < 0 && b < 0 && c > 0);
  EXPECT_FALSE(a > 0 && b > 0 && c < 0);
}

TEST(SortedViewTest, CursorStepsStopAtBothEnds) {
  CWaypoint a = MakeWaypoint(1, "A"), b = MakeWaypoint(2, "B"), c = MakeWaypoint(3, "C");
  TSortedItems<CItemNameSortedEntry> view;
  WiqGUID g;
  CWaypointItem* p = nullptr;
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, view.GetFirst(&g, &p));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, view.GetPrevious(&g, &p));
  view.Add(Id(3), &c);
  view.Add(Id(1), &a);
  view.Add(Id(2), &b);
  view.Add(Id(2), &b);  // equal entries are kept once
  EXPECT_EQ(3, view.GetCount());
  ASSERT_EQ(S_WIQ_OK, view.GetFirst(&g, &p));
  EXPECT_EQ(Id(1), g);
  EXPECT_EQ(&a, p);
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, view.GetPrevious(&g, &p));  // the cursor stays
  ASSERT_EQ(S_WIQ_OK, view.GetNext(&g, &p));
  EXPECT_EQ(Id(2), g);
  ASSERT_EQ(S_WIQ_OK, view.GetLast(&g, &p));
  EXPECT_EQ(Id(3), g);
  EXPECT_EQ(E_WIQ_INDEX_OUT_OF_RANGE, view.GetNext(&g, &p));
  // From the end a step back reaches the last entry.
  ASSERT_EQ(S_WIQ_OK, view.GetPrevious(&g, &p));
  EXPECT_EQ(Id(3), g);
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, view.Find(Id(9), &a));
  view.Remove(Id(2), &b);
  ASSERT_EQ(S_WIQ_OK, view.Find(Id(1), &a));
  ASSERT_EQ(S_WIQ_OK, view.GetNext(&g, &p));
  EXPECT_EQ(Id(3), g);
}

// --------------------------------------------------------------- views

class ViewTest : public StoreFixture {
 protected:
  std::vector<WiqGUID> Page(int32_t nKey, int32_t nMode, int32_t nBefore, int32_t nAfter,
                            uint16_t nReference = 0, CWaypointFilter* pFilter = nullptr,
                            WIQRESULT* pResult = nullptr) {
    CWaypointSortParameters p;
    p.SetSortKey(nKey);
    p.SetMode(nMode);
    p.SetCountBefore(nBefore);
    p.SetCountAfter(nAfter);
    p.SetReferenceGUID(Id(nReference));
    p.SetFilter(pFilter);
    CGUIDList out;
    const WIQRESULT r = m_pStore->GetSortedWaypoints(&p, &out);
    if (pResult != nullptr) *pResult = r;
    EXPECT_EQ(pResult ? *pResult : S_WIQ_OK, r);
    return ToVector(out);
  }
  // Ten waypoints whose name order is their identity order: "P 1" .. "P 10".
  void AddTen() {
    for (uint16_t i = 1; i <= 10; ++i) {
      CWaypoint w = MakeWaypoint(i, "P " + std::to_string(i));
      ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(w));
    }
  }
};

TEST_F(ViewTest, PagesInEveryModeAtBothEnds) {
  AddTen();
  struct CASE_T {
    int32_t mode, before, after;
    uint16_t reference;
    std::vector<uint16_t> expected;
  };
  const CASE_T cases[] = {
      {SORT_FROM_FIRST, 5, 2, 0, {1, 2, 3}},  // before is ignored
      {SORT_FROM_FIRST, 0, 20, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {SORT_FROM_FIRST, 0, -1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // negative: all
      {SORT_AROUND_REFERENCE, 2, 2, 3, {1, 2, 3, 4, 5}},
      {SORT_AROUND_REFERENCE, 2, 2, 1, {1, 2, 3}},
      {SORT_AROUND_REFERENCE, 2, 2, 10, {8, 9, 10}},
      {SORT_AROUND_REFERENCE, 1, 2, 77, {1, 2, 3, 4}},  // not stored: from the first
      {SORT_AROUND_REFERENCE, -1, 0, 5, {1, 2, 3, 4, 5}},
      {SORT_FROM_LAST, 3, 9, 0, {7, 8, 9, 10}},
      {SORT_FROM_LAST, 0, 0, 0, {10}},
      {SORT_FROM_LAST, 30, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  for (const CASE_T& c : cases)
    EXPECT_EQ(Ids(c.expected), Page(SORT_BY_NAME, c.mode, c.before, c.after, c.reference))
        << "mode " << c.mode << " before " << c.before << " after " << c.after;
  WIQRESULT r = S_WIQ_OK;
  Page(SORT_BY_NAME, 3, 1, 1, 0, nullptr, &r);
  EXPECT_EQ(E_WIQ_INVALIDARG, r);
  Page(42, 0, 0, 1, 0, nullptr, &r);
  EXPECT_EQ(E_WIQ_NO_SUCH_SORT, r);
}

TEST_F(ViewTest, AThousandWaypointsComeWholeInNameOrder) {
  for (uint16_t i = 1; i <= 1000; ++i) {
    CWaypoint w = MakeWaypoint(1001 - i, "Waypoint " + std::to_string(i));
    ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(w));
  }
  for (int32_t after : {999, 1000}) {
    const std::vector<WiqGUID> page = Page(SORT_BY_NAME, SORT_FROM_FIRST, 0, after);
    ASSERT_EQ(1000u, page.size());
    for (uint16_t i = 0; i < 1000; ++i) ASSERT_EQ(Id(1000 - i), page[i]);
  }
}

TEST_F(ViewTest, FilteredPagesCountOnlyMatchingWaypoints) {
  AddTen();
  for (uint16_t i : {2, 5, 6, 9}) {  // symbol 7 on these
    CWaypoint w;
    ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(i), &w, 1));
    w.SetSymbol(7);
    ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(w, 1));
  }
  auto symbol7 = [] {
    CWaypointFilter* f = new CWaypointFilter();
    f->AddCondition(new CWaypointFilterConditionSymbol(7));
    return f;
  };
  // The first entry does not match: the page starts at the first match and
  // holds count after + 1 matches.
  EXPECT_EQ(Ids({2, 5, 6}), Page(SORT_BY_NAME, SORT_FROM_FIRST, 0, 2, 0, symbol7()));
  EXPECT_EQ(Ids({5, 6, 9}), Page(SORT_BY_NAME, SORT_AROUND_REFERENCE, 1, 1, 6, symbol7()));
  // From the last entry, which does not match: the page ends at the last
  // match and holds count before + 1 matches, as an unfiltered page does.
  EXPECT_EQ(Ids({5, 6, 9}), Page(SORT_BY_NAME, SORT_FROM_LAST, 2, 0, 0, symbol7()));
  EXPECT_EQ(Ids({2, 5, 6, 9}), Page(SORT_BY_NAME, SORT_FROM_LAST, -1, 0, 0, symbol7()));
  // The on-demand views hold only matching waypoints.
  EXPECT_EQ(Ids({2, 5, 6, 9}), Page(SORT_BY_RANGE, SORT_FROM_FIRST, 0, 10, 0, symbol7()));
  CWaypointFilter* none = new CWaypointFilter();
  none->AddCondition(new CWaypointFilterConditionSymbol(99));
  EXPECT_TRUE(Page(SORT_BY_GROUP, SORT_FROM_FIRST, 0, 10, 0, none).empty());
}

TEST_F(ViewTest, EveryMaintainedViewKeepsItsOrderThroughChanges) {
  struct SPEC_T {
    uint16_t id;
    const char* name;
    uint8_t symbol;
    uint16_t date;
    uint32_t time;
    const char* comment;
    int32_t depth;
  };
  const SPEC_T specs[] = {
      {1, "b", 3, 10, 5, "zulu", 500},
      {2, "a", 3, 10, 5, "Alpha", WAYPOINT_NO_DEPTH},
      {3, "c", 1, 12, 0, "alpha", 20},
      {4, "d", 2, 10, 9, "mike", 0},
  };
  for (const SPEC_T& s : specs) {
    CWaypoint w = MakeWaypoint(s.id, s.name);
    w.SetSymbol(s.symbol);
    w.SetDate(s.date);
    w.SetTime(s.time);
    w.SetComment(s.comment);
    if (s.depth == WAYPOINT_NO_DEPTH)
      w.ClearDepth();
    else
      w.SetDepth(s.depth);
    ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(w));
  }
  EXPECT_EQ(Ids({2, 1, 3, 4}), Page(SORT_BY_NAME, 0, 0, 10));
  EXPECT_EQ(Ids({3, 4, 2, 1}), Page(SORT_BY_SYMBOL, 0, 0, 10));
  EXPECT_EQ(Ids({3, 4, 2, 1}), Page(SORT_BY_DATE, 0, 0, 10));  // newest first
  EXPECT_EQ(Ids({2, 3, 4, 1}), Page(SORT_BY_COMMENT, 0, 0, 10));
  EXPECT_EQ(Ids({4, 3, 1, 2}), Page(SORT_BY_DEPTH, 0, 0, 10));  // no depth last
  // A check-in re-sorts every view; a delete leaves them all.
  CWaypoint w;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(4), &w, 1));
  w.SetName("0");
  w.SetSymbol(9);
  w.SetDepth(1000);
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(w, 1));
  EXPECT_EQ(Ids({4, 2, 1, 3}), Page(SORT_BY_NAME, 0, 0, 10));
  EXPECT_EQ(Ids({3, 2, 1, 4}), Page(SORT_BY_SYMBOL, 0, 0, 10));
  EXPECT_EQ(Ids({3, 1, 4, 2}), Page(SORT_BY_DEPTH, 0, 0, 10));
  ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteWaypoint(Id(3)));
  for (int32_t key : {0, 2, 4, 5, 6}) EXPECT_EQ(3u, Page(key, 0, 0, 10).size()) << key;
}

TEST_F(ViewTest, RangeViewsMeasureFromTheOwnOrAGivenPosition) {
  CWaypoint near = MakeWaypoint(1, "Near", 10000000, 10000000);
  CWaypoint far = MakeWaypoint(2, "Far", 0, 1000000);
  CWaypoint mid = MakeWaypoint(3, "Mid", 5000000, 5000000);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(near));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(far));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(mid));
  // No own position: ranges from (0, 0).
  EXPECT_EQ(Ids({2, 3, 1}), Page(SORT_BY_RANGE, 0, 0, 10));
  INSTRUMENT_DATA_ITEMS::POSITION_T own;
  own.SetDBIndex(DATABASE::DB_POSITION);
  own.SetValue(PACKED_POSITION_STRUCT_T{10000000, 10000000});
  own.SetTransportData(CDBTransportData());
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&own, 0));
  EXPECT_EQ(Ids({1, 3, 2}), Page(SORT_BY_RANGE, 0, 0, 10));
  EXPECT_EQ(Ids({3, 2}), Page(SORT_BY_RANGE, SORT_AROUND_REFERENCE, 0, 5, 3));

  CWaypointSortParameters p;
  MM_POSITION_STRUCT_T reference;
  ASSERT_TRUE(LatLonToMercator(5000000, 5000000, &reference.y, &reference.x));
  p.SetReferencePosition(reference);
  p.SetCount(10);
  CGUIDList out;
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetSortedWaypoints(&p, &out));
  const std::vector<WiqGUID> byOther = ToVector(out);
  ASSERT_EQ(3u, byOther.size());
  EXPECT_EQ(Id(3), byOther[0]);
}

TEST_F(ViewTest, ByGroupViewPutsUngroupedFirstAndGroupsByName) {
  AddTen();
  CWaypointGroup g1 = MakeGroup(20, "Zulu", {1, 2});
  CWaypointGroup g2 = MakeGroup(21, "alpha", {9, 3});
  CWaypointGroup g3 = MakeGroup(19, "Alpha", {10});  // same name: identity decides
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g1));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g2));
  ASSERT_EQ(E_WIQ_NAME_IN_USE, m_pStore->AddGroup(g3));  // groups' names are unique
  g3.SetName("Alpha2");
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g3));
  EXPECT_EQ(Ids({4, 5, 6, 7, 8, 3, 9, 10, 1, 2}), Page(SORT_BY_GROUP, 0, 0, 20));
  CGUIDList groups;
  CWaypointSortParameters p;
  p.SetCount(10);
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetSortedGroups(&p, &groups));
  EXPECT_EQ(Ids({21, 19, 20}), ToVector(groups));
  p.SetSortKey(SORT_BY_RANGE);
  EXPECT_EQ(E_WIQ_NO_SUCH_SORT, m_pStore->GetSortedGroups(&p, &groups));
}

TEST_F(ViewTest, RouteViewPutsTheActiveRouteFirst) {
  CWaypointRoute a = MakeRoute(1, "Alpha", {}), z = MakeRoute(2, "Zulu", {}, true),
                 m = MakeRoute(3, "Mike", {});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(a));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(z));
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(m));
  CWaypointSortParameters p;
  p.SetCount(10);
  CGUIDList out;
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetSortedRoutes(&p, &out));
  EXPECT_EQ(Ids({2, 1, 3}), ToVector(out));
  p.SetSortKey(SORT_BY_RANGE);
  EXPECT_EQ(E_WIQ_NO_SUCH_SORT, m_pStore->GetSortedRoutes(&p, &out));
}

TEST_F(ViewTest, TemporaryItemsAreReadAndListedButNeverStored) {
  CWaypoint temporary = MakeWaypoint(50, "Temp");
  WiqGUID tempId;
  ASSERT_EQ(S_WIQ_OK, m_pStore->SetTemporaryWaypoint(temporary, &tempId));
  EXPECT_EQ(0, WaypointCount());
  CWaypointSortParameters p;
  p.SetCount(10);
  p.SetIncludeTemporary();
  CGUIDList out;
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetSortedWaypoints(&p, &out));  // also on an empty list
  EXPECT_EQ(std::vector<WiqGUID>({tempId}), ToVector(out));
  CWaypoint read;
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetWaypoint(tempId, &read));
  EXPECT_TRUE(read.IsTemporary());
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->DeleteWaypoint(tempId));

  CWaypointRoute route = MakeRoute(60, "TempRoute", {});
  std::vector<CWaypoint> points = {MakeWaypoint(61, "T1")};
  ASSERT_EQ(S_WIQ_OK, m_pStore->SetTemporaryRoute(route, points));
  EXPECT_EQ(E_WIQ_FAIL, m_pStore->SetTemporaryWaypoint(temporary, &tempId));  // fixed now
  CWaypointRoute readRoute;
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetRoute(Id(60), &readRoute));
  EXPECT_TRUE(readRoute.IsTemporary());
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->DeleteRoute(Id(60)));
  EXPECT_EQ(0, RouteCount());
  ASSERT_EQ(S_WIQ_OK, m_pStore->ClearAll());  // temporary items survive
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetRoute(Id(60), &readRoute));
  ASSERT_EQ(S_WIQ_OK, m_pStore->ClearTemporaryItems());
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_pStore->GetRoute(Id(60), &readRoute));
}

}  // namespace
