#include "WiqGUIDGenerator.h"

#include <atomic>
#include <cstdio>

#include "WiqAssert.h"

static std::atomic<bool> g_bWarnedNotPersisted{false};

static void WarnNotPersisted(const CUserSettings& settings) {
  if (g_bWarnedNotPersisted.exchange(true)) return;
  std::string path;
  if (!settings.GetPath(&path)) path = "(no configuration folder)";
  std::fprintf(
      stderr,
      "Warning: the identity counter \"%s\" cannot be stored in %s; new identities are not "
      "persisted across runs.\n",
      WIQGUID_COUNTER_KEY, path.c_str());
}

bool CWiqGUIDGenerator::HasWarnedNotPersisted() { return g_bWarnedNotPersisted.load(); }

CWiqGUIDGenerator::CWiqGUIDGenerator() {
  OSS_STATUS status = OSS_CreateMutex(&m_Mutex);
  WIQ_ASSERT(status == 0x0000);
}

CWiqGUIDGenerator::CWiqGUIDGenerator(const std::string& settingsPath) : m_Settings(settingsPath) {
  OSS_STATUS status = OSS_CreateMutex(&m_Mutex);
  WIQ_ASSERT(status == 0x0000);
}

CWiqGUIDGenerator::~CWiqGUIDGenerator() { OSS_DeleteMutex(&m_Mutex); }

uint32_t CWiqGUIDGenerator::NextCounter() {
  uint32_t counter = 1;
  uint32_t seen = 0;  // the counter read from the file, 0 when none was read
  WIQRESULT result = m_Settings.UpdateValue(
      WIQGUID_COUNTER_KEY, [this, &counter, &seen](std::string* pValue, bool bFound) {
        // A missing or unreadable value counts as first use; the write-back
        // below then repairs it.
        uint32_t stored = 1;
        if (bFound && CUserSettings::ParseU32(*pValue, &stored)) {
          seen = stored;
        } else {
          stored = 1;
        }
        // Another program may have reset the file; this process still never
        // gives a counter twice.
        if (m_bHaveNext && stored < m_nNext) stored = m_nNext;
        counter = stored;
        *pValue = std::to_string((uint32_t)(stored + 1));
        return S_WIQ_OK;
      });
  if (result != S_WIQ_OK) {
    WarnNotPersisted(m_Settings);
    // Carry on after the highest counter known: the file's own value (read
    // without the lock when the locked update could not even read it) or
    // what this process has handed out already.
    if (seen == 0) {
      uint32_t unlocked = 0;
      if (m_Settings.GetU32(WIQGUID_COUNTER_KEY, &unlocked) == S_WIQ_OK) seen = unlocked;
    }
    counter = m_bHaveNext ? m_nNext : 1;
    if (seen > counter) counter = seen;
  }
  m_nNext = counter + 1;
  m_bHaveNext = true;
  return counter;
}

void CWiqGUIDGenerator::NewGUID(WiqGUID& out) {
  OSS_LockMutex(&m_Mutex);
  uint32_t counter = NextCounter();
  OSS_UnlockMutex(&m_Mutex);
  out = WiqGUID(0xFFFF, 0xFFFE, (uint16_t)(counter >> 16), (uint16_t)(counter & 0xFFFF));
}

IWiqGUIDGenerator* GetWiqGUIDGenerator() {
  static CWiqGUIDGenerator s_Generator;
  return &s_Generator;
}
