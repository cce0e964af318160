// The fixed-rule convertors: scaled units, degrees and minutes, dates,
// times and temperatures, each driven directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "DegMinConvertors.h"
#include "ScaledConvertor.h"
#include "TemperatureConvertors.h"
#include "TimeDateConvertors.h"

using INSTRUMENT_DATA_ITEMS::DEG_MIN_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::HOURS_MINUTES_SECONDS_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::YEAR_DAY_MONTH_STRUCT_T;

namespace {
template <class TSRC, class TDST>
WIQRESULT Scale(double factor, TSRC in, TDST* pOut) {
  TDBScaledIntegerConvertorViaFloat<TSRC, TDST> convertor(factor);
  return convertor.Convert(&in, pOut);
}
}  // namespace

TEST(ScaledConvertor, RoundsHalfAwayFromZero) {
  struct CASE_T {
    const char* what;
    int64_t in;
    double factor;
    int64_t out;
  };
  // i32 to i32 throughout, so that signs show.
  const CASE_T cases[] = {
      {"100 ft to dm", 100, 3.048, 305},
      {"1 dm to ft", 1, 0.32808398950131235, 0},
      {"-5 fathoms to dm", -5, 18.288000000000004, -91},
      {"25 m to 0.01 km", 25, 0.1, 3},
      {"-25 m to 0.01 km", -25, 0.1, -3},
      {"-25 tenths of a degree to 1e-4 rad", -25, 17.453292519943297, -436},
      {"1.4999 s", 14999, 0.0001, 1},
      {"1.5 s", 15000, 0.0001, 2},
      {"-1.4999 s", -14999, 0.0001, -1},
      {"-1.5 s", -15000, 0.0001, -2},
      {"zero", 0, 185.20000000000002, 0},
  };
  for (const CASE_T& c : cases) {
    int32_t out = 12345;
    ASSERT_EQ(S_WIQ_OK, Scale(c.factor, (int32_t)c.in, &out)) << c.what;
    EXPECT_EQ(c.out, out) << c.what;
  }
  uint32_t seconds = 0;
  EXPECT_EQ(S_WIQ_OK, Scale(0.0001, 10000u, &seconds));
  EXPECT_EQ(1u, seconds);
}

TEST(ScaledConvertor, RefusesResultsThatDoNotFit) {
  uint16_t feet = 0xBEEF;
  // 700000 dm is 229659 ft: more than a u16 holds.
  EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, Scale(0.32808398950131235, 700000u, &feet));
  EXPECT_EQ(0xBEEF, feet);
  EXPECT_EQ(S_WIQ_OK, Scale(1.0, 65535u, &feet));
  EXPECT_EQ(65535, feet);
  EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, Scale(1.0, 65536u, &feet));

  // A negative depth has no unsigned form; one that rounds to 0 has.
  uint32_t decimetres = 77;
  EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, Scale(18.288000000000004, -5, &decimetres));
  EXPECT_EQ(77u, decimetres);
  EXPECT_EQ(S_WIQ_OK, Scale(0.1, -4, &decimetres));
  EXPECT_EQ(0u, decimetres);

  int16_t centimetres = 1;
  EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, Scale(30.48, 1100, &centimetres));
  EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, Scale(30.48, -1100, &centimetres));
  EXPECT_EQ(S_WIQ_OK, Scale(1.0, -32768, &centimetres));
  EXPECT_EQ(-32768, centimetres);

  // u32 extremes scaled up stay exact in double and are refused cleanly.
  EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, Scale(1852.0, 0xFFFFFFFFu, &decimetres));
  int32_t signedDecimetres = 0;
  EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, Scale(1.0, 0x80000000u, &signedDecimetres));
  uint8_t small = 9;
  EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, Scale(0.004, (int16_t)-1000, &small));
  EXPECT_EQ(9, small);
  EXPECT_EQ(S_WIQ_OK, Scale(0.004, (int16_t)32767, &small));
  EXPECT_EQ(131, small);
}

