#include "TD2LL.h"

#include <cmath>

#include "LoranChains.h"
#include "NavNumeric.h"
#include "WiqAssert.h"

namespace NAVIGATION {

namespace {

const double kSpeed = 299691168.0;  // m/s
const double kMicro = 1000000.0;    // us per second
const int kMaxSteps = 100;
const double kConverged = 1.0;            // m
const double kStartCorrection = 10000.0;  // m
const double kFailureLatitude = 90.0;

bool HasStation(uint8_t nChain, uint8_t nSlave) {
  return nChain < MAX_CHAINS && nSlave < MAX_SLAVES &&
         TheChains[nChain].slaves[nSlave].emission_delay_uSx100 != 0;
}

// Brings a longitude in degrees into -180..180.
double WrapLongitude(double lon) {
  lon = std::fmod(lon, 360.0);
  if (lon > 180.0) lon -= 360.0;
  if (lon < -180.0) lon += 360.0;
  return lon;
}

}  // namespace

CTD2LLDlg::CTD2LLDlg(TD_Instance* pInstance)
    : m_TD_Instance(pInstance),
      m_bChainValid(false),
      m_EmissionDelay{0.0, 0.0},
      m_TDOffset{0.0, 0.0},
      m_TD{0.0, 0.0},
      m_RootFlag(0),
      m_R(0.0),
      m_M{0, 0, 0},
      m_S1{0, 0, 0},
      m_S2{0, 0, 0},
      m_Delta{0.0, 0.0},
      m_Theta1(0),
      m_Theta2(0),
      m_Theta12(0),
      m_A(0),
      m_K1(0),
      m_K2(0),
      m_P(0),
      m_Q(0),
      m_S(0),
      m_C(0),
      m_SigmaM(0),
      m_Sigma1(0),
      m_Sigma2(0),
      m_SPC{0.0, 0.0} {
  WIQ_ASSERT(m_TD_Instance->m_Chain_Index < 16);
  uint8_t chain = m_TD_Instance->m_Chain_Index;
  m_bChainValid = chain < MAX_CHAINS;
  if (m_bChainValid) {
    uint8_t* slave = m_TD_Instance->m_Slave_Index;
    if (!HasStation(chain, slave[0])) slave[0] = 0;
    if (!HasStation(chain, slave[1]) || slave[1] == slave[0]) slave[1] = (slave[0] == 0) ? 1 : 0;
  }
  m_TDOffset[0] = m_TD_Instance->m_TD_Offset[0] / 10.0;
  m_TDOffset[1] = m_TD_Instance->m_TD_Offset[1] / 10.0;
  m_RootFlag = m_TD_Instance->m_Root_Flag;
}

bool CTD2LLDlg::LoadStations() {
  const uint8_t chain = m_TD_Instance->m_Chain_Index;
  const uint8_t* slave = m_TD_Instance->m_Slave_Index;
  WIQ_ASSERT(m_TD_Instance->m_Slave_Index[0] != m_TD_Instance->m_Slave_Index[1]);
  bool bOk = chain < MAX_CHAINS && slave[0] != slave[1];
  for (int i = 0; i < 2; ++i) {
    if (!HasStation(chain, slave[i])) {
      // The table is not read with an index outside it; the check still reports.
      WiqAssertFailed(i == 0 ? "TheChains[m_TD_Instance->m_Chain_Index].slaves[m_TD_Instance->"
                               "m_Slave_Index[0]].emission_delay_uSx100 != 0"
                             : "TheChains[m_TD_Instance->m_Chain_Index].slaves[m_TD_Instance->"
                               "m_Slave_Index[1]].emission_delay_uSx100 != 0",
                      __FILE__, __LINE__);
      bOk = false;
    }
  }
  if (!bOk) return false;
  const LORAN_CHAIN& c = TheChains[chain];
  m_Master = MapPoint(c.master.latitude, c.master.longitude, 0.0, &m_Ellipsoid);
  for (int i = 0; i < 2; ++i) {
    const LORAN_STATION& s = c.slaves[slave[i]];
    m_Slave[i] = MapPoint(s.latitude, s.longitude, 0.0, &m_Ellipsoid);
    m_EmissionDelay[i] = s.emission_delay_uSx100 / 100.0;
  }
  return true;
}

double CTD2LLDlg::SecondaryPhaseCorrection(double distance) const {
  double T = kMicro * distance / kSpeed;
  if (!(T > 0.0)) return 0.0;
  if (distance > 160000.0) return 129.04398 / T - 0.40758 + 0.00064576438 * T;
  return 2.7412979 / T - 0.011402 + 0.00032774624 * T;
}

double CTD2LLDlg::TravelTime(double distance) const {
  return kMicro * distance / kSpeed + SecondaryPhaseCorrection(distance);
}

void CTD2LLDlg::NegateOffsets() {
  m_TDOffset[0] = -m_TDOffset[0];
  m_TDOffset[1] = -m_TDOffset[1];
}

void CTD2LLDlg::LLtoTD(double latitude, double longitude, const Ellipsoid* pEllipsoid, double* pTD1,
                       double* pTD2) {
  MapPoint p(latitude, longitude, 0.0, pEllipsoid);
  *pTD1 = 0.0;
  *pTD2 = 0.0;
  if (!m_bChainValid || !LoadStations()) return;
  NegateOffsets();
  double tM = TravelTime(p.GetDistanceTo(m_Master));
  double t1 = TravelTime(p.GetDistanceTo(m_Slave[0]));
  double t2 = TravelTime(p.GetDistanceTo(m_Slave[1]));
  // The stored offsets now carry the opposite sign of the instance's.
  *pTD1 = (t1 + m_EmissionDelay[0]) - tM + m_TDOffset[0];
  *pTD2 = (t2 + m_EmissionDelay[1]) - tM + m_TDOffset[1];
}

bool CTD2LLDlg::TDtoLL(double TD1, double TD2, MapPoint* pPosition) {
  m_TD[0] = TD1;
  m_TD[1] = TD2;
  double startLongitude = pPosition->IsRadians() ? pPosition->GetLongitude() * 180 / NAVMATH::PI_10
                                                 : pPosition->GetLongitude();
  pPosition->ToRadians();
  double dE = kStartCorrection, dN = kStartCorrection;
  bool bConverged = false;
  if (m_bChainValid && LoadStations()) {
    NegateOffsets();
    m_Master.ToRadians();
    m_Slave[0].ToRadians();
    m_Slave[1].ToRadians();
    const double e2 = m_Ellipsoid.GetEccentricitySquared();
    const double a = m_Ellipsoid.GetSemiMajorAxis();
    for (int step = 0; step < kMaxSteps; ++step) {
      double tM = TravelTime(m_Master.GetDistanceTo(*pPosition));
      double t1 = TravelTime(m_Slave[0].GetDistanceTo(*pPosition));
      double t2 = TravelTime(m_Slave[1].GetDistanceTo(*pPosition));
      double AM = pPosition->GetAzimuthTo(m_Master);
      double A1 = pPosition->GetAzimuthTo(m_Slave[0]);
      double A2 = pPosition->GetAzimuthTo(m_Slave[1]);
      double R1 = ((t1 - tM) - (m_TD[0] - m_TDOffset[0]) + m_EmissionDelay[0]) * kSpeed * 1e-06;
      double R2 = ((t2 - tM) - (m_TD[1] - m_TDOffset[1]) + m_EmissionDelay[1]) * kSpeed * 1e-06;
      double a1 = std::sin(A1) - std::sin(AM), b1 = std::cos(A1) - std::cos(AM);
      double a2 = std::sin(A2) - std::sin(AM), b2 = std::cos(A2) - std::cos(AM);
      double det = a1 * b2 - a2 * b1;
      double phi = pPosition->GetLatitude();
      double cosPhi = std::cos(phi);
      // Lines of position that do not cross, or a position at a pole, leave
      // no correction to apply.
      if (det == 0.0 || cosPhi == 0.0) break;
      dE = (R2 * b1 - R1 * b2) / det;
      dN = (R2 * a1 - R1 * a2) / (b1 * a2 - b2 * a1);
      double w = std::sqrt(1 - e2 * std::pow(std::sin(phi), 2));
      double dPhi = dN * std::pow(w, 3) / (a * (1 - e2));
      double dLambda = dE * w / (cosPhi * a);
      if (!std::isfinite(dPhi) || !std::isfinite(dLambda)) break;
      pPosition->SetLatitude(phi + dPhi);
      pPosition->SetLongitude(pPosition->GetLongitude() + dLambda);
      if (std::fabs(dE) <= kConverged && std::fabs(dN) <= kConverged) {
        bConverged = true;
        break;
      }
    }
  }
  pPosition->ToDegrees();
  double lat = pPosition->GetLatitude(), lon = pPosition->GetLongitude();
  // The iteration may step across the 180 degree meridian.
  lon = std::isfinite(lon) ? WrapLongitude(lon) : WrapLongitude(startLongitude);
  if (!std::isfinite(lon)) lon = 0.0;
  if (!bConverged || !std::isfinite(lat)) lat = kFailureLatitude;
  pPosition->SetLatitude(lat);
  pPosition->SetLongitude(lon);
  return bConverged;
}

}  // namespace NAVIGATION
