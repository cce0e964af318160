// CLocalWaypointSource: the single in-memory store of waypoints, routes and
// groups (service SERVICE_ID_LOCAL_WAYPOINT, through GetLocalWaypointSource).
// It implements IWaypointSource with its three lists and listens to the data
// base for the own position.
//
// What the store adds to the item lists' rules (ItemList.h):
// - limits: 1000 waypoints, 100 routes, 100 groups; the capacity is tested
//   before the identity;
// - a waypoint added or checked in without a name gets the next free default
//   name "Waypoint %d"; one added with date and time 0, or checked in at
//   another position, is stamped with the data base's date and time (0 when
//   the data base has none); both are written into the caller's object;
// - the active route: a route added or checked in with ROUTE_FLAG_ACTIVE
//   becomes the recorded active route and the route recorded before is
//   deleted. The store checks first that it can delete it, and otherwise
//   refuses the change with the reason, so there are never two active
//   routes, two routes of one name, or more than 100 routes after an
//   operation; an active route may take the name of the route it replaces.
//   A route checked in without the flag, or deleted, stops being recorded;
//   deleting another route never drops the record;
// - route and group adds, check-ins and deletes (and ReplaceRoute) each run
//   inside one change batch on all three lists;
// - write-back: every successful add and check-in writes the item's record,
//   every delete removes it, into the storage given by LoadFromStorage
//   (nothing is written before that). A record the storage refuses makes the
//   operation return the storage's failure; the change stays in memory, so
//   the caller learns that storage and memory differ.
//
// Change notifications are delivered on the store's own task, one change at
// a time, exactly once and in the order the changes were made across the
// three lists. Posting a change never waits for a listener. Listeners run
// under the callback lock only, never under the list lock: a listener may
// read and query the store, register and unregister listeners (itself
// included), and once an unregistration has returned the listener is never
// called again. Registration must not be called with the list lock held
// (that is, not from inside the store's own operations).
//
// Threads: any thread may call any operation; the recursive list lock is
// held around every list operation, name check, batch, load and emptying.
// The destructor stops and joins the change task before anything that task
// uses is destroyed. The store builds the data base, the identity generator
// and the bearing convertor before itself, so they outlive it at exit.
#ifndef WIQ_LOCAL_WAYPOINT_SOURCE_H
#define WIQ_LOCAL_WAYPOINT_SOURCE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "IDBCallback.h"
#include "IWaypointSource.h"
#include "InstrumentDataItems.h"
#include "OSS.h"
#include "WaypointResult.h"

class CGroupItemList;
class CItemList;
class CLocalWaypointListArchive;
class CRouteItemList;
class CWaypoint;
class CWaypointGroup;
class CWaypointNamer;
class CWaypointRoute;
class CWPItemList;
class IDataBase;
class IFlobStorageSystem;

// One change waiting for delivery.
struct CItemChangeMessage {
  int32_t nListKind;     // LIST_KIND_*
  uint8_t nMessageType;  // 0 item change, 1 list event
  int32_t nEvent;        // list event (type 1)
  int32_t nChange;       // change code (type 0)
  WiqGUID guid;          // changed item (type 0)
};

// What the last LoadFromStorage did.
struct STORE_LOAD_REPORT_T {
  uint32_t nWaypoints = 0;  // records loaded, per kind
  uint32_t nRoutes = 0;
  uint32_t nGroups = 0;
  // Records that could not be read or did not deserialize: skipped.
  uint32_t nUnreadable = 0;
  // Records the store refused (list full, identity present, name in use,
  // a member in another group): left out, their records left in storage.
  uint32_t nRefused = 0;
  // Memberships of routes and groups to items not in storage, dropped.
  uint32_t nDroppedMemberships = 0;
  // Loaded items written back because memory differed from their record
  // (a dropped membership, an earlier active route no longer active).
  uint32_t nRewritten = 0;
};

class CLocalWaypointSource : public IWaypointSource, public IDBCallback {
 public:
  static constexpr uint32_t MAX_WAYPOINTS = 1000;
  static constexpr uint32_t MAX_ROUTES = 100;
  static constexpr uint32_t MAX_GROUPS = 100;
  // The change task's request: 4096 bytes of stack (raised to the platform
  // minimum) at OSS priority 3.
  static constexpr uint32_t CHANGE_TASK_STACK_SIZE = 4096;
  static constexpr int CHANGE_TASK_PRIORITY = 3;
  // How long the change task lets changes gather after a wake-up.
  static constexpr uint32_t CHANGE_GATHER_MS = 1;

