// The archive callback's question protocol, the completion waiter, and the
// archive summary.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ArchiveCompletionWaiter.h"
#include "FakeArchive.h"
#include "OSS.h"
#include "Waypoint.h"
#include "WaypointArchive.h"
#include "WaypointArchiveDetails.h"
#include "WaypointGroup.h"
#include "WaypointResult.h"
#include "WaypointRoute.h"

namespace {

// Answers later, from another thread, or not at all until told.
class CDeferredCallback : public IWaypointArchiveCallback {
 public:
  void QueryWaypointConflict(CWaypoint*, CWaypoint*) override { ++m_nQueries; }
  void QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) override { ++m_nQueries; }
  void QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) override { ++m_nQueries; }
  void OnComplete(int) override {}
  std::atomic<int> m_nQueries{0};
};

TEST(ArchiveCallback, AnswerSignalledInsideTheQueryDoesNotBlock) {
  const int answers[] = {CONFLICT_OVERWRITE, CONFLICT_RENAME, CONFLICT_SKIP};
  CRecordingCallback callback;
  CWaypoint stored, archived;
  CWaypointRoute storedRoute, archivedRoute;
  CWaypointGroup storedGroup, archivedGroup;
  for (int answer : answers) {
    callback.m_nAnswer = answer;
    EXPECT_EQ(callback.AskWaypointConflict(&stored, &archived), answer);
    EXPECT_EQ(callback.AskRouteConflict(&storedRoute, &archivedRoute), answer);
    EXPECT_EQ(callback.AskGroupConflict(&storedGroup, &archivedGroup), answer);
  }
}

TEST(ArchiveCallback, AnswerFromAnotherThreadReleasesTheAsk) {
  CDeferredCallback callback;
  CWaypoint stored, archived;
  std::thread answerer([&] {
    while (callback.m_nQueries.load() == 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    callback.Signal(CONFLICT_OVERWRITE);
  });
  EXPECT_EQ(callback.AskWaypointConflict(&stored, &archived), CONFLICT_OVERWRITE);
  answerer.join();
}

TEST(ArchiveCallback, SignalBeforeTheAskIsKeptForOneAskOnly) {
  CDeferredCallback callback;
  CWaypointGroup stored, archived;
  callback.Signal(CONFLICT_SKIP);
  EXPECT_EQ(callback.AskGroupConflict(&stored, &archived), CONFLICT_SKIP);
  // The event was consumed: the next ask waits for its own answer.
  std::thread answerer([&] {
    while (callback.m_nQueries.load() < 2) std::this_thread::yield();
    callback.Signal(CONFLICT_RENAME);
  });
  EXPECT_EQ(callback.AskGroupConflict(&stored, &archived), CONFLICT_RENAME);
  answerer.join();
}

TEST(ArchiveCallback, AnswerOutsideTheThreeValuesIsTakenAsSkip) {
  CRecordingCallback callback;
  CWaypoint stored, archived;
  callback.m_nAnswer = 3;
  EXPECT_EQ(callback.AskWaypointConflict(&stored, &archived), CONFLICT_SKIP);
  callback.m_nAnswer = -1;
  EXPECT_EQ(callback.AskWaypointConflict(&stored, &archived), CONFLICT_SKIP);
}

TEST(CompletionWaiter, AnswersRenameAndReturnsTheCompletionStatus) {
  CArchiveCompletionWaiter waiter;
  CWaypoint stored, archived;
  CWaypointRoute storedRoute, archivedRoute;
  CWaypointGroup storedGroup, archivedGroup;
  EXPECT_EQ(waiter.AskWaypointConflict(&stored, &archived), CONFLICT_RENAME);
  EXPECT_EQ(waiter.AskRouteConflict(&storedRoute, &archivedRoute), CONFLICT_RENAME);
  EXPECT_EQ(waiter.AskGroupConflict(&storedGroup, &archivedGroup), CONFLICT_RENAME);

  // A completion that arrives before Wait is kept.
  waiter.OnComplete(ARCHIVE_STATUS_STORE_FULL);
  uint32_t nStart = OSS_GetClockMs();
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_STORE_FULL);
  EXPECT_GE(OSS_GetClockMs() - nStart, CArchiveCompletionWaiter::POST_COMPLETION_PAUSE_MS);
}

