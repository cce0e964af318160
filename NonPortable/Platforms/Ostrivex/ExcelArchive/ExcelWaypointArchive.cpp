#include "ExcelWaypointArchive.h"

#include <cstring>
#include <set>

#include "GUIDList.h"
#include "Waypoint.h"
#include "WaypointArchiveDetails.h"
#include "WaypointFilter.h"
#include "WaypointGUIDSource.h"
#include "WaypointGroup.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointResult.h"
#include "WaypointRoute.h"
#include "WaypointRouteProxy.h"
#include "WaypointSortParameters.h"
#include "WiqAssert.h"

namespace {
// Every waypoint of the store fits one page: the store holds at most 1000;
// groups and routes at most 100.
constexpr int32_t ALL_WAYPOINTS_PAGE = 1000;
constexpr int32_t ALL_GROUPS_PAGE = 100;
constexpr int32_t ALL_ROUTES_PAGE = 100;
// The key of the import's check-outs; the proxy uses its own client id.
constexpr uint32_t IMPORT_KEY = static_cast<uint32_t>(-1);
}  // namespace

CExcelWaypointArchive& CExcelWaypointArchive::GetInstance() {
  static CExcelWaypointArchive s_Archive;
  return s_Archive;
}

CExcelWaypointArchive::CExcelWaypointArchive()
    : m_pWaypointProxy(GetWaypointProxy()),
      m_pRouteProxy(GetWaypointRouteProxy()),
      m_pGroupProxy(GetWaypointGroupProxy()),
      m_Filename("c:\\waypoints.xls") {}

CExcelWaypointArchive::~CExcelWaypointArchive() = default;

void CExcelWaypointArchive::SetFilename(const char* pFilename) {
  // Paths on this platform may be longer than 200 characters; the name is
  // kept whole, never cut into the name of another file.
  m_Filename = pFilename ? pFilename : "";
}

void CExcelWaypointArchive::SetReportLists(WAYPOINT_NAME_LIST_T* pDuplicateNames,
                                           WAYPOINT_NAME_LIST_T* pMissingFieldNames) {
  m_pDuplicateNames = pDuplicateNames;
  m_pMissingFieldNames = pMissingFieldNames;
  if (m_pDuplicateNames) m_pDuplicateNames->clear();
  if (m_pMissingFieldNames) m_pMissingFieldNames->clear();
}

// ---------------------------------------------------------------- workbook

WIQRESULT CExcelWaypointArchive::CreateWorkbook() {
  m_pWPExcelFile.reset(new CWPExcelFile);
  return m_pWPExcelFile->CreateForWriting(m_Filename.c_str());
}

WIQRESULT CExcelWaypointArchive::OpenWorkbook() {
  m_pWPExcelFile.reset(new CWPExcelFile);
  return m_pWPExcelFile->OpenForReading(m_Filename.c_str());
}

WIQRESULT CExcelWaypointArchive::ReleaseWorkbook() {
  WIQRESULT r = S_WIQ_OK;
  if (m_pWPExcelFile) r = m_pWPExcelFile->CloseWorkbook();
  m_pWPExcelFile.reset();
  return r;
}

template <typename BODY>
WIQRESULT CExcelWaypointArchive::Save(BODY body) {
  if (CreateWorkbook() != S_WIQ_OK) {
    ReleaseWorkbook();  // nothing is saved
    m_bBusy = false;
    return E_WIQ_FAIL;
  }
  m_bBusy = true;
  const WIQRESULT rBody = body();
  m_bBusy = false;
  // A workbook whose writing failed is discarded unsaved; a save that fails
  // leaves the older file as it was. Either way the save has failed.
  const bool bWriteFailed = m_pWPExcelFile->Failed();
  const WIQRESULT rClose = ReleaseWorkbook();
  if (bWriteFailed || rClose != S_WIQ_OK) return E_WIQ_FAIL;
  return rBody;
}

