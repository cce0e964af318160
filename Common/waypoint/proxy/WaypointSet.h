// CWaypointSet: the windowed set of waypoints (WaypointItemSet.h). It fetches
// through the waypoint proxy (WaypointProxy.h), with which it registers when
// it is built and from which it unregisters before it is destroyed, and it
// adds the range and bearing of the current waypoint from a reference
// position: the fixed position of a set sorted by range from a position, or
// else the own position that the proxy hands over from the data base.
//
// Threads: the proxy calls SetReferencePosition and ClearReferencePosition
// from the data base's listener, without the set's mutex; the reference has
// a small lock of its own so that no reader sees half a pair.
#ifndef WIQ_WAYPOINT_SET_H
#define WIQ_WAYPOINT_SET_H

#include <cstdint>

#include "InstrumentDataItems.h"
#include "OSS.h"
#include "Waypoint.h"
#include "WaypointItemSet.h"

class CWaypointFilter;
class CWaypointProxy;

class CWaypointSet : public CWaypointItemSet {
 public:
  static constexpr int PAGE_COUNT = 1000;
  // The window of the set that holds every waypoint.
  static constexpr int FULL_WINDOW_SIZE = 1000;

  // Each constructor registers with pProxy, or with GetWaypointProxy() when
  // it is null, and takes the proxy's own Mercator position as its
  // reference when the proxy has one.
  //
  // A bounded window onto the view of nSortKey, filtered by pFilter (owned).
  CWaypointSet(int32_t nSortKey, int nWindowSize, CWaypointFilter* pFilter,
               CWaypointProxy* pProxy = nullptr);
  // A bounded window onto the waypoints in order of range from a fixed
  // position (SORT_BY_RANGE_FROM_POSITION), unfiltered.
  CWaypointSet(const INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T& reference, int nWindowSize,
               CWaypointProxy* pProxy = nullptr);
  // Every waypoint by name, temporary ones included, filtered by pFilter
  // (owned); unbounded, window of FULL_WINDOW_SIZE rows.
  explicit CWaypointSet(CWaypointFilter* pFilter, CWaypointProxy* pProxy = nullptr);
  ~CWaypointSet() override;

  // The base operations with the waypoint type.
  WIQRESULT GetFirstWaypoint(CWaypoint** ppOut);
  WIQRESULT GetNextWaypoint(CWaypoint** ppOut);
  // E_WIQ_ITEM_NOT_FOUND when it cannot be had.
  WIQRESULT GetWaypoint(const WiqGUID& guid, CWaypoint** ppOut);
  WIQRESULT SetCurrentWaypoint(const WiqGUID& guid, uint32_t nRow);
  // The current waypoint. When it was had and pHasRange is given:
  // *pHasRange tells whether there is a reference point, and with one
  // *pRange (metres) and *pBearing (1e-4 radian) are the great-circle range
  // and initial bearing from it to the waypoint. The reference point is the
  // fixed position of a set sorted by range from a position (always there),
  // else the own position when the proxy has one. pRange and pBearing may be
  // null.
  WIQRESULT GetCurrentWaypoint(CWaypoint** ppOut, bool* pHasRange, int32_t* pRange,
                               uint16_t* pBearing);

  // Called by the proxy when the own position changes or is lost; code 3
  // (SET_REFERENCE_CHANGED) is notified.
  void SetReferencePosition(const INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T& position);
  void ClearReferencePosition();
  // The own-position reference and S_WIQ_OK, or E_WIQ_FAIL without one.
  WIQRESULT GetReferencePosition(INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T* pOut);

 protected:
  WIQRESULT FetchGUIDList(CWaypointSortParameters* pParameters, CGUIDList* pOut) override;
  WIQRESULT FetchItem(const WiqGUID& guid, CWaypointItem* pItem) override;
  CWaypointItem* CreateItem() override;

 private:
  void Attach(CWaypointProxy* pProxy);

  CWaypointProxy* m_pProxy = nullptr;
  OSS_MUTEX_T m_ReferenceMutex;
  INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T m_Reference = {0, 0};
  bool m_bReferenceValid = false;
  // Counts the proxy's calls, so that the copy taken when attaching never
  // overwrites a newer position handed over meanwhile.
  uint32_t m_nReferenceSequence = 0;
};

#endif
