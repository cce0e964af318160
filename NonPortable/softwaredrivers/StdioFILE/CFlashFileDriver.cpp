#include "CFlashFileDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "ByteOrder.h"

namespace {

const char FLASH_FILE_MAGIC[16] = "KV53 FLASH FILE";

// Queued writes are written out at the latest when this many are waiting, so
// that the queue stays small whatever the store does.
const size_t MAX_QUEUED_SEGMENTS = 65536;

std::string FolderOf(const char* pName) {
  std::string path(pName);
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool bOk = fsync(fd) == 0;
  if (close(fd) != 0) bOk = false;
  return bOk;
}

// Calls fn(word, mask) for the words of a bitmap of 64-bit words that hold
// bits [nFirst, nEnd), with the mask of those bits in each, until fn returns
// true. A range is handled a word at a time, never a bit at a time.
template <typename F>
void ForEachBitMask(uint64_t nFirst, uint64_t nEnd, F fn) {
  while (nFirst < nEnd) {
    const uint64_t nBit = nFirst % 64;
    const uint64_t n = std::min<uint64_t>(64 - nBit, nEnd - nFirst);
    const uint64_t mask = (n == 64 ? ~0ull : (1ull << n) - 1) << nBit;
    if (fn(nFirst / 64, mask)) return;
    nFirst += n;
  }
}

}  // namespace

bool CFlashFileDriver::SyncFolderOf(const char* pName) {
  return pName != nullptr && SyncFolder(FolderOf(pName));
}

bool CFlashFileDriver::SyncFile(const char* pName) {
  if (pName == nullptr) return false;
  int fd = open(pName, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool bOk = fsync(fd) == 0;
  if (close(fd) != 0) bOk = false;
  return bOk;
}

std::FILE* CFlashFileDriver::CreateNewFile(const char* pName, unsigned nMode) {
  if (pName == nullptr) return nullptr;
  int fd = open(pName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t)(nMode & 0777));
  if (fd < 0) return nullptr;
  std::FILE* pFile = fdopen(fd, "wb");
  if (pFile == nullptr) {
    close(fd);
    unlink(pName);
  }
  return pFile;
}

CFlashFileDriver::~CFlashFileDriver() {
  if (m_pFile) Close();
}

void CFlashFileDriver::Reset() {
  m_pFile = nullptr;
  m_nSectorCount = m_nSectorSize = m_nThirdWord = 0;
  m_pFileBytes.reset();
  m_pImage = nullptr;
  m_nImageSize = 0;
  m_Queue.clear();
  std::vector<uint64_t>().swap(m_Queued);
  m_nChangedStart = m_nChangedEnd = 0;
  m_bReadOnly = false;
  m_bWritten = false;
  m_CreatedFolder.clear();
  m_CreatedName.clear();
  m_nWriteError = S_WIQ_OK;
}

