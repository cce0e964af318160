#include <gtest/gtest.h>

#include <algorithm>

#include "BiffCheck.h"
#include "BiffRecords.h"
#include "SheetPassword.h"
#include "WaypointWorkbookFixture.h"
#include "WorkbookWriter.h"

namespace {
using namespace waypoint_fixture;

constexpr uint16_t ID_BOF = 0x0809, ID_EOF = 0x000A, ID_BOUNDSHEET = 0x0085, ID_WINDOW1 = 0x003D,
                   ID_XF = 0x00E0, ID_FONT = 0x0031, ID_FORMAT = 0x041E, ID_ROW = 0x0208,
                   ID_COLINFO = 0x007D, ID_PROTECT = 0x0012, ID_PASSWORD = 0x0013,
                   ID_OBJPROTECT = 0x0063, ID_SCENPROTECT = 0x00DD, ID_DEFROW = 0x0225,
                   ID_INDEX = 0x020B, ID_DBCELL = 0x00D7, ID_DEFCOLWIDTH = 0x0055,
                   ID_LABELSST = 0x00FD, ID_NUMBER = 0x0203, ID_BLANK = 0x0201,
                   ID_MULBLANK = 0x00BE;

// The records of one workbook stream, split into the globals and the sheets.
struct PARSED_T {
  std::vector<uint8_t> stream;
  std::vector<BIFF_RECORD_T> globals;
  std::vector<std::vector<BIFF_RECORD_T>> sheets;
};

PARSED_T Parse(const XLS_WORKBOOK_T& book) {
  PARSED_T p;
  p.stream = BuildWorkbookStream(book);
  const std::vector<BIFF_RECORD_T> all = SplitRecords(p.stream);
  std::vector<BIFF_RECORD_T>* target = &p.globals;
  for (const BIFF_RECORD_T& r : all) {
    if (r.id == ID_BOF && r.U16(2) == 0x0010) {
      p.sheets.emplace_back();
      target = &p.sheets.back();
    }
    target->push_back(r);
  }
  return p;
}

const BIFF_RECORD_T* One(const std::vector<BIFF_RECORD_T>& records, uint16_t id) {
  const auto found = FindRecords(records, id);
  return found.size() == 1 ? found[0] : nullptr;
}

// The XF index of a cell, from whichever cell record holds it.
int CellXf(const std::vector<BIFF_RECORD_T>& sheet, uint16_t row, uint16_t col) {
  for (const BIFF_RECORD_T& r : sheet) {
    if ((r.id == ID_LABELSST || r.id == ID_NUMBER || r.id == ID_BLANK) && r.U16(0) == row &&
        r.U16(2) == col)
      return r.U16(4);
    if (r.id == ID_MULBLANK && r.U16(0) == row) {
      const uint16_t first = r.U16(2), last = r.U16(r.data.size() - 2);
      if (col >= first && col <= last) return r.U16(4 + 2 * (col - first));
    }
  }
  return -1;
}

const BIFF_RECORD_T* CellRecord(const std::vector<BIFF_RECORD_T>& sheet, uint16_t id, uint16_t row,
                                uint16_t col) {
  for (const BIFF_RECORD_T& r : sheet)
    if (r.id == id && r.U16(0) == row && r.U16(2) == col) return &r;
  return nullptr;
}

class WorkbookWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_App = CSheetApplication::Start();
    LayOut(*m_App, m_Book);
    CSheetWorksheet& ws = m_Book->Worksheets().Item(1);
    WriteWaypoint(ws, 2, WaypointRow(1));
    WriteWaypoint(ws, 3, WaypointRow(4));  // without temperature
    WriteGroup(*m_Book, 1, "Reef Group", "FFFFFFFE00000099");
    Protect(*m_Book, "tulgrovebenty");
    m_Parsed = Parse(m_Book->Data());
    m_Xfs = FindRecords(m_Parsed.globals, ID_XF);
    m_Fonts = FindRecords(m_Parsed.globals, ID_FONT);
  }
  const BIFF_RECORD_T& Xf(int index) const { return *m_Xfs.at(static_cast<size_t>(index)); }
  // Font records skip index 4.
  const BIFF_RECORD_T& Font(uint16_t index) const {
    return *m_Fonts.at(index < 4 ? index : index - 1u);
  }
  std::string FormatText(uint16_t index) const {
    for (const BIFF_RECORD_T* f : FindRecords(m_Parsed.globals, ID_FORMAT))
      if (f->U16(0) == index) return std::string(f->data.begin() + 5, f->data.end());
    return "<built-in " + std::to_string(index) + ">";
  }

  std::unique_ptr<CSheetApplication> m_App;
  CSheetWorkbook* m_Book = nullptr;
  PARSED_T m_Parsed;
  std::vector<const BIFF_RECORD_T*> m_Xfs, m_Fonts;
};

