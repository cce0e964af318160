#include "WaypointGroupProxy.h"

#include "ProxyLock.h"

CWaypointGroupProxy::CWaypointGroupProxy() {
  OSS_CreateMutex(&m_OwnGroupMutex);
  m_OwnGroup.SetGUID(GetOwnGroupGUID());
  Start();
}

CWaypointGroupProxy::~CWaypointGroupProxy() {
  Stop();
  OSS_DeleteMutex(&m_OwnGroupMutex);
}

void CWaypointGroupProxy::RegisterWithSource(IWaypointSource* pSource) {
  static_cast<IWaypointGroupList*>(pSource)->RegisterGroupCallback(this);
}

void CWaypointGroupProxy::UnregisterFromSource(IWaypointSource* pSource) {
  static_cast<IWaypointGroupList*>(pSource)->UnregisterGroupCallback(this);
}

void CWaypointGroupProxy::SetOwnGroupName(const char* pName) {
  if (pName == nullptr) return;
  CProxyLock lock(&m_OwnGroupMutex);
  m_OwnGroup.SetName(pName);
}

WIQRESULT CWaypointGroupProxy::GetGroup(const WiqGUID& guid, CWaypointGroup* pOut) {
  IWaypointSource* p = Source();
  if (p == nullptr) return E_WIQ_FAIL;
  if (guid == GetOwnGroupGUID()) {
    if (pOut == nullptr) return E_WIQ_INVALIDARG;
    CProxyLock lock(&m_OwnGroupMutex);
    pOut->Copy(m_OwnGroup);
    return S_WIQ_OK;
  }
  return p->GetGroup(guid, pOut);
}

WIQRESULT CWaypointGroupProxy::CheckOutGroup(const WiqGUID& guid, CWaypointGroup* pOut, uint32_t) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->CheckOutGroup(guid, pOut, GetClientId()) : E_WIQ_FAIL;
}

WIQRESULT CWaypointGroupProxy::CheckInGroup(CWaypointGroup& group, uint32_t) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->CheckInGroup(group, GetClientId()) : E_WIQ_FAIL;
}

WIQRESULT CWaypointGroupProxy::UnlockGroup(const WiqGUID& guid) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->UnlockGroup(guid) : E_WIQ_FAIL;
}

WIQRESULT CWaypointGroupProxy::AddGroup(CWaypointGroup& group) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->AddGroup(group) : E_WIQ_FAIL;
}

WIQRESULT CWaypointGroupProxy::DeleteGroup(const WiqGUID& guid) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->DeleteGroup(guid) : E_WIQ_FAIL;
}

WIQRESULT CWaypointGroupProxy::GetSortedGroups(CWaypointSortParameters* pParameters,
                                               CGUIDList* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->GetSortedGroups(pParameters, pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointGroupProxy::RegisterGroupCallback(IWaypointItemChange* pCallback) {
  return AddListListener(pCallback);
}

WIQRESULT CWaypointGroupProxy::UnregisterGroupCallback(IWaypointItemChange* pCallback) {
  return RemoveListListener(pCallback);
}

WIQRESULT CWaypointGroupProxy::FindGroupByName(const char* pName, WiqGUID* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->FindGroupByName(pName, pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointGroupProxy::GetNewGroupName(char* pBuffer) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->GetNewGroupName(pBuffer) : E_WIQ_FAIL;
}

WIQRESULT CWaypointGroupProxy::GetGroupCount(int32_t* pOut) {
  IWaypointSource* p = Source();
  return p != nullptr ? p->GetGroupCount(pOut) : E_WIQ_FAIL;
}

WIQRESULT CWaypointGroupProxy::RegisterListener(IWaypointItemChange* pListener) {
  return AddDirectListener(pListener);
}

WIQRESULT CWaypointGroupProxy::UnregisterListener(IWaypointItemChange* pListener) {
  return RemoveDirectListener(pListener);
}

CWaypointGroupProxy* GetWaypointGroupProxy(const char* pName) {
  static CWaypointGroupProxy s_Proxy;
  s_Proxy.SetOwnGroupName(pName);
  return &s_Proxy;
}
