// IDBCallback: listener of the instrument data base. A listener overrides
// only what it needs; both operations have empty default bodies. The item
// pointer is valid only during the call. Listeners are called with the data
// base's data lock held, on the thread that delivered the value, or on the
// data base's own task for expiries.
#ifndef WIQ_IDBCALLBACK_H
#define WIQ_IDBCALLBACK_H

#include <cstdint>

class CDBItem;
class CDBTransportData;

class IDBCallback {
 public:
  virtual ~IDBCallback() = default;
  // A source's own item of the index changed (status: DATABASE::DB_CHANGE_*).
  virtual void OnSourceDataItem(uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
                                const CDBTransportData* pSource) {
    (void)nIndex;
    (void)nStatus;
    (void)pItem;
    (void)pSource;
  }
  // The preferred value of the index changed; pItem is null when it is gone.
  virtual void OnDataItem(uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
                          const CDBTransportData* pSource) {
    (void)nIndex;
    (void)nStatus;
    (void)pItem;
    (void)pSource;
  }
};

#endif
