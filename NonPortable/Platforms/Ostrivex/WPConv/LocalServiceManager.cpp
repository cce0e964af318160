#include "LocalServiceManager.h"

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
  std::call_once(m_BuildOnce, [this] { BuildServices(); });
  SERVICE_T* pService = nullptr;
  if (nServiceId == SERVICE_ID_LOCAL_WAYPOINT)
    pService = m_pWaypointService->GetService();
  else if (nServiceId == SERVICE_ID_LOCAL_DATA_BASE)
    pService = m_pDataBaseService->GetService();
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

WIQRESULT CLocalServiceManager::RegisterServiceChangeNotify(IServiceChangeNotify*) {
  return S_WIQ_OK;
}

WIQRESULT CLocalServiceManager::UnregisterServiceChangeNotify(IServiceChangeNotify*) {
  return S_WIQ_OK;
}

WIQRESULT CLocalServiceManager::RegisterService(uint32_t, uint32_t) { return S_WIQ_OK; }

WIQRESULT CLocalServiceManager::UnregisterService(uint32_t) { return S_WIQ_OK; }

WIQRESULT CLocalServiceManager::OnServiceChange(SERVICE_T*, int32_t) { return S_WIQ_OK; }

WIQRESULT CLocalServiceManager::SetLocalServiceProvider(uint32_t nServiceId,
                                                        LOCAL_SERVICE_PROVIDER pProvider) {
  std::atomic<LOCAL_SERVICE_PROVIDER>* pSlot = ProviderSlot(nServiceId);
  if (pSlot == nullptr) return E_WIQ_UNKNOWN_SERVICE;
  pSlot->store(pProvider);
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
