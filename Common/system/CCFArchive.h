// CCFArchive: the record layer of one card archive (a ".fsh" file). Open
// mounts a flob store on the file, Close unmounts it and closes the file;
// between them items write themselves into the store through ISerialize and
// read themselves back after ReadFlob.
//
// Open(true), for reading, never writes to the file: a missing file is an
// error and the store's repairs of interrupted work stay in memory. Open(false)
// creates a missing file (16 sectors of 65536 bytes) and repairs on the file.
// Close writes everything out, syncs a file that was written and reports a
// failure to do so. Close must follow every Open, successful or not. A file
// opened for writing as a private copy (one that no one reads before Close,
// such as a card built under a temporary name) keeps its changes in memory
// and gets them in one stretch at Close; any other file gets every write in
// the order it was made (see CFlashFileDriver).
//
// Record writing follows the rules of CFlobSerializer (see there), without its
// lock: a Begin discards a record begun and not ended; a Write past the
// 0xFFFF-byte buffer or an End with another identity makes End refuse the
// record; End without an open archive fails; End closes the record whatever
// it returns. Close, ReadFlob and FreeSerializationData discard an open record
// (its End then fails with E_WIQ_FAIL).
//
// Threads: the archive's own operations take no lock; its user holds m_Mutex
// from before Open to after Close.
#ifndef WIQ_CCF_ARCHIVE_H
#define WIQ_CCF_ARCHIVE_H

#include <cstdint>
#include <string>

#include "CSerializationData.h"
#include "IFlobStorageSystem.h"
#include "ISerialize.h"
#include "OSS.h"

class CFlashFileDriver;

constexpr uint32_t MAX_SERIALISATION_DATA_SIZE = 0xFFFF;
constexpr uint32_t CFARCHIVE_SECTOR_SIZE = 0x10000;
constexpr uint32_t CFARCHIVE_SECTOR_COUNT = 16;

class CCFArchive : public ISerialize {
 public:
  CCFArchive();
  ~CCFArchive() override;
  CCFArchive(const CCFArchive&) = delete;
  CCFArchive& operator=(const CCFArchive&) = delete;

  // The file for the next Open; any length the host accepts.
  void SetFilename(const char* pFilename);
  const char* GetFilename() const { return m_Filename.c_str(); }

  // The driver's failure (E_WIQ_FLASH_NO_FILE: no such file, or it cannot be
  // opened or created; E_WIQ_FLASH_READ: not a card image this system can use)
  // or the mount's (E_WIQ_FLOB_MOUNT_FAILED).
  WIQRESULT Open(bool bForReading, bool bPrivateCopy = false);
  WIQRESULT Close();
  bool IsOpen() const { return m_pFlobStorageSystem != nullptr; }

  WIQRESULT Begin(const WiqGUID& guid, uint32_t nType) override;
  WIQRESULT Write(const void* pData, uint16_t nLength) override;
  WIQRESULT End(const WiqGUID& guid) override;
  WIQRESULT Read(void* pData, uint16_t nLength) override;

  // Reads the record of guid into the record buffer for Read. Fails with the
  // store's result, or E_WIQ_FLOB_NOT_FOUND when the record has another type;
  // the buffer is then empty. The caller frees it (FreeSerializationData).
  WIQRESULT ReadFlob(uint32_t FlobType, const WiqGUID& guid);
  void AllocSerializationData();
  void FreeSerializationData();

 protected:
  IFlobStorageSystem* m_pFlobStorageSystem = nullptr;
  OSS_MUTEX_T m_Mutex;
  CFlashFileDriver* m_pFlashDriver = nullptr;
  CSerializationData* m_pSerializationData = nullptr;
  std::string m_Filename;

 private:
  bool m_bRecordOpen = false;       // a record is begun and not yet ended
  WIQRESULT m_nFailure = S_WIQ_OK;  // why the open record will be refused
};

#endif
