#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Waypoint.h"
#include "WaypointFilter.h"
#include "WaypointSortParameters.h"
#include "WaypointTestHelpers.h"

namespace {

// A waypoint with only the fields the conditions look at. The Mercator pair
// is placed through the record reader so that these tests need no
// projection.
CWaypoint MakeWaypoint(uint8_t nSymbol, const std::vector<WiqGUID>& groups, int32_t y, int32_t x) {
  BYTES_T b(48, 0);
  b[28] = nSymbol;
  for (int i = 0; i < 4; ++i) {
    b[8 + i] = (uint8_t)((uint32_t)y >> (8 * i));
    b[12 + i] = (uint8_t)((uint32_t)x >> (8 * i));
  }
  b[46] = (uint8_t)groups.size();
  for (const WiqGUID& g : groups) AppendGUID(b, g);
  CWaypoint w;
  CMemorySerialize s(b);
  EXPECT_EQ(S_WIQ_OK, w.Deserialize(&s));
  return w;
}

constexpr int32_t X1_ACROSS = (int32_t)(0x80000000u - 0x01000000u);  // 2^31 - 2^24
constexpr int32_t X2_ACROSS = (int32_t)(0x80000000u + 0x01000000u);  // 2^31 + 2^24
constexpr int32_t X_MERIDIAN = (int32_t)0x80000000u;                 // 180 degrees

}  // namespace

struct FILTER_MATCH_CASE_T {
  const char* pLabel;
  std::function<CWaypointFilterCondition*()> make;
  CWaypoint waypoint;
  bool bMatches;
};
void PrintTo(const FILTER_MATCH_CASE_T& c, std::ostream* os) { *os << c.pLabel; }

class FilterConditionMatch : public ::testing::TestWithParam<FILTER_MATCH_CASE_T> {};

TEST_P(FilterConditionMatch, MatchesAsTheConditionSays) {
  const FILTER_MATCH_CASE_T& c = GetParam();
  CWaypointFilter filter;
  filter.AddCondition(c.make());
  EXPECT_EQ(c.bMatches, filter.Matches(c.waypoint));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterConditionMatch,
    ::testing::Values(
        FILTER_MATCH_CASE_T{"UngroupedMatchesNoGroup",
                            [] { return new CWaypointFilterConditionUngrouped(); },
                            MakeWaypoint(0, {}, 0, 0), true},
        FILTER_MATCH_CASE_T{"UngroupedRefusesGrouped",
                            [] { return new CWaypointFilterConditionUngrouped(); },
                            MakeWaypoint(0, {Id(1)}, 0, 0), false},
        FILTER_MATCH_CASE_T{"GroupRefusesUngrouped",
                            [] { return new CWaypointFilterConditionGroupGUID(WiqGUID()); },
                            MakeWaypoint(0, {}, 0, 0), false},
        FILTER_MATCH_CASE_T{"GroupMatchesItsGroup",
                            [] { return new CWaypointFilterConditionGroupGUID(Id(1)); },
                            MakeWaypoint(0, {Id(1)}, 0, 0), true},
        FILTER_MATCH_CASE_T{"GroupLooksAtTheSmallestOnly",
                            [] { return new CWaypointFilterConditionGroupGUID(Id(2)); },
                            MakeWaypoint(0, {Id(1), Id(2)}, 0, 0), false},
        FILTER_MATCH_CASE_T{"SymbolEqual", [] { return new CWaypointFilterConditionSymbol(7); },
                            MakeWaypoint(7, {}, 0, 0), true},
        FILTER_MATCH_CASE_T{"SymbolDifferent", [] { return new CWaypointFilterConditionSymbol(7); },
                            MakeWaypoint(8, {}, 0, 0), false},
        FILTER_MATCH_CASE_T{
            "RectangleInside",
            [] { return new CWaypointFilterConditionPositionRectangle(-100, -100, 100, 100); },
            MakeWaypoint(0, {}, 0, 0), true},
        FILTER_MATCH_CASE_T{
            "RectangleEdgesIncluded",
            [] { return new CWaypointFilterConditionPositionRectangle(-100, -100, 100, 100); },
            MakeWaypoint(0, {}, 100, -100), true},
        FILTER_MATCH_CASE_T{
            "RectangleNorthOf",
            [] { return new CWaypointFilterConditionPositionRectangle(-100, -100, 100, 100); },
            MakeWaypoint(0, {}, 101, 0), false},
        FILTER_MATCH_CASE_T{
            "RectangleSouthOf",
            [] { return new CWaypointFilterConditionPositionRectangle(-100, -100, 100, 100); },
            MakeWaypoint(0, {}, -101, 0), false},
        FILTER_MATCH_CASE_T{
            "RectangleWestOf",
            [] { return new CWaypointFilterConditionPositionRectangle(-100, -100, 100, 100); },
            MakeWaypoint(0, {}, 0, -101), false},
        FILTER_MATCH_CASE_T{"AcrossMeridianAt180",
                            [] {
                              return new CWaypointFilterConditionPositionRectangle(-10, X1_ACROSS,
                                                                                   10, X2_ACROSS);
                            },
                            MakeWaypoint(0, {}, 0, X_MERIDIAN), true},
        FILTER_MATCH_CASE_T{"AcrossMeridianAtWestEdge",
                            [] {
                              return new CWaypointFilterConditionPositionRectangle(-10, X1_ACROSS,
                                                                                   10, X2_ACROSS);
                            },
                            MakeWaypoint(0, {}, 0, X1_ACROSS), true},
        FILTER_MATCH_CASE_T{"AcrossMeridianAtEastEdge",
                            [] {
                              return new CWaypointFilterConditionPositionRectangle(-10, X1_ACROSS,
                                                                                   10, X2_ACROSS);
                            },
                            MakeWaypoint(0, {}, 0, X2_ACROSS), true},
        FILTER_MATCH_CASE_T{"AcrossMeridianNotGreenwich",
                            [] {
                              return new CWaypointFilterConditionPositionRectangle(-10, X1_ACROSS,
                                                                                   10, X2_ACROSS);
                            },
                            MakeWaypoint(0, {}, 0, 0), false},
        FILTER_MATCH_CASE_T{"AcrossMeridianJustEastOf",
                            [] {
                              return new CWaypointFilterConditionPositionRectangle(-10, X1_ACROSS,
                                                                                   10, X2_ACROSS);
                            },
                            MakeWaypoint(0, {}, 0, X2_ACROSS + 1), false}),
    [](const ::testing::TestParamInfo<FILTER_MATCH_CASE_T>& info) {
      return std::string(info.param.pLabel);
    });

