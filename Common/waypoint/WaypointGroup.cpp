#include "WaypointGroup.h"

#include <cstring>
#include <iterator>

#include "ByteOrder.h"
#include "GUIDList.h"
#include "ISerialize.h"
#include "WaypointRecordIO.h"
#include "WaypointResult.h"
#include "WiqAssert.h"

using namespace WAYPOINT_RECORD_IO;

CWaypointGroup::CWaypointGroup(bool bNewGUID) : CWaypointItem(bNewGUID), m_Header{0, 0, 0} {}

CWaypointGroup::~CWaypointGroup() = default;

void CWaypointGroup::Copy(const CWaypointItem& other) {
  const CWaypointGroup* pOther = dynamic_cast<const CWaypointGroup*>(&other);
  WIQ_ASSERT(pOther != nullptr);
  CopyItem(other);
  if (pOther == nullptr || pOther == this) return;
  m_Header = pOther->m_Header;
  m_Members = pOther->m_Members;
}

WIQRESULT CWaypointGroup::CopyDetails(const CWaypointGroup& other) {
  if (&other == this) return S_WIQ_OK;
  m_Header = other.m_Header;
  std::memcpy(m_Name, other.m_Name, sizeof(m_Name));
  std::memcpy(m_Comment, other.m_Comment, sizeof(m_Comment));
  m_Members.insert(other.m_Members.begin(), other.m_Members.end());
  return S_WIQ_OK;
}

WIQRESULT CWaypointGroup::AddWaypoint(const WiqGUID& waypoint) {
  m_Members.insert(waypoint);
  return S_WIQ_OK;
}

WIQRESULT CWaypointGroup::RemoveWaypoint(const WiqGUID& waypoint) {
  m_Members.erase(waypoint);
  return S_WIQ_OK;
}

WIQRESULT CWaypointGroup::RemoveWaypointAt(uint32_t nIndex) {
  if (nIndex < m_Members.size()) m_Members.erase(std::next(m_Members.begin(), nIndex));
  return S_WIQ_OK;
}

WIQRESULT CWaypointGroup::RemoveAllWaypoints() {
  m_Members.clear();
  return S_WIQ_OK;
}

WIQRESULT CWaypointGroup::GetWaypointAt(uint32_t nIndex, WiqGUID* pOut) const {
  if (nIndex >= m_Members.size()) return E_WIQ_ITEM_NOT_FOUND;
  *pOut = *std::next(m_Members.begin(), nIndex);
  return S_WIQ_OK;
}

WIQRESULT CWaypointGroup::GetFirstWaypoint(WiqGUID* pOut) {
  if (m_Members.empty()) {
    m_bMemberCursorSet = false;
    return E_WIQ_ITEM_NOT_FOUND;
  }
  m_MemberCursor = *m_Members.begin();
  m_bMemberCursorSet = true;
  *pOut = m_MemberCursor;
  return S_WIQ_OK;
}

WIQRESULT CWaypointGroup::GetNextWaypoint(WiqGUID* pOut) {
  // The cursor is the member given out last, so that it survives changes of
  // the set and copies of the group.
  if (!m_bMemberCursorSet) return E_WIQ_ITEM_NOT_FOUND;
  GUID_SET_T::const_iterator it = m_Members.upper_bound(m_MemberCursor);
  if (it == m_Members.end()) {
    m_bMemberCursorSet = false;
    return E_WIQ_ITEM_NOT_FOUND;
  }
  m_MemberCursor = *it;
  *pOut = m_MemberCursor;
  return S_WIQ_OK;
}

WIQRESULT CWaypointGroup::GetLastWaypoint(WiqGUID* pOut) {
  if (m_Members.empty()) {
    m_bMemberCursorSet = false;
    return E_WIQ_ITEM_NOT_FOUND;
  }
  m_MemberCursor = *m_Members.rbegin();
  m_bMemberCursorSet = true;
  *pOut = m_MemberCursor;
  return S_WIQ_OK;
}

WIQRESULT CWaypointGroup::GetWaypoints(CGUIDList* pList) const {
  pList->Clear();
  for (const WiqGUID& g : m_Members) pList->AddTail(g);
  return S_WIQ_OK;
}

WIQRESULT CWaypointGroup::Serialize(ISerialize* pSerialize) {
  // A body that cannot be written stores no record, so the item's stored
  // record stays as it was (an End would store an empty one).
  if (m_Members.size() > 0xFFFF) return E_WIQ_FAIL;
  // End after every Begin, also a refused one: a serializer holds its lock
  // from Begin to End, and after a failed write it does not store the record.
  WIQRESULT r = pSerialize->Begin(m_GUID, FLOB_TYPE_WAYPOINT_GROUP);
  if (WIQ_SUCCEEDED(r)) r = SerializeData(pSerialize);
  WIQRESULT rEnd = pSerialize->End(m_GUID);
  return WIQ_SUCCEEDED(r) ? rEnd : r;
}

WIQRESULT CWaypointGroup::SerializeData(ISerialize* pSerialize) {
  if (m_Members.size() > 0xFFFF) return E_WIQ_FAIL;
  uint16_t nNameLength = (uint16_t)std::strlen(m_Name);
  uint16_t nCommentLength = (uint16_t)std::strlen(m_Comment);
  m_Header.nameLength = ToStorageU8((uint8_t)nNameLength);
  m_Header.commentLength = ToStorageU8((uint8_t)nCommentLength);
  m_Header.memberCount = ToStorageU16((uint16_t)m_Members.size());
  WIQRESULT r = pSerialize->Write(&m_Header, sizeof(m_Header));
  if (WIQ_SUCCEEDED(r)) r = WriteChars(pSerialize, m_Name, nNameLength);
  if (WIQ_SUCCEEDED(r)) r = WriteChars(pSerialize, m_Comment, nCommentLength);
  for (GUID_SET_T::const_iterator it = m_Members.begin(); WIQ_SUCCEEDED(r) && it != m_Members.end();
       ++it)
    r = WriteGUID(pSerialize, *it);
  return WIQ_SUCCEEDED(r) ? S_WIQ_OK : r;
}

WIQRESULT CWaypointGroup::Deserialize(ISerialize* pSerialize) {
  WAYPOINT_GROUP_HEADER_T header;
  WIQRESULT r = pSerialize->Read(&header, sizeof(header));
  if (!WIQ_SUCCEEDED(r)) return r;
  uint8_t nNameLength = FromStorageU8(header.nameLength);
  uint8_t nCommentLength = FromStorageU8(header.commentLength);
  if (nNameLength > MAX_NAME_LENGTH || nCommentLength > MAX_COMMENT_LENGTH) return E_WIQ_FAIL;
  char name[MAX_NAME_LENGTH + 1];
  char comment[MAX_COMMENT_LENGTH + 1];
  r = ReadChars(pSerialize, name, nNameLength);
  if (WIQ_SUCCEEDED(r)) r = ReadChars(pSerialize, comment, nCommentLength);
  GUID_SET_T members;
  uint16_t nMembers = FromStorageU16(header.memberCount);
  for (uint32_t i = 0; WIQ_SUCCEEDED(r) && i < nMembers; ++i) {
    WiqGUID g;
    r = ReadGUID(pSerialize, &g);
    if (WIQ_SUCCEEDED(r)) members.insert(g);
  }
  if (!WIQ_SUCCEEDED(r)) return r;

  m_Header = header;
  SetNameChars(name, nNameLength);
  SetCommentChars(comment, nCommentLength);
  m_Members.swap(members);
  m_bMemberCursorSet = false;
  return S_WIQ_OK;
}
