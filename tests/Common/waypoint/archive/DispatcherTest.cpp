// The archive dispatcher: status mapping, registration, the request kinds,
// the busy protocol and shutdown. The archive is a scripted fake.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "FakeArchive.h"
#include "GUIDList.h"
#include "WaypointArchive.h"
#include "WaypointArchiveDetails.h"

namespace {

const WiqGUID kGuid(0x0101, 0x0202, 0x0303, 0x0404);
constexpr int kId = 4;

struct STATUS_CASE_T {
  int nKind;
  WIQRESULT nResult;
  int nStatus;
};

TEST(DispatcherStatus, MapsEveryKindAndResult) {
  const STATUS_CASE_T cases[] = {
      // saves: module 7 is a media error, except a card file that is missing
      {ARCHIVE_REQUEST_SAVE_UNGROUPED_WAYPOINTS, S_WIQ_OK, ARCHIVE_STATUS_DONE},
      {ARCHIVE_REQUEST_SAVE_ALL_WAYPOINTS, S_WIQ_DUPLICATES_MERGED, ARCHIVE_STATUS_DONE},
      {ARCHIVE_REQUEST_SAVE_GROUP, E_WIQ_FLASH_NO_FILE, ARCHIVE_STATUS_FAILED},
      {ARCHIVE_REQUEST_SAVE_ROUTE, E_WIQ_FLOB_FULL, ARCHIVE_STATUS_MEDIA_ERROR},
      {ARCHIVE_REQUEST_SAVE_ALL_ROUTES, E_WIQ_FLASH_WRITE, ARCHIVE_STATUS_MEDIA_ERROR},
      {ARCHIVE_REQUEST_SAVE_ALL_ROUTES, E_WIQ_FAIL, ARCHIVE_STATUS_FAILED},
      {ARCHIVE_REQUEST_SAVE_ALL_WAYPOINTS, E_WIQ_LIST_FULL, ARCHIVE_STATUS_FAILED},
      // loads
      {ARCHIVE_REQUEST_LOAD_UNGROUPED_WAYPOINTS, S_WIQ_OK, ARCHIVE_STATUS_LOADED},
      {ARCHIVE_REQUEST_LOAD_GROUP, S_WIQ_DUPLICATES_MERGED, ARCHIVE_STATUS_LOADED},
      {ARCHIVE_REQUEST_LOAD_ALL_WAYPOINTS, E_WIQ_LIST_FULL, ARCHIVE_STATUS_STORE_FULL},
      {ARCHIVE_REQUEST_LOAD_ROUTE, E_WIQ_ITEM_CHECKED_OUT, ARCHIVE_STATUS_LOADED_PARTLY},
      {ARCHIVE_REQUEST_LOAD_ALL_ROUTES, E_WIQ_ITEM_NOT_FOUND, ARCHIVE_STATUS_FAILED},
      {ARCHIVE_REQUEST_LOAD_ALL_WAYPOINTS, E_WIQ_FLOB_FULL, ARCHIVE_STATUS_FAILED},
      // deletes
      {ARCHIVE_REQUEST_DELETE_UNGROUPED_WAYPOINTS, S_WIQ_OK, ARCHIVE_STATUS_DONE},
      {ARCHIVE_REQUEST_DELETE_ROUTE, E_WIQ_FLOB_NOT_FOUND, ARCHIVE_STATUS_FAILED},
      {ARCHIVE_REQUEST_DELETE_ALL_ROUTES, E_WIQ_LIST_FULL, ARCHIVE_STATUS_FAILED},
      // no completion
      {ARCHIVE_REQUEST_RESERVED1, S_WIQ_OK, CWaypointArchive::NO_COMPLETION},
      {ARCHIVE_REQUEST_RESERVED1, E_WIQ_NOT_IMPLEMENTED, CWaypointArchive::NO_COMPLETION},
      {16, S_WIQ_OK, CWaypointArchive::NO_COMPLETION},
      {-1, E_WIQ_FAIL, CWaypointArchive::NO_COMPLETION},
  };
  for (const STATUS_CASE_T& c : cases)
    EXPECT_EQ(CWaypointArchive::MapStatus(c.nKind, c.nResult), c.nStatus)
        << "kind " << c.nKind << " result " << std::hex << c.nResult;
}

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_Dispatcher.RegisterArchive(kId, &m_Archive), S_WIQ_OK); }
  bool Idle() { return m_Dispatcher.WaitUntilIdle(10000); }

  CFakeArchive m_Archive;
  CRecordingCallback m_Callback;
  CWaypointArchive m_Dispatcher;  // destroyed first: its worker is joined before the fakes go
};

