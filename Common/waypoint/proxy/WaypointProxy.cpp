#include "WaypointProxy.h"

#include <algorithm>

#include "DBItem.h"
#include "DataBaseIndexes.h"
#include "ProxyLock.h"
#include "WaypointSet.h"

using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;

CWaypointProxy::CWaypointProxy() {
  OSS_CreateMutex(&m_PositionMutex);
  OSS_CreateMutex(&m_SetMutex);
  Start();
}

CWaypointProxy::~CWaypointProxy() {
  // The base's Stop unregisters from the service manager first, so no
  // service change reconnects the data base after it is let go here.
  Stop();
  DisconnectDataBase(false);
  OSS_DeleteMutex(&m_SetMutex);
  OSS_DeleteMutex(&m_PositionMutex);
}

void CWaypointProxy::RegisterWithSource(IWaypointSource* pSource) {
  static_cast<IWaypointList*>(pSource)->RegisterWaypointCallback(this);
}

void CWaypointProxy::UnregisterFromSource(IWaypointSource* pSource) {
  static_cast<IWaypointList*>(pSource)->UnregisterWaypointCallback(this);
}

// ---------------------------------------------------------------- list

WIQRESULT CWaypointProxy::GetWaypoint(const WiqGUID& guid, CWaypoint* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->GetWaypoint(guid, pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointProxy::CheckOutWaypoint(const WiqGUID& guid, CWaypoint* pOut, uint32_t) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->CheckOutWaypoint(guid, pOut, GetClientId()) : E_WIQ_FAIL;
}

WIQRESULT CWaypointProxy::CheckInWaypoint(CWaypoint& waypoint, uint32_t) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->CheckInWaypoint(waypoint, GetClientId()) : E_WIQ_FAIL;
}

WIQRESULT CWaypointProxy::UnlockWaypoint(const WiqGUID& guid) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->UnlockWaypoint(guid) : E_WIQ_FAIL;
}

WIQRESULT CWaypointProxy::AddWaypoint(CWaypoint& waypoint) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->AddWaypoint(waypoint) : E_WIQ_FAIL;
}

WIQRESULT CWaypointProxy::DeleteWaypoint(const WiqGUID& guid) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->DeleteWaypoint(guid) : E_WIQ_FAIL;
}

