#include <algorithm>
// Tasks, mutexes, events, message queues and clocks on POSIX threads.
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "OSS.h"
#include "OSS_Internal.h"
#include "WiqAssert.h"

// ---------------------------------------------------------------------------
// Task control and the stop/wake machinery

// While a task blocks in one of the services it publishes the mutex and
// condition it waits on, so that OSS_TerminateTask can wake it. A waiter
// publishes before it takes the object's mutex and withdraws after releasing
// it; the stopper holds the task's waitLock and then the object's mutex, so
// the two never take the same pair in opposite order. A waiter tests the
// stop flag under the object's mutex before every wait, and the stopper sets
// the flag before it broadcasts under that mutex, so no wake is lost.
struct OSS_TASK_CONTROL {
  pthread_t thread{};
  uint32_t nThreadId = 0;
  std::atomic<bool> bStopRequested{false};
  std::atomic<int> nPriority{OSS_PRIORITY_NORMAL};

  pthread_mutex_t waitLock;
  pthread_mutex_t* pWaitMutex = nullptr;
  pthread_cond_t* pWaitCond = nullptr;

  // Used by OSS_Delay and by the start handshake.
  pthread_mutex_t selfMutex;
  pthread_cond_t selfCond;
  bool bStarted = false;   // the thread runs and nThreadId is set
  bool bReleased = false;  // the creator filled the record: the entry may run

  char szName[16] = {0};
  OSS_TASK_ENTRY pEntry = nullptr;
  OSS_ARG Arg = 0;
};

static thread_local OSS_TASK_CONTROL* t_pSelf = nullptr;
static thread_local uint32_t t_nThreadId = 0;
static thread_local int t_nForeignPriority = OSS_PRIORITY_NORMAL;  // threads not made here
static std::atomic<uint32_t> g_nTimerTaskId{0};

uint32_t OSS_CurrentThreadId() {
  if (t_nThreadId == 0) t_nThreadId = (uint32_t)syscall(SYS_gettid);
  return t_nThreadId;
}

bool OSS_OnTimerTask() {
  uint32_t id = g_nTimerTaskId.load();
  return id != 0 && id == OSS_CurrentThreadId();
}

void OSS_SetTimerTaskId(uint32_t nThreadId) { g_nTimerTaskId.store(nThreadId); }

static bool StopRequestedHere() { return t_pSelf != nullptr && t_pSelf->bStopRequested.load(); }

bool OSS_IsStopRequested() { return StopRequestedHere(); }

namespace {
// Publishes the wait of the calling task for the lifetime of the object.
class CWaitScope {
 public:
  CWaitScope(pthread_mutex_t* pMutex, pthread_cond_t* pCond) : m_pSelf(t_pSelf) {
    if (m_pSelf == nullptr) return;
    pthread_mutex_lock(&m_pSelf->waitLock);
    m_pSelf->pWaitMutex = pMutex;
    m_pSelf->pWaitCond = pCond;
    pthread_mutex_unlock(&m_pSelf->waitLock);
  }
  ~CWaitScope() {
    if (m_pSelf == nullptr) return;
    pthread_mutex_lock(&m_pSelf->waitLock);
    m_pSelf->pWaitMutex = nullptr;
    m_pSelf->pWaitCond = nullptr;
    pthread_mutex_unlock(&m_pSelf->waitLock);
  }
  CWaitScope(const CWaitScope&) = delete;
  CWaitScope& operator=(const CWaitScope&) = delete;

 private:
  OSS_TASK_CONTROL* m_pSelf;
};

void InitMonotonicCond(pthread_cond_t* pCond) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(pCond, &attr);
  pthread_condattr_destroy(&attr);
}

timespec DeadlineAfterMs(uint32_t nMilliseconds) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += nMilliseconds / 1000u;
  ts.tv_nsec += (long)(nMilliseconds % 1000u) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}
}  // namespace

// ---------------------------------------------------------------------------
// Tasks

