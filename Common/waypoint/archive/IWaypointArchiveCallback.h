// IWaypointArchiveCallback: what an archive request reports to its caller,
// and how an archive asks its caller about name clashes while it restores
// items into the store.
//
// An archive that meets a clash calls one of the Ask operations; Ask calls
// the matching Query, then blocks until Signal gives the answer (one of the
// CONFLICT_* values), and returns it. The answer may be signalled from inside
// the Query, before it returns, or later from any thread: the answer-ready
// event is auto-reset and keeps a Signal that comes before the wait, so that
// one Signal releases exactly one Ask. An answer outside the three values,
// or a wait cut short because the asking task is being stopped, is taken as
// CONFLICT_SKIP, which leaves the stored item as it is.
//
// OnComplete is called once per request posted through the dispatcher
// (CWaypointArchive), on the dispatcher's worker task, with one of the
// ARCHIVE_STATUS_* values. It must return promptly and must not post the next
// request itself: the dispatcher is still busy until OnComplete returns. An
// archive called directly never calls OnComplete.
//
// Threads: one callback object serves one request at a time; Signal may be
// called from any thread. The object must live until the completion of the
// request that carries it has been reported.
#ifndef WIQ_IWAYPOINT_ARCHIVE_CALLBACK_H
#define WIQ_IWAYPOINT_ARCHIVE_CALLBACK_H

#include <atomic>

#include "OSS.h"

class CWaypoint;
class CWaypointRoute;
class CWaypointGroup;

// Answers to a name clash, for the item being restored.
// The stored item that bears the name takes the archived item's data and
// keeps its own identity.
constexpr int CONFLICT_OVERWRITE = 0;
// Both are kept: the archived item is restored under its own identity, and
// under a fresh name when the two names are equal.
constexpr int CONFLICT_RENAME = 1;
// The archived item is not restored.
constexpr int CONFLICT_SKIP = 2;

// Completion statuses (OnComplete's argument). 6 is never given.
constexpr int ARCHIVE_STATUS_DONE = 1;           // a save or delete succeeded
constexpr int ARCHIVE_STATUS_LOADED = 2;         // a load succeeded
constexpr int ARCHIVE_STATUS_STORE_FULL = 3;     // a load stopped at a full store list
constexpr int ARCHIVE_STATUS_MEDIA_ERROR = 4;    // a save failed on the card
constexpr int ARCHIVE_STATUS_FAILED = 5;         // any other failure
constexpr int ARCHIVE_STATUS_LOADED_PARTLY = 7;  // a load left items out

class IWaypointArchiveCallback {
 public:
  IWaypointArchiveCallback();
  virtual ~IWaypointArchiveCallback();
  IWaypointArchiveCallback(const IWaypointArchiveCallback&) = delete;
  IWaypointArchiveCallback& operator=(const IWaypointArchiveCallback&) = delete;

  // The questions: each must lead to exactly one Signal with an answer.
  // pStored is the item of the store that bears the name, pArchived the item
  // being restored; both stay valid until the answer has been signalled.
  virtual void QueryWaypointConflict(CWaypoint* pStored, CWaypoint* pArchived) = 0;
  virtual void QueryRouteConflict(CWaypointRoute* pStored, CWaypointRoute* pArchived) = 0;
  virtual void QueryGroupConflict(CWaypointGroup* pStored, CWaypointGroup* pArchived) = 0;
  virtual void OnComplete(int nStatus) = 0;

  // Stores the answer and releases one Ask (or the next one to wait).
  void Signal(int nValue);

  // Query, wait for the answer, return it (see the top of this file).
  int AskWaypointConflict(CWaypoint* pStored, CWaypoint* pArchived);
  int AskRouteConflict(CWaypointRoute* pStored, CWaypointRoute* pArchived);
  int AskGroupConflict(CWaypointGroup* pStored, CWaypointGroup* pArchived);

 private:
  int WaitForAnswer();

  OSS_EVENT_T m_AnswerEvent;
  std::atomic<int> m_nAnswer{CONFLICT_SKIP};
};

#endif
