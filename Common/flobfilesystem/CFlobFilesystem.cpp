#include "CFlobFilesystem.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ByteOrder.h"
#include "CLoopHook.h"
#include "GUIDList.h"
#include "WiqAssert.h"

const uint32_t PERSISTENT_FLOB_TYPES[] = {1, 2, 3, 9, 10, 11, 12, 13, 14, 20, 27, 32, 0xFFFFFFFFu};

namespace {

const uint8_t SECTOR_MAGIC[8] = {'W', 'I', 'Q', 'F', 'L', 'O', 'B', '1'};

// Scoped hold of the store's recursive mutex.
class CLock {
 public:
  explicit CLock(OSS_MUTEX_T* pMutex) : m_pMutex(pMutex) { OSS_LockMutex(m_pMutex); }
  ~CLock() { OSS_UnlockMutex(m_pMutex); }
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

 private:
  OSS_MUTEX_T* m_pMutex;
};

uint32_t StoredType(uint32_t nType) { return (nType & 0x7FFFFFFFu) | FLOB_TYPE_LIVE; }

}  // namespace

CFlobFilesystem::CFlobFilesystem(IFlashDriver* FlashDriverPtr, bool bReadOnly)
    : m_pFlashDriver(FlashDriverPtr), m_bReadOnly(bReadOnly) {
  WIQ_ASSERT(FlashDriverPtr != 0);
  OSS_CreateMutex(&m_Mutex);
}

CFlobFilesystem::~CFlobFilesystem() {
  delete[] m_pCopyBuffer;
  OSS_DeleteMutex(&m_Mutex);
}

CFlobFilesystem& CFlobFilesystem::GetInstance(IFlashDriver* FlashDriverPtr) {
  static CFlobFilesystem s_Store(FlashDriverPtr);
  return s_Store;
}

bool CFlobFilesystem::Fits(uint32_t nRecordSize) const {
  // One erased word must stay after the last record of a sector.
  uint64_t nEnd = (uint64_t)SectorStart(m_nCurrentSector) + m_SectorSize - 2;
  return (uint64_t)m_nWriteOffset + nRecordSize <= nEnd;
}

// ---------------------------------------------------------------------------
// Low-level sector and record access

uint16_t CFlobFilesystem::ReadSectorState(uint32_t nSector) {
  uint8_t header[FLOB_SECTOR_HEADER_SIZE];
  if (WIQ_FAILED(m_pFlashDriver->ReadBuffer(SectorStart(nSector), header, sizeof header)))
    return FLOB_SECTOR_ERASED;
  if (std::memcmp(header, SECTOR_MAGIC, sizeof SECTOR_MAGIC) != 0) return FLOB_SECTOR_ERASED;
  return GetLE16(header + 12);
}

WIQRESULT CFlobFilesystem::WriteSectorState(uint32_t nSector, uint16_t nState) {
  WIQRESULT r = m_pFlashDriver->WriteWord(SectorStart(nSector) + 12, nState);
  if (WIQ_SUCCEEDED(r)) r = m_pFlashDriver->Flush();
  if (WIQ_SUCCEEDED(r)) m_SectorStates[nSector] = nState;
  return r;
}

