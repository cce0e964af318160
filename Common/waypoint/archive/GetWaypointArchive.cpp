#include "WaypointArchive.h"

CWaypointArchive* GetWaypointArchive() {
  static CWaypointArchive s_Dispatcher;
  return &s_Dispatcher;
}