  // Over GetDataBase().
  CLocalWaypointSource();
  // Over the given data base (tests give their own); it must outlive the
  // store.
  explicit CLocalWaypointSource(IDataBase* pDataBase);
  ~CLocalWaypointSource() override;
  CLocalWaypointSource(const CLocalWaypointSource&) = delete;
  CLocalWaypointSource& operator=(const CLocalWaypointSource&) = delete;

  // ISource: S_WIQ_OK, nothing else.
  WIQRESULT AttachClient(uint32_t nClientId) override;
  WIQRESULT DetachClient(uint32_t nClientId) override;

  // IWaypointSource. Client ids are 1, 2, 3, ... unique under concurrency.
  uint32_t NewClientId() override;
  void BeginUpdate() override;
  void EndUpdate() override;

  // IWaypointList
  WIQRESULT GetWaypoint(const WiqGUID& guid, CWaypoint* pOut) override;
  WIQRESULT CheckOutWaypoint(const WiqGUID& guid, CWaypoint* pOut, uint32_t nKey) override;
  WIQRESULT CheckInWaypoint(CWaypoint& waypoint, uint32_t nKey) override;
  WIQRESULT UnlockWaypoint(const WiqGUID& guid) override;
  WIQRESULT AddWaypoint(CWaypoint& waypoint) override;
  WIQRESULT DeleteWaypoint(const WiqGUID& guid) override;
  WIQRESULT GetSortedWaypoints(CWaypointSortParameters* pParameters, CGUIDList* pOut) override;
  WIQRESULT RegisterWaypointCallback(IWaypointItemChange* pCallback) override;
  WIQRESULT UnregisterWaypointCallback(IWaypointItemChange* pCallback) override;
  WIQRESULT FindWaypointByName(const char* pName, WiqGUID* pOut) override;
  WIQRESULT GetWaypointCount(int32_t* pOut) override;

  // IWaypointRouteList
  WIQRESULT GetRoute(const WiqGUID& guid, CWaypointRoute* pOut) override;
  WIQRESULT CheckOutRoute(const WiqGUID& guid, CWaypointRoute* pOut, uint32_t nKey) override;
  WIQRESULT CheckInRoute(CWaypointRoute& route, uint32_t nKey) override;
  WIQRESULT UnlockRoute(const WiqGUID& guid) override;
  WIQRESULT AddRoute(CWaypointRoute& route) override;
  WIQRESULT DeleteRoute(const WiqGUID& guid) override;
  WIQRESULT GetSortedRoutes(CWaypointSortParameters* pParameters, CGUIDList* pOut) override;
  WIQRESULT RegisterRouteCallback(IWaypointItemChange* pCallback) override;
  WIQRESULT UnregisterRouteCallback(IWaypointItemChange* pCallback) override;
  WIQRESULT FindRouteByName(const char* pName, WiqGUID* pOut) override;
  WIQRESULT GetNewRouteName(char* pBuffer) override;
  WIQRESULT GetRouteCount(int32_t* pOut) override;
  // Adds newRoute and deletes oldRoute in one batch. The store checks first
  // that oldRoute can be deleted and refuses with the reason otherwise, so a
  // failed replacement changes nothing.
  WIQRESULT ReplaceRoute(CWaypointRoute& newRoute, const WiqGUID& oldRoute) override;

  // IWaypointGroupList
  WIQRESULT GetGroup(const WiqGUID& guid, CWaypointGroup* pOut) override;
  WIQRESULT CheckOutGroup(const WiqGUID& guid, CWaypointGroup* pOut, uint32_t nKey) override;
  WIQRESULT CheckInGroup(CWaypointGroup& group, uint32_t nKey) override;
  WIQRESULT UnlockGroup(const WiqGUID& guid) override;
  WIQRESULT AddGroup(CWaypointGroup& group) override;
  WIQRESULT DeleteGroup(const WiqGUID& guid) override;
  WIQRESULT GetSortedGroups(CWaypointSortParameters* pParameters, CGUIDList* pOut) override;
  WIQRESULT RegisterGroupCallback(IWaypointItemChange* pCallback) override;
  WIQRESULT UnregisterGroupCallback(IWaypointItemChange* pCallback) override;
  WIQRESULT FindGroupByName(const char* pName, WiqGUID* pOut) override;
  WIQRESULT GetNewGroupName(char* pBuffer) override;
  WIQRESULT GetGroupCount(int32_t* pOut) override;

  // IDBCallback: the own position (index 68) and its Mercator pair (147).
  void OnDataItem(uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
                  const CDBTransportData* pSource) override;

