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

inline int NameOrder(const CItemNameSortedEntry& a, const CItemNameSortedEntry& b) {
  return CItemNameSortedEntry::CompareNameKeys(a.m_Key, a.m_GUID, b.m_Key, b.m_GUID);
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

void CItemNameSortedEntry::MakeNameKey(const char* pName, NAME_KEY_T* pOut) {
  uint32_t nPrefix = 0, nNumber = 0;
  pOut->bNumber = SplitTrailingNumber(pName, &nPrefix, &nNumber);
  if (!pOut->bNumber) nPrefix = (uint32_t)std::strlen(pName);
  if (nPrefix > NAME_KEY_MAX_LENGTH) nPrefix = NAME_KEY_MAX_LENGTH;
  for (uint32_t i = 0; i < nPrefix; ++i) pOut->text[i] = (char)Fold((unsigned char)pName[i]);
  pOut->text[nPrefix] = '\0';
  pOut->nLength = (uint8_t)nPrefix;
  pOut->nNumber = pOut->bNumber ? nNumber : 0;
}

int CItemNameSortedEntry::CompareNameKeys(const NAME_KEY_T& a, const WiqGUID& guidA,
                                          const NAME_KEY_T& b, const WiqGUID& guidB) {
  // Keys compare lexicographically by (prefix, has a number, number) and the
  // identity breaks ties. Comparing whole texts whenever one name lacks
  // digits would not be transitive ("A9" < "A-1" by number, "A-1" < "A-z"
  // and "A-z" < "A9" by text), and sorted sets need a strict weak ordering.
  const size_t n = a.nLength < b.nLength ? a.nLength : b.nLength;
  const int c = std::memcmp(a.text, b.text, n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.nLength != b.nLength) return a.nLength < b.nLength ? -1 : 1;
  if (a.bNumber != b.bNumber) return a.bNumber ? 1 : -1;
  if (a.bNumber && a.nNumber != b.nNumber) return a.nNumber < b.nNumber ? -1 : 1;
  return guidA < guidB ? -1 : 1;
}

int CItemNameSortedEntry::CompareItemNames(const char* pA, const WiqGUID& guidA, const char* pB,
                                           const WiqGUID& guidB) {
  NAME_KEY_T a, b;
  MakeNameKey(pA, &a);
  MakeNameKey(pB, &b);
  return CompareNameKeys(a, guidA, b, guidB);
}

CItemNameSortedEntry::CItemNameSortedEntry(const WiqGUID& guid, CWaypointItem* pItem)
    : CSortedItemEntry(guid, pItem) {
  MakeNameKey(pItem != nullptr ? pItem->GetNameString() : "", &m_Key);
}

bool CItemNameSortedEntry::Less(const CItemNameSortedEntry& a, const CItemNameSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  return NameOrder(a, b) < 0;
}

bool CItemNameSortedEntry::SameOrder(const CItemNameSortedEntry& a, const CItemNameSortedEntry& b) {
  return a.m_Key.nLength == b.m_Key.nLength && a.m_Key.bNumber == b.m_Key.bNumber &&
         a.m_Key.nNumber == b.m_Key.nNumber &&
         std::memcmp(a.m_Key.text, b.m_Key.text, a.m_Key.nLength) == 0;
}

CWaypointSymbolSortedEntry::CWaypointSymbolSortedEntry(const WiqGUID& guid, CWaypointItem* pItem)
    : CItemNameSortedEntry(guid, pItem), m_nSymbol(AsWaypoint(*this).GetSymbol()) {}

bool CWaypointSymbolSortedEntry::Less(const CWaypointSymbolSortedEntry& a,
                                      const CWaypointSymbolSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  if (a.m_nSymbol != b.m_nSymbol) return a.m_nSymbol < b.m_nSymbol;
  return NameOrder(a, b) < 0;
}

bool CWaypointSymbolSortedEntry::SameOrder(const CWaypointSymbolSortedEntry& a,
                                           const CWaypointSymbolSortedEntry& b) {
  return a.m_nSymbol == b.m_nSymbol && CItemNameSortedEntry::SameOrder(a, b);
}

CWaypointDateSortedEntry::CWaypointDateSortedEntry(const WiqGUID& guid, CWaypointItem* pItem)
    : CItemNameSortedEntry(guid, pItem),
      m_nDate(AsWaypoint(*this).GetDate()),
      m_nTime(AsWaypoint(*this).GetTime()) {}

bool CWaypointDateSortedEntry::Less(const CWaypointDateSortedEntry& a,
                                    const CWaypointDateSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  if (a.m_nDate != b.m_nDate) return a.m_nDate > b.m_nDate;
  if (a.m_nTime != b.m_nTime) return a.m_nTime > b.m_nTime;
  return NameOrder(a, b) < 0;
}

bool CWaypointDateSortedEntry::SameOrder(const CWaypointDateSortedEntry& a,
                                         const CWaypointDateSortedEntry& b) {
  return a.m_nDate == b.m_nDate && a.m_nTime == b.m_nTime && CItemNameSortedEntry::SameOrder(a, b);
}

CWaypointCommentSortedEntry::CWaypointCommentSortedEntry(const WiqGUID& guid, CWaypointItem* pItem)
    : CItemNameSortedEntry(guid, pItem) {
  const char* pComment = pItem != nullptr ? pItem->GetCommentString() : "";
  size_t n = 0;
  for (; n < sizeof(m_Comment) - 1 && pComment[n] != '\0'; ++n)
    m_Comment[n] = (char)Fold((unsigned char)pComment[n]);
  m_Comment[n] = '\0';
  m_nCommentLength = (uint8_t)n;
}

bool CWaypointCommentSortedEntry::Less(const CWaypointCommentSortedEntry& a,
                                       const CWaypointCommentSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  const int c = CompareFolded(a.m_Comment, a.m_nCommentLength, b.m_Comment, b.m_nCommentLength);
  if (c != 0) return c < 0;
  return NameOrder(a, b) < 0;
}

bool CWaypointCommentSortedEntry::SameOrder(const CWaypointCommentSortedEntry& a,
                                            const CWaypointCommentSortedEntry& b) {
  return a.m_nCommentLength == b.m_nCommentLength &&
         std::memcmp(a.m_Comment, b.m_Comment, a.m_nCommentLength) == 0 &&
         CItemNameSortedEntry::SameOrder(a, b);
}

CWaypointDepthSortedEntry::CWaypointDepthSortedEntry(const WiqGUID& guid, CWaypointItem* pItem)
    : CItemNameSortedEntry(guid, pItem), m_nDepth((uint32_t)AsWaypoint(*this).GetDepth()) {}

bool CWaypointDepthSortedEntry::Less(const CWaypointDepthSortedEntry& a,
                                     const CWaypointDepthSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  if (a.m_nDepth != b.m_nDepth) return a.m_nDepth < b.m_nDepth;
  return NameOrder(a, b) < 0;
}

bool CWaypointDepthSortedEntry::SameOrder(const CWaypointDepthSortedEntry& a,
                                          const CWaypointDepthSortedEntry& b) {
  return a.m_nDepth == b.m_nDepth && CItemNameSortedEntry::SameOrder(a, b);
}

CRouteNameSortedEntry::CRouteNameSortedEntry(const WiqGUID& guid, CWaypointItem* pItem)
    : CItemNameSortedEntry(guid, pItem),
      m_bActive(pItem != nullptr && static_cast<const CWaypointRoute*>(pItem)->IsActive()) {}

bool CRouteNameSortedEntry::Less(const CRouteNameSortedEntry& a, const CRouteNameSortedEntry& b) {
  if (a.m_GUID == b.m_GUID) return false;
  if (a.m_bActive != b.m_bActive) return a.m_bActive;
  return NameOrder(a, b) < 0;
}

bool CRouteNameSortedEntry::SameOrder(const CRouteNameSortedEntry& a,
                                      const CRouteNameSortedEntry& b) {
  return a.m_bActive == b.m_bActive && CItemNameSortedEntry::SameOrder(a, b);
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
    return CompareNameKeys(a.m_GroupKey, a.m_GroupGUID, b.m_GroupKey, b.m_GroupGUID) < 0;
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
    CItemNameSortedEntry::MakeNameKey(groupItem.GetNameString(), &entry.m_GroupKey);
    entry.m_GroupGUID = group;
    entry.m_bUngrouped = false;
  }
  Insert(entry);
}

WIQRESULT CWaypointByGroupSortedItems::Find(const WiqGUID& guid, CWaypointItem* pItem) {
  (void)pItem;
  return FindByIdentity(guid);
}
