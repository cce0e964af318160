#include <gtest/gtest.h>

#include <functional>

#include "DBConversion.h"
#include "DataBaseTypeIds.h"
#include "Mercator.h"
#include "Waypoint.h"
#include "WaypointResult.h"
#include "WaypointTestHelpers.h"

using INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;

namespace {
// North Sea position near chain 6 (7499, Sylt), in 1e-7 degree.
constexpr int32_t NORTH_SEA_LATITUDE = 545000000;
constexpr int32_t NORTH_SEA_LONGITUDE = 60000000;
constexpr uint32_t SYLT_CHAIN = 6;
}  // namespace

struct POSITION_CASE_T {
  const char* pLabel;
  int32_t nLatitude;
  int32_t nLongitude;
  int32_t nMercatorLatitude;  // the latitude whose northing the waypoint holds
};
void PrintTo(const POSITION_CASE_T& c, std::ostream* os) { *os << c.pLabel; }

class WaypointPosition : public ::testing::TestWithParam<POSITION_CASE_T> {};

TEST_P(WaypointPosition, KeepsThePositionAndAMatchingMercatorPair) {
  const POSITION_CASE_T& c = GetParam();
  CWaypoint w;
  w.SetMercatorPosition(123, 456);  // stale values that must not survive
  w.SetTDsValid(true);
  ASSERT_EQ(S_WIQ_OK, w.SetLatLong(c.nLatitude, c.nLongitude));
  EXPECT_EQ(c.nLatitude, w.GetLatitude());
  EXPECT_EQ(c.nLongitude, w.GetLongitude());
  EXPECT_FALSE(w.AreTDsValid());
  int32_t y = 0;
  int32_t x = 0;
  ASSERT_TRUE(LatLonToMercator(c.nMercatorLatitude, c.nLongitude, &y, &x));
  EXPECT_EQ(y, w.GetMercatorY());
  EXPECT_EQ(x, w.GetMercatorX());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaypointPosition,
    ::testing::Values(POSITION_CASE_T{"Origin", 0, 0, 0},
                      POSITION_CASE_T{"NorthSea", NORTH_SEA_LATITUDE, NORTH_SEA_LONGITUDE,
                                      NORTH_SEA_LATITUDE},
                      POSITION_CASE_T{"BandEdge", 850000000, -1234567, 850000000},
                      POSITION_CASE_T{"BeyondBandNorth", 850000001, 100, 850000000},
                      POSITION_CASE_T{"NorthPole", 900000000, 0, 850000000},
                      POSITION_CASE_T{"BeyondBandSouth", -895000000, -1800000000, -850000000}),
    [](const ::testing::TestParamInfo<POSITION_CASE_T>& info) {
      return std::string(info.param.pLabel);
    });

TEST(WaypointPosition, MercatorPairSetsThePosition) {
  int32_t y = 0;
  int32_t x = 0;
  ASSERT_TRUE(LatLonToMercator(NORTH_SEA_LATITUDE, NORTH_SEA_LONGITUDE, &y, &x));
  CWaypoint w;
  w.SetTDsValid(true);
  ASSERT_EQ(S_WIQ_OK, w.SetMMPosition(MM_POSITION_STRUCT_T{y, x}));
  MM_POSITION_STRUCT_T mm;
  w.GetMMPosition(&mm);
  EXPECT_EQ(y, mm.y);
  EXPECT_EQ(x, mm.x);
  EXPECT_NEAR(NORTH_SEA_LATITUDE, w.GetLatitude(), 2);
  EXPECT_NEAR(NORTH_SEA_LONGITUDE, w.GetLongitude(), 2);
  EXPECT_FALSE(w.AreTDsValid());
  PACKED_POSITION_STRUCT_T p;
  w.GetPosition(&p);
  EXPECT_EQ(w.GetLatitude(), p.latitude);
}

