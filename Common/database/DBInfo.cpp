#include "DBInfo.h"

#include <utility>

#include "WiqAssert.h"

namespace {
// Calls fn for every listener of the set as it stood when the walk began that
// is still registered when its turn comes: a listener may unregister itself
// or others, or register new ones, from inside its notification.
template <class FN>
void WalkListeners(const std::set<IDBCallback*>& listeners, FN fn) {
  if (listeners.empty()) return;
  std::vector<IDBCallback*> snapshot(listeners.begin(), listeners.end());
  for (IDBCallback* p : snapshot) {
    if (listeners.count(p) != 0) fn(p);
  }
}

// A copy of a stored item that carries the stored identity, handed to
// listeners so that they see a value that cannot vanish under them.
CDBItem NoticeOf(const CDBItem& stored) {
  CDBItem notice(stored);
  notice.SetGUID(stored.GetGUID());
  return notice;
}
}  // namespace

CDBInfo::CDBInfo(uint32_t nIndex, OSS_MUTEX_T* pDataMutex)
    : m_Index(nIndex), m_pDataMutex(pDataMutex), m_Cursor(m_Items.end()) {}

CDBInfo::~CDBInfo() = default;

WIQRESULT CDBInfo::SetItem(CDBItem* pItem, uint32_t nNowMs, int32_t nPersist,
                           uint8_t bFreshIdentity, void (*pNewGUID)(WiqGUID&),
                           int32_t* pEffectivePersist) {
  *pEffectivePersist = 0;
  int32_t nStatus = 0;
  Lock();
  const WIQRESULT nAccepted = AcceptItemType(pItem);
  if (nAccepted != S_WIQ_OK) {
    Unlock();
    return nAccepted;
  }

  CDBItem* pStored = nullptr;
  ITEM_MAP::iterator it = m_Items.find(pItem->GetTransportData());
  if (it != m_Items.end()) {
    pStored = it->second.get();
    if (*pStored != *pItem) {
      nStatus = DATABASE::DB_CHANGE_UPDATED;
      *pStored = *pItem;  // keeps its own identity
      pItem->SetGUID(pStored->GetGUID());
    } else {
      pStored->GetTransportData().SetTimeStamp(nNowMs);
      pItem->SetGUID(pStored->GetGUID());
      if (m_bReportRefresh) nStatus = DATABASE::DB_CHANGE_UPDATED;
    }
  } else {
    nStatus = DATABASE::DB_CHANGE_NEW;
    std::unique_ptr<CDBItem> pCopy(new CDBItem(*pItem));
    if (bFreshIdentity && pNewGUID != nullptr) {
      WiqGUID guid;
      pNewGUID(guid);
      pCopy->SetGUID(guid);
      pItem->SetGUID(guid);
    } else {
      pCopy->SetGUID(pItem->GetGUID());
    }
    pStored = pCopy.get();
    CDBTransportData key(pStored->GetTransportData());
    m_Items.emplace(key, std::move(pCopy));
  }

  if (nStatus != 0) {
    pStored->GetTransportData().SetTimeStamp(nNowMs);
    CDBItem notice = NoticeOf(*pStored);
    NotifyItemsChanged(nStatus, &notice, &notice.GetTransportData());
  }

  if (nStatus == DATABASE::DB_CHANGE_NEW || nStatus == DATABASE::DB_CHANGE_UPDATED) {
    const CDBTransportData& source = pItem->GetTransportData();
    std::map<CDBTransportData, int32_t>::iterator pf = m_PersistFlags.find(source);
    if (pf == m_PersistFlags.end()) {
      int32_t nRecorded = (nPersist == 2) ? 0 : nPersist;
      m_PersistFlags.emplace(source, nRecorded);
      *pEffectivePersist = nRecorded;
    } else if (nPersist == 2) {
      *pEffectivePersist = pf->second;
    } else {
      *pEffectivePersist = nPersist;
      pf->second = nPersist;
    }
  }
  Unlock();
  return S_WIQ_OK;
}

