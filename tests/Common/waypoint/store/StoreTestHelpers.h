// Shared pieces of the store's tests: a store over a data base of its own
// (no one-second task), a listener that records what it hears, and item
// builders with identities in a known order.
#ifndef WIQ_TESTS_STORE_TEST_HELPERS_H
#define WIQ_TESTS_STORE_TEST_HELPERS_H

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DataBase.h"
#include "GUIDList.h"
#include "ItemList.h"
#include "LocalWaypointSource.h"
#include "OSS.h"
#include "SortedItems.h"
#include "Waypoint.h"
#include "WaypointGroup.h"
#include "WaypointRoute.h"
#include "WaypointSortParameters.h"
#include "WaypointTestHelpers.h"

// One heard notification: an item change or a list event of a list.
struct HEARD_T {
  int nList;      // LIST_KIND_* of the listener
  bool bEvent;    // list event
  int32_t nCode;  // change code or event
  WiqGUID guid;
  bool operator==(const HEARD_T& o) const {
    return nList == o.nList && bEvent == o.bEvent && nCode == o.nCode && guid == o.guid;
  }
};

inline void PrintTo(const HEARD_T& h, std::ostream* os) {
  *os << "{list " << h.nList << (h.bEvent ? " event " : " change ") << h.nCode << " ";
  PrintTo(h.guid, os);
  *os << "}";
}

// Records into a log it may share with other recorders, so that the order
// across lists shows.
class CRecorder : public IWaypointItemChange {
 public:
  explicit CRecorder(int nList, std::vector<HEARD_T>* pLog = nullptr, std::mutex* pMutex = nullptr)
      : m_nList(nList), m_pLog(pLog ? pLog : &m_OwnLog), m_pMutex(pMutex ? pMutex : &m_OwnMutex) {}
  void OnItemChanged(const WiqGUID& item, int32_t nChange) override {
    std::lock_guard<std::mutex> lock(*m_pMutex);
    m_Threads.insert(std::this_thread::get_id());
    m_pLog->push_back(HEARD_T{m_nList, false, nChange, item});
  }
  void OnListEvent(int32_t nEvent) override {
    std::lock_guard<std::mutex> lock(*m_pMutex);
    m_pLog->push_back(HEARD_T{m_nList, true, nEvent, WiqGUID()});
  }
  std::vector<HEARD_T> Heard() {
    std::lock_guard<std::mutex> lock(*m_pMutex);
    return *m_pLog;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(*m_pMutex);
    m_pLog->clear();
  }
  // Item changes only, without list events.
  std::vector<HEARD_T> Changes() {
    std::vector<HEARD_T> out;
    for (const HEARD_T& h : Heard())
      if (!h.bEvent) out.push_back(h);
    return out;
  }
  // The threads the listener was called on.
  std::set<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(*m_pMutex);
    return m_Threads;
  }

 private:
  int m_nList;
  std::vector<HEARD_T> m_OwnLog;
  std::mutex m_OwnMutex;
  std::vector<HEARD_T>* m_pLog;
  std::mutex* m_pMutex;
  std::set<std::thread::id> m_Threads;
};

inline DB_ENVIRONMENT_T QuietDBEnvironment() {
  DB_ENVIRONMENT_T environment = GetDefaultDBEnvironment();
  environment.bStartTask = 0;
  return environment;
}

inline CWaypoint MakeWaypoint(uint16_t n, const std::string& name, int32_t lat = 0,
                              int32_t lon = 0) {
  CWaypoint w;
  w.SetGUID(Id(n));
  w.SetName(name.c_str());
  w.SetLatLong(lat, lon);
  w.SetDate(1);  // not stamped
  return w;
}

inline CWaypointRoute MakeRoute(uint16_t n, const std::string& name,
                                const std::vector<uint16_t>& points, bool bActive = false) {
  CWaypointRoute r;
  r.SetGUID(Id(n));
  r.SetName(name.c_str());
  for (uint16_t p : points) r.AddWaypoint(Id(p));
  if (bActive) r.SetActive();
  return r;
}

inline CWaypointGroup MakeGroup(uint16_t n, const std::string& name,
                                const std::vector<uint16_t>& members) {
  CWaypointGroup g;
  g.SetGUID(Id(n));
  g.SetName(name.c_str());
  for (uint16_t m : members) g.AddWaypoint(Id(m));
  return g;
}

inline std::vector<WiqGUID> ToVector(CGUIDList& list) {
  std::vector<WiqGUID> out;
  WiqGUID g;
  for (WIQRESULT r = list.GetFirst(&g); r == S_WIQ_OK; r = list.GetNext(&g)) out.push_back(g);
  return out;
}

inline std::vector<WiqGUID> Ids(const std::vector<uint16_t>& ns) {
  std::vector<WiqGUID> out;
  for (uint16_t n : ns) out.push_back(Id(n));
  return out;
}

class StoreFixture : public ::testing::Test {
 protected:
  StoreFixture() : m_DataBase(QuietDBEnvironment()) {
    m_pStore.reset(new CLocalWaypointSource(&m_DataBase));
  }
  ~StoreFixture() override { m_pStore.reset(); }

  void Flush() { ASSERT_TRUE(m_pStore->WaitForDelivery(5000)); }

  void AddWaypoints(uint16_t nFirst, uint16_t nCount) {
    for (uint16_t i = 0; i < nCount; ++i) {
      CWaypoint w = MakeWaypoint(nFirst + i, "WP" + std::to_string(nFirst + i));
      ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(w));
    }
  }
  CWaypoint Stored(uint16_t n) {
    CWaypoint w;
    EXPECT_EQ(S_WIQ_OK, m_pStore->GetWaypoint(Id(n), &w));
    return w;
  }
  std::vector<WiqGUID> RoutesOf(uint16_t n) {
    CWaypoint w = Stored(n);
    return std::vector<WiqGUID>(w.GetRouteSet().begin(), w.GetRouteSet().end());
  }
  std::vector<WiqGUID> GroupsOf(uint16_t n) {
    CWaypoint w = Stored(n);
    return std::vector<WiqGUID>(w.GetGroupSet().begin(), w.GetGroupSet().end());
  }
  int32_t WaypointCount() {
    int32_t n = -1;
    m_pStore->GetWaypointCount(&n);
    return n;
  }
  int32_t RouteCount() {
    int32_t n = -1;
    m_pStore->GetRouteCount(&n);
    return n;
  }
  int32_t GroupCount() {
    int32_t n = -1;
    m_pStore->GetGroupCount(&n);
    return n;
  }

  CDataBase m_DataBase;
  std::unique_ptr<CLocalWaypointSource> m_pStore;
};

using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;

#endif
