// Several threads adding, checking in and deleting while listeners read the
// store from their notifications. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StoreTestHelpers.h"

namespace {

// Reads the changed item and a page on every notification, and counts.
class CBusyListener : public IWaypointItemChange {
 public:
  explicit CBusyListener(CLocalWaypointSource* pStore) : m_pStore(pStore) {}
  void OnItemChanged(const WiqGUID& item, int32_t nChange) override {
    (void)nChange;
    ++m_nChanges;
    CWaypoint w;
    m_pStore->GetWaypoint(item, &w);
    CWaypointSortParameters p;
    p.SetCount(20);
    CGUIDList page;
    m_pStore->GetSortedWaypoints(&p, &page);
  }
  void OnListEvent(int32_t nEvent) override {
    if (nEvent == LIST_BEGIN_UPDATE) ++m_nBegins;
    if (nEvent == LIST_END_UPDATE) ++m_nEnds;
  }
  CLocalWaypointSource* m_pStore;
  std::atomic<int> m_nChanges{0};
  std::atomic<int> m_nBegins{0};
  std::atomic<int> m_nEnds{0};
};

class StoreConcurrencyTest : public StoreFixture {};

TEST_F(StoreConcurrencyTest, ThreadsChangeTheStoreWhileListenersReadIt) {
  CBusyListener waypoints(m_pStore.get()), routes(m_pStore.get());
  m_pStore->RegisterWaypointCallback(&waypoints);
  m_pStore->RegisterRouteCallback(&routes);
  constexpr int kThreads = 4;
  constexpr int kRounds = 60;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      const uint32_t key = m_pStore->NewClientId();
      for (int i = 0; i < kRounds; ++i) {
        const uint16_t a = (uint16_t)(1 + t * 1000 + i * 2), b = (uint16_t)(a + 1);
        CWaypoint wa = MakeWaypoint(a, "T" + std::to_string(a));
        CWaypoint wb = MakeWaypoint(b, "T" + std::to_string(b));
        ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(wa));
        ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(wb));
        CWaypointRoute r = MakeRoute((uint16_t)(a + 20000), "R" + std::to_string(a), {a, b});
        ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
        CWaypoint edit;
        ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(a), &edit, key));
        edit.SetLatLong(i * 1000, t * 1000);
        ASSERT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(edit, key));
        ASSERT_EQ(E_WIQ_ITEM_IN_USE, m_pStore->DeleteWaypoint(Id(b)));
        ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteRoute(Id((uint16_t)(a + 20000))));
        ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteWaypoint(Id(b)));
        if (i % 2 == 0) {
          ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteWaypoint(Id(a)));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  Flush();
  EXPECT_EQ(kThreads * kRounds / 2, WaypointCount());
  EXPECT_EQ(0, RouteCount());
  // Every route add and delete was one batch, heard whole.
  EXPECT_EQ(routes.m_nBegins.load(), routes.m_nEnds.load());
  // Added, touched by its waypoint's check-in, deleted.
  EXPECT_EQ(3 * kThreads * kRounds, routes.m_nChanges.load());
  m_pStore->UnregisterWaypointCallback(&waypoints);
  m_pStore->UnregisterRouteCallback(&routes);
}

// Once unregistration has returned, a listener is never called again, even
// while another thread keeps changing the store.
class CGuardedListener : public IWaypointItemChange {
 public:
  void OnItemChanged(const WiqGUID& item, int32_t nChange) override {
    (void)item;
    (void)nChange;
    EXPECT_FALSE(m_bGone.load());
    OSS_Delay(0);
  }
  std::atomic<bool> m_bGone{false};
};

TEST_F(StoreConcurrencyTest, NoCallAfterUnregistrationReturned) {
  std::atomic<bool> bStop{false};
  std::thread writer([&] {
    uint16_t n = 1;
    while (!bStop.load()) {
      CWaypoint w = MakeWaypoint(n, "W" + std::to_string(n));
      m_pStore->AddWaypoint(w);
      m_pStore->DeleteWaypoint(Id(n));
      n = (uint16_t)(n % 30000 + 1);
    }
  });
  for (int round = 0; round < 50; ++round) {
    CGuardedListener listener;
    m_pStore->RegisterWaypointCallback(&listener);
    OSS_Delay(1);
    m_pStore->UnregisterWaypointCallback(&listener);
    listener.m_bGone = true;
    OSS_Delay(1);
  }
  bStop = true;
  writer.join();
  Flush();
}

TEST_F(StoreConcurrencyTest, StoreDestroyedWithChangesStillQueued) {
  CBusyListener listener(m_pStore.get());
  m_pStore->RegisterWaypointCallback(&listener);
  AddWaypoints(1, 300);
  // The destructor stops the task before the lists and listener sets go.
  m_pStore.reset();
  SUCCEED();
}

}  // namespace
