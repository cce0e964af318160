// Result codes of the archive dispatcher and the card archive, in the waypoint module (0x0B) after
// the store's own codes (WaypointResult.h).
#ifndef WIQ_WAYPOINT_ARCHIVE_RESULT_H
#define WIQ_WAYPOINT_ARCHIVE_RESULT_H

#include "WaypointResult.h"

// A request was posted while the dispatcher's previous request is still
// pending or running (its completion has not yet returned). Nothing is
// posted; the caller waits for the completion and posts again.
constexpr WIQRESULT E_WIQ_ARCHIVE_BUSY = 0x80040B20u;
// The dispatcher is being destroyed and takes no more requests.
constexpr WIQRESULT E_WIQ_ARCHIVE_STOPPED = 0x80040B21u;
// A group or route whose archive record would be longer than the card's
// largest record (FLOB_MAX_RECORD_LENGTH); it is not written.
constexpr WIQRESULT E_WIQ_ARCHIVE_RECORD_TOO_LARGE = 0x80040B22u;
// An archive record whose counts do not fit its length, or that does not end
// where its contents end; nothing of it is restored.
constexpr WIQRESULT E_WIQ_ARCHIVE_RECORD_DAMAGED = 0x80040B23u;

#endif