TEST_F(WorkbookWriterTest, StreamIsWellFormedAndSheetsArePlacedByBoundSheet) {
  EXPECT_EQ(CheckBiffStream(m_Parsed.stream.data(), m_Parsed.stream.size()), BIFF_CHECK_OK);
  ASSERT_EQ(m_Parsed.globals.front().id, ID_BOF);
  EXPECT_EQ(m_Parsed.globals.front().U16(0), 0x0600);  // BIFF8
  EXPECT_EQ(m_Parsed.globals.back().id, ID_EOF);
  const auto bound = FindRecords(m_Parsed.globals, ID_BOUNDSHEET);
  ASSERT_EQ(bound.size(), 3u);
  ASSERT_EQ(m_Parsed.sheets.size(), 3u);
  const char* names[] = {"Waypoints", "Groups", "Sheet3"};
  const uint8_t states[] = {0, 1, 1};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bound[i]->U32(0), m_Parsed.sheets[i].front().offset) << i;
    EXPECT_EQ(bound[i]->data[4], states[i]) << i;
    EXPECT_EQ(std::string(bound[i]->data.begin() + 8, bound[i]->data.end()), names[i]);
    EXPECT_EQ(m_Parsed.sheets[i].back().id, ID_EOF);
  }
  // Sheet tabs hidden, the visible first sheet active.
  const BIFF_RECORD_T* window = One(m_Parsed.globals, ID_WINDOW1);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->U16(8) & 0x0020, 0);
  EXPECT_EQ(window->U16(10), 0);
}

TEST_F(WorkbookWriterTest, OnlyTheWaypointSheetIsProtectedWithThePasswordHash) {
  const std::vector<BIFF_RECORD_T>& ws = m_Parsed.sheets[0];
  ASSERT_TRUE(One(ws, ID_PROTECT));
  EXPECT_EQ(One(ws, ID_PROTECT)->U16(0), 1);
  EXPECT_EQ(One(ws, ID_OBJPROTECT)->U16(0), 1);
  EXPECT_EQ(One(ws, ID_SCENPROTECT)->U16(0), 1);
  EXPECT_EQ(One(ws, ID_PASSWORD)->U16(0), SheetPasswordHash("tulgrovebenty"));
  EXPECT_TRUE(FindRecords(m_Parsed.sheets[1], ID_PROTECT).empty());
  EXPECT_TRUE(FindRecords(m_Parsed.sheets[1], ID_PASSWORD).empty());
}

TEST(SheetPasswordTest, HashIsTheStandardSixteenBitOne) {
  EXPECT_EQ(SheetPasswordHash("abcdefghij"), 0xFEF1);  // the published example
  EXPECT_EQ(SheetPasswordHash(""), 0);
  EXPECT_NE(SheetPasswordHash("a"), SheetPasswordHash("b"));
}

TEST_F(WorkbookWriterTest, ColumnsCarryWidthsAndTheHiddenIdentityColumn) {
  const auto infos = FindRecords(m_Parsed.sheets[0], ID_COLINFO);
  auto widthOf = [&](uint16_t col, bool& hidden) {
    for (const BIFF_RECORD_T* r : infos)
      if (col >= r->U16(0) && col <= r->U16(2)) {
        hidden = r->U16(8) & 1;
        return static_cast<int>(r->U16(4));
      }
    return -1;
  };
  struct CASE_T {
    uint16_t col;
    double width;
    bool hidden;
  };
  const CASE_T cases[] = {
      {0, 25, false}, {1, 12, false}, {5, 9, false}, {12, 46, false}, {14, 10, true}};
  for (const CASE_T& c : cases) {
    bool hidden = false;
    EXPECT_EQ(widthOf(c.col, hidden), ColumnWidthToBiff(c.width)) << c.col;
    EXPECT_EQ(hidden, c.hidden) << c.col;
  }
  // 25 characters plus the cell padding, in 1/256 of a character.
  EXPECT_EQ(ColumnWidthToBiff(25), 6582);
}

TEST_F(WorkbookWriterTest, RowsFrom1002OnAreHiddenByTheDefaultRowRecord) {
  const std::vector<BIFF_RECORD_T>& ws = m_Parsed.sheets[0];
  EXPECT_EQ(One(ws, ID_DEFROW)->U16(0) & 0x0002, 0x0002);
  const auto rows = FindRecords(ws, ID_ROW);
  ASSERT_EQ(rows.size(), 1001u);  // rows 1..1001, all shown
  for (const BIFF_RECORD_T* r : rows) {
    EXPECT_LT(r->U16(0), 1001);
    EXPECT_EQ(r->U16(12) & 0x0020, 0) << r->U16(0);
  }
  // The Groups sheet hides nothing.
  EXPECT_EQ(One(m_Parsed.sheets[1], ID_DEFROW)->U16(0) & 0x0002, 0);
}

