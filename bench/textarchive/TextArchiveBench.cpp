// Writes and reads a desktop text archive of 1000 waypoints (900 ungrouped,
// 100 in 10 groups) and 100 routes of 10 members through the archive
// dispatcher and the real store; the archive's own text work alone (every
// section formatted and written, every lookup of a load made); and the same
// bytes with plain stdio (one fputs per line out, one fgets per line in) for
// comparison. The goals: the file read in a few milliseconds, a whole save
// and load no slower than about 35 ms, and the archive's text work within 3
// times the stdio figures.
//
// Run by hand from a Release build: build/release/bench/textarchive/bench_textarchive
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "GUIDList.h"
#include "IWaypointArchiveCallback.h"
#include "IniReader.h"
#include "LocalWaypointSource.h"
#include "Waypoint.h"
#include "WaypointArchive.h"
#include "WaypointGUIDSource.h"
#include "WaypointGroup.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointRoute.h"
#include "WaypointRouteProxy.h"
#include "WaypointSortParameters.h"
#include "ZPTSectionText.h"
#include "ZPTWaypointArchive.h"

namespace {

std::string g_Folder;
std::string g_Path;
uint32_t g_nGUID = 0;

void NextGUID(WiqGUID& g) {
  ++g_nGUID;
  g = WiqGUID(0xFFFF, 0xFFFE, (uint16_t)(g_nGUID >> 16), (uint16_t)g_nGUID);
}

// Waits for one completion; answers no questions (the text archive asks
// none).
class CBenchCallback : public IWaypointArchiveCallback {
 public:
  void QueryWaypointConflict(CWaypoint*, CWaypoint*) override { Signal(CONFLICT_RENAME); }
  void QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) override { Signal(CONFLICT_RENAME); }
  void QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) override { Signal(CONFLICT_RENAME); }
  void OnComplete(int nStatus) override {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_nStatus = nStatus;
    m_bDone = true;
    m_Done.notify_all();
  }
  int Run(WIQRESULT (*pPost)(CBenchCallback*)) {
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_bDone = false;
    }
    if (pPost(this) != S_WIQ_OK) return -1;
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Done.wait(lock, [this] { return m_bDone; });
    lock.unlock();
    GetWaypointArchive()->WaitUntilIdle(10000);
    return m_nStatus;
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Done;
  bool m_bDone = false;
  int m_nStatus = 0;
};

CBenchCallback g_Callback;

void Check(bool bOk, const char* what) {
  if (!bOk) {
    std::fprintf(stderr, "bench_textarchive: %s failed\n", what);
    std::exit(1);
  }
}

// 1000 waypoints, 10 groups of 10, 100 routes of 10 members.
void FillStore() {
  CLocalWaypointSource* pStore = GetLocalWaypointSource();
  pStore->ClearAll();
  std::vector<WiqGUID> waypoints;
  for (int i = 0; i < 1000; ++i) {
    CWaypoint w(true);
    w.SetName(("Mark " + std::to_string(i)).c_str());
    w.SetComment("A comment of some length here");
    w.SetLatLong(500000000 + i * 12345, -40000000 - i * 54321);
    w.SetDepth(1000 + i);
    w.SetTemperature((uint16_t)(28000 + i));
    w.SetDate((uint16_t)(20000 + i));
    w.SetTime((uint32_t)(3600 + i));
    Check(GetWaypointProxy()->AddWaypoint(w) == S_WIQ_OK, "adding a waypoint");
    waypoints.push_back(w.GetGUID());
  }
  for (int g = 0; g < 10; ++g) {
    CWaypointGroup group(true);
    group.SetName(("Group of ten " + std::to_string(g)).c_str());
    for (int i = 0; i < 10; ++i) group.AddWaypoint(waypoints[900 + g * 10 + i]);
    Check(GetWaypointGroupProxy(nullptr)->AddGroup(group) == S_WIQ_OK, "adding a group");
  }
  for (int r = 0; r < 100; ++r) {
    CWaypointRoute route(true);
    route.SetName(("Route " + std::to_string(r)).c_str());
    for (int i = 0; i < 10; ++i) route.AddWaypoint(waypoints[(r * 7 + i * 13) % 1000]);
    Check(GetWaypointRouteProxy()->AddRoute(route) == S_WIQ_OK, "adding a route");
  }
}

int Save() {
  std::remove(g_Path.c_str());
  const int a = g_Callback.Run(
      [](CBenchCallback* p) { return GetWaypointArchive()->SaveAllWaypoints(INTERFACE_ZPT, p); });
  const int b = g_Callback.Run(
      [](CBenchCallback* p) { return GetWaypointArchive()->SaveAllRoutes(INTERFACE_ZPT, p); });
  return a == ARCHIVE_STATUS_DONE && b == ARCHIVE_STATUS_DONE ? 0 : -1;
}

int Load() {
  const int a = g_Callback.Run([](CBenchCallback* p) {
    return GetWaypointArchive()->LoadAllWaypoints(INTERFACE_ZPT, p, nullptr);
  });
  const int b = g_Callback.Run([](CBenchCallback* p) {
    return GetWaypointArchive()->LoadAllRoutes(INTERFACE_ZPT, p, nullptr);
  });
  return a == ARCHIVE_STATUS_LOADED && b == ARCHIVE_STATUS_LOADED ? 0 : -1;
}

