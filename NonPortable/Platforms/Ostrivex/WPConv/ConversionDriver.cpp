#include "ConversionDriver.h"

#include <atomic>
#include <memory>

#include "OSS.h"
#include "TargetFile.h"
#include "WaypointArchive.h"

namespace {

IConversionSystem* g_pSystem = nullptr;
bool g_bPrepared = false;

IConversionSystem* System() { return g_pSystem; }
CWaypointArchive* Dispatcher() { return g_pSystem->GetDispatcher(); }

// The callback of the synchronous roads: answers every name clash by keeping
// both items, and lets the caller wait for the completion and then for the
// dispatcher to be idle, so that the next post is accepted without a fixed
// pause.
class CStepWaiter : public IWaypointArchiveCallback {
 public:
  CStepWaiter() { OSS_CreateAutoResetEvent(&m_Completion); }
  ~CStepWaiter() override { OSS_CloseEvent(&m_Completion); }
  void QueryWaypointConflict(CWaypoint*, CWaypoint*) override { Signal(CONFLICT_RENAME); }
  void QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) override { Signal(CONFLICT_RENAME); }
  void QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) override { Signal(CONFLICT_RENAME); }
  void OnComplete(int nStatus) override {
    m_nStatus.store(nStatus, std::memory_order_release);
    OSS_SetEvent(&m_Completion);
  }
  // The status of the request just posted, once the dispatcher is idle.
  int Wait() {
    if (OSS_WaitEvent(&m_Completion) != OSS_OK) return ARCHIVE_STATUS_FAILED;
    // The worker is idle as soon as OnComplete has returned.
    while (!Dispatcher()->WaitUntilIdle(60000)) {
    }
    return m_nStatus.load(std::memory_order_acquire);
  }

 private:
  OSS_EVENT_T m_Completion;
  std::atomic<int> m_nStatus{ARCHIVE_STATUS_FAILED};
};

enum STEP_KIND { LOAD_WAYPOINTS, LOAD_ROUTES, SAVE_WAYPOINTS, SAVE_ROUTES };

// Posts one request and waits for it; true when it reported nExpected.
bool RunStep(CStepWaiter* pWaiter, STEP_KIND kind, int nInterface, int nExpected) {
  CWaypointArchive* pDispatcher = Dispatcher();
  WIQRESULT hr = E_WIQ_FAIL;
  switch (kind) {
    case LOAD_WAYPOINTS:
      hr = pDispatcher->LoadAllWaypoints(nInterface, pWaiter, nullptr);
      break;
    case LOAD_ROUTES:
      hr = pDispatcher->LoadAllRoutes(nInterface, pWaiter, nullptr);
      break;
    case SAVE_WAYPOINTS:
      hr = pDispatcher->SaveAllWaypoints(nInterface, pWaiter);
      break;
    case SAVE_ROUTES:
      hr = pDispatcher->SaveAllRoutes(nInterface, pWaiter);
      break;
  }
  // A refused post brings no completion to wait for.
  if (WIQ_FAILED(hr)) return false;
  return pWaiter->Wait() == nExpected;
}

struct STEP_T {
  STEP_KIND kind;
  int nInterface;
  int nExpected;
};

template <size_t N>
bool RunSteps(CStepWaiter* pWaiter, const STEP_T (&steps)[N]) {
  for (const STEP_T& step : steps) {
    if (!RunStep(pWaiter, step.kind, step.nInterface, step.nExpected)) return false;
  }
  return true;
}

// Reports a refused post as a failed completion, so that a caller waiting
// for the completion is never left waiting.
WIQRESULT Posted(WIQRESULT hr, IWaypointArchiveCallback* pCallback) {
  if (WIQ_FAILED(hr) && pCallback != nullptr) pCallback->OnComplete(ARCHIVE_STATUS_FAILED);
  return hr;
}

