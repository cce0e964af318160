// Helpers of the end-to-end conversion tests: a store filled with named
// waypoints, groups and routes, cards written and read through the real
// dispatcher, a text picture of what the store holds, and a scratch folder.
#ifndef WIQ_TEST_CONVERSION_TEST_STORE_H
#define WIQ_TEST_CONVERSION_TEST_STORE_H

#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ArchiveCompletionWaiter.h"
#include "CFWaypointArchive.h"
#include "GUIDList.h"
#include "IWaypointArchive.h"
#include "LocalWaypointSource.h"
#include "Waypoint.h"
#include "WaypointArchive.h"
#include "WaypointGroup.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointRoute.h"
#include "WaypointRouteProxy.h"
#include "WaypointSortParameters.h"

namespace conversion_test {

class CScratchFolder {
 public:
  CScratchFolder() {
    char pattern[] = "/tmp/wiq-e2e-XXXXXX";
    const char* dir = mkdtemp(pattern);
    m_Path = dir != nullptr ? dir : "/tmp/wiq-e2e-failed";
  }
  ~CScratchFolder() {
    const std::string cmd = "rm -rf '" + m_Path + "'";
    if (std::system(cmd.c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", m_Path.c_str());
  }
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;
  const std::string& Path() const { return m_Path; }
  std::string File(const std::string& name) const { return m_Path + "/" + name; }
  // The names in the folder, sorted (hidden temporary files included).
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(m_Path.c_str())) {
      while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string m_Path;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
inline void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Fills the (emptied) store: nWaypoints waypoints "WP0000"..., the first
// nGroups * nGroupSize of them in nGroups groups "Group00"... of nGroupSize
// members, and nRoutes routes "Route00"... of nRouteSize waypoints each.
inline bool FillStore(int nWaypoints, int nGroups, int nGroupSize, int nRoutes, int nRouteSize) {
  GetLocalWaypointSource()->ClearAll();
  std::vector<WiqGUID> ids;
  char name[32];
  for (int i = 0; i < nWaypoints; ++i) {
    CWaypoint w(true);
    std::snprintf(name, sizeof name, "WP%04d", i);
    w.SetName(name);
    w.SetComment("made by the test");
    w.SetLatLong(100000 * (i % 900) - 45000000, 1000 * i - 1790000000 + 7 * i);
    w.SetDepth(100 * i);
    if (GetWaypointProxy()->AddWaypoint(w) != S_WIQ_OK) return false;
    ids.push_back(w.GetGUID());
  }
  for (int g = 0; g < nGroups; ++g) {
    CWaypointGroup group(true);
    std::snprintf(name, sizeof name, "Group%02d", g);
    group.SetName(name);
    for (int k = 0; k < nGroupSize; ++k) group.AddWaypoint(ids[g * nGroupSize + k]);
    if (GetWaypointGroupProxy()->AddGroup(group) != S_WIQ_OK) return false;
  }
  for (int r = 0; r < nRoutes; ++r) {
    CWaypointRoute route(true);
    std::snprintf(name, sizeof name, "Route%02d", r);
    route.SetName(name);
    for (int k = 0; k < nRouteSize; ++k) route.AddWaypoint(ids[(r * 7 + k * 13) % nWaypoints]);
    if (GetWaypointRouteProxy()->AddRoute(route) != S_WIQ_OK) return false;
  }
  return true;
}

// Runs one request of the process-wide dispatcher and waits for it.
template <typename POST>
int RunRequest(POST post) {
  CArchiveCompletionWaiter waiter;
  if (post(GetWaypointArchive(), &waiter) != S_WIQ_OK) return -1;
  return waiter.Wait();
}

// Writes the store's waypoints, groups and routes to a card archive.
inline bool SaveCard(const std::string& path) {
  CCFWaypointArchive::GetInstance().SetFilename(path.c_str());
  return RunRequest([](CWaypointArchive* d, IWaypointArchiveCallback* c) {
           return d->SaveAllWaypoints(INTERFACE_COMPACT_FLASH, c);
         }) == ARCHIVE_STATUS_DONE &&
         RunRequest([](CWaypointArchive* d, IWaypointArchiveCallback* c) {
           return d->SaveAllRoutes(INTERFACE_COMPACT_FLASH, c);
         }) == ARCHIVE_STATUS_DONE;
}

// Empties the store and reads a card archive into it.
inline bool LoadCard(const std::string& path) {
  GetLocalWaypointSource()->ClearAll();
  CCFWaypointArchive::GetInstance().SetFilename(path.c_str());
  return RunRequest([](CWaypointArchive* d, IWaypointArchiveCallback* c) {
           return d->LoadAllWaypoints(INTERFACE_COMPACT_FLASH, c, nullptr);
         }) == ARCHIVE_STATUS_LOADED &&
         RunRequest([](CWaypointArchive* d, IWaypointArchiveCallback* c) {
           return d->LoadAllRoutes(INTERFACE_COMPACT_FLASH, c, nullptr);
         }) == ARCHIVE_STATUS_LOADED;
}

// A position in units of nUnit (1e-7 degree times nUnit), rounded.
inline long long InUnits(int32_t nValue, int nUnit) {
  double v = (double)nValue / nUnit;
  return (long long)(v < 0 ? v - 0.5 : v + 0.5);
}

// One line per item, sorted: waypoints with position (in units of nUnit
// 1e-7 degree), comment and group, routes with their waypoints in order.
inline std::vector<std::string> StoreContents(int nUnit = 1, bool bRoutes = true) {
  std::vector<std::string> lines;
  CGUIDList ids;
  CWaypointSortParameters byName;
  byName.SetCount(1000);
  GetWaypointProxy()->GetSortedWaypoints(&byName, &ids);
  WiqGUID g;
  for (WIQRESULT r = ids.GetFirst(&g); r == S_WIQ_OK; r = ids.GetNext(&g)) {
    CWaypoint w;
    if (GetWaypointProxy()->GetWaypoint(g, &w) != S_WIQ_OK) continue;
    const int32_t lat = w.GetLatitude(), lon = w.GetLongitude();
    std::string group = "-";
    CWaypointGroup grp;
    WiqGUID groupId;
    if (w.GetGroup(&groupId) == S_WIQ_OK && !(groupId == WiqGUID()) &&
        GetWaypointGroupProxy()->GetGroup(groupId, &grp) == S_WIQ_OK) {
      group = grp.GetNameString();
    }
    lines.push_back(
        std::string("W ") + w.GetNameString() + " " + std::to_string(InUnits(lat, nUnit)) + " " +
        std::to_string(InUnits(lon, nUnit)) + " '" + w.GetCommentString() + "' " + group);
  }
  if (!bRoutes) return lines;
  CGUIDList routes;
  CWaypointSortParameters routeParams;
  routeParams.SetCount(100);
  GetWaypointRouteProxy()->GetSortedRoutes(&routeParams, &routes);
  for (WIQRESULT r = routes.GetFirst(&g); r == S_WIQ_OK; r = routes.GetNext(&g)) {
    CWaypointRoute route;
    if (GetWaypointRouteProxy()->GetRoute(g, &route) != S_WIQ_OK) continue;
    std::string line = std::string("R ") + route.GetNameString() + ":";
    WiqGUID m;
    for (WIQRESULT k = route.GetFirstWaypoint(&m); k == S_WIQ_OK; k = route.GetNextWaypoint(&m)) {
      CWaypoint w;
      GetWaypointProxy()->GetWaypoint(m, &w);
      line += std::string(" ") + w.GetNameString();
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct WAYPOINT_VIEW_T {
  int32_t nLatitude, nLongitude;
  std::string comment, group;
};

// The store's waypoints by name.
inline std::map<std::string, WAYPOINT_VIEW_T> StoreWaypoints() {
  std::map<std::string, WAYPOINT_VIEW_T> out;
  CGUIDList ids;
  CWaypointSortParameters byName;
  byName.SetCount(1000);
  GetWaypointProxy()->GetSortedWaypoints(&byName, &ids);
  WiqGUID g;
  for (WIQRESULT r = ids.GetFirst(&g); r == S_WIQ_OK; r = ids.GetNext(&g)) {
    CWaypoint w;
    if (GetWaypointProxy()->GetWaypoint(g, &w) != S_WIQ_OK) continue;
    WAYPOINT_VIEW_T v{w.GetLatitude(), w.GetLongitude(), w.GetCommentString(), "-"};
    WiqGUID groupId;
    CWaypointGroup grp;
    if (w.GetGroup(&groupId) == S_WIQ_OK && !(groupId == WiqGUID()) &&
        GetWaypointGroupProxy()->GetGroup(groupId, &grp) == S_WIQ_OK) {
      v.group = grp.GetNameString();
    }
    out[w.GetNameString()] = v;
  }
  return out;
}

// What differs between two stores' waypoints, positions allowed to differ by
// up to nTolerance units of 1e-7 degree; empty when nothing does.
inline std::string WaypointDifferences(const std::map<std::string, WAYPOINT_VIEW_T>& a,
                                       const std::map<std::string, WAYPOINT_VIEW_T>& b,
                                       int32_t nTolerance) {
  std::string out;
  for (const auto& e : a) {
    auto it = b.find(e.first);
    if (it == b.end()) {
      out += e.first + " missing; ";
      continue;
    }
    const WAYPOINT_VIEW_T &x = e.second, &y = it->second;
    if (std::llabs((long long)x.nLatitude - y.nLatitude) > nTolerance ||
        std::llabs((long long)x.nLongitude - y.nLongitude) > nTolerance) {
      out += e.first + " moved to " + std::to_string(y.nLatitude) + "," +
             std::to_string(y.nLongitude) + "; ";
    }
    if (x.comment != y.comment) out += e.first + " comment '" + y.comment + "'; ";
    if (x.group != y.group) out += e.first + " group " + y.group + "; ";
  }
  for (const auto& e : b) {
    if (a.find(e.first) == a.end()) out += e.first + " added; ";
  }
  return out;
}

}  // namespace conversion_test

#endif
