#include "ArchivedWaypointRoute.h"

#include <set>

#include "ArchiveRestoreSteps.h"
#include "GUIDList.h"
#include "IFlobStorageSystem.h"
#include "ISerialize.h"
#include "IWaypointList.h"
#include "IWaypointRouteList.h"
#include "WaypointArchiveResult.h"
#include "WaypointProxy.h"
#include "WaypointRecordIO.h"
#include "WaypointResult.h"
#include "WaypointRouteProxy.h"
#include "WiqAssert.h"

using namespace ARCHIVE_RESTORE;
using namespace WAYPOINT_RECORD_IO;

namespace {

// The route's waypoints in order of first appearance, each once.
std::vector<WiqGUID> DistinctWaypoints(const CWaypointRoute& route) {
  std::vector<WiqGUID> distinct;
  std::set<WiqGUID> seen;
  for (uint32_t i = 0; i < route.GetWaypointCount(); ++i) {
    WiqGUID g;
    route.GetWaypointAt(i, &g);
    if (seen.insert(g).second) distinct.push_back(g);
  }
  return distinct;
}

constexpr uint32_t ROUTE_WAYPOINT_ENTRY_MIN = 8 + WAYPOINT_DATA_SIZE;

}  // namespace

CArchivedWaypointRoute::CArchivedWaypointRoute(IWaypointList* pWaypoints,
                                               IWaypointRouteList* pRoutes)
    : m_pWaypointList(pWaypoints), m_pRouteList(pRoutes) {}

CArchivedWaypointRoute::CArchivedWaypointRoute()
    : CArchivedWaypointRoute(GetWaypointProxy(), GetWaypointRouteProxy()) {}

CArchivedWaypointRoute::~CArchivedWaypointRoute() = default;

WIQRESULT CArchivedWaypointRoute::Load(const WiqGUID& route) {
  CWaypointRoute stored;
  WIQRESULT r = m_pRouteList->GetRoute(route, &stored);
  if (WIQ_FAILED(r)) return r;
  m_Route = stored;
  m_Waypoints.clear();
  for (const WiqGUID& g : DistinctWaypoints(stored)) {
    CWaypoint waypoint;
    r = m_pWaypointList->GetWaypoint(g, &waypoint);
    if (WIQ_FAILED(r)) return r;
    waypoint.ClearMemberships();
    m_Waypoints.push_back(waypoint);
  }
  return S_WIQ_OK;
}

WIQRESULT CArchivedWaypointRoute::WriteBody(ISerialize* pSerialize) {
  WIQRESULT r = m_Route.SerializeDataWithLegs(pSerialize);
  if (WIQ_SUCCEEDED(r)) r = WriteU32(pSerialize, (uint32_t)m_Waypoints.size());
  for (size_t i = 0; WIQ_SUCCEEDED(r) && i < m_Waypoints.size(); ++i) {
    r = WriteGUID(pSerialize, m_Waypoints[i].GetGUID());
    if (WIQ_SUCCEEDED(r)) r = m_Waypoints[i].SerializeData(pSerialize);
  }
  return r;
}

uint64_t CArchivedWaypointRoute::GetRecordLength() {
  // The copies travel without memberships.
  for (CWaypoint& waypoint : m_Waypoints) waypoint.ClearMemberships();
  CRecordSizer sizer;
  if (WIQ_FAILED(WriteBody(&sizer))) return UINT64_MAX;
  return sizer.GetBytes();
}

WIQRESULT CArchivedWaypointRoute::Serialize(ISerialize* pSerialize) {
  // Every waypoint of the route travels with it, once, so that the route can
  // be restored into a store that does not hold them.
  std::vector<WiqGUID> distinct = DistinctWaypoints(m_Route);
  if (distinct.size() != m_Waypoints.size()) return E_WIQ_FAIL;
  for (size_t i = 0; i < distinct.size(); ++i) {
    if (m_Waypoints[i].GetGUID() != distinct[i]) return E_WIQ_FAIL;
  }
  if (GetRecordLength() > FLOB_MAX_RECORD_LENGTH) return E_WIQ_ARCHIVE_RECORD_TOO_LARGE;
  const WiqGUID guid = m_Route.GetGUID();
  WIQRESULT r = pSerialize->Begin(guid, FLOB_TYPE_ARCHIVED_ROUTE);
  if (WIQ_FAILED(r)) return r;
  r = WriteBody(pSerialize);
  WIQRESULT rEnd = pSerialize->End(guid);
  return WIQ_SUCCEEDED(r) ? rEnd : r;
}

