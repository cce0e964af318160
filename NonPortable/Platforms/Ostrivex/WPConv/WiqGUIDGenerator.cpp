#include "WiqGUIDGenerator.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "WiqAssert.h"

// The counter record, in the host's byte order. It is only ever written in
// place: at its full size when it is made, then its words one at a time with
// atomic operations, which are atomic across processes on a shared mapping.
struct CWiqGUIDGenerator::COUNTER_RECORD_T {
  char magic[8];
  uint32_t next;      // the counter that the next identity takes
  uint32_t mirrored;  // "WiqGUID" in the settings file as last written or read here
  uint32_t flags;     // MIRROR_KNOWN: mirrored holds a value; MIRROR_UNSURE: not known durable
  uint32_t reserved;
};

namespace {

typedef CWiqGUIDGenerator::COUNTER_RECORD_T RECORD_T;

const char kRecordMagic[8] = {'W', 'i', 'q', 'G', 'U', 'I', 'D', '1'};
constexpr uint32_t MIRROR_KNOWN = 1;
// The settings file holds mirrored, but the Sync that put it there failed to
// make it durable (its folder could not be synced).
constexpr uint32_t MIRROR_UNSURE = 2;

// An update of the settings whose result tells the caller that nothing is
// to be written (any success other than S_WIQ_OK is returned as it stands).
constexpr WIQRESULT S_KEEP_SETTING = S_WIQ_OK + 1;

std::atomic<bool> g_bWarnedNotPersisted{false};

void WarnNotPersisted(const CUserSettings& settings) {
  if (g_bWarnedNotPersisted.exchange(true)) return;
  std::string path;
  if (!settings.GetPath(&path)) path = "(no configuration folder)";
  std::fprintf(
      stderr,
      "Warning: the identity counter \"%s\" cannot be stored in %s; new identities are not "
      "persisted across runs.\n",
      WIQGUID_COUNTER_KEY, path.c_str());
}

uint32_t Load(const uint32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
void Store(uint32_t* p, uint32_t v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }

bool ParseStored(const std::string& value, bool bFound, uint32_t* pValue) {
  return bFound && CUserSettings::ParseU32(value, pValue);
}

bool ReadRecord(int fd, RECORD_T* pRecord) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < (off_t)sizeof(RECORD_T))
    return false;
  if (pread(fd, pRecord, sizeof(RECORD_T), 0) != (ssize_t)sizeof(RECORD_T)) return false;
  return std::memcmp(pRecord->magic, kRecordMagic, sizeof kRecordMagic) == 0;
}

}  // namespace

bool CWiqGUIDGenerator::HasWarnedNotPersisted() { return g_bWarnedNotPersisted.load(); }

CWiqGUIDGenerator::CWiqGUIDGenerator() {
  OSS_STATUS status = OSS_CreateMutex(&m_Mutex);
  WIQ_ASSERT(status == 0x0000);
}

CWiqGUIDGenerator::CWiqGUIDGenerator(const std::string& settingsPath) : m_Settings(settingsPath) {
  OSS_STATUS status = OSS_CreateMutex(&m_Mutex);
  WIQ_ASSERT(status == 0x0000);
}

CWiqGUIDGenerator::~CWiqGUIDGenerator() {
  OSS_LockMutex(&m_Mutex);
  if (m_pRecord != nullptr) {
    SyncMapped();
    UnmapRecord();
  }
  OSS_UnlockMutex(&m_Mutex);
  OSS_DeleteMutex(&m_Mutex);
}

bool CWiqGUIDGenerator::GetStoredCounter(const std::string& settingsPath, uint32_t* pValue) {
  int fd = open((settingsPath + COUNTER_RECORD_SUFFIX).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    RECORD_T record;
    const bool bValid = ReadRecord(fd, &record);
    close(fd);
    if (bValid) {
      *pValue = record.next;
      return true;
    }
  }
  return CUserSettings(settingsPath).GetU32(WIQGUID_COUNTER_KEY, pValue) == S_WIQ_OK;
}

