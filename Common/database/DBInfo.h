// CDBInfo: the state of one data-base index: one item per source, the
// preferred item, the listener sets, an optional arbiter and the persistence
// flag of every source seen.
//
// Locking: the item operations (SetItem ... SelectPreferred) take the data
// base's data mutex themselves; it is recursive, so arbiters and listeners
// may call them. The listener-set operations are called by the data base
// with the data mutex and the registration mutex held. GetItemCount,
// GetFirstItem, GetNextItem and GetArbiter take no lock and are meant for an
// arbiter while it is consulted.
#ifndef WIQ_DB_INFO_H
#define WIQ_DB_INFO_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "DBItem.h"
#include "DBTransportData.h"
#include "IDataBase.h"
#include "OSS.h"

class CDBInfo {
 public:
  CDBInfo(uint32_t nIndex, OSS_MUTEX_T* pDataMutex);
  virtual ~CDBInfo();
  CDBInfo(const CDBInfo&) = delete;
  CDBInfo& operator=(const CDBInfo&) = delete;

  uint32_t GetIndex() const { return m_Index; }
  uint16_t GetDataType() const { return m_DataType; }

  // Stores or refreshes the item of pItem's source and announces the change.
  // freshIdentity: a new source's stored copy and *pItem take an identity
  // from pNewGUID; otherwise the copy keeps *pItem's identity.
  // *pEffectivePersist receives the source's persistence flag for this
  // change (0 when nothing changed).
  WIQRESULT SetItem(CDBItem* pItem, uint32_t nNowMs, int32_t nPersist, uint8_t bFreshIdentity,
                    void (*pNewGUID)(WiqGUID&), int32_t* pEffectivePersist);
  WIQRESULT SetPreferredItem(CDBItem* pItem, uint32_t nNowMs);
  WIQRESULT DeletePreferredItem();
  void RefreshPreferredItem();
  WIQRESULT GetItem(CDBItem* pOut);
  WIQRESULT GetSourceItem(const CDBTransportData& source, CDBItem* pOut);
  WIQRESULT GetAllItems(CDBItem* pItems, uint16_t* pCount);
  // The removals below add to *pPersistentGone (when given) the identity of
  // every removed item whose source is persistent, whose record is then
  // superseded.
  WIQRESULT RemoveSourceItem(const CDBTransportData& source,
                             std::vector<WiqGUID>* pPersistentGone = nullptr);
  // Removes every item whose lifetime has run out at nNowMs, announcing each.
  // nNowMs is read with the data mutex held; an item delivered again while
  // the removals are announced is kept.
  void ExpireItems(uint32_t nNowMs, std::vector<WiqGUID>* pPersistentGone = nullptr);

  // For arbiters.
  WIQRESULT SelectPreferred(const CDBTransportData* pCandidate, const CDBTransportData* pChanged);
  uint32_t GetItemCount() const { return (uint32_t)m_Items.size(); }
  CDBItem* GetFirstItem();
  CDBItem* GetNextItem();
  IDBArbiter* GetArbiter() const { return m_pArbiter; }

  // Listener sets.
  WIQRESULT AddSourceListener(IDBCallback* pCallback);
  WIQRESULT RemoveSourceListener(IDBCallback* pCallback);
  WIQRESULT AddValueListener(IDBCallback* pCallback);
  WIQRESULT RemoveValueListener(IDBCallback* pCallback);

  void SetArbiter(IDBArbiter* pArbiter, uint8_t bReportRefresh);
  void SetDefaultItem(std::unique_ptr<CDBItem> pItem);

 private:
  WIQRESULT AcceptItemType(const CDBItem* pItem);
  void NotePersistentGone(const CDBItem& item, std::vector<WiqGUID>* pPersistentGone);
  typedef std::map<CDBTransportData, std::unique_ptr<CDBItem>> ITEM_MAP;

  void NotifyItemsChanged(int32_t nStatus, const CDBItem* pItem, const CDBTransportData* pChanged);
  void NotifyValueListeners();
  // Drops the preferred item when it is the one about to be removed.
  void ForgetPreferred(const CDBItem* pRemoved);
  void Lock() { OSS_LockMutex(m_pDataMutex); }
  void Unlock() { OSS_UnlockMutex(m_pDataMutex); }

  std::set<IDBCallback*> m_SourceListeners;
  std::set<IDBCallback*> m_ValueListeners;
  IDBArbiter* m_pArbiter = nullptr;
  ITEM_MAP m_Items;
  std::map<CDBTransportData, int32_t> m_PersistFlags;
  CDBTransportData m_PreferredTransport;
  uint32_t m_Index;
  uint8_t m_bPending = 0;
  CDBItem* m_pPreferred = nullptr;
  int32_t m_PreferredChangeStatus = 0;
  std::unique_ptr<CDBItem> m_pDefaultItem;
  OSS_MUTEX_T* m_pDataMutex;
  uint16_t m_DataType = 0;
  ITEM_MAP::iterator m_Cursor;
  uint8_t m_bReportRefresh = 0;
};

#endif
