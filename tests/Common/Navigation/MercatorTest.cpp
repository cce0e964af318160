// Integer Mercator coordinates and the fixed-point helpers.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <random>

#include "FixedPoint.h"
#include "Mercator.h"

namespace {

TEST(LatLonToMercator, BandAndWrapEdges) {
  struct Case {
    const char* what;
    int32_t lat, lon;
    bool ok;
    int32_t x;
  } const cases[] = {
      {"origin", 0, 0, true, 0},
      {"85 N accepted", 850000000, 0, true, 0},
      {"85 S accepted", -850000000, 0, true, 0},
      {"just beyond 85 N", 850000001, 100000000, false, 119304647},
      {"just beyond 85 S", -850000001, 0, false, 0},
      {"180 E", 0, 1800000000, true, INT32_MIN},
      {"180 W", 0, -1800000000, true, INT32_MIN},
      {"200 E is 160 W", 0, 2000000000, true, -1908874354},
      {"160 W", 0, -1600000000, true, -1908874354},
  };
  for (const Case& c : cases) {
    int32_t y = 12345, x = 54321;
    EXPECT_EQ(LatLonToMercator(c.lat, c.lon, &y, &x), c.ok) << c.what;
    EXPECT_EQ(x, c.x) << c.what;  // written in every case
    if (!c.ok) {
      EXPECT_EQ(y, 12345) << c.what;
    }
  }
  int32_t y, x;
  ASSERT_TRUE(LatLonToMercator(0, 0, &y, &x));
  EXPECT_EQ(y, 0);
  ASSERT_TRUE(LatLonToMercator(850000000, 0, &y, &x));
  int32_t yS;
  ASSERT_TRUE(LatLonToMercator(-850000000, 0, &yS, &x));
  EXPECT_EQ(yS, -y);
  EXPECT_GT(y, 2000000000);
}

TEST(MercatorToLatLon, Edges) {
  int32_t lat = 1, lon = 1;
  MercatorToLatLon(0, 0, &lat, &lon);
  EXPECT_EQ(lat, 0);
  EXPECT_EQ(lon, 0);
  MercatorToLatLon(0, INT32_MIN, &lat, &lon);
  EXPECT_EQ(lon, -1800000000);
  MercatorToLatLon(INT32_MAX, INT32_MAX, &lat, &lon);
  EXPECT_LT(lon, 1800000000);
  EXPECT_GT(lat, 850000000);
  EXPECT_LT(lat, 900000000);
}

// Exact values of the projection, worked out from its formulas in 40-digit
// arithmetic on the same double constants. Every value before its rounding
// lies at least 0.06 unit from the step where the rounding would change it,
// so a last-bit difference in the maths library cannot move one; a latitude
// factor off by one in its tenth digit moves the northing by up to 0.7
// unit near 85 degrees. The forward northing truncates toward zero (-419696639.10
// gives -419696639, 599223339.72 gives 599223339); the forward easting and
// both inverse values take floor(v + 0.5) (-1472895.30 gives -1472896,
// -103603428.66 gives -103603429).
TEST(Mercator, ExactValues) {
  struct Forward {
    int32_t lat, lon, y, x;
  } const forward[] = {
      {450000000, -1234567, 599223339, -1472896},
      {-333333333, 1234567, -419696639, 1472896},
      {849999999, -1472896865, 2135858230, -1757234407},
      {600000000, 2000000001, 896239183, -1908874353},
      {-700000001, 0, -1181940906, 0},
      {123456789, 1799999999, 147460709, 2147483647},
  };
  for (const Forward& c : forward) {
    int32_t y, x;
    ASSERT_TRUE(LatLonToMercator(c.lat, c.lon, &y, &x)) << c.lat;
    EXPECT_EQ(y, c.y) << c.lat << " " << c.lon;
    EXPECT_EQ(x, c.x) << c.lat << " " << c.lon;
  }
  struct Inverse {
    int32_t y, x, lat, lon;
  } const inverse[] = {
      {599223339, 0, 450000000, 0},
      {-123456789, -1000, -103603429, -838},
      {2135858230, -1472896865, 849999999, -1234567890},
      {-2135858230, 0, -849999999, 0},
      {419696639, 0, 333333333, 0},
      {1000, 1000, 844, 838},
      {-1000, 123456789, -844, 103480285},
  };
  for (const Inverse& c : inverse) {
    int32_t lat, lon;
    MercatorToLatLon(c.y, c.x, &lat, &lon);
    EXPECT_EQ(lat, c.lat) << c.y << " " << c.x;
    EXPECT_EQ(lon, c.lon) << c.y << " " << c.x;
  }
}

// The forward northing truncates and the inverse rounds, so a round trip
// may move a position by one unit, never more.
TEST(Mercator, RoundTripOnRandomPositions) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int32_t> lat(-850000000, 850000000);
  std::uniform_int_distribution<int32_t> lon(-1800000000, 1800000000);
  for (int i = 0; i < 20000; ++i) {
    int32_t la = lat(rng), lo = lon(rng), y, x, rla, rlo;
    ASSERT_TRUE(LatLonToMercator(la, lo, &y, &x));
    MercatorToLatLon(y, x, &rla, &rlo);
    EXPECT_NEAR(rla, la, 1) << la << " " << lo;
    int64_t dlo = static_cast<int64_t>(rlo) - lo;
    if (dlo > 1800000000) dlo -= 3600000000LL;
    if (dlo < -1800000000) dlo += 3600000000LL;
    EXPECT_LE(std::llabs(dlo), 1) << la << " " << lo;
  }
}

