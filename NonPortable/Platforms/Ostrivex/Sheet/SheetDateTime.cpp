#include "SheetDateTime.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr long long MIN_OLE_DAY = -657434;  // 1 January 100
constexpr long long MAX_OLE_DAY = 2958465;  // 31 December 9999

// Days since 1970-01-01 of a proleptic Gregorian date (Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

const long long OLE_EPOCH = DaysFromCivil(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}
}  // namespace

bool OleDateFromParts(const SHEET_DATE_TIME_T& p, double& ole) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 ||
      p.minute > 59 || p.second < 0 || p.second > 59)
    return false;
  const long long days =
      DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) -
      OLE_EPOCH;
  const double fraction = (p.hour * 3600 + p.minute * 60 + p.second) / SECONDS_PER_DAY;
  ole = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

bool OleDateToParts(double ole, SHEET_DATE_TIME_T& parts) {
  if (!std::isfinite(ole) || ole <= static_cast<double>(MIN_OLE_DAY) - 1.0 ||
      ole >= static_cast<double>(MAX_OLE_DAY) + 1.0)
    return false;
  long long days = static_cast<long long>(std::trunc(ole));
  long long seconds = std::llround(std::fabs(ole - static_cast<double>(days)) * SECONDS_PER_DAY);
  if (seconds >= 86400) {
    // Rounding carried into the next day (away from day 0 for negative values).
    seconds -= 86400;
    days += ole < 0 ? -1 : 1;
  }
  if (days < MIN_OLE_DAY || days > MAX_OLE_DAY) return false;
  CivilFromDays(days + OLE_EPOCH, parts.year, parts.month, parts.day);
  parts.hour = static_cast<int>(seconds / 3600);
  parts.minute = static_cast<int>(seconds / 60 % 60);
  parts.second = static_cast<int>(seconds % 60);
  return true;
}

bool ExcelSerialFromOle(double ole, double& serial) {
  if (!std::isfinite(ole) || ole < 0.0 || (ole >= 1.0 && ole < 2.0) ||
      ole >= static_cast<double>(MAX_OLE_DAY) + 1.0)
    return false;
  serial = ole < 1.0 ? ole : (ole < 61.0 ? ole - 1.0 : ole);
  return true;
}

bool OleFromExcelSerial(double serial, double& ole) {
  if (!std::isfinite(serial) || serial < 0.0 || (serial >= 60.0 && serial < 61.0) ||
      serial >= static_cast<double>(MAX_OLE_DAY) + 1.0)
    return false;
  ole = serial < 1.0 ? serial : (serial < 60.0 ? serial + 1.0 : serial);
  return true;
}

std::string OleDateToText(double ole) {
  SHEET_DATE_TIME_T p;
  if (!OleDateToParts(ole, p)) return std::string();
  char buf[40];
  if (ole >= 0.0 && ole < 1.0)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  else if (p.hour == 0 && p.minute == 0 && p.second == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
  return buf;
}

namespace {
// Reads exactly `digits` (or, when variable, 1..2) decimal digits.
bool ReadNumber(const char*& s, int minDigits, int maxDigits, int& value) {
  int n = 0;
  value = 0;
  while (n < maxDigits && *s >= '0' && *s <= '9') {
    value = value * 10 + (*s - '0');
    ++s;
    ++n;
  }
  return n >= minDigits;
}

bool ReadTime(const char*& s, SHEET_DATE_TIME_T& p) {
  if (!ReadNumber(s, 1, 2, p.hour) || *s != ':') return false;
  ++s;
  if (!ReadNumber(s, 2, 2, p.minute)) return false;
  p.second = 0;
  if (*s == ':') {
    ++s;
    if (!ReadNumber(s, 2, 2, p.second)) return false;
  }
  return true;
}
}  // namespace

bool OleDateFromText(const std::string& text, double& ole) {
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  SHEET_DATE_TIME_T p;
  const char* start = s;
  int first = 0;
  if (!ReadNumber(s, 1, 4, first)) return false;
  if (*s == ':') {
    s = start;
    if (!ReadTime(s, p)) return false;
  } else {
    if (s - start != 4 || *s != '-') return false;
    p.year = first;
    ++s;
    if (!ReadNumber(s, 1, 2, p.month) || *s != '-') return false;
    ++s;
    if (!ReadNumber(s, 1, 2, p.day)) return false;
    p.hour = p.minute = p.second = 0;
    if (*s == ' ' || *s == 'T') {
      const char* t = s + 1;
      while (*t == ' ') ++t;
      if (*t >= '0' && *t <= '9') {
        s = t;
        if (!ReadTime(s, p)) return false;
      }
    }
  }
  while (*s == ' ' || *s == '\t') ++s;
  if (*s != '\0' || static_cast<size_t>(s - text.c_str()) != text.size()) return false;
  return OleDateFromParts(p, ole);
}
