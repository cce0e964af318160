#include <gtest/gtest.h>

#include <atomic>

#include "OSS.h"
#include "OSSTestUtil.h"

namespace {

struct TRYLOCK_T {
  OSS_MUTEX_T* pMutex;
  std::atomic<int> nStatus{-1};
};

void* TryLockEntry(OSS_ARG a) {
  TRYLOCK_T* t = reinterpret_cast<TRYLOCK_T*>(a);
  OSS_STATUS s = OSS_TryLockMutex(t->pMutex);
  if (s == OSS_OK) OSS_UnlockMutex(t->pMutex);
  t->nStatus = s;
  return nullptr;
}

int TryLockFromAnotherTask(OSS_MUTEX_T* pMutex) {
  TRYLOCK_T t{pMutex};
  OSS_TASK_T task;
  if (OSS_CREATE_TASK(TryLockEntry, reinterpret_cast<OSS_ARG>(&t), 4096, OSS_PRIORITY_NORMAL,
                      &task) != OSS_OK)
    return -2;
  OSS_TerminateTask(&task);
  return t.nStatus.load();
}

TEST(MutexTest, RecursiveAndTryLockFromAnotherTask) {
  OSS_MUTEX_T mutex;
  ASSERT_EQ(OSS_OK, OSS_CreateMutex(&mutex));
  EXPECT_EQ(OSS_OK, TryLockFromAnotherTask(&mutex));

  ASSERT_EQ(OSS_OK, OSS_LockMutex(&mutex));
  EXPECT_EQ(OSS_OK, OSS_TryLockMutex(&mutex));  // the holder may lock again
  EXPECT_EQ(OSS_OK, OSS_LockMutex(&mutex));
  EXPECT_EQ(OSS_ERR_MUTEX_BUSY, TryLockFromAnotherTask(&mutex));
  OSS_UnlockMutex(&mutex);
  OSS_UnlockMutex(&mutex);
  EXPECT_EQ(OSS_ERR_MUTEX_BUSY, TryLockFromAnotherTask(&mutex));  // still held once
  OSS_UnlockMutex(&mutex);
  EXPECT_EQ(OSS_OK, TryLockFromAnotherTask(&mutex));
  EXPECT_EQ(OSS_OK, OSS_DeleteMutex(&mutex));
}

TEST(MutexTest, LockExcludesOtherTasks) {
  struct SHARED_T {
    OSS_MUTEX_T mutex;
    int nCounter = 0;  // guarded by mutex only
  } shared;
  ASSERT_EQ(OSS_OK, OSS_CreateMutex(&shared.mutex));
  auto entry = [](OSS_ARG a) -> void* {
    SHARED_T* s = reinterpret_cast<SHARED_T*>(a);
    for (int i = 0; i < 20000; ++i) {
      OSS_LockMutex(&s->mutex);
      OSS_LockMutex(&s->mutex);
      ++s->nCounter;
      OSS_UnlockMutex(&s->mutex);
      OSS_UnlockMutex(&s->mutex);
    }
    return nullptr;
  };
  OSS_TASK_T tasks[4];
  for (OSS_TASK_T& t : tasks)
    ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(entry, reinterpret_cast<OSS_ARG>(&shared), 4096,
                                      OSS_PRIORITY_NORMAL, &t));
  for (OSS_TASK_T& t : tasks) ASSERT_EQ(OSS_OK, OSS_TerminateTask(&t));
  EXPECT_EQ(4 * 20000, shared.nCounter);
  OSS_DeleteMutex(&shared.mutex);
}

