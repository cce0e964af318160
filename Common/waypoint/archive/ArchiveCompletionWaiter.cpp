#include "ArchiveCompletionWaiter.h"

#include "WiqAssert.h"

CArchiveCompletionWaiter::CArchiveCompletionWaiter() {
  OSS_STATUS s = OSS_CreateAutoResetEvent(&m_CompletionEvent);
  WIQ_ASSERT(s == OSS_OK);
  (void)s;
}

CArchiveCompletionWaiter::~CArchiveCompletionWaiter() { OSS_CloseEvent(&m_CompletionEvent); }

void CArchiveCompletionWaiter::QueryWaypointConflict(CWaypoint*, CWaypoint*) {
  Signal(CONFLICT_RENAME);
}

void CArchiveCompletionWaiter::QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) {
  Signal(CONFLICT_RENAME);
}

void CArchiveCompletionWaiter::QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) {
  Signal(CONFLICT_RENAME);
}

void CArchiveCompletionWaiter::OnComplete(int nStatus) {
  m_nStatus.store(nStatus, std::memory_order_release);
  OSS_SetEvent(&m_CompletionEvent);
}

int CArchiveCompletionWaiter::Wait() {
  OSS_STATUS s = OSS_WaitEvent(&m_CompletionEvent);
  OSS_Delay(POST_COMPLETION_PAUSE_MS);
  if (s != OSS_OK) return ARCHIVE_STATUS_FAILED;
  return m_nStatus.load(std::memory_order_acquire);
}
