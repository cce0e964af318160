// Operating-system services: tasks, recursive mutexes, events, fixed-size
// message queues, software timers, delay and clocks. The portable code reaches
// the operating system only through these functions.
//
// Every service takes a record owned by the caller (embedded in its object or
// kept as a global) and returns a 16-bit status number, 0 (OSS_OK) for
// success; these are not WIQRESULT codes. All services may be called from any
// task. The records' contents are private to the services; a record is
// usable from its create call to its delete or close call, and deleting one
// that a task still waits on or holds is a caller's error.
//
// Stopping a task (a task cannot be killed safely, so a stop is cooperative):
//   - OSS_TerminateTask(&task) raises the task's stop flag, wakes the task
//     from any wait it is in, joins it (waits until its entry function has
//     returned) and releases the record. It must not be called by the task
//     itself, and the caller must not hold an OSS mutex that the task may be
//     waiting to lock.
//   - Once its stop flag is up, every blocking call made on the task returns
//     at once without doing its work: OSS_WaitEvent and OSS_WaitEventTimeout
//     return OSS_ERR_EVENT_TIMEOUT, a waiting OSS_ReceiveMsg returns
//     OSS_ERR_QUEUE_EMPTY with nothing received, a waiting OSS_SendMsg
//     returns OSS_ERR_QUEUE_FULL with nothing sent, OSS_Delay returns early.
//     Mutex locks are not interrupted.
//   - A task's loop therefore tests OSS_IsStopRequested() and returns from
//     its entry function when it is true, for example:
//         while (!OSS_IsStopRequested()) {
//           if (OSS_ReceiveMsg(&q, &msg, 1) == OSS_OK) Handle(msg);
//         }
//   - Every owner of a task stops it this way before destroying what the task
//     uses (queues, events, mutexes, the owner itself).
#ifndef WIQ_OSS_H
#define WIQ_OSS_H

#include <cstddef>
#include <cstdint>

typedef uint16_t OSS_STATUS;

// Task and timer arguments are pointer-sized so that a pointer fits.
typedef uintptr_t OSS_ARG;

enum : OSS_STATUS {
  OSS_OK = 0,
  OSS_ERR_GENERAL = 0x00FF,
  OSS_ERR_TASK = 0x0100,
  OSS_ERR_MUTEX_BUSY = 0x0203,
  OSS_ERR_MUTEX_TIMER_TASK = 0x0209,
  OSS_ERR_EVENT_CREATE = 0x0301,
  OSS_ERR_EVENT_TIMEOUT = 0x0303,
  OSS_ERR_EVENT_TIMER_TASK = 0x0307,
  OSS_ERR_QUEUE_EMPTY = 0x0406,
  OSS_ERR_QUEUE_FULL = 0x0407,
  OSS_ERR_QUEUE_TIMER_TASK = 0x0408,
  OSS_ERR_TIMER_NOT_RUNNING = 0x0500,
  OSS_ERR_TIMER_RUNNING = 0x0502,
  OSS_ERR_TIMER_TIMER_TASK = 0x0504,
};

enum OSS_PRIORITY {
  OSS_PRIORITY_IDLE = 0,
  OSS_PRIORITY_LOWEST = 1,
  OSS_PRIORITY_BELOW_NORMAL = 2,
  OSS_PRIORITY_NORMAL = 3,
  OSS_PRIORITY_ABOVE_NORMAL = 4,
  OSS_PRIORITY_HIGHEST = 5,
  OSS_PRIORITY_TIME_CRITICAL = 6,
};

typedef void* (*OSS_TASK_ENTRY)(OSS_ARG arg);

struct OSS_TASK_CONTROL;  // private to the services
struct OSS_TASK_T {
  OSS_TASK_CONTROL* pControl = nullptr;  // the thread and its stop flag
  uint32_t ThreadID = 0;                 // 0 is no real task
};

struct OSS_MUTEX_IMPL;
struct OSS_MUTEX_T {
  OSS_MUTEX_IMPL* pImpl = nullptr;
};

struct OSS_EVENT_IMPL;
struct OSS_EVENT_T {
  OSS_EVENT_IMPL* pImpl = nullptr;
};

struct OSS_MSGQ_IMPL;
struct OSS_MSGQ_T {
  OSS_MSGQ_IMPL* pImpl = nullptr;
};

struct OSS_TIMER_T;
typedef void (*OSS_TIMER_CALLBACK)(OSS_TIMER_T* pTimer, OSS_ARG arg);
struct OSS_TIMER_T {
  OSS_TIMER_T* pNext = nullptr;
  uint32_t nExpiryMs = 0;  // milliseconds until expiry, from nStartMs
  uint32_t nStartMs = 0;   // clock milliseconds when counting started
  uint32_t nReloadMs = 0;  // period of a periodic timer
  OSS_TIMER_CALLBACK pCallback = nullptr;
  OSS_ARG Arg = 0;
  uint8_t bPeriodic = 0;
};

