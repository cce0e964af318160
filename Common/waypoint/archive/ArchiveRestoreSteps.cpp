#include "ArchiveRestoreSteps.h"

#include "IWaypointList.h"
#include "Waypoint.h"
#include "WaypointResult.h"

namespace ARCHIVE_RESTORE {

WIQRESULT OverwriteWaypoint(IWaypointList* pList, const WiqGUID& target, const CWaypoint& m) {
  CWaypoint stored;
  if (WIQ_FAILED(pList->CheckOutWaypoint(target, &stored, ARCHIVE_CHECKOUT_KEY)))
    return E_WIQ_ITEM_CHECKED_OUT;
  stored.CopyData(m);
  if (WIQ_FAILED(pList->CheckInWaypoint(stored, ARCHIVE_CHECKOUT_KEY))) {
    // For instance a name that another stored waypoint bears: the stored
    // waypoint keeps its old data and is not left locked.
    pList->UnlockWaypoint(target);
    return E_WIQ_ITEM_CHECKED_OUT;
  }
  return S_WIQ_OK;
}

WIQRESULT PutWaypoint(IWaypointList* pList, CWaypoint& m) {
  CWaypoint stored;
  WIQRESULT r = pList->CheckOutWaypoint(m.GetGUID(), &stored, ARCHIVE_CHECKOUT_KEY);
  if (WIQ_SUCCEEDED(r)) {
    stored.CopyData(m);
    if (WIQ_SUCCEEDED(pList->CheckInWaypoint(stored, ARCHIVE_CHECKOUT_KEY))) return S_WIQ_OK;
    pList->UnlockWaypoint(m.GetGUID());
    return E_WIQ_ITEM_CHECKED_OUT;
  }
  if (r == E_WIQ_ITEM_CHECKED_OUT) return r;
  r = pList->AddWaypoint(m);
  return WIQ_SUCCEEDED(r) ? S_WIQ_OK : r;
}

}  // namespace ARCHIVE_RESTORE
