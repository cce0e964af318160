// CArchivedWaypointRoute: one route with copies of its distinct waypoints,
// as the card archive keeps it in one record of type FLOB_TYPE_ARCHIVED_ROUTE
// (33), keyed by the route's identity (little-endian):
//   route body     the route body with its legs
//                  (CWaypointRoute::SerializeDataWithLegs)
//   u32 C          number of distinct waypoints of the route
//   C times        the waypoint's identity (four u16 words), then its
//                  waypoint body with empty route and group sets; in the
//                  order of the waypoints' first appearance in the route
// Records are sized before they are written and checked when read as for
// CArchivedWaypointGroup; a count C above the route's own number of
// waypoints is damage too.
//
// Restore puts the route and its waypoints into the store: the route
// question is asked at every route clash and its answer replaces the kept
// answer; a waypoint question only while no answer is kept. Once the kept
// answer is CONFLICT_SKIP, this object skips every later route (the card
// archive uses one object for all route records of a load). A stored route
// that is updated is replaced whole by the archived route. The member loop
// ends at the first waypoint left out, and the route is then not restored.
//
// The object reaches the store only through the lists it was built with (the
// store proxies by default). One task uses an object at a time.
#ifndef WIQ_ARCHIVED_WAYPOINT_ROUTE_H
#define WIQ_ARCHIVED_WAYPOINT_ROUTE_H

#include <cstdint>
#include <vector>

#include "ArchiveRecordIO.h"
#include "IWaypointArchiveCallback.h"
#include "Waypoint.h"
#include "WaypointRoute.h"

class ISerialize;
class IWaypointList;
class IWaypointRouteList;

class CArchivedWaypointRoute {
 public:
  // On the store proxies; no answer kept.
  CArchivedWaypointRoute();
  // On the given lists.
  CArchivedWaypointRoute(IWaypointList* pWaypoints, IWaypointRouteList* pRoutes);
  virtual ~CArchivedWaypointRoute();

  // Reads the route from the store, then each distinct waypoint in route
  // order with its route and group sets emptied. The first failure ends the
  // reading and is the result.
  WIQRESULT Load(const WiqGUID& route);
  // Begin (route identity, 33), the record, End. E_WIQ_ARCHIVE_RECORD_TOO_LARGE
  // before Begin for a record over the card's limit; E_WIQ_FAIL before Begin
  // when the waypoint copies are not the route's distinct waypoints in order.
  WIQRESULT Serialize(ISerialize* pSerialize);
  uint64_t GetRecordLength();
  // Reads a whole record; the route takes the identity and keeps its waypoint
  // list as read. A body that cannot be read ends the reading with its
  // failure. With nRecordLength given, a count that cannot fit the record or
  // exceeds the route's waypoints, or bytes left after the last body, give
  // E_WIQ_ARCHIVE_RECORD_DAMAGED.
  WIQRESULT Deserialize(const WiqGUID& identity, ISerialize* pSerialize,
                        uint32_t nRecordLength = ARCHIVE_RECORD_LENGTH_UNKNOWN);
  // Reads only the route body with its legs (for the archive summary).
  WIQRESULT DeserializeHeader(const WiqGUID& identity, ISerialize* pSerialize);
  const char* GetName() const { return m_Route.GetNameString(); }

  // S_WIQ_OK (also for a skipped route), E_WIQ_ITEM_CHECKED_OUT when anything
  // was left out, E_WIQ_LIST_FULL, or the store's failure to add the route.
  WIQRESULT Restore(IWaypointArchiveCallback* pCallback);

  CWaypointRoute& GetRoute() { return m_Route; }
  std::vector<CWaypoint>& GetWaypoints() { return m_Waypoints; }
  bool IsAnswerKept() const { return m_bAnswerKept; }
  int GetKeptAnswer() const { return m_nKeptAnswer; }

 private:
  WIQRESULT WriteBody(ISerialize* pSerialize);
  // One waypoint's step of Restore; may set m_bLeftOut or *pWay.
  WIQRESULT RestoreWaypoint(CWaypoint& m, int* pWay, IWaypointArchiveCallback* pCallback);

  CWaypointRoute m_Route;
  std::vector<CWaypoint> m_Waypoints;
  IWaypointList* m_pWaypointList;
  IWaypointRouteList* m_pRouteList;
  bool m_bAnswerKept = false;
  int m_nKeptAnswer = CONFLICT_OVERWRITE;
  bool m_bLeftOut = false;
};

#endif
