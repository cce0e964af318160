// TCallbackList: the listeners of one item list of the store, each at most
// once, ordered by pointer value, guarded by a recursive mutex of its own.
//
// Delivery walks a snapshot of the set and asks IsRegistered before each
// call, so a listener may register or unregister listeners (itself included)
// from its own notification; the store's callback lock, held around every
// delivery and every registration, makes sure that once Unregister has
// returned on another thread the listener is not called again.
//
// Every change of the set counts up a version, so that a delivery can keep
// its snapshot from one notification to the next and ask IsRegistered only
// when the set changed while it was calling listeners.
//
// Results are plain numbers, not result codes.
#ifndef WIQ_CALLBACK_LIST_H
#define WIQ_CALLBACK_LIST_H

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "OSS.h"

enum CALLBACK_LIST_RESULT_T : int {
  CALLBACK_LIST_DONE = 0,
  CALLBACK_LIST_ALREADY_REGISTERED = 1,
  CALLBACK_LIST_NOT_REGISTERED = 2,
};

template <class T>
class TCallbackList {
 public:
  TCallbackList() { OSS_CreateMutex(&m_Mutex); }
  virtual ~TCallbackList() { OSS_DeleteMutex(&m_Mutex); }
  TCallbackList(const TCallbackList&) = delete;
  TCallbackList& operator=(const TCallbackList&) = delete;

  int Register(T listener) {
    OSS_LockMutex(&m_Mutex);
    const bool bInserted = m_Listeners.insert(listener).second;
    if (bInserted) m_nVersion.fetch_add(1, std::memory_order_release);
    OSS_UnlockMutex(&m_Mutex);
    return bInserted ? CALLBACK_LIST_DONE : CALLBACK_LIST_ALREADY_REGISTERED;
  }
  int Unregister(T listener) {
    OSS_LockMutex(&m_Mutex);
    const bool bErased = m_Listeners.erase(listener) != 0;
    if (bErased) m_nVersion.fetch_add(1, std::memory_order_release);
    OSS_UnlockMutex(&m_Mutex);
    return bErased ? CALLBACK_LIST_DONE : CALLBACK_LIST_NOT_REGISTERED;
  }
  bool IsRegistered(T listener) {
    OSS_LockMutex(&m_Mutex);
    const bool b = m_Listeners.count(listener) != 0;
    OSS_UnlockMutex(&m_Mutex);
    return b;
  }
  // The listeners in pointer order at this moment.
  std::vector<T> Snapshot() {
    OSS_LockMutex(&m_Mutex);
    std::vector<T> listeners(m_Listeners.begin(), m_Listeners.end());
    OSS_UnlockMutex(&m_Mutex);
    return listeners;
  }
  // The listeners in pointer order into *pOut, unless *pVersion already
  // names the set's current version (then *pOut is left as it is); *pVersion
  // becomes the version of what *pOut holds.
  void RefreshSnapshot(std::vector<T>* pOut, uint64_t* pVersion) {
    if (*pVersion == GetVersion()) return;
    OSS_LockMutex(&m_Mutex);
    pOut->assign(m_Listeners.begin(), m_Listeners.end());
    *pVersion = m_nVersion.load(std::memory_order_relaxed);
    OSS_UnlockMutex(&m_Mutex);
  }
  // Counts up on every change of the set; never 0.
  uint64_t GetVersion() const { return m_nVersion.load(std::memory_order_acquire); }
  size_t GetCount() {
    OSS_LockMutex(&m_Mutex);
    const size_t n = m_Listeners.size();
    OSS_UnlockMutex(&m_Mutex);
    return n;
  }

 private:
  OSS_MUTEX_T m_Mutex;
  std::set<T> m_Listeners;
  std::atomic<uint64_t> m_nVersion{1};
};

#endif
