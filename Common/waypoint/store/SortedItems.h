// Sorted views of the local waypoint store: ordered sets of entries, one per
// stored item, each holding the item's identity and a pointer to the stored
// item's CWaypointItem part (never owned). The item lists walk a view with
// its cursor to cut a page out of it.
//
// Two kinds of view:
// - maintained views (TSortedItems of a name-, symbol-, date-, comment-,
//   depth- or route-ordered entry) are kept current by the item list on every
//   add, check-in and delete; their entries compare by reading the items, so
//   an item's values never change while it is in a view (the list removes
//   the old item before destroying it and adds the new one afterwards);
// - on-demand views (by range from the own position, by range from a given
//   position, by group) are emptied and refilled at each query; their
//   entries carry the values they sort by, computed when they are added.
//
// Every order is a strict weak ordering and, with the identity as the last
// tie-break, a total order, so that the ordered sets are well defined.
//
// Threads: no lock of its own; every operation runs under the store's list
// lock. The cursor is the view's single iteration state.
#ifndef WIQ_SORTED_ITEMS_H
#define WIQ_SORTED_ITEMS_H

#include <cstdint>
#include <iterator>
#include <set>

#include "InstrumentDataItems.h"
#include "WaypointResult.h"
#include "WiqGUID.h"
#include "WiqResult.h"

class CLocalWaypointSource;

// Longest name a key holds (CWaypointItem::MAX_NAME_LENGTH).
constexpr uint32_t NAME_KEY_MAX_LENGTH = 16;
class CWaypointItem;
class CWaypointSortParameters;

class ISortedItems {
 public:
  virtual ~ISortedItems() = default;
  // Inserts the entry of the item; an entry equal to one present is not
  // inserted.
  virtual void Add(const WiqGUID& guid, CWaypointItem* pItem) = 0;
  // Erases the entry of the item, if present.
  virtual void Remove(const WiqGUID& guid, CWaypointItem* pItem) = 0;
  // The item's stored object pOld is being replaced by pNew (a check-in):
  // the entry moves to pNew's place, or, when pNew sorts where pOld did,
  // keeps its place and only points to pNew. pOld is still alive.
  virtual void Replace(const WiqGUID& guid, CWaypointItem* pOld, CWaypointItem* pNew) = 0;
  // Erases every entry (the range views latch their reference here).
  virtual void Clear(const CWaypointSortParameters* pParameters) = 0;
  virtual int GetCount() const = 0;
  // Cursor on the item's entry: S_WIQ_OK; E_WIQ_ITEM_NOT_FOUND with the
  // cursor at the end.
  virtual WIQRESULT Find(const WiqGUID& guid, CWaypointItem* pItem) = 0;
  // One entry back: E_WIQ_ITEM_NOT_FOUND on the first entry (cursor stays).
  // From the end the step reaches the last entry.
  virtual WIQRESULT GetPrevious(WiqGUID* pGUID, CWaypointItem** ppItem) = 0;
  // One entry on: E_WIQ_INDEX_OUT_OF_RANGE past the last entry.
  virtual WIQRESULT GetNext(WiqGUID* pGUID, CWaypointItem** ppItem) = 0;
  // Cursor on the first (last) entry; E_WIQ_ITEM_NOT_FOUND on an empty view.
  virtual WIQRESULT GetFirst(WiqGUID* pGUID, CWaypointItem** ppItem) = 0;
  virtual WIQRESULT GetLast(WiqGUID* pGUID, CWaypointItem** ppItem) = 0;
};

// ------------------------------------------------------------------ entries

class CSortedItemEntry {
 public:
  CSortedItemEntry(const WiqGUID& guid, CWaypointItem* pItem) : m_GUID(guid), m_pItem(pItem) {}
  virtual ~CSortedItemEntry() = default;
  CSortedItemEntry(const CSortedItemEntry&) = default;
  CSortedItemEntry& operator=(const CSortedItemEntry&) = default;
  bool operator==(const CSortedItemEntry& other) const { return m_GUID == other.m_GUID; }
  // Whether two entries of one item sort alike (so an entry may keep its
  // place when its item is replaced); false unless an entry type knows.
  static bool SameOrder(const CSortedItemEntry& a, const CSortedItemEntry& b) {
    (void)a;
    (void)b;
    return false;
  }

