#include "WaypointSet.h"

#include "GreatCircle.h"
#include "Mercator.h"
#include "ProxyLock.h"
#include "WaypointProxy.h"
#include "WaypointResult.h"

using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;

CWaypointSet::CWaypointSet(int32_t nSortKey, int nWindowSize, CWaypointFilter* pFilter,
                           CWaypointProxy* pProxy)
    : CWaypointItemSet(nSortKey, nWindowSize, false, PAGE_COUNT, pFilter) {
  Attach(pProxy);
}

CWaypointSet::CWaypointSet(const MM_POSITION_STRUCT_T& reference, int nWindowSize,
                           CWaypointProxy* pProxy)
    : CWaypointItemSet(SORT_BY_RANGE_FROM_POSITION, nWindowSize, false, PAGE_COUNT, nullptr) {
  m_SortParameters.SetReferencePosition(reference);
  Attach(pProxy);
}

CWaypointSet::CWaypointSet(CWaypointFilter* pFilter, CWaypointProxy* pProxy)
    : CWaypointItemSet(SORT_BY_NAME, FULL_WINDOW_SIZE, true, PAGE_COUNT, pFilter) {
  m_SortParameters.SetIncludeTemporary();
  Attach(pProxy);
}

void CWaypointSet::Attach(CWaypointProxy* pProxy) {
  OSS_CreateMutex(&m_ReferenceMutex);
  m_pProxy = pProxy != nullptr ? pProxy : GetWaypointProxy();
  uint32_t nSequence;
  {
    CProxyLock lock(&m_ReferenceMutex);
    nSequence = m_nReferenceSequence;
  }
  m_pProxy->AddWaypointSet(this);
  MM_POSITION_STRUCT_T position;
  if (m_pProxy->GetMMPosition(&position) != S_WIQ_OK) return;
  CProxyLock lock(&m_ReferenceMutex);
  if (nSequence != m_nReferenceSequence) return;
  m_Reference = position;
  m_bReferenceValid = true;
}

CWaypointSet::~CWaypointSet() {
  // Once this returns the proxy calls the set no more.
  m_pProxy->RemoveWaypointSet(this);
  OSS_DeleteMutex(&m_ReferenceMutex);
}

WIQRESULT CWaypointSet::FetchGUIDList(CWaypointSortParameters* pParameters, CGUIDList* pOut) {
  return m_pProxy->GetSortedWaypoints(pParameters, pOut);
}

WIQRESULT CWaypointSet::FetchItem(const WiqGUID& guid, CWaypointItem* pItem) {
  return m_pProxy->GetWaypoint(guid, static_cast<CWaypoint*>(pItem));
}

CWaypointItem* CWaypointSet::CreateItem() { return new CWaypoint(false); }

WIQRESULT CWaypointSet::GetFirstWaypoint(CWaypoint** ppOut) {
  if (ppOut == nullptr) return E_WIQ_INVALIDARG;
  CWaypointItem* p = nullptr;
  WIQRESULT r = GetFirst(&p);
  if (r == S_WIQ_OK) *ppOut = static_cast<CWaypoint*>(p);
  return r;
}

WIQRESULT CWaypointSet::GetNextWaypoint(CWaypoint** ppOut) {
  if (ppOut == nullptr) return E_WIQ_INVALIDARG;
  CWaypointItem* p = nullptr;
  WIQRESULT r = GetNext(&p);
  if (r == S_WIQ_OK) *ppOut = static_cast<CWaypoint*>(p);
  return r;
}

WIQRESULT CWaypointSet::GetWaypoint(const WiqGUID& guid, CWaypoint** ppOut) {
  if (ppOut == nullptr) return E_WIQ_INVALIDARG;
  CWaypointItem* p = GetItem(guid);
  if (p == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  *ppOut = static_cast<CWaypoint*>(p);
  return S_WIQ_OK;
}

WIQRESULT CWaypointSet::SetCurrentWaypoint(const WiqGUID& guid, uint32_t nRow) {
  return SetCurrent(guid, nRow);
}

WIQRESULT CWaypointSet::GetCurrentWaypoint(CWaypoint** ppOut, bool* pHasRange, int32_t* pRange,
                                           uint16_t* pBearing) {
  if (ppOut == nullptr) return E_WIQ_INVALIDARG;
  CProxyLock lock(&m_Mutex);
  CWaypointItem* p = nullptr;
  WIQRESULT r = GetCurrentItem(&p);
  if (r != S_WIQ_OK) return r;
  CWaypoint* pWaypoint = static_cast<CWaypoint*>(p);
  *ppOut = pWaypoint;
  if (pHasRange == nullptr) return S_WIQ_OK;
  MM_POSITION_STRUCT_T reference;
  bool bValid = m_SortParameters.GetReferencePosition(&reference) == S_WIQ_OK;
  if (!bValid) bValid = GetReferencePosition(&reference) == S_WIQ_OK;
  *pHasRange = bValid;
  if (!bValid) return S_WIQ_OK;
  PACKED_POSITION_STRUCT_T from;
  MercatorToLatLon(reference.y, reference.x, &from.latitude, &from.longitude);
  PACKED_POSITION_STRUCT_T to = {pWaypoint->GetLatitude(), pWaypoint->GetLongitude()};
  uint16_t nBearing = 0;
  int32_t nRange = 0;
  RangeBearing(from, to, &nBearing, &nRange);
  if (pRange != nullptr) *pRange = nRange;
  if (pBearing != nullptr) *pBearing = nBearing;
  return S_WIQ_OK;
}

void CWaypointSet::SetReferencePosition(const MM_POSITION_STRUCT_T& position) {
  {
    CProxyLock lock(&m_ReferenceMutex);
    ++m_nReferenceSequence;
    m_Reference = position;
    m_bReferenceValid = true;
  }
  NotifyCode(SET_REFERENCE_CHANGED);
}

void CWaypointSet::ClearReferencePosition() {
  {
    CProxyLock lock(&m_ReferenceMutex);
    ++m_nReferenceSequence;
    m_bReferenceValid = false;
  }
  NotifyCode(SET_REFERENCE_CHANGED);
}

WIQRESULT CWaypointSet::GetReferencePosition(MM_POSITION_STRUCT_T* pOut) {
  if (pOut == nullptr) return E_WIQ_INVALIDARG;
  CProxyLock lock(&m_ReferenceMutex);
  if (!m_bReferenceValid) return E_WIQ_FAIL;
  *pOut = m_Reference;
  return S_WIQ_OK;
}