TEST(DegMinConvertor, CoordinateToDegreesAndMinutes) {
  struct CASE_T {
    int32_t in;
    WIQRESULT result;
    uint16_t degrees, minutes, thousandths;
    uint8_t negative;
  } cases[] = {
      {125761166, S_WIQ_OK, 12, 34, 567, 0},
      {-1800000000, S_WIQ_OK, 180, 0, 0, 1},
      {1800000000, S_WIQ_OK, 180, 0, 0, 0},
      {1800000001, E_WIQ_DB_OUT_OF_RANGE, 0, 0, 0, 0},
      {-1800000001, E_WIQ_DB_OUT_OF_RANGE, 0, 0, 0, 0},
      {INT32_MIN, E_WIQ_DB_OUT_OF_RANGE, 0, 0, 0, 0},
      {9999999, S_WIQ_OK, 1, 0, 0, 0},
      {-1, S_WIQ_OK, 0, 0, 0, 1},
      {0, S_WIQ_OK, 0, 0, 0, 0},
      // Half-step boundaries: half a thousandth of a minute is 83.33 units
      // of 1e-7 degree.
      {83, S_WIQ_OK, 0, 0, 0, 0},
      {84, S_WIQ_OK, 0, 0, 1, 0},
      {-84, S_WIQ_OK, 0, 0, 1, 1},
      {166583, S_WIQ_OK, 0, 0, 999, 0},
      {166584, S_WIQ_OK, 0, 1, 0, 0},
      {9999916, S_WIQ_OK, 0, 59, 999, 0},
      {9999917, S_WIQ_OK, 1, 0, 0, 0},
      {1799999916, S_WIQ_OK, 179, 59, 999, 0},
      {1799999917, S_WIQ_OK, 180, 0, 0, 0},
      {515000000, S_WIQ_OK, 51, 30, 0, 0},
  };
  CDBLongLatToDegMinConvert convertor;
  for (const CASE_T& c : cases) {
    DEG_MIN_STRUCT_T out = {0xAAAA, 0xAAAA, 0xAAAA, 0xAA, 0xAA};
    EXPECT_EQ(c.result, convertor.Convert(&c.in, &out)) << c.in;
    if (c.result == S_WIQ_OK) {
      EXPECT_EQ(c.degrees, out.degrees) << c.in;
      EXPECT_EQ(c.minutes, out.minutes) << c.in;
      EXPECT_EQ(c.thousandths, out.thousandths) << c.in;
      EXPECT_EQ(c.negative, out.negative) << c.in;
    } else {
      EXPECT_EQ(0xAAAA, out.degrees) << c.in;
    }
  }
}

TEST(DegMinConvertor, DegreesAndMinutesToCoordinate) {
  struct CASE_T {
    DEG_MIN_STRUCT_T in;
    WIQRESULT result;
    int32_t out;
  } cases[] = {
      {{51, 30, 0, 1, 0}, S_WIQ_OK, -515000000},
      {{12, 34, 567, 0, 0}, S_WIQ_OK, 125761166},
      {{180, 0, 0, 1, 0}, S_WIQ_OK, -1800000000},
      {{0, 59, 999, 0, 0}, S_WIQ_OK, 9999833},
      {{0, 0, 0, 7, 0}, S_WIQ_OK, 0},  // any non-zero flag is negative
      {{0, 0, 1, 7, 0}, S_WIQ_OK, -166},
      {{180, 0, 1, 0, 0}, E_WIQ_DB_OUT_OF_RANGE, 0},
      {{181, 0, 0, 0, 0}, E_WIQ_DB_OUT_OF_RANGE, 0},
      {{12, 60, 0, 0, 0}, E_WIQ_DB_OUT_OF_RANGE, 0},
      {{12, 0, 1000, 0, 0}, E_WIQ_DB_OUT_OF_RANGE, 0},
      {{0xFFFF, 0xFFFF, 0xFFFF, 1, 0}, E_WIQ_DB_OUT_OF_RANGE, 0},
  };
  CDBDegMinToLongLatConvert convertor;
  for (const CASE_T& c : cases) {
    int32_t out = 0x5A5A5A5A;
    EXPECT_EQ(c.result, convertor.Convert(&c.in, &out)) << c.in.degrees << " " << c.in.minutes;
    EXPECT_EQ(c.result == S_WIQ_OK ? c.out : 0x5A5A5A5A, out) << c.in.degrees;
  }
}

