#include "DataBase.h"

#include "DataBaseArchive.h"
#include "DataBaseService.h"
#include "WiqAssert.h"

namespace {
// Holds an OSS mutex for the lifetime of the guard.
class CMutexGuard {
 public:
  explicit CMutexGuard(OSS_MUTEX_T* pMutex) : m_pMutex(pMutex) { OSS_LockMutex(m_pMutex); }
  ~CMutexGuard() { OSS_UnlockMutex(m_pMutex); }
  CMutexGuard(const CMutexGuard&) = delete;
  CMutexGuard& operator=(const CMutexGuard&) = delete;

 private:
  OSS_MUTEX_T* m_pMutex;
};
}  // namespace

// Identities for the data base's new items (DBIdentity.cpp).
void NewDataBaseGUID(WiqGUID& guid);

DB_ENVIRONMENT_T GetDefaultDBEnvironment() {
  DB_ENVIRONMENT_T environment;
  environment.pGetClockMs = OSS_GetClockMs;
  environment.pNewGUID = NewDataBaseGUID;
  environment.bStartTask = 1;
  return environment;
}

CDataBase::CDataBase() : CDataBase(GetDefaultDBEnvironment()) {}

CDataBase::CDataBase(const DB_ENVIRONMENT_T& environment) : m_Environment(environment) {
  if (m_Environment.pGetClockMs == nullptr) m_Environment.pGetClockMs = OSS_GetClockMs;
  if (m_Environment.pNewGUID == nullptr) m_Environment.pNewGUID = NewDataBaseGUID;
  OSS_CreateMutex(&m_MapMutex);
  OSS_CreateMutex(&m_RegistrationMutex);
  OSS_CreateMutex(&m_DataMutex);
  OSS_CreateMutex(&m_TickMutex);
  m_pArchive.reset(new CDataBaseArchive());
  if (m_Environment.bStartTask) {
    OSS_STATUS status = OSS_CREATE_TASK(DataBaseTaskMain, (OSS_ARG)this, TASK_STACK_SIZE,
                                        OSS_PRIORITY_NORMAL, &m_Task);
    WIQ_ASSERT(status == OSS_OK);
    m_bTaskRunning = (status == OSS_OK);
  }
}

CDataBase::~CDataBase() {
  // The task uses the entries, the mutexes and the tick callbacks: it ends
  // before any of them goes.
  if (m_bTaskRunning) {
    OSS_TerminateTask(&m_Task);
    m_bTaskRunning = false;
  }
  m_Entries.clear();
  m_pArchive.reset();
  OSS_DeleteMutex(&m_TickMutex);
  OSS_DeleteMutex(&m_DataMutex);
  OSS_DeleteMutex(&m_RegistrationMutex);
  OSS_DeleteMutex(&m_MapMutex);
}

WIQRESULT CDataBase::AttachClient(uint32_t nClientId) {
  (void)nClientId;
  return S_WIQ_OK;
}

WIQRESULT CDataBase::DetachClient(uint32_t nClientId) {
  (void)nClientId;
  return S_WIQ_OK;
}

WIQRESULT CDataBase::SetItem(CDBItem* pItem, int32_t nPersist) {
  WIQ_ASSERT(pItem->GetDBIndex() != DATABASE::DB_INDEX_NULL);
  if (pItem->GetDBIndex() == DATABASE::DB_INDEX_NULL) return E_WIQ_DB_INVALID_VALUE;
  CDBInfo* pEntry = GetDBInfo(pItem->GetDBIndex(), true);
  int32_t nEffective = 0;
  // The record is written under the data mutex too, so that deliveries of
  // one source from two threads reach the store in the order they were
  // taken and the record always holds the value the data base holds.
  CMutexGuard data(&m_DataMutex);
  WIQRESULT r = pEntry->SetItem(pItem, Now(), nPersist, 1, m_Environment.pNewGUID, &nEffective);
  // A record that cannot be written (no storage yet) does not undo the value.
  if (WIQ_SUCCEEDED(r) && nEffective == 1) pItem->Serialize(m_pArchive.get());
  return r;
}

WIQRESULT CDataBase::SetItemData(uint32_t nIndex, const void* pData, uint32_t nLength,
                                 const char* pFormat, const CDBTransportData& source,
                                 int32_t nPersist) {
  CDBItem item;
  item.SetFormat(nLength, pFormat);
  item.SetDBIndex(nIndex);
  WIQRESULT r = item.SetData(pData, nLength);
  if (WIQ_FAILED(r)) return r;
  item.SetTransportData(source);
  return SetItem(&item, nPersist);
}

WIQRESULT CDataBase::GetSourceItem(uint32_t nIndex, const CDBTransportData& source, CDBItem* pOut) {
  CDBInfo* pEntry = GetDBInfo(nIndex, false);
  if (pEntry == nullptr) return E_WIQ_DB_NOT_FOUND;
  return pEntry->GetSourceItem(source, pOut);
}