void BM_SaveThroughDispatcher(benchmark::State& state) {
  FillStore();
  for (auto _ : state) Check(Save() == 0, "saving");
  state.counters["bytes"] = (double)std::filesystem::file_size(g_Path);
}
BENCHMARK(BM_SaveThroughDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadThroughDispatcher(benchmark::State& state) {
  FillStore();
  Check(Save() == 0, "saving");
  for (auto _ : state) {
    state.PauseTiming();
    GetLocalWaypointSource()->ClearAll();
    GetZPTWaypointArchive()->SetFilename(g_Path.c_str());
    state.ResumeTiming();
    Check(Load() == 0, "loading");
  }
  int32_t n = 0, routes = 0;
  GetWaypointProxy()->GetWaypointCount(&n);
  GetWaypointRouteProxy()->GetRouteCount(&routes);
  Check(n == 1000 && routes == 100, "reading every waypoint and route back");
}
BENCHMARK(BM_LoadThroughDispatcher)->Unit(benchmark::kMillisecond)->UseRealTime();

// The archive's own share of a read: every lookup the load makes, on the
// saved file, without the store.
void BM_ReadLookupsOnly(benchmark::State& state) {
  FillStore();
  Check(Save() == 0, "saving");
  for (auto _ : state) {
    CIniReader reader(g_Path);
    size_t n = 0;
    std::string value;
    for (int i = 0;; ++i) {
      const std::string section = "Wp" + std::to_string(i);
      if (reader.GetString(section, "Name", "", &value) == 0) break;
      for (const char* key : {"Loc", "Notes"}) n += reader.GetString(section, key, "", &value);
      for (const char* key : {"Lat", "Long", "Depth", "SeaTemp", "Time"})
        n += (size_t)reader.GetDouble(section, key, 0.0);
    }
    for (int i = 0;; ++i) {
      const std::string section = "Rt" + std::to_string(i);
      if (reader.GetString(section, "Name", "", &value) == 0) break;
      for (int k = 0; reader.GetString(section, "Mk" + std::to_string(k), "", &value) > 0; ++k) ++n;
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ReadLookupsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The archive's own share of a save: the text of every section, from
// copies of the items, written to a file, without the store.
void BM_FormatAndWriteOnly(benchmark::State& state) {
  FillStore();
  std::vector<CWaypoint> waypoints(1000);
  std::vector<CWaypointRoute> routes(100);
  {
    CWaypointSortParameters p;
    p.SetCount(1000);
    CGUIDList list;
    GetWaypointProxy()->GetSortedWaypoints(&p, &list);
    WiqGUID g;
    size_t i = 0;
    for (WIQRESULT r = list.GetFirst(&g); r == S_WIQ_OK && i < 1000; r = list.GetNext(&g))
      GetWaypointProxy()->GetWaypoint(g, &waypoints[i++]);
    CGUIDList routeList;
    GetWaypointRouteProxy()->GetSortedRoutes(&p, &routeList);
    i = 0;
    for (WIQRESULT r = routeList.GetFirst(&g); r == S_WIQ_OK && i < 100; r = routeList.GetNext(&g))
      GetWaypointRouteProxy()->GetRoute(g, &routes[i++]);
  }
  const std::string copy = g_Path + ".format";
  for (auto _ : state) {
    std::string text;
    for (size_t i = 0; i < waypoints.size(); ++i)
      ZPT_TEXT::AppendWaypointSection(&text, (int32_t)i, waypoints[i], "My Waypoints");
    for (size_t r = 0; r < routes.size(); ++r) {
      ZPT_TEXT::AppendRouteHeader(&text, (int32_t)r, routes[r]);
      for (int32_t k = 0; k < 10; ++k) ZPT_TEXT::AppendRouteMember(&text, k, waypoints[r * 7 + k]);
    }
    std::remove(copy.c_str());
    std::FILE* out = std::fopen(copy.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  std::remove(copy.c_str());
}
BENCHMARK(BM_FormatAndWriteOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes, line by line, with plain stdio: written, then read.
std::vector<std::string> SavedLines() {
  FillStore();
  Check(Save() == 0, "saving");
  std::vector<std::string> lines;
  std::FILE* f = std::fopen(g_Path.c_str(), "rb");
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), f) != nullptr) lines.emplace_back(buffer);
  std::fclose(f);
  return lines;
}

void BM_StdioWrite(benchmark::State& state) {
  const std::vector<std::string> lines = SavedLines();
  const std::string copy = g_Path + ".stdio";
  for (auto _ : state) {
    std::remove(copy.c_str());
    std::FILE* out = std::fopen(copy.c_str(), "wb");
    for (const std::string& l : lines) std::fputs(l.c_str(), out);
    std::fclose(out);
  }
  std::remove(copy.c_str());
}
BENCHMARK(BM_StdioWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdioRead(benchmark::State& state) {
  SavedLines();
  for (auto _ : state) {
    std::FILE* in = std::fopen(g_Path.c_str(), "rb");
    char buffer[256];
    size_t n = 0;
    while (std::fgets(buffer, sizeof(buffer), in) != nullptr) ++n;
    std::fclose(in);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_StdioRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/bench_textarchive.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  g_Folder = folder;
  g_Path = g_Folder + "/bench.zpt";
  // Identities from a counter, and the desktop's settings in a folder of our
  // own, so that the benchmark never touches the user's settings.
  setenv("XDG_CONFIG_HOME", folder, 1);
  SetWaypointNewGUIDFunction(&NextGUID);
  GetWaypointArchive()->RegisterArchive(INTERFACE_ZPT, GetZPTWaypointArchive());
  GetZPTWaypointArchive()->SetFilename(g_Path.c_str());
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(g_Folder, ignored);
  return 0;
}
