// The workbook archive against a real spreadsheet program: a store is saved
// as "waypoints.xls", LibreOffice (headless) re-saves it, or edits it and
// saves it, as Excel 97-2003 workbook, and the import brings back the store,
// with the edits. Needs soffice on the PATH; CTest label "interop".
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ExcelArchiveTestHelpers.h"
#include "LocalWaypointSource.h"

namespace {
bool OnPath(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// LibreOffice converts `file` into `outDir` with the given filter; each run
// has a fresh profile folder so that runs stay apart.
bool Convert(const std::string& dir, const std::string& file, const std::string& to,
             const std::string& outDir) {
  static int run = 0;
  const std::string profile = dir + "/profile" + std::to_string(++run);
  const std::string cmd =
      "timeout 300 soffice --headless --norestore -env:UserInstallation=file://" + profile +
      " --convert-to '" + to + "' --outdir '" + outDir + "' '" + file + "' >>'" + dir +
      "/soffice.log' 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces every occurrence; the number of replacements.
size_t ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  size_t n = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    ++n;
  }
  return n;
}

class ExcelArchiveInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("soffice")) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
    GetLocalWaypointSource()->ClearAll();
    FillStore(60, 8);
    CWaypoint accented = StoreWaypoint(61,
                                       "\xC9"
                                       "cueil \x80");
    accented.SetComment("\x93Gr\xF8nne\x94");
    ASSERT_EQ(AddStoreWaypoint(accented), S_WIQ_OK);
    m_Before = DescribeStoreLoosely();
    ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_EXCEL, nullptr), S_WIQ_OK);
    GetLocalWaypointSource()->ClearAll();
  }
  void TearDown() override { GetLocalWaypointSource()->ClearAll(); }

  WIQRESULT Import(const std::string& path) {
    m_Archive.SetFilename(path.c_str());
    m_Archive.SetReportLists(&m_Duplicates, &m_Missing);
    return m_Archive.LoadAllWaypoints(INTERFACE_EXCEL, nullptr, nullptr);
  }
  std::string Log() const { return ReadText(m_Folder.File("soffice.log")); }

  CWorkbookTestFolder m_Folder;
  CExcelWaypointArchive m_Archive;
  std::string m_Before;
  WAYPOINT_NAME_LIST_T m_Duplicates, m_Missing;
};

TEST_F(ExcelArchiveInterop, AWorkbookResavedByLibreOfficeGivesTheSameStore) {
  const std::string dir = m_Folder.File("");
  ASSERT_TRUE(Convert(dir, m_Folder.Workbook(), "xls:MS Excel 97", m_Folder.File("resaved")))
      << Log();
  ASSERT_EQ(Import(m_Folder.File("resaved/waypoints.xls")), S_WIQ_OK);
  EXPECT_EQ(DescribeStoreLoosely(), m_Before);
  EXPECT_TRUE(m_Duplicates.empty());
  EXPECT_TRUE(m_Missing.empty());
}

TEST_F(ExcelArchiveInterop, EditsMadeInLibreOfficeComeIntoTheStore) {
  const std::string dir = m_Folder.File("");
  ASSERT_TRUE(Convert(dir, m_Folder.Workbook(), "fods", m_Folder.File("flat"))) << Log();
  std::string sheet = ReadText(m_Folder.File("flat/waypoints.fods"));
  ASSERT_FALSE(sheet.empty()) << Log();
  // A waypoint renamed, a comment rewritten, a group renamed on both sheets,
  // and a name that is now another's.
  EXPECT_EQ(ReplaceAll(sheet, "<text:p>WPT 3</text:p>", "<text:p>Renamed 3</text:p>"), 1u);
  EXPECT_EQ(ReplaceAll(sheet, "<text:p>comment 5</text:p>", "<text:p>edited by hand</text:p>"), 1u);
  EXPECT_EQ(ReplaceAll(sheet, "<text:p>Group 1</text:p>", "<text:p>Harbour Marks</text:p>"),
            1u + 7u);  // the Groups row and its seven members
  EXPECT_EQ(ReplaceAll(sheet, "<text:p>WPT 8</text:p>", "<text:p>WPT 9</text:p>"), 1u);
  std::ofstream(m_Folder.File("flat/waypoints.fods"), std::ios::binary) << sheet;
  ASSERT_TRUE(Convert(dir, m_Folder.File("flat/waypoints.fods"), "xls:MS Excel 97",
                      m_Folder.File("edited")))
      << Log();
  ASSERT_EQ(Import(m_Folder.File("edited/waypoints.xls")), S_WIQ_OK);

  std::string expected = m_Before;
  ReplaceAll(expected, "'WPT 3'", "'Renamed 3'");
  ReplaceAll(expected, "'comment 5'", "'edited by hand'");
  ReplaceAll(expected, "'Group 1'", "'Harbour Marks'");
  // WPT 8 (in Group 8) now bears the name of WPT 9, which comes first in
  // the workbook (ungrouped rows first): it is left out and reported.
  std::istringstream lines(expected);
  std::string line, kept;
  while (std::getline(lines, line)) {
    if (line.rfind("W 0007000100000008 ", 0) == 0) continue;
    ReplaceAll(line, " 0007000100000008", "");
    kept += line + "\n";
  }
  EXPECT_EQ(DescribeStoreLoosely(), kept);
  EXPECT_EQ(m_Duplicates, (WAYPOINT_NAME_LIST_T{"WPT 9"}));
  EXPECT_TRUE(m_Missing.empty());
}
}  // namespace