  WiqGUID m_GUID;
  // Not part of the order itself: a view may point an entry at the new
  // object of its item when that sorts alike.
  mutable CWaypointItem* m_pItem;
};

// The sort key of a name: its folded prefix (the text before the last digit
// run, or the whole name) and the run's value.
struct NAME_KEY_T {
  char text[NAME_KEY_MAX_LENGTH + 1];
  uint8_t nLength;
  bool bNumber;
  uint32_t nNumber;
};

// Name order. Each name is split at its last run of decimal digits into the
// text before it (the prefix, compared case-insensitively as unsigned bytes
// with 'A'-'Z' folded to 'a'-'z') and the run's value (modulo 2^32); what
// follows the run takes no part. A name without digits is its own prefix.
// Names compare by prefix; equal prefixes put a name without a number before
// one with a number and numbers in ascending order; what is still equal is
// ordered by identity. So "waypoint 1" < "Waypoint 2" < "Waypoint 10",
// "Mark" < "Mark1", and "Buoy"/"buoy" or "A7a"/"A7b" order by identity.
class CItemNameSortedEntry : public CSortedItemEntry {
 public:
  // The key is computed once here: an item's name never changes while its
  // entry is in a view.
  CItemNameSortedEntry(const WiqGUID& guid, CWaypointItem* pItem);
  // Negative when (a, guidA) comes first; never 0 for different identities.
  static int CompareItemNames(const char* pA, const WiqGUID& guidA, const char* pB,
                              const WiqGUID& guidB);
  // True when the name holds a digit: *pPrefixLength is the length of the
  // text before the last digit run and *pNumber the run's value modulo 2^32.
  static bool SplitTrailingNumber(const char* pName, uint32_t* pPrefixLength, uint32_t* pNumber);
  static void MakeNameKey(const char* pName, NAME_KEY_T* pOut);
  static int CompareNameKeys(const NAME_KEY_T& a, const WiqGUID& guidA, const NAME_KEY_T& b,
                             const WiqGUID& guidB);
  static bool Less(const CItemNameSortedEntry& a, const CItemNameSortedEntry& b);
  static bool SameOrder(const CItemNameSortedEntry& a, const CItemNameSortedEntry& b);

  NAME_KEY_T m_Key;
};

// Symbol ascending, then name order.
class CWaypointSymbolSortedEntry : public CItemNameSortedEntry {
 public:
  // The values are read once here (see CItemNameSortedEntry).
  CWaypointSymbolSortedEntry(const WiqGUID& guid, CWaypointItem* pItem);
  static bool Less(const CWaypointSymbolSortedEntry& a, const CWaypointSymbolSortedEntry& b);
  static bool SameOrder(const CWaypointSymbolSortedEntry& a, const CWaypointSymbolSortedEntry& b);

  uint8_t m_nSymbol;
};

// Newest first: date descending, then time descending, then name order.
class CWaypointDateSortedEntry : public CItemNameSortedEntry {
 public:
  // The values are read once here (see CItemNameSortedEntry).
  CWaypointDateSortedEntry(const WiqGUID& guid, CWaypointItem* pItem);
  static bool Less(const CWaypointDateSortedEntry& a, const CWaypointDateSortedEntry& b);
  static bool SameOrder(const CWaypointDateSortedEntry& a, const CWaypointDateSortedEntry& b);

  uint16_t m_nDate;
  uint32_t m_nTime;
};

// Comment ascending, folded as names are, then name order.
class CWaypointCommentSortedEntry : public CItemNameSortedEntry {
 public:
  // The values are read once here (see CItemNameSortedEntry).
  CWaypointCommentSortedEntry(const WiqGUID& guid, CWaypointItem* pItem);
  static bool Less(const CWaypointCommentSortedEntry& a, const CWaypointCommentSortedEntry& b);
  static bool SameOrder(const CWaypointCommentSortedEntry& a, const CWaypointCommentSortedEntry& b);

  char m_Comment[33];  // folded
  uint8_t m_nCommentLength;
};

