// Cross-thread behaviour of the proxies and the windowed sets (CTest label
// "concurrency": these are also run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DBItem.h"
#include "DataBase.h"
#include "DataBaseService.h"
#include "FakeWaypointSource.h"
#include "ProxyTestHelpers.h"
#include "WaypointProxy.h"
#include "WaypointRouteProxy.h"
#include "WaypointSet.h"

using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::MM_POSITION_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::POSITION_T;

namespace {

// Set once and waited for: the first call a group of listeners receives.
class CCallSeen {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_bSeen = true;
    m_Changed.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [this] { return m_bSeen; });
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_bSeen = false;
};

// Counts calls that arrive while it is not registered.
class CGuardedListener : public IWaypointItemChange {
 public:
  void OnItemChanged(const WiqGUID&, int32_t) override { Check(); }
  void OnListEvent(int32_t) override { Check(); }
  std::atomic<bool> m_bRegistered{false};
  std::atomic<int> m_nCalls{0};
  std::atomic<int> m_nStrayCalls{0};
  CCallSeen* m_pSeen = nullptr;

 private:
  void Check() {
    ++m_nCalls;
    if (!m_bRegistered.load()) ++m_nStrayCalls;
    if (m_pSeen) m_pSeen->Set();
  }
};

TEST(ProxyConcurrency, ARelayNeverCallsAListenerThatHasUnregistered) {
  CFakeWaypointSource source;
  CSourceBinder binder(&source);
  CWaypointRouteProxy proxy;
  std::atomic<bool> bStop{false};
  std::thread changer([&] {
    CWaypointRoute route(false);
    for (uint16_t i = 0; !bStop.load(); ++i) {
      route.SetGUID(TestId((uint16_t)(i % 50 + 1)));
      if (source.AddRoute(route) != S_WIQ_OK) source.DeleteRoute(route.GetGUID());
    }
  });
  CCallSeen seen;
  CGuardedListener listeners[4];
  for (CGuardedListener& l : listeners) l.m_pSeen = &seen;
  // Registrations come and go while the changer runs. After the short rounds
  // a round stays registered until a call has arrived, so that a loaded
  // machine, where the changer may not have run yet, still sees deliveries.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool bSeen = false;
  for (int round = 0; round < 2000 || (!bSeen && std::chrono::steady_clock::now() < deadline);
       ++round) {
    CGuardedListener& l = listeners[round % 4];
    l.m_bRegistered = true;
    if (round % 2 == 0)
      proxy.RegisterListener(&l);
    else
      proxy.RegisterRouteCallback(&l);
    if (round < 2000)
      std::this_thread::yield();
    else
      bSeen = seen.WaitFor(std::chrono::milliseconds(100));
    if (round % 2 == 0)
      proxy.UnregisterListener(&l);
    else
      proxy.UnregisterRouteCallback(&l);
    l.m_bRegistered = false;
  }
  bStop = true;
  changer.join();
  int nCalls = 0;
  for (CGuardedListener& l : listeners) {
    EXPECT_EQ(0, l.m_nStrayCalls.load());
    nCalls += l.m_nCalls.load();
  }
  EXPECT_GT(nCalls, 0);
}

// Lets the program's data base go for the test's own, and binds it again
// afterwards.
struct CProgramDataBaseAside {
  CProgramDataBaseAside() { SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, nullptr); }
  ~CProgramDataBaseAside() { RegisterDataBaseService(); }
};

DB_ENVIRONMENT_T QuietEnvironment() {
  DB_ENVIRONMENT_T environment = GetDefaultDBEnvironment();
  environment.bStartTask = 0;
  return environment;
}

TEST(ProxyConcurrency, PositionsWrittenByOneThreadAreNeverTornForAnother) {
  CProgramDataBaseAside aside;
  CDataBase dataBase(QuietEnvironment());
  CDataBaseBinder dbBinder(&dataBase);
  CFakeWaypointSource source;
  CSourceBinder binder(&source);
  CWaypointProxy proxy;
  ASSERT_TRUE(proxy.IsDataBaseConnected());

  std::atomic<bool> bStop{false};
  // The writer keeps both halves of every pair equal.
  std::thread writer([&] {
    CDBTransportData gps;
    for (int32_t k = 1; k <= 5000; ++k) {
      MM_POSITION_T mm;
      mm.SetDBIndex(DATABASE::DB_MM_POSITION);
      mm.SetValue(MM_POSITION_STRUCT_T{k, k});
      mm.SetTransportData(gps);
      dataBase.SetItem(&mm, 0);
      POSITION_T position;
      position.SetDBIndex(DATABASE::DB_POSITION);
      position.SetValue(PACKED_POSITION_STRUCT_T{k % 900000000, k % 900000000});
      position.SetTransportData(gps);
      dataBase.SetItem(&position, 0);
      if (k % 64 == 0) dataBase.RemoveSourceItem(DATABASE::DB_MM_POSITION, gps);
    }
    bStop = true;
  });
  // Sets come and go while the positions are handed to them.
  std::thread sets([&] {
    while (!bStop.load()) {
      CWaypointSet set(SORT_BY_NAME, 3, nullptr, &proxy);
      MM_POSITION_STRUCT_T mm;
      if (set.GetReferencePosition(&mm) == S_WIQ_OK) {
        EXPECT_EQ(mm.y, mm.x);
      }
    }
  });
  CWaypointSet set(SORT_BY_NAME, 3, nullptr, &proxy);
  int nTorn = 0, nSeen = 0;
  // Reads while the writer writes, and once after it (its last value stays).
  for (bool bLast = false; !bLast;) {
    bLast = bStop.load();
    MM_POSITION_STRUCT_T mm;
    if (proxy.GetMMPosition(&mm) == S_WIQ_OK) {
      ++nSeen;
      if (mm.y != mm.x) ++nTorn;
    }
    PACKED_POSITION_STRUCT_T position;
    if (proxy.GetPosition(&position) == S_WIQ_OK && position.latitude != position.longitude)
      ++nTorn;
    if (set.GetReferencePosition(&mm) == S_WIQ_OK && mm.y != mm.x) ++nTorn;
  }
  writer.join();
  sets.join();
  EXPECT_EQ(0, nTorn);
  EXPECT_GT(nSeen, 0);
}

