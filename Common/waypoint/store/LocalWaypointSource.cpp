#include "LocalWaypointSource.h"

#include <cstring>
#include <utility>

#include "BearingConvertor.h"
#include "DataBase.h"
#include "DataBaseIndexes.h"
#include "GUIDList.h"
#include "IServiceManager.h"
#include "IWiqGUIDGenerator.h"
#include "ItemList.h"
#include "LocalWaypointListArchive.h"
#include "WaypointNamer.h"
#include "WaypointSortParameters.h"

// One store operation: the list lock for its whole length, and the write-back
// failures of everything it did (its hooks' nested operations included)
// reported by the outermost one.
//
// The hooks and the store's own checks run nested operations by the dozen
// per change; the thread that holds the lock already (it marks the store it
// holds) takes it again only by counting, not through the mutex.
class COperationScope {
 public:
  explicit COperationScope(CLocalWaypointSource* pStore) : m_pStore(pStore) {
    m_bNested = t_pHeldStore == pStore;
    if (!m_bNested) {
      OSS_LockMutex(&pStore->m_ListMutex);
      m_pOuterHeld = t_pHeldStore;
      t_pHeldStore = pStore;
    }
    if (pStore->m_nOperationDepth++ == 0) pStore->m_nWriteFailure = S_WIQ_OK;
  }
  ~COperationScope() {
    // The changes the operation made go to the change task together, as
    // the lock is given up.
    if (--m_pStore->m_nOperationDepth == 0) m_pStore->FlushOutgoing();
    if (!m_bNested) {
      t_pHeldStore = m_pOuterHeld;
      OSS_UnlockMutex(&m_pStore->m_ListMutex);
    }
  }
  COperationScope(const COperationScope&) = delete;
  COperationScope& operator=(const COperationScope&) = delete;

  // The operation's own result, or, when that is a success, the first
  // write-back failure of the outermost operation.
  WIQRESULT Result(WIQRESULT nResult) const {
    if (m_pStore->m_nOperationDepth == 1 && WIQ_SUCCEEDED(nResult) &&
        WIQ_FAILED(m_pStore->m_nWriteFailure))
      return m_pStore->m_nWriteFailure;
    return nResult;
  }

 private:
  // The store whose list lock this thread holds through its outermost
  // operation scope (the innermost such store when operations of two
  // stores nest).
  static thread_local const CLocalWaypointSource* t_pHeldStore;
  CLocalWaypointSource* m_pStore;
  const CLocalWaypointSource* m_pOuterHeld = nullptr;
  bool m_bNested = false;
};

thread_local const CLocalWaypointSource* COperationScope::t_pHeldStore = nullptr;

namespace {

// A batch on all three lists for the length of a scope.
class CBatchScope {
 public:
  explicit CBatchScope(CLocalWaypointSource* pStore) : m_pStore(pStore) { pStore->BeginUpdate(); }
  ~CBatchScope() { m_pStore->EndUpdate(); }
  CBatchScope(const CBatchScope&) = delete;
  CBatchScope& operator=(const CBatchScope&) = delete;

 private:
  CLocalWaypointSource* m_pStore;
};

}  // namespace

// ---------------------------------------------------------- construction

CLocalWaypointSource::CLocalWaypointSource() : m_pDataBase(GetDataBase()) { Construct(); }

CLocalWaypointSource::CLocalWaypointSource(IDataBase* pDataBase) : m_pDataBase(pDataBase) {
  Construct();
}

void CLocalWaypointSource::Construct() {
  // What the store and its task use is built first, so that it is destroyed
  // after the store at process exit.
  GetWiqGUIDGenerator();
  GetBearingConvertor();

  OSS_CreateMutex(&m_ListMutex);
  OSS_CreateMutex(&m_CallbackMutex);
  OSS_CreateMutex(&m_QueueMutex);
  OSS_CreateMutex(&m_PositionMutex);
  OSS_CreateAutoResetEvent(&m_QueueEvent);
  OSS_CreateManualResetEvent(&m_IdleEvent);
  OSS_SetEvent(&m_IdleEvent);

  m_pListArchive.reset(new CLocalWaypointListArchive());
  m_pWaypointList.reset(new CWPItemList(this));
  m_pRouteList.reset(new CRouteItemList(this));
  m_pGroupList.reset(new CGroupItemList(this));
  m_pNamer.reset(new CWaypointNamer(this));

  m_pWaypointList->AddMaintainedView(SORT_BY_NAME, new TSortedItems<CItemNameSortedEntry>());
  m_pWaypointList->AddMaintainedView(SORT_BY_SYMBOL,
                                     new TSortedItems<CWaypointSymbolSortedEntry>());
  m_pWaypointList->AddMaintainedView(SORT_BY_DATE, new TSortedItems<CWaypointDateSortedEntry>());
  m_pWaypointList->AddMaintainedView(SORT_BY_COMMENT,
                                     new TSortedItems<CWaypointCommentSortedEntry>());
  m_pWaypointList->AddMaintainedView(SORT_BY_DEPTH, new TSortedItems<CWaypointDepthSortedEntry>());
  m_pRouteList->AddMaintainedView(SORT_BY_NAME, new TSortedItems<CRouteNameSortedEntry>());
  m_pGroupList->AddMaintainedView(SORT_BY_NAME, new TSortedItems<CItemNameSortedEntry>());
  m_pWaypointList->AddOnDemandView(SORT_BY_RANGE, new CWaypointRangeSortedItems(this));
  m_pWaypointList->AddOnDemandView(SORT_BY_GROUP, new CWaypointByGroupSortedItems(this));
  m_pWaypointList->AddOnDemandView(SORT_BY_RANGE_FROM_POSITION,
                                   new CWaypointRangeFromOtherSortedItems());

  if (m_pDataBase != nullptr) {
    m_pDataBase->RegisterCallback(DATABASE::DB_MM_POSITION, this);
    m_pDataBase->RegisterCallback(DATABASE::DB_POSITION, this);
    // A position known before the store was built counts too.
    INSTRUMENT_DATA_ITEMS::POSITION_T position;
    INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T p;
    if (m_pDataBase->GetItem(DATABASE::DB_POSITION, &position) == S_WIQ_OK &&
        position.GetValue(&p) == S_WIQ_OK) {
      OSS_LockMutex(&m_PositionMutex);
      m_Position = p;
      m_bPositionValid = true;
      OSS_UnlockMutex(&m_PositionMutex);
    }
  }

  m_bTaskRunning =
      OSS_CREATE_TASK(ChangeTaskMain, reinterpret_cast<OSS_ARG>(this), CHANGE_TASK_STACK_SIZE,
                      CHANGE_TASK_PRIORITY, &m_ChangeTask) == OSS_OK;
}

