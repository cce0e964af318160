#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TextArchiveTestUtil.h"
#include "TextNumbers.h"

namespace {

std::string Fixed(double v) {
  std::string s;
  TEXT_NUMBERS::AppendFixed15(&s, v);
  return s;
}

// printf's "%0.15f" in the "C" locale, the form the desktop program expects.
std::string PrintfFixed(double v) {
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer), "%0.15f", v);
  return buffer;
}

// Texts on which our conversions must agree with the run-time library's in
// the "C" locale.
const char* const NUMBER_TEXTS[] = {
    "0",          "12.5",
    "12.5xyz",    "-12.5",
    "+12.5",      " \t\r\n\v\f7.25",
    "-.5",        ".5",
    "5.",         ".",
    "-",          "+",
    "+-5",        "-+5",
    "--5",        "",
    "abc",        "1e3",
    "1E3",        "1e",
    "1e+",        "1e-2x",
    "2.5e-3",     "65535",
    "-32678",     "1e999",
    "-1e999",     "1e-999",
    "-1e-999",    "0.0000001e-320",
    "4.9e-324",   "3e-324",
    "2e-324",     "1.7976931348623157e308",
    "1.8e308",    "0x10",
    "0X1p4",      "0x.8p1",
    "0x",         "0xg",
    "0x.",        "0x1p99999",
    "0x1p-99999", "inf",
    "-INF",       "infinity",
    "infinit",    "nan",
    "NaN(123)",   "nanx",
    "25569.5",    "0,5",
    "1,5e3",      "00012",
    "1.2.3",      " 1",
    "1 ",         "999999999999999999999999",
};

}  // namespace

TEST(TextNumbers, FixedMatchesPrintfInTheCLocale) {
  for (double v : {0.0,
                   -0.0,
                   -12.5,
                   12.5,
                   0.1,
                   -32678.0,
                   65535.0,
                   25569.5,
                   1e-16,
                   5e-16,
                   1.0 / 3,
                   -214.7483648,
                   214.7483647,
                   42949672.95,
                   1e300,
                   -1e300,
                   0.0000000000000005,
                   0.0000000000000015,
                   0.0000000000000025,
                   25568.0 + 86399.0 / 86400.0})
    EXPECT_EQ(PrintfFixed(v), Fixed(v)) << v;
}

TEST(TextNumbers, ParseDoubleMatchesStrtodInTheCLocale) {
  for (const char* text : NUMBER_TEXTS) {
    const double expected = std::strtod(text, nullptr);
    const double got = TEXT_NUMBERS::ParseDouble(text);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got)) << text;
    } else {
      EXPECT_EQ(expected, got) << text;
      EXPECT_EQ(std::signbit(expected), std::signbit(got)) << text;
    }
  }
}

TEST(TextNumbers, ParseIntMatchesStrtolClampedToInt) {
  for (const char* text : NUMBER_TEXTS) {
    errno = 0;
    long expected = std::strtol(text, nullptr, 10);
    if (expected > INT_MAX) expected = INT_MAX;
    if (expected < INT_MIN) expected = INT_MIN;
    EXPECT_EQ(expected, TEXT_NUMBERS::ParseInt(text)) << text;
  }
  EXPECT_EQ(INT_MIN, TEXT_NUMBERS::ParseInt("-2147483648"));
  EXPECT_EQ(INT_MIN, TEXT_NUMBERS::ParseInt("-2147483649"));
  EXPECT_EQ(INT_MAX, TEXT_NUMBERS::ParseInt("2147483648"));
  EXPECT_EQ(21, TEXT_NUMBERS::ParseInt("21abc"));
  EXPECT_EQ(0, TEXT_NUMBERS::ParseInt("abc"));
}

TEST(TextNumbers, DecimalCommaLocaleChangesNothing) {
  CDecimalCommaLocale german;
  if (!german.Active()) GTEST_SKIP() << "no locale with a decimal comma installed";
  // The locale is in force: the run-time library itself now writes a comma.
  ASSERT_EQ("12,500000000000000", PrintfFixed(12.5));
  EXPECT_EQ("12.500000000000000", Fixed(12.5));
  EXPECT_EQ("-32678.000000000000000", Fixed(-32678.0));
  EXPECT_EQ(12.5, TEXT_NUMBERS::ParseDouble("12.5"));
  EXPECT_EQ(0.0, TEXT_NUMBERS::ParseDouble(",5"));
  EXPECT_EQ(1.0, TEXT_NUMBERS::ParseDouble("1,5"));
  std::string s;
  TEXT_NUMBERS::AppendInt(&s, -1234567);
  EXPECT_EQ("-1234567", s);
}
