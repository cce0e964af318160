#include "WaypointRoute.h"

#include <algorithm>
#include <cstring>

#include "DBConversion.h"
#include "DataBaseTypeIds.h"
#include "GUIDList.h"
#include "ISerialize.h"
#include "WaypointRecordIO.h"
#include "WaypointResult.h"
#include "WiqAssert.h"

using INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;
using namespace WAYPOINT_RECORD_IO;

namespace {
constexpr uint16_t ROUTE_RESERVED_SIZE = 26;
}  // namespace

CWaypointRoute::CWaypointRoute(bool bNewGUID) : CWaypointItem(bNewGUID) {}

CWaypointRoute::~CWaypointRoute() = default;

void CWaypointRoute::Copy(const CWaypointItem& other) {
  const CWaypointRoute* pOther = dynamic_cast<const CWaypointRoute*>(&other);
  WIQ_ASSERT(pOther != nullptr);
  CopyItem(other);
  if (pOther == nullptr || pOther == this) return;
  m_CurrentWaypointIndex = pOther->m_CurrentWaypointIndex;
  m_StartLatitude = pOther->m_StartLatitude;
  m_StartLongitude = pOther->m_StartLongitude;
  m_EndLatitude = pOther->m_EndLatitude;
  m_EndLongitude = pOther->m_EndLongitude;
  m_TotalLength = pOther->m_TotalLength;
  m_Flags = pOther->m_Flags;
  m_RouteByte = pOther->m_RouteByte;
  m_Waypoints = pOther->m_Waypoints;
  m_Legs = pOther->m_Legs;
}

// ---------------------------------------------------------------- editing