void OSS_FormTaskName(const char* pFile, int nLine, char out[16]) {
  const char* base = pFile != nullptr ? pFile : "";
  for (const char* p = base; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  char full[64];
  std::snprintf(full, sizeof(full), "%s:%d", base, nLine);
  // The debugger name keeps the first 9 characters.
  std::memset(out, 0, 16);
  std::memcpy(out, full, std::min<size_t>(std::strlen(full), 9));
}

void OSS_SetThreadName(uint32_t nThreadId, const char* pName) {
  // Linux names a thread through its handle; only the calling thread's is at
  // hand here, which is where every task names itself.
  if (pName == nullptr || nThreadId != OSS_CurrentThreadId()) return;
  char name[16];
  std::strncpy(name, pName, sizeof(name) - 1);
  name[sizeof(name) - 1] = '\0';
  pthread_setname_np(pthread_self(), name);
}

static int PriorityToNice(int nPriority) {
  static const int kNice[7] = {19, 10, 5, 0, -5, -10, -15};
  return kNice[nPriority];
}

static int CheckedPriority(int nPriority) {
  if (nPriority < OSS_PRIORITY_IDLE || nPriority > OSS_PRIORITY_TIME_CRITICAL) {
    WIQ_ASSERT(0);
    return OSS_PRIORITY_NORMAL;
  }
  return nPriority;
}

// Best effort: an unprivileged process may not raise a thread's priority.
static void ApplyNice(uint32_t nThreadId, int nPriority) {
  (void)setpriority(PRIO_PROCESS, (id_t)nThreadId, PriorityToNice(nPriority));
}

static void* OSS_TaskStartRoutine(void* pParam) {
  OSS_TASK_CONTROL* pControl = static_cast<OSS_TASK_CONTROL*>(pParam);
  t_pSelf = pControl;
  OSS_SetThreadName(OSS_CurrentThreadId(), pControl->szName);
  OSS_TASK_ENTRY pEntry = pControl->pEntry;
  OSS_ARG arg = pControl->Arg;

  // The start gate: the entry runs only once the creator has filled the
  // caller's task record and set the priority, as for a thread created
  // suspended and then resumed; an entry may therefore use its own record.
  pthread_mutex_lock(&pControl->selfMutex);
  pControl->nThreadId = OSS_CurrentThreadId();
  pControl->bStarted = true;
  pthread_cond_broadcast(&pControl->selfCond);
  while (!pControl->bReleased) pthread_cond_wait(&pControl->selfCond, &pControl->selfMutex);
  pthread_mutex_unlock(&pControl->selfMutex);

  (void)pEntry(arg);
  return nullptr;
}

static void DestroyControl(OSS_TASK_CONTROL* pControl) {
  pthread_mutex_destroy(&pControl->waitLock);
  pthread_mutex_destroy(&pControl->selfMutex);
  pthread_cond_destroy(&pControl->selfCond);
  delete pControl;
}

OSS_STATUS OSS_CreateTask(OSS_TASK_ENTRY pEntry, OSS_ARG arg, uint32_t nStackSize, int nPriority,
                          OSS_TASK_T* pTask, const char* pFile, int nLine) {
  WIQ_ASSERT(pEntry != NULL);
  WIQ_ASSERT(nStackSize != 0);
  WIQ_ASSERT(pTask != NULL);
  if (pEntry == nullptr || pTask == nullptr) return OSS_ERR_GENERAL;

  OSS_TASK_CONTROL* pControl = new (std::nothrow) OSS_TASK_CONTROL;
  WIQ_ASSERT(pControl);
  if (pControl == nullptr) return OSS_ERR_GENERAL;
  pthread_mutex_init(&pControl->waitLock, nullptr);
  pthread_mutex_init(&pControl->selfMutex, nullptr);
  InitMonotonicCond(&pControl->selfCond);
  OSS_FormTaskName(pFile, nLine, pControl->szName);
  pControl->pEntry = pEntry;
  pControl->Arg = arg;
  pControl->nPriority = CheckedPriority(nPriority);

  // The size asked for is the least the task needs; it never gets less than
  // an ordinary thread of this process would.
  size_t stack = nStackSize;
  if (stack < OSS_MIN_TASK_STACK) stack = OSS_MIN_TASK_STACK;
  pthread_attr_t defaults;
  if (pthread_getattr_default_np(&defaults) == 0) {
    size_t ordinary = 0;
    if (pthread_attr_getstacksize(&defaults, &ordinary) == 0 && stack < ordinary) stack = ordinary;
    pthread_attr_destroy(&defaults);
  }
  long minimum = sysconf(_SC_THREAD_STACK_MIN);
  if (minimum > 0 && stack < (size_t)minimum) stack = (size_t)minimum;
  long page = sysconf(_SC_PAGESIZE);
  if (page > 0) stack = (stack + (size_t)page - 1) / (size_t)page * (size_t)page;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  int rc = pthread_create(&pControl->thread, &attr, OSS_TaskStartRoutine, pControl);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    DestroyControl(pControl);
    return OSS_ERR_GENERAL;
  }

  // The thread id is known only once the thread runs. The thread waits at
  // its start gate until the record is complete and the priority set.
  pthread_mutex_lock(&pControl->selfMutex);
  while (!pControl->bStarted) pthread_cond_wait(&pControl->selfCond, &pControl->selfMutex);
  uint32_t nThreadId = pControl->nThreadId;
  pthread_mutex_unlock(&pControl->selfMutex);

  pTask->pControl = pControl;
  pTask->ThreadID = nThreadId;
  ApplyNice(nThreadId, pControl->nPriority.load());

  pthread_mutex_lock(&pControl->selfMutex);
  pControl->bReleased = true;
  pthread_cond_broadcast(&pControl->selfCond);
  pthread_mutex_unlock(&pControl->selfMutex);
  return OSS_OK;
}

