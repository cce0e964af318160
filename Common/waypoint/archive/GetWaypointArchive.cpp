#include "CFWaypointArchive.h"
#include "WaypointArchive.h"

CWaypointArchive* GetWaypointArchive() {
  // The card archive is built first, so that it outlives the dispatcher,
  // whose destructor lets a running request end before it goes.
  static CCFWaypointArchive& s_Card = CCFWaypointArchive::GetInstance();
  static CWaypointArchive s_Dispatcher;
  static bool s_bRegistered =
      (s_Dispatcher.RegisterArchive(INTERFACE_COMPACT_FLASH, &s_Card), true);
  (void)s_bRegistered;
  return &s_Dispatcher;
}
