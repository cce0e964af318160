// One conversion per process, for measuring a road whole: start-up, the
// conversion through the driver on the real store, dispatcher and archives,
// and the end, as the program runs it. The settings are wherever
// $XDG_CONFIG_HOME says (measure_process.sh puts them on a disk). Run by hand
// from a Release build:
//   bench_conversion_process make <folder>      the full card (1000 waypoints,
//                                               100 groups, 100 routes) as
//                                               full.fsh, full.zpt and
//                                               waypoints.xls in <folder>
//   bench_conversion_process card-zpt <card> <zpt>
//   bench_conversion_process zpt-card <zpt> <card>
//   bench_conversion_process card-xls <card>    writes waypoints.xls here
//   bench_conversion_process xls-card <xls> <card>
// Exit status 0 when the conversion succeeded.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ConversionDriver.h"
#include "ConversionTestStore.h"
#include "DesktopConversion.h"
#include "ExcelWaypointArchive.h"
#include "OSS.h"

using namespace conversion_test;

namespace {

bool Make(const std::string& folder) {
  if (chdir(folder.c_str()) != 0) return false;
  if (!FillStore(1000, 100, 5, 100, 10)) return false;
  const std::string card = folder + "/full.fsh";
  return SaveCard(card) && ConvertCardToZPT(card.c_str(), (folder + "/full.zpt").c_str()) &&
         ConvertCardToExcelSync(card.c_str());
}

int g_argc = 0;
char** g_argv = nullptr;

bool Run(int argc, char** argv) {
  const std::string road = argv[1];
  if (road == "make" && argc == 3) return Make(argv[2]);
  if (road == "card-zpt" && argc == 4) return ConvertCardToZPT(argv[2], argv[3]);
  if (road == "zpt-card" && argc == 4) return ConvertZPTToCard(argv[2], argv[3]);
  if (road == "card-xls" && argc == 3) return ConvertCardToExcelSync(argv[2]);
  if (road == "xls-card" && argc == 4) {
    CExcelWaypointArchive::GetInstance().SetFilename(argv[2]);
    CExcelWaypointArchive::GetInstance().SetReportLists(nullptr, nullptr);
    return ConvertExcelToCardSync(argv[3]);
  }
  std::fprintf(stderr, "bench_conversion_process: unknown road or arguments\n");
  return false;
}

}  // namespace

// As the program runs: the services started and stopped inside OSS_Start,
// the timer task joined after it.
int Entry(OSS_ARG) {
  bool bOk = StartDesktopServices() && Run(g_argc, g_argv);
  StopDesktopServices();
  return bOk ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_conversion_process make|card-zpt|zpt-card|card-xls|xls-card ...\n");
    return 2;
  }
  g_argc = argc;
  g_argv = argv;
  const int nExit = OSS_Start(&Entry, 0);
  (void)OSS_StopTimerTask();
  return nExit;
}
