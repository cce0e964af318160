// CScheduledFileCf: a card file opened for reading whose reads can be queued
// (ICfScheduledFile::ScheduleRead) to the file's own read task, CDamSched.
//
// CDamSched owns the task and its queue of DAM_REQUEST_T (100 slots, so 99
// requests wait at most; a poster waits for room). The task serves the
// requests one at a time in the order posted: it positions the file and
// reads, as one step (CFileCf::ReadAt), then publishes the byte count and,
// last, the result word with release order, so a caller that sees the word
// change (acquire) sees the bytes.
//
// Stopping: Stop() ends the task cooperatively (the task may be waiting in
// its receive, where a flag alone would not reach it), joins it, and fails
// every request still queued (CF_READ_FAILED), so no caller polls for ever;
// only then is the queue deleted. The file's destructor stops its task
// before anything the task uses goes away. A class that derives from
// CScheduledFileCf and changes how it reads calls StopReads() first in its
// own destructor. Nobody may post to a file that is being destroyed.
#ifndef WIQ_CSCHEDULEDFILECF_H
#define WIQ_CSCHEDULEDFILECF_H

#include <atomic>
#include <cstdint>

#include "CFileCf.h"
#include "OSS.h"

class CScheduledFileCf;

// One queued read.
struct DAM_REQUEST_T {
  std::atomic<int>* pResult;
  void* pBuffer;
  CScheduledFileCf* pFile;
  uint32_t nPosition;
  uint32_t nBytes;
  uint32_t* pBytesRead;  // may be null
};

class CDamSched {
 public:
  static constexpr uint8_t QUEUE_SLOTS = 100;
  static constexpr uint32_t TASK_STACK = 4096;
  static constexpr int TASK_PRIORITY = OSS_PRIORITY_ABOVE_NORMAL;

  CDamSched();
  ~CDamSched();
  CDamSched(const CDamSched&) = delete;
  CDamSched& operator=(const CDamSched&) = delete;

  // Queues a request, waiting while the queue is full; false when the
  // scheduler has stopped or could not start (nothing queued).
  bool PostRead(const DAM_REQUEST_T& request);
  // Stops and joins the task and fails what is still queued. Idempotent;
  // not to be called on the task itself.
  void Stop();
  bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }

 private:
  static void* TaskMain(OSS_ARG arg);
  static void Serve(const DAM_REQUEST_T& request);
  static void Finish(const DAM_REQUEST_T& request, int nResult, uint32_t nBytesRead);

  OSS_TASK_T m_Task;
  OSS_MSGQ_T m_Queue;
  std::atomic<bool> m_bRunning{false};  // the task is to run
  bool m_bTaskCreated = false;
  bool m_bQueueCreated = false;
};

class CScheduledFileCf : public CFileCf, public ICfScheduledFile {
 public:
  // Takes the descriptor of a file opened for reading and starts the task.
  explicit CScheduledFileCf(int nFileHandle);
  ~CScheduledFileCf() override;

  bool ScheduleRead(uint32_t nPosition, uint32_t nBytes, std::atomic<int>* pResult, void* pBuffer,
                    uint32_t* pBytesRead) override;

 protected:
  // Stops the read task (see the top of this file).
  void StopReads() { m_DamSched.Stop(); }

 private:
  friend class CDamSched;  // the task reads through ReadAt
  CDamSched m_DamSched;
};

#endif
