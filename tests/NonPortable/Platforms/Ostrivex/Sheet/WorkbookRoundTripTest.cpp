#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Sheet.h"
#include "TempFolder.h"
#include "WaypointWorkbookFixture.h"

namespace {
using namespace waypoint_fixture;

class WorkbookRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_App = CSheetApplication::Start();
    m_Path = m_Folder.File("waypoints.xls");
  }
  std::unique_ptr<CSheetApplication> m_App;
  CTempFolder m_Folder;
  std::string m_Path;
};

TEST_F(WorkbookRoundTripTest, EveryWrittenValueReadsBackUnchanged) {
  CSheetWorkbook* book = nullptr;
  LayOut(*m_App, book);
  CSheetWorksheet& ws = book->Worksheets().Item(1);
  std::vector<std::vector<CSheetValue>> rows;
  for (int i = 0; i < 40; ++i) {
    rows.push_back(WaypointRow(i));
    WriteWaypoint(ws, 2 + i, rows.back());
  }
  std::vector<CSheetValue> odd = rows[0];
  odd[0] = "\xC3\x84gir \xE2\x82\xAC";  // text beyond 8 bits
  odd[12] = std::string(300, 'c');
  rows.push_back(odd);
  WriteWaypoint(ws, 2 + 40, odd);
  WriteGroup(*book, 1, "Reef Group", "FFFFFFFE00000099");
  WriteGroup(*book, 2, "Wrecks", "FFFFFFFE0000009A");
  Protect(*book, "tulgrovebenty");
  book->Close(true, m_Path);

  CSheetWorkbook& read = m_App->Workbooks().Open(m_Path);
  ASSERT_EQ(read.Worksheets().Count(), 3);
  EXPECT_EQ(read.Worksheets().Item(1).Name(), "Waypoints");
  EXPECT_EQ(read.Worksheets().Item(2).Name(), "Groups");
  CSheetWorksheet& back = read.Worksheets().Item(1);
  const std::vector<COLUMN_T> columns = Columns();
  for (size_t c = 0; c < columns.size(); ++c)
    EXPECT_EQ(back.Range(std::string(1, static_cast<char>('A' + c)) + "1").Value(),
              CSheetValue(columns[c].name));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const std::string cell = std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 2);
      const CSheetValue v = back.Range(cell).Value();
      const CSheetValue& expected = rows[r][c];
      ASSERT_EQ(v.Kind(), expected.Kind()) << cell;
      if (expected.Kind() == XLS_VALUE_DATETIME)
        EXPECT_NEAR(v.Number(), expected.Number(), 0.5 / 86400) << cell;
      else
        EXPECT_EQ(v, expected) << cell;
    }
  EXPECT_TRUE(back.Range("A43").Value().IsEmpty());
  CSheetWorksheet& groups = read.Worksheets().Item(2);
  EXPECT_EQ(groups.Range("A2").Value(), CSheetValue("Wrecks"));
  EXPECT_EQ(groups.Range("B2").Value(), CSheetValue("FFFFFFFE0000009A"));
  EXPECT_TRUE(groups.Range("A3").Value().IsEmpty());
  read.Close(false);
}

TEST_F(WorkbookRoundTripTest, OpeningOnlyReadsTheFile) {
  CSheetWorkbook& book = m_App->Workbooks().Add();
  book.Worksheets().Item(1).Range("A1").SetValue("x");
  book.Close(true, m_Path);
  const std::vector<uint8_t> before = ReadAll(m_Path);
  struct stat st1, st2;
  stat(m_Path.c_str(), &st1);
  CSheetWorkbook& read = m_App->Workbooks().Open(m_Path);
  read.Worksheets().Item(1).Range("A1").SetValue("changed in memory");
  read.Close(false);
  stat(m_Path.c_str(), &st2);
  EXPECT_EQ(ReadAll(m_Path), before);
  EXPECT_EQ(st1.st_mtime, st2.st_mtime);
}

TEST_F(WorkbookRoundTripTest, FilesThatAreNotWorkbooksFailToOpen) {
  CSheetWorkbook& book = m_App->Workbooks().Add();
  book.Worksheets().Item(1).Range("A1").SetValue("x");
  book.Close(true, m_Path);
  const std::vector<uint8_t> good = ReadAll(m_Path);

  const std::string text = m_Folder.File("notes.xls");
  WriteAll(text, "Name,Symbol\nWP1,Fish\n");
  const std::string half = m_Folder.File("half.xls");
  WriteAll(half, std::string(good.begin(), good.begin() + static_cast<long>(good.size() / 2)));
  const std::string empty = m_Folder.File("empty.xls");
  WriteAll(empty, "");
  for (const std::string& path : {text, half, empty, m_Folder.File("absent.xls")})
    EXPECT_THROW(m_App->Workbooks().Open(path), CSheetException) << path;
  EXPECT_EQ(m_App->Workbooks().Count(), 0);
}
}  // namespace
