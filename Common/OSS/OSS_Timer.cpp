// Software timers and the timer task that serves them.
#include <pthread.h>

#include <vector>

#include "OSS.h"
#include "OSS_Internal.h"
#include "WiqAssert.h"

// The active list and the fields of active timers are guarded by one
// recursive mutex, so that a callback (which runs with it held) may stop
// timers. It exists for the whole process and is never destroyed, because
// the timer task may still run while static objects are torn down.
static pthread_mutex_t* TimerListMutex() {
  static pthread_mutex_t* s_pMutex = [] {
    pthread_mutex_t* p = new pthread_mutex_t;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(p, &attr);
    pthread_mutexattr_destroy(&attr);
    return p;
  }();
  return s_pMutex;
}

static OSS_TIMER_T* g_pActiveTimers = nullptr;
static OSS_TASK_T g_TimerTask;
static pthread_mutex_t g_TimerTaskLock = PTHREAD_MUTEX_INITIALIZER;  // start/stop of the task

namespace {
class CTimerListLock {
 public:
  CTimerListLock() { pthread_mutex_lock(TimerListMutex()); }
  ~CTimerListLock() { pthread_mutex_unlock(TimerListMutex()); }
  CTimerListLock(const CTimerListLock&) = delete;
  CTimerListLock& operator=(const CTimerListLock&) = delete;
};
}  // namespace

static bool IsLinkedLocked(const OSS_TIMER_T* pTimer) {
  for (const OSS_TIMER_T* p = g_pActiveTimers; p != nullptr; p = p->pNext) {
    if (p == pTimer) return true;
  }
  return false;
}

static bool UnlinkLocked(OSS_TIMER_T* pTimer) {
  for (OSS_TIMER_T** pp = &g_pActiveTimers; *pp != nullptr; pp = &(*pp)->pNext) {
    if (*pp == pTimer) {
      *pp = pTimer->pNext;
      pTimer->pNext = nullptr;
      return true;
    }
  }
  return false;
}

bool OSS_IsTimerLinked(OSS_TIMER_T* pTimer) {
  CTimerListLock lock;
  return IsLinkedLocked(pTimer);
}

OSS_STATUS OSS_LinkTimer(OSS_TIMER_T* pTimer) {
  WIQ_ASSERT(pTimer);
  if (pTimer == nullptr) return OSS_ERR_GENERAL;
  CTimerListLock lock;
  // Linking a linked timer again would make the list a loop.
  if (IsLinkedLocked(pTimer)) return OSS_ERR_TIMER_RUNNING;
  pTimer->pNext = g_pActiveTimers;
  g_pActiveTimers = pTimer;
  return OSS_OK;
}

OSS_STATUS OSS_UnlinkTimer(OSS_TIMER_T* pTimer) {
  WIQ_ASSERT(pTimer);
  if (pTimer == nullptr) return OSS_ERR_GENERAL;
  CTimerListLock lock;
  return UnlinkLocked(pTimer) ? OSS_OK : OSS_ERR_TIMER_NOT_RUNNING;
}

static OSS_STATUS StartTimer(OSS_TIMER_T* pTimer, uint32_t nFirstMs, uint32_t nPeriodMs,
                             OSS_TIMER_CALLBACK pCallback, OSS_ARG arg, uint8_t bPeriodic) {
  WIQ_ASSERT(pTimer);
  if (pTimer == nullptr) return OSS_ERR_GENERAL;
  if (OSS_OnTimerTask()) {
    OSS_ASSERT_NOT_TIMER_TASK();
    return OSS_ERR_TIMER_TIMER_TASK;
  }
  CTimerListLock lock;
  if (IsLinkedLocked(pTimer)) return OSS_ERR_TIMER_RUNNING;
  pTimer->nExpiryMs = nFirstMs;
  pTimer->nReloadMs = nPeriodMs;
  pTimer->pCallback = pCallback;
  pTimer->Arg = arg;
  pTimer->bPeriodic = bPeriodic;
  pTimer->nStartMs = OSS_GetClockMs();
  pTimer->pNext = g_pActiveTimers;
  g_pActiveTimers = pTimer;
  return OSS_OK;
}

OSS_STATUS OSS_StartTimer(OSS_TIMER_T* pTimer, uint32_t nMs, OSS_TIMER_CALLBACK pCallback,
                          OSS_ARG arg, uint8_t bPeriodic) {
  return StartTimer(pTimer, nMs, nMs, pCallback, arg, bPeriodic);
}

OSS_STATUS OSS_StartPeriodicTimer(OSS_TIMER_T* pTimer, uint32_t nFirstMs, uint32_t nPeriodMs,
                                  OSS_TIMER_CALLBACK pCallback, OSS_ARG arg) {
  return StartTimer(pTimer, nFirstMs, nPeriodMs, pCallback, arg, 1);
}

OSS_STATUS OSS_StopTimer(OSS_TIMER_T* pTimer) {
  WIQ_ASSERT(pTimer);
  if (pTimer == nullptr) return OSS_ERR_TIMER_NOT_RUNNING;
  CTimerListLock lock;
  return UnlinkLocked(pTimer) ? OSS_OK : OSS_ERR_TIMER_NOT_RUNNING;
}

OSS_STATUS OSS_CancelTimer(OSS_TIMER_T* pTimer) {
  (void)OSS_StopTimer(pTimer);
  return OSS_OK;
}

void OSS_ServiceTimers(uint32_t nNowMs) {
  CTimerListLock lock;
  // Collect the expired timers first: a callback may stop any timer,
  // including ones later in the list, so the list is not walked while
  // callbacks run. A timer stopped by an earlier callback of this pass does
  // not fire.
  std::vector<OSS_TIMER_T*> expired;
  for (OSS_TIMER_T* p = g_pActiveTimers; p != nullptr; p = p->pNext) {
    uint32_t elapsed = nNowMs - p->nStartMs;  // modulo 2^32 across the clock's wrap
    if (elapsed >= p->nExpiryMs) expired.push_back(p);
  }
  for (OSS_TIMER_T* p : expired) {
    if (!IsLinkedLocked(p)) continue;
    if (p->bPeriodic == 1) {
      p->nStartMs = nNowMs;
      p->nExpiryMs = p->nReloadMs;
    } else {
      UnlinkLocked(p);
    }
    if (p->pCallback != nullptr) p->pCallback(p, p->Arg);
  }
}

static void* OSS_TimerTaskMain(OSS_ARG) {
  OSS_SetTimerTaskId(OSS_CurrentThreadId());
  while (!OSS_IsStopRequested()) {
    OSS_SleepMs(20);
    if (OSS_IsStopRequested()) break;
    OSS_ServiceTimers(OSS_GetClockMs());
  }
  OSS_SetTimerTaskId(0);
  return nullptr;
}

OSS_STATUS OSS_StartTimerTask() {
  pthread_mutex_lock(&g_TimerTaskLock);
  OSS_STATUS status = OSS_OK;
  if (g_TimerTask.pControl == nullptr) {
    (void)TimerListMutex();
    status = OSS_CREATE_TASK(OSS_TimerTaskMain, 0, 4096, OSS_PRIORITY_NORMAL, &g_TimerTask);
  }
  pthread_mutex_unlock(&g_TimerTaskLock);
  return status;
}

OSS_STATUS OSS_StopTimerTask() {
  pthread_mutex_lock(&g_TimerTaskLock);
  OSS_STATUS status = OSS_OK;
  if (g_TimerTask.pControl != nullptr) status = OSS_TerminateTask(&g_TimerTask);
  pthread_mutex_unlock(&g_TimerTaskLock);
  return status;
}