// With the data lock held: an index holds items of one data type only; the
// first item of an empty index sets it. An item without a valid value is
// refused.
WIQRESULT CDBInfo::AcceptItemType(const CDBItem* pItem) {
  if (!m_Items.empty() && pItem->GetDataType() != m_DataType) return E_WIQ_DB_TYPE_MISMATCH;
  if (m_Items.empty()) m_DataType = pItem->GetDataType();
  if (!pItem->IsValid()) return E_WIQ_DB_INVALID_VALUE;
  return S_WIQ_OK;
}

WIQRESULT CDBInfo::SetPreferredItem(CDBItem* pItem, uint32_t nNowMs) {
  Lock();
  const WIQRESULT nAccepted = AcceptItemType(pItem);
  if (nAccepted != S_WIQ_OK) {
    Unlock();
    return nAccepted;
  }
  int32_t nStatus = 0;
  CDBItem* pStored = nullptr;
  ITEM_MAP::iterator it = m_Items.find(pItem->GetTransportData());
  if (it != m_Items.end()) {
    pStored = it->second.get();
    if (*pStored != *pItem) {
      nStatus = DATABASE::DB_CHANGE_UPDATED;
      *pStored = *pItem;
      pItem->SetGUID(pStored->GetGUID());
    }
  } else {
    nStatus = DATABASE::DB_CHANGE_NEW;
    std::unique_ptr<CDBItem> pCopy(new CDBItem(*pItem));
    pStored = pCopy.get();
    CDBTransportData key(pStored->GetTransportData());
    m_Items.emplace(key, std::move(pCopy));
  }
  pStored->GetTransportData().SetTimeStamp(nNowMs);
  m_pPreferred = pStored;
  m_PreferredChangeStatus = nStatus;
  m_PreferredTransport = pStored->GetTransportData();
  m_bPending = 1;
  NotifyValueListeners();
  Unlock();
  return S_WIQ_OK;
}

WIQRESULT CDBInfo::DeletePreferredItem() {
  Lock();
  m_pPreferred = nullptr;
  m_bPending = 1;
  m_PreferredChangeStatus = DATABASE::DB_CHANGE_DELETED;
  NotifyValueListeners();
  Unlock();
  return S_WIQ_OK;
}

void CDBInfo::RefreshPreferredItem() {
  Lock();
  if (m_pPreferred != nullptr) {
    m_bPending = 1;
    m_PreferredChangeStatus = DATABASE::DB_CHANGE_UPDATED;
    NotifyValueListeners();
  }
  Unlock();
}

WIQRESULT CDBInfo::GetItem(CDBItem* pOut) {
  WIQRESULT r = S_WIQ_OK;
  Lock();
  if (m_pPreferred != nullptr) {
    *pOut = *m_pPreferred;
  } else if (m_Items.size() == 1 && m_pArbiter == nullptr) {
    *pOut = *m_Items.begin()->second;
  } else {
    r = E_WIQ_DB_NOT_FOUND;
  }
  Unlock();
  return r;
}

WIQRESULT CDBInfo::GetSourceItem(const CDBTransportData& source, CDBItem* pOut) {
  WIQRESULT r = E_WIQ_DB_NOT_FOUND;
  Lock();
  ITEM_MAP::iterator it = m_Items.find(source);
  if (it != m_Items.end()) {
    *pOut = *it->second;
    r = S_WIQ_OK;
  }
  Unlock();
  return r;
}

WIQRESULT CDBInfo::GetAllItems(CDBItem* pItems, uint16_t* pCount) {
  WIQRESULT r = S_WIQ_OK;
  Lock();
  if (m_Items.empty()) {
    *pCount = 0;
    r = E_WIQ_DB_NOT_FOUND;
  } else if (*pCount < m_Items.size()) {
    *pCount = 0;
    r = E_WIQ_DB_BUFFER_TOO_SMALL;
  } else {
    uint16_t n = 0;
    for (ITEM_MAP::value_type& kv : m_Items) pItems[n++] = *kv.second;
    *pCount = n;
  }
  Unlock();
  return r;
}

