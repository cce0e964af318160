#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Sheet.h"
#include "SheetPassword.h"

namespace {
class SheetModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_App = CSheetApplication::Start();
    ASSERT_TRUE(m_App);
    m_Book = &m_App->Workbooks().Add();
  }
  CSheetWorksheet& Sheet(int i) { return m_Book->Worksheets().Item(i); }

  std::unique_ptr<CSheetApplication> m_App;
  CSheetWorkbook* m_Book = nullptr;
};

TEST(SheetApplicationTest, StartCanBeRefused) {
  CSheetApplication::SetStartRefused(true);
  EXPECT_FALSE(CSheetApplication::Start());
  CSheetApplication::SetStartRefused(false);
  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  ASSERT_TRUE(app);
  EXPECT_THROW(app->ActiveWindow(), CSheetException);  // no workbook yet
}

TEST_F(SheetModelTest, NewWorkbookHasThreeVisibleSheetsByPosition) {
  CSheetWorksheets& sheets = m_Book->Worksheets();
  ASSERT_EQ(sheets.Count(), 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(sheets.Item(i).Name(), "Sheet" + std::to_string(i));
    EXPECT_EQ(sheets.Item(i).Visible(), -1);
    EXPECT_EQ(sheets.Item(i).Index(), i);
  }
  EXPECT_THROW(sheets.Item(0), CSheetException);
  EXPECT_THROW(sheets.Item(4), CSheetException);
  EXPECT_EQ(m_App->Workbooks().Count(), 1);
}

TEST_F(SheetModelTest, SheetNamesFollowTheSpreadsheetRules) {
  Sheet(1).SetName("Waypoints");
  EXPECT_EQ(Sheet(1).Name(), "Waypoints");
  const char* bad[] = {"",         "a:b", "a/b",     "a\\b", "a?",
                       "a*",       "[x]", "'quoted", "x'",   "1234567890123456789012345678901x",
                       "WAYPOINTS" /* taken, in any case */};
  for (const char* name : bad) {
    EXPECT_THROW(Sheet(2).SetName(name), CSheetException) << name;
    EXPECT_EQ(Sheet(2).Name(), "Sheet2");
  }
  Sheet(1).SetName("WayPoints");  // renaming a sheet to its own name in other letters is fine
  Sheet(2).SetName(
      "\xC3\x9C"
      "bersicht");
  EXPECT_EQ(Sheet(2).Name(),
            "\xC3\x9C"
            "bersicht");
}

TEST_F(SheetModelTest, HidingKeepsOneSheetVisible) {
  Sheet(2).SetVisible(0);
  Sheet(3).SetVisible(2);
  EXPECT_EQ(Sheet(2).Visible(), 0);
  EXPECT_EQ(Sheet(3).Visible(), 2);
  EXPECT_THROW(Sheet(1).SetVisible(0), CSheetException);
  EXPECT_EQ(Sheet(1).Visible(), -1);
  EXPECT_THROW(Sheet(2).SetVisible(3), CSheetException);
  Sheet(2).SetVisible(1);
  Sheet(1).SetVisible(0);
  EXPECT_EQ(Sheet(1).Visible(), 0);
}

TEST_F(SheetModelTest, ValuesAreReadAsWritten) {
  CSheetWorksheet& ws = Sheet(1);
  EXPECT_TRUE(ws.Range("B7").Value().IsEmpty());
  ws.Range("A1").SetValue("Name");
  ws.Range("B1").SetValue(12.7);
  ws.Range("C1").SetValue("");
  ws.Range("D1").SetValue(CSheetValue::DateTime(36526.25));
  EXPECT_EQ(ws.Range("A1").Value(), CSheetValue("Name"));
  EXPECT_EQ(ws.Range("B1").Value(), CSheetValue(12.7));
  EXPECT_EQ(ws.Range("C1").Value().Kind(), XLS_VALUE_TEXT);  // "" is a value, not an empty cell
  EXPECT_EQ(ws.Range("D1").Value(), CSheetValue::DateTime(36526.25));
  ws.Range("A1").SetValue(CSheetValue());
  EXPECT_TRUE(ws.Range("A1").Value().IsEmpty());

  // A scalar fills every cell of the range.
  ws.Range("E1:F2").SetValue(3);
  for (const char* cell : {"E1", "F1", "E2", "F2"})
    EXPECT_EQ(ws.Range(cell).Value(), CSheetValue(3)) << cell;
}

