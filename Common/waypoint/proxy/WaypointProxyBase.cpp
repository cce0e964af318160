#include "WaypointProxyBase.h"

#include <algorithm>

#include "ProxyLock.h"
#include "WiqAssert.h"

namespace {
bool Contains(const std::vector<IWaypointItemChange*>& set, IWaypointItemChange* p) {
  return std::find(set.begin(), set.end(), p) != set.end();
}

WIQRESULT Insert(std::vector<IWaypointItemChange*>& set, IWaypointItemChange* p) {
  if (p == nullptr) return E_WIQ_INVALIDARG;
  if (!Contains(set, p)) set.push_back(p);
  return S_WIQ_OK;
}

void Erase(std::vector<IWaypointItemChange*>& set, IWaypointItemChange* p) {
  set.erase(std::remove(set.begin(), set.end(), p), set.end());
}
}  // namespace

CWaypointProxyBase::CWaypointProxyBase() : m_pServiceManager(GetServiceManager()) {
  OSS_CreateMutex(&m_ListenerMutex);
  OSS_CreateMutex(&m_ConnectMutex);
}

CWaypointProxyBase::~CWaypointProxyBase() {
  // The most derived destructor has stopped the proxy; this is only a guard
  // for a derived class that forgot.
  WIQ_ASSERT(!m_bStarted);
  OSS_DeleteMutex(&m_ConnectMutex);
  OSS_DeleteMutex(&m_ListenerMutex);
}

void CWaypointProxyBase::Start() {
  m_bStarted = true;
  m_pServiceManager->RegisterServiceChangeNotify(this);
  OnStart();
  SERVICE_T* pService = nullptr;
  short present = 0;
  if (m_pServiceManager->GetService(SERVICE_ID_LOCAL_WAYPOINT, &pService, &present) == S_WIQ_OK &&
      present != 0)
    ConnectSource(pService);
}

void CWaypointProxyBase::Stop() {
  if (!m_bStarted) return;
  // No service change reaches the proxy once this returns.
  m_pServiceManager->UnregisterServiceChangeNotify(this);
  DisconnectSource(false);
  m_bStarted = false;
}

void CWaypointProxyBase::ConnectSource(SERVICE_T* pService) {
  CProxyLock lock(&m_ConnectMutex);
  // m_bConnecting: a provider asked for inside Attach may rebind itself, and
  // the service change it causes reaches this proxy on this thread.
  if (Source() != nullptr || m_bConnecting) return;
  m_bConnecting = true;
  ISource* pInterface = nullptr;
  if (m_pServiceManager->Attach(pService, &pInterface) != S_WIQ_OK || pInterface == nullptr) {
    // Unconnected without a report; the next "available" tries again.
    m_bConnecting = false;
    return;
  }
  // The manager hands out an IWaypointSource for the waypoint service.
  IWaypointSource* pSource = static_cast<IWaypointSource*>(pInterface);
  // The client id is in place before the source is published, so that no
  // check-out through the proxy travels under the previous connection's id.
  m_nClientId.store(pSource->NewClientId(), std::memory_order_release);
  m_pSourceService = pService;
  m_pSource.store(pSource, std::memory_order_release);
  RegisterWithSource(pSource);
  m_bConnecting = false;
  OnListEvent(LIST_SOURCE_CONNECTED);
}

void CWaypointProxyBase::DisconnectSource(bool bRaise) {
  CProxyLock lock(&m_ConnectMutex);
  IWaypointSource* pSource = Source();
  if (pSource == nullptr) return;
  // Once this returns the source calls the proxy no more.
  UnregisterFromSource(pSource);
  if (m_pServiceManager->Detach(m_pSourceService) != S_WIQ_OK && bRaise) {
    // The proxy stays connected, so it keeps hearing the source.
    RegisterWithSource(pSource);
    return;
  }
  m_pSource.store(nullptr, std::memory_order_release);
  m_pSourceService = nullptr;
  if (bRaise) OnListEvent(LIST_SOURCE_DISCONNECTED);
}

WIQRESULT CWaypointProxyBase::OnServiceChange(SERVICE_T* pService, int32_t nState) {
  if (pService == nullptr || pService->pInfo == nullptr) return S_WIQ_OK;
  if (pService->GetServiceId() == SERVICE_ID_LOCAL_WAYPOINT) {
    if (nState == SERVICE_STATE_AVAILABLE)
      ConnectSource(pService);
    else
      DisconnectSource(true);
  } else {
    OnOtherServiceChange(pService, nState);
  }
  return S_WIQ_OK;
}

void CWaypointProxyBase::OnItemChanged(const WiqGUID& item, int32_t nChange) {
  CProxyLock lock(&m_ListenerMutex);
  // Copies, so that a listener may unregister (itself or another) from its
  // notification; each is called only while it is still registered.
  const std::vector<IWaypointItemChange*> direct = m_DirectListeners;
  const std::vector<IWaypointItemChange*> list = m_ListListeners;
  for (IWaypointItemChange* p : direct)
    if (Contains(m_DirectListeners, p)) p->OnItemChanged(item, nChange);
  for (IWaypointItemChange* p : list)
    if (Contains(m_ListListeners, p)) p->OnItemChanged(item, nChange);
}

void CWaypointProxyBase::OnListEvent(int32_t nEvent) {
  CProxyLock lock(&m_ListenerMutex);
  const std::vector<IWaypointItemChange*> direct = m_DirectListeners;
  const std::vector<IWaypointItemChange*> list = m_ListListeners;
  for (IWaypointItemChange* p : direct)
    if (Contains(m_DirectListeners, p)) p->OnListEvent(nEvent);
  for (IWaypointItemChange* p : list)
    if (Contains(m_ListListeners, p)) p->OnListEvent(nEvent);
}

WIQRESULT CWaypointProxyBase::AddDirectListener(IWaypointItemChange* pListener) {
  CProxyLock lock(&m_ListenerMutex);
  return Insert(m_DirectListeners, pListener);
}

WIQRESULT CWaypointProxyBase::RemoveDirectListener(IWaypointItemChange* pListener) {
  CProxyLock lock(&m_ListenerMutex);
  Erase(m_DirectListeners, pListener);
  return S_WIQ_OK;
}

WIQRESULT CWaypointProxyBase::AddListListener(IWaypointItemChange* pListener) {
  CProxyLock lock(&m_ListenerMutex);
  return Insert(m_ListListeners, pListener);
}

WIQRESULT CWaypointProxyBase::RemoveListListener(IWaypointItemChange* pListener) {
  CProxyLock lock(&m_ListenerMutex);
  Erase(m_ListListeners, pListener);
  return S_WIQ_OK;
}
