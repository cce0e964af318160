// CFlobFilesystem: a log-structured record store on a NOR flash device.
//
// Each sector starts with a 14-byte header ("WIQFLOB1", 1, 1, state) and holds
// records appended one after another, each a 14-byte header (length, identity,
// type word) and its data. A record becomes live when the high half of its
// type word is written, which is always the record's last word; it is deleted
// by writing that half again with both state bits cleared. One sector is
// current (in use); when it is full the next sector in ring order takes over,
// and when only one free sector is left the oldest full sector is compacted
// into it. The on-flash layout is described in docs/card-format.md.
//
// Mount rebuilds the index, loading sectors from the oldest to the current in
// ring order so that the newest copy of a record wins, and completes whatever
// a power loss interrupted: an unfinished record is stepped over, a sector
// change or a compaction is finished, a half-formatted sector is formatted
// again. A damaged sector that is formatted again among full sectors is
// marked full (and empty), so that the card keeps one run of free sectors.
//
// Failed writes are remembered so that nothing comes back: a record whose
// write failed keeps its space once its length word is on flash, and as its
// outcome is unknown it counts as possibly live and is marked deleted with
// the next delete or replacement of its identity; an old copy
// whose delete mark failed is marked again by the next delete or replacement
// of its identity (a delete that cannot mark it fails); a compaction that
// failed part-way is finished before the next record is placed, and at
// Unmount. A store built read-only never writes to the device: it makes the same
// decisions in its index only and refuses every change (E_WIQ_FLOB_READ_ONLY).
//
// Threads: every operation takes the store's recursive mutex.
#ifndef WIQ_CFLOB_FILESYSTEM_H
#define WIQ_CFLOB_FILESYSTEM_H

#include <cstdint>
#include <utility>
#include <vector>

#include "IFlashDriver.h"
#include "IFlobStorageSystem.h"
#include "OSS.h"

constexpr uint32_t FLOB_SECTOR_HEADER_SIZE = 14;
constexpr uint32_t FLOB_HEADER_SIZE = 14;

constexpr uint16_t FLOB_SECTOR_ERASED = 0xFFFF;
constexpr uint16_t FLOB_SECTOR_FREE = 0xFFFE;
constexpr uint16_t FLOB_SECTOR_IN_USE = 0xFFFC;
constexpr uint16_t FLOB_SECTOR_FULL = 0xFFF0;

constexpr uint32_t FLOB_TYPE_LIVE = 0x40000000u;

// A change refused because the store was mounted read-only.
constexpr WIQRESULT E_WIQ_FLOB_READ_ONLY = WIQ_MAKE_ERROR(WIQ_MODULE_FLASH, 0x09);

// Types that DeleteNonPersistentFlobs keeps, ended by 0xFFFFFFFF.
extern const uint32_t PERSISTENT_FLOB_TYPES[];

// The index entry of one live record.
struct FLOB_INFO_T {
  uint16_t nLength = 0;
  WiqGUID guid;
  uint32_t nType = 0;    // without the state bits
  uint32_t nOffset = 0;  // flash offset of the record header
};

class CFlobFilesystem : public IFlobStorageSystem {
 public:
  explicit CFlobFilesystem(IFlashDriver* FlashDriverPtr, bool bReadOnly = false);
  ~CFlobFilesystem() override;
  CFlobFilesystem(const CFlobFilesystem&) = delete;
  CFlobFilesystem& operator=(const CFlobFilesystem&) = delete;

  // A single store on the driver of the first call; nothing here uses it.
  static CFlobFilesystem& GetInstance(IFlashDriver* FlashDriverPtr);

  WIQRESULT AttachClient(uint32_t) override { return S_WIQ_OK; }
  WIQRESULT DetachClient(uint32_t) override { return S_WIQ_OK; }

  WIQRESULT WriteFlob(uint32_t nType, WiqGUID guid, const void* pData, uint32_t nLength) override;
  WIQRESULT ReadFlob(uint32_t* pType, WiqGUID guid, void* pBuffer, uint32_t nBufferSize) override;
  WIQRESULT GetFlobLength(WiqGUID guid, uint32_t* pLength) override;
  WIQRESULT Mount() override;
  WIQRESULT Unmount() override;
  WIQRESULT GetGuidList(uint32_t nType, CGUIDList* GuidList) override;
  WIQRESULT DeleteFlob(WiqGUID guid) override;
  WIQRESULT GetFlobType(WiqGUID guid, uint32_t* FlobType) override;
  WIQRESULT GetCapacity(uint32_t* pBytes) override;
  WIQRESULT GetBytesUsed(uint32_t* pBytes) override;
  WIQRESULT GetBytesOfType(uint32_t nType, uint32_t* pBytes) override;
  WIQRESULT Wipe() override;
  WIQRESULT DeleteNonPersistentFlobs() override;

