// The workbook archive on the real store through the proxies: what a save
// writes and in which order, the round trip store -> workbook -> store, the
// import's reports, identities and groups, and what failures leave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "ArchiveCompletionWaiter.h"
#include "ExcelArchiveTestHelpers.h"
#include "GUIDList.h"
#include "IWaypointArchiveCallback.h"
#include "LocalWaypointSource.h"
#include "WaypointArchive.h"
#include "WaypointArchiveDetails.h"
#include "WaypointResult.h"

namespace {
class ExcelArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { GetLocalWaypointSource()->ClearAll(); }
  void TearDown() override { GetLocalWaypointSource()->ClearAll(); }

  // The Waypoints sheet's names and groups, and the Groups sheet, as saved.
  struct SAVED_T {
    std::vector<std::string> rows;    // "name|group"
    std::vector<std::string> groups;  // "name|identity"
  };
  SAVED_T ReadSaved() {
    SAVED_T saved;
    std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
    CSheetWorkbook& book = app->Workbooks().Open(m_Folder.Workbook());
    CSheetWorksheet& ws = book.Worksheets().Item(1);
    for (int r = 2;; ++r) {
      const CSheetValue name = ws.Range("A" + std::to_string(r)).Value();
      if (name.IsEmpty()) break;
      saved.rows.push_back(name.Text() + "|" + ws.Range("N" + std::to_string(r)).Value().Text());
    }
    CSheetWorksheet& gs = book.Worksheets().Item(2);
    for (int r = 1;; ++r) {
      const CSheetValue name = gs.Range("A" + std::to_string(r)).Value();
      if (name.IsEmpty()) break;
      saved.groups.push_back(name.Text() + "|" + gs.Range("B" + std::to_string(r)).Value().Text());
    }
    return saved;
  }

  WIQRESULT Import() {
    m_Archive.SetFilename(m_Folder.Workbook().c_str());
    m_Archive.SetReportLists(&m_Duplicates, &m_Missing);
    return m_Archive.LoadAllWaypoints(INTERFACE_EXCEL, nullptr, nullptr);
  }

  CWorkbookTestFolder m_Folder;
  CExcelWaypointArchive m_Archive;
  WAYPOINT_NAME_LIST_T m_Duplicates, m_Missing;
};

TEST_F(ExcelArchiveTest, AnEmptyStoreSavesTheLayoutAlone) {
  struct CASE_T {
    const char* what;
    std::function<WIQRESULT(CExcelWaypointArchive&)> save;
  };
  const CASE_T cases[] = {
      {"all waypoints",
       [](CExcelWaypointArchive& a) { return a.SaveAllWaypoints(INTERFACE_EXCEL, nullptr); }},
      {"ungrouped waypoints",
       [](CExcelWaypointArchive& a) { return a.SaveUngroupedWaypoints(INTERFACE_EXCEL, nullptr); }},
      {"all routes",
       [](CExcelWaypointArchive& a) { return a.SaveAllRoutes(INTERFACE_EXCEL, nullptr); }},
      {"one route",
       [](CExcelWaypointArchive& a) {
         return a.SaveRoute(INTERFACE_EXCEL, StoreId(2, 1), nullptr);
       }},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(m_Folder.Workbook().c_str());
    EXPECT_EQ(c.save(m_Archive), S_WIQ_OK);
    const SAVED_T saved = ReadSaved();
    EXPECT_TRUE(saved.rows.empty());
    EXPECT_TRUE(saved.groups.empty());
  }
  bool busy = true;
  EXPECT_EQ(m_Archive.IsProcessing(INTERFACE_EXCEL, &busy), S_WIQ_OK);
  EXPECT_FALSE(busy);
}

