#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include "FsyncProbe.h"
#include "Sheet.h"
#include "TempFolder.h"
#include "WaypointWorkbookFixture.h"

namespace {
const uint8_t OLE_SIGNATURE[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool IsCompoundFile(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 512 && std::equal(OLE_SIGNATURE, OLE_SIGNATURE + 8, bytes.begin());
}

class WorkbookSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_App = CSheetApplication::Start();
    waypoint_fixture::LayOut(*m_App, m_Book);
    waypoint_fixture::WriteWaypoint(m_Book->Worksheets().Item(1), 2,
                                    waypoint_fixture::WaypointRow(7));
  }
  std::unique_ptr<CSheetApplication> m_App;
  CSheetWorkbook* m_Book = nullptr;
  CTempFolder m_Folder;
};

TEST_F(WorkbookSaveTest, SaveReplacesTheFileAndLeavesNothingElse) {
  const std::string path = m_Folder.File("book.xls");
  WriteAll(path, "old contents");
  chmod(path.c_str(), 0640);
  m_Book->Close(true, path);
  EXPECT_TRUE(IsCompoundFile(ReadAll(path)));
  EXPECT_EQ(m_Folder.Names(), std::vector<std::string>{"book.xls"});
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
  EXPECT_FALSE(m_Book->IsOpen());
}

TEST_F(WorkbookSaveTest, AFailedWriteKeepsTheOldFileAndTheWorkbook) {
  const std::string path = m_Folder.File("book.xls");
  WriteAll(path, "the user's previous workbook");
  // Files may grow to 4 KiB only: the workbook cannot be written out.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    m_Book->Close(true, path);
  } catch (const CSheetException&) {
    threw = true;
  }
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(threw);
  const std::vector<uint8_t> bytes = ReadAll(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "the user's previous workbook");
  EXPECT_EQ(m_Folder.Names(), std::vector<std::string>{"book.xls"});
  ASSERT_TRUE(m_Book->IsOpen());
  m_Book->Close(true, path);  // once writing works again, the save goes through
  EXPECT_TRUE(IsCompoundFile(ReadAll(path)));
}

// A save is reported done only once the folder that holds the new file is
// synced: a power cut cannot then bring the old file back.
TEST_F(WorkbookSaveTest, ASaveSyncsItsFolderAndFailsWhenItCannot) {
  const std::string path = m_Folder.File("book.xls");
  FSYNC_PROBE::Reset();
  FSYNC_PROBE::FailFolderSyncs(true);
  EXPECT_THROW(m_Book->Close(true, path), CSheetException);
  ASSERT_TRUE(m_Book->IsOpen());
  FSYNC_PROBE::Reset();
  m_Book->Close(true, path);
  EXPECT_TRUE(FSYNC_PROBE::WasSynced(m_Folder.Path().string()));
  EXPECT_TRUE(IsCompoundFile(ReadAll(path)));
}

TEST_F(WorkbookSaveTest, TargetsThatCannotBeWrittenAreRefused) {
  EXPECT_THROW(m_Book->SaveAs(m_Folder.File("missing/book.xls")), CSheetException);
  EXPECT_THROW(m_Book->SaveAs(m_Folder.Path().string()), CSheetException);  // a folder
  EXPECT_THROW(m_Book->SaveAs(""), CSheetException);
  EXPECT_TRUE(m_Folder.Names().empty());
  EXPECT_TRUE(m_Book->IsOpen());
}

TEST_F(WorkbookSaveTest, CloseWithABareNameSavesIntoTheCurrentFolder) {
  char previous[4096];
  ASSERT_TRUE(getcwd(previous, sizeof previous));
  ASSERT_EQ(chdir(m_Folder.Path().c_str()), 0);
  bool threw = false;
  try {
    m_Book->Close(true, "waypoints.xls");
  } catch (const CSheetException&) {
    threw = true;
  }
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_FALSE(threw);
  EXPECT_TRUE(IsCompoundFile(ReadAll(m_Folder.File("waypoints.xls"))));
}

