// The import of workbooks as a spreadsheet program leaves them: formulas in
// the cells, sheets in another order, sheets whose areas reach their last
// cell, identities of the counter made under another account, and rows the
// store refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BiffRecords.h"
#include "CompoundFile.h"
#include "ExcelArchiveTestHelpers.h"
#include "IWiqGUIDGenerator.h"
#include "LocalWaypointSource.h"
#include "WorkbookWriter.h"

namespace {
using BYTES = std::vector<uint8_t>;

BYTES Double(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  BYTES b;
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return b;
}

// A FORMULA record at a cell given in A1 form, with the default cell format
// and the given 8 result bytes.
BYTES Formula(const std::string& a1, const BYTES& result) {
  SHEET_AREA_T a;
  EXPECT_TRUE(ParseA1Area(a1, a));
  BYTES rest = result;
  rest.insert(rest.end(), {0, 0, 0, 0, 0, 0, 3, 0, 0x1E, 3, 0});
  return CellRecord(0x0006, static_cast<uint16_t>(a.firstRow), static_cast<uint16_t>(a.firstCol),
                    15, rest);
}
BYTES TextResult() { return {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}; }
BYTES ErrorResult(uint8_t code) { return {2, 0, code, 0, 0, 0, 0xFF, 0xFF}; }
BYTES StringRecord(const std::string& text) {
  BYTES body = {static_cast<uint8_t>(text.size()), 0, 0};
  body.insert(body.end(), text.begin(), text.end());
  return RawRecord(0x0207, body);
}

WiqGUID CounterId(uint32_t counter) {
  return WiqGUID(0xFFFF, 0xFFFE, static_cast<uint16_t>(counter >> 16),
                 static_cast<uint16_t>(counter));
}

// The counter value the next new identity takes.
uint32_t NextCounter() {
  WiqGUID probe;
  GetWiqGUIDGenerator()->NewGUID(probe);
  return (static_cast<uint32_t>(probe.w2) << 16 | probe.w3) + 1;
}

class ExcelArchiveEditedTest : public ::testing::Test {
 protected:
  void SetUp() override { GetLocalWaypointSource()->ClearAll(); }
  void TearDown() override { GetLocalWaypointSource()->ClearAll(); }

  // A workbook in the writer's layout with the given rows and Groups rows;
  // `edit` may change its data before it is written, `patch` its stream.
  void SaveWorkbook(const std::map<int, ROW_T>& rows, const GROUP_ROWS_T& groups,
                    const std::function<void(CSheetWorkbook&)>& edit = nullptr,
                    const std::function<void(XLS_WORKBOOK_T&)>& reorder = nullptr,
                    const std::function<BYTES(const BYTES&)>& patch = nullptr) {
    std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
    CSheetWorkbook& book = LayOutEditedWorkbook(*app, rows, groups);
    if (edit) edit(book);
    XLS_WORKBOOK_T data = book.Data();
    if (reorder) reorder(data);
    BYTES stream = BuildWorkbookStream(data);
    if (patch) stream = patch(stream);
    SaveWorkbookFile(m_Folder.Workbook(), stream);
  }

  WIQRESULT Import() {
    m_Archive.SetFilename(m_Folder.Workbook().c_str());
    m_Archive.SetReportLists(&m_Duplicates, &m_Missing);
    return m_Archive.LoadAllWaypoints(INTERFACE_EXCEL, nullptr, nullptr);
  }

  std::vector<std::string> StoredNames() {
    CWaypointSortParameters p;
    p.SetSortKey(SORT_BY_NAME);
    p.SetCount(2000);
    CGUIDList list;
    GetWaypointProxy()->GetSortedWaypoints(&p, &list);
    std::vector<std::string> names;
    WiqGUID g;
    for (WIQRESULT r = list.GetFirst(&g); r == S_WIQ_OK; r = list.GetNext(&g)) {
      CWaypoint w;
      GetWaypointProxy()->GetWaypoint(g, &w);
      names.push_back(w.GetNameString());
    }
    return names;
  }

  std::vector<WiqGUID> MembersOf(const char* group) {
    WiqGUID id;
    CWaypointGroup g;
    if (GetWaypointGroupProxy()->FindGroupByName(group, &id) != S_WIQ_OK ||
        GetWaypointGroupProxy()->GetGroup(id, &g) != S_WIQ_OK)
      return {};
    return std::vector<WiqGUID>(g.GetMembers().begin(), g.GetMembers().end());
  }

  CWorkbookTestFolder m_Folder;
  CExcelWaypointArchive m_Archive;
  WAYPOINT_NAME_LIST_T m_Duplicates, m_Missing;
};
}  // namespace

