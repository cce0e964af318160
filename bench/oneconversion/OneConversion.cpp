// One conversion in one process, as the program runs it: the desktop's
// services are started, one road of the conversion driver runs, the services
// stop. For measuring a whole process from outside, for instance
//   strace -f -c build/bench/bench/oneconversion/one_conversion zpt-to-card DIR
// The settings go wherever XDG_CONFIG_HOME (or HOME) says, as for the program.
//
//   one_conversion prepare DIR      writes DIR/full.fsh (1000 waypoints, 100
//                                   groups of 5, 100 routes of 10), then
//                                   DIR/full.zpt and DIR/waypoints.xls from it
//   one_conversion card-to-zpt DIR  DIR/full.fsh -> DIR/out.zpt
//   one_conversion zpt-to-card DIR  DIR/full.zpt -> DIR/out.fsh
//   one_conversion card-to-xls DIR  DIR/full.fsh -> waypoints.xls (in DIR)
//   one_conversion xls-to-card DIR  DIR/waypoints.xls -> DIR/out.fsh
// Exit status 0 when the conversion succeeded.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ConversionDriver.h"
#include "ConversionTestStore.h"
#include "DesktopConversion.h"
#include "ExcelWaypointArchive.h"

using namespace conversion_test;

namespace {

bool Run(const std::string& road, const std::string& dir) {
  const std::string card = dir + "/full.fsh", zpt = dir + "/full.zpt", out = dir + "/out.fsh";
  if (road == "prepare") {
    std::remove(card.c_str());
    std::remove(zpt.c_str());
    return FillStore(1000, 100, 5, 100, 10) && SaveCard(card) &&
           ConvertCardToZPT(card.c_str(), zpt.c_str()) && ConvertCardToExcelSync(card.c_str());
  }
  if (road == "card-to-zpt") return ConvertCardToZPT(card.c_str(), (dir + "/out.zpt").c_str());
  if (road == "zpt-to-card") return ConvertZPTToCard(zpt.c_str(), out.c_str());
  if (road == "card-to-xls") return ConvertCardToExcelSync(card.c_str());
  if (road == "xls-to-card") {
    CExcelWaypointArchive::GetInstance().SetFilename((dir + "/waypoints.xls").c_str());
    CExcelWaypointArchive::GetInstance().SetReportLists(nullptr, nullptr);
    return ConvertExcelToCardSync(out.c_str());
  }
  std::fprintf(stderr, "one_conversion: unknown road %s\n", road.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: one_conversion ROAD DIR\n");
    return 2;
  }
  const std::string dir = argv[2];
  // The workbook is written to the current folder.
  if (chdir(dir.c_str()) != 0) return 2;
  if (!StartDesktopServices()) return 1;
  const bool bOk = Run(argv[1], dir);
  StopDesktopServices();
  if (!bOk) std::fprintf(stderr, "one_conversion: %s failed\n", argv[1]);
  return bOk ? 0 : 1;
}
