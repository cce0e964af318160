// CFlashFileDriver: a flash device kept in one host file, the ".fsh" card
// archive: a 28-byte header ("KV53 FLASH FILE", sector count, sector size,
// 0x00010001, little-endian) followed by the device image.
//
// The whole image is held in memory while the file is open: reads are served
// from it, and writes change it and are queued for the file. The queue is
// written out in the order the writes were made (a record's type word after
// the rest of the record), before any queued byte is changed again, and when
// the file is closed; a file that was written is then synced, and after a
// Create its folder too, so that a card reported as saved survives a power
// cut. A file opened for reading only is never written: every write to it is
// refused.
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

  // Opens an existing image file for reading only (the file is never written).
  WIQRESULT OpenForReading(const char* pName);
  bool IsOpen() const { return m_pFile != nullptr; }
  // Writes the queued changes to the file now (for tests and tools).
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

  struct SEGMENT_T {
    uint32_t nOffset;
    uint32_t nLength;
  };

  FILE* m_pFile = nullptr;
  uint32_t m_nSectorCount = 0;
  uint32_t m_nSectorSize = 0;
  uint32_t m_nThirdWord = 0;
  std::unique_ptr<uint8_t[]> m_pImage;  // not value-initialised: read or filled at once
  uint32_t m_nImageSize = 0;
  std::vector<SEGMENT_T> m_Queue;
  std::vector<uint64_t> m_Queued;  // one bit per flash word in m_Queue
  bool m_bReadOnly = false;
  bool m_bWritten = false;      // something was written since open: sync at close
  std::string m_CreatedFolder;  // folder of a file made by Create: synced at close
  WIQRESULT m_nWriteError = S_WIQ_OK;
};

#endif
