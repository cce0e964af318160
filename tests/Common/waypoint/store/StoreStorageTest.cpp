// Write-back and load: every change becomes a record, loading rebuilds the
// store (memberships from routes and groups, the active route, the
// default-name counters), and what cannot be loaded is skipped and counted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "CFlashFileDriver.h"
#include "CFlobFilesystem.h"
#include "CFlobSerializer.h"
#include "FakeFlobStorage.h"
#include "StoreTestHelpers.h"
#include "WaypointNamer.h"

namespace {

// Writes items' records straight into a storage, as an earlier run would
// have left them.
class CRecordWriter : public CFlobSerializer {
 public:
  explicit CRecordWriter(IFlobStorageSystem* pStorage) : CFlobSerializer(10000) {
    m_pFlobStorageSystem = pStorage;
  }
};

// A storage that can be told to refuse writes or deletes.
class CFailingStorage : public CFakeFlobStorage {
 public:
  WIQRESULT WriteFlob(uint32_t nType, WiqGUID guid, const void* pData, uint32_t nLength) override {
    if (m_bFailWrites) return E_WIQ_FLOB_FULL;
    return CFakeFlobStorage::WriteFlob(nType, guid, pData, nLength);
  }
  WIQRESULT DeleteFlob(WiqGUID guid) override {
    if (m_bFailDeletes) return E_WIQ_FLASH_WRITE;
    return CFakeFlobStorage::DeleteFlob(guid);
  }
  bool m_bFailWrites = false;
  bool m_bFailDeletes = false;
};

class StoreStorageTest : public StoreFixture {
 protected:
  // A second store over the same data base, loading the storage.
  std::unique_ptr<CLocalWaypointSource> Reload() {
    std::unique_ptr<CLocalWaypointSource> pStore(new CLocalWaypointSource(&m_DataBase));
    EXPECT_EQ(S_WIQ_OK, pStore->LoadFromStorage(&m_Storage));
    return pStore;
  }
  size_t RecordsOfType(uint32_t nType) {
    size_t n = 0;
    for (auto& kv : m_Storage.m_Records) n += kv.second.nType == nType;
    return n;
  }
  template <class T>
  T ReadBack(uint16_t n) {
    T item;
    item.SetGUID(Id(n));
    auto it = m_Storage.m_Records.find(Id(n));
    EXPECT_NE(m_Storage.m_Records.end(), it);
    if (it == m_Storage.m_Records.end()) return item;
    CMemorySerialize in(it->second.data);
    EXPECT_EQ(S_WIQ_OK, item.Deserialize(&in));
    return item;
  }

  CFailingStorage m_Storage;
};

TEST_F(StoreStorageTest, EveryChangeIsWrittenBackAndEveryDeleteRemovesItsRecord) {
  // Before the storage is given nothing is written.
  AddWaypoints(1, 1);
  EXPECT_TRUE(m_Storage.m_Records.empty());
  ASSERT_EQ(S_WIQ_OK, m_pStore->LoadFromStorage(&m_Storage));
  EXPECT_EQ(1u, RecordsOfType(FLOB_TYPE_NAME_COUNTERS));  // created by the load
  AddWaypoints(2, 2);
  CWaypointRoute r = MakeRoute(10, "R", {2, 3});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  CWaypointGroup g = MakeGroup(20, "G", {3});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g));
  EXPECT_EQ(2u, RecordsOfType(FLOB_TYPE_WAYPOINT));
  EXPECT_EQ(1u, RecordsOfType(FLOB_TYPE_ROUTE));
  EXPECT_EQ(1u, RecordsOfType(FLOB_TYPE_GROUP));
  // The hooks' changes to the members are written back too.
  CWaypoint three = ReadBack<CWaypoint>(3);
  EXPECT_EQ(1u, three.GetRouteSet().count(Id(10)));
  EXPECT_EQ(1u, three.GetGroupSet().count(Id(20)));
  EXPECT_EQ(2u, ReadBack<CWaypointRoute>(10).GetWaypointCount());

  ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteRoute(Id(10)));
  EXPECT_EQ(0u, RecordsOfType(FLOB_TYPE_ROUTE));
  EXPECT_TRUE(ReadBack<CWaypoint>(3).GetRouteSet().empty());
  ASSERT_EQ(S_WIQ_OK, m_pStore->DeleteWaypoint(Id(2)));
  EXPECT_EQ(0u, m_Storage.m_Records.count(Id(2)));
  // Waypoint 1 was added before the storage: its delete finds no record.
  EXPECT_EQ(S_WIQ_OK, m_pStore->DeleteWaypoint(Id(1)));
}