OSS_STATUS OSS_SetTaskPriority(OSS_TASK_T* pTask, int nPriority) {
  WIQ_ASSERT(pTask);
  if (pTask == nullptr) return OSS_ERR_TASK;
  nPriority = CheckedPriority(nPriority);
  if (pTask->pControl != nullptr) {
    pTask->pControl->nPriority = nPriority;
    ApplyNice(pTask->pControl->nThreadId, nPriority);
    return OSS_OK;
  }
  if (pTask->ThreadID != 0 && pTask->ThreadID == OSS_CurrentThreadId())
    return OSS_SetCurrentTaskPriority(nPriority);
  return OSS_ERR_TASK;
}

OSS_STATUS OSS_SetCurrentTaskPriority(int nPriority) {
  nPriority = CheckedPriority(nPriority);
  if (t_pSelf != nullptr)
    t_pSelf->nPriority = nPriority;
  else
    t_nForeignPriority = nPriority;
  ApplyNice(OSS_CurrentThreadId(), nPriority);
  return OSS_OK;
}

OSS_STATUS OSS_GetTaskPriority(OSS_TASK_T* pTask, int* pPriority) {
  WIQ_ASSERT(pTask);
  WIQ_ASSERT(pPriority);
  if (pTask == nullptr || pPriority == nullptr) return OSS_ERR_TASK;
  if (pTask->pControl != nullptr) {
    *pPriority = pTask->pControl->nPriority.load();
    return OSS_OK;
  }
  if (pTask->ThreadID != 0 && pTask->ThreadID == OSS_CurrentThreadId()) {
    *pPriority = OSS_GetCurrentTaskPriority();
    return OSS_OK;
  }
  return OSS_ERR_TASK;
}

int OSS_GetCurrentTaskPriority() {
  return t_pSelf != nullptr ? t_pSelf->nPriority.load() : t_nForeignPriority;
}

