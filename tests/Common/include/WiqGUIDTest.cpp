#include <gtest/gtest.h>

#include <cstring>

#include "GUIDPrint.h"
#include "WiqGUID.h"

namespace {

TEST(WiqGUIDTest, DefaultIsAllZeroAndCopiesAreEqual) {
  WiqGUID g;
  EXPECT_EQ(0, g.w0);
  EXPECT_EQ(0, g.w1);
  EXPECT_EQ(0, g.w2);
  EXPECT_EQ(0, g.w3);
  WiqGUID a(1, 2, 3, 4);
  WiqGUID b(a);
  WiqGUID c;
  c = a;
  EXPECT_TRUE(b == a);
  EXPECT_TRUE(c == a);
  EXPECT_FALSE(c != a);
  EXPECT_TRUE(WiqGUID() != a);
}

struct ORDER_CASE_T {
  WiqGUID a, b;
  bool bLess;  // a < b
  bool bEqual;
};

TEST(WiqGUIDTest, OrderIsLexicographicAndUnsigned) {
  const ORDER_CASE_T cases[] = {
      {WiqGUID(1, 2, 3, 4), WiqGUID(1, 2, 3, 5), true, false},
      {WiqGUID(1, 2, 3, 4), WiqGUID(1, 2, 3, 4), false, true},
      // w0 decides, and 0xFFFF is the largest word, not -1.
      {WiqGUID(0x0001, 0xFFFF, 0xFFFF, 0xFFFF), WiqGUID(0xFFFF, 0, 0, 0), true, false},
      {WiqGUID(0, 0x8000, 0, 0), WiqGUID(0, 0x7FFF, 0xFFFF, 0xFFFF), false, false},
      {WiqGUID(0, 0, 1, 0), WiqGUID(0, 0, 0, 0xFFFF), false, false},
      {WiqGUID(5, 5, 5, 5), WiqGUID(5, 5, 6, 0), true, false},
      {WiqGUID(), WiqGUID(0, 0, 0, 1), true, false},
  };
  for (const ORDER_CASE_T& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a.w0 << "," << c.a.w1 << "," << c.a.w2 << "," << c.a.w3);
    EXPECT_EQ(c.bLess, c.a < c.b);
    EXPECT_EQ(c.bEqual, c.a == c.b);
    EXPECT_EQ(!c.bEqual, c.a != c.b);
    // A strict order: never both ways, and exactly one way when different.
    EXPECT_FALSE((c.a < c.b) && (c.b < c.a));
    if (!c.bEqual) {
      EXPECT_NE(c.a < c.b, c.b < c.a);
    } else {
      EXPECT_FALSE(c.b < c.a);
    }
  }
}

TEST(WiqGUIDTest, IncrementCarriesIntoW2Only) {
  const struct {
    WiqGUID before, after;
  } cases[] = {
      {WiqGUID(1, 2, 3, 4), WiqGUID(1, 2, 3, 5)},
      {WiqGUID(1, 2, 3, 0xFFFF), WiqGUID(1, 2, 4, 0)},
      {WiqGUID(1, 2, 0xFFFF, 0xFFFF), WiqGUID(1, 2, 0, 0)},
      {WiqGUID(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF), WiqGUID(0xFFFF, 0xFFFF, 0, 0)},
  };
  for (const auto& c : cases) {
    WiqGUID g = c.before;
    WiqGUID returned = IncrementWiqGUID(g);
    EXPECT_EQ(c.after, g);
    EXPECT_EQ(c.after, returned);
  }
}

TEST(WiqGUIDTest, AddCarriesTheHighHalfOfTheSumIntoW2) {
  const struct {
    WiqGUID before;
    uint32_t n;
    WiqGUID after;
  } cases[] = {
      {WiqGUID(1, 2, 3, 4), 0, WiqGUID(1, 2, 3, 4)},
      {WiqGUID(1, 2, 3, 4), 0x10000, WiqGUID(1, 2, 4, 4)},
      {WiqGUID(1, 2, 3, 0xFFFF), 2, WiqGUID(1, 2, 4, 1)},
      {WiqGUID(1, 2, 0xFFFF, 0xFFFF), 1, WiqGUID(1, 2, 0, 0)},
      {WiqGUID(1, 2, 0, 5), 0x00030002, WiqGUID(1, 2, 3, 7)},
      // The 32-bit sum wraps: 0xFFFF + 0xFFFFFFFF = 0xFFFE (mod 2^32), high half 0.
      {WiqGUID(1, 2, 9, 0xFFFF), 0xFFFFFFFFu, WiqGUID(1, 2, 9, 0xFFFE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n=" << c.n);
    WiqGUID g = c.before;
    WiqGUID returned = AddToWiqGUID(g, c.n);
    EXPECT_EQ(c.after, g);
    EXPECT_EQ(c.after, returned);
  }
}

TEST(WiqGUIDTest, TextFormIsSixteenUpperCaseDigits) {
  const struct {
    WiqGUID g;
    const char* text;
  } cases[] = {
      {WiqGUID(), "0000000000000000"},
      {WiqGUID(0xFFFF, 0xFFFE, 0, 1), "FFFFFFFE00000001"},
      {WiqGUID(0x00AB, 0x0C0D, 0x1234, 0xABCD), "00AB0C0D1234ABCD"},
  };
  for (const auto& c : cases) {
    char text[WIQGUID_TEXT_LENGTH + 1];
    std::memset(text, 'x', sizeof(text));
    WiqGUIDToText(c.g, text);
    EXPECT_STREQ(c.text, text);
    WiqGUID back(9, 9, 9, 9);
    ASSERT_TRUE(WiqGUIDFromText(text, back));
    EXPECT_EQ(c.g, back);
  }
}

TEST(WiqGUIDTest, TextIsReadAsFourGroupsOfFourDigits) {
  WiqGUID g;
  ASSERT_TRUE(WiqGUIDFromText("ffffFFFE0000000a", g));
  EXPECT_EQ(WiqGUID(0xFFFF, 0xFFFE, 0, 0x000A), g);
  // Only the first sixteen characters are read.
  ASSERT_TRUE(WiqGUIDFromText("0001000200030004trailing", g));
  EXPECT_EQ(WiqGUID(1, 2, 3, 4), g);
}

TEST(WiqGUIDTest, BadTextIsRefusedAndLeavesTheIdentity) {
  const char* const bad[] = {"",
                             "FFFFFFFE0000000",
                             "FFFFFFFE0000000G",
                             " FFFFFFE00000001",
                             "0x00000000000001",
                             "-001000200030004"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    WiqGUID g(7, 7, 7, 7);
    EXPECT_FALSE(WiqGUIDFromText(text, g));
    EXPECT_EQ(WiqGUID(7, 7, 7, 7), g);
  }
  WiqGUID g(7, 7, 7, 7);
  EXPECT_FALSE(WiqGUIDFromText(nullptr, g));
  EXPECT_EQ(WiqGUID(7, 7, 7, 7), g);
}

}  // namespace