TEST(MetresToMercator, LimitsAndWrap) {
  struct Case {
    int32_t north, east;
    bool ok;
    int32_t y, x;
  } const cases[] = {
      {0, 20038300, true, 0, INT32_MIN},  // half the circle: low 32 bits of 2^31
      {0, -20038300, true, 0, INT32_MIN},
      {0, 20038301, false, 7, 7},
      {15433199, 1000, true, 1653959791, 107168},
      {15433200, 0, false, 7, 7},
      {INT32_MIN, 0, false, 7, 7},
      {0, INT32_MIN, false, 7, 7},
      {-1, -1, true, -107, -107},
  };
  for (const Case& c : cases) {
    int32_t y = 7, x = 7;
    EXPECT_EQ(MetresToMercator(c.north, c.east, &y, &x), c.ok) << c.north << "," << c.east;
    EXPECT_EQ(y, c.y) << c.north << "," << c.east;
    EXPECT_EQ(x, c.x) << c.north << "," << c.east;
  }
  int32_t north, east;
  MercatorToMetres(107168954, INT32_MIN, &north, &east);
  EXPECT_EQ(north, 1000000);
  EXPECT_EQ(east, -20038300);
}

// A quick range and bearing: checked against the great circle on the same
// sphere (radius 6378388 m) for positions a few kilometres to a few tens of
// kilometres apart, where the Mercator plane and the mid-latitude scale are
// close to the sphere; the cosine table in tenths of a degree adds up to
// 0.15 % at 60 degrees.
TEST(MercatorRangeBearing, AgreesWithTheSphereForNearbyPositions) {
  const GeographicLib::Geodesic sphere(6378388.0, 0.0);
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> lat(-60.0, 60.0), lon(-180.0, 180.0), off(-0.2, 0.2);
  for (int i = 0; i < 2000; ++i) {
    double la1 = lat(rng), lo1 = lon(rng), la2 = la1 + off(rng), lo2 = lo1 + off(rng);
    if (lo2 > 180.0) lo2 -= 360.0;
    if (lo2 < -180.0) lo2 += 360.0;
    int32_t y1, x1, y2, x2;
    ASSERT_TRUE(LatLonToMercator(static_cast<int32_t>(la1 * 1e7), static_cast<int32_t>(lo1 * 1e7),
                                 &y1, &x1));
    ASSERT_TRUE(LatLonToMercator(static_cast<int32_t>(la2 * 1e7), static_cast<int32_t>(lo2 * 1e7),
                                 &y2, &x2));
    uint16_t bearing;
    int32_t range;
    MercatorRangeBearing(y1, x1, y2, x2, &bearing, &range);
    double s12, azi1, azi2;
    sphere.Inverse(la1, lo1, la2, lo2, s12, azi1, azi2);
    if (s12 < 2000.0) continue;
    EXPECT_NEAR(range, s12, s12 * 0.01 + 5.0) << la1 << " " << lo1 << " " << la2 << " " << lo2;
    double ours = bearing / 10000.0 * 180.0 / M_PI;
    EXPECT_NEAR(std::remainder(ours - azi1, 360.0), 0.0, 0.6)
        << la1 << " " << lo1 << " " << la2 << " " << lo2;
  }
}