// Depth ascending as unsigned 32-bit values (no depth, -1, comes last), then
// name order.
class CWaypointDepthSortedEntry : public CItemNameSortedEntry {
 public:
  // The values are read once here (see CItemNameSortedEntry).
  CWaypointDepthSortedEntry(const WiqGUID& guid, CWaypointItem* pItem);
  static bool Less(const CWaypointDepthSortedEntry& a, const CWaypointDepthSortedEntry& b);
  static bool SameOrder(const CWaypointDepthSortedEntry& a, const CWaypointDepthSortedEntry& b);

  uint32_t m_nDepth;  // unsigned: no depth (-1) comes last
};

// Active routes before inactive ones, then name order.
class CRouteNameSortedEntry : public CItemNameSortedEntry {
 public:
  // The values are read once here (see CItemNameSortedEntry).
  CRouteNameSortedEntry(const WiqGUID& guid, CWaypointItem* pItem);
  static bool Less(const CRouteNameSortedEntry& a, const CRouteNameSortedEntry& b);
  static bool SameOrder(const CRouteNameSortedEntry& a, const CRouteNameSortedEntry& b);

  bool m_bActive;
};

// Range in metres ascending, then identity.
class CWaypointRangeSortedEntry : public CSortedItemEntry {
 public:
  CWaypointRangeSortedEntry(const WiqGUID& guid, CWaypointItem* pItem, uint32_t nRange = 0)
      : CSortedItemEntry(guid, pItem), m_nRange(nRange) {}
  static bool Less(const CWaypointRangeSortedEntry& a, const CWaypointRangeSortedEntry& b);
  uint32_t m_nRange;
};

// Ungrouped waypoints first, by name order; then grouped ones by the name
// order of their groups' names (with the groups' identities), and within one
// group by name order.
class CWaypointByGroupSortedEntry : public CItemNameSortedEntry {
 public:
  CWaypointByGroupSortedEntry(const WiqGUID& guid, CWaypointItem* pItem)
      : CItemNameSortedEntry(guid, pItem) {
    MakeNameKey("", &m_GroupKey);
  }
  static bool Less(const CWaypointByGroupSortedEntry& a, const CWaypointByGroupSortedEntry& b);
  NAME_KEY_T m_GroupKey;
  WiqGUID m_GroupGUID;
  bool m_bUngrouped = true;
};

// -------------------------------------------------------------- the views

template <class E>
class TSortedItems : public ISortedItems {
 public:
  struct LESS_T {
    bool operator()(const E& a, const E& b) const { return E::Less(a, b); }
  };
  typedef std::set<E, LESS_T> SET_T;

  TSortedItems() : m_Cursor(m_Entries.end()) {}
  TSortedItems(const TSortedItems&) = delete;
  TSortedItems& operator=(const TSortedItems&) = delete;

