// CProxyLock: holds an OSS mutex (Common/OSS) for the lifetime of the guard.
// The proxies and the windowed sets use recursive OSS mutexes only.
#ifndef WIQ_PROXY_LOCK_H
#define WIQ_PROXY_LOCK_H

#include "OSS.h"

class CProxyLock {
 public:
  explicit CProxyLock(OSS_MUTEX_T* pMutex) : m_pMutex(pMutex) { OSS_LockMutex(m_pMutex); }
  ~CProxyLock() { OSS_UnlockMutex(m_pMutex); }
  CProxyLock(const CProxyLock&) = delete;
  CProxyLock& operator=(const CProxyLock&) = delete;

 private:
  OSS_MUTEX_T* m_pMutex;
};

#endif
