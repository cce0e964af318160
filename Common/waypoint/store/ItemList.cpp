#include "ItemList.h"

#include <algorithm>
#include <cstring>

#include "GUIDList.h"
#include "LocalWaypointSource.h"
#include "WaypointFilter.h"
#include "WaypointGUIDSource.h"
#include "WaypointSortParameters.h"

namespace {

bool MatchesFilter(const CWaypointItem* pItem, const void* pFilter) {
  return static_cast<const CWaypointFilter*>(pFilter)->Matches(
      *static_cast<const CWaypoint*>(pItem));
}

}  // namespace

CItemList::CItemList(uint32_t nCapacity, int32_t nListKind, CLocalWaypointSource* pSource)
    : m_pSource(pSource), m_nListKind(nListKind), m_nCapacity(nCapacity) {
  m_NameIndex.reserve(nCapacity + 2);
  m_Index.reserve(nCapacity + 2);
}

CItemList::~CItemList() { ClearList(); }

CLocalWaypointItem* CItemList::Find(const WiqGUID& guid) const {
  auto it = m_Index.find(guid);
  return it == m_Index.end() ? nullptr : it->second;
}

void CItemList::Post(const WiqGUID& guid, int32_t nChange) {
  m_pSource->PostItemChange(m_nListKind, guid, nChange);
}

