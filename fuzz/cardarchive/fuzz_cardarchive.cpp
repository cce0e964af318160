// Restores arbitrary card records into the store through the card archive.
// The input is a list of records, each: u8 type selector, u16 identity word,
// u16 length, then that many bytes (cut at the input's end). The selector
// picks a waypoint (1), archived route (33) or archived group (34) record;
// the records are written into a small card, and the card is then loaded
// whole (waypoints and groups, then routes), summarised, and loaded group by
// group and route by route, the name-clash questions answered in turn with
// each of the three answers. Any crash, leak, overrun, hang, or a load that
// writes the card, is a find.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CFWaypointArchive.h"
#include "CFlashFileDriver.h"
#include "GUIDList.h"
#include "IWaypointArchiveCallback.h"
#include "LocalWaypointSource.h"
#include "WaypointArchiveDetails.h"

namespace {

class CCyclingCallback : public IWaypointArchiveCallback {
 public:
  void QueryWaypointConflict(CWaypoint*, CWaypoint*) override { Answer(); }
  void QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) override { Answer(); }
  void QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) override { Answer(); }
  void OnComplete(int) override {}
  int m_nNext = 0;

 private:
  void Answer() { Signal(m_nNext++ % 3); }
};

std::vector<uint8_t> ReadAll(const char* path) {
  std::vector<uint8_t> bytes;
  FILE* p = std::fopen(path, "rb");
  if (!p) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(p);
  return bytes;
}

const char* Folder() {
  static std::string s_Folder;
  if (s_Folder.empty()) {
    char templ[] = "/dev/shm/fuzz_cardarchive_XXXXXX";
    char templ2[] = "/tmp/fuzz_cardarchive_XXXXXX";
    const char* p = mkdtemp(templ);
    if (!p) p = mkdtemp(templ2);
    s_Folder = p ? p : "/tmp";
    setenv("XDG_CONFIG_HOME", s_Folder.c_str(), 1);
  }
  return s_Folder.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string card = std::string(Folder()) + "/card.fsh";
  std::remove(card.c_str());
  {
    // A small card: 8 sectors of 8 KiB hold every record the input can make.
    CFlashFileDriver driver;
    if (driver.Create(card.c_str(), 8192, 8) != S_WIQ_OK) return 0;
    driver.Close();
  }
  CCFArchive writer;
  writer.SetFilename(card.c_str());
  if (writer.Open(false) != S_WIQ_OK) {
    writer.Close();
    return 0;
  }
  size_t i = 0;
  while (i + 5 <= size) {
    static const uint32_t kTypes[4] = {FLOB_TYPE_WAYPOINT, FLOB_TYPE_ARCHIVED_ROUTE,
                                       FLOB_TYPE_ARCHIVED_GROUP, FLOB_TYPE_ROUTE};
    uint32_t nType = kTypes[data[i] & 3];
    WiqGUID guid(0xFFFF, 0xFFFE, 0, (uint16_t)(data[i + 1] | (data[i + 2] << 8)));
    size_t n = (size_t)(data[i + 3] | (data[i + 4] << 8));
    i += 5;
    if (n > size - i) n = size - i;
    if (n > 4000) n = 4000;
    writer.Begin(guid, nType);
    writer.Write(data + i, (uint16_t)n);
    writer.End(guid);
    i += n;
  }
  if (writer.Close() != S_WIQ_OK) return 0;
  const std::vector<uint8_t> before = ReadAll(card.c_str());

  CLocalWaypointSource* pStore = GetLocalWaypointSource();
  pStore->ClearAll();
  CCFWaypointArchive& archive = CCFWaypointArchive::GetInstance();
  archive.SetFilename(card.c_str());
  CCyclingCallback callback;
  CGUIDList groups, routes;
  archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &callback, &groups);
  archive.LoadAllRoutes(INTERFACE_COMPACT_FLASH, &callback, &routes);
  CWaypointArchiveDetails details;
  archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details);
  // Again into the filled store: every record now clashes with itself or a
  // namesake.
  WiqGUID guid;
  char name[CWaypointArchiveDetails::NAME_BUFFER_SIZE];
  for (WIQRESULT r = details.GetFirstGroup(&guid, name); r == S_WIQ_OK;
       r = details.GetNextGroup(&guid, name))
    archive.LoadGroup(INTERFACE_COMPACT_FLASH, guid, &callback);
  for (WIQRESULT r = details.GetFirstRoute(&guid, name); r == S_WIQ_OK;
       r = details.GetNextRoute(&guid, name))
    archive.LoadRoute(INTERFACE_COMPACT_FLASH, guid, &callback);
  archive.LoadUngroupedWaypoints(INTERFACE_COMPACT_FLASH, &callback);
  if (ReadAll(card.c_str()) != before) __builtin_trap();  // loads never write the card
  pStore->ClearAll();
  return 0;
}
