// Proxies and sets over the real store with several threads at once (CTest
// label "concurrency": also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "DataBase.h"
#include "DataBaseService.h"
#include "FakeWaypointSource.h"
#include "LocalWaypointSource.h"
#include "ProxyTestHelpers.h"
#include "WaypointProxy.h"
#include "WaypointRouteProxy.h"
#include "WaypointSet.h"

namespace {

struct CProgramServicesAside {
  CProgramServicesAside() {
    SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, nullptr);
    SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, nullptr);
  }
  ~CProgramServicesAside() {
    RegisterLocalWaypointService();
    RegisterDataBaseService();
  }
};

DB_ENVIRONMENT_T QuietEnvironment() {
  DB_ENVIRONMENT_T environment = GetDefaultDBEnvironment();
  environment.bStartTask = 0;
  return environment;
}

// Checks what a set shows each time the store's task tells it of a change:
// the callback runs inside the set's lock and reads the window.
class CWindowChecker : public IWaypointItemSetCallback {
 public:
  CWindowChecker(CWaypointSet* pSet, uint32_t nWindow) : m_pSet(pSet), m_nWindow(nWindow) {}
  void OnSetChanged(int nCode) override {
    if (nCode != 0) return;
    ++m_nNotifications;
    if (m_pSet->GetRow() >= m_nWindow) ++m_nBad;
    CWaypoint* p = nullptr;
    uint32_t n = 0;
    for (WIQRESULT r = m_pSet->GetFirstWaypoint(&p); r == S_WIQ_OK; r = m_pSet->GetNextWaypoint(&p))
      ++n;
    if (n > m_nWindow) ++m_nBad;
  }
  CWaypointSet* m_pSet;
  uint32_t m_nWindow;
  std::atomic<int> m_nNotifications{0};
  std::atomic<int> m_nBad{0};
};

TEST(ProxyStoreConcurrency, ClientsChangeTheStoreWhileSetsFollowItOnItsTask) {
  CProgramServicesAside aside;
  CDataBase dataBase(QuietEnvironment());
  CDataBaseBinder dbBinder(&dataBase);
  CLocalWaypointSource store(&dataBase);
  CSourceBinder binder(&store);
  CWaypointProxy proxy;
  CWaypointRouteProxy routes;
  const uint32_t kWindow = 7;
  CWaypointSet set(SORT_BY_NAME, (int)kWindow, nullptr, &proxy);
  CWindowChecker checker(&set, kWindow);
  set.SetCallback(&checker);
  ASSERT_EQ(S_WIQ_OK, set.Refresh());

  std::atomic<bool> bStop{false};
  std::vector<std::thread> writers;
  for (uint16_t t = 0; t < 3; ++t) {
    writers.emplace_back([&, t] {
      // Each writer its own identities and names; add, check out and in,
      // delete, through the proxy (its own client id) and the store.
      for (int i = 0; i < 150; ++i) {
        const uint16_t n = (uint16_t)(t * 100 + i % 40 + 1);
        CWaypoint w = NamedWaypoint(n, ("T" + std::to_string(n)).c_str());
        if (proxy.AddWaypoint(w) != S_WIQ_OK) {
          CWaypoint out;
          if (proxy.CheckOutWaypoint(TestId(n), &out, 0) == S_WIQ_OK) {
            out.SetComment("again");
            proxy.CheckInWaypoint(out, 0);
          }
          store.DeleteWaypoint(TestId(n));
        }
      }
    });
  }
  // Listeners and sets come and go meanwhile.
  std::thread churn([&] {
    CRecordingListener listener;
    while (!bStop.load()) {
      routes.RegisterRouteCallback(&listener);
      CWaypointSet other(SORT_BY_NAME, 3, nullptr, &proxy);
      other.Refresh();
      routes.UnregisterRouteCallback(&listener);
    }
  });
  // The client moves through its set.
  std::thread client([&] {
    while (!bStop.load()) {
      set.MoveNext();
      set.MoveNext();
      set.MovePrevious();
      CWaypoint* p = nullptr;
      set.GetCurrentWaypoint(&p, nullptr, nullptr, nullptr);
    }
  });
  for (std::thread& w : writers) w.join();
  ASSERT_TRUE(store.WaitForDelivery(10000));
  bStop = true;
  churn.join();
  client.join();
  set.ClearCallback();

  EXPECT_GT(checker.m_nNotifications.load(), 0);
  EXPECT_EQ(0, checker.m_nBad.load());
  int32_t nStored = 0;
  ASSERT_EQ(S_WIQ_OK, store.GetWaypointCount(&nStored));
  EXPECT_EQ((uint32_t)nStored, set.GetCount());
}

TEST(ProxyStoreConcurrency, TheStoreComesAndGoesWhileItsTaskDelivers) {
  CProgramServicesAside aside;
  CDataBase dataBase(QuietEnvironment());
  CDataBaseBinder dbBinder(&dataBase);
  CLocalWaypointSource store(&dataBase);
  CWaypointProxy proxy;
  CWaypointSet set(SORT_BY_NAME, 5, nullptr, &proxy);
  set.Refresh();
  // A fixed amount of writing, with bindings coming and going all along.
  std::atomic<bool> bDone{false};
  std::thread writer([&] {
    for (uint16_t i = 0; i < 300; ++i) {
      const uint16_t n = (uint16_t)(i % 30 + 1);
      CWaypoint w = NamedWaypoint(n, ("W" + std::to_string(n)).c_str());
      if (store.AddWaypoint(w) != S_WIQ_OK) store.DeleteWaypoint(TestId(n));
    }
    bDone = true;
  });
  for (int i = 0; i < 20 || !bDone.load(); ++i) {
    CSourceBinder binder(&store);
    set.GetCount();
  }
  writer.join();
  ASSERT_TRUE(store.WaitForDelivery(10000));
  EXPECT_FALSE(proxy.IsConnected());
  EXPECT_EQ(0u, set.GetCount());
}

}  // namespace
