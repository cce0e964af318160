#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "OSS.h"
#include "OSSTestUtil.h"
#include "WiqAssert.h"

namespace {

TEST(TaskNameTest, IsBaseNameColonLineCutToNineCharacters) {
  const struct {
    const char* file;
    int line;
    const char* name;
  } cases[] = {
      {"WorkerTask", 45, "WorkerTas"},
      {"Q", 7, "Q:7"},
      {"/src/Common/waypoint/Q", 7, "Q:7"},
      {"C:\\src\\waypoint\\Q", 7, "Q:7"},
      {"C:\\src/mixed\\Arc.cpp", 123, "Arc.cpp:1"},
      {"dir/", 5, ":5"},
      {"Store.cpp", 12, "Store.cpp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    char name[16];
    std::memset(name, 'x', sizeof(name));
    OSS_FormTaskName(c.file, c.line, name);
    EXPECT_STREQ(c.name, name);
  }
}

struct TASK_PROBE_T {
  std::atomic<uint32_t> nThreadId{0};
  std::atomic<bool> bRan{false};
  std::atomic<bool> bIsCurrent{false};
  std::atomic<bool> bStopSeen{false};
  OSS_ARG arg = 0;
  char szComm[32] = {0};
};

void* ProbeEntry(OSS_ARG arg) {
  TASK_PROBE_T* p = reinterpret_cast<TASK_PROBE_T*>(arg);
  OSS_TASK_T self;
  OSS_GetCurrentTask(&self);
  p->arg = arg;
  std::ifstream comm("/proc/self/task/" + std::to_string(self.ThreadID) + "/comm");
  std::string name;
  std::getline(comm, name);
  std::strncpy(p->szComm, name.c_str(), sizeof(p->szComm) - 1);
  p->bIsCurrent = OSS_IsCurrentTask(&self);
  p->bStopSeen = OSS_IsStopRequested();
  p->nThreadId = self.ThreadID;
  p->bRan = true;
  return nullptr;
}

TEST(TaskTest, TaskRunsWithItsArgumentIdAndName) {
  TASK_PROBE_T probe;
  OSS_TASK_T task;
  ASSERT_EQ(OSS_OK, OSS_CreateTask(ProbeEntry, reinterpret_cast<OSS_ARG>(&probe), 4096,
                                   OSS_PRIORITY_NORMAL, &task, "/x/y/WorkerTask", 45));
  EXPECT_NE(0u, task.ThreadID);
  EXPECT_FALSE(OSS_IsCurrentTask(&task));
  ASSERT_TRUE(WaitUntil([&] { return probe.bRan.load(); }));
  ASSERT_EQ(OSS_OK, OSS_TerminateTask(&task));
  EXPECT_TRUE(probe.bRan);
  EXPECT_EQ(reinterpret_cast<OSS_ARG>(&probe), probe.arg);
  EXPECT_TRUE(probe.bIsCurrent);
  EXPECT_FALSE(probe.bStopSeen);
  EXPECT_STREQ("WorkerTas", probe.szComm);
  EXPECT_EQ(0u, task.ThreadID);  // released
  EXPECT_EQ(nullptr, task.pControl);
}

void* DeepStackEntry(OSS_ARG arg) {
  // Far more stack than the 4096 bytes asked for.
  volatile char buffer[256 * 1024];
  for (size_t i = 0; i < sizeof(buffer); i += 512) buffer[i] = (char)i;
  *reinterpret_cast<std::atomic<int>*>(arg) = buffer[512];
  return nullptr;
}

TEST(TaskTest, SmallStackRequestsAreRaised) {
  std::atomic<int> result{-1};
  OSS_TASK_T task;
  ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(DeepStackEntry, reinterpret_cast<OSS_ARG>(&result), 1,
                                    OSS_PRIORITY_NORMAL, &task));
  ASSERT_EQ(OSS_OK, OSS_TerminateTask(&task));
  EXPECT_EQ(0, result.load());
}

// What a new task saw of its own record and scheduling as its entry began.
struct GATE_PROBE_T {
  OSS_TASK_T* pRecord = nullptr;
  bool bIsCurrent = false;
  bool bHasControl = false;
  int nNice = -100;
};

void* GateProbeEntry(OSS_ARG arg) {
  GATE_PROBE_T* p = reinterpret_cast<GATE_PROBE_T*>(arg);
  p->bIsCurrent = OSS_IsCurrentTask(p->pRecord);
  p->bHasControl = p->pRecord->pControl != nullptr;
  errno = 0;
  p->nNice = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
  return nullptr;
}

// The record and the priority are in place before the entry runs, as for a
// thread created suspended and resumed once they are set. Many creations,
// because a missing gate loses the race only some of the time.
TEST(TaskTest, TheEntryStartsAfterItsRecordIsFilledAndItsPrioritySet) {
  errno = 0;
  const int nOwnNice = getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    OSS_TASK_T task;
    GATE_PROBE_T probe;
    probe.pRecord = &task;
    ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(GateProbeEntry, reinterpret_cast<OSS_ARG>(&probe), 4096,
                                      OSS_PRIORITY_IDLE, &task));
    ASSERT_EQ(OSS_OK, OSS_TerminateTask(&task));
    EXPECT_TRUE(probe.bIsCurrent);
    EXPECT_TRUE(probe.bHasControl);
    // Lowering a thread's priority is always allowed; idle is nice 19.
    if (nOwnNice <= 19) {
      EXPECT_EQ(19, probe.nNice);
    }
    if (HasFailure()) break;
  }
}