TEST_F(SheetModelTest, OneRowBlockFillsTheRangeLeftToRight) {
  CSheetWorksheet& ws = Sheet(1);
  CSheetRange row = ws.Range("A5").Resize(1, 3);
  EXPECT_EQ(row.Address(), "A5:C5");
  row.SetValue(std::vector<CSheetValue>{"WP1", 45, CSheetValue::DateTime(0.5)});
  EXPECT_EQ(ws.Range("A5").Value(), CSheetValue("WP1"));
  EXPECT_EQ(ws.Range("B5").Value(), CSheetValue(45));
  EXPECT_EQ(ws.Range("C5").Value(), CSheetValue::DateTime(0.5));

  // A block that does not fit changes nothing.
  EXPECT_THROW(row.SetValue(std::vector<CSheetValue>{"x", "y"}), CSheetException);
  EXPECT_THROW(row.SetValue(std::vector<CSheetValue>{"x", std::string(40000, 'y'), "z"}),
               CSheetException);
  EXPECT_EQ(ws.Range("A5").Value(), CSheetValue("WP1"));
}

TEST_F(SheetModelTest, ValuesTheFileCannotHoldAreRefused) {
  CSheetRange a1 = Sheet(1).Range("A1");
  EXPECT_THROW(a1.SetValue(std::nan("")), CSheetException);
  EXPECT_THROW(a1.SetValue(CSheetValue::DateTime(-3.0)), CSheetException);  // before 1900
  EXPECT_THROW(a1.SetValue(std::string(32768, 'x')), CSheetException);
  a1.SetValue(std::string(32767, 'x'));
  EXPECT_FALSE(a1.Value().IsEmpty());
}

TEST_F(SheetModelTest, ReferencesAndResizeStayOnTheSheet) {
  CSheetWorksheet& ws = Sheet(1);
  EXPECT_EQ(ws.Range("A1", "O1").Address(), "A1:O1");
  EXPECT_EQ(ws.Range("A1002", "A65536").Address(), "A1002:A65536");
  EXPECT_THROW(ws.Range("A0"), CSheetException);
  EXPECT_THROW(ws.Range("A1", "nonsense"), CSheetException);
  EXPECT_THROW(ws.Range("A65536").Resize(2, 1), CSheetException);
  EXPECT_THROW(ws.Range("IV1").Resize(1, 2), CSheetException);
  EXPECT_THROW(ws.Range("A1").Resize(0, 1), CSheetException);
  EXPECT_EQ(ws.Range("B2").EntireColumn().Address(), "B1:B65536");
}

TEST_F(SheetModelTest, DateTimeIntoAGeneralCellGetsADateFormat) {
  CSheetWorksheet& ws = Sheet(1);
  ws.Range("A1").SetValue(CSheetValue::DateTime(0.5));
  ws.Range("A2").SetValue(CSheetValue::DateTime(36526.0));
  ws.Range("A3").SetNumberFormat("m/d/yy");
  ws.Range("A3").SetValue(CSheetValue::DateTime(36526.0));
  EXPECT_EQ(ws.Range("A1").NumberFormat(), "h:mm:ss");
  EXPECT_EQ(ws.Range("A2").NumberFormat(), "m/d/yyyy");
  EXPECT_EQ(ws.Range("A3").NumberFormat(), "m/d/yy");
}

TEST_F(SheetModelTest, FormattingAppliesToEveryCellOfTheRange) {
  CSheetWorksheet& ws = Sheet(1);
  CSheetRange header = ws.Range("A1", "O1");
  header.Interior().SetColorIndex(54);
  header.Font().SetBold(true);
  header.Font().SetColorIndex(2);
  for (const char* cell : {"A1", "H1", "O1"}) {
    CSheetRange r = ws.Range(cell);
    EXPECT_EQ(r.Interior().ColorIndex(), 54) << cell;
    EXPECT_TRUE(r.Font().Bold()) << cell;
    EXPECT_EQ(r.Font().ColorIndex(), 2) << cell;
  }
  EXPECT_FALSE(ws.Range("P1").Font().Bold());
  EXPECT_EQ(ws.Range("A2").Interior().ColorIndex(), XLS_COLOR_NONE);

  for (int bad : {0, 57, -1}) {
    EXPECT_THROW(header.Interior().SetColorIndex(bad), CSheetException) << bad;
    EXPECT_THROW(header.Font().SetColorIndex(bad), CSheetException) << bad;
  }
  header.Interior().SetColorIndex(XLS_COLOR_NONE);
  header.Font().SetColorIndex(XLS_COLOR_AUTOMATIC);
  EXPECT_EQ(ws.Range("A1").Interior().ColorIndex(), XLS_COLOR_NONE);
  EXPECT_THROW(header.SetNumberFormat(""), CSheetException);
  EXPECT_THROW(header.SetNumberFormat(std::string(256, '0')), CSheetException);
}

