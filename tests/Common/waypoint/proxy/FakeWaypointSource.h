// CFakeWaypointSource: a small in-memory IWaypointSource for the proxy and
// windowed-set tests. It keeps waypoints, routes and groups by identity,
// checks check-out keys, answers sorted queries in name order (page from the
// first entry, filter applied), and tells its listeners of every change on
// the caller's thread after its own lock is released, unless the test holds
// the notifications (SetAutoNotify(false)) to send them itself with Notify.
// It counts the sorted queries so that tests can see re-fetches.
#ifndef WIQ_TESTS_FAKE_WAYPOINT_SOURCE_H
#define WIQ_TESTS_FAKE_WAYPOINT_SOURCE_H

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "GUIDList.h"
#include "IServiceManager.h"
#include "IWaypointSource.h"
#include "Waypoint.h"
#include "WaypointFilter.h"
#include "WaypointGroup.h"
#include "WaypointResult.h"
#include "WaypointRoute.h"
#include "WaypointSortParameters.h"

class CFakeWaypointSource : public IWaypointSource {
 public:
  enum LIST_T { WAYPOINTS = 0, ROUTES = 1, GROUPS = 2 };

  template <class T>
  struct ENTRY_T {
    T item;
    bool bLocked = false;
    uint32_t nKey = 0;
  };

  // ISource
  WIQRESULT AttachClient(uint32_t) override { return S_WIQ_OK; }
  WIQRESULT DetachClient(uint32_t) override { return S_WIQ_OK; }

  uint32_t NewClientId() override { return ++m_nClientIds; }
  void BeginUpdate() override {
    bool bOuter;
    {
      std::lock_guard<std::recursive_mutex> lock(m_Mutex);
      bOuter = m_nBatch++ == 0;
    }
    if (bOuter)
      for (int k = 0; k < 3; ++k) NotifyEvent(k, LIST_BEGIN_UPDATE);
  }
  void EndUpdate() override {
    bool bOuter;
    {
      std::lock_guard<std::recursive_mutex> lock(m_Mutex);
      bOuter = m_nBatch > 0 && --m_nBatch == 0;
    }
    if (bOuter)
      for (int k = 0; k < 3; ++k) NotifyEvent(k, LIST_END_UPDATE);
  }

  // IWaypointList
  WIQRESULT GetWaypoint(const WiqGUID& g, CWaypoint* pOut) override {
    return Get(m_Waypoints, g, pOut);
  }
  WIQRESULT CheckOutWaypoint(const WiqGUID& g, CWaypoint* pOut, uint32_t nKey) override {
    return CheckOut(m_Waypoints, g, pOut, nKey);
  }
  WIQRESULT CheckInWaypoint(CWaypoint& w, uint32_t nKey) override {
    return CheckIn(WAYPOINTS, m_Waypoints, w, nKey);
  }
  WIQRESULT UnlockWaypoint(const WiqGUID& g) override { return Unlock(WAYPOINTS, m_Waypoints, g); }
  WIQRESULT AddWaypoint(CWaypoint& w) override { return Add(WAYPOINTS, m_Waypoints, w); }
  WIQRESULT DeleteWaypoint(const WiqGUID& g) override { return Delete(WAYPOINTS, m_Waypoints, g); }
  WIQRESULT GetSortedWaypoints(CWaypointSortParameters* p, CGUIDList* pOut) override {
    return Sorted(m_Waypoints, p, pOut);
  }
  WIQRESULT RegisterWaypointCallback(IWaypointItemChange* p) override {
    return Register(WAYPOINTS, p);
  }
  WIQRESULT UnregisterWaypointCallback(IWaypointItemChange* p) override {
    return Unregister(WAYPOINTS, p);
  }
  WIQRESULT FindWaypointByName(const char* pName, WiqGUID* pOut) override {
    return Find(m_Waypoints, pName, pOut);
  }
  WIQRESULT GetWaypointCount(int32_t* pOut) override { return Count(m_Waypoints, pOut); }

