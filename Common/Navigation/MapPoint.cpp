#include "MapPoint.h"

#include <cmath>

#include "NavNumeric.h"

namespace {

using NAVMATH::PI_10;
using NAVMATH::TWO_PI_10;

// Reduced latitude atan(tan(phi) (1 - f)). A latitude of exactly +-90
// degrees, converted with the ten-digit pi, lies a hair beyond pi/2 where
// tan changes sign; there the reduced latitude is the pole itself.
double ReducedLatitude(double phi, double f) {
  if (std::fabs(phi) >= NAVMATH::PI / 2) return std::copysign(NAVMATH::PI / 2, phi);
  return std::atan(std::tan(phi) * (1 - f));
}

// Below this sin(sigma) the series divides by (nearly) zero: for coincident
// points the distance is 0, and the azimuth series is skipped.
const double kSingular = 1e-9;

// Within this sin(sigma) of the antipode (about 64 m on the auxiliary
// sphere) the distance is taken as half the meridian: the series' terms in
// sigma^2 / sin(sigma) no longer cancel, and its value there is worthless.
const double kNearAntipode = 1e-5;

// The quantities that the distance and the azimuth series share.
struct Geodesic {
  double dLambda, beta1, beta2, A, B, cosSigma, sigma, sinSigma, c, m;
};

void Prepare(double phi1, double lambda1, double phi2, double lambda2, double f, Geodesic* g) {
  double d = std::fabs(lambda1 - lambda2);
  g->dLambda = d;
  if (g->dLambda >= PI_10) g->dLambda = TWO_PI_10 - std::fabs(lambda1 - lambda2);
  g->beta1 = ReducedLatitude(phi1, f);
  g->beta2 = ReducedLatitude(phi2, f);
  double sb1 = std::sin(g->beta1), cb1 = std::cos(g->beta1);
  double sb2 = std::sin(g->beta2), cb2 = std::cos(g->beta2);
  g->A = sb1 * sb2;
  g->B = cb1 * cb2;
  g->cosSigma = std::cos(g->dLambda) * g->B + g->A;
  g->sigma = std::acos(NAVMATH::ClampUnit(g->cosSigma));
  g->sinSigma = std::sqrt(std::pow(std::sin(g->dLambda) * cb2, 2) +
                          std::pow(cb1 * sb2 - std::cos(g->dLambda) * (sb1 * cb2), 2));
  // sin(sigma) vanishes only for antipodal (or coincident) points, where the
  // series divides by it; below kSingular it is treated as zero.
  g->c = g->sinSigma >= kSingular ? std::sin(g->dLambda) * g->B / g->sinSigma : 0.0;
  g->m = 1 - g->c * g->c;
}

// Half the meridian ellipse, the geodesic distance between antipodal points.
double HalfMeridian(double a, double b) {
  double n = (a - b) / (a + b);
  double n2 = n * n;
  return NAVMATH::PI * (a + b) / 2 * (1 + n2 / 4 + n2 * n2 / 64);
}

// Longitude difference other - this, wrapped into (-pi, pi]: the side on
// which the other point lies along the shorter way round.
double WrappedDifference(double lambda1, double lambda2) {
  double d = lambda2 - lambda1;
  if (d > PI_10) d -= TWO_PI_10;
  if (d < -PI_10) d += TWO_PI_10;
  return d;
}

}  // namespace

MapPoint::MapPoint() : m_Latitude(0.0), m_Longitude(0.0), m_Height(0.0), m_bRadians(0) {}

MapPoint::MapPoint(double latitude, double longitude, double height, const Ellipsoid* pEllipsoid)
    : m_Latitude(latitude), m_Longitude(longitude), m_Height(height), m_bRadians(0) {
  if (pEllipsoid != nullptr) m_Ellipsoid = *pEllipsoid;
}

void MapPoint::Set(double latitude, double longitude, double height, const Ellipsoid* pEllipsoid) {
  m_Latitude = latitude;
  m_Longitude = longitude;
  m_Height = height;
  if (pEllipsoid != nullptr) m_Ellipsoid = *pEllipsoid;
}

void MapPoint::ToRadians() {
  if (m_bRadians == 0) {
    m_Latitude = m_Latitude * PI_10 / 180;
    m_Longitude = m_Longitude * PI_10 / 180;
    m_bRadians = 1;
  }
}

void MapPoint::ToDegrees() {
  if (m_bRadians == 1) {
    m_Latitude = m_Latitude * 180 / PI_10;
    m_Longitude = m_Longitude * 180 / PI_10;
    m_bRadians = 0;
  }
}

void MapPoint::ComputeECEF() {
  bool bWasRadians = m_bRadians != 0;
  double N = m_Ellipsoid.PrimeVerticalRadius(bWasRadians ? m_Latitude * 180 / PI_10 : m_Latitude);
  ToRadians();
  double h = m_Height;
  double e2 = m_Ellipsoid.GetEccentricitySquared();
  m_ECEF.SetX(std::cos(m_Longitude) * (std::cos(m_Latitude) * (N + h)));
  m_ECEF.SetY(std::sin(m_Longitude) * (std::cos(m_Latitude) * (N + h)));
  m_ECEF.SetZ(std::sin(m_Latitude) * ((1 - e2) * N + h));
  if (!bWasRadians) ToDegrees();
}