TEST(TaskTest, PriorityIsKeptPerTask) {
  OSS_EVENT_T go;
  ASSERT_EQ(OSS_OK, OSS_CreateManualResetEvent(&go));
  OSS_TASK_T task;
  ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(
                        [](OSS_ARG a) -> void* {
                          OSS_WaitEvent(reinterpret_cast<OSS_EVENT_T*>(a));
                          return nullptr;
                        },
                        reinterpret_cast<OSS_ARG>(&go), 4096, OSS_PRIORITY_BELOW_NORMAL, &task));
  int priority = -1;
  ASSERT_EQ(OSS_OK, OSS_GetTaskPriority(&task, &priority));
  EXPECT_EQ(OSS_PRIORITY_BELOW_NORMAL, priority);
  ASSERT_EQ(OSS_OK, OSS_SetTaskPriority(&task, OSS_PRIORITY_IDLE));
  ASSERT_EQ(OSS_OK, OSS_GetTaskPriority(&task, &priority));
  EXPECT_EQ(OSS_PRIORITY_IDLE, priority);

  // Out of range: asserted and taken as normal.
  unsigned long before = WiqAssertFailureCount();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OSS_OK, OSS_SetTaskPriority(&task, 9));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(before + 1, WiqAssertFailureCount());
  ASSERT_EQ(OSS_OK, OSS_GetTaskPriority(&task, &priority));
  EXPECT_EQ(OSS_PRIORITY_NORMAL, priority);

  OSS_SetEvent(&go);
  ASSERT_EQ(OSS_OK, OSS_TerminateTask(&task));
  OSS_CloseEvent(&go);

  OSS_TASK_T none;
  EXPECT_EQ(OSS_ERR_TASK, OSS_GetTaskPriority(&none, &priority));
}

// What a task blocked in one of the services got back when it was stopped.
struct BLOCKED_T {
  OSS_EVENT_T event;
  OSS_MSGQ_T queue;
  std::atomic<bool> bEntered{false};
  std::atomic<int> nStatus{-1};
  std::atomic<bool> bStopSeen{false};
};

