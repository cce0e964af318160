// The store's Windows-1252 text against the component's UTF-8.
#include <gtest/gtest.h>

#include "Cp1252.h"

namespace {
TEST(Cp1252, EveryByteHasACharacterAndComesBack) {
  struct CASE_T {
    const char* cp1252;
    const char* utf8;
  };
  const CASE_T cases[] = {
      {"Harbour 1", "Harbour 1"},
      {"\xC9"
       "cueil",
       "\xC3\x89"
       "cueil"},                                                             // É
      {"Gr\xF8nne \xE5s", "Gr\xC3\xB8nne \xC3\xA5s"},                        // ø, å
      {"\x80 5", "\xE2\x82\xAC 5"},                                          // €
      {"\x8A\x9A\x9F", "\xC5\xA0\xC5\xA1\xC5\xB8"},                          // Š š Ÿ
      {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},                  // “ ”
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined
      {"\xFF", "\xC3\xBF"},
  };
  for (const CASE_T& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.cp1252;
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
  }
  // Every one of the 255 non-NUL bytes survives the round trip.
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Cp1252, CharactersTheCodePageCannotHoldBecomeQuestionMarks) {
  struct CASE_T {
    std::string utf8;
    const char* cp1252;
  };
  const CASE_T cases[] = {
      {"\xC4\x80"
       "bc",
       "?bc"},                              // Ā
      {"\xE5\x8C\x97", "?"},                // a CJK character
      {"wave \xF0\x9F\x8C\x8A", "wave ?"},  // outside the BMP
      {"\xC2\x85", "?"},                    // a C1 control the code page maps elsewhere
      {std::string("a\0b", 3), "a?b"},      // NUL has no place in a stored text
      {"\xFF\xC3", "??"},                   // bytes that are not UTF-8
      {"\xE2\x82", "??"},                   // a sequence cut short
  };
  for (const CASE_T& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}

TEST(Cp1252, TextIsCutToItsFieldAtACharacter) {
  // 16 characters of two UTF-8 bytes each: all 16 fit, the 17th does not.
  std::string utf8;
  for (int i = 0; i < 17; ++i) utf8 += "\xC3\xA9";
  EXPECT_EQ(Utf8ToCp1252(utf8, 16), std::string(16, '\xE9'));
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC\xE2\x82\xAC", 1), "\x80");
  EXPECT_EQ(Utf8ToCp1252("abc", 0), "");
}
}  // namespace
