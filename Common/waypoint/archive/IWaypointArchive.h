// IWaypointArchive: the one interface through which the contents of the local
// waypoint store are written to, read from and deleted in an external
// archive. Each archive implements it under a fixed interface id, and the
// dispatcher CWaypointArchive implements it too, choosing the archive by the
// id that every operation takes first.
//
// Called on an archive directly, every operation runs to its end on the
// caller's thread and its result is the return value; the callback is then
// used only for name-clash questions. Called through the dispatcher, the
// long operations (save, load, delete, Reserved1) are queued: the return
// value says only whether the request was posted, and the outcome arrives as
// a status through IWaypointArchiveCallback::OnComplete. IsProcessing,
// GetArchiveDetails, Reserved2 and CancelProcessing are direct in both cases.
//
// Results: S_WIQ_OK or a failure code; archives that do not support an
// operation return E_WIQ_FAIL; Reserved1 and Reserved2 return
// E_WIQ_NOT_IMPLEMENTED in every archive.
#ifndef WIQ_IWAYPOINT_ARCHIVE_H
#define WIQ_IWAYPOINT_ARCHIVE_H

#include "WiqGUID.h"
#include "WiqResult.h"

class CGUIDList;
class CWaypointArchiveDetails;
class IWaypointArchiveCallback;

// Interface ids; no other value is used.
constexpr int INTERFACE_COMPACT_FLASH = 0;  // card archive ".fsh"
constexpr int INTERFACE_ZPT = 4;            // desktop text archive ".zpt"
constexpr int INTERFACE_EXCEL = 5;          // workbook ".xls"

class IWaypointArchive {
 public:
  virtual ~IWaypointArchive() = default;

  // Every waypoint of the store that belongs to no group.
  virtual WIQRESULT SaveUngroupedWaypoints(int Interface, IWaypointArchiveCallback* pCallback) = 0;
  // One group with its member waypoints.
  virtual WIQRESULT SaveGroup(int Interface, const WiqGUID& group,
                              IWaypointArchiveCallback* pCallback) = 0;
  // The ungrouped waypoints, then every group with its members.
  virtual WIQRESULT SaveAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback) = 0;
  // Every route with its waypoints.
  virtual WIQRESULT SaveAllRoutes(int Interface, IWaypointArchiveCallback* pCallback) = 0;
  // One route with its waypoints.
  virtual WIQRESULT SaveRoute(int Interface, const WiqGUID& route,
                              IWaypointArchiveCallback* pCallback) = 0;
  // Copies the archive's busy flag (set while a save runs) to *pProcessing.
  virtual WIQRESULT IsProcessing(int Interface, bool* pProcessing) = 0;
  // Restores the archive's ungrouped waypoints into the store.
  virtual WIQRESULT LoadUngroupedWaypoints(int Interface, IWaypointArchiveCallback* pCallback) = 0;
  // Restores one group with its members.
  virtual WIQRESULT LoadGroup(int Interface, const WiqGUID& group,
                              IWaypointArchiveCallback* pCallback) = 0;
  // Restores the ungrouped waypoints and every group; appends the identity
  // of each group restored without failure to pGroups (may be null).
  virtual WIQRESULT LoadAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback,
                                     CGUIDList* pGroups) = 0;
  // Restores one route with its waypoints.
  virtual WIQRESULT LoadRoute(int Interface, const WiqGUID& route,
                              IWaypointArchiveCallback* pCallback) = 0;
  // Restores every route; appends the identity of each route restored
  // without failure to pRoutes (may be null).
  virtual WIQRESULT LoadAllRoutes(int Interface, IWaypointArchiveCallback* pCallback,
                                  CGUIDList* pRoutes) = 0;
  virtual WIQRESULT DeleteUngroupedWaypoints(int Interface,
                                             IWaypointArchiveCallback* pCallback) = 0;
  virtual WIQRESULT DeleteGroup(int Interface, const WiqGUID& group,
                                IWaypointArchiveCallback* pCallback) = 0;
  // The ungrouped waypoints, then every group.
  virtual WIQRESULT DeleteAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback) = 0;
  virtual WIQRESULT DeleteAllRoutes(int Interface, IWaypointArchiveCallback* pCallback) = 0;
  virtual WIQRESULT DeleteRoute(int Interface, const WiqGUID& route,
                                IWaypointArchiveCallback* pCallback) = 0;
  // Fills the summary of the archive's contents.
  virtual WIQRESULT GetArchiveDetails(int Interface, CWaypointArchiveDetails* pDetails) = 0;
  // Queued through the dispatcher without a completion report.
  virtual WIQRESULT Reserved1(int Interface, IWaypointArchiveCallback* pCallback,
                              CGUIDList* pList) = 0;
  virtual WIQRESULT Reserved2(int Interface) = 0;
  // Clears the archive's busy flag, so that a running save loop stops after
  // its current item.
  virtual WIQRESULT CancelProcessing(int Interface) = 0;
};

#endif
