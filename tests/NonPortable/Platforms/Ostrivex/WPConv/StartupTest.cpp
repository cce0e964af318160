#include <gtest/gtest.h>

#include <atomic>

#include "OSS.h"

namespace {

std::atomic<int> g_nFired{0};

int StartupEntry(OSS_ARG arg) {
  static OSS_TIMER_T timer;
  OSS_StartTimer(
      &timer, 10, [](OSS_TIMER_T*, OSS_ARG) { ++g_nFired; }, 0, 0);
  return (int)arg + 1;
}

TEST(StartupTest, StartRunsTheEntryWithTheTimerTask) {
  unsigned char block[400] = {0};
  EXPECT_EQ(0, PlatformStartupHook(0x0202, block));
  EXPECT_EQ(42, OSS_Start(StartupEntry, 41));
  // The timer task was started: the entry's timer fires.
  for (int i = 0; i < 10000 && g_nFired.load() == 0; ++i) OSS_Delay(1);
  EXPECT_EQ(1, g_nFired.load());
  EXPECT_EQ(OSS_OK, OSS_StopTimerTask());
}

}  // namespace