  // IWaypointRouteList
  WIQRESULT GetRoute(const WiqGUID& g, CWaypointRoute* pOut) override {
    return Get(m_Routes, g, pOut);
  }
  WIQRESULT CheckOutRoute(const WiqGUID& g, CWaypointRoute* pOut, uint32_t nKey) override {
    return CheckOut(m_Routes, g, pOut, nKey);
  }
  WIQRESULT CheckInRoute(CWaypointRoute& r, uint32_t nKey) override {
    return CheckIn(ROUTES, m_Routes, r, nKey);
  }
  WIQRESULT UnlockRoute(const WiqGUID& g) override { return Unlock(ROUTES, m_Routes, g); }
  WIQRESULT AddRoute(CWaypointRoute& r) override { return Add(ROUTES, m_Routes, r); }
  WIQRESULT DeleteRoute(const WiqGUID& g) override { return Delete(ROUTES, m_Routes, g); }
  WIQRESULT GetSortedRoutes(CWaypointSortParameters* p, CGUIDList* pOut) override {
    return Sorted(m_Routes, p, pOut);
  }
  WIQRESULT RegisterRouteCallback(IWaypointItemChange* p) override { return Register(ROUTES, p); }
  WIQRESULT UnregisterRouteCallback(IWaypointItemChange* p) override {
    return Unregister(ROUTES, p);
  }
  WIQRESULT FindRouteByName(const char* pName, WiqGUID* pOut) override {
    return Find(m_Routes, pName, pOut);
  }
  WIQRESULT GetNewRouteName(char* pBuffer) override {
    std::strcpy(pBuffer, "Route 1");
    return S_WIQ_OK;
  }
  WIQRESULT GetRouteCount(int32_t* pOut) override { return Count(m_Routes, pOut); }
  WIQRESULT ReplaceRoute(CWaypointRoute& newRoute, const WiqGUID& oldRoute) override {
    BeginUpdate();
    WIQRESULT r = AddRoute(newRoute);
    if (r == S_WIQ_OK) r = DeleteRoute(oldRoute);
    EndUpdate();
    return r;
  }

  // IWaypointGroupList
  WIQRESULT GetGroup(const WiqGUID& g, CWaypointGroup* pOut) override {
    return Get(m_Groups, g, pOut);
  }
  WIQRESULT CheckOutGroup(const WiqGUID& g, CWaypointGroup* pOut, uint32_t nKey) override {
    return CheckOut(m_Groups, g, pOut, nKey);
  }
  WIQRESULT CheckInGroup(CWaypointGroup& gr, uint32_t nKey) override {
    return CheckIn(GROUPS, m_Groups, gr, nKey);
  }
  WIQRESULT UnlockGroup(const WiqGUID& g) override { return Unlock(GROUPS, m_Groups, g); }
  WIQRESULT AddGroup(CWaypointGroup& gr) override { return Add(GROUPS, m_Groups, gr); }
  WIQRESULT DeleteGroup(const WiqGUID& g) override { return Delete(GROUPS, m_Groups, g); }
  WIQRESULT GetSortedGroups(CWaypointSortParameters* p, CGUIDList* pOut) override {
    return Sorted(m_Groups, p, pOut);
  }
  WIQRESULT RegisterGroupCallback(IWaypointItemChange* p) override { return Register(GROUPS, p); }
  WIQRESULT UnregisterGroupCallback(IWaypointItemChange* p) override {
    return Unregister(GROUPS, p);
  }
  WIQRESULT FindGroupByName(const char* pName, WiqGUID* pOut) override {
    return Find(m_Groups, pName, pOut);
  }
  WIQRESULT GetNewGroupName(char* pBuffer) override {
    std::strcpy(pBuffer, "Group 1");
    return S_WIQ_OK;
  }
  WIQRESULT GetGroupCount(int32_t* pOut) override { return Count(m_Groups, pOut); }

  // ------------------------------------------------------------ test side

