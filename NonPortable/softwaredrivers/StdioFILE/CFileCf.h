// CFileCf: an open file of the emulated Compact Flash card, a host file
// descriptor (ICfFile.h has the contract). The file owns the descriptor and
// closes it in Close or when destroyed.
//
// Threads: every operation holds the file's own lock, so tasks may share a
// file; they share its position too. A file must not be destroyed while
// another task still calls it.
#ifndef WIQ_CFILECF_H
#define WIQ_CFILECF_H

#include <cstdint>

#include "ICfFile.h"
#include "OSS.h"

class CFileCf : public virtual ICfFile {
 public:
  // Takes the open descriptor nFileHandle (-1: a closed file).
  explicit CFileCf(int nFileHandle);
  ~CFileCf() override;
  CFileCf(const CFileCf&) = delete;
  CFileCf& operator=(const CFileCf&) = delete;

  bool Read(void* pBuffer, uint32_t nBytes, uint32_t* pBytesRead) override;
  bool Write(const void* pData, uint32_t nBytes) override;
  uint32_t GetSize() override;
  bool Seek(uint32_t nPosition) override;
  void Close() override;
  void Reserved6() override {}
  bool SeekTo(uint32_t nPosition) override { return Seek(nPosition); }
  bool ReadBlocks(void* pBuffer, uint32_t nBufferSize, uint32_t nPosition, uint32_t nCount,
                  uint32_t* pBytesRead) override;

  bool IsOpen();

 protected:
  // Seek and Read as one step that no other task's call comes between.
  // False without reading when the read would end past CF_MAX_FILE_SIZE.
  bool ReadAt(uint32_t nPosition, void* pBuffer, uint32_t nBytes, uint32_t* pBytesRead);

 private:
  class CLock;
  OSS_MUTEX_T m_Lock;     // recursive: ReadAt calls Seek and Read
  int m_FileHandle = -1;  // -1 when closed
};

#endif
