// TCallbackList: the listeners of one item list of the store, each at most
// once, ordered by pointer value, guarded by a recursive mutex of its own.
//
// Delivery walks a snapshot of the set and asks IsRegistered before each
// call, so a listener may register or unregister listeners (itself included)
// from its own notification; the store's callback lock, held around every
// delivery and every registration, makes sure that once Unregister has
// returned on another thread the listener is not called again.
//
// Results are plain numbers, not result codes.
#ifndef WIQ_CALLBACK_LIST_H
#define WIQ_CALLBACK_LIST_H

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
    OSS_UnlockMutex(&m_Mutex);
    return bInserted ? CALLBACK_LIST_DONE : CALLBACK_LIST_ALREADY_REGISTERED;
  }
  int Unregister(T listener) {
    OSS_LockMutex(&m_Mutex);
    const bool bErased = m_Listeners.erase(listener) != 0;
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
  size_t GetCount() {
    OSS_LockMutex(&m_Mutex);
    const size_t n = m_Listeners.size();
    OSS_UnlockMutex(&m_Mutex);
    return n;
  }

 private:
  OSS_MUTEX_T m_Mutex;
  std::set<T> m_Listeners;
};

#endif
