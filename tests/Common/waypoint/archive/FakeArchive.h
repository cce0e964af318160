// A scripted archive for the dispatcher's tests: it records every call (the
// operation's name, the interface id, the identity, the list and the calling
// thread), returns a result the test chooses, and can hold the call at a gate
// until the test opens it.
#ifndef WIQ_TESTS_FAKE_ARCHIVE_H
#define WIQ_TESTS_FAKE_ARCHIVE_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IWaypointArchive.h"
#include "IWaypointArchiveCallback.h"
#include "WaypointArchiveDetails.h"

class CFakeArchive : public IWaypointArchive {
 public:
  struct CALL_T {
    std::string op;
    int nInterface;
    WiqGUID guid;
    CGUIDList* pList;
    IWaypointArchiveCallback* pCallback;
    std::thread::id thread;
  };

  void SetResult(WIQRESULT r) {
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_Result = r;
  }
  // Queued operations wait at the gate while it is closed.
  void CloseGate() {
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_bGateOpen = false;
  }
  void OpenGate() {
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_bGateOpen = true;
    m_Changed.notify_all();
  }
  // Waits until n queued calls have entered the archive.
  bool WaitForEntries(size_t n) {
    std::unique_lock<std::mutex> hold(m_Mutex);
    return m_Changed.wait_for(hold, std::chrono::seconds(10), [&] { return m_nEntered >= n; });
  }
  std::vector<CALL_T> Calls() {
    std::lock_guard<std::mutex> hold(m_Mutex);
    return m_Calls;
  }

  WIQRESULT SaveUngroupedWaypoints(int i, IWaypointArchiveCallback* c) override {
    return Queued("SaveUngroupedWaypoints", i, WiqGUID(), nullptr, c);
  }
  WIQRESULT SaveGroup(int i, const WiqGUID& g, IWaypointArchiveCallback* c) override {
    return Queued("SaveGroup", i, g, nullptr, c);
  }
  WIQRESULT SaveAllWaypoints(int i, IWaypointArchiveCallback* c) override {
    return Queued("SaveAllWaypoints", i, WiqGUID(), nullptr, c);
  }
  WIQRESULT SaveAllRoutes(int i, IWaypointArchiveCallback* c) override {
    return Queued("SaveAllRoutes", i, WiqGUID(), nullptr, c);
  }
  WIQRESULT SaveRoute(int i, const WiqGUID& g, IWaypointArchiveCallback* c) override {
    return Queued("SaveRoute", i, g, nullptr, c);
  }
  WIQRESULT IsProcessing(int i, bool* p) override {
    Record("IsProcessing", i, WiqGUID(), nullptr, nullptr);
    *p = m_bBusyFlag;
    return m_DirectResult;
  }
  WIQRESULT LoadUngroupedWaypoints(int i, IWaypointArchiveCallback* c) override {
    return Queued("LoadUngroupedWaypoints", i, WiqGUID(), nullptr, c);
  }
  WIQRESULT LoadGroup(int i, const WiqGUID& g, IWaypointArchiveCallback* c) override {
    return Queued("LoadGroup", i, g, nullptr, c);
  }
  WIQRESULT LoadAllWaypoints(int i, IWaypointArchiveCallback* c, CGUIDList* l) override {
    return Queued("LoadAllWaypoints", i, WiqGUID(), l, c);
  }
  WIQRESULT LoadRoute(int i, const WiqGUID& g, IWaypointArchiveCallback* c) override {
    return Queued("LoadRoute", i, g, nullptr, c);
  }
  WIQRESULT LoadAllRoutes(int i, IWaypointArchiveCallback* c, CGUIDList* l) override {
    return Queued("LoadAllRoutes", i, WiqGUID(), l, c);
  }
  WIQRESULT DeleteUngroupedWaypoints(int i, IWaypointArchiveCallback* c) override {
    return Queued("DeleteUngroupedWaypoints", i, WiqGUID(), nullptr, c);
  }
  WIQRESULT DeleteGroup(int i, const WiqGUID& g, IWaypointArchiveCallback* c) override {
    return Queued("DeleteGroup", i, g, nullptr, c);
  }
  WIQRESULT DeleteAllWaypoints(int i, IWaypointArchiveCallback* c) override {
    return Queued("DeleteAllWaypoints", i, WiqGUID(), nullptr, c);
  }
  WIQRESULT DeleteAllRoutes(int i, IWaypointArchiveCallback* c) override {
    return Queued("DeleteAllRoutes", i, WiqGUID(), nullptr, c);
  }
  WIQRESULT DeleteRoute(int i, const WiqGUID& g, IWaypointArchiveCallback* c) override {
    return Queued("DeleteRoute", i, g, nullptr, c);
  }
  WIQRESULT GetArchiveDetails(int i, CWaypointArchiveDetails* d) override {
    Record("GetArchiveDetails", i, WiqGUID(), nullptr, nullptr);
    d->SetWaypointCount(42);
    return m_DirectResult;
  }
  WIQRESULT Reserved1(int i, IWaypointArchiveCallback* c, CGUIDList* l) override {
    Queued("Reserved1", i, WiqGUID(), l, c);
    return E_WIQ_NOT_IMPLEMENTED;
  }
  WIQRESULT Reserved2(int i) override {
    Record("Reserved2", i, WiqGUID(), nullptr, nullptr);
    return E_WIQ_NOT_IMPLEMENTED;
  }
  WIQRESULT CancelProcessing(int i) override {
    Record("CancelProcessing", i, WiqGUID(), nullptr, nullptr);
    m_bBusyFlag = false;
    return m_DirectResult;
  }

