// CDataBase: the data base service (IDataBase.h) and GetDataBase, its single
// instance.
//
// Locks (all recursive): the data mutex guards every item, preference and
// notification of every index, and listener-set changes also take it, so a
// set is never changed while another thread walks it; the registration
// mutex is taken inside it while a set changes; the map mutex guards only
// the index map and is never held while anything else is taken or any
// listener runs; the tick mutex guards the tick-callback set and is taken
// inside the data mutex (tick callbacks run with both held, so a listener
// may add or remove a tick callback while a tick callback uses the data
// base). Records of persistent values are written, new identities made and
// the clock read for stamps and expiry, with the data mutex held. Order:
// data, then registration, tick, the archive's lock or the identity
// generator's, then map.
//
// The task wakes once a second, expires items (listeners run on it) and
// calls the tick callbacks. The destructor stops and joins it first.
#ifndef WIQ_DATA_BASE_H
#define WIQ_DATA_BASE_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "DBInfo.h"
#include "IDataBase.h"
#include "OSS.h"

class CDataBaseArchive;
class IFlobStorageSystem;

// What a data base takes from its surroundings; tests give their own clock
// and identities and run the expiry pass themselves.
struct DB_ENVIRONMENT_T {
  uint32_t (*pGetClockMs)();   // milliseconds, wrapping modulo 2^32
  void (*pNewGUID)(WiqGUID&);  // identities for new sources' items
  uint8_t bStartTask;          // 1: run the one-second task
};

// The environment of GetDataBase: OSS_GetClockMs, the PC's identity
// generator, the task running.
DB_ENVIRONMENT_T GetDefaultDBEnvironment();

class CDataBase : public IDataBase {
 public:
  static constexpr uint32_t TASK_STACK_SIZE = 0x4000;
  static constexpr uint32_t TASK_PERIOD_MS = 1000;

  CDataBase();
  explicit CDataBase(const DB_ENVIRONMENT_T& environment);
  ~CDataBase() override;
  CDataBase(const CDataBase&) = delete;
  CDataBase& operator=(const CDataBase&) = delete;

  // ISource
  WIQRESULT AttachClient(uint32_t nClientId) override;
  WIQRESULT DetachClient(uint32_t nClientId) override;

  // IDataBase
  WIQRESULT SetItem(CDBItem* pItem, int32_t nPersist) override;
  WIQRESULT SetItemData(uint32_t nIndex, const void* pData, uint32_t nLength, const char* pFormat,
                        const CDBTransportData& source, int32_t nPersist) override;
  WIQRESULT GetSourceItem(uint32_t nIndex, const CDBTransportData& source, CDBItem* pOut) override;
  WIQRESULT GetAllItems(uint32_t nIndex, CDBItem* pItems, uint16_t* pCount) override;
  WIQRESULT SetDefaultItem(uint32_t nIndex, const CDBItem& item) override;
  WIQRESULT RemoveSourceItem(uint32_t nIndex, const CDBTransportData& source) override;
  WIQRESULT RegisterSourceCallback(uint32_t nIndex, IDBCallback* pCallback) override;
  WIQRESULT UnregisterSourceCallback(uint32_t nIndex, IDBCallback* pCallback) override;
  WIQRESULT UnregisterAllCallbacks(IDBCallback* pCallback) override;
  WIQRESULT SetArbiter(uint32_t nIndex, IDBArbiter* pArbiter, uint8_t bReportRefresh) override;
  WIQRESULT GetItem(uint32_t nIndex, CDBItem* pOut) override;
  WIQRESULT RegisterCallback(uint32_t nIndex, IDBCallback* pCallback) override;
  WIQRESULT UnregisterCallback(uint32_t nIndex, IDBCallback* pCallback) override;

  // The entry of an index, made when missing and bCreate is true.
  CDBInfo* GetDBInfo(uint32_t nIndex, bool bCreate);
  // Makes pItem the preferred value of its index and tells the value listeners.
  WIQRESULT SetPreferredItem(CDBItem* pItem);
  WIQRESULT DeletePreferredItem(uint32_t nIndex);
  void RefreshPreferredItem(uint32_t nIndex);

  // Gives the archive its storage and restores every stored item. Returns
  // the number of items the data base took.
  uint32_t AttachFlobStorage(IFlobStorageSystem* pStorage);
  // Stores a restored item as a delivery from its recorded source (flag 1,
  // the record's identity kept, no record written). S_WIQ_OK.
  WIQRESULT RestoreItem(CDBItem* pItem);
  // RestoreItem that tells the outcome: S_WIQ_OK when the item was stored,
  // else why it was refused (E_WIQ_DB_TYPE_MISMATCH for an index that holds
  // items of another type, E_WIQ_DB_INVALID_VALUE for an item not valid or
  // without an index).
  WIQRESULT StoreRestoredItem(CDBItem* pItem);

  void AddTickCallback(IDBTickCallback* pCallback);
  void RemoveTickCallback(IDBTickCallback* pCallback);

  // One pass of the task's work at the environment's clock: expire the items
  // of every index in ascending order, then call the tick callbacks.
  void RunExpiryPass();

  // The data mutex, for one-time set-ups that register listeners while
  // other threads may be inside a notification (see GetDBConversion).
  void LockData();
  void UnlockData();

 private:
  static void* DataBaseTaskMain(OSS_ARG arg);
  // Deletes the records of removed persistent values (with the data mutex).
  void DeleteRecords(const std::vector<WiqGUID>& guids);
  std::vector<CDBInfo*> SnapshotEntries();
  uint32_t Now() const { return m_Environment.pGetClockMs(); }

  std::map<uint32_t, std::unique_ptr<CDBInfo>> m_Entries;
  OSS_MUTEX_T m_MapMutex;
  OSS_MUTEX_T m_RegistrationMutex;
  OSS_MUTEX_T m_DataMutex;
  OSS_MUTEX_T m_TickMutex;
  OSS_TASK_T m_Task;
  bool m_bTaskRunning = false;
  std::set<IDBTickCallback*> m_TickCallbacks;
  std::unique_ptr<CDataBaseArchive> m_pArchive;
  DB_ENVIRONMENT_T m_Environment;
};

// The single data base, built on first call (its task running) and destroyed
// at process exit. Any thread may call.
CDataBase* GetDataBase();

#endif
