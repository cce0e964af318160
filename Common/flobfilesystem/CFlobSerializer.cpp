#include "CFlobSerializer.h"

#include "WiqAssert.h"

CFlobSerializer::CFlobSerializer(uint32_t nBufferSize)
    : m_InSerializationData(nBufferSize), m_OutSerializationData(nBufferSize) {
  OSS_CreateMutex(&m_Mutex);
}

CFlobSerializer::~CFlobSerializer() { OSS_DeleteMutex(&m_Mutex); }

WIQRESULT CFlobSerializer::Begin(const WiqGUID& guid, uint32_t nType) {
  OSS_LockMutex(&m_Mutex);
  ++m_nHolds;
  // A record this task began and never ended is discarded: the writer lost
  // track of it, and keeping it would block every later record.
  m_OutSerializationData.Reset();
  m_OutSerializationData.m_StartGUID = guid;
  m_OutSerializationData.m_nType = nType;
  m_nFailure = S_WIQ_OK;
  m_bRecordOpen = true;
  return S_WIQ_OK;
}

WIQRESULT CFlobSerializer::Write(const void* pData, uint16_t nLength) {
  if (!m_bRecordOpen) return E_WIQ_FAIL;
  if (WIQ_FAILED(m_nFailure)) return m_nFailure;
  if (!m_OutSerializationData.Append(pData, nLength)) {
    m_nFailure = E_WIQ_FLOB_BUFFER_TOO_SMALL;
    return m_nFailure;
  }
  return S_WIQ_OK;
}

WIQRESULT CFlobSerializer::End(const WiqGUID& guid) {
  // Locking first tells a record this task began from one another task holds.
  OSS_LockMutex(&m_Mutex);
  if (!m_bRecordOpen) {
    OSS_UnlockMutex(&m_Mutex);
    return E_WIQ_FAIL;
  }
  WIQRESULT nResult;
  if (WIQ_FAILED(m_nFailure)) {
    nResult = m_nFailure;
  } else if (guid != m_OutSerializationData.m_StartGUID) {
    nResult = E_WIQ_INVALIDARG;
  } else if (!m_pFlobStorageSystem) {
    nResult = E_WIQ_FAIL;
  } else {
    nResult = m_pFlobStorageSystem->WriteFlob(
        m_OutSerializationData.m_nType, m_OutSerializationData.m_StartGUID,
        m_OutSerializationData.GetData(), m_OutSerializationData.GetWriteIndex());
  }
  m_bRecordOpen = false;
  m_nFailure = S_WIQ_OK;
  // The lock taken above, then every hold of the Begins of this record
  // (several when a record was begun over a discarded one).
  uint32_t nHolds = m_nHolds;
  m_nHolds = 0;
  OSS_UnlockMutex(&m_Mutex);
  for (uint32_t i = 0; i < nHolds; ++i) OSS_UnlockMutex(&m_Mutex);
  return nResult;
}

WIQRESULT CFlobSerializer::Read(void* pData, uint16_t nLength) {
  return m_InSerializationData.Read(pData, nLength) ? S_WIQ_OK : E_WIQ_FAIL;
}
