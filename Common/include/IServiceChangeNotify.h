// IServiceChangeNotify: listener of services coming and going. A service
// manager that reports service changes calls OnServiceChange for every
// registered listener; state 1 means the service is available, any other
// value that it is gone. The desktop's service manager reports the binding
// and unbinding of its local services' providers.
#ifndef WIQ_ISERVICE_CHANGE_NOTIFY_H
#define WIQ_ISERVICE_CHANGE_NOTIFY_H

#include <cstdint>

#include "WiqResult.h"

struct SERVICE_T;

constexpr int32_t SERVICE_STATE_AVAILABLE = 1;
constexpr int32_t SERVICE_STATE_GONE = 0;

class IServiceChangeNotify {
 public:
  virtual ~IServiceChangeNotify() = default;
  virtual WIQRESULT OnServiceChange(SERVICE_T* pService, int32_t nState) = 0;
};

#endif
