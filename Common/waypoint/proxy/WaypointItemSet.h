// CWaypointItemSet: a client-side window onto one sorted, filtered view of a
// waypoint source. It fetches a page of identities in view order (up to page
// count + 1), keeps a current item and a window of rows around it (row 0 is
// the top row), hands out the items of the window from a cache, and keeps
// all of this current when the source reports changes (IWaypointItemChange).
// Its client learns through IWaypointItemSetCallback when the window's content
// changed, when the window moved by one row and when ranges changed.
//
// The derived class says what is fetched (FetchGUIDList, FetchItem,
// CreateItem); CWaypointSet (WaypointSet.h) is the waypoint form.
//
// Protocol: a set is built inactive; nothing is fetched until Refresh or
// SetCurrent. Every successful fetch makes the set stale: the client's next
// GetFirst flushes the cache and starts a fresh pass, and GetNext refuses to
// go on (E_WIQ_FAIL) while the set is stale. A bounded set hands out at most
// window-size items per pass (GetFirst and window size - 1 GetNext); an
// unbounded one walks to the end of the page and always starts at the first
// entry. Items handed out stay valid until that flush or the set's
// destruction. Item changes are followed once the set is active and outside
// the source's change batches (the batch's end re-fetches once); list events
// are followed always.
//
// Re-anchoring after a fetch keeps the current item and its row where the
// list allows: near the ends of the list the row moves so that the window
// stays filled; when the current item is gone, the top moves one entry up
// and the current item is the entry at the same row below it (or the last
// entry); when both are gone the window starts again at the first entry.
//
// Threads and locks: every operation takes the set's recursive mutex, so the
// change calls (on the source's notification task) and the client's calls
// (on its own thread) never see each other half done; MoveNext and
// MovePrevious are safe against a re-fetch. A code-0 callback is called with
// the mutex held, so it may call back into the set (GetChange, GetFirst, ...).
// Codes 1 and 2 are called after the mutex is released; code 3 comes from
// the thread that changed the own position (CWaypointSet), with the data
// base's data lock held, so its callback should only note that ranges
// changed. Because a code-0 callback may run on the source's notification
// task inside the proxy's relay, a callback must not build or destroy sets
// nor register or unregister listeners with the proxy. The callback object
// must outlive the set (or the set's callback be cleared first; for a
// CWaypointSet that the proxy hands positions, the set destroyed first), and
// the set must not be destroyed from its own callback.
#ifndef WIQ_WAYPOINT_ITEM_SET_H
#define WIQ_WAYPOINT_ITEM_SET_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "GUIDList.h"
#include "IWaypointItemChange.h"
#include "OSS.h"
#include "WaypointItem.h"
#include "WaypointSortParameters.h"

class CWaypointFilter;

// Codes of IWaypointItemSetCallback::OnSetChanged.
enum WAYPOINT_SET_CHANGE_T : int {
  // The window's content changed: the list was fetched again or emptied, or
  // the current item wrapped from one end to the other. GetChange tells,
  // during this call, what changed.
  SET_CHANGED_CONTENT = 0,
  SET_MOVED_DOWN = 1,         // the window moved one row down
  SET_MOVED_UP = 2,           // the window moved one row up
  SET_REFERENCE_CHANGED = 3,  // ranges and bearings changed (CWaypointSet)
};

class IWaypointItemSetCallback {
 public:
  virtual ~IWaypointItemSetCallback() = default;
  virtual void OnSetChanged(int nCode) = 0;
};

class CWaypointItemSet : public IWaypointItemChange {
 public:
  // Inactive, empty; the sort parameters get the sort key and own pFilter
  // (null allowed). A window size below 1 is taken as 1; a page count below
  // 0 as 0.
  CWaypointItemSet(int32_t nSortKey, int nWindowSize, bool bUnbounded, int nPageCount,
                   CWaypointFilter* pFilter);
  ~CWaypointItemSet() override;
  CWaypointItemSet(const CWaypointItemSet&) = delete;
  CWaypointItemSet& operator=(const CWaypointItemSet&) = delete;

  // IWaypointItemChange: following the source.
  void OnItemChanged(const WiqGUID& item, int32_t nChange) override;
  void OnListEvent(int32_t nEvent) override;

  // The callback (null clears it); S_WIQ_OK. Both wait for a code-0
  // notification running on another thread; a code-3 notification (from the
  // data base's thread, CWaypointSet) is not waited for.
  WIQRESULT SetCallback(IWaypointItemSetCallback* pCallback);
  WIQRESULT ClearCallback();

