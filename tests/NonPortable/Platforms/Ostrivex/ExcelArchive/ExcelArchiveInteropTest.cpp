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
// A workbook made in LibreOffice with formulas in the name, degree, minute
// and group cells, its Groups sheet first: the import takes each formula's
// result, and the sheets by their names.
TEST(ExcelArchiveInteropFormulas, FormulasSavedByLibreOfficeReadAsTheirResults) {
  if (!OnPath("soffice")) GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is not installed";
  GetLocalWaypointSource()->ClearAll();
  CWorkbookTestFolder folder;
  auto text = [](const std::string& t) {
    return "<table:table-cell office:value-type=\"string\"><text:p>" + t +
           "</text:p></table:table-cell>";
  };
  auto number = [](const std::string& v) {
    return "<table:table-cell office:value-type=\"float\" office:value=\"" + v + "\"><text:p>" + v +
           "</text:p></table:table-cell>";
  };
  // A formula without a cached result: LibreOffice computes it on loading
  // and saves the result with it.
  auto formula = [](const std::string& f) {
    return "<table:table-cell table:formula=\"of:" + f + "\"/>";
  };
  auto row = [](const std::vector<std::string>& cells) {
    std::string r = "<table:table-row>";
    for (const std::string& c : cells) r += c;
    return r + "</table:table-row>";
  };
  const std::string fods =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.2\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">"
      "<office:body><office:spreadsheet>"
      "<table:table table:name=\"Groups\">" +
      row({text("Reef"), text("0007000300000001")}) +
      "</table:table><table:table table:name=\"Waypoints\">" + row({text("Name"), text("Symbol")}) +
      row({formula("=&quot;Buoy&quot;&amp;&quot; 7&quot;"), text("Wreck"), formula("=25*2"),
           formula("=12+0.25"), text("N"), number("4"), number("0.5"), text("W"), number("9.5"),
           number("30"), text(""), text(""), text("made in a spreadsheet"),
           formula("=&quot;Re&quot;&amp;&quot;ef&quot;"), text("0007000100000002")}) +
      "</table:table></office:spreadsheet></office:body></office:document>";
  std::ofstream(folder.File("made.fods"), std::ios::binary) << fods;
  const std::string dir = folder.File("");
  ASSERT_TRUE(Convert(dir, folder.File("made.fods"), "xls:MS Excel 97", folder.File("saved")))
      << ReadText(folder.File("soffice.log"));

  CExcelWaypointArchive archive;
  WAYPOINT_NAME_LIST_T duplicates, missing;
  archive.SetFilename(folder.File("saved/made.xls").c_str());
  archive.SetReportLists(&duplicates, &missing);
  ASSERT_EQ(archive.LoadAllWaypoints(INTERFACE_EXCEL, nullptr, nullptr), S_WIQ_OK);
  CWaypoint w;
  ASSERT_EQ(GetWaypointProxy()->GetWaypoint(StoreId(1, 2), &w), S_WIQ_OK);
  EXPECT_STREQ(w.GetNameString(), "Buoy 7");
  EXPECT_EQ(w.GetLatitude(), CoordinateOf(50, 12, 250, false));
  EXPECT_TRUE(missing.empty());
  ASSERT_EQ(w.GetGroupSet().size(), 1u);
  EXPECT_EQ(*w.GetGroupSet().begin(), StoreId(3, 1));
  GetLocalWaypointSource()->ClearAll();
}
}  // namespace