// Start-up. OSS_Start calls PlatformStartupHook (0x0202, a 400-byte block),
// starts the timer task and runs pEntry(arg) on the calling thread, returning
// its result. PlatformStartupHook is provided by the platform layer.
int PlatformStartupHook(uint16_t nVersionRequest, void* pBlock);
int OSS_Start(int (*pEntry)(OSS_ARG), OSS_ARG arg);
// Creates the timer task, which serves the software timers every 20 ms.
// Starting it again while it runs does nothing and returns OSS_OK.
OSS_STATUS OSS_StartTimerTask();
// Stops and joins the timer task (cooperatively, as OSS_TerminateTask);
// active timers stay linked and fire again once the task is restarted.
OSS_STATUS OSS_StopTimerTask();

// Tasks. pFile and nLine name the task ("%s:%d" of the file's base name,
// after the last '/' or '\\', cut to 9 characters). nStackSize is the least
// stack the task needs: a task never gets less than an ordinary thread of the
// process (the platform's default thread stack, at least OSS_MIN_TASK_STACK
// and the platform minimum), as a desktop thread's stack may always grow to
// that size. Returns OSS_OK with *pTask filled (ThreadID is
// valid on return), or OSS_ERR_GENERAL when no thread could be created.
// The entry function starts only after *pTask is filled and the priority is
// set, so the new task may use its own record (OSS_IsCurrentTask) at once.
OSS_STATUS OSS_CreateTask(OSS_TASK_ENTRY pEntry, OSS_ARG arg, uint32_t nStackSize, int nPriority,
                          OSS_TASK_T* pTask, const char* pFile, int nLine);
constexpr uint32_t OSS_MIN_TASK_STACK = 1024u * 1024u;
#define OSS_CREATE_TASK(entry, arg, stack, prio, task) \
  OSS_CreateTask((entry), (arg), (stack), (prio), (task), __FILE__, __LINE__)
// Forms the debugger name of a task created at nLine of pFile into out[16].
void OSS_FormTaskName(const char* pFile, int nLine, char out[16]);
void OSS_SetThreadName(uint32_t nThreadId, const char* pName);
OSS_STATUS OSS_SetTaskPriority(OSS_TASK_T* pTask, int nPriority);
OSS_STATUS OSS_SetCurrentTaskPriority(int nPriority);
OSS_STATUS OSS_GetTaskPriority(OSS_TASK_T* pTask, int* pPriority);
int OSS_GetCurrentTaskPriority();
// Priorities are 0..6 (OSS_PRIORITY_*). They are kept per task and mapped
// onto the thread's nice value where the system allows it; a request the
// system refuses (raising a priority needs privileges) leaves the thread's
// scheduling as it was but is still reported back by OSS_GetTaskPriority.
// A priority outside 0..6 is asserted and taken as OSS_PRIORITY_NORMAL.
// Cooperative stop, see the top of this file: OSS_OK once the task has
// ended and the record is released; OSS_ERR_TASK for a record that holds no
// created task or when called by the task itself.
OSS_STATUS OSS_TerminateTask(OSS_TASK_T* pTask);
// True on a task whose owner has asked it to stop; false on any thread not
// created by OSS_CreateTask.
bool OSS_IsStopRequested();
// Fills the record with the calling thread's id; the record then serves
// OSS_IsCurrentTask and the priority calls, not OSS_TerminateTask.
void OSS_GetCurrentTask(OSS_TASK_T* pTask);
bool OSS_IsCurrentTask(const OSS_TASK_T* pTask);

// Recursive mutexes: the holder may lock again and unlocks as often.
// OSS_TryLockMutex gives OSS_ERR_MUTEX_BUSY when another task holds it.
// Locking on the timer task is refused (OSS_ERR_MUTEX_TIMER_TASK).
OSS_STATUS OSS_CreateMutex(OSS_MUTEX_T* pMutex);
OSS_STATUS OSS_LockMutex(OSS_MUTEX_T* pMutex);
OSS_STATUS OSS_TryLockMutex(OSS_MUTEX_T* pMutex);
OSS_STATUS OSS_UnlockMutex(OSS_MUTEX_T* pMutex);
OSS_STATUS OSS_DeleteMutex(OSS_MUTEX_T* pMutex);

