// Scheduled reads: the read task serves queued requests in order, publishes
// byte counts and result words, makes a poster wait on a full queue, and is
// stopped and joined (failing what is still queued) before its queue goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "CScheduledFileCf.h"
#include "CfCardFixture.h"

namespace {

using namespace std::chrono_literals;

// Waits (bounded) until the result word is no longer pending.
int WaitResult(const std::atomic<int>& result) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (result.load(std::memory_order_acquire) == CF_READ_PENDING &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  return result.load(std::memory_order_acquire);
}

class CfScheduledRead : public CfCardTest {
 protected:
  ICfScheduledFile* Open(const char* pName, const std::string& content) {
    WriteHost(m_Card / pName, content);
    if (!m_pCard->OpenScheduledFile(pName, &m_Holder)) return nullptr;
    return m_Holder.GetFile();
  }
  CCfScheduledFileHolder m_Holder;
};

TEST_F(CfScheduledRead, AShortReadSucceedsAndSaysHowMuch) {
  ICfScheduledFile* f = Open("s.dat", Pattern(100));
  ASSERT_NE(f, nullptr);
  std::vector<char> buf(512, 'x');
  std::atomic<int> result{-1};
  uint32_t nRead = 12345;
  ASSERT_TRUE(f->ScheduleRead(0, 512, &result, buf.data(), &nRead));
  ASSERT_EQ(WaitResult(result), CF_READ_DONE);
  EXPECT_EQ(nRead, 100u);
  EXPECT_EQ(std::string(buf.data(), 100), Pattern(100));
  EXPECT_EQ(buf[100], 'x');
  // At the end, and past it: done, nothing read.
  for (uint32_t nPosition : {100u, 5000u}) {
    ASSERT_TRUE(f->ScheduleRead(nPosition, 10, &result, buf.data(), &nRead));
    ASSERT_EQ(WaitResult(result), CF_READ_DONE);
    EXPECT_EQ(nRead, 0u);
  }
  // Without a byte count.
  ASSERT_TRUE(f->ScheduleRead(10, 5, &result, buf.data(), nullptr));
  ASSERT_EQ(WaitResult(result), CF_READ_DONE);
  EXPECT_EQ(std::string(buf.data(), 5), Pattern(100).substr(10, 5));
}

TEST_F(CfScheduledRead, FailuresSetTheResultWordToTwo) {
  ICfScheduledFile* f = Open("s.dat", Pattern(100));
  ASSERT_NE(f, nullptr);
  std::vector<char> buf(512);
  std::atomic<int> result{-1};
  uint32_t nRead = 7;
  // A read that would end past the largest 32-bit file cannot be reached.
  ASSERT_TRUE(f->ScheduleRead(CF_MAX_FILE_SIZE - 10, 512, &result, buf.data(), &nRead));
  EXPECT_EQ(WaitResult(result), CF_READ_FAILED);
  EXPECT_EQ(nRead, 0u);
  ASSERT_TRUE(f->ScheduleRead(0xFFFFFFFFu, 1, &result, buf.data(), &nRead));
  EXPECT_EQ(WaitResult(result), CF_READ_FAILED);
  // Nothing is queued without a buffer or a result word.
  EXPECT_FALSE(f->ScheduleRead(0, 10, &result, nullptr, &nRead));
  EXPECT_EQ(result.load(), CF_READ_FAILED);
  EXPECT_FALSE(f->ScheduleRead(0, 10, nullptr, buf.data(), &nRead));
  // A closed file cannot be positioned.
  f->Close();
  ASSERT_TRUE(f->ScheduleRead(0, 10, &result, buf.data(), &nRead));
  EXPECT_EQ(WaitResult(result), CF_READ_FAILED);
  EXPECT_EQ(nRead, 0u);
}

// Many more requests than the queue holds, served in order, the ring of the
// queue wrapping several times; each read lands in its own buffer.
TEST_F(CfScheduledRead, RequestsAreServedInOrder) {
  const std::string content = Pattern(64 * 1024);
  ICfScheduledFile* f = Open("s.dat", content);
  ASSERT_NE(f, nullptr);
  const int kCount = 350;
  std::vector<std::atomic<int>> results(kCount);
  std::vector<uint32_t> counts(kCount);
  std::vector<std::vector<char>> buffers(kCount, std::vector<char>(300));
  for (int i = 0; i < kCount; ++i) {
    uint32_t nPosition = (uint32_t)(i * 181) % (64 * 1024);
    ASSERT_TRUE(f->ScheduleRead(nPosition, 300, &results[i], buffers[i].data(), &counts[i]));
  }
  int nLastDone = -1;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(WaitResult(results[i]), CF_READ_DONE) << i;
    uint32_t nPosition = (uint32_t)(i * 181) % (64 * 1024);
    uint32_t nExpected = std::min<uint32_t>(300, 64 * 1024 - nPosition);
    ASSERT_EQ(counts[i], nExpected) << i;
    ASSERT_EQ(std::string(buffers[i].data(), nExpected), content.substr(nPosition, nExpected)) << i;
    nLastDone = i;
  }
  EXPECT_EQ(nLastDone, kCount - 1);
}