  void SetAutoNotify(bool bOn) { m_bAutoNotify = bOn; }
  // Sends an item change (a list event) to the listeners of one list.
  void Notify(int nList, const WiqGUID& g, int32_t nChange) {
    for (IWaypointItemChange* p : Listeners(nList)) p->OnItemChanged(g, nChange);
  }
  void NotifyEvent(int nList, int32_t nEvent) {
    for (IWaypointItemChange* p : Listeners(nList)) p->OnListEvent(nEvent);
  }
  size_t ListenerCount(int nList) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Listeners[nList].size();
  }
  int SortedQueries() const { return m_nSortedQueries.load(); }
  // A waypoint that the fake stores directly, without a notification.
  void Put(const CWaypoint& w) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Waypoints[w.GetGUID()].item = w;
  }

 private:
  std::vector<IWaypointItemChange*> Listeners(int nList) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    return m_Listeners[nList];
  }
  void Changed(int nList, const WiqGUID& g, int32_t nChange) {
    if (m_bAutoNotify) Notify(nList, g, nChange);
  }
  WIQRESULT Register(int nList, IWaypointItemChange* p) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::vector<IWaypointItemChange*>& v = m_Listeners[nList];
    if (std::find(v.begin(), v.end(), p) == v.end()) v.push_back(p);
    return S_WIQ_OK;
  }
  WIQRESULT Unregister(int nList, IWaypointItemChange* p) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::vector<IWaypointItemChange*>& v = m_Listeners[nList];
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
    return S_WIQ_OK;
  }
  template <class T>
  WIQRESULT Get(std::map<WiqGUID, ENTRY_T<T>>& m, const WiqGUID& g, T* pOut) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m.find(g);
    if (it == m.end()) return E_WIQ_ITEM_NOT_FOUND;
    pOut->Copy(it->second.item);
    return S_WIQ_OK;
  }
  template <class T>
  WIQRESULT CheckOut(std::map<WiqGUID, ENTRY_T<T>>& m, const WiqGUID& g, T* pOut, uint32_t nKey) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    auto it = m.find(g);
    if (it == m.end()) return E_WIQ_ITEM_NOT_FOUND;
    if (it->second.bLocked) return E_WIQ_ITEM_CHECKED_OUT;
    it->second.bLocked = true;
    it->second.nKey = nKey;
    pOut->Copy(it->second.item);
    return S_WIQ_OK;
  }
  template <class T>
  WIQRESULT CheckIn(int nList, std::map<WiqGUID, ENTRY_T<T>>& m, T& item, uint32_t nKey) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_Mutex);
      auto it = m.find(item.GetGUID());
      if (it == m.end()) return E_WIQ_ITEM_NOT_FOUND;
      if (!it->second.bLocked) return E_WIQ_ITEM_NOT_CHECKED_OUT;
      if (it->second.nKey != nKey) return E_WIQ_WRONG_CHECKOUT_KEY;
      it->second.item.Copy(item);
      it->second.bLocked = false;
    }
    Changed(nList, item.GetGUID(), ITEM_MODIFIED);
    return S_WIQ_OK;
  }
  template <class T>
  WIQRESULT Unlock(int nList, std::map<WiqGUID, ENTRY_T<T>>& m, const WiqGUID& g) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_Mutex);
      auto it = m.find(g);
      if (it == m.end()) return E_WIQ_ITEM_NOT_FOUND;
      if (!it->second.bLocked) return E_WIQ_ITEM_NOT_CHECKED_OUT;
      it->second.bLocked = false;
    }
    Changed(nList, g, ITEM_UNLOCKED);
    return S_WIQ_OK;
  }
  template <class T>
  WIQRESULT Add(int nList, std::map<WiqGUID, ENTRY_T<T>>& m, T& item) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_Mutex);
      if (m.count(item.GetGUID()) != 0) return E_WIQ_ITEM_EXISTS;
      m[item.GetGUID()].item.Copy(item);
    }
    Changed(nList, item.GetGUID(), ITEM_ADDED);
    return S_WIQ_OK;
  }
  template <class T>
  WIQRESULT Delete(int nList, std::map<WiqGUID, ENTRY_T<T>>& m, const WiqGUID& g) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_Mutex);
      auto it = m.find(g);
      if (it == m.end()) return E_WIQ_ITEM_NOT_FOUND;
      if (it->second.bLocked) return E_WIQ_ITEM_CHECKED_OUT;
      m.erase(it);
    }
    Changed(nList, g, ITEM_DELETED);
    return S_WIQ_OK;
  }
  static bool Passes(const CWaypointSortParameters*, const CWaypointItem&) { return true; }
  static bool Passes(const CWaypointSortParameters* p, const CWaypoint& w) {
    return p->GetFilter() == nullptr || p->GetFilter()->Matches(w);
  }
  template <class T>
  WIQRESULT Sorted(std::map<WiqGUID, ENTRY_T<T>>& m, CWaypointSortParameters* p, CGUIDList* pOut) {
    ++m_nSortedQueries;
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    std::vector<std::pair<std::string, WiqGUID>> v;
    for (auto& e : m)
      if (Passes(p, e.second.item)) v.push_back({e.second.item.GetNameString(), e.first});
    std::sort(v.begin(), v.end());
    pOut->Clear();
    size_t nMax = (size_t)p->GetCountAfter() + 1;
    for (size_t i = 0; i < v.size() && i < nMax; ++i) pOut->AddTail(v[i].second);
    return S_WIQ_OK;
  }
  template <class T>
  WIQRESULT Find(std::map<WiqGUID, ENTRY_T<T>>& m, const char* pName, WiqGUID* pOut) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    for (auto& e : m)
      if (strcasecmp(e.second.item.GetNameString(), pName) == 0) {
        *pOut = e.first;
        return S_WIQ_OK;
      }
    return E_WIQ_ITEM_NOT_FOUND;
  }
  template <class T>
  WIQRESULT Count(std::map<WiqGUID, ENTRY_T<T>>& m, int32_t* pOut) {
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    *pOut = (int32_t)m.size();
    return S_WIQ_OK;
  }

  std::recursive_mutex m_Mutex;
  std::atomic<uint32_t> m_nClientIds{0};
  std::atomic<int> m_nSortedQueries{0};
  std::atomic<bool> m_bAutoNotify{true};
  int m_nBatch = 0;
  std::map<WiqGUID, ENTRY_T<CWaypoint>> m_Waypoints;
  std::map<WiqGUID, ENTRY_T<CWaypointRoute>> m_Routes;
  std::map<WiqGUID, ENTRY_T<CWaypointGroup>> m_Groups;
  std::vector<IWaypointItemChange*> m_Listeners[3];
};