// Exact results of the integer arithmetic. The second and third rows sit
// next to a step of (s * F) >> 32 (within 0.15 % and 0.03 % of 2^32), so F
// one unit larger or smaller changes their range; exactly 45 and 90
// degrees come out as whole tenths; the fourth row crosses the 180 degree
// meridian, and its middle latitude (-0.0001688 degree) keeps the full
// cosine.
TEST(MercatorRangeBearing, ExactValues) {
  struct Case {
    int32_t y1, x1, y2, x2;
    uint16_t bearing;
    int32_t range;
  } const cases[] = {
      {599223339, 1472896865, 600223339, 1473896865, 7854, 9329},
      {398969056, 1567597441, 424874297, 1593199749, 7784, 286088},
      {-364354246, 1008227568, -387872201, 1031142642, 23684, 264803},
      {1000, 2147000000, -5000, -2147000000, 15760, 9026},
      {-1200000000, -5, -1200000000, 300000, 15708, 934},
  };
  for (const Case& c : cases) {
    uint16_t bearing;
    int32_t range;
    MercatorRangeBearing(c.y1, c.x1, c.y2, c.x2, &bearing, &range);
    EXPECT_EQ(bearing, c.bearing) << c.y1 << " " << c.x1;
    EXPECT_EQ(range, c.range) << c.y1 << " " << c.x1;
  }
}

TEST(MercatorRangeBearing, AcrossThe180DegreeMeridian) {
  int32_t y1, x1, y2, x2;
  LatLonToMercator(100000000, 1799900000, &y1, &x1);
  LatLonToMercator(100000000, -1799900000, &y2, &x2);
  uint16_t bearing;
  int32_t range;
  MercatorRangeBearing(y1, x1, y2, x2, &bearing, &range);
  // 0.02 degree of longitude at 10 N on the 6378388 m sphere.
  EXPECT_NEAR(range, 0.02 * M_PI / 180 * 6378388.0 * std::cos(10 * M_PI / 180), 25.0);
  EXPECT_NEAR(bearing, 15708, 20);
  MercatorRangeBearing(y2, x2, y1, x1, &bearing, &range);
  EXPECT_NEAR(bearing, 47124, 20);
}

TEST(WrapBearing, Table) {
  struct Case {
    uint16_t in, out;
  } const cases[] = {{0, 0}, {62831, 62831}, {62832, 0}, {65535, 2703}};
  for (const Case& c : cases) {
    uint16_t b = c.in;
    WrapBearing(&b);
    EXPECT_EQ(b, c.out) << c.in;
  }
}

TEST(CosTenths, TableAndSymmetry) {
  struct Case {
    int32_t angle, value;
  } const cosines[] = {{0, 1024},
                       {31, 1023},
                       {300, 887},
                       {450, 724},
                       {600, 512},
                       {899, 2},
                       {900, 0},
                       {-900, 0},
                       {1800, -1024},
                       {3600, 1024},
                       {-3600, 1024},
                       {2400, -512},
                       {INT32_MIN, CosTenths(INT32_MIN % 3600 + 3600)},
                       {INT32_MAX, CosTenths(INT32_MAX % 3600)}};
  for (const Case& c : cosines) EXPECT_EQ(CosTenths(c.angle), c.value) << c.angle;
  EXPECT_EQ(SinTenths(900), 1024);
  EXPECT_EQ(SinTenths(0), 0);
  EXPECT_EQ(SinTenths(-900), -1024);
  EXPECT_EQ(SinTenths(INT32_MIN), CosTenths(static_cast<int32_t>((INT32_MIN % 3600) - 900 + 3600)));
  for (int a = 0; a <= 900; ++a) {
    EXPECT_NEAR(CosTenths(a), 1024.0 * std::cos(a / 10.0 * M_PI / 180.0), 0.5) << a;
  }
}

