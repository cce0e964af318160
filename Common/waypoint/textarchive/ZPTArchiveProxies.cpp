// Placeholder until the store proxies are available.
#include "ZPTWaypointArchive.h"

void CZPTWaypointArchive::BindProxies() {}
