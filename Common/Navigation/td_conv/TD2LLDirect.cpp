// The closed-form solution of a TD pair on a sphere fitted to the three
// stations: the TDs give the angular distances from the position to the
// stations through a quadratic in the angle at the master, and the position
// follows from a 3 x 3 linear system in earth-centred coordinates.
#include <cmath>

#include "MatrixMath.h"
#include "NavNumeric.h"
#include "TD2LL.h"

namespace NAVIGATION {

namespace {

const double kSpeed = 299691168.0;  // m/s

ECEF Sum(const ECEF& a, const ECEF& b) {
  return ECEF(a.GetX() + b.GetX(), a.GetY() + b.GetY(), a.GetZ() + b.GetZ());
}

ECEF Difference(const ECEF& a, const ECEF& b) {
  return ECEF(a.GetX() - b.GetX(), a.GetY() - b.GetY(), a.GetZ() - b.GetZ());
}

void ToArray(const ECEF& e, double* v) {
  v[0] = e.GetX();
  v[1] = e.GetY();
  v[2] = e.GetZ();
}

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

void CTD2LLDlg::SetUpSphere() {
  ECEF e1, e2, em;
  m_Slave[0].GetECEF(&e1);
  m_Slave[1].GetECEF(&e2);
  m_Master.GetECEF(&em);
  ECEF centre((e1.GetX() + e2.GetX() + em.GetX()) / 3.0, (e1.GetY() + e2.GetY() + em.GetY()) / 3.0,
              (e1.GetZ() + e2.GetZ() + em.GetZ()) / 3.0);
  m_Centroid = MapPoint(0.0, 0.0, 0.0, &m_Ellipsoid);
  m_Centroid.SetECEF(centre);
  m_Centroid.FromECEF();
  double phi = m_Centroid.GetLatitude(), lambda = m_Centroid.GetLongitude();
  m_R = m_Ellipsoid.MeanRadius(phi);
  m_Sphere.SetSphere(m_R);
  ECEF E;
  m_Centroid.GetECEF(&E);
  double phiR = phi * NAVMATH::PI_10 / 180, lambdaR = lambda * NAVMATH::PI_10 / 180;
  ECEF S(m_R * std::cos(phiR) * std::cos(lambdaR), m_R * std::cos(phiR) * std::sin(lambdaR),
         m_R * std::sin(phiR));
  m_SphereOffset = Difference(S, E);
}

void CTD2LLDlg::MoveToSphere(MapPoint* pStation) {
  ECEF v;
  pStation->GetECEF(&v);
  MapPoint q(0.0, 0.0, 0.0, &m_Sphere);
  q.SetECEF(Sum(v, m_SphereOffset));
  q.FromECEF();
  pStation->Set(q.GetLatitude(), q.GetLongitude(), 0.0, &m_Sphere);
  pStation->ComputeECEF();
}

void CTD2LLDlg::MoveFromSphere(MapPoint* pPosition) {
  MapPoint q(0.0, 0.0, 0.0, &m_Ellipsoid);
  q.SetECEF(Difference(pPosition->GetStoredECEF(), m_SphereOffset));
  q.FromECEF();
  *pPosition = q;
}

void CTD2LLDlg::RangeDifferences() {
  double k = kSpeed / m_R;
  for (int i = 0; i < 2; ++i) {
    m_Delta[i] = (m_TD[i] - m_EmissionDelay[i] - m_TDOffset[i] - m_SPC[i]) * k / 1000000.0;
  }
}

void CTD2LLDlg::StationAngles() {
  double r2 = m_R * m_R;
  m_Theta1 = std::acos(NAVMATH::ClampUnit(VectorDot(m_M, m_S1, 3) / r2));
  m_Theta2 = std::acos(NAVMATH::ClampUnit(VectorDot(m_M, m_S2, 3) / r2));
  m_Theta12 = std::acos(NAVMATH::ClampUnit(VectorDot(m_S1, m_S2, 3) / r2));
  m_A =
      std::acos(NAVMATH::ClampUnit((std::cos(m_Theta12) - std::cos(m_Theta2) * std::cos(m_Theta1)) /
                                   (std::sin(m_Theta2) * std::sin(m_Theta1))));
}

void CTD2LLDlg::RangeCoefficients() {
  m_K1 = (std::cos(m_Delta[0]) - std::cos(m_Theta1)) / std::sin(m_Theta1);
  m_K2 = (std::cos(m_Delta[1]) - std::cos(m_Theta2)) / std::sin(m_Theta2);
}

void CTD2LLDlg::BearingCoefficients() {
  m_P = std::cos(m_A) * m_K1 - m_K2;
  m_Q = std::sin(m_A) * m_K1;
  m_S = (std::sin(m_Delta[0]) / std::sin(m_Theta1)) * m_K2 -
        (std::sin(m_Delta[1]) / std::sin(m_Theta2)) * m_K1;
}

void CTD2LLDlg::Roots(double* pFirst, double* pSecond) {
  double d = m_P * m_P + m_Q * m_Q;
  double disc = d - m_S * m_S;
  double root = std::sqrt(disc > 0.0 ? disc : 0.0);
  *pFirst = (m_S * m_P + m_Q * root) / d;
  *pSecond = (m_S * m_P - m_Q * root) / d;
}

bool CTD2LLDlg::TDtoLLDirect(double TD1, double TD2, MapPoint* pPosition) {
  m_TD[0] = TD1;
  m_TD[1] = TD2;
  m_RootFlag = m_TD_Instance->m_Root_Flag;
  m_SPC[0] = m_SPC[1] = 0.0;
  m_TDOffset[0] = m_TDOffset[1] = 0.0;

  auto fail = [&] {
    *pPosition = MapPoint(90.0, 0.0, 0.0, &m_Ellipsoid);
    return false;
  };
  if (!m_bChainValid || !LoadStations()) return fail();

  SetUpSphere();
  MoveToSphere(&m_Master);
  MoveToSphere(&m_Slave[0]);
  MoveToSphere(&m_Slave[1]);
  ToArray(m_Master.GetStoredECEF(), m_M);
  ToArray(m_Slave[0].GetStoredECEF(), m_S1);
  ToArray(m_Slave[1].GetStoredECEF(), m_S2);
  if (!(m_R > 0.0)) return fail();

  RangeDifferences();
  StationAngles();
  // Coincident or collinear stations leave the angles without a sine.
  if (std::sin(m_Theta1) == 0.0 || std::sin(m_Theta2) == 0.0) return fail();
  RangeCoefficients();
  BearingCoefficients();
  double d = m_P * m_P + m_Q * m_Q;
  if (!(d > 0.0) || d - m_S * m_S < 0.0) return fail();

  double first, second;
  Roots(&first, &second);
  m_C = (m_RootFlag == 1) ? second : first;
  m_SigmaM = std::atan2(std::cos(m_Delta[0]) - std::cos(m_Theta1),
                        std::sin(m_Theta1) * m_C + std::sin(m_Delta[0]));
  m_Sigma1 = m_SigmaM + m_Delta[0];
  m_Sigma2 = m_SigmaM + m_Delta[1];

  double rows[3][3];
  double* matrix[3] = {rows[0], rows[1], rows[2]};
  for (int j = 0; j < 3; ++j) {
    rows[0][j] = m_S1[j];
    rows[1][j] = m_S2[j];
    rows[2][j] = m_M[j];
  }
  double r2 = m_R * m_R;
  double rhs[3] = {r2 * std::cos(m_Sigma1), r2 * std::cos(m_Sigma2), r2 * std::cos(m_SigmaM)};
  if (MatrixInvert(matrix, 3) != 1) return fail();
  double X[3];
  MatrixTimesVector(matrix, rhs, X, 3, 3);
  if (!Finite(X[0]) || !Finite(X[1]) || !Finite(X[2])) return fail();

  pPosition->SetECEF(ECEF(X[0], X[1], X[2]));
  MoveFromSphere(pPosition);
  if (!Finite(pPosition->GetLatitude()) || !Finite(pPosition->GetLongitude())) return fail();
  return true;
}

}  // namespace NAVIGATION
