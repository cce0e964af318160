#include "Ellipsoid.h"

#include <cmath>

#include "NavNumeric.h"

Ellipsoid::Ellipsoid() : m_N(0.0), m_M(0.0), m_a(6378137.0), m_b(6356752.3141) {
  m_f = 1 - m_b / m_a;
  m_e2 = 1 - std::pow(m_b, 2) / std::pow(m_a, 2);
}

void Ellipsoid::SetSphere(double r) {
  m_a = r;
  m_b = r;
  m_e2 = 0.0;
  m_f = 0.0;
}

double Ellipsoid::PrimeVerticalRadius(double latitude) {
  double phi = latitude * NAVMATH::PI_10 / 180;
  m_N = m_a / std::sqrt(1 - m_e2 * std::pow(std::sin(phi), 2));
  return m_N;
}

double Ellipsoid::MeridionalRadius(double latitude) {
  double phi = latitude * NAVMATH::PI_10 / 180;
  m_M = (1 - m_e2) * m_a / std::pow(1 - m_e2 * std::pow(std::sin(phi), 2), 1.5);
  return m_M;
}

double Ellipsoid::MeanRadius(double latitude) {
  MeridionalRadius(latitude);
  PrimeVerticalRadius(latitude);
  return std::sqrt(m_M * m_N);
}
