// CLocalServiceManager: the desktop's service manager. It knows the two local
// services, the waypoint source (SERVICE_ID_LOCAL_WAYPOINT, "Local Waypoint")
// and the data base (SERVICE_ID_LOCAL_DATA_BASE, "Local Data Base"), and
// hands out the single object of each through Attach.
//
// The objects behind the two services are bound late: the subsystem that
// implements a service binds its accessor with SetLocalServiceProvider before
// the service's clients are built, typically at program start-up:
//
//   SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, [] () -> ISource* { return GetDataBase();
//   });
//
// While an id has no provider, GetService reports it absent (*pPresent = 0)
// and Attach fails with E_WIQ_FAIL. The manager keeps no registrations and no
// listeners, so it never sends a service-change notification.
//
// All operations may be called from any thread.
#ifndef WIQ_LOCAL_SERVICE_MANAGER_H
#define WIQ_LOCAL_SERVICE_MANAGER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "IServiceChangeNotify.h"
#include "IServiceManager.h"
#include "ISource.h"

class CLocalServiceManager : public IServiceManager,
                             public IServiceRegistry,
                             public IServiceChangeNotify {
 public:
  CLocalServiceManager();
  ~CLocalServiceManager() override;
  CLocalServiceManager(const CLocalServiceManager&) = delete;
  CLocalServiceManager& operator=(const CLocalServiceManager&) = delete;

  // IServiceManager
  WIQRESULT Attach(SERVICE_T* pService, ISource** ppInterface) override;
  WIQRESULT Detach(SERVICE_T* pService) override;
  WIQRESULT GetService(uint32_t nServiceId, SERVICE_T** ppService, short* pPresent) override;
  WIQRESULT RegisterServiceChangeNotify(IServiceChangeNotify* pNotify) override;
  WIQRESULT UnregisterServiceChangeNotify(IServiceChangeNotify* pNotify) override;

  // IServiceRegistry: nothing registers services on the desktop.
  WIQRESULT RegisterService(uint32_t nServiceId, uint32_t nValue) override;
  WIQRESULT UnregisterService(uint32_t nServiceId) override;

  // IServiceChangeNotify
  WIQRESULT OnServiceChange(SERVICE_T* pService, int32_t nState) override;

  // Binds (or, with null, unbinds) the accessor of a local service's object.
  // E_WIQ_UNKNOWN_SERVICE for an id other than the two local services.
  WIQRESULT SetLocalServiceProvider(uint32_t nServiceId, LOCAL_SERVICE_PROVIDER pProvider);

 private:
  void BuildServices();
  std::atomic<LOCAL_SERVICE_PROVIDER>* ProviderSlot(uint32_t nServiceId);

  std::once_flag m_BuildOnce;
  std::unique_ptr<TTransportInfo<SERVICE_ID_LOCAL_DATA_BASE>> m_pDataBaseService;
  std::unique_ptr<TTransportInfo<SERVICE_ID_LOCAL_WAYPOINT>> m_pWaypointService;
  std::atomic<LOCAL_SERVICE_PROVIDER> m_pWaypointProvider{nullptr};
  std::atomic<LOCAL_SERVICE_PROVIDER> m_pDataBaseProvider{nullptr};
};

// The process's single manager, as its own class (GetServiceManager gives it
// as IServiceManager).
CLocalServiceManager* GetLocalServiceManager();

// SetLocalServiceProvider (IServiceManager.h) is shorthand for
// GetLocalServiceManager()->SetLocalServiceProvider(...).

#endif