TEST(WaypointLoran, ComputedTDsAreKeptUntilThePositionMoves) {
  CWaypoint w;
  w.SetLatLong(NORTH_SEA_LATITUDE, NORTH_SEA_LONGITUDE);
  ASSERT_EQ(S_WIQ_OK, w.ComputeTDs(SYLT_CHAIN));
  EXPECT_TRUE(w.AreTDsValid());
  LORAN_POSITION_STRUCT_T tds;
  ASSERT_EQ(S_WIQ_OK, w.GetTDs(&tds));
  EXPECT_EQ(SYLT_CHAIN, tds.chain);
  EXPECT_NE(0, tds.TD1);
  EXPECT_NE(0, tds.TD2);
  BYTES_T b = BodyOf(w);
  EXPECT_EQ((uint32_t)tds.TD1, LE32At(b, 16));
  EXPECT_EQ((uint32_t)tds.TD2, LE32At(b, 20));
  EXPECT_EQ(SYLT_CHAIN, LE32At(b, 24));
  EXPECT_EQ(WAYPOINT_FLAG_TDS_VALID, b[41]);

  // Once the position moves, the TDs are those of the new position by the
  // data base's Loran-C settings, not the ones computed before.
  const PACKED_POSITION_STRUCT_T moved = {NORTH_SEA_LATITUDE + 1000000, NORTH_SEA_LONGITUDE};
  LORAN_POSITION_STRUCT_T expected = {0, 0, 0};
  ASSERT_EQ(S_WIQ_OK, ConvertDBValue(DATA_BASE_TYPE_IDS::POSITION, &moved,
                                     DATA_BASE_TYPE_IDS::LORAN_POSITION, &expected));
  w.SetLatLong(moved.latitude, moved.longitude);
  EXPECT_FALSE(w.AreTDsValid());
  LORAN_POSITION_STRUCT_T now = {0, 0, 0};
  ASSERT_EQ(S_WIQ_OK, w.GetTDs(&now));
  EXPECT_EQ(expected.TD1, now.TD1);
  EXPECT_EQ(expected.TD2, now.TD2);
  EXPECT_EQ(expected.chain, now.chain);
  EXPECT_NE(tds.TD1, now.TD1);
}

TEST(WaypointLoran, SetTDsMovesThePositionToWhereTheyLead) {
  CWaypoint source;
  source.SetLatLong(NORTH_SEA_LATITUDE, NORTH_SEA_LONGITUDE);
  ASSERT_EQ(S_WIQ_OK, source.ComputeTDs(SYLT_CHAIN));
  LORAN_POSITION_STRUCT_T tds;
  source.GetTDs(&tds);

  // Start the solution a little away from the answer.
  CWaypoint w;
  w.SetLatLong(NORTH_SEA_LATITUDE - 500000, NORTH_SEA_LONGITUDE + 500000);
  ASSERT_EQ(S_WIQ_OK, w.SetTDs(tds));
  EXPECT_TRUE(w.AreTDsValid());
  EXPECT_NEAR(NORTH_SEA_LATITUDE, w.GetLatitude(), 2000);  // within about 200 m
  EXPECT_NEAR(NORTH_SEA_LONGITUDE, w.GetLongitude(), 4000);
  LORAN_POSITION_STRUCT_T back;
  w.GetTDs(&back);
  EXPECT_EQ(tds.TD1, back.TD1);
  EXPECT_EQ(tds.TD2, back.TD2);
}

TEST(WaypointLoran, UnsolvableTDsFailAndLeaveThePosition) {
  CWaypoint w;
  w.SetLatLong(NORTH_SEA_LATITUDE, NORTH_SEA_LONGITUDE);
  int32_t y = w.GetMercatorY();
  // Both TDs in the same slave window select no pair of secondaries.
  LORAN_POSITION_STRUCT_T bad = {125000, 125000, 0};
  EXPECT_EQ(E_WIQ_FAIL, w.SetTDs(bad));
  EXPECT_EQ(NORTH_SEA_LATITUDE, w.GetLatitude());
  EXPECT_EQ(y, w.GetMercatorY());
  EXPECT_FALSE(w.AreTDsValid());
  EXPECT_EQ(125000, (int32_t)LE32At(BodyOf(w), 16));  // the TDs stay stored
}

TEST(WaypointLoran, ChainOutsideTheTableIsRefused) {
  CWaypoint start;
  start.SetLatLong(NORTH_SEA_LATITUDE, NORTH_SEA_LONGITUDE);
  ASSERT_EQ(S_WIQ_OK, start.ComputeTDs(SYLT_CHAIN));
  LORAN_POSITION_STRUCT_T tds;
  start.GetTDs(&tds);
  const BYTES_T before = BodyOf(start);

  // 0x100 + the Sylt chain has the Sylt chain in its low byte: it must not
  // be solved as that chain and stored as valid.
  const struct {
    const char* pLabel;
    std::function<WIQRESULT(CWaypoint&)> edit;
  } cases[] = {
      {"ComputeTDs 16", [](CWaypoint& w) { return w.ComputeTDs(16); }},
      {"ComputeTDs 0xFFFFFFFF", [](CWaypoint& w) { return w.ComputeTDs(0xFFFFFFFFu); }},
      {"SetTDs 16",
       [&tds](CWaypoint& w) {
         return w.SetTDs({tds.TD1, tds.TD2, 16});
       }},
      {"SetTDs 0x100 + chain",
       [&tds](CWaypoint& w) {
         return w.SetTDs({tds.TD1, tds.TD2, 0x100 + SYLT_CHAIN});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pLabel);
    CWaypoint w(start);
    EXPECT_EQ(E_WIQ_FAIL, c.edit(w));
    EXPECT_EQ(before, BodyOf(w));  // TDs, chain, flag and position as they were
  }
}
