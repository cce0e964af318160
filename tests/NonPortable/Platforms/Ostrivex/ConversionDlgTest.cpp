// The dialog's step machine against a scripted driver: every row of the step
// table, the sorted report, failed steps, cancelled file dialogs, busy clicks
// and stray step messages.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ConversionDlg.h"
#include "ConversionTexts.h"
#include "FakeConversionWindow.h"

namespace {

// Records what the dialog asks for; every step completes at once on the
// calling thread with the next scripted status (as a worker would, through
// the sink), so the step message waits in the window's queue.
class CScriptedDriver : public IConversionDriver {
 public:
  std::vector<std::string> m_Calls;
  std::deque<int> m_Statuses;
  std::vector<std::string> m_Duplicates, m_Missing;
  bool m_bSyncResult = true;
  bool m_bComplete = true;  // false: the steps never complete

  void StartCardToExcel(const std::string& card, IConversionStepSink* pSink) override {
    Step("StartCardToExcel " + card, pSink);
  }
  void FinishCardToExcel(IConversionStepSink* pSink) override { Step("FinishCardToExcel", pSink); }
  void StartExcelToCard(const std::string& workbook, IConversionStepSink* pSink) override {
    Step("StartExcelToCard " + workbook, pSink);
  }
  void GetExcelReport(std::vector<std::string>* pDup, std::vector<std::string>* pMissing) override {
    *pDup = m_Duplicates;
    *pMissing = m_Missing;
  }
  void FinishExcelToCard(const std::string& card, IConversionStepSink* pSink) override {
    Step("FinishExcelToCard " + card, pSink);
  }
  bool ConvertCardToZPT(const std::string& card, const std::string& zpt) override {
    m_Calls.push_back("ConvertCardToZPT " + card + " " + zpt);
    return m_bSyncResult;
  }
  bool ConvertZPTToCard(const std::string& zpt, const std::string& card) override {
    m_Calls.push_back("ConvertZPTToCard " + zpt + " " + card);
    return m_bSyncResult;
  }