  bool m_bBusyFlag = true;
  WIQRESULT m_DirectResult = S_WIQ_OK;

 private:
  void Record(const char* op, int i, const WiqGUID& g, CGUIDList* l, IWaypointArchiveCallback* c) {
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_Calls.push_back({op, i, g, l, c, std::this_thread::get_id()});
  }
  WIQRESULT Queued(const char* op, int i, const WiqGUID& g, CGUIDList* l,
                   IWaypointArchiveCallback* c) {
    Record(op, i, g, l, c);
    std::unique_lock<std::mutex> hold(m_Mutex);
    ++m_nEntered;
    m_Changed.notify_all();
    m_Changed.wait(hold, [&] { return m_bGateOpen; });
    return m_Result;
  }

  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<CALL_T> m_Calls;
  WIQRESULT m_Result = S_WIQ_OK;
  bool m_bGateOpen = true;
  size_t m_nEntered = 0;
};

// Records every completion and can answer queries with a fixed value.
class CRecordingCallback : public IWaypointArchiveCallback {
 public:
  void QueryWaypointConflict(CWaypoint*, CWaypoint*) override { Signal(m_nAnswer); }
  void QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) override { Signal(m_nAnswer); }
  void QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) override { Signal(m_nAnswer); }
  void OnComplete(int nStatus) override {
    if (m_OnComplete) m_OnComplete(nStatus);
    // Notified under the lock: a waiter may destroy this object as soon as
    // it sees the status.
    std::lock_guard<std::mutex> hold(m_Mutex);
    m_Statuses.push_back(nStatus);
    m_CompletionThread = std::this_thread::get_id();
    m_Changed.notify_all();
  }
  bool WaitForCompletions(size_t n) {
    std::unique_lock<std::mutex> hold(m_Mutex);
    return m_Changed.wait_for(hold, std::chrono::seconds(10),
                              [&] { return m_Statuses.size() >= n; });
  }
  std::vector<int> Statuses() {
    std::lock_guard<std::mutex> hold(m_Mutex);
    return m_Statuses;
  }
  std::thread::id CompletionThread() {
    std::lock_guard<std::mutex> hold(m_Mutex);
    return m_CompletionThread;
  }

  int m_nAnswer = CONFLICT_RENAME;
  std::function<void(int)> m_OnComplete;

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<int> m_Statuses;
  std::thread::id m_CompletionThread;
};

#endif
