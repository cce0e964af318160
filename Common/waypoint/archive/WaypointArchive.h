// CWaypointArchive: the archive dispatcher, the single entry point through
// which the application works with archives. It keeps a registry of the
// archives by interface id (not owned) and runs every long operation (save,
// load, delete, Reserved1) as a request on a worker task of its own, one
// request at a time, returning to the caller at once. The worker calls the
// archive, maps its result to a completion status (MapStatus) and reports it
// through IWaypointArchiveCallback::OnComplete; the archive's name-clash
// questions run on the worker too. IsProcessing, GetArchiveDetails,
// Reserved2 and CancelProcessing are forwarded to the archive on the
// caller's thread; they report and clear the archive's own busy flag, not the
// dispatcher's.
//
// The mailbox holds exactly one request; there is no queue. A post is
// accepted only when the dispatcher is idle, that is once the previous
// request's OnComplete has returned; otherwise it is refused with
// E_WIQ_ARCHIVE_BUSY and the request in the mailbox stays as it is. An id
// with no registered archive gives E_WIQ_ARCHIVE_NOT_REGISTERED from every
// operation, and nothing is posted. A queued operation's S_WIQ_OK says only
// that the request was posted; its outcome arrives only as a status.
//
// A list given to LoadAllWaypoints, LoadAllRoutes or Reserved1 is emptied as
// the post returns; the callback and the list stay the caller's and must live
// until the completion has been reported. An identity is copied into the
// mailbox and handed to the archive by reference to that copy.
//
// Threads: any thread may post, register and call the direct operations; the
// mailbox, the busy flag and the registry are guarded by one lock, which is
// never held while an archive or a callback runs. The destructor refuses
// further posts, lets the worker finish the request it has (the one running
// or one already accepted), then stops and joins it.
#ifndef WIQ_WAYPOINT_ARCHIVE_H
#define WIQ_WAYPOINT_ARCHIVE_H

#include <cstdint>
#include <map>

#include "IWaypointArchive.h"
#include "IWaypointArchiveCallback.h"
#include "OSS.h"
#include "WaypointArchiveResult.h"

// Request kinds: what the worker calls, and how its result is reported.
enum ARCHIVE_REQUEST_KIND : int {
  ARCHIVE_REQUEST_SAVE_UNGROUPED_WAYPOINTS = 0,
  ARCHIVE_REQUEST_SAVE_GROUP = 1,
  ARCHIVE_REQUEST_SAVE_ALL_WAYPOINTS = 2,
  ARCHIVE_REQUEST_SAVE_ALL_ROUTES = 3,
  ARCHIVE_REQUEST_SAVE_ROUTE = 4,
  ARCHIVE_REQUEST_LOAD_UNGROUPED_WAYPOINTS = 5,
  ARCHIVE_REQUEST_LOAD_GROUP = 6,
  ARCHIVE_REQUEST_LOAD_ALL_WAYPOINTS = 7,
  ARCHIVE_REQUEST_LOAD_ROUTE = 8,
  ARCHIVE_REQUEST_LOAD_ALL_ROUTES = 9,
  ARCHIVE_REQUEST_RESERVED1 = 10,
  ARCHIVE_REQUEST_DELETE_UNGROUPED_WAYPOINTS = 11,
  ARCHIVE_REQUEST_DELETE_GROUP = 12,
  ARCHIVE_REQUEST_DELETE_ALL_WAYPOINTS = 13,
  ARCHIVE_REQUEST_DELETE_ALL_ROUTES = 14,
  ARCHIVE_REQUEST_DELETE_ROUTE = 15,
};

class CWaypointArchive : public IWaypointArchive {
 public:
  // Value of MapStatus for a kind that reports no completion.
  static constexpr int NO_COMPLETION = 0;

  // An empty registry and a started worker. The process-wide dispatcher comes
  // from GetWaypointArchive; tests may build their own.
  CWaypointArchive();
  ~CWaypointArchive() override;
  CWaypointArchive(const CWaypointArchive&) = delete;
  CWaypointArchive& operator=(const CWaypointArchive&) = delete;

  // Inserts the pair; an id already registered keeps its first archive.
  // A null archive is refused with E_WIQ_INVALIDARG; otherwise S_WIQ_OK.
  WIQRESULT RegisterArchive(int Interface, IWaypointArchive* pArchive);
  // Removes the id if registered. The caller must not remove an archive that
  // a posted request still uses.
  WIQRESULT UnregisterArchive(int Interface);
  IWaypointArchive* FindArchive(int Interface);