TEST(DegMinConvertor, EveryValueSurvivesTheRoundTrip) {
  CDBDegMinToLongLatConvert toCoordinate;
  CDBLongLatToDegMinConvert toDegMin;
  unsigned nFailures = 0;
  for (uint8_t negative = 0; negative <= 1; ++negative) {
    for (uint16_t degrees = 0; degrees <= 180; ++degrees) {
      for (uint16_t minutes = 0; minutes < 60; ++minutes) {
        for (uint16_t thousandths = 0; thousandths < 1000; ++thousandths) {
          if (degrees == 180 && (minutes != 0 || thousandths != 0)) continue;
          // Negative zero has no coordinate of its own.
          if (negative && degrees == 0 && minutes == 0 && thousandths == 0) continue;
          const DEG_MIN_STRUCT_T in = {degrees, minutes, thousandths, negative, 0};
          int32_t coordinate = 0;
          DEG_MIN_STRUCT_T back = {0, 0, 0, 0, 0};
          if (toCoordinate.Convert(&in, &coordinate) != S_WIQ_OK ||
              toDegMin.Convert(&coordinate, &back) != S_WIQ_OK || back.degrees != degrees ||
              back.minutes != minutes || back.thousandths != thousandths ||
              back.negative != negative) {
            if (++nFailures < 10)
              ADD_FAILURE() << degrees << " " << minutes << "." << thousandths << " neg "
                            << (int)negative << " -> " << coordinate;
          }
        }
      }
    }
  }
  EXPECT_EQ(0u, nFailures);
}