namespace {
// A condition that counts how often it is asked.
class CCountingCondition : public CWaypointFilterCondition {
 public:
  CCountingCondition(bool bAnswer, int* pAsked)
      : CWaypointFilterCondition(99), m_bAnswer(bAnswer), m_pAsked(pAsked) {}
  bool Matches(const CWaypoint&) const override {
    ++*m_pAsked;
    return m_bAnswer;
  }
  WIQRESULT Serialize(ISerialize*) const override { return S_WIQ_OK; }

 private:
  bool m_bAnswer;
  int* m_pAsked;
};
}  // namespace

TEST(Filter, EmptyMatchesNothingAndEveryConditionIsAsked) {
  CWaypoint w;
  CWaypointFilter empty;
  EXPECT_FALSE(empty.Matches(w));

  int nAsked = 0;
  CWaypointFilter filter;
  filter.AddCondition(new CCountingCondition(true, &nAsked));
  filter.AddCondition(new CCountingCondition(false, &nAsked));
  EXPECT_TRUE(filter.Matches(w));
  EXPECT_EQ(2, nAsked);
}

TEST(FilterSerialForm, SymbolAndUngroupedIsFourBytes) {
  CWaypointFilter filter;
  filter.AddCondition(new CWaypointFilterConditionSymbol(0x2C));
  filter.AddCondition(new CWaypointFilterConditionUngrouped());
  CMemorySerialize s;
  ASSERT_EQ(S_WIQ_OK, filter.Serialize(&s));
  EXPECT_EQ(BYTES_T({0x02, 0x01, 0x2C, 0x02}), s.Written());
}

TEST(FilterSerialForm, EveryConditionTypeRoundTrips) {
  CWaypointFilter filter;
  filter.AddCondition(
      new CWaypointFilterConditionGroupGUID(WiqGUID(0x0102, 0x0304, 0x0506, 0x0708)));
  filter.AddCondition(new CWaypointFilterConditionSymbol(9));
  filter.AddCondition(new CWaypointFilterConditionUngrouped());
  filter.AddCondition(new CWaypointFilterConditionPositionRectangle(-1, X1_ACROSS, 2, X2_ACROSS));
  CMemorySerialize s;
  ASSERT_EQ(S_WIQ_OK, filter.Serialize(&s));
  BYTES_T expected = {4, 0};
  AppendGUID(expected, WiqGUID(0x0102, 0x0304, 0x0506, 0x0708));
  expected.insert(expected.end(), {1, 9, 2, 3});
  AppendLE32(expected, (uint32_t)-1);
  AppendLE32(expected, (uint32_t)X1_ACROSS);
  AppendLE32(expected, 2);
  AppendLE32(expected, (uint32_t)X2_ACROSS);
  ASSERT_EQ(expected, s.Written());

  CWaypointFilter back;
  CMemorySerialize in(s.Written());
  ASSERT_EQ(S_WIQ_OK, back.Deserialize(&in));
  EXPECT_EQ(expected.size(), in.BytesRead());
  ASSERT_EQ(4u, back.GetConditionCount());
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ((int32_t)i, back.GetCondition(i)->GetConditionType());
  CMemorySerialize again;
  ASSERT_EQ(S_WIQ_OK, back.Serialize(&again));
  EXPECT_EQ(expected, again.Written());
  // The read filter matches as the written one does.
  EXPECT_TRUE(back.Matches(MakeWaypoint(0, {}, 0, X_MERIDIAN + 5)));
}

