#include "WaypointItemSet.h"

#include <algorithm>

#include "ProxyLock.h"
#include "WaypointResult.h"

CWaypointItemSet::CWaypointItemSet(int32_t nSortKey, int nWindowSize, bool bUnbounded,
                                   int nPageCount, CWaypointFilter* pFilter)
    : m_nPageCount(std::max(nPageCount, 0)),
      m_bUnbounded(bUnbounded),
      m_nWindowSize((uint32_t)std::max(nWindowSize, 1)) {
  OSS_CreateMutex(&m_Mutex);
  m_SortParameters.SetSortKey(nSortKey);
  m_SortParameters.SetFilter(pFilter);
}

CWaypointItemSet::~CWaypointItemSet() {
  m_Cache.clear();
  OSS_DeleteMutex(&m_Mutex);
}

WIQRESULT CWaypointItemSet::SetCallback(IWaypointItemSetCallback* pCallback) {
  // The mutex waits for a code-0 notification running on another thread
  // (the source's task), so the callback replaced is not called once this
  // returns and its object may go.
  CProxyLock lock(&m_Mutex);
  m_pCallback.store(pCallback);
  return S_WIQ_OK;
}

WIQRESULT CWaypointItemSet::ClearCallback() { return SetCallback(nullptr); }

// ---------------------------------------------------------------- fetching

WIQRESULT CWaypointItemSet::Fetch() {
  m_SortParameters.SetCount(m_nPageCount);
  // A failed fetch leaves the window as it was: fetch into a list of its own.
  CGUIDList list;
  WIQRESULT r = FetchGUIDList(&m_SortParameters, &list);
  if (r != S_WIQ_OK) return r;
  m_List = list;
  m_Entries.clear();
  m_Entries.reserve(m_List.GetCount());
  WiqGUID g;
  for (WIQRESULT w = m_List.GetFirst(&g); w == S_WIQ_OK; w = m_List.GetNext(&g))
    m_Entries.push_back(g);
  m_bStale = true;
  m_nCursor = -1;
  return S_WIQ_OK;
}

int CWaypointItemSet::IndexOf(const WiqGUID& guid) const {
  std::vector<WiqGUID>::const_iterator it = std::find(m_Entries.begin(), m_Entries.end(), guid);
  return it == m_Entries.end() ? -1 : (int)(it - m_Entries.begin());
}

void CWaypointItemSet::ResetToFirst() {
  m_Top = m_Current = m_Entries.empty() ? WiqGUID() : m_Entries.front();
  m_nRow = 0;
}

void CWaypointItemSet::Reanchor() {
  if (m_bUnbounded || m_Entries.empty()) {
    ResetToFirst();
    return;
  }
  const int n = (int)m_Entries.size();
  const int w = (int)m_nWindowSize;
  int row = (int)m_nRow;
  int c = IndexOf(m_Current);
  if (c >= 0) {
    const int after = n - c - 1;
    const int before = c;
    const int below = w - row - 1;
    if (below <= after && row <= before) {
      // The row stays.
    } else if (row > before) {
      row = before;
    } else {
      row = std::min(before, w - 1);
    }
    m_nRow = (uint32_t)row;
    m_Top = m_Entries[c - row];
    return;
  }
  int t = IndexOf(m_Top);
  if (t >= 0) {
    // The current item is gone: the top moves one entry up, the current item
    // is the entry at the same row below it; where the list ends first, the
    // last entry, at its own row.
    const int newTop = std::max(t - 1, 0);
    row = std::min(row, n - 1);
    c = newTop + row;
    if (c > n - 1) {
      c = n - 1;
      row = c - newTop;
    }
    m_nRow = (uint32_t)row;
    m_Top = m_Entries[newTop];
    m_Current = m_Entries[c];
    return;
  }
  ResetToFirst();
}