TEST_F(ExcelArchiveTest, RowsComeUngroupedFirstThenGroupByGroup) {
  // Identities chosen against name order, to see which order decides.
  for (const auto& w : std::vector<std::pair<uint16_t, const char*>>{
           {9, "Alpha"}, {1, "Zulu"}, {5, "Mike"}, {2, "Bravo"}, {3, "Echo"}, {8, "Delta"}})
    ASSERT_EQ(AddStoreWaypoint(StoreWaypoint(w.first, w.second)), S_WIQ_OK);
  ASSERT_EQ(AddStoreGroup(1, "Wrecks", {8, 2}), S_WIQ_OK);
  ASSERT_EQ(AddStoreGroup(2, "Reef", {3}), S_WIQ_OK);
  ASSERT_EQ(AddStoreGroup(3, "Empty", {}), S_WIQ_OK);
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_EXCEL, nullptr), S_WIQ_OK);
  const SAVED_T saved = ReadSaved();
  EXPECT_EQ(saved.rows, (std::vector<std::string>{"Alpha|My Waypoints", "Mike|My Waypoints",
                                                  "Zulu|My Waypoints", "Echo|Reef", "Bravo|Wrecks",
                                                  "Delta|Wrecks"}));
  EXPECT_EQ(saved.groups, (std::vector<std::string>{"Reef|00070003000000" + std::string("02"),
                                                    "Wrecks|0007000300000001"}));

  // One group alone: its members and no Groups row; an empty or missing one.
  ASSERT_EQ(m_Archive.SaveGroup(INTERFACE_EXCEL, StoreId(3, 1), nullptr), S_WIQ_OK);
  EXPECT_EQ(ReadSaved().rows, (std::vector<std::string>{"Bravo|Wrecks", "Delta|Wrecks"}));
  EXPECT_TRUE(ReadSaved().groups.empty());
  ASSERT_EQ(m_Archive.SaveGroup(INTERFACE_EXCEL, StoreId(3, 3), nullptr), S_WIQ_OK);
  EXPECT_TRUE(ReadSaved().rows.empty());
  // A group that cannot be read fails the save and leaves the older
  // workbook as it was, not replaced by an empty one.
  ASSERT_EQ(m_Archive.SaveGroup(INTERFACE_EXCEL, StoreId(3, 1), nullptr), S_WIQ_OK);
  const std::vector<uint8_t> before = ReadAll(m_Folder.Workbook());
  EXPECT_EQ(m_Archive.SaveGroup(INTERFACE_EXCEL, StoreId(3, 77), nullptr), E_WIQ_ITEM_NOT_FOUND);
  EXPECT_EQ(ReadAll(m_Folder.Workbook()), before);
  ASSERT_EQ(m_Archive.SaveUngroupedWaypoints(INTERFACE_EXCEL, nullptr), S_WIQ_OK);
  EXPECT_EQ(ReadSaved().rows.size(), 3u);
}

TEST_F(ExcelArchiveTest, AStoreComesBackFromItsWorkbook) {
  FillStore(40, 6);
  const std::string before = DescribeStoreLoosely();
  ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 46) << before;
  ASSERT_NE(before.find("G 0007000300000006 'Group 6' 0007000100000006 000700010000000D"),
            std::string::npos)
      << before;
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_EXCEL, nullptr), S_WIQ_OK);
  GetLocalWaypointSource()->ClearAll();
  ASSERT_EQ(Import(), S_WIQ_OK);
  EXPECT_EQ(DescribeStoreLoosely(), before);
  EXPECT_TRUE(m_Duplicates.empty());
  EXPECT_TRUE(m_Missing.empty());
}

TEST_F(ExcelArchiveTest, AccentedNamesComeBackAndOthersGetQuestionMarks) {
  CWaypoint w = StoreWaypoint(1,
                              "\xC9"
                              "cueil \x80");  // "Écueil €" in Windows-1252
  w.SetComment("\x93Gr\xF8nne\x94");
  ASSERT_EQ(AddStoreWaypoint(w), S_WIQ_OK);
  const std::string before = DescribeStoreLoosely();
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_EXCEL, nullptr), S_WIQ_OK);
  GetLocalWaypointSource()->ClearAll();
  ASSERT_EQ(Import(), S_WIQ_OK);
  EXPECT_EQ(DescribeStoreLoosely(), before);

  // A user types a name with a character Windows-1252 has no place for.
  GetLocalWaypointSource()->ClearAll();
  SaveEditedWorkbook(m_Folder.Workbook(), {{2, WorkbookRow("Isle \xC5\x8C"
                                                           "ne \xE5\x8C\x97",
                                                           "", 2)}});
  ASSERT_EQ(Import(), S_WIQ_OK);
  WiqGUID id;
  EXPECT_EQ(GetWaypointProxy()->FindWaypointByName("Isle ?ne ?", &id), S_WIQ_OK);
}

