#include "DatumShifter.h"

#include <cmath>

#include "DatumTable.h"
#include "NavNumeric.h"

namespace {

const double kWgs84A = 6378137.0;
const double kWgs84F = 0.00335281066475;
const double kArcSecond = 4.84813681108e-06;  // radians
const double kDegToRad = NAVMATH::PI / 180.0;
const double kLatitudeLimit = 600.0;    // arc-seconds
const double kLongitudeLimit = 1200.0;  // arc-seconds

bool ValidIndex(int16_t nDatum) { return nDatum >= 0 && nDatum < DATUM_COUNT; }

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

CDatumShifter::CDatumShifter() : m_RingPosition(0) {
  for (SHIFT_SLOT_T& s : m_Slots) s = SHIFT_SLOT_T{0, -1, 0, 0, 0, 0, 0, 0};
}

bool CDatumShifter::MolodenskyShift(uint8_t bUseFixedSlot, int16_t nDatum, int32_t nLatitude,
                                    int32_t nLongitude, int32_t nHeight, int32_t* pdLatitude,
                                    int32_t* pdLongitude, int32_t* pdHeight) {
  *pdLatitude = 0;
  *pdLongitude = 0;
  *pdHeight = 0;
  if (nDatum < 1 || nDatum >= DATUM_COUNT) return true;
  const DatumEntry& row = DatumTable[nDatum];

  double phi = (nLatitude / 10000000.0) * kDegToRad;
  double lambda = (nLongitude / 10000000.0) * kDegToRad;
  double h = nHeight / 100.0;

  double da = row.da;
  double df = row.df / 10000.0;
  double a = kWgs84A - da;
  double f = kWgs84F - df;
  double b = (1 - f) * a;
  double e2 = (2 - f) * f;
  double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
  double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
  double w = std::sqrt(1 - e2 * sinPhi * sinPhi);
  double M = (1 - e2) * a / (w * w * w);
  double N = a / w;
  double dx = row.dx, dy = row.dy, dz = row.dz;

  // At a pole (cos phi = 0) the longitude shift has no value, and a height
  // that reaches the earth's centre leaves no radius: no shift there.
  double latDen = (M + h) * kArcSecond;
  double lonDen = (N + h) * cosPhi * kArcSecond;
  if (!(latDen > 0.0) || lonDen == 0.0 || !std::isfinite(lonDen)) return true;

  double dPhi =
      (dx * sinPhi * cosLambda + dy * sinPhi * sinLambda - dz * cosPhi +
       N * e2 * sinPhi * cosPhi * da / a + df * (M * (a / b) + N * (b / a)) * sinPhi * cosPhi) /
      latDen;
  double dLambda = (dx * sinLambda - dy * cosLambda) / lonDen;
  double dH = -dx * cosPhi * cosLambda - dy * cosPhi * sinLambda - dz * sinPhi - (a / N) * da +
              df * (b / a) * N * sinPhi * sinPhi;

  if (!(dPhi > -kLatitudeLimit && dPhi < kLatitudeLimit && dLambda > -kLongitudeLimit &&
        dLambda < kLongitudeLimit && std::isfinite(dH))) {
    return true;
  }
  // One half is added and the value truncated toward zero, also for
  // negative shifts.
  *pdLatitude = NAVMATH::TruncToInt32(dPhi / 3600 * 10000000 + 0.5);
  *pdLongitude = NAVMATH::TruncToInt32(dLambda / 3600 * 10000000 + 0.5);
  *pdHeight = NAVMATH::TruncToInt32(dH * 100 + 0.5);

  std::lock_guard<std::mutex> lock(m_RingMutex);
  int slot;
  if (bUseFixedSlot != 0) {
    slot = FIXED_SLOT;
  } else {
    m_RingPosition = static_cast<uint8_t>((m_RingPosition + 1) % RING_SLOTS);
    slot = m_RingPosition;
  }
  m_Slots[slot] =
      SHIFT_SLOT_T{1, nDatum, nLatitude, nLongitude, nHeight, *pdLatitude, *pdLongitude, *pdHeight};
  return true;
}

void CDatumShifter::LocalToWGS84(uint8_t bUseFixedSlot, int16_t nDatum, int32_t nLatitude,
                                 int32_t nLongitude, int32_t nHeight, int32_t* pLatitude,
                                 int32_t* pLongitude, int32_t* pHeight) {
  int32_t dLat, dLon, dH;
  MolodenskyShift(bUseFixedSlot, nDatum, nLatitude, nLongitude, nHeight, &dLat, &dLon, &dH);
  *pLatitude = NAVMATH::SaturateInt64(static_cast<int64_t>(nLatitude) + dLat);
  *pLongitude = NAVMATH::SaturateInt64(static_cast<int64_t>(nLongitude) + dLon);
  *pHeight = NAVMATH::SaturateInt64(static_cast<int64_t>(nHeight) + dH);
}

void CDatumShifter::WGS84ToLocal(uint8_t bUseFixedSlot, int16_t nDatum, int32_t nLatitude,
                                 int32_t nLongitude, int32_t nHeight, int32_t* pLatitude,
                                 int32_t* pLongitude, int32_t* pHeight) {
  int32_t dLat, dLon, dH;
  MolodenskyShift(bUseFixedSlot, nDatum, nLatitude, nLongitude, nHeight, &dLat, &dLon, &dH);
  int64_t lat = static_cast<int64_t>(nLatitude) - dLat;
  int64_t lon = static_cast<int64_t>(nLongitude) - dLon;
  if (lat > 900000000) lat = 1800000000 - lat;
  if (lat < -900000000) lat = -1800000000 - lat;
  if (lon > 1800000000) lon -= 3600000000LL;
  if (lon < -1800000000) lon += 3600000000LL;
  *pLatitude = NAVMATH::SaturateInt64(lat);
  *pLongitude = NAVMATH::SaturateInt64(lon);
  *pHeight = NAVMATH::SaturateInt64(static_cast<int64_t>(nHeight) - dH);
}

bool CDatumShifter::FindCachedShift(int16_t nDatum, int32_t nLatitude, int32_t nLongitude,
                                    int32_t nHeight, int32_t* pdLatitude, int32_t* pdLongitude,
                                    int32_t* pdHeight) const {
  std::lock_guard<std::mutex> lock(m_RingMutex);
  for (int i = FIXED_SLOT; i >= 0; --i) {
    const SHIFT_SLOT_T& s = m_Slots[i];
    if (s.valid == 1 && s.datum == nDatum &&
        Abs64(static_cast<int64_t>(s.latitude) - nLatitude) < 166666 &&
        Abs64(static_cast<int64_t>(s.longitude) - nLongitude) < 166666 &&
        Abs64(static_cast<int64_t>(s.height) - nHeight) < 500) {
      *pdLatitude = s.dLatitude;
      *pdLongitude = s.dLongitude;
      *pdHeight = s.dHeight;
      return true;
    }
  }
  return false;
}

int16_t CDatumShifter::GetDatumCount() const { return DATUM_COUNT; }

uint8_t CDatumShifter::IsDatumUsable(int16_t nDatum) const {
  return ValidIndex(nDatum) ? DatumTable[nDatum].usable : 0;
}

const char* CDatumShifter::GetDatumName(int16_t nDatum) const {
  return ValidIndex(nDatum) ? DatumTable[nDatum].name : "";
}

const char* CDatumShifter::GetDatumCode(int16_t nDatum) const {
  return ValidIndex(nDatum) ? DatumTable[nDatum].code : "";
}

char CDatumShifter::GetDatumSubCode(int16_t nDatum) const {
  return ValidIndex(nDatum) ? DatumTable[nDatum].subCode : '\0';
}

int16_t CDatumShifter::FindDatumByCode(const char* pKey) const {
  if (pKey == nullptr) return -1;
  // Read at most four characters and never past the key's NUL.
  char key[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && pKey[i] != '\0'; ++i) key[i] = pKey[i];
  int16_t fallback = -1;
  for (int16_t n = 0; n < DATUM_COUNT; ++n) {
    const DatumEntry& row = DatumTable[n];
    if (row.code[0] != key[0] || row.code[1] != key[1] || row.code[2] != key[2]) continue;
    if (row.subCode == key[3]) return n;
    if (row.subCode == '*') {
      fallback = n;
    } else if (row.subCode == 'M' && fallback == -1) {
      fallback = n;
    }
  }
  return fallback;
}

CDatumShifter::SHIFT_SLOT_T CDatumShifter::GetSlot(int nSlot) const {
  if (nSlot < 0 || nSlot > FIXED_SLOT) nSlot = FIXED_SLOT;
  std::lock_guard<std::mutex> lock(m_RingMutex);
  return m_Slots[nSlot];
}

CDatumShifter* GetDatumShifter() {
  static CDatumShifter shifter;
  return &shifter;
}
