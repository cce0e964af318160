#include "DataBaseArchive.h"

#include "DBItem.h"
#include "DataBase.h"
#include "GUIDList.h"
#include "IFlobStorageSystem.h"
#include "WiqAssert.h"

CDataBaseArchive::CDataBaseArchive() : CFlobSerializer(MAX_DATABASE_SERIALISATION_DATA_SIZE) {}

CDataBaseArchive::~CDataBaseArchive() = default;

void CDataBaseArchive::SetFlobStorageSystem(IFlobStorageSystem* pStorage) {
  m_pFlobStorageSystem = pStorage;
}

void CDataBaseArchive::DeleteItem(const WiqGUID& guid) {
  WIQ_ASSERT(m_pFlobStorageSystem);
  if (m_pFlobStorageSystem != nullptr) m_pFlobStorageSystem->DeleteFlob(guid);
}

uint32_t CDataBaseArchive::RestoreAll(CDataBase* pDataBase) {
  WIQ_ASSERT(m_pFlobStorageSystem);
  if (m_pFlobStorageSystem == nullptr) return 0;
  CGUIDList guids;
  if (WIQ_FAILED(m_pFlobStorageSystem->GetGuidList(FLOB_TYPE_DB_ITEM, &guids))) return 0;

  uint32_t nRestored = 0;
  WiqGUID guid;
  for (WIQRESULT r = guids.GetFirst(&guid); r == S_WIQ_OK; r = guids.GetNext(&guid)) {
    uint32_t nLength = 0;
    if (WIQ_FAILED(m_pFlobStorageSystem->GetFlobLength(guid, &nLength))) continue;
    if (nLength > MAX_DATABASE_SERIALISATION_DATA_SIZE) continue;
    m_InSerializationData.Reset();
    uint32_t nType = 0;
    if (WIQ_FAILED(m_pFlobStorageSystem->ReadFlob(&nType, guid, m_InSerializationData.GetData(),
                                                  m_InSerializationData.GetCapacity())))
      continue;
    if (!m_InSerializationData.SetDataLength(nLength)) continue;
    WIQ_ASSERT(nType == FLOB_TYPE_DB_ITEM);
    if (nType != FLOB_TYPE_DB_ITEM) continue;

    CDBItem item;
    item.SetGUID(guid);
    if (WIQ_FAILED(item.Deserialize(this))) continue;
    // Every byte of the record must belong to a field.
    if (m_InSerializationData.GetBytesLeftToRead() != 0) continue;
    if (item.GetDBIndex() == DATABASE::DB_INDEX_NULL) continue;
    pDataBase->LockData();
    if (WIQ_SUCCEEDED(pDataBase->StoreRestoredItem(&item))) {
      ++nRestored;
      // The item now carries the stored item's identity: another one means
      // a record of this source and index was restored before.
      if (item.GetGUID() != guid && WIQ_SUCCEEDED(item.Serialize(this))) DeleteItem(guid);
    }
    pDataBase->UnlockData();
  }
  return nRestored;
}
