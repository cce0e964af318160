#include "WaypointGUIDSource.h"

#include <atomic>

#include "IWiqGUIDGenerator.h"

namespace {
void NewGUIDFromGenerator(WiqGUID& guid) { GetWiqGUIDGenerator()->NewGUID(guid); }

std::atomic<WAYPOINT_NEW_GUID_FN> g_pfnNewGUID{&NewGUIDFromGenerator};
}  // namespace

WAYPOINT_NEW_GUID_FN SetWaypointNewGUIDFunction(WAYPOINT_NEW_GUID_FN pfn) {
  return g_pfnNewGUID.exchange(pfn != nullptr ? pfn : &NewGUIDFromGenerator);
}

WiqGUID NewWaypointGUID() {
  WiqGUID guid;
  g_pfnNewGUID.load()(guid);
  return guid;
}