namespace {
// Runs the body with the process's time zone set to one far from UTC with a
// half-hour offset and daylight saving, and restores it after.
class CForeignTimeZone {
 public:
  CForeignTimeZone() {
    const char* old = std::getenv("TZ");
    m_bHadOld = old != nullptr;
    if (m_bHadOld) m_Old = old;
    setenv("TZ", "NST+3:30NDT,M3.2.0,M11.1.0", 1);
    tzset();
  }
  ~CForeignTimeZone() {
    if (m_bHadOld)
      setenv("TZ", m_Old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool m_bHadOld = false;
  std::string m_Old;
};
}  // namespace

TEST(DateConvertor, DayCountsToDates) {
  CForeignTimeZone zone;
  struct CASE_T {
    uint16_t days;
    uint16_t year;
    uint8_t month, day;
  } cases[] = {
      {0, 1970, 1, 1},      {59, 1970, 3, 1},     {11016, 2000, 2, 29},
      {11017, 2000, 3, 1},  {24855, 2038, 1, 19}, {24856, 2038, 1, 20},
      {47540, 2100, 2, 28}, {47541, 2100, 3, 1},  // 2100 is no leap year
      {65535, 2149, 6, 6},
  };
  CDateToYearDayMonthConvert convertor;
  for (const CASE_T& c : cases) {
    YEAR_DAY_MONTH_STRUCT_T out = {0, 0, 0};
    ASSERT_EQ(S_WIQ_OK, convertor.Convert(&c.days, &out)) << c.days;
    EXPECT_EQ(c.year, out.year) << c.days;
    EXPECT_EQ(c.month, out.month) << c.days;
    EXPECT_EQ(c.day, out.day) << c.days;
  }
}

TEST(DateConvertor, DatesToDayCounts) {
  CForeignTimeZone zone;
  struct CASE_T {
    YEAR_DAY_MONTH_STRUCT_T in;
    WIQRESULT result;
    uint16_t days;
  } cases[] = {
      {{2000, 2, 29}, S_WIQ_OK, 11016},
      {{1970, 1, 1}, S_WIQ_OK, 0},
      {{2038, 1, 20}, S_WIQ_OK, 24856},
      {{2149, 6, 6}, S_WIQ_OK, 65535},
      {{2008, 5, 0}, S_WIQ_OK, 13999},  // day 0 is the day before the first
      {{2008, 4, 30}, S_WIQ_OK, 13999},
      {{2001, 2, 29}, E_WIQ_FAIL, 0},
      {{2100, 2, 29}, E_WIQ_FAIL, 0},
      {{1900, 2, 29}, E_WIQ_FAIL, 0},
      {{2008, 13, 1}, E_WIQ_FAIL, 0},
      {{2008, 0, 10}, E_WIQ_FAIL, 0},
      {{2008, 4, 31}, E_WIQ_FAIL, 0},
      {{2149, 6, 7}, E_WIQ_DB_OUT_OF_RANGE, 0},
      {{1969, 12, 31}, E_WIQ_DB_OUT_OF_RANGE, 0},
      {{1970, 1, 0}, E_WIQ_DB_OUT_OF_RANGE, 0},
      {{0, 1, 1}, E_WIQ_DB_OUT_OF_RANGE, 0},
      {{65535, 12, 31}, E_WIQ_DB_OUT_OF_RANGE, 0},
  };
  CYearDayMonthToDateConvert convertor;
  for (const CASE_T& c : cases) {
    uint16_t out = 0xBEEF;
    EXPECT_EQ(c.result, convertor.Convert(&c.in, &out)) << c.in.year << "-" << (int)c.in.month;
    EXPECT_EQ(c.result == S_WIQ_OK ? c.days : 0xBEEF, out) << c.in.year << "-" << (int)c.in.month;
  }
}

TEST(DateConvertor, EveryDayCountSurvivesTheRoundTrip) {
  CForeignTimeZone zone;
  CDateToYearDayMonthConvert toDate;
  CYearDayMonthToDateConvert toDays;
  for (uint32_t days = 0; days <= 65535; ++days) {
    const uint16_t in = (uint16_t)days;
    YEAR_DAY_MONTH_STRUCT_T date;
    ASSERT_EQ(S_WIQ_OK, toDate.Convert(&in, &date));
    uint16_t back = 0;
    ASSERT_EQ(S_WIQ_OK, toDays.Convert(&date, &back)) << days;
    ASSERT_EQ(in, back);
    // Within UTC's own range the C library agrees (gmtime is UTC whatever
    // the zone).
    if (days <= 24855) {
      const time_t t = (time_t)days * 86400;
      struct tm parts;
      ASSERT_NE(nullptr, gmtime_r(&t, &parts));
      ASSERT_EQ(parts.tm_year + 1900, date.year);
      ASSERT_EQ(parts.tm_mon + 1, date.month);
      ASSERT_EQ(parts.tm_mday, date.day);
    }
  }
}

TEST(TimeConvertor, SplittingTimes) {
  struct CASE_T {
    uint32_t t;
    uint8_t h, m, s;
    uint16_t f;
  } cases[] = {
      {863999999, 23, 59, 59, 9999},
      {900000000, 25, 0, 0, 0},
      {0, 0, 0, 0, 0},
      {0xFFFFFFFF, 119, 18, 16, 7295},
  };
  CTimeToHoursMinutesSecondsConvert convertor;
  for (const CASE_T& c : cases) {
    HOURS_MINUTES_SECONDS_STRUCT_T out;
    ASSERT_EQ(S_WIQ_OK, convertor.Convert(&c.t, &out));
    EXPECT_EQ(c.h, out.hours) << c.t;
    EXPECT_EQ(c.m, out.minutes) << c.t;
    EXPECT_EQ(c.s, out.seconds) << c.t;
    EXPECT_EQ(c.f, out.tenThousandths) << c.t;
  }
}

TEST(TimeConvertor, SplittingSeconds) {
  struct CASE_T {
    uint32_t s;
    WIQRESULT result;
    uint8_t h, m, sec;
  } cases[] = {
      {3661, S_WIQ_OK, 1, 1, 1},
      {86399, S_WIQ_OK, 23, 59, 59},
      {429497, S_WIQ_OK, 119, 18, 17},  // past what 1e-4 s in 32 bits holds
      {921599, S_WIQ_OK, 255, 59, 59},
      {921600, E_WIQ_DB_OUT_OF_RANGE, 0, 0, 0},
      {0xFFFFFFFF, E_WIQ_DB_OUT_OF_RANGE, 0, 0, 0},
  };
  CSecondsToHoursMinutesSecondsConvert convertor;
  for (const CASE_T& c : cases) {
    HOURS_MINUTES_SECONDS_STRUCT_T out = {0xAA, 0xAA, 0xAA, 0xAA, 0xAAAA};
    EXPECT_EQ(c.result, convertor.Convert(&c.s, &out)) << c.s;
    if (c.result != S_WIQ_OK) {
      EXPECT_EQ(0xAA, out.hours);
      continue;
    }
    EXPECT_EQ(c.h, out.hours) << c.s;
    EXPECT_EQ(c.m, out.minutes) << c.s;
    EXPECT_EQ(c.sec, out.seconds) << c.s;
    EXPECT_EQ(0u, out.tenThousandths);
  }
}

TEST(TimeConvertor, JoiningTimes) {
  struct CASE_T {
    HOURS_MINUTES_SECONDS_STRUCT_T in;
    WIQRESULT timeResult;
    uint32_t time;
    WIQRESULT secondsResult;
    uint32_t seconds;
  } cases[] = {
      {{1, 1, 1, 0, 5000}, S_WIQ_OK, 36615000, S_WIQ_OK, 3661},
      {{23, 59, 59, 0, 9999}, S_WIQ_OK, 863999999, S_WIQ_OK, 86399},
      {{119, 18, 16, 0, 7295}, S_WIQ_OK, 0xFFFFFFFF, S_WIQ_OK, 429496},
      {{119, 18, 16, 0, 7296}, E_WIQ_DB_OUT_OF_RANGE, 0, S_WIQ_OK, 429496},
      {{255, 59, 59, 0, 9999}, E_WIQ_DB_OUT_OF_RANGE, 0, S_WIQ_OK, 921599},
      {{12, 60, 0, 0, 0}, E_WIQ_FAIL, 0, E_WIQ_FAIL, 0},
      {{12, 0, 60, 0, 0}, E_WIQ_FAIL, 0, E_WIQ_FAIL, 0},
      {{12, 0, 0, 0, 10000}, E_WIQ_FAIL, 0, E_WIQ_FAIL, 0},
  };
  CHoursMinutesSecondsToTimeConvert toTime;
  CHoursMinutesSecondsToSecondsConvert toSeconds;
  for (const CASE_T& c : cases) {
    uint32_t time = 0xDEADBEEF, seconds = 0xDEADBEEF;
    EXPECT_EQ(c.timeResult, toTime.Convert(&c.in, &time)) << (int)c.in.hours;
    EXPECT_EQ(c.timeResult == S_WIQ_OK ? c.time : 0xDEADBEEF, time) << (int)c.in.hours;
    EXPECT_EQ(c.secondsResult, toSeconds.Convert(&c.in, &seconds)) << (int)c.in.hours;
    EXPECT_EQ(c.secondsResult == S_WIQ_OK ? c.seconds : 0xDEADBEEF, seconds);
  }
}

TEST(TemperatureConvertor, Vectors) {
  CFahrenheitToKelvinConvert fToK;
  CKelvinToFahrenheitConvert kToF;
  CCelsiusToKelvinConvert cToK;
  CKelvinToCelsiusConvert kToC;
  CCelsiusToFahrenheitConvert cToF;
  CFahrenheitToCelsiusConvert fToC;
  CCelsiusToFahrenheitOffsetConvert cdToFd;
  CFahrenheitToCelsiusOffsetConvert fdToCd;
  struct CASE_T {
    const char* what;
    CDBConvertor* pConvertor;
    int32_t in;  // read as the source's 16 bits
    bool bUnsignedIn, bUnsignedOut;
    WIQRESULT result;
    int32_t out;
  } cases[] = {
      {"20.0 C to K", &cToK, 200, false, true, S_WIQ_OK, 29300},
      {"293.15 K to C", &kToC, 29315, true, false, S_WIQ_OK, 201},
      {"260.05 K to C", &kToC, 26005, true, false, S_WIQ_OK, -129},
      {"68.0 F to K", &fToK, 680, false, true, S_WIQ_OK, 29300},
      {"68.0 F to C", &fToC, 680, false, false, S_WIQ_OK, 200},
      {"293.00 K to F", &kToF, 29300, true, false, S_WIQ_OK, 680},
      {"20.0 C to F", &cToF, 200, false, false, S_WIQ_OK, 680},
      {"-40.0 C to F", &cToF, -400, false, false, S_WIQ_OK, -400},
      {"-40.0 F to C", &fToC, -400, false, false, S_WIQ_OK, -400},
      {"difference 10.0 C to F", &cdToFd, 100, false, false, S_WIQ_OK, 180},
      {"difference 18.0 F to C", &fdToCd, 180, false, false, S_WIQ_OK, 100},
      {"difference -1.0 F to C", &fdToCd, -10, false, false, S_WIQ_OK, -6},  // -5.56 rounds away
      {"0 K to C", &kToC, 0, true, false, S_WIQ_OK, -2730},
      {"-273.0 C to K", &cToK, -2730, false, true, S_WIQ_OK, 0},
      {"below 0 K from C", &cToK, -2731, false, true, E_WIQ_DB_OUT_OF_RANGE, 0},
      {"below 0 K from F", &fToK, -4600, false, true, E_WIQ_DB_OUT_OF_RANGE, 0},
      {"C too warm for K", &cToK, 3824, false, true, E_WIQ_DB_OUT_OF_RANGE, 0},
      {"C too warm for F", &cToF, 32767, false, false, E_WIQ_DB_OUT_OF_RANGE, 0},
      {"difference too large", &cdToFd, 20000, false, false, E_WIQ_DB_OUT_OF_RANGE, 0},
  };
  for (const CASE_T& c : cases) {
    uint16_t in = (uint16_t)c.in;
    uint16_t out = 0xBEEF;
    EXPECT_EQ(c.result, c.pConvertor->Convert(&in, &out)) << c.what;
    if (c.result != S_WIQ_OK) {
      EXPECT_EQ(0xBEEF, out) << c.what;
      continue;
    }
    const int32_t value = c.bUnsignedOut ? (int32_t)out : (int32_t)(int16_t)out;
    EXPECT_EQ(c.out, value) << c.what;
  }
}
