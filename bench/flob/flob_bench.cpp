// Saving and mounting a full card: a 16 x 65536 card with 1000 records of
// waypoint size (100 bytes) and 100 of group size (5000 bytes), each written
// three times so that the store compacts, then the card mounted for reading
// beside a plain read of the same file.
//
//   bench_flob [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CCFArchive.h"
#include "CFlobFilesystem.h"

namespace {

constexpr int WAYPOINTS = 1000;
constexpr int GROUPS = 100;
constexpr int PASSES = 3;

std::string BenchPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name + "_" + std::to_string(getpid()) + ".fsh";
}

// Writes every record PASSES times; false on any failure.
bool SaveCard(const std::string& path) {
  CCFArchive archive;
  archive.SetFilename(path.c_str());
  bool ok = archive.Open(false) == S_WIQ_OK;
  std::vector<uint8_t> waypoint(100), group(5000);
  for (int pass = 0; ok && pass < PASSES; ++pass) {
    for (int i = 0; ok && i < WAYPOINTS + GROUPS; ++i) {
      bool isGroup = i >= WAYPOINTS;
      std::vector<uint8_t>& data = isGroup ? group : waypoint;
      data[0] = (uint8_t)pass;
      WiqGUID g(0xFFFF, 0xFFFE, 0, (uint16_t)i);
      ok = archive.Begin(g, isGroup ? FLOB_TYPE_ARCHIVED_GROUP : FLOB_TYPE_WAYPOINT) == S_WIQ_OK &&
           archive.Write(data.data(), (uint16_t)data.size()) == S_WIQ_OK &&
           archive.End(g) == S_WIQ_OK;
    }
  }
  return archive.Close() == S_WIQ_OK && ok;
}

void BM_SaveFullCard(benchmark::State& state) {
  const std::string path = BenchPath("bench_flob_save");
  for (auto _ : state) {
    std::remove(path.c_str());
    if (!SaveCard(path)) state.SkipWithError("saving the card failed");
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * (WAYPOINTS + GROUPS) * PASSES);
  state.SetLabel("records/s = items_per_second; includes create, compactions, fsync");
}
BENCHMARK(BM_SaveFullCard)->Unit(benchmark::kMillisecond);

struct CARD_T {
  std::string path = BenchPath("bench_flob_mount");
  CARD_T() {
    std::remove(path.c_str());
    SaveCard(path);
  }
  ~CARD_T() { std::remove(path.c_str()); }
};

CARD_T& Card() {
  static CARD_T s_Card;
  return s_Card;
}

void BM_MountFullCard(benchmark::State& state) {
  CCFArchive archive;
  archive.SetFilename(Card().path.c_str());
  for (auto _ : state) {
    if (archive.Open(true) != S_WIQ_OK) state.SkipWithError("mount failed");
    archive.Close();
  }
}
BENCHMARK(BM_MountFullCard)->Unit(benchmark::kMicrosecond);

// The same file read into memory: into a new buffer, as the mount must, and
// into one buffer kept over all iterations.
void ReadRaw(benchmark::State& state, bool bFreshBuffer) {
  std::unique_ptr<uint8_t[]> kept(new uint8_t[2 << 20]);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> fresh(bFreshBuffer ? new uint8_t[2 << 20] : nullptr);
    uint8_t* buf = bFreshBuffer ? fresh.get() : kept.get();
    FILE* f = std::fopen(Card().path.c_str(), "rb");
    size_t n = f ? std::fread(buf, 1, 2 << 20, f) : 0;
    if (f) std::fclose(f);
    benchmark::DoNotOptimize(buf);
    if (n != 1048604) state.SkipWithError("unexpected card size");
  }
}
void BM_ReadFileRaw(benchmark::State& state) { ReadRaw(state, true); }
void BM_ReadFileRawIntoKeptBuffer(benchmark::State& state) { ReadRaw(state, false); }
BENCHMARK(BM_ReadFileRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadFileRawIntoKeptBuffer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