// Events. A signal is kept while nobody waits; an auto-reset event releases
// one waiter (or the next wait) and becomes unsignalled again; a manual-reset
// event releases every waiter and stays signalled until reset. Timed waits
// count on the monotonic clock. Waits on the timer task are refused
// (OSS_ERR_EVENT_TIMER_TASK).
OSS_STATUS OSS_CreateEvent(OSS_EVENT_T* pEvent, int bManualReset);
OSS_STATUS OSS_CreateManualResetEvent(OSS_EVENT_T* pEvent);
OSS_STATUS OSS_CreateAutoResetEvent(OSS_EVENT_T* pEvent);
OSS_STATUS OSS_SetEvent(OSS_EVENT_T* pEvent);
OSS_STATUS OSS_ResetEvent(OSS_EVENT_T* pEvent);
OSS_STATUS OSS_WaitEvent(OSS_EVENT_T* pEvent);
OSS_STATUS OSS_WaitEventTimeout(OSS_EVENT_T* pEvent, uint32_t nMilliseconds);
OSS_STATUS OSS_CloseEvent(OSS_EVENT_T* pEvent);

// Message queues: a ring of nMessages slots of nMessageSize bytes that holds
// nMessages - 1 messages, delivered in the order sent. With bWait 1 a send
// waits for room and a receive for a message (any number of senders and
// receivers may wait); with bWait 0 they give OSS_ERR_QUEUE_FULL or
// OSS_ERR_QUEUE_EMPTY at once. Waiting on the timer task is refused
// (OSS_ERR_QUEUE_TIMER_TASK). nMessages or nMessageSize 0 is refused with
// OSS_ERR_GENERAL.
OSS_STATUS OSS_CreateMsgQ(uint8_t nMessages, uint8_t nMessageSize, OSS_MSGQ_T* pMsgQ);
OSS_STATUS OSS_SendMsg(OSS_MSGQ_T* pMsgQ, const void* pData, uint8_t bWait);
OSS_STATUS OSS_ReceiveMsg(OSS_MSGQ_T* pMsgQ, void* pData, uint8_t bWait);
OSS_STATUS OSS_DeleteMsgQ(OSS_MSGQ_T* pMsgQ);

// Software timers, served by the timer task (OSS_StartTimerTask). A timer
// fires once its time has elapsed, counted modulo 2^32 from its start, at the
// timer task's next pass; a periodic one restarts from the pass that saw it
// expire. Callbacks run on the timer task with the timer list locked: they
// may stop timers but must not lock mutexes, wait, or start timers.
// OSS_ERR_TIMER_RUNNING when the timer is already active,
// OSS_ERR_TIMER_NOT_RUNNING when stopping one that is not.
OSS_STATUS OSS_StartTimer(OSS_TIMER_T* pTimer, uint32_t nMs, OSS_TIMER_CALLBACK pCallback,
                          OSS_ARG arg, uint8_t bPeriodic);
OSS_STATUS OSS_StartPeriodicTimer(OSS_TIMER_T* pTimer, uint32_t nFirstMs, uint32_t nPeriodMs,
                                  OSS_TIMER_CALLBACK pCallback, OSS_ARG arg);
OSS_STATUS OSS_StopTimer(OSS_TIMER_T* pTimer);
OSS_STATUS OSS_CancelTimer(OSS_TIMER_T* pTimer);
bool OSS_IsTimerLinked(OSS_TIMER_T* pTimer);
// Links a timer at the head of the active list, or removes it, leaving its
// fields as they are (a linked timer counts from its nStartMs). They take
// the list mutex, which the timer task may take again inside a callback, so
// a callback may call them. OSS_LinkTimer gives OSS_ERR_TIMER_RUNNING, and
// links nothing, when the timer is already linked; OSS_UnlinkTimer gives
// OSS_ERR_TIMER_NOT_RUNNING when it is not.
OSS_STATUS OSS_LinkTimer(OSS_TIMER_T* pTimer);
OSS_STATUS OSS_UnlinkTimer(OSS_TIMER_T* pTimer);
// One pass of the timer task over the active timers with the clock reading
// nNowMs: fires and unlinks or restarts each timer that has expired.
void OSS_ServiceTimers(uint32_t nNowMs);

// Time. OSS_Delay suspends the calling task (returns early on a task that is
// being stopped).
void OSS_Delay(uint32_t nMilliseconds);
// Monotonic milliseconds since the process started; wraps modulo 2^32.
uint32_t OSS_GetClockMs();
// Calendar time in seconds since 1970-01-01 00:00 UTC.
int64_t OSS_GetTime();
// Copies the platform's name ("linux") into pOut, which holds at least
// OSS_OS_NAME_SIZE characters.
constexpr size_t OSS_OS_NAME_SIZE = 16;
OSS_STATUS OSS_GetOSName(char* pOut);

#endif
