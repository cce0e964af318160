#include <gtest/gtest.h>

#include <cmath>

#include "SheetDateTime.h"

namespace {
SHEET_DATE_TIME_T Parts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  SHEET_DATE_TIME_T p;
  p.year = y;
  p.month = mo;
  p.day = d;
  p.hour = h;
  p.minute = mi;
  p.second = s;
  return p;
}

TEST(SheetDateTimeTest, PartsAndOleValuesConvertBothWays) {
  struct CASE_T {
    SHEET_DATE_TIME_T parts;
    double ole;
  };
  const CASE_T cases[] = {
      {Parts(1899, 12, 30), 0.0},
      {Parts(1899, 12, 30, 12), 0.5},
      {Parts(1899, 12, 30, 23, 59, 59), 86399.0 / 86400.0},
      {Parts(1900, 1, 1), 2.0},
      {Parts(1900, 3, 1), 61.0},
      {Parts(1970, 1, 1), 25569.0},
      {Parts(2000, 1, 1), 36526.0},
      {Parts(2099, 12, 31), 73050.0},
      {Parts(1899, 12, 29, 6), -1.25},  // before day 0 the time still counts forward
      {Parts(9999, 12, 31), 2958465.0},
  };
  for (const CASE_T& c : cases) {
    double ole = -999;
    ASSERT_TRUE(OleDateFromParts(c.parts, ole)) << c.ole;
    EXPECT_DOUBLE_EQ(ole, c.ole);
    SHEET_DATE_TIME_T back;
    ASSERT_TRUE(OleDateToParts(c.ole, back));
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.month, c.parts.month);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.hour * 3600 + back.minute * 60 + back.second,
              c.parts.hour * 3600 + c.parts.minute * 60 + c.parts.second);
  }
}

TEST(SheetDateTimeTest, ImpossiblePartsAreRefused) {
  const SHEET_DATE_TIME_T bad[] = {Parts(2001, 2, 29),       Parts(2000, 13, 1),
                                   Parts(2000, 4, 31),       Parts(99, 1, 1),
                                   Parts(10000, 1, 1),       Parts(2000, 1, 1, 24),
                                   Parts(2000, 1, 1, 0, 60), Parts(2000, 1, 1, 0, 0, 60)};
  for (const SHEET_DATE_TIME_T& p : bad) {
    double ole = 7.0;
    EXPECT_FALSE(OleDateFromParts(p, ole)) << p.year << "-" << p.month << "-" << p.day;
    EXPECT_EQ(ole, 7.0);
  }
  double ole = 0;
  EXPECT_TRUE(OleDateFromParts(Parts(2000, 2, 29), ole));
  EXPECT_FALSE(OleDateFromParts(Parts(1900, 2, 29), ole));  // the real calendar has no such day
}

TEST(SheetDateTimeTest, SplittingRoundsToTheSecondAndCarriesIntoTheNextDay) {
  SHEET_DATE_TIME_T p;
  ASSERT_TRUE(OleDateToParts(36526.0 + 86399.6 / 86400.0, p));
  EXPECT_EQ(p.day, 2);
  EXPECT_EQ(p.hour, 0);
  ASSERT_TRUE(OleDateToParts(0.5 + 0.4 / 86400.0, p));
  EXPECT_EQ(p.hour, 12);
  EXPECT_EQ(p.second, 0);
  EXPECT_FALSE(OleDateToParts(std::nan(""), p));
  EXPECT_FALSE(OleDateToParts(3e6, p));
}

TEST(SheetDateTimeTest, SerialNumbersSkipTheFictitiousLeapDayOf1900) {
  struct CASE_T {
    double ole;
    double serial;
  };
  const CASE_T cases[] = {
      {0.25, 0.25},  // a time of day alone
      {2.0, 1.0},    // 1 January 1900
      {60.0, 59.0},  // 28 February 1900
      {61.0, 61.0},  // 1 March 1900: equal from here on
      {36526.5, 36526.5},
  };
  for (const CASE_T& c : cases) {
    double serial = -1, ole = -1;
    ASSERT_TRUE(ExcelSerialFromOle(c.ole, serial)) << c.ole;
    EXPECT_EQ(serial, c.serial);
    ASSERT_TRUE(OleFromExcelSerial(c.serial, ole)) << c.serial;
    EXPECT_EQ(ole, c.ole);
  }
  double out;
  EXPECT_FALSE(ExcelSerialFromOle(-1.0, out));  // before 1900
  EXPECT_FALSE(ExcelSerialFromOle(1.5, out));   // 31 December 1899
  EXPECT_FALSE(OleFromExcelSerial(60.5, out));  // 29 February 1900 never was
  EXPECT_FALSE(OleFromExcelSerial(-0.5, out));
}

TEST(SheetDateTimeTest, TextFormsAreIsoAndReadBack) {
  struct CASE_T {
    const char* text;
    double ole;
  };
  const CASE_T cases[] = {
      {"2000-01-01", 36526.0},
      {"2000-01-01 12:00:00", 36526.5},
      {"06:00:00", 0.25},
  };
  for (const CASE_T& c : cases) {
    EXPECT_EQ(OleDateToText(c.ole), c.text);
    double ole = -1;
    ASSERT_TRUE(OleDateFromText(c.text, ole)) << c.text;
    EXPECT_DOUBLE_EQ(ole, c.ole);
  }
  double ole;
  EXPECT_TRUE(OleDateFromText("  2000-1-2 7:05 ", ole));
  EXPECT_DOUBLE_EQ(ole, 36527.0 + (7 * 60 + 5) / 1440.0);
  for (const char* bad : {"", "2000", "2000-02-30", "12:60", "2000-01-01x", "1/2/2000", "25:00"})
    EXPECT_FALSE(OleDateFromText(bad, ole)) << bad;
}
}  // namespace