  // Gives the store its storage and loads every waypoint, route and group
  // record from it (in that order), then the default-name counters. Nothing
  // is written back while loading, except the repairs the report counts.
  // Records that do not deserialize are skipped; memberships of routes and
  // groups to items not in storage are dropped; of two active routes the one
  // loaded earlier stays, no longer active. S_WIQ_OK, or E_WIQ_INVALIDARG
  // for a null storage. Call before the first default name is asked for.
  WIQRESULT LoadFromStorage(IFlobStorageSystem* pStorage);
  STORE_LOAD_REPORT_T GetLoadReport();
  // Empties the three lists and their views, forgets the recorded active
  // route and closes open batches (LIST_END_UPDATE for a batch that was
  // open); nothing else is posted. Listeners, temporary items, client ids
  // and the default-name counters stay. S_WIQ_OK.
  WIQRESULT ClearAll();
  // Adds without default name, stamp or write-back (the loader's way in).
  WIQRESULT AddWaypointDirect(const CWaypoint& waypoint);

  // S_WIQ_OK or E_WIQ_NAME_IN_USE: whether another item than own of that
  // list has the name, without regard to case. For routes, bActiveNameFree
  // lets the name of the recorded active route count as free.
  WIQRESULT IsWaypointNameUnique(const char* pName, const WiqGUID& own);
  WIQRESULT IsRouteNameUnique(const char* pName, const WiqGUID& own, bool bActiveNameFree);
  WIQRESULT IsGroupNameUnique(const char* pName, const WiqGUID& own);

  // ITEM_MODIFIED for the item without changing it; E_WIQ_ITEM_NOT_FOUND,
  // E_WIQ_ITEM_CHECKED_OUT.
  WIQRESULT TouchWaypoint(const WiqGUID& guid);
  WIQRESULT TouchRoute(const WiqGUID& guid);
  WIQRESULT TouchGroup(const WiqGUID& guid);

  // The own position as the data base last reported it; E_WIQ_FAIL when none
  // is known.
  WIQRESULT GetPosition(INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T* pOut);
  WIQRESULT GetMMPosition(INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T* pOut);
  // Date and time from the data base, or both 0 when it has none.
  void StampDateTime(CWaypoint& waypoint);
  // The recorded active route: true with its identity.
  bool GetActiveRoute(WiqGUID* pOut);

  // For the stored items' hooks, under the list lock: the stored waypoint
  // whose memberships a hook changes in place, or null with
  // E_WIQ_ITEM_NOT_FOUND or E_WIQ_ITEM_CHECKED_OUT in *pResult; and, once it
  // changed, what a check-in of it would do: its routes and group touched,
  // ITEM_MODIFIED posted, its record written back.
  CWaypoint* FindMember(const WiqGUID& guid, WIQRESULT* pResult);
  void MembershipChanged(const WiqGUID& guid);
  // The stored (or else temporary) waypoint of that identity as it stands,
  // or null; read it with the list lock held, as the items' hooks do.
  const CWaypoint* PeekWaypoint(const WiqGUID& guid);
  // S_WIQ_OK when the waypoint is stored and not checked out, else
  // E_WIQ_ITEM_NOT_FOUND or E_WIQ_ITEM_CHECKED_OUT.
  WIQRESULT IsWaypointAvailable(const WiqGUID& guid);

  // Temporary items (outside the lists; nothing in the conversions uses
  // them). The route's waypoints become temporary waypoints that belong to
  // it; the set is then fixed until ClearTemporaryItems.
  WIQRESULT SetTemporaryRoute(const CWaypointRoute& route, const std::vector<CWaypoint>& waypoints);
  WIQRESULT SetFixedTemporaryWaypoint(const CWaypoint& waypoint);
  WIQRESULT ClearTemporaryItems();
  // Keeps exactly one temporary waypoint; E_WIQ_FAIL while the set is fixed.
  WIQRESULT SetTemporaryWaypoint(CWaypoint& waypoint, WiqGUID* pOut);
  WIQRESULT ClearTemporaryWaypoints();

  // Queue one change for delivery; called by the item lists with the list
  // lock held. Never waits.
  void PostItemChange(int32_t nListKind, const WiqGUID& guid, int32_t nChange);
  void PostBatch(int32_t nListKind, int32_t nEvent);
  // Waits until every change posted so far has been delivered: true, or
  // false after nTimeoutMs or when called on the change task itself.
  bool WaitForDelivery(uint32_t nTimeoutMs);