// As LibreOffice saves ="Buoy"&" 7", =50, =12.25 and ="Reef": the cell keeps
// the formula and its last result.
TEST_F(ExcelArchiveEditedTest, FormulaCellsReadAsTheirResults) {
  const ROW_T buoy = Without(WorkbookRow("", "", 2), "ACDN");
  const ROW_T broken = Without(WorkbookRow("Broken", "", 3), "D");
  SaveWorkbook({{2, WorkbookRow("Plain", "Reef", 1)}, {3, buoy}, {4, broken}},
               {{"Reef", "0007000300000001"}}, nullptr, nullptr, [](const BYTES& s) {
                 return InsertIntoSheet(s, 0,
                                        {Formula("A3", TextResult()), StringRecord("Buoy 7"),
                                         Formula("C3", Double(50)), Formula("D3", Double(12.25)),
                                         Formula("N3", TextResult()), StringRecord("Reef"),
                                         Formula("D4", ErrorResult(0x07))});
               });
  ASSERT_EQ(Import(), S_WIQ_OK);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Broken", "Buoy 7", "Plain"}));
  EXPECT_TRUE(m_Missing.empty()) << "a formula's cell is not empty, nor is an error's";
  CWaypoint w;
  ASSERT_EQ(GetWaypointProxy()->GetWaypoint(StoreId(1, 2), &w), S_WIQ_OK);
  EXPECT_STREQ(w.GetNameString(), "Buoy 7");
  EXPECT_EQ(w.GetLatitude(), CoordinateOf(50, 12, 250, false));
  EXPECT_EQ(MembersOf("Reef"), (std::vector<WiqGUID>{StoreId(1, 1), StoreId(1, 2)}));
  // An error converts to nothing: 0 minutes.
  ASSERT_EQ(GetWaypointProxy()->GetWaypoint(StoreId(1, 3), &w), S_WIQ_OK);
  EXPECT_EQ(w.GetLatitude(), CoordinateOf(50, 0, 0, false));
}

TEST_F(ExcelArchiveEditedTest, SheetsAreTakenByTheirNames) {
  const std::map<int, ROW_T> rows = {{2, WorkbookRow("First", "Reef", 1)},
                                     {3, WorkbookRow("Second", "", 2)}};
  const GROUP_ROWS_T groups = {{"Reef", "0007000300000001"}};
  struct CASE_T {
    const char* what;
    std::function<void(XLS_WORKBOOK_T&)> reorder;
  };
  const CASE_T cases[] = {
      {"Groups first", [](XLS_WORKBOOK_T& d) { std::swap(d.sheets[0], d.sheets[1]); }},
      {"Groups last, in other letter case",
       [](XLS_WORKBOOK_T& d) {
         d.sheets[1].name = "GROUPS";
         std::swap(d.sheets[1], d.sheets[2]);
       }},
      {"no sheet named: by position",
       [](XLS_WORKBOOK_T& d) {
         d.sheets[0].name = "Sheet1";
         d.sheets[1].name = "Sheet2";
       }},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    GetLocalWaypointSource()->ClearAll();
    SaveWorkbook(rows, groups, nullptr, c.reorder);
    ASSERT_EQ(Import(), S_WIQ_OK);
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"First", "Second"}));
    WiqGUID reef;
    ASSERT_EQ(GetWaypointGroupProxy()->FindGroupByName("Reef", &reef), S_WIQ_OK);
    EXPECT_EQ(reef, StoreId(3, 1));
    EXPECT_EQ(MembersOf("Reef"), (std::vector<WiqGUID>{StoreId(1, 1)}));
  }
}

// Each sheet used up to its last cell: read whole, the sheets would take more
// than a workbook may; read as far as the import reads, they are small.
TEST_F(ExcelArchiveEditedTest, CellsBeyondWhatIsReadCostNothing) {
  SaveWorkbook({{2, WorkbookRow("First", "Reef", 1)}}, {{"Reef", "0007000300000001"}},
               [](CSheetWorkbook& book) {
                 book.Worksheets().Item(1).Range("IV65536").SetValue("beyond");
                 book.Worksheets().Item(2).Range("IV65536").SetValue("beyond");
                 book.Worksheets().Item(3).Range("IP65536").SetValue("beyond");
               });
  ASSERT_EQ(Import(), S_WIQ_OK);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"First"}));
  EXPECT_EQ(MembersOf("Reef"), (std::vector<WiqGUID>{StoreId(1, 1)}));
}