WIQRESULT CExcelWaypointArchive::WriteWaypointList(CGUIDList& list, const char* pGroupName) {
  WIQ_ASSERT(m_pWPExcelFile);
  if (!m_pWPExcelFile) return E_WIQ_FAIL;
  WiqGUID guid;
  for (WIQRESULT r = list.GetFirst(&guid); r == S_WIQ_OK; r = list.GetNext(&guid)) {
    CWaypoint waypoint;
    if (m_pWaypointProxy->GetWaypoint(guid, &waypoint) != S_WIQ_OK) continue;  // gone meanwhile
    if (m_pWPExcelFile->WriteWaypoint(waypoint, pGroupName) != S_WIQ_OK) return E_WIQ_FAIL;
  }
  return S_WIQ_OK;
}

WIQRESULT CExcelWaypointArchive::WriteUngroupedWaypoints() {
  CWaypointSortParameters parameters;
  parameters.SetSortKey(SORT_BY_NAME);
  parameters.SetCount(ALL_WAYPOINTS_PAGE);
  CWaypointFilter* pFilter = new CWaypointFilter;
  pFilter->AddCondition(new CWaypointFilterConditionUngrouped);
  parameters.SetFilter(pFilter);  // takes ownership
  CGUIDList list;
  m_pWaypointProxy->GetSortedWaypoints(&parameters, &list);  // a failed query writes nothing
  return WriteWaypointList(list, UNGROUPED_GROUP_NAME);
}

WIQRESULT CExcelWaypointArchive::WriteAllGroups() {
  CWaypointSortParameters parameters;
  parameters.SetSortKey(SORT_BY_NAME);
  parameters.SetCount(ALL_GROUPS_PAGE);
  CGUIDList list;
  m_pGroupProxy->GetSortedGroups(&parameters, &list);
  WIQRESULT r = S_WIQ_OK;
  WiqGUID guid;
  for (WIQRESULT rList = list.GetFirst(&guid); rList == S_WIQ_OK && r == S_WIQ_OK && m_bBusy;
       rList = list.GetNext(&guid)) {
    CWaypointGroup group;
    r = m_pGroupProxy->GetGroup(guid, &group);
    if (r != S_WIQ_OK || group.GetWaypointCount() == 0) continue;
    CGUIDList members;
    group.GetWaypoints(&members);
    if (WriteWaypointList(members, group.GetNameString()) != S_WIQ_OK ||
        m_pWPExcelFile->WriteGroup(group) != S_WIQ_OK)
      return E_WIQ_FAIL;
  }
  return r;
}

WIQRESULT CExcelWaypointArchive::SaveUngroupedWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return Save([&]() { return WriteUngroupedWaypoints(); });
}

WIQRESULT CExcelWaypointArchive::SaveGroup(int Interface, const WiqGUID& guid,
                                           IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  // A group that cannot be read fails the save before a workbook is made,
  // so that an older "waypoints.xls" is not replaced by an empty one.
  CWaypointGroup group;
  const WIQRESULT r = m_pGroupProxy->GetGroup(guid, &group);
  if (r != S_WIQ_OK) return r;
  return Save([&]() {
    CGUIDList members;
    group.GetWaypoints(&members);
    // One group alone gets no Groups row.
    return WriteWaypointList(members, group.GetNameString()) == S_WIQ_OK ? r : E_WIQ_FAIL;
  });
}

WIQRESULT CExcelWaypointArchive::SaveAllWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return Save([&]() {
    if (WriteUngroupedWaypoints() != S_WIQ_OK) return E_WIQ_FAIL;
    return WriteAllGroups();
  });
}