// One row per queued operation: how to post it, what the archive must see.
struct KIND_CASE_T {
  const char* op;
  std::function<WIQRESULT(CWaypointArchive&, IWaypointArchiveCallback*, CGUIDList*)> post;
  bool bGuid;
  bool bList;
};

TEST_F(DispatcherTest, EveryQueuedOperationReachesItsArchiveOperationOnTheWorker) {
  const KIND_CASE_T cases[] = {
      {"SaveUngroupedWaypoints",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.SaveUngroupedWaypoints(kId, c);
       },
       false, false},
      {"SaveGroup",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.SaveGroup(kId, kGuid, c);
       },
       true, false},
      {"SaveAllWaypoints",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.SaveAllWaypoints(kId, c);
       },
       false, false},
      {"SaveAllRoutes",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.SaveAllRoutes(kId, c);
       },
       false, false},
      {"SaveRoute",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.SaveRoute(kId, kGuid, c);
       },
       true, false},
      {"LoadUngroupedWaypoints",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.LoadUngroupedWaypoints(kId, c);
       },
       false, false},
      {"LoadGroup",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.LoadGroup(kId, kGuid, c);
       },
       true, false},
      {"LoadAllWaypoints",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList* l) {
         return d.LoadAllWaypoints(kId, c, l);
       },
       false, true},
      {"LoadRoute",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.LoadRoute(kId, kGuid, c);
       },
       true, false},
      {"LoadAllRoutes",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList* l) {
         return d.LoadAllRoutes(kId, c, l);
       },
       false, true},
      {"DeleteUngroupedWaypoints",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.DeleteUngroupedWaypoints(kId, c);
       },
       false, false},
      {"DeleteGroup",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.DeleteGroup(kId, kGuid, c);
       },
       true, false},
      {"DeleteAllWaypoints",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.DeleteAllWaypoints(kId, c);
       },
       false, false},
      {"DeleteAllRoutes",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.DeleteAllRoutes(kId, c);
       },
       false, false},
      {"DeleteRoute",
       [](CWaypointArchive& d, IWaypointArchiveCallback* c, CGUIDList*) {
         return d.DeleteRoute(kId, kGuid, c);
       },
       true, false},
  };
  CGUIDList list;
  size_t n = 0;
  for (const KIND_CASE_T& c : cases) {
    SCOPED_TRACE(c.op);
    ASSERT_EQ(c.post(m_Dispatcher, &m_Callback, &list), S_WIQ_OK);
    ASSERT_TRUE(Idle());
    ++n;
    std::vector<CFakeArchive::CALL_T> calls = m_Archive.Calls();
    ASSERT_EQ(calls.size(), n);
    const CFakeArchive::CALL_T& call = calls.back();
    EXPECT_EQ(call.op, c.op);
    EXPECT_EQ(call.nInterface, kId);
    EXPECT_EQ(call.pCallback, &m_Callback);
    EXPECT_NE(call.thread, std::this_thread::get_id());
    if (c.bGuid) {
      EXPECT_TRUE(call.guid == kGuid);
    }
    EXPECT_EQ(call.pList, c.bList ? &list : nullptr);
    std::vector<int> statuses = m_Callback.Statuses();
    ASSERT_EQ(statuses.size(), n);
    EXPECT_EQ(statuses.back(),
              CWaypointArchive::MapStatus(c.op[0] == 'S'   ? ARCHIVE_REQUEST_SAVE_GROUP
                                          : c.op[0] == 'L' ? ARCHIVE_REQUEST_LOAD_GROUP
                                                           : ARCHIVE_REQUEST_DELETE_GROUP,
                                          S_WIQ_OK));
  }
  EXPECT_NE(m_Callback.CompletionThread(), std::this_thread::get_id());
}