WIQRESULT CArchivedWaypointRoute::Deserialize(const WiqGUID& identity, ISerialize* pSerialize,
                                              uint32_t nRecordLength) {
  m_Waypoints.clear();
  CCountingReader reader(pSerialize);
  CWaypointRoute route;
  WIQRESULT r = route.DeserializeWithLegs(&reader);
  if (WIQ_FAILED(r)) return r;
  m_Route = route;
  m_Route.SetGUID(identity);
  uint32_t nCount = 0;
  r = ReadU32(&reader, &nCount);
  if (WIQ_FAILED(r)) return r;
  const bool bLengthKnown = nRecordLength != ARCHIVE_RECORD_LENGTH_UNKNOWN;
  // The distinct waypoints cannot outnumber the route's, and each entry is
  // at least an identity and a data block: checked before anything is read.
  if (bLengthKnown &&
      (nCount > route.GetWaypointCount() || reader.GetBytes() > nRecordLength ||
       (uint64_t)nCount * ROUTE_WAYPOINT_ENTRY_MIN > nRecordLength - reader.GetBytes()))
    return E_WIQ_ARCHIVE_RECORD_DAMAGED;
  for (uint32_t i = 0; i < nCount; ++i) {
    WiqGUID g;
    r = ReadGUID(&reader, &g);
    CWaypoint waypoint;
    if (WIQ_SUCCEEDED(r)) r = waypoint.Deserialize(&reader);
    if (WIQ_FAILED(r)) return r;
    waypoint.SetGUID(g);
    waypoint.ClearMemberships();
    m_Waypoints.push_back(waypoint);
  }
  if (bLengthKnown && reader.GetBytes() != nRecordLength) return E_WIQ_ARCHIVE_RECORD_DAMAGED;
  return S_WIQ_OK;
}

WIQRESULT CArchivedWaypointRoute::DeserializeHeader(const WiqGUID& identity,
                                                    ISerialize* pSerialize) {
  CWaypointRoute route;
  WIQRESULT r = route.DeserializeWithLegs(pSerialize);
  if (WIQ_FAILED(r)) return r;
  m_Route = route;
  m_Route.SetGUID(identity);
  return r;
}

WIQRESULT CArchivedWaypointRoute::RestoreWaypoint(CWaypoint& m, int* pWay,
                                                  IWaypointArchiveCallback* pCallback) {
  const WiqGUID id = m.GetGUID();
  WiqGUID named;
  CWaypoint stored;
  WIQRESULT r;
  if (WIQ_SUCCEEDED(m_pWaypointList->FindWaypointByName(m.GetNameString(), &named)) &&
      named != id) {
    r = m_pWaypointList->GetWaypoint(named, &stored);
    WIQ_ASSERT(r == S_WIQ_OK);
    if (!m_bAnswerKept) {
      m_nKeptAnswer = pCallback ? pCallback->AskWaypointConflict(&stored, &m) : CONFLICT_RENAME;
      m_bAnswerKept = true;
    }
    switch (m_nKeptAnswer) {
      case CONFLICT_OVERWRITE:
        // The route refers to the stored waypoint of that name instead.
        r = OverwriteWaypoint(m_pWaypointList, named, m);
        if (WIQ_SUCCEEDED(r)) m_Route.ReplaceWaypoint(id, named);
        break;
      case CONFLICT_RENAME:
        // The store found the names equal: it names the waypoint afresh.
        m.SetName("");
        r = PutWaypoint(m_pWaypointList, m);
        break;
      default:  // CONFLICT_SKIP: the whole route is skipped
        *pWay = CONFLICT_SKIP;
        return S_WIQ_OK;
    }
  } else {
    // The same identity by name, or no name clash: m goes in under its own
    // identity, over the stored waypoint of that identity if there is one.
    r = PutWaypoint(m_pWaypointList, m);
  }
  if (r == E_WIQ_LIST_FULL || WIQ_SUCCEEDED(r)) return WIQ_SUCCEEDED(r) ? S_WIQ_OK : r;
  // A route without one of its waypoints is another route: the route is
  // left out whole, and the load says so.
  m_bLeftOut = true;
  return S_WIQ_OK;
}

