// The item lists of the local waypoint store, one per kind of item:
// CWPItemList (waypoints), CRouteItemList (routes), CGroupItemList (groups),
// all derived from CItemList. A list owns its stored items in identity order,
// holds each item's check-out lock, enforces its capacity, keeps its
// maintained views current on every change, posts each change through the
// store (delivered later on the store's change task), and answers sorted
// queries with a page of identities cut from one of its views.
//
// The waypoint and route lists also keep temporary items outside the list
// (temporary waypoints, one temporary route): they can be read and added to
// query results, but are never counted, sorted, limited, locked, deleted
// through the list or written back, and they survive ClearList.
//
// Threads: no lock of its own. Every operation runs under the store's list
// lock, except NotifyItemChange and NotifyListEvent, which run on the store's
// change task under the store's callback lock and touch only the listeners.
#ifndef WIQ_ITEM_LIST_H
#define WIQ_ITEM_LIST_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "CallbackList.h"
#include "IWaypointItemChange.h"
#include "LocalWaypointItem.h"
#include "SortedItems.h"

class CGUIDList;
class CLocalWaypointSource;
class CWaypointSortParameters;

// List kinds; each posted change carries the kind of its list.
enum LIST_KIND_T : int32_t {
  LIST_KIND_WAYPOINTS = 0,
  LIST_KIND_ROUTES = 1,
  LIST_KIND_GROUPS = 2,
};

class CItemList {
 public:
  typedef std::map<WiqGUID, std::unique_ptr<CLocalWaypointItem>> ITEM_MAP_T;

  CItemList(uint32_t nCapacity, int32_t nListKind, CLocalWaypointSource* pSource);
  virtual ~CItemList();
  CItemList(const CItemList&) = delete;
  CItemList& operator=(const CItemList&) = delete;

  // A copy of the stored item (OnGet first); E_WIQ_ITEM_NOT_FOUND. A
  // checked-out item can still be read.
  virtual WIQRESULT GetItem(const WiqGUID& guid, CWaypointItem* pOut);
  // Check-out: E_WIQ_ITEM_NOT_FOUND, E_WIQ_ITEM_CHECKED_OUT; locks under nKey,
  // OnGet, copies into pOut.
  WIQRESULT LockItem(const WiqGUID& guid, CWaypointItem* pOut, uint32_t nKey);
  // Check-in: E_WIQ_ITEM_NOT_FOUND, the key test's code, or the new object's
  // OnModify code (the stored item then stays, still checked out). On success
  // the new, unlocked object replaces the stored one; ITEM_MODIFIED.
  WIQRESULT UpdateItem(const CWaypointItem& item, uint32_t nKey);
  // E_WIQ_ITEM_NOT_FOUND, E_WIQ_ITEM_NOT_CHECKED_OUT; any caller may unlock.
  // ITEM_UNLOCKED.
  WIQRESULT UnlockItem(const WiqGUID& guid);
  // E_WIQ_LIST_FULL (capacity, plus one when bOverCapacity, tested first),
  // E_WIQ_ITEM_EXISTS, or the new object's OnAdd code. ITEM_ADDED.
  WIQRESULT AddItem(const CWaypointItem& item, bool bOverCapacity);
  // E_WIQ_ITEM_NOT_FOUND, E_WIQ_ITEM_CHECKED_OUT, or the item's OnDelete
  // code. ITEM_DELETED.
  WIQRESULT DeleteItem(const WiqGUID& guid);
  // Whether DeleteItem would succeed now; changes nothing.
  WIQRESULT CanDeleteItem(const WiqGUID& guid);
  // E_WIQ_ITEM_NOT_FOUND, E_WIQ_ITEM_CHECKED_OUT; else ITEM_MODIFIED is
  // posted and nothing else changes.
  WIQRESULT TouchItem(const WiqGUID& guid);
  // The smallest identity whose name equals pName without regard to case
  // ('A'-'Z' folded); E_WIQ_ITEM_NOT_FOUND. Logarithmic.
  WIQRESULT FindByName(const char* pName, WiqGUID* pOut) const;
  // The smallest identity other than own with that name; E_WIQ_ITEM_NOT_FOUND.
  WIQRESULT FindOtherByName(const char* pName, const WiqGUID& own, WiqGUID* pOut) const;

  uint32_t GetCount() const { return (uint32_t)m_Items.size(); }
  uint32_t GetCapacity() const { return m_nCapacity; }
  bool Contains(const WiqGUID& guid) const { return m_Index.count(guid) != 0; }
  // The stored object, or null; for the store's own checks.
  CLocalWaypointItem* Find(const WiqGUID& guid) const;
  const ITEM_MAP_T& GetItems() const { return m_Items; }