TEST_F(StoreStorageTest, AStoreWrittenBackLoadsAgainWhole) {
  ASSERT_EQ(S_WIQ_OK, m_pStore->LoadFromStorage(&m_Storage));
  AddWaypoints(1, 4);
  CWaypointRoute r = MakeRoute(10, "Active", {1, 2, 1}, true);
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddRoute(r));
  CWaypointGroup g = MakeGroup(20, "G", {3, 4});
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddGroup(g));
  CWaypoint unnamed = MakeWaypoint(5, "");
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(unnamed));  // "Waypoint 1", counter 2
  const unsigned nWritesBefore = m_Storage.m_nWrites;

  std::unique_ptr<CLocalWaypointSource> pLoaded = Reload();
  EXPECT_EQ(nWritesBefore, m_Storage.m_nWrites);  // a clean load writes nothing
  const STORE_LOAD_REPORT_T report = pLoaded->GetLoadReport();
  EXPECT_EQ(5u, report.nWaypoints);
  EXPECT_EQ(1u, report.nRoutes);
  EXPECT_EQ(1u, report.nGroups);
  EXPECT_EQ(0u, report.nUnreadable + report.nRefused + report.nRewritten);
  CWaypoint one;
  ASSERT_EQ(S_WIQ_OK, pLoaded->GetWaypoint(Id(1), &one));
  EXPECT_EQ(1u, one.GetRouteSet().count(Id(10)));
  CWaypoint four;
  ASSERT_EQ(S_WIQ_OK, pLoaded->GetWaypoint(Id(4), &four));
  EXPECT_EQ(1u, four.GetGroupSet().count(Id(20)));
  WiqGUID active;
  ASSERT_TRUE(pLoaded->GetActiveRoute(&active));
  EXPECT_EQ(Id(10), active);
  CWaypoint next = MakeWaypoint(6, "");
  ASSERT_EQ(S_WIQ_OK, pLoaded->AddWaypoint(next));
  EXPECT_STREQ("Waypoint 2", next.GetNameString());  // numbering goes on
}

TEST_F(StoreStorageTest, LoadRebuildsMembershipsFromRoutesAndGroups) {
  CRecordWriter writer(&m_Storage);
  CWaypoint w = MakeWaypoint(1, "W");
  w.GetRouteSet().insert(Id(77));  // a route that is not stored
  ASSERT_EQ(S_WIQ_OK, w.Serialize(&writer));
  CWaypoint v = MakeWaypoint(2, "V");
  ASSERT_EQ(S_WIQ_OK, v.Serialize(&writer));
  CWaypointRoute r = MakeRoute(10, "R", {1, 3, 2});  // 3 is not stored
  ASSERT_EQ(S_WIQ_OK, r.Serialize(&writer));
  CWaypointGroup g = MakeGroup(20, "G", {1, 4});  // 4 is not stored
  ASSERT_EQ(S_WIQ_OK, g.Serialize(&writer));

  std::unique_ptr<CLocalWaypointSource> pLoaded = Reload();
  CWaypoint loaded;
  ASSERT_EQ(S_WIQ_OK, pLoaded->GetWaypoint(Id(1), &loaded));
  EXPECT_EQ(Ids({10}),
            std::vector<WiqGUID>(loaded.GetRouteSet().begin(), loaded.GetRouteSet().end()));
  EXPECT_EQ(Ids({20}),
            std::vector<WiqGUID>(loaded.GetGroupSet().begin(), loaded.GetGroupSet().end()));
  CWaypointRoute route;
  ASSERT_EQ(S_WIQ_OK, pLoaded->GetRoute(Id(10), &route));
  CGUIDList points;
  route.GetWaypoints(&points);
  EXPECT_EQ(Ids({1, 2}), ToVector(points));
  CWaypointGroup group;
  ASSERT_EQ(S_WIQ_OK, pLoaded->GetGroup(Id(20), &group));
  EXPECT_EQ(1u, group.GetWaypointCount());
  const STORE_LOAD_REPORT_T report = pLoaded->GetLoadReport();
  EXPECT_EQ(2u, report.nDroppedMemberships);
  // Memory and records agree again: the repaired route and group and the
  // waypoints whose memberships changed were written back.
  EXPECT_EQ(2u, ReadBack<CWaypointRoute>(10).GetWaypointCount());
  EXPECT_EQ(1u, ReadBack<CWaypointGroup>(20).GetWaypointCount());
  EXPECT_EQ(0u, ReadBack<CWaypoint>(1).GetRouteSet().count(Id(77)));
  EXPECT_EQ(1u, ReadBack<CWaypoint>(2).GetRouteSet().count(Id(10)));
  EXPECT_EQ(4u, report.nRewritten);
  // The store's invariants hold from the start: members cannot be deleted.
  EXPECT_EQ(E_WIQ_ITEM_IN_USE, pLoaded->DeleteWaypoint(Id(1)));
}

