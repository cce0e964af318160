#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "OSS.h"
#include "OSSTestUtil.h"

namespace {

struct FIRED_T {
  std::vector<OSS_TIMER_T*> order;
};

void RecordFire(OSS_TIMER_T* pTimer, OSS_ARG arg) {
  reinterpret_cast<FIRED_T*>(arg)->order.push_back(pTimer);
}

// The passes are driven by hand with chosen clock readings, so no test waits
// on the timer task except the one that checks the task itself.
class TimerPassTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (OSS_TIMER_T* p : {&m_A, &m_B, &m_C}) OSS_CancelTimer(p);
  }
  // Starts a timer and moves its start to a chosen clock reading.
  void Start(OSS_TIMER_T* p, uint32_t nStart, uint32_t nMs, uint8_t bPeriodic) {
    ASSERT_EQ(OSS_OK,
              OSS_StartTimer(p, nMs, RecordFire, reinterpret_cast<OSS_ARG>(&m_Fired), bPeriodic));
    p->nStartMs = nStart;
  }
  OSS_TIMER_T m_A, m_B, m_C;
  FIRED_T m_Fired;
};

TEST_F(TimerPassTest, StartAndStopReportTheTimersState) {
  ASSERT_EQ(OSS_OK, OSS_StartTimer(&m_A, 100, RecordFire, 0, 0));
  EXPECT_TRUE(OSS_IsTimerLinked(&m_A));
  OSS_TIMER_T before = m_A;
  EXPECT_EQ(OSS_ERR_TIMER_RUNNING, OSS_StartTimer(&m_A, 999, RecordFire, 5, 1));
  EXPECT_EQ(before.nExpiryMs, m_A.nExpiryMs);
  EXPECT_EQ(before.bPeriodic, m_A.bPeriodic);
  EXPECT_EQ(before.Arg, m_A.Arg);
  EXPECT_EQ(OSS_OK, OSS_StopTimer(&m_A));
  EXPECT_FALSE(OSS_IsTimerLinked(&m_A));
  EXPECT_EQ(OSS_ERR_TIMER_NOT_RUNNING, OSS_StopTimer(&m_A));
  EXPECT_EQ(OSS_OK, OSS_CancelTimer(&m_A));
  EXPECT_FALSE(OSS_IsTimerLinked(&m_B));
}

// Linking and unlinking move a timer in and out of the active list and
// leave its fields alone: an unlinked timer does not fire, a linked one
// fires as its fields say, and a timer is never linked twice.
TEST_F(TimerPassTest, LinkAndUnlinkMoveATimerWithoutChangingIt) {
  Start(&m_A, 1000, 50, 0);
  EXPECT_EQ(OSS_ERR_TIMER_RUNNING, OSS_LinkTimer(&m_A));
  EXPECT_EQ(OSS_OK, OSS_UnlinkTimer(&m_A));
  EXPECT_FALSE(OSS_IsTimerLinked(&m_A));
  EXPECT_EQ(OSS_ERR_TIMER_NOT_RUNNING, OSS_UnlinkTimer(&m_A));
  OSS_ServiceTimers(2000);
  EXPECT_TRUE(m_Fired.order.empty());
  EXPECT_EQ(1000u, m_A.nStartMs);
  EXPECT_EQ(50u, m_A.nExpiryMs);

  Start(&m_B, 1000, 500, 0);
  EXPECT_EQ(OSS_OK, OSS_LinkTimer(&m_A));
  EXPECT_EQ(OSS_ERR_TIMER_RUNNING, OSS_LinkTimer(&m_A));
  EXPECT_TRUE(OSS_IsTimerLinked(&m_A));
  EXPECT_TRUE(OSS_IsTimerLinked(&m_B));  // the list behind it is intact
  OSS_ServiceTimers(1049);
  EXPECT_TRUE(m_Fired.order.empty());
  OSS_ServiceTimers(1050);
  EXPECT_EQ(std::vector<OSS_TIMER_T*>({&m_A}), m_Fired.order);
  EXPECT_FALSE(OSS_IsTimerLinked(&m_A));
  EXPECT_TRUE(OSS_IsTimerLinked(&m_B));
}

struct RELINK_T {
  OSS_TIMER_T* pLink;
  OSS_TIMER_T* pUnlink;
  OSS_STATUS nLinked = 0xFFFF;
  OSS_STATUS nUnlinked = 0xFFFF;
};

