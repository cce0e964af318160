// cUnitVector: a vector in earth-centred coordinates on the unit sphere,
// x towards (0 N, 0 E), y towards (0 N, 90 E), z towards the north pole.
// Positions are vectors of length 1; the arithmetic results (difference,
// scaling, sum, cross product) are not normalised. Ranges are in arc-minutes
// (one arc-minute of great circle is one nautical mile), bearings in degrees
// clockwise from true north. All operations are pure and may run on any
// thread at the same time.
#ifndef WIQ_UNIT_VECTOR_H
#define WIQ_UNIT_VECTOR_H

#include <cstddef>
#include <cstdint>

class cUnitVector {
 public:
  cUnitVector();  // (0, 0, 1), the north pole
  cUnitVector(double x, double y, double z);
  cUnitVector(double latitude, double longitude);    // degrees
  cUnitVector(int32_t latitude, int32_t longitude);  // 1e-7 degree
  // Components in units of 0.0001.
  cUnitVector(int32_t x, int32_t y, int32_t z);
  virtual ~cUnitVector() = default;

  // Degrees; latitude -90..90, longitude -180..180.
  void GetLatLon(double* pLatitude, double* pLongitude) const;
  // 1e-7 degree, truncated toward zero.
  void GetPosition(int32_t* pLatitude, int32_t* pLongitude) const;
  double Length() const;
  // Scales to length 1. A vector shorter than one ten-thousandth of an
  // arc-minute reports an assertion and becomes (1, 0, 0).
  void Normalise();

  cUnitVector operator-(const cUnitVector& b) const;
  cUnitVector operator*(double s) const;
  cUnitVector operator+(const cUnitVector& b) const;

  static double Dot(const cUnitVector& a, const cUnitVector& b);
  // out := a x b; returns 0.
  static int Cross(const cUnitVector& a, const cUnitVector& b, cUnitVector* pOut);
  // Great-circle range from a to b in arc-minutes.
  static double GetRangeTo(const cUnitVector& a, const cUnitVector& b);
  // Initial bearing from a to b in degrees, 0 <= result < 360, steps of 0.1;
  // 0.0 when b equals or opposes a, or a is at a pole.
  static double GetBearingTo(const cUnitVector& a, const cUnitVector& b);
  // The point reached from a after range arc-minutes on bearing degrees.
  // Good for ranges up to a quarter of the circle.
  static void GetDestination(const cUnitVector& a, double range, double bearing, cUnitVector* pOut);
  // asin(a.b) in arc-minutes: with a the pole of a great circle, the signed
  // distance of b from that circle.
  static double GetCrossTrackTo(const cUnitVector& a, const cUnitVector& b);

  // 1 gives x, 2 y, 3 z; any other index reports an assertion and gives 0.0.
  double GetComponent(int nIndex) const;
  // Each component / 0.0001, truncated toward zero.
  void GetScaled(int32_t* pX, int32_t* pY, int32_t* pZ) const;
  // Diagnostic text "x y z (LL lat\260 (N) lon\260 (E))" into pBuffer of
  // nBufferSize bytes (always NUL-terminated when nBufferSize > 0); returns pBuffer.
  char* Format(int nPrecision, char* pBuffer, size_t nBufferSize) const;

  double x;
  double y;
  double z;
};

// Text of "%.*f" into pBuffer of nBufferSize bytes; returns pBuffer.
char* FormatFixed(double dValue, int nPrecision, char* pBuffer, size_t nBufferSize);

#endif
