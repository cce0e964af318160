// A record serializer in memory, for the item tests. It keeps the record
// being written (and the one stored by the last successful End), and reads
// from an input buffer that a test fills, failing without copying when a
// read would pass the end of that buffer. A write past the capacity fails,
// and the record is then not stored by End; nor is it after a Begin that the
// test made fail.
#ifndef WIQ_TESTS_MEMORY_SERIALIZE_H
#define WIQ_TESTS_MEMORY_SERIALIZE_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "ISerialize.h"

class CMemorySerialize : public ISerialize {
 public:
  explicit CMemorySerialize(size_t nCapacity = 0xFFFF) : m_nCapacity(nCapacity) {}
  explicit CMemorySerialize(const std::vector<uint8_t>& input) : m_nCapacity(0xFFFF), m_In(input) {}

  WIQRESULT Begin(const WiqGUID& guid, uint32_t nType) override {
    ++m_nBegins;
    m_BeginGUID = guid;
    m_nType = nType;
    m_Out.clear();
    m_bWriteFailed = false;
    m_bOpen = true;
    return m_BeginResult;
  }
  WIQRESULT Write(const void* pData, uint16_t nLength) override {
    if (m_Out.size() + nLength > m_nCapacity) {
      m_bWriteFailed = true;
      return E_WIQ_FAIL;
    }
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    m_Out.insert(m_Out.end(), p, p + nLength);
    return S_WIQ_OK;
  }
  WIQRESULT End(const WiqGUID& guid) override {
    ++m_nEnds;
    m_EndGUID = guid;
    bool bOpen = m_bOpen;
    m_bOpen = false;
    // A refused Begin, like a failed write, stores nothing; an End without
    // a Begin fails.
    if (!bOpen || m_bWriteFailed || WIQ_FAILED(m_BeginResult)) return E_WIQ_FAIL;
    m_Stored = m_Out;
    m_bStored = true;
    return m_EndResult;
  }
  WIQRESULT Read(void* pData, uint16_t nLength) override {
    if (m_nReadIndex + nLength > m_In.size()) return E_WIQ_FAIL;
    if (nLength != 0) std::memcpy(pData, m_In.data() + m_nReadIndex, nLength);
    m_nReadIndex += nLength;
    return S_WIQ_OK;
  }

  void SetInput(const std::vector<uint8_t>& input) {
    m_In = input;
    m_nReadIndex = 0;
  }
  size_t BytesRead() const { return m_nReadIndex; }
  const std::vector<uint8_t>& Written() const { return m_Out; }
  const std::vector<uint8_t>& Stored() const { return m_Stored; }
  bool IsStored() const { return m_bStored; }
  void SetEndResult(WIQRESULT r) { m_EndResult = r; }
  void SetBeginResult(WIQRESULT r) { m_BeginResult = r; }
  // Makes the serializer hold a stored record, as the store does after an
  // earlier save of the item.
  void SetStored(const std::vector<uint8_t>& stored) {
    m_Stored = stored;
    m_bStored = true;
  }

  int m_nBegins = 0;
  int m_nEnds = 0;
  uint32_t m_nType = 0;
  WiqGUID m_BeginGUID;
  WiqGUID m_EndGUID;

 private:
  size_t m_nCapacity;
  std::vector<uint8_t> m_Out;
  std::vector<uint8_t> m_Stored;
  bool m_bStored = false;
  bool m_bWriteFailed = false;
  bool m_bOpen = false;
  WIQRESULT m_BeginResult = S_WIQ_OK;
  WIQRESULT m_EndResult = S_WIQ_OK;
  std::vector<uint8_t> m_In;
  size_t m_nReadIndex = 0;
};

#endif
