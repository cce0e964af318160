// CLocalWaypointListArchive: the store's channel to its storage. Items write
// their own records into it (it is a CFlobSerializer with a 10000-byte write
// and read buffer); it removes records, and reads every record of one type
// back for the store's loader.
//
// Without storage (before SetStorage) nothing is written, deleted or read.
//
// Threads: used by the store with its list lock held; writes also take the
// serializer's own lock from Begin to End.
#ifndef WIQ_LOCAL_WAYPOINT_LIST_ARCHIVE_H
#define WIQ_LOCAL_WAYPOINT_LIST_ARCHIVE_H

#include <cstdint>

#include "CFlobSerializer.h"

class CGUIDList;

constexpr uint32_t MAX_WAYPOINT_SERIALISATION_DATA_SIZE = 10000;

class CLocalWaypointListArchive : public CFlobSerializer {
 public:
  CLocalWaypointListArchive() : CFlobSerializer(MAX_WAYPOINT_SERIALISATION_DATA_SIZE) {}

  void SetStorage(IFlobStorageSystem* pStorage) { m_pFlobStorageSystem = pStorage; }
  IFlobStorageSystem* GetStorage() const { return m_pFlobStorageSystem; }

  // Removes the item's record. S_WIQ_OK also when there is none (or no
  // storage); otherwise the storage's failure.
  WIQRESULT DeleteItemFlob(const WiqGUID& guid);
  // The identities of every record of the type, ascending.
  WIQRESULT ListRecords(uint32_t nType, CGUIDList* pOut);
  // Reads the record into the read buffer, so that an item's Deserialize
  // can take it through Read. E_WIQ_FAIL when it has another type.
  WIQRESULT ReadRecord(const WiqGUID& guid, uint32_t nType);
  // Bytes of the record read last that no Read has taken.
  uint32_t GetBytesLeftToRead() const { return m_InSerializationData.GetBytesLeftToRead(); }
};

#endif