// A callback runs with the list mutex held and may still link and unlink.
TEST_F(TimerPassTest, ACallbackMayLinkAndUnlinkTimers) {
  RELINK_T relink{&m_B, &m_C};
  Start(&m_C, 0, 10, 0);
  m_B = m_C;  // the same fields, not yet linked
  m_B.pNext = nullptr;
  ASSERT_EQ(OSS_OK, OSS_StartTimer(
                        &m_A, 10,
                        [](OSS_TIMER_T*, OSS_ARG a) {
                          RELINK_T* r = reinterpret_cast<RELINK_T*>(a);
                          r->nLinked = OSS_LinkTimer(r->pLink);
                          r->nUnlinked = OSS_UnlinkTimer(r->pUnlink);
                        },
                        reinterpret_cast<OSS_ARG>(&relink), 0));
  m_A.nStartMs = 0;  // A is ahead of C in the list and in the pass
  OSS_ServiceTimers(5);
  OSS_ServiceTimers(20);
  EXPECT_EQ(OSS_OK, relink.nLinked);
  EXPECT_EQ(OSS_OK, relink.nUnlinked);
  EXPECT_TRUE(m_Fired.order.empty());  // C was unlinked before its turn
  EXPECT_TRUE(OSS_IsTimerLinked(&m_B));
  OSS_ServiceTimers(21);
  EXPECT_EQ(std::vector<OSS_TIMER_T*>({&m_B}), m_Fired.order);
}

TEST_F(TimerPassTest, OneShotsExpiringInOnePassFireOnceEach) {
  Start(&m_A, 1000, 50, 0);
  Start(&m_B, 1000, 80, 0);
  Start(&m_C, 1000, 500, 0);
  OSS_ServiceTimers(1049);
  EXPECT_TRUE(m_Fired.order.empty());
  OSS_ServiceTimers(1100);
  EXPECT_EQ(2u, m_Fired.order.size());
  EXPECT_FALSE(OSS_IsTimerLinked(&m_A));
  EXPECT_FALSE(OSS_IsTimerLinked(&m_B));
  EXPECT_TRUE(OSS_IsTimerLinked(&m_C));
  OSS_ServiceTimers(1200);
  EXPECT_EQ(2u, m_Fired.order.size());
  // A one-shot can be started again.
  Start(&m_A, 1200, 10, 0);
  OSS_ServiceTimers(1210);
  ASSERT_EQ(3u, m_Fired.order.size());
  EXPECT_EQ(&m_A, m_Fired.order.back());
}

