#include <gtest/gtest.h>

#include <clocale>

#include "SheetReference.h"
#include "SheetValue.h"

namespace {
TEST(SheetValueTest, ConvertsToText) {
  struct CASE_T {
    CSheetValue value;
    const char* text;
  };
  const CASE_T cases[] = {
      {CSheetValue(), ""},
      {CSheetValue(""), ""},
      {CSheetValue("N"), "N"},
      {CSheetValue(12.7), "12.7"},
      {CSheetValue(static_cast<double>(12.7f)), "12.6999998092651"},
      {CSheetValue(-10), "-10"},
      {CSheetValue(1e20), "1E+20"},
      {CSheetValue(-0.0), "0"},
      {CSheetValue::DateTime(36526.0), "2000-01-01"},
      {CSheetValue::DateTime(0.5), "12:00:00"},
  };
  for (const CASE_T& c : cases) {
    std::string text = "stale";
    EXPECT_TRUE(c.value.ToText(text));
    EXPECT_EQ(text, c.text);
  }
}

TEST(SheetValueTest, ConvertsToDoubleOrFails) {
  struct CASE_T {
    CSheetValue value;
    bool ok;
    double number;
  };
  const CASE_T cases[] = {
      {CSheetValue(), true, 0.0},
      {CSheetValue(59.999), true, 59.999},
      {CSheetValue::DateTime(0.25), true, 0.25},
      {CSheetValue(" 30.5 "), true, 30.5},
      {CSheetValue("-5"), true, -5.0},
      {CSheetValue("+7"), true, 7.0},
      {CSheetValue(".5"), true, 0.5},
      {CSheetValue("1e3"), true, 1000.0},
      {CSheetValue(""), false, 0.0},
      {CSheetValue("12 kg"), false, 0.0},
      {CSheetValue("30,5"), false, 0.0},  // no locale decimal comma
      {CSheetValue("inf"), false, 0.0},
      {CSheetValue("0x10"), false, 0.0},
      {CSheetValue("- 1"), false, 0.0},
  };
  for (const CASE_T& c : cases) {
    double d = 99;
    EXPECT_EQ(c.value.ToDouble(d), c.ok) << c.value.Text();
    EXPECT_EQ(d, c.number) << c.value.Text();
  }
}

TEST(SheetValueTest, ConvertsToDateTimeOrFails) {
  double d = 99;
  EXPECT_TRUE(CSheetValue().ToDateTime(d));
  EXPECT_EQ(d, 0.0);
  EXPECT_TRUE(CSheetValue(36526.5).ToDateTime(d));
  EXPECT_EQ(d, 36526.5);
  EXPECT_TRUE(CSheetValue("2000-01-01").ToDateTime(d));
  EXPECT_EQ(d, 36526.0);
  EXPECT_FALSE(CSheetValue("yesterday").ToDateTime(d));
  EXPECT_EQ(d, 0.0);
  EXPECT_FALSE(CSheetValue(1e9).ToDateTime(d));
}

TEST(SheetValueTest, ConversionsIgnoreTheProcessLocale) {
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (!german) german = std::setlocale(LC_ALL, "fr_FR.UTF-8");
  if (!german) GTEST_SKIP() << "no locale with a decimal comma installed";
  std::string text;
  double d = 0;
  const bool okText = CSheetValue(12.5).ToText(text);
  const bool okNumber = CSheetValue("12.5").ToDouble(d);
  const std::string exact = CSheetValue::RoundTripText(59.999);
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(okText);
  EXPECT_EQ(text, "12.5");
  EXPECT_TRUE(okNumber);
  EXPECT_EQ(d, 12.5);
  EXPECT_EQ(exact, "59.999");
}

TEST(SheetValueTest, RoundTripTextIsExact) {
  for (double v : {1.0, -10.0, static_cast<double>(59.999f), 0.1, 86399.0 / 86400.0, 1e20, 36526.0})
    EXPECT_EQ(std::stod(CSheetValue::RoundTripText(v)), v);
}

TEST(SheetReferenceTest, ParsesA1References) {
  struct CASE_T {
    const char* text;
    uint32_t firstRow, firstCol, lastRow, lastCol;
  };
  const CASE_T cases[] = {
      {"A1", 0, 0, 0, 0},
      {"o1", 0, 14, 0, 14},
      {"$B$3", 2, 1, 2, 1},
      {"A1:O1", 0, 0, 0, 14},
      {"C5:A2", 1, 0, 4, 2},
      {"A1002:A65536", 1001, 0, 65535, 0},
      {"IV65536", 65535, 255, 65535, 255},
      {"A:C", 0, 0, 65535, 2},
      {"2:5", 1, 0, 4, 255},
  };
  for (const CASE_T& c : cases) {
    SHEET_AREA_T a;
    ASSERT_TRUE(ParseA1Area(c.text, a)) << c.text;
    EXPECT_EQ(a.firstRow, c.firstRow) << c.text;
    EXPECT_EQ(a.firstCol, c.firstCol) << c.text;
    EXPECT_EQ(a.lastRow, c.lastRow) << c.text;
    EXPECT_EQ(a.lastCol, c.lastCol) << c.text;
  }
  for (const char* bad : {"", "A", "1", "A0", "IW1", "A65537", "AAA1", "A1:", ":A1", "A1:B2:C3",
                          "A1B", "A-1", "A1:B", "A:1"}) {
    SHEET_AREA_T a;
    EXPECT_FALSE(ParseA1Area(bad, a)) << bad;
  }
  EXPECT_EQ(AreaName({1001, 0, 65535, 0}), "A1002:A65536");
  EXPECT_EQ(CellName(0, 255), "IV1");
}
}  // namespace
