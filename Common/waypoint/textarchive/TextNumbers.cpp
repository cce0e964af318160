#include "TextNumbers.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <system_error>

namespace TEXT_NUMBERS {

namespace {

// White space of the "C" locale's isspace.
bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) {
  return IsDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// For a number that from_chars found out of range: whether its magnitude is
// above one (so it overflowed) rather than below (so it underflowed). The
// order of magnitude is read off the digits and the exponent; out-of-range
// numbers are so far from 1 that this coarse view is always right. Hex
// numbers count in hex digits of mantissa and binary exponent (p).
bool IsOverflow(const char* p, const char* end, bool bHex) {
  auto isDigit = bHex ? IsHexDigit : IsDecimalDigit;
  const int64_t digitWeight = bHex ? 4 : 1;
  int64_t order = 0;
  bool bSeenNonZero = false;
  int64_t nLeadingFractionZeros = 0;
  int64_t nIntegerDigits = 0;
  while (p < end && isDigit(*p)) {
    if (*p != '0') bSeenNonZero = true;
    if (bSeenNonZero) ++nIntegerDigits;
    ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && isDigit(*p)) {
      if (!bSeenNonZero && *p == '0') ++nLeadingFractionZeros;
      if (*p != '0') bSeenNonZero = true;
      ++p;
    }
  }
  if (!bSeenNonZero) return false;
  order = nIntegerDigits > 0 ? (nIntegerDigits - 1) * digitWeight
                             : -(nLeadingFractionZeros + 1) * digitWeight;
  const char expChar = bHex ? 'p' : 'e';
  if (p < end && (*p == expChar || *p == (char)(expChar - 'a' + 'A'))) {
    ++p;
    bool bNegative = false;
    if (p < end && (*p == '+' || *p == '-')) bNegative = *p++ == '-';
    int64_t exponent = 0;
    while (p < end && IsDecimalDigit(*p)) {
      if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    order += bNegative ? -exponent : exponent;
  }
  return order > 0;
}

}  // namespace

void AppendFixed15(std::string* pOut, double value) {
  // The longest "%0.15f" of a double: 309 integer digits, sign, point, 15.
  char buffer[400];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 15);
  if (r.ec == std::errc()) pOut->append(buffer, r.ptr);
}

void AppendInt(std::string* pOut, int64_t value) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
  if (r.ec == std::errc()) pOut->append(buffer, r.ptr);
}

double ParseDouble(const std::string& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && IsCSpace(*p)) ++p;
  bool bNegative = false;
  if (p < end && (*p == '+' || *p == '-')) bNegative = *p++ == '-';
  // from_chars takes no "+" and, like our caller, no second sign.
  if (p == end || *p == '+' || *p == '-') return 0.0;

  double value = 0.0;
  std::from_chars_result r{p, std::errc::invalid_argument};
  bool bHex = false;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      (IsHexDigit(p[2]) || (p[2] == '.' && end - p > 3 && IsHexDigit(p[3])))) {
    bHex = true;
    r = std::from_chars(p + 2, end, value, std::chars_format::hex);
  } else {
    r = std::from_chars(p, end, value, std::chars_format::general);
  }
  if (r.ec == std::errc::result_out_of_range) {
    value =
        IsOverflow(bHex ? p + 2 : p, r.ptr, bHex) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc()) {
    value = 0.0;
  }
  return bNegative ? -value : value;
}

int ParseInt(const std::string& text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && IsCSpace(*p)) ++p;
  bool bNegative = false;
  if (p < end && (*p == '+' || *p == '-')) bNegative = *p++ == '-';
  int64_t value = 0;
  const int64_t limit = bNegative ? -(int64_t)INT_MIN : (int64_t)INT_MAX;
  while (p < end && IsDecimalDigit(*p)) {
    value = value * 10 + (*p - '0');
    if (value > limit) value = limit;  // saturates; further digits change nothing
    ++p;
  }
  return (int)(bNegative ? -value : value);
}

}  // namespace TEXT_NUMBERS