WIQRESULT CFlashFileDriver::OpenFile(const char* pName, bool bReadOnly) {
  if (m_pFile) return E_WIQ_FAIL;
  if (!pName) return E_WIQ_INVALIDARG;
  FILE* pFile = std::fopen(pName, bReadOnly ? "rb" : "rb+");
  if (!pFile) return E_WIQ_FLASH_NO_FILE;

  uint8_t header[FLASH_FILE_HEADER_SIZE];
  WIQRESULT r = S_WIQ_OK;
  if (std::fread(header, 1, sizeof header, pFile) != sizeof header) r = E_WIQ_FLASH_READ;
  uint32_t nCount = 0, nSize = 0, nThird = 0;
  if (r == S_WIQ_OK) {
    nCount = GetLE32(header + 16);
    nSize = GetLE32(header + 20);
    nThird = GetLE32(header + 24);
    // The text and the third word are not checked: cards written elsewhere
    // may carry others. The geometry must be one the store can use, and the
    // image must then fill the rest of the file exactly.
    if (!IsUsableFlashGeometry(nSize, nCount)) r = E_WIQ_FLASH_READ;
  }
  std::unique_ptr<uint8_t[]> bytes;
  const size_t nImageSize = (size_t)nCount * nSize;
  if (r == S_WIQ_OK) {
    if (std::fseek(pFile, 0, SEEK_END) != 0) r = E_WIQ_FLASH_SEEK;
  }
  if (r == S_WIQ_OK) {
    long nFileLength = std::ftell(pFile);
    if (nFileLength < 0 ||
        (uint64_t)nFileLength != FLASH_FILE_HEADER_SIZE + (uint64_t)nCount * nSize)
      r = E_WIQ_FLASH_READ;
  }
  if (r == S_WIQ_OK && std::fseek(pFile, FLASH_FILE_HEADER_SIZE, SEEK_SET) != 0)
    r = E_WIQ_FLASH_SEEK;
  if (r == S_WIQ_OK) {
    // The length was checked against the file's: nothing larger than the
    // file itself is allocated.
    bytes.reset(new (std::nothrow) uint8_t[FLASH_FILE_HEADER_SIZE + nImageSize]);
    if (!bytes)
      r = E_WIQ_FAIL;
    else if (std::fread(bytes.get() + FLASH_FILE_HEADER_SIZE, 1, nImageSize, pFile) != nImageSize)
      r = E_WIQ_FLASH_READ;
  }
  if (r != S_WIQ_OK) {
    std::fclose(pFile);
    return r;
  }
  m_pFile = pFile;
  m_nSectorCount = nCount;
  m_nSectorSize = nSize;
  m_nThirdWord = nThird;
  std::memcpy(bytes.get(), header, sizeof header);
  m_pFileBytes.swap(bytes);
  m_pImage = m_pFileBytes.get() + FLASH_FILE_HEADER_SIZE;
  m_nImageSize = (uint32_t)nImageSize;
  if (!bReadOnly && m_WriteMode == WRITE_IN_ORDER) m_Queued.assign((m_nImageSize / 2 + 63) / 64, 0);
  m_bReadOnly = bReadOnly;
  m_bWritten = false;
  m_nWriteError = S_WIQ_OK;
  return S_WIQ_OK;
}

WIQRESULT CFlashFileDriver::Open(const char* pName) { return OpenFile(pName, false); }

WIQRESULT CFlashFileDriver::OpenForReading(const char* pName) { return OpenFile(pName, true); }

WIQRESULT CFlashFileDriver::Create(const char* pName, uint32_t nSectorSize, uint32_t nSectorCount) {
  if (m_pFile) return E_WIQ_FAIL;
  if (!pName || !IsUsableFlashGeometry(nSectorSize, nSectorCount)) return E_WIQ_INVALIDARG;
  // "x": an existing file is never replaced, whatever the caller thought.
  FILE* pFile = std::fopen(pName, "wb+x");
  if (!pFile) return E_WIQ_FLASH_NO_FILE;

  const size_t nImageSize = (size_t)nSectorCount * nSectorSize;
  const size_t nFileSize = FLASH_FILE_HEADER_SIZE + nImageSize;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[nFileSize]);
  if (!bytes) {
    std::fclose(pFile);
    std::remove(pName);
    return E_WIQ_FAIL;
  }
  uint8_t* header = bytes.get();
  std::memcpy(header, FLASH_FILE_MAGIC, sizeof FLASH_FILE_MAGIC);
  PutLE32(header + 16, nSectorCount);
  PutLE32(header + 20, nSectorSize);
  PutLE32(header + 24, FLASH_FILE_VERSION);
  std::memset(header + FLASH_FILE_HEADER_SIZE, 0xFF, nImageSize);
  if (m_WriteMode == WRITE_IN_ORDER) {
    // Header and image are written at once: the file is a card from now on.
    bool bOk = std::fwrite(header, 1, FLASH_FILE_HEADER_SIZE, pFile) == FLASH_FILE_HEADER_SIZE &&
               std::fwrite(header + FLASH_FILE_HEADER_SIZE, 1, nImageSize, pFile) == nImageSize &&
               std::fflush(pFile) == 0;
    if (!bOk) {
      std::fclose(pFile);
      std::remove(pName);
      return E_WIQ_FLASH_WRITE;
    }
    m_Queued.assign((nImageSize / 2 + 63) / 64, 0);
  } else {
    // No one reads the file before Close: the whole of it goes then.
    m_nChangedStart = 0;
    m_nChangedEnd = nFileSize;
    m_CreatedName = pName;
  }
  m_pFile = pFile;
  m_nSectorCount = nSectorCount;
  m_nSectorSize = nSectorSize;
  m_nThirdWord = FLASH_FILE_VERSION;
  m_pFileBytes.swap(bytes);
  m_pImage = m_pFileBytes.get() + FLASH_FILE_HEADER_SIZE;
  m_nImageSize = (uint32_t)nImageSize;
  m_bReadOnly = false;
  m_bWritten = true;
  m_CreatedFolder = FolderOf(pName);
  m_nWriteError = S_WIQ_OK;
  return S_WIQ_OK;
}