TEST(EventTest, SignalIsKeptUntilAWaitTakesIt) {
  const struct {
    const char* name;
    int bManual;
    OSS_STATUS secondWait;  // a second wait after one signal
  } cases[] = {
      {"auto-reset", 0, OSS_ERR_EVENT_TIMEOUT},
      {"manual-reset", 1, OSS_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OSS_EVENT_T event;
    ASSERT_EQ(OSS_OK, OSS_CreateEvent(&event, c.bManual));
    EXPECT_EQ(OSS_ERR_EVENT_TIMEOUT, OSS_WaitEventTimeout(&event, 0));  // starts unsignalled
    ASSERT_EQ(OSS_OK, OSS_SetEvent(&event));                            // nobody waits
    EXPECT_EQ(OSS_OK, OSS_WaitEvent(&event));
    EXPECT_EQ(c.secondWait, OSS_WaitEventTimeout(&event, 10));
    OSS_ResetEvent(&event);
    EXPECT_EQ(OSS_ERR_EVENT_TIMEOUT, OSS_WaitEventTimeout(&event, 10));
    EXPECT_EQ(OSS_OK, OSS_CloseEvent(&event));
  }
}

struct WAITERS_T {
  OSS_EVENT_T event;
  std::atomic<int> nReleased{0};
  std::atomic<int> nWaiting{0};
};

void* WaiterEntry(OSS_ARG a) {
  WAITERS_T* w = reinterpret_cast<WAITERS_T*>(a);
  ++w->nWaiting;
  if (OSS_WaitEvent(&w->event) == OSS_OK) ++w->nReleased;
  return nullptr;
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSignal) {
  WAITERS_T w;
  ASSERT_EQ(OSS_OK, OSS_CreateAutoResetEvent(&w.event));
  OSS_TASK_T tasks[3];
  for (OSS_TASK_T& t : tasks)
    ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(WaiterEntry, reinterpret_cast<OSS_ARG>(&w), 4096,
                                      OSS_PRIORITY_NORMAL, &t));
  ASSERT_TRUE(WaitUntil([&] { return w.nWaiting.load() == 3; }));
  OSS_Delay(20);
  for (int signals = 1; signals <= 3; ++signals) {
    OSS_SetEvent(&w.event);
    ASSERT_TRUE(WaitUntil([&] { return w.nReleased.load() >= signals; }));
    OSS_Delay(20);  // a wrongly released second waiter would show here
    EXPECT_EQ(signals, w.nReleased.load());
  }
  for (OSS_TASK_T& t : tasks) OSS_TerminateTask(&t);
  OSS_CloseEvent(&w.event);
}

TEST(EventTest, ManualResetReleasesEveryWaiter) {
  WAITERS_T w;
  ASSERT_EQ(OSS_OK, OSS_CreateManualResetEvent(&w.event));
  OSS_TASK_T tasks[3];
  for (OSS_TASK_T& t : tasks)
    ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(WaiterEntry, reinterpret_cast<OSS_ARG>(&w), 4096,
                                      OSS_PRIORITY_NORMAL, &t));
  ASSERT_TRUE(WaitUntil([&] { return w.nWaiting.load() == 3; }));
  OSS_SetEvent(&w.event);
  // Every waiter must be released by the signal itself, before the stop's
  // own wake-up could let a still-blocked one see the event.
  EXPECT_TRUE(WaitUntil([&] { return w.nReleased.load() == 3; }));
  for (OSS_TASK_T& t : tasks) ASSERT_EQ(OSS_OK, OSS_TerminateTask(&t));
  EXPECT_EQ(3, w.nReleased.load());
  OSS_CloseEvent(&w.event);
}

TEST(EventTest, SignalFromAnotherTaskEndsATimedWait) {
  OSS_EVENT_T event;
  ASSERT_EQ(OSS_OK, OSS_CreateAutoResetEvent(&event));
  OSS_TASK_T task;
  ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(
                        [](OSS_ARG a) -> void* {
                          OSS_Delay(20);
                          OSS_SetEvent(reinterpret_cast<OSS_EVENT_T*>(a));
                          return nullptr;
                        },
                        reinterpret_cast<OSS_ARG>(&event), 4096, OSS_PRIORITY_NORMAL, &task));
  EXPECT_EQ(OSS_OK, OSS_WaitEventTimeout(&event, 600000));
  OSS_TerminateTask(&task);
  OSS_CloseEvent(&event);
}

}  // namespace