OSS_STATUS OSS_TerminateTask(OSS_TASK_T* pTask) {
  WIQ_ASSERT(pTask);
  if (pTask == nullptr || pTask->pControl == nullptr) return OSS_ERR_TASK;
  OSS_TASK_CONTROL* pControl = pTask->pControl;
  if (pControl == t_pSelf) return OSS_ERR_TASK;  // a task cannot join itself

  pControl->bStopRequested = true;
  pthread_mutex_lock(&pControl->waitLock);
  if (pControl->pWaitMutex != nullptr) {
    pthread_mutex_lock(pControl->pWaitMutex);
    pthread_cond_broadcast(pControl->pWaitCond);
    pthread_mutex_unlock(pControl->pWaitMutex);
  }
  pthread_mutex_unlock(&pControl->waitLock);

  if (pthread_join(pControl->thread, nullptr) != 0) return OSS_ERR_TASK;
  DestroyControl(pControl);
  pTask->pControl = nullptr;
  pTask->ThreadID = 0;
  return OSS_OK;
}

void OSS_GetCurrentTask(OSS_TASK_T* pTask) {
  WIQ_ASSERT(pTask);
  if (pTask == nullptr) return;
  pTask->pControl = nullptr;
  pTask->ThreadID = OSS_CurrentThreadId();
}

bool OSS_IsCurrentTask(const OSS_TASK_T* pTask) {
  return pTask != nullptr && pTask->ThreadID == OSS_CurrentThreadId();
}

// ---------------------------------------------------------------------------
// Mutexes

struct OSS_MUTEX_IMPL {
  pthread_mutex_t mutex;
};

OSS_STATUS OSS_CreateMutex(OSS_MUTEX_T* pMutex) {
  WIQ_ASSERT(pMutex != NULL);
  if (pMutex == nullptr) return OSS_ERR_GENERAL;
  OSS_MUTEX_IMPL* pImpl = new (std::nothrow) OSS_MUTEX_IMPL;
  if (pImpl == nullptr) return OSS_ERR_GENERAL;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&pImpl->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  pMutex->pImpl = pImpl;
  return OSS_OK;
}

static bool MutexUsable(OSS_MUTEX_T* pMutex) {
  WIQ_ASSERT(pMutex != NULL);
  if (pMutex == nullptr) return false;
  WIQ_ASSERT(pMutex->pImpl != NULL);
  return pMutex->pImpl != nullptr;
}

OSS_STATUS OSS_LockMutex(OSS_MUTEX_T* pMutex) {
  if (!MutexUsable(pMutex)) return OSS_ERR_GENERAL;
  if (OSS_OnTimerTask()) {
    OSS_ASSERT_NOT_TIMER_TASK();
    return OSS_ERR_MUTEX_TIMER_TASK;
  }
  pthread_mutex_lock(&pMutex->pImpl->mutex);
  return OSS_OK;
}

OSS_STATUS OSS_TryLockMutex(OSS_MUTEX_T* pMutex) {
  if (!MutexUsable(pMutex)) return OSS_ERR_GENERAL;
  if (OSS_OnTimerTask()) {
    OSS_ASSERT_NOT_TIMER_TASK();
    return OSS_ERR_MUTEX_TIMER_TASK;
  }
  return pthread_mutex_trylock(&pMutex->pImpl->mutex) == 0 ? OSS_OK : OSS_ERR_MUTEX_BUSY;
}

OSS_STATUS OSS_UnlockMutex(OSS_MUTEX_T* pMutex) {
  if (!MutexUsable(pMutex)) return OSS_ERR_GENERAL;
  pthread_mutex_unlock(&pMutex->pImpl->mutex);
  return OSS_OK;
}

OSS_STATUS OSS_DeleteMutex(OSS_MUTEX_T* pMutex) {
  WIQ_ASSERT(pMutex != NULL);
  if (pMutex == nullptr || pMutex->pImpl == nullptr) return OSS_OK;
  pthread_mutex_destroy(&pMutex->pImpl->mutex);
  delete pMutex->pImpl;
  pMutex->pImpl = nullptr;
  return OSS_OK;
}

// ---------------------------------------------------------------------------
// Events

struct OSS_EVENT_IMPL {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool bManualReset;
  bool bSignalled;
};