ECEF* MapPoint::GetECEF(ECEF* pOut) {
  ComputeECEF();
  *pOut = m_ECEF;
  return pOut;
}

void MapPoint::FromECEF() {
  double x = m_ECEF.GetX(), y = m_ECEF.GetY(), z = m_ECEF.GetZ();
  double p = std::sqrt(x * x + y * y);
  m_Longitude = std::atan2(y, x);
  m_Latitude = std::atan2(z, (1 - m_Ellipsoid.GetEccentricitySquared()) * p);
  m_bRadians = 1;
  ToDegrees();
}

double MapPoint::GetDistanceTo(MapPoint other) const {
  MapPoint p = *this;
  if (std::fabs(p.m_Latitude - other.m_Latitude) < 1e-5 &&
      std::fabs(p.m_Longitude - other.m_Longitude) < 1e-5) {
    return 0.0;
  }
  double f = p.m_Ellipsoid.GetFlattening();
  p.ToRadians();
  other.ToRadians();
  Geodesic g;
  Prepare(p.m_Latitude, p.m_Longitude, other.m_Latitude, other.m_Longitude, f, &g);
  double a = p.m_Ellipsoid.GetSemiMajorAxis();
  double b = p.m_Ellipsoid.GetSemiMinorAxis();
  const bool bFarSide = g.sigma > NAVMATH::PI / 2;
  if (bFarSide && g.sinSigma < kNearAntipode) return HalfMeridian(a, b);
  if (g.sinSigma < kSingular) return 0.0;
  double F = f * f;
  double s = g.sigma, ss = g.sinSigma, cs = g.cosSigma, A = g.A, m = g.m;
  double T1 = (1 + f + F) * s + A * ((F + f) * ss - (F / 2) * s * s / ss);
  double T2 = m * (F * s * s * cs / (2 * ss) - (F + f) * s / 2 - (F + f) * ss * cs / 2);
  double T3 = A * A * (-F * ss * cs / 2);
  double T4 =
      m * m *
      (F * s / 16 + F * ss * cs / 16 - F * s * s * cs / (2 * ss) - std::pow(cs, 3) * F * ss / 8);
  double T5 = A * m * (F * s * s / (2 * ss) + F * ss * cs * cs / 2);
  double distance = b * (T1 + T2 + T3 + T4 + T5);
  if (bFarSide) {
    // Within a few hundred kilometres of the antipode the series goes wrong
    // by far more than the distance to the antipode (hundreds of kilometres
    // at 1 km from it). The true distance is known to lie between two
    // bounds: no geodesic is longer than half the meridian (the distance
    // between antipodes), and by the triangle inequality through the
    // antipode it is at least half the meridian less the distance from the
    // other point to the antipode, which is at most a * (pi - sigma)
    // because the auxiliary sphere of radius a maps onto the ellipsoid
    // without stretching. Clamping can only bring the value nearer the
    // truth; away from the antipode the series lies well inside the bounds.
    double halfMeridian = HalfMeridian(a, b);
    double lowest = halfMeridian - a * (NAVMATH::PI - s);
    if (distance > halfMeridian) distance = halfMeridian;
    if (distance < lowest) distance = lowest;
  }
  return distance;
}

double MapPoint::GetAzimuthTo(MapPoint other) const {
  MapPoint p = *this;
  p.ToRadians();
  other.ToRadians();
  if (p.IsSamePosition(other)) return 0.0;
  double f = p.m_Ellipsoid.GetFlattening();
  double F = f * f;
  Geodesic g;
  Prepare(p.m_Latitude, p.m_Longitude, other.m_Latitude, other.m_Longitude, f, &g);
  double s = g.sigma, ss = g.sinSigma, cs = g.cosSigma, A = g.A, m = g.m;
  double lambda = g.dLambda;
  if (ss >= kSingular) {
    lambda = g.dLambda + g.c * ((F + f) * s + A * (-(F / 2) * ss - F * s * s / ss) +
                                m * ((F / 4) * ss * cs - (5 * F / 4) * s + F * s * s * cs / ss));
  }
  double cb1 = std::cos(g.beta1), sb1 = std::sin(g.beta1);
  double cb2 = std::cos(g.beta2), sb2 = std::sin(g.beta2);
  double num = cb1 * sb2 - cb2 * (sb1 * std::cos(lambda));
  double den = cb2 * std::sin(lambda);
  double k;
  if (lambda == 0.0 || (den == 0.0 && num == 0.0)) {
    k = 0.0;
  } else if (den == 0.0) {
    // The other point lies straight north or south over a pole.
    k = std::copysign(HUGE_VAL, num);
  } else {
    k = num / den;
  }

  double d = WrappedDifference(p.m_Longitude, other.m_Longitude);
  if (k == 0.0 || d == 0.0) {
    if (d == 0.0) return other.m_Latitude >= p.m_Latitude ? PI_10 : 0.0;
    // Due east or due west (for instance two points on the equator).
    return d > 0.0 ? 3 * PI_10 / 2 : PI_10 / 2;
  }
  double t = std::atan(1 / k);
  if (d > 0.0) return k < 0.0 ? t + TWO_PI_10 : PI_10 + t;
  return k > 0.0 ? PI_10 - t : std::fabs(t);
}

int32_t MapPoint::IsSamePosition(const MapPoint& other) const {
  return (m_Latitude == other.m_Latitude && m_Longitude == other.m_Longitude) ? 1 : 0;
}
