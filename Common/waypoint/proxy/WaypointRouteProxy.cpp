#include "WaypointRouteProxy.h"

CWaypointRouteProxy::CWaypointRouteProxy() { Start(); }

CWaypointRouteProxy::~CWaypointRouteProxy() { Stop(); }

void CWaypointRouteProxy::RegisterWithSource(IWaypointSource* pSource) {
  static_cast<IWaypointRouteList*>(pSource)->RegisterRouteCallback(this);
}

void CWaypointRouteProxy::UnregisterFromSource(IWaypointSource* pSource) {
  static_cast<IWaypointRouteList*>(pSource)->UnregisterRouteCallback(this);
}

WIQRESULT CWaypointRouteProxy::GetRoute(const WiqGUID& guid, CWaypointRoute* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->GetRoute(guid, pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::CheckOutRoute(const WiqGUID& guid, CWaypointRoute* pOut, uint32_t) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->CheckOutRoute(guid, pOut, GetClientId()) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::CheckInRoute(CWaypointRoute& route, uint32_t) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->CheckInRoute(route, GetClientId()) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::UnlockRoute(const WiqGUID& guid) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->UnlockRoute(guid) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::AddRoute(CWaypointRoute& route) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->AddRoute(route) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::DeleteRoute(const WiqGUID& guid) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->DeleteRoute(guid) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::GetSortedRoutes(CWaypointSortParameters* pParameters,
                                               CGUIDList* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->GetSortedRoutes(pParameters, pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::RegisterRouteCallback(IWaypointItemChange* pCallback) {
  return AddListListener(pCallback);
}

WIQRESULT CWaypointRouteProxy::UnregisterRouteCallback(IWaypointItemChange* pCallback) {
  return RemoveListListener(pCallback);
}

WIQRESULT CWaypointRouteProxy::FindRouteByName(const char* pName, WiqGUID* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->FindRouteByName(pName, pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::GetNewRouteName(char* pBuffer) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->GetNewRouteName(pBuffer) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::GetRouteCount(int32_t* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->GetRouteCount(pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::ReplaceRoute(CWaypointRoute& newRoute, const WiqGUID& oldRoute) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->ReplaceRoute(newRoute, oldRoute) : E_WIQ_FAIL;
}

WIQRESULT CWaypointRouteProxy::RegisterListener(IWaypointItemChange* pListener) {
  return AddDirectListener(pListener);
}

WIQRESULT CWaypointRouteProxy::UnregisterListener(IWaypointItemChange* pListener) {
  return RemoveDirectListener(pListener);
}

CWaypointRouteProxy* GetWaypointRouteProxy() {
  static CWaypointRouteProxy s_Proxy;
  return &s_Proxy;
}