WIQRESULT CWaypointProxy::GetSortedWaypoints(CWaypointSortParameters* pParameters,
                                             CGUIDList* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->GetSortedWaypoints(pParameters, pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointProxy::RegisterWaypointCallback(IWaypointItemChange* pCallback) {
  return AddListListener(pCallback);
}

WIQRESULT CWaypointProxy::UnregisterWaypointCallback(IWaypointItemChange* pCallback) {
  return RemoveListListener(pCallback);
}

WIQRESULT CWaypointProxy::FindWaypointByName(const char* pName, WiqGUID* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->FindWaypointByName(pName, pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointProxy::GetWaypointCount(int32_t* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->GetWaypointCount(pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointProxy::BeginUpdate() {
  IWaypointSource* p = Source();
  if (p == nullptr) return E_WIQ_FAIL;
  p->BeginUpdate();
  return S_WIQ_OK;
}

WIQRESULT CWaypointProxy::EndUpdate() {
  IWaypointSource* p = Source();
  if (p == nullptr) return E_WIQ_FAIL;
  p->EndUpdate();
  return S_WIQ_OK;
}

// ---------------------------------------------------------------- sets

WIQRESULT CWaypointProxy::AddWaypointSet(CWaypointSet* pSet) {
  if (pSet == nullptr) return E_WIQ_INVALIDARG;
  {
    CProxyLock lock(&m_SetMutex);
    if (std::find(m_WaypointSets.begin(), m_WaypointSets.end(), pSet) == m_WaypointSets.end())
      m_WaypointSets.push_back(pSet);
  }
  return AddDirectListener(pSet);
}

WIQRESULT CWaypointProxy::RemoveWaypointSet(CWaypointSet* pSet) {
  // Each lock waits for a walk in progress on another thread, so once this
  // returns neither a relay nor a position change reaches the set.
  RemoveDirectListener(pSet);
  CProxyLock lock(&m_SetMutex);
  m_WaypointSets.erase(std::remove(m_WaypointSets.begin(), m_WaypointSets.end(), pSet),
                       m_WaypointSets.end());
  return S_WIQ_OK;
}

// ---------------------------------------------------------------- position

WIQRESULT CWaypointProxy::GetPosition(PACKED_POSITION_STRUCT_T* pOut) {
  if (pOut == nullptr) return E_WIQ_INVALIDARG;
  CProxyLock lock(&m_PositionMutex);
  if (!m_bPositionValid) return E_WIQ_FAIL;
  *pOut = m_Position;
  return S_WIQ_OK;
}

WIQRESULT CWaypointProxy::GetMMPosition(MM_POSITION_STRUCT_T* pOut) {
  if (pOut == nullptr) return E_WIQ_INVALIDARG;
  CProxyLock lock(&m_PositionMutex);
  if (!m_bMMPositionValid) return E_WIQ_FAIL;
  *pOut = m_MMPosition;
  return S_WIQ_OK;
}

void CWaypointProxy::OnDataItem(uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
                                const CDBTransportData*) {
  if (nIndex != DATABASE::DB_POSITION && nIndex != DATABASE::DB_MM_POSITION) return;
  if (nStatus == DATABASE::DB_CHANGE_NEW || nStatus == DATABASE::DB_CHANGE_UPDATED)
    TakePosition(nIndex, pItem, false, 0);
  else if (nStatus == DATABASE::DB_CHANGE_DELETED)
    DropPosition(nIndex);
}

void CWaypointProxy::TakePosition(uint32_t nIndex, const CDBItem* pItem, bool bOnlyIfUnchanged,
                                  uint32_t nSequence) {
  if (pItem == nullptr) return;
  {
    CProxyLock lock(&m_PositionMutex);
    uint32_t& nCurrent =
        nIndex == DATABASE::DB_POSITION ? m_nPositionSequence : m_nMMPositionSequence;
    if (bOnlyIfUnchanged && nSequence != nCurrent) return;
    if (!bOnlyIfUnchanged) ++nCurrent;
    if (nIndex == DATABASE::DB_POSITION) {
      PACKED_POSITION_STRUCT_T position;
      if (pItem->GetPosition(&position) != S_WIQ_OK) return;
      m_Position = position;
      m_bPositionValid = 1;
      return;
    }
    MM_POSITION_STRUCT_T position;
    if (pItem->GetMMPosition(&position) != S_WIQ_OK) return;
    m_MMPosition = position;
    m_bMMPositionValid = 1;
  }
  // The sets get the cached value as it stands under the set lock, so that
  // of two notifiers racing here the last one hands over the latest.
  CProxyLock lock(&m_SetMutex);
  MM_POSITION_STRUCT_T current;
  bool bValid;
  {
    CProxyLock positionLock(&m_PositionMutex);
    current = m_MMPosition;
    bValid = m_bMMPositionValid != 0;
  }
  const std::vector<CWaypointSet*> sets = m_WaypointSets;
  for (CWaypointSet* pSet : sets) {
    if (std::find(m_WaypointSets.begin(), m_WaypointSets.end(), pSet) == m_WaypointSets.end())
      continue;
    if (bValid)
      pSet->SetReferencePosition(current);
    else
      pSet->ClearReferencePosition();
  }
}

void CWaypointProxy::DropPosition(uint32_t nIndex) {
  {
    CProxyLock lock(&m_PositionMutex);
    if (nIndex == DATABASE::DB_POSITION) {
      ++m_nPositionSequence;
      m_bPositionValid = 0;
      return;
    }
    ++m_nMMPositionSequence;
    m_bMMPositionValid = 0;
  }
  ClearSetReferences();
}

void CWaypointProxy::ClearSetReferences() {
  CProxyLock lock(&m_SetMutex);
  const std::vector<CWaypointSet*> sets = m_WaypointSets;
  for (CWaypointSet* pSet : sets)
    if (std::find(m_WaypointSets.begin(), m_WaypointSets.end(), pSet) != m_WaypointSets.end())
      pSet->ClearReferencePosition();
}

// ---------------------------------------------------------------- data base

void CWaypointProxy::OnStart() {
  SERVICE_T* pService = nullptr;
  short present = 0;
  if (m_pServiceManager->GetService(SERVICE_ID_LOCAL_DATA_BASE, &pService, &present) == S_WIQ_OK &&
      present != 0)
    ConnectDataBase(pService);
}

void CWaypointProxy::OnOtherServiceChange(SERVICE_T* pService, int32_t nState) {
  if (pService->GetServiceId() != SERVICE_ID_LOCAL_DATA_BASE) return;
  if (nState == SERVICE_STATE_AVAILABLE)
    ConnectDataBase(pService);
  else
    DisconnectDataBase(true);
}

bool CWaypointProxy::IsDataBaseConnected() {
  CProxyLock lock(&m_ConnectMutex);
  return m_pDataBase != nullptr;
}

void CWaypointProxy::ConnectDataBase(SERVICE_T* pService) {
  CProxyLock lock(&m_ConnectMutex);
  if (m_pDataBase != nullptr) return;
  ISource* pInterface = nullptr;
  if (m_pServiceManager->Attach(pService, &pInterface) != S_WIQ_OK || pInterface == nullptr) return;
  // The manager hands out an IDataBase for the data-base service.
  IDataBase* pDataBase = static_cast<IDataBase*>(pInterface);
  m_pDataBase = pDataBase;
  m_pDataBaseService = pService;
  uint32_t nSequence;
  uint32_t nMMSequence;
  {
    CProxyLock positionLock(&m_PositionMutex);
    nSequence = m_nPositionSequence;
    nMMSequence = m_nMMPositionSequence;
  }
  pDataBase->RegisterCallback(DATABASE::DB_MM_POSITION, this);
  pDataBase->RegisterCallback(DATABASE::DB_POSITION, this);
  // A listener is not told the values the data base holds already: read
  // them, unless a notification has brought something newer meanwhile.
  CDBItem item;
  if (pDataBase->GetItem(DATABASE::DB_POSITION, &item) == S_WIQ_OK)
    TakePosition(DATABASE::DB_POSITION, &item, true, nSequence);
  if (pDataBase->GetItem(DATABASE::DB_MM_POSITION, &item) == S_WIQ_OK)
    TakePosition(DATABASE::DB_MM_POSITION, &item, true, nMMSequence);
}

void CWaypointProxy::DisconnectDataBase(bool bKeepOnFailure) {
  CProxyLock lock(&m_ConnectMutex);
  if (m_pDataBase == nullptr) return;
  // Once these return the data base calls the proxy no more.
  m_pDataBase->UnregisterCallback(DATABASE::DB_POSITION, this);
  m_pDataBase->UnregisterCallback(DATABASE::DB_MM_POSITION, this);
  if (m_pServiceManager->Detach(m_pDataBaseService) != S_WIQ_OK && bKeepOnFailure) {
    // Still connected: keep listening.
    m_pDataBase->RegisterCallback(DATABASE::DB_MM_POSITION, this);
    m_pDataBase->RegisterCallback(DATABASE::DB_POSITION, this);
    return;
  }
  m_pDataBase = nullptr;
  m_pDataBaseService = nullptr;
  {
    // A position from a data base that is gone is no longer the own one.
    CProxyLock positionLock(&m_PositionMutex);
    ++m_nPositionSequence;
    ++m_nMMPositionSequence;
    m_bPositionValid = 0;
    m_bMMPositionValid = 0;
  }
  ClearSetReferences();
}

CWaypointProxy* GetWaypointProxy() {
  static CWaypointProxy s_Proxy;
  return &s_Proxy;
}
