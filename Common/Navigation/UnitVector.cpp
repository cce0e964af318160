#include "UnitVector.h"

#include <cmath>
#include <cstdio>

#include "NavNumeric.h"
#include "WiqAssert.h"

namespace {

const double kDegToRad = NAVMATH::PI / 180.0;
const double kRadToDeg = 180.0 / NAVMATH::PI;
// One ten-thousandth of an arc-minute, in radians.
const double kMinLength = (1.0 / 600000.0) * NAVMATH::PI / 180.0;

void FromRadians(double phi, double lambda, double* px, double* py, double* pz) {
  *pz = std::sin(phi);
  double c = std::cos(phi);
  *py = std::sin(lambda) * c;
  *px = std::cos(lambda) * c;
}

// Latitude in radians. Near the north pole asin(z) cannot resolve the last
// fraction of a degree (z rounds to 1), so there the latitude is taken from
// the angle to the polar axis, which keeps a position close to the pole
// itself instead of snapping it onto the pole.
double LatitudeOf(double x, double y, double z, bool* pNearNorthPole) {
  *pNearNorthPole = std::fabs(z - 1.0) < 1e-5;
  if (*pNearNorthPole) return std::atan2(z, std::sqrt(x * x + y * y));
  return std::asin(NAVMATH::ClampUnit(z));
}

}  // namespace

cUnitVector::cUnitVector() : x(0.0), y(0.0), z(1.0) {}

cUnitVector::cUnitVector(double dx, double dy, double dz) : x(dx), y(dy), z(dz) {}

cUnitVector::cUnitVector(double latitude, double longitude) {
  FromRadians(latitude * kDegToRad, longitude * kDegToRad, &x, &y, &z);
}

cUnitVector::cUnitVector(int32_t latitude, int32_t longitude) {
  FromRadians((latitude * kDegToRad) / 10000000, (longitude * kDegToRad) / 10000000, &x, &y, &z);
}

cUnitVector::cUnitVector(int32_t nx, int32_t ny, int32_t nz)
    : x(nx * 0.0001), y(ny * 0.0001), z(nz * 0.0001) {}

void cUnitVector::GetLatLon(double* pLatitude, double* pLongitude) const {
  bool bNear;
  double phi = LatitudeOf(x, y, z, &bNear);
  if (bNear && x == 0.0 && y == 0.0) {
    *pLatitude = 90.0;
    *pLongitude = 0.0;
    return;
  }
  *pLatitude = phi * kRadToDeg;
  *pLongitude = std::atan2(y, x) * kRadToDeg;
}

void cUnitVector::GetPosition(int32_t* pLatitude, int32_t* pLongitude) const {
  bool bNear;
  double phi = LatitudeOf(x, y, z, &bNear);
  if (bNear && x == 0.0 && y == 0.0) {
    *pLatitude = 900000000;
    *pLongitude = 0;
    return;
  }
  *pLatitude = NAVMATH::TruncToInt32(phi * kRadToDeg * 10000000);
  *pLongitude = NAVMATH::TruncToInt32(std::atan2(y, x) * kRadToDeg * 10000000);
}

double cUnitVector::Length() const { return std::sqrt(x * x + y * y + z * z); }

void cUnitVector::Normalise() {
  double l = Length();
  if (!(l >= kMinLength)) {  // also catches NaN
    WIQ_ASSERT(0);
    x = 1.0;
    y = 0.0;
    z = 0.0;
    return;
  }
  double k = 1.0 / l;
  x *= k;
  y *= k;
  z *= k;
}

cUnitVector cUnitVector::operator-(const cUnitVector& b) const {
  return cUnitVector(x - b.x, y - b.y, z - b.z);
}

cUnitVector cUnitVector::operator*(double s) const { return cUnitVector(x * s, y * s, z * s); }

cUnitVector cUnitVector::operator+(const cUnitVector& b) const {
  return cUnitVector(x + b.x, y + b.y, z + b.z);
}