TEST_F(StoreStorageTest, TwoActiveRoutesInStorageKeepBothTheEarlierNoLongerActive) {
  CRecordWriter writer(&m_Storage);
  CWaypointRoute first = MakeRoute(10, "First", {}, true);
  CWaypointRoute second = MakeRoute(11, "Second", {}, true);
  ASSERT_EQ(S_WIQ_OK, first.Serialize(&writer));
  ASSERT_EQ(S_WIQ_OK, second.Serialize(&writer));
  std::unique_ptr<CLocalWaypointSource> pLoaded = Reload();
  int32_t n = 0;
  pLoaded->GetRouteCount(&n);
  EXPECT_EQ(2, n);
  WiqGUID active;
  ASSERT_TRUE(pLoaded->GetActiveRoute(&active));
  EXPECT_EQ(Id(11), active);
  CWaypointRoute earlier;
  ASSERT_EQ(S_WIQ_OK, pLoaded->GetRoute(Id(10), &earlier));
  EXPECT_FALSE(earlier.IsActive());
  EXPECT_FALSE(ReadBack<CWaypointRoute>(10).IsActive());  // its record agrees
  EXPECT_TRUE(ReadBack<CWaypointRoute>(11).IsActive());
  CWaypointSortParameters p;
  p.SetCount(5);
  CGUIDList page;
  ASSERT_EQ(S_WIQ_OK, pLoaded->GetSortedRoutes(&p, &page));
  EXPECT_EQ(Ids({11, 10}), ToVector(page));  // the view was re-sorted
}

TEST_F(StoreStorageTest, TwoActiveRoutesOfOneNameInStorageKeepTheLater) {
  CRecordWriter writer(&m_Storage);
  for (uint16_t i = 1; i <= 3; ++i) {
    CWaypoint w = MakeWaypoint(i, "W" + std::to_string(i));
    ASSERT_EQ(S_WIQ_OK, w.Serialize(&writer));
  }
  // The names differ only in letter case: the store holds them as one name.
  CWaypointRoute first = MakeRoute(10, "Home", {1, 2}, true);
  CWaypointRoute second = MakeRoute(11, "HOME", {2, 3}, true);
  ASSERT_EQ(S_WIQ_OK, first.Serialize(&writer));
  ASSERT_EQ(S_WIQ_OK, second.Serialize(&writer));
  std::unique_ptr<CLocalWaypointSource> pLoaded = Reload();
  int32_t n = 0;
  pLoaded->GetRouteCount(&n);
  EXPECT_EQ(1, n);
  WiqGUID active;
  ASSERT_TRUE(pLoaded->GetActiveRoute(&active));
  EXPECT_EQ(Id(11), active);
  CWaypointRoute kept;
  ASSERT_EQ(S_WIQ_OK, pLoaded->GetRoute(Id(11), &kept));
  EXPECT_TRUE(kept.IsActive());
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, pLoaded->GetRoute(Id(10), &kept));
  EXPECT_EQ(0u, pLoaded->GetLoadReport().nRefused);
  // The earlier route's record is gone, and no waypoint still names it.
  EXPECT_EQ(0u, m_Storage.m_Records.count(Id(10)));
  EXPECT_EQ(1u, m_Storage.m_Records.count(Id(11)));
  CWaypoint one;
  ASSERT_EQ(S_WIQ_OK, pLoaded->GetWaypoint(Id(1), &one));
  EXPECT_TRUE(one.GetRouteSet().empty());
  CWaypoint two;
  ASSERT_EQ(S_WIQ_OK, pLoaded->GetWaypoint(Id(2), &two));
  EXPECT_EQ(Ids({11}), std::vector<WiqGUID>(two.GetRouteSet().begin(), two.GetRouteSet().end()));
}