TEST_F(DispatcherTest, ArchiveResultReachesTheCallerOnlyAsStatus) {
  const STATUS_CASE_T cases[] = {
      {ARCHIVE_REQUEST_SAVE_ALL_WAYPOINTS, E_WIQ_FLASH_NO_FILE, ARCHIVE_STATUS_FAILED},
      {ARCHIVE_REQUEST_SAVE_ALL_WAYPOINTS, E_WIQ_FLOB_FULL, ARCHIVE_STATUS_MEDIA_ERROR},
      {ARCHIVE_REQUEST_LOAD_ALL_WAYPOINTS, E_WIQ_LIST_FULL, ARCHIVE_STATUS_STORE_FULL},
      {ARCHIVE_REQUEST_LOAD_ALL_WAYPOINTS, E_WIQ_ITEM_CHECKED_OUT, ARCHIVE_STATUS_LOADED_PARTLY},
      {ARCHIVE_REQUEST_LOAD_ALL_WAYPOINTS, E_WIQ_ITEM_NOT_FOUND, ARCHIVE_STATUS_FAILED},
  };
  size_t n = 0;
  for (const STATUS_CASE_T& c : cases) {
    m_Archive.SetResult(c.nResult);
    WIQRESULT r = c.nKind == ARCHIVE_REQUEST_SAVE_ALL_WAYPOINTS
                      ? m_Dispatcher.SaveAllWaypoints(kId, &m_Callback)
                      : m_Dispatcher.LoadAllWaypoints(kId, &m_Callback, nullptr);
    EXPECT_EQ(r, S_WIQ_OK);
    ASSERT_TRUE(m_Callback.WaitForCompletions(++n));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(m_Callback.Statuses().back(), c.nStatus);
  }
}

TEST_F(DispatcherTest, UnregisteredIdRefusesEveryOperationAndPostsNothing) {
  CGUIDList list;
  list.AddTail(kGuid);
  bool bProcessing = false;
  CWaypointArchiveDetails details;
  EXPECT_EQ(m_Dispatcher.SaveAllWaypoints(3, &m_Callback), E_WIQ_ARCHIVE_NOT_REGISTERED);
  EXPECT_EQ(m_Dispatcher.LoadAllRoutes(3, &m_Callback, &list), E_WIQ_ARCHIVE_NOT_REGISTERED);
  EXPECT_EQ(m_Dispatcher.DeleteRoute(3, kGuid, &m_Callback), E_WIQ_ARCHIVE_NOT_REGISTERED);
  EXPECT_EQ(m_Dispatcher.Reserved1(3, &m_Callback, &list), E_WIQ_ARCHIVE_NOT_REGISTERED);
  EXPECT_EQ(m_Dispatcher.IsProcessing(3, &bProcessing), E_WIQ_ARCHIVE_NOT_REGISTERED);
  EXPECT_EQ(m_Dispatcher.GetArchiveDetails(3, &details), E_WIQ_ARCHIVE_NOT_REGISTERED);
  EXPECT_EQ(m_Dispatcher.Reserved2(3), E_WIQ_ARCHIVE_NOT_REGISTERED);
  EXPECT_EQ(m_Dispatcher.CancelProcessing(3), E_WIQ_ARCHIVE_NOT_REGISTERED);
  EXPECT_FALSE(m_Dispatcher.IsBusy());
  EXPECT_EQ(list.GetCount(), 1u);  // a refused post leaves the caller's list alone
  EXPECT_TRUE(m_Archive.Calls().empty());
  EXPECT_TRUE(m_Callback.Statuses().empty());
}

TEST_F(DispatcherTest, RegistrationKeepsTheFirstArchiveAndUnregisterRemoves) {
  CFakeArchive other;
  EXPECT_EQ(m_Dispatcher.RegisterArchive(kId, &other), S_WIQ_OK);
  EXPECT_EQ(m_Dispatcher.FindArchive(kId), &m_Archive);
  EXPECT_EQ(m_Dispatcher.RegisterArchive(7, nullptr), E_WIQ_INVALIDARG);
  EXPECT_EQ(m_Dispatcher.FindArchive(7), nullptr);
  EXPECT_EQ(m_Dispatcher.UnregisterArchive(kId), S_WIQ_OK);
  EXPECT_EQ(m_Dispatcher.FindArchive(kId), nullptr);
  EXPECT_EQ(m_Dispatcher.SaveAllRoutes(kId, &m_Callback), E_WIQ_ARCHIVE_NOT_REGISTERED);
  EXPECT_EQ(m_Dispatcher.UnregisterArchive(kId), S_WIQ_OK);  // twice is harmless
  EXPECT_EQ(m_Dispatcher.RegisterArchive(kId, &other), S_WIQ_OK);
  EXPECT_EQ(m_Dispatcher.FindArchive(kId), &other);
}