WIQRESULT CFlashFileDriver::WriteOut() {
  if (!m_pFile) return E_WIQ_FLASH_NO_FILE;
  if (m_bReadOnly) return S_WIQ_OK;
  return m_WriteMode == WRITE_IN_ORDER ? WriteOutInOrder() : WriteOutChanged();
}

WIQRESULT CFlashFileDriver::WriteOutInOrder() {
  for (const SEGMENT_T& s : m_Queue) {
    if (m_nWriteError == S_WIQ_OK) {
      if (std::fseek(m_pFile, (long)(FLASH_FILE_HEADER_SIZE + s.nOffset), SEEK_SET) != 0)
        m_nWriteError = E_WIQ_FLASH_SEEK;
      else if (std::fwrite(&m_pImage[s.nOffset], 1, s.nLength, m_pFile) != s.nLength)
        m_nWriteError = E_WIQ_FLASH_WRITE;
    }
    ForEachBitMask(s.nOffset / 2, (s.nOffset + s.nLength) / 2, [&](uint64_t w, uint64_t mask) {
      m_Queued[w] &= ~mask;
      return false;
    });
  }
  m_Queue.clear();
  if (m_nWriteError == S_WIQ_OK && std::fflush(m_pFile) != 0) m_nWriteError = E_WIQ_FLASH_WRITE;
  return m_nWriteError;
}

WIQRESULT CFlashFileDriver::WriteOutChanged() {
  // Bytes between the changes are those the file holds already: writing them
  // again keeps the write in one piece.
  if (m_nWriteError == S_WIQ_OK && m_nChangedEnd > m_nChangedStart) {
    const size_t n = (size_t)(m_nChangedEnd - m_nChangedStart);
    if (std::fseek(m_pFile, (long)m_nChangedStart, SEEK_SET) != 0)
      m_nWriteError = E_WIQ_FLASH_SEEK;
    else if (std::fwrite(&m_pFileBytes[m_nChangedStart], 1, n, m_pFile) != n)
      m_nWriteError = E_WIQ_FLASH_WRITE;
  }
  m_nChangedStart = m_nChangedEnd = 0;
  if (m_nWriteError == S_WIQ_OK && std::fflush(m_pFile) != 0) m_nWriteError = E_WIQ_FLASH_WRITE;
  return m_nWriteError;
}

WIQRESULT CFlashFileDriver::Close() {
  if (!m_pFile) return S_WIQ_OK;
  WIQRESULT r = S_WIQ_OK;
  if (!m_bReadOnly) {
    r = WriteOut();
    // A card written for saving must be on the disk when the save reports.
    if (r == S_WIQ_OK && m_bWritten && fsync(fileno(m_pFile)) != 0) r = E_WIQ_FLASH_WRITE;
  }
  if (std::fclose(m_pFile) != 0 && r == S_WIQ_OK && !m_bReadOnly) r = E_WIQ_FLASH_WRITE;
  // A new file's name is on the disk only once its folder is synced.
  if (r == S_WIQ_OK && !m_CreatedFolder.empty() && !SyncFolder(m_CreatedFolder))
    r = E_WIQ_FLASH_WRITE;
  // A file whose Create wrote nothing yet is not a card until written whole.
  if (r != S_WIQ_OK && !m_CreatedName.empty()) std::remove(m_CreatedName.c_str());
  Reset();
  return r;
}

WIQRESULT CFlashFileDriver::CheckWrite(uint32_t nOffset, uint64_t nLength) {
  if (!m_pFile) return E_WIQ_FLASH_NO_FILE;
  if (m_bReadOnly) return E_WIQ_FLASH_WRITE;
  if ((nOffset & 1) || (uint64_t)nOffset + nLength > m_nImageSize) return E_WIQ_INVALIDARG;
  if (m_nWriteError != S_WIQ_OK) return m_nWriteError;
  if (m_WriteMode == WRITE_AT_CLOSE) return S_WIQ_OK;
  // A queued byte that is about to change goes to the file first, with
  // everything queued before it, so that the file sees every write in order.
  bool bOverlap = m_Queue.size() >= MAX_QUEUED_SEGMENTS;
  if (!bOverlap)
    ForEachBitMask(nOffset / 2, (nOffset + nLength + 1) / 2, [&](uint64_t w, uint64_t mask) {
      bOverlap = (m_Queued[w] & mask) != 0;
      return bOverlap;
    });
  if (bOverlap) return WriteOut();
  return S_WIQ_OK;
}