TEST_F(StoreStorageTest, ALaterActiveRouteOfTheSameNameReplacesTheEarlierInAFullList) {
  CRecordWriter writer(&m_Storage);
  CWaypointRoute first = MakeRoute(10, "Home", {}, true);
  ASSERT_EQ(S_WIQ_OK, first.Serialize(&writer));
  for (uint16_t i = 11; i < 110; ++i) {
    CWaypointRoute r = MakeRoute(i, "R" + std::to_string(i), {});
    ASSERT_EQ(S_WIQ_OK, r.Serialize(&writer));
  }
  CWaypointRoute later = MakeRoute(200, "Home", {}, true);
  ASSERT_EQ(S_WIQ_OK, later.Serialize(&writer));
  std::unique_ptr<CLocalWaypointSource> pLoaded = Reload();
  int32_t n = 0;
  pLoaded->GetRouteCount(&n);
  EXPECT_EQ(100, n);
  WiqGUID active;
  ASSERT_TRUE(pLoaded->GetActiveRoute(&active));
  EXPECT_EQ(Id(200), active);
  EXPECT_EQ(0u, m_Storage.m_Records.count(Id(10)));
  EXPECT_EQ(0u, pLoaded->GetLoadReport().nRefused);
}

TEST_F(StoreStorageTest, UnreadableAndRefusedRecordsAreSkippedCountedAndKept) {
  CRecordWriter writer(&m_Storage);
  for (uint16_t i = 1; i <= 1001; ++i) {
    CWaypoint w = MakeWaypoint(i, "W" + std::to_string(i));
    ASSERT_EQ(S_WIQ_OK, w.Serialize(&writer));
  }
  // A waypoint body whose name length is above 16 does not deserialize.
  BYTES_T bad(48, 0);
  bad[42] = 20;
  m_Storage.m_Records[Id(0)] = CFakeFlobStorage::RECORD_T{FLOB_TYPE_WAYPOINT, bad};
  // A record longer than the 500 bytes the Part expects still loads whole.
  m_Storage.m_Records[Id(5)].data.resize(600, 0xAB);
  // A group whose name another group holds is refused.
  CWaypointGroup a = MakeGroup(3000, "Same", {}), b = MakeGroup(3001, "same", {});
  ASSERT_EQ(S_WIQ_OK, a.Serialize(&writer));
  ASSERT_EQ(S_WIQ_OK, b.Serialize(&writer));
  std::unique_ptr<CLocalWaypointSource> pLoaded = Reload();
  const STORE_LOAD_REPORT_T report = pLoaded->GetLoadReport();
  EXPECT_EQ(1u, report.nUnreadable);
  EXPECT_EQ(1000u, report.nWaypoints);
  EXPECT_EQ(2u, report.nRefused);  // the 1001st waypoint and the second group
  CWaypoint w;
  EXPECT_EQ(S_WIQ_OK, pLoaded->GetWaypoint(Id(1000), &w));
  EXPECT_EQ(S_WIQ_OK, pLoaded->GetWaypoint(Id(5), &w));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, pLoaded->GetWaypoint(Id(1001), &w));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, pLoaded->GetWaypoint(Id(0), &w));
  EXPECT_EQ(1u, m_Storage.m_Records.count(Id(1001)));
  EXPECT_EQ(1u, m_Storage.m_Records.count(Id(0)));
}

