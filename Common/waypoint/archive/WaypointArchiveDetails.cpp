#include "WaypointArchiveDetails.h"

#include <cstring>

#include "WaypointResult.h"

void CWaypointArchiveDetails::ENTRY_LIST_T::Add(const WiqGUID& guid, const char* pName) {
  ENTRY_T entry;
  entry.guid = guid;
  size_t nLength = pName ? strnlen(pName, MAX_ENTRY_NAME_LENGTH) : 0;
  if (nLength) std::memcpy(entry.name, pName, nLength);
  entry.name[nLength] = '\0';
  m_Entries.push_back(entry);
}

WIQRESULT CWaypointArchiveDetails::ENTRY_LIST_T::CopyAt(size_t nIndex, WiqGUID* pGuid,
                                                        char* pName) {
  if (nIndex >= m_Entries.size()) {
    m_nCursor = m_Entries.size();
    return E_WIQ_ITEM_NOT_FOUND;
  }
  m_nCursor = nIndex;
  const ENTRY_T& entry = m_Entries[nIndex];
  if (pGuid) *pGuid = entry.guid;
  if (pName) std::memcpy(pName, entry.name, sizeof(entry.name));
  return S_WIQ_OK;
}

void CWaypointArchiveDetails::Clear() {
  m_Routes = ENTRY_LIST_T();
  m_Groups = ENTRY_LIST_T();
  m_nWaypointCount = 0;
}

void CWaypointArchiveDetails::AddRoute(const WiqGUID& guid, const char* pName) {
  m_Routes.Add(guid, pName);
}

void CWaypointArchiveDetails::AddGroup(const WiqGUID& guid, const char* pName) {
  m_Groups.Add(guid, pName);
}

WIQRESULT CWaypointArchiveDetails::GetFirstRoute(WiqGUID* pGuid, char* pName) {
  return m_Routes.CopyAt(0, pGuid, pName);
}

WIQRESULT CWaypointArchiveDetails::GetNextRoute(WiqGUID* pGuid, char* pName) {
  return m_Routes.CopyAt(m_Routes.m_nCursor + 1, pGuid, pName);
}

WIQRESULT CWaypointArchiveDetails::GetFirstGroup(WiqGUID* pGuid, char* pName) {
  return m_Groups.CopyAt(0, pGuid, pName);
}

WIQRESULT CWaypointArchiveDetails::GetNextGroup(WiqGUID* pGuid, char* pName) {
  return m_Groups.CopyAt(m_Groups.m_nCursor + 1, pGuid, pName);
}