WIQRESULT CDataBase::GetAllItems(uint32_t nIndex, CDBItem* pItems, uint16_t* pCount) {
  CDBInfo* pEntry = GetDBInfo(nIndex, false);
  if (pEntry == nullptr) {
    *pCount = 0;
    return E_WIQ_DB_NOT_FOUND;
  }
  return pEntry->GetAllItems(pItems, pCount);
}

WIQRESULT CDataBase::SetDefaultItem(uint32_t nIndex, const CDBItem& item) {
  CDBInfo* pEntry = GetDBInfo(nIndex, true);
  std::unique_ptr<CDBItem> pCopy(new CDBItem(item));
  pEntry->SetDefaultItem(std::move(pCopy));
  return S_WIQ_OK;
}

WIQRESULT CDataBase::RemoveSourceItem(uint32_t nIndex, const CDBTransportData& source) {
  CDBInfo* pEntry = GetDBInfo(nIndex, false);
  if (pEntry == nullptr) return E_WIQ_DB_NOT_FOUND;
  CMutexGuard data(&m_DataMutex);
  std::vector<WiqGUID> gone;
  WIQRESULT r = pEntry->RemoveSourceItem(source, &gone);
  DeleteRecords(gone);
  return r;
}

void CDataBase::DeleteRecords(const std::vector<WiqGUID>& guids) {
  // The record of a removed persistent value is superseded: left behind, it
  // would come back at the next restart, also beside a newer record of the
  // same source under a new identity.
  if (!m_pArchive->HasStorage()) return;
  for (const WiqGUID& guid : guids) m_pArchive->DeleteItem(guid);
}

WIQRESULT CDataBase::RegisterSourceCallback(uint32_t nIndex, IDBCallback* pCallback) {
  if (pCallback == nullptr) return E_WIQ_INVALIDARG;
  CDBInfo* pEntry = GetDBInfo(nIndex, true);
  CMutexGuard data(&m_DataMutex);
  CMutexGuard registration(&m_RegistrationMutex);
  return pEntry->AddSourceListener(pCallback);
}

WIQRESULT CDataBase::UnregisterSourceCallback(uint32_t nIndex, IDBCallback* pCallback) {
  CDBInfo* pEntry = GetDBInfo(nIndex, false);
  if (pEntry == nullptr) return E_WIQ_DB_NOT_REGISTERED;
  CMutexGuard data(&m_DataMutex);
  CMutexGuard registration(&m_RegistrationMutex);
  return pEntry->RemoveSourceListener(pCallback);
}

WIQRESULT CDataBase::UnregisterAllCallbacks(IDBCallback* pCallback) {
  // Entries are never removed, so the snapshot stays valid; the map mutex is
  // not held while the data mutex is taken (a listener holding the data
  // mutex may be waiting for the map mutex).
  std::vector<CDBInfo*> entries = SnapshotEntries();
  CMutexGuard data(&m_DataMutex);
  CMutexGuard registration(&m_RegistrationMutex);
  for (CDBInfo* pEntry : entries) {
    pEntry->RemoveSourceListener(pCallback);
    pEntry->RemoveValueListener(pCallback);
  }
  return S_WIQ_OK;
}

WIQRESULT CDataBase::SetArbiter(uint32_t nIndex, IDBArbiter* pArbiter, uint8_t bReportRefresh) {
  GetDBInfo(nIndex, true)->SetArbiter(pArbiter, bReportRefresh);
  return S_WIQ_OK;
}

WIQRESULT CDataBase::GetItem(uint32_t nIndex, CDBItem* pOut) {
  CDBInfo* pEntry = GetDBInfo(nIndex, false);
  if (pEntry == nullptr) return E_WIQ_DB_NOT_FOUND;
  return pEntry->GetItem(pOut);
}

WIQRESULT CDataBase::RegisterCallback(uint32_t nIndex, IDBCallback* pCallback) {
  if (pCallback == nullptr) return E_WIQ_INVALIDARG;
  CDBInfo* pEntry = GetDBInfo(nIndex, true);
  CMutexGuard data(&m_DataMutex);
  CMutexGuard registration(&m_RegistrationMutex);
  return pEntry->AddValueListener(pCallback);
}

WIQRESULT CDataBase::UnregisterCallback(uint32_t nIndex, IDBCallback* pCallback) {
  CDBInfo* pEntry = GetDBInfo(nIndex, false);
  if (pEntry == nullptr) return E_WIQ_DB_NOT_REGISTERED;
  CMutexGuard data(&m_DataMutex);
  CMutexGuard registration(&m_RegistrationMutex);
  return pEntry->RemoveValueListener(pCallback);
}

