#include "Waypoint.h"

#include <cstring>

#include "ByteOrder.h"
#include "DBConversion.h"
#include "DataBaseTypeIds.h"
#include "ISerialize.h"
#include "Mercator.h"
#include "WaypointLoran.h"
#include "WaypointRecordIO.h"
#include "WaypointResult.h"
#include "WiqAssert.h"

using INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;
using namespace WAYPOINT_RECORD_IO;

namespace {
// Largest latitude the Mercator conversion accepts, 1e-7 degree.
constexpr int32_t MERCATOR_LATITUDE_LIMIT = 850000000;
}  // namespace

CWaypoint::CWaypoint(bool bNewGUID) : CWaypointItem(bNewGUID) {
  std::memset(&m_Data, 0, sizeof(m_Data));
  m_Data.temperature = ToStorageU16(WAYPOINT_NO_TEMPERATURE);
  m_Data.depth = ToStorageI32(WAYPOINT_NO_DEPTH);
}

CWaypoint::~CWaypoint() = default;

void CWaypoint::Copy(const CWaypointItem& other) {
  const CWaypoint* pOther = dynamic_cast<const CWaypoint*>(&other);
  WIQ_ASSERT(pOther != nullptr);
  CopyItem(other);
  if (pOther == nullptr || pOther == this) return;
  m_Data = pOther->m_Data;
  m_Routes = pOther->m_Routes;
  m_Groups = pOther->m_Groups;
}