TEST_F(StoreStorageTest, NamerCountersComeFromTheirRecord) {
  const uint32_t counters[3] = {5, 2, 9};
  m_Storage.WriteFlob(FLOB_TYPE_NAME_COUNTERS, Id(900), counters, sizeof(counters));
  CWaypoint taken = MakeWaypoint(1, "waypoint 5");
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(taken));
  ASSERT_EQ(S_WIQ_OK, m_pStore->LoadFromStorage(&m_Storage));
  CWaypoint w = MakeWaypoint(2, "");
  ASSERT_EQ(S_WIQ_OK, m_pStore->AddWaypoint(w));
  EXPECT_STREQ("Waypoint 6", w.GetNameString());
  char name[17];
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetNewRouteName(name));
  EXPECT_STREQ("Route 2", name);
  ASSERT_EQ(S_WIQ_OK, m_pStore->GetNewGroupName(name));
  EXPECT_STREQ("Group 9", name);
  const BYTES_T& saved = m_Storage.m_Records[Id(900)].data;
  ASSERT_EQ(12u, saved.size());
  EXPECT_EQ(7u, LE32At(saved, 0));
  EXPECT_EQ(3u, LE32At(saved, 4));
  EXPECT_EQ(10u, LE32At(saved, 8));
}

TEST_F(StoreStorageTest, LargeCountersGiveBoundedNames) {
  struct CASE_T {
    uint32_t counter;
    const char* name;
  };
  const CASE_T cases[] = {
      {12345678u, "Waypoint 1234567"},    // 17 characters cut to 16
      {0x80000000u, "Waypoint -214748"},  // printed signed
      {0xFFFFFFFFu, "Waypoint -1"},
  };
  for (const CASE_T& c : cases) {
    CFakeFlobStorage storage;
    const uint32_t counters[3] = {c.counter, 1, 1};
    storage.WriteFlob(FLOB_TYPE_NAME_COUNTERS, Id(900), counters, sizeof(counters));
    CLocalWaypointSource store(&m_DataBase);
    ASSERT_EQ(S_WIQ_OK, store.LoadFromStorage(&storage));
    CWaypoint w = MakeWaypoint(1, "");
    ASSERT_EQ(S_WIQ_OK, store.AddWaypoint(w));
    EXPECT_STREQ(c.name, w.GetNameString());
  }
  // A counter record of another length is not read; counting starts at 1.
  CFakeFlobStorage storage;
  const uint8_t shortRecord[5] = {9, 9, 9, 9, 9};
  storage.WriteFlob(FLOB_TYPE_NAME_COUNTERS, Id(900), shortRecord, sizeof(shortRecord));
  CLocalWaypointSource store(&m_DataBase);
  ASSERT_EQ(S_WIQ_OK, store.LoadFromStorage(&storage));
  CWaypoint w = MakeWaypoint(1, "");
  ASSERT_EQ(S_WIQ_OK, store.AddWaypoint(w));
  EXPECT_STREQ("Waypoint 1", w.GetNameString());
  EXPECT_EQ(12u, storage.m_Records[Id(900)].data.size());  // replaced
}

TEST_F(StoreStorageTest, AFailedWriteBackIsReportedToTheCaller) {
  ASSERT_EQ(S_WIQ_OK, m_pStore->LoadFromStorage(&m_Storage));
  AddWaypoints(1, 2);
  m_Storage.m_bFailWrites = true;
  CWaypoint w = MakeWaypoint(3, "Three");
  EXPECT_EQ(E_WIQ_FLOB_FULL, m_pStore->AddWaypoint(w));
  // A route's add writes its members too; any failure reaches the caller.
  CWaypointRoute r = MakeRoute(10, "R", {1, 2});
  EXPECT_EQ(E_WIQ_FLOB_FULL, m_pStore->AddRoute(r));
  m_Storage.m_bFailWrites = false;
  CWaypoint edit;
  ASSERT_EQ(S_WIQ_OK, m_pStore->CheckOutWaypoint(Id(3), &edit, 1));
  EXPECT_EQ(S_WIQ_OK, m_pStore->CheckInWaypoint(edit, 1));  // writes it now
  EXPECT_EQ(1u, m_Storage.m_Records.count(Id(3)));
  m_Storage.m_bFailDeletes = true;
  EXPECT_EQ(E_WIQ_FLASH_WRITE, m_pStore->DeleteWaypoint(Id(3)));
}