TEST(ProxyConcurrency, ASetReFetchingOnAnotherThreadIsSafeForTheClientsMoves) {
  CFakeWaypointSource source;
  CSourceBinder binder(&source);
  CWaypointProxy proxy;
  for (uint16_t n = 1; n <= 20; ++n) {
    CWaypoint w = NamedWaypoint(n, ("W" + std::to_string(100 + n)).c_str());
    proxy.AddWaypoint(w);
  }
  const int kWindow = 5;
  CWaypointSet set(SORT_BY_NAME, kWindow, nullptr, &proxy);
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  std::atomic<bool> bStop{false};
  // Changes on another thread: each makes the set fetch again there.
  std::thread changer([&] {
    for (uint16_t i = 0; !bStop.load(); ++i) {
      const uint16_t n = (uint16_t)(21 + i % 10);
      CWaypoint w = NamedWaypoint(n, ("W" + std::to_string(100 + n)).c_str());
      if (proxy.AddWaypoint(w) != S_WIQ_OK) proxy.DeleteWaypoint(TestId(n));
    }
  });
  int nBad = 0;
  for (int i = 0; i < 1000; ++i) {
    if (i % 3 == 0)
      set.MovePrevious();
    else
      set.MoveNext();
    if (set.GetRow() >= (uint32_t)kWindow) ++nBad;
    int nPass = 0;
    CWaypoint* p = nullptr;
    for (WIQRESULT r = set.GetFirstWaypoint(&p); r == S_WIQ_OK; r = set.GetNextWaypoint(&p)) {
      if (p->GetNameString()[0] != 'W') ++nBad;
      ++nPass;
    }
    if (nPass > kWindow) ++nBad;
    bool bHasRange = false;
    int32_t nRange = 0;
    uint16_t nBearing = 0;
    set.GetCurrentWaypoint(&p, &bHasRange, &nRange, &nBearing);
  }
  bStop = true;
  changer.join();
  EXPECT_EQ(0, nBad);
}

// A callback that is slow on the source's task: it notes when it has begun
// and when it has returned.
class CSlowCallback : public IWaypointItemSetCallback {
 public:
  void OnSetChanged(int nCode) override {
    if (nCode != SET_CHANGED_CONTENT) return;
    m_bInside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    m_bInside = false;
    m_bReturned = true;
  }
  std::atomic<bool> m_bInside{false};
  std::atomic<bool> m_bReturned{false};
};

// Clearing the callback waits for a change notification running on the
// source's task, so that the client may then destroy its callback object.
TEST(ProxyConcurrency, ClearingTheCallbackWaitsForANotificationOnTheSourcesTask) {
  CFakeWaypointSource source;
  CSourceBinder binder(&source);
  CWaypointProxy proxy;
  CWaypoint w = NamedWaypoint(1, "Alpha");
  ASSERT_EQ(S_WIQ_OK, proxy.AddWaypoint(w));
  CWaypointSet set(SORT_BY_NAME, 3, nullptr, &proxy);
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  std::unique_ptr<CSlowCallback> pCallback(new CSlowCallback);
  set.SetCallback(pCallback.get());
  // As the source's task does: the item change reaches the set there.
  std::thread task([&] { set.OnItemChanged(TestId(1), ITEM_MODIFIED); });
  while (!pCallback->m_bInside.load()) std::this_thread::yield();
  set.ClearCallback();
  EXPECT_FALSE(pCallback->m_bInside.load());
  EXPECT_TRUE(pCallback->m_bReturned.load());
  task.join();
}

TEST(ProxyConcurrency, BindingAndUnbindingWhileListCallsRun) {
  CFakeWaypointSource source;
  CWaypointProxy proxy;
  CWaypointSet set(SORT_BY_NAME, 5, nullptr, &proxy);
  set.Refresh();
  std::atomic<bool> bStop{false};
  std::atomic<int> nUnexpected{0};
  std::thread caller([&] {
    CWaypoint w = NamedWaypoint(1, "Alpha");
    CWaypoint out;
    while (!bStop.load()) {
      WIQRESULT r = proxy.AddWaypoint(w);
      if (r != S_WIQ_OK && r != E_WIQ_ITEM_EXISTS && r != E_WIQ_FAIL) ++nUnexpected;
      r = proxy.CheckOutWaypoint(TestId(1), &out, 0);
      if (r == S_WIQ_OK) {
        r = proxy.CheckInWaypoint(out, 0);
        // A rebinding in between gives the proxy a new client id.
        if (r != S_WIQ_OK && r != E_WIQ_FAIL && r != E_WIQ_WRONG_CHECKOUT_KEY) ++nUnexpected;
        if (r != S_WIQ_OK) source.UnlockWaypoint(TestId(1));
      }
      set.GetCount();
    }
  });
  for (int i = 0; i < 500; ++i) {
    CSourceBinder binder(&source);
    EXPECT_TRUE(proxy.IsConnected());
  }
  bStop = true;
  caller.join();
  EXPECT_FALSE(proxy.IsConnected());
  EXPECT_EQ(0, nUnexpected.load());
  EXPECT_EQ(0u, source.ListenerCount(CFakeWaypointSource::WAYPOINTS));
}

}  // namespace