void CDBInfo::NotePersistentGone(const CDBItem& item, std::vector<WiqGUID>* pPersistentGone) {
  if (pPersistentGone == nullptr) return;
  std::map<CDBTransportData, int32_t>::const_iterator pf =
      m_PersistFlags.find(item.GetTransportData());
  if (pf != m_PersistFlags.end() && pf->second == 1) pPersistentGone->push_back(item.GetGUID());
}

WIQRESULT CDBInfo::RemoveSourceItem(const CDBTransportData& source,
                                    std::vector<WiqGUID>* pPersistentGone) {
  Lock();
  ITEM_MAP::iterator it = m_Items.find(source);
  if (it == m_Items.end()) {
    Unlock();
    return E_WIQ_DB_NOT_FOUND;
  }
  NotePersistentGone(*it->second, pPersistentGone);
  CDBTransportData changed(source);
  ForgetPreferred(it->second.get());
  if (m_Cursor == it) m_Cursor = m_Items.end();
  m_Items.erase(it);
  NotifyItemsChanged(DATABASE::DB_CHANGE_DELETED, nullptr, &changed);
  Unlock();
  return S_WIQ_OK;
}

void CDBInfo::ExpireItems(uint32_t nNowMs, std::vector<WiqGUID>* pPersistentGone) {
  Lock();
  // Listeners may change the items while they are told, so the walk takes
  // the expired sources first and looks each up again before removing it. A
  // source delivered again meanwhile (its stamp moved) is fresh and stays,
  // even when nNowMs is older than its new stamp.
  std::vector<std::pair<CDBTransportData, uint32_t>> expired;
  for (ITEM_MAP::value_type& kv : m_Items) {
    const CDBTransportData& transport = kv.second->GetTransportData();
    if (transport.IsExpired(nNowMs)) expired.emplace_back(kv.first, transport.GetTimeStamp());
  }
  for (const std::pair<CDBTransportData, uint32_t>& entry : expired) {
    ITEM_MAP::iterator it = m_Items.find(entry.first);
    if (it == m_Items.end()) continue;
    const CDBTransportData& transport = it->second->GetTransportData();
    if (transport.GetTimeStamp() != entry.second || !transport.IsExpired(nNowMs)) continue;
    NotePersistentGone(*it->second, pPersistentGone);
    CDBTransportData changed(it->second->GetTransportData());
    ForgetPreferred(it->second.get());
    if (m_Cursor == it) m_Cursor = m_Items.end();
    m_Items.erase(it);
    NotifyItemsChanged(DATABASE::DB_CHANGE_DELETED, nullptr, &changed);
  }
  Unlock();
}

WIQRESULT CDBInfo::SelectPreferred(const CDBTransportData* pCandidate,
                                   const CDBTransportData* pChanged) {
  WIQRESULT r = S_WIQ_OK;
  Lock();
  if (pCandidate != nullptr) {
    ITEM_MAP::iterator it = m_Items.find(*pCandidate);
    if (it == m_Items.end()) {
      WIQ_ASSERT(0);
      r = E_WIQ_DB_NOT_FOUND;
    } else {
      int32_t nStatus = 0;
      if (m_pPreferred == nullptr) {
        nStatus = DATABASE::DB_CHANGE_NEW;
      } else if (m_PreferredTransport != *pCandidate ||
                 (pChanged != nullptr && m_PreferredTransport == *pChanged)) {
        nStatus = DATABASE::DB_CHANGE_UPDATED;
      }
      if (nStatus != 0) {
        CDBTransportData candidate(*pCandidate);  // pCandidate may point into this entry
        m_pPreferred = it->second.get();
        m_PreferredTransport = candidate;
        m_PreferredChangeStatus = nStatus;
        m_bPending = 1;
      }
    }
  } else if (m_pPreferred != nullptr) {
    m_pPreferred = nullptr;
    m_PreferredChangeStatus = DATABASE::DB_CHANGE_DELETED;
    m_bPending = 1;
  }
  Unlock();
  return r;
}