 private:
  void Step(const std::string& call, IConversionStepSink* pSink) {
    m_Calls.push_back(call);
    if (!m_bComplete) return;
    int nStatus = m_Statuses.empty() ? 5 : m_Statuses.front();
    if (!m_Statuses.empty()) m_Statuses.pop_front();
    // From another thread, as the archive worker calls it.
    std::thread([pSink, nStatus] { pSink->OnStepComplete(nStatus); }).join();
  }
};

class ConversionDlgTest : public ::testing::Test {
 protected:
  CScriptedDriver m_Driver;
  CFakeConversionWindow m_Window;
  CConversionDlg m_Dlg{&m_Driver, &m_Window};
};

typedef std::vector<std::string> LINES;

struct STEP_CASE_T {
  const char* name;
  int nCommand;
  std::vector<int> statuses;  // of the steps, in order
  LINES duplicates, missing;
  std::vector<std::string> expectedCalls;
  LINES expectedLines;
};

class ConversionStepTableTest : public ConversionDlgTest,
                                public ::testing::WithParamInterface<STEP_CASE_T> {};

TEST_P(ConversionStepTableTest, RunsTheRoadAndShowsItsOutcome) {
  const STEP_CASE_T& c = GetParam();
  m_Driver.m_Statuses.assign(c.statuses.begin(), c.statuses.end());
  m_Driver.m_Duplicates = c.duplicates;
  m_Driver.m_Missing = c.missing;
  m_Window.m_FileAnswers = {"/in/file", "/out/card.fsh"};

  m_Dlg.OnCommand(c.nCommand);
  EXPECT_FALSE(m_Dlg.IsReady());
  EXPECT_FALSE(m_Dlg.CanClose());
  ASSERT_TRUE(m_Window.RunUntilReady(&m_Dlg));

  EXPECT_EQ(c.expectedCalls, m_Driver.m_Calls);
  EXPECT_EQ(c.expectedLines, m_Dlg.GetResultLines());
  EXPECT_EQ(c.expectedLines, m_Window.m_ShownLines);
  EXPECT_TRUE(m_Dlg.CanClose());
  EXPECT_EQ(0u, m_Window.PendingSteps());
  EXPECT_TRUE(m_Window.m_MessageBoxes.empty());
}

const char* const kDup = WIQ_TEXT_DUPLICATES;
const char* const kMissing = WIQ_TEXT_MISSING_FIELDS;

INSTANTIATE_TEST_SUITE_P(
    Steps, ConversionStepTableTest,
    ::testing::Values(STEP_CASE_T{"CardToExcelComplete",
                                  IDC_CARD_TO_EXCEL,
                                  {2, 1},
                                  {},
                                  {},
                                  {"StartCardToExcel /in/file", "FinishCardToExcel"},
                                  {WIQ_TEXT_COMPLETE}},
                      STEP_CASE_T{"CardLoadFailedSavesNothing",
                                  IDC_CARD_TO_EXCEL,
                                  {5},
                                  {},
                                  {},
                                  {"StartCardToExcel /in/file"},
                                  {WIQ_TEXT_FAILED}},
                      STEP_CASE_T{"CardLoadStoreFullSavesNothing",
                                  IDC_CARD_TO_EXCEL,
                                  {3},
                                  {},
                                  {},
                                  {"StartCardToExcel /in/file"},
                                  {WIQ_TEXT_FAILED}},
                      STEP_CASE_T{"CardLoadPartlySavesNothing",
                                  IDC_CARD_TO_EXCEL,
                                  {7},
                                  {},
                                  {},
                                  {"StartCardToExcel /in/file"},
                                  {WIQ_TEXT_FAILED}},
                      STEP_CASE_T{"WorkbookSaveFailed",
                                  IDC_CARD_TO_EXCEL,
                                  {2, 5},
                                  {},
                                  {},
                                  {"StartCardToExcel /in/file", "FinishCardToExcel"},
                                  {WIQ_TEXT_FAILED}},
                      STEP_CASE_T{"ExcelToCardComplete",
                                  IDC_EXCEL_TO_CARD,
                                  {2, 1},
                                  {},
                                  {},
                                  {"StartExcelToCard /in/file", "FinishExcelToCard /out/card.fsh"},
                                  {WIQ_TEXT_COMPLETE}},
                      STEP_CASE_T{"DuplicatesSortedAroundTheHeading",
                                  IDC_EXCEL_TO_CARD,
                                  {2},
                                  {"Zulu", "Alpha"},
                                  {},
                                  {"StartExcelToCard /in/file"},
                                  {"Alpha", kDup, "Zulu"}},
                      STEP_CASE_T{"DuplicatesWinOverMissingFields",
                                  IDC_EXCEL_TO_CARD,
                                  {2},
                                  {"Alpha", "Zulu"},
                                  {"Bravo"},
                                  {"StartExcelToCard /in/file"},
                                  {"Alpha", kDup, "Zulu"}},
                      STEP_CASE_T{"MissingFieldsSortedWithoutRegardToCase",
                                  IDC_EXCEL_TO_CARD,
                                  {2},
                                  {},
                                  {"gamma", "Foxtrot", "error 2", "Echo"},
                                  {"StartExcelToCard /in/file"},
                                  {"Echo", "error 2", kMissing, "Foxtrot", "gamma"}},
                      STEP_CASE_T{"WorkbookLoadFailedWritesNoCard",
                                  IDC_EXCEL_TO_CARD,
                                  {5},
                                  {},
                                  {},
                                  {"StartExcelToCard /in/file"},
                                  {WIQ_TEXT_FAILED}},
                      STEP_CASE_T{"CardSaveFailed",
                                  IDC_EXCEL_TO_CARD,
                                  {2, 4},
                                  {},
                                  {},
                                  {"StartExcelToCard /in/file", "FinishExcelToCard /out/card.fsh"},
                                  {WIQ_TEXT_FAILED}}),
    [](const ::testing::TestParamInfo<STEP_CASE_T>& info) { return info.param.name; });

TEST_F(ConversionDlgTest, ShowsTheProgressLineWhileTheFirstStepRuns) {
  m_Driver.m_bComplete = false;
  m_Window.m_FileAnswers = {"/in/card.fsh"};
  m_Dlg.OnCommand(IDC_CARD_TO_EXCEL);
  EXPECT_EQ(LINES{WIQ_TEXT_CONVERTING_CARD}, m_Dlg.GetResultLines());
  EXPECT_EQ(CConversionDlg::STEP_LOAD_CARD, m_Dlg.GetStep());

  CScriptedDriver driver2;
  driver2.m_bComplete = false;
  CFakeConversionWindow window2;
  CConversionDlg dlg2(&driver2, &window2);
  window2.m_FileAnswers = {"/in/w.xls", "/out/c.fsh"};
  dlg2.OnCommand(IDC_EXCEL_TO_CARD);
  EXPECT_EQ(LINES{WIQ_TEXT_CONVERTING_EXCEL}, dlg2.GetResultLines());
  EXPECT_EQ(CConversionDlg::STEP_LOAD_EXCEL, dlg2.GetStep());
}

TEST_F(ConversionDlgTest, FileDialogsUseTheFiltersAndDefaultExtensions) {
  m_Driver.m_bComplete = false;
  m_Window.m_FileAnswers = {"/in/w.xls", "/out/c.fsh"};
  m_Dlg.OnCommand(IDC_EXCEL_TO_CARD);
  ASSERT_EQ(2u, m_Window.m_FileDialogs.size());
  EXPECT_FALSE(m_Window.m_FileDialogs[0].bSave);
  EXPECT_EQ("Excel (*.xls)|*.xls||", m_Window.m_FileDialogs[0].filter);
  EXPECT_TRUE(m_Window.m_FileDialogs[1].bSave);
  EXPECT_EQ("Nerova Archives(*.fsh)|*.fsh||", m_Window.m_FileDialogs[1].filter);
  EXPECT_EQ("fsh", m_Window.m_FileDialogs[1].defaultExtension);
}

TEST_F(ConversionDlgTest, CancelledFileDialogRestoresReady) {
  // Command 1002 cancelled at its only dialog; 1003 at either of its two.
  const struct {
    int nCommand;
    std::deque<std::string> answers;
    size_t nDialogs;
  } cases[] = {
      {IDC_CARD_TO_EXCEL, {""}, 1},
      {IDC_EXCEL_TO_CARD, {""}, 1},
      {IDC_EXCEL_TO_CARD, {"/in/w.xls", ""}, 2},
  };
  for (const auto& c : cases) {
    CScriptedDriver driver;
    CFakeConversionWindow window;
    CConversionDlg dlg(&driver, &window);
    window.m_ShownLines = {"earlier"};
    window.m_FileAnswers = c.answers;
    dlg.OnCommand(c.nCommand);
    EXPECT_TRUE(dlg.IsReady());
    EXPECT_EQ(c.nDialogs, window.m_FileDialogs.size());
    EXPECT_TRUE(driver.m_Calls.empty());
    EXPECT_EQ(LINES{"earlier"}, window.m_ShownLines);  // the list is left alone
    EXPECT_EQ(CConversionDlg::STEP_IDLE, dlg.GetStep());
  }
}

TEST_F(ConversionDlgTest, CommandsWhileBusyDoNothing) {
  m_Driver.m_bComplete = false;
  m_Window.m_FileAnswers = {"/in/card.fsh", "/more", "/more", "/more", "/more"};
  m_Dlg.OnCommand(IDC_CARD_TO_EXCEL);
  ASSERT_FALSE(m_Dlg.IsReady());
  for (int nCommand : {IDC_CARD_TO_EXCEL, IDC_EXCEL_TO_CARD, IDC_CARD_TO_ZPT, IDC_ZPT_TO_CARD}) {
    m_Dlg.OnCommand(nCommand);
  }
  EXPECT_EQ(1u, m_Window.m_FileDialogs.size());  // no dialog shown for the busy clicks
  EXPECT_EQ(std::vector<std::string>{"StartCardToExcel /in/card.fsh"}, m_Driver.m_Calls);
  EXPECT_TRUE(m_Window.m_MessageBoxes.empty());
  EXPECT_FALSE(m_Dlg.CanClose());
  // The About box is still there.
  m_Dlg.OnCommand(IDC_ABOUT);
  EXPECT_EQ(1, m_Window.m_nAboutBoxes);
}

TEST_F(ConversionDlgTest, CompletionsComeBackAsTheConversionStepMessage) {
  EXPECT_EQ(0x401u, WM_CONVERSION_STEP);
  m_Driver.m_Statuses = {2, 1};
  m_Window.m_FileAnswers = {"/in/card.fsh"};
  m_Dlg.OnCommand(IDC_CARD_TO_EXCEL);
  CFakeConversionWindow::POSTED_T message{};
  ASSERT_TRUE(m_Window.PeekPosted(&message));
  EXPECT_EQ(WM_CONVERSION_STEP, message.nMessage);
  EXPECT_EQ(2u, message.wParam);  // the status
  EXPECT_EQ(0, message.lParam);

  // Any other message moves nothing on.
  for (unsigned nOther : {0x400u, 0x402u, 0u}) EXPECT_EQ(0, m_Dlg.OnMessage(nOther, 2, 0));
  EXPECT_EQ(std::vector<std::string>{"StartCardToExcel /in/card.fsh"}, m_Driver.m_Calls);
  EXPECT_EQ(CConversionDlg::STEP_LOAD_CARD, m_Dlg.GetStep());

  ASSERT_TRUE(m_Window.RunUntilReady(&m_Dlg));
  EXPECT_EQ(LINES{WIQ_TEXT_COMPLETE}, m_Dlg.GetResultLines());
}

TEST_F(ConversionDlgTest, StrayStepMessagesChangeNothing) {
  // Before any conversion.
  m_Dlg.OnConversionStep(2);
  EXPECT_TRUE(m_Dlg.IsReady());
  EXPECT_TRUE(m_Driver.m_Calls.empty());
  EXPECT_TRUE(m_Dlg.GetResultLines().empty());
  EXPECT_TRUE(m_Window.m_ShownLines.empty());

  // After one has ended: a second completion starts no card write.
  m_Driver.m_Statuses = {2, 1};
  m_Window.m_FileAnswers = {"/in/w.xls", "/out/c.fsh"};
  m_Dlg.OnCommand(IDC_EXCEL_TO_CARD);
  ASSERT_TRUE(m_Window.RunUntilReady(&m_Dlg));
  size_t nCalls = m_Driver.m_Calls.size();
  for (int nStatus : {1, 2, 5}) m_Dlg.OnConversionStep(nStatus);
  EXPECT_EQ(nCalls, m_Driver.m_Calls.size());
  EXPECT_EQ(LINES{WIQ_TEXT_COMPLETE}, m_Dlg.GetResultLines());
  EXPECT_TRUE(m_Dlg.IsReady());
}

TEST_F(ConversionDlgTest, ANewConversionReplacesTheLastReport) {
  m_Driver.m_Statuses = {2, 2, 1};
  m_Driver.m_Duplicates = {"Alpha"};
  m_Window.m_FileAnswers = {"/in/w.xls", "/out/c.fsh", "/in/w.xls", "/out/c.fsh"};
  m_Dlg.OnCommand(IDC_EXCEL_TO_CARD);
  ASSERT_TRUE(m_Window.RunUntilReady(&m_Dlg));
  EXPECT_EQ(2u, m_Dlg.GetResultLines().size());
  m_Driver.m_Duplicates.clear();
  m_Dlg.OnCommand(IDC_EXCEL_TO_CARD);
  ASSERT_TRUE(m_Window.RunUntilReady(&m_Dlg));
  EXPECT_EQ(LINES{WIQ_TEXT_COMPLETE}, m_Dlg.GetResultLines());
}

TEST_F(ConversionDlgTest, TextArchiveCommandsReportInAMessageBox) {
  const struct {
    int nCommand;
    bool bResult;
    const char* expectedCall;
    const char* expectedText;
    const char* openFilter;
    const char* saveFilter;
    const char* saveExtension;
  } cases[] = {
      {IDC_CARD_TO_ZPT, true, "ConvertCardToZPT /a /b", WIQ_TEXT_SUCCESSFUL, WIQ_FILTER_CARD,
       WIQ_FILTER_ZPT, "zpt"},
      {IDC_CARD_TO_ZPT, false, "ConvertCardToZPT /a /b", WIQ_TEXT_FAILED, WIQ_FILTER_CARD,
       WIQ_FILTER_ZPT, "zpt"},
      {IDC_ZPT_TO_CARD, true, "ConvertZPTToCard /a /b", WIQ_TEXT_SUCCESSFUL, WIQ_FILTER_ZPT,
       WIQ_FILTER_CARD, "fsh"},
      {IDC_ZPT_TO_CARD, false, "ConvertZPTToCard /a /b", WIQ_TEXT_FAILED, WIQ_FILTER_ZPT,
       WIQ_FILTER_CARD, "fsh"},
  };
  for (const auto& c : cases) {
    CScriptedDriver driver;
    CFakeConversionWindow window;
    CConversionDlg dlg(&driver, &window);
    driver.m_bSyncResult = c.bResult;
    window.m_FileAnswers = {"/a", "/b"};
    dlg.OnCommand(c.nCommand);
    EXPECT_EQ(std::vector<std::string>{c.expectedCall}, driver.m_Calls);
    ASSERT_EQ(1u, window.m_MessageBoxes.size());
    EXPECT_EQ(c.expectedText, window.m_MessageBoxes[0].text);
    EXPECT_EQ("Conversion Result", window.m_MessageBoxes[0].caption);
    EXPECT_EQ(!c.bResult, window.m_MessageBoxes[0].bExclamation);
    ASSERT_EQ(2u, window.m_FileDialogs.size());
    EXPECT_EQ(c.openFilter, window.m_FileDialogs[0].filter);
    EXPECT_EQ(c.saveFilter, window.m_FileDialogs[1].filter);
    EXPECT_EQ(c.saveExtension, window.m_FileDialogs[1].defaultExtension);
    EXPECT_TRUE(dlg.IsReady());
    EXPECT_TRUE(dlg.GetResultLines().empty());  // the list is not touched
  }
  // Cancelled at either dialog: nothing runs and no box is shown.
  for (const std::deque<std::string>& answers :
       {std::deque<std::string>{""}, std::deque<std::string>{"/a", ""}}) {
    CScriptedDriver driver;
    CFakeConversionWindow window;
    CConversionDlg dlg(&driver, &window);
    window.m_FileAnswers = answers;
    dlg.OnCommand(IDC_CARD_TO_ZPT);
    EXPECT_TRUE(driver.m_Calls.empty());
    EXPECT_TRUE(window.m_MessageBoxes.empty());
    EXPECT_TRUE(dlg.IsReady());
  }
}

TEST_F(ConversionDlgTest, BothAboutCommandsOpenTheAboutBox) {
  m_Dlg.OnCommand(IDC_ABOUT);
  m_Dlg.OnCommand(IDM_ABOUTBOX);
  m_Dlg.OnCommand(4242);  // unknown: ignored
  EXPECT_EQ(2, m_Window.m_nAboutBoxes);
  EXPECT_TRUE(m_Dlg.IsReady());
}

}  // namespace