  // Activates the set and fetches; on success the window starts at the first
  // entry (row 0) and code 0 is notified as a list change. The fetch result;
  // a failed fetch changes nothing.
  WIQRESULT Refresh();
  // Like Refresh, but the current item becomes the given one, at the given
  // row when it is below the window size (else row 0), and the window is
  // re-anchored around it.
  WIQRESULT SetCurrent(const WiqGUID& item, uint32_t nRow);
  // The sort parameters take the filter (the previous one is deleted), then
  // Refresh.
  WIQRESULT SetFilter(CWaypointFilter* pFilter);

  // The first item of a pass (the top row's); flushes the cache when stale.
  // E_WIQ_ITEM_NOT_FOUND when the list is empty or the item cannot be had.
  WIQRESULT GetFirst(CWaypointItem** ppOut);
  // The next item of the pass; E_WIQ_FAIL when stale, past the window (a
  // bounded set) or past the end of the list; E_WIQ_ITEM_NOT_FOUND when the
  // item cannot be had.
  WIQRESULT GetNext(CWaypointItem** ppOut);
  // The cached item (fetched and cached on a miss), or null when it cannot be
  // had. Valid until the next flush or the set's destruction.
  CWaypointItem* GetItem(const WiqGUID& guid);
  // E_WIQ_FAIL when the list is empty.
  WIQRESULT GetCurrentGUID(WiqGUID* pOut);
  // E_WIQ_ITEM_NOT_FOUND when it cannot be had.
  WIQRESULT GetCurrentItem(CWaypointItem** ppOut);

  // One entry on (back). Past the bottom (top) row the window moves one row
  // with code 1 (2). Past the last (first) entry the current item wraps to
  // the first (last) with code 0 as a list change, and E_WIQ_FAIL is
  // returned, as the step found no further entry. E_WIQ_FAIL also when the
  // current item is not in the list (an empty set).
  WIQRESULT MoveNext();
  WIQRESULT MovePrevious();

  uint32_t GetRow();
  // Entries in the list.
  uint32_t GetCount();
  // Position of the top entry in the list, as found by the last GetFirst.
  int GetTopIndex();

  // Only during a code-0 notification: whether the whole list changed and,
  // for an item change, the item and its change code (ITEM_ADDED etc.);
  // S_WIQ_OK. E_WIQ_FAIL at any other time. Outputs may be null.
  WIQRESULT GetChange(bool* pListChanged, WiqGUID* pItem, int* pCode);

 protected:
  // Fill pOut with the page the parameters ask for.
  virtual WIQRESULT FetchGUIDList(CWaypointSortParameters* pParameters, CGUIDList* pOut) = 0;
  // Copy the stored item into pItem (made by CreateItem).
  virtual WIQRESULT FetchItem(const WiqGUID& guid, CWaypointItem* pItem) = 0;
  // A new, empty item of the set's kind.
  virtual CWaypointItem* CreateItem() = 0;

  // Sends a code other than 0 to the callback (no lock held by the set).
  void NotifyCode(int nCode);

  CWaypointSortParameters m_SortParameters;
  OSS_MUTEX_T m_Mutex;

 private:
  // Fetches into the list; on success the set is stale. m_Mutex held.
  WIQRESULT Fetch();
  void Reanchor();
  void ResetToFirst();
  // Index of guid in the list, or -1.
  int IndexOf(const WiqGUID& guid) const;
  // Code 0 with the change recorded for GetChange; m_Mutex held.
  void NotifyContent(bool bListChanged, const WiqGUID& item, int nCode);

  typedef std::map<WiqGUID, std::unique_ptr<CWaypointItem>> CACHE_T;
  CACHE_T m_Cache;
  std::atomic<IWaypointItemSetCallback*> m_pCallback{nullptr};
  // The fetched page in view order, as a list and indexed.
  CGUIDList m_List;
  std::vector<WiqGUID> m_Entries;
  int m_nPageCount;
  bool m_bUnbounded;
  uint32_t m_nWindowSize;
  uint32_t m_nRow = 0;
  WiqGUID m_Top;
  WiqGUID m_Current;
  uint32_t m_nServed = 0;
  // Position of the pass in m_Entries; -1 before a GetFirst found its top.
  int m_nCursor = -1;
  bool m_bActivated = false;
  bool m_bBatchOpen = false;
  bool m_bStale = false;
  int m_nTopIndex = 0;
  bool m_bNotifying = false;
  bool m_bListChanged = false;
  WiqGUID m_ChangedItem;
  int m_nChangeCode = 0;
};

#endif