WIQRESULT CExcelWaypointArchive::SaveAllRoutes(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  // The workbook has no place for routes: the layout alone is saved.
  return Save([&]() {
    CWaypointSortParameters parameters;
    parameters.SetSortKey(SORT_BY_NAME);
    parameters.SetCount(ALL_ROUTES_PAGE);
    CGUIDList list;
    m_pRouteProxy->GetSortedRoutes(&parameters, &list);
    WiqGUID guid;
    for (WIQRESULT r = list.GetFirst(&guid); r == S_WIQ_OK && m_bBusy; r = list.GetNext(&guid)) {
    }
    return S_WIQ_OK;
  });
}

WIQRESULT CExcelWaypointArchive::SaveRoute(int Interface, const WiqGUID&,
                                           IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return Save([]() { return S_WIQ_OK; });
}

WIQRESULT CExcelWaypointArchive::IsProcessing(int, bool* pProcessing) {
  if (pProcessing) *pProcessing = m_bBusy;
  return S_WIQ_OK;
}

WIQRESULT CExcelWaypointArchive::CancelProcessing(int Interface) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  m_bBusy = false;
  return S_WIQ_OK;
}

// ------------------------------------------------------------------ import

void CExcelWaypointArchive::ImportGroups() {
  CWaypointGroup group;
  for (WIQRESULT r = m_pWPExcelFile->ReadFirstGroup(group); r == S_WIQ_OK;
       r = m_pWPExcelFile->ReadNextGroup(group))
    m_pGroupProxy->AddGroup(group);  // a group the store refuses is left out
}

void CExcelWaypointArchive::JoinGroup(const WiqGUID& waypoint, const char* pGroupName) {
  WiqGUID guid;
  if (m_pGroupProxy->FindGroupByName(pGroupName, &guid) == S_WIQ_OK) {
    CWaypointGroup group;
    if (m_pGroupProxy->CheckOutGroup(guid, &group, IMPORT_KEY) != S_WIQ_OK) return;
    if (group.GetWaypointCount() < MAX_IMPORTED_GROUP_MEMBERS) group.AddWaypoint(waypoint);
    m_pGroupProxy->CheckInGroup(group, IMPORT_KEY);
    return;
  }
  // A new identity that no item of the store has (the Groups sheet may
  // hold identities of the counter).
  CWaypointGroup group;
  group.SetGUID(NewFreeIdentity({}));
  group.SetName(pGroupName);
  group.AddWaypoint(waypoint);
  m_pGroupProxy->AddGroup(group);  // at the store's limit the waypoint stays ungrouped
}

bool CExcelWaypointArchive::IsGroupOrRouteIdentity(const WiqGUID& guid) {
  CWaypointGroup group;
  CWaypointRoute route;
  return m_pGroupProxy->GetGroup(guid, &group) == S_WIQ_OK ||
         m_pRouteProxy->GetRoute(guid, &route) == S_WIQ_OK;
}

WiqGUID CExcelWaypointArchive::NewFreeIdentity(const std::set<WiqGUID>& met) {
  CWaypoint waypoint;
  WiqGUID fresh;
  do {
    fresh = NewWaypointGUID();
  } while (met.count(fresh) || m_pWaypointProxy->GetWaypoint(fresh, &waypoint) == S_WIQ_OK ||
           IsGroupOrRouteIdentity(fresh));
  return fresh;
}