WIQRESULT CWaypointRoute::AddWaypoint(const WiqGUID& waypoint) {
  if (m_Waypoints.size() >= MAX_ROUTE_WAYPOINTS) return E_WIQ_ROUTE_FULL;
  if (!m_Waypoints.empty() && m_Waypoints.back() == waypoint) return E_WIQ_SAME_AS_NEIGHBOUR;
  m_Waypoints.push_back(waypoint);
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::PrependWaypoint(const WiqGUID& waypoint) {
  if (m_Waypoints.size() >= MAX_ROUTE_WAYPOINTS) return E_WIQ_ROUTE_FULL;
  if (!m_Waypoints.empty() && m_Waypoints.front() == waypoint) return E_WIQ_SAME_AS_NEIGHBOUR;
  bool bHadWaypoints = !m_Waypoints.empty();
  m_Waypoints.insert(m_Waypoints.begin(), waypoint);
  if (bHadWaypoints) ++m_CurrentWaypointIndex;
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::InsertWaypointAfter(uint32_t nIndex, const WiqGUID& waypoint) {
  uint32_t nCount = GetWaypointCount();
  if (nCount >= MAX_ROUTE_WAYPOINTS) return E_WIQ_ROUTE_FULL;
  // The new waypoint goes after the one at nIndex, or at the end.
  uint32_t nPlace = nIndex < nCount ? nIndex + 1 : nCount;
  if (nPlace > 0 && m_Waypoints[nPlace - 1] == waypoint) return E_WIQ_SAME_AS_NEIGHBOUR;
  if (nPlace == nCount) {
    m_Waypoints.push_back(waypoint);
    return S_WIQ_OK;
  }
  if (m_Waypoints[nPlace] == waypoint) return E_WIQ_SAME_AS_NEIGHBOUR;
  m_Waypoints.insert(m_Waypoints.begin() + nPlace, waypoint);
  if (nIndex < m_CurrentWaypointIndex) ++m_CurrentWaypointIndex;
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::ReplaceWaypointAt(uint32_t nIndex, const WiqGUID& waypoint) {
  if (nIndex >= GetWaypointCount()) return E_WIQ_INDEX_OUT_OF_RANGE;
  m_Waypoints[nIndex] = waypoint;
  MergeNeighbours();
  NormaliseCurrentIndex();
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::RemoveWaypointAt(uint32_t nIndex) {
  if (nIndex >= GetWaypointCount()) return S_WIQ_OK;
  m_Waypoints.erase(m_Waypoints.begin() + nIndex);
  if (nIndex < m_CurrentWaypointIndex) --m_CurrentWaypointIndex;
  bool bMerged = MergeNeighbours();
  NormaliseCurrentIndex();
  return bMerged ? S_WIQ_DUPLICATES_MERGED : S_WIQ_OK;
}

WIQRESULT CWaypointRoute::RemoveAllWaypoints() {
  m_Waypoints.clear();
  m_CurrentWaypointIndex = 0;
  m_nWaypointCursor = -1;
  return S_WIQ_OK;
}

void CWaypointRoute::ReplaceWaypoint(const WiqGUID& oldWaypoint, const WiqGUID& newWaypoint) {
  std::replace(m_Waypoints.begin(), m_Waypoints.end(), oldWaypoint, newWaypoint);
}

WIQRESULT CWaypointRoute::Reverse() {
  std::reverse(m_Waypoints.begin(), m_Waypoints.end());
  if (!m_Waypoints.empty())
    m_CurrentWaypointIndex = GetWaypointCount() - 1 - m_CurrentWaypointIndex;
  else
    m_CurrentWaypointIndex = 0;
  return S_WIQ_OK;
}

bool CWaypointRoute::MergeNeighbours() {
  // The merge moves waypoints, never the current index: an index that the
  // shorter list no longer reaches is pulled back by NormaliseCurrentIndex.
  std::vector<WiqGUID>::iterator itEnd = std::unique(m_Waypoints.begin(), m_Waypoints.end());
  if (itEnd == m_Waypoints.end()) return false;
  m_Waypoints.erase(itEnd, m_Waypoints.end());
  return true;
}

void CWaypointRoute::NormaliseCurrentIndex() {
  if (m_Waypoints.empty())
    m_CurrentWaypointIndex = 0;
  else if (m_CurrentWaypointIndex >= GetWaypointCount())
    m_CurrentWaypointIndex = GetWaypointCount() - 1;
}

// ---------------------------------------------------------------- reading

WIQRESULT CWaypointRoute::GetWaypoints(CGUIDList* pList) const {
  pList->Clear();
  for (const WiqGUID& g : m_Waypoints) pList->AddTail(g);
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::GetWaypointAt(uint32_t nIndex, WiqGUID* pOut) const {
  if (nIndex >= GetWaypointCount()) return E_WIQ_ITEM_NOT_FOUND;
  *pOut = m_Waypoints[nIndex];
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::WaypointAtCursor(WiqGUID* pOut) {
  if (m_nWaypointCursor < 0 || m_nWaypointCursor >= (int32_t)m_Waypoints.size())
    return E_WIQ_ITEM_NOT_FOUND;
  *pOut = m_Waypoints[m_nWaypointCursor];
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::GetFirstWaypoint(WiqGUID* pOut) {
  m_nWaypointCursor = 0;
  return WaypointAtCursor(pOut);
}

WIQRESULT CWaypointRoute::GetNextWaypoint(WiqGUID* pOut) {
  int32_t n = (int32_t)m_Waypoints.size();
  // Unset, or before the first after a failed GetPreviousWaypoint: stays.
  if (m_nWaypointCursor < 0) return E_WIQ_ITEM_NOT_FOUND;
  if (m_nWaypointCursor + 1 >= n) {
    m_nWaypointCursor = n;
    return E_WIQ_ITEM_NOT_FOUND;
  }
  ++m_nWaypointCursor;
  return WaypointAtCursor(pOut);
}

WIQRESULT CWaypointRoute::GetLastWaypoint(WiqGUID* pOut) {
  m_nWaypointCursor = (int32_t)m_Waypoints.size() - 1;
  return WaypointAtCursor(pOut);
}

WIQRESULT CWaypointRoute::GetPreviousWaypoint(WiqGUID* pOut) {
  int32_t n = (int32_t)m_Waypoints.size();
  if (m_nWaypointCursor <= 0 || m_nWaypointCursor > n) {
    m_nWaypointCursor = -1;
    return E_WIQ_ITEM_NOT_FOUND;
  }
  --m_nWaypointCursor;
  return WaypointAtCursor(pOut);
}

WIQRESULT CWaypointRoute::GetFirstWaypoint(WiqGUID* pOut, uint16_t* pBearing, int32_t* pLength,
                                           int32_t* pDistance) {
  WIQRESULT r = GetFirstWaypoint(pOut);
  if (r == S_WIQ_OK) GetFirstLeg(pBearing, pLength, pDistance);
  return r;
}

WIQRESULT CWaypointRoute::GetNextWaypoint(WiqGUID* pOut, uint16_t* pBearing, int32_t* pLength,
                                          int32_t* pDistance) {
  WIQRESULT r = GetNextWaypoint(pOut);
  if (r == S_WIQ_OK) GetNextLeg(pBearing, pLength, pDistance);
  return r;
}

WIQRESULT CWaypointRoute::GetLastWaypoint(WiqGUID* pOut, uint16_t* pBearing, int32_t* pLength,
                                          int32_t* pDistance) {
  WIQRESULT r = GetLastWaypoint(pOut);
  if (r == S_WIQ_OK) GetLastLeg(pBearing, pLength, pDistance);
  return r;
}

WIQRESULT CWaypointRoute::GetPreviousWaypoint(WiqGUID* pOut, uint16_t* pBearing, int32_t* pLength,
                                              int32_t* pDistance) {
  WIQRESULT r = GetPreviousWaypoint(pOut);
  if (r == S_WIQ_OK) GetPreviousLeg(pBearing, pLength, pDistance);
  return r;
}

WIQRESULT CWaypointRoute::FindWaypoint(const WiqGUID& waypoint) {
  std::vector<WiqGUID>::const_iterator it =
      std::find(m_Waypoints.begin(), m_Waypoints.end(), waypoint);
  if (it == m_Waypoints.end()) return E_WIQ_ITEM_NOT_FOUND;
  m_nWaypointCursor = (int32_t)(it - m_Waypoints.begin());
  m_nLegCursor = m_nWaypointCursor;
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::ContainsWaypoint(const WiqGUID& waypoint) const {
  return std::find(m_Waypoints.begin(), m_Waypoints.end(), waypoint) != m_Waypoints.end()
             ? S_WIQ_OK
             : E_WIQ_ITEM_NOT_FOUND;
}

uint32_t CWaypointRoute::CountWaypoint(const WiqGUID& waypoint) const {
  return (uint32_t)std::count(m_Waypoints.begin(), m_Waypoints.end(), waypoint);
}

WIQRESULT CWaypointRoute::GetWaypointIndex(const WiqGUID& waypoint, int32_t* pIndex) const {
  std::vector<WiqGUID>::const_iterator it =
      std::find(m_Waypoints.begin(), m_Waypoints.end(), waypoint);
  *pIndex = (int32_t)(it - m_Waypoints.begin());
  return it == m_Waypoints.end() ? E_WIQ_ITEM_NOT_FOUND : S_WIQ_OK;
}

void CWaypointRoute::FillLeg(const ROUTE_LEG_T* pLeg, uint16_t* pBearing, int32_t* pLength,
                             int32_t* pDistance) {
  if (pBearing != nullptr) *pBearing = pLeg != nullptr ? pLeg->bearing : 0;
  if (pLength != nullptr) *pLength = pLeg != nullptr ? (int32_t)pLeg->length : 0;
  if (pDistance != nullptr) *pDistance = pLeg != nullptr ? (int32_t)pLeg->distance : 0;
}

bool CWaypointRoute::LegAtCursor(uint16_t* pBearing, int32_t* pLength, int32_t* pDistance) {
  bool bValid = m_nLegCursor >= 0 && m_nLegCursor < (int32_t)m_Legs.size();
  FillLeg(bValid ? &m_Legs[m_nLegCursor] : nullptr, pBearing, pLength, pDistance);
  return bValid;
}

bool CWaypointRoute::GetFirstLeg(uint16_t* pBearing, int32_t* pLength, int32_t* pDistance) {
  m_nLegCursor = 0;
  return LegAtCursor(pBearing, pLength, pDistance);
}

bool CWaypointRoute::GetNextLeg(uint16_t* pBearing, int32_t* pLength, int32_t* pDistance) {
  int32_t n = (int32_t)m_Legs.size();
  if (m_nLegCursor >= 0 && m_nLegCursor + 1 < n)
    ++m_nLegCursor;
  else if (m_nLegCursor >= 0)
    m_nLegCursor = n;
  return LegAtCursor(pBearing, pLength, pDistance);
}

bool CWaypointRoute::GetLastLeg(uint16_t* pBearing, int32_t* pLength, int32_t* pDistance) {
  m_nLegCursor = (int32_t)m_Legs.size() - 1;
  return LegAtCursor(pBearing, pLength, pDistance);
}

bool CWaypointRoute::GetPreviousLeg(uint16_t* pBearing, int32_t* pLength, int32_t* pDistance) {
  int32_t n = (int32_t)m_Legs.size();
  if (m_nLegCursor > 0 && m_nLegCursor <= n)
    --m_nLegCursor;
  else
    m_nLegCursor = -1;
  return LegAtCursor(pBearing, pLength, pDistance);
}

WIQRESULT CWaypointRoute::GetLegAt(uint32_t nIndex, ROUTE_LEG_T* pOut) const {
  if (nIndex >= m_Legs.size()) return E_WIQ_ITEM_NOT_FOUND;
  *pOut = m_Legs[nIndex];
  return S_WIQ_OK;
}

// ---------------------------------------------------------------- current waypoint

WIQRESULT CWaypointRoute::GetCurrentWaypoint(WiqGUID* pOut, int32_t* pIndex) const {
  if (m_Waypoints.empty()) return E_WIQ_ITEM_NOT_FOUND;
  WIQ_ASSERT(m_CurrentWaypointIndex < GetWaypointCount());
  uint32_t nIndex = std::min(m_CurrentWaypointIndex, GetWaypointCount() - 1);
  *pOut = m_Waypoints[nIndex];
  if (pIndex != nullptr) *pIndex = (int32_t)nIndex;
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::SetCurrentWaypoint(const WiqGUID& waypoint, uint32_t nIndex) {
  if (nIndex >= GetWaypointCount()) return E_WIQ_INDEX_OUT_OF_RANGE;
  if (m_Waypoints[nIndex] != waypoint) return E_WIQ_ITEM_NOT_FOUND;
  m_CurrentWaypointIndex = nIndex;
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::AdvanceCurrentWaypoint(int32_t* pOut) {
  if (m_CurrentWaypointIndex + 1 < GetWaypointCount())
    ++m_CurrentWaypointIndex;
  else
    m_CurrentWaypointIndex = 0;
  if (pOut != nullptr) *pOut = (int32_t)m_CurrentWaypointIndex;
  return S_WIQ_OK;
}

// ---------------------------------------------------------------- start and end data

WIQRESULT CWaypointRoute::GetStartPosition(int32_t* pLatitude, int32_t* pLongitude) const {
  bool bEmpty = m_Waypoints.empty();
  *pLatitude = bEmpty ? 0 : m_StartLatitude;
  *pLongitude = bEmpty ? 0 : m_StartLongitude;
  return bEmpty ? E_WIQ_ROUTE_EMPTY : S_WIQ_OK;
}

WIQRESULT CWaypointRoute::GetEndPosition(int32_t* pLatitude, int32_t* pLongitude) const {
  bool bEmpty = m_Waypoints.empty();
  *pLatitude = bEmpty ? 0 : m_EndLatitude;
  *pLongitude = bEmpty ? 0 : m_EndLongitude;
  return bEmpty ? E_WIQ_ROUTE_EMPTY : S_WIQ_OK;
}

WIQRESULT CWaypointRoute::TDsOf(const TD_CACHE_T& cache, int32_t nLatitude, int32_t nLongitude,
                                LORAN_POSITION_STRUCT_T* pOut) {
  if (cache.bValid) {
    *pOut = cache.tds;
    return S_WIQ_OK;
  }
  PACKED_POSITION_STRUCT_T position = {nLatitude, nLongitude};
  LORAN_POSITION_STRUCT_T tds = {0, 0, 0};
  WIQRESULT r = ConvertDBValue(DATA_BASE_TYPE_IDS::POSITION, &position,
                               DATA_BASE_TYPE_IDS::LORAN_POSITION, &tds);
  if (!WIQ_SUCCEEDED(r)) tds = LORAN_POSITION_STRUCT_T{0, 0, 0};
  *pOut = tds;
  return r;
}

WIQRESULT CWaypointRoute::GetStartTDs(LORAN_POSITION_STRUCT_T* pOut) const {
  if (m_Waypoints.empty()) {
    *pOut = LORAN_POSITION_STRUCT_T{0, 0, 0};
    return E_WIQ_ROUTE_EMPTY;
  }
  return TDsOf(m_StartTDs, m_StartLatitude, m_StartLongitude, pOut);
}

WIQRESULT CWaypointRoute::GetEndTDs(LORAN_POSITION_STRUCT_T* pOut) const {
  if (m_Waypoints.empty()) {
    *pOut = LORAN_POSITION_STRUCT_T{0, 0, 0};
    return E_WIQ_ROUTE_EMPTY;
  }
  return TDsOf(m_EndTDs, m_EndLatitude, m_EndLongitude, pOut);
}

WIQRESULT CWaypointRoute::GetTotalLength(int32_t* pMetres) const {
  if (m_Waypoints.empty()) {
    *pMetres = 0;
    return E_WIQ_ROUTE_EMPTY;
  }
  *pMetres = (int32_t)m_TotalLength;
  return S_WIQ_OK;
}

void CWaypointRoute::SetStartPosition(int32_t nLatitude, int32_t nLongitude) {
  m_StartLatitude = nLatitude;
  m_StartLongitude = nLongitude;
}

void CWaypointRoute::SetEndPosition(int32_t nLatitude, int32_t nLongitude) {
  m_EndLatitude = nLatitude;
  m_EndLongitude = nLongitude;
}

void CWaypointRoute::SetStartTDs(bool bValid, const LORAN_POSITION_STRUCT_T& tds) {
  m_StartTDs.bValid = bValid;
  m_StartTDs.tds = bValid ? tds : LORAN_POSITION_STRUCT_T{0, 0, 0};
}

void CWaypointRoute::SetEndTDs(bool bValid, const LORAN_POSITION_STRUCT_T& tds) {
  m_EndTDs.bValid = bValid;
  m_EndTDs.tds = bValid ? tds : LORAN_POSITION_STRUCT_T{0, 0, 0};
}

void CWaypointRoute::RemoveAllLegs() {
  m_Legs.clear();
  m_nLegCursor = -1;
}

void CWaypointRoute::AddLeg(const ROUTE_LEG_T& leg) { m_Legs.push_back(leg); }

// ---------------------------------------------------------------- flags

WIQRESULT CWaypointRoute::SetActive() {
  m_Flags |= ROUTE_FLAG_ACTIVE;
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::ClearActive() {
  m_Flags &= (uint8_t)~ROUTE_FLAG_ACTIVE;
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::SetTemporary() {
  m_Flags |= ROUTE_FLAG_TEMPORARY;
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::SetRouteByte(int32_t nRouteByte) {
  m_RouteByte = nRouteByte;
  return S_WIQ_OK;
}

// ---------------------------------------------------------------- records

WIQRESULT CWaypointRoute::Serialize(ISerialize* pSerialize) {
  // A body that cannot be written stores no record, so the item's stored
  // record stays as it was (an End would store an empty one).
  if (m_Waypoints.size() > 0xFFFF) return E_WIQ_FAIL;
  // End after every Begin, also a refused one: a serializer holds its lock
  // from Begin to End, and after a failed write it does not store the record.
  WIQRESULT r = pSerialize->Begin(m_GUID, FLOB_TYPE_WAYPOINT_ROUTE);
  if (WIQ_SUCCEEDED(r)) r = SerializeData(pSerialize);
  WIQRESULT rEnd = pSerialize->End(m_GUID);
  return WIQ_SUCCEEDED(r) ? rEnd : r;
}

WIQRESULT CWaypointRoute::SerializeWithLegs(ISerialize* pSerialize) {
  // A body that cannot be written stores no record, so the item's stored
  // record stays as it was (an End would store an empty one).
  if (m_Waypoints.size() > 0xFFFF) return E_WIQ_FAIL;
  // End after every Begin, also a refused one: a serializer holds its lock
  // from Begin to End, and after a failed write it does not store the record.
  WIQRESULT r = pSerialize->Begin(m_GUID, FLOB_TYPE_WAYPOINT_ROUTE);
  if (WIQ_SUCCEEDED(r)) r = SerializeDataWithLegs(pSerialize);
  WIQRESULT rEnd = pSerialize->End(m_GUID);
  return WIQ_SUCCEEDED(r) ? rEnd : r;
}

WIQRESULT CWaypointRoute::SerializeData(ISerialize* pSerialize) {
  if (m_Waypoints.size() > 0xFFFF) return E_WIQ_FAIL;
  uint16_t nNameLength = (uint16_t)std::strlen(m_Name);
  uint16_t nCommentLength = (uint16_t)std::strlen(m_Comment);
  WIQRESULT r = WriteU16(pSerialize, (uint16_t)m_CurrentWaypointIndex);
  if (WIQ_SUCCEEDED(r)) r = WriteU8(pSerialize, (uint8_t)nNameLength);
  if (WIQ_SUCCEEDED(r)) r = WriteU8(pSerialize, (uint8_t)nCommentLength);
  if (WIQ_SUCCEEDED(r)) r = WriteU16(pSerialize, (uint16_t)m_Waypoints.size());
  if (WIQ_SUCCEEDED(r)) r = WriteU8(pSerialize, m_Flags);
  if (WIQ_SUCCEEDED(r)) r = WriteU8(pSerialize, (uint8_t)m_RouteByte);
  if (WIQ_SUCCEEDED(r)) r = WriteChars(pSerialize, m_Name, nNameLength);
  if (WIQ_SUCCEEDED(r)) r = WriteChars(pSerialize, m_Comment, nCommentLength);
  for (size_t i = 0; WIQ_SUCCEEDED(r) && i < m_Waypoints.size(); ++i)
    r = WriteGUID(pSerialize, m_Waypoints[i]);
  return WIQ_SUCCEEDED(r) ? S_WIQ_OK : r;
}

WIQRESULT CWaypointRoute::SerializeDataWithLegs(ISerialize* pSerialize) {
  WIQRESULT r = SerializeData(pSerialize);
  if (WIQ_SUCCEEDED(r)) r = WriteI32(pSerialize, m_StartLatitude);
  if (WIQ_SUCCEEDED(r)) r = WriteI32(pSerialize, m_StartLongitude);
  if (WIQ_SUCCEEDED(r)) r = WriteI32(pSerialize, m_EndLatitude);
  if (WIQ_SUCCEEDED(r)) r = WriteI32(pSerialize, m_EndLongitude);
  if (WIQ_SUCCEEDED(r)) r = WriteU32(pSerialize, m_TotalLength);
  if (WIQ_SUCCEEDED(r)) {
    uint8_t reserved[ROUTE_RESERVED_SIZE] = {0};
    r = pSerialize->Write(reserved, ROUTE_RESERVED_SIZE);
  }
  // Exactly one leg record per waypoint, whatever the route holds, so that the
  // reader (which reads one per waypoint) stays in step with what follows.
  static const ROUTE_LEG_T NO_LEG = {0, 0, 0};
  for (size_t i = 0; WIQ_SUCCEEDED(r) && i < m_Waypoints.size(); ++i) {
    const ROUTE_LEG_T& leg = i < m_Legs.size() ? m_Legs[i] : NO_LEG;
    r = WriteU16(pSerialize, leg.bearing);
    if (WIQ_SUCCEEDED(r)) r = WriteU32(pSerialize, leg.length);
    if (WIQ_SUCCEEDED(r)) r = WriteU32(pSerialize, leg.distance);
  }
  return WIQ_SUCCEEDED(r) ? S_WIQ_OK : r;
}

WIQRESULT CWaypointRoute::ReadShortBody(ISerialize* pSerialize, CWaypointRoute* pOut) {
  uint8_t header[ROUTE_HEADER_SIZE];
  WIQRESULT r = pSerialize->Read(header, ROUTE_HEADER_SIZE);
  if (!WIQ_SUCCEEDED(r)) return r;
  uint16_t nCurrent = 0;
  uint16_t nWaypoints = 0;
  std::memcpy(&nCurrent, &header[0], 2);
  std::memcpy(&nWaypoints, &header[4], 2);
  nCurrent = FromStorageU16(nCurrent);
  nWaypoints = FromStorageU16(nWaypoints);
  uint8_t nNameLength = header[2];
  uint8_t nCommentLength = header[3];
  if (nNameLength > MAX_NAME_LENGTH || nCommentLength > MAX_COMMENT_LENGTH) return E_WIQ_FAIL;

  char name[MAX_NAME_LENGTH + 1];
  char comment[MAX_COMMENT_LENGTH + 1];
  r = ReadChars(pSerialize, name, nNameLength);
  if (WIQ_SUCCEEDED(r)) r = ReadChars(pSerialize, comment, nCommentLength);
  std::vector<WiqGUID> waypoints;
  waypoints.reserve(std::min<uint32_t>(nWaypoints, MAX_ROUTE_WAYPOINTS));
  for (uint32_t i = 0; WIQ_SUCCEEDED(r) && i < nWaypoints; ++i) {
    WiqGUID g;
    r = ReadGUID(pSerialize, &g);
    if (WIQ_SUCCEEDED(r)) waypoints.push_back(g);
  }
  if (!WIQ_SUCCEEDED(r)) return r;

  pOut->m_Flags = FromStorageU8(header[6]);
  pOut->m_RouteByte = FromStorageU8(header[7]);
  pOut->SetNameChars(name, nNameLength);
  pOut->SetCommentChars(comment, nCommentLength);
  pOut->m_Waypoints.swap(waypoints);
  pOut->m_CurrentWaypointIndex = nCurrent;
  pOut->NormaliseCurrentIndex();
  pOut->m_nWaypointCursor = -1;
  return S_WIQ_OK;
}

WIQRESULT CWaypointRoute::Deserialize(ISerialize* pSerialize) {
  CWaypointRoute scratch(*this);
  WIQRESULT r = ReadShortBody(pSerialize, &scratch);
  if (WIQ_SUCCEEDED(r)) *this = scratch;
  return r;
}

WIQRESULT CWaypointRoute::DeserializeWithLegs(ISerialize* pSerialize) {
  CWaypointRoute scratch(*this);
  WIQRESULT r = ReadShortBody(pSerialize, &scratch);
  if (!WIQ_SUCCEEDED(r)) return r;
  int32_t block[4] = {0, 0, 0, 0};
  for (int i = 0; WIQ_SUCCEEDED(r) && i < 4; ++i) r = ReadI32(pSerialize, &block[i]);
  uint32_t nTotal = 0;
  if (WIQ_SUCCEEDED(r)) r = ReadU32(pSerialize, &nTotal);
  if (WIQ_SUCCEEDED(r)) {
    uint8_t reserved[ROUTE_RESERVED_SIZE];
    r = pSerialize->Read(reserved, ROUTE_RESERVED_SIZE);
  }
  std::vector<ROUTE_LEG_T> legs;
  legs.reserve(std::min<size_t>(scratch.m_Waypoints.size(), MAX_ROUTE_WAYPOINTS));
  for (size_t i = 0; WIQ_SUCCEEDED(r) && i < scratch.m_Waypoints.size(); ++i) {
    ROUTE_LEG_T leg = {0, 0, 0};
    r = ReadU16(pSerialize, &leg.bearing);
    if (WIQ_SUCCEEDED(r)) r = ReadU32(pSerialize, &leg.length);
    if (WIQ_SUCCEEDED(r)) r = ReadU32(pSerialize, &leg.distance);
    if (WIQ_SUCCEEDED(r)) legs.push_back(leg);
  }
  if (!WIQ_SUCCEEDED(r)) return r;

  scratch.m_StartLatitude = block[0];
  scratch.m_StartLongitude = block[1];
  scratch.m_EndLatitude = block[2];
  scratch.m_EndLongitude = block[3];
  scratch.m_TotalLength = nTotal;
  // The legs are those of the record, none for a route without waypoints;
  // cached TDs belonged to the start and end read over, so they go too.
  scratch.m_Legs.swap(legs);
  scratch.m_nLegCursor = -1;
  scratch.m_StartTDs = TD_CACHE_T{false, {0, 0, 0}};
  scratch.m_EndTDs = TD_CACHE_T{false, {0, 0, 0}};
  *this = scratch;
  return S_WIQ_OK;
}
