#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "IniReader.h"
#include "TextArchiveTestUtil.h"

namespace {

class IniReaderTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& content) {
    const std::string path = m_Folder.File("file" + std::to_string(m_nFiles++) + ".zpt");
    WriteWholeFile(path, content);
    return path;
  }
  static std::string Get(CIniReader& reader, const std::string& section, const std::string& key,
                         const std::string& def = "<default>") {
    std::string value = "<untouched>";
    const int n = reader.GetString(section, key, def, &value);
    EXPECT_EQ((int)value.size(), n);
    return value;
  }
  CTempFolder m_Folder;
  int m_nFiles = 0;
};

}  // namespace

TEST_F(IniReaderTest, SectionAndKeyMatchingRules) {
  const std::string path = Write(
      "Name=before any header\r\n"
      "[wp0]\r\n"
      "name=Buoy\r\n"
      "Lat=12.5xyz\r\n"
      "Name = Spaced\r\n"
      "NameX=1\r\n"
      "Notes=\r\n"
      "Bmp=abc\r\n"
      "Rel==x=y\r\n"
      "[Wp10]\r\n"
      "Name=Ten\r\n"
      "Long=3\r\n"
      "[Wp1] trailing words\n"
      "Name=One\n"
      "Name=Second one\n"
      "[Wp0]\r\n"
      "Name=Later copy\r\n"
      "Depth=7\r\n"
      "[WP1\r\n"
      "Depth=8\r\n");
  CIniReader reader(path);
  ASSERT_TRUE(reader.IsOpen());
  struct CASE_T {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Wp0", "Name", "Buoy"},        // [wp0] answers Wp0; name= holds Name
      {"WP0", "NAME", "Buoy"},        // case of section and key ignored
      {"Wp0", "Lat", "12.5xyz"},      // the value as it stands
      {"Wp0", "Notes", ""},           // present but empty: not the default
      {"Wp0", "Rel", "=x=y"},         // everything after the first "="
      {"Wp0", "Long", "<default>"},   // only after the next header
      {"Wp0", "Depth", "<default>"},  // only under a later header of the same name
      {"Wp0", "NameX", "1"},          // a key of its own
      {"Wp0", "Name ", " Spaced"},    // blanks count as characters
      {"Wp1", "Name", "One"},         // [Wp10] does not answer Wp1
      {"Wp1", "Long", "<default>"},   // not Wp10's value
      {"Wp1", "Depth", "<default>"},  // a later line beginning with "[" ends the section
      {"Wp10", "Name", "Ten"},        //
      {"Wp2", "Name", "<default>"},   // no such section
      {"", "Name", "<default>"},      // an empty name answers no header
      {"Wp", "Name", "<default>"},    // a prefix of a header is not its name
      {"WP1", "Depth", "<default>"},  // "[WP1" without "]" is no header of WP1
  };
  // Asked twice in a shuffled order, so that the remembered section and the
  // header index give the same answers.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
      const CASE_T& c = cases[(i * 7 + pass) % (sizeof(cases) / sizeof(cases[0]))];
      EXPECT_EQ(c.expected, Get(reader, c.section, c.key)) << c.section << "/" << c.key;
    }
}

TEST_F(IniReaderTest, NumbersAndTheirDefaults) {
  const std::string path = Write(
      "[Wp0]\nLat=12.5xyz\nNotes=\nBmp=abc\nFixed= 42x\nDepth=-0.25\nTime=25569.5\nBig=1e999\n");
  CIniReader reader(path);
  EXPECT_EQ(12.5, reader.GetDouble("Wp0", "Lat", 99.0));
  EXPECT_EQ(99.0, reader.GetDouble("Wp0", "Notes", 99.0));  // empty value: default
  EXPECT_EQ(99.0, reader.GetDouble("Wp0", "Missing", 99.0));
  EXPECT_EQ(0.0, reader.GetDouble("Wp0", "Bmp", 99.0));  // no number: 0
  EXPECT_EQ(-0.25, reader.GetDouble("Wp0", "Depth", 99.0));
  EXPECT_EQ(25569.5, reader.GetDouble("Wp0", "Time", 0.0));
  EXPECT_TRUE(std::isinf(reader.GetDouble("Wp0", "Big", 0.0)));
  EXPECT_EQ(0, reader.GetInt("Wp0", "Bmp", 7));
  EXPECT_EQ(7, reader.GetInt("Wp0", "Notes", 7));
  EXPECT_EQ(7, reader.GetInt("Wp1", "Bmp", 7));
  EXPECT_EQ(42, reader.GetInt("Wp0", "Fixed", 7));
}