// Several tasks post to one file while another calls it directly; every
// scheduled read gets the bytes of its own position.
TEST_F(CfScheduledRead, PostersOnSeveralThreads) {
  const std::string content = Pattern(8192);
  ICfScheduledFile* f = Open("s.dat", content);
  ASSERT_NE(f, nullptr);
  std::atomic<bool> bStop{false};
  std::thread direct([&] {
    char buf[64];
    uint32_t n;
    while (!bStop.load()) {
      f->Seek(4000);
      f->Read(buf, sizeof buf, &n);
      f->GetSize();
    }
  });
  std::vector<std::thread> posters;
  std::atomic<int> nBad{0};
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      const int kCount = 150;
      std::vector<std::atomic<int>> results(kCount);
      std::vector<std::vector<char>> buffers(kCount, std::vector<char>(100));
      for (int i = 0; i < kCount; ++i)
        f->ScheduleRead((uint32_t)(t * 1000 + i * 7), 100, &results[i], buffers[i].data(), nullptr);
      for (int i = 0; i < kCount; ++i) {
        if (WaitResult(results[i]) != CF_READ_DONE ||
            std::string(buffers[i].data(), 100) != content.substr(t * 1000 + i * 7, 100))
          ++nBad;
      }
    });
  }
  for (std::thread& p : posters) p.join();
  bStop = true;
  direct.join();
  EXPECT_EQ(nBad.load(), 0);
}

// A scheduled file whose reads wait at a gate that the test opens, so that
// the task can be held inside a read.
class CGatedFile : public CScheduledFileCf {
 public:
  explicit CGatedFile(int fd) : CScheduledFileCf(fd) {}
  ~CGatedFile() override { StopReads(); }
  bool Read(void* pBuffer, uint32_t nBytes, uint32_t* pBytesRead) override {
    {
      std::unique_lock<std::mutex> lock(m_Mutex);
      ++m_nInRead;
      m_Changed.notify_all();
      m_Changed.wait(lock, [this] { return m_bOpen; });
    }
    return CScheduledFileCf::Read(pBuffer, nBytes, pBytesRead);
  }
  void WaitInRead() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Changed.wait(lock, [this] { return m_nInRead > 0; });
  }
  void OpenGate() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bOpen = true;
    m_Changed.notify_all();
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  int m_nInRead = 0;
  bool m_bOpen = false;
};