TEST(WorkbookWriterRowsTest, AFewHiddenRowsGetRowRecordsOfTheirOwn) {
  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  CSheetWorkbook& book = app->Workbooks().Add();
  CSheetWorksheet& ws = book.Worksheets().Item(1);
  ws.Range("3:4").SetHidden(true);
  ws.Range("A10").SetValue("x");
  const std::vector<BIFF_RECORD_T> records = SplitRecords(BuildWorkbookStream(book.Data()));
  std::vector<std::pair<uint16_t, bool>> rows;
  for (const BIFF_RECORD_T* r : FindRecords(records, ID_ROW))
    rows.emplace_back(r->U16(0), (r->U16(12) & 0x20) != 0);
  const std::vector<std::pair<uint16_t, bool>> expected = {{2, true}, {3, true}, {9, false}};
  EXPECT_EQ(rows, expected);
}

TEST_F(WorkbookWriterTest, HeaderIsLockedBoldWhiteOnColour54AndTheBodyIsUnlocked) {
  const std::vector<BIFF_RECORD_T>& ws = m_Parsed.sheets[0];
  for (uint16_t col = 0; col < 15; ++col) {
    const int xf = CellXf(ws, 0, col);
    ASSERT_GE(xf, 0) << col;
    const BIFF_RECORD_T& x = Xf(xf);
    EXPECT_EQ(x.U16(4) & 1, 1) << "locked " << col;
    const BIFF_RECORD_T& font = Font(x.U16(0));
    EXPECT_EQ(font.U16(6), 700) << "bold " << col;
    EXPECT_EQ(font.U16(4), 2 + 7) << "white " << col;
    EXPECT_EQ(x.U32(14) >> 26, 1u) << "solid fill " << col;
    EXPECT_EQ(x.U16(18) & 0x7F, 54 + 7) << "colour 54 " << col;
    for (uint16_t row : {1, 2, 500, 1000})  // written and blank rows alike
    {
      const int body = CellXf(ws, row, col);
      ASSERT_GE(body, 0) << row << "," << col;
      EXPECT_EQ(Xf(body).U16(4) & 1, 0) << "unlocked " << row << "," << col;
    }
  }
  EXPECT_EQ(CellXf(ws, 1001, 0), -1);  // beyond the body: no cell, the locked default
}

TEST_F(WorkbookWriterTest, ColumnsGetTheirNumberFormats) {
  const std::vector<BIFF_RECORD_T>& ws = m_Parsed.sheets[0];
  struct CASE_T {
    uint16_t col;
    const char* format;
  };
  const CASE_T cases[] = {{0, "<built-in 49>"},  {1, "<built-in 0>"},   {2, "<built-in 1>"},
                          {3, "0.000"},          {10, "<built-in 21>"}, {11, "m/d/yy"},
                          {12, "<built-in 49>"}, {14, "<built-in 0>"}};
  for (const CASE_T& c : cases)
    EXPECT_EQ(FormatText(Xf(CellXf(ws, 500, c.col)).U16(2)), c.format) << c.col;
}

TEST_F(WorkbookWriterTest, CellValuesAreStoredAsTextNumbersAndSerials) {
  const std::vector<BIFF_RECORD_T>& ws = m_Parsed.sheets[0];
  ASSERT_TRUE(CellRecord(ws, ID_LABELSST, 1, 0));  // name
  const BIFF_RECORD_T* degrees = CellRecord(ws, ID_NUMBER, 1, 2);
  ASSERT_TRUE(degrees);
  EXPECT_EQ(degrees->Double(6), 1.0);
  const BIFF_RECORD_T* time = CellRecord(ws, ID_NUMBER, 1, 10);
  ASSERT_TRUE(time);
  EXPECT_NEAR(time->Double(6), (1 * 3600 + 1 * 60 + 1) / 86400.0, 1e-9);  // a time of day alone
  const BIFF_RECORD_T* date = CellRecord(ws, ID_NUMBER, 1, 11);
  ASSERT_TRUE(date);
  EXPECT_EQ(date->Double(6), Ole(2001, 2, 2));
  ASSERT_TRUE(CellRecord(ws, ID_LABELSST, 2, 8));  // no temperature: the text "", not a blank
}

