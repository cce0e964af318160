// IServiceManager: the service registry through which clients find a service
// by its id and attach to it. IServiceRegistry: registration of services by
// their providers. GetServiceManager gives the process's single manager
// (defined by the platform layer); it is built on first use and lives until
// process exit. Every operation may be called from any thread.
#ifndef WIQ_ISERVICE_MANAGER_H
#define WIQ_ISERVICE_MANAGER_H

#include <cstdint>

#include "IServiceChangeNotify.h"
#include "ISource.h"
#include "TransportInfo.h"
#include "WiqResult.h"

// The local services: the waypoint store ("Local Waypoint") and the
// instrument data base ("Local Data Base").
constexpr uint32_t SERVICE_ID_LOCAL_WAYPOINT = 0x1000;
constexpr uint32_t SERVICE_ID_LOCAL_DATA_BASE = 0x100C;

class IServiceManager {
 public:
  virtual ~IServiceManager() = default;
  // *ppInterface = the service's interface (an IWaypointSource for
  // SERVICE_ID_LOCAL_WAYPOINT, an IDataBase for SERVICE_ID_LOCAL_DATA_BASE).
  // E_WIQ_UNKNOWN_SERVICE for an id the manager does not know, E_WIQ_FAIL
  // while no provider serves the id; *ppInterface is unchanged on failure.
  virtual WIQRESULT Attach(SERVICE_T* pService, ISource** ppInterface) = 0;
  virtual WIQRESULT Detach(SERVICE_T* pService) = 0;
  // *ppService = the handle of the service and *pPresent = 1 when a provider
  // serves it now, 0 otherwise. E_WIQ_UNKNOWN_SERVICE for an unknown id,
  // nothing written. The same id always gives the same handle.
  virtual WIQRESULT GetService(uint32_t nServiceId, SERVICE_T** ppService, short* pPresent) = 0;
  virtual WIQRESULT RegisterServiceChangeNotify(IServiceChangeNotify* pNotify) = 0;
  virtual WIQRESULT UnregisterServiceChangeNotify(IServiceChangeNotify* pNotify) = 0;
};

class IServiceRegistry {
 public:
  virtual ~IServiceRegistry() = default;
  virtual WIQRESULT RegisterService(uint32_t nServiceId, uint32_t nValue) = 0;
  virtual WIQRESULT UnregisterService(uint32_t nServiceId) = 0;
};

IServiceManager* GetServiceManager();

// How a subsystem that implements a local service offers its object: it binds
// the accessor of that object (or, with null, unbinds it) before the service's
// clients are built. Defined by the platform layer with the manager;
// E_WIQ_UNKNOWN_SERVICE for an id other than the two local services.
typedef ISource* (*LOCAL_SERVICE_PROVIDER)();
WIQRESULT SetLocalServiceProvider(uint32_t nServiceId, LOCAL_SERVICE_PROVIDER pProvider);

#endif
