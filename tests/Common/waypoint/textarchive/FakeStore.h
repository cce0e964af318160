// CFakeStore: a small in-memory store behind the three list interfaces, for
// the desktop text archive tests that need to steer the store (full lists,
// refused check-outs and check-ins, failing reads). It keeps the rules the
// archive relies on: names compared without regard to case, default names
// "Waypoint %d" for an empty waypoint name and "Group %d" from
// GetNewGroupName, one group per waypoint with the waypoints' group sets kept
// in step, route and group members that must be stored, check-out locks,
// and name-ordered pages with the page size and filter of the parameters.
// One thread at a time.
#ifndef WIQ_TESTS_TEXT_ARCHIVE_FAKE_STORE_H
#define WIQ_TESTS_TEXT_ARCHIVE_FAKE_STORE_H

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GUIDList.h"
#include "IWaypointGroupList.h"
#include "IWaypointList.h"
#include "IWaypointRouteList.h"
#include "Waypoint.h"
#include "WaypointFilter.h"
#include "WaypointGroup.h"
#include "WaypointResult.h"
#include "WaypointRoute.h"
#include "WaypointSortParameters.h"

class CFakeStore : public IWaypointList, public IWaypointRouteList, public IWaypointGroupList {
 public:
  size_t m_nMaxWaypoints = 1000, m_nMaxGroups = 100, m_nMaxRoutes = 100;
  // Failures on demand: a call whose hook returns a failure gives it.
  std::function<WIQRESULT(const CWaypointGroup&)> m_CheckInGroupHook;
  std::function<WIQRESULT(const WiqGUID&)> m_GetWaypointHook;
  bool m_bDisconnected = false;  // sorted queries fail, as a proxy without its source
  std::set<WiqGUID> m_LockedGroups;
  int m_nUnlocks = 0;

  std::map<WiqGUID, CWaypoint> m_Waypoints;
  std::map<WiqGUID, CWaypointRoute> m_Routes;
  std::map<WiqGUID, CWaypointGroup> m_Groups;

  // Test helpers.
  const CWaypoint* WaypointNamed(const std::string& name) const {
    for (const auto& e : m_Waypoints)
      if (e.second.GetNameString() == name) return &e.second;
    return nullptr;
  }
  const CWaypointGroup* GroupNamed(const std::string& name) const {
    for (const auto& e : m_Groups)
      if (e.second.GetNameString() == name) return &e.second;
    return nullptr;
  }
  const CWaypointRoute* RouteNamed(const std::string& name) const {
    for (const auto& e : m_Routes)
      if (e.second.GetNameString() == name) return &e.second;
    return nullptr;
  }

