// NAVIGATION::CTD2LLDlg: a short-lived Loran-C solver built for one
// conversion around a TD_Instance that it refers to (and may correct in
// place) but does not own. It predicts TDs from a position with geodesic
// distances on WGS 84, a propagation speed and a secondary-phase correction,
// and inverts TDs by an iteration on the ellipsoid (TDtoLL) or by a closed
// form on a fitted sphere (TDtoLLDirect). TDs are in microseconds. Each
// conversion flips the sign of the stored TD offsets, so one solver serves
// one conversion. A solver belongs to its caller.
#ifndef WIQ_TD2LL_H
#define WIQ_TD2LL_H

#include <cstdint>

#include "ECEF.h"
#include "Ellipsoid.h"
#include "MapPoint.h"
#include "TDInstance.h"

namespace NAVIGATION {

class CTD2LLDlg {
 public:
  // Replaces a slave without a station (or a second slave equal to the
  // first) by slave 0 or 1. A chain number of 16 or more reports an
  // assertion; such a solver converts nothing.
  explicit CTD2LLDlg(TD_Instance* pInstance);
  ~CTD2LLDlg() = default;

  // Loads the master and the instance's two slaves onto the WGS 84
  // ellipsoid; false (after an assertion) when the chain or a slave is not
  // usable, in which case nothing is read from the chain table.
  bool LoadStations();
  // TDs predicted at the position (degrees) on the given ellipsoid (WGS 84
  // when null), less the instance's offsets. Both 0.0 when the instance
  // cannot be used.
  virtual void LLtoTD(double latitude, double longitude, const Ellipsoid* pEllipsoid, double* pTD1,
                      double* pTD2);
  // The closed-form spherical solution; no secondary-phase correction and no
  // offsets. false, with the position at latitude 90 and longitude 0, when
  // the TDs have no solution (negative discriminant), the stations are
  // degenerate or the linear system is singular.
  virtual bool TDtoLLDirect(double TD1, double TD2, MapPoint* pPosition);
  // Iterates from *pPosition (degrees) to the position of the TDs. false,
  // with latitude 90.0, when 100 steps did not converge to within 1 m or a
  // value became non-finite; the longitude then stays representable.
  virtual bool TDtoLL(double TD1, double TD2, MapPoint* pPosition);

  // In microseconds; 0 at distance 0, where the formula has no value.
  double SecondaryPhaseCorrection(double distance) const;
  void NegateOffsets();

  // Steps of the direct solution.
  void SetUpSphere();
  void MoveToSphere(MapPoint* pStation);
  void MoveFromSphere(MapPoint* pPosition);
  void RangeDifferences();
  void StationAngles();
  void RangeCoefficients();
  void BearingCoefficients();
  void Roots(double* pFirst, double* pSecond);

 private:
  double TravelTime(double distance) const;

  TD_Instance* m_TD_Instance;
  bool m_bChainValid;
  Ellipsoid m_Ellipsoid;  // WGS 84
  Ellipsoid m_Sphere;     // the fitted sphere of the direct solution
  MapPoint m_Master;
  MapPoint m_Slave[2];
  double m_EmissionDelay[2];  // us
  double m_TDOffset[2];       // us
  double m_TD[2];             // us
  int32_t m_RootFlag;

  // Working values of the direct solution.
  MapPoint m_Centroid;
  ECEF m_SphereOffset;
  double m_R;
  double m_M[3], m_S1[3], m_S2[3];
  double m_Delta[2];
  double m_Theta1, m_Theta2, m_Theta12, m_A;
  double m_K1, m_K2, m_P, m_Q, m_S;
  double m_C;
  double m_SigmaM, m_Sigma1, m_Sigma2;
  double m_SPC[2];
};

}  // namespace NAVIGATION

#endif
