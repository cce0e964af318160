#include "TimeDateConvertors.h"

#include <cstring>

using INSTRUMENT_DATA_ITEMS::HOURS_MINUTES_SECONDS_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::YEAR_DAY_MONTH_STRUCT_T;

namespace {
constexpr uint64_t UNITS_PER_SECOND = 10000;
constexpr uint64_t UNITS_PER_MINUTE = 60 * UNITS_PER_SECOND;
constexpr uint64_t UNITS_PER_HOUR = 60 * UNITS_PER_MINUTE;
constexpr int64_t LAST_DAY = 65535;  // 2149-06-06
}  // namespace

// The civil-calendar algorithms count in eras of 400 years (146097 days),
// starting each year on 1 March so that the leap day ends the year.
int64_t DaysFromCivil(int64_t nYear, unsigned nMonth, unsigned nDay) {
  const int64_t y = nYear - (nMonth <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;                           // [0, 399]
  const int64_t mp = (int64_t)nMonth + (nMonth > 2 ? -3 : 9);  // March = 0
  const int64_t doy = (153 * mp + 2) / 5 + (int64_t)nDay - 1;  // [-1, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t nDays, int64_t* pYear, unsigned* pMonth, unsigned* pDay) {
  const int64_t z = nDays + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  *pDay = (unsigned)(doy - (153 * mp + 2) / 5 + 1);
  *pMonth = (unsigned)(mp < 10 ? mp + 3 : mp - 9);
  *pYear = yoe + era * 400 + (*pMonth <= 2 ? 1 : 0);
}

bool IsGregorianLeapYear(int64_t nYear) {
  return nYear % 4 == 0 && (nYear % 100 != 0 || nYear % 400 == 0);
}

WIQRESULT CDateToYearDayMonthConvert::Convert(const void* pSource, void* pDestination) {
  uint16_t nDays;
  std::memcpy(&nDays, pSource, sizeof nDays);
  int64_t nYear = 0;
  unsigned nMonth = 0, nDay = 0;
  CivilFromDays(nDays, &nYear, &nMonth, &nDay);
  YEAR_DAY_MONTH_STRUCT_T out;
  out.year = (uint16_t)nYear;
  out.month = (uint8_t)nMonth;
  out.day = (uint8_t)nDay;
  std::memcpy(pDestination, &out, sizeof out);
  return S_WIQ_OK;
}

WIQRESULT CYearDayMonthToDateConvert::Convert(const void* pSource, void* pDestination) {
  static const uint8_t DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  YEAR_DAY_MONTH_STRUCT_T in;
  std::memcpy(&in, pSource, sizeof in);
  if (in.month < 1 || in.month > 12) return E_WIQ_FAIL;
  unsigned nLastDay = DAYS_IN_MONTH[in.month - 1];
  if (in.month == 2 && IsGregorianLeapYear(in.year)) nLastDay = 29;
  if (in.day > nLastDay) return E_WIQ_FAIL;
  const int64_t nDays = DaysFromCivil(in.year, in.month, in.day);
  if (nDays < 0 || nDays > LAST_DAY) return E_WIQ_DB_OUT_OF_RANGE;
  const uint16_t out = (uint16_t)nDays;
  std::memcpy(pDestination, &out, sizeof out);
  return S_WIQ_OK;
}

WIQRESULT CTimeToHoursMinutesSecondsConvert::SplitTime(uint64_t nTime,
                                                       HOURS_MINUTES_SECONDS_STRUCT_T* pOut) {
  const uint64_t nHours = nTime / UNITS_PER_HOUR;
  if (nHours > 255) return E_WIQ_DB_OUT_OF_RANGE;
  uint64_t nRest = nTime - nHours * UNITS_PER_HOUR;
  const uint64_t nMinutes = nRest / UNITS_PER_MINUTE;
  nRest -= nMinutes * UNITS_PER_MINUTE;
  const uint64_t nSeconds = nRest / UNITS_PER_SECOND;
  nRest -= nSeconds * UNITS_PER_SECOND;
  pOut->hours = (uint8_t)nHours;
  pOut->minutes = (uint8_t)nMinutes;
  pOut->seconds = (uint8_t)nSeconds;
  pOut->reserved = 0;
  pOut->tenThousandths = (uint16_t)nRest;
  return S_WIQ_OK;
}

WIQRESULT CTimeToHoursMinutesSecondsConvert::Convert(const void* pSource, void* pDestination) {
  uint32_t nTime;
  std::memcpy(&nTime, pSource, sizeof nTime);
  HOURS_MINUTES_SECONDS_STRUCT_T out;
  WIQRESULT r = SplitTime(nTime, &out);
  if (WIQ_SUCCEEDED(r)) std::memcpy(pDestination, &out, sizeof out);
  return r;
}

WIQRESULT CSecondsToHoursMinutesSecondsConvert::Convert(const void* pSource, void* pDestination) {
  uint32_t nSeconds;
  std::memcpy(&nSeconds, pSource, sizeof nSeconds);
  HOURS_MINUTES_SECONDS_STRUCT_T out;
  WIQRESULT r = SplitTime((uint64_t)nSeconds * UNITS_PER_SECOND, &out);
  if (WIQ_SUCCEEDED(r)) std::memcpy(pDestination, &out, sizeof out);
  return r;
}

WIQRESULT CHoursMinutesSecondsToTimeConvert::JoinTime(const HOURS_MINUTES_SECONDS_STRUCT_T& in,
                                                      uint64_t* pTime) {
  if (in.minutes > 59 || in.seconds > 59 || in.tenThousandths > 9999) return E_WIQ_FAIL;
  *pTime = in.hours * UNITS_PER_HOUR + in.minutes * UNITS_PER_MINUTE +
           in.seconds * UNITS_PER_SECOND + in.tenThousandths;
  return S_WIQ_OK;
}

WIQRESULT CHoursMinutesSecondsToTimeConvert::Convert(const void* pSource, void* pDestination) {
  HOURS_MINUTES_SECONDS_STRUCT_T in;
  std::memcpy(&in, pSource, sizeof in);
  uint64_t nTime = 0;
  WIQRESULT r = JoinTime(in, &nTime);
  if (WIQ_FAILED(r)) return r;
  if (nTime > UINT32_MAX) return E_WIQ_DB_OUT_OF_RANGE;
  const uint32_t out = (uint32_t)nTime;
  std::memcpy(pDestination, &out, sizeof out);
  return S_WIQ_OK;
}

WIQRESULT CHoursMinutesSecondsToSecondsConvert::Convert(const void* pSource, void* pDestination) {
  HOURS_MINUTES_SECONDS_STRUCT_T in;
  std::memcpy(&in, pSource, sizeof in);
  uint64_t nTime = 0;
  WIQRESULT r = JoinTime(in, &nTime);
  if (WIQ_FAILED(r)) return r;
  const uint32_t out = (uint32_t)(nTime / UNITS_PER_SECOND);  // at most 921599
  std::memcpy(pDestination, &out, sizeof out);
  return S_WIQ_OK;
}