struct FILTER_BAD_FORM_CASE_T {
  const char* pLabel;
  BYTES_T form;
};
void PrintTo(const FILTER_BAD_FORM_CASE_T& c, std::ostream* os) { *os << c.pLabel; }

class FilterBadForm : public ::testing::TestWithParam<FILTER_BAD_FORM_CASE_T> {};

TEST_P(FilterBadForm, FailsAndKeepsTheConditionsItHad) {
  CWaypointFilter filter;
  filter.AddCondition(new CWaypointFilterConditionSymbol(3));
  CMemorySerialize in(GetParam().form);
  EXPECT_FALSE(WIQ_SUCCEEDED(filter.Deserialize(&in)));
  ASSERT_EQ(1u, filter.GetConditionCount());
  EXPECT_TRUE(filter.Matches(MakeWaypoint(3, {}, 0, 0)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterBadForm,
    ::testing::Values(FILTER_BAD_FORM_CASE_T{"UnknownType", {2, 2, 4, 0, 0}},
                      FILTER_BAD_FORM_CASE_T{"Empty", {}},
                      FILTER_BAD_FORM_CASE_T{"MissingEntry", {2, 2}},
                      FILTER_BAD_FORM_CASE_T{"ShortGroupIdentity", {1, 0, 1, 2, 3}},
                      FILTER_BAD_FORM_CASE_T{"MissingSymbol", {1, 1}},
                      FILTER_BAD_FORM_CASE_T{"ShortRectangle",
                                             {1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<FILTER_BAD_FORM_CASE_T>& info) {
      return std::string(info.param.pLabel);
    });

TEST(FilterSerialForm, DeserializeReplacesTheConditions) {
  CWaypointFilter filter;
  filter.AddCondition(new CWaypointFilterConditionSymbol(3));
  CMemorySerialize in(BYTES_T({1, 2}));
  ASSERT_EQ(S_WIQ_OK, filter.Deserialize(&in));
  ASSERT_EQ(1u, filter.GetConditionCount());
  EXPECT_EQ(FILTER_CONDITION_UNGROUPED, filter.GetCondition(0)->GetConditionType());
}

// ---------------------------------------------------------------- sort parameters

namespace {
class CCountedFilter : public CWaypointFilter {
 public:
  explicit CCountedFilter(int* pDeleted) : m_pDeleted(pDeleted) {}
  ~CCountedFilter() override { ++*m_pDeleted; }

 private:
  int* m_pDeleted;
};
}  // namespace

TEST(SortParameters, DefaultsAndSetCount) {
  CWaypointSortParameters p;
  EXPECT_EQ(SORT_FROM_FIRST, p.GetMode());
  EXPECT_EQ(SORT_BY_NAME, p.GetSortKey());
  EXPECT_EQ(0, p.GetCountAfter());
  EXPECT_EQ(0, p.GetIncludeTemporary());
  EXPECT_EQ(WiqGUID(), p.GetReferenceGUID());
  EXPECT_EQ(nullptr, p.GetFilter());
  p.SetMode(SORT_FROM_LAST);
  p.SetCount(1000);
  EXPECT_EQ(SORT_FROM_FIRST, p.GetMode());
  EXPECT_EQ(1000, p.GetCountAfter());
  p.SetIncludeTemporary();
  EXPECT_EQ(1, p.GetIncludeTemporary());
}

TEST(SortParameters, OwnsItsFilter) {
  int nDeleted = 0;
  {
    CWaypointSortParameters p;
    p.SetFilter(new CCountedFilter(&nDeleted));
    CCountedFilter* pSecond = new CCountedFilter(&nDeleted);
    p.SetFilter(pSecond);
    EXPECT_EQ(1, nDeleted);
    EXPECT_EQ(pSecond, p.GetFilter());
  }
  EXPECT_EQ(2, nDeleted);
}

TEST(SortParameters, ReferencePositionOnlyWithItsSortKey) {
  CWaypointSortParameters p;
  INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T out = {1, 1};
  EXPECT_EQ(E_WIQ_FAIL, p.GetReferencePosition(&out));
  p.SetReferencePosition(INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T{123, -456});
  EXPECT_EQ(SORT_BY_RANGE_FROM_POSITION, p.GetSortKey());
  ASSERT_EQ(S_WIQ_OK, p.GetReferencePosition(&out));
  EXPECT_EQ(123, out.y);
  EXPECT_EQ(-456, out.x);
  p.SetSortKey(SORT_BY_DEPTH);
  EXPECT_EQ(E_WIQ_FAIL, p.GetReferencePosition(&out));
}
