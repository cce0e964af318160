#include "GreatCircle.h"

#include <cmath>

#include "NavNumeric.h"
#include "UnitVector.h"

void RangeBearingNM(const PACKED_POSITION_STRUCT_T* pFrom, const PACKED_POSITION_STRUCT_T* pTo,
                    double* pRange, double* pBearing) {
  cUnitVector a(pFrom->latitude * 1e-07, pFrom->longitude * 1e-07);
  cUnitVector b(pTo->latitude * 1e-07, pTo->longitude * 1e-07);
  *pRange = cUnitVector::GetRangeTo(a, b);
  *pBearing = cUnitVector::GetBearingTo(a, b);
}

void RangeBearing(PACKED_POSITION_STRUCT_T from, PACKED_POSITION_STRUCT_T to, uint16_t* pBearing,
                  int32_t* pRange) {
  double rho, theta;
  RangeBearingNM(&from, &to, &rho, &theta);
  // theta < 360 in steps of 0.1, so the bearing lies in 0..62815.
  *pBearing = static_cast<uint16_t>(NAVMATH::TruncToInt32(theta * 10000 * NAVMATH::PI / 180 + 0.5));
  *pRange = NAVMATH::TruncToInt32(rho * 1852);
}

void DestinationPoint(const PACKED_POSITION_STRUCT_T* pFrom, const double* pRange,
                      const double* pBearing, PACKED_POSITION_STRUCT_T* pTo) {
  cUnitVector a(pFrom->latitude * 1e-07, pFrom->longitude * 1e-07);
  cUnitVector d;
  cUnitVector::GetDestination(a, *pRange, *pBearing, &d);
  double phi, lambda;
  d.GetLatLon(&phi, &lambda);
  pTo->latitude = NAVMATH::TruncToInt32(phi * 10000000 + 0.5);
  pTo->longitude = NAVMATH::TruncToInt32(lambda * 10000000 + 0.5);
}

void PolarToRect(uint32_t nRange, uint16_t nBearing, int32_t* pEast, int32_t* pNorth) {
  double alpha = nBearing / 10000.0;
  double range = static_cast<double>(nRange);
  *pEast = NAVMATH::TruncToInt32(std::sin(alpha) * range);
  *pNorth = NAVMATH::TruncToInt32(range * std::cos(alpha));
}

void RectToPolar(int32_t nEast, int32_t nNorth, int32_t* pRange, uint16_t* pBearing) {
  // The sum of squares is formed in 64 bits: in 32 bits it overflows as soon
  // as east^2 + north^2 reaches 2^31.
  int64_t e = nEast, n = nNorth;
  uint64_t sum = static_cast<uint64_t>(e * e) + static_cast<uint64_t>(n * n);
  *pRange = NAVMATH::TruncToInt32(std::sqrt(static_cast<double>(sum)));
  if (nNorth == 0) {
    *pBearing = nEast > 0 ? 15707 : (nEast == 0 ? 0 : 47123);
  } else if (nEast == 0) {
    *pBearing = nNorth > 0 ? 0 : 31415;
  } else {
    int32_t t = NAVMATH::TruncToInt32(
        std::atan2(static_cast<double>(nEast), static_cast<double>(nNorth)) * 10000);
    if (nEast < 0) t += 62831;
    *pBearing = static_cast<uint16_t>(t);
  }
}
