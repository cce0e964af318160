// Listeners that record what they hear, for the proxy and set tests.
#ifndef WIQ_TESTS_PROXY_TEST_HELPERS_H
#define WIQ_TESTS_PROXY_TEST_HELPERS_H

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "IWaypointItemChange.h"
#include "WaypointItemSet.h"
#include "WiqGUID.h"

inline void PrintTo(const WiqGUID& g, std::ostream* os) {
  char text[WIQGUID_TEXT_LENGTH + 1];
  WiqGUIDToText(g, text);
  *os << text;
}

// One heard call: an item change ("item <n> <code>") or a list event
// ("event <n>"), tagged with the listener's name.
class CRecordingListener : public IWaypointItemChange {
 public:
  explicit CRecordingListener(std::vector<std::string>* pLog = nullptr, const char* pName = "")
      : m_pLog(pLog), m_Name(pName) {}
  void OnItemChanged(const WiqGUID& item, int32_t nChange) override {
    Record(m_Name + "item " + std::to_string(item.w3) + " " + std::to_string(nChange));
    if (m_OnItem) m_OnItem();
  }
  void OnListEvent(int32_t nEvent) override { Record(m_Name + "event " + std::to_string(nEvent)); }
  std::vector<std::string> Heard() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Heard;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Heard.clear();
  }
  std::function<void()> m_OnItem;

 private:
  void Record(const std::string& s) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Heard.push_back(s);
    if (m_pLog != nullptr) m_pLog->push_back(s);
  }
  std::mutex m_Mutex;
  std::vector<std::string>* m_pLog;
  std::string m_Name;
  std::vector<std::string> m_Heard;
};

// Records the set's codes; for code 0 also what GetChange says then.
class CSetRecorder : public IWaypointItemSetCallback {
 public:
  explicit CSetRecorder(CWaypointItemSet* pSet = nullptr) : m_pSet(pSet) {}
  void OnSetChanged(int nCode) override {
    std::string s = std::to_string(nCode);
    if (nCode == 0 && m_pSet != nullptr) {
      bool bList = false;
      WiqGUID item;
      int code = -1;
      if (m_pSet->GetChange(&bList, &item, &code) == S_WIQ_OK)
        s += bList ? " list" : " item " + std::to_string(item.w3) + " " + std::to_string(code);
      else
        s += " no change";
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Codes.push_back(s);
  }
  std::vector<std::string> Codes() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Codes;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Codes.clear();
  }

 private:
  CWaypointItemSet* m_pSet;
  std::mutex m_Mutex;
  std::vector<std::string> m_Codes;
};

#endif
