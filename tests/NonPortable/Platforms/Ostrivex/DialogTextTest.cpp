// The sorted result list, the file dialogs' filter texts and default
// extensions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileDialogText.h"
#include "SortedStringList.h"

namespace {

typedef std::vector<std::string> LINES;

TEST(SortedStringListTest, KeepsLinesInCaseBlindOrder) {
  const struct {
    LINES added;
    LINES expected;
  } cases[] = {
      {{"Zulu", "ERROR : Waypoints with Duplicate Names", "Alpha"},
       {"Alpha", "ERROR : Waypoints with Duplicate Names", "Zulu"}},
      {{"bravo", "Alpha", "charlie"}, {"Alpha", "bravo", "charlie"}},
      // Case alone decides last, upper case first as in ASCII.
      {{"alpha", "ALPHA", "Alpha"}, {"ALPHA", "Alpha", "alpha"}},
      // A prefix sorts first; equal names are all kept.
      {{"WP10", "WP1", "WP1", "WP"}, {"WP", "WP1", "WP1", "WP10"}},
      // Bytes above ASCII sort after it, whatever the locale.
      {{"\xc3\x89tang", "Zeta", "etang"}, {"etang", "Zeta", "\xc3\x89tang"}},
      {{""}, {""}},
  };
  for (const auto& c : cases) {
    CSortedStringList list;
    for (const std::string& line : c.added) list.AddString(line);
    EXPECT_EQ(c.expected, list.GetLines());
  }
}

TEST(SortedStringListTest, AddReturnsThePlaceAndResetEmpties) {
  CSortedStringList list;
  EXPECT_EQ(0u, list.AddString("m"));
  EXPECT_EQ(0u, list.AddString("a"));
  EXPECT_EQ(2u, list.AddString("z"));
  EXPECT_EQ(2u, list.AddString("m"));  // after the equal line
  EXPECT_EQ(4u, list.GetCount());
  list.ResetContent();
  EXPECT_EQ(0u, list.GetCount());
}

TEST(FileDialogTextTest, SplitsFilterTexts) {
  typedef std::vector<std::pair<std::string, std::string>> PAIRS;
  const struct {
    const char* filter;
    PAIRS expected;
  } cases[] = {
      {"Nerova Archives(*.fsh)|*.fsh||", {{"Nerova Archives(*.fsh)", "*.fsh"}}},
      {"Excel (*.xls)|*.xls||", {{"Excel (*.xls)", "*.xls"}}},
      {"A|*.a|B|*.b||", {{"A", "*.a"}, {"B", "*.b"}}},
      {"A|*.a", {{"A", "*.a"}}},
      {"A|*.a|B", {{"A", "*.a"}}},
      {"", {}},
      {nullptr, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, SplitFileFilter(c.filter));
}

TEST(FileDialogTextTest, AddsTheDefaultExtensionOnlyWhenThereIsNone) {
  const struct {
    const char* path;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"/home/u/card", "fsh", "/home/u/card.fsh"},
      {"/home/u/card.fsh", "fsh", "/home/u/card.fsh"},
      {"/home/u/card.bin", "fsh", "/home/u/card.bin"},
      {"/home/u/card.", "fsh", "/home/u/card.fsh"},
      {"/home/u.d/card", "fsh", "/home/u.d/card.fsh"},
      {"/home/u/.card", "zpt", "/home/u/.card.zpt"},
      {"card", "zpt", "card.zpt"},
      {"/home/u/card", "", "/home/u/card"},
      {"/home/u/card", nullptr, "/home/u/card"},
      {"/home/u/", "fsh", "/home/u/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, ApplyDefaultExtension(c.path, c.ext)) << c.path;
  }
}

}  // namespace
