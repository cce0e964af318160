// CGUIDList: an ordered list of identities (duplicates allowed) with a cursor
// of its own; the result of every list query of the system. Callers walk it
// with GetFirst/GetNext or GetLast/GetPrevious, which copy the identity at the
// cursor out and report the end with E_WIQ_FAIL:
//
//   WiqGUID g;
//   for (WIQRESULT r = list.GetFirst(&g); r == S_WIQ_OK; r = list.GetNext(&g)) { ... }
//
// The cursor is set by GetFirst, GetLast, Find and FindIndex and stays valid
// while identities are only added. Clear, Remove, the removals by count,
// SortUnique and Deserialize unset it: GetNext and GetPrevious then fail until
// it is set again. Once GetNext has reported the end, GetNext and GetPrevious
// keep failing until the cursor is set again; GetPrevious at the first
// identity fails and leaves the cursor there.
//
// The list has no lock; it belongs to one task at a time.
//
// A list can be written as a record of type FLOB_TYPE_GUID_LIST (IFlobStorageSystem.h) under its
// own identity: u32 count, then each identity in its 8-byte stored form.
#ifndef WIQ_GUIDLIST_H
#define WIQ_GUIDLIST_H

#include <cstdint>
#include <iterator>
#include <list>

#include "WiqGUID.h"
#include "WiqResult.h"

class ISerialize;

class CGUIDList {
 public:
  CGUIDList();
  CGUIDList(const CGUIDList& other);
  CGUIDList& operator=(const CGUIDList& other);
  virtual ~CGUIDList();

  void AddHead(const WiqGUID& guid);
  void AddTail(const WiqGUID& guid);
  // Inserts copies of all of pOther's identities, in pOther's order, before
  // the first identity. pOther may be this list.
  void AddListToFront(const CGUIDList* pOther);
  // Remove the first / last n identities; n larger than the count is a
  // caller error (asserted) and removes everything.
  void RemoveFromFront(uint32_t n);
  void RemoveFromBack(uint32_t n);
  // Removes the first identity equal to guid; E_WIQ_FAIL when there is none.
  WIQRESULT Remove(const WiqGUID& guid);
  // Sorts ascending by WiqGUID::operator< and keeps each identity once.
  void SortUnique();
  uint32_t GetCount() const;
  // Removes every identity; the list's own identity stays.
  void Clear();

  WIQRESULT GetFirst(WiqGUID* pOut);
  WIQRESULT GetLast(WiqGUID* pOut);
  WIQRESULT GetNext(WiqGUID* pOut);
  WIQRESULT GetPrevious(WiqGUID* pOut);
  // Position (from 0) of the first identity equal to guid, with the cursor
  // moved there; E_WIQ_FAIL with *pIndex = count and the cursor unchanged
  // when there is none. pIndex may be null.
  WIQRESULT FindIndex(const WiqGUID& guid, int* pIndex);
  WIQRESULT Find(const WiqGUID& guid);
  // True when guid is in the list; the cursor is not moved.
  bool Contains(const WiqGUID& guid) const;

  void SetId(const WiqGUID& guid);
  WiqGUID GetId() const;

  // Writes the list as one record under its own identity. Returns S_WIQ_OK,
  // or the first failure of the serializer (the record is then not stored).
  WIQRESULT Serialize(ISerialize* pSerialize) const;
  // Replaces the identities with those of the record read last. A record that
  // holds fewer identities than its count says is refused: the list is left
  // empty and E_WIQ_FAIL returned.
  WIQRESULT Deserialize(ISerialize* pSerialize);

 private:
  typedef std::list<WiqGUID> GUID_SEQUENCE_T;
  enum CURSOR_STATE { CURSOR_UNSET, CURSOR_AT, CURSOR_PAST_END };

  void UnsetCursor();

  WiqGUID m_Id;
  GUID_SEQUENCE_T m_Guids;
  GUID_SEQUENCE_T::iterator m_Cursor;
  CURSOR_STATE m_CursorState;
};

#endif