void CWaypointItemSet::NotifyContent(bool bListChanged, const WiqGUID& item, int nCode) {
  IWaypointItemSetCallback* pCallback = m_pCallback.load();
  if (pCallback == nullptr) return;
  // A callback may cause another code-0 notification (Refresh from inside
  // it): the outer one's record is put back afterwards.
  const bool bWasNotifying = m_bNotifying;
  const bool bWasListChanged = m_bListChanged;
  const WiqGUID wasItem = m_ChangedItem;
  const int nWasCode = m_nChangeCode;
  m_bNotifying = true;
  m_bListChanged = bListChanged;
  m_ChangedItem = bListChanged ? WiqGUID() : item;
  m_nChangeCode = bListChanged ? 0 : nCode;
  pCallback->OnSetChanged(SET_CHANGED_CONTENT);
  m_bNotifying = bWasNotifying;
  m_bListChanged = bWasListChanged;
  m_ChangedItem = wasItem;
  m_nChangeCode = nWasCode;
}

void CWaypointItemSet::NotifyCode(int nCode) {
  IWaypointItemSetCallback* pCallback = m_pCallback.load();
  if (pCallback != nullptr) pCallback->OnSetChanged(nCode);
}

WIQRESULT CWaypointItemSet::Refresh() {
  CProxyLock lock(&m_Mutex);
  m_bActivated = true;
  WIQRESULT r = Fetch();
  if (r != S_WIQ_OK) return r;
  ResetToFirst();
  NotifyContent(true, WiqGUID(), 0);
  return r;
}

WIQRESULT CWaypointItemSet::SetCurrent(const WiqGUID& item, uint32_t nRow) {
  CProxyLock lock(&m_Mutex);
  m_bActivated = true;
  WIQRESULT r = Fetch();
  if (r != S_WIQ_OK) return r;
  m_nRow = nRow < m_nWindowSize ? nRow : 0;
  m_Current = item;
  Reanchor();
  NotifyContent(true, WiqGUID(), 0);
  return r;
}

WIQRESULT CWaypointItemSet::SetFilter(CWaypointFilter* pFilter) {
  CProxyLock lock(&m_Mutex);
  m_SortParameters.SetFilter(pFilter);
  return Refresh();
}

// ---------------------------------------------------------------- following

void CWaypointItemSet::OnItemChanged(const WiqGUID& item, int32_t nChange) {
  CProxyLock lock(&m_Mutex);
  if (!m_bActivated || m_bBatchOpen) return;
  if (Fetch() != S_WIQ_OK) return;
  Reanchor();
  NotifyContent(false, item, nChange);
}

