// The driver's roads end to end on the real store, dispatcher and archives,
// in temporary folders: a card made here converted to a text archive and
// back, and each road with a failing step leaving the user's files as they
// were.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ConversionDriver.h"
#include "ConversionTestStore.h"
#include "DesktopConversion.h"

using namespace conversion_test;

namespace {

typedef std::vector<std::string> LINES;

class EndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartDesktopServices()); }
  static void TearDownTestSuite() { StopDesktopServices(); }
  void TearDown() override { GetLocalWaypointSource()->ClearAll(); }
  CScratchFolder m_Folder;
};

TEST_F(EndToEndTest, CardToTextArchiveAndBack) {
  ASSERT_TRUE(FillStore(40, 3, 5, 4, 6));
  // The text archive keeps positions in decimal degrees: they come back
  // within 1e-7 degree, so they are compared to 1e-6 degree (0.1 m).
  const LINES original = StoreContents(10);
  ASSERT_EQ(40u + 4u, original.size());
  const std::string card = m_Folder.File("marks.fsh");
  ASSERT_TRUE(SaveCard(card));

  const std::string zpt = m_Folder.File("marks.zpt");
  WriteWholeFile(zpt, "an older text archive\r\n");
  ASSERT_TRUE(ConvertCardToZPT(card.c_str(), zpt.c_str()));
  const std::string text = ReadWholeFile(zpt);
  EXPECT_NE(std::string::npos, text.find("[Wp39]"));
  EXPECT_NE(std::string::npos, text.find("[Rt3]"));
  EXPECT_EQ(std::string::npos, text.find("older"));  // replaced, not appended to

  // Back to a new card and over the first one, which is kept as .bak.
  const std::string back = m_Folder.File("back.fsh");
  ASSERT_TRUE(ConvertZPTToCard(zpt.c_str(), back.c_str()));
  const std::string cardBytes = ReadWholeFile(card);
  ASSERT_TRUE(ConvertZPTToCard(zpt.c_str(), card.c_str()));
  EXPECT_EQ(cardBytes, ReadWholeFile(card + ".bak"));
  EXPECT_EQ((LINES{"back.fsh", "marks.fsh", "marks.fsh.bak", "marks.zpt"}), m_Folder.Files());

  for (const std::string& path : {back, card}) {
    ASSERT_TRUE(LoadCard(path)) << path;
    EXPECT_EQ(original, StoreContents(10)) << path;
  }
}

TEST_F(EndToEndTest, FailedTextArchiveRoadsLeaveTheFilesAsTheyWere) {
  const std::string zpt = m_Folder.File("out.zpt");
  const std::string card = m_Folder.File("card.fsh");
  WriteWholeFile(zpt, "the user's text archive\r\n");
  WriteWholeFile(card, "not a card at all");
  WriteWholeFile(card + ".bak", "the user's backup");
  EXPECT_FALSE(ConvertCardToZPT(card.c_str(), zpt.c_str()));
  EXPECT_FALSE(ConvertCardToZPT(m_Folder.File("none.fsh").c_str(), zpt.c_str()));

  // A text archive with more waypoints than the store holds: its load stops
  // at the full store, and nothing is written.
  std::string many;
  for (int i = 0; i <= 1000; ++i) {
    many += "[Wp" + std::to_string(i) + "]\r\nLoc=My Waypoints\r\nName=M" + std::to_string(i) +
            "\r\nLat=1.5\r\nLong=2.5\r\n";
  }
  const std::string big = m_Folder.File("big.zpt");
  WriteWholeFile(big, many);
  EXPECT_FALSE(ConvertZPTToCard(big.c_str(), card.c_str()));

  EXPECT_EQ("the user's text archive\r\n", ReadWholeFile(zpt));
  EXPECT_EQ("not a card at all", ReadWholeFile(card));
  EXPECT_EQ("the user's backup", ReadWholeFile(card + ".bak"));
  EXPECT_EQ((LINES{"big.zpt", "card.fsh", "card.fsh.bak", "out.zpt"}), m_Folder.Files());
}

}  // namespace