WIQRESULT CWaypoint::CopyData(const CWaypoint& other) {
  if (&other == this) return S_WIQ_OK;
  m_Data = other.m_Data;
  std::memcpy(m_Name, other.m_Name, sizeof(m_Name));
  std::memcpy(m_Comment, other.m_Comment, sizeof(m_Comment));
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::SetLatLong(int32_t nLatitude, int32_t nLongitude) {
  m_Data.latitude = ToStorageI32(nLatitude);
  m_Data.longitude = ToStorageI32(nLongitude);
  int32_t y = 0;
  int32_t x = 0;
  if (!LatLonToMercator(nLatitude, nLongitude, &y, &x)) {
    // Beyond the band the projection has no northing: keep the position as
    // given and pin the Mercator pair to the band's edge, so that it never
    // describes an earlier position.
    int32_t nEdge = nLatitude < 0 ? -MERCATOR_LATITUDE_LIMIT : MERCATOR_LATITUDE_LIMIT;
    bool bEdge = LatLonToMercator(nEdge, nLongitude, &y, &x);
    WIQ_ASSERT(bEdge);
  }
  m_Data.mercatorY = ToStorageI32(y);
  m_Data.mercatorX = ToStorageI32(x);
  SetFlag(WAYPOINT_FLAG_TDS_VALID, false);
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::SetPosition(const PACKED_POSITION_STRUCT_T& position) {
  return SetLatLong(position.latitude, position.longitude);
}

int32_t CWaypoint::GetLatitude() const { return FromStorageI32(m_Data.latitude); }
int32_t CWaypoint::GetLongitude() const { return FromStorageI32(m_Data.longitude); }

WIQRESULT CWaypoint::GetPosition(PACKED_POSITION_STRUCT_T* pOut) const {
  pOut->latitude = GetLatitude();
  pOut->longitude = GetLongitude();
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::SetMercatorPosition(int32_t nY, int32_t nX) {
  m_Data.mercatorY = ToStorageI32(nY);
  m_Data.mercatorX = ToStorageI32(nX);
  int32_t nLatitude = 0;
  int32_t nLongitude = 0;
  MercatorToLatLon(nY, nX, &nLatitude, &nLongitude);
  m_Data.latitude = ToStorageI32(nLatitude);
  m_Data.longitude = ToStorageI32(nLongitude);
  SetFlag(WAYPOINT_FLAG_TDS_VALID, false);
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::SetMMPosition(const MM_POSITION_STRUCT_T& position) {
  return SetMercatorPosition(position.y, position.x);
}

int32_t CWaypoint::GetMercatorY() const { return FromStorageI32(m_Data.mercatorY); }
int32_t CWaypoint::GetMercatorX() const { return FromStorageI32(m_Data.mercatorX); }

WIQRESULT CWaypoint::GetMMPosition(MM_POSITION_STRUCT_T* pOut) const {
  pOut->y = GetMercatorY();
  pOut->x = GetMercatorX();
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::SetTDs(const LORAN_POSITION_STRUCT_T& tds) {
  if (tds.chain >= WAYPOINT_LORAN_CHAIN_COUNT) return E_WIQ_FAIL;
  m_Data.td1 = ToStorageI32(tds.TD1);
  m_Data.td2 = ToStorageI32(tds.TD2);
  m_Data.chain = ToStorageU32(tds.chain);
  // The solver starts from the current position and writes its answer even
  // when it fails, so it works on a copy.
  PACKED_POSITION_STRUCT_T position;
  GetPosition(&position);
  if (!WaypointTDsToPosition(tds, &position)) return E_WIQ_FAIL;
  SetPosition(position);
  SetFlag(WAYPOINT_FLAG_TDS_VALID, true);
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::ComputeTDs(uint32_t nChain) {
  if (nChain >= WAYPOINT_LORAN_CHAIN_COUNT) return E_WIQ_FAIL;
  PACKED_POSITION_STRUCT_T position;
  GetPosition(&position);
  LORAN_POSITION_STRUCT_T tds;
  GetTDs(&tds);
  if (!WaypointPositionToTDs(position, (uint8_t)nChain, &tds)) return E_WIQ_FAIL;
  m_Data.td1 = ToStorageI32(tds.TD1);
  m_Data.td2 = ToStorageI32(tds.TD2);
  m_Data.chain = ToStorageU32(tds.chain);
  SetFlag(WAYPOINT_FLAG_TDS_VALID, true);
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::GetTDs(LORAN_POSITION_STRUCT_T* pOut) const {
  if (AreTDsValid()) {
    pOut->TD1 = FromStorageI32(m_Data.td1);
    pOut->TD2 = FromStorageI32(m_Data.td2);
    pOut->chain = FromStorageU32(m_Data.chain);
    return S_WIQ_OK;
  }
  PACKED_POSITION_STRUCT_T position;
  GetPosition(&position);
  LORAN_POSITION_STRUCT_T tds = {0, 0, 0};
  WIQRESULT r = ConvertDBValue(DATA_BASE_TYPE_IDS::POSITION, &position,
                               DATA_BASE_TYPE_IDS::LORAN_POSITION, &tds);
  if (!WIQ_SUCCEEDED(r)) tds = LORAN_POSITION_STRUCT_T{0, 0, 0};
  *pOut = tds;
  return r;
}

WIQRESULT CWaypoint::SetTDsValid(bool bValid) {
  SetFlag(WAYPOINT_FLAG_TDS_VALID, bValid);
  return S_WIQ_OK;
}

bool CWaypoint::AreTDsValid() const { return (m_Data.flags & WAYPOINT_FLAG_TDS_VALID) != 0; }

WIQRESULT CWaypoint::SetSymbol(uint8_t nSymbol) {
  m_Data.symbol = ToStorageU8(nSymbol);
  return S_WIQ_OK;
}
uint8_t CWaypoint::GetSymbol() const { return FromStorageU8(m_Data.symbol); }

WIQRESULT CWaypoint::SetTemperature(uint16_t nTemperature) {
  m_Data.temperature = ToStorageU16(nTemperature);
  return S_WIQ_OK;
}
WIQRESULT CWaypoint::ClearTemperature() { return SetTemperature(WAYPOINT_NO_TEMPERATURE); }
bool CWaypoint::HasTemperature() const { return GetTemperature() != WAYPOINT_NO_TEMPERATURE; }
uint16_t CWaypoint::GetTemperature() const { return FromStorageU16(m_Data.temperature); }

WIQRESULT CWaypoint::SetDepth(int32_t nDepth) {
  m_Data.depth = ToStorageI32(nDepth);
  return S_WIQ_OK;
}
WIQRESULT CWaypoint::ClearDepth() { return SetDepth(WAYPOINT_NO_DEPTH); }
bool CWaypoint::HasDepth() const { return GetDepth() != WAYPOINT_NO_DEPTH; }
int32_t CWaypoint::GetDepth() const { return FromStorageI32(m_Data.depth); }

WIQRESULT CWaypoint::SetTime(uint32_t nTime) {
  m_Data.time = ToStorageU32(nTime);
  return S_WIQ_OK;
}
uint32_t CWaypoint::GetTime() const { return FromStorageU32(m_Data.time); }

WIQRESULT CWaypoint::SetDate(uint16_t nDate) {
  m_Data.date = ToStorageU16(nDate);
  return S_WIQ_OK;
}
uint16_t CWaypoint::GetDate() const { return FromStorageU16(m_Data.date); }

void CWaypoint::SetFlag(uint8_t nFlag, bool bSet) {
  uint8_t flags = FromStorageU8(m_Data.flags);
  flags = bSet ? (uint8_t)(flags | nFlag) : (uint8_t)(flags & ~nFlag);
  m_Data.flags = ToStorageU8(flags);
}

WIQRESULT CWaypoint::SetRoutePoint() {
  SetFlag(WAYPOINT_FLAG_ROUTE_POINT, true);
  return S_WIQ_OK;
}
WIQRESULT CWaypoint::ClearRoutePoint() {
  SetFlag(WAYPOINT_FLAG_ROUTE_POINT, false);
  return S_WIQ_OK;
}
bool CWaypoint::IsRoutePoint() const { return (GetFlags() & WAYPOINT_FLAG_ROUTE_POINT) != 0; }
WIQRESULT CWaypoint::SetTemporary() {
  SetFlag(WAYPOINT_FLAG_TEMPORARY, true);
  return S_WIQ_OK;
}
bool CWaypoint::IsTemporary() const { return (GetFlags() & WAYPOINT_FLAG_TEMPORARY) != 0; }
uint8_t CWaypoint::GetFlags() const { return FromStorageU8(m_Data.flags); }
WIQRESULT CWaypoint::SetFlags(uint8_t nFlags) {
  m_Data.flags = ToStorageU8(nFlags);
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::GetGroup(WiqGUID* pOut) const {
  if (m_Groups.empty()) return E_WIQ_WAYPOINT_UNGROUPED;
  *pOut = *m_Groups.begin();
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::GetFirstRoute(WiqGUID* pOut) {
  if (m_Routes.empty()) {
    m_bRouteCursorSet = false;
    return E_WIQ_ITEM_NOT_FOUND;
  }
  m_RouteCursor = *m_Routes.begin();
  m_bRouteCursorSet = true;
  *pOut = m_RouteCursor;
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::GetNextRoute(WiqGUID* pOut) {
  // The cursor remembers the identity last given out, so that it stays
  // meaningful when the set changes or the waypoint is copied.
  if (!m_bRouteCursorSet) return E_WIQ_ITEM_NOT_FOUND;
  GUID_SET_T::const_iterator it = m_Routes.upper_bound(m_RouteCursor);
  if (it == m_Routes.end()) {
    m_bRouteCursorSet = false;
    return E_WIQ_ITEM_NOT_FOUND;
  }
  m_RouteCursor = *it;
  *pOut = m_RouteCursor;
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::SetRoute(const WiqGUID& route) {
  m_Routes.clear();
  m_Routes.insert(route);
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::ClearMemberships() {
  m_Routes.clear();
  m_Groups.clear();
  return S_WIQ_OK;
}

WIQRESULT CWaypoint::Serialize(ISerialize* pSerialize) {
  // A body that cannot be written stores no record, so the item's stored
  // record stays as it was (an End would store an empty one).
  if (m_Routes.size() > 0xFFFF || m_Groups.size() > 0xFFFF) return E_WIQ_FAIL;
  // End after every Begin, also a refused one: a serializer holds its lock
  // from Begin to End, and after a failed write it does not store the record.
  WIQRESULT r = pSerialize->Begin(m_GUID, FLOB_TYPE_WAYPOINT);
  if (WIQ_SUCCEEDED(r)) r = SerializeData(pSerialize);
  WIQRESULT rEnd = pSerialize->End(m_GUID);
  return WIQ_SUCCEEDED(r) ? rEnd : r;
}

WIQRESULT CWaypoint::SerializeData(ISerialize* pSerialize) {
  if (m_Routes.size() > 0xFFFF || m_Groups.size() > 0xFFFF) return E_WIQ_FAIL;
  uint16_t nNameLength = (uint16_t)std::strlen(m_Name);
  uint16_t nCommentLength = (uint16_t)std::strlen(m_Comment);
  m_Data.nameLength = ToStorageU8((uint8_t)nNameLength);
  m_Data.commentLength = ToStorageU8((uint8_t)nCommentLength);
  m_Data.routeCount = ToStorageU16((uint16_t)m_Routes.size());
  m_Data.groupCount = ToStorageU16((uint16_t)m_Groups.size());

  WIQRESULT r = pSerialize->Write(&m_Data, WAYPOINT_DATA_SIZE);
  if (WIQ_SUCCEEDED(r)) r = WriteChars(pSerialize, m_Name, nNameLength);
  if (WIQ_SUCCEEDED(r)) r = WriteChars(pSerialize, m_Comment, nCommentLength);
  for (GUID_SET_T::const_iterator it = m_Routes.begin(); WIQ_SUCCEEDED(r) && it != m_Routes.end();
       ++it)
    r = WriteGUID(pSerialize, *it);
  for (GUID_SET_T::const_iterator it = m_Groups.begin(); WIQ_SUCCEEDED(r) && it != m_Groups.end();
       ++it)
    r = WriteGUID(pSerialize, *it);
  return WIQ_SUCCEEDED(r) ? S_WIQ_OK : r;
}

WIQRESULT CWaypoint::Deserialize(ISerialize* pSerialize) {
  // Everything is read into locals and taken over only when the whole body
  // has been read, so a refused or short record leaves this waypoint intact.
  WAYPOINT_DATA_T data;
  WIQRESULT r = pSerialize->Read(&data, WAYPOINT_DATA_SIZE);
  if (!WIQ_SUCCEEDED(r)) return r;
  uint8_t nNameLength = FromStorageU8(data.nameLength);
  uint8_t nCommentLength = FromStorageU8(data.commentLength);
  if (nNameLength > MAX_NAME_LENGTH || nCommentLength > MAX_COMMENT_LENGTH) return E_WIQ_FAIL;

  char name[MAX_NAME_LENGTH + 1];
  char comment[MAX_COMMENT_LENGTH + 1];
  r = ReadChars(pSerialize, name, nNameLength);
  if (WIQ_SUCCEEDED(r)) r = ReadChars(pSerialize, comment, nCommentLength);
  GUID_SET_T routes;
  GUID_SET_T groups;
  uint16_t nRoutes = FromStorageU16(data.routeCount);
  uint16_t nGroups = FromStorageU16(data.groupCount);
  for (uint32_t i = 0; WIQ_SUCCEEDED(r) && i < nRoutes; ++i) {
    WiqGUID g;
    r = ReadGUID(pSerialize, &g);
    if (WIQ_SUCCEEDED(r)) routes.insert(g);
  }
  for (uint32_t i = 0; WIQ_SUCCEEDED(r) && i < nGroups; ++i) {
    WiqGUID g;
    r = ReadGUID(pSerialize, &g);
    if (WIQ_SUCCEEDED(r)) groups.insert(g);
  }
  if (!WIQ_SUCCEEDED(r)) return r;

  m_Data = data;
  SetNameChars(name, nNameLength);
  SetCommentChars(comment, nCommentLength);
  m_Routes.swap(routes);
  m_Groups.swap(groups);
  m_bRouteCursorSet = false;
  return S_WIQ_OK;
}
