// The dialog's step machine on the real driver, dispatcher, store and
// archives, driven without a window: card to workbook and back, with the old
// card kept as .bak, failed loads shown as failed with the user's files left
// as they were, and a busy click ignored.
#include "DialogOnArchivesFixture.h"

using namespace dialog_test;

namespace {

const std::vector<std::string> kNames = {"Alpha", "Bravo",   "Charlie", "Delta",
                                         "Echo",  "Foxtrot", "Golf",    "Hotel"};

TEST_F(DialogOnArchivesTest, CardToWorkbookAndBackKeepsTheOldCard) {
  const std::string card = MakeCard("marks.fsh", kNames);
  ASSERT_TRUE(LoadCard(card));
  const auto original = StoreWaypoints();
  ASSERT_EQ(kNames.size(), original.size());

  ASSERT_TRUE(Run(IDC_CARD_TO_EXCEL, {card}));
  EXPECT_EQ(LINES{WIQ_TEXT_COMPLETE}, m_Dlg.GetResultLines());
  const std::string workbook = m_Folder.File("waypoints.xls");
  ASSERT_FALSE(ReadWholeFile(workbook).empty());

  const std::string cardBytes = ReadWholeFile(card);
  ASSERT_TRUE(Run(IDC_EXCEL_TO_CARD, {workbook, card}));
  EXPECT_EQ(LINES{WIQ_TEXT_COMPLETE}, m_Dlg.GetResultLines());
  EXPECT_EQ(cardBytes, ReadWholeFile(card + ".bak"));
  EXPECT_EQ((LINES{"marks.fsh", "marks.fsh.bak", "waypoints.xls"}), m_Folder.Files());
  ASSERT_TRUE(LoadCard(card));
  // Positions pass through degrees and minutes with three decimals, cut on
  // the way out and on the way in: within two thousandths of a minute (about
  // 333 units of 1e-7 degree, 6 m).
  EXPECT_EQ("", WaypointDifferences(original, StoreWaypoints(), 334));
}

TEST_F(DialogOnArchivesTest, FailedLoadsAreShownAndWriteNothing) {
  // A card that is not a card: no workbook over the user's one.
  const std::string badCard = m_Folder.File("bad.fsh");
  WriteWholeFile(badCard, "not a card");
  WriteWholeFile(m_Folder.File("waypoints.xls"), "the user's workbook");
  ASSERT_TRUE(Run(IDC_CARD_TO_EXCEL, {badCard}));
  EXPECT_EQ(LINES{WIQ_TEXT_FAILED}, m_Dlg.GetResultLines());
  EXPECT_EQ("the user's workbook", ReadWholeFile(m_Folder.File("waypoints.xls")));

  // A workbook that is not a workbook: no card over the user's one.
  const std::string card = MakeCard("marks.fsh", kNames);
  const std::string cardBytes = ReadWholeFile(card);
  WriteWholeFile(card + ".bak", "the user's backup");
  ASSERT_TRUE(Run(IDC_EXCEL_TO_CARD, {m_Folder.File("waypoints.xls"), card}));
  EXPECT_EQ(LINES{WIQ_TEXT_FAILED}, m_Dlg.GetResultLines());
  EXPECT_EQ(cardBytes, ReadWholeFile(card));
  EXPECT_EQ("the user's backup", ReadWholeFile(card + ".bak"));
  EXPECT_EQ((LINES{"bad.fsh", "marks.fsh", "marks.fsh.bak", "waypoints.xls"}), m_Folder.Files());
}

TEST_F(DialogOnArchivesTest, FailedSavesAreShownAndReplaceNothing) {
  const std::string card = MakeCard("marks.fsh", kNames);
  const std::string cardBytes = ReadWholeFile(card);
  // The workbook cannot be saved where a folder of its name stands.
  ASSERT_EQ(0, mkdir(m_Folder.File("waypoints.xls").c_str(), 0700));
  WriteWholeFile(m_Folder.File("waypoints.xls/inside"), "kept");
  ASSERT_TRUE(Run(IDC_CARD_TO_EXCEL, {card}));
  EXPECT_EQ(LINES{WIQ_TEXT_FAILED}, m_Dlg.GetResultLines());
  EXPECT_EQ("kept", ReadWholeFile(m_Folder.File("waypoints.xls/inside")));

  // A workbook to read, and a card that cannot be replaced: its backup's
  // name is taken by a folder, so the new card cannot be moved into place.
  ASSERT_EQ(0, std::system(("rm -rf '" + m_Folder.File("waypoints.xls") + "'").c_str()));
  ASSERT_TRUE(Run(IDC_CARD_TO_EXCEL, {card}));
  ASSERT_EQ(LINES{WIQ_TEXT_COMPLETE}, m_Dlg.GetResultLines());
  ASSERT_EQ(0, mkdir((card + ".bak").c_str(), 0700));
  WriteWholeFile(card + ".bak/inside", "kept");
  ASSERT_TRUE(Run(IDC_EXCEL_TO_CARD, {m_Folder.File("waypoints.xls"), card}));
  EXPECT_EQ(LINES{WIQ_TEXT_FAILED}, m_Dlg.GetResultLines());
  EXPECT_EQ(cardBytes, ReadWholeFile(card));
  EXPECT_EQ("kept", ReadWholeFile(card + ".bak/inside"));
  EXPECT_EQ((LINES{"marks.fsh", "marks.fsh.bak", "waypoints.xls"}), m_Folder.Files());
}

TEST_F(DialogOnArchivesTest, CancelsAndStrayStepMessagesChangeNothing) {
  const std::string card = MakeCard("marks.fsh", kNames);
  // A step message before any conversion: nothing is posted, nothing shown.
  m_Dlg.OnConversionStep(ARCHIVE_STATUS_LOADED);
  EXPECT_TRUE(m_Dlg.IsReady());
  EXPECT_TRUE(m_Dlg.GetResultLines().empty());
  EXPECT_TRUE(GetWaypointArchive()->WaitUntilIdle(0));
  // Cancelled file dialogs: ready again, nothing written.
  for (const std::deque<std::string>& answers :
       {std::deque<std::string>{""}, std::deque<std::string>{card, ""}}) {
    m_Window.m_FileAnswers = answers;
    m_Dlg.OnCommand(IDC_EXCEL_TO_CARD);
    EXPECT_TRUE(m_Dlg.IsReady());
  }
  m_Window.m_FileAnswers = {""};
  m_Dlg.OnCommand(IDC_CARD_TO_EXCEL);
  EXPECT_TRUE(m_Dlg.IsReady());
  EXPECT_TRUE(m_Dlg.GetResultLines().empty());
  EXPECT_EQ(0u, m_Window.PendingSteps());
  EXPECT_EQ((LINES{"marks.fsh"}), m_Folder.Files());
  // After a conversion has ended, a stray message starts nothing either.
  ASSERT_TRUE(Run(IDC_CARD_TO_EXCEL, {card}));
  m_Dlg.OnConversionStep(ARCHIVE_STATUS_LOADED);
  EXPECT_TRUE(GetWaypointArchive()->WaitUntilIdle(0));
  EXPECT_EQ(0u, m_Window.PendingSteps());
  EXPECT_EQ(LINES{WIQ_TEXT_COMPLETE}, m_Dlg.GetResultLines());
}

TEST_F(DialogOnArchivesTest, ABusyClickIsIgnored) {
  const std::string card = MakeCard("marks.fsh", kNames);
  m_Window.m_FileAnswers = {card, card};
  m_Dlg.OnCommand(IDC_CARD_TO_EXCEL);
  m_Dlg.OnCommand(IDC_CARD_TO_EXCEL);  // while the load is queued or running
  m_Dlg.OnCommand(IDC_EXCEL_TO_CARD);
  EXPECT_EQ(1u, m_Window.m_FileDialogs.size());
  ASSERT_TRUE(m_Window.RunUntilReady(&m_Dlg));
  EXPECT_EQ(LINES{WIQ_TEXT_COMPLETE}, m_Dlg.GetResultLines());
}

}  // namespace