WIQRESULT CExcelWaypointArchive::ImportWaypoints() {
  WIQRESULT rRefused = S_WIQ_OK;
  std::set<WiqGUID> met;
  CWaypoint waypoint;
  char groupName[CWaypointItem::MAX_NAME_LENGTH + 1];
  for (WIQRESULT r = m_pWPExcelFile->ReadFirstWaypoint(waypoint, groupName, m_pMissingFieldNames);
       r == S_WIQ_OK;
       r = m_pWPExcelFile->ReadNextWaypoint(waypoint, groupName, m_pMissingFieldNames)) {
    // An identity met before, or one that a group or a route of the store
    // has, gets a new one, drawn until neither the rows read so far nor the
    // store have it (a workbook may hold identities of the counter, made
    // under another account, which a group made here may have taken).
    if (met.count(waypoint.GetGUID()) || IsGroupOrRouteIdentity(waypoint.GetGUID()))
      waypoint.SetGUID(NewFreeIdentity(met));
    met.insert(waypoint.GetGUID());
    const WIQRESULT rAdd = m_pWaypointProxy->AddWaypoint(waypoint);
    if (rAdd == E_WIQ_NAME_IN_USE) {
      AddReportName(m_pDuplicateNames, waypoint.GetNameString());
      continue;
    }
    if (rAdd != S_WIQ_OK) {  // refused: in neither the store nor a group
      if (rRefused == S_WIQ_OK) rRefused = rAdd == E_WIQ_LIST_FULL ? E_WIQ_LIST_FULL : E_WIQ_FAIL;
      continue;
    }
    if (std::strcmp(groupName, UNGROUPED_GROUP_NAME) != 0 && groupName[0] != '\0')
      JoinGroup(waypoint.GetGUID(), groupName);
  }
  return rRefused;
}

WIQRESULT CExcelWaypointArchive::LoadAllWaypoints(int Interface, IWaypointArchiveCallback*,
                                                  CGUIDList*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  if (OpenWorkbook() != S_WIQ_OK) {
    ReleaseWorkbook();
    return E_WIQ_FAIL;
  }
  ImportGroups();
  WIQRESULT rRefused = S_WIQ_OK;
  if (!m_pWPExcelFile->Failed()) rRefused = ImportWaypoints();
  // A workbook that could not be read to its end is a failed import, not
  // an empty one. A row the store refused fails it too: E_WIQ_LIST_FULL
  // (the load stopped at a full store) when the store was full. What was
  // added before stays.
  const bool bFailed = m_pWPExcelFile->Failed();
  ReleaseWorkbook();
  return bFailed ? E_WIQ_FAIL : rRefused;
}

// ---------------------------------------------------------- not supported

WIQRESULT CExcelWaypointArchive::LoadUngroupedWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return E_WIQ_FAIL;
}

WIQRESULT CExcelWaypointArchive::LoadGroup(int Interface, const WiqGUID&,
                                           IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return E_WIQ_FAIL;
}

WIQRESULT CExcelWaypointArchive::LoadRoute(int Interface, const WiqGUID&,
                                           IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return E_WIQ_FAIL;
}

WIQRESULT CExcelWaypointArchive::LoadAllRoutes(int, IWaypointArchiveCallback*, CGUIDList*) {
  return E_WIQ_FAIL;
}

WIQRESULT CExcelWaypointArchive::DeleteUngroupedWaypoints(int Interface,
                                                          IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return E_WIQ_FAIL;
}

WIQRESULT CExcelWaypointArchive::DeleteGroup(int Interface, const WiqGUID&,
                                             IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return E_WIQ_FAIL;
}

WIQRESULT CExcelWaypointArchive::DeleteAllWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return E_WIQ_FAIL;
}

WIQRESULT CExcelWaypointArchive::DeleteAllRoutes(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return E_WIQ_FAIL;
}

WIQRESULT CExcelWaypointArchive::DeleteRoute(int Interface, const WiqGUID&,
                                             IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return E_WIQ_FAIL;
}

WIQRESULT CExcelWaypointArchive::GetArchiveDetails(int Interface,
                                                   CWaypointArchiveDetails* pDetails) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  if (pDetails) pDetails->Clear();
  return E_WIQ_FAIL;
}

WIQRESULT CExcelWaypointArchive::Reserved1(int Interface, IWaypointArchiveCallback*, CGUIDList*) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return E_WIQ_NOT_IMPLEMENTED;
}

WIQRESULT CExcelWaypointArchive::Reserved2(int Interface) {
  WIQ_ASSERT(Interface == INTERFACE_EXCEL);
  return E_WIQ_NOT_IMPLEMENTED;
}