  // Observers for diagnostics and tests.
  uint32_t GetCurrentSector() const { return m_nCurrentSector; }
  uint32_t GetWriteOffset() const { return m_nWriteOffset; }
  uint32_t GetCompactionCount() const { return m_nCompactions; }
  uint32_t GetLiveBytes() const { return m_nLiveBytes; }
  uint32_t GetRecordCount() const { return (uint32_t)m_Index.size(); }
  // Longest record data this store accepts once mounted.
  uint32_t GetMaxRecordLength() const { return m_nCopyBufferSize; }
  bool IsReadOnly() const { return m_bReadOnly; }
  // Visits every indexed record in ascending identity order.
  template <typename F>
  void ForEachRecord(F fn) const {
    for (const auto& kv : m_Index) fn(kv.second);
  }

 private:
  static constexpr uint32_t NO_OFFSET = 0xFFFFFFFFu;
  typedef std::vector<std::pair<uint64_t, FLOB_INFO_T>> INDEX_T;

  uint32_t SectorStart(uint32_t nSector) const { return nSector * m_SectorSize; }
  uint32_t Next(uint32_t nSector) const { return (nSector + 1) % m_nSectorCount; }
  static uint32_t RecordSize(uint32_t nLength) {
    return FLOB_HEADER_SIZE + nLength + (nLength & 1);
  }
  static uint64_t Key(const WiqGUID& g) {
    return ((uint64_t)g.w0 << 48) | ((uint64_t)g.w1 << 32) | ((uint64_t)g.w2 << 16) | g.w3;
  }
  INDEX_T::iterator Find(const WiqGUID& g);
  bool Fits(uint32_t nRecordSize) const;

  WIQRESULT ScanSectors();
  void ChooseCurrentSector(bool* pNeedAdvance, bool* pNeedFirst);
  void LoadSectors();
  void LoadSector(uint32_t nSector, bool bCurrent);
  bool IsBlank(uint32_t nOffset, uint32_t nLength);
  WIQRESULT RepairAfterLoad(bool bNeedAdvance, bool bNeedFirst);

  WIQRESULT MoveToNextSector();
  WIQRESULT FinishInterruptedChange();
  void StepOverFailedRecord(uint32_t nOffset, uint16_t nLength);
  WIQRESULT CollectGarbage(uint32_t nSource);
  bool CanCompleteInPlace(uint32_t nOffset, const FLOB_INFO_T& entry, const uint8_t* pData);

  WIQRESULT FormatSector(uint32_t nSector, uint16_t nState = FLOB_SECTOR_FREE);
  uint16_t ReadSectorState(uint32_t nSector);
  WIQRESULT WriteSectorState(uint32_t nSector, uint16_t nState);
  WIQRESULT WriteFlobRecord(uint32_t nOffset, uint32_t nType, const WiqGUID& guid,
                            const void* pData, uint32_t nLength);
  WIQRESULT MarkFlobDeleted(const FLOB_INFO_T& entry);
  void MarkDeletedOrRemember(const FLOB_INFO_T& entry);
  void RememberIfWritten(const FLOB_INFO_T& entry);
  WIQRESULT MarkStaleCopiesDeleted(const WiqGUID& guid);
  WIQRESULT MarkAllCopiesDeleted(const FLOB_INFO_T& entry);
  void UpdateFlobInfo(const FLOB_INFO_T& entry);
  static bool IsNonPersistentType(uint32_t nType);

  IFlashDriver* m_pFlashDriver;
  uint32_t m_SectorSize = 0;
  uint32_t m_nSectorCount = 0;
  uint32_t m_nFreeSectors = 0;
  uint32_t m_nFullSectors = 0;
  uint32_t m_NumberOfSectorsInUse = 0;
  uint32_t m_nCurrentSector = 0;
  uint32_t m_nWriteOffset = 0;
  uint32_t m_nCompactions = 0;
  uint32_t m_nCopyBufferSize = 0;
  uint32_t m_nLiveBytes = 0;
  // Keyed by the identity's four words as one number, w0 highest: the same
  // order as WiqGUID::operator<, compared in one step.
  // Sorted by key: one contiguous array keeps the mount's bulk load and the
  // lookups cache-friendly.
  INDEX_T m_Index;
  INDEX_T m_Loaded;  // live records in the order the mount found them
  uint8_t* m_pCopyBuffer = nullptr;
  OSS_MUTEX_T m_Mutex;

  bool m_bReadOnly;
  bool m_bMounted = false;
  bool m_bHasCurrent = false;  // false: no sector can take records
  // A record that never completed at the end of the current sector; the
  // compaction may finish it in place when it was a copy it had started.
  uint32_t m_nOpenRecordOffset = NO_OFFSET;
  std::vector<uint16_t> m_SectorStates;
  std::vector<bool> m_Reformatted;      // damaged sectors this mount formatted
  std::vector<uint32_t> m_PendingFull;  // reformatted sectors to be marked full

  // Older copies still live on flash because their delete mark failed. The
  // indexed copy is newer in ring order, so the mount would keep it; but
  // once that copy is deleted an older one would be live again, so they are
  // marked first. An entry goes when its sector is formatted.
  std::vector<FLOB_INFO_T> m_StaleCopies;
};

#endif
