// CWaypointProxyBase: what the three store proxies (CWaypointProxy,
// CWaypointRouteProxy, CWaypointGroupProxy) share: finding the waypoint
// source through the service manager (SERVICE_ID_LOCAL_WAYPOINT), following
// the service's coming and going, the client id under which every check-out
// and check-in through the proxy is made, and the relay of the source's
// change notifications to the proxy's own listeners.
//
// Connection: a proxy registers for service changes and connects when it is
// built (when the source is bound then), and connects or disconnects when
// the service manager reports the source bound or gone. Connecting attaches,
// takes a fresh client id, registers the proxy with the source's list of its
// kind and raises LIST_SOURCE_CONNECTED to the proxy's listeners;
// disconnecting reverses this and raises LIST_SOURCE_DISCONNECTED. A proxy
// unregisters from the service manager and from the source before it is
// destroyed, so the objects behind the services must outlive the proxies
// connected to them: the program binds its services at start-up and builds
// their objects no later than the process-wide proxies connect to them (at
// exit they are destroyed after the proxies); an object bound later must
// unbind itself before it is destroyed.
//
// Listeners: two sets, the direct listeners (the proxy's own non-virtual
// registration) and the list listeners (the list interface's register
// operations, never forwarded), each holding a pointer at most once. A relay
// calls every direct listener, then every list listener, with the listener
// lock held; a listener unregistered by another thread is not called once
// its unregistration has returned, and one unregistered from inside a
// notification (on the relaying thread) is not called afterwards.
//
// Threads and locks: relays arrive on the source's notification task; list
// operations run on the caller's thread and take no proxy lock (the source
// pointer and the client id are atomics), so a listener may call the proxy's
// list operations from its notification. Connecting and disconnecting are
// serialised by the connection lock, which is taken before the listener lock
// and the source's own locks.
#ifndef WIQ_WAYPOINT_PROXY_BASE_H
#define WIQ_WAYPOINT_PROXY_BASE_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "IServiceChangeNotify.h"
#include "IServiceManager.h"
#include "IWaypointItemChange.h"
#include "IWaypointSource.h"
#include "OSS.h"

class CWaypointProxyBase : public IWaypointItemChange, public IServiceChangeNotify {
 public:
  ~CWaypointProxyBase() override;
  CWaypointProxyBase(const CWaypointProxyBase&) = delete;
  CWaypointProxyBase& operator=(const CWaypointProxyBase&) = delete;

  // IWaypointItemChange: the relays of the source's notifications.
  void OnItemChanged(const WiqGUID& item, int32_t nChange) override;
  void OnListEvent(int32_t nEvent) override;

  // IServiceChangeNotify: the source's service (state 1 connects, any other
  // disconnects); other services go to OnOtherServiceChange. S_WIQ_OK.
  WIQRESULT OnServiceChange(SERVICE_T* pService, int32_t nState) override;

  bool IsConnected() const { return m_pSource.load(std::memory_order_acquire) != nullptr; }
  // The client id of the current connection (0 before the first one).
  uint32_t GetClientId() const { return m_nClientId.load(std::memory_order_acquire); }

 protected:
  CWaypointProxyBase();

  // The most derived constructor ends with Start (construction steps 2 to 4:
  // register for service changes, then connect to what is bound); the most
  // derived destructor begins with Stop (unregister from the service
  // manager, then disconnect without raising anything).
  void Start();
  void Stop();

  // Register the proxy with (unregister it from) the source's list of its
  // kind.
  virtual void RegisterWithSource(IWaypointSource* pSource) = 0;
  virtual void UnregisterFromSource(IWaypointSource* pSource) = 0;
  // Called by Start before the source is connected (CWaypointProxy connects
  // to the data base there), and for every change of another service than
  // the source's; nothing by default.
  virtual void OnStart() {}
  virtual void OnOtherServiceChange(SERVICE_T* pService, int32_t nState) {
    (void)pService;
    (void)nState;
  }

  // The source while connected, else null.
  IWaypointSource* Source() const { return m_pSource.load(std::memory_order_acquire); }

  // Listener sets; S_WIQ_OK (E_WIQ_INVALIDARG for null).
  WIQRESULT AddDirectListener(IWaypointItemChange* pListener);
  WIQRESULT RemoveDirectListener(IWaypointItemChange* pListener);
  WIQRESULT AddListListener(IWaypointItemChange* pListener);
  WIQRESULT RemoveListListener(IWaypointItemChange* pListener);

  IServiceManager* m_pServiceManager;
  // Guards both listener sets (and, in CWaypointProxy, its waypoint sets).
  OSS_MUTEX_T m_ListenerMutex;
  // Serialises connecting and disconnecting (source and data base).
  OSS_MUTEX_T m_ConnectMutex;

 private:
  void ConnectSource(SERVICE_T* pService);
  // bRaise: tell the listeners (not when the proxy is being destroyed).
  void DisconnectSource(bool bRaise);

  std::atomic<IWaypointSource*> m_pSource{nullptr};
  std::atomic<uint32_t> m_nClientId{0};
  SERVICE_T* m_pSourceService = nullptr;
  bool m_bConnecting = false;
  bool m_bStarted = false;
  std::vector<IWaypointItemChange*> m_DirectListeners;
  std::vector<IWaypointItemChange*> m_ListListeners;
};

#endif
