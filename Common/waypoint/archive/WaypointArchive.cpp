#include "WaypointArchive.h"

#include "GUIDList.h"
#include "WiqAssert.h"

namespace {

// Holds an OSS mutex for one scope.
class CLockHolder {
 public:
  explicit CLockHolder(OSS_MUTEX_T* pMutex) : m_pMutex(pMutex) { OSS_LockMutex(m_pMutex); }
  ~CLockHolder() { OSS_UnlockMutex(m_pMutex); }
  CLockHolder(const CLockHolder&) = delete;
  CLockHolder& operator=(const CLockHolder&) = delete;

 private:
  OSS_MUTEX_T* m_pMutex;
};

constexpr uint32_t ARCHIVE_WORKER_STACK = 4096;

}  // namespace

CWaypointArchive::CWaypointArchive() {
  OSS_CreateMutex(&m_Lock);
  OSS_CreateAutoResetEvent(&m_RequestEvent);
  OSS_CreateManualResetEvent(&m_IdleEvent);
  OSS_SetEvent(&m_IdleEvent);
  OSS_STATUS s = OSS_CREATE_TASK(&CWaypointArchive::ArchiveWorkerMain, (OSS_ARG)this,
                                 ARCHIVE_WORKER_STACK, OSS_PRIORITY_BELOW_NORMAL, &m_WorkerTask);
  WIQ_ASSERT(s == OSS_OK);
  (void)s;
}

CWaypointArchive::~CWaypointArchive() {
  {
    CLockHolder hold(&m_Lock);
    m_bStopping = true;
  }
  // The stop wakes the worker; it runs a request it has already accepted to
  // its end (the caller was told it was posted and may wait for it), then
  // returns, and the join waits for that.
  OSS_TerminateTask(&m_WorkerTask);
  OSS_CloseEvent(&m_IdleEvent);
  OSS_CloseEvent(&m_RequestEvent);
  OSS_DeleteMutex(&m_Lock);
}

WIQRESULT CWaypointArchive::RegisterArchive(int Interface, IWaypointArchive* pArchive) {
  if (pArchive == nullptr) return E_WIQ_INVALIDARG;
  CLockHolder hold(&m_Lock);
  m_Archives.emplace(Interface, pArchive);  // keeps an earlier registration
  return S_WIQ_OK;
}

WIQRESULT CWaypointArchive::UnregisterArchive(int Interface) {
  CLockHolder hold(&m_Lock);
  m_Archives.erase(Interface);
  return S_WIQ_OK;
}

IWaypointArchive* CWaypointArchive::FindArchive(int Interface) {
  CLockHolder hold(&m_Lock);
  auto it = m_Archives.find(Interface);
  return it == m_Archives.end() ? nullptr : it->second;
}

bool CWaypointArchive::IsBusy() {
  CLockHolder hold(&m_Lock);
  return m_bProcessing;
}

bool CWaypointArchive::WaitUntilIdle(uint32_t nMilliseconds) {
  return OSS_WaitEventTimeout(&m_IdleEvent, nMilliseconds) == OSS_OK;
}

int CWaypointArchive::MapStatus(int nKind, WIQRESULT nResult) {
  if (nKind >= ARCHIVE_REQUEST_SAVE_UNGROUPED_WAYPOINTS && nKind <= ARCHIVE_REQUEST_SAVE_ROUTE) {
    if (WIQ_SUCCEEDED(nResult)) return ARCHIVE_STATUS_DONE;
    // A card that could not be written is a media error; a card file that
    // could not be opened or created is not.
    if (((nResult >> 8) & 0xFFu) == WIQ_MODULE_FLASH && nResult != E_WIQ_FLASH_NO_FILE)
      return ARCHIVE_STATUS_MEDIA_ERROR;
    return ARCHIVE_STATUS_FAILED;
  }
  if (nKind >= ARCHIVE_REQUEST_LOAD_UNGROUPED_WAYPOINTS &&
      nKind <= ARCHIVE_REQUEST_LOAD_ALL_ROUTES) {
    if (WIQ_SUCCEEDED(nResult)) return ARCHIVE_STATUS_LOADED;
    if (nResult == E_WIQ_LIST_FULL) return ARCHIVE_STATUS_STORE_FULL;
    if (nResult == E_WIQ_ITEM_CHECKED_OUT) return ARCHIVE_STATUS_LOADED_PARTLY;
    return ARCHIVE_STATUS_FAILED;
  }
  if (nKind >= ARCHIVE_REQUEST_DELETE_UNGROUPED_WAYPOINTS && nKind <= ARCHIVE_REQUEST_DELETE_ROUTE)
    return WIQ_SUCCEEDED(nResult) ? ARCHIVE_STATUS_DONE : ARCHIVE_STATUS_FAILED;
  return NO_COMPLETION;
}

