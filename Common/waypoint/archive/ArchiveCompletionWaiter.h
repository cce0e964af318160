// CArchiveCompletionWaiter: a callback for callers that post one archive
// request at a time and block until it completes. Every name-clash question
// is answered at once with CONFLICT_RENAME (both items kept). OnComplete,
// on the dispatcher's worker, stores the status and wakes Wait.
//
// Threads: one caller posts and waits; OnComplete comes from the worker. The
// completion event is auto-reset and keeps a completion that arrives before
// Wait begins.
#ifndef WIQ_ARCHIVE_COMPLETION_WAITER_H
#define WIQ_ARCHIVE_COMPLETION_WAITER_H

#include <atomic>

#include "IWaypointArchiveCallback.h"
#include "OSS.h"

class CArchiveCompletionWaiter : public IWaypointArchiveCallback {
 public:
  // Pause after each completion before Wait returns, so that the caller's
  // next post finds the dispatcher idle.
  static constexpr uint32_t POST_COMPLETION_PAUSE_MS = 100;

  CArchiveCompletionWaiter();
  ~CArchiveCompletionWaiter() override;

  void QueryWaypointConflict(CWaypoint* pStored, CWaypoint* pArchived) override;
  void QueryRouteConflict(CWaypointRoute* pStored, CWaypointRoute* pArchived) override;
  void QueryGroupConflict(CWaypointGroup* pStored, CWaypointGroup* pArchived) override;
  void OnComplete(int nStatus) override;

  // Waits for the completion without a time-out, pauses
  // POST_COMPLETION_PAUSE_MS, and returns the status, or ARCHIVE_STATUS_FAILED
  // when the wait itself failed.
  int Wait();

 private:
  OSS_EVENT_T m_CompletionEvent;
  std::atomic<int> m_nStatus{ARCHIVE_STATUS_FAILED};
};

#endif
