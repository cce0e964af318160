#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FsyncProbe.h"
#include "GUIDPrint.h"
#include "OSS.h"
#include "TempConfigHome.h"
#include "WiqGUIDGenerator.h"

namespace {

uint32_t CounterOf(const WiqGUID& g) { return ((uint32_t)g.w2 << 16) | g.w3; }

size_t CountOf(const std::string& text, const char* pWhat) {
  size_t n = 0;
  for (size_t i = text.find(pWhat); i != std::string::npos; i = text.find(pWhat, i + 1)) ++n;
  return n;
}

// The warning that identities are not persisted is said once per process:
// by now it has been said, and the stderr captured since before holds it
// once when it had not been said before, else not at all. Tests may run in
// any order, all in one process.
void ExpectWarnedOnce(bool bWarnedBefore, const std::string& err) {
  EXPECT_TRUE(CWiqGUIDGenerator::HasWarnedNotPersisted());
  EXPECT_EQ(bWarnedBefore ? 0u : 1u, CountOf(err, "not persisted")) << err;
}

uint32_t StoredCounter(const CTempConfigHome& home) {
  uint32_t value = 0xDEADBEEF;
  EXPECT_TRUE(CWiqGUIDGenerator::GetStoredCounter(home.SettingsFile(), &value));
  return value;
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(WiqGUIDGeneratorTest, CountsInTheUsersSettings) {
  const struct {
    const char* stored;  // null: no value yet
    WiqGUID first;
    uint32_t next;
    const char* left;  // the settings file once the generator has ended
  } cases[] = {
      {nullptr, WiqGUID(0xFFFF, 0xFFFE, 0, 1), 2, "WiqGUID=2\n"},
      {"WiqGUID=131071\n", WiqGUID(0xFFFF, 0xFFFE, 0x0001, 0xFFFF), 131072, "WiqGUID=131072\n"},
      {"WiqGUID=0\n", WiqGUID(0xFFFF, 0xFFFE, 0, 0), 1, "WiqGUID=1\n"},
      {"WiqGUID=4294967295\n", WiqGUID(0xFFFF, 0xFFFE, 0xFFFF, 0xFFFF), 0, "WiqGUID=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(none)");
    CTempConfigHome home;
    if (c.stored) home.WriteSettings(c.stored);
    {
      CWiqGUIDGenerator generator;
      WiqGUID g;
      generator.NewGUID(g);
      EXPECT_EQ(c.first, g);
      // The stored value is the one the next identity takes, at once.
      EXPECT_EQ(c.next, StoredCounter(home));
    }
    EXPECT_EQ(c.left, home.ReadSettings());
  }
}

TEST(WiqGUIDGeneratorTest, IdentitiesLeaveTheSettingsFileAloneUntilSynced) {
  CTempConfigHome home;
  // A settings file as an older version left it: the counter carries on.
  home.WriteSettings("WiqGUID=7\nWorkbookPassword=pw\n");
  const ino_t before = InodeOf(home.SettingsFile());
  FSYNC_PROBE::Reset();
  CWiqGUIDGenerator generator;
  for (uint32_t i = 0; i < 50; ++i) {
    WiqGUID g;
    generator.NewGUID(g);
    ASSERT_EQ(7 + i, CounterOf(g));
    ASSERT_EQ(8 + i, StoredCounter(home));
  }
  // Neither rewritten nor replaced for each identity.
  EXPECT_EQ(before, InodeOf(home.SettingsFile()));
  EXPECT_EQ("WiqGUID=7\nWorkbookPassword=pw\n", home.ReadSettings());
  EXPECT_TRUE(FSYNC_PROBE::SyncedFolders().empty());
  EXPECT_EQ(S_WIQ_OK, generator.Sync());
  EXPECT_EQ("WiqGUID=57\nWorkbookPassword=pw\n", home.ReadSettings());
  EXPECT_TRUE(FSYNC_PROBE::WasFileSynced(home.SettingsFile()));
  EXPECT_TRUE(FSYNC_PROBE::WasSynced(home.ConfigHome() + "/Kelmora"));
  // A second Sync with nothing new leaves the file as it is.
  const ino_t synced = InodeOf(home.SettingsFile());
  EXPECT_EQ(S_WIQ_OK, generator.Sync());
  EXPECT_EQ(synced, InodeOf(home.SettingsFile()));
}

TEST(WiqGUIDGeneratorTest, ARecordRemovedWhileTheProgramRunsLosesNothing) {
  CTempConfigHome home;
  CWiqGUIDGenerator generator;
  WiqGUID g;
  for (int i = 0; i < 5; ++i) generator.NewGUID(g);
  ASSERT_EQ(0, unlink((home.SettingsFile() + COUNTER_RECORD_SUFFIX).c_str()));
  EXPECT_EQ(S_WIQ_OK, generator.Sync());
  EXPECT_EQ("WiqGUID=6\n", home.ReadSettings());
  generator.NewGUID(g);
  EXPECT_EQ(6u, CounterOf(g));
  EXPECT_EQ(7u, StoredCounter(home));  // in a record made anew
}

TEST(WiqGUIDGeneratorTest, ACounterSetBetweenRunsIsTakenAsItIs) {
  CTempConfigHome home;
  const uint32_t cases[] = {5000, 10};  // ahead of the record, then behind it
  {
    CWiqGUIDGenerator generator;
    WiqGUID g;
    for (int i = 0; i < 20; ++i) generator.NewGUID(g);
  }
  EXPECT_EQ("WiqGUID=21\n", home.ReadSettings());
  for (uint32_t value : cases) {
    SCOPED_TRACE(value);
    home.WriteSettings("WiqGUID=" + std::to_string(value) + "\n");
    CWiqGUIDGenerator generator;
    WiqGUID g;
    generator.NewGUID(g);
    EXPECT_EQ(value, CounterOf(g));
  }
}

// A crash, or a power cut, after identities were handed out: the settings
// file holds what the last Sync stored (it is only ever replaced whole and
// flushed), while the counter record, never flushed, may come back as it
// was at any earlier moment, or not at all. Whatever it comes back as, the
// identities of a file saved after a Sync are never handed out again.
TEST(WiqGUIDGeneratorTest, ACrashNeverHandsOutAnIdentityOfASavedFileAgain) {
  enum RECORD_AFTER_CRASH { KEPT, AS_BEFORE_THE_SYNC, AS_MADE, LOST, EMPTY };
  const RECORD_AFTER_CRASH cases[] = {KEPT, AS_BEFORE_THE_SYNC, AS_MADE, LOST, EMPTY};
  for (RECORD_AFTER_CRASH c : cases) {
    SCOPED_TRACE(c);
    CTempConfigHome home;
    home.WriteSettings("WiqGUID=100\n");
    const std::string record = home.SettingsFile() + COUNTER_RECORD_SUFFIX;
    const std::string made = home.Root() + "/made", beforeSync = home.Root() + "/before-sync";
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      CWiqGUIDGenerator generator;
      WiqGUID g;
      generator.NewGUID(g);
      std::system(("cp '" + record + "' '" + made + "'").c_str());
      for (int i = 0; i < 10; ++i) generator.NewGUID(g);
      std::system(("cp '" + record + "' '" + beforeSync + "'").c_str());
      // The save: the counter is synced, then the file with the identities
      // made so far is reported saved.
      if (generator.Sync() != S_WIQ_OK) _exit(3);
      uint32_t nSaved = CounterOf(g);
      if (write(fds[1], &nSaved, sizeof nSaved) != (ssize_t)sizeof nSaved) _exit(2);
      for (int i = 0; i < 7; ++i) generator.NewGUID(g);  // in no saved file
      _exit(0);                                          // no exit, no sync
    }
    close(fds[1]);
    uint32_t nSaved = 0;
    ASSERT_EQ((ssize_t)sizeof nSaved, read(fds[0], &nSaved, sizeof nSaved));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(110u, nSaved);
    switch (c) {
      case KEPT:
        break;
      case AS_BEFORE_THE_SYNC:
        ASSERT_EQ(0, std::system(("cp '" + beforeSync + "' '" + record + "'").c_str()));
        break;
      case AS_MADE:
        ASSERT_EQ(0, std::system(("cp '" + made + "' '" + record + "'").c_str()));
        break;
      case LOST:
        ASSERT_EQ(0, unlink(record.c_str()));
        break;
      case EMPTY:
        ASSERT_EQ(0, truncate(record.c_str(), 0));
        break;
    }
    CWiqGUIDGenerator restarted;
    WiqGUID g;
    restarted.NewGUID(g);
    EXPECT_GT(CounterOf(g), nSaved);
  }
}

// A Sync whose folder sync failed may have put the new settings file in
// place without making it durable: a power cut can still bring the old one
// back. The next Sync, from this generator or from another over the same
// file, finds the value in place but reports success only once it is durable.
TEST(WiqGUIDGeneratorTest, ASyncAfterOneThatFailedMakesTheValueDurable) {
  const bool cases[] = {false, true};  // retried by the same generator, by another
  for (bool bOther : cases) {
    SCOPED_TRACE(bOther ? "another generator" : "the same generator");
    CTempConfigHome home;
    home.WriteSettings("WiqGUID=100\n");
    CWiqGUIDGenerator generator, other;
    WiqGUID g;
    for (int i = 0; i < 5; ++i) generator.NewGUID(g);
    if (bOther) other.NewGUID(g);
    ::testing::internal::CaptureStderr();
    FSYNC_PROBE::Reset();
    FSYNC_PROBE::FailFolderSyncs(true);
    EXPECT_NE(S_WIQ_OK, generator.Sync());
    FSYNC_PROBE::Reset();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(S_WIQ_OK, (bOther ? other : generator).Sync());
    EXPECT_TRUE(FSYNC_PROBE::WasSynced(home.ConfigHome() + "/Kelmora"));
    EXPECT_EQ(bOther ? "WiqGUID=106\n" : "WiqGUID=105\n", home.ReadSettings());
  }
}

// Where the settings folder cannot be synced (a failing disk, a file system
// without folder syncs) a Sync fails after its new file is in place. The
// value it left there is the counter's own: a process that starts while
// another hands out identities carries on after them, not from that value.
TEST(WiqGUIDGeneratorTest, AValueLeftByAFailedSyncIsNotTakenAsSetElsewhere) {
  CTempConfigHome home;
  home.WriteSettings("WiqGUID=100\n");
  CWiqGUIDGenerator running;
  WiqGUID g;
  for (int i = 0; i < 10; ++i) running.NewGUID(g);
  ::testing::internal::CaptureStderr();
  FSYNC_PROBE::Reset();
  FSYNC_PROBE::FailFolderSyncs(true);
  EXPECT_NE(S_WIQ_OK, running.Sync());
  FSYNC_PROBE::Reset();
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ("WiqGUID=110\n", home.ReadSettings());
  std::set<uint32_t> given;
  for (int i = 0; i < 10; ++i) {
    running.NewGUID(g);
    given.insert(CounterOf(g));
  }
  CWiqGUIDGenerator started;  // stands for another process starting now
  started.NewGUID(g);
  EXPECT_EQ(0u, given.count(CounterOf(g))) << CounterOf(g);
}

TEST(WiqGUIDGeneratorTest, TheCounterGoesOnAcrossGenerators) {
  CTempConfigHome home;
  WiqGUID a, b, c;
  {
    CWiqGUIDGenerator first;
    first.NewGUID(a);
    first.NewGUID(b);
  }
  GetWiqGUIDGenerator()->NewGUID(c);  // the process's own, over the same file
  EXPECT_EQ(1u, CounterOf(a));
  EXPECT_EQ(2u, CounterOf(b));
  EXPECT_EQ(3u, CounterOf(c));
}

TEST(WiqGUIDGeneratorTest, UnstorableCounterStillGivesDistinctIdentitiesAndWarnsOnce) {
  CTempConfigHome home;
  std::ofstream(home.ConfigHome()) << "not a folder";
  CWiqGUIDGenerator generator;
  std::set<WiqGUID> seen;
  const bool bWarnedBefore = CWiqGUIDGenerator::HasWarnedNotPersisted();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 100; ++i) {
    WiqGUID g;
    generator.NewGUID(g);
    EXPECT_EQ(0xFFFF, g.w0);
    EXPECT_EQ(0xFFFE, g.w1);
    EXPECT_TRUE(seen.insert(g).second) << "repeated identity";
  }
  ExpectWarnedOnce(bWarnedBefore, ::testing::internal::GetCapturedStderr());
}