WIQRESULT CWaypointArchive::Post(int nKind, int Interface, IWaypointArchiveCallback* pCallback,
                                 const WiqGUID* pGuid, CGUIDList* pList) {
  {
    CLockHolder hold(&m_Lock);
    auto it = m_Archives.find(Interface);
    if (it == m_Archives.end()) return E_WIQ_ARCHIVE_NOT_REGISTERED;
    if (m_bStopping) return E_WIQ_ARCHIVE_STOPPED;
    // One request at a time: the mailbox is never overwritten.
    if (m_bProcessing) return E_WIQ_ARCHIVE_BUSY;
    if (pList) pList->Clear();
    m_Request.nKind = nKind;
    m_Request.nInterface = Interface;
    m_Request.pArchive = it->second;
    m_Request.pCallback = pCallback;
    // A request without identity leaves the previous one in place.
    if (pGuid) m_Request.guid = *pGuid;
    m_Request.pList = pList;
    m_bProcessing = true;
    m_bPending = true;
    OSS_ResetEvent(&m_IdleEvent);
  }
  // The event keeps the signal until the worker waits, so none is lost.
  OSS_SetEvent(&m_RequestEvent);
  return S_WIQ_OK;
}

WIQRESULT CWaypointArchive::PostRequest(int nKind, int Interface,
                                        IWaypointArchiveCallback* pCallback, CGUIDList* pList) {
  return Post(nKind, Interface, pCallback, nullptr, pList);
}

WIQRESULT CWaypointArchive::PostGuidRequest(int nKind, int Interface, const WiqGUID& guid,
                                            IWaypointArchiveCallback* pCallback) {
  return Post(nKind, Interface, pCallback, &guid, nullptr);
}

void* CWaypointArchive::ArchiveWorkerMain(OSS_ARG arg) {
  CWaypointArchive* pThis = reinterpret_cast<CWaypointArchive*>(arg);
  while (pThis->ProcessRequest()) {
  }
  return nullptr;
}

bool CWaypointArchive::ProcessRequest() {
  // Returns at once, without a signal, while the task is being stopped.
  OSS_WaitEvent(&m_RequestEvent);
  REQUEST_T request;
  {
    CLockHolder hold(&m_Lock);
    if (!m_bPending) return !OSS_IsStopRequested();
    m_bPending = false;
    // The worker runs its own copy: the mailbox's identity, which the archive
    // gets by reference, cannot change under it.
    request = m_Request;
  }
  WIQRESULT nResult = Call(request);
  int nStatus = MapStatus(request.nKind, nResult);
  if (nStatus != NO_COMPLETION && request.pCallback) request.pCallback->OnComplete(nStatus);
  {
    // Idle only once the completion call has returned.
    CLockHolder hold(&m_Lock);
    m_bProcessing = false;
    OSS_SetEvent(&m_IdleEvent);
  }
  return true;
}

