// Ellipsoid and earth-centred geometry, checked against stated values and
// against GeographicLib on the same ellipsoid; the matrix routines.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <random>

#include "Ellipsoid.h"
#include "MapPoint.h"
#include "MatrixMath.h"

namespace {

const double kA = 6378137.0;
const double kB = 6356752.3141;
const double kPi10 = 3.141592654;

// Azimuth counted from south through west, as degrees clockwise from north.
double FromNorth(double azimuthFromSouth) {
  double d = azimuthFromSouth * 180.0 / kPi10 - 180.0;
  return std::remainder(d, 360.0);
}

TEST(Ellipsoid, DefaultIsWgs84AndSphereIsRound) {
  Ellipsoid e;
  EXPECT_EQ(e.GetSemiMajorAxis(), kA);
  EXPECT_EQ(e.GetSemiMinorAxis(), kB);
  EXPECT_DOUBLE_EQ(e.GetFlattening(), 1 - kB / kA);
  EXPECT_DOUBLE_EQ(e.GetEccentricitySquared(), 1 - (kB * kB) / (kA * kA));
  EXPECT_DOUBLE_EQ(e.PrimeVerticalRadius(0.0), kA);
  EXPECT_DOUBLE_EQ(e.MeridionalRadius(0.0), kB * kB / kA);
  EXPECT_DOUBLE_EQ(e.MeanRadius(45.0),
                   std::sqrt(e.MeridionalRadius(45.0) * e.PrimeVerticalRadius(45.0)));
  e.SetSphere(6371000.0);
  EXPECT_EQ(e.GetFlattening(), 0.0);
  EXPECT_EQ(e.GetEccentricitySquared(), 0.0);
  EXPECT_EQ(e.MeanRadius(33.0), 6371000.0);
}

TEST(MapPoint, UnitStateAndEarthCentredForm) {
  MapPoint p(10.0, 20.0, 0.0, nullptr);
  p.ToRadians();
  p.ToRadians();
  EXPECT_DOUBLE_EQ(p.GetLatitude(), 10.0 * kPi10 / 180);
  p.ToDegrees();
  p.ToDegrees();
  EXPECT_NEAR(p.GetLatitude(), 10.0, 1e-12);

  ECEF e;
  MapPoint origin;
  origin.GetECEF(&e);
  EXPECT_DOUBLE_EQ(e.GetX(), kA);
  EXPECT_EQ(e.GetY(), 0.0);
  EXPECT_EQ(e.GetZ(), 0.0);
  EXPECT_FALSE(origin.IsRadians());

  Ellipsoid wgs;
  double e2 = wgs.GetEccentricitySquared();
  double N = kA / std::sqrt(1 - e2 * std::pow(std::sin(90 * kPi10 / 180), 2));
  MapPoint pole(90.0, 0.0, 0.0, nullptr);
  pole.GetECEF(&e);
  EXPECT_DOUBLE_EQ(e.GetZ(), (1 - e2) * N);

  // From the earth-centred form back to the position.
  MapPoint q(-33.5, 151.25, 0.0, nullptr);
  ECEF v;
  q.GetECEF(&v);
  MapPoint r;
  r.SetECEF(v);
  r.FromECEF();
  EXPECT_NEAR(r.GetLatitude(), -33.5, 1e-9);
  EXPECT_NEAR(r.GetLongitude(), 151.25, 1e-9);
  EXPECT_FALSE(r.IsRadians());
}

TEST(MapPoint, StatedAzimuths) {
  struct Case {
    double lat, lon, azimuth;
    bool exact;
  } const cases[] = {
      {10.0, 10.0, 3.92266, false},   {-10.0, 10.0, 5.50212, false}, {10.0, -10.0, 2.36052, false},
      {-10.0, -10.0, 0.78107, false}, {10.0, 0.0, kPi10, true},      {-10.0, 0.0, 0.0, true},
  };
  MapPoint origin;
  for (const Case& c : cases) {
    double az = origin.GetAzimuthTo(MapPoint(c.lat, c.lon, 0.0, nullptr));
    if (c.exact)
      EXPECT_EQ(az, c.azimuth) << c.lat << "," << c.lon;
    else
      EXPECT_NEAR(az, c.azimuth, 5e-6) << c.lat << "," << c.lon;
  }
  EXPECT_EQ(origin.GetAzimuthTo(origin), 0.0);
  // Due east and due west along the equator.
  EXPECT_NEAR(origin.GetAzimuthTo(MapPoint(0.0, 5.0, 0.0, nullptr)), 3 * kPi10 / 2, 1e-12);
  EXPECT_NEAR(origin.GetAzimuthTo(MapPoint(0.0, -5.0, 0.0, nullptr)), kPi10 / 2, 1e-12);
}

TEST(MapPoint, DistanceTolerance) {
  MapPoint a(45.0, 7.0, 0.0, nullptr);
  EXPECT_EQ(a.GetDistanceTo(MapPoint(45.0 + 9.9e-6, 7.0 - 9.9e-6, 0.0, nullptr)), 0.0);
  double d = a.GetDistanceTo(MapPoint(45.0 + 1e-5, 7.0, 0.0, nullptr));
  EXPECT_NEAR(d, 1.111, 0.01);
  EXPECT_NEAR(a.GetDistanceTo(MapPoint(45.0, 7.0 + 2e-5, 0.0, nullptr)), 1.576, 0.01);
}

// The series is of second order in the flattening, so it may be off by the
// next order, f^3 = 3.8e-8 of the distance (4 cm at 1000 km); the ten-digit
// pi adds only 1.3e-10 of it. Azimuths agree to f^3 radians, a few 1e-6
// degree.
TEST(MapPoint, DistanceAndAzimuthMatchGeographicLib) {
  const GeographicLib::Geodesic wgs(kA, 1 - kB / kA);
  std::mt19937 rng(1984);
  std::uniform_real_distribution<double> lat(-80.0, 80.0), lon(-180.0, 180.0), off(-15.0, 15.0);
  for (int i = 0; i < 5000; ++i) {
    double la1 = lat(rng), lo1 = lon(rng);
    double la2 = std::max(-89.0, std::min(89.0, la1 + off(rng)));
    double lo2 = std::remainder(lo1 + off(rng), 360.0);
    MapPoint p(la1, lo1, 0.0, nullptr), q(la2, lo2, 0.0, nullptr);
    double s12, azi1, azi2;
    wgs.Inverse(la1, lo1, la2, lo2, s12, azi1, azi2);
    EXPECT_NEAR(p.GetDistanceTo(q), s12, 5e-8 * s12 + 1e-3)
        << la1 << " " << lo1 << " " << la2 << " " << lo2;
    EXPECT_NEAR(std::remainder(FromNorth(p.GetAzimuthTo(q)) - azi1, 360.0), 0.0, 5e-6)
        << la1 << " " << lo1 << " " << la2 << " " << lo2;
  }
}

TEST(MapPoint, AcrossThe180DegreeMeridianAndAtThePoles) {
  const GeographicLib::Geodesic wgs(kA, 1 - kB / kA);
  struct Case {
    double la1, lo1, la2, lo2;
  } const cases[] = {
      {50.0, 179.5, 50.5, -179.0},   {50.5, -179.0, 50.0, 179.5},
      {-20.0, -178.0, -21.0, 177.0}, {57.15, -170.25, 52.83, 173.18},  // St Paul to Attu
      {90.0, 0.0, 80.0, 30.0},       {80.0, 30.0, 90.0, 0.0},
      {-90.0, 0.0, -75.0, -60.0},    {-75.0, -60.0, -90.0, 0.0},
  };
  for (const Case& c : cases) {
    MapPoint p(c.la1, c.lo1, 0.0, nullptr), q(c.la2, c.lo2, 0.0, nullptr);
    double s12, azi1, azi2;
    wgs.Inverse(c.la1, c.lo1, c.la2, c.lo2, s12, azi1, azi2);
    EXPECT_NEAR(p.GetDistanceTo(q), s12, 5e-8 * s12 + 1e-3) << c.la1 << " " << c.lo1;
    if (std::fabs(c.la1) == 90.0) continue;  // any azimuth leaves a pole
    EXPECT_NEAR(std::remainder(FromNorth(p.GetAzimuthTo(q)) - azi1, 360.0), 0.0, 5e-6)
        << c.la1 << " " << c.lo1 << " -> " << c.la2 << " " << c.lo2;
  }
}

// Near the antipode the series breaks down (its sigma^2 / sin(sigma) terms
// stop cancelling), so there the answer can only be as good as the
// geometry allows. With r the other point's distance from this point's
// antipode, the true distance lies between half the meridian (the distance
// between antipodes, and the longest there is) and half the meridian less
// r; an answer kept to the same bounds, which are measured on the auxiliary
// sphere where r grows by at most a/b, is off by no more than r * a / b.
// Along the meridian through the antipode the series itself still holds,
// to the 5e-8 of its order in the flattening (1 m at 20000 km). The extra
// centimetre covers the ten-digit pi in the conversions.
TEST(MapPoint, NearlyAntipodalDistancesStayWithinTheGeometry) {
  const GeographicLib::Geodesic wgs(kA, 1 - kB / kA);
  const double kSeries = 1.0;
  const double kBounded = -1.0;  // tolerance r * a / b
  struct Case {
    double la1, lo1;
    double azimuth, r;  // where the other point lies, seen from the antipode
    double tolerance;
  } const cases[] = {
      {30.0, 10.0, 0.0, 0.0, kBounded},  // exact antipodes
      {0.0, 0.0, 0.0, 0.0, kBounded},
      {90.0, 0.0, 0.0, 0.0, kBounded},
      {30.0, 10.0, 0.0, 0.011, kBounded},  // 1e-7 degree of latitude away
      {30.0, 10.0, 45.0, 1.0, kBounded},
      {30.0, 10.0, 45.0, 60.0, kBounded},
      {30.0, 10.0, 45.0, 70.0, kBounded},
      {0.0, 0.0, 45.0, 100.0, kBounded},
      {0.0, 0.0, 90.0, 1000.0, kBounded},  // east of the antipode
      {-70.0, 100.0, 135.0, 500.0, kBounded},
      {60.0, -20.0, 30.0, 5000.0, kBounded},
      {30.0, 10.0, 45.0, 30000.0, kBounded},
      {30.0, 10.0, 180.0, 1000.0, kSeries},  // along the meridian
      {0.0, 0.0, 0.0, 20000.0, kSeries},
      {60.0, -20.0, 0.0, 100000.0, kSeries},
  };
  for (const Case& c : cases) {
    double la2, lo2;
    wgs.Direct(-c.la1, c.lo1 + 180.0, c.azimuth, c.r, la2, lo2);
    double s12;
    wgs.Inverse(c.la1, c.lo1, la2, lo2, s12);
    MapPoint p(c.la1, c.lo1, 0.0, nullptr), q(la2, lo2, 0.0, nullptr);
    double tolerance = c.tolerance == kBounded ? c.r * kA / kB + 0.01 : c.tolerance;
    EXPECT_NEAR(p.GetDistanceTo(q), s12, tolerance)
        << c.la1 << " " << c.lo1 << " azimuth " << c.azimuth << " r " << c.r;
    EXPECT_TRUE(std::isfinite(p.GetAzimuthTo(q))) << c.la1 << " " << c.lo1 << " r " << c.r;
  }
}

double** Rows(std::vector<double>& store, std::vector<double*>& rows, int r, int c) {
  store.assign(static_cast<size_t>(r) * c, 0.0);
  rows.resize(r);
  for (int i = 0; i < r; ++i) rows[i] = &store[static_cast<size_t>(i) * c];
  return rows.data();
}

TEST(MatrixInvert, ResultCodesAndInverse) {
  std::vector<double> s;
  std::vector<double*> rp;
  double** m = Rows(s, rp, 3, 3);
  IdentityMatrix(m, 3);
  EXPECT_EQ(MatrixInvert(m, 3), 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m[i][j], i == j ? 1.0 : 0.0);

  const double firstColumnZero[3][3] = {{0, 1, 2}, {0, 3, 4}, {0, 5, 7}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = firstColumnZero[i][j];
  EXPECT_EQ(MatrixInvert(m, 3), 2);
  EXPECT_EQ(m[1][2], 4.0);

  double** t = Rows(s, rp, 2, 2);
  t[0][0] = 1;
  t[0][1] = 2;
  t[1][0] = 2;
  t[1][1] = 4;
  EXPECT_EQ(MatrixInvert(t, 2), 0);
  EXPECT_EQ(t[1][1], 4.0);  // unchanged on failure

  // Needs a row exchange.
  t[0][0] = 0;
  t[0][1] = 2;
  t[1][0] = 4;
  t[1][1] = 0;
  EXPECT_EQ(MatrixInvert(t, 2), 1);
  EXPECT_DOUBLE_EQ(t[0][1], 0.25);
  EXPECT_DOUBLE_EQ(t[1][0], 0.5);
  EXPECT_EQ(t[0][0], 0.0);

  const double a[3][3] = {{4, -2, 1}, {3, 6, -4}, {2, 1, 8}};
  std::vector<double> s2;
  std::vector<double*> rp2;
  double** inv = Rows(s2, rp2, 3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inv[i][j] = a[i][j];
  ASSERT_EQ(MatrixInvert(inv, 3), 1);
  for (int i = 0; i < 3; ++i) {
    double col[3] = {a[0][i], a[1][i], a[2][i]}, out[3];
    MatrixTimesVector(inv, col, out, 3, 3);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(out[j], i == j ? 1.0 : 0.0, 1e-12);
  }
}

TEST(VectorRoutines, Behaviour) {
  double v[5] = {3, -1, 4, -1, 5};
  EXPECT_EQ(VectorSum(v, 5), 10.0);
  EXPECT_EQ(VectorSumOfSquares(v, 5), 52.0);
  double neg[3] = {-3, -2, -1};
  EXPECT_EQ(VectorMax(neg, 3), 0.0);
  SortAscending(v, 5);
  const double sorted[5] = {-1, -1, 3, 4, 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], sorted[i]);
  VectorDifferences(v, 5);
  const double diffs[5] = {0, 4, 1, 1, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], diffs[i]);
  double u[3] = {1, 2, 3}, w[3] = {4, 5, 6};
  EXPECT_EQ(VectorDot(u, w, 3), 32.0);

  std::vector<double> s;
  std::vector<double*> rp;
  double** d = Rows(s, rp, 3, 3);
  d[0][0] = 2;
  d[1][1] = 0;
  d[2][2] = 4;
  EXPECT_EQ(InvertDiagonal(d, 3), 0);
  EXPECT_EQ(d[0][0], 0.5);
  EXPECT_EQ(d[2][2], 4.0);

  struct F {
    double x, f;
  } const factorials[] = {{0.5, 1}, {1.9, 1}, {2.0, 2}, {5.9, 120}, {10, 3628800}};
  for (const F& f : factorials) EXPECT_EQ(Factorial(f.x), f.f) << f.x;
  EXPECT_TRUE(std::isinf(Factorial(1e300)));  // ends, without looping for ever
  EXPECT_EQ(Sign(0.0), 1);
  EXPECT_EQ(Sign(-1e-300), -1);
  EXPECT_EQ(Tolerance(), 5e-06);
}

}  // namespace