TEST(CompletionWaiter, WaitsForRequestsThroughTheDispatcherOneAfterAnother) {
  CFakeArchive archive;
  CArchiveCompletionWaiter waiter;
  CWaypointArchive dispatcher;
  dispatcher.RegisterArchive(INTERFACE_ZPT, &archive);
  ASSERT_EQ(dispatcher.LoadAllWaypoints(INTERFACE_ZPT, &waiter, nullptr), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_LOADED);
  // After Wait's pause the dispatcher takes the next request.
  archive.SetResult(E_WIQ_FLOB_FULL);
  ASSERT_EQ(dispatcher.SaveAllWaypoints(INTERFACE_ZPT, &waiter), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_MEDIA_ERROR);
}

TEST(ArchiveDetails, EmptyListsCopyNothing) {
  CWaypointArchiveDetails details;
  WiqGUID guid(1, 2, 3, 4);
  char name[CWaypointArchiveDetails::NAME_BUFFER_SIZE];
  std::memset(name, 'x', sizeof(name));
  EXPECT_EQ(details.GetFirstRoute(&guid, name), E_WIQ_ITEM_NOT_FOUND);
  EXPECT_EQ(details.GetNextRoute(&guid, name), E_WIQ_ITEM_NOT_FOUND);
  EXPECT_EQ(details.GetFirstGroup(&guid, name), E_WIQ_ITEM_NOT_FOUND);
  EXPECT_TRUE(guid == WiqGUID(1, 2, 3, 4));
  EXPECT_EQ(name[0], 'x');
  EXPECT_EQ(details.GetRouteCount(), 0);
  EXPECT_EQ(details.GetWaypointCount(), 0);
}

TEST(ArchiveDetails, WalksEachListWithItsOwnCursorAndClears) {
  CWaypointArchiveDetails details;
  details.AddRoute(WiqGUID(0, 0, 0, 1), "North");
  details.AddRoute(WiqGUID(0, 0, 0, 2), "A name of twenty-five chars");
  details.AddGroup(WiqGUID(0, 0, 1, 0), nullptr);
  details.SetWaypointCount(17);

  WiqGUID guid;
  char name[CWaypointArchiveDetails::NAME_BUFFER_SIZE];
  ASSERT_EQ(details.GetFirstRoute(&guid, name), S_WIQ_OK);
  EXPECT_STREQ(name, "North");
  ASSERT_EQ(details.GetFirstGroup(&guid, name), S_WIQ_OK);
  EXPECT_TRUE(guid == WiqGUID(0, 0, 1, 0));
  EXPECT_STREQ(name, "");
  ASSERT_EQ(details.GetNextRoute(&guid, name), S_WIQ_OK);  // the group walk did not move it
  EXPECT_TRUE(guid == WiqGUID(0, 0, 0, 2));
  EXPECT_STREQ(name, "A name of twenty-fi");  // cut to 19 characters
  EXPECT_EQ(details.GetNextRoute(&guid, name), E_WIQ_ITEM_NOT_FOUND);
  EXPECT_EQ(details.GetNextRoute(&guid, name), E_WIQ_ITEM_NOT_FOUND);
  EXPECT_EQ(details.GetNextGroup(&guid, name), E_WIQ_ITEM_NOT_FOUND);
  EXPECT_EQ(details.GetFirstRoute(&guid, name), S_WIQ_OK);  // First starts again

  details.Clear();
  EXPECT_EQ(details.GetRouteCount(), 0);
  EXPECT_EQ(details.GetGroupCount(), 0);
  EXPECT_EQ(details.GetWaypointCount(), 0);
  EXPECT_EQ(details.GetFirstRoute(&guid, name), E_WIQ_ITEM_NOT_FOUND);
}

}  // namespace
