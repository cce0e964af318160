#include "SortedItems.h"

#include <cstring>

#include "GreatCircle.h"
#include "LocalWaypointSource.h"
#include "Mercator.h"
#include "Waypoint.h"
#include "WaypointGroup.h"
#include "WaypointRoute.h"
#include "WaypointSortParameters.h"

namespace {

inline unsigned char Fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

// Case-insensitive comparison of the first nA bytes of a with the first nB
// of b; a proper prefix comes first.
int CompareFolded(const char* pA, size_t nA, const char* pB, size_t nB) {
  const size_t n = nA < nB ? nA : nB;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char a = Fold((unsigned char)pA[i]);
    const unsigned char b = Fold((unsigned char)pB[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (nA != nB) return nA < nB ? -1 : 1;
  return 0;
}

inline int CompareGUIDs(const WiqGUID& a, const WiqGUID& b) {
  if (a < b) return -1;
  return b < a ? 1 : 0;
}

inline const CWaypoint& AsWaypoint(const CSortedItemEntry& e) {
  return *static_cast<const CWaypoint*>(e.m_pItem);
}

inline int NameOrder(const CSortedItemEntry& a, const CSortedItemEntry& b) {
  return CItemNameSortedEntry::CompareItemNames(a.m_pItem->GetNameString(), a.m_GUID,
                                                b.m_pItem->GetNameString(), b.m_GUID);
}

PACKED_POSITION_STRUCT_T PositionOf(const CWaypointItem* pItem) {
  PACKED_POSITION_STRUCT_T p;
  const CWaypoint* pWaypoint = static_cast<const CWaypoint*>(pItem);
  p.latitude = pWaypoint->GetLatitude();
  p.longitude = pWaypoint->GetLongitude();
  return p;
}

uint32_t RangeFrom(const PACKED_POSITION_STRUCT_T& from, const CWaypointItem* pItem) {
  uint16_t nBearing = 0;
  int32_t nRange = 0;
  RangeBearing(from, PositionOf(pItem), &nBearing, &nRange);
  return (uint32_t)nRange;
}

}  // namespace

bool CItemNameSortedEntry::SplitTrailingNumber(const char* pName, uint32_t* pPrefixLength,
                                               uint32_t* pNumber) {
  size_t nEnd = std::strlen(pName);
  while (nEnd > 0 && !(pName[nEnd - 1] >= '0' && pName[nEnd - 1] <= '9')) --nEnd;
  if (nEnd == 0) return false;
  size_t nStart = nEnd;
  while (nStart > 0 && pName[nStart - 1] >= '0' && pName[nStart - 1] <= '9') --nStart;
  uint32_t nNumber = 0;
  for (size_t i = nStart; i < nEnd; ++i) nNumber = nNumber * 10u + (uint32_t)(pName[i] - '0');
  *pPrefixLength = (uint32_t)nStart;
  *pNumber = nNumber;
  return true;
}

int CItemNameSortedEntry::CompareItemNames(const char* pA, const WiqGUID& guidA, const char* pB,
                                           const WiqGUID& guidB) {
  // The key of a name is (prefix, has a number, number); keys compare
  // lexicographically and the identity breaks ties. Comparing whole texts
  // whenever one name lacks digits would not be transitive ("A9" < "A-1" by
  // number, "A-1" < "A-z" and "A-z" < "A9" by text), and sorted sets need a
  // strict weak ordering.
  uint32_t nPrefixA = 0, nPrefixB = 0, nNumberA = 0, nNumberB = 0;
  const bool bSplitA = SplitTrailingNumber(pA, &nPrefixA, &nNumberA);
  const bool bSplitB = SplitTrailingNumber(pB, &nPrefixB, &nNumberB);
  if (!bSplitA) nPrefixA = (uint32_t)std::strlen(pA);
  if (!bSplitB) nPrefixB = (uint32_t)std::strlen(pB);
  int c = CompareFolded(pA, nPrefixA, pB, nPrefixB);
  if (c != 0) return c;
  if (bSplitA != bSplitB) return bSplitA ? 1 : -1;
  if (bSplitA && nNumberA != nNumberB) return nNumberA < nNumberB ? -1 : 1;
  return guidA < guidB ? -1 : 1;
}

bool CItemNameSortedEntry::Less(const CItemNameSortedEntry& a, const CItemNameSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  return NameOrder(a, b) < 0;
}

bool CWaypointSymbolSortedEntry::Less(const CWaypointSymbolSortedEntry& a,
                                      const CWaypointSymbolSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  const uint8_t sa = AsWaypoint(a).GetSymbol(), sb = AsWaypoint(b).GetSymbol();
  if (sa != sb) return sa < sb;
  return NameOrder(a, b) < 0;
}

bool CWaypointDateSortedEntry::Less(const CWaypointDateSortedEntry& a,
                                    const CWaypointDateSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  const CWaypoint& wa = AsWaypoint(a);
  const CWaypoint& wb = AsWaypoint(b);
  if (wa.GetDate() != wb.GetDate()) return wa.GetDate() > wb.GetDate();
  if (wa.GetTime() != wb.GetTime()) return wa.GetTime() > wb.GetTime();
  return NameOrder(a, b) < 0;
}

bool CWaypointCommentSortedEntry::Less(const CWaypointCommentSortedEntry& a,
                                       const CWaypointCommentSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  const char* pA = a.m_pItem->GetCommentString();
  const char* pB = b.m_pItem->GetCommentString();
  const int c = CompareFolded(pA, std::strlen(pA), pB, std::strlen(pB));
  if (c != 0) return c < 0;
  return NameOrder(a, b) < 0;
}

bool CWaypointDepthSortedEntry::Less(const CWaypointDepthSortedEntry& a,
                                     const CWaypointDepthSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  const uint32_t da = (uint32_t)AsWaypoint(a).GetDepth();
  const uint32_t db = (uint32_t)AsWaypoint(b).GetDepth();
  if (da != db) return da < db;
  return NameOrder(a, b) < 0;
}

bool CRouteNameSortedEntry::Less(const CRouteNameSortedEntry& a, const CRouteNameSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  const bool bActiveA = static_cast<const CWaypointRoute*>(a.m_pItem)->IsActive();
  const bool bActiveB = static_cast<const CWaypointRoute*>(b.m_pItem)->IsActive();
  if (bActiveA != bActiveB) return bActiveA;
  return NameOrder(a, b) < 0;
}

bool CWaypointRangeSortedEntry::Less(const CWaypointRangeSortedEntry& a,
                                     const CWaypointRangeSortedEntry& b) {
  if (a.m_nRange != b.m_nRange) return a.m_nRange < b.m_nRange;
  return a.m_GUID < b.m_GUID;
}

bool CWaypointByGroupSortedEntry::Less(const CWaypointByGroupSortedEntry& a,
                                       const CWaypointByGroupSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  if (a.m_bUngrouped != b.m_bUngrouped) return a.m_bUngrouped;
  if (!a.m_bUngrouped && a.m_GroupGUID != b.m_GroupGUID)
    return CompareItemNames(a.m_GroupName, a.m_GroupGUID, b.m_GroupName, b.m_GroupGUID) < 0;
  return NameOrder(a, b) < 0;
}

// ------------------------------------------------------------- range views

void CWaypointRangeSortedItems::Add(const WiqGUID& guid, CWaypointItem* pItem) {
  Insert(CWaypointRangeSortedEntry(guid, pItem, RangeFrom(m_Reference, pItem)));
}

void CWaypointRangeSortedItems::Clear(const CWaypointSortParameters* pParameters) {
  TSortedItems<CWaypointRangeSortedEntry>::Clear(pParameters);
  m_Reference.latitude = 0;
  m_Reference.longitude = 0;
  PACKED_POSITION_STRUCT_T own;
  if (m_pSource != nullptr && m_pSource->GetPosition(&own) == S_WIQ_OK) m_Reference = own;
}

WIQRESULT CWaypointRangeSortedItems::Find(const WiqGUID& guid, CWaypointItem* pItem) {
  (void)pItem;
  return FindByIdentity(guid);
}

void CWaypointRangeFromOtherSortedItems::Clear(const CWaypointSortParameters* pParameters) {
  TSortedItems<CWaypointRangeSortedEntry>::Clear(pParameters);
  m_Reference.latitude = 0;
  m_Reference.longitude = 0;
  MM_POSITION_STRUCT_T reference;
  if (pParameters != nullptr && pParameters->GetReferencePosition(&reference) == S_WIQ_OK)
    MercatorToLatLon(reference.y, reference.x, &m_Reference.latitude, &m_Reference.longitude);
}

// ------------------------------------------------------------- group view

void CWaypointByGroupSortedItems::Add(const WiqGUID& guid, CWaypointItem* pItem) {
  CWaypointByGroupSortedEntry entry(guid, pItem);
  WiqGUID group;
  CWaypointGroup groupItem;
  if (static_cast<const CWaypoint*>(pItem)->GetGroup(&group) == S_WIQ_OK &&
      m_pSource->GetGroup(group, &groupItem) == S_WIQ_OK) {
    std::strncpy(entry.m_GroupName, groupItem.GetNameString(), sizeof(entry.m_GroupName) - 1);
    entry.m_GroupName[sizeof(entry.m_GroupName) - 1] = '\0';
    entry.m_GroupGUID = group;
    entry.m_bUngrouped = false;
  }
  Insert(entry);
}

WIQRESULT CWaypointByGroupSortedItems::Find(const WiqGUID& guid, CWaypointItem* pItem) {
  (void)pItem;
  return FindByIdentity(guid);
}