OSS_STATUS OSS_CreateEvent(OSS_EVENT_T* pEvent, int bManualReset) {
  WIQ_ASSERT(pEvent != NULL);
  if (pEvent == nullptr) return OSS_ERR_EVENT_CREATE;
  OSS_EVENT_IMPL* pImpl = new (std::nothrow) OSS_EVENT_IMPL;
  if (pImpl == nullptr) return OSS_ERR_EVENT_CREATE;
  pthread_mutex_init(&pImpl->mutex, nullptr);
  InitMonotonicCond(&pImpl->cond);
  pImpl->bManualReset = bManualReset != 0;
  pImpl->bSignalled = false;
  pEvent->pImpl = pImpl;
  return OSS_OK;
}

OSS_STATUS OSS_CreateManualResetEvent(OSS_EVENT_T* pEvent) { return OSS_CreateEvent(pEvent, 1); }

OSS_STATUS OSS_CreateAutoResetEvent(OSS_EVENT_T* pEvent) { return OSS_CreateEvent(pEvent, 0); }

static bool EventUsable(OSS_EVENT_T* pEvent) {
  WIQ_ASSERT(pEvent != NULL);
  if (pEvent == nullptr) return false;
  WIQ_ASSERT(pEvent->pImpl != NULL);
  return pEvent->pImpl != nullptr;
}

OSS_STATUS OSS_SetEvent(OSS_EVENT_T* pEvent) {
  if (!EventUsable(pEvent)) return OSS_ERR_GENERAL;
  OSS_EVENT_IMPL* p = pEvent->pImpl;
  pthread_mutex_lock(&p->mutex);
  p->bSignalled = true;
  if (p->bManualReset)
    pthread_cond_broadcast(&p->cond);
  else
    pthread_cond_signal(&p->cond);
  pthread_mutex_unlock(&p->mutex);
  return OSS_OK;
}

OSS_STATUS OSS_ResetEvent(OSS_EVENT_T* pEvent) {
  if (!EventUsable(pEvent)) return OSS_ERR_GENERAL;
  OSS_EVENT_IMPL* p = pEvent->pImpl;
  pthread_mutex_lock(&p->mutex);
  p->bSignalled = false;
  pthread_mutex_unlock(&p->mutex);
  return OSS_OK;
}

// Waits until signalled, the deadline passes (pDeadline non-null) or the
// calling task is being stopped.
static OSS_STATUS WaitEventUntil(OSS_EVENT_T* pEvent, const timespec* pDeadline) {
  if (!EventUsable(pEvent)) return OSS_ERR_GENERAL;
  if (OSS_OnTimerTask()) {
    OSS_ASSERT_NOT_TIMER_TASK();
    return OSS_ERR_EVENT_TIMER_TASK;
  }
  OSS_EVENT_IMPL* p = pEvent->pImpl;
  CWaitScope scope(&p->mutex, &p->cond);
  OSS_STATUS status = OSS_ERR_EVENT_TIMEOUT;
  pthread_mutex_lock(&p->mutex);
  for (;;) {
    if (p->bSignalled) {
      if (!p->bManualReset) p->bSignalled = false;
      status = OSS_OK;
      break;
    }
    if (StopRequestedHere()) break;
    if (pDeadline == nullptr) {
      pthread_cond_wait(&p->cond, &p->mutex);
    } else if (pthread_cond_timedwait(&p->cond, &p->mutex, pDeadline) == ETIMEDOUT) {
      if (p->bSignalled) continue;  // signalled just as the time ran out
      break;
    }
  }
  pthread_mutex_unlock(&p->mutex);
  return status;
}

OSS_STATUS OSS_WaitEvent(OSS_EVENT_T* pEvent) { return WaitEventUntil(pEvent, nullptr); }

OSS_STATUS OSS_WaitEventTimeout(OSS_EVENT_T* pEvent, uint32_t nMilliseconds) {
  timespec deadline = DeadlineAfterMs(nMilliseconds);
  return WaitEventUntil(pEvent, &deadline);
}

OSS_STATUS OSS_CloseEvent(OSS_EVENT_T* pEvent) {
  WIQ_ASSERT(pEvent != NULL);
  if (pEvent == nullptr || pEvent->pImpl == nullptr) return OSS_ERR_GENERAL;
  pthread_mutex_destroy(&pEvent->pImpl->mutex);
  pthread_cond_destroy(&pEvent->pImpl->cond);
  delete pEvent->pImpl;
  pEvent->pImpl = nullptr;
  return OSS_OK;
}