TEST_F(WorkbookSaveTest, SaveKeepsTheNameForTheNextSave) {
  const std::string path = m_Folder.File("named.xls");
  m_Book->SaveAs(path);
  EXPECT_EQ(m_Book->FullName(), path);
  m_Book->Worksheets().Item(2).Range("A1").SetValue("changed");
  m_Book->Close(true);
  CSheetWorkbook& again = m_App->Workbooks().Open(path);
  EXPECT_EQ(again.Worksheets().Item(2).Range("A1").Value(), CSheetValue("changed"));
}

// A workbook read from a file holds its names and values only: saving it
// would replace the user's file with a poorer copy, so every way of saving
// is refused and no file is touched.
TEST_F(WorkbookSaveTest, AWorkbookOpenedFromAFileIsNeverSaved) {
  const std::string path = m_Folder.File("user.xls");
  m_Book->SaveAs(path);
  const std::vector<uint8_t> original = ReadAll(path);
  const std::string other = m_Folder.File("other.xls");
  struct CASE_T {
    const char* what;
    std::function<void(CSheetWorkbook&)> save;
  };
  const CASE_T cases[] = {
      {"Save", [](CSheetWorkbook& b) { b.Save(); }},
      {"SaveAs the same file", [&](CSheetWorkbook& b) { b.SaveAs(path); }},
      {"SaveAs another file", [&](CSheetWorkbook& b) { b.SaveAs(other); }},
      {"Close saving under its name", [](CSheetWorkbook& b) { b.Close(true); }},
      {"Close saving under another name", [&](CSheetWorkbook& b) { b.Close(true, other); }},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    CSheetWorkbook& opened = m_App->Workbooks().Open(path);
    opened.Worksheets().Item(2).Range("A1").SetValue("changed");
    try {
      c.save(opened);
      ADD_FAILURE() << "saved";
    } catch (const CSheetException& e) {
      EXPECT_STREQ(e.what(), "saving a workbook opened from a file is not supported");
    }
    EXPECT_TRUE(opened.IsOpen());
    EXPECT_EQ(ReadAll(path), original);
    EXPECT_EQ(m_Folder.Names(), std::vector<std::string>{"user.xls"});
    opened.Close(false);  // closing without saving still works
    EXPECT_FALSE(opened.IsOpen());
  }
}

// Saving under a symbolic link replaces the file the link leads to and
// keeps the link; a link that leads nowhere is refused and stays a link.
TEST_F(WorkbookSaveTest, SaveThroughASymbolicLinkReplacesItsTarget) {
  namespace fs = std::filesystem;
  fs::create_directory(m_Folder.Path() / "real");
  const std::string target = m_Folder.File("real/book.xls");
  struct CASE_T {
    const char* what;
    std::string linkTo;  // as stored in the link
  };
  const CASE_T cases[] = {
      {"absolute link", target},
      {"relative link", "real/book.xls"},
      {"link to a link", "second.xls"},
  };
  fs::create_symlink("real/book.xls", m_Folder.Path() / "second.xls");
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(target, "the user's previous workbook");
    const fs::path link = m_Folder.Path() / "link.xls";
    fs::remove(link);
    fs::create_symlink(c.linkTo, link);
    m_Book->SaveAs(link.string());
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link).string(), c.linkTo);
    EXPECT_TRUE(IsCompoundFile(ReadAll(target)));
    std::vector<std::string> inReal;
    for (const auto& e : fs::directory_iterator(m_Folder.Path() / "real"))
      inReal.push_back(e.path().filename().string());
    EXPECT_EQ(inReal, std::vector<std::string>{"book.xls"}) << "no temporary file is left";
  }
  std::vector<std::string> names = m_Folder.Names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.xls", "real", "second.xls"}));

  const fs::path dangling = m_Folder.Path() / "dangling.xls";
  fs::create_symlink("nowhere/book.xls", dangling);
  EXPECT_THROW(m_Book->SaveAs(dangling.string()), CSheetException);
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_TRUE(m_Book->IsOpen());
}
}  // namespace
