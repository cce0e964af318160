// The store steps that every restore of the card archive shares: putting an
// archived waypoint over a stored one, or in under its own identity. Each
// step reaches the store through the list it is given (the proxies in the
// program) with the check-out key ARCHIVE_CHECKOUT_KEY.
//
// An item is "left out" when the store refuses it for a reason that does not
// end the restore: it is checked out elsewhere, its check-in or add is
// refused. A refused check-in never leaves the stored item locked: it is
// unlocked again. A full list (E_WIQ_LIST_FULL) is not a left-out item but
// the step's result, because it ends the restore.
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

// True when the names are equal without regard to (ASCII) letter case, as
// the store compares names.
bool NamesClash(const char* pA, const char* pB);

// Checks the stored waypoint `target` out, copies m's data, name and comment
// into it and checks it in. S_WIQ_OK, with *pLeftOut set when the check-out
// or the check-in was refused.
WIQRESULT OverwriteWaypoint(IWaypointList* pList, const WiqGUID& target, const CWaypoint& m,
                            bool* pLeftOut);

// m under its own identity: the stored waypoint of that identity takes m's
// data, or m is added when none is stored. S_WIQ_OK or E_WIQ_LIST_FULL;
// *pLeftOut set when the store refused m otherwise (the check-out because it
// is checked out, the check-in, or the add).
WIQRESULT PutWaypoint(IWaypointList* pList, CWaypoint& m, bool* pLeftOut);

}  // namespace ARCHIVE_RESTORE

#endif
