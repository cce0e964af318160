// Costs of the local waypoint store as the archives use it: loading 1000
// waypoints, 100 groups and 100 routes into an empty store, paging through
// every view, finding items by name and identity, and emptying the store.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DataBase.h"
#include "GUIDList.h"
#include "LocalWaypointSource.h"
#include "Waypoint.h"
#include "WaypointGUIDSource.h"
#include "WaypointGroup.h"
#include "WaypointRoute.h"
#include "WaypointSortParameters.h"

namespace {

WiqGUID Id(uint16_t n) { return WiqGUID(0x0001, 0x0002, 0x0003, n); }

uint32_t g_nNextGUID = 60000;
void CountingGUID(WiqGUID& guid) {
  guid = WiqGUID(0x0002, 0, (uint16_t)(g_nNextGUID >> 16), (uint16_t)g_nNextGUID);
  ++g_nNextGUID;
}

DB_ENVIRONMENT_T QuietEnvironment() {
  DB_ENVIRONMENT_T environment = GetDefaultDBEnvironment();
  environment.bStartTask = 0;
  return environment;
}

// 1000 waypoints (names with numbers, spread positions, symbols, depths),
// 100 groups of 10 of them and 100 routes through 10 of them each: what a
// full card archive holds.
struct CONTENT_T {
  std::vector<CWaypoint> waypoints;
  std::vector<CWaypointGroup> groups;
  std::vector<CWaypointRoute> routes;
};

CONTENT_T MakeContent() {
  CONTENT_T c;
  for (uint16_t i = 1; i <= 1000; ++i) {
    CWaypoint w;
    w.SetGUID(Id(i));
    w.SetName(("Mark " + std::to_string((i * 7919) % 1000)).c_str());
    w.SetComment(("c" + std::to_string(i % 37)).c_str());
    w.SetLatLong((int32_t)(i * 10007) % 800000000 - 400000000, (int32_t)(i * 7717) % 1800000000);
    w.SetSymbol((uint8_t)(i % 23));
    w.SetDepth((int32_t)(i % 50) * 100);
    w.SetDate((uint16_t)(18000 + i % 300));
    c.waypoints.push_back(w);
  }
  for (uint16_t g = 0; g < 100; ++g) {
    CWaypointGroup group;
    group.SetGUID(Id(2000 + g));
    group.SetName(("Group " + std::to_string(g)).c_str());
    for (uint16_t k = 0; k < 10; ++k) group.AddWaypoint(Id(1 + g * 10 + k));
    c.groups.push_back(group);
  }
  for (uint16_t r = 0; r < 100; ++r) {
    CWaypointRoute route;
    route.SetGUID(Id(3000 + r));
    route.SetName(("Route " + std::to_string(r)).c_str());
    for (uint16_t k = 0; k < 10; ++k) route.AddWaypoint(Id(1 + (r * 13 + k * 97) % 1000));
    c.routes.push_back(route);
  }
  return c;
}

// The store's own work: every add, with the items already at hand.
void Fill(CLocalWaypointSource& store, CONTENT_T& c) {
  for (CWaypoint& w : c.waypoints) store.AddWaypoint(w);
  for (CWaypointGroup& g : c.groups) store.AddGroup(g);
  for (CWaypointRoute& r : c.routes) store.AddRoute(r);
}

void Fill(CLocalWaypointSource& store) {
  CONTENT_T c = MakeContent();
  Fill(store, c);
}

void BM_FillToLimits(benchmark::State& state) {
  CDataBase dataBase(QuietEnvironment());
  CLocalWaypointSource store(&dataBase);
  const CONTENT_T content = MakeContent();
  for (auto _ : state) {
    state.PauseTiming();
    store.ClearAll();
    store.WaitForDelivery(10000);
    CONTENT_T c = content;
    state.ResumeTiming();
    Fill(store, c);
  }
  int32_t n = 0, g = 0, r = 0;
  store.GetWaypointCount(&n);
  store.GetGroupCount(&g);
  store.GetRouteCount(&r);
  if (n != 1000 || g != 100 || r != 100) state.SkipWithError("the store was not filled");
  state.SetItemsProcessed(state.iterations() * 1200);
}
BENCHMARK(BM_FillToLimits)->Unit(benchmark::kMicrosecond);

// The three parts of a fill on their own: 1000 waypoints into an empty
// store, then 100 groups of 10, then 100 routes of 10.
void BM_FillPart(benchmark::State& state) {
  CDataBase dataBase(QuietEnvironment());
  CLocalWaypointSource store(&dataBase);
  const CONTENT_T content = MakeContent();
  const int64_t nPart = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    store.ClearAll();
    CONTENT_T c = content;
    if (nPart > 0)
      for (CWaypoint& w : c.waypoints) store.AddWaypoint(w);
    if (nPart > 1)
      for (CWaypointGroup& g : c.groups) store.AddGroup(g);
    store.WaitForDelivery(10000);
    state.ResumeTiming();
    if (nPart == 0)
      for (CWaypoint& w : c.waypoints) store.AddWaypoint(w);
    else if (nPart == 1)
      for (CWaypointGroup& g : c.groups) store.AddGroup(g);
    else
      for (CWaypointRoute& r : c.routes) store.AddRoute(r);
  }
}
BENCHMARK(BM_FillPart)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("waypoints_groups_routes")
    ->Unit(benchmark::kMicrosecond);

