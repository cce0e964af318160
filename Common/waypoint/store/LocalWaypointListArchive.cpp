#include "LocalWaypointListArchive.h"

#include "GUIDList.h"

WIQRESULT CLocalWaypointListArchive::DeleteItemFlob(const WiqGUID& guid) {
  if (m_pFlobStorageSystem == nullptr) return S_WIQ_OK;
  const WIQRESULT r = m_pFlobStorageSystem->DeleteFlob(guid);
  // An item that never had a record (added before the storage was given,
  // or refused by the storage) has nothing to remove.
  return r == E_WIQ_FLOB_NOT_FOUND ? S_WIQ_OK : r;
}

WIQRESULT CLocalWaypointListArchive::ListRecords(uint32_t nType, CGUIDList* pOut) {
  pOut->Clear();
  if (m_pFlobStorageSystem == nullptr) return E_WIQ_FAIL;
  return m_pFlobStorageSystem->GetGuidList(nType, pOut);
}

WIQRESULT CLocalWaypointListArchive::ReadRecord(const WiqGUID& guid, uint32_t nType) {
  m_InSerializationData.Reset();
  if (m_pFlobStorageSystem == nullptr) return E_WIQ_FAIL;
  uint32_t nLength = 0;
  WIQRESULT r = m_pFlobStorageSystem->GetFlobLength(guid, &nLength);
  if (r != S_WIQ_OK) return r;
  if (nLength > m_InSerializationData.GetCapacity()) return E_WIQ_FLOB_BUFFER_TOO_SMALL;
  uint32_t nReadType = 0;
  r = m_pFlobStorageSystem->ReadFlob(&nReadType, guid, m_InSerializationData.GetData(),
                                     m_InSerializationData.GetCapacity());
  if (r != S_WIQ_OK) return r;
  if (nReadType != nType || !m_InSerializationData.SetDataLength(nLength)) {
    m_InSerializationData.Reset();
    return E_WIQ_FAIL;
  }
  return S_WIQ_OK;
}
