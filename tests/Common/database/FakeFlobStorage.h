// An in-memory record store for the data base's tests: records by identity,
// listed in identity order, every write counted.
#ifndef WIQ_TEST_FAKE_FLOB_STORAGE_H
#define WIQ_TEST_FAKE_FLOB_STORAGE_H

#include <cstring>
#include <map>
#include <vector>

#include "GUIDList.h"
#include "IFlobStorageSystem.h"

class CFakeFlobStorage : public IFlobStorageSystem {
 public:
  struct RECORD_T {
    uint32_t nType;
    std::vector<uint8_t> data;
  };

  WIQRESULT AttachClient(uint32_t) override { return S_WIQ_OK; }
  WIQRESULT DetachClient(uint32_t) override { return S_WIQ_OK; }
  WIQRESULT WriteFlob(uint32_t nType, WiqGUID guid, const void* pData, uint32_t nLength) override {
    ++m_nWrites;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    m_Records[guid] = RECORD_T{nType, std::vector<uint8_t>(p, p + nLength)};
    return S_WIQ_OK;
  }
  WIQRESULT ReadFlob(uint32_t* pType, WiqGUID guid, void* pBuffer, uint32_t nBufferSize) override {
    auto it = m_Records.find(guid);
    if (it == m_Records.end()) return E_WIQ_FLOB_NOT_FOUND;
    if (nBufferSize < it->second.data.size()) return E_WIQ_FLOB_BUFFER_TOO_SMALL;
    *pType = it->second.nType;
    if (!it->second.data.empty())
      std::memcpy(pBuffer, it->second.data.data(), it->second.data.size());
    return S_WIQ_OK;
  }
  WIQRESULT GetFlobLength(WiqGUID guid, uint32_t* pLength) override {
    auto it = m_Records.find(guid);
    if (it == m_Records.end()) return E_WIQ_FLOB_NOT_FOUND;
    *pLength = (uint32_t)it->second.data.size();
    return S_WIQ_OK;
  }
  WIQRESULT Mount() override { return S_WIQ_OK; }
  WIQRESULT Unmount() override { return S_WIQ_OK; }
  WIQRESULT GetGuidList(uint32_t nType, CGUIDList* pList) override {
    pList->Clear();
    for (auto& kv : m_Records)
      if (kv.second.nType == nType || m_bListEveryType) pList->AddTail(kv.first);
    return S_WIQ_OK;
  }
  WIQRESULT DeleteFlob(WiqGUID guid) override {
    return m_Records.erase(guid) ? S_WIQ_OK : E_WIQ_FLOB_NOT_FOUND;
  }
  WIQRESULT GetFlobType(WiqGUID guid, uint32_t* pType) override {
    auto it = m_Records.find(guid);
    if (it == m_Records.end()) return E_WIQ_INVALIDARG;
    *pType = it->second.nType;
    return S_WIQ_OK;
  }
  WIQRESULT GetCapacity(uint32_t* p) override {
    *p = 1u << 20;
    return S_WIQ_OK;
  }
  WIQRESULT GetBytesUsed(uint32_t* p) override {
    *p = 0;
    return S_WIQ_OK;
  }
  WIQRESULT GetBytesOfType(uint32_t, uint32_t* p) override {
    *p = 0;
    return S_WIQ_OK;
  }
  WIQRESULT Wipe() override {
    m_Records.clear();
    return S_WIQ_OK;
  }
  WIQRESULT DeleteNonPersistentFlobs() override { return S_WIQ_OK; }

  std::map<WiqGUID, RECORD_T> m_Records;
  unsigned m_nWrites = 0;
  // Lists records of every type under any type asked for, as a damaged
  // index would.
  bool m_bListEveryType = false;
};

#endif