// Binds a fake source (or a data base) as a local service for the life of
// the binder, and unbinds it before it goes, so that every proxy lets it go.
template <uint32_t ID>
class TServiceBinder {
 public:
  explicit TServiceBinder(ISource* pSource) {
    s_pSource = pSource;
    SetLocalServiceProvider(ID, Provide);
  }
  ~TServiceBinder() {
    SetLocalServiceProvider(ID, nullptr);
    s_pSource = nullptr;
  }
  TServiceBinder(const TServiceBinder&) = delete;
  TServiceBinder& operator=(const TServiceBinder&) = delete;

 private:
  static ISource* Provide() { return s_pSource.load(); }
  static std::atomic<ISource*> s_pSource;
};
template <uint32_t ID>
std::atomic<ISource*> TServiceBinder<ID>::s_pSource{nullptr};

typedef TServiceBinder<SERVICE_ID_LOCAL_WAYPOINT> CSourceBinder;
typedef TServiceBinder<SERVICE_ID_LOCAL_DATA_BASE> CDataBaseBinder;

// Identities in a known order.
inline WiqGUID TestId(uint16_t n) { return WiqGUID(0x0001, 0x0002, 0x0003, n); }

inline CWaypoint NamedWaypoint(uint16_t n, const char* pName, int32_t lat = 0, int32_t lon = 0) {
  CWaypoint w(false);
  w.SetGUID(TestId(n));
  w.SetName(pName);
  w.SetLatLong(lat, lon);
  return w;
}

#endif