void* WaitEventEntry(OSS_ARG a) {
  BLOCKED_T* b = reinterpret_cast<BLOCKED_T*>(a);
  b->bEntered = true;
  b->nStatus = OSS_WaitEvent(&b->event);
  b->bStopSeen = OSS_IsStopRequested();
  return nullptr;
}
void* WaitEventTimeoutEntry(OSS_ARG a) {
  BLOCKED_T* b = reinterpret_cast<BLOCKED_T*>(a);
  b->bEntered = true;
  b->nStatus = OSS_WaitEventTimeout(&b->event, 600000);
  b->bStopSeen = OSS_IsStopRequested();
  return nullptr;
}
void* ReceiveEntry(OSS_ARG a) {
  BLOCKED_T* b = reinterpret_cast<BLOCKED_T*>(a);
  b->bEntered = true;
  uint32_t msg;
  b->nStatus = OSS_ReceiveMsg(&b->queue, &msg, 1);
  b->bStopSeen = OSS_IsStopRequested();
  return nullptr;
}
void* SendEntry(OSS_ARG a) {
  BLOCKED_T* b = reinterpret_cast<BLOCKED_T*>(a);
  uint32_t msg = 7;
  OSS_SendMsg(&b->queue, &msg, 0);  // the queue holds one: now full
  b->bEntered = true;
  b->nStatus = OSS_SendMsg(&b->queue, &msg, 1);
  b->bStopSeen = OSS_IsStopRequested();
  return nullptr;
}
void* DelayEntry(OSS_ARG a) {
  BLOCKED_T* b = reinterpret_cast<BLOCKED_T*>(a);
  b->bEntered = true;
  OSS_Delay(600000);
  b->nStatus = 0;
  b->bStopSeen = OSS_IsStopRequested();
  return nullptr;
}
void* LoopEntry(OSS_ARG a) {
  BLOCKED_T* b = reinterpret_cast<BLOCKED_T*>(a);
  b->bEntered = true;
  uint32_t msg;
  int handled = 0;
  while (!OSS_IsStopRequested()) {
    if (OSS_ReceiveMsg(&b->queue, &msg, 1) == OSS_OK) ++handled;
  }
  b->nStatus = handled;
  b->bStopSeen = true;
  return nullptr;
}

TEST(TaskTest, TerminateWakesATaskFromEveryKindOfWait) {
  const struct {
    const char* name;
    OSS_TASK_ENTRY entry;
    int status;
  } cases[] = {
      {"WaitEvent", WaitEventEntry, OSS_ERR_EVENT_TIMEOUT},
      {"WaitEventTimeout", WaitEventTimeoutEntry, OSS_ERR_EVENT_TIMEOUT},
      {"ReceiveMsg", ReceiveEntry, OSS_ERR_QUEUE_EMPTY},
      {"SendMsg", SendEntry, OSS_ERR_QUEUE_FULL},
      {"Delay", DelayEntry, 0},
      {"task loop", LoopEntry, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BLOCKED_T blocked;
    ASSERT_EQ(OSS_OK, OSS_CreateAutoResetEvent(&blocked.event));
    ASSERT_EQ(OSS_OK, OSS_CreateMsgQ(2, 4, &blocked.queue));
    OSS_TASK_T task;
    ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(c.entry, reinterpret_cast<OSS_ARG>(&blocked), 4096,
                                      OSS_PRIORITY_NORMAL, &task));
    ASSERT_TRUE(WaitUntil([&] { return blocked.bEntered.load(); }));
    OSS_Delay(20);  // let it block
    ASSERT_EQ(OSS_OK, OSS_TerminateTask(&task));
    EXPECT_EQ(c.status, blocked.nStatus.load());
    EXPECT_TRUE(blocked.bStopSeen.load());
    OSS_DeleteMsgQ(&blocked.queue);
    OSS_CloseEvent(&blocked.event);
  }
}

