#include "ArchiveRestoreSteps.h"

#include "IWaypointList.h"
#include "Waypoint.h"
#include "WaypointResult.h"

namespace ARCHIVE_RESTORE {

bool NamesClash(const char* pA, const char* pB) {
  for (;; ++pA, ++pB) {
    unsigned char a = (unsigned char)*pA;
    unsigned char b = (unsigned char)*pB;
    if (a >= 'A' && a <= 'Z') a = (unsigned char)(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = (unsigned char)(b - 'A' + 'a');
    if (a != b) return false;
    if (a == 0) return true;
  }
}

WIQRESULT OverwriteWaypoint(IWaypointList* pList, const WiqGUID& target, const CWaypoint& m,
                            bool* pLeftOut) {
  CWaypoint stored;
  if (WIQ_FAILED(pList->CheckOutWaypoint(target, &stored, ARCHIVE_CHECKOUT_KEY))) {
    *pLeftOut = true;
    return S_WIQ_OK;
  }
  stored.CopyData(m);
  if (WIQ_FAILED(pList->CheckInWaypoint(stored, ARCHIVE_CHECKOUT_KEY))) {
    // For instance a name that another stored waypoint bears: the stored
    // waypoint keeps its old data and is not left locked.
    pList->UnlockWaypoint(target);
    *pLeftOut = true;
  }
  return S_WIQ_OK;
}

WIQRESULT PutWaypoint(IWaypointList* pList, CWaypoint& m, bool* pLeftOut) {
  CWaypoint stored;
  WIQRESULT r = pList->CheckOutWaypoint(m.GetGUID(), &stored, ARCHIVE_CHECKOUT_KEY);
  if (WIQ_SUCCEEDED(r)) {
    stored.CopyData(m);
    if (WIQ_FAILED(pList->CheckInWaypoint(stored, ARCHIVE_CHECKOUT_KEY))) {
      pList->UnlockWaypoint(m.GetGUID());
      *pLeftOut = true;
    }
    return S_WIQ_OK;
  }
  if (r == E_WIQ_ITEM_CHECKED_OUT) {
    *pLeftOut = true;
    return S_WIQ_OK;
  }
  r = pList->AddWaypoint(m);
  if (r == E_WIQ_LIST_FULL) return r;
  if (WIQ_FAILED(r)) *pLeftOut = true;
  return S_WIQ_OK;
}

}  // namespace ARCHIVE_RESTORE
