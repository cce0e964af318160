// Saves the full waypoint workbook (layout, 1000 waypoint rows, 100 group
// rows, protection) a number of times and prints the fastest and the median
// run. When LibreOffice is installed it then times LibreOffice's headless
// conversion of the same file to .xlsx, as the cost of starting a
// spreadsheet program for comparison.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "WaypointWorkbookFixture.h"

namespace {
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void SaveWorkbook(const std::string& path) {
  using namespace waypoint_fixture;
  std::unique_ptr<CSheetApplication> app = CSheetApplication::Start();
  CSheetWorkbook* book = nullptr;
  LayOut(*app, book);
  CSheetWorksheet& ws = book->Worksheets().Item(1);
  for (int i = 0; i < 1000; ++i) WriteWaypoint(ws, 2 + i, WaypointRow(i));
  char guid[32];
  for (int g = 0; g < 100; ++g) {
    std::snprintf(guid, sizeof guid, "FFFFFFFE%08X", static_cast<unsigned>(0x10000 + g));
    WriteGroup(*book, 1 + g, "Group " + std::to_string(g), guid);
  }
  Protect(*book, "bench-password");
  book->Close(true, path);
}

bool HaveProgram(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}
}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  char folder[] = "/tmp/bench_sheet.XXXXXX";
  if (!mkdtemp(folder)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = argc > 2 ? argv[2] : std::string(folder) + "/waypoints.xls";

  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    SaveWorkbook(path);
    times.push_back(Milliseconds(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  std::printf(
      "workbook layout + 1000 waypoint rows + 100 group rows + save: fastest %.2f ms, median %.2f "
      "ms "
      "(%d runs)\n",
      times.front(), times[times.size() / 2], runs);

  if (std::getenv("WIQ_NO_SOFFICE") == nullptr && HaveProgram("soffice")) {
    const std::string profile = std::string(folder) + "/profile";
    const std::string cmd = "soffice --headless --norestore -env:UserInstallation=file://" +
                            profile + " --convert-to xlsx --outdir " + folder + " " + path +
                            " >/dev/null 2>&1";
    // The first start creates the profile; time the second.
    std::system(cmd.c_str());
    const Clock::time_point start = Clock::now();
    const int rc = std::system(cmd.c_str());
    std::printf("LibreOffice headless conversion of the same file to .xlsx: %.0f ms%s\n",
                Milliseconds(Clock::now() - start), rc == 0 ? "" : " (failed)");
  } else
    std::printf("LibreOffice (soffice) not found: no comparison figure\n");
  return 0;
}
