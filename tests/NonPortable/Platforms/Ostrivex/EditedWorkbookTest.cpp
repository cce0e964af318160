// Workbooks edited as a person would, by LibreOffice (headless; CTest label
// interop), converted back to a card through the dialog on the real archives:
// the edits come back in the card, and duplicate names and missing fields are
// reported in the sorted list and stop the card from being written.
#include "DialogOnArchivesFixture.h"

using namespace dialog_test;

namespace {

// Workbooks edited by LibreOffice: one with an edited name, one with two
// duplicate names and a missing field, one with a missing field only.
class DialogOnEditedWorkbooksTest : public DialogOnArchivesTest {
 protected:
  void SetUp() override {
    DialogOnArchivesTest::SetUp();
    if (!OnPath("soffice")) GTEST_SKIP() << "soffice is not installed (libreoffice-calc-nogui)";
  }
  // Writes the card's workbook, has LibreOffice edit it in each way given
  // (pairs of cell texts, "" empties the cell) and save each as .xls.
  std::vector<std::string> EditedWorkbooks(
      const std::string& card,
      const std::vector<std::vector<std::pair<std::string, std::string>>>& edits) {
    std::vector<std::string> out;
    EXPECT_TRUE(Run(IDC_CARD_TO_EXCEL, {card}));
    EXPECT_EQ(LINES{WIQ_TEXT_COMPLETE}, m_Dlg.GetResultLines());
    const std::string dir = m_Folder.File("lo");
    if (!Convert(m_Folder.Path(), {m_Folder.File("waypoints.xls")}, "fods", dir)) {
      ADD_FAILURE() << "LibreOffice could not read the workbook";
      return out;
    }
    const std::string flat = ReadWholeFile(dir + "/waypoints.fods");
    std::vector<std::string> edited;
    for (size_t i = 0; i < edits.size(); ++i) {
      std::string xml = flat;
      for (const auto& e : edits[i])
        EXPECT_TRUE(ReplaceCellText(&xml, e.first, e.second)) << e.first;
      edited.push_back(dir + "/edited" + std::to_string(i) + ".fods");
      WriteWholeFile(edited.back(), xml);
    }
    if (!Convert(m_Folder.Path(), edited, "xls:MS Excel 97", dir)) {
      ADD_FAILURE() << "LibreOffice could not save the workbooks";
      return out;
    }
    for (size_t i = 0; i < edits.size(); ++i)
      out.push_back(dir + "/edited" + std::to_string(i) + ".xls");
    return out;
  }
};

TEST_F(DialogOnEditedWorkbooksTest, EditsComeBackAndBadRowsAreReported) {
  const std::vector<std::string> names = {"Alpha",   "Bravo", "Charlie", "Delta", "Echo",
                                          "Foxtrot", "Mike",  "Alpha1",  "Zulu",  "Zulu1"};
  const std::string card = MakeCard("marks.fsh", names);
  const std::vector<std::string> workbooks =
      EditedWorkbooks(card, {
                                {{"Mike", "Kilo"}, {"mark Mike", "moved by hand"}},
                                {{"Alpha1", "Alpha"}, {"Zulu1", "Zulu"}, {"N", ""}},
                                {{"N", ""}},
                            });
  ASSERT_EQ(3u, workbooks.size());
  const std::string cardBytes = ReadWholeFile(card);

  // Duplicates win over missing fields; the list is sorted with its heading.
  ASSERT_TRUE(Run(IDC_EXCEL_TO_CARD, {workbooks[1], card}));
  EXPECT_EQ((LINES{"Alpha", WIQ_TEXT_DUPLICATES, "Zulu"}), m_Dlg.GetResultLines());
  EXPECT_EQ(cardBytes, ReadWholeFile(card));  // no card written
  // Missing fields alone: the name of the row stands in the list.
  ASSERT_TRUE(Run(IDC_EXCEL_TO_CARD, {workbooks[2], card}));
  // (the first row, the ungrouped waypoints coming first in name order).
  EXPECT_EQ((LINES{"Alpha1", WIQ_TEXT_MISSING_FIELDS}), m_Dlg.GetResultLines());
  EXPECT_EQ(cardBytes, ReadWholeFile(card));
  EXPECT_NE(0, access((card + ".bak").c_str(), F_OK));

  // The edited workbook goes back to the card; the old card is the backup.
  ASSERT_TRUE(Run(IDC_EXCEL_TO_CARD, {workbooks[0], card}));
  EXPECT_EQ(LINES{WIQ_TEXT_COMPLETE}, m_Dlg.GetResultLines());
  EXPECT_EQ(cardBytes, ReadWholeFile(card + ".bak"));
  ASSERT_TRUE(LoadCard(card));
  WiqGUID id;
  EXPECT_EQ(S_WIQ_OK, GetWaypointProxy()->FindWaypointByName("Kilo", &id));
  EXPECT_NE(S_WIQ_OK, GetWaypointProxy()->FindWaypointByName("Mike", &id));
  CWaypoint kilo;
  ASSERT_EQ(S_WIQ_OK, GetWaypointProxy()->GetWaypoint(id, &kilo));
  EXPECT_STREQ("moved by hand", kilo.GetCommentString());
  EXPECT_EQ(names.size(), StoreWaypoints().size());
}

}  // namespace
