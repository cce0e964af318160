// The busy flag of the desktop text archive across threads: a save running
// on the dispatcher's worker is seen as processing from another thread, and
// a cancel from that thread ends it before its next item.
#include <chrono>
#include <future>

#include "ArchiveCompletionWaiter.h"
#include "WaypointArchive.h"
#include "ZPTArchiveTestFixture.h"

TEST_F(ZPTArchiveTest, CancelFromAnotherThreadStopsARunningSave) {
  for (const char* name : {"A", "B", "C", "D", "E"}) AddWaypoint(name);
  std::promise<void> started, cancelled;
  std::shared_future<void> cancelledFuture = cancelled.get_future().share();
  int nReads = 0;
  m_Store.m_GetWaypointHook = [&](const WiqGUID&) {
    if (++nReads == 1) {
      started.set_value();
      cancelledFuture.wait_for(std::chrono::seconds(10));
    }
    return S_WIQ_OK;
  };
  CWaypointArchive dispatcher;
  ASSERT_EQ(S_WIQ_OK, dispatcher.RegisterArchive(INTERFACE_ZPT, &m_Archive));
  CArchiveCompletionWaiter waiter;
  ASSERT_EQ(S_WIQ_OK, dispatcher.SaveAllWaypoints(INTERFACE_ZPT, &waiter));
  ASSERT_EQ(std::future_status::ready, started.get_future().wait_for(std::chrono::seconds(10)));
  bool bProcessing = false;
  EXPECT_EQ(S_WIQ_OK, dispatcher.IsProcessing(INTERFACE_ZPT, &bProcessing));
  EXPECT_TRUE(bProcessing);
  EXPECT_EQ(S_WIQ_OK, dispatcher.CancelProcessing(INTERFACE_ZPT));
  cancelled.set_value();
  EXPECT_EQ(ARCHIVE_STATUS_DONE, waiter.Wait());
  EXPECT_EQ("Name=A|", Lines({"Name="}));
  EXPECT_EQ(S_WIQ_OK, dispatcher.IsProcessing(INTERFACE_ZPT, &bProcessing));
  EXPECT_FALSE(bProcessing);
}