CDBInfo* CDataBase::GetDBInfo(uint32_t nIndex, bool bCreate) {
  CMutexGuard map(&m_MapMutex);
  std::map<uint32_t, std::unique_ptr<CDBInfo>>::iterator it = m_Entries.find(nIndex);
  if (it != m_Entries.end()) return it->second.get();
  if (!bCreate) return nullptr;
  CDBInfo* pEntry = new CDBInfo(nIndex, &m_DataMutex);
  m_Entries.emplace(nIndex, std::unique_ptr<CDBInfo>(pEntry));
  return pEntry;
}

WIQRESULT CDataBase::SetPreferredItem(CDBItem* pItem) {
  CDBInfo* pEntry = GetDBInfo(pItem->GetDBIndex(), true);
  // The clock is read with the data mutex held, like every time stamp, so
  // no stamp is ever later than the clock an expiry pass works with.
  CMutexGuard data(&m_DataMutex);
  return pEntry->SetPreferredItem(pItem, Now());
}

WIQRESULT CDataBase::DeletePreferredItem(uint32_t nIndex) {
  CDBInfo* pEntry = GetDBInfo(nIndex, false);
  if (pEntry == nullptr) return E_WIQ_DB_NOT_FOUND;
  return pEntry->DeletePreferredItem();
}

void CDataBase::RefreshPreferredItem(uint32_t nIndex) {
  CDBInfo* pEntry = GetDBInfo(nIndex, false);
  if (pEntry != nullptr) pEntry->RefreshPreferredItem();
}

uint32_t CDataBase::AttachFlobStorage(IFlobStorageSystem* pStorage) {
  m_pArchive->SetFlobStorageSystem(pStorage);
  return m_pArchive->RestoreAll(this);
}

WIQRESULT CDataBase::RestoreItem(CDBItem* pItem) {
  StoreRestoredItem(pItem);
  return S_WIQ_OK;
}

WIQRESULT CDataBase::StoreRestoredItem(CDBItem* pItem) {
  if (pItem->GetDBIndex() == DATABASE::DB_INDEX_NULL) return E_WIQ_DB_INVALID_VALUE;
  CDBInfo* pEntry = GetDBInfo(pItem->GetDBIndex(), true);
  int32_t nEffective = 0;
  CMutexGuard data(&m_DataMutex);
  return pEntry->SetItem(pItem, Now(), 1, 0, nullptr, &nEffective);
}

void CDataBase::AddTickCallback(IDBTickCallback* pCallback) {
  if (pCallback == nullptr) return;
  CMutexGuard tick(&m_TickMutex);
  m_TickCallbacks.insert(pCallback);
}

void CDataBase::RemoveTickCallback(IDBTickCallback* pCallback) {
  // Taking the data mutex first waits out a tick in progress on the task.
  CMutexGuard data(&m_DataMutex);
  CMutexGuard tick(&m_TickMutex);
  m_TickCallbacks.erase(pCallback);
}

void CDataBase::RunExpiryPass() {
  for (CDBInfo* pEntry : SnapshotEntries()) {
    // The clock is read once the data mutex is held: read before, it could
    // be older than a value delivered while the pass waited for the mutex.
    CMutexGuard data(&m_DataMutex);
    std::vector<WiqGUID> gone;
    pEntry->ExpireItems(Now(), &gone);
    DeleteRecords(gone);
  }

  CMutexGuard data(&m_DataMutex);
  CMutexGuard tick(&m_TickMutex);
  std::vector<IDBTickCallback*> callbacks(m_TickCallbacks.begin(), m_TickCallbacks.end());
  for (IDBTickCallback* pCallback : callbacks) {
    // A callback may remove itself or another one while the set is walked.
    if (m_TickCallbacks.count(pCallback) != 0) pCallback->OnTick();
  }
}

void CDataBase::LockData() { OSS_LockMutex(&m_DataMutex); }

void CDataBase::UnlockData() { OSS_UnlockMutex(&m_DataMutex); }

std::vector<CDBInfo*> CDataBase::SnapshotEntries() {
  CMutexGuard map(&m_MapMutex);
  std::vector<CDBInfo*> entries;
  entries.reserve(m_Entries.size());
  for (std::map<uint32_t, std::unique_ptr<CDBInfo>>::value_type& kv : m_Entries)
    entries.push_back(kv.second.get());
  return entries;
}

void* CDataBase::DataBaseTaskMain(OSS_ARG arg) {
  CDataBase* pThis = reinterpret_cast<CDataBase*>(arg);
  while (!OSS_IsStopRequested()) {
    OSS_Delay(TASK_PERIOD_MS);  // returns early when the task is being stopped
    if (OSS_IsStopRequested()) break;
    pThis->RunExpiryPass();
  }
  return nullptr;
}

CDataBase* GetDataBase() {
  static CDataBase s_DataBase;
  return &s_DataBase;
}

namespace {
// Wherever the data base is linked in, the service manager hands it out as
// "Local Data Base"; the instance itself is still built on first use.
[[maybe_unused]] const WIQRESULT s_ServiceBinding = RegisterDataBaseService();
}  // namespace
