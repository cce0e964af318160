#include "LocalServiceManager.h"

#include <algorithm>

#include "WiqAssert.h"

CLocalServiceManager::CLocalServiceManager() {}

CLocalServiceManager::~CLocalServiceManager() {}

void CLocalServiceManager::BuildServices() {
  m_pDataBaseService.reset(new TTransportInfo<SERVICE_ID_LOCAL_DATA_BASE>(1, 1, "Local Data Base"));
  m_pWaypointService.reset(new TTransportInfo<SERVICE_ID_LOCAL_WAYPOINT>(1, 1, "Local Waypoint"));
}

std::atomic<LOCAL_SERVICE_PROVIDER>* CLocalServiceManager::ProviderSlot(uint32_t nServiceId) {
  switch (nServiceId) {
    case SERVICE_ID_LOCAL_WAYPOINT:
      return &m_pWaypointProvider;
    case SERVICE_ID_LOCAL_DATA_BASE:
      return &m_pDataBaseProvider;
    default:
      return nullptr;
  }
}

SERVICE_T* CLocalServiceManager::ServiceHandle(uint32_t nServiceId) {
  std::call_once(m_BuildOnce, [this] { BuildServices(); });
  if (nServiceId == SERVICE_ID_LOCAL_WAYPOINT) return m_pWaypointService->GetService();
  if (nServiceId == SERVICE_ID_LOCAL_DATA_BASE) return m_pDataBaseService->GetService();
  return nullptr;
}

WIQRESULT CLocalServiceManager::Attach(SERVICE_T* pService, ISource** ppInterface) {
  WIQ_ASSERT(pService != nullptr && pService->pInfo != nullptr);
  WIQ_ASSERT(ppInterface != nullptr);
  if (pService == nullptr || pService->pInfo == nullptr || ppInterface == nullptr)
    return E_WIQ_FAIL;
  std::atomic<LOCAL_SERVICE_PROVIDER>* pSlot = ProviderSlot(pService->GetServiceId());
  if (pSlot == nullptr) {
    WIQ_ASSERT(0);
    return E_WIQ_UNKNOWN_SERVICE;
  }
  LOCAL_SERVICE_PROVIDER pProvider = pSlot->load();
  ISource* pInterface = pProvider != nullptr ? pProvider() : nullptr;
  if (pInterface == nullptr) return E_WIQ_FAIL;
  *ppInterface = pInterface;
  return S_WIQ_OK;
}

WIQRESULT CLocalServiceManager::Detach(SERVICE_T*) { return S_WIQ_OK; }

WIQRESULT CLocalServiceManager::GetService(uint32_t nServiceId, SERVICE_T** ppService,
                                           short* pPresent) {
  SERVICE_T* pService = ServiceHandle(nServiceId);
  if (pService == nullptr) {
    WIQ_ASSERT(0);
    return E_WIQ_UNKNOWN_SERVICE;
  }
  WIQ_ASSERT(ppService != nullptr && pPresent != nullptr);
  if (ppService == nullptr || pPresent == nullptr) return E_WIQ_FAIL;
  *ppService = pService;
  *pPresent = ProviderSlot(nServiceId)->load() != nullptr ? 1 : 0;
  return S_WIQ_OK;
}

WIQRESULT CLocalServiceManager::RegisterServiceChangeNotify(IServiceChangeNotify* pNotify) {
  WIQ_ASSERT(pNotify != nullptr);
  if (pNotify == nullptr) return E_WIQ_INVALIDARG;
  std::lock_guard<std::recursive_mutex> lock(m_NotifyMutex);
  if (std::find(m_Listeners.begin(), m_Listeners.end(), pNotify) == m_Listeners.end())
    m_Listeners.push_back(pNotify);
  return S_WIQ_OK;
}

WIQRESULT CLocalServiceManager::UnregisterServiceChangeNotify(IServiceChangeNotify* pNotify) {
  // Taking the lock waits for a delivery running on another thread, so the
  // listener is not inside its notification once this returns.
  std::lock_guard<std::recursive_mutex> lock(m_NotifyMutex);
  m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), pNotify),
                    m_Listeners.end());
  return S_WIQ_OK;
}

void CLocalServiceManager::NotifyServiceChange(SERVICE_T* pService, int32_t nState) {
  // A listener may register or unregister listeners (itself included) from
  // its notification: walk a copy and call only those still registered.
  std::vector<IServiceChangeNotify*> snapshot = m_Listeners;
  for (IServiceChangeNotify* pListener : snapshot) {
    if (std::find(m_Listeners.begin(), m_Listeners.end(), pListener) == m_Listeners.end()) continue;
    pListener->OnServiceChange(pService, nState);
  }
}

WIQRESULT CLocalServiceManager::RegisterService(uint32_t, uint32_t) { return S_WIQ_OK; }

WIQRESULT CLocalServiceManager::UnregisterService(uint32_t) { return S_WIQ_OK; }

WIQRESULT CLocalServiceManager::OnServiceChange(SERVICE_T*, int32_t) { return S_WIQ_OK; }

WIQRESULT CLocalServiceManager::SetLocalServiceProvider(uint32_t nServiceId,
                                                        LOCAL_SERVICE_PROVIDER pProvider) {
  std::atomic<LOCAL_SERVICE_PROVIDER>* pSlot = ProviderSlot(nServiceId);
  if (pSlot == nullptr) return E_WIQ_UNKNOWN_SERVICE;
  // Rebinding what is bound changes nothing and reports nothing; it takes no
  // lock, so a provider may rebind itself while it is being asked for.
  if (pSlot->load() == pProvider) return S_WIQ_OK;
  std::lock_guard<std::recursive_mutex> lock(m_NotifyMutex);
  LOCAL_SERVICE_PROVIDER pOld = pSlot->exchange(pProvider);
  if (pOld == pProvider) return S_WIQ_OK;
  SERVICE_T* pService = ServiceHandle(nServiceId);
  if (pOld != nullptr) NotifyServiceChange(pService, SERVICE_STATE_GONE);
  if (pProvider != nullptr) NotifyServiceChange(pService, SERVICE_STATE_AVAILABLE);
  return S_WIQ_OK;
}

CLocalServiceManager* GetLocalServiceManager() {
  static CLocalServiceManager s_Manager;
  return &s_Manager;
}

IServiceManager* GetServiceManager() { return GetLocalServiceManager(); }

WIQRESULT SetLocalServiceProvider(uint32_t nServiceId, LOCAL_SERVICE_PROVIDER pProvider) {
  return GetLocalServiceManager()->SetLocalServiceProvider(nServiceId, pProvider);
}