TEST(TaskTest, TerminateBeforeTheTaskWaitsStillStopsIt) {
  // The stop is requested before the task reaches its wait: the wait must
  // see the flag instead of sleeping for ever.
  BLOCKED_T blocked;
  ASSERT_EQ(OSS_OK, OSS_CreateAutoResetEvent(&blocked.event));
  OSS_EVENT_T hold;
  ASSERT_EQ(OSS_OK, OSS_CreateManualResetEvent(&hold));
  struct ARGS_T {
    BLOCKED_T* b;
    OSS_EVENT_T* hold;
  } args{&blocked, &hold};
  OSS_TASK_T task;
  ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(
                        [](OSS_ARG a) -> void* {
                          ARGS_T* p = reinterpret_cast<ARGS_T*>(a);
                          while (!OSS_IsStopRequested()) OSS_Delay(1);  // busy until the stop
                          p->b->nStatus = OSS_WaitEvent(&p->b->event);
                          return nullptr;
                        },
                        reinterpret_cast<OSS_ARG>(&args), 4096, OSS_PRIORITY_NORMAL, &task));
  ASSERT_EQ(OSS_OK, OSS_TerminateTask(&task));
  EXPECT_EQ(OSS_ERR_EVENT_TIMEOUT, blocked.nStatus.load());
  OSS_CloseEvent(&hold);
  OSS_CloseEvent(&blocked.event);
}

TEST(TaskTest, TerminateRefusesRecordsWithoutATask) {
  OSS_TASK_T never;
  EXPECT_EQ(OSS_ERR_TASK, OSS_TerminateTask(&never));

  TASK_PROBE_T probe;
  OSS_TASK_T task;
  ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(ProbeEntry, reinterpret_cast<OSS_ARG>(&probe), 4096,
                                    OSS_PRIORITY_NORMAL, &task));
  ASSERT_TRUE(WaitUntil([&] { return probe.bRan.load(); }));
  EXPECT_EQ(OSS_OK, OSS_TerminateTask(&task));  // already ended: joined
  EXPECT_EQ(OSS_ERR_TASK, OSS_TerminateTask(&task));

  OSS_TASK_T self;
  OSS_GetCurrentTask(&self);
  EXPECT_TRUE(OSS_IsCurrentTask(&self));
  EXPECT_EQ(OSS_ERR_TASK, OSS_TerminateTask(&self));
  EXPECT_FALSE(OSS_IsStopRequested());
}

TEST(TaskTest, ATaskCannotTerminateItself) {
  struct SELF_T {
    OSS_TASK_T task;
    OSS_EVENT_T created;
    std::atomic<int> nStatus{-1};
  } self;
  ASSERT_EQ(OSS_OK, OSS_CreateManualResetEvent(&self.created));
  ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(
                        [](OSS_ARG a) -> void* {
                          SELF_T* s = reinterpret_cast<SELF_T*>(a);
                          OSS_WaitEvent(&s->created);
                          s->nStatus = OSS_TerminateTask(&s->task);
                          return nullptr;
                        },
                        reinterpret_cast<OSS_ARG>(&self), 4096, OSS_PRIORITY_NORMAL, &self.task));
  OSS_SetEvent(&self.created);
  ASSERT_TRUE(WaitUntil([&] { return self.nStatus.load() != -1; }));
  EXPECT_EQ(OSS_ERR_TASK, self.nStatus.load());
  EXPECT_EQ(OSS_OK, OSS_TerminateTask(&self.task));
  OSS_CloseEvent(&self.created);
}

TEST(ClockTest, ClockIsMonotonicMillisecondsAndDelaySleeps) {
  uint32_t t0 = OSS_GetClockMs();
  OSS_Delay(30);
  uint32_t t1 = OSS_GetClockMs();
  EXPECT_GE(t1 - t0, 30u);
  int64_t now = (int64_t)time(nullptr);
  int64_t t = OSS_GetTime();
  EXPECT_LE(now - 1, t);
  EXPECT_GE(now + 1, t);
  char name[OSS_OS_NAME_SIZE];
  EXPECT_EQ(OSS_OK, OSS_GetOSName(name));
  EXPECT_STREQ("linux", name);
}

}  // namespace
