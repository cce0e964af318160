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
// and Attach fails with E_WIQ_FAIL.
//
// Service changes: the manager keeps the listeners registered through
// RegisterServiceChangeNotify (each at most once) and tells them, through
// IServiceChangeNotify::OnServiceChange, when a provider is bound
// (SERVICE_STATE_AVAILABLE) or unbound (SERVICE_STATE_GONE) after they
// registered; a provider replaced by another is reported gone, then available.
// Rebinding the provider already bound reports nothing. So a client built
// before its service is bound (a store proxy) connects when it is bound.
//
// Notifications are delivered on the thread that binds, one binding at a time
// and in binding order, with the manager's notification lock held; a listener
// registered or unregistered during a delivery (also from inside it, on the
// delivering thread) is respected: once UnregisterServiceChangeNotify has
// returned, that listener is never called again, so it may be destroyed. A
// listener may call GetService, Attach and Detach from its notification. Lock
// order: the notification lock comes before every lock of the listeners, so a
// listener must not bind providers while it holds a lock that its own
// notification takes.
//
// All operations may be called from any thread.
#ifndef WIQ_LOCAL_SERVICE_MANAGER_H
#define WIQ_LOCAL_SERVICE_MANAGER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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
  SERVICE_T* ServiceHandle(uint32_t nServiceId);
  // Calls every registered listener with the change; m_NotifyMutex held.
  void NotifyServiceChange(SERVICE_T* pService, int32_t nState);

  std::once_flag m_BuildOnce;
  std::unique_ptr<TTransportInfo<SERVICE_ID_LOCAL_DATA_BASE>> m_pDataBaseService;
  std::unique_ptr<TTransportInfo<SERVICE_ID_LOCAL_WAYPOINT>> m_pWaypointService;
  std::atomic<LOCAL_SERVICE_PROVIDER> m_pWaypointProvider{nullptr};
  std::atomic<LOCAL_SERVICE_PROVIDER> m_pDataBaseProvider{nullptr};
  // Guards m_Listeners and serialises bindings with their notifications.
  std::recursive_mutex m_NotifyMutex;
  std::vector<IServiceChangeNotify*> m_Listeners;
};

// The process's single manager, as its own class (GetServiceManager gives it
// as IServiceManager).
CLocalServiceManager* GetLocalServiceManager();

// SetLocalServiceProvider (IServiceManager.h) is shorthand for
// GetLocalServiceManager()->SetLocalServiceProvider(...).

#endif
