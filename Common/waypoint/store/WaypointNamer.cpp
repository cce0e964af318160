#include "WaypointNamer.h"

#include <cstdio>
#include <cstring>

#include "ByteOrder.h"
#include "GUIDList.h"
#include "IFlobStorageSystem.h"
#include "LocalWaypointSource.h"
#include "WaypointGUIDSource.h"
#include "WaypointItem.h"

WIQRESULT CWaypointNamer::Load(IFlobStorageSystem* pStorage) {
  m_pStorage = pStorage;
  if (pStorage == nullptr) return E_WIQ_INVALIDARG;
  CGUIDList records;
  WiqGUID first;
  if (pStorage->GetGuidList(FLOB_TYPE_NAME_COUNTERS, &records) == S_WIQ_OK &&
      records.GetFirst(&first) == S_WIQ_OK) {
    m_RecordGUID = first;
    uint32_t nLength = 0;
    uint8_t record[RECORD_LENGTH];
    uint32_t nType = 0;
    // A record that cannot be read as the counters keeps the counters held;
    // the next save replaces it.
    if (pStorage->GetFlobLength(first, &nLength) != S_WIQ_OK || nLength != RECORD_LENGTH ||
        pStorage->ReadFlob(&nType, first, record, sizeof(record)) != S_WIQ_OK)
      return S_WIQ_OK;
    uint32_t counters[3];
    std::memcpy(counters, record, sizeof(counters));
    m_nWaypointCounter = FromStorageU32(counters[0]);
    m_nRouteCounter = FromStorageU32(counters[1]);
    m_nGroupCounter = FromStorageU32(counters[2]);
    return S_WIQ_OK;
  }
  m_RecordGUID = NewWaypointGUID();
  return Save();
}

WIQRESULT CWaypointNamer::Save() {
  if (m_pStorage == nullptr) return S_WIQ_OK;
  const uint32_t counters[3] = {ToStorageU32(m_nWaypointCounter), ToStorageU32(m_nRouteCounter),
                                ToStorageU32(m_nGroupCounter)};
  return m_pStorage->WriteFlob(FLOB_TYPE_NAME_COUNTERS, m_RecordGUID, counters, RECORD_LENGTH);
}

WIQRESULT CWaypointNamer::MakeWaypointName(char* pOut) { return MakeName(KIND_WAYPOINT, pOut); }
WIQRESULT CWaypointNamer::MakeRouteName(char* pOut) { return MakeName(KIND_ROUTE, pOut); }
WIQRESULT CWaypointNamer::MakeGroupName(char* pOut) { return MakeName(KIND_GROUP, pOut); }

WIQRESULT CWaypointNamer::MakeName(KIND_T kind, char* pOut) {
  static const char* const s_Formats[] = {"Waypoint %d", "Route %d", "Group %d"};
  uint32_t* pCounter = kind == KIND_WAYPOINT ? &m_nWaypointCounter
                       : kind == KIND_ROUTE  ? &m_nRouteCounter
                                             : &m_nGroupCounter;
  // Every list holds at most 1000 names, so at most 1001 tries are made.
  for (;;) {
    char text[32];
    std::snprintf(text, sizeof(text), s_Formats[kind], (int)(int32_t)*pCounter);
    const size_t n = strnlen(text, CWaypointItem::MAX_NAME_LENGTH);
    std::memcpy(pOut, text, n);
    pOut[n] = '\0';
    // A name held by any stored item of the kind is taken, whatever its
    // identity (the active route's name included).
    WiqGUID holder;
    const WIQRESULT r = kind == KIND_WAYPOINT ? m_pSource->FindWaypointByName(pOut, &holder)
                        : kind == KIND_ROUTE  ? m_pSource->FindRouteByName(pOut, &holder)
                                              : m_pSource->FindGroupByName(pOut, &holder);
    ++*pCounter;
    if (r == E_WIQ_ITEM_NOT_FOUND) break;
  }
  return Save();
}
