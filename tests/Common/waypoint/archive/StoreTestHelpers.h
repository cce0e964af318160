// Fills the store through the proxies and describes its whole contents as
// text, for the card archive's round-trip tests: two stores are equal when
// their descriptions are.
#ifndef WIQ_TESTS_STORE_TEST_HELPERS_H
#define WIQ_TESTS_STORE_TEST_HELPERS_H

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "GUIDList.h"
#include "Waypoint.h"
#include "WaypointGroup.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointRoute.h"
#include "WaypointRouteProxy.h"
#include "WaypointSortParameters.h"

inline std::string GuidText(const WiqGUID& g) {
  char text[WIQGUID_TEXT_LENGTH + 1];
  WiqGUIDToText(g, text);
  return text;
}

inline std::vector<WiqGUID> Sorted(CGUIDList& list) {
  std::vector<WiqGUID> ids;
  WiqGUID g;
  for (WIQRESULT r = list.GetFirst(&g); r == S_WIQ_OK; r = list.GetNext(&g)) ids.push_back(g);
  std::sort(ids.begin(), ids.end());
  return ids;
}

inline std::vector<WiqGUID> AllWaypointIds() {
  CWaypointSortParameters p;
  p.SetCount(2000);
  CGUIDList list;
  GetWaypointProxy()->GetSortedWaypoints(&p, &list);
  return Sorted(list);
}

inline std::vector<WiqGUID> AllGroupIds() {
  CWaypointSortParameters p;
  p.SetCount(200);
  CGUIDList list;
  GetWaypointGroupProxy()->GetSortedGroups(&p, &list);
  return Sorted(list);
}

inline std::vector<WiqGUID> AllRouteIds() {
  CWaypointSortParameters p;
  p.SetCount(200);
  CGUIDList list;
  GetWaypointRouteProxy()->GetSortedRoutes(&p, &list);
  return Sorted(list);
}

inline std::string Describe(const CWaypoint& w) {
  char line[400];
  std::snprintf(line, sizeof line, "W %s '%s' '%s' %d %d sym%u t%u d%d %u/%u f%02X",
                GuidText(w.GetGUID()).c_str(), w.GetNameString(), w.GetCommentString(),
                w.GetLatitude(), w.GetLongitude(), w.GetSymbol(), w.GetTemperature(), w.GetDepth(),
                w.GetTime(), w.GetDate(), w.GetFlags());
  std::string s = line;
  for (const WiqGUID& g : w.GetGroupSet()) s += " g" + GuidText(g);
  for (const WiqGUID& r : w.GetRouteSet()) s += " r" + GuidText(r);
  return s + "\n";
}

// Every waypoint, group and route of the store, in identity order.
inline std::string DescribeStore() {
  std::string s;
  for (const WiqGUID& id : AllWaypointIds()) {
    CWaypoint w;
    if (GetWaypointProxy()->GetWaypoint(id, &w) != S_WIQ_OK) s += "W missing\n";
    s += Describe(w);
  }
  for (const WiqGUID& id : AllGroupIds()) {
    CWaypointGroup g;
    GetWaypointGroupProxy()->GetGroup(id, &g);
    s += "G " + GuidText(id) + " '" + g.GetNameString() + "' '" + g.GetCommentString() + "'";
    for (const WiqGUID& m : g.GetMembers()) s += " " + GuidText(m);
    s += "\n";
  }
  for (const WiqGUID& id : AllRouteIds()) {
    CWaypointRoute r;
    GetWaypointRouteProxy()->GetRoute(id, &r);
    s += "R " + GuidText(id) + " '" + r.GetNameString() + "' '" + r.GetCommentString() + "'";
    for (uint32_t i = 0; i < r.GetWaypointCount(); ++i) {
      WiqGUID g;
      r.GetWaypointAt(i, &g);
      s += " " + GuidText(g);
    }
    s += "\n";
  }
  return s;
}

// Identities the tests choose, apart from any the store makes.
inline WiqGUID TestId(uint16_t kind, uint16_t n) { return WiqGUID(0x0007, kind, 0, n); }

// A waypoint with every field set from n.
inline CWaypoint MakeWaypoint(uint16_t n, const std::string& name) {
  CWaypoint w;
  w.SetGUID(TestId(1, n));
  w.SetName(name.c_str());
  w.SetComment(("c" + std::to_string(n)).c_str());
  w.SetLatLong(100000 * n - 300000000, -1000000 * (n % 170) + 7);
  w.SetSymbol((uint8_t)(n % 200));
  w.SetTemperature((uint16_t)(27315 + n));
  w.SetDepth(n * 10);
  w.SetTime(3600u + n);
  w.SetDate((uint16_t)(19000 + n));
  return w;
}

inline WIQRESULT AddWaypoint(uint16_t n, const std::string& name) {
  CWaypoint w = MakeWaypoint(n, name);
  return GetWaypointProxy()->AddWaypoint(w);
}

inline WIQRESULT AddGroup(uint16_t n, const std::string& name,
                          const std::vector<uint16_t>& members) {
  CWaypointGroup g;
  g.SetGUID(TestId(3, n));
  g.SetName(name.c_str());
  g.SetComment("group");
  for (uint16_t m : members) g.AddWaypoint(TestId(1, m));
  return GetWaypointGroupProxy()->AddGroup(g);
}

inline WIQRESULT AddRoute(uint16_t n, const std::string& name,
                          const std::vector<uint16_t>& points) {
  CWaypointRoute r;
  r.SetGUID(TestId(2, n));
  r.SetName(name.c_str());
  r.SetComment("route");
  for (uint16_t p : points) r.AddWaypoint(TestId(1, p));
  return GetWaypointRouteProxy()->AddRoute(r);
}

#endif