void CFlashFileDriver::Queue(uint32_t nOffset, uint32_t nLength) {
  m_bWritten = true;
  if (m_WriteMode == WRITE_AT_CLOSE) {
    const uint64_t nStart = FLASH_FILE_HEADER_SIZE + (uint64_t)nOffset;
    const uint64_t nEnd = nStart + nLength;
    if (m_nChangedEnd == m_nChangedStart) {
      m_nChangedStart = nStart;
      m_nChangedEnd = nEnd;
    } else {
      m_nChangedStart = std::min(m_nChangedStart, nStart);
      m_nChangedEnd = std::max(m_nChangedEnd, nEnd);
    }
    return;
  }
  if (!m_Queue.empty() && m_Queue.back().nOffset + m_Queue.back().nLength == nOffset)
    m_Queue.back().nLength += nLength;
  else
    m_Queue.push_back(SEGMENT_T{nOffset, nLength});
  ForEachBitMask(nOffset / 2, ((uint64_t)nOffset + nLength) / 2, [&](uint64_t w, uint64_t mask) {
    m_Queued[w] |= mask;
    return false;
  });
}

WIQRESULT CFlashFileDriver::ReadWord(uint32_t nOffset, uint16_t* pValue) {
  if (!m_pFile) return E_WIQ_FLASH_NO_FILE;
  if (!pValue || (nOffset & 1) || (uint64_t)nOffset + 2 > m_nImageSize) return E_WIQ_INVALIDARG;
  *pValue = GetLE16(&m_pImage[nOffset]);
  return S_WIQ_OK;
}

WIQRESULT CFlashFileDriver::WriteWord(uint32_t nOffset, uint16_t nValue) {
  WIQRESULT r = CheckWrite(nOffset, 2);
  if (r != S_WIQ_OK) return r;
  PutLE16(&m_pImage[nOffset], nValue);
  Queue(nOffset, 2);
  return S_WIQ_OK;
}

WIQRESULT CFlashFileDriver::EraseSector(uint32_t nOffset) {
  if (!m_pFile) return E_WIQ_FLASH_NO_FILE;
  uint32_t nStart = nOffset & ~(m_nSectorSize - 1);
  WIQRESULT r = CheckWrite(nStart, m_nSectorSize);
  if (r != S_WIQ_OK) return r;
  std::memset(&m_pImage[nStart], 0xFF, m_nSectorSize);
  Queue(nStart, m_nSectorSize);
  return S_WIQ_OK;
}

WIQRESULT CFlashFileDriver::WriteBuffer(uint32_t nOffset, const void* pData, uint32_t nLength) {
  if (nOffset & 1) return E_WIQ_INVALIDARG;
  if (nLength == 0) return m_pFile ? S_WIQ_OK : E_WIQ_FLASH_NO_FILE;
  if (!pData) return E_WIQ_INVALIDARG;
  const uint32_t nPadded = nLength + (nLength & 1);
  WIQRESULT r = CheckWrite(nOffset, nPadded);
  if (r != S_WIQ_OK) return r;
  std::memcpy(&m_pImage[nOffset], pData, nLength);
  if (nLength & 1) m_pImage[nOffset + nLength] = 0xFF;  // pad byte: left erased
  Queue(nOffset, nPadded);
  return S_WIQ_OK;
}

WIQRESULT CFlashFileDriver::ReadBuffer(uint32_t nOffset, void* pData, uint32_t nLength) {
  if (nOffset & 1) return E_WIQ_INVALIDARG;
  if (!m_pFile) return E_WIQ_FLASH_NO_FILE;
  if ((nLength && !pData) || (uint64_t)nOffset + nLength > m_nImageSize) return E_WIQ_INVALIDARG;
  if (nLength) std::memcpy(pData, &m_pImage[nOffset], nLength);
  return S_WIQ_OK;
}