class CfScheduledGate : public CfCardTest {
 protected:
  CGatedFile* OpenGated() {
    WriteHost(m_Card / "g.dat", Pattern(1000));
    int fd = open((m_Card / "g.dat").c_str(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 ? new CGatedFile(fd) : nullptr;
  }
};

// The queue holds 99 requests; with the task held in a read, the next
// poster waits until the task takes one out.
TEST_F(CfScheduledGate, APosterWaitsWhileTheQueueIsFull) {
  std::unique_ptr<CGatedFile> f(OpenGated());
  ASSERT_NE(f, nullptr);
  const int kQueued = CDamSched::QUEUE_SLOTS - 1;
  std::vector<std::atomic<int>> results(kQueued + 2);
  std::vector<std::vector<char>> buffers(kQueued + 2, std::vector<char>(10));
  ASSERT_TRUE(f->ScheduleRead(0, 10, &results[0], buffers[0].data(), nullptr));
  f->WaitInRead();  // request 0 is out of the queue, in the read
  for (int i = 1; i <= kQueued; ++i)
    ASSERT_TRUE(f->ScheduleRead((uint32_t)i, 10, &results[i], buffers[i].data(), nullptr));
  std::atomic<bool> bPosted{false};
  std::thread poster([&] {
    EXPECT_TRUE(
        f->ScheduleRead(500, 10, &results[kQueued + 1], buffers[kQueued + 1].data(), nullptr));
    bPosted = true;
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(bPosted.load());  // still waiting for room
  for (int i = 0; i <= kQueued; ++i) EXPECT_EQ(results[i].load(), CF_READ_PENDING) << i;
  f->OpenGate();
  poster.join();
  EXPECT_TRUE(bPosted.load());
  for (int i = 0; i < kQueued + 2; ++i) {
    ASSERT_EQ(WaitResult(results[i]), CF_READ_DONE) << i;
    uint32_t nPosition = i <= kQueued ? (uint32_t)i : 500u;
    EXPECT_EQ(std::string(buffers[i].data(), 10), Pattern(1000).substr(nPosition, 10)) << i;
  }
}

// Destroying a file stops its task, lets the read in progress end, and
// fails what is still queued, so that nobody polls for ever.
TEST_F(CfScheduledGate, DestroyingTheFileFailsWhatIsStillQueued) {
  std::unique_ptr<CGatedFile> f(OpenGated());
  ASSERT_NE(f, nullptr);
  const int kCount = 6;
  std::vector<std::atomic<int>> results(kCount);
  std::vector<uint32_t> counts(kCount, 99);
  std::vector<std::vector<char>> buffers(kCount, std::vector<char>(10));
  ASSERT_TRUE(f->ScheduleRead(0, 10, &results[0], buffers[0].data(), &counts[0]));
  f->WaitInRead();
  for (int i = 1; i < kCount; ++i)
    ASSERT_TRUE(f->ScheduleRead(0, 10, &results[i], buffers[i].data(), &counts[i]));
  CGatedFile* pFile = f.get();
  std::atomic<bool> bDestroyed{false};
  std::thread destroyer([&] {
    f.reset();
    bDestroyed = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(bDestroyed.load());  // joining the task, which is in its read
  pFile->OpenGate();
  destroyer.join();
  EXPECT_EQ(results[0].load(), CF_READ_DONE);
  EXPECT_EQ(counts[0], 10u);
  for (int i = 1; i < kCount; ++i) {
    EXPECT_EQ(results[i].load(), CF_READ_FAILED) << i;
    EXPECT_EQ(counts[i], 0u) << i;
  }
}

// Files come and go with idle tasks waiting in their receive; each is
// stopped and joined before its queue is deleted (the sanitizers see any
// task left behind).
TEST_F(CfScheduledRead, FilesComeAndGoWithTheirTasks) {
  WriteHost(m_Card / "a.dat", Pattern(10));
  WriteHost(m_Card / "b.dat", Pattern(20));
  CCfScheduledFileHolder holder;
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(m_pCard->OpenScheduledFile(i % 2 ? "a.dat" : "b.dat", &holder));
    if (i % 3 == 0) {
      std::atomic<int> result{-1};
      char buf[32];
      ASSERT_TRUE(holder.GetFile()->ScheduleRead(0, 32, &result, buf, nullptr));
      ASSERT_EQ(WaitResult(result), CF_READ_DONE);
    }
  }
  holder.SetFile(nullptr);
  EXPECT_EQ(holder.GetFile(), nullptr);
}

}  // namespace