TEST_F(ExcelArchiveTest, TheImportReportsDuplicatesAndMissingFields) {
  SaveEditedWorkbook(m_Folder.Workbook(),
                     {{2, WorkbookRow("Harbour", "", 1)},
                      {3, WorkbookRow("HARBOUR", "", 2)},  // the store compares names without case
                      {4, WorkbookRow("harbour", "", 3)},
                      {5, WorkbookRow("Buoy", "", 4)},
                      {6, WorkbookRow("Buoy", "", 5)},
                      {7, Without(WorkbookRow("No minutes here, a long name", "", 6), "D")},
                      {8, Without(WorkbookRow("Anchorage", "", 7), "BH")},
                      {10, WorkbookRow("After a gap", "", 8)},
                      {1002, WorkbookRow("Below the table", "", 9)}});
  m_Duplicates = {"stale"};
  m_Missing = {"stale"};
  ASSERT_EQ(Import(), S_WIQ_OK);
  EXPECT_EQ(m_Duplicates, (WAYPOINT_NAME_LIST_T{"Buoy", "HARBOUR", "harbour"}));
  EXPECT_EQ(m_Missing, (WAYPOINT_NAME_LIST_T{"Anchorage", "No minutes here, a long name"}));
  int32_t count = 0;
  GetWaypointProxy()->GetWaypointCount(&count);
  EXPECT_EQ(count, 5);  // Harbour, Buoy, the two with missing fields, After a gap
  WiqGUID id;
  EXPECT_EQ(GetWaypointProxy()->FindWaypointByName("No minutes here,", &id), S_WIQ_OK);
  EXPECT_EQ(GetWaypointProxy()->FindWaypointByName("Below the table", &id), E_WIQ_ITEM_NOT_FOUND);

  // Without lists nothing is reported, and the lists given before stay out.
  GetLocalWaypointSource()->ClearAll();
  m_Archive.SetReportLists(nullptr, nullptr);
  m_Duplicates = {"kept"};
  ASSERT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_EXCEL, nullptr, nullptr), S_WIQ_OK);
  EXPECT_EQ(m_Duplicates, (WAYPOINT_NAME_LIST_T{"kept"}));
}

TEST_F(ExcelArchiveTest, RepeatedIdentitiesGetNewOnesAndGroupsAreJoined) {
  std::map<int, ROW_T> rows = {
      {2, WorkbookRow("First", "Reef", 1)},
      {3, WorkbookRow("Second", "REEF", 1)},  // the same identity text, the group by any case
      {4, WorkbookRow("Third", "New Group", 2)},
      {5, WorkbookRow("Fourth", "My Waypoints", 3)},
      {6, WorkbookRow("Fifth", "", 4)},
      {7, WorkbookRow("Sixth", "my waypoints", 5)},
  };
  SaveEditedWorkbook(m_Folder.Workbook(), rows, {{"Reef", "0007000300000001"}, {"Unused", ""}});
  ASSERT_EQ(Import(), S_WIQ_OK);

  WiqGUID first, second, reef, made, lower, unused;
  ASSERT_EQ(GetWaypointProxy()->FindWaypointByName("First", &first), S_WIQ_OK);
  ASSERT_EQ(GetWaypointProxy()->FindWaypointByName("Second", &second), S_WIQ_OK);
  EXPECT_EQ(first, StoreId(1, 1));
  EXPECT_NE(second, first);
  EXPECT_EQ(second.w0, 0xFFFF) << "a new identity from the counter";
  ASSERT_EQ(GetWaypointGroupProxy()->FindGroupByName("Reef", &reef), S_WIQ_OK);
  EXPECT_EQ(reef, StoreId(3, 1));
  CWaypointGroup group;
  ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(reef, &group), S_WIQ_OK);
  EXPECT_EQ(group.GetMembers(), (CWaypointGroup::GUID_SET_T{first, second}));
  ASSERT_EQ(GetWaypointGroupProxy()->FindGroupByName("New Group", &made), S_WIQ_OK);
  ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(made, &group), S_WIQ_OK);
  EXPECT_EQ(group.GetMembers(), (CWaypointGroup::GUID_SET_T{StoreId(1, 2)}));
  // "My Waypoints" and "" are no group; "my waypoints" is one.
  ASSERT_EQ(GetWaypointGroupProxy()->FindGroupByName("my waypoints", &lower), S_WIQ_OK);
  ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(lower, &group), S_WIQ_OK);
  EXPECT_EQ(group.GetMembers(), (CWaypointGroup::GUID_SET_T{StoreId(1, 5)}));
  CWaypoint w;
  ASSERT_EQ(GetWaypointProxy()->GetWaypoint(StoreId(1, 3), &w), S_WIQ_OK);
  EXPECT_TRUE(w.GetGroupSet().empty());
  ASSERT_EQ(GetWaypointProxy()->GetWaypoint(StoreId(1, 4), &w), S_WIQ_OK);
  EXPECT_TRUE(w.GetGroupSet().empty());
  // A Groups row without an identity gets a new one, never 0.
  ASSERT_EQ(GetWaypointGroupProxy()->FindGroupByName("Unused", &unused), S_WIQ_OK);
  EXPECT_EQ(unused.w0, 0xFFFF);
}

