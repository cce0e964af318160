// A full card (1000 waypoints, 100 groups of 5, 100 routes of 10) converted
// through the conversion driver on the real store, dispatcher and archives:
// card to workbook and back, card to desktop text archive and back. Prints
// each time and, at the end, the peak memory of the process. Goals: a full
// card to workbook in at most 5 ms and to text archive in at most 5 ms on a
// RAM disk, peak memory under 20 MB.
//
// Run by hand from a Release build (see the README):
//   build/bench/bench/conversion/bench_conversion [--benchmark_filter=...]
// The files go to a scratch folder in /dev/shm (a RAM disk) when there is
// one, else in $TMPDIR or /tmp. Each conversion runs twice: with the settings
// (and so the identity counter) in a folder beside the files
// (settings_on_disk:0), and in a scratch folder on a disk, as a user has
// them (settings_on_disk:1): under $WIQ_BENCH_DISK_FOLDER, else /var/tmp. The
// label of each run names the settings folder's file system.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "ConversionDriver.h"
#include "ConversionTestStore.h"
#include "DesktopConversion.h"
#include "ExcelWaypointArchive.h"

using namespace conversion_test;

namespace {

// CPU time of every thread of the process: the archive work runs on the
// dispatcher's worker and the store's task, not on the thread timed.
double ProcessCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs one conversion per iteration and reports the process's CPU time per
// conversion beside the wall time.
template <typename CONVERT>
void RunConversions(benchmark::State& state, CONVERT convert) {
  const double nStart = ProcessCpuMs();
  for (auto _ : state) {
    if (!convert()) state.SkipWithError("conversion failed");
  }
  state.counters["process_cpu_ms"] =
      benchmark::Counter((ProcessCpuMs() - nStart) / (double)state.iterations());
}

std::string g_Folder;
std::string g_Card, g_Zpt, g_Workbook, g_CardOut;
std::string g_DiskFolder;               // the scratch folder of the settings on a disk
std::string g_RamConfig, g_DiskConfig;  // the two settings folders
std::string g_RamLabel, g_DiskLabel;

// The kind of file system that holds the folder, for the labels.
std::string FileSystemOf(const std::string& folder) {
  struct statfs fs;
  if (statfs(folder.c_str(), &fs) != 0) return "unknown file system";
  switch ((unsigned long)fs.f_type) {
    case 0x01021994ul:
      return "tmpfs, a RAM disk";
    case 0x858458f6ul:
      return "ramfs, a RAM disk";
    case 0xEF53ul:
      return "ext2/3/4, a disk";
    case 0x58465342ul:
      return "xfs, a disk";
    case 0x9123683Eul:
      return "btrfs, a disk";
    case 0x794c7630ul:
      return "overlayfs";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "file system 0x%lx", (unsigned long)fs.f_type);
      return text;
    }
  }
}

// Runs the conversions of one benchmark with the settings where its argument
// says: 0 beside the files, 1 on a disk.
void UseSettings(benchmark::State& state) {
  const bool bDisk = state.range(0) != 0;
  setenv("XDG_CONFIG_HOME", (bDisk ? g_DiskConfig : g_RamConfig).c_str(), 1);
  state.SetLabel(bDisk ? g_DiskLabel : g_RamLabel);
}

bool SetUp() {
  std::string base = "/tmp";
  if (std::filesystem::is_directory("/dev/shm")) {
    base = "/dev/shm";
  } else if (const char* tmp = std::getenv("TMPDIR")) {
    base = tmp;
  }
  std::string pattern = base + "/wiq-bench-conversion-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return false;
  g_Folder = pattern;
  const char* disk = std::getenv("WIQ_BENCH_DISK_FOLDER");
  std::string diskPattern = std::string(disk != nullptr && disk[0] != '\0' ? disk : "/var/tmp") +
                            "/wiq-bench-settings-XXXXXX";
  if (mkdtemp(&diskPattern[0]) == nullptr) return false;
  g_DiskFolder = diskPattern;
  g_RamConfig = g_Folder + "/config";
  g_DiskConfig = g_DiskFolder + "/config";
  g_RamLabel = "settings in " + g_Folder + " (" + FileSystemOf(g_Folder) + ")";
  g_DiskLabel = "settings in " + g_DiskFolder + " (" + FileSystemOf(g_DiskFolder) + ")";
  setenv("XDG_CONFIG_HOME", g_RamConfig.c_str(), 1);
  // The workbook is written to the current folder.
  if (chdir(g_Folder.c_str()) != 0) return false;
  g_Card = g_Folder + "/full.fsh";
  g_Zpt = g_Folder + "/full.zpt";
  g_Workbook = g_Folder + "/waypoints.xls";
  g_CardOut = g_Folder + "/back.fsh";
  if (!StartDesktopServices()) return false;
  if (!FillStore(1000, 100, 5, 100, 10)) return false;
  return SaveCard(g_Card);
}

void BM_CardToWorkbook(benchmark::State& state) {
  UseSettings(state);
  RunConversions(state, [] { return ConvertCardToExcelSync(g_Card.c_str()); });
}
BENCHMARK(BM_CardToWorkbook)
    ->ArgName("settings_on_disk")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void BM_WorkbookToCard(benchmark::State& state) {
  UseSettings(state);
  ConvertCardToExcelSync(g_Card.c_str());
  CExcelWaypointArchive::GetInstance().SetFilename(g_Workbook.c_str());
  CExcelWaypointArchive::GetInstance().SetReportLists(nullptr, nullptr);
  RunConversions(state, [] { return ConvertExcelToCardSync(g_CardOut.c_str()); });
}
BENCHMARK(BM_WorkbookToCard)
    ->ArgName("settings_on_disk")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void BM_CardToText(benchmark::State& state) {
  UseSettings(state);
  RunConversions(state, [] { return ConvertCardToZPT(g_Card.c_str(), g_Zpt.c_str()); });
}
BENCHMARK(BM_CardToText)
    ->ArgName("settings_on_disk")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void BM_TextToCard(benchmark::State& state) {
  UseSettings(state);
  ConvertCardToZPT(g_Card.c_str(), g_Zpt.c_str());
  RunConversions(state, [] { return ConvertZPTToCard(g_Zpt.c_str(), g_CardOut.c_str()); });
}
BENCHMARK(BM_TextToCard)
    ->ArgName("settings_on_disk")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!SetUp()) {
    std::fprintf(stderr, "bench_conversion: the full card could not be made\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  StopDesktopServices();
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak memory (max RSS): %.1f MB\n", usage.ru_maxrss / 1024.0);
  std::error_code ignored;
  std::filesystem::remove_all(g_Folder, ignored);
  std::filesystem::remove_all(g_DiskFolder, ignored);
  return 0;
}
