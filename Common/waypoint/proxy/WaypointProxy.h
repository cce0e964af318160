// CWaypointProxy: the process-wide access to the waypoints of the waypoint
// source (GetWaypointProxy), and the own position from the data base.
//
// Every IWaypointList operation is forwarded to the source's waypoint list
// with the caller's arguments and its result returned unchanged, except that:
// - without a source every operation gives E_WIQ_FAIL and does nothing;
// - CheckOutWaypoint and CheckInWaypoint travel under the proxy's client id
//   whatever key the caller passes;
// - RegisterWaypointCallback and UnregisterWaypointCallback are not
//   forwarded: they change the proxy's list-listener set and answer S_WIQ_OK,
//   connected or not.
// The source's waypoint changes are relayed to the registered windowed sets
// (AddWaypointSet, the direct listeners) and then to the list listeners.
//
// Own position: the proxy follows the data base (SERVICE_ID_LOCAL_DATA_BASE)
// as it follows the source, listening to DB_POSITION (68) and DB_MM_POSITION
// (147). It keeps the latest of each for GetPosition and GetMMPosition, and
// hands the Mercator one to every registered waypoint set as its reference
// position (SetReferencePosition), or takes it away (ClearReferencePosition)
// when the value is deleted or the data base goes. On connecting it reads the
// values the data base holds already.
//
// Threads and locks (see also WaypointProxyBase.h): the data base calls the
// proxy with its data lock held, on the delivering thread; the cached
// positions have a small lock of their own, so a reader on another thread
// never sees half a position; the waypoint sets get the reference position
// under a set lock of their own (relays go through the listener lock). Once
// RemoveWaypointSet has returned, neither reaches that set.
#ifndef WIQ_WAYPOINT_PROXY_H
#define WIQ_WAYPOINT_PROXY_H

#include <cstdint>
#include <vector>

#include "IDBCallback.h"
#include "IDataBase.h"
#include "IWaypointList.h"
#include "InstrumentDataItems.h"
#include "OSS.h"
#include "WaypointProxyBase.h"

class CWaypointSet;

class CWaypointProxy : public CWaypointProxyBase, public IDBCallback, public IWaypointList {
 public:
  // Registers for service changes and connects to the data base and to the
  // source when they are bound. The program uses the one of
  // GetWaypointProxy; tests may build more.
  CWaypointProxy();
  ~CWaypointProxy() override;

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

  // The source's change batch (IWaypointSource::BeginUpdate, EndUpdate):
  // S_WIQ_OK, or E_WIQ_FAIL without a source.
  WIQRESULT BeginUpdate();
  WIQRESULT EndUpdate();

  // Windowed sets: they hear the waypoint list's changes and the reference
  // position. S_WIQ_OK (E_WIQ_INVALIDARG for null).
  WIQRESULT AddWaypointSet(CWaypointSet* pSet);
  WIQRESULT RemoveWaypointSet(CWaypointSet* pSet);

  // The latest own position (Mercator pair) and S_WIQ_OK, or E_WIQ_FAIL when
  // the data base has none.
  WIQRESULT GetPosition(INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T* pOut);
  WIQRESULT GetMMPosition(INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T* pOut);

  // IDBCallback
  void OnDataItem(uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
                  const CDBTransportData* pSource) override;

  bool IsDataBaseConnected();

 protected:
  void RegisterWithSource(IWaypointSource* pSource) override;
  void UnregisterFromSource(IWaypointSource* pSource) override;
  void OnStart() override;
  void OnOtherServiceChange(SERVICE_T* pService, int32_t nState) override;

 private:
  void ConnectDataBase(SERVICE_T* pService);
  // bKeepOnFailure: stay connected when the manager refuses to detach (not
  // when the proxy is being destroyed).
  void DisconnectDataBase(bool bKeepOnFailure);
  // Takes a value read from the data base (from a notification, or when
  // connecting) into the cache and tells the sets. bOnlyIfUnchanged: drop it
  // when a notification of that index came in since nSequence (it is older).
  void TakePosition(uint32_t nIndex, const CDBItem* pItem, bool bOnlyIfUnchanged,
                    uint32_t nSequence);
  void DropPosition(uint32_t nIndex);
  void ClearSetReferences();

  // Guarded by m_ConnectMutex.
  IDataBase* m_pDataBase = nullptr;
  SERVICE_T* m_pDataBaseService = nullptr;

  // Guarded by m_PositionMutex; never held while calling out.
  OSS_MUTEX_T m_PositionMutex;
  INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T m_Position = {0, 0};
  uint8_t m_bPositionValid = 0;
  INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T m_MMPosition = {0, 0};
  uint8_t m_bMMPositionValid = 0;
  // Count the changes of each position (one counter each: a newer plain
  // position says nothing about the Mercator one), so that a value read
  // while connecting never overwrites a newer notification.
  uint32_t m_nPositionSequence = 0;
  uint32_t m_nMMPositionSequence = 0;

  // The waypoint sets, for the reference position; guarded by m_SetMutex,
  // which is apart from the listener lock because the data base calls with
  // its data lock held while a relay may hold the listener lock and reach the
  // data base through the store.
  OSS_MUTEX_T m_SetMutex;
  std::vector<CWaypointSet*> m_WaypointSets;
};

// The single waypoint proxy, built on first call, destroyed at process exit.
CWaypointProxy* GetWaypointProxy();

#endif
