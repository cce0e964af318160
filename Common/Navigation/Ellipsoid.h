// Ellipsoid: a reference ellipsoid with its radii of curvature. The default
// is WGS 84 (a = 6378137.0 m, b = 6356752.3141 m); f and e^2 are derived
// from a and b. Latitudes are in degrees and converted with pi taken to ten
// significant digits, as everywhere in the ellipsoid geometry. An object
// belongs to its caller; no shared state.
#ifndef WIQ_ELLIPSOID_H
#define WIQ_ELLIPSOID_H

class Ellipsoid {
 public:
  Ellipsoid();
  virtual ~Ellipsoid() = default;

  // A sphere of radius r: a = b = r, e^2 = 0, f = 0.
  void SetSphere(double r);
  // N = a / sqrt(1 - e^2 sin^2 phi); also stored.
  double PrimeVerticalRadius(double latitude);
  // M = (1 - e^2) a / (1 - e^2 sin^2 phi)^1.5; also stored.
  double MeridionalRadius(double latitude);
  // sqrt(M N), after computing and storing both.
  double MeanRadius(double latitude);

  double GetSemiMajorAxis() const { return m_a; }
  double GetSemiMinorAxis() const { return m_b; }
  double GetEccentricitySquared() const { return m_e2; }
  double GetFlattening() const { return m_f; }
  double GetPrimeVerticalRadius() const { return m_N; }

 private:
  double m_N;  // last prime-vertical radius computed
  double m_M;  // last meridional radius computed
  double m_a;
  double m_b;
  double m_e2;
  double m_f;
};

#endif
