// A simulated NOR flash under IFlashDriver for the store's tests: erased
// bytes are 0xFF, a word write may only clear bits (one that would set a bit
// from 0 to 1 is refused and recorded), and the power can be cut at the N-th
// programming operation (word write or sector erase). From the cut on every
// programming operation fails and changes nothing; an erase that is cut off
// erases only the first half of its sector, header included.
//
// Transient faults, for a device that keeps running: each programming
// operation may fail once at random while the power stays on. A failed word
// write changes nothing; a failed erase may have erased the first half of
// its sector.
//
// Failures whose outcome is unknown: the N-th programming operation from
// now may report failure although it programmed the whole word, or after
// clearing only some of the bits it was to clear.
#ifndef WIQ_TEST_NOR_FLASH_SIM_H
#define WIQ_TEST_NOR_FLASH_SIM_H

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "IFlashDriver.h"

class CNorFlashSim : public IFlashDriver {
 public:
  CNorFlashSim(uint32_t nSectorSize, uint32_t nSectorCount)
      : m_Image((size_t)nSectorSize * nSectorCount, 0xFF),
        m_nSectorSize(nSectorSize),
        m_nSectorCount(nSectorCount) {}
  CNorFlashSim(uint32_t nSectorSize, uint32_t nSectorCount, const std::vector<uint8_t>& image)
      : m_Image(image), m_nSectorSize(nSectorSize), m_nSectorCount(nSectorCount) {}

  WIQRESULT ReadWord(uint32_t nOffset, uint16_t* pValue) override {
    if ((nOffset & 1) || nOffset + 2 > m_Image.size()) return E_WIQ_INVALIDARG;
    *pValue = (uint16_t)(m_Image[nOffset] | (m_Image[nOffset + 1] << 8));
    return S_WIQ_OK;
  }
  WIQRESULT WriteWord(uint32_t nOffset, uint16_t nValue) override {
    if ((nOffset & 1) || nOffset + 2 > m_Image.size()) return E_WIQ_INVALIDARG;
    if (PowerFails()) return E_WIQ_FLASH_WRITE;
    uint16_t nOld = (uint16_t)(m_Image[nOffset] | (m_Image[nOffset + 1] << 8));
    if (nValue & ~nOld) {
      ++m_nViolations;
      return E_WIQ_FLASH_WRITE;
    }
    bool bUnknown = m_nUnknownAt != 0 && m_nOps == m_nUnknownAt;
    // Of the bits to be cleared, a partial program clears only those of the mask.
    if (bUnknown) nValue = (uint16_t)(nOld & ~((nOld & ~nValue) & m_nUnknownMask));
    m_Image[nOffset] = (uint8_t)nValue;
    m_Image[nOffset + 1] = (uint8_t)(nValue >> 8);
    return bUnknown ? E_WIQ_FLASH_WRITE : S_WIQ_OK;
  }
  WIQRESULT EraseSector(uint32_t nOffset) override {
    if (nOffset >= m_Image.size()) return E_WIQ_INVALIDARG;
    uint32_t nStart = nOffset & ~(m_nSectorSize - 1);
    bool bCut = m_nOps + 1 == m_nCutAt;
    if (PowerFails()) {
      if (bCut || (m_bFaulted && (m_Rng() & 1)))
        std::memset(&m_Image[nStart], 0xFF, m_nSectorSize / 2);
      return E_WIQ_FLASH_WRITE;
    }
    std::memset(&m_Image[nStart], 0xFF, m_nSectorSize);
    ++m_nErases;
    return S_WIQ_OK;
  }
  WIQRESULT WriteBuffer(uint32_t nOffset, const void* pData, uint32_t nLength) override {
    if (nOffset & 1) return E_WIQ_INVALIDARG;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    for (uint32_t i = 0; i < nLength; i += 2) {
      uint16_t w = (uint16_t)(p[i] | ((i + 1 < nLength ? p[i + 1] : 0xFF) << 8));
      WIQRESULT r = WriteWord(nOffset + i, w);
      if (WIQ_FAILED(r)) return r;
    }
    return S_WIQ_OK;
  }
  WIQRESULT ReadBuffer(uint32_t nOffset, void* pData, uint32_t nLength) override {
    if ((nOffset & 1) || (uint64_t)nOffset + nLength > m_Image.size()) return E_WIQ_INVALIDARG;
    if (nLength) std::memcpy(pData, &m_Image[nOffset], nLength);
    return S_WIQ_OK;
  }
  WIQRESULT Initialise() override { return S_WIQ_OK; }
  uint32_t GetTotalSize() override { return (uint32_t)m_Image.size(); }
  uint32_t GetSectorCount() override { return m_nSectorCount; }
  uint32_t GetSectorSize() override { return m_nSectorSize; }
  WIQRESULT Flush() override { return S_WIQ_OK; }

  // The n-th programming operation from now (a word write) reports failure
  // after clearing those of its bits to be cleared that nMask holds (all of
  // them for 0xFFFF).
  void FailAfterProgrammingAt(uint64_t n, uint16_t nMask = 0xFFFF) {
    m_nUnknownAt = m_nOps + n;
    m_nUnknownMask = nMask;
  }
  // Cuts the power at the n-th programming operation from now (1 = the next).
  void CutPowerAt(uint64_t n) { m_nCutAt = m_nOps + n; }
  bool PowerLost() const { return m_bDead; }
  void RestorePower() {
    m_bDead = false;
    m_nCutAt = 0;
  }
  uint64_t Operations() const { return m_nOps; }
  // From now on about one programming operation in nOneIn fails (0: none).
  void InjectFaults(uint32_t nSeed, uint32_t nOneIn) {
    m_Rng.seed(nSeed);
    m_nOneIn = nOneIn;
  }

  std::vector<uint8_t> m_Image;
  unsigned m_nViolations = 0;
  unsigned m_nErases = 0;
  unsigned m_nFaults = 0;

 private:
  bool PowerFails() {
    m_bFaulted = false;
    if (m_bDead) return true;
    if (++m_nOps == m_nCutAt) m_bDead = true;
    if (!m_bDead && m_nOneIn && m_Rng() % m_nOneIn == 0) {
      ++m_nFaults;
      m_bFaulted = true;
      return true;
    }
    return m_bDead;
  }

  uint32_t m_nSectorSize;
  uint32_t m_nSectorCount;
  uint64_t m_nOps = 0;
  uint64_t m_nCutAt = 0;
  uint64_t m_nUnknownAt = 0;
  uint16_t m_nUnknownMask = 0xFFFF;
  bool m_bDead = false;
  bool m_bFaulted = false;  // the operation under way failed transiently
  uint32_t m_nOneIn = 0;
  std::mt19937 m_Rng;
};

#endif
