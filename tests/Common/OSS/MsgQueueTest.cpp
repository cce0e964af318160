#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "OSS.h"
#include "OSSTestUtil.h"

namespace {

class MsgQueueTest : public ::testing::Test {
 protected:
  void TearDown() override { OSS_DeleteMsgQ(&m_Queue); }
  OSS_MSGQ_T m_Queue;
};

TEST_F(MsgQueueTest, HoldsOneMessageFewerThanItsSlots) {
  ASSERT_EQ(OSS_OK, OSS_CreateMsgQ(90, 4, &m_Queue));
  uint32_t msg;
  EXPECT_EQ(OSS_ERR_QUEUE_EMPTY, OSS_ReceiveMsg(&m_Queue, &msg, 0));
  for (uint32_t i = 0; i < 89; ++i) ASSERT_EQ(OSS_OK, OSS_SendMsg(&m_Queue, &i, 0)) << i;
  uint32_t extra = 1000;
  EXPECT_EQ(OSS_ERR_QUEUE_FULL, OSS_SendMsg(&m_Queue, &extra, 0));
  ASSERT_EQ(OSS_OK, OSS_ReceiveMsg(&m_Queue, &msg, 0));
  EXPECT_EQ(0u, msg);
  EXPECT_EQ(OSS_OK, OSS_SendMsg(&m_Queue, &extra, 0));  // room for exactly one
  EXPECT_EQ(OSS_ERR_QUEUE_FULL, OSS_SendMsg(&m_Queue, &extra, 0));
  // The refused sends changed nothing: 1..88 then the one extra.
  for (uint32_t i = 1; i < 89; ++i) {
    ASSERT_EQ(OSS_OK, OSS_ReceiveMsg(&m_Queue, &msg, 0));
    ASSERT_EQ(i, msg);
  }
  ASSERT_EQ(OSS_OK, OSS_ReceiveMsg(&m_Queue, &msg, 0));
  EXPECT_EQ(1000u, msg);
  EXPECT_EQ(OSS_ERR_QUEUE_EMPTY, OSS_ReceiveMsg(&m_Queue, &msg, 0));
}

TEST_F(MsgQueueTest, OrderHoldsAcrossTheEndOfTheRing) {
  // Odd message size and batches that do not divide the ring, so that every
  // slot is used at every phase of the wrap.
  struct MSG_T {
    uint8_t b[5];
  };
  ASSERT_EQ(OSS_OK, OSS_CreateMsgQ(7, sizeof(MSG_T), &m_Queue));
  uint32_t sent = 0, received = 0;
  for (int round = 0; round < 50; ++round) {
    int batch = 1 + round % 6;
    for (int i = 0; i < batch; ++i, ++sent) {
      MSG_T m;
      std::memset(m.b, (int)(sent & 0xFF), sizeof(m.b));
      ASSERT_EQ(OSS_OK, OSS_SendMsg(&m_Queue, &m, 0));
    }
    for (int i = 0; i < batch; ++i, ++received) {
      MSG_T m;
      ASSERT_EQ(OSS_OK, OSS_ReceiveMsg(&m_Queue, &m, 0));
      for (uint8_t byte : m.b) ASSERT_EQ((uint8_t)(received & 0xFF), byte);
    }
  }
}

TEST_F(MsgQueueTest, BadArgumentsAreRefused) {
  OSS_MSGQ_T q;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(OSS_ERR_GENERAL, OSS_CreateMsgQ(0, 4, &q));
  EXPECT_EQ(OSS_ERR_GENERAL, OSS_CreateMsgQ(4, 0, &q));
  ASSERT_EQ(OSS_OK, OSS_CreateMsgQ(2, 4, &m_Queue));
  EXPECT_EQ(OSS_ERR_GENERAL, OSS_SendMsg(&m_Queue, nullptr, 0));
  EXPECT_EQ(OSS_ERR_GENERAL, OSS_ReceiveMsg(&m_Queue, nullptr, 0));
  ::testing::internal::GetCapturedStderr();
}

struct SENDER_T {
  OSS_MSGQ_T* pQueue;
  uint32_t value;
  std::atomic<int> nStatus{-1};
};

TEST_F(MsgQueueTest, WaitingSenderIsReleasedByOneReceive) {
  ASSERT_EQ(OSS_OK, OSS_CreateMsgQ(3, 4, &m_Queue));
  for (uint32_t i = 1; i <= 2; ++i) ASSERT_EQ(OSS_OK, OSS_SendMsg(&m_Queue, &i, 0));
  SENDER_T sender{&m_Queue, 3};
  OSS_TASK_T task;
  ASSERT_EQ(OSS_OK, OSS_CREATE_TASK(
                        [](OSS_ARG a) -> void* {
                          SENDER_T* s = reinterpret_cast<SENDER_T*>(a);
                          s->nStatus = OSS_SendMsg(s->pQueue, &s->value, 1);
                          return nullptr;
                        },
                        reinterpret_cast<OSS_ARG>(&sender), 4096, OSS_PRIORITY_NORMAL, &task));
  OSS_Delay(20);
  EXPECT_EQ(-1, sender.nStatus.load());  // still waiting for room
  uint32_t msg;
  ASSERT_EQ(OSS_OK, OSS_ReceiveMsg(&m_Queue, &msg, 0));
  EXPECT_EQ(1u, msg);
  ASSERT_TRUE(WaitUntil([&] { return sender.nStatus.load() != -1; }));
  EXPECT_EQ(OSS_OK, sender.nStatus.load());
  OSS_TerminateTask(&task);
  ASSERT_EQ(OSS_OK, OSS_ReceiveMsg(&m_Queue, &msg, 0));
  EXPECT_EQ(2u, msg);
  ASSERT_EQ(OSS_OK, OSS_ReceiveMsg(&m_Queue, &msg, 0));
  EXPECT_EQ(3u, msg);
}

// Several senders and receivers waiting on a small queue at once: every
// message arrives exactly once, and each sender's messages in its order.
constexpr uint32_t kSenders = 4;
constexpr uint32_t kReceivers = 3;
constexpr uint32_t kPerSender = 3000;
constexpr uint32_t kStop = 0xFFFFFFFFu;

struct TRAFFIC_T {
  OSS_MSGQ_T* pQueue;
  std::atomic<uint32_t> nextSender{0};
  std::atomic<uint32_t> nextReceiver{0};
  std::atomic<uint32_t> nSendersDone{0};
  std::vector<uint32_t> received[kReceivers];
};

void* TrafficSender(OSS_ARG a) {
  TRAFFIC_T* t = reinterpret_cast<TRAFFIC_T*>(a);
  uint32_t id = t->nextSender++;
  for (uint32_t i = 0; i < kPerSender; ++i) {
    uint32_t msg = (id << 16) | i;
    if (OSS_SendMsg(t->pQueue, &msg, 1) != OSS_OK) return nullptr;
  }
  ++t->nSendersDone;
  return nullptr;
}

void* TrafficReceiver(OSS_ARG a) {
  TRAFFIC_T* t = reinterpret_cast<TRAFFIC_T*>(a);
  uint32_t id = t->nextReceiver++;
  for (;;) {
    uint32_t msg;
    if (OSS_ReceiveMsg(t->pQueue, &msg, 1) != OSS_OK || msg == kStop) return nullptr;
    t->received[id].push_back(msg);
  }
}

TEST_F(MsgQueueTest, SeveralSendersAndReceiversDoNotCorruptTheRing) {
  ASSERT_EQ(OSS_OK, OSS_CreateMsgQ(4, 4, &m_Queue));
  TRAFFIC_T traffic;
  traffic.pQueue = &m_Queue;
  OSS_TASK_T receivers[kReceivers], senders[kSenders];
  for (OSS_TASK_T& t : receivers)
    ASSERT_EQ(OSS_OK,
              OSS_CREATE_TASK(TrafficReceiver, reinterpret_cast<OSS_ARG>(&traffic), 4096, 3, &t));
  for (OSS_TASK_T& t : senders)
    ASSERT_EQ(OSS_OK,
              OSS_CREATE_TASK(TrafficSender, reinterpret_cast<OSS_ARG>(&traffic), 4096, 3, &t));
  // Stopping a task cuts its waits short, so the senders are stopped only
  // once they have sent everything; the stop messages follow every real one.
  ASSERT_TRUE(WaitUntil([&] { return traffic.nSendersDone.load() == kSenders; }));
  for (OSS_TASK_T& t : senders) ASSERT_EQ(OSS_OK, OSS_TerminateTask(&t));
  for (uint32_t i = 0; i < kReceivers; ++i) ASSERT_EQ(OSS_OK, OSS_SendMsg(&m_Queue, &kStop, 1));
  for (OSS_TASK_T& t : receivers) ASSERT_EQ(OSS_OK, OSS_TerminateTask(&t));

  std::vector<uint32_t> count(kSenders, 0);
  std::vector<std::vector<bool>> seen(kSenders, std::vector<bool>(kPerSender, false));
  for (const std::vector<uint32_t>& got : traffic.received) {
    std::vector<int64_t> last(kSenders, -1);
    for (uint32_t msg : got) {
      uint32_t sender = msg >> 16, seq = msg & 0xFFFF;
      ASSERT_LT(sender, kSenders);
      ASSERT_LT(seq, kPerSender);
      ASSERT_FALSE(seen[sender][seq]) << "message delivered twice";
      seen[sender][seq] = true;
      ASSERT_GT((int64_t)seq, last[sender]) << "a receiver saw a sender's messages out of order";
      last[sender] = seq;
      ++count[sender];
    }
  }
  for (uint32_t s = 0; s < kSenders; ++s) EXPECT_EQ(kPerSender, count[s]) << "sender " << s;
}

}  // namespace