TEST(WiqGUIDGeneratorTest, UnreadableCounterCountsAsFirstUseAndIsRepaired) {
  CTempConfigHome home;
  home.WriteSettings("WiqGUID=garbage\n");
  WiqGUID a, b;
  {
    CWiqGUIDGenerator generator;
    generator.NewGUID(a);
    generator.NewGUID(b);
  }
  EXPECT_EQ(1u, CounterOf(a));
  EXPECT_EQ(2u, CounterOf(b));
  EXPECT_EQ("WiqGUID=3\n", home.ReadSettings());
}

TEST(WiqGUIDGeneratorTest, ACounterThatCannotBeStoredContinuesAfterTheStoredValue) {
  CTempConfigHome home;
  home.WriteSettings("WiqGUID=500\n");
  // A folder where the lock file belongs makes every locked update fail,
  // while the settings file itself stays readable.
  ASSERT_EQ(0, mkdir((home.SettingsFile() + ".lock").c_str(), 0700));
  CWiqGUIDGenerator generator;
  const bool bWarnedBefore = CWiqGUIDGenerator::HasWarnedNotPersisted();
  ::testing::internal::CaptureStderr();
  WiqGUID a, b;
  generator.NewGUID(a);
  generator.NewGUID(b);
  ExpectWarnedOnce(bWarnedBefore, ::testing::internal::GetCapturedStderr());
  EXPECT_EQ(500u, CounterOf(a));
  EXPECT_EQ(501u, CounterOf(b));
  EXPECT_EQ("WiqGUID=500\n", home.ReadSettings());
}

