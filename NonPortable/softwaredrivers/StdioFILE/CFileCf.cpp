#include "CFileCf.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "WiqAssert.h"

class CFileCf::CLock {
 public:
  explicit CLock(OSS_MUTEX_T* pMutex) : m_pMutex(pMutex) { OSS_LockMutex(m_pMutex); }
  ~CLock() { OSS_UnlockMutex(m_pMutex); }
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

 private:
  OSS_MUTEX_T* m_pMutex;
};

CFileCf::CFileCf(int nFileHandle) : m_FileHandle(nFileHandle) {
  OSS_STATUS status = OSS_CreateMutex(&m_Lock);
  WIQ_ASSERT(status == OSS_OK);
}

CFileCf::~CFileCf() {
  Close();
  OSS_DeleteMutex(&m_Lock);
}

bool CFileCf::IsOpen() {
  CLock lock(&m_Lock);
  return m_FileHandle >= 0;
}

void CFileCf::Close() {
  CLock lock(&m_Lock);
  if (m_FileHandle < 0) return;
  // The descriptor is released even when close reports an error; a file
  // opened for writing has nothing buffered here to lose.
  (void)close(m_FileHandle);
  m_FileHandle = -1;
}

bool CFileCf::Read(void* pBuffer, uint32_t nBytes, uint32_t* pBytesRead) {
  CLock lock(&m_Lock);
  if (pBytesRead != nullptr) *pBytesRead = 0;
  if (m_FileHandle < 0 || (pBuffer == nullptr && nBytes > 0)) return false;
  // A plain file gives fewer bytes than asked only at its end, but a read
  // may still be cut short by a signal: go on until the end or an error.
  uint32_t nDone = 0;
  while (nDone < nBytes) {
    ssize_t n = read(m_FileHandle, static_cast<char*>(pBuffer) + nDone, nBytes - nDone);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (pBytesRead != nullptr) *pBytesRead = nDone;
      return false;
    }
    if (n == 0) break;
    nDone += (uint32_t)n;
  }
  if (pBytesRead != nullptr) *pBytesRead = nDone;
  return true;
}

bool CFileCf::Write(const void* pData, uint32_t nBytes) {
  CLock lock(&m_Lock);
  if (m_FileHandle < 0 || (pData == nullptr && nBytes > 0)) return false;
  off_t here = lseek(m_FileHandle, 0, SEEK_CUR);
  if (here < 0 || (uint64_t)here + nBytes > CF_MAX_FILE_SIZE) return false;
  uint32_t nDone = 0;
  while (nDone < nBytes) {
    ssize_t n = write(m_FileHandle, static_cast<const char*>(pData) + nDone, nBytes - nDone);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    nDone += (uint32_t)n;
  }
  return true;
}

uint32_t CFileCf::GetSize() {
  CLock lock(&m_Lock);
  struct stat st;
  if (m_FileHandle < 0 || fstat(m_FileHandle, &st) != 0 || st.st_size < 0 ||
      (uint64_t)st.st_size > CF_MAX_FILE_SIZE)
    return CF_INVALID_FILE_SIZE;
  return (uint32_t)st.st_size;
}

bool CFileCf::Seek(uint32_t nPosition) {
  CLock lock(&m_Lock);
  if (m_FileHandle < 0) return false;
  return lseek(m_FileHandle, (off_t)nPosition, SEEK_SET) == (off_t)nPosition;
}

bool CFileCf::ReadAt(uint32_t nPosition, void* pBuffer, uint32_t nBytes, uint32_t* pBytesRead) {
  CLock lock(&m_Lock);
  if (pBytesRead != nullptr) *pBytesRead = 0;
  if ((uint64_t)nPosition + nBytes > CF_MAX_FILE_SIZE) return false;
  // Virtual calls: a file type of its own (or a test) may stand in.
  if (!Seek(nPosition)) return false;
  return Read(pBuffer, nBytes, pBytesRead);
}

bool CFileCf::ReadBlocks(void* pBuffer, uint32_t nBufferSize, uint32_t nPosition, uint32_t nCount,
                         uint32_t* pBytesRead) {
  if (pBytesRead != nullptr) *pBytesRead = 0;
  const uint64_t nBytes = (uint64_t)nCount * CF_BLOCK_SIZE;
  if (nBytes > nBufferSize) return false;
  return ReadAt(nPosition, pBuffer, (uint32_t)nBytes, pBytesRead);
}
