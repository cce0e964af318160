// CWaypointSet through a waypoint proxy over the test double of the source,
// with the own position from a data base of the test's own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DBItem.h"
#include "DataBase.h"
#include "DataBaseService.h"
#include "FakeWaypointSource.h"
#include "Mercator.h"
#include "ProxyTestHelpers.h"
#include "WaypointFilter.h"
#include "WaypointProxy.h"
#include "WaypointSet.h"

using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::MM_POSITION_T;

namespace {

typedef std::vector<std::string> LOG_T;

MM_POSITION_STRUCT_T Mercator(int32_t lat, int32_t lon) {
  MM_POSITION_STRUCT_T mm = {0, 0};
  EXPECT_TRUE(LatLonToMercator(lat, lon, &mm.y, &mm.x));
  return mm;
}

// The program's data base binds itself when the program starts: it is let go
// before the test's own is bound, and bound again afterwards.
struct CProgramDataBaseAside {
  CProgramDataBaseAside() { SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, nullptr); }
  ~CProgramDataBaseAside() { RegisterDataBaseService(); }
};

class WaypointSetTest : public ::testing::Test {
 protected:
  static DB_ENVIRONMENT_T Environment() {
    DB_ENVIRONMENT_T environment = GetDefaultDBEnvironment();
    environment.bStartTask = 0;
    return environment;
  }
  WIQRESULT DeliverMM(const MM_POSITION_STRUCT_T& mm) {
    MM_POSITION_T item;
    item.SetDBIndex(DATABASE::DB_MM_POSITION);
    item.SetValue(mm);
    CDBTransportData source;
    item.SetTransportData(source);
    return m_DataBase.SetItem(&item, 0);
  }
  void AddNamed(uint16_t n, const char* pName, int32_t lat = 0, int32_t lon = 0) {
    CWaypoint w = NamedWaypoint(n, pName, lat, lon);
    ASSERT_EQ(S_WIQ_OK, m_Proxy.AddWaypoint(w));
  }
  std::vector<std::string> Names(CWaypointSet& set) {
    std::vector<std::string> out;
    CWaypoint* p = nullptr;
    for (WIQRESULT r = set.GetFirstWaypoint(&p); r == S_WIQ_OK; r = set.GetNextWaypoint(&p))
      out.push_back(p->GetNameString());
    return out;
  }

  CProgramDataBaseAside m_Aside;
  CDataBase m_DataBase{Environment()};
  CDataBaseBinder m_DataBaseBinder{&m_DataBase};
  CFakeWaypointSource m_Source;
  CSourceBinder m_SourceBinder{&m_Source};
  CWaypointProxy m_Proxy;
};

TEST_F(WaypointSetTest, ASetFollowsTheWaypointListThroughTheProxy) {
  AddNamed(1, "Charlie");
  AddNamed(2, "Alpha");
  CWaypointSet set(SORT_BY_NAME, 2, nullptr, &m_Proxy);
  CSetRecorder recorder(&set);
  set.SetCallback(&recorder);
  AddNamed(3, "Bravo");  // not active yet: nothing fetched
  EXPECT_TRUE(recorder.Codes().empty());
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  EXPECT_EQ((LOG_T{"Alpha", "Bravo"}), Names(set));

  // Added above: the current item keeps its row.
  AddNamed(4, "Aardvark");
  EXPECT_EQ((LOG_T{"0 list", "0 item 4 0"}), recorder.Codes());
  EXPECT_EQ((LOG_T{"Alpha", "Bravo"}), Names(set));
  WiqGUID current;
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentGUID(&current));
  EXPECT_EQ(TestId(2), current);
  EXPECT_EQ(1, set.GetTopIndex());

  // A batch through the proxy: one re-fetch at its end.
  recorder.Clear();
  const int nQueries = m_Source.SortedQueries();
  ASSERT_EQ(S_WIQ_OK, m_Proxy.BeginUpdate());
  AddNamed(5, "Delta");
  AddNamed(6, "Echo");
  ASSERT_EQ(S_WIQ_OK, m_Proxy.EndUpdate());
  EXPECT_EQ(nQueries + 1, m_Source.SortedQueries());
  EXPECT_EQ((LOG_T{"0 list"}), recorder.Codes());
  EXPECT_EQ(6u, set.GetCount());

  CWaypoint* p = nullptr;
  ASSERT_EQ(S_WIQ_OK, set.GetWaypoint(TestId(6), &p));
  EXPECT_STREQ("Echo", p->GetNameString());
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, set.GetWaypoint(TestId(77), &p));
  ASSERT_EQ(S_WIQ_OK, set.SetCurrentWaypoint(TestId(1), 1));
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentGUID(&current));
  EXPECT_EQ(TestId(1), current);
  EXPECT_EQ(1u, set.GetRow());
}

TEST_F(WaypointSetTest, AFilterChoosesTheWaypointsAndTheFullSetHoldsThemAll) {
  CWaypoint w = NamedWaypoint(1, "Alpha");
  w.SetSymbol(7);
  ASSERT_EQ(S_WIQ_OK, m_Proxy.AddWaypoint(w));
  AddNamed(2, "Bravo");
  CWaypointFilter* pFilter = new CWaypointFilter();
  pFilter->AddCondition(new CWaypointFilterConditionSymbol(7));
  CWaypointSet full(pFilter, &m_Proxy);
  ASSERT_EQ(S_WIQ_OK, full.Refresh());
  EXPECT_EQ((LOG_T{"Alpha"}), Names(full));
  ASSERT_EQ(S_WIQ_OK, full.SetFilter(nullptr));
  EXPECT_EQ((LOG_T{"Alpha", "Bravo"}), Names(full));
  for (uint16_t n = 10; n < 40; ++n) AddNamed(n, ("W" + std::to_string(n)).c_str());
  // Unbounded: every waypoint in one pass.
  EXPECT_EQ(32u, Names(full).size());
}