WIQRESULT CFlobFilesystem::FormatSector(uint32_t nSector, uint16_t nState) {
  uint8_t header[FLOB_SECTOR_HEADER_SIZE];
  std::memcpy(header, SECTOR_MAGIC, sizeof SECTOR_MAGIC);
  PutLE16(header + 8, 1);
  PutLE16(header + 10, 1);
  PutLE16(header + 12, nState);
  // The state word is the header's last word, so a header cut short never
  // reads as a valid state.
  if (WIQ_FAILED(m_pFlashDriver->EraseSector(SectorStart(nSector))) ||
      WIQ_FAILED(m_pFlashDriver->WriteBuffer(SectorStart(nSector), header, sizeof header)) ||
      WIQ_FAILED(m_pFlashDriver->Flush()))
    return E_WIQ_FLOB_MOUNT_FAILED;
  m_SectorStates[nSector] = nState;
  m_StaleCopies.erase(
      std::remove_if(m_StaleCopies.begin(), m_StaleCopies.end(),
                     [&](const FLOB_INFO_T& e) { return e.nOffset / m_SectorSize == nSector; }),
      m_StaleCopies.end());
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::WriteFlobRecord(uint32_t nOffset, uint32_t nType, const WiqGUID& guid,
                                           const void* pData, uint32_t nLength) {
  // The type word goes last: a record cut off anywhere before it keeps the
  // erased state bits and is stepped over at mount.
  const uint32_t nStored = StoredType(nType);
  const uint16_t words[5] = {(uint16_t)nLength, guid.w0, guid.w1, guid.w2, guid.w3};
  for (int i = 0; i < 5; ++i) {
    WIQRESULT r = m_pFlashDriver->WriteWord(nOffset + 2 * i, words[i]);
    if (WIQ_FAILED(r)) return r;
  }
  if (nLength) {
    WIQRESULT r = m_pFlashDriver->WriteBuffer(nOffset + FLOB_HEADER_SIZE, pData, nLength);
    if (WIQ_FAILED(r)) return r;
  }
  WIQRESULT r = m_pFlashDriver->WriteWord(nOffset + 10, (uint16_t)nStored);
  if (WIQ_FAILED(r)) return r;
  r = m_pFlashDriver->WriteWord(nOffset + 12, (uint16_t)(nStored >> 16));
  if (WIQ_FAILED(r)) return r;
  return m_pFlashDriver->Flush();
}

WIQRESULT CFlobFilesystem::MarkFlobDeleted(const FLOB_INFO_T& entry) {
  // Clearing the two state bits of the high type word turns 01 into 00.
  WIQRESULT r =
      m_pFlashDriver->WriteWord(entry.nOffset + 12, (uint16_t)((entry.nType >> 16) & 0x3FFF));
  if (WIQ_SUCCEEDED(r)) r = m_pFlashDriver->Flush();
  return r;
}

void CFlobFilesystem::MarkDeletedOrRemember(const FLOB_INFO_T& entry) {
  if (WIQ_FAILED(MarkFlobDeleted(entry))) m_StaleCopies.push_back(entry);
}

void CFlobFilesystem::RememberIfWritten(const FLOB_INFO_T& entry) {
  // While the length word reads erased nothing of the record is on flash and
  // its place is taken by the next record; otherwise it stays, and may be live.
  uint16_t w = 0xFFFF;
  if (WIQ_SUCCEEDED(m_pFlashDriver->ReadWord(entry.nOffset, &w)) && w == 0xFFFF) return;
  for (const FLOB_INFO_T& e : m_StaleCopies)
    if (e.nOffset == entry.nOffset) return;
  m_StaleCopies.push_back(entry);
}

WIQRESULT CFlobFilesystem::MarkStaleCopiesDeleted(const WiqGUID& guid) {
  const uint64_t k = Key(guid);
  WIQRESULT nResult = S_WIQ_OK;
  for (auto it = m_StaleCopies.begin(); it != m_StaleCopies.end();) {
    if (Key(it->guid) != k) {
      ++it;
      continue;
    }
    WIQRESULT r = MarkFlobDeleted(*it);
    if (WIQ_FAILED(r)) {
      if (WIQ_SUCCEEDED(nResult)) nResult = r;
      ++it;
      continue;
    }
    it = m_StaleCopies.erase(it);
  }
  return nResult;
}

WIQRESULT CFlobFilesystem::MarkAllCopiesDeleted(const FLOB_INFO_T& entry) {
  // Older copies go first: should one of them stay live, the indexed copy is
  // still live too and, being newer, is what the next mount finds.
  WIQRESULT r = MarkStaleCopiesDeleted(entry.guid);
  if (WIQ_FAILED(r)) return r;
  return MarkFlobDeleted(entry);
}

void CFlobFilesystem::StepOverFailedRecord(uint32_t nOffset, uint16_t nLength) {
  // The mount stops a sector's walk at an erased length word and steps over
  // a record by the length it reads. So the place is still free while the
  // length word reads erased, and taken by the whole record once it reads the
  // length written; anything else cannot be stepped over reliably, and the
  // sector then takes no more records.
  uint16_t w = 0;
  WIQRESULT r = m_pFlashDriver->ReadWord(nOffset, &w);
  if (WIQ_SUCCEEDED(r) && w == 0xFFFF) return;
  if (WIQ_SUCCEEDED(r) && w == nLength) {
    m_nWriteOffset = nOffset + RecordSize(nLength);
    m_nOpenRecordOffset = nOffset;
    return;
  }
  m_nWriteOffset = SectorStart(m_nCurrentSector) + m_SectorSize;
  m_nOpenRecordOffset = NO_OFFSET;
}

namespace {
bool KeyLess(const std::pair<uint64_t, FLOB_INFO_T>& a, uint64_t k) { return a.first < k; }
}  // namespace

CFlobFilesystem::INDEX_T::iterator CFlobFilesystem::Find(const WiqGUID& g) {
  const uint64_t k = Key(g);
  auto it = std::lower_bound(m_Index.begin(), m_Index.end(), k, KeyLess);
  return it != m_Index.end() && it->first == k ? it : m_Index.end();
}

void CFlobFilesystem::UpdateFlobInfo(const FLOB_INFO_T& entry) {
  const uint64_t k = Key(entry.guid);
  auto it = std::lower_bound(m_Index.begin(), m_Index.end(), k, KeyLess);
  if (it != m_Index.end() && it->first == k)
    it->second = entry;
  else
    m_Index.insert(it, std::make_pair(k, entry));
}

bool CFlobFilesystem::IsNonPersistentType(uint32_t nType) {
  for (const uint32_t* p = PERSISTENT_FLOB_TYPES; *p != 0xFFFFFFFFu; ++p)
    if (*p == nType) return false;
  return true;
}

bool CFlobFilesystem::IsBlank(uint32_t nOffset, uint32_t nLength) {
  static uint8_t s_Erased[4096];
  static const bool s_bFilled = (std::memset(s_Erased, 0xFF, sizeof s_Erased), true);
  (void)s_bFilled;
  uint8_t chunk[sizeof s_Erased];
  while (nLength) {
    uint32_t n = nLength < sizeof chunk ? nLength : (uint32_t)sizeof chunk;
    if (WIQ_FAILED(m_pFlashDriver->ReadBuffer(nOffset, chunk, n))) return false;
    if (std::memcmp(chunk, s_Erased, n) != 0) return false;
    nOffset += n;
    nLength -= n;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Mount

WIQRESULT CFlobFilesystem::Mount() {
  CLock lock(&m_Mutex);
  m_bMounted = false;
  m_bHasCurrent = false;
  m_Index.clear();
  m_nLiveBytes = 0;
  m_nCompactions = 0;
  m_nOpenRecordOffset = NO_OFFSET;
  m_StaleCopies.clear();

  m_SectorSize = m_pFlashDriver->GetSectorSize();
  m_nSectorCount = m_pFlashDriver->GetSectorCount();
  if (!IsUsableFlashGeometry(m_SectorSize, m_nSectorCount) ||
      m_pFlashDriver->GetTotalSize() != m_SectorSize * m_nSectorCount)
    return E_WIQ_FLOB_MOUNT_FAILED;

  uint32_t nCopy = m_SectorSize < 0x10000 ? m_SectorSize - 34 : FLOB_MAX_RECORD_LENGTH;
  if (!m_pCopyBuffer || nCopy != m_nCopyBufferSize) {
    delete[] m_pCopyBuffer;
    m_pCopyBuffer = new (std::nothrow) uint8_t[nCopy];
    if (!m_pCopyBuffer) return E_WIQ_FLOB_MOUNT_FAILED;
  }
  m_nCopyBufferSize = nCopy;
  m_SectorStates.assign(m_nSectorCount, FLOB_SECTOR_ERASED);
  m_Reformatted.assign(m_nSectorCount, false);
  m_PendingFull.clear();

  if (WIQ_FAILED(ScanSectors())) return E_WIQ_FLOB_MOUNT_FAILED;
  bool bNeedAdvance = false, bNeedFirst = false;
  ChooseCurrentSector(&bNeedAdvance, &bNeedFirst);
  LoadSectors();
  if (!m_bReadOnly && WIQ_FAILED(RepairAfterLoad(bNeedAdvance, bNeedFirst)))
    return E_WIQ_FLOB_MOUNT_FAILED;
  m_bMounted = true;
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::Unmount() {
  CLock lock(&m_Mutex);
  WIQRESULT r = S_WIQ_OK;
  // A device that mounts the card as the format has it expects a free sector
  // after the current one: a compaction that failed part-way is finished
  // before the card is handed over. Records that cannot fit (a card that
  // came in that way) are left readable where they are.
  if (m_bMounted && !m_bReadOnly && m_bHasCurrent && m_pCopyBuffer) {
    r = FinishInterruptedChange();
    if (r == E_WIQ_FLOB_FULL && m_SectorStates[m_nCurrentSector] == FLOB_SECTOR_IN_USE)
      r = S_WIQ_OK;
  }
  delete[] m_pCopyBuffer;
  m_pCopyBuffer = nullptr;
  m_bMounted = false;
  return r;
}

WIQRESULT CFlobFilesystem::ScanSectors() {
  for (uint32_t i = 0; i < m_nSectorCount; ++i) {
    CLoopHook::GetInstance().Tick();
    uint16_t nState = ReadSectorState(i);
    bool bValid =
        nState == FLOB_SECTOR_FREE || nState == FLOB_SECTOR_IN_USE || nState == FLOB_SECTOR_FULL;
    // A free sector must hold nothing after its header: one that does was
    // not written by this store and could shadow the records put into it.
    if (nState == FLOB_SECTOR_FREE &&
        !IsBlank(SectorStart(i) + FLOB_SECTOR_HEADER_SIZE, m_SectorSize - FLOB_SECTOR_HEADER_SIZE))
      bValid = false;
    if (bValid) {
      m_SectorStates[i] = nState;
      continue;
    }
    // Holds nothing that can be loaded. A writable mount formats it once the
    // current sector is chosen, straight into the state it takes then: a
    // sector formatted free among full ones would open a second free run at
    // the next mount should this one be cut off before marking it full.
    m_Reformatted[i] = true;
    m_SectorStates[i] = FLOB_SECTOR_FREE;
  }
  return S_WIQ_OK;
}

void CFlobFilesystem::ChooseCurrentSector(bool* pNeedAdvance, bool* pNeedFirst) {
  const uint32_t n = m_nSectorCount;
  auto state = [&](uint32_t i) { return m_SectorStates[i % n]; };
  uint32_t nInUse = 0, nFree = 0, nLastInUse = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (state(i) == FLOB_SECTOR_IN_USE) ++nInUse, nLastInUse = i;
    if (state(i) == FLOB_SECTOR_FREE) ++nFree;
  }
  m_bHasCurrent = true;
  if (nInUse > 0) {
    // Only one sector is ever in use; should there be more, the one that free
    // sectors follow is the current one and the others count as full.
    m_nCurrentSector = nLastInUse;
    for (uint32_t i = 0; i < n; ++i)
      if (state(i) == FLOB_SECTOR_IN_USE && state(i + 1) == FLOB_SECTOR_FREE) {
        m_nCurrentSector = i;
        break;
      }
  } else if (nFree == n) {
    m_nCurrentSector = 0;
    *pNeedFirst = true;
  } else if (nFree == 0) {
    // Every sector full: nothing can be written, but everything is readable.
    m_nCurrentSector = 0;
    m_bHasCurrent = false;
  } else {
    // A sector change or a compaction stopped after the current sector was
    // marked full: that sector is the one that free sectors follow. A damaged
    // sector reformatted by this mount may open a free run of its own among
    // the full sectors; the run after the real current sector holds a sector
    // that was free on the card, so that run is taken when there is one.
    bool bFound = false, bGenuine = false;
    m_nCurrentSector = 0;
    for (uint32_t i = 0; i < n && !bGenuine; ++i) {
      if (state(i) != FLOB_SECTOR_FULL || state(i + 1) != FLOB_SECTOR_FREE) continue;
      for (uint32_t j = i + 1; j < i + n && state(j) == FLOB_SECTOR_FREE; ++j)
        if (!m_Reformatted[j % n]) bGenuine = true;
      if (!bFound || bGenuine) m_nCurrentSector = i;
      bFound = true;
    }
    *pNeedAdvance = true;
  }
  // A reformatted sector outside the free run that follows the current
  // sector lies among the full ones: it becomes an empty full sector, so that
  // the card keeps one free run and later mounts find the same ring.
  if (m_bHasCurrent && nFree != n) {
    std::vector<bool> bInRun(n, false);
    for (uint32_t j = m_nCurrentSector + 1;
         j < m_nCurrentSector + n && state(j) == FLOB_SECTOR_FREE; ++j)
      bInRun[j % n] = true;
    for (uint32_t i = 0; i < n; ++i)
      if (m_Reformatted[i] && state(i) == FLOB_SECTOR_FREE && !bInRun[i]) {
        m_SectorStates[i] = FLOB_SECTOR_FULL;
        m_PendingFull.push_back(i);
      }
  }
  m_nWriteOffset = SectorStart(m_nCurrentSector) + FLOB_SECTOR_HEADER_SIZE;
}

void CFlobFilesystem::LoadSectors() {
  m_Loaded.clear();
  // Sectors are filled in ring order, so from the one after the current sector
  // round to the current one is from the oldest records to the newest: a later
  // copy of an identity replaces an earlier one.
  for (uint32_t k = 1; k <= m_nSectorCount; ++k) {
    uint32_t i = (m_nCurrentSector + k) % m_nSectorCount;
    uint16_t nState = m_SectorStates[i];
    // A damaged sector holds nothing: it was formatted again, or in a
    // read-only store would have been.
    if (m_Reformatted[i]) continue;
    if (nState == FLOB_SECTOR_FULL || nState == FLOB_SECTOR_IN_USE)
      LoadSector(i, i == m_nCurrentSector && nState == FLOB_SECTOR_IN_USE);
  }
  // Of several live copies of one identity the one found last is the newest;
  // the others were left by an interrupted replacement or copy.
  std::stable_sort(m_Loaded.begin(), m_Loaded.end(),
                   [](const std::pair<uint64_t, FLOB_INFO_T>& a,
                      const std::pair<uint64_t, FLOB_INFO_T>& b) { return a.first < b.first; });
  m_Index.clear();
  m_Index.reserve(m_Loaded.size());
  m_nLiveBytes = 0;
  for (size_t i = 0; i < m_Loaded.size(); ++i) {
    if (i + 1 < m_Loaded.size() && m_Loaded[i + 1].first == m_Loaded[i].first) {
      if (!m_bReadOnly) MarkDeletedOrRemember(m_Loaded[i].second);
      continue;
    }
    m_Index.push_back(m_Loaded[i]);
    m_nLiveBytes += RecordSize(m_Loaded[i].second.nLength);
  }
  INDEX_T().swap(m_Loaded);
  m_nFreeSectors = m_nFullSectors = m_NumberOfSectorsInUse = 0;
  for (uint16_t s : m_SectorStates) {
    if (s == FLOB_SECTOR_FREE) ++m_nFreeSectors;
    if (s == FLOB_SECTOR_FULL) ++m_nFullSectors;
    if (s == FLOB_SECTOR_IN_USE) ++m_NumberOfSectorsInUse;
  }
}

void CFlobFilesystem::LoadSector(uint32_t nSector, bool bCurrent) {
  CLoopHook::GetInstance().Tick();
  const uint32_t nStart = SectorStart(nSector);
  const uint32_t nEnd = nStart + m_SectorSize;
  uint32_t nOffset = nStart + FLOB_SECTOR_HEADER_SIZE;
  uint32_t nOpen = NO_OFFSET;
  bool bClean = false;
  for (;;) {
    uint8_t header[FLOB_HEADER_SIZE];
    if (nOffset + 2 > nEnd) break;
    uint32_t nAvail = nEnd - nOffset < FLOB_HEADER_SIZE ? nEnd - nOffset : FLOB_HEADER_SIZE;
    if (WIQ_FAILED(m_pFlashDriver->ReadBuffer(nOffset, header, nAvail))) break;
    uint16_t nLength = GetLE16(header);
    if (nLength == 0xFFFF) {
      bClean = true;
      break;
    }
    // Lengths on flash are untrusted: one that cannot be a record of this
    // store, or that would run past the sector, ends the sector's records.
    if (nAvail < FLOB_HEADER_SIZE || nLength > m_nCopyBufferSize) break;
    uint32_t nSize = RecordSize(nLength);
    if (nSize > nEnd - nOffset) break;
    uint32_t nStored = GetLE16(header + 10) | ((uint32_t)GetLE16(header + 12) << 16);
    nOpen = NO_OFFSET;
    if ((nStored & FLOB_TYPE_STATE_MASK) == FLOB_TYPE_LIVE) {
      FLOB_INFO_T entry;
      entry.nLength = nLength;
      entry.guid = WiqGUID(GetLE16(header + 2), GetLE16(header + 4), GetLE16(header + 6),
                           GetLE16(header + 8));
      entry.nType = nStored & ~FLOB_TYPE_LIVE;
      entry.nOffset = nOffset;
      m_Loaded.emplace_back(Key(entry.guid), entry);
    } else if ((nStored & FLOB_TYPE_STATE_MASK) == FLOB_TYPE_STATE_MASK) {
      nOpen = nOffset;  // never completed
    }
    nOffset += nSize;
  }
  if (!bCurrent) return;
  // New records go where the erased end word was found, provided nothing was
  // ever written behind it; otherwise the sector takes no more records.
  if (bClean && IsBlank(nOffset, nEnd - nOffset)) {
    m_nWriteOffset = nOffset;
    m_nOpenRecordOffset = nOpen;
  } else {
    m_nWriteOffset = nEnd;
    m_nOpenRecordOffset = NO_OFFSET;
  }
}

WIQRESULT CFlobFilesystem::RepairAfterLoad(bool bNeedAdvance, bool bNeedFirst) {
  // Damaged sectors, in the states chosen for them: those among the full
  // sectors (counted as full already) first, so that a mount cut off here
  // finds the same single run of free sectors.
  for (uint32_t i : m_PendingFull)
    if (WIQ_FAILED(FormatSector(i, FLOB_SECTOR_FULL))) return E_WIQ_FLOB_MOUNT_FAILED;
  m_PendingFull.clear();
  for (uint32_t i = 0; i < m_nSectorCount; ++i)
    if (m_Reformatted[i] && m_SectorStates[i] == FLOB_SECTOR_FREE && WIQ_FAILED(FormatSector(i)))
      return E_WIQ_FLOB_MOUNT_FAILED;
  if (!m_bHasCurrent) return S_WIQ_OK;
  for (uint32_t i = 0; i < m_nSectorCount; ++i)
    if (i != m_nCurrentSector && m_SectorStates[i] == FLOB_SECTOR_IN_USE) {
      if (WIQ_FAILED(WriteSectorState(i, FLOB_SECTOR_FULL))) return E_WIQ_FLOB_MOUNT_FAILED;
      --m_NumberOfSectorsInUse;
      ++m_nFullSectors;
    }
  if (bNeedFirst) {
    if (WIQ_FAILED(WriteSectorState(m_nCurrentSector, FLOB_SECTOR_IN_USE)))
      return E_WIQ_FLOB_MOUNT_FAILED;
    --m_nFreeSectors;
    ++m_NumberOfSectorsInUse;
    return S_WIQ_OK;
  }
  if (bNeedAdvance) {
    WIQRESULT r = MoveToNextSector();
    // The sector change is done; records of the sector to be compacted that
    // do not fit stay where they are, readable, as below.
    if (r == E_WIQ_FLOB_FULL && m_SectorStates[m_nCurrentSector] == FLOB_SECTOR_IN_USE)
      r = S_WIQ_OK;
    return r;
  }
  // A compaction stopped while copying: the current sector holds part of the
  // copies and the next one, still full, the records not yet copied.
  uint32_t nNext = Next(m_nCurrentSector);
  if (m_SectorStates[nNext] == FLOB_SECTOR_FULL) {
    WIQRESULT r = MoveToNextSector();
    // Records that no longer fit stay where they are, readable; the store
    // then refuses records once the current sector is full.
    if (r != E_WIQ_FLOB_FULL && WIQ_FAILED(r)) return r;
  }
  return S_WIQ_OK;
}

// ---------------------------------------------------------------------------
// Sector change and compaction

WIQRESULT CFlobFilesystem::MoveToNextSector() {
  uint32_t nNext = Next(m_nCurrentSector);
  // A full sector right after the current one means a compaction into the
  // current sector was cut off: finish it, which frees that sector.
  if (m_SectorStates[nNext] == FLOB_SECTOR_FULL) return CollectGarbage(nNext);
  if (m_SectorStates[nNext] != FLOB_SECTOR_FREE) return E_WIQ_FLOB_FULL;
  if (m_SectorStates[m_nCurrentSector] != FLOB_SECTOR_FULL) {
    WIQRESULT r = WriteSectorState(m_nCurrentSector, FLOB_SECTOR_FULL);
    if (WIQ_FAILED(r)) return r;
    --m_NumberOfSectorsInUse;
    ++m_nFullSectors;
  }
  WIQRESULT r = WriteSectorState(nNext, FLOB_SECTOR_IN_USE);
  if (WIQ_FAILED(r)) return r;
  --m_nFreeSectors;
  ++m_NumberOfSectorsInUse;
  m_nCurrentSector = nNext;
  m_nWriteOffset = SectorStart(nNext) + FLOB_SECTOR_HEADER_SIZE;
  m_nOpenRecordOffset = NO_OFFSET;
  // The sector after the new current one must be free to take the next
  // change; when it is not, it holds the oldest records: compact it now.
  uint32_t nAfter = Next(nNext);
  if (m_SectorStates[nAfter] == FLOB_SECTOR_FULL) return CollectGarbage(nAfter);
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::FinishInterruptedChange() {
  // A sector change that failed after closing the current sector.
  if (m_SectorStates[m_nCurrentSector] != FLOB_SECTOR_IN_USE) return MoveToNextSector();
  // A compaction that failed part-way: its source, the sector after the
  // current one, is still full and no sector is free. Records placed in the
  // current sector now would take the room its remaining copies need.
  uint32_t nNext = Next(m_nCurrentSector);
  if (m_SectorStates[nNext] == FLOB_SECTOR_FULL) return CollectGarbage(nNext);
  return S_WIQ_OK;
}

bool CFlobFilesystem::CanCompleteInPlace(uint32_t nOffset, const FLOB_INFO_T& entry,
                                         const uint8_t* pData) {
  if (nOffset + RecordSize(entry.nLength) != m_nWriteOffset) return false;
  // A possibly live record of another identity is marked there later: no
  // other record may take its place.
  for (const FLOB_INFO_T& e : m_StaleCopies)
    if (e.nOffset == nOffset && Key(e.guid) != Key(entry.guid)) return false;
  const uint32_t nStored = StoredType(entry.nType);
  const uint16_t header[7] = {entry.nLength,
                              entry.guid.w0,
                              entry.guid.w1,
                              entry.guid.w2,
                              entry.guid.w3,
                              (uint16_t)nStored,
                              (uint16_t)(nStored >> 16)};
  // Programming only clears bits: every bit the record needs set must still
  // be set on flash.
  for (uint32_t i = 0; i < 7; ++i) {
    uint16_t w;
    if (WIQ_FAILED(m_pFlashDriver->ReadWord(nOffset + 2 * i, &w)) || (w & header[i]) != header[i])
      return false;
  }
  for (uint32_t i = 0; i < entry.nLength; i += 2) {
    uint16_t w;
    uint16_t want = (uint16_t)(pData[i] | ((i + 1 < entry.nLength ? pData[i + 1] : 0xFF) << 8));
    if (WIQ_FAILED(m_pFlashDriver->ReadWord(nOffset + FLOB_HEADER_SIZE + i, &w)) ||
        (w & want) != want)
      return false;
  }
  return true;
}

WIQRESULT CFlobFilesystem::CollectGarbage(uint32_t nSource) {
  uint64_t nNeeded = 0;
  for (const auto& kv : m_Index)
    if (kv.second.nOffset / m_SectorSize == nSource) nNeeded += RecordSize(kv.second.nLength);
  uint64_t nRoom = (uint64_t)SectorStart(m_nCurrentSector) + m_SectorSize - 2 - m_nWriteOffset;
  uint32_t nOpen = m_nOpenRecordOffset;
  if (nOpen != NO_OFFSET) nRoom += m_nWriteOffset - nOpen;
  if (nNeeded > nRoom) return E_WIQ_FLOB_FULL;

  ++m_nCompactions;
  // Copies go in ascending identity order, so that a compaction cut off and
  // started again meets the record it was copying first. Moving a record only
  // changes its entry's offset, so the index is walked while it is updated.
  for (auto& kv : m_Index) {
    FLOB_INFO_T& entry = kv.second;
    if (entry.nOffset / m_SectorSize != nSource) continue;
    const FLOB_INFO_T old = entry;
    WIQRESULT r =
        m_pFlashDriver->ReadBuffer(old.nOffset + FLOB_HEADER_SIZE, m_pCopyBuffer, old.nLength);
    if (WIQ_FAILED(r)) return r;
    uint32_t nAt = m_nWriteOffset;
    uint32_t nSize = RecordSize(old.nLength);
    if (nOpen != NO_OFFSET) {
      if (CanCompleteInPlace(nOpen, old, m_pCopyBuffer)) nAt = nOpen;
      nOpen = NO_OFFSET;
    }
    if (nAt == m_nWriteOffset && !Fits(nSize)) return E_WIQ_FLOB_FULL;
    r = WriteFlobRecord(nAt, old.nType, old.guid, m_pCopyBuffer, old.nLength);
    if (WIQ_FAILED(r)) {
      if (nAt == m_nWriteOffset)
        StepOverFailedRecord(nAt, old.nLength);
      else
        m_nOpenRecordOffset = nAt;
      FLOB_INFO_T copy = old;
      copy.nOffset = nAt;
      RememberIfWritten(copy);
      return r;
    }
    if (nAt == m_nWriteOffset) {
      m_nWriteOffset += nSize;
    } else {
      // Completed in place over a failed copy of the same identity: that
      // copy is now the indexed one, no longer one to be marked.
      m_StaleCopies.erase(std::remove_if(m_StaleCopies.begin(), m_StaleCopies.end(),
                                         [&](const FLOB_INFO_T& e) { return e.nOffset == nAt; }),
                          m_StaleCopies.end());
    }
    m_nOpenRecordOffset = NO_OFFSET;
    // The old copy's sector is erased below; the mark matters when that
    // erase fails or is cut off, and a failed one is remembered until then.
    MarkDeletedOrRemember(old);
    entry.nOffset = nAt;
  }
  bool bWasFull = m_SectorStates[nSource] == FLOB_SECTOR_FULL;
  WIQRESULT r = FormatSector(nSource);
  if (WIQ_FAILED(r)) return r;
  if (bWasFull) --m_nFullSectors;
  ++m_nFreeSectors;
  return S_WIQ_OK;
}

// ---------------------------------------------------------------------------
// Operations

WIQRESULT CFlobFilesystem::WriteFlob(uint32_t nType, WiqGUID guid, const void* pData,
                                     uint32_t nLength) {
  if ((nType & FLOB_TYPE_STATE_MASK) != 0) return E_WIQ_INVALIDARG;
  if (nLength > FLOB_MAX_RECORD_LENGTH || (nLength && !pData)) return E_WIQ_INVALIDARG;
  CLock lock(&m_Mutex);
  if (m_bReadOnly) return E_WIQ_FLOB_READ_ONLY;
  if (!m_bMounted) return E_WIQ_FAIL;
  if (nLength > m_nCopyBufferSize) return E_WIQ_INVALIDARG;
  const uint64_t nCapacity =
      (uint64_t)(m_nSectorCount - 1) * (m_SectorSize - FLOB_SECTOR_HEADER_SIZE);
  if ((uint64_t)m_nLiveBytes + nLength + FLOB_HEADER_SIZE > nCapacity || !m_bHasCurrent)
    return E_WIQ_FLOB_FULL;

  WIQRESULT r = FinishInterruptedChange();
  if (WIQ_FAILED(r) &&
      (r != E_WIQ_FLOB_FULL || m_SectorStates[m_nCurrentSector] != FLOB_SECTOR_IN_USE))
    return r;

  const uint32_t nSize = RecordSize(nLength);
  // Each pass closes the current sector and may compact one; twice round the
  // ring every sector has been compacted, so more passes cannot help.
  for (uint32_t nPass = 0; !Fits(nSize); ++nPass) {
    if (nPass >= 2 * m_nSectorCount) return E_WIQ_FLOB_FULL;
    r = MoveToNextSector();
    if (WIQ_FAILED(r)) return r;
  }

  FLOB_INFO_T entry;
  entry.nLength = (uint16_t)nLength;
  entry.guid = guid;
  entry.nType = nType;
  entry.nOffset = m_nWriteOffset;
  r = WriteFlobRecord(entry.nOffset, nType, guid, pData, nLength);
  if (WIQ_FAILED(r)) {
    // A record that failed part-way keeps its space once the mount would
    // step over it, so that nothing is written inside it. Its outcome is
    // unknown (the device may have programmed it and still reported the
    // failure): it may be live, so it is marked with the next delete or
    // replacement of its identity.
    StepOverFailedRecord(entry.nOffset, (uint16_t)nLength);
    RememberIfWritten(entry);
    return r;
  }
  m_nWriteOffset += nSize;
  m_nOpenRecordOffset = NO_OFFSET;

  m_nLiveBytes += nSize;
  // Marks that fail leave older copies live; the new copy is the newest and
  // wins at mount, and the older ones are remembered for the next delete.
  MarkStaleCopiesDeleted(guid);
  auto it = Find(guid);
  if (it != m_Index.end()) {
    MarkDeletedOrRemember(it->second);
    m_nLiveBytes -= RecordSize(it->second.nLength);
  }
  UpdateFlobInfo(entry);
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::ReadFlob(uint32_t* pType, WiqGUID guid, void* pBuffer,
                                    uint32_t nBufferSize) {
  CLock lock(&m_Mutex);
  auto it = Find(guid);
  if (it == m_Index.end()) return E_WIQ_FLOB_NOT_FOUND;
  if (nBufferSize < it->second.nLength) return E_WIQ_FLOB_BUFFER_TOO_SMALL;
  if (!pType || (it->second.nLength && !pBuffer)) return E_WIQ_INVALIDARG;
  *pType = it->second.nType;
  if (!it->second.nLength) return S_WIQ_OK;
  return m_pFlashDriver->ReadBuffer(it->second.nOffset + FLOB_HEADER_SIZE, pBuffer,
                                    it->second.nLength);
}

WIQRESULT CFlobFilesystem::GetFlobLength(WiqGUID guid, uint32_t* pLength) {
  CLock lock(&m_Mutex);
  auto it = Find(guid);
  if (it == m_Index.end()) return E_WIQ_FLOB_NOT_FOUND;
  if (!pLength) return E_WIQ_INVALIDARG;
  *pLength = it->second.nLength;
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::GetGuidList(uint32_t nType, CGUIDList* GuidList) {
  WIQ_ASSERT(GuidList != 0);
  if (!GuidList) return E_WIQ_INVALIDARG;
  CLock lock(&m_Mutex);
  GuidList->Clear();
  for (const auto& kv : m_Index)
    if (kv.second.nType == nType) GuidList->AddTail(kv.second.guid);
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::DeleteFlob(WiqGUID guid) {
  CLock lock(&m_Mutex);
  auto it = Find(guid);
  if (it == m_Index.end()) {
    // The only copies may be ones whose write reported failure and that may
    // be live on flash all the same: they are marked, so that the identity
    // does not appear at the next mount.
    const uint64_t k = Key(guid);
    bool bStale = std::any_of(m_StaleCopies.begin(), m_StaleCopies.end(),
                              [&](const FLOB_INFO_T& e) { return Key(e.guid) == k; });
    if (!bStale || m_bReadOnly || !m_bMounted) return E_WIQ_FLOB_NOT_FOUND;
    return MarkStaleCopiesDeleted(guid);
  }
  if (m_bReadOnly) return E_WIQ_FLOB_READ_ONLY;
  if (!m_bMounted) return E_WIQ_FAIL;
  WIQRESULT r = MarkAllCopiesDeleted(it->second);
  if (WIQ_FAILED(r)) return r;  // still live on flash, so still indexed
  m_nLiveBytes -= RecordSize(it->second.nLength);
  m_Index.erase(it);
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::GetFlobType(WiqGUID guid, uint32_t* FlobType) {
  WIQ_ASSERT(FlobType != 0);
  CLock lock(&m_Mutex);
  auto it = Find(guid);
  if (it == m_Index.end() || !FlobType) return E_WIQ_INVALIDARG;
  *FlobType = it->second.nType;
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::GetCapacity(uint32_t* pBytes) {
  if (!pBytes) return E_WIQ_INVALIDARG;
  *pBytes = m_nSectorCount ? (m_nSectorCount - 1) * (m_SectorSize - FLOB_SECTOR_HEADER_SIZE) : 0;
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::GetBytesUsed(uint32_t* pBytes) {
  if (!pBytes) return E_WIQ_INVALIDARG;
  CLock lock(&m_Mutex);
  if (!m_SectorSize) {
    *pBytes = 0;
    return S_WIQ_OK;
  }
  uint32_t nInCurrent = m_nWriteOffset % m_SectorSize;
  if (m_nWriteOffset == SectorStart(m_nCurrentSector) + m_SectorSize) nInCurrent = m_SectorSize;
  nInCurrent = nInCurrent > FLOB_SECTOR_HEADER_SIZE ? nInCurrent - FLOB_SECTOR_HEADER_SIZE : 0;
  if (!m_bHasCurrent) nInCurrent = 0;
  *pBytes = nInCurrent + m_nFullSectors * (m_SectorSize - FLOB_SECTOR_HEADER_SIZE);
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::GetBytesOfType(uint32_t nType, uint32_t* pBytes) {
  if (!pBytes) return E_WIQ_INVALIDARG;
  CLock lock(&m_Mutex);
  uint32_t nSum = 0;
  for (const auto& kv : m_Index)
    if (kv.second.nType == nType) nSum += FLOB_HEADER_SIZE + kv.second.nLength;
  *pBytes = nSum;
  return S_WIQ_OK;
}

WIQRESULT CFlobFilesystem::Wipe() {
  CLock lock(&m_Mutex);
  if (m_bReadOnly) return E_WIQ_FLOB_READ_ONLY;
  if (!m_SectorSize) return E_WIQ_FAIL;
  // Zeroes over the start of the magic: no header stays valid, and the next
  // mount formats every sector. Until then the store takes no records, since
  // they would be lost by that mount.
  const uint8_t zeros[6] = {0, 0, 0, 0, 0, 0};
  WIQRESULT nResult = S_WIQ_OK;
  for (uint32_t i = 0; i < m_nSectorCount; ++i) {
    WIQRESULT r = m_pFlashDriver->WriteBuffer(SectorStart(i), zeros, sizeof zeros);
    if (WIQ_FAILED(r) && WIQ_SUCCEEDED(nResult)) nResult = r;
  }
  m_pFlashDriver->Flush();
  m_bMounted = false;
  return nResult;
}

WIQRESULT CFlobFilesystem::DeleteNonPersistentFlobs() {
  CLock lock(&m_Mutex);
  if (m_bReadOnly) return E_WIQ_FLOB_READ_ONLY;
  if (!m_bMounted) return E_WIQ_FAIL;
  WIQRESULT nResult = S_WIQ_OK;
  for (auto it = m_Index.begin(); it != m_Index.end();) {
    if (!IsNonPersistentType(it->second.nType)) {
      ++it;
      continue;
    }
    WIQRESULT r = MarkAllCopiesDeleted(it->second);
    if (WIQ_FAILED(r)) {
      if (WIQ_SUCCEEDED(nResult)) nResult = r;
      ++it;
      continue;
    }
    m_nLiveBytes -= RecordSize(it->second.nLength);
    it = m_Index.erase(it);
  }
  // Possibly live copies of such records whose write reported failure.
  for (auto it = m_StaleCopies.begin(); it != m_StaleCopies.end();) {
    if (!IsNonPersistentType(it->nType)) {
      ++it;
      continue;
    }
    WIQRESULT r = MarkFlobDeleted(*it);
    if (WIQ_FAILED(r)) {
      if (WIQ_SUCCEEDED(nResult)) nResult = r;
      ++it;
      continue;
    }
    it = m_StaleCopies.erase(it);
  }
  return nResult;
}