TEST_F(SheetModelTest, CellsAreLockedUntilUnlocked) {
  CSheetWorksheet& ws = Sheet(1);
  EXPECT_TRUE(ws.Range("C3").Locked());
  ws.Range("C2", "C1001").SetLocked(false);
  EXPECT_FALSE(ws.Range("C2").Locked());
  EXPECT_FALSE(ws.Range("C1001").Locked());
  EXPECT_TRUE(ws.Range("C1002").Locked());
  EXPECT_TRUE(ws.Range("C1").Locked());
  // Writing a value keeps the cell's format.
  ws.Range("C2").SetValue(5);
  EXPECT_FALSE(ws.Range("C2").Locked());
}

TEST_F(SheetModelTest, WholeColumnsCarryWidthHiddenAndFormatForNewCells) {
  CSheetWorksheet& ws = Sheet(1);
  EXPECT_DOUBLE_EQ(ws.Range("A1").ColumnWidth(), 8.43);
  ws.Range("A1").EntireColumn().SetColumnWidth(25);
  ws.Range("O1").EntireColumn().SetColumnWidth(10);
  ws.Range("O1").EntireColumn().SetHidden(true);
  EXPECT_DOUBLE_EQ(ws.Range("A7").ColumnWidth(), 25.0);
  EXPECT_TRUE(ws.Range("O1").EntireColumn().Hidden());
  EXPECT_FALSE(ws.Range("N1").EntireColumn().Hidden());
  EXPECT_THROW(ws.Range("A1").SetColumnWidth(256), CSheetException);
  EXPECT_THROW(ws.Range("A1").SetColumnWidth(-1), CSheetException);

  ws.Range("B:B").SetLocked(false);
  ws.Range("B500").SetValue("later");
  EXPECT_FALSE(ws.Range("B500").Locked());
  EXPECT_FALSE(ws.Range("B65536").Locked());
}

TEST_F(SheetModelTest, OnlyWholeRowsOrColumnsCanBeHidden) {
  CSheetWorksheet& ws = Sheet(1);
  ws.Range("A1002", "A65536").Rows().SetHidden(true);
  EXPECT_TRUE(ws.Range("A1002").EntireRow().Hidden());
  EXPECT_TRUE(ws.Range("A65536").EntireRow().Hidden());
  EXPECT_FALSE(ws.Range("A1001").EntireRow().Hidden());
  EXPECT_THROW(ws.Range("A1:B2").SetHidden(true), CSheetException);
  ws.Range("3:4").SetHidden(true);
  EXPECT_TRUE(ws.Range("C4").EntireRow().Hidden());
  ws.Range("A1002", "A65536").Rows().SetHidden(false);
  EXPECT_FALSE(ws.Range("A2000").Rows().Hidden());
}

TEST_F(SheetModelTest, ProtectionStopsChangesToLockedCellsAndFormats) {
  CSheetWorksheet& ws = Sheet(1);
  ws.Range("A2").SetLocked(false);
  ws.Protect("secret", true, true, true, false);
  EXPECT_TRUE(ws.ProtectContents());
  ws.Range("A2").SetValue("still editable");
  EXPECT_EQ(ws.Range("A2").Value(), CSheetValue("still editable"));
  EXPECT_THROW(ws.Range("A1").SetValue("header"), CSheetException);
  EXPECT_THROW(ws.Range("A1:A2").SetValue("both"), CSheetException);
  EXPECT_EQ(ws.Range("A2").Value(),
            CSheetValue("still editable"));  // nothing of a refused write lands
  EXPECT_THROW(ws.Range("A2").SetLocked(true), CSheetException);
  EXPECT_THROW(ws.Range("A2").AddComment("x"), CSheetException);

  // Protection for the user interface only leaves the program free.
  ws.Protect("secret", true, true, true, true);
  ws.Range("A1").SetValue("header");
  EXPECT_EQ(m_Book->Data().sheets[0].protection.passwordHash, SheetPasswordHash("secret"));
}

TEST_F(SheetModelTest, CommentsBelongToOneCellEach) {
  CSheetWorksheet& ws = Sheet(1);
  EXPECT_EQ(m_App->UserName(), "Ostrivex") << "comments carry an author unless one is set";
  EXPECT_THROW(m_App->SetUserName(""), CSheetException);
  EXPECT_THROW(m_App->SetUserName(std::string(55, 'n')), CSheetException);
  m_App->SetUserName("navigator");
  ws.Range("A1").AddComment("Waypoint Name");
  EXPECT_EQ(ws.Range("A1").CommentText(), "Waypoint Name");
  EXPECT_EQ(ws.Range("B1").CommentText(), "");
  EXPECT_THROW(ws.Range("A1").AddComment("again"), CSheetException);
  EXPECT_THROW(ws.Range("A1:B1").AddComment("two cells"), CSheetException);
  ASSERT_EQ(m_Book->Data().sheets[0].comments.size(), 1u);
  EXPECT_EQ(m_Book->Data().sheets[0].comments[0].author, "navigator");
}