  // The completion status that a request of nKind reports for the archive's
  // result, or NO_COMPLETION for Reserved1 and kinds outside the table.
  static int MapStatus(int nKind, WIQRESULT nResult);

  // True from an accepted post until the worker has returned from the
  // request's OnComplete.
  bool IsBusy();
  // Waits until the dispatcher is idle; false when nMilliseconds passed first.
  bool WaitUntilIdle(uint32_t nMilliseconds);

  // Queued operations.
  WIQRESULT SaveUngroupedWaypoints(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT SaveGroup(int Interface, const WiqGUID& group,
                      IWaypointArchiveCallback* pCallback) override;
  WIQRESULT SaveAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT SaveAllRoutes(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT SaveRoute(int Interface, const WiqGUID& route,
                      IWaypointArchiveCallback* pCallback) override;
  WIQRESULT LoadUngroupedWaypoints(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT LoadGroup(int Interface, const WiqGUID& group,
                      IWaypointArchiveCallback* pCallback) override;
  WIQRESULT LoadAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback,
                             CGUIDList* pGroups) override;
  WIQRESULT LoadRoute(int Interface, const WiqGUID& route,
                      IWaypointArchiveCallback* pCallback) override;
  WIQRESULT LoadAllRoutes(int Interface, IWaypointArchiveCallback* pCallback,
                          CGUIDList* pRoutes) override;
  WIQRESULT DeleteUngroupedWaypoints(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT DeleteGroup(int Interface, const WiqGUID& group,
                        IWaypointArchiveCallback* pCallback) override;
  WIQRESULT DeleteAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT DeleteAllRoutes(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT DeleteRoute(int Interface, const WiqGUID& route,
                        IWaypointArchiveCallback* pCallback) override;
  WIQRESULT Reserved1(int Interface, IWaypointArchiveCallback* pCallback,
                      CGUIDList* pList) override;

  // Direct operations.
  WIQRESULT IsProcessing(int Interface, bool* pProcessing) override;
  WIQRESULT GetArchiveDetails(int Interface, CWaypointArchiveDetails* pDetails) override;
  WIQRESULT Reserved2(int Interface) override;
  WIQRESULT CancelProcessing(int Interface) override;

 private:
  struct REQUEST_T {
    int nKind = 0;
    int nInterface = 0;
    IWaypointArchive* pArchive = nullptr;
    IWaypointArchiveCallback* pCallback = nullptr;
    WiqGUID guid;
    CGUIDList* pList = nullptr;
  };

  static void* ArchiveWorkerMain(OSS_ARG arg);
  // Waits for a request and runs it; false once the worker should end.
  bool ProcessRequest();
  static WIQRESULT Call(const REQUEST_T& request);
  // Fill the mailbox and wake the worker, or refuse (see the top of the
  // file). PostGuidRequest copies the identity; PostRequest leaves the one
  // of the previous request in place.
  WIQRESULT PostRequest(int nKind, int Interface, IWaypointArchiveCallback* pCallback,
                        CGUIDList* pList);
  WIQRESULT PostGuidRequest(int nKind, int Interface, const WiqGUID& guid,
                            IWaypointArchiveCallback* pCallback);
  WIQRESULT Post(int nKind, int Interface, IWaypointArchiveCallback* pCallback,
                 const WiqGUID* pGuid, CGUIDList* pList);

  OSS_MUTEX_T m_Lock;  // guards everything below but the task and the events
  REQUEST_T m_Request;
  bool m_bProcessing = false;  // a request is pending or running
  bool m_bPending = false;     // the mailbox holds a request the worker has not taken
  bool m_bStopping = false;    // the destructor has begun
  std::map<int, IWaypointArchive*> m_Archives;
  OSS_TASK_T m_WorkerTask;
  OSS_EVENT_T m_RequestEvent;  // auto-reset: wakes the worker
  OSS_EVENT_T m_IdleEvent;     // manual-reset: set while idle
};

// The process-wide dispatcher, built on the first call with the card archive
// registered as INTERFACE_COMPACT_FLASH; it lives until process exit.
CWaypointArchive* GetWaypointArchive();

#endif
