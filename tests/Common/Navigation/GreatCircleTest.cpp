// Great-circle range and bearing on the nautical-mile sphere, checked against
// stated values and against GeographicLib on the same sphere.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <cstring>
#include <random>

#include "GreatCircle.h"
#include "UnitVector.h"
#include "WiqAssert.h"

namespace {

// The sphere on which one arc-minute of great circle is 1852 m.
const double kSphereRadius = 1852.0 * 60.0 * 180.0 / M_PI;

PACKED_POSITION_STRUCT_T Pos(int32_t lat, int32_t lon) {
  return PACKED_POSITION_STRUCT_T{lat, lon};
}

TEST(RangeBearing, StatedCases) {
  struct Case {
    const char* what;
    PACKED_POSITION_STRUCT_T from, to;
    int32_t range;
    uint16_t bearing;
  } const cases[] = {
      {"equal positions", Pos(123456789, -45678901), Pos(123456789, -45678901), 0, 0},
      // 4800 arc-minutes computes a hair short of 8889600 m and is truncated.
      {"from the north pole", Pos(900000000, 0), Pos(100000000, 450000000), 8889599, 0},
      // 0.008999 degree of the equator is 999.97 m: truncated, not rounded.
      {"range truncated", Pos(0, 0), Pos(0, 89990), 999, 15708},
      // Bearing -0.04 degree rounds to 360.0, reported as 0.
      {"bearing rounding to 360", Pos(0, 0), Pos(10000000, -6981), 111120, 0},
      {"due south", Pos(10000000, 0), Pos(0, 0), 111119, 31416},
  };
  for (const Case& c : cases) {
    uint16_t bearing = 1;
    int32_t range = -1;
    RangeBearing(c.from, c.to, &bearing, &range);
    EXPECT_EQ(range, c.range) << c.what;
    EXPECT_EQ(bearing, c.bearing) << c.what;
  }
}

TEST(RangeBearing, MatchesGeographicLibOnTheNauticalMileSphere) {
  const GeographicLib::Geodesic sphere(kSphereRadius, 0.0);
  std::mt19937 rng(20261221);
  std::uniform_int_distribution<int32_t> lat(-890000000, 890000000);
  std::uniform_int_distribution<int32_t> lon(-1800000000, 1800000000);
  int compared = 0;
  while (compared < 2000) {
    PACKED_POSITION_STRUCT_T a = Pos(lat(rng), lon(rng)), b = Pos(lat(rng), lon(rng));
    if (compared % 2 == 0) {  // every other pair within a degree or so
      int64_t blat = static_cast<int64_t>(a.latitude) + lat(rng) / 100;
      int64_t blon = static_cast<int64_t>(a.longitude) + lon(rng) / 100;
      if (blat > 890000000) blat = 890000000;
      if (blat < -890000000) blat = -890000000;
      if (blon > 1800000000) blon -= 3600000000LL;
      if (blon < -1800000000) blon += 3600000000LL;
      b = Pos(static_cast<int32_t>(blat), static_cast<int32_t>(blon));
    }
    double s12, azi1, azi2;
    sphere.Inverse(a.latitude * 1e-7, a.longitude * 1e-7, b.latitude * 1e-7, b.longitude * 1e-7,
                   s12, azi1, azi2);
    if (s12 > 19000000.0) continue;  // the bearing is ill-defined near antipodes
    ++compared;
    double rangeNM, bearingDeg;
    RangeBearingNM(&a, &b, &rangeNM, &bearingDeg);
    uint16_t bearing;
    int32_t range;
    RangeBearing(a, b, &bearing, &range);
    // Whole metres, truncated.
    EXPECT_LE(range, s12 + 1e-3);
    EXPECT_GT(range, s12 - 1.0 - 1e-3);
    if (s12 < 1.0) continue;
    // Bearings are rounded to 0.1 degree.
    double diff = std::remainder(bearingDeg - azi1, 360.0);
    EXPECT_LE(std::fabs(diff), 0.05 + 1e-6) << a.latitude << " " << a.longitude;
  }
}

TEST(UnitVector, PolesReadBack) {
  double lat, lon;
  cUnitVector(0.0, 0.0, 1.0).GetLatLon(&lat, &lon);
  EXPECT_EQ(lat, 90.0);
  EXPECT_EQ(lon, 0.0);
  cUnitVector(0.0, 0.0, -1.0).GetLatLon(&lat, &lon);
  EXPECT_EQ(lat, -90.0);
  EXPECT_EQ(lon, 0.0);
  int32_t ilat, ilon;
  cUnitVector(0.0, 0.0, 1.0).GetPosition(&ilat, &ilon);
  EXPECT_EQ(ilat, 900000000);
  EXPECT_EQ(ilon, 0);
}

// Within a quarter of a degree of the north pole a position must read back
// as itself, not as the pole.
TEST(UnitVector, PositionsNearTheNorthPoleKeepTheirPlace) {
  const int32_t lats[] = {897500000, 899000000, 899900000, 899999000, 899999990};
  const int32_t lons[] = {0, 1234567890, -900000000, 1799999999};
  for (int32_t lat : lats) {
    for (int32_t lon : lons) {
      cUnitVector v(lat, lon);
      int32_t rlat, rlon;
      v.GetPosition(&rlat, &rlon);
      EXPECT_NEAR(rlat, lat, 1) << lat << " " << lon;
      if (lat < 899999000) {
        EXPECT_NEAR(rlon, lon, 2) << lat << " " << lon;
      }
      PACKED_POSITION_STRUCT_T from = Pos(lat, lon), to;
      double range = 0.0, bearing = 0.0;
      DestinationPoint(&from, &range, &bearing, &to);
      EXPECT_NEAR(to.latitude, lat, 1) << lat << " " << lon;
    }
  }
}

TEST(DestinationPoint, TravelsTheRangeAndBearingAsked) {
  struct Case {
    int32_t lat, lon;
    double range, bearing;
  } const cases[] = {{0, 0, 60.0, 90.0},
                     {450000000, -1234567, 600.0, 30.0},
                     {-333333333, 1790000000, 120.0, 95.5},
                     {100000000, 50000000, 5000.0, 200.0},
                     {-700000000, -20000000, 30.0, 359.0}};
  for (const Case& c : cases) {
    PACKED_POSITION_STRUCT_T from = Pos(c.lat, c.lon), to;
    DestinationPoint(&from, &c.range, &c.bearing, &to);
    double range, bearing;
    RangeBearingNM(&from, &to, &range, &bearing);
    EXPECT_NEAR(range, c.range, 1e-3);
    EXPECT_NEAR(std::remainder(bearing - c.bearing, 360.0), 0.0, 0.05 + 1e-6);
  }
}

TEST(DestinationPoint, ZeroRangeRoundsHalfUpThenTowardZero) {
  // One half is added and the result truncated toward zero. A coordinate
  // read back as n + e (e a rounding residue far below 0.5 unit) is stored
  // as n when n >= 0, but as n + 1 when n < 0: -100000001 comes back as
  // -100000000.5 + e, truncated to -100000000 (floor(x + 0.5) would keep
  // -100000001). Every negative coordinate thus moves one unit toward zero.
  struct Case {
    int32_t lat, lon, toLat, toLon;
  } const cases[] = {
      {123456789, 98765432, 123456789, 98765432},
      {0, 0, 0, 0},
      {1, 1, 1, 1},
      {-1, -1, 0, 0},
      {-100000001, -300000001, -100000000, -300000000},
      {-100000000, 1799999999, -99999999, 1799999999},
      {450000000, -1799999999, 450000000, -1799999998},
  };
  const double zero = 0.0;
  for (const Case& c : cases) {
    PACKED_POSITION_STRUCT_T from = Pos(c.lat, c.lon), to;
    DestinationPoint(&from, &zero, &zero, &to);
    EXPECT_EQ(to.latitude, c.toLat) << c.lat << " " << c.lon;
    EXPECT_EQ(to.longitude, c.toLon) << c.lat << " " << c.lon;
  }
}

TEST(RectToPolar, StatedCases) {
  struct Case {
    int32_t east, north, range;
    uint16_t bearing;
  } const cases[] = {
      {0, 0, 0, 0},
      {-1, 0, 1, 47123},
      {0, -1, 1, 31415},
      {-1, 20000, 20000, 62831},
      {5, 0, 5, 15707},
      {0, 7, 7, 0},
      {3, 4, 5, 6435},
      {-3, -4, 5, 37851},
      // east^2 + north^2 beyond 2^31 must not overflow.
      {50000, 50000, 70710, 7853},
      {INT32_MIN, 0, INT32_MAX, 47123},
  };
  for (const Case& c : cases) {
    int32_t range = -7;
    uint16_t bearing = 7;
    RectToPolar(c.east, c.north, &range, &bearing);
    EXPECT_EQ(range, c.range) << c.east << "," << c.north;
    EXPECT_EQ(bearing, c.bearing) << c.east << "," << c.north;
  }
}

TEST(PolarToRect, ComponentsTruncatedAndSaturated) {
  struct Case {
    uint32_t range;
    uint16_t bearing;
    int32_t east, north;
  } const cases[] = {
      {1000, 0, 0, 1000},
      {1000, 15708, 999, 0},  // sin(1.5708) is a hair below 1
      {2000, 5236, 1000, 1732},
      {4000000000u, 0, 0, INT32_MAX},
      {4000000000u, 31416, -29385, INT32_MIN},
  };
  for (const Case& c : cases) {
    int32_t east, north;
    PolarToRect(c.range, c.bearing, &east, &north);
    EXPECT_EQ(east, c.east) << c.range << "," << c.bearing;
    EXPECT_EQ(north, c.north) << c.range << "," << c.bearing;
  }
}

TEST(UnitVector, DegenerateVectorsAreReportedNotPropagated) {
  unsigned long before = WiqAssertFailureCount();
  cUnitVector tiny(1e-9, 0.0, 0.0);
  tiny.Normalise();
  EXPECT_EQ(tiny.x, 1.0);
  EXPECT_EQ(tiny.y, 0.0);
  EXPECT_EQ(tiny.z, 0.0);
  EXPECT_EQ(cUnitVector(1.0, 2.0, 3.0).GetComponent(4), 0.0);
  EXPECT_EQ(WiqAssertFailureCount(), before + 2);

  // Destination from a pole: the local east direction has no length.
  cUnitVector pole, out;
  cUnitVector::GetDestination(pole, 60.0, 0.0, &out);
  EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));

  // Rounding may take the half chord or the dot product a hair past 1.
  cUnitVector a(0.6, 0.8, 0.0), b(-0.6000000000000001, -0.8, 0.0);
  EXPECT_NEAR(cUnitVector::GetRangeTo(a, b), 10800.0, 1e-6);
  cUnitVector c(0.6000000000000001, 0.8, 0.0);
  EXPECT_NEAR(cUnitVector::GetCrossTrackTo(a, c), 5400.0, 1e-3);
}

