// The fixture of the dialog tests on the real driver, dispatcher, store and
// archives: a dialog with a window that has no screen, a scratch folder that
// is the current folder (the workbook is written there), cards made of named
// waypoints, and LibreOffice run headless to convert workbooks.
#ifndef WIQ_TEST_DIALOG_ON_ARCHIVES_FIXTURE_H
#define WIQ_TEST_DIALOG_ON_ARCHIVES_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "ConversionDlg.h"
#include "ConversionTestStore.h"
#include "ConversionTexts.h"
#include "DesktopConversion.h"
#include "FakeConversionWindow.h"

namespace dialog_test {

using namespace conversion_test;

typedef std::vector<std::string> LINES;

inline bool OnPath(const char* pTool) {
  return std::system((std::string("command -v ") + pTool + " >/dev/null 2>&1").c_str()) == 0;
}

// LibreOffice converts the files into outDir with the filter given; a fresh
// profile folder per run keeps runs apart.
inline bool Convert(const std::string& dir, const std::vector<std::string>& files,
                    const std::string& to, const std::string& outDir) {
  static int s_nRun = 0;
  std::string cmd = "timeout 300 soffice --headless --norestore -env:UserInstallation=file://" +
                    dir + "/profile" + std::to_string(++s_nRun) + " --convert-to '" + to +
                    "' --outdir '" + outDir + "'";
  for (const std::string& f : files) cmd += " '" + f + "'";
  cmd += " >'" + dir + "/soffice.log' 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Replaces the text of one cell (its whole text) in a flat OpenDocument file.
inline bool ReplaceCellText(std::string* pXml, const std::string& from, const std::string& to) {
  const std::string needle = "<text:p>" + from + "</text:p>";
  size_t at = pXml->find(needle);
  if (at == std::string::npos) return false;
  pXml->replace(at, needle.size(), to.empty() ? "" : "<text:p>" + to + "</text:p>");
  return true;
}

class DialogOnArchivesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(StartDesktopServices()); }
  static void TearDownTestSuite() { StopDesktopServices(); }
  void SetUp() override {
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    m_OldFolder = cwd;
    // The workbook is written to the current folder.
    ASSERT_EQ(0, chdir(m_Folder.Path().c_str()));
  }
  void TearDown() override {
    GetLocalWaypointSource()->ClearAll();
    ASSERT_EQ(0, chdir(m_OldFolder.c_str()));
  }
  // Runs a command with the file dialogs' answers; false when it never ends.
  bool Run(int nCommand, std::deque<std::string> answers) {
    m_Window.m_FileAnswers = answers;
    m_Dlg.OnCommand(nCommand);
    return m_Window.RunUntilReady(&m_Dlg);
  }
  // A card of named waypoints (the first six in two groups) in the folder.
  std::string MakeCard(const char* pName, const std::vector<std::string>& names) {
    GetLocalWaypointSource()->ClearAll();
    std::vector<WiqGUID> ids;
    for (size_t i = 0; i < names.size(); ++i) {
      CWaypoint w(true);
      w.SetName(names[i].c_str());
      w.SetComment(("mark " + names[i]).c_str());
      w.SetLatLong(501234567 - (int32_t)i * 1000000, -12345678 + (int32_t)i * 2000000);
      EXPECT_EQ(S_WIQ_OK, GetWaypointProxy()->AddWaypoint(w)) << names[i];
      ids.push_back(w.GetGUID());
    }
    for (int g = 0; g < 2 && ids.size() >= 6; ++g) {
      CWaypointGroup group(true);
      group.SetName(g == 0 ? "Harbour" : "Reef");
      for (int k = 0; k < 3; ++k) group.AddWaypoint(ids[g * 3 + k]);
      EXPECT_EQ(S_WIQ_OK, GetWaypointGroupProxy()->AddGroup(group));
    }
    const std::string path = m_Folder.File(pName);
    EXPECT_TRUE(SaveCard(path));
    GetLocalWaypointSource()->ClearAll();
    return path;
  }

  CScratchFolder m_Folder;
  std::string m_OldFolder;
  CArchiveConversionDriver m_Driver;
  CFakeConversionWindow m_Window;
  CConversionDlg m_Dlg{&m_Driver, &m_Window};
};

}  // namespace dialog_test

#endif
