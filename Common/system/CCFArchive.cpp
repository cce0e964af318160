#include "CCFArchive.h"

#include <new>

#include "CFlashFileDriver.h"
#include "CFlobFilesystem.h"
#include "WiqAssert.h"

CCFArchive::CCFArchive() : m_Filename("c:\\archive.fsh") { OSS_CreateMutex(&m_Mutex); }

CCFArchive::~CCFArchive() {
  WIQ_ASSERT(m_pFlobStorageSystem == nullptr && m_pFlashDriver == nullptr);
  Close();
  FreeSerializationData();
  OSS_DeleteMutex(&m_Mutex);
}

void CCFArchive::SetFilename(const char* pFilename) { m_Filename = pFilename ? pFilename : ""; }

WIQRESULT CCFArchive::Open(bool bForReading, bool bPrivateCopy) {
  if (m_pFlashDriver || m_pFlobStorageSystem) return E_WIQ_FAIL;  // Close first
  m_pFlashDriver = new (std::nothrow) CFlashFileDriver;
  if (!m_pFlashDriver) return E_WIQ_FAIL;
  if (bPrivateCopy && !bForReading) m_pFlashDriver->SetWriteMode(CFlashFileDriver::WRITE_AT_CLOSE);
  WIQRESULT r = bForReading ? m_pFlashDriver->OpenForReading(m_Filename.c_str())
                            : m_pFlashDriver->Open(m_Filename.c_str());
  // Create never replaces a file: a file that exists but cannot be opened
  // stays as it is and the open fails.
  if (r == E_WIQ_FLASH_NO_FILE && !bForReading)
    r = m_pFlashDriver->Create(m_Filename.c_str(), CFARCHIVE_SECTOR_SIZE, CFARCHIVE_SECTOR_COUNT);
  if (r != S_WIQ_OK) return r;
  m_pFlobStorageSystem = new (std::nothrow) CFlobFilesystem(m_pFlashDriver, bForReading);
  if (!m_pFlobStorageSystem) return E_WIQ_FAIL;
  return m_pFlobStorageSystem->Mount();
}

WIQRESULT CCFArchive::Close() {
  // A record begun and not ended dies with the open archive.
  m_bRecordOpen = false;
  m_nFailure = S_WIQ_OK;
  // Unmount may still have work to finish on the card (a compaction that
  // failed part-way); its failure is the close's failure too.
  WIQRESULT r = m_pFlobStorageSystem ? m_pFlobStorageSystem->Unmount() : S_WIQ_OK;
  if (m_pFlashDriver) {
    WIQRESULT rClose = m_pFlashDriver->Close();
    if (WIQ_SUCCEEDED(r)) r = rClose;
  }
  delete m_pFlobStorageSystem;
  m_pFlobStorageSystem = nullptr;
  delete m_pFlashDriver;
  m_pFlashDriver = nullptr;
  return r;
}

void CCFArchive::AllocSerializationData() {
  if (!m_pSerializationData)
    m_pSerializationData = new (std::nothrow) CSerializationData(MAX_SERIALISATION_DATA_SIZE);
  WIQ_ASSERT(m_pSerializationData);
  if (m_pSerializationData) m_pSerializationData->Reset();
}

void CCFArchive::FreeSerializationData() {
  // The buffer holds the open record, if any: without it there is none.
  m_bRecordOpen = false;
  m_nFailure = S_WIQ_OK;
  delete m_pSerializationData;
  m_pSerializationData = nullptr;
}

WIQRESULT CCFArchive::Begin(const WiqGUID& guid, uint32_t nType) {
  // A record begun and not ended is discarded: its writer lost track of it.
  m_bRecordOpen = true;
  m_nFailure = S_WIQ_OK;
  AllocSerializationData();
  if (!m_pSerializationData) {
    m_nFailure = E_WIQ_FAIL;
    return E_WIQ_FAIL;
  }
  m_pSerializationData->m_StartGUID = guid;
  m_pSerializationData->m_nType = nType;
  return S_WIQ_OK;
}

WIQRESULT CCFArchive::Write(const void* pData, uint16_t nLength) {
  if (!m_bRecordOpen || !m_pSerializationData) return E_WIQ_FAIL;
  if (WIQ_FAILED(m_nFailure)) return m_nFailure;
  if (!m_pSerializationData->Append(pData, nLength)) {
    m_nFailure = E_WIQ_FLOB_BUFFER_TOO_SMALL;
    return m_nFailure;
  }
  return S_WIQ_OK;
}

WIQRESULT CCFArchive::End(const WiqGUID& guid) {
  if (!m_bRecordOpen) return E_WIQ_FAIL;
  WIQRESULT r;
  if (WIQ_FAILED(m_nFailure)) {
    r = m_nFailure;
  } else if (!m_pSerializationData || guid != m_pSerializationData->m_StartGUID) {
    r = E_WIQ_INVALIDARG;
  } else if (!m_pFlobStorageSystem) {
    r = E_WIQ_FAIL;
  } else {
    r = m_pFlobStorageSystem->WriteFlob(
        m_pSerializationData->m_nType, m_pSerializationData->m_StartGUID,
        m_pSerializationData->GetData(), m_pSerializationData->GetWriteIndex());
  }
  FreeSerializationData();  // closes the record too
  return r;
}

WIQRESULT CCFArchive::Read(void* pData, uint16_t nLength) {
  if (!m_pSerializationData) return E_WIQ_FAIL;
  return m_pSerializationData->Read(pData, nLength) ? S_WIQ_OK : E_WIQ_FAIL;
}

WIQRESULT CCFArchive::ReadFlob(uint32_t FlobType, const WiqGUID& guid) {
  // The record read takes the buffer of a record being written: that record
  // is dropped, so that its End cannot store the bytes read under its identity.
  m_bRecordOpen = false;
  m_nFailure = S_WIQ_OK;
  AllocSerializationData();
  if (!m_pSerializationData) return E_WIQ_FAIL;
  if (!m_pFlobStorageSystem) return E_WIQ_FAIL;
  uint32_t nLength = 0;
  WIQRESULT r = m_pFlobStorageSystem->GetFlobLength(guid, &nLength);
  if (WIQ_FAILED(r)) return r;
  if (nLength > MAX_SERIALISATION_DATA_SIZE) return E_WIQ_FLOB_BUFFER_TOO_SMALL;
  uint32_t nReadType = 0;
  r = m_pFlobStorageSystem->ReadFlob(&nReadType, guid, m_pSerializationData->GetData(),
                                     MAX_SERIALISATION_DATA_SIZE);
  if (WIQ_FAILED(r)) return r;
  // Reading a record as another type would hand its reader foreign bytes.
  if (nReadType != FlobType) return E_WIQ_FLOB_NOT_FOUND;
  m_pSerializationData->SetDataLength(nLength);
  return S_WIQ_OK;
}
