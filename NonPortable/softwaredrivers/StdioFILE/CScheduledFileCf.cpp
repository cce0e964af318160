#include "CScheduledFileCf.h"

#include "WiqAssert.h"

static_assert(sizeof(DAM_REQUEST_T) <= 255, "a request is one queue message");

CDamSched::CDamSched() {
  OSS_STATUS status = OSS_CreateMsgQ(QUEUE_SLOTS, (uint8_t)sizeof(DAM_REQUEST_T), &m_Queue);
  WIQ_ASSERT(status == OSS_OK);
  m_bQueueCreated = status == OSS_OK;
  if (!m_bQueueCreated) return;
  // The flag is up before the task looks at it.
  m_bRunning.store(true, std::memory_order_release);
  status = OSS_CREATE_TASK(&CDamSched::TaskMain, (OSS_ARG)this, TASK_STACK, TASK_PRIORITY, &m_Task);
  WIQ_ASSERT(status == OSS_OK);
  m_bTaskCreated = status == OSS_OK;
  if (!m_bTaskCreated) m_bRunning.store(false, std::memory_order_release);
}

CDamSched::~CDamSched() {
  Stop();
  if (m_bQueueCreated) {
    OSS_STATUS status = OSS_DeleteMsgQ(&m_Queue);
    WIQ_ASSERT(status == OSS_OK);
    m_bQueueCreated = false;
  }
}

void CDamSched::Stop() {
  m_bRunning.store(false, std::memory_order_release);
  if (m_bTaskCreated) {
    // Wakes the task from its receive and waits until it has returned.
    OSS_STATUS status = OSS_TerminateTask(&m_Task);
    WIQ_ASSERT(status == OSS_OK);
    m_bTaskCreated = false;
  }
  if (!m_bQueueCreated) return;
  DAM_REQUEST_T request;
  while (OSS_ReceiveMsg(&m_Queue, &request, 0) == OSS_OK) Finish(request, CF_READ_FAILED, 0);
}

bool CDamSched::PostRead(const DAM_REQUEST_T& request) {
  if (!IsRunning()) return false;
  return OSS_SendMsg(&m_Queue, &request, 1) == OSS_OK;
}

void* CDamSched::TaskMain(OSS_ARG arg) {
  CDamSched* pThis = reinterpret_cast<CDamSched*>(arg);
  while (pThis->m_bRunning.load(std::memory_order_acquire) && !OSS_IsStopRequested()) {
    DAM_REQUEST_T request;
    if (OSS_ReceiveMsg(&pThis->m_Queue, &request, 1) != OSS_OK) continue;
    Serve(request);
  }
  return nullptr;
}

void CDamSched::Serve(const DAM_REQUEST_T& request) {
  uint32_t nRead = 0;
  bool bOk = request.pFile->ReadAt(request.nPosition, request.pBuffer, request.nBytes, &nRead);
  Finish(request, bOk ? CF_READ_DONE : CF_READ_FAILED, bOk ? nRead : 0);
}

void CDamSched::Finish(const DAM_REQUEST_T& request, int nResult, uint32_t nBytesRead) {
  if (request.pBytesRead != nullptr) *request.pBytesRead = nBytesRead;
  request.pResult->store(nResult, std::memory_order_release);
}

CScheduledFileCf::CScheduledFileCf(int nFileHandle) : CFileCf(nFileHandle) {}

CScheduledFileCf::~CScheduledFileCf() { StopReads(); }

bool CScheduledFileCf::ScheduleRead(uint32_t nPosition, uint32_t nBytes, std::atomic<int>* pResult,
                                    void* pBuffer, uint32_t* pBytesRead) {
  if (pResult == nullptr) return false;
  if (pBuffer == nullptr) {
    pResult->store(CF_READ_FAILED, std::memory_order_release);
    return false;
  }
  pResult->store(CF_READ_PENDING, std::memory_order_relaxed);
  if (pBytesRead != nullptr) *pBytesRead = 0;
  DAM_REQUEST_T request = {pResult, pBuffer, this, nPosition, nBytes, pBytesRead};
  if (m_DamSched.PostRead(request)) return true;
  pResult->store(CF_READ_FAILED, std::memory_order_release);
  return false;
}