TEST_F(WorkbookWriterTest, IndexPointsAtEveryRowBlock) {
  const std::vector<BIFF_RECORD_T>& ws = m_Parsed.sheets[0];
  const BIFF_RECORD_T* index = One(ws, ID_INDEX);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->U32(4), 0u);
  EXPECT_EQ(index->U32(8), 1001u);
  auto at = [&](size_t offset) -> const BIFF_RECORD_T* {
    for (const BIFF_RECORD_T& r : ws)
      if (r.offset == offset) return &r;
    return nullptr;
  };
  ASSERT_TRUE(at(index->U32(12)));
  EXPECT_EQ(at(index->U32(12))->id, ID_DEFCOLWIDTH);
  const size_t blocks = (index->data.size() - 16) / 4;
  EXPECT_EQ(blocks, FindRecords(ws, ID_DBCELL).size());
  EXPECT_EQ(blocks, (1001u + 31) / 32);
  for (size_t b = 0; b < blocks; ++b) {
    const BIFF_RECORD_T* db = at(index->U32(16 + 4 * b));
    ASSERT_TRUE(db) << b;
    ASSERT_EQ(db->id, ID_DBCELL);
    const BIFF_RECORD_T* firstRow = at(db->offset - db->U32(0));
    ASSERT_TRUE(firstRow) << b;
    EXPECT_EQ(firstRow->id, ID_ROW);
    EXPECT_EQ(firstRow->U16(0), 32 * b);
    // The first cell of the block's first row follows its ROW records.
    const BIFF_RECORD_T* firstCell = at(firstRow->offset + 20 + db->U16(4));
    ASSERT_TRUE(firstCell) << b;
    EXPECT_EQ(firstCell->U16(0), 32 * b);
    EXPECT_EQ(firstCell->U16(2), 0);
  }
}

size_t PositionOf(const std::vector<BIFF_RECORD_T>& records, uint16_t id, bool last = false) {
  size_t found = records.size();
  for (size_t i = 0; i < records.size(); ++i)
    if (records[i].id == id) {
      found = i;
      if (!last) break;
    }
  return found;
}

TEST_F(WorkbookWriterTest, CommentAndValidationRecordsSitWhereReadersLookForThem) {
  const std::vector<BIFF_RECORD_T>& g = m_Parsed.globals;
  const size_t drawingGroup = PositionOf(g, 0x00EB);
  ASSERT_LT(drawingGroup, g.size());
  EXPECT_GT(drawingGroup, PositionOf(g, ID_BOUNDSHEET, true));
  EXPECT_LT(drawingGroup, PositionOf(g, 0x00FC));  // before SST

  const std::vector<BIFF_RECORD_T>& ws = m_Parsed.sheets[0];
  const size_t window = PositionOf(ws, 0x023E);
  const auto notes = FindRecords(ws, 0x001C);
  EXPECT_EQ(notes.size(), 15u);  // one per header cell
  const size_t firstNote = PositionOf(ws, 0x001C);
  EXPECT_GT(PositionOf(ws, 0x00EC),
            PositionOf(ws, ID_DBCELL, true));  // drawing after the cell table
  EXPECT_LT(firstNote, window);
  const size_t dval = PositionOf(ws, 0x01B2);
  EXPECT_GT(dval, window);
  EXPECT_EQ(FindRecords(ws, 0x01BE).size(), 14u);  // one DV per validated column
  EXPECT_EQ(ws.back().id, ID_EOF);
  // The hidden sheets carry neither.
  EXPECT_TRUE(FindRecords(m_Parsed.sheets[1], 0x001C).empty());
  EXPECT_TRUE(FindRecords(m_Parsed.sheets[1], 0x01B2).empty());
}

TEST(WorkbookWriterLimitsTest, AWorkbookWithoutVisibleSheetOrWithUnstorableValuesIsRefused) {
  XLS_WORKBOOK_T book;
  EXPECT_THROW(BuildWorkbookStream(book), CSheetException);
  book.sheets.resize(1);
  book.sheets[0].name = "only";
  book.sheets[0].visibility = XLS_SHEET_HIDDEN;
  EXPECT_THROW(BuildWorkbookStream(book), CSheetException);
  book.sheets[0].visibility = XLS_SHEET_VISIBLE;
  XLS_CELL_T cell;
  cell.value.kind = XLS_VALUE_DATETIME;
  cell.value.number = -5;
  book.sheets[0].cells[XlsCellKey(0, 0)] = cell;
  EXPECT_THROW(BuildWorkbookStream(book), CSheetException);
  book.sheets[0].cells.clear();
  EXPECT_NO_THROW(BuildWorkbookStream(book));
}
}  // namespace