  // IWaypointList
  WIQRESULT GetWaypoint(const WiqGUID& g, CWaypoint* pOut) override {
    if (m_GetWaypointHook) {
      const WIQRESULT r = m_GetWaypointHook(g);
      if (WIQ_FAILED(r)) return r;
    }
    return Get(m_Waypoints, g, pOut);
  }
  WIQRESULT CheckOutWaypoint(const WiqGUID& g, CWaypoint* pOut, uint32_t) override {
    return Get(m_Waypoints, g, pOut);
  }
  WIQRESULT CheckInWaypoint(CWaypoint&, uint32_t) override { return E_WIQ_FAIL; }
  WIQRESULT UnlockWaypoint(const WiqGUID&) override { return S_WIQ_OK; }
  WIQRESULT AddWaypoint(CWaypoint& w) override {
    if (m_Waypoints.size() >= m_nMaxWaypoints) return E_WIQ_LIST_FULL;
    if (m_Waypoints.count(w.GetGUID())) return E_WIQ_ITEM_EXISTS;
    if (w.GetNameString()[0] == 0) {
      for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof(name), "Waypoint %d", n);
        WiqGUID g;
        if (WIQ_FAILED(FindWaypointByName(name, &g))) {
          w.SetName(name);
          break;
        }
      }
    }
    WiqGUID g;
    if (WIQ_SUCCEEDED(FindWaypointByName(w.GetNameString(), &g))) return E_WIQ_NAME_IN_USE;
    CWaypoint stored = w;
    stored.ClearMemberships();
    m_Waypoints[w.GetGUID()] = stored;
    return S_WIQ_OK;
  }
  WIQRESULT DeleteWaypoint(const WiqGUID&) override { return E_WIQ_FAIL; }
  WIQRESULT GetSortedWaypoints(CWaypointSortParameters* p, CGUIDList* pOut) override {
    std::vector<const CWaypoint*> items;
    for (const auto& e : m_Waypoints)
      if (p->GetFilter() == nullptr || p->GetFilter()->Matches(e.second))
        items.push_back(&e.second);
    return Page(items, p, pOut);
  }
  WIQRESULT RegisterWaypointCallback(IWaypointItemChange*) override { return S_WIQ_OK; }
  WIQRESULT UnregisterWaypointCallback(IWaypointItemChange*) override { return S_WIQ_OK; }
  WIQRESULT FindWaypointByName(const char* pName, WiqGUID* pOut) override {
    return FindByName(m_Waypoints, pName, pOut);
  }
  WIQRESULT GetWaypointCount(int32_t* pOut) override {
    *pOut = (int32_t)m_Waypoints.size();
    return S_WIQ_OK;
  }

  // IWaypointRouteList
  WIQRESULT GetRoute(const WiqGUID& g, CWaypointRoute* pOut) override {
    return Get(m_Routes, g, pOut);
  }
  WIQRESULT CheckOutRoute(const WiqGUID& g, CWaypointRoute* pOut, uint32_t) override {
    return Get(m_Routes, g, pOut);
  }
  WIQRESULT CheckInRoute(CWaypointRoute&, uint32_t) override { return E_WIQ_FAIL; }
  WIQRESULT UnlockRoute(const WiqGUID&) override { return S_WIQ_OK; }
  WIQRESULT AddRoute(CWaypointRoute& r) override {
    if (m_Routes.size() >= m_nMaxRoutes) return E_WIQ_LIST_FULL;
    if (m_Routes.count(r.GetGUID())) return E_WIQ_ITEM_EXISTS;
    WiqGUID same;
    if (WIQ_SUCCEEDED(FindRouteByName(r.GetNameString(), &same))) return E_WIQ_NAME_IN_USE;
    CGUIDList members;
    r.GetWaypoints(&members);
    WiqGUID m;
    for (WIQRESULT x = members.GetFirst(&m); x == S_WIQ_OK; x = members.GetNext(&m))
      if (!m_Waypoints.count(m)) return E_WIQ_ITEM_NOT_FOUND;
    m_Routes[r.GetGUID()] = r;
    return S_WIQ_OK;
  }
  WIQRESULT DeleteRoute(const WiqGUID&) override { return E_WIQ_FAIL; }
  WIQRESULT GetSortedRoutes(CWaypointSortParameters* p, CGUIDList* pOut) override {
    std::vector<const CWaypointRoute*> items;
    for (const auto& e : m_Routes) items.push_back(&e.second);
    return Page(items, p, pOut);
  }
  WIQRESULT RegisterRouteCallback(IWaypointItemChange*) override { return S_WIQ_OK; }
  WIQRESULT UnregisterRouteCallback(IWaypointItemChange*) override { return S_WIQ_OK; }
  WIQRESULT FindRouteByName(const char* pName, WiqGUID* pOut) override {
    return FindByName(m_Routes, pName, pOut);
  }
  WIQRESULT GetNewRouteName(char* pBuffer) override {
    for (int n = 1;; ++n) {
      std::snprintf(pBuffer, 17, "Route %d", n % 100000);
      WiqGUID g;
      if (WIQ_FAILED(FindRouteByName(pBuffer, &g))) return S_WIQ_OK;
    }
  }
  WIQRESULT GetRouteCount(int32_t* pOut) override {
    *pOut = (int32_t)m_Routes.size();
    return S_WIQ_OK;
  }
  WIQRESULT ReplaceRoute(CWaypointRoute&, const WiqGUID&) override { return E_WIQ_FAIL; }

  // IWaypointGroupList
  WIQRESULT GetGroup(const WiqGUID& g, CWaypointGroup* pOut) override {
    return Get(m_Groups, g, pOut);
  }
  WIQRESULT CheckOutGroup(const WiqGUID& g, CWaypointGroup* pOut, uint32_t) override {
    if (m_LockedGroups.count(g)) return E_WIQ_ITEM_CHECKED_OUT;
    const WIQRESULT r = Get(m_Groups, g, pOut);
    if (r == S_WIQ_OK) m_LockedGroups.insert(g);
    return r;
  }
  WIQRESULT CheckInGroup(CWaypointGroup& group, uint32_t) override {
    if (!m_Groups.count(group.GetGUID())) return E_WIQ_ITEM_NOT_FOUND;
    if (!m_LockedGroups.count(group.GetGUID())) return E_WIQ_ITEM_NOT_CHECKED_OUT;
    if (m_CheckInGroupHook) {
      const WIQRESULT r = m_CheckInGroupHook(group);
      if (WIQ_FAILED(r)) return r;
    }
    const WIQRESULT r = CheckMembers(group);
    if (WIQ_FAILED(r)) return r;  // the lock stays, as a refused check-in leaves it
    m_LockedGroups.erase(group.GetGUID());
    SetMembers(group);
    return S_WIQ_OK;
  }
  WIQRESULT UnlockGroup(const WiqGUID& g) override {
    ++m_nUnlocks;
    return m_LockedGroups.erase(g) ? S_WIQ_OK : E_WIQ_ITEM_NOT_CHECKED_OUT;
  }
  WIQRESULT AddGroup(CWaypointGroup& group) override {
    if (m_Groups.size() >= m_nMaxGroups) return E_WIQ_LIST_FULL;
    if (m_Groups.count(group.GetGUID())) return E_WIQ_ITEM_EXISTS;
    WiqGUID g;
    if (WIQ_SUCCEEDED(FindGroupByName(group.GetNameString(), &g))) return E_WIQ_NAME_IN_USE;
    const WIQRESULT r = CheckMembers(group);
    if (WIQ_FAILED(r)) return r;
    SetMembers(group);
    return S_WIQ_OK;
  }
  WIQRESULT DeleteGroup(const WiqGUID&) override { return E_WIQ_FAIL; }
  WIQRESULT GetSortedGroups(CWaypointSortParameters* p, CGUIDList* pOut) override {
    std::vector<const CWaypointGroup*> items;
    for (const auto& e : m_Groups) items.push_back(&e.second);
    return Page(items, p, pOut);
  }
  WIQRESULT RegisterGroupCallback(IWaypointItemChange*) override { return S_WIQ_OK; }
  WIQRESULT UnregisterGroupCallback(IWaypointItemChange*) override { return S_WIQ_OK; }
  WIQRESULT FindGroupByName(const char* pName, WiqGUID* pOut) override {
    return FindByName(m_Groups, pName, pOut);
  }
  WIQRESULT GetNewGroupName(char* pBuffer) override {
    for (int n = 1;; ++n) {
      std::snprintf(pBuffer, 17, "Group %d", n);
      WiqGUID g;
      if (WIQ_FAILED(FindGroupByName(pBuffer, &g))) return S_WIQ_OK;
    }
  }
  WIQRESULT GetGroupCount(int32_t* pOut) override {
    *pOut = (int32_t)m_Groups.size();
    return S_WIQ_OK;
  }

 private:
  template <class T>
  static WIQRESULT Get(const std::map<WiqGUID, T>& items, const WiqGUID& g, T* pOut) {
    const auto it = items.find(g);
    if (it == items.end()) return E_WIQ_ITEM_NOT_FOUND;
    pOut->Copy(it->second);
    return S_WIQ_OK;
  }
  template <class T>
  static WIQRESULT FindByName(const std::map<WiqGUID, T>& items, const char* pName, WiqGUID* pOut) {
    for (const auto& e : items)
      if (strcasecmp(e.second.GetNameString(), pName) == 0) {
        *pOut = e.first;
        return S_WIQ_OK;
      }
    return E_WIQ_ITEM_NOT_FOUND;
  }
  template <class T>
  WIQRESULT Page(std::vector<const T*>& items, CWaypointSortParameters* p, CGUIDList* pOut) {
    if (m_bDisconnected) {
      pOut->Clear();
      return E_WIQ_FAIL;
    }
    std::stable_sort(items.begin(), items.end(), [](const T* a, const T* b) {
      return strcasecmp(a->GetNameString(), b->GetNameString()) < 0;
    });
    pOut->Clear();
    for (size_t i = 0; i < items.size() && (int32_t)i <= p->GetCountAfter(); ++i)
      pOut->AddTail(items[i]->GetGUID());
    return S_WIQ_OK;
  }
  WIQRESULT CheckMembers(const CWaypointGroup& group) const {
    for (const WiqGUID& m : group.GetMembers()) {
      const auto it = m_Waypoints.find(m);
      if (it == m_Waypoints.end()) return E_WIQ_ITEM_NOT_FOUND;
      const auto& groups = it->second.GetGroupSet();
      if (!groups.empty() && !groups.count(group.GetGUID())) return E_WIQ_WAYPOINT_ALREADY_GROUPED;
    }
    return S_WIQ_OK;
  }
  void SetMembers(const CWaypointGroup& group) {
    for (auto& e : m_Waypoints) e.second.GetGroupSet().erase(group.GetGUID());
    for (const WiqGUID& m : group.GetMembers())
      m_Waypoints[m].GetGroupSet().insert(group.GetGUID());
    m_Groups[group.GetGUID()] = group;
  }
};

#endif
