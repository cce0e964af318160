#include "IWaypointArchiveCallback.h"

#include "WiqAssert.h"

IWaypointArchiveCallback::IWaypointArchiveCallback() {
  OSS_STATUS s = OSS_CreateAutoResetEvent(&m_AnswerEvent);
  WIQ_ASSERT(s == OSS_OK);
  (void)s;
}

IWaypointArchiveCallback::~IWaypointArchiveCallback() { OSS_CloseEvent(&m_AnswerEvent); }

void IWaypointArchiveCallback::Signal(int nValue) {
  // The answer is stored before the event is set, so the released Ask reads
  // this answer and not an older one.
  m_nAnswer.store(nValue, std::memory_order_release);
  OSS_SetEvent(&m_AnswerEvent);
}

int IWaypointArchiveCallback::WaitForAnswer() {
  // A failed wait happens only when the asking task is being stopped; the
  // restore then leaves the stored item as it is.
  if (OSS_WaitEvent(&m_AnswerEvent) != OSS_OK) return CONFLICT_SKIP;
  int nAnswer = m_nAnswer.load(std::memory_order_acquire);
  if (nAnswer != CONFLICT_OVERWRITE && nAnswer != CONFLICT_RENAME && nAnswer != CONFLICT_SKIP) {
    WIQ_ASSERT(!"a conflict answer is 0, 1 or 2");
    return CONFLICT_SKIP;
  }
  return nAnswer;
}

int IWaypointArchiveCallback::AskWaypointConflict(CWaypoint* pStored, CWaypoint* pArchived) {
  QueryWaypointConflict(pStored, pArchived);
  return WaitForAnswer();
}

int IWaypointArchiveCallback::AskRouteConflict(CWaypointRoute* pStored, CWaypointRoute* pArchived) {
  QueryRouteConflict(pStored, pArchived);
  return WaitForAnswer();
}

int IWaypointArchiveCallback::AskGroupConflict(CWaypointGroup* pStored, CWaypointGroup* pArchived) {
  QueryGroupConflict(pStored, pArchived);
  return WaitForAnswer();
}