  void Add(const WiqGUID& guid, CWaypointItem* pItem) override { Insert(E(guid, pItem)); }
  void Remove(const WiqGUID& guid, CWaypointItem* pItem) override {
    typename SET_T::iterator it = m_Entries.find(E(guid, pItem));
    if (it == m_Entries.end()) return;
    if (it == m_Cursor) m_Cursor = m_Entries.end();
    m_Entries.erase(it);
  }
  void Replace(const WiqGUID& guid, CWaypointItem* pOld, CWaypointItem* pNew) override {
    const E entry(guid, pNew);
    typename SET_T::iterator it = m_Entries.find(E(guid, pOld));
    if (it != m_Entries.end() && E::SameOrder(*it, entry)) {
      it->m_pItem = pNew;  // a check-in that changed nothing this view sorts by
      return;
    }
    if (it != m_Entries.end()) {
      if (it == m_Cursor) m_Cursor = m_Entries.end();
      m_Entries.erase(it);
    }
    Insert(entry);
  }
  void Clear(const CWaypointSortParameters* pParameters) override {
    (void)pParameters;
    m_Entries.clear();
    m_Cursor = m_Entries.end();
  }
  int GetCount() const override { return (int)m_Entries.size(); }
  WIQRESULT Find(const WiqGUID& guid, CWaypointItem* pItem) override {
    m_Cursor = m_Entries.find(E(guid, pItem));
    return m_Cursor == m_Entries.end() ? E_WIQ_ITEM_NOT_FOUND : S_WIQ_OK;
  }
  WIQRESULT GetPrevious(WiqGUID* pGUID, CWaypointItem** ppItem) override {
    if (m_Cursor == m_Entries.begin()) return E_WIQ_ITEM_NOT_FOUND;
    --m_Cursor;
    return Give(pGUID, ppItem);
  }
  WIQRESULT GetNext(WiqGUID* pGUID, CWaypointItem** ppItem) override {
    if (m_Cursor == m_Entries.end() || ++m_Cursor == m_Entries.end())
      return E_WIQ_INDEX_OUT_OF_RANGE;
    return Give(pGUID, ppItem);
  }
  WIQRESULT GetFirst(WiqGUID* pGUID, CWaypointItem** ppItem) override {
    m_Cursor = m_Entries.begin();
    if (m_Cursor == m_Entries.end()) return E_WIQ_ITEM_NOT_FOUND;
    return Give(pGUID, ppItem);
  }
  WIQRESULT GetLast(WiqGUID* pGUID, CWaypointItem** ppItem) override {
    if (m_Entries.empty()) return E_WIQ_ITEM_NOT_FOUND;
    m_Cursor = std::prev(m_Entries.end());
    return Give(pGUID, ppItem);
  }

 protected:
  void Insert(const E& entry) { m_Entries.insert(entry); }
  // Puts the cursor on the entry of that identity by walking the view, for
  // on-demand views whose order depends on values computed at insertion.
  WIQRESULT FindByIdentity(const WiqGUID& guid) {
    for (m_Cursor = m_Entries.begin(); m_Cursor != m_Entries.end(); ++m_Cursor)
      if (m_Cursor->m_GUID == guid) return S_WIQ_OK;
    return E_WIQ_ITEM_NOT_FOUND;
  }

  SET_T m_Entries;
  typename SET_T::iterator m_Cursor;

 private:
  WIQRESULT Give(WiqGUID* pGUID, CWaypointItem** ppItem) const {
    if (pGUID != nullptr) *pGUID = m_Cursor->m_GUID;
    if (ppItem != nullptr) *ppItem = m_Cursor->m_pItem;
    return S_WIQ_OK;
  }
};

// By great-circle range from the own position (the store's cached position
// from the data base), latched at each Clear; latitude 0, longitude 0 while
// no own position is known. Entries are found by identity.
class CWaypointRangeSortedItems : public TSortedItems<CWaypointRangeSortedEntry> {
 public:
  explicit CWaypointRangeSortedItems(CLocalWaypointSource* pSource) : m_pSource(pSource) {}
  void Add(const WiqGUID& guid, CWaypointItem* pItem) override;
  void Clear(const CWaypointSortParameters* pParameters) override;
  WIQRESULT Find(const WiqGUID& guid, CWaypointItem* pItem) override;

 protected:
  INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T m_Reference = {0, 0};

 private:
  CLocalWaypointSource* m_pSource;
};

// By great-circle range from the position the sort parameters carry
// (CWaypointSortParameters::GetReferencePosition, a Mercator pair); parameters
// without one leave latitude 0, longitude 0 as the reference.
class CWaypointRangeFromOtherSortedItems : public CWaypointRangeSortedItems {
 public:
  CWaypointRangeFromOtherSortedItems() : CWaypointRangeSortedItems(nullptr) {}
  void Clear(const CWaypointSortParameters* pParameters) override;
};

// By group (see CWaypointByGroupSortedEntry); reads each waypoint's group
// from the store's group list as it is added. Entries are found by identity.
class CWaypointByGroupSortedItems : public TSortedItems<CWaypointByGroupSortedEntry> {
 public:
  explicit CWaypointByGroupSortedItems(CLocalWaypointSource* pSource) : m_pSource(pSource) {}
  void Add(const WiqGUID& guid, CWaypointItem* pItem) override;
  WIQRESULT Find(const WiqGUID& guid, CWaypointItem* pItem) override;

 private:
  CLocalWaypointSource* m_pSource;
};

#endif
