// The store steps that every restore of the card archive shares: putting an
// archived waypoint over a stored one, or in under its own identity. Each
// step reaches the store through the list it is given (the proxies in the
// program) with the check-out key ARCHIVE_CHECKOUT_KEY.
//
// A refused check-in never leaves the stored item locked: it is unlocked
// again, and the step reports E_WIQ_ITEM_CHECKED_OUT as for an item that is
// checked out elsewhere: the item is left out.
#ifndef WIQ_ARCHIVE_RESTORE_STEPS_H
#define WIQ_ARCHIVE_RESTORE_STEPS_H

#include <cstdint>

#include "WiqGUID.h"
#include "WiqResult.h"

class CWaypoint;
class IWaypointList;

namespace ARCHIVE_RESTORE {

// The key of every check-out and check-in of a restore (the proxies put
// their own client id in its place).
constexpr uint32_t ARCHIVE_CHECKOUT_KEY = 0xFFFFFFFFu;

// Checks the stored waypoint `target` out, copies m's data, name and comment
// into it and checks it in. S_WIQ_OK, or E_WIQ_ITEM_CHECKED_OUT when the
// check-out or the check-in was refused (the stored waypoint is unchanged).
WIQRESULT OverwriteWaypoint(IWaypointList* pList, const WiqGUID& target, const CWaypoint& m);

// m under its own identity: the stored waypoint of that identity takes m's
// data, or m is added when none is stored. S_WIQ_OK; E_WIQ_ITEM_CHECKED_OUT
// when the stored waypoint is checked out or refused the check-in; otherwise
// the add's failure (E_WIQ_LIST_FULL among them).
WIQRESULT PutWaypoint(IWaypointList* pList, CWaypoint& m);

}  // namespace ARCHIVE_RESTORE

#endif