TEST_F(DispatcherTest, ListIsEmptiedAsThePostReturns) {
  m_Archive.CloseGate();
  CGUIDList list;
  list.AddTail(kGuid);
  list.AddTail(kGuid);
  ASSERT_EQ(m_Dispatcher.LoadAllWaypoints(kId, &m_Callback, &list), S_WIQ_OK);
  EXPECT_EQ(list.GetCount(), 0u);
  m_Archive.OpenGate();
  ASSERT_TRUE(Idle());
}

TEST_F(DispatcherTest, Reserved1IsPostedWithoutCompletion) {
  CGUIDList list;
  list.AddTail(kGuid);
  EXPECT_EQ(m_Dispatcher.Reserved1(kId, &m_Callback, &list), S_WIQ_OK);
  EXPECT_EQ(list.GetCount(), 0u);
  ASSERT_TRUE(Idle());
  ASSERT_EQ(m_Archive.Calls().size(), 1u);
  EXPECT_EQ(m_Archive.Calls()[0].op, "Reserved1");
  EXPECT_TRUE(m_Callback.Statuses().empty());
  EXPECT_FALSE(m_Dispatcher.IsBusy());
  // The next request is accepted: the busy flag was cleared without a report.
  EXPECT_EQ(m_Dispatcher.SaveAllRoutes(kId, &m_Callback), S_WIQ_OK);
  ASSERT_TRUE(m_Callback.WaitForCompletions(1));
}

TEST_F(DispatcherTest, DirectOperationsRunOnTheCallerBesideARunningRequest) {
  m_Archive.CloseGate();
  ASSERT_EQ(m_Dispatcher.SaveAllWaypoints(kId, &m_Callback), S_WIQ_OK);
  ASSERT_TRUE(m_Archive.WaitForEntries(1));

  bool bProcessing = false;
  EXPECT_EQ(m_Dispatcher.IsProcessing(kId, &bProcessing), S_WIQ_OK);
  EXPECT_TRUE(bProcessing);  // the archive's own flag
  EXPECT_EQ(m_Dispatcher.CancelProcessing(kId), S_WIQ_OK);
  EXPECT_EQ(m_Dispatcher.IsProcessing(kId, &bProcessing), S_WIQ_OK);
  EXPECT_FALSE(bProcessing);
  EXPECT_TRUE(m_Dispatcher.IsBusy());  // the dispatcher's request still runs
  CWaypointArchiveDetails details;
  EXPECT_EQ(m_Dispatcher.GetArchiveDetails(kId, &details), S_WIQ_OK);
  EXPECT_EQ(details.GetWaypointCount(), 42);
  EXPECT_EQ(m_Dispatcher.Reserved2(kId), E_WIQ_NOT_IMPLEMENTED);
  m_Archive.m_DirectResult = E_WIQ_FAIL;
  EXPECT_EQ(m_Dispatcher.GetArchiveDetails(kId, &details), E_WIQ_FAIL);

  for (const CFakeArchive::CALL_T& call : m_Archive.Calls()) {
    if (call.op != "SaveAllWaypoints") {
      EXPECT_EQ(call.thread, std::this_thread::get_id());
    }
  }
  m_Archive.OpenGate();
  ASSERT_TRUE(Idle());
  EXPECT_EQ(m_Callback.Statuses(), std::vector<int>{ARCHIVE_STATUS_DONE});
}

TEST_F(DispatcherTest, PostWhileBusyIsRefusedAndTheMailboxKept) {
  m_Archive.CloseGate();
  ASSERT_EQ(m_Dispatcher.SaveGroup(kId, kGuid, &m_Callback), S_WIQ_OK);
  // Refused while the first is pending or running; none of these may change
  // the identity or the list of the request in the mailbox.
  CGUIDList list;
  list.AddTail(kGuid);
  CRecordingCallback other;
  EXPECT_EQ(m_Dispatcher.SaveRoute(kId, WiqGUID(9, 9, 9, 9), &other), E_WIQ_ARCHIVE_BUSY);
  ASSERT_TRUE(m_Archive.WaitForEntries(1));
  EXPECT_EQ(m_Dispatcher.LoadAllWaypoints(kId, &other, &list), E_WIQ_ARCHIVE_BUSY);
  EXPECT_EQ(list.GetCount(), 1u);
  EXPECT_TRUE(m_Dispatcher.IsBusy());
  m_Archive.OpenGate();
  ASSERT_TRUE(Idle());
  std::vector<CFakeArchive::CALL_T> calls = m_Archive.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "SaveGroup");
  EXPECT_TRUE(calls[0].guid == kGuid);
  EXPECT_TRUE(other.Statuses().empty());
  EXPECT_EQ(m_Callback.Statuses(), std::vector<int>{ARCHIVE_STATUS_DONE});
  // Once idle, the next post is accepted.
  EXPECT_EQ(m_Dispatcher.SaveRoute(kId, WiqGUID(9, 9, 9, 9), &other), S_WIQ_OK);
  ASSERT_TRUE(other.WaitForCompletions(1));
  ASSERT_TRUE(Idle());  // the worker is done with `other`
}