TEST_F(ExcelArchiveTest, AGroupTakesAtMost500Members) {
  std::map<int, ROW_T> rows;
  for (int i = 0; i < 501; ++i)
    rows[2 + i] = WorkbookRow("Big " + std::to_string(i), "Big", static_cast<uint16_t>(1 + i));
  SaveEditedWorkbook(m_Folder.Workbook(), rows);
  ASSERT_EQ(Import(), S_WIQ_OK);
  WiqGUID big;
  ASSERT_EQ(GetWaypointGroupProxy()->FindGroupByName("Big", &big), S_WIQ_OK);
  CWaypointGroup group;
  ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(big, &group), S_WIQ_OK);
  EXPECT_EQ(group.GetWaypointCount(), 500u);
  CWaypoint last;
  ASSERT_EQ(GetWaypointProxy()->GetWaypoint(StoreId(1, 501), &last), S_WIQ_OK);
  EXPECT_TRUE(last.GetGroupSet().empty()) << "the 501st stays ungrouped";
}

TEST_F(ExcelArchiveTest, AGroupsSheetNamedToItsLastRowEndsThereAndTheRowsAreRead) {
  {
    std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
    CSheetWorkbook* book = nullptr;
    CWPExcelFile().LayOut(*app, book);
    CSheetWorksheet& ws = book->Worksheets().Item(1);
    for (const auto& c : WorkbookRow("Alpha", "", 1))
      ws.Range(c.first + std::string("2")).SetValue(c.second);
    CSheetWorksheet& gs = book->Worksheets().Item(2);
    gs.Range("A1", "A65536").SetValue(CSheetValue("Everywhere"));
    gs.Range("B1", "B65536").SetValue(CSheetValue(CWPExcelFile::GUIDText(StoreId(3, 9))));
    book->Close(true, m_Folder.Workbook());
  }
  EXPECT_EQ(Import(), S_WIQ_OK);
  WiqGUID id;
  EXPECT_EQ(GetWaypointProxy()->FindWaypointByName("Alpha", &id), S_WIQ_OK);
  EXPECT_EQ(GetWaypointGroupProxy()->FindGroupByName("Everywhere", &id), S_WIQ_OK);
}

TEST_F(ExcelArchiveTest, AWorkbookThatCannotBeReadFailsAndChangesNothing) {
  ASSERT_EQ(AddStoreWaypoint(StoreWaypoint(1, "Kept")), S_WIQ_OK);
  const std::string before = DescribeStoreLoosely();
  WriteAll(m_Folder.File("text.xls"), "not a workbook");
  for (const std::string& name : {m_Folder.File("missing.xls"), m_Folder.File("text.xls")}) {
    m_Duplicates = {"a"};
    m_Missing = {"b"};
    m_Archive.SetFilename(name.c_str());
    EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_EXCEL, nullptr, nullptr), E_WIQ_FAIL) << name;
    EXPECT_EQ(DescribeStoreLoosely(), before);
    EXPECT_EQ(m_Duplicates, (WAYPOINT_NAME_LIST_T{"a"}));
    EXPECT_EQ(m_Missing, (WAYPOINT_NAME_LIST_T{"b"}));
  }
}

TEST_F(ExcelArchiveTest, WithoutTheComponentNothingIsWritten) {
  ASSERT_EQ(AddStoreWaypoint(StoreWaypoint(1, "A")), S_WIQ_OK);
  ASSERT_EQ(AddStoreGroup(1, "G", {1}), S_WIQ_OK);
  CSheetApplication::SetStartRefused(true);
  EXPECT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_EXCEL, nullptr), E_WIQ_FAIL);
  EXPECT_EQ(m_Archive.SaveGroup(INTERFACE_EXCEL, StoreId(3, 1), nullptr), E_WIQ_FAIL);
  m_Archive.SetFilename("waypoints.xls");
  EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_EXCEL, nullptr, nullptr), E_WIQ_FAIL);
  CSheetApplication::SetStartRefused(false);
  bool busy = true;
  m_Archive.IsProcessing(INTERFACE_EXCEL, &busy);
  EXPECT_FALSE(busy);
  struct stat st;
  EXPECT_NE(stat(m_Folder.Workbook().c_str(), &st), 0);
}