double cUnitVector::Dot(const cUnitVector& a, const cUnitVector& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

int cUnitVector::Cross(const cUnitVector& a, const cUnitVector& b, cUnitVector* pOut) {
  double cx = a.y * b.z - a.z * b.y;
  double cy = a.z * b.x - a.x * b.z;
  double cz = a.x * b.y - a.y * b.x;
  pOut->x = cx;
  pOut->y = cy;
  pOut->z = cz;
  return 0;
}

double cUnitVector::GetRangeTo(const cUnitVector& a, const cUnitVector& b) {
  cUnitVector d = (a - b) * 0.5;
  return 2 * std::asin(NAVMATH::ClampUnit(d.Length())) * 180 * 60 / NAVMATH::PI;
}

double cUnitVector::GetBearingTo(const cUnitVector& a, const cUnitVector& b) {
  cUnitVector e(-a.y, a.x, 0.0);
  cUnitVector n;
  Cross(a, e, &n);
  double se = Dot(e, b);
  double sn = Dot(n, b);
  if (!(std::sqrt(se * se + sn * sn) >= 1e-7)) return 0.0;
  double theta = std::atan2(se, sn) * 180 / NAVMATH::PI;
  theta = std::floor(theta * 10 + 0.5) / 10;
  return std::fmod(theta + 360, 360);
}

void cUnitVector::GetDestination(const cUnitVector& a, double range, double bearing,
                                 cUnitVector* pOut) {
  cUnitVector e(-a.y, a.x, 0.0);
  e.Normalise();
  cUnitVector n;
  Cross(a, e, &n);
  double delta = range / 60 * NAVMATH::PI / 180;
  double s = std::sin(delta);
  double sb = std::sin(bearing * NAVMATH::PI / 180) * s;
  double cb = std::cos(bearing * NAVMATH::PI / 180) * s;
  double q = 1 - sb * sb - cb * cb;
  double ca = std::sqrt(q > 0.0 ? q : 0.0);
  pOut->x = ca * a.x + sb * e.x + cb * n.x;
  pOut->y = ca * a.y + sb * e.y + cb * n.y;
  pOut->z = ca * a.z + sb * e.z + cb * n.z;
}

double cUnitVector::GetCrossTrackTo(const cUnitVector& a, const cUnitVector& b) {
  return std::asin(NAVMATH::ClampUnit(Dot(a, b))) * 180 * 60 / NAVMATH::PI;
}

double cUnitVector::GetComponent(int nIndex) const {
  switch (nIndex) {
    case 1:
      return x;
    case 2:
      return y;
    case 3:
      return z;
    default:
      WIQ_ASSERT(0);
      return 0.0;
  }
}

void cUnitVector::GetScaled(int32_t* pX, int32_t* pY, int32_t* pZ) const {
  *pX = NAVMATH::TruncToInt32(x / 0.0001);
  *pY = NAVMATH::TruncToInt32(y / 0.0001);
  *pZ = NAVMATH::TruncToInt32(z / 0.0001);
}

char* cUnitVector::Format(int nPrecision, char* pBuffer, size_t nBufferSize) const {
  if (pBuffer == nullptr || nBufferSize == 0) return pBuffer;
  int32_t lat, lon;
  GetPosition(&lat, &lon);
  std::snprintf(pBuffer, nBufferSize, "%.*f %.*f %.*f (LL %.*f\260 (%c) %.*f\260 (%c))", nPrecision,
                x, nPrecision, y, nPrecision, z, nPrecision, lat / 10000000.0, lat > 0 ? 'N' : 'S',
                nPrecision, lon / 10000000.0, lon > 0 ? 'E' : 'W');
  return pBuffer;
}

char* FormatFixed(double dValue, int nPrecision, char* pBuffer, size_t nBufferSize) {
  if (pBuffer == nullptr || nBufferSize == 0) return pBuffer;
  std::snprintf(pBuffer, nBufferSize, "%.*f", nPrecision, dValue);
  return pBuffer;
}
