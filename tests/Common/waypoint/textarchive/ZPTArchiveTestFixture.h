// The fixture of the desktop text archive tests over the fake store: an
// archive on a file in a temporary folder, predictable new identities, and
// helpers that fill the store and read the file.
#ifndef WIQ_TESTS_ZPT_ARCHIVE_TEST_FIXTURE_H
#define WIQ_TESTS_ZPT_ARCHIVE_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeStore.h"
#include "TextArchiveTestUtil.h"
#include "WaypointGUIDSource.h"
#include "ZPTWaypointArchive.h"

class ZPTArchiveTest : public ::testing::Test {
 protected:
  ZPTArchiveTest() {
    s_nNextGUID = 0x100;
    m_pOldGUID = SetWaypointNewGUIDFunction(&NextGUID);
    m_Path = m_Folder.File("archive.zpt");
    m_Archive.SetFilename(m_Path.c_str());
  }
  ~ZPTArchiveTest() override { SetWaypointNewGUIDFunction(m_pOldGUID); }

  static void NextGUID(WiqGUID& g) { g = WiqGUID(0xFFFF, 0xFFFE, 0, s_nNextGUID++); }

  // Adds a waypoint (and returns its identity) with a name and position.
  WiqGUID AddWaypoint(const char* pName, int32_t nLatitude = 0, int32_t nLongitude = 0) {
    CWaypoint w(true);
    w.SetName(pName);
    w.SetLatLong(nLatitude, nLongitude);
    EXPECT_EQ(S_WIQ_OK, m_Store.AddWaypoint(w));
    return w.GetGUID();
  }
  WiqGUID AddGroup(const char* pName, const std::vector<WiqGUID>& members) {
    CWaypointGroup g(true);
    g.SetName(pName);
    for (const WiqGUID& m : members) g.AddWaypoint(m);
    EXPECT_EQ(S_WIQ_OK, m_Store.AddGroup(g));
    return g.GetGUID();
  }
  WiqGUID AddRoute(const char* pName, const std::vector<WiqGUID>& members) {
    CWaypointRoute r(true);
    r.SetName(pName);
    for (const WiqGUID& m : members) r.AddWaypoint(m);
    EXPECT_EQ(S_WIQ_OK, m_Store.AddRoute(r));
    return r.GetGUID();
  }

  // The lines of the file that begin with one of the prefixes, joined by "|".
  std::string Lines(const std::vector<std::string>& prefixes) const {
    const std::string text = ReadWholeFile(m_Path);
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      for (const std::string& p : prefixes)
        if (line.compare(0, p.size(), p) == 0) {
          out += line + "|";
          break;
        }
      pos = end + 2;
    }
    return out;
  }

  // Loads the file into the store: the two operations' results.
  void Load(WIQRESULT* pWaypoints = nullptr, WIQRESULT* pRoutes = nullptr) {
    const WIQRESULT w = m_Archive.LoadAllWaypoints(INTERFACE_ZPT, nullptr, nullptr);
    const WIQRESULT r = m_Archive.LoadAllRoutes(INTERFACE_ZPT, nullptr, nullptr);
    if (pWaypoints) *pWaypoints = w;
    if (pRoutes) *pRoutes = r;
  }
  void LoadText(const std::string& text, WIQRESULT* pWaypoints = nullptr,
                WIQRESULT* pRoutes = nullptr) {
    WriteWholeFile(m_Path, text);
    Load(pWaypoints, pRoutes);
  }

  // The names of a route's members in route order, joined by ",".
  std::string MemberNames(const CWaypointRoute& route) {
    std::string out;
    CGUIDList members;
    route.GetWaypoints(&members);
    WiqGUID g;
    for (WIQRESULT r = members.GetFirst(&g); r == S_WIQ_OK; r = members.GetNext(&g)) {
      if (!out.empty()) out += ",";
      out += m_Store.m_Waypoints[g].GetNameString();
    }
    return out;
  }

  static uint16_t s_nNextGUID;
  WAYPOINT_NEW_GUID_FN m_pOldGUID;
  CTempFolder m_Folder;
  std::string m_Path;
  CFakeStore m_Store;
  CZPTWaypointArchive m_Archive{&m_Store, &m_Store, &m_Store};
};

inline uint16_t ZPTArchiveTest::s_nNextGUID = 0x100;

#endif