// ---------------------------------------------------------------------------
// Message queues

struct OSS_MSGQ_IMPL {
  pthread_mutex_t mutex;
  pthread_cond_t dataAvailable;
  pthread_cond_t spaceAvailable;
  uint8_t* pData;
  uint32_t nReadOffset;
  uint32_t nWriteOffset;
  uint32_t nTotalBytes;
  uint8_t nMessageSize;
  uint32_t nWaitingReceivers;
  uint32_t nWaitingSenders;

  bool IsEmpty() const { return nReadOffset == nWriteOffset; }
  bool IsFull() const { return (nWriteOffset + nMessageSize) % nTotalBytes == nReadOffset; }
};

OSS_STATUS OSS_CreateMsgQ(uint8_t nMessages, uint8_t nMessageSize, OSS_MSGQ_T* pMsgQ) {
  WIQ_ASSERT(pMsgQ);
  WIQ_ASSERT(nMessages);
  WIQ_ASSERT(nMessageSize);
  if (pMsgQ == nullptr || nMessages == 0 || nMessageSize == 0) return OSS_ERR_GENERAL;
  OSS_MSGQ_IMPL* p = new (std::nothrow) OSS_MSGQ_IMPL;
  if (p == nullptr) return OSS_ERR_GENERAL;
  p->nTotalBytes = (uint32_t)nMessages * nMessageSize;
  p->pData = static_cast<uint8_t*>(std::calloc(p->nTotalBytes, 1));
  WIQ_ASSERT(p->pData);
  if (p->pData == nullptr) {
    delete p;
    return OSS_ERR_GENERAL;
  }
  pthread_mutex_init(&p->mutex, nullptr);
  InitMonotonicCond(&p->dataAvailable);
  InitMonotonicCond(&p->spaceAvailable);
  p->nReadOffset = 0;
  p->nWriteOffset = 0;
  p->nMessageSize = nMessageSize;
  p->nWaitingReceivers = 0;
  p->nWaitingSenders = 0;
  pMsgQ->pImpl = p;
  return OSS_OK;
}

static bool QueueUsable(OSS_MSGQ_T* pMsgQ, const void* pData) {
  WIQ_ASSERT(pMsgQ);
  WIQ_ASSERT(pData);
  if (pMsgQ == nullptr || pData == nullptr) return false;
  WIQ_ASSERT(pMsgQ->pImpl);
  return pMsgQ->pImpl != nullptr;
}

// A woken waiter looks at the ring again before it copies: with several
// senders or receivers the room or the message it was woken for may already
// be taken, and it then waits again.
OSS_STATUS OSS_SendMsg(OSS_MSGQ_T* pMsgQ, const void* pData, uint8_t bWait) {
  if (!QueueUsable(pMsgQ, pData)) return OSS_ERR_GENERAL;
  if (bWait == 1 && OSS_OnTimerTask()) {
    OSS_ASSERT_NOT_TIMER_TASK();
    return OSS_ERR_QUEUE_TIMER_TASK;
  }
  OSS_MSGQ_IMPL* p = pMsgQ->pImpl;
  CWaitScope scope(&p->mutex, &p->spaceAvailable);
  pthread_mutex_lock(&p->mutex);
  OSS_STATUS status = OSS_OK;
  while (p->IsFull()) {
    if (bWait != 1 || StopRequestedHere()) {
      status = OSS_ERR_QUEUE_FULL;
      break;
    }
    ++p->nWaitingSenders;
    pthread_cond_wait(&p->spaceAvailable, &p->mutex);
    --p->nWaitingSenders;
  }
  if (status == OSS_OK) {
    std::memcpy(p->pData + p->nWriteOffset, pData, p->nMessageSize);
    p->nWriteOffset = (p->nWriteOffset + p->nMessageSize) % p->nTotalBytes;
    if (p->nWaitingReceivers != 0) pthread_cond_signal(&p->dataAvailable);
  }
  pthread_mutex_unlock(&p->mutex);
  return status;
}