TEST(BearingTenths, Table) {
  struct Case {
    int32_t east, north, bearing;
  } const cases[] = {
      {0, 0, 0},        {0, -5, 1800},    {5, 0, 900},          {-5, 0, 2700},
      {-1, 1000, 3600}, {0, 5, 0},        {10, 10, 451},        {-10, 10, 3149},
      {10, -10, 1349},  {-10, -10, 2251}, {INT32_MIN, 0, 2700}, {INT32_MAX, INT32_MIN, 1351},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BearingTenths(c.east, c.north), c.bearing) << c.east << "," << c.north;
  }
  // The ratio is quantised to 1/61 (up to 0.47 degree near an axis) and the
  // quadratic adds its own few tenths: within 0.8 degree of the true bearing.
  for (int deg10 = 0; deg10 < 3600; deg10 += 7) {
    double a = deg10 / 10.0 * M_PI / 180.0;
    int32_t e = static_cast<int32_t>(std::lround(100000 * std::sin(a)));
    int32_t n = static_cast<int32_t>(std::lround(100000 * std::cos(a)));
    int32_t b = BearingTenths(e, n);
    int32_t diff = ((b - deg10) % 3600 + 5400) % 3600 - 1800;
    EXPECT_LE(std::abs(diff), 8) << deg10;
  }
}

TEST(IntegerSqrt, ExactFloor) {
  struct Case {
    uint64_t v;
    uint32_t r;
  } const cases[] = {{0, 0},
                     {1, 1},
                     {2, 1},
                     {3, 1},
                     {4, 2},
                     {(1ull << 60) - 1, (1u << 30) - 1},
                     {1ull << 60, 1u << 30},
                     {UINT64_MAX, UINT32_MAX}};
  for (const Case& c : cases) EXPECT_EQ(IntegerSqrt(c.v), c.r) << c.v;
  std::mt19937_64 rng(9);
  for (int i = 0; i < 5000; ++i) {
    uint64_t v = rng() >> (rng() % 64);
    uint64_t r = IntegerSqrt(v);
    EXPECT_LE(r * r, v);
    EXPECT_GT((r + 1) * (r + 1), v) << v;  // no overflow: r < 2^32
  }
}

TEST(FixedPoint, RoundingAndTruncation) {
  struct Case {
    double in, truncated, rounded;
  } const cases[] = {
      {2.5, 2.0, 3.0},
      {-2.5, -2.0, -3.0},
      {-2.4, -2.0, -2.0},
      {0.49, 0.0, 0.0},
      {-0.5, 0.0, -1.0},
      {1e20, 2147483647.0, 2147483647.0},
      {-1e20, -2147483648.0, -2147483648.0},
      {NAN, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TruncateToInt(c.in), c.truncated) << c.in;
    EXPECT_EQ(RoundToInt(c.in), c.rounded) << c.in;
  }
  EXPECT_EQ(IntAbs(-5), 5);
  EXPECT_EQ(IntAbs(INT32_MIN), INT32_MAX);
  EXPECT_EQ(IntMin(3, -4), -4);
  EXPECT_EQ(IntMax(3, -4), 3);
  EXPECT_EQ(DoubleAbs(-0.25), 0.25);
  EXPECT_EQ(DoubleMin(1.0, 2.0), 1.0);
  EXPECT_EQ(DoubleMax(1.0, 2.0), 2.0);
  EXPECT_TRUE(std::signbit(DoubleMin(-0.0, 0.0)));  // the first when equal
  EXPECT_TRUE(std::signbit(DoubleMax(-0.0, 0.0)));
}

}  // namespace