  // Batch nesting: only the outermost pair posts LIST_BEGIN_UPDATE and
  // LIST_END_UPDATE. EndUpdate without an open batch does nothing.
  void BeginUpdate();
  void EndUpdate();
  // Closes every open batch at once (LIST_END_UPDATE when one was open).
  void CloseAllUpdates();
  int32_t GetUpdateNesting() const { return m_nUpdateNesting; }

  // The list owns its views; a key already registered keeps its first view.
  WIQRESULT AddMaintainedView(int32_t nSortKey, ISortedItems* pView);
  WIQRESULT AddOnDemandView(int32_t nSortKey, ISortedItems* pView);

  WIQRESULT RegisterCallback(IWaypointItemChange* pCallback);
  WIQRESULT UnregisterCallback(IWaypointItemChange* pCallback);
  size_t GetCallbackCount() { return m_Callbacks.GetCount(); }
  // On the store's change task only.
  void NotifyItemChange(const WiqGUID& guid, int32_t nChange);
  void NotifyListEvent(int32_t nEvent);

  // Empties pOut, then one page of the view under the parameters' sort key:
  // S_WIQ_OK (also for an empty list, whatever the key), E_WIQ_NO_SUCH_SORT,
  // E_WIQ_INVALIDARG for a page mode other than 0, 1 and 2.
  virtual WIQRESULT GetSortedGUIDList(CWaypointSortParameters* pParameters, CGUIDList* pOut);
  virtual WIQRESULT FillPage(ISortedItems* pView, CWaypointSortParameters* pParameters,
                             CGUIDList* pOut);
  virtual WIQRESULT RebuildAndFill(ISortedItems* pView, CWaypointSortParameters* pParameters,
                                   CGUIDList* pOut);

  // Destroys every stored item and clears every view (a maintained view is
  // filled again at its next query); posts nothing. Listeners, batch nesting
  // and temporary items stay.
  void ClearList();

 protected:
  virtual std::unique_ptr<CLocalWaypointItem> CreateItem(const CWaypointItem& item) = 0;
  void AddToViews(const WiqGUID& guid, CWaypointItem* pItem);
  void RemoveFromViews(const WiqGUID& guid, CWaypointItem* pItem);
  // Removes the stored item from its views, lets fChange alter it, and adds
  // it back, so that the views stay ordered by current values.
  template <class F>
  void ChangeInPlace(CLocalWaypointItem* pItem, F fChange);
  // The page walk shared by every list: pFilter (may be null) passes the
  // entries that go into the page.
  WIQRESULT WalkPage(ISortedItems* pView, CWaypointSortParameters* pParameters, CGUIDList* pOut,
                     bool (*pMatch)(const CWaypointItem*, const void*), const void* pContext);
  void Post(const WiqGUID& guid, int32_t nChange);

  ITEM_MAP_T m_Items;
  // The stored objects by identity again, hashed: the hooks and the archives
  // look items up by identity many times per change, and a hash look-up
  // costs a fraction of a walk down the ordered map. Kept equal to m_Items.
  struct GUID_HASH_T {
    size_t operator()(const WiqGUID& g) const {
      const uint64_t v =
          ((uint64_t)g.w0 << 48) | ((uint64_t)g.w1 << 32) | ((uint64_t)g.w2 << 16) | (uint64_t)g.w3;
      return (size_t)((v ^ (v >> 29)) * 0xbf58476d1ce4e5b9ull);
    }
  };
  std::unordered_map<WiqGUID, CLocalWaypointItem*, GUID_HASH_T> m_Index;
  CLocalWaypointSource* m_pSource;
  int32_t m_nListKind;

 private:
  void IndexName(const CWaypointItem* pItem);
  void UnindexName(const CWaypointItem* pItem);