TEST_F(DispatcherTest, PostFromInsideOnCompleteIsRefused) {
  std::atomic<WIQRESULT> nInner{S_WIQ_OK};
  m_Callback.m_OnComplete = [&](int) { nInner = m_Dispatcher.SaveAllRoutes(kId, &m_Callback); };
  ASSERT_EQ(m_Dispatcher.SaveAllWaypoints(kId, &m_Callback), S_WIQ_OK);
  ASSERT_TRUE(m_Callback.WaitForCompletions(1));
  ASSERT_TRUE(Idle());
  EXPECT_EQ(nInner.load(), E_WIQ_ARCHIVE_BUSY);
  EXPECT_EQ(m_Archive.Calls().size(), 1u);
}

TEST_F(DispatcherTest, IdentityOfARequestWithoutOneStaysFromTheLastRequest) {
  ASSERT_EQ(m_Dispatcher.DeleteGroup(kId, kGuid, &m_Callback), S_WIQ_OK);
  ASSERT_TRUE(Idle());
  ASSERT_EQ(m_Dispatcher.LoadRoute(kId, WiqGUID(1, 2, 3, 4), &m_Callback), S_WIQ_OK);
  ASSERT_TRUE(Idle());
  std::vector<CFakeArchive::CALL_T> calls = m_Archive.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].guid == WiqGUID(1, 2, 3, 4));
}

// Many threads post at once: exactly one request is accepted per idle
// period, every accepted request completes once, and none is clobbered.
TEST_F(DispatcherTest, ConcurrentPostsAcceptOneRequestAtATime) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 200;
  std::atomic<int> nAccepted{0};
  std::atomic<int> nBusy{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        WIQRESULT r =
            m_Dispatcher.SaveRoute(kId, WiqGUID(1, 1, (uint16_t)t, (uint16_t)i), &m_Callback);
        if (r == S_WIQ_OK)
          ++nAccepted;
        else if (r == E_WIQ_ARCHIVE_BUSY)
          ++nBusy;
        else
          ADD_FAILURE() << std::hex << r;
        std::this_thread::yield();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(Idle());
  ASSERT_TRUE(m_Callback.WaitForCompletions((size_t)nAccepted.load()));
  EXPECT_EQ(nAccepted + nBusy, kThreads * kRounds);
  EXPECT_GT(nAccepted.load(), 0);
  std::vector<CFakeArchive::CALL_T> calls = m_Archive.Calls();
  EXPECT_EQ(calls.size(), (size_t)nAccepted.load());
  EXPECT_EQ(m_Callback.Statuses().size(), (size_t)nAccepted.load());
}

TEST(DispatcherShutdown, DestructorFinishesTheRunningRequestThenJoins) {
  CFakeArchive archive;
  CRecordingCallback callback;
  archive.CloseGate();
  auto* pDispatcher = new CWaypointArchive;
  pDispatcher->RegisterArchive(kId, &archive);
  ASSERT_EQ(pDispatcher->LoadAllRoutes(kId, &callback, nullptr), S_WIQ_OK);
  ASSERT_TRUE(archive.WaitForEntries(1));
  std::atomic<bool> bDestroyed{false};
  std::thread destroyer([&] {
    delete pDispatcher;
    bDestroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bDestroyed.load());  // waits for the running request
  archive.OpenGate();
  destroyer.join();
  EXPECT_EQ(callback.Statuses(), std::vector<int>{ARCHIVE_STATUS_LOADED});
}

TEST(DispatcherShutdown, IdleDispatcherIsDestroyedAtOnce) {
  for (int i = 0; i < 20; ++i) {
    CWaypointArchive dispatcher;
    CFakeArchive archive;
    dispatcher.RegisterArchive(kId, &archive);
  }
}

TEST(DispatcherGlobal, GetWaypointArchiveIsOneInstance) {
  EXPECT_NE(GetWaypointArchive(), nullptr);
  EXPECT_EQ(GetWaypointArchive(), GetWaypointArchive());
}

}  // namespace