WIQRESULT CArchivedWaypointRoute::Restore(IWaypointArchiveCallback* pCallback) {
  m_bLeftOut = false;
  const WiqGUID archivedId = m_Route.GetGUID();
  WiqGUID target;
  int nWay;
  WiqGUID named;
  CWaypointRoute stored;
  if (WIQ_SUCCEEDED(m_pRouteList->FindRouteByName(m_Route.GetNameString(), &named))) {
    if (named != archivedId) {
      WIQRESULT r = m_pRouteList->GetRoute(named, &stored);
      WIQ_ASSERT(r == S_WIQ_OK);
      target = named;
      // Asked at every route clash; the answer is kept for what follows.
      m_nKeptAnswer = pCallback ? pCallback->AskRouteConflict(&stored, &m_Route) : CONFLICT_RENAME;
      m_bAnswerKept = true;
      if (m_nKeptAnswer == CONFLICT_OVERWRITE) {
        // The stored route goes; the archived one comes in as a new route.
        nWay = WIQ_SUCCEEDED(m_pRouteList->DeleteRoute(named)) ? CONFLICT_RENAME : CONFLICT_SKIP;
      } else if (m_nKeptAnswer == CONFLICT_RENAME) {
        nWay = CONFLICT_RENAME;
        char name[CWaypointItem::MAX_NAME_LENGTH + 1] = {0};
        r = m_pRouteList->GetNewRouteName(name);
        WIQ_ASSERT(r == S_WIQ_OK);
        if (WIQ_SUCCEEDED(r)) m_Route.SetName(name);
      } else {
        nWay = CONFLICT_SKIP;
      }
    } else {
      target = archivedId;
      nWay = CONFLICT_OVERWRITE;
    }
  } else if (WIQ_SUCCEEDED(m_pRouteList->GetRoute(archivedId, &stored))) {
    target = archivedId;
    nWay = CONFLICT_OVERWRITE;
  } else {
    nWay = CONFLICT_RENAME;
  }
  // One skip answer, to a route or a waypoint question, skips every later
  // route of this object.
  if (!m_bAnswerKept) m_nKeptAnswer = CONFLICT_OVERWRITE;
  if (m_nKeptAnswer == CONFLICT_SKIP) nWay = CONFLICT_SKIP;
  if (nWay == CONFLICT_SKIP) return S_WIQ_OK;

  WIQRESULT r = S_WIQ_OK;
  for (size_t i = 0; i < m_Waypoints.size() && nWay != CONFLICT_SKIP && !m_bLeftOut; ++i) {
    r = RestoreWaypoint(m_Waypoints[i], &nWay, pCallback);
    if (r == E_WIQ_LIST_FULL) break;
  }
  if (nWay == CONFLICT_SKIP) return m_bLeftOut ? E_WIQ_ITEM_CHECKED_OUT : S_WIQ_OK;
  if (r != S_WIQ_OK || m_bLeftOut) return m_bLeftOut ? E_WIQ_ITEM_CHECKED_OUT : r;

  const WiqGUID into = nWay == CONFLICT_OVERWRITE ? target : archivedId;
  WIQ_ASSERT(nWay != CONFLICT_OVERWRITE || into == m_Route.GetGUID());
  WIQRESULT rOut = m_pRouteList->CheckOutRoute(into, &stored, ARCHIVE_CHECKOUT_KEY);
  if (WIQ_SUCCEEDED(rOut)) {
    // The stored route is replaced whole by the archived one.
    if (WIQ_FAILED(m_pRouteList->CheckInRoute(m_Route, ARCHIVE_CHECKOUT_KEY))) {
      m_pRouteList->UnlockRoute(into);
      m_bLeftOut = true;
    }
  } else if (nWay == CONFLICT_OVERWRITE || rOut == E_WIQ_ITEM_CHECKED_OUT) {
    m_bLeftOut = true;
  } else {
    r = m_pRouteList->AddRoute(m_Route);
    if (WIQ_FAILED(r) && r != E_WIQ_LIST_FULL) {
      m_bLeftOut = true;
      r = S_WIQ_OK;
    }
  }
  return m_bLeftOut ? E_WIQ_ITEM_CHECKED_OUT : r;
}