OSS_STATUS OSS_ReceiveMsg(OSS_MSGQ_T* pMsgQ, void* pData, uint8_t bWait) {
  if (!QueueUsable(pMsgQ, pData)) return OSS_ERR_GENERAL;
  if (bWait == 1 && OSS_OnTimerTask()) {
    OSS_ASSERT_NOT_TIMER_TASK();
    return OSS_ERR_QUEUE_TIMER_TASK;
  }
  OSS_MSGQ_IMPL* p = pMsgQ->pImpl;
  CWaitScope scope(&p->mutex, &p->dataAvailable);
  pthread_mutex_lock(&p->mutex);
  OSS_STATUS status = OSS_OK;
  while (p->IsEmpty()) {
    if (bWait != 1 || StopRequestedHere()) {
      status = OSS_ERR_QUEUE_EMPTY;
      break;
    }
    ++p->nWaitingReceivers;
    pthread_cond_wait(&p->dataAvailable, &p->mutex);
    --p->nWaitingReceivers;
  }
  if (status == OSS_OK) {
    std::memcpy(pData, p->pData + p->nReadOffset, p->nMessageSize);
    p->nReadOffset = (p->nReadOffset + p->nMessageSize) % p->nTotalBytes;
    if (p->nWaitingSenders != 0) pthread_cond_signal(&p->spaceAvailable);
  }
  pthread_mutex_unlock(&p->mutex);
  return status;
}

OSS_STATUS OSS_DeleteMsgQ(OSS_MSGQ_T* pMsgQ) {
  WIQ_ASSERT(pMsgQ != NULL);
  if (pMsgQ == nullptr || pMsgQ->pImpl == nullptr) return OSS_OK;
  OSS_MSGQ_IMPL* p = pMsgQ->pImpl;
  pthread_mutex_destroy(&p->mutex);
  pthread_cond_destroy(&p->dataAvailable);
  pthread_cond_destroy(&p->spaceAvailable);
  std::free(p->pData);
  delete p;
  pMsgQ->pImpl = nullptr;
  return OSS_OK;
}

// ---------------------------------------------------------------------------
// Time

static uint64_t MonotonicMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

static uint64_t ProcessStartMs() {
  static const uint64_t s_nStart = MonotonicMs();
  return s_nStart;
}
// Fix the origin of the clock at load time rather than at its first reading.
[[maybe_unused]] static const uint64_t g_nClockOrigin = ProcessStartMs();

uint32_t OSS_GetClockMs() { return (uint32_t)(MonotonicMs() - ProcessStartMs()); }

int64_t OSS_GetTime() { return (int64_t)time(nullptr); }

OSS_STATUS OSS_GetOSName(char* pOut) {
  WIQ_ASSERT(pOut);
  if (pOut == nullptr) return OSS_ERR_GENERAL;
  std::strcpy(pOut, "linux");
  return OSS_OK;
}

void OSS_SleepMs(uint32_t nMilliseconds) {
  OSS_TASK_CONTROL* pSelf = t_pSelf;
  if (pSelf == nullptr) {
    timespec ts;
    ts.tv_sec = nMilliseconds / 1000u;
    ts.tv_nsec = (long)(nMilliseconds % 1000u) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return;
  }
  // A task sleeps on its own condition so that a stop can cut the sleep short.
  timespec deadline = DeadlineAfterMs(nMilliseconds);
  CWaitScope scope(&pSelf->selfMutex, &pSelf->selfCond);
  pthread_mutex_lock(&pSelf->selfMutex);
  while (!pSelf->bStopRequested.load()) {
    if (pthread_cond_timedwait(&pSelf->selfCond, &pSelf->selfMutex, &deadline) == ETIMEDOUT) break;
  }
  pthread_mutex_unlock(&pSelf->selfMutex);
}

void OSS_Delay(uint32_t nMilliseconds) {
  if (OSS_OnTimerTask()) OSS_ASSERT_NOT_TIMER_TASK();
  OSS_SleepMs(nMilliseconds);
}