TEST_F(WaypointSetTest, ALostSourceEmptiesTheSetAndItsReturnFillsItAgain) {
  AddNamed(1, "Alpha");
  CWaypointSet set(SORT_BY_NAME, 3, nullptr, &m_Proxy);
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  EXPECT_EQ(1u, set.GetCount());
  SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, nullptr);
  EXPECT_EQ(0u, set.GetCount());
  EXPECT_EQ(E_WIQ_FAIL, set.Refresh());
  {
    CSourceBinder again(&m_Source);
    EXPECT_EQ((LOG_T{"Alpha"}), Names(set));
  }
}

TEST_F(WaypointSetTest, RangeAndBearingComeFromTheOwnPositionWhenThereIsOne) {
  AddNamed(1, "North", 10000000, 0);  // 1 degree north of the equator
  AddNamed(2, "East", 0, 10000000);
  CWaypointSet set(SORT_BY_NAME, 3, nullptr, &m_Proxy);
  ASSERT_EQ(S_WIQ_OK, set.SetCurrentWaypoint(TestId(1), 0));
  CWaypoint* p = nullptr;
  bool bHasRange = true;
  int32_t nRange = -1;
  uint16_t nBearing = 1;
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentWaypoint(&p, &bHasRange, &nRange, &nBearing));
  EXPECT_STREQ("North", p->GetNameString());
  EXPECT_FALSE(bHasRange);  // no own position
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentWaypoint(&p, nullptr, nullptr, nullptr));

  CSetRecorder recorder(&set);
  set.SetCallback(&recorder);
  ASSERT_EQ(S_WIQ_OK, DeliverMM(Mercator(0, 0)));
  EXPECT_EQ((LOG_T{"3"}), recorder.Codes());
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentWaypoint(&p, &bHasRange, &nRange, &nBearing));
  ASSERT_TRUE(bHasRange);
  // One degree of the nautical-mile sphere is 60 x 1852 m, due north.
  EXPECT_NEAR(111120, nRange, 2);
  EXPECT_EQ(0, nBearing);

  ASSERT_EQ(S_WIQ_OK, set.MovePrevious());  // "East" comes before "North"
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentWaypoint(&p, &bHasRange, &nRange, &nBearing));
  EXPECT_STREQ("East", p->GetNameString());
  EXPECT_NEAR(111120, nRange, 2);
  EXPECT_NEAR(15708, nBearing, 1);  // pi/2 in 1e-4 radian

  // From 1 degree north, the waypoint on the equator lies south.
  ASSERT_EQ(S_WIQ_OK, DeliverMM(Mercator(10000000, 10000000)));
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentWaypoint(&p, &bHasRange, &nRange, &nBearing));
  EXPECT_NEAR(111120, nRange, 2);
  EXPECT_NEAR(31416, nBearing, 1);
}

TEST_F(WaypointSetTest, ASetSortedFromAFixedPositionMeasuresFromThatPosition) {
  AddNamed(1, "North", 10000000, 0);
  // The own position is elsewhere; the fixed position counts.
  ASSERT_EQ(S_WIQ_OK, DeliverMM(Mercator(-400000000, 1000000000)));
  const MM_POSITION_STRUCT_T fixed = Mercator(0, 0);
  CWaypointSet set(fixed, 4, &m_Proxy);
  // The double answers any view in name order.
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  CWaypoint* p = nullptr;
  bool bHasRange = false;
  int32_t nRange = 0;
  uint16_t nBearing = 0;
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentWaypoint(&p, &bHasRange, &nRange, &nBearing));
  ASSERT_TRUE(bHasRange);
  EXPECT_NEAR(111120, nRange, 2);
  EXPECT_EQ(0, nBearing);
  // Without any own position it still measures.
  ASSERT_EQ(S_WIQ_OK, m_DataBase.RemoveSourceItem(DATABASE::DB_MM_POSITION, CDBTransportData()));
  MM_POSITION_STRUCT_T mm;
  EXPECT_EQ(E_WIQ_FAIL, set.GetReferencePosition(&mm));
  bHasRange = false;
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentWaypoint(&p, &bHasRange, &nRange, &nBearing));
  EXPECT_TRUE(bHasRange);
}

TEST_F(WaypointSetTest, ADestroyedSetHearsNothingMore) {
  AddNamed(1, "Alpha");
  {
    CWaypointSet set(SORT_BY_NAME, 3, nullptr, &m_Proxy);
    ASSERT_EQ(S_WIQ_OK, set.Refresh());
  }
  // Under ASan a relay or a position reaching the destroyed set is reported.
  AddNamed(2, "Bravo");
  EXPECT_EQ(S_WIQ_OK, DeliverMM(Mercator(0, 0)));
}

TEST_F(WaypointSetTest, TheDefaultProxyIsTheProcesssOne) {
  AddNamed(1, "Alpha");
  CWaypointSet set(SORT_BY_NAME, 3, nullptr);
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  EXPECT_EQ((LOG_T{"Alpha"}), Names(set));
}

}  // namespace