WIQRESULT CWaypointArchive::Call(const REQUEST_T& r) {
  IWaypointArchive* a = r.pArchive;
  switch (r.nKind) {
    case ARCHIVE_REQUEST_SAVE_UNGROUPED_WAYPOINTS:
      return a->SaveUngroupedWaypoints(r.nInterface, r.pCallback);
    case ARCHIVE_REQUEST_SAVE_GROUP:
      return a->SaveGroup(r.nInterface, r.guid, r.pCallback);
    case ARCHIVE_REQUEST_SAVE_ALL_WAYPOINTS:
      return a->SaveAllWaypoints(r.nInterface, r.pCallback);
    case ARCHIVE_REQUEST_SAVE_ALL_ROUTES:
      return a->SaveAllRoutes(r.nInterface, r.pCallback);
    case ARCHIVE_REQUEST_SAVE_ROUTE:
      return a->SaveRoute(r.nInterface, r.guid, r.pCallback);
    case ARCHIVE_REQUEST_LOAD_UNGROUPED_WAYPOINTS:
      return a->LoadUngroupedWaypoints(r.nInterface, r.pCallback);
    case ARCHIVE_REQUEST_LOAD_GROUP:
      return a->LoadGroup(r.nInterface, r.guid, r.pCallback);
    case ARCHIVE_REQUEST_LOAD_ALL_WAYPOINTS:
      return a->LoadAllWaypoints(r.nInterface, r.pCallback, r.pList);
    case ARCHIVE_REQUEST_LOAD_ROUTE:
      return a->LoadRoute(r.nInterface, r.guid, r.pCallback);
    case ARCHIVE_REQUEST_LOAD_ALL_ROUTES:
      return a->LoadAllRoutes(r.nInterface, r.pCallback, r.pList);
    case ARCHIVE_REQUEST_RESERVED1:
      return a->Reserved1(r.nInterface, r.pCallback, r.pList);
    case ARCHIVE_REQUEST_DELETE_UNGROUPED_WAYPOINTS:
      return a->DeleteUngroupedWaypoints(r.nInterface, r.pCallback);
    case ARCHIVE_REQUEST_DELETE_GROUP:
      return a->DeleteGroup(r.nInterface, r.guid, r.pCallback);
    case ARCHIVE_REQUEST_DELETE_ALL_WAYPOINTS:
      return a->DeleteAllWaypoints(r.nInterface, r.pCallback);
    case ARCHIVE_REQUEST_DELETE_ALL_ROUTES:
      return a->DeleteAllRoutes(r.nInterface, r.pCallback);
    case ARCHIVE_REQUEST_DELETE_ROUTE:
      return a->DeleteRoute(r.nInterface, r.guid, r.pCallback);
    default:
      WIQ_ASSERT(0);
      return E_WIQ_FAIL;
  }
}

WIQRESULT CWaypointArchive::SaveUngroupedWaypoints(int Interface,
                                                   IWaypointArchiveCallback* pCallback) {
  return PostRequest(ARCHIVE_REQUEST_SAVE_UNGROUPED_WAYPOINTS, Interface, pCallback, nullptr);
}

WIQRESULT CWaypointArchive::SaveGroup(int Interface, const WiqGUID& group,
                                      IWaypointArchiveCallback* pCallback) {
  return PostGuidRequest(ARCHIVE_REQUEST_SAVE_GROUP, Interface, group, pCallback);
}

WIQRESULT CWaypointArchive::SaveAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback) {
  return PostRequest(ARCHIVE_REQUEST_SAVE_ALL_WAYPOINTS, Interface, pCallback, nullptr);
}

WIQRESULT CWaypointArchive::SaveAllRoutes(int Interface, IWaypointArchiveCallback* pCallback) {
  return PostRequest(ARCHIVE_REQUEST_SAVE_ALL_ROUTES, Interface, pCallback, nullptr);
}

WIQRESULT CWaypointArchive::SaveRoute(int Interface, const WiqGUID& route,
                                      IWaypointArchiveCallback* pCallback) {
  return PostGuidRequest(ARCHIVE_REQUEST_SAVE_ROUTE, Interface, route, pCallback);
}

WIQRESULT CWaypointArchive::LoadUngroupedWaypoints(int Interface,
                                                   IWaypointArchiveCallback* pCallback) {
  return PostRequest(ARCHIVE_REQUEST_LOAD_UNGROUPED_WAYPOINTS, Interface, pCallback, nullptr);
}

