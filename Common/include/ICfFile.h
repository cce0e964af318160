// ICfFile: one open file on a Compact Flash card, and the holders that own
// such files for the card's users.
//
// A file is read and written at its own position (Seek), in bytes. Sizes and
// positions are 32-bit, as on the card: a write that would take the file
// past CF_MAX_FILE_SIZE bytes is refused, and GetSize reports
// CF_INVALID_FILE_SIZE for a file it cannot measure in 32 bits. A closed file
// refuses everything.
//
// ICfScheduledFile is a file opened for reading whose reads can also be
// queued (ScheduleRead): the read is done later on a task of the file's own
// and its outcome is published in a result word that the caller polls.
//
// The holders each own at most one file: giving a holder a file closes and
// destroys the one it held. A holder belongs to one task at a time.
#ifndef WIQ_ICFFILE_H
#define WIQ_ICFFILE_H

#include <atomic>
#include <cstdint>

// Size of one card block (ICfFile::ReadBlocks).
constexpr uint32_t CF_BLOCK_SIZE = 512;
// GetSize of a file whose size is not known or does not fit 32 bits.
constexpr uint32_t CF_INVALID_FILE_SIZE = 0xFFFFFFFFu;
// The largest file: one byte less, so that no size reads as invalid.
constexpr uint32_t CF_MAX_FILE_SIZE = 0xFFFFFFFEu;

// Values of a scheduled read's result word.
enum : int {
  CF_READ_PENDING = 0,  // queued or being read
  CF_READ_DONE = 1,     // read; the byte count says how much
  CF_READ_FAILED = 2,   // positioning or reading failed, or the file went away
};

class ICfFile {
 public:
  virtual ~ICfFile() = default;

  // Reads up to nBytes at the current position into pBuffer, which holds at
  // least nBytes. True when the host read succeeded, also when it reached
  // the end of the file early; *pBytesRead (when not null) is set to the
  // number of bytes read in either case (0 on failure).
  virtual bool Read(void* pBuffer, uint32_t nBytes, uint32_t* pBytesRead) = 0;
  // Writes nBytes at the current position; true only when all were written.
  virtual bool Write(const void* pData, uint32_t nBytes) = 0;
  // The file's size in bytes, or CF_INVALID_FILE_SIZE.
  virtual uint32_t GetSize() = 0;
  // Moves to nPosition bytes from the start (past the end is allowed); true
  // when the file is now at nPosition.
  virtual bool Seek(uint32_t nPosition) = 0;
  // Closes the file if it is open; every later call fails.
  virtual void Close() = 0;
  // An operation the card offers that a host file has no use for.
  virtual void Reserved6() = 0;
  // The same as Seek.
  virtual bool SeekTo(uint32_t nPosition) = 0;
  // Seeks to nPosition (bytes) and reads nCount blocks of CF_BLOCK_SIZE
  // bytes into pBuffer, which holds nBufferSize bytes. Refused (false,
  // nothing read) when the blocks do not fit the buffer or would end past
  // CF_MAX_FILE_SIZE; else as
  // Read, so a read that meets the end of the file early succeeds with
  // *pBytesRead saying how much was read.
  virtual bool ReadBlocks(void* pBuffer, uint32_t nBufferSize, uint32_t nPosition, uint32_t nCount,
                          uint32_t* pBytesRead) = 0;
};

class ICfScheduledFile : public virtual ICfFile {
 public:
  // Queues a read of nBytes at nPosition into pBuffer and returns at once,
  // unless the queue is full, when it waits for room. *pResult is set to
  // CF_READ_PENDING before the request is queued and to CF_READ_DONE or
  // CF_READ_FAILED (release order) once the read has ended; *pBytesRead
  // (when not null) is set before that. The caller keeps pBuffer, *pResult
  // and *pBytesRead alive and untouched until *pResult is no longer
  // CF_READ_PENDING. Reads are done one at a time in the order queued, and a
  // read that would end past CF_MAX_FILE_SIZE fails. False (with *pResult
  // CF_READ_FAILED when pResult is not null) when nothing was queued: a null
  // result word or buffer, or a file that takes no more requests.
  virtual bool ScheduleRead(uint32_t nPosition, uint32_t nBytes, std::atomic<int>* pResult,
                            void* pBuffer, uint32_t* pBytesRead) = 0;
};

// Owns at most one file; destroys it when given another or when destroyed.
template <class TFile>
class TCfFileHolder {
 public:
  TCfFileHolder() = default;
  ~TCfFileHolder() { SetFile(nullptr); }
  TCfFileHolder(const TCfFileHolder&) = delete;
  TCfFileHolder& operator=(const TCfFileHolder&) = delete;

  // Takes pFile (may be null); the file held before is closed and destroyed.
  void SetFile(TFile* pFile) {
    if (pFile == m_pFile) return;
    TFile* pOld = m_pFile;
    m_pFile = pFile;
    if (pOld != nullptr) {
      pOld->Close();
      delete pOld;
    }
  }
  // The file held, or null; it stays the holder's.
  TFile* GetFile() const { return m_pFile; }

 private:
  TFile* m_pFile = nullptr;
};

class CCfFileHolder : public TCfFileHolder<ICfFile> {};
class CCfScheduledFileHolder : public TCfFileHolder<ICfScheduledFile> {};

#endif