TEST_F(TimerPassTest, ExpiryCountsAcrossTheClocksWrap) {
  const struct {
    uint32_t now;
    bool bFires;
  } cases[] = {{0xFFFFFFFFu, false}, {0, false}, {83, false}, {84, true}, {1000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    m_Fired.order.clear();
    Start(&m_A, 0xFFFFFFF0u, 100, 0);
    OSS_ServiceTimers(c.now);
    EXPECT_EQ(c.bFires ? 1u : 0u, m_Fired.order.size());
    OSS_CancelTimer(&m_A);
  }
}

TEST_F(TimerPassTest, PeriodicTimerRestartsFromThePassThatSawIt) {
  ASSERT_EQ(OSS_OK,
            OSS_StartPeriodicTimer(&m_A, 30, 100, RecordFire, reinterpret_cast<OSS_ARG>(&m_Fired)));
  m_A.nStartMs = 0;
  OSS_ServiceTimers(45);  // first expiry after 30, seen late
  EXPECT_EQ(1u, m_Fired.order.size());
  EXPECT_TRUE(OSS_IsTimerLinked(&m_A));
  EXPECT_EQ(45u, m_A.nStartMs);
  EXPECT_EQ(100u, m_A.nExpiryMs);
  OSS_ServiceTimers(144);
  EXPECT_EQ(1u, m_Fired.order.size());
  OSS_ServiceTimers(500);  // missed periods are not made up for
  EXPECT_EQ(2u, m_Fired.order.size());
}

struct STOPPER_T {
  OSS_TIMER_T* pVictim;
  int nFired = 0;
};

TEST_F(TimerPassTest, ACallbackMayStopTimersOfTheSamePass) {
  STOPPER_T stopper{nullptr};
  auto stopOther = [](OSS_TIMER_T*, OSS_ARG a) {
    STOPPER_T* s = reinterpret_cast<STOPPER_T*>(a);
    ++s->nFired;
    OSS_StopTimer(s->pVictim);
  };
  // Both are due in the same pass; whichever fires first stops the other.
  stopper.pVictim = &m_B;
  ASSERT_EQ(OSS_OK, OSS_StartTimer(&m_A, 10, stopOther, reinterpret_cast<OSS_ARG>(&stopper), 1));
  STOPPER_T stopper2{&m_A};
  ASSERT_EQ(OSS_OK, OSS_StartTimer(&m_B, 10, stopOther, reinterpret_cast<OSS_ARG>(&stopper2), 1));
  m_A.nStartMs = m_B.nStartMs = 0;
  OSS_ServiceTimers(20);
  EXPECT_EQ(1, stopper.nFired + stopper2.nFired);
  EXPECT_NE(OSS_IsTimerLinked(&m_A), OSS_IsTimerLinked(&m_B));
}

struct ON_TIMER_TASK_T {
  OSS_MUTEX_T mutex;
  OSS_EVENT_T event;
  OSS_MSGQ_T queue;
  OSS_TIMER_T other;
  std::atomic<int> nFired{0};
  int lock = -1, tryLock = -1, wait = -1, waitTimeout = -1, send = -1, receive = -1,
      sendNoWait = -1, startTimer = -1;
};

void OnTimerTask(OSS_TIMER_T*, OSS_ARG arg) {
  ON_TIMER_TASK_T* t = reinterpret_cast<ON_TIMER_TASK_T*>(arg);
  if (t->nFired.load() != 0) return;
  uint32_t msg = 1;
  t->lock = OSS_LockMutex(&t->mutex);
  t->tryLock = OSS_TryLockMutex(&t->mutex);
  t->wait = OSS_WaitEvent(&t->event);
  t->waitTimeout = OSS_WaitEventTimeout(&t->event, 10);
  t->send = OSS_SendMsg(&t->queue, &msg, 1);
  t->receive = OSS_ReceiveMsg(&t->queue, &msg, 1);
  t->sendNoWait = OSS_SendMsg(&t->queue, &msg, 0);
  t->startTimer = OSS_StartTimer(&t->other, 10, RecordFire, 0, 0);
  t->nFired = 1;
}

TEST(TimerTaskTest, FiresTimersAndRefusesBlockingCallsInCallbacks) {
  ON_TIMER_TASK_T t;
  ASSERT_EQ(OSS_OK, OSS_CreateMutex(&t.mutex));
  ASSERT_EQ(OSS_OK, OSS_CreateAutoResetEvent(&t.event));
  ASSERT_EQ(OSS_OK, OSS_CreateMsgQ(4, 4, &t.queue));
  ASSERT_EQ(OSS_OK, OSS_StartTimerTask());
  ASSERT_EQ(OSS_OK, OSS_StartTimerTask());  // already running: nothing more

  OSS_TIMER_T timer;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(OSS_OK, OSS_StartTimer(&timer, 30, OnTimerTask, reinterpret_cast<OSS_ARG>(&t), 0));
  bool fired = WaitUntil([&] { return t.nFired.load() != 0; });
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(fired);
  EXPECT_FALSE(OSS_IsTimerLinked(&timer));
  EXPECT_EQ(OSS_ERR_MUTEX_TIMER_TASK, t.lock);
  EXPECT_EQ(OSS_ERR_MUTEX_TIMER_TASK, t.tryLock);
  EXPECT_EQ(OSS_ERR_EVENT_TIMER_TASK, t.wait);
  EXPECT_EQ(OSS_ERR_EVENT_TIMER_TASK, t.waitTimeout);
  EXPECT_EQ(OSS_ERR_QUEUE_TIMER_TASK, t.send);
  EXPECT_EQ(OSS_ERR_QUEUE_TIMER_TASK, t.receive);
  EXPECT_EQ(OSS_OK, t.sendNoWait);  // a send without waiting is allowed
  EXPECT_EQ(OSS_ERR_TIMER_TIMER_TASK, t.startTimer);
  EXPECT_FALSE(OSS_IsTimerLinked(&t.other));

  // Off the timer task the same calls work again.
  EXPECT_EQ(OSS_OK, OSS_TryLockMutex(&t.mutex));
  OSS_UnlockMutex(&t.mutex);

  EXPECT_EQ(OSS_OK, OSS_StopTimerTask());
  OSS_DeleteMsgQ(&t.queue);
  OSS_CloseEvent(&t.event);
  OSS_DeleteMutex(&t.mutex);
}

}  // namespace
