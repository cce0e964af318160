// Small serializers the archive records use around the real one:
// - CRecordSizer takes a record as it would be written and only counts its
//   bytes, so that a record is sized before anything of it is written;
// - CCountingReader passes reads on to another serializer and counts the
//   bytes taken, so that a reader knows how much of the record is left; on
//   request it also keeps a copy of them;
// - CRecordCapture keeps the bytes written, to compare a part of a record
//   with the bytes it was read from.
// None has a lock; each lives for one record on one task.
#ifndef WIQ_ARCHIVE_RECORD_IO_H
#define WIQ_ARCHIVE_RECORD_IO_H

#include <cstdint>
#include <vector>

#include "ISerialize.h"

class CRecordSizer : public ISerialize {
 public:
  WIQRESULT Begin(const WiqGUID&, uint32_t) override {
    m_nBytes = 0;
    return S_WIQ_OK;
  }
  WIQRESULT Write(const void*, uint16_t nLength) override {
    m_nBytes += nLength;
    return S_WIQ_OK;
  }
  WIQRESULT End(const WiqGUID&) override { return S_WIQ_OK; }
  WIQRESULT Read(void*, uint16_t) override { return E_WIQ_FAIL; }
  uint64_t GetBytes() const { return m_nBytes; }

 private:
  uint64_t m_nBytes = 0;
};

class CCountingReader : public ISerialize {
 public:
  explicit CCountingReader(ISerialize* pInner) : m_pInner(pInner) {}
  WIQRESULT Begin(const WiqGUID&, uint32_t) override { return E_WIQ_FAIL; }
  WIQRESULT Write(const void*, uint16_t) override { return E_WIQ_FAIL; }
  WIQRESULT End(const WiqGUID&) override { return E_WIQ_FAIL; }
  WIQRESULT Read(void* pData, uint16_t nLength) override {
    WIQRESULT r = m_pInner->Read(pData, nLength);
    if (WIQ_SUCCEEDED(r)) {
      m_nBytes += nLength;
      if (m_pCopy) {
        const uint8_t* p = static_cast<const uint8_t*>(pData);
        m_pCopy->insert(m_pCopy->end(), p, p + nLength);
      }
    }
    return r;
  }
  uint64_t GetBytes() const { return m_nBytes; }
  // From now on the bytes read are appended to *pCopy (null: no longer).
  void KeepCopy(std::vector<uint8_t>* pCopy) { m_pCopy = pCopy; }

 private:
  ISerialize* m_pInner;
  uint64_t m_nBytes = 0;
  std::vector<uint8_t>* m_pCopy = nullptr;
};

class CRecordCapture : public ISerialize {
 public:
  WIQRESULT Begin(const WiqGUID&, uint32_t) override { return S_WIQ_OK; }
  WIQRESULT Write(const void* pData, uint16_t nLength) override {
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    m_Bytes.insert(m_Bytes.end(), p, p + nLength);
    return S_WIQ_OK;
  }
  WIQRESULT End(const WiqGUID&) override { return S_WIQ_OK; }
  WIQRESULT Read(void*, uint16_t) override { return E_WIQ_FAIL; }
  const std::vector<uint8_t>& GetBytes() const { return m_Bytes; }

 private:
  std::vector<uint8_t> m_Bytes;
};

// Record length given to a reader that does not know it: no length checks.
constexpr uint32_t ARCHIVE_RECORD_LENGTH_UNKNOWN = 0xFFFFFFFFu;

#endif
