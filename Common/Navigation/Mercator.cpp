#include "Mercator.h"

#include <cmath>

#include "FixedPoint.h"
#include "NavNumeric.h"

namespace {

const double kPi = NAVMATH::PI;
const double kUnitToDegree = 1e-07;
const double kUnitsPerDegree = 11930464.711111112;      // 2^32 / 360
const double kDegreesPerUnit = 8.381903171539307e-08;   // 360 / 2^32
const double kUnitsPerRadian = 683565275.5764316;       // 2^32 / (2 pi)
const double kRadiansPerUnit = 1.4629180792671596e-09;  // 2 pi / 2^32
const double kLatitudeFactor = 1.006764293;
const double kLatitudeBound = 85.0;
const double kDegToRad = kPi / 180.0;
const double kRadToDeg = 180.0 / kPi;

// floor(v + 0.5) as int32; v is always within range for int32 inputs.
int32_t FloorHalf(double v) { return NAVMATH::TruncToInt32(std::floor(v + 0.5)); }

}  // namespace

bool LatLonToMercator(int32_t nLatitude, int32_t nLongitude, int32_t* pY, int32_t* pX) {
  double lambda = nLongitude * kUnitToDegree;
  if (lambda > 180.0) lambda = lambda - 360.0;
  *pX = NAVMATH::TruncToLow32(std::floor(lambda * kUnitsPerDegree + 0.5));
  double phi = nLatitude * kUnitToDegree;
  if (phi > kLatitudeBound || phi < -kLatitudeBound) return false;
  double t = std::tan(kDegToRad * phi) / kLatitudeFactor;
  double g = std::atan(t);
  *pY = NAVMATH::TruncToInt32(std::log(std::tan((kPi / 2.0 + g) / 2)) * kUnitsPerRadian);
  return true;
}

void MercatorToLatLon(int32_t nY, int32_t nX, int32_t* pLatitude, int32_t* pLongitude) {
  *pLongitude = FloorHalf(nX * kDegreesPerUnit * 10000000.0);
  double g = 2 * std::atan(std::exp(nY * kRadiansPerUnit)) - kPi / 2;
  *pLatitude = FloorHalf(std::atan(std::tan(g) * kLatitudeFactor) * kRadToDeg * 10000000.0);
}

bool MetresToMercator(int32_t nNorth, int32_t nEast, int32_t* pY, int32_t* pX) {
  int64_t e = nEast, n = nNorth;
  if ((e < 0 ? -e : e) > 20038300 || (n < 0 ? -n : n) > 15433199) return false;
  // 20038300 m is half the circle: 2^31 units, stored as its low 32 bits.
  *pY = NAVMATH::TruncToLow32(nNorth * MERCATOR_UNITS_PER_METRE);
  *pX = NAVMATH::TruncToLow32(nEast * MERCATOR_UNITS_PER_METRE);
  return true;
}

void MercatorToMetres(int32_t nY, int32_t nX, int32_t* pNorth, int32_t* pEast) {
  *pNorth = NAVMATH::TruncToInt32(nY / MERCATOR_UNITS_PER_METRE);
  *pEast = NAVMATH::TruncToInt32(nX / MERCATOR_UNITS_PER_METRE);
}

void MercatorRangeBearing(int32_t nY1, int32_t nX1, int32_t nY2, int32_t nX2, uint16_t* pBearing,
                          int32_t* pRange) {
  // The easting difference is taken modulo 2^32, so positions on both sides
  // of the 180 degree meridian are near each other.
  int32_t dx32 = static_cast<int32_t>(static_cast<uint32_t>(nX2) - static_cast<uint32_t>(nX1));
  int64_t dX = (static_cast<int64_t>(dx32) + 2) >> 2;
  int64_t dY = ((static_cast<int64_t>(nY2) + 2) >> 2) - ((static_cast<int64_t>(nY1) + 2) >> 2);

  int32_t a = NAVMATH::TruncToInt32(std::atan2(static_cast<double>(dX), static_cast<double>(dY)) *
                                    1800 / kPi);
  if (a < 0) a = a + 3600;
  uint16_t bearing = static_cast<uint16_t>((a * 2 * 31416) / 3600);
  WrapBearing(&bearing);
  *pBearing = bearing;

  uint64_t sq = static_cast<uint64_t>(dX * dX) + static_cast<uint64_t>(dY * dY);
  int64_t s = IntegerSqrt(sq);
  const int64_t kF = 320612750;  // trunc(6378388.0 * pi * 16 + 0.5)
  int64_t r = (s * kF) >> 32;
  r = (r + 1) >> 1;

  int64_t mid = (static_cast<int64_t>(nY1) + nY2) / 2;
  int32_t m, unusedLongitude;
  MercatorToLatLon(static_cast<int32_t>(mid), 0, &m, &unusedLongitude);
  int64_t c = CosTenths(m / 1000000);
  *pRange = NAVMATH::SaturateInt64((r * c) / 1024);
}

void WrapBearing(uint16_t* pBearing) {
  while (*pBearing >= 62832) *pBearing = static_cast<uint16_t>(*pBearing - 62832);
}