// The callback of FinishExcelToCard's save: when the save succeeded, moves the
// new card into place (keeping the old one as ".bak"), otherwise removes it;
// then reports to the caller's callback, with ARCHIVE_STATUS_MEDIA_ERROR
// should the move fail. Runs on the dispatcher's worker; the card's temporary
// file is handed over before the post, whose lock orders the two threads.
class CCardCommitCallback : public IWaypointArchiveCallback {
 public:
  void Arm(IWaypointArchiveCallback* pCaller, std::unique_ptr<CTargetFile> pTarget) {
    m_pCaller = pCaller;
    m_pTarget = std::move(pTarget);
  }
  void Disarm() {
    m_pTarget.reset();
    m_pCaller = nullptr;
  }
  // A save asks no name-clash question; should one come, both items are kept.
  void QueryWaypointConflict(CWaypoint*, CWaypoint*) override { Signal(CONFLICT_RENAME); }
  void QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) override { Signal(CONFLICT_RENAME); }
  void QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) override { Signal(CONFLICT_RENAME); }
  void OnComplete(int nStatus) override {
    if (m_pTarget) {
      if (nStatus == ARCHIVE_STATUS_DONE) {
        if (WIQ_FAILED(m_pTarget->Commit())) nStatus = ARCHIVE_STATUS_MEDIA_ERROR;
      } else {
        m_pTarget->Discard();
      }
      m_pTarget.reset();
    }
    IWaypointArchiveCallback* pCaller = m_pCaller;
    m_pCaller = nullptr;
    if (pCaller != nullptr) pCaller->OnComplete(nStatus);
  }

 private:
  IWaypointArchiveCallback* m_pCaller = nullptr;
  std::unique_ptr<CTargetFile> m_pTarget;
};

// The second step of a two-step road is posted once the first step's
// completion has reached the caller, which can be before the worker has
// returned from that completion call and taken the next request (a preempted
// worker); the post waits for it rather than being refused. Bounded, so that a
// caller that posts from inside the completion call is refused, not stuck.
constexpr uint32_t SECOND_STEP_IDLE_WAIT_MS = 5000;

CCardCommitCallback* CardCommitCallback() {
  static CCardCommitCallback s_Callback;
  return &s_Callback;
}

}  // namespace

void SetConversionSystem(IConversionSystem* pSystem) {
  g_pSystem = pSystem;
  g_bPrepared = false;
}

void PrepareConversion() {
  IConversionSystem* pSystem = System();
  if (pSystem == nullptr) return;
  if (!g_bPrepared) {
    pSystem->BindStoreStorage();
    pSystem->GetDispatcher()->RegisterArchive(INTERFACE_ZPT, pSystem->GetTextArchive());
    g_bPrepared = true;
  }
  pSystem->ClearStore();
}

WIQRESULT StartCardToExcel(const char* pCardFile, IWaypointArchiveCallback* pCallback) {
  if (System() == nullptr) return Posted(E_WIQ_FAIL, pCallback);
  PrepareConversion();
  System()->SetCardFilename(pCardFile);
  return Posted(Dispatcher()->LoadAllWaypoints(INTERFACE_COMPACT_FLASH, pCallback, nullptr),
                pCallback);
}

WIQRESULT FinishCardToExcel(IWaypointArchiveCallback* pCallback) {
  if (System() == nullptr) return Posted(E_WIQ_FAIL, pCallback);
  Dispatcher()->WaitUntilIdle(SECOND_STEP_IDLE_WAIT_MS);
  return Posted(Dispatcher()->SaveAllWaypoints(INTERFACE_EXCEL, pCallback), pCallback);
}

WIQRESULT StartExcelToCard(IWaypointArchiveCallback* pCallback) {
  if (System() == nullptr) return Posted(E_WIQ_FAIL, pCallback);
  PrepareConversion();
  return Posted(Dispatcher()->LoadAllWaypoints(INTERFACE_EXCEL, pCallback, nullptr), pCallback);
}

WIQRESULT FinishExcelToCard(const char* pCardFile, IWaypointArchiveCallback* pCallback) {
  if (System() == nullptr) return Posted(E_WIQ_FAIL, pCallback);
  std::unique_ptr<CTargetFile> pTarget(
      new CTargetFile(pCardFile != nullptr ? pCardFile : "", true));
  WIQRESULT hr = pTarget->Begin(false);
  if (WIQ_FAILED(hr)) return Posted(hr, pCallback);
  Dispatcher()->WaitUntilIdle(SECOND_STEP_IDLE_WAIT_MS);
  System()->SetCardFilename(pTarget->GetTemporaryPath().c_str());
  CCardCommitCallback* pCommit = CardCommitCallback();
  pCommit->Arm(pCallback, std::move(pTarget));
  hr = Dispatcher()->SaveAllWaypoints(INTERFACE_COMPACT_FLASH, pCommit);
  if (WIQ_FAILED(hr)) pCommit->Disarm();
  return Posted(hr, pCallback);
}