CDBItem* CDBInfo::GetFirstItem() {
  m_Cursor = m_Items.begin();
  return m_Cursor == m_Items.end() ? nullptr : m_Cursor->second.get();
}

CDBItem* CDBInfo::GetNextItem() {
  if (m_Cursor == m_Items.end()) return nullptr;
  ++m_Cursor;
  return m_Cursor == m_Items.end() ? nullptr : m_Cursor->second.get();
}

WIQRESULT CDBInfo::AddSourceListener(IDBCallback* pCallback) {
  return m_SourceListeners.insert(pCallback).second ? S_WIQ_OK : E_WIQ_DB_ALREADY_REGISTERED;
}

WIQRESULT CDBInfo::RemoveSourceListener(IDBCallback* pCallback) {
  return m_SourceListeners.erase(pCallback) != 0 ? S_WIQ_OK : E_WIQ_DB_NOT_REGISTERED;
}

WIQRESULT CDBInfo::AddValueListener(IDBCallback* pCallback) {
  return m_ValueListeners.insert(pCallback).second ? S_WIQ_OK : E_WIQ_DB_ALREADY_REGISTERED;
}

WIQRESULT CDBInfo::RemoveValueListener(IDBCallback* pCallback) {
  return m_ValueListeners.erase(pCallback) != 0 ? S_WIQ_OK : E_WIQ_DB_NOT_REGISTERED;
}

void CDBInfo::SetArbiter(IDBArbiter* pArbiter, uint8_t bReportRefresh) {
  Lock();
  m_pArbiter = pArbiter;
  m_bReportRefresh = bReportRefresh;
  Unlock();
}

void CDBInfo::SetDefaultItem(std::unique_ptr<CDBItem> pItem) {
  Lock();
  m_pDefaultItem = std::move(pItem);
  Unlock();
}

void CDBInfo::NotifyItemsChanged(int32_t nStatus, const CDBItem* pItem,
                                 const CDBTransportData* pChanged) {
  if (m_pArbiter != nullptr) {
    m_pArbiter->Arbitrate(m_Index, this, pChanged, nStatus);
  } else {
    const CDBTransportData* pCandidate = nullptr;
    if (m_Items.size() == 1) pCandidate = &m_Items.begin()->first;
    SelectPreferred(pCandidate, pChanged);
  }
  WalkListeners(m_SourceListeners,
                [&](IDBCallback* p) { p->OnSourceDataItem(m_Index, nStatus, pItem, pChanged); });
  NotifyValueListeners();
}

void CDBInfo::NotifyValueListeners() {
  if (!m_bPending) return;
  m_bPending = 0;
  std::unique_ptr<CDBItem> pCopy;
  if (m_pPreferred != nullptr) pCopy.reset(new CDBItem(*m_pPreferred));
  WIQ_ASSERT(pCopy || m_PreferredChangeStatus == DATABASE::DB_CHANGE_DELETED);
  const int32_t nStatus = m_PreferredChangeStatus;
  const CDBTransportData source(m_PreferredTransport);
  WalkListeners(m_ValueListeners,
                [&](IDBCallback* p) { p->OnDataItem(m_Index, nStatus, pCopy.get(), &source); });
}

void CDBInfo::ForgetPreferred(const CDBItem* pRemoved) {
  if (m_pPreferred != pRemoved) return;
  m_pPreferred = nullptr;
  m_PreferredChangeStatus = DATABASE::DB_CHANGE_DELETED;
  m_bPending = 1;
}
