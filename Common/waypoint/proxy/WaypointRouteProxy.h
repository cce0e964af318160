// CWaypointRouteProxy: the process-wide access to the routes of the waypoint
// source (GetWaypointRouteProxy). Every IWaypointRouteList operation is
// forwarded to the source's route list with the caller's arguments and its
// result returned unchanged, except that:
// - without a source every operation gives E_WIQ_FAIL and does nothing;
// - CheckOutRoute and CheckInRoute travel under the proxy's client id
//   whatever key the caller passes;
// - RegisterRouteCallback and UnregisterRouteCallback are not forwarded: they
//   change the proxy's list-listener set and answer S_WIQ_OK, connected or
//   not.
// The source's route changes are relayed to the direct listeners
// (RegisterListener) and then to the list listeners. Connection, threads and
// locks: WaypointProxyBase.h.
#ifndef WIQ_WAYPOINT_ROUTE_PROXY_H
#define WIQ_WAYPOINT_ROUTE_PROXY_H

#include "IWaypointRouteList.h"
#include "WaypointProxyBase.h"

class CWaypointRouteProxy : public CWaypointProxyBase, public IWaypointRouteList {
 public:
  // Registers for service changes and connects when the source is bound.
  // The program uses the one of GetWaypointRouteProxy; tests may build more.
  CWaypointRouteProxy();
  ~CWaypointRouteProxy() override;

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
  WIQRESULT ReplaceRoute(CWaypointRoute& newRoute, const WiqGUID& oldRoute) override;

  // Direct listeners; S_WIQ_OK.
  WIQRESULT RegisterListener(IWaypointItemChange* pListener);
  WIQRESULT UnregisterListener(IWaypointItemChange* pListener);

 protected:
  void RegisterWithSource(IWaypointSource* pSource) override;
  void UnregisterFromSource(IWaypointSource* pSource) override;
};

// The single route proxy, built on first call, destroyed at process exit.
CWaypointRouteProxy* GetWaypointRouteProxy();

#endif
