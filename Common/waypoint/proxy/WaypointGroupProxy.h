// CWaypointGroupProxy: the process-wide access to the groups of the waypoint
// source (GetWaypointGroupProxy). Every IWaypointGroupList operation is
// forwarded to the source's group list with the caller's arguments and its
// result returned unchanged, except that:
// - without a source every operation gives E_WIQ_FAIL and does nothing;
// - CheckOutGroup and CheckInGroup travel under the proxy's client id
//   whatever key the caller passes;
// - RegisterGroupCallback and UnregisterGroupCallback are not forwarded: they
//   change the proxy's list-listener set and answer S_WIQ_OK, connected or
//   not;
// - GetGroup of the proxy's own group (GetOwnGroupGUID, identity 0-0-0-1),
//   which the source does not hold, gives a copy of that group (no members,
//   empty comment, the name given to the accessor or none) once connected.
// The source's group changes are relayed to the direct listeners
// (RegisterListener) and then to the list listeners. Connection, threads and
// locks: WaypointProxyBase.h.
#ifndef WIQ_WAYPOINT_GROUP_PROXY_H
#define WIQ_WAYPOINT_GROUP_PROXY_H

#include "IWaypointGroupList.h"
#include "OSS.h"
#include "WaypointGroup.h"
#include "WaypointProxyBase.h"

class CWaypointGroupProxy : public CWaypointProxyBase, public IWaypointGroupList {
 public:
  // Registers for service changes and connects when the source is bound.
  // The program uses the one of GetWaypointGroupProxy; tests may build more.
  CWaypointGroupProxy();
  ~CWaypointGroupProxy() override;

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

  // Direct listeners; S_WIQ_OK.
  WIQRESULT RegisterListener(IWaypointItemChange* pListener);
  WIQRESULT UnregisterListener(IWaypointItemChange* pListener);

  // The identity of the proxy's own group, (0, 0, 0, 1).
  static WiqGUID GetOwnGroupGUID() { return WiqGUID(0, 0, 0, 1); }
  // Names the own group (cut to 16 characters; null leaves the name).
  void SetOwnGroupName(const char* pName);

 protected:
  void RegisterWithSource(IWaypointSource* pSource) override;
  void UnregisterFromSource(IWaypointSource* pSource) override;

 private:
  // Guards m_OwnGroup: it may be named while another thread reads it.
  OSS_MUTEX_T m_OwnGroupMutex;
  CWaypointGroup m_OwnGroup;
};

// The single group proxy, built on first call, destroyed at process exit. A
// name given (every caller in the program passes none) names the own group.
CWaypointGroupProxy* GetWaypointGroupProxy(const char* pName = nullptr);

#endif