CLocalWaypointSource::~CLocalWaypointSource() {
  // The task goes first: it uses the lists' listener sets, the queue and the
  // callback lock.
  if (m_bTaskRunning) OSS_TerminateTask(&m_ChangeTask);
  if (m_pDataBase != nullptr) {
    m_pDataBase->UnregisterCallback(DATABASE::DB_MM_POSITION, this);
    m_pDataBase->UnregisterCallback(DATABASE::DB_POSITION, this);
  }
  m_pWaypointList.reset();
  m_pRouteList.reset();
  m_pGroupList.reset();
  m_pNamer.reset();
  m_pListArchive.reset();
  OSS_CloseEvent(&m_IdleEvent);
  OSS_CloseEvent(&m_QueueEvent);
  OSS_DeleteMutex(&m_PositionMutex);
  OSS_DeleteMutex(&m_QueueMutex);
  OSS_DeleteMutex(&m_CallbackMutex);
  OSS_DeleteMutex(&m_ListMutex);
}

// ------------------------------------------------------ ISource, batches

WIQRESULT CLocalWaypointSource::AttachClient(uint32_t nClientId) {
  (void)nClientId;
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::DetachClient(uint32_t nClientId) {
  (void)nClientId;
  return S_WIQ_OK;
}

uint32_t CLocalWaypointSource::NewClientId() { return m_nNextClientId.fetch_add(1); }

void CLocalWaypointSource::BeginUpdate() {
  COperationScope op(this);
  m_pWaypointList->BeginUpdate();
  m_pRouteList->BeginUpdate();
  m_pGroupList->BeginUpdate();
}

void CLocalWaypointSource::EndUpdate() {
  COperationScope op(this);
  m_pWaypointList->EndUpdate();
  m_pRouteList->EndUpdate();
  m_pGroupList->EndUpdate();
}

// ------------------------------------------------------------ write-back

bool CLocalWaypointSource::WritesBack() const {
  return !m_bLoading && m_pListArchive->GetStorage() != nullptr;
}

void CLocalWaypointSource::NoteWriteFailure(WIQRESULT nResult) {
  if (WIQ_FAILED(nResult) && WIQ_SUCCEEDED(m_nWriteFailure)) m_nWriteFailure = nResult;
}

void CLocalWaypointSource::WriteBackWaypoint(const WiqGUID& guid) {
  if (!WritesBack()) return;
  CLocalWaypointItem* pItem = m_pWaypointList->Find(guid);
  if (pItem != nullptr)
    NoteWriteFailure(static_cast<CLocalWaypoint*>(pItem)->Serialize(m_pListArchive.get()));
}

void CLocalWaypointSource::WriteBackRoute(const WiqGUID& guid) {
  if (!WritesBack()) return;
  CLocalWaypointItem* pItem = m_pRouteList->Find(guid);
  if (pItem != nullptr)
    NoteWriteFailure(static_cast<CLocalWaypointRoute*>(pItem)->Serialize(m_pListArchive.get()));
}

void CLocalWaypointSource::WriteBackGroup(const WiqGUID& guid) {
  if (!WritesBack()) return;
  CLocalWaypointItem* pItem = m_pGroupList->Find(guid);
  if (pItem != nullptr)
    NoteWriteFailure(static_cast<CLocalWaypointGroup*>(pItem)->Serialize(m_pListArchive.get()));
}

void CLocalWaypointSource::DeleteRecord(const WiqGUID& guid) {
  // Deletes remove their records also while loading (an earlier active
  // route replaced by a later one of its name, see AddRoute).
  NoteWriteFailure(m_pListArchive->DeleteItemFlob(guid));
}

// -------------------------------------------------------------- waypoints

WIQRESULT CLocalWaypointSource::GetWaypoint(const WiqGUID& guid, CWaypoint* pOut) {
  if (pOut == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  return m_pWaypointList->GetItem(guid, pOut);
}

WIQRESULT CLocalWaypointSource::CheckOutWaypoint(const WiqGUID& guid, CWaypoint* pOut,
                                                 uint32_t nKey) {
  if (pOut == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  return m_pWaypointList->LockItem(guid, pOut, nKey);
}

WIQRESULT CLocalWaypointSource::CheckInWaypoint(CWaypoint& waypoint, uint32_t nKey) {
  COperationScope op(this);
  if (waypoint.GetNameString()[0] == '\0') {
    char name[20];
    NoteWriteFailure(m_pNamer->MakeWaypointName(name));
    waypoint.SetName(name);
  }
  CLocalWaypointItem* pStored = m_pWaypointList->Find(waypoint.GetGUID());
  if (pStored != nullptr) {
    const CLocalWaypoint* pOld = static_cast<const CLocalWaypoint*>(pStored);
    if (pOld->GetLatitude() != waypoint.GetLatitude() ||
        pOld->GetLongitude() != waypoint.GetLongitude())
      StampDateTime(waypoint);
  }
  const WIQRESULT r = m_pWaypointList->UpdateItem(waypoint, nKey);
  if (r == S_WIQ_OK) WriteBackWaypoint(waypoint.GetGUID());
  return op.Result(r);
}

WIQRESULT CLocalWaypointSource::UnlockWaypoint(const WiqGUID& guid) {
  COperationScope op(this);
  return m_pWaypointList->UnlockItem(guid);
}

WIQRESULT CLocalWaypointSource::AddWaypoint(CWaypoint& waypoint) {
  COperationScope op(this);
  if (waypoint.GetNameString()[0] == '\0') {
    char name[20];
    NoteWriteFailure(m_pNamer->MakeWaypointName(name));
    waypoint.SetName(name);
  }
  if (waypoint.GetDate() == 0 && waypoint.GetTime() == 0) StampDateTime(waypoint);
  const WIQRESULT r = m_pWaypointList->AddItem(waypoint, false);
  if (r == S_WIQ_OK) WriteBackWaypoint(waypoint.GetGUID());
  return op.Result(r);
}

WIQRESULT CLocalWaypointSource::AddWaypointDirect(const CWaypoint& waypoint) {
  COperationScope op(this);
  return m_pWaypointList->AddItem(waypoint, false);
}

WIQRESULT CLocalWaypointSource::DeleteWaypoint(const WiqGUID& guid) {
  COperationScope op(this);
  const WIQRESULT r = m_pWaypointList->DeleteItem(guid);
  if (r == S_WIQ_OK) DeleteRecord(guid);
  return op.Result(r);
}

WIQRESULT CLocalWaypointSource::GetSortedWaypoints(CWaypointSortParameters* pParameters,
                                                   CGUIDList* pOut) {
  if (pParameters == nullptr || pOut == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  return m_pWaypointList->GetSortedGUIDList(pParameters, pOut);
}

WIQRESULT CLocalWaypointSource::RegisterWaypointCallback(IWaypointItemChange* pCallback) {
  OSS_LockMutex(&m_CallbackMutex);
  m_pWaypointList->RegisterCallback(pCallback);
  OSS_UnlockMutex(&m_CallbackMutex);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::UnregisterWaypointCallback(IWaypointItemChange* pCallback) {
  OSS_LockMutex(&m_CallbackMutex);
  m_pWaypointList->UnregisterCallback(pCallback);
  OSS_UnlockMutex(&m_CallbackMutex);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::FindWaypointByName(const char* pName, WiqGUID* pOut) {
  if (pName == nullptr || pOut == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  COperationScope op(this);
  return m_pWaypointList->FindByName(pName, pOut);
}

WIQRESULT CLocalWaypointSource::GetWaypointCount(int32_t* pOut) {
  COperationScope op(this);
  if (pOut != nullptr) *pOut = (int32_t)m_pWaypointList->GetCount();
  return S_WIQ_OK;
}

// ----------------------------------------------------------------- routes

WIQRESULT CLocalWaypointSource::GetRoute(const WiqGUID& guid, CWaypointRoute* pOut) {
  if (pOut == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  return m_pRouteList->GetItem(guid, pOut);
}

WIQRESULT CLocalWaypointSource::CheckOutRoute(const WiqGUID& guid, CWaypointRoute* pOut,
                                              uint32_t nKey) {
  if (pOut == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  return m_pRouteList->LockItem(guid, pOut, nKey);
}

WIQRESULT CLocalWaypointSource::CanDeleteRoute(const WiqGUID& guid) {
  return m_pRouteList->CanDeleteItem(guid);
}

void CLocalWaypointSource::RecordActiveRoute(const WiqGUID& guid, bool bReplace) {
  if (m_bActiveRouteSet && m_ActiveRouteGUID != guid) {
    if (!bReplace) {
      // Two active routes in storage: both stay, the earlier one no longer
      // active (its record is rewritten once the load is done).
      m_pRouteList->ClearActiveFlag(m_ActiveRouteGUID);
      m_DemotedRoutes.push_back(m_ActiveRouteGUID);
    } else {
      // The caller checked that this delete can succeed.
      DeleteRoute(m_ActiveRouteGUID);
    }
  }
  m_ActiveRouteGUID = guid;
  m_bActiveRouteSet = true;
}

WIQRESULT CLocalWaypointSource::CheckInRoute(CWaypointRoute& route, uint32_t nKey) {
  COperationScope op(this);
  CBatchScope batch(this);
  const WiqGUID guid = route.GetGUID();
  const bool bActive = route.IsActive();
  const bool bReplacesActive = bActive && m_bActiveRouteSet && m_ActiveRouteGUID != guid;
  CLocalWaypointItem* pStored = m_pRouteList->Find(guid);
  WIQRESULT r = pStored == nullptr ? E_WIQ_ITEM_NOT_FOUND : pStored->CheckKey(nKey);
  if (r == S_WIQ_OK && bReplacesActive && !m_bLoading) r = CanDeleteRoute(m_ActiveRouteGUID);
  if (r == S_WIQ_OK) r = m_pRouteList->UpdateItem(route, nKey);
  if (r == S_WIQ_OK) {
    WriteBackRoute(guid);
    if (bActive)
      RecordActiveRoute(guid, !m_bLoading);
    else if (m_bActiveRouteSet && m_ActiveRouteGUID == guid)
      m_bActiveRouteSet = false;
  }
  return op.Result(r);
}

WIQRESULT CLocalWaypointSource::UnlockRoute(const WiqGUID& guid) {
  COperationScope op(this);
  return m_pRouteList->UnlockItem(guid);
}

WIQRESULT CLocalWaypointSource::AddRoute(CWaypointRoute& route) {
  COperationScope op(this);
  CBatchScope batch(this);
  const WiqGUID guid = route.GetGUID();
  const bool bActive = route.IsActive();
  // While loading, a second active route stays beside the first, which
  // loses its flag; but two routes of one name cannot both stay, so one that
  // bears the first one's name replaces it, the later route winning.
  bool bTakesActiveName = false;
  if (bActive && m_bLoading && m_bActiveRouteSet && m_ActiveRouteGUID != guid) {
    WiqGUID found;
    bTakesActiveName =
        m_pRouteList->FindOtherByName(route.GetNameString(), guid, &found) == S_WIQ_OK &&
        found == m_ActiveRouteGUID;
  }
  // A new active route may take the place one over the limit for the moment
  // until the route it replaces is deleted, which must then be possible.
  const bool bReplacesActive = bActive && m_bActiveRouteSet && m_ActiveRouteGUID != guid &&
                               (!m_bLoading || bTakesActiveName);
  WIQRESULT r = bReplacesActive ? CanDeleteRoute(m_ActiveRouteGUID) : S_WIQ_OK;
  if (r == S_WIQ_OK) {
    m_bTakingActiveName = bTakesActiveName;
    r = m_pRouteList->AddItem(route, bReplacesActive);
    m_bTakingActiveName = false;
  }
  if (r == S_WIQ_OK) {
    WriteBackRoute(guid);
    if (bActive) RecordActiveRoute(guid, bReplacesActive);
  }
  return op.Result(r);
}

WIQRESULT CLocalWaypointSource::DeleteRoute(const WiqGUID& guid) {
  COperationScope op(this);
  CBatchScope batch(this);
  const WIQRESULT r = m_pRouteList->DeleteItem(guid);
  if (r == S_WIQ_OK) {
    DeleteRecord(guid);
    if (m_bActiveRouteSet && m_ActiveRouteGUID == guid) m_bActiveRouteSet = false;
  }
  return op.Result(r);
}

WIQRESULT CLocalWaypointSource::GetSortedRoutes(CWaypointSortParameters* pParameters,
                                                CGUIDList* pOut) {
  if (pParameters == nullptr || pOut == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  return m_pRouteList->GetSortedGUIDList(pParameters, pOut);
}

WIQRESULT CLocalWaypointSource::RegisterRouteCallback(IWaypointItemChange* pCallback) {
  OSS_LockMutex(&m_CallbackMutex);
  m_pRouteList->RegisterCallback(pCallback);
  OSS_UnlockMutex(&m_CallbackMutex);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::UnregisterRouteCallback(IWaypointItemChange* pCallback) {
  OSS_LockMutex(&m_CallbackMutex);
  m_pRouteList->UnregisterCallback(pCallback);
  OSS_UnlockMutex(&m_CallbackMutex);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::FindRouteByName(const char* pName, WiqGUID* pOut) {
  if (pName == nullptr || pOut == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  COperationScope op(this);
  return m_pRouteList->FindByName(pName, pOut);
}

WIQRESULT CLocalWaypointSource::GetNewRouteName(char* pBuffer) {
  if (pBuffer == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  char name[20];
  NoteWriteFailure(m_pNamer->MakeRouteName(name));
  std::memcpy(pBuffer, name, std::strlen(name) + 1);
  return op.Result(S_WIQ_OK);
}

WIQRESULT CLocalWaypointSource::GetRouteCount(int32_t* pOut) {
  COperationScope op(this);
  if (pOut != nullptr) *pOut = (int32_t)m_pRouteList->GetCount();
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::ReplaceRoute(CWaypointRoute& newRoute, const WiqGUID& oldRoute) {
  COperationScope op(this);
  CBatchScope batch(this);
  // The old route must go, so it is checked first: a replacement that could
  // not delete it would leave both (and possibly 101 routes) behind.
  WIQRESULT r = m_pRouteList->CanDeleteItem(oldRoute);
  if (r != S_WIQ_OK) return op.Result(r);
  const bool bOldWasActive = m_bActiveRouteSet && m_ActiveRouteGUID == oldRoute;
  if (newRoute.IsActive()) {
    r = AddRoute(newRoute);
    if (r == S_WIQ_OK && !bOldWasActive) r = DeleteRoute(oldRoute);
  } else {
    r = m_pRouteList->AddItem(newRoute, true);
    if (r == S_WIQ_OK) {
      WriteBackRoute(newRoute.GetGUID());
      r = DeleteRoute(oldRoute);
    }
  }
  return op.Result(r);
}

// ----------------------------------------------------------------- groups

WIQRESULT CLocalWaypointSource::GetGroup(const WiqGUID& guid, CWaypointGroup* pOut) {
  if (pOut == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  return m_pGroupList->GetItem(guid, pOut);
}

WIQRESULT CLocalWaypointSource::CheckOutGroup(const WiqGUID& guid, CWaypointGroup* pOut,
                                              uint32_t nKey) {
  if (pOut == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  return m_pGroupList->LockItem(guid, pOut, nKey);
}

WIQRESULT CLocalWaypointSource::CheckInGroup(CWaypointGroup& group, uint32_t nKey) {
  COperationScope op(this);
  CBatchScope batch(this);
  const WIQRESULT r = m_pGroupList->UpdateItem(group, nKey);
  if (r == S_WIQ_OK) WriteBackGroup(group.GetGUID());
  return op.Result(r);
}

WIQRESULT CLocalWaypointSource::UnlockGroup(const WiqGUID& guid) {
  COperationScope op(this);
  return m_pGroupList->UnlockItem(guid);
}

WIQRESULT CLocalWaypointSource::AddGroup(CWaypointGroup& group) {
  COperationScope op(this);
  CBatchScope batch(this);
  const WIQRESULT r = m_pGroupList->AddItem(group, false);
  if (r == S_WIQ_OK) WriteBackGroup(group.GetGUID());
  return op.Result(r);
}

WIQRESULT CLocalWaypointSource::DeleteGroup(const WiqGUID& guid) {
  COperationScope op(this);
  CBatchScope batch(this);
  const WIQRESULT r = m_pGroupList->DeleteItem(guid);
  if (r == S_WIQ_OK) DeleteRecord(guid);
  return op.Result(r);
}

WIQRESULT CLocalWaypointSource::GetSortedGroups(CWaypointSortParameters* pParameters,
                                                CGUIDList* pOut) {
  if (pParameters == nullptr || pOut == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  return m_pGroupList->GetSortedGUIDList(pParameters, pOut);
}

WIQRESULT CLocalWaypointSource::RegisterGroupCallback(IWaypointItemChange* pCallback) {
  OSS_LockMutex(&m_CallbackMutex);
  m_pGroupList->RegisterCallback(pCallback);
  OSS_UnlockMutex(&m_CallbackMutex);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::UnregisterGroupCallback(IWaypointItemChange* pCallback) {
  OSS_LockMutex(&m_CallbackMutex);
  m_pGroupList->UnregisterCallback(pCallback);
  OSS_UnlockMutex(&m_CallbackMutex);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::FindGroupByName(const char* pName, WiqGUID* pOut) {
  if (pName == nullptr || pOut == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  COperationScope op(this);
  return m_pGroupList->FindByName(pName, pOut);
}

WIQRESULT CLocalWaypointSource::GetNewGroupName(char* pBuffer) {
  if (pBuffer == nullptr) return E_WIQ_INVALIDARG;
  COperationScope op(this);
  char name[20];
  NoteWriteFailure(m_pNamer->MakeGroupName(name));
  std::memcpy(pBuffer, name, std::strlen(name) + 1);
  return op.Result(S_WIQ_OK);
}

WIQRESULT CLocalWaypointSource::GetGroupCount(int32_t* pOut) {
  COperationScope op(this);
  if (pOut != nullptr) *pOut = (int32_t)m_pGroupList->GetCount();
  return S_WIQ_OK;
}

// ----------------------------------------------- the stored items' helpers

CWaypoint* CLocalWaypointSource::FindMember(const WiqGUID& guid, WIQRESULT* pResult) {
  COperationScope op(this);
  CLocalWaypointItem* pItem = m_pWaypointList->Find(guid);
  *pResult = pItem == nullptr    ? E_WIQ_ITEM_NOT_FOUND
             : pItem->IsLocked() ? E_WIQ_ITEM_CHECKED_OUT
                                 : S_WIQ_OK;
  return *pResult == S_WIQ_OK ? static_cast<CLocalWaypoint*>(pItem) : nullptr;
}

void CLocalWaypointSource::MembershipChanged(const WiqGUID& guid) {
  COperationScope op(this);
  CLocalWaypoint* pWaypoint = static_cast<CLocalWaypoint*>(m_pWaypointList->Find(guid));
  if (pWaypoint == nullptr) return;
  for (const WiqGUID& route : pWaypoint->GetRouteSet()) m_pRouteList->TouchItem(route);
  for (const WiqGUID& group : pWaypoint->GetGroupSet()) m_pGroupList->TouchItem(group);
  PostItemChange(LIST_KIND_WAYPOINTS, guid, ITEM_MODIFIED);
  WriteBackWaypoint(guid);
}

const CWaypoint* CLocalWaypointSource::PeekWaypoint(const WiqGUID& guid) {
  COperationScope op(this);
  return m_pWaypointList->FindWaypoint(guid);
}

WIQRESULT CLocalWaypointSource::IsWaypointAvailable(const WiqGUID& guid) {
  COperationScope op(this);
  CLocalWaypointItem* pItem = m_pWaypointList->Find(guid);
  if (pItem == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  return pItem->IsLocked() ? E_WIQ_ITEM_CHECKED_OUT : S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::IsWaypointNameUnique(const char* pName, const WiqGUID& own) {
  COperationScope op(this);
  WiqGUID found;
  return m_pWaypointList->FindOtherByName(pName, own, &found) == S_WIQ_OK ? E_WIQ_NAME_IN_USE
                                                                          : S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::IsRouteNameUnique(const char* pName, const WiqGUID& own,
                                                  bool bActiveNameFree) {
  COperationScope op(this);
  WiqGUID found;
  if (m_pRouteList->FindOtherByName(pName, own, &found) != S_WIQ_OK) return S_WIQ_OK;
  // An active route that is added or checked in replaces the recorded one,
  // so it may take its name. While loading the earlier route stays, so the
  // name is not free then, unless the loaded route replaces it (AddRoute).
  if (bActiveNameFree && (!m_bLoading || m_bTakingActiveName) && m_bActiveRouteSet &&
      found == m_ActiveRouteGUID)
    return S_WIQ_OK;
  return E_WIQ_NAME_IN_USE;
}

WIQRESULT CLocalWaypointSource::IsGroupNameUnique(const char* pName, const WiqGUID& own) {
  COperationScope op(this);
  WiqGUID found;
  return m_pGroupList->FindOtherByName(pName, own, &found) == S_WIQ_OK ? E_WIQ_NAME_IN_USE
                                                                       : S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::TouchWaypoint(const WiqGUID& guid) {
  COperationScope op(this);
  return m_pWaypointList->TouchItem(guid);
}

WIQRESULT CLocalWaypointSource::TouchRoute(const WiqGUID& guid) {
  COperationScope op(this);
  return m_pRouteList->TouchItem(guid);
}

WIQRESULT CLocalWaypointSource::TouchGroup(const WiqGUID& guid) {
  COperationScope op(this);
  return m_pGroupList->TouchItem(guid);
}

bool CLocalWaypointSource::GetActiveRoute(WiqGUID* pOut) {
  COperationScope op(this);
  if (m_bActiveRouteSet && pOut != nullptr) *pOut = m_ActiveRouteGUID;
  return m_bActiveRouteSet;
}

// --------------------------------------------------------- position, stamp

void CLocalWaypointSource::OnDataItem(uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
                                      const CDBTransportData* pSource) {
  (void)pSource;
  OSS_LockMutex(&m_PositionMutex);
  if (nIndex == DATABASE::DB_MM_POSITION) {
    INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T value;
    uint32_t nLength = sizeof(value);
    if (nStatus == DATABASE::DB_CHANGE_DELETED || pItem == nullptr) {
      m_bMMPositionValid = false;
    } else if (pItem->GetData(&value, &nLength) == S_WIQ_OK && nLength == sizeof(value)) {
      m_MMPosition = value;
      m_bMMPositionValid = true;
    }
  } else if (nIndex == DATABASE::DB_POSITION) {
    INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T value;
    uint32_t nLength = sizeof(value);
    if (nStatus == DATABASE::DB_CHANGE_DELETED || pItem == nullptr) {
      m_bPositionValid = false;
    } else if (pItem->GetData(&value, &nLength) == S_WIQ_OK && nLength == sizeof(value)) {
      m_Position = value;
      m_bPositionValid = true;
    }
  }
  OSS_UnlockMutex(&m_PositionMutex);
}

WIQRESULT CLocalWaypointSource::GetPosition(INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T* pOut) {
  OSS_LockMutex(&m_PositionMutex);
  const bool bValid = m_bPositionValid;
  if (bValid && pOut != nullptr) *pOut = m_Position;
  OSS_UnlockMutex(&m_PositionMutex);
  return bValid ? S_WIQ_OK : E_WIQ_FAIL;
}

WIQRESULT CLocalWaypointSource::GetMMPosition(INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T* pOut) {
  OSS_LockMutex(&m_PositionMutex);
  const bool bValid = m_bMMPositionValid;
  if (bValid && pOut != nullptr) *pOut = m_MMPosition;
  OSS_UnlockMutex(&m_PositionMutex);
  return bValid ? S_WIQ_OK : E_WIQ_FAIL;
}

void CLocalWaypointSource::StampDateTime(CWaypoint& waypoint) {
  uint16_t nDate = 0;
  uint32_t nTime = 0;
  bool bStamped = false;
  if (m_pDataBase != nullptr) {
    INSTRUMENT_DATA_ITEMS::DATE_T date;
    INSTRUMENT_DATA_ITEMS::TIME_T time;
    bStamped = m_pDataBase->GetItem(DATABASE::DB_DATE, &date) == S_WIQ_OK &&
               date.GetValue(&nDate) == S_WIQ_OK &&
               m_pDataBase->GetItem(DATABASE::DB_TIME, &time) == S_WIQ_OK &&
               time.GetValue(&nTime) == S_WIQ_OK;
  }
  waypoint.SetDate(bStamped ? nDate : 0);
  waypoint.SetTime(bStamped ? nTime / 10000u : 0);
}

// ---------------------------------------------------------- load, empty

STORE_LOAD_REPORT_T CLocalWaypointSource::GetLoadReport() {
  COperationScope op(this);
  return m_LoadReport;
}

WIQRESULT CLocalWaypointSource::LoadFromStorage(IFlobStorageSystem* pStorage) {
  if (pStorage == nullptr) return E_WIQ_INVALIDARG;
  // The whole load runs under the list lock, so that no other change
  // interleaves with it; listeners hear of the loaded items afterwards.
  COperationScope op(this);
  m_LoadReport = STORE_LOAD_REPORT_T();
  m_DemotedRoutes.clear();
  m_pListArchive->SetStorage(pStorage);
  m_bLoading = true;
  LoadWaypoints();
  LoadRoutes();
  LoadGroups();
  m_bLoading = false;
  // Routes whose record no longer says what memory holds: an earlier active
  // route that lost its flag, a route that lost waypoints not in storage.
  std::set<WiqGUID> routes(m_DemotedRoutes.begin(), m_DemotedRoutes.end());
  routes.insert(m_RepairedRoutes.begin(), m_RepairedRoutes.end());
  for (const WiqGUID& guid : routes) {
    if (!m_pRouteList->Contains(guid)) continue;
    WriteBackRoute(guid);
    ++m_LoadReport.nRewritten;
  }
  m_DemotedRoutes.clear();
  for (const WiqGUID& guid : m_RepairedGroups) {
    WriteBackGroup(guid);
    ++m_LoadReport.nRewritten;
  }
  for (const auto& kv : m_LoadedMemberships) {
    const CLocalWaypoint* pWaypoint =
        static_cast<const CLocalWaypoint*>(m_pWaypointList->Find(kv.first));
    if (pWaypoint == nullptr) continue;
    if (pWaypoint->GetRouteSet() != kv.second.first ||
        pWaypoint->GetGroupSet() != kv.second.second) {
      WriteBackWaypoint(kv.first);
      ++m_LoadReport.nRewritten;
    }
  }
  m_RepairedRoutes.clear();
  m_RepairedGroups.clear();
  m_LoadedMemberships.clear();
  NoteWriteFailure(m_pNamer->Load(pStorage));
  return op.Result(S_WIQ_OK);
}

void CLocalWaypointSource::LoadWaypoints() {
  CGUIDList ids;
  if (m_pListArchive->ListRecords(FLOB_TYPE_WAYPOINT, &ids) != S_WIQ_OK) return;
  WiqGUID id;
  for (WIQRESULT it = ids.GetFirst(&id); it == S_WIQ_OK; it = ids.GetNext(&id)) {
    CWaypoint waypoint;
    waypoint.SetGUID(id);
    if (m_pListArchive->ReadRecord(id, FLOB_TYPE_WAYPOINT) != S_WIQ_OK ||
        waypoint.Deserialize(m_pListArchive.get()) != S_WIQ_OK) {
      ++m_LoadReport.nUnreadable;
      continue;
    }
    m_LoadedMemberships[id] = std::make_pair(waypoint.GetRouteSet(), waypoint.GetGroupSet());
    waypoint.ClearMemberships();
    if (m_pWaypointList->AddItem(waypoint, false) == S_WIQ_OK) {
      ++m_LoadReport.nWaypoints;
    } else {
      m_LoadedMemberships.erase(id);
      ++m_LoadReport.nRefused;
    }
  }
}

void CLocalWaypointSource::LoadRoutes() {
  CGUIDList ids;
  if (m_pListArchive->ListRecords(FLOB_TYPE_WAYPOINT_ROUTE, &ids) != S_WIQ_OK) return;
  WiqGUID id;
  for (WIQRESULT it = ids.GetFirst(&id); it == S_WIQ_OK; it = ids.GetNext(&id)) {
    CWaypointRoute route;
    route.SetGUID(id);
    if (m_pListArchive->ReadRecord(id, FLOB_TYPE_WAYPOINT_ROUTE) != S_WIQ_OK ||
        route.Deserialize(m_pListArchive.get()) != S_WIQ_OK) {
      ++m_LoadReport.nUnreadable;
      continue;
    }
    uint32_t nDropped = 0;
    for (uint32_t i = route.GetWaypointCount(); i-- > 0;) {
      WiqGUID point;
      if (route.GetWaypointAt(i, &point) == S_WIQ_OK && !m_pWaypointList->Contains(point)) {
        route.RemoveWaypointAt(i);
        ++nDropped;
        if (i > route.GetWaypointCount()) i = route.GetWaypointCount();
      }
    }
    if (AddRoute(route) == S_WIQ_OK) {
      ++m_LoadReport.nRoutes;
      m_LoadReport.nDroppedMemberships += nDropped;
      if (nDropped != 0) m_RepairedRoutes.push_back(id);
    } else {
      ++m_LoadReport.nRefused;
    }
  }
}

void CLocalWaypointSource::LoadGroups() {
  CGUIDList ids;
  if (m_pListArchive->ListRecords(FLOB_TYPE_WAYPOINT_GROUP, &ids) != S_WIQ_OK) return;
  WiqGUID id;
  for (WIQRESULT it = ids.GetFirst(&id); it == S_WIQ_OK; it = ids.GetNext(&id)) {
    CWaypointGroup group;
    group.SetGUID(id);
    if (m_pListArchive->ReadRecord(id, FLOB_TYPE_WAYPOINT_GROUP) != S_WIQ_OK ||
        group.Deserialize(m_pListArchive.get()) != S_WIQ_OK) {
      ++m_LoadReport.nUnreadable;
      continue;
    }
    std::vector<WiqGUID> missing;
    for (const WiqGUID& member : group.GetMembers())
      if (!m_pWaypointList->Contains(member)) missing.push_back(member);
    for (const WiqGUID& member : missing) group.RemoveWaypoint(member);
    if (AddGroup(group) == S_WIQ_OK) {
      ++m_LoadReport.nGroups;
      m_LoadReport.nDroppedMemberships += (uint32_t)missing.size();
      if (!missing.empty()) m_RepairedGroups.push_back(id);
    } else {
      ++m_LoadReport.nRefused;
    }
  }
}

WIQRESULT CLocalWaypointSource::ClearAll() {
  COperationScope op(this);
  m_pWaypointList->ClearList();
  m_pRouteList->ClearList();
  m_pGroupList->ClearList();
  m_bActiveRouteSet = false;
  m_ActiveRouteGUID = WiqGUID();
  // A listener that heard a batch begin hears it end, so that it does not
  // defer its reactions for ever.
  m_pWaypointList->CloseAllUpdates();
  m_pRouteList->CloseAllUpdates();
  m_pGroupList->CloseAllUpdates();
  return S_WIQ_OK;
}

// -------------------------------------------------------- temporary items

WIQRESULT CLocalWaypointSource::SetTemporaryRoute(const CWaypointRoute& route,
                                                  const std::vector<CWaypoint>& waypoints) {
  COperationScope op(this);
  CBatchScope batch(this);
  m_pRouteList->ClearTemporaryRoute();
  m_pWaypointList->ClearTemporaryWaypoints();
  for (const CWaypoint& waypoint : waypoints) {
    CWaypoint copy(waypoint);
    copy.SetRoute(route.GetGUID());
    m_pWaypointList->AddTemporaryWaypoint(copy);
  }
  m_pRouteList->SetTemporaryRoute(route);
  m_bTemporaryFixed = true;
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::ClearTemporaryItems() {
  COperationScope op(this);
  CBatchScope batch(this);
  m_pRouteList->ClearTemporaryRoute();
  m_pWaypointList->ClearTemporaryWaypoints();
  m_bTemporaryFixed = false;
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::SetFixedTemporaryWaypoint(const CWaypoint& waypoint) {
  COperationScope op(this);
  ClearTemporaryItems();
  m_pWaypointList->AddTemporaryWaypoint(waypoint);
  m_bTemporaryFixed = true;
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::SetTemporaryWaypoint(CWaypoint& waypoint, WiqGUID* pOut) {
  COperationScope op(this);
  if (m_bTemporaryFixed) return E_WIQ_FAIL;
  m_pWaypointList->SetTemporaryWaypoint(waypoint, pOut);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointSource::ClearTemporaryWaypoints() {
  COperationScope op(this);
  if (!m_bTemporaryFixed) m_pWaypointList->ClearTemporaryWaypoints();
  return S_WIQ_OK;
}

// --------------------------------------------------------- notifications

void CLocalWaypointSource::Enqueue(const CItemChangeMessage& message) {
  // Inside an operation (the list lock held) changes wait beside the queue
  // until the operation ends; a listener could not read the store before
  // then anyway.
  if (m_nOperationDepth > 0) {
    m_Outgoing.push_back(message);
    return;
  }
  OSS_LockMutex(&m_QueueMutex);
  // The task looks at the queue again after every delivery and waits only
  // when it found it empty, so only a post into an empty queue wakes it.
  const bool bWake = m_Pending.empty();
  m_Pending.push_back(message);
  if (m_bIdle) {
    m_bIdle = false;
    OSS_ResetEvent(&m_IdleEvent);
  }
  OSS_UnlockMutex(&m_QueueMutex);
  if (bWake) OSS_SetEvent(&m_QueueEvent);
}

void CLocalWaypointSource::FlushOutgoing() {
  if (m_Outgoing.empty()) return;
  OSS_LockMutex(&m_QueueMutex);
  const bool bWake = m_Pending.empty();
  m_Pending.insert(m_Pending.end(), m_Outgoing.begin(), m_Outgoing.end());
  if (m_bIdle) {
    m_bIdle = false;
    OSS_ResetEvent(&m_IdleEvent);
  }
  OSS_UnlockMutex(&m_QueueMutex);
  m_Outgoing.clear();
  if (bWake) OSS_SetEvent(&m_QueueEvent);
}

void CLocalWaypointSource::PostItemChange(int32_t nListKind, const WiqGUID& guid, int32_t nChange) {
  CItemChangeMessage message;
  message.nListKind = nListKind;
  message.nMessageType = 0;
  message.nEvent = 0;
  message.nChange = nChange;
  message.guid = guid;
  Enqueue(message);
}

void CLocalWaypointSource::PostBatch(int32_t nListKind, int32_t nEvent) {
  CItemChangeMessage message;
  message.nListKind = nListKind;
  message.nMessageType = 1;
  message.nEvent = nEvent;
  message.nChange = 0;
  Enqueue(message);
}

bool CLocalWaypointSource::WaitForDelivery(uint32_t nTimeoutMs) {
  if (!m_bTaskRunning || OSS_IsCurrentTask(&m_ChangeTask)) return false;
  return OSS_WaitEventTimeout(&m_IdleEvent, nTimeoutMs) == OSS_OK;
}

CItemList* CLocalWaypointSource::ListOfKind(int32_t nListKind) {
  switch (nListKind) {
    case LIST_KIND_WAYPOINTS:
      return m_pWaypointList.get();
    case LIST_KIND_ROUTES:
      return m_pRouteList.get();
    case LIST_KIND_GROUPS:
      return m_pGroupList.get();
    default:
      return nullptr;
  }
}

void CLocalWaypointSource::Deliver(const CItemChangeMessage& message) {
  OSS_LockMutex(&m_CallbackMutex);
  CItemList* pList = ListOfKind(message.nListKind);
  if (pList != nullptr) {
    if (message.nMessageType == 1)
      pList->NotifyListEvent(message.nEvent);
    else
      pList->NotifyItemChange(message.guid, message.nChange);
  }
  OSS_UnlockMutex(&m_CallbackMutex);
}

void CLocalWaypointSource::DispatchChanges() {
  // Changes are taken from the queue a burst at a time, so that the posters
  // and this task meet at the queue's lock once per burst, not per change.
  std::deque<CItemChangeMessage> burst;
  while (!OSS_IsStopRequested()) {
    OSS_WaitEvent(&m_QueueEvent);  // returns at once when the task is being stopped
    // Changes come in bursts (an archive loads a thousand items): letting a
    // burst gather before delivering it spares the posters a wake-up of this
    // task for nearly every change.
    OSS_Delay(CHANGE_GATHER_MS);
    for (;;) {
      if (OSS_IsStopRequested()) return;
      OSS_LockMutex(&m_QueueMutex);
      if (m_Pending.empty()) {
        m_bIdle = true;
        OSS_SetEvent(&m_IdleEvent);
        OSS_UnlockMutex(&m_QueueMutex);
        break;
      }
      burst.swap(m_Pending);
      OSS_UnlockMutex(&m_QueueMutex);
      for (const CItemChangeMessage& message : burst) {
        if (OSS_IsStopRequested()) return;
        Deliver(message);
      }
      burst.clear();
    }
  }
}

void* CLocalWaypointSource::ChangeTaskMain(OSS_ARG arg) {
  reinterpret_cast<CLocalWaypointSource*>(arg)->DispatchChanges();
  return nullptr;
}

// --------------------------------------------------- singleton, service

CLocalWaypointSource* GetLocalWaypointSource() {
  static CLocalWaypointSource s_Store;
  return &s_Store;
}

namespace {
ISource* ProvideLocalWaypointSource() { return GetLocalWaypointSource(); }
}  // namespace

WIQRESULT RegisterLocalWaypointService() {
  return SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, ProvideLocalWaypointSource);
}

namespace {
// Wherever the store is linked in, the service manager hands it out as
// "Local Waypoint"; the instance itself is still built on first use.
[[maybe_unused]] const WIQRESULT s_ServiceBinding = RegisterLocalWaypointService();
}  // namespace