void CWaypointItemSet::OnListEvent(int32_t nEvent) {
  CProxyLock lock(&m_Mutex);
  switch (nEvent) {
    case LIST_BEGIN_UPDATE:
      m_bBatchOpen = true;
      return;
    case LIST_SOURCE_DISCONNECTED:
      m_bStale = true;
      m_List.Clear();
      m_Entries.clear();
      m_nCursor = -1;
      NotifyContent(true, WiqGUID(), 0);
      return;
    case LIST_END_UPDATE:
    case LIST_SOURCE_CONNECTED:
      m_bBatchOpen = false;
      if (Fetch() != S_WIQ_OK) return;
      Reanchor();
      NotifyContent(true, WiqGUID(), 0);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- items

CWaypointItem* CWaypointItemSet::GetItem(const WiqGUID& guid) {
  CProxyLock lock(&m_Mutex);
  CACHE_T::iterator it = m_Cache.find(guid);
  if (it != m_Cache.end()) return it->second.get();
  std::unique_ptr<CWaypointItem> pItem(CreateItem());
  if (pItem == nullptr || FetchItem(guid, pItem.get()) != S_WIQ_OK) return nullptr;
  CWaypointItem* p = pItem.get();
  m_Cache.emplace(guid, std::move(pItem));
  return p;
}

WIQRESULT CWaypointItemSet::GetFirst(CWaypointItem** ppOut) {
  if (ppOut == nullptr) return E_WIQ_INVALIDARG;
  CProxyLock lock(&m_Mutex);
  if (m_bStale) m_Cache.clear();
  m_bStale = false;
  m_nServed = 0;
  int t = IndexOf(m_Top);
  if (t < 0) {
    m_nTopIndex = (int)m_Entries.size();
    m_nCursor = -1;
    return E_WIQ_ITEM_NOT_FOUND;
  }
  m_nTopIndex = t;
  m_nCursor = t;
  CWaypointItem* p = GetItem(m_Top);
  if (p == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  *ppOut = p;
  return S_WIQ_OK;
}

WIQRESULT CWaypointItemSet::GetNext(CWaypointItem** ppOut) {
  if (ppOut == nullptr) return E_WIQ_INVALIDARG;
  CProxyLock lock(&m_Mutex);
  if (m_bStale || m_nCursor < 0) return E_WIQ_FAIL;
  // Counted up to the window only, so that it never wraps.
  if (m_nServed < m_nWindowSize) ++m_nServed;
  if (!m_bUnbounded && m_nServed >= m_nWindowSize) return E_WIQ_FAIL;
  if (m_nCursor + 1 >= (int)m_Entries.size()) return E_WIQ_FAIL;
  ++m_nCursor;
  CWaypointItem* p = GetItem(m_Entries[m_nCursor]);
  if (p == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  *ppOut = p;
  return S_WIQ_OK;
}

WIQRESULT CWaypointItemSet::GetCurrentGUID(WiqGUID* pOut) {
  if (pOut == nullptr) return E_WIQ_INVALIDARG;
  CProxyLock lock(&m_Mutex);
  if (m_Entries.empty()) return E_WIQ_FAIL;
  *pOut = m_Current;
  return S_WIQ_OK;
}

WIQRESULT CWaypointItemSet::GetCurrentItem(CWaypointItem** ppOut) {
  if (ppOut == nullptr) return E_WIQ_INVALIDARG;
  CProxyLock lock(&m_Mutex);
  if (m_Entries.empty()) return E_WIQ_ITEM_NOT_FOUND;
  CWaypointItem* p = GetItem(m_Current);
  if (p == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  *ppOut = p;
  return S_WIQ_OK;
}

// ---------------------------------------------------------------- moving

WIQRESULT CWaypointItemSet::MoveNext() {
  bool bMoved = false;
  {
    CProxyLock lock(&m_Mutex);
    const int c = IndexOf(m_Current);
    if (c < 0) return E_WIQ_FAIL;
    if (c + 1 >= (int)m_Entries.size()) {
      ResetToFirst();
      NotifyContent(true, WiqGUID(), 0);
      return E_WIQ_FAIL;
    }
    m_Current = m_Entries[c + 1];
    if (m_nRow + 1 >= m_nWindowSize) {
      // The row stays at the bottom and the window moves on.
      m_Top = m_Entries[c + 1 - (int)m_nRow];
      bMoved = true;
    } else {
      ++m_nRow;
    }
  }
  if (bMoved) NotifyCode(SET_MOVED_DOWN);
  return S_WIQ_OK;
}

WIQRESULT CWaypointItemSet::MovePrevious() {
  bool bMoved = false;
  {
    CProxyLock lock(&m_Mutex);
    const int c = IndexOf(m_Current);
    if (c < 0) return E_WIQ_FAIL;
    if (c == 0) {
      const int n = (int)m_Entries.size();
      const int w = (int)m_nWindowSize;
      m_Current = m_Entries[n - 1];
      m_Top = m_Entries[std::max(n - w, 0)];
      m_nRow = (uint32_t)(std::min(n, w) - 1);
      NotifyContent(true, WiqGUID(), 0);
      return E_WIQ_FAIL;
    }
    m_Current = m_Entries[c - 1];
    if (m_nRow > 0) {
      --m_nRow;
    } else {
      m_Top = m_Current;
      bMoved = true;
    }
  }
  if (bMoved) NotifyCode(SET_MOVED_UP);
  return S_WIQ_OK;
}

// ---------------------------------------------------------------- queries

uint32_t CWaypointItemSet::GetRow() {
  CProxyLock lock(&m_Mutex);
  return m_nRow;
}

uint32_t CWaypointItemSet::GetCount() {
  CProxyLock lock(&m_Mutex);
  return (uint32_t)m_Entries.size();
}

int CWaypointItemSet::GetTopIndex() {
  CProxyLock lock(&m_Mutex);
  return m_nTopIndex;
}

WIQRESULT CWaypointItemSet::GetChange(bool* pListChanged, WiqGUID* pItem, int* pCode) {
  CProxyLock lock(&m_Mutex);
  if (!m_bNotifying) return E_WIQ_FAIL;
  if (pListChanged != nullptr) *pListChanged = m_bListChanged;
  if (!m_bListChanged) {
    if (pItem != nullptr) *pItem = m_ChangedItem;
    if (pCode != nullptr) *pCode = m_nChangeCode;
  }
  return S_WIQ_OK;
}