TEST_F(SheetModelTest, ValidationKeepsItsRuleAndTexts) {
  CSheetWorksheet& ws = Sheet(1);
  CSheetValidation v = ws.Range("D2", "D1001").Validation();
  v.Add(2, 1, 1, 0.0, static_cast<double>(59.999f));
  v.SetErrorTitle("Latitude Minutes Error");
  v.SetErrorMessage("Waypoint latitude minutes must be between 0 and 59.999 Minutes");
  v.SetInputTitle("Lat Mins");
  v.SetInputMessage("Waypoint latitude minutes must be between 0 and 59.999 Minutes");
  v.SetShowError(true);
  v.SetShowInput(true);
  const XLS_VALIDATION_T& rule = v.Rule();
  EXPECT_EQ(rule.firstRow, 1);
  EXPECT_EQ(rule.lastRow, 1000);
  EXPECT_EQ(rule.firstCol, 3);
  EXPECT_EQ(rule.lastCol, 3);
  EXPECT_EQ(rule.type, 2);
  EXPECT_EQ(rule.alertStyle, 1);
  EXPECT_EQ(rule.op, 1);
  EXPECT_EQ(rule.formula1, "0");
  EXPECT_EQ(std::stod(rule.formula2), static_cast<double>(59.999f));
  EXPECT_EQ(rule.inputTitle, "Lat Mins");
  EXPECT_EQ(rule.errorTitle, "Latitude Minutes Error");

  // Dates and times are kept as serial numbers; a list as its text.
  CSheetValidation dates = ws.Range("L2", "L1001").Validation();
  dates.Add(4, 1, 1, CSheetValue::DateTime(36526.0), CSheetValue::DateTime(73050.0));
  EXPECT_EQ(dates.Rule().formula1, "36526");
  CSheetValidation list = ws.Range("E2", "E1001").Validation();
  list.Add(3, 1, 1, "N,S");
  EXPECT_EQ(list.Rule().formula1, "N,S");
  EXPECT_EQ(list.Rule().formula2, "");
}

TEST_F(SheetModelTest, ValidationRefusesWhatItCannotKeep) {
  CSheetWorksheet& ws = Sheet(1);
  CSheetValidation v = ws.Range("A2", "A1001").Validation();
  EXPECT_THROW(v.SetErrorTitle("no rule yet"), CSheetException);
  EXPECT_THROW(v.Add(9, 1, 1, 1, 16), CSheetException);
  EXPECT_THROW(v.Add(6, 4, 1, 1, 16), CSheetException);
  EXPECT_THROW(v.Add(6, 1, 9, 1, 16), CSheetException);
  EXPECT_THROW(v.Add(6, 1, 1, 1), CSheetException);  // between needs two bounds
  v.Add(6, 1, 1, 1, 16);
  EXPECT_THROW(ws.Range("A5", "B5").Validation().Add(6, 1, 1, 1, 16), CSheetException);  // overlaps
  EXPECT_THROW(v.SetErrorTitle(std::string(33, 't')), CSheetException);
  EXPECT_THROW(v.SetInputMessage(std::string(256, 'm')), CSheetException);
  v.SetErrorTitle(std::string(32, 't'));
  EXPECT_EQ(v.Rule().errorTitle, std::string(32, 't'));
  EXPECT_THROW(ws.Range("B2:B9").Validation().Add(3, 1, 1, std::string(256, 'x')), CSheetException);
}

TEST_F(SheetModelTest, WindowShowsOrHidesTheSheetTabs) {
  EXPECT_TRUE(m_App->ActiveWindow().DisplayWorkbookTabs());
  m_App->ActiveWindow().SetDisplayWorkbookTabs(false);
  EXPECT_FALSE(m_Book->Data().displayWorkbookTabs);
}

TEST_F(SheetModelTest, AClosedWorkbookRefusesEveryCall) {
  CSheetWorksheet& ws = Sheet(1);
  CSheetRange a1 = ws.Range("A1");
  m_Book->Close(false);
  EXPECT_FALSE(m_Book->IsOpen());
  EXPECT_EQ(m_App->Workbooks().Count(), 0);
  EXPECT_THROW(m_Book->Worksheets(), CSheetException);
  EXPECT_THROW(ws.Name(), CSheetException);
  EXPECT_THROW(a1.SetValue(1), CSheetException);
  EXPECT_THROW(a1.Value(), CSheetException);
  EXPECT_THROW(m_App->ActiveWindow(), CSheetException);
  EXPECT_THROW(m_Book->Close(false), CSheetException);
}

TEST_F(SheetModelTest, NewWorkbookCannotBeSavedWithoutAName) {
  EXPECT_THROW(m_Book->Close(true), CSheetException);
  EXPECT_TRUE(m_Book->IsOpen());
  EXPECT_THROW(m_Book->Save(), CSheetException);
}
}  // namespace
