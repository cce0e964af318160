// The process-wide desktop text archive and its way to the store: the three
// process-wide proxies.
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointRouteProxy.h"
#include "ZPTWaypointArchive.h"

namespace {
// Built during static construction. It fetches the proxies on its first
// operation, not here, so that its construction needs nothing else that
// static construction may not have built yet.
CZPTWaypointArchive g_ZPTWaypointArchive;
}  // namespace

CZPTWaypointArchive::CZPTWaypointArchive() : m_bUseProxies(true) {}

void CZPTWaypointArchive::BindProxies() {
  if (!m_bUseProxies || m_pWaypointProxy != nullptr) return;
  // The proxies live as long as the process; they are never released.
  m_pWaypointProxy = GetWaypointProxy();
  m_pRouteProxy = GetWaypointRouteProxy();
  m_pGroupProxy = GetWaypointGroupProxy(nullptr);
}

CZPTWaypointArchive* GetZPTWaypointArchive() { return &g_ZPTWaypointArchive; }