TEST_F(ExcelArchiveTest, WhatTheWorkbookDoesNotOffer) {
  CWaypointArchiveDetails details;
  details.SetWaypointCount(4);
  details.AddGroup(StoreId(3, 1), "G");
  EXPECT_EQ(m_Archive.GetArchiveDetails(INTERFACE_EXCEL, &details), E_WIQ_FAIL);
  EXPECT_EQ(details.GetWaypointCount(), 0);
  EXPECT_EQ(details.GetGroupCount(), 0);
  const WiqGUID id = StoreId(1, 1);
  CGUIDList list;
  EXPECT_EQ(m_Archive.LoadUngroupedWaypoints(INTERFACE_EXCEL, nullptr), E_WIQ_FAIL);
  EXPECT_EQ(m_Archive.LoadGroup(INTERFACE_EXCEL, id, nullptr), E_WIQ_FAIL);
  EXPECT_EQ(m_Archive.LoadRoute(INTERFACE_EXCEL, id, nullptr), E_WIQ_FAIL);
  EXPECT_EQ(m_Archive.LoadAllRoutes(INTERFACE_EXCEL, nullptr, &list), E_WIQ_FAIL);
  EXPECT_EQ(m_Archive.DeleteUngroupedWaypoints(INTERFACE_EXCEL, nullptr), E_WIQ_FAIL);
  EXPECT_EQ(m_Archive.DeleteGroup(INTERFACE_EXCEL, id, nullptr), E_WIQ_FAIL);
  EXPECT_EQ(m_Archive.DeleteAllWaypoints(INTERFACE_EXCEL, nullptr), E_WIQ_FAIL);
  EXPECT_EQ(m_Archive.DeleteAllRoutes(INTERFACE_EXCEL, nullptr), E_WIQ_FAIL);
  EXPECT_EQ(m_Archive.DeleteRoute(INTERFACE_EXCEL, id, nullptr), E_WIQ_FAIL);
  EXPECT_EQ(m_Archive.Reserved1(INTERFACE_EXCEL, nullptr, &list), E_WIQ_NOT_IMPLEMENTED);
  EXPECT_EQ(m_Archive.Reserved2(INTERFACE_EXCEL), E_WIQ_NOT_IMPLEMENTED);
  EXPECT_EQ(m_Archive.CancelProcessing(INTERFACE_EXCEL), S_WIQ_OK);
  EXPECT_EQ(&CExcelWaypointArchive::GetInstance(), &CExcelWaypointArchive::GetInstance());
}
TEST_F(ExcelArchiveTest, ThroughTheDispatcherTheOutcomesBecomeStatuses) {
  FillStore(12, 2);
  const std::string before = DescribeStoreLoosely();
  CWaypointArchive dispatcher;
  ASSERT_EQ(dispatcher.RegisterArchive(INTERFACE_EXCEL, &m_Archive), S_WIQ_OK);
  CArchiveCompletionWaiter waiter;
  ASSERT_EQ(dispatcher.SaveAllWaypoints(INTERFACE_EXCEL, &waiter), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_DONE);
  GetLocalWaypointSource()->ClearAll();
  m_Archive.SetFilename(m_Folder.Workbook().c_str());
  m_Archive.SetReportLists(&m_Duplicates, &m_Missing);
  ASSERT_EQ(dispatcher.LoadAllWaypoints(INTERFACE_EXCEL, &waiter, nullptr), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_LOADED);
  EXPECT_EQ(DescribeStoreLoosely(), before);
  // A workbook that cannot be read is a failed load, never an empty success.
  m_Archive.SetFilename(m_Folder.File("missing.xls").c_str());
  ASSERT_EQ(dispatcher.LoadAllWaypoints(INTERFACE_EXCEL, &waiter, nullptr), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_FAILED);
  dispatcher.UnregisterArchive(INTERFACE_EXCEL);
}
}  // namespace