TEST_F(IniReaderTest, ALongLineIsOneLine) {
  // The rest of a long value, past any buffer size, must never read as a key
  // or a header of its own.
  const std::string filler(150, 'x');
  const std::string path = Write("[Wp0]\nNotes=" + filler + "\n" + "Name=" + std::string(94, 'n') +
                                 "Lat=5\n" + "Name=" + std::string(94, 'm') + "[Wp1]\n" +
                                 "Long=" + std::string(100000, '7') + "\nLast=1\n");
  CIniReader reader(path);
  EXPECT_EQ(filler, Get(reader, "Wp0", "Notes"));
  EXPECT_EQ("<default>", Get(reader, "Wp0", "Lat"));
  EXPECT_EQ("<default>", Get(reader, "Wp1", "Name"));
  EXPECT_EQ(100000u, Get(reader, "Wp0", "Long").size());
  EXPECT_EQ("1", Get(reader, "Wp0", "Last"));  // the section did not end
}

TEST_F(IniReaderTest, LineEnds) {
  const std::string path = Write("[Wp0]\r\nName=A\r\nNotes=a\rb\r\nLat=1\nLong=2");
  CIniReader reader(path);
  EXPECT_EQ("A", Get(reader, "Wp0", "Name"));
  EXPECT_EQ("a\rb", Get(reader, "Wp0", "Notes"));  // only the CR before LF goes
  EXPECT_EQ("1", Get(reader, "Wp0", "Lat"));
  EXPECT_EQ("2", Get(reader, "Wp0", "Long"));  // the last line needs no line end
}

TEST_F(IniReaderTest, CaseFoldingIgnoresTheLocale) {
  // Bytes above 127 (Latin-1 "É" and "é") are never folded into each other.
  const std::string path = Write("[\xC9t]\nK\xC9Y=upper\n[\xE9t]\nk\xE9y=lower\n");
  CDecimalCommaLocale german;
  CIniReader reader(path);
  EXPECT_EQ("upper", Get(reader, "\xC9t", "k\xC9y"));
  EXPECT_EQ("<default>", Get(reader, "\xC9t", "K\xE9Y"));
  EXPECT_EQ("lower", Get(reader, "\xE9T", "K\xE9Y"));
}

TEST_F(IniReaderTest, SectionNamesHoldingABracket) {
  const std::string path = Write("[a]b] note\nk=1\n[a]\nk=2\n");
  CIniReader reader(path);
  EXPECT_EQ("1", Get(reader, "a]b", "k"));
  EXPECT_EQ("1", Get(reader, "a", "k"));  // "[a]b]" is also a header of "a", and first
  EXPECT_EQ("<default>", Get(reader, "a]", "k"));
}

TEST_F(IniReaderTest, NoFileGivesDefaults) {
  for (const std::string& path : {m_Folder.File("missing.zpt"), m_Folder.Path()}) {
    CIniReader reader(path);
    EXPECT_FALSE(reader.IsOpen());
    // Only the folder is there and could not be read.
    EXPECT_EQ(path == m_Folder.Path(), reader.ReadFailed()) << path;
    EXPECT_EQ("<default>", Get(reader, "Wp0", "Name"));
    EXPECT_EQ(1.5, reader.GetDouble("Wp0", "Lat", 1.5));
    EXPECT_EQ(3, reader.GetInt("Wp0", "Bmp", 3));
  }
  CIniReader empty(Write(""));
  EXPECT_TRUE(empty.IsOpen());
  EXPECT_FALSE(empty.ReadFailed());
  EXPECT_FALSE(CIniReader(m_Folder.File("missing/below/a.zpt")).ReadFailed());
  EXPECT_EQ("<default>", Get(empty, "Wp0", "Name"));
}

TEST_F(IniReaderTest, FileIsReadOnceAndNotWritten) {
  const std::string content = "[Wp0]\nName=A\n";
  const std::string path = Write(content);
  CIniReader reader(path);
  WriteWholeFile(path, "[Wp0]\nName=B\n");
  EXPECT_EQ("A", Get(reader, "Wp0", "Name"));
  EXPECT_EQ("[Wp0]\nName=B\n", ReadWholeFile(path));
}
