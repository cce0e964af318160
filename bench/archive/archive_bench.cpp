// Saving and restoring a full card through the archive dispatcher: a store of
// 1000 waypoints (500 of them in 100 groups of 5), 100 groups and 100 routes
// of 10 waypoints is saved to a new card (waypoints and groups, then routes),
// then restored into the emptied store; beside them, the mount of the same
// card alone. The goal is a full restore within three times the mount.
//
//   bench_archive [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ArchiveCompletionWaiter.h"
#include "CCFArchive.h"
#include "CFWaypointArchive.h"
#include "LocalWaypointSource.h"
#include "Waypoint.h"
#include "WaypointArchive.h"
#include "WaypointGroup.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointRoute.h"
#include "WaypointRouteProxy.h"

namespace {

constexpr uint16_t WAYPOINTS = 1000;
constexpr uint16_t GROUPS = 100;
constexpr uint16_t GROUP_SIZE = 5;
constexpr uint16_t ROUTES = 100;
constexpr uint16_t ROUTE_SIZE = 10;

std::string Folder() {
  static std::string s_Folder;
  if (s_Folder.empty()) {
    const char* dir = std::getenv("TMPDIR");
    std::string templ = std::string(dir ? dir : "/tmp") + "/bench_archive_XXXXXX";
    char* p = mkdtemp(&templ[0]);
    s_Folder = p ? p : "/tmp";
    // New identities come from the user's settings: keep them out of home.
    setenv("XDG_CONFIG_HOME", s_Folder.c_str(), 1);
  }
  return s_Folder;
}

WiqGUID Id(uint16_t kind, uint16_t n) { return WiqGUID(0x0B, kind, 0, n); }

bool FillStore() {
  GetLocalWaypointSource()->ClearAll();
  for (uint16_t n = 0; n < WAYPOINTS; ++n) {
    CWaypoint w;
    w.SetGUID(Id(1, n));
    w.SetName(("Waypoint " + std::to_string(n)).c_str());
    w.SetComment("benchmark waypoint with a comment");
    w.SetLatLong(500000000 + n * 1000, -10000000 - n * 1000);
    w.SetTime(1000 + n);
    w.SetDate(20000);
    if (GetWaypointProxy()->AddWaypoint(w) != S_WIQ_OK) return false;
  }
  for (uint16_t g = 0; g < GROUPS; ++g) {
    CWaypointGroup group;
    group.SetGUID(Id(3, g));
    group.SetName(("Group " + std::to_string(g)).c_str());
    for (uint16_t m = 0; m < GROUP_SIZE; ++m) group.AddWaypoint(Id(1, g * GROUP_SIZE + m));
    if (GetWaypointGroupProxy()->AddGroup(group) != S_WIQ_OK) return false;
  }
  for (uint16_t r = 0; r < ROUTES; ++r) {
    CWaypointRoute route;
    route.SetGUID(Id(2, r));
    route.SetName(("Route " + std::to_string(r)).c_str());
    for (uint16_t p = 0; p < ROUTE_SIZE; ++p)
      route.AddWaypoint(Id(1, (uint16_t)((r * 7 + p * 13) % WAYPOINTS)));
    if (GetWaypointRouteProxy()->AddRoute(route) != S_WIQ_OK) return false;
  }
  return true;
}

std::string CardPath() { return Folder() + "/card.fsh"; }

bool Save(CArchiveCompletionWaiter& waiter) {
  CWaypointArchive* d = GetWaypointArchive();
  if (d->SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &waiter) != S_WIQ_OK) return false;
  if (waiter.Wait() != ARCHIVE_STATUS_DONE) return false;
  if (d->SaveAllRoutes(INTERFACE_COMPACT_FLASH, &waiter) != S_WIQ_OK) return false;
  return waiter.Wait() == ARCHIVE_STATUS_DONE;
}

bool Restore(CArchiveCompletionWaiter& waiter) {
  CWaypointArchive* d = GetWaypointArchive();
  if (d->LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &waiter, nullptr) != S_WIQ_OK) return false;
  if (waiter.Wait() != ARCHIVE_STATUS_LOADED) return false;
  if (d->LoadAllRoutes(INTERFACE_COMPACT_FLASH, &waiter, nullptr) != S_WIQ_OK) return false;
  return waiter.Wait() == ARCHIVE_STATUS_LOADED;
}

// The waiter pauses after every completion so that the caller's next post
// finds the dispatcher idle; the benchmark takes that pause out of the times.
constexpr double WAITER_PAUSE_S = 2 * CArchiveCompletionWaiter::POST_COMPLETION_PAUSE_MS / 1000.0;

void BM_SaveFullStore(benchmark::State& state) {
  CCFWaypointArchive::GetInstance().SetFilename(CardPath().c_str());
  CArchiveCompletionWaiter waiter;
  if (!FillStore()) state.SkipWithError("filling the store failed");
  for (auto _ : state) {
    std::remove(CardPath().c_str());
    auto start = std::chrono::steady_clock::now();
    if (!Save(waiter)) state.SkipWithError("saving failed");
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s - WAITER_PAUSE_S);
  }
  state.SetLabel("waypoints, groups and routes to a new card, with create and fsync");
}
BENCHMARK(BM_SaveFullStore)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_RestoreFullCard(benchmark::State& state) {
  CCFWaypointArchive::GetInstance().SetFilename(CardPath().c_str());
  CArchiveCompletionWaiter waiter;
  std::remove(CardPath().c_str());
  if (!FillStore() || !Save(waiter)) state.SkipWithError("making the card failed");
  for (auto _ : state) {
    GetLocalWaypointSource()->ClearAll();
    auto start = std::chrono::steady_clock::now();
    if (!Restore(waiter)) state.SkipWithError("restoring failed");
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s - WAITER_PAUSE_S);
  }
  state.SetLabel("into the emptied store, through the dispatcher");
}
BENCHMARK(BM_RestoreFullCard)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_MountFullCard(benchmark::State& state) {
  CArchiveCompletionWaiter waiter;
  CCFWaypointArchive::GetInstance().SetFilename(CardPath().c_str());
  std::remove(CardPath().c_str());
  if (!FillStore() || !Save(waiter)) state.SkipWithError("making the card failed");
  for (auto _ : state) {
    CCFArchive card;
    card.SetFilename(CardPath().c_str());
    if (card.Open(true) != S_WIQ_OK) state.SkipWithError("mount failed");
    card.Close();
  }
  state.SetLabel("the same card opened read-only and mounted, for comparison");
}
BENCHMARK(BM_MountFullCard)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