WIQRESULT CWaypointArchive::LoadGroup(int Interface, const WiqGUID& group,
                                      IWaypointArchiveCallback* pCallback) {
  return PostGuidRequest(ARCHIVE_REQUEST_LOAD_GROUP, Interface, group, pCallback);
}

WIQRESULT CWaypointArchive::LoadAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback,
                                             CGUIDList* pGroups) {
  return PostRequest(ARCHIVE_REQUEST_LOAD_ALL_WAYPOINTS, Interface, pCallback, pGroups);
}

WIQRESULT CWaypointArchive::LoadRoute(int Interface, const WiqGUID& route,
                                      IWaypointArchiveCallback* pCallback) {
  return PostGuidRequest(ARCHIVE_REQUEST_LOAD_ROUTE, Interface, route, pCallback);
}

WIQRESULT CWaypointArchive::LoadAllRoutes(int Interface, IWaypointArchiveCallback* pCallback,
                                          CGUIDList* pRoutes) {
  return PostRequest(ARCHIVE_REQUEST_LOAD_ALL_ROUTES, Interface, pCallback, pRoutes);
}

WIQRESULT CWaypointArchive::DeleteUngroupedWaypoints(int Interface,
                                                     IWaypointArchiveCallback* pCallback) {
  return PostRequest(ARCHIVE_REQUEST_DELETE_UNGROUPED_WAYPOINTS, Interface, pCallback, nullptr);
}

WIQRESULT CWaypointArchive::DeleteGroup(int Interface, const WiqGUID& group,
                                        IWaypointArchiveCallback* pCallback) {
  return PostGuidRequest(ARCHIVE_REQUEST_DELETE_GROUP, Interface, group, pCallback);
}

WIQRESULT CWaypointArchive::DeleteAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback) {
  return PostRequest(ARCHIVE_REQUEST_DELETE_ALL_WAYPOINTS, Interface, pCallback, nullptr);
}

WIQRESULT CWaypointArchive::DeleteAllRoutes(int Interface, IWaypointArchiveCallback* pCallback) {
  return PostRequest(ARCHIVE_REQUEST_DELETE_ALL_ROUTES, Interface, pCallback, nullptr);
}

WIQRESULT CWaypointArchive::DeleteRoute(int Interface, const WiqGUID& route,
                                        IWaypointArchiveCallback* pCallback) {
  return PostGuidRequest(ARCHIVE_REQUEST_DELETE_ROUTE, Interface, route, pCallback);
}

WIQRESULT CWaypointArchive::Reserved1(int Interface, IWaypointArchiveCallback* pCallback,
                                      CGUIDList* pList) {
  return PostRequest(ARCHIVE_REQUEST_RESERVED1, Interface, pCallback, pList);
}

WIQRESULT CWaypointArchive::IsProcessing(int Interface, bool* pProcessing) {
  IWaypointArchive* pArchive = FindArchive(Interface);
  if (!pArchive) return E_WIQ_ARCHIVE_NOT_REGISTERED;
  return pArchive->IsProcessing(Interface, pProcessing);
}

WIQRESULT CWaypointArchive::GetArchiveDetails(int Interface, CWaypointArchiveDetails* pDetails) {
  IWaypointArchive* pArchive = FindArchive(Interface);
  if (!pArchive) return E_WIQ_ARCHIVE_NOT_REGISTERED;
  return pArchive->GetArchiveDetails(Interface, pDetails);
}

WIQRESULT CWaypointArchive::Reserved2(int Interface) {
  IWaypointArchive* pArchive = FindArchive(Interface);
  if (!pArchive) return E_WIQ_ARCHIVE_NOT_REGISTERED;
  return pArchive->Reserved2(Interface);
}

WIQRESULT CWaypointArchive::CancelProcessing(int Interface) {
  IWaypointArchive* pArchive = FindArchive(Interface);
  if (!pArchive) return E_WIQ_ARCHIVE_NOT_REGISTERED;
  return pArchive->CancelProcessing(Interface);
}