TEST(UnitVector, CrossTrackAndScaledComponents) {
  cUnitVector pole;
  EXPECT_NEAR(cUnitVector::GetCrossTrackTo(pole, cUnitVector(1.0, 25.0)), 60.0, 1e-9);
  EXPECT_NEAR(cUnitVector::GetCrossTrackTo(pole, cUnitVector(-2.0, 25.0)), -120.0, 1e-9);
  int32_t x, y, z;
  cUnitVector(0.5, -0.25, 0.99999).GetScaled(&x, &y, &z);
  EXPECT_EQ(x, 5000);
  EXPECT_EQ(y, -2500);
  EXPECT_EQ(z, 9999);
  cUnitVector s(int32_t{5000}, int32_t{-2500}, int32_t{10000});
  EXPECT_DOUBLE_EQ(s.GetComponent(1), 0.5);
  EXPECT_DOUBLE_EQ(s.GetComponent(2), -0.25);
  EXPECT_DOUBLE_EQ(s.GetComponent(3), 1.0);
}

TEST(UnitVector, FormatsForDiagnostics) {
  char buffer[128];
  cUnitVector v(45.0, -90.0);
  EXPECT_STREQ(v.Format(2, buffer, sizeof buffer),
               "0.00 -0.71 0.71 (LL 45.00\260 (N) -90.00\260 (W))");
  char small[10];
  v.Format(2, small, sizeof small);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  EXPECT_STREQ(FormatFixed(-2.345, 1, buffer, sizeof buffer), "-2.3");
}

}  // namespace