  TCallbackList<IWaypointItemChange*> m_Callbacks;
  // The change task's snapshot of the listeners, kept while the set's
  // version stays, so that a delivery costs no allocation and no lock of
  // the set.
  template <class F>
  void ForEachListener(F fCall);
  std::vector<IWaypointItemChange*> m_Snapshot;
  uint64_t m_nSnapshotVersion = 0;
  bool m_bDelivering = false;
  // A maintained view is filled from the stored items the first time a
  // query asks for it and kept current from then on: the conversions page
  // one view only, and every add need not pay for all of them.
  struct MAINTAINED_VIEW_T {
    std::unique_ptr<ISortedItems> pView;
    bool bInUse = false;
  };
  std::map<int32_t, MAINTAINED_VIEW_T> m_MaintainedViews;
  std::map<int32_t, std::unique_ptr<ISortedItems>> m_OnDemandViews;
  // Folded names ('A'-'Z' to 'a'-'z') with the identities that hold them in
  // ascending order (one, as a rule), for name look-ups in constant time.
  struct FOLDED_NAME_T {
    char text[CWaypointItem::MAX_NAME_LENGTH + 1];
    bool operator==(const FOLDED_NAME_T& o) const;
  };
  struct FOLDED_NAME_HASH_T {
    size_t operator()(const FOLDED_NAME_T& name) const;
  };
  static FOLDED_NAME_T FoldedName(const char* pName);
  // The holders of one name, ascending: the smallest in place (a name has
  // one holder as a rule, which then costs no allocation), the others after.
  struct NAME_HOLDERS_T {
    WiqGUID first;
    std::vector<WiqGUID> rest;
  };
  std::unordered_map<FOLDED_NAME_T, NAME_HOLDERS_T, FOLDED_NAME_HASH_T> m_NameIndex;
  uint32_t m_nCapacity;
  int32_t m_nUpdateNesting = 0;
};

template <class F>
void CItemList::ChangeInPlace(CLocalWaypointItem* pItem, F fChange) {
  CWaypointItem* pPart = pItem->GetWaypointItem();
  const WiqGUID guid = pPart->GetGUID();
  RemoveFromViews(guid, pPart);
  UnindexName(pPart);
  fChange(pItem);
  IndexName(pPart);
  AddToViews(guid, pPart);
}

class CWPItemList : public CItemList {
 public:
  explicit CWPItemList(CLocalWaypointSource* pSource);
  ~CWPItemList() override;

  // Falls back to the temporary waypoints.
  WIQRESULT GetItem(const WiqGUID& guid, CWaypointItem* pOut) override;
  // What GetItem would copy, in place: the stored waypoint, else the
  // temporary one, else null.
  const CWaypoint* FindWaypoint(const WiqGUID& guid) const;
  // Appends the matching temporary waypoints when the parameters ask for
  // temporary items.
  WIQRESULT GetSortedGUIDList(CWaypointSortParameters* pParameters, CGUIDList* pOut) override;
  // The parameters' filter applies.
  WIQRESULT FillPage(ISortedItems* pView, CWaypointSortParameters* pParameters,
                     CGUIDList* pOut) override;
  // Refills the on-demand view with the matching waypoints, then pages it.
  WIQRESULT RebuildAndFill(ISortedItems* pView, CWaypointSortParameters* pParameters,
                           CGUIDList* pOut) override;
  WIQRESULT FillFilteredPage(ISortedItems* pView, CWaypointSortParameters* pParameters,
                             CGUIDList* pOut, bool bApplyFilter);

  void ClearTemporaryWaypoints();
  void AddTemporaryWaypoint(const CWaypoint& waypoint);
  void SetTemporaryWaypoint(CWaypoint& waypoint, WiqGUID* pOut);
  uint32_t GetTemporaryCount() const { return (uint32_t)m_Temporary.size(); }

 protected:
  std::unique_ptr<CLocalWaypointItem> CreateItem(const CWaypointItem& item) override;

 private:
  std::map<WiqGUID, std::unique_ptr<CWaypoint>> m_Temporary;
};

class CRouteItemList : public CItemList {
 public:
  explicit CRouteItemList(CLocalWaypointSource* pSource);
  ~CRouteItemList() override;

  // Falls back to the temporary route.
  WIQRESULT GetItem(const WiqGUID& guid, CWaypointItem* pOut) override;
  WIQRESULT GetSortedGUIDList(CWaypointSortParameters* pParameters, CGUIDList* pOut) override;

  // Clears the stored route's active flag in place (views re-sorted);
  // nothing is posted.
  void ClearActiveFlag(const WiqGUID& guid);

  void SetTemporaryRoute(const CWaypointRoute& route);
  void ClearTemporaryRoute();
  bool HasTemporaryRoute() const { return m_pTemporary != nullptr; }

 protected:
  std::unique_ptr<CLocalWaypointItem> CreateItem(const CWaypointItem& item) override;

 private:
  std::unique_ptr<CLocalWaypointRoute> m_pTemporary;
};

class CGroupItemList : public CItemList {
 public:
  explicit CGroupItemList(CLocalWaypointSource* pSource);
  ~CGroupItemList() override;

 protected:
  std::unique_ptr<CLocalWaypointItem> CreateItem(const CWaypointItem& item) override;
};

#endif