bool ConvertCardToZPT(const char* pCardFile, const char* pZptFile) {
  static CStepWaiter s_Waiter;
  if (System() == nullptr) return false;
  PrepareConversion();
  // The text archive appends to its file: it writes into a new, empty one.
  CTargetFile target(pZptFile != nullptr ? pZptFile : "", false);
  if (WIQ_FAILED(target.Begin(true))) return false;
  System()->SetTextFilename(target.GetTemporaryPath().c_str());
  System()->SetCardFilename(pCardFile);
  static const STEP_T steps[] = {
      {LOAD_WAYPOINTS, INTERFACE_COMPACT_FLASH, ARCHIVE_STATUS_LOADED},
      {LOAD_ROUTES, INTERFACE_COMPACT_FLASH, ARCHIVE_STATUS_LOADED},
      {SAVE_WAYPOINTS, INTERFACE_ZPT, ARCHIVE_STATUS_DONE},
      {SAVE_ROUTES, INTERFACE_ZPT, ARCHIVE_STATUS_DONE},
  };
  if (!RunSteps(&s_Waiter, steps)) return false;  // the target discards itself
  return WIQ_SUCCEEDED(target.Commit());
}

bool ConvertZPTToCard(const char* pZptFile, const char* pCardFile) {
  static CStepWaiter s_Waiter;
  if (System() == nullptr) return false;
  PrepareConversion();
  // The card archive creates its file and refuses an existing one.
  CTargetFile target(pCardFile != nullptr ? pCardFile : "", true);
  if (WIQ_FAILED(target.Begin(false))) return false;
  System()->SetTextFilename(pZptFile);
  System()->SetCardFilename(target.GetTemporaryPath().c_str());
  static const STEP_T steps[] = {
      {LOAD_WAYPOINTS, INTERFACE_ZPT, ARCHIVE_STATUS_LOADED},
      {LOAD_ROUTES, INTERFACE_ZPT, ARCHIVE_STATUS_LOADED},
      {SAVE_WAYPOINTS, INTERFACE_COMPACT_FLASH, ARCHIVE_STATUS_DONE},
      {SAVE_ROUTES, INTERFACE_COMPACT_FLASH, ARCHIVE_STATUS_DONE},
  };
  if (!RunSteps(&s_Waiter, steps)) return false;
  return WIQ_SUCCEEDED(target.Commit());
}

bool ConvertCardToExcelSync(const char* pCardFile) {
  static CStepWaiter s_Waiter;
  if (System() == nullptr) return false;
  PrepareConversion();
  System()->SetCardFilename(pCardFile);
  static const STEP_T steps[] = {
      {LOAD_WAYPOINTS, INTERFACE_COMPACT_FLASH, ARCHIVE_STATUS_LOADED},
      {SAVE_WAYPOINTS, INTERFACE_EXCEL, ARCHIVE_STATUS_DONE},
  };
  return RunSteps(&s_Waiter, steps);
}

bool ConvertExcelToCardSync(const char* pCardFile) {
  static CStepWaiter s_Waiter;
  if (System() == nullptr) return false;
  PrepareConversion();
  if (!RunStep(&s_Waiter, LOAD_WAYPOINTS, INTERFACE_EXCEL, ARCHIVE_STATUS_LOADED)) return false;
  CTargetFile target(pCardFile != nullptr ? pCardFile : "", true);
  if (WIQ_FAILED(target.Begin(false))) return false;
  System()->SetCardFilename(target.GetTemporaryPath().c_str());
  if (!RunStep(&s_Waiter, SAVE_WAYPOINTS, INTERFACE_COMPACT_FLASH, ARCHIVE_STATUS_DONE)) {
    return false;
  }
  return WIQ_SUCCEEDED(target.Commit());
}