 private:
  friend class CLocalWaypoint;
  friend class CLocalWaypointRoute;
  friend class CLocalWaypointGroup;
  friend class COperationScope;

  void Construct();
  static void* ChangeTaskMain(OSS_ARG arg);
  void DispatchChanges();
  void Deliver(const CItemChangeMessage& message);
  void Enqueue(const CItemChangeMessage& message);
  // Moves the changes of the operation that ends into the queue; under the
  // list lock.
  void FlushOutgoing();
  CItemList* ListOfKind(int32_t nListKind);

  // Write-back of the stored item of that identity; failures are kept for
  // the outermost operation's result.
  void WriteBackWaypoint(const WiqGUID& guid);
  void WriteBackRoute(const WiqGUID& guid);
  void WriteBackGroup(const WiqGUID& guid);
  void DeleteRecord(const WiqGUID& guid);
  void NoteWriteFailure(WIQRESULT nResult);
  bool WritesBack() const;

  bool IsLoading() const { return m_bLoading; }
  // Whether the route could be deleted now (exists, not checked out, its
  // waypoints not checked out).
  WIQRESULT CanDeleteRoute(const WiqGUID& guid);
  // The active-route rule after a route became active: with bReplace the
  // earlier active route is deleted, otherwise (loading) it loses its flag.
  void RecordActiveRoute(const WiqGUID& guid, bool bReplace);

  void LoadWaypoints();
  void LoadRoutes();
  void LoadGroups();

  std::unique_ptr<CWPItemList> m_pWaypointList;
  std::unique_ptr<CRouteItemList> m_pRouteList;
  std::unique_ptr<CGroupItemList> m_pGroupList;
  std::unique_ptr<CLocalWaypointListArchive> m_pListArchive;
  std::unique_ptr<CWaypointNamer> m_pNamer;
  bool m_bLoading = false;
  // Set while a loaded active route is added that takes the name of the
  // recorded active route, which it then replaces.
  bool m_bTakingActiveName = false;
  std::atomic<uint32_t> m_nNextClientId{1};
  WiqGUID m_ActiveRouteGUID;
  bool m_bActiveRouteSet = false;
  IDataBase* m_pDataBase;
  bool m_bTemporaryFixed = false;
  int m_nOperationDepth = 0;
  WIQRESULT m_nWriteFailure = S_WIQ_OK;
  STORE_LOAD_REPORT_T m_LoadReport;
  // Loaded route records whose active flag the store cleared (rewritten at
  // the end of the load).
  std::vector<WiqGUID> m_DemotedRoutes;
  // Loaded routes and groups that lost memberships to items not in storage,
  // and the memberships each loaded waypoint record stated; both rewritten
  // where memory differs at the end of the load.
  std::vector<WiqGUID> m_RepairedRoutes;
  std::vector<WiqGUID> m_RepairedGroups;
  std::map<WiqGUID, std::pair<std::set<WiqGUID>, std::set<WiqGUID>>> m_LoadedMemberships;

  // The own position, guarded by its own innermost lock: the data base calls
  // OnDataItem with its data lock held, while the store's operations read
  // the data base with the list lock held.
  OSS_MUTEX_T m_PositionMutex;
  INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T m_Position = {0, 0};
  bool m_bPositionValid = false;
  INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T m_MMPosition = {0, 0};
  bool m_bMMPositionValid = false;

  OSS_MUTEX_T m_ListMutex;
  OSS_MUTEX_T m_CallbackMutex;

  // Changes waiting for delivery, in posting order. The queue has its own
  // innermost lock, so posting never waits for a listener.
  OSS_MUTEX_T m_QueueMutex;
  std::deque<CItemChangeMessage> m_Pending;
  // Changes posted by the running operation, in posting order, guarded by
  // the list lock; queued together when the outermost operation ends.
  std::vector<CItemChangeMessage> m_Outgoing;
  bool m_bIdle = true;       // nothing waits and nothing is being delivered
  OSS_EVENT_T m_QueueEvent;  // auto-reset: something was posted
  OSS_EVENT_T m_IdleEvent;   // manual-reset: nothing waits or is delivered
  OSS_TASK_T m_ChangeTask;
  bool m_bTaskRunning = false;
};

// The single store, built on first call and destroyed at process exit. Any
// thread may call.
CLocalWaypointSource* GetLocalWaypointSource();

// Binds GetLocalWaypointSource as the service manager's "Local Waypoint"
// (0x1000); linking the store does so already at start-up.
WIQRESULT RegisterLocalWaypointService();

#endif