void BM_PageEveryView(benchmark::State& state) {
  CDataBase dataBase(QuietEnvironment());
  CLocalWaypointSource store(&dataBase);
  Fill(store);
  const int32_t nPage = 50;
  size_t nSeen = 0;
  for (auto _ : state) {
    for (int32_t key = SORT_BY_NAME; key <= SORT_BY_RANGE_FROM_POSITION; ++key) {
      CWaypointSortParameters p;
      if (key == SORT_BY_RANGE_FROM_POSITION)
        p.SetReferencePosition(INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T{1000, 2000});
      else
        p.SetSortKey(key);
      p.SetCount(nPage - 1);
      CGUIDList page;
      store.GetSortedWaypoints(&p, &page);
      nSeen += page.GetCount();
      WiqGUID last;
      while (page.GetCount() == (uint32_t)nPage && page.GetLast(&last) == S_WIQ_OK) {
        p.SetMode(SORT_AROUND_REFERENCE);
        p.SetReferenceGUID(last);
        p.SetCountBefore(0);
        p.SetCountAfter(nPage - 1);
        store.GetSortedWaypoints(&p, &page);
        nSeen += page.GetCount() - 1;
      }
    }
    CWaypointSortParameters routes;
    routes.SetCount(200);
    CGUIDList page;
    store.GetSortedRoutes(&routes, &page);
    store.GetSortedGroups(&routes, &page);
  }
  state.counters["waypoints_per_pass"] = (double)nSeen / (double)state.iterations();
}
BENCHMARK(BM_PageEveryView)->Unit(benchmark::kMicrosecond);

void BM_FindByNameAndIdentity(benchmark::State& state) {
  CDataBase dataBase(QuietEnvironment());
  CLocalWaypointSource store(&dataBase);
  Fill(store);
  uint16_t i = 0;
  CWaypoint w;
  WiqGUID found;
  for (auto _ : state) {
    i = (uint16_t)(i % 1000 + 1);
    store.GetWaypoint(Id(i), &w);
    benchmark::DoNotOptimize(store.FindWaypointByName(w.GetNameString(), &found));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindByNameAndIdentity);

void BM_CheckOutAndIn(benchmark::State& state) {
  CDataBase dataBase(QuietEnvironment());
  CLocalWaypointSource store(&dataBase);
  Fill(store);
  uint16_t i = 0;
  CWaypoint w;
  for (auto _ : state) {
    i = (uint16_t)(i % 1000 + 1);
    store.CheckOutWaypoint(Id(i), &w, 1);
    w.SetComment("edited");
    benchmark::DoNotOptimize(store.CheckInWaypoint(w, 1));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckOutAndIn);

void BM_Empty(benchmark::State& state) {
  CDataBase dataBase(QuietEnvironment());
  CLocalWaypointSource store(&dataBase);
  for (auto _ : state) {
    state.PauseTiming();
    Fill(store);
    store.WaitForDelivery(10000);
    state.ResumeTiming();
    store.ClearAll();
  }
}
BENCHMARK(BM_Empty)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Identities the store makes come from a counter here, never from the
  // user's settings.
  SetWaypointNewGUIDFunction(CountingGUID);
  char folder[] = "/tmp/wiq_store_bench.XXXXXX";
  if (mkdtemp(folder) != nullptr) setenv("XDG_CONFIG_HOME", folder, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string cmd = std::string("rm -rf '") + folder + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder);
  return 0;
}