WIQRESULT CItemList::GetItem(const WiqGUID& guid, CWaypointItem* pOut) {
  CLocalWaypointItem* pItem = Find(guid);
  if (pItem == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  pItem->OnGet();
  pOut->Copy(*pItem->GetWaypointItem());
  return S_WIQ_OK;
}

WIQRESULT CItemList::LockItem(const WiqGUID& guid, CWaypointItem* pOut, uint32_t nKey) {
  CLocalWaypointItem* pItem = Find(guid);
  if (pItem == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  if (pItem->IsLocked()) return E_WIQ_ITEM_CHECKED_OUT;
  pItem->Lock(nKey);
  pItem->OnGet();
  pOut->Copy(*pItem->GetWaypointItem());
  return S_WIQ_OK;
}

WIQRESULT CItemList::UpdateItem(const CWaypointItem& item, uint32_t nKey) {
  const WiqGUID guid = item.GetGUID();
  ITEM_MAP_T::iterator it = m_Items.find(guid);
  if (it == m_Items.end()) return E_WIQ_ITEM_NOT_FOUND;
  WIQRESULT r = it->second->CheckKey(nKey);
  if (r != S_WIQ_OK) return r;
  std::unique_ptr<CLocalWaypointItem> pCandidate = CreateItem(item);
  r = pCandidate->OnModify(*it->second);
  if (r != S_WIQ_OK) return r;
  // The hook may have changed the list (a route point deleted), but never
  // this item: look it up again before replacing it.
  it = m_Items.find(guid);
  if (it == m_Items.end()) return E_WIQ_ITEM_NOT_FOUND;
  CWaypointItem* pOld = it->second->GetWaypointItem();
  CWaypointItem* pNew = pCandidate->GetWaypointItem();
  // Each view moves the entry, or keeps it in place when nothing it sorts
  // by changed (a check-in that only changes memberships, say).
  for (auto& kv : m_MaintainedViews)
    if (kv.second.bInUse) kv.second.pView->Replace(guid, pOld, pNew);
  const bool bRenamed = std::strcmp(pOld->GetNameString(), pNew->GetNameString()) != 0;
  if (bRenamed) UnindexName(pOld);
  it->second = std::move(pCandidate);
  m_Index[guid] = it->second.get();
  if (bRenamed) IndexName(pNew);
  Post(guid, ITEM_MODIFIED);
  return S_WIQ_OK;
}

WIQRESULT CItemList::UnlockItem(const WiqGUID& guid) {
  CLocalWaypointItem* pItem = Find(guid);
  if (pItem == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  if (!pItem->IsLocked()) return E_WIQ_ITEM_NOT_CHECKED_OUT;
  pItem->Unlock();
  Post(guid, ITEM_UNLOCKED);
  return S_WIQ_OK;
}

WIQRESULT CItemList::AddItem(const CWaypointItem& item, bool bOverCapacity) {
  const uint32_t nLimit = m_nCapacity + (bOverCapacity ? 1u : 0u);
  if (m_Items.size() >= nLimit) return E_WIQ_LIST_FULL;
  const WiqGUID guid = item.GetGUID();
  if (m_Index.count(guid) != 0) return E_WIQ_ITEM_EXISTS;
  std::unique_ptr<CLocalWaypointItem> pCandidate = CreateItem(item);
  const WIQRESULT r = pCandidate->OnAdd();
  if (r != S_WIQ_OK) return r;
  CWaypointItem* pPart = pCandidate->GetWaypointItem();
  m_Index[guid] = pCandidate.get();
  m_Items.emplace(guid, std::move(pCandidate));
  IndexName(pPart);
  AddToViews(guid, pPart);
  Post(guid, ITEM_ADDED);
  return S_WIQ_OK;
}

WIQRESULT CItemList::CanDeleteItem(const WiqGUID& guid) {
  CLocalWaypointItem* pItem = Find(guid);
  if (pItem == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  if (pItem->IsLocked()) return E_WIQ_ITEM_CHECKED_OUT;
  return pItem->CanDelete();
}

WIQRESULT CItemList::DeleteItem(const WiqGUID& guid) {
  CLocalWaypointItem* pItem = Find(guid);
  if (pItem == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  if (pItem->IsLocked()) return E_WIQ_ITEM_CHECKED_OUT;
  const WIQRESULT r = pItem->OnDelete();
  if (r != S_WIQ_OK) return r;
  ITEM_MAP_T::iterator it = m_Items.find(guid);
  if (it == m_Items.end()) return E_WIQ_ITEM_NOT_FOUND;
  RemoveFromViews(guid, it->second->GetWaypointItem());
  UnindexName(it->second->GetWaypointItem());
  m_Index.erase(guid);
  m_Items.erase(it);
  Post(guid, ITEM_DELETED);
  return S_WIQ_OK;
}

WIQRESULT CItemList::TouchItem(const WiqGUID& guid) {
  CLocalWaypointItem* pItem = Find(guid);
  if (pItem == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  if (pItem->IsLocked()) return E_WIQ_ITEM_CHECKED_OUT;
  Post(guid, ITEM_MODIFIED);
  return S_WIQ_OK;
}

bool CItemList::FOLDED_NAME_T::operator==(const FOLDED_NAME_T& o) const {
  return std::strcmp(text, o.text) == 0;
}

size_t CItemList::FOLDED_NAME_HASH_T::operator()(const FOLDED_NAME_T& name) const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (const char* p = name.text; *p != '\0'; ++p) h = (h ^ (uint8_t)*p) * 1099511628211ull;
  return (size_t)h;
}

CItemList::FOLDED_NAME_T CItemList::FoldedName(const char* pName) {
  FOLDED_NAME_T folded;
  size_t n = 0;
  if (pName != nullptr) {
    for (; n < CWaypointItem::MAX_NAME_LENGTH && pName[n] != '\0'; ++n) {
      const char c = pName[n];
      folded.text[n] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
  }
  folded.text[n] = '\0';
  return folded;
}

WIQRESULT CItemList::FindOtherByName(const char* pName, const WiqGUID& own, WiqGUID* pOut) const {
  // A name longer than any stored one matches none.
  if (pName != nullptr && std::strlen(pName) > CWaypointItem::MAX_NAME_LENGTH)
    return E_WIQ_ITEM_NOT_FOUND;
  auto it = m_NameIndex.find(FoldedName(pName));
  if (it == m_NameIndex.end()) return E_WIQ_ITEM_NOT_FOUND;
  const NAME_HOLDERS_T& holders = it->second;
  if (holders.first != own) {
    *pOut = holders.first;
    return S_WIQ_OK;
  }
  if (holders.rest.empty()) return E_WIQ_ITEM_NOT_FOUND;
  *pOut = holders.rest.front();
  return S_WIQ_OK;
}

WIQRESULT CItemList::FindByName(const char* pName, WiqGUID* pOut) const {
  if (pName != nullptr && std::strlen(pName) > CWaypointItem::MAX_NAME_LENGTH)
    return E_WIQ_ITEM_NOT_FOUND;
  auto it = m_NameIndex.find(FoldedName(pName));
  if (it == m_NameIndex.end()) return E_WIQ_ITEM_NOT_FOUND;
  *pOut = it->second.first;
  return S_WIQ_OK;
}

void CItemList::IndexName(const CWaypointItem* pItem) {
  const WiqGUID guid = pItem->GetGUID();
  auto inserted = m_NameIndex.try_emplace(FoldedName(pItem->GetNameString()));
  NAME_HOLDERS_T& holders = inserted.first->second;
  if (inserted.second) {
    holders.first = guid;
    return;
  }
  if (guid == holders.first) return;
  WiqGUID later = guid;
  if (guid < holders.first) {
    later = holders.first;
    holders.first = guid;
  }
  std::vector<WiqGUID>::iterator at =
      std::lower_bound(holders.rest.begin(), holders.rest.end(), later);
  if (at == holders.rest.end() || !(*at == later)) holders.rest.insert(at, later);
}

void CItemList::UnindexName(const CWaypointItem* pItem) {
  auto it = m_NameIndex.find(FoldedName(pItem->GetNameString()));
  if (it == m_NameIndex.end()) return;
  NAME_HOLDERS_T& holders = it->second;
  const WiqGUID guid = pItem->GetGUID();
  if (guid == holders.first) {
    if (holders.rest.empty()) {
      m_NameIndex.erase(it);
      return;
    }
    holders.first = holders.rest.front();
    holders.rest.erase(holders.rest.begin());
    return;
  }
  std::vector<WiqGUID>::iterator at =
      std::lower_bound(holders.rest.begin(), holders.rest.end(), guid);
  if (at != holders.rest.end() && *at == guid) holders.rest.erase(at);
}

void CItemList::BeginUpdate() {
  if (m_nUpdateNesting++ == 0) m_pSource->PostBatch(m_nListKind, LIST_BEGIN_UPDATE);
}

void CItemList::EndUpdate() {
  if (m_nUpdateNesting == 0) return;
  if (--m_nUpdateNesting == 0) m_pSource->PostBatch(m_nListKind, LIST_END_UPDATE);
}

void CItemList::CloseAllUpdates() {
  if (m_nUpdateNesting == 0) return;
  m_nUpdateNesting = 0;
  m_pSource->PostBatch(m_nListKind, LIST_END_UPDATE);
}

WIQRESULT CItemList::AddMaintainedView(int32_t nSortKey, ISortedItems* pView) {
  if (m_MaintainedViews.count(nSortKey) == 0 && m_OnDemandViews.count(nSortKey) == 0) {
    m_MaintainedViews[nSortKey].pView.reset(pView);
  } else {
    delete pView;
  }
  return S_WIQ_OK;
}

WIQRESULT CItemList::AddOnDemandView(int32_t nSortKey, ISortedItems* pView) {
  if (m_MaintainedViews.count(nSortKey) == 0 && m_OnDemandViews.count(nSortKey) == 0)
    m_OnDemandViews[nSortKey].reset(pView);
  else
    delete pView;
  return S_WIQ_OK;
}

WIQRESULT CItemList::RegisterCallback(IWaypointItemChange* pCallback) {
  if (pCallback != nullptr) m_Callbacks.Register(pCallback);
  return S_WIQ_OK;
}

WIQRESULT CItemList::UnregisterCallback(IWaypointItemChange* pCallback) {
  m_Callbacks.Unregister(pCallback);
  return S_WIQ_OK;
}

template <class F>
void CItemList::ForEachListener(F fCall) {
  // Deliveries come one at a time from the change task; should one ever
  // come from inside another, it walks a snapshot of its own.
  std::vector<IWaypointItemChange*> own;
  std::vector<IWaypointItemChange*>* pListeners = &own;
  uint64_t nVersion = 0;  // no version: every listener is asked about
  if (!m_bDelivering) {
    m_Callbacks.RefreshSnapshot(&m_Snapshot, &m_nSnapshotVersion);
    pListeners = &m_Snapshot;
    nVersion = m_nSnapshotVersion;
  } else {
    own = m_Callbacks.Snapshot();
  }
  if (pListeners->empty()) return;
  const bool bOuter = !m_bDelivering;
  m_bDelivering = true;
  // While the set's version is the snapshot's, every listener of the
  // snapshot is still registered; once it changed (a listener registered or
  // unregistered one), each is asked about before its call.
  for (size_t i = 0; i < pListeners->size(); ++i) {
    IWaypointItemChange* pListener = (*pListeners)[i];
    if (m_Callbacks.GetVersion() != nVersion && !m_Callbacks.IsRegistered(pListener)) continue;
    fCall(pListener);
  }
  if (bOuter) m_bDelivering = false;
}

void CItemList::NotifyItemChange(const WiqGUID& guid, int32_t nChange) {
  ForEachListener([&](IWaypointItemChange* p) { p->OnItemChanged(guid, nChange); });
}

void CItemList::NotifyListEvent(int32_t nEvent) {
  ForEachListener([&](IWaypointItemChange* p) { p->OnListEvent(nEvent); });
}

void CItemList::AddToViews(const WiqGUID& guid, CWaypointItem* pItem) {
  for (auto& kv : m_MaintainedViews)
    if (kv.second.bInUse) kv.second.pView->Add(guid, pItem);
}

void CItemList::RemoveFromViews(const WiqGUID& guid, CWaypointItem* pItem) {
  for (auto& kv : m_MaintainedViews)
    if (kv.second.bInUse) kv.second.pView->Remove(guid, pItem);
}

void CItemList::ClearList() {
  CWaypointSortParameters defaults;
  // An emptied list is mostly refilled in bulk (an archive's load): its
  // views rest until a query asks for them again and are then filled once,
  // rather than kept current through every add and check-in of the load.
  for (auto& kv : m_MaintainedViews) {
    kv.second.pView->Clear(&defaults);
    kv.second.bInUse = false;
  }
  for (auto& kv : m_OnDemandViews) kv.second->Clear(&defaults);
  m_NameIndex.clear();
  m_Index.clear();
  m_Items.clear();
}

// ------------------------------------------------------------------ pages

WIQRESULT CItemList::GetSortedGUIDList(CWaypointSortParameters* pParameters, CGUIDList* pOut) {
  pOut->Clear();
  if (m_Items.empty()) return S_WIQ_OK;
  const int32_t nKey = pParameters->GetSortKey();
  std::map<int32_t, MAINTAINED_VIEW_T>::iterator maintained = m_MaintainedViews.find(nKey);
  if (maintained != m_MaintainedViews.end()) {
    ISortedItems* pView = maintained->second.pView.get();
    if (!maintained->second.bInUse) {
      for (ITEM_MAP_T::value_type& kv : m_Items) pView->Add(kv.first, kv.second->GetWaypointItem());
      maintained->second.bInUse = true;
    }
    return FillPage(pView, pParameters, pOut);
  }
  std::map<int32_t, std::unique_ptr<ISortedItems>>::iterator it = m_OnDemandViews.find(nKey);
  if (it != m_OnDemandViews.end()) return RebuildAndFill(it->second.get(), pParameters, pOut);
  return E_WIQ_NO_SUCH_SORT;
}

WIQRESULT CItemList::FillPage(ISortedItems* pView, CWaypointSortParameters* pParameters,
                              CGUIDList* pOut) {
  return WalkPage(pView, pParameters, pOut, nullptr, nullptr);
}

WIQRESULT CItemList::RebuildAndFill(ISortedItems* pView, CWaypointSortParameters* pParameters,
                                    CGUIDList* pOut) {
  (void)pView;
  (void)pParameters;
  pOut->Clear();
  return S_WIQ_OK;
}

WIQRESULT CItemList::WalkPage(ISortedItems* pView, CWaypointSortParameters* pParameters,
                              CGUIDList* pOut, bool (*pMatch)(const CWaypointItem*, const void*),
                              const void* pContext) {
  pOut->Clear();
  if (pView->GetCount() == 0) return S_WIQ_OK;
  // Counts are unsigned: a negative count takes every entry on its side.
  uint32_t nBefore = (uint32_t)pParameters->GetCountBefore();
  uint32_t nAfter = (uint32_t)pParameters->GetCountAfter();
  WiqGUID start;
  CWaypointItem* pStart = nullptr;
  switch (pParameters->GetMode()) {
    case SORT_FROM_FIRST:
      nBefore = 0;
      pView->GetFirst(&start, &pStart);
      break;
    case SORT_AROUND_REFERENCE: {
      const WiqGUID reference = pParameters->GetReferenceGUID();
      CLocalWaypointItem* pReference = Find(reference);
      // A reference that is not stored, or not in this view (an on-demand
      // view refilled through a filter that rejects it), has no position:
      // the page then starts at the first entry.
      if (pReference != nullptr &&
          pView->Find(reference, pReference->GetWaypointItem()) == S_WIQ_OK) {
        start = reference;
        pStart = pReference->GetWaypointItem();
      } else {
        nAfter = nBefore + nAfter;  // wraps as unsigned, as a negative count would
        if (nAfter < nBefore) nAfter = UINT32_MAX;
        nBefore = 0;
        pView->GetFirst(&start, &pStart);
      }
      break;
    }
    case SORT_FROM_LAST:
      nAfter = 0;
      pView->GetLast(&start, &pStart);
      break;
    default:
      return E_WIQ_INVALIDARG;
  }
  // A start that does not match leaves its place to one more match on the
  // side the page grows towards; from the last entry that is before it, or
  // the page would hold one match fewer than an unfiltered page.
  uint32_t& nGrow = pParameters->GetMode() == SORT_FROM_LAST ? nBefore : nAfter;
  if (pMatch == nullptr || pMatch(pStart, pContext))
    pOut->AddTail(start);
  else if (nGrow != UINT32_MAX)
    ++nGrow;
  WiqGUID guid;
  CWaypointItem* pItem = nullptr;
  for (uint32_t n = 0; n < nBefore && pView->GetPrevious(&guid, &pItem) == S_WIQ_OK;) {
    if (pMatch != nullptr && !pMatch(pItem, pContext)) continue;
    pOut->AddHead(guid);
    ++n;
  }
  pView->Find(start, pStart);
  for (uint32_t n = 0; n < nAfter && pView->GetNext(&guid, &pItem) == S_WIQ_OK;) {
    if (pMatch != nullptr && !pMatch(pItem, pContext)) continue;
    pOut->AddTail(guid);
    ++n;
  }
  return S_WIQ_OK;
}

// ------------------------------------------------------------- waypoints

CWPItemList::CWPItemList(CLocalWaypointSource* pSource)
    : CItemList(CLocalWaypointSource::MAX_WAYPOINTS, LIST_KIND_WAYPOINTS, pSource) {}

CWPItemList::~CWPItemList() = default;

std::unique_ptr<CLocalWaypointItem> CWPItemList::CreateItem(const CWaypointItem& item) {
  return std::unique_ptr<CLocalWaypointItem>(
      new CLocalWaypoint(static_cast<const CWaypoint&>(item), m_pSource));
}

WIQRESULT CWPItemList::GetItem(const WiqGUID& guid, CWaypointItem* pOut) {
  const WIQRESULT r = CItemList::GetItem(guid, pOut);
  if (r == S_WIQ_OK) return r;
  std::map<WiqGUID, std::unique_ptr<CWaypoint>>::iterator it = m_Temporary.find(guid);
  if (it == m_Temporary.end()) return r;
  pOut->Copy(*it->second);
  return S_WIQ_OK;
}

const CWaypoint* CWPItemList::FindWaypoint(const WiqGUID& guid) const {
  const CLocalWaypointItem* pItem = Find(guid);
  if (pItem != nullptr) return static_cast<const CLocalWaypoint*>(pItem);
  std::map<WiqGUID, std::unique_ptr<CWaypoint>>::const_iterator it = m_Temporary.find(guid);
  return it == m_Temporary.end() ? nullptr : it->second.get();
}

WIQRESULT CWPItemList::GetSortedGUIDList(CWaypointSortParameters* pParameters, CGUIDList* pOut) {
  const WIQRESULT r = CItemList::GetSortedGUIDList(pParameters, pOut);
  if (r != S_WIQ_OK || pParameters->GetIncludeTemporary() != 1) return r;
  const CWaypointFilter* pFilter = pParameters->GetFilter();
  for (auto& kv : m_Temporary)
    if (pFilter == nullptr || pFilter->Matches(*kv.second)) pOut->AddTail(kv.first);
  return r;
}

WIQRESULT CWPItemList::FillPage(ISortedItems* pView, CWaypointSortParameters* pParameters,
                                CGUIDList* pOut) {
  return FillFilteredPage(pView, pParameters, pOut, true);
}

WIQRESULT CWPItemList::FillFilteredPage(ISortedItems* pView, CWaypointSortParameters* pParameters,
                                        CGUIDList* pOut, bool bApplyFilter) {
  const CWaypointFilter* pFilter = bApplyFilter ? pParameters->GetFilter() : nullptr;
  if (pFilter == nullptr) return WalkPage(pView, pParameters, pOut, nullptr, nullptr);
  return WalkPage(pView, pParameters, pOut, MatchesFilter, pFilter);
}

WIQRESULT CWPItemList::RebuildAndFill(ISortedItems* pView, CWaypointSortParameters* pParameters,
                                      CGUIDList* pOut) {
  pOut->Clear();
  pView->Clear(pParameters);
  const CWaypointFilter* pFilter = pParameters->GetFilter();
  for (ITEM_MAP_T::value_type& kv : m_Items) {
    CWaypoint* pWaypoint = static_cast<CLocalWaypoint*>(kv.second.get());
    if (pFilter == nullptr || pFilter->Matches(*pWaypoint)) pView->Add(kv.first, pWaypoint);
  }
  if (pView->GetCount() == 0) return S_WIQ_OK;
  return FillFilteredPage(pView, pParameters, pOut, false);
}

void CWPItemList::ClearTemporaryWaypoints() {
  for (auto& kv : m_Temporary) Post(kv.first, ITEM_DELETED);
  m_Temporary.clear();
}

void CWPItemList::AddTemporaryWaypoint(const CWaypoint& waypoint) {
  const WiqGUID guid = waypoint.GetGUID();
  if (m_Temporary.count(guid) == 0) {
    std::unique_ptr<CWaypoint> pCopy(new CWaypoint(waypoint));
    pCopy->SetTemporary();
    m_Temporary.emplace(guid, std::move(pCopy));
  }
  Post(guid, ITEM_ADDED);
}

void CWPItemList::SetTemporaryWaypoint(CWaypoint& waypoint, WiqGUID* pOut) {
  if (m_Temporary.size() == 1) {
    CWaypoint& kept = *m_Temporary.begin()->second;
    const WiqGUID guid = kept.GetGUID();
    kept.Copy(waypoint);
    kept.SetGUID(guid);
    if (pOut != nullptr) *pOut = guid;
    Post(guid, ITEM_MODIFIED);
    return;
  }
  ClearTemporaryWaypoints();
  const WiqGUID guid = NewWaypointGUID();
  waypoint.SetGUID(guid);
  if (pOut != nullptr) *pOut = guid;
  AddTemporaryWaypoint(waypoint);
}

// ---------------------------------------------------------------- routes

CRouteItemList::CRouteItemList(CLocalWaypointSource* pSource)
    : CItemList(CLocalWaypointSource::MAX_ROUTES, LIST_KIND_ROUTES, pSource) {}

CRouteItemList::~CRouteItemList() = default;

std::unique_ptr<CLocalWaypointItem> CRouteItemList::CreateItem(const CWaypointItem& item) {
  return std::unique_ptr<CLocalWaypointItem>(
      new CLocalWaypointRoute(static_cast<const CWaypointRoute&>(item), m_pSource));
}

WIQRESULT CRouteItemList::GetItem(const WiqGUID& guid, CWaypointItem* pOut) {
  const WIQRESULT r = CItemList::GetItem(guid, pOut);
  if (r == S_WIQ_OK || m_pTemporary == nullptr || !(m_pTemporary->GetGUID() == guid)) return r;
  m_pTemporary->OnGet();
  pOut->Copy(*m_pTemporary);
  return S_WIQ_OK;
}

WIQRESULT CRouteItemList::GetSortedGUIDList(CWaypointSortParameters* pParameters, CGUIDList* pOut) {
  const WIQRESULT r = CItemList::GetSortedGUIDList(pParameters, pOut);
  if (r == S_WIQ_OK && pParameters->GetIncludeTemporary() == 1 && m_pTemporary != nullptr)
    pOut->AddTail(m_pTemporary->GetGUID());
  return r;
}

void CRouteItemList::ClearActiveFlag(const WiqGUID& guid) {
  CLocalWaypointItem* pItem = Find(guid);
  if (pItem == nullptr) return;
  ChangeInPlace(pItem,
                [](CLocalWaypointItem* p) { static_cast<CLocalWaypointRoute*>(p)->ClearActive(); });
}

void CRouteItemList::SetTemporaryRoute(const CWaypointRoute& route) {
  ClearTemporaryRoute();
  m_pTemporary.reset(new CLocalWaypointRoute(route, m_pSource));
  m_pTemporary->SetTemporary();
  Post(m_pTemporary->GetGUID(), ITEM_ADDED);
}

void CRouteItemList::ClearTemporaryRoute() {
  if (m_pTemporary == nullptr) return;
  Post(m_pTemporary->GetGUID(), ITEM_DELETED);
  m_pTemporary.reset();
}

// ---------------------------------------------------------------- groups

CGroupItemList::CGroupItemList(CLocalWaypointSource* pSource)
    : CItemList(CLocalWaypointSource::MAX_GROUPS, LIST_KIND_GROUPS, pSource) {}

CGroupItemList::~CGroupItemList() = default;

std::unique_ptr<CLocalWaypointItem> CGroupItemList::CreateItem(const CWaypointItem& item) {
  return std::unique_ptr<CLocalWaypointItem>(
      new CLocalWaypointGroup(static_cast<const CWaypointGroup&>(item), m_pSource));
}