void CWiqGUIDGenerator::UnmapRecord() {
  if (m_pRecord != nullptr) munmap(m_pRecord, sizeof(RECORD_T));
  if (m_nRecordFd >= 0) close(m_nRecordFd);
  m_pRecord = nullptr;
  m_nRecordFd = -1;
  m_MappedPath.clear();
}

bool CWiqGUIDGenerator::MapRecord() {
  std::string path;
  if (!m_Settings.GetPath(&path)) {
    if (m_pRecord != nullptr) {
      SyncMapped();
      UnmapRecord();
    }
    return false;
  }
  if (m_pRecord != nullptr && path == m_MappedPath) return true;
  if (m_pRecord != nullptr) {
    // The settings moved: what was handed out from the old file is stored
    // there before the new one is taken up.
    SyncMapped();
    UnmapRecord();
  }
  const std::string recordPath = path + COUNTER_RECORD_SUFFIX;
  int fd = -1;
  void* pMapped = MAP_FAILED;
  // Made and reconciled under the settings lock, so that two processes
  // taking up the same record at once agree on it.
  WIQRESULT r = CUserSettings(path).UpdateValue(
      WIQGUID_COUNTER_KEY, [&](std::string* pValue, bool bFound) -> WIQRESULT {
        uint32_t stored = 0;
        const bool bStored = ParseStored(*pValue, bFound, &stored);
        fd = open(recordPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return E_WIQ_SETTING_STORAGE;
        RECORD_T record;
        const bool bValid = ReadRecord(fd, &record);
        if (!bValid) {
          // No record yet (a settings file of an older version, or a first
          // run), or one that is not ours: it starts where "WiqGUID" stands.
          std::memset(&record, 0, sizeof record);
          std::memcpy(record.magic, kRecordMagic, sizeof kRecordMagic);
          record.next = bStored ? stored : 1;
          record.mirrored = stored;
          record.flags = bStored ? MIRROR_KNOWN : 0;
          // The whole record in one write; the file is never made shorter,
          // so that no other mapping of it ever points past its end.
          if (pwrite(fd, &record, sizeof record, 0) != (ssize_t)sizeof record)
            return E_WIQ_SETTING_STORAGE;
        }
        pMapped = mmap(nullptr, sizeof(RECORD_T), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pMapped == MAP_FAILED) return E_WIQ_SETTING_STORAGE;
        RECORD_T* p = static_cast<RECORD_T*>(pMapped);
        if (bValid && bStored &&
            ((Load(&p->flags) & MIRROR_KNOWN) == 0 || Load(&p->mirrored) != stored)) {
          // Someone else set "WiqGUID" since it was last written from here:
          // the value set is taken as it is.
          Store(&p->next, stored);
          Store(&p->mirrored, stored);
          Store(&p->flags, Load(&p->flags) | MIRROR_KNOWN);
        }
        return S_KEEP_SETTING;
      });
  if (r != S_KEEP_SETTING) {
    if (pMapped != MAP_FAILED) munmap(pMapped, sizeof(RECORD_T));
    if (fd >= 0) close(fd);
    return false;
  }
  m_nRecordFd = fd;
  m_pRecord = static_cast<RECORD_T*>(pMapped);
  m_MappedPath = path;
  return true;
}

WIQRESULT CWiqGUIDGenerator::SyncMapped() {
  // A record that someone removed while the program ran: "WiqGUID" still
  // takes its value, and the next identity takes up a record anew. When the
  // whole settings folder is gone there is nothing left to keep in step
  // (and it is not made again for it).
  struct stat st;
  const bool bRemoved = fstat(m_nRecordFd, &st) == 0 && st.st_nlink == 0;
  if (bRemoved) {
    const size_t slash = m_MappedPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : m_MappedPath.substr(0, slash);
    if (stat(folder.c_str(), &st) != 0) {
      UnmapRecord();
      return S_WIQ_OK;
    }
  }
  RECORD_T* p = m_pRecord;
  const uint32_t nOldMirrored = Load(&p->mirrored);
  const uint32_t nOldFlags = Load(&p->flags);
  std::string written;  // the value the update wrote, empty when it wrote none
  WIQRESULT r =
      CUserSettings(m_MappedPath)
          .UpdateValue(WIQGUID_COUNTER_KEY, [&](std::string* pValue, bool bFound) {
            uint32_t stored = 0;
            const bool bStored = ParseStored(*pValue, bFound, &stored);
            uint32_t next = Load(&p->next);
            const bool bUnsure = (Load(&p->flags) & MIRROR_UNSURE) != 0;
            const bool bSetElsewhere =
                bStored && ((Load(&p->flags) & MIRROR_KNOWN) == 0 || Load(&p->mirrored) != stored);
            // A value set ahead of the counter while the program
            // ran is taken; one behind it never makes identities
            // repeat.
            while (bSetElsewhere && stored > next &&
                   !__atomic_compare_exchange_n(&p->next, &next, stored, false, __ATOMIC_SEQ_CST,
                                                __ATOMIC_SEQ_CST)) {
            }
            if (bSetElsewhere && stored > next) next = stored;
            Store(&p->mirrored, next);
            Store(&p->flags, (Load(&p->flags) | MIRROR_KNOWN) & ~MIRROR_UNSURE);
            // The file is left as it is only when it holds the value that a
            // Sync that succeeded wrote: one whose folder sync failed may have
            // put it in place without making it durable.
            if (bStored && !bSetElsewhere && !bUnsure && stored == next &&
                *pValue == std::to_string(next))
              return S_KEEP_SETTING;
            *pValue = std::to_string(next);
            written = *pValue;
            return S_WIQ_OK;
          });
  if (r == S_KEEP_SETTING) r = S_WIQ_OK;
  if (r != S_WIQ_OK) {
    // A failure after the new file was put in place (its folder could not
    // be synced) leaves the value written there: the record keeps it as the
    // value "WiqGUID" holds, though not durably, so that no one takes it for
    // a value set elsewhere. Otherwise "WiqGUID" still holds what it held.
    WIQRESULT rCheck = E_WIQ_FAIL;
    if (!written.empty())
      rCheck = CUserSettings(m_MappedPath)
                   .UpdateValue(WIQGUID_COUNTER_KEY, [&](std::string* pValue, bool bFound) {
                     if (bFound && *pValue == written) {
                       Store(&p->flags, Load(&p->flags) | MIRROR_UNSURE);
                     } else if (std::to_string(Load(&p->mirrored)) == written) {
                       Store(&p->mirrored, nOldMirrored);
                       Store(&p->flags, nOldFlags);
                     }
                     return S_KEEP_SETTING;
                   });
    if (rCheck != S_KEEP_SETTING) {
      Store(&p->mirrored, nOldMirrored);
      Store(&p->flags, nOldFlags);
    }
    WarnNotPersisted(m_Settings);
    return r;
  }
  if (bRemoved) UnmapRecord();
  return S_WIQ_OK;
}

uint32_t CWiqGUIDGenerator::NextUnmapped() {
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
  m_bUnstored = result != S_WIQ_OK;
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
  return counter;
}

uint32_t CWiqGUIDGenerator::NextCounter() {
  uint32_t counter;
  if (MapRecord()) {
    uint32_t* pNext = &m_pRecord->next;
    uint32_t stored = Load(pNext);
    do {
      // A record that someone reset while the program runs never makes
      // this process give a counter twice.
      counter = m_bHaveNext && stored < m_nNext ? m_nNext : stored;
    } while (!__atomic_compare_exchange_n(pNext, &stored, (uint32_t)(counter + 1), false,
                                          __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
  } else {
    // Without a record every identity is one locked update of the settings
    // file, when that can be stored at all.
    counter = NextUnmapped();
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

WIQRESULT CWiqGUIDGenerator::Sync() {
  OSS_LockMutex(&m_Mutex);
  // Without a record every identity was stored as it was handed out, or
  // could not be stored at all.
  WIQRESULT r = S_WIQ_OK;
  if (m_pRecord != nullptr) {
    r = SyncMapped();
  } else if (m_bUnstored) {
    r = E_WIQ_SETTING_STORAGE;
  }
  OSS_UnlockMutex(&m_Mutex);
  return r;
}

IWiqGUIDGenerator* GetWiqGUIDGenerator() {
  static CWiqGUIDGenerator s_Generator;
  return &s_Generator;
}
