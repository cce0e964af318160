// CFlashFileDriver: a flash device kept in one host file, the ".fsh" card
// archive: a 28-byte header ("KV53 FLASH FILE", sector count, sector size,
// 0x00010001, little-endian) followed by the device image.
//
// The whole image is held in memory while the file is open: reads are served
// from it, and writes change it and reach the file in one of two ways, chosen
// with SetWriteMode before the file is opened or created:
//   - WRITE_IN_ORDER (the default), for a file that may be read as it is
//     written: the writes are queued and written out in the order they were
//     made (a record's type word after the rest of the record), before any
//     queued byte is changed again, and when the file is closed;
//   - WRITE_AT_CLOSE, for a file that no one reads before it is closed (a
//     card built under a temporary name and renamed into place afterwards):
//     the order does not matter then, so the changed part of the file goes to
//     it in one stretch at WriteOut and at Close; a new file is written whole
//     only then, and Create writes nothing yet.
// Either way a file that was written is synced at Close, and after a Create
// its folder too, so that a card reported as saved survives a power cut; a
// failure to get the data to the file is reported by WriteOut and Close (a
// file made by Create in WRITE_AT_CLOSE whose Close fails is removed). A file
// opened for reading only is never written: every write to it is refused.
//
// Open takes any header text and any third header word (cards written
// elsewhere may carry others; both are kept as they are), but only a
// geometry the store can use and a file of exactly the header and the image.
//
// Threads: no lock; the flob store above serialises its calls.
#ifndef WIQ_CFLASH_FILE_DRIVER_H
#define WIQ_CFLASH_FILE_DRIVER_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "IFlashDriver.h"

// Size of the image file header.
constexpr uint32_t FLASH_FILE_HEADER_SIZE = 28;
constexpr uint32_t FLASH_FILE_VERSION = 0x00010001u;

class CFlashFileDriver : public IFlashDriver, public IFlashFile {
 public:
  enum WRITE_MODE { WRITE_IN_ORDER, WRITE_AT_CLOSE };

  CFlashFileDriver() = default;
  // The owner closes the file first; an open file is closed here regardless.
  ~CFlashFileDriver() override;
  CFlashFileDriver(const CFlashFileDriver&) = delete;
  CFlashFileDriver& operator=(const CFlashFileDriver&) = delete;

  // IFlashDriver
  WIQRESULT ReadWord(uint32_t nOffset, uint16_t* pValue) override;
  WIQRESULT WriteWord(uint32_t nOffset, uint16_t nValue) override;
  WIQRESULT EraseSector(uint32_t nOffset) override;
  WIQRESULT WriteBuffer(uint32_t nOffset, const void* pData, uint32_t nLength) override;
  WIQRESULT ReadBuffer(uint32_t nOffset, void* pData, uint32_t nLength) override;
  WIQRESULT Initialise() override { return S_WIQ_OK; }
  uint32_t GetTotalSize() override { return m_nSectorCount * m_nSectorSize; }
  uint32_t GetSectorCount() override { return m_nSectorCount; }
  uint32_t GetSectorSize() override { return m_nSectorSize; }
  // The queue is written out on its own schedule (see above).
  WIQRESULT Flush() override { return S_WIQ_OK; }
  virtual uint16_t GetErasedWord() { return FLASH_ERASED_WORD; }

  // IFlashFile
  WIQRESULT Open(const char* pName) override;
  WIQRESULT Close() override;
  WIQRESULT Create(const char* pName, uint32_t nSectorSize, uint32_t nSectorCount) override;

  // How the writes of the next Open or Create reach the file (see above);
  // the mode of a file already open stays as it is.
  void SetWriteMode(WRITE_MODE mode) {
    if (!m_pFile) m_WriteMode = mode;
  }
  WRITE_MODE GetWriteMode() const { return m_WriteMode; }
  // Opens an existing image file for reading only (the file is never written).
  WIQRESULT OpenForReading(const char* pName);
  bool IsOpen() const { return m_pFile != nullptr; }
  // Writes the changes not yet in the file to it now.
  WIQRESULT WriteOut();
  // Flushes the folder that holds pName to disk, so that a rename of a card
  // into that folder survives a crash. False when it cannot.
  static bool SyncFolderOf(const char* pName);
  // Flushes the file pName to disk, so that it can be renamed over another
  // and survive a crash. False when it cannot.
  static bool SyncFile(const char* pName);
  // Creates the new file pName (never an existing one) for writing, with the
  // permissions nMode (less the process's file-creation mask) from the start,
  // so that a copy of a private card is never readable by others while it is
  // written. Null when it cannot.
  static std::FILE* CreateNewFile(const char* pName, unsigned nMode);

 private:
  WIQRESULT OpenFile(const char* pName, bool bReadOnly);
  WIQRESULT CheckWrite(uint32_t nOffset, uint64_t nLength);
  void Queue(uint32_t nOffset, uint32_t nLength);
  void Reset();
  WIQRESULT WriteOutInOrder();
  WIQRESULT WriteOutChanged();

  struct SEGMENT_T {
    uint32_t nOffset;
    uint32_t nLength;
  };

  FILE* m_pFile = nullptr;
  uint32_t m_nSectorCount = 0;
  uint32_t m_nSectorSize = 0;
  uint32_t m_nThirdWord = 0;
  // The file's bytes: the header, then the image at m_pImage. Not
  // value-initialised: read or filled at once.
  std::unique_ptr<uint8_t[]> m_pFileBytes;
  uint8_t* m_pImage = nullptr;
  uint32_t m_nImageSize = 0;
  WRITE_MODE m_WriteMode = WRITE_IN_ORDER;  // kept across Close
  // WRITE_IN_ORDER: the writes not yet in the file, in order, and one bit per
  // flash word that they hold.
  std::vector<SEGMENT_T> m_Queue;
  std::vector<uint64_t> m_Queued;
  // WRITE_AT_CLOSE: the file offsets [start, end) that hold every change not
  // yet in the file; empty when start == end.
  uint64_t m_nChangedStart = 0;
  uint64_t m_nChangedEnd = 0;
  bool m_bReadOnly = false;
  bool m_bWritten = false;      // something was written since open: sync at close
  std::string m_CreatedFolder;  // folder of a file made by Create: synced at close
  std::string m_CreatedName;    // a file made by Create in WRITE_AT_CLOSE
  WIQRESULT m_nWriteError = S_WIQ_OK;
};

#endif