TEST_F(StoreStorageTest, ACardRoundTripRebuildsEveryMembership) {
  char folder[] = "/tmp/wiq_store_card.XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string path = std::string(folder) + "/store.fsh";
  {
    CFlashFileDriver driver;
    ASSERT_EQ(S_WIQ_OK, driver.Create(path.c_str(), 4096, 8));
    CFlobFilesystem card(&driver);
    ASSERT_EQ(S_WIQ_OK, card.Mount());
    CLocalWaypointSource store(&m_DataBase);
    ASSERT_EQ(S_WIQ_OK, store.LoadFromStorage(&card));
    for (uint16_t i = 1; i <= 6; ++i) {
      CWaypoint w = MakeWaypoint(i, "", 1000000 * i, 0);
      ASSERT_EQ(S_WIQ_OK, store.AddWaypoint(w));  // default names 1..6
    }
    CWaypointRoute r = MakeRoute(10, "Passage", {1, 2, 3, 2}, true);
    ASSERT_EQ(S_WIQ_OK, store.AddRoute(r));
    CWaypointGroup g = MakeGroup(20, "Pots", {4, 5});
    ASSERT_EQ(S_WIQ_OK, store.AddGroup(g));
    ASSERT_EQ(S_WIQ_OK, store.DeleteWaypoint(Id(6)));
    ASSERT_EQ(S_WIQ_OK, card.Unmount());
    ASSERT_EQ(S_WIQ_OK, driver.Close());
  }
  {
    CFlashFileDriver driver;
    ASSERT_EQ(S_WIQ_OK, driver.Open(path.c_str()));
    CFlobFilesystem card(&driver);
    ASSERT_EQ(S_WIQ_OK, card.Mount());
    CLocalWaypointSource store(&m_DataBase);
    ASSERT_EQ(S_WIQ_OK, store.LoadFromStorage(&card));
    const STORE_LOAD_REPORT_T report = store.GetLoadReport();
    EXPECT_EQ(5u, report.nWaypoints);
    EXPECT_EQ(1u, report.nRoutes);
    EXPECT_EQ(1u, report.nGroups);
    EXPECT_EQ(0u, report.nRewritten + report.nUnreadable + report.nRefused);
    CWaypoint two;
    ASSERT_EQ(S_WIQ_OK, store.GetWaypoint(Id(2), &two));
    EXPECT_STREQ("Waypoint 2", two.GetNameString());
    EXPECT_EQ(1u, two.GetRouteSet().count(Id(10)));
    CWaypoint five;
    ASSERT_EQ(S_WIQ_OK, store.GetWaypoint(Id(5), &five));
    EXPECT_EQ(1u, five.GetGroupSet().count(Id(20)));
    CWaypointRoute route;
    ASSERT_EQ(S_WIQ_OK, store.GetRoute(Id(10), &route));
    EXPECT_EQ(4u, route.GetWaypointCount());
    EXPECT_TRUE(store.GetActiveRoute(nullptr));
    CWaypoint next = MakeWaypoint(7, "");
    ASSERT_EQ(S_WIQ_OK, store.AddWaypoint(next));
    EXPECT_STREQ("Waypoint 7", next.GetNameString());
    ASSERT_EQ(S_WIQ_OK, card.Unmount());
    ASSERT_EQ(S_WIQ_OK, driver.Close());
  }
  std::string cmd = std::string("rm -rf '") + folder + "'";
  EXPECT_EQ(0, std::system(cmd.c_str()));
}

}  // namespace
