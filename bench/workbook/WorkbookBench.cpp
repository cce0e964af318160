// Writes the workbook of a full store (1000 waypoints, 100 groups of 10) and
// reads it back, a number of times, and prints the fastest and the median
// run of each: the workbook file alone (CWPExcelFile on waypoint objects)
// and the archive on the real store (save of all waypoints, import into an
// empty store). The workbook goes to a folder on a RAM disk (/dev/shm) unless
// another is given. When LibreOffice is installed it then times its headless
// conversion of the same file to .xlsx, the cost of starting a spreadsheet
// program, for comparison.
//
// The settings (password, identity counter) live in a scratch folder for the
// run, never in the user's own.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ExcelWaypointArchive.h"
#include "GUIDList.h"
#include "LocalWaypointSource.h"
#include "WPExcelFile.h"
#include "Waypoint.h"
#include "WaypointGroup.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"

namespace {
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

constexpr int WAYPOINTS = 1000;
constexpr int GROUPS = 100;

WiqGUID Id(uint16_t kind, uint16_t n) { return WiqGUID(0x0007, kind, 0, n); }

CWaypoint MakeWaypoint(int n) {
  CWaypoint w;
  w.SetGUID(Id(1, static_cast<uint16_t>(n)));
  char name[32];
  std::snprintf(name, sizeof name, "WPT %04d", n);
  w.SetName(name);
  w.SetComment("a comment of the bench");
  w.SetLatLong(-450000000 + n * 9001, 1700000000 - n * 33333);
  w.SetSymbol(static_cast<uint8_t>(n % 36));
  if (n % 4) w.SetTemperature(static_cast<uint16_t>(27300 + n));
  w.SetDepth(n * 125);
  w.SetTime(3600u * (n % 24) + 61u * (n % 59));
  w.SetDate(static_cast<uint16_t>(10957 + n));
  return w;
}

CWaypointGroup MakeGroup(int g) {
  CWaypointGroup group;
  group.SetGUID(Id(3, static_cast<uint16_t>(g)));
  group.SetName(("Group " + std::to_string(g)).c_str());
  for (int k = 0; k < WAYPOINTS / GROUPS; ++k)
    group.AddWaypoint(Id(1, static_cast<uint16_t>(1 + g * (WAYPOINTS / GROUPS) + k)));
  return group;
}

struct TIMES_T {
  std::vector<double> ms;
  void Add(double v) { ms.push_back(v); }
  void Print(const char* what) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-58s fastest %6.2f ms, median %6.2f ms\n", what, ms.front(), ms[ms.size() / 2]);
  }
};

double Time(const std::function<bool()>& run) {
  const Clock::time_point start = Clock::now();
  if (!run()) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return Milliseconds(Clock::now() - start);
}

bool HaveProgram(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}
}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  std::string pattern = std::string(argc > 2 ? argv[2] : "/dev/shm") + "/bench_workbook.XXXXXX";
  if (!mkdtemp(&pattern[0]) || chdir(pattern.c_str()) != 0) {
    std::perror(pattern.c_str());
    return 1;
  }
  const std::string folder = pattern;
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);

  std::vector<CWaypoint> waypoints;
  for (int n = 1; n <= WAYPOINTS; ++n) waypoints.push_back(MakeWaypoint(n));
  std::vector<CWaypointGroup> groups;
  for (int g = 0; g < GROUPS; ++g) groups.push_back(MakeGroup(g));

  // The workbook file alone.
  TIMES_T write, read;
  for (int i = 0; i < runs; ++i) {
    write.Add(Time([&]() {
      CWPExcelFile file;
      if (file.CreateForWriting(nullptr) != S_WIQ_OK) return false;
      for (int g = 0; g < GROUPS; ++g) {
        const std::string name = groups[g].GetNameString();
        for (int k = 0; k < WAYPOINTS / GROUPS; ++k)
          file.WriteWaypoint(waypoints[g * (WAYPOINTS / GROUPS) + k], name.c_str());
        file.WriteGroup(groups[g]);
      }
      return file.CloseWorkbook() == S_WIQ_OK;
    }));
    read.Add(Time([&]() {
      CWPExcelFile file;
      if (file.OpenForReading("waypoints.xls") != S_WIQ_OK) return false;
      CWaypointGroup group;
      int n = 0;
      for (WIQRESULT r = file.ReadFirstGroup(group); r == S_WIQ_OK; r = file.ReadNextGroup(group))
        ++n;
      CWaypoint w;
      char name[17];
      for (WIQRESULT r = file.ReadFirstWaypoint(w, name, nullptr); r == S_WIQ_OK;
           r = file.ReadNextWaypoint(w, name, nullptr))
        ++n;
      return file.CloseWorkbook() == S_WIQ_OK && n == WAYPOINTS + GROUPS;
    }));
  }
  write.Print("workbook file: layout, 1000 waypoints, 100 groups, save");
  read.Print("workbook file: open, read 100 groups and 1000 waypoints");

  // The archive on a full store.
  CExcelWaypointArchive& archive = CExcelWaypointArchive::GetInstance();
  auto fill = [&]() {
    GetLocalWaypointSource()->ClearAll();
    for (CWaypoint w : waypoints) GetWaypointProxy()->AddWaypoint(w);
    for (CWaypointGroup g : groups) GetWaypointGroupProxy()->AddGroup(g);
  };
  fill();
  TIMES_T save, import;
  archive.SetFilename("waypoints.xls");
  for (int i = 0; i < runs; ++i) {
    save.Add(
        Time([&]() { return archive.SaveAllWaypoints(INTERFACE_EXCEL, nullptr) == S_WIQ_OK; }));
    GetLocalWaypointSource()->ClearAll();
    import.Add(
        Time([&]() { return archive.LoadAllWaypoints(INTERFACE_EXCEL, nullptr, nullptr) == S_WIQ_OK;
  }));
  int32_t count = 0;
  GetWaypointProxy()->GetWaypointCount(&count);
  if (count != WAYPOINTS) {
    std::fprintf(stderr, "the import brought back %d waypoints\n", count);
    return 1;
  }
}
save.Print("archive: save all waypoints of the full store");
import.Print("archive: import the workbook into the empty store");

if (std::getenv("WIQ_NO_SOFFICE") == nullptr && HaveProgram("soffice")) {
  const std::string cmd = "soffice --headless --norestore -env:UserInstallation=file://" + folder +
                          "/profile --convert-to xlsx --outdir " + folder + " " + folder +
                          "/waypoints.xls >/dev/null 2>&1";
  std::system(cmd.c_str());  // the first start creates the profile; time the second
  const Clock::time_point start = Clock::now();
  const int rc = std::system(cmd.c_str());
  std::printf("LibreOffice headless conversion of the same file to .xlsx: %.0f ms%s\n",
              Milliseconds(Clock::now() - start), rc == 0 ? "" : " (failed)");
} else
  std::printf("LibreOffice (soffice) not found: no comparison figure\n");
GetLocalWaypointSource()->ClearAll();
std::error_code ignored;
std::filesystem::remove_all(folder, ignored);
return 0;
}