// A workbook made under another account holds identities of the counter
// that this account's counter gives again.
TEST_F(ExcelArchiveEditedTest, ANewIdentityIsDrawnUntilItIsFree) {
  const uint32_t next = NextCounter();
  // The store holds the identity the first draw gives; the rows hold the
  // identities of the next two, and one of them twice.
  CWaypoint held = StoreWaypoint(9, "Held");
  held.SetGUID(CounterId(next));
  ASSERT_EQ(AddStoreWaypoint(held), S_WIQ_OK);
  auto row = [](const char* name, const char* group, uint32_t counter) {
    return With(WorkbookRow(name, group, 1), {{'O', CWPExcelFile::GUIDText(CounterId(counter))}});
  };
  // Two draws next, next + 1 (taken), next + 2; Three draws next + 3. The
  // Groups sheet holds the identity of the draw after, which the group made
  // for "Fresh" must not take.
  SaveWorkbook({{2, row("One", "", next + 1)},
                {3, row("Two", "", next + 1)},
                {4, row("Three", "", next + 2)},
                {5, With(WorkbookRow("Four", "Fresh", 4), {})}},
               {{"Listed", CWPExcelFile::GUIDText(CounterId(next + 4))}});
  ASSERT_EQ(Import(), S_WIQ_OK);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Four", "Held", "One", "Three", "Two"}));
  std::set<WiqGUID> ids;
  for (const char* name : {"One", "Two", "Three", "Four", "Held"}) {
    WiqGUID id;
    ASSERT_EQ(GetWaypointProxy()->FindWaypointByName(name, &id), S_WIQ_OK);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 5u);
  WiqGUID fresh, listed;
  ASSERT_EQ(GetWaypointGroupProxy()->FindGroupByName("Listed", &listed), S_WIQ_OK);
  ASSERT_EQ(GetWaypointGroupProxy()->FindGroupByName("Fresh", &fresh), S_WIQ_OK);
  EXPECT_NE(fresh, listed);
  WiqGUID four;
  ASSERT_EQ(GetWaypointProxy()->FindWaypointByName("Four", &four), S_WIQ_OK);
  EXPECT_EQ(MembersOf("Fresh"), (std::vector<WiqGUID>{four}));
}

// A card keeps one record per identity, whatever the item's kind: a group
// made for a row's group name never takes a waypoint's identity, and a row
// whose identity a group of the Groups sheet has gets a new one.
TEST_F(ExcelArchiveEditedTest, NoTwoItemsOfAnyKindShareAnIdentity) {
  const uint32_t next = NextCounter();
  auto row = [](const char* name, const char* group, uint32_t counter) {
    return With(WorkbookRow(name, group, 1), {{'O', CWPExcelFile::GUIDText(CounterId(counter))}});
  };
  // The group made for "Fresh" after row "One" draws next, which row "Two"
  // holds; row "Three" holds the identity of the Groups sheet's "Listed".
  SaveWorkbook({{2, row("One", "Fresh", next + 1)},
                {3, row("Two", "", next)},
                {4, row("Three", "Listed", next + 3)}},
               {{"Listed", CWPExcelFile::GUIDText(CounterId(next + 3))}});
  ASSERT_EQ(Import(), S_WIQ_OK);
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"One", "Three", "Two"}));
  std::set<WiqGUID> ids;
  for (const char* name : {"One", "Two", "Three"}) {
    WiqGUID id;
    ASSERT_EQ(GetWaypointProxy()->FindWaypointByName(name, &id), S_WIQ_OK);
    ids.insert(id);
  }
  for (const char* name : {"Fresh", "Listed"}) {
    WiqGUID id;
    ASSERT_EQ(GetWaypointGroupProxy()->FindGroupByName(name, &id), S_WIQ_OK);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 5u);
}

// A row that the store refuses for another reason than its name is not
// passed over in silence: the import fails, and what it added stays.
TEST_F(ExcelArchiveEditedTest, ARowTheStoreRefusesFailsTheImport) {
  for (uint16_t i = 1; i < CLocalWaypointSource::MAX_WAYPOINTS; ++i)
    ASSERT_EQ(AddStoreWaypoint(StoreWaypoint(100 + i, "Old " + std::to_string(i))), S_WIQ_OK);
  SaveWorkbook({{2, WorkbookRow("Last Room", "", 1)}, {3, WorkbookRow("No Room", "", 2)}}, {});
  EXPECT_EQ(Import(), E_WIQ_LIST_FULL);  // the load stopped at the full store
  WiqGUID id;
  EXPECT_EQ(GetWaypointProxy()->FindWaypointByName("Last Room", &id), S_WIQ_OK);
  EXPECT_NE(GetWaypointProxy()->FindWaypointByName("No Room", &id), S_WIQ_OK);
}
