// CDataBaseArchive: writes persistent data-base items as records (type 4)
// of a flob store and restores them. Built without storage; until
// SetFlobStorageSystem gives it one, every record's End fails and nothing is
// stored. The data base owns one.
//
// Writing is serialised by the serializer's lock (Begin to End). Restoring
// runs on the caller's thread while no other task writes through the archive.
#ifndef WIQ_DATA_BASE_ARCHIVE_H
#define WIQ_DATA_BASE_ARCHIVE_H

#include <cstdint>

#include "CFlobSerializer.h"
#include "WiqGUID.h"

class CDataBase;
class IFlobStorageSystem;

// Record buffers of the archive; a longer data-base record is not restored.
constexpr uint32_t MAX_DATABASE_SERIALISATION_DATA_SIZE = 2000;

class CDataBaseArchive : public CFlobSerializer {
 public:
  CDataBaseArchive();
  ~CDataBaseArchive() override;

  void SetFlobStorageSystem(IFlobStorageSystem* pStorage);
  bool HasStorage() const { return m_pFlobStorageSystem != nullptr; }
  // Deletes the record of guid from the storage (reported when there is none).
  void DeleteItem(const WiqGUID& guid);
  // Reads every type-4 record in identity order and hands each that adds up
  // to CDataBase::StoreRestoredItem. A record is skipped when it cannot be
  // read, is longer than the buffer, is of another type, names no index, or
  // whose fields do not account for exactly its length. Returns the number of
  // items the data base took (one it refuses, such as a value of another
  // type than its index holds, is not counted). A second record of a source
  // and index that a record restored before already holds is superseded:
  // its value, which wins, is written under the stored item's identity and
  // the record is deleted, so one record per source and index stays.
  uint32_t RestoreAll(CDataBase* pDataBase);
};

#endif