TEST(WiqGUIDGeneratorTest, ACounterThatFallsBehindDoesNotRepeatIdentities) {
  CTempConfigHome home;
  CWiqGUIDGenerator generator;
  WiqGUID a, b, c;
  generator.NewGUID(a);
  generator.NewGUID(b);
  // Someone resets the file while the program runs.
  home.WriteSettings("WiqGUID=1\n");
  generator.NewGUID(c);
  EXPECT_EQ(3u, CounterOf(c));
  EXPECT_EQ(S_WIQ_OK, generator.Sync());
  EXPECT_EQ("WiqGUID=4\n", home.ReadSettings());
  // A counter set ahead of the process is taken at the next Sync.
  home.WriteSettings("WiqGUID=100\n");
  EXPECT_EQ(S_WIQ_OK, generator.Sync());
  generator.NewGUID(c);
  EXPECT_EQ(100u, CounterOf(c));
}

struct TASK_GUIDS_T {
  CWiqGUIDGenerator* pGenerator;
  std::vector<WiqGUID> guids;
  std::atomic<bool> bDone{false};
};

TEST(WiqGUIDGeneratorTest, TasksOfOneProcessNeverShareAValue) {
  CTempConfigHome home;
  CWiqGUIDGenerator generator;
  TASK_GUIDS_T work[4];
  OSS_TASK_T tasks[4];
  for (int i = 0; i < 4; ++i) {
    work[i].pGenerator = &generator;
    ASSERT_EQ(OSS_OK,
              OSS_CREATE_TASK(
                  [](OSS_ARG a) -> void* {
                    TASK_GUIDS_T* w = reinterpret_cast<TASK_GUIDS_T*>(a);
                    for (int n = 0; n < 50; ++n) {
                      WiqGUID g;
                      w->pGenerator->NewGUID(g);
                      w->guids.push_back(g);
                    }
                    w->bDone = true;
                    return nullptr;
                  },
                  reinterpret_cast<OSS_ARG>(&work[i]), 4096, OSS_PRIORITY_NORMAL, &tasks[i]));
  }
  // A stop would cut the tasks short: join only once all identities are made.
  for (const TASK_GUIDS_T& w : work) {
    for (int i = 0; i < 10000 && !w.bDone.load(); ++i) OSS_Delay(1);
    ASSERT_TRUE(w.bDone.load());
  }
  for (OSS_TASK_T& t : tasks) ASSERT_EQ(OSS_OK, OSS_TerminateTask(&t));
  std::set<uint32_t> counters;
  for (const TASK_GUIDS_T& w : work)
    for (const WiqGUID& g : w.guids) EXPECT_TRUE(counters.insert(CounterOf(g)).second);
  EXPECT_EQ(200u, counters.size());
  EXPECT_EQ(1u, *counters.begin());
  EXPECT_EQ(200u, *counters.rbegin());
  EXPECT_EQ(201u, StoredCounter(home));
  EXPECT_EQ(S_WIQ_OK, generator.Sync());
  EXPECT_EQ("WiqGUID=201\n", home.ReadSettings());
}

TEST(WiqGUIDGeneratorTest, ProcessesRunningAtOnceNeverShareAValue) {
  CTempConfigHome home;
  const int kChildren = 6, kEach = 40;
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      CWiqGUIDGenerator generator;  // a fresh generator, as another program has
      for (int i = 0; i < kEach; ++i) {
        WiqGUID g;
        generator.NewGUID(g);
        uint32_t counter = CounterOf(g);
        if (write(fds[1], &counter, sizeof(counter)) != (ssize_t)sizeof(counter)) _exit(2);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  close(fds[1]);
  std::vector<uint32_t> counters;
  uint32_t v;
  while (read(fds[0], &v, sizeof(v)) == (ssize_t)sizeof(v)) counters.push_back(v);
  close(fds[0]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ((size_t)(kChildren * kEach), counters.size());
  std::sort(counters.begin(), counters.end());
  for (size_t i = 0; i < counters.size(); ++i)
    ASSERT_EQ(i + 1, counters[i]) << "values shared or skipped";
  // The children ended without a Sync: what they stored is seen all the same.
  EXPECT_EQ((uint32_t)(kChildren * kEach + 1), StoredCounter(home));
}

}  // namespace
