#include "DegMinConvertors.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "InstrumentDataItems.h"

using INSTRUMENT_DATA_ITEMS::DEG_MIN_STRUCT_T;

namespace {
// Half a thousandth of a minute in degrees: 1 / 60 / 1000 / 2.
constexpr double HALF_THOUSANDTH_OF_A_MINUTE = 8.333333333333334e-06;
constexpr double UNITS_PER_DEGREE = 10000000.0;
}  // namespace

WIQRESULT CDBLongLatToDegMinConvert::Convert(const void* pSource, void* pDestination) {
  int32_t v;
  std::memcpy(&v, pSource, sizeof v);
  const bool bNegative = v < 0;
  double d = std::fabs((double)v) / UNITS_PER_DEGREE;
  if (d > 180.0) return E_WIQ_DB_OUT_OF_RANGE;
  d += HALF_THOUSANDTH_OF_A_MINUTE;
  const double degrees = std::trunc(d);
  const double minuteValue = (d - degrees) * 60.0;
  const double minutes = std::trunc(minuteValue);
  const double thousandths = std::trunc((minuteValue - minutes) * 1000.0);

  DEG_MIN_STRUCT_T out;
  out.degrees = (uint16_t)degrees;
  out.minutes = (uint16_t)minutes;
  out.thousandths = (uint16_t)thousandths;
  out.negative = bNegative ? 1 : 0;
  out.reserved = 0;
  std::memcpy(pDestination, &out, sizeof out);
  return S_WIQ_OK;
}

WIQRESULT CDBDegMinToLongLatConvert::Convert(const void* pSource, void* pDestination) {
  DEG_MIN_STRUCT_T in;
  std::memcpy(&in, pSource, sizeof in);
  double total =
      (double)in.degrees + (double)in.minutes / 60.0 + (double)in.thousandths / 60.0 / 1000.0;
  if (in.degrees > 180 || in.minutes >= 60 || in.thousandths >= 1000 || total > 180.0)
    return E_WIQ_DB_OUT_OF_RANGE;
  if (in.negative != 0) total = -total;
  const int32_t v = (int32_t)std::trunc(total * UNITS_PER_DEGREE);
  std::memcpy(pDestination, &v, sizeof v);
  return S_WIQ_OK;
}
