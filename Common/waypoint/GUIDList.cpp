#include "GUIDList.h"

#include "ByteOrder.h"
#include "IFlobStorageSystem.h"
#include "ISerialize.h"
#include "WiqAssert.h"

CGUIDList::CGUIDList() : m_Cursor(m_Guids.end()), m_CursorState(CURSOR_UNSET) {}

CGUIDList::CGUIDList(const CGUIDList& other)
    : m_Id(other.m_Id),
      m_Guids(other.m_Guids),
      m_Cursor(m_Guids.end()),
      m_CursorState(CURSOR_UNSET) {}

CGUIDList& CGUIDList::operator=(const CGUIDList& other) {
  if (this != &other) {
    m_Id = other.m_Id;
    m_Guids = other.m_Guids;
    UnsetCursor();
  }
  return *this;
}

CGUIDList::~CGUIDList() {}

void CGUIDList::UnsetCursor() {
  m_Cursor = m_Guids.end();
  m_CursorState = CURSOR_UNSET;
}

void CGUIDList::AddHead(const WiqGUID& guid) { m_Guids.push_front(guid); }

void CGUIDList::AddTail(const WiqGUID& guid) { m_Guids.push_back(guid); }

void CGUIDList::AddListToFront(const CGUIDList* pOther) {
  WIQ_ASSERT(pOther != nullptr);
  if (pOther == nullptr) return;
  // Copy first so that adding a list to itself doubles it instead of looping.
  GUID_SEQUENCE_T copy(pOther->m_Guids);
  m_Guids.splice(m_Guids.begin(), copy);
}

void CGUIDList::RemoveFromFront(uint32_t n) {
  WIQ_ASSERT(n <= m_Guids.size());
  for (uint32_t i = 0; i < n && !m_Guids.empty(); ++i) m_Guids.pop_front();
  UnsetCursor();
}

void CGUIDList::RemoveFromBack(uint32_t n) {
  WIQ_ASSERT(n <= m_Guids.size());
  for (uint32_t i = 0; i < n && !m_Guids.empty(); ++i) m_Guids.pop_back();
  UnsetCursor();
}

WIQRESULT CGUIDList::Remove(const WiqGUID& guid) {
  for (GUID_SEQUENCE_T::iterator it = m_Guids.begin(); it != m_Guids.end(); ++it) {
    if (*it == guid) {
      m_Guids.erase(it);
      UnsetCursor();
      return S_WIQ_OK;
    }
  }
  return E_WIQ_FAIL;
}

void CGUIDList::SortUnique() {
  m_Guids.sort();
  m_Guids.unique();
  UnsetCursor();
}

uint32_t CGUIDList::GetCount() const { return (uint32_t)m_Guids.size(); }

void CGUIDList::Clear() {
  m_Guids.clear();
  UnsetCursor();
}

WIQRESULT CGUIDList::GetFirst(WiqGUID* pOut) {
  if (m_Guids.empty()) return E_WIQ_FAIL;
  m_Cursor = m_Guids.begin();
  m_CursorState = CURSOR_AT;
  if (pOut) *pOut = *m_Cursor;
  return S_WIQ_OK;
}

WIQRESULT CGUIDList::GetLast(WiqGUID* pOut) {
  if (m_Guids.empty()) return E_WIQ_FAIL;
  m_Cursor = std::prev(m_Guids.end());
  m_CursorState = CURSOR_AT;
  if (pOut) *pOut = *m_Cursor;
  return S_WIQ_OK;
}

WIQRESULT CGUIDList::GetNext(WiqGUID* pOut) {
  if (m_CursorState != CURSOR_AT) return E_WIQ_FAIL;
  ++m_Cursor;
  if (m_Cursor == m_Guids.end()) {
    m_CursorState = CURSOR_PAST_END;
    return E_WIQ_FAIL;
  }
  if (pOut) *pOut = *m_Cursor;
  return S_WIQ_OK;
}

WIQRESULT CGUIDList::GetPrevious(WiqGUID* pOut) {
  if (m_CursorState != CURSOR_AT || m_Cursor == m_Guids.begin()) return E_WIQ_FAIL;
  --m_Cursor;
  if (pOut) *pOut = *m_Cursor;
  return S_WIQ_OK;
}

WIQRESULT CGUIDList::FindIndex(const WiqGUID& guid, int* pIndex) {
  int index = 0;
  for (GUID_SEQUENCE_T::iterator it = m_Guids.begin(); it != m_Guids.end(); ++it, ++index) {
    if (*it == guid) {
      m_Cursor = it;
      m_CursorState = CURSOR_AT;
      if (pIndex) *pIndex = index;
      return S_WIQ_OK;
    }
  }
  if (pIndex) *pIndex = index;
  return E_WIQ_FAIL;
}

WIQRESULT CGUIDList::Find(const WiqGUID& guid) { return FindIndex(guid, nullptr); }

bool CGUIDList::Contains(const WiqGUID& guid) const {
  for (const WiqGUID& g : m_Guids) {
    if (g == guid) return true;
  }
  return false;
}

void CGUIDList::SetId(const WiqGUID& guid) { m_Id = guid; }

WiqGUID CGUIDList::GetId() const { return m_Id; }

// Identities are written as their 8-byte stored form: four words, each
// through the 16-bit storage conversion.
static_assert(sizeof(WiqGUID) == 8, "WiqGUID must be four packed 16-bit words");

WIQRESULT CGUIDList::Serialize(ISerialize* pSerialize) const {
  WIQ_ASSERT(pSerialize != nullptr);
  if (pSerialize == nullptr) return E_WIQ_FAIL;
  WIQRESULT result = pSerialize->Begin(m_Id, FLOB_TYPE_GUID_LIST);
  uint32_t count = ToStorageU32((uint32_t)m_Guids.size());
  if (result == S_WIQ_OK) result = pSerialize->Write(&count, sizeof(count));
  for (GUID_SEQUENCE_T::const_iterator it = m_Guids.begin();
       result == S_WIQ_OK && it != m_Guids.end(); ++it) {
    WiqGUID stored = ToStorageGUID(*it);
    result = pSerialize->Write(&stored, sizeof(stored));
  }
  // End is always called, also after a refused Begin: it closes the record
  // the serializer began (and releases its lock) even when a field could not
  // be written; the serializer then stores nothing.
  WIQRESULT endResult = pSerialize->End(m_Id);
  return result != S_WIQ_OK ? result : endResult;
}

WIQRESULT CGUIDList::Deserialize(ISerialize* pSerialize) {
  Clear();
  WIQ_ASSERT(pSerialize != nullptr);
  if (pSerialize == nullptr) return E_WIQ_FAIL;
  uint32_t count = 0;
  if (pSerialize->Read(&count, sizeof(count)) != S_WIQ_OK) return E_WIQ_FAIL;
  count = FromStorageU32(count);
  // The count comes from a file: nothing is reserved for it up front, and a
  // record whose length does not match its count is refused as a whole.
  GUID_SEQUENCE_T read;
  for (uint32_t i = 0; i < count; ++i) {
    WiqGUID stored;
    if (pSerialize->Read(&stored, sizeof(stored)) != S_WIQ_OK) return E_WIQ_FAIL;
    read.push_back(FromStorageGUID(stored));
  }
  // A record longer than its count says is damaged as well.
  uint8_t extra = 0;
  if (pSerialize->Read(&extra, 1) == S_WIQ_OK) return E_WIQ_FAIL;
  m_Guids.swap(read);
  return S_WIQ_OK;
}
