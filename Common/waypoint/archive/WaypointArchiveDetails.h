// CWaypointArchiveDetails: the summary of an archive's contents that
// IWaypointArchive::GetArchiveDetails fills: the routes and the groups of the
// archive (identity and name, each list with a cursor of its own) and the
// number of ungrouped waypoints.
//
// A value object without a lock; one task at a time uses it.
#ifndef WIQ_WAYPOINT_ARCHIVE_DETAILS_H
#define WIQ_WAYPOINT_ARCHIVE_DETAILS_H

#include <cstddef>
#include <vector>

#include "WiqGUID.h"
#include "WiqResult.h"

class CWaypointArchiveDetails {
 public:
  // Longest name an entry keeps (item names have at most 16 characters);
  // the caller's name buffer holds NAME_BUFFER_SIZE characters.
  static constexpr size_t MAX_ENTRY_NAME_LENGTH = 19;
  static constexpr size_t NAME_BUFFER_SIZE = MAX_ENTRY_NAME_LENGTH + 1;

  CWaypointArchiveDetails() = default;
  virtual ~CWaypointArchiveDetails() = default;

  // Empties both lists and sets the waypoint count to 0.
  void Clear();
  void SetWaypointCount(int nCount) { m_nWaypointCount = nCount; }
  int GetWaypointCount() const { return m_nWaypointCount; }

  // Appends an entry; a longer name is cut to MAX_ENTRY_NAME_LENGTH, a null
  // name is taken as empty.
  void AddRoute(const WiqGUID& guid, const char* pName);
  void AddGroup(const WiqGUID& guid, const char* pName);
  int GetRouteCount() const { return (int)m_Routes.m_Entries.size(); }
  int GetGroupCount() const { return (int)m_Groups.m_Entries.size(); }

  // First puts the cursor on the first entry, Next moves it one on; both copy
  // the entry's identity and name (into NAME_BUFFER_SIZE characters) out and
  // return S_WIQ_OK, or E_WIQ_ITEM_NOT_FOUND, copying nothing, when the cursor
  // is past the last entry (an empty list included). Either out pointer may
  // be null.
  WIQRESULT GetFirstRoute(WiqGUID* pGuid, char* pName);
  WIQRESULT GetNextRoute(WiqGUID* pGuid, char* pName);
  WIQRESULT GetFirstGroup(WiqGUID* pGuid, char* pName);
  WIQRESULT GetNextGroup(WiqGUID* pGuid, char* pName);

 private:
  struct ENTRY_T {
    WiqGUID guid;
    char name[NAME_BUFFER_SIZE];
  };
  struct ENTRY_LIST_T {
    std::vector<ENTRY_T> m_Entries;
    size_t m_nCursor = 0;  // index of the entry the cursor is on

    void Add(const WiqGUID& guid, const char* pName);
    WIQRESULT CopyAt(size_t nIndex, WiqGUID* pGuid, char* pName);
  };

  ENTRY_LIST_T m_Routes;
  ENTRY_LIST_T m_Groups;
  int m_nWaypointCount = 0;
};

#endif
