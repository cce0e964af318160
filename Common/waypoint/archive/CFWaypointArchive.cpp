#include "CFWaypointArchive.h"

#include <cstdio>
#include <filesystem>
#include <thread>

#include "ArchiveRestoreSteps.h"
#include "ArchivedWaypointGroup.h"
#include "ArchivedWaypointRoute.h"
#include "CFlashFileDriver.h"
#include "CLoopHook.h"
#include "GUIDList.h"
#include "IFlobStorageSystem.h"
#include "IWaypointArchiveCallback.h"
#include "Waypoint.h"
#include "WaypointArchiveDetails.h"
#include "WaypointArchiveResult.h"
#include "WaypointFilter.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointResult.h"
#include "WaypointRouteProxy.h"
#include "WaypointSortParameters.h"
#include "WiqAssert.h"

using namespace ARCHIVE_RESTORE;

namespace {

// Every waypoint of the store fits one page: the store holds at most 1000.
constexpr int32_t ALL_WAYPOINTS_PAGE = 1000;
constexpr int32_t ALL_GROUPS_PAGE = 100;
constexpr int32_t ALL_ROUTES_PAGE = 100;

// Lets other tasks run between the records of a restore loop: every so many
// records, so that a long restore still gives way while a card of a few
// thousand records does not pay a system call for each one.
constexpr unsigned RECORDS_BETWEEN_PAUSES = 64;
void PauseBetweenRecords() {
  thread_local unsigned s_nRecords = 0;
  if (++s_nRecords % RECORDS_BETWEEN_PAUSES == 0) std::this_thread::yield();
}

// Copies the open file pIn to a new file pTo (which must not exist), made
// with the permissions nMode from the start. False, with pTo removed, on any
// failure.
bool CopyFile(FILE* pIn, const char* pTo, unsigned nMode) {
  FILE* pOut = CFlashFileDriver::CreateNewFile(pTo, nMode);
  if (!pOut) return false;
  bool bOk = true;
  char buffer[65536];
  size_t n;
  while (bOk && (n = std::fread(buffer, 1, sizeof buffer, pIn)) > 0)
    bOk = std::fwrite(buffer, 1, n, pOut) == n;
  if (std::ferror(pIn)) bOk = false;
  if (std::fclose(pOut) != 0) bOk = false;
  if (!bOk) std::remove(pTo);
  return bOk;
}

// A name in the card's folder that no file has yet: "<card>.~<n>", with the
// card's own name cut so that the temporary name stays within the file
// system's limit on a name (255 bytes).
std::string FreeTemporaryName(const std::string& card) {
  const std::string::size_type nSlash = card.find_last_of('/');
  const std::string::size_type nBase = nSlash == std::string::npos ? 0 : nSlash + 1;
  const std::string stem = card.substr(0, nBase) + card.substr(nBase, 200);
  for (unsigned n = 0;; ++n) {
    std::string name = stem + ".~" + std::to_string(n);
    std::error_code e;
    if (!std::filesystem::exists(std::filesystem::symlink_status(name, e))) return name;
  }
}

}  // namespace

CCFWaypointArchive& CCFWaypointArchive::GetInstance() {
  static CCFWaypointArchive s_Archive;
  return s_Archive;
}

CCFWaypointArchive::CCFWaypointArchive()
    : m_pWaypointProxy(GetWaypointProxy()),
      m_pRouteProxy(GetWaypointRouteProxy()),
      m_pGroupProxy(GetWaypointGroupProxy()) {}

CCFWaypointArchive::~CCFWaypointArchive() = default;

void CCFWaypointArchive::Lock() { OSS_LockMutex(&m_Mutex); }

void CCFWaypointArchive::Unlock() { OSS_UnlockMutex(&m_Mutex); }

WIQRESULT CCFWaypointArchive::OpenForWriting() {
  namespace fs = std::filesystem;
  m_TempName.clear();
  m_GivenName = GetFilename();
  m_CardName = m_GivenName;
  std::error_code e;
  const fs::file_status status = fs::symlink_status(m_CardName, e);
  if (fs::is_symlink(status)) {
    // A card reached through a link is replaced where the link leads; a link
    // that leads nowhere is refused rather than replaced by a file.
    fs::path target = fs::canonical(m_CardName, e);
    if (e) return E_WIQ_FLASH_NO_FILE;
    m_CardName = target.string();
  }
  const bool bExists = fs::exists(fs::status(m_CardName, e));
  const std::string temp = FreeTemporaryName(m_CardName);
  if (bExists) {
    // Records of items not saved now stay: the new image starts as the card.
    // A card that exists but cannot be read is never replaced.
    FILE* pCard = std::fopen(m_CardName.c_str(), "rb");
    if (!pCard) return E_WIQ_FLASH_NO_FILE;
    // The copy has the card's permissions (or narrower ones) before its
    // first byte, so that a private card is never readable by others.
    const fs::perms cardPerms = fs::status(m_CardName, e).permissions();
    bool bCopied = !e && CopyFile(pCard, temp.c_str(), (unsigned)cardPerms & 0777u);
    std::fclose(pCard);
    if (!bCopied) return E_WIQ_FLASH_WRITE;
    // The card keeps its permissions.
    fs::permissions(temp, cardPerms, e);
    // The copy replaces the card even when the save writes nothing into it,
    // so it must be on the disk before the rename.
    if (!CFlashFileDriver::SyncFile(temp.c_str())) {
      std::remove(temp.c_str());
      return E_WIQ_FLASH_WRITE;
    }
  }
  // A missing card: the open creates a new, empty one in the temporary file.
  // No one reads the copy before it is closed and renamed: it is built in
  // memory and written in one stretch at the close.
  m_TempName = temp;
  SetFilename(m_TempName.c_str());
  return Open(false, true);
}

WIQRESULT CCFWaypointArchive::CloseForWriting(WIQRESULT rWork) {
  WIQRESULT r = Close();
  if (WIQ_FAILED(rWork)) r = rWork;
  SetFilename(m_GivenName.c_str());
  const std::string temp = m_TempName;
  m_TempName.clear();
  if (temp.empty()) return r;
  if (WIQ_SUCCEEDED(r) && std::rename(temp.c_str(), m_CardName.c_str()) != 0) r = E_WIQ_FLASH_WRITE;
  if (WIQ_FAILED(r)) {
    std::remove(temp.c_str());
    return r;
  }
  // The card is replaced; a folder that cannot be flushed may lose the
  // replacement in a crash, and the save says so.
  return CFlashFileDriver::SyncFolderOf(m_CardName.c_str()) ? r : E_WIQ_FLASH_WRITE;
}

// ---- saves

bool CCFWaypointArchive::EnterOperation() {
  Lock();
  if (m_bInOperation) {
    // Called from inside this thread's own running operation (a name-clash
    // question that asks the archive): the card is open for that operation,
    // which alone may close it.
    Unlock();
    return false;
  }
  m_bInOperation = true;
  return true;
}

void CCFWaypointArchive::LeaveOperation() {
  m_bInOperation = false;
  Unlock();
}

template <class WORK>
WIQRESULT CCFWaypointArchive::WithCardForWriting(WORK work) {
  if (!EnterOperation()) return E_WIQ_ARCHIVE_BUSY;
  WIQRESULT r = OpenForWriting();
  if (WIQ_SUCCEEDED(r)) r = work();
  r = CloseForWriting(r);
  m_bProcessing = false;
  LeaveOperation();
  return r;
}

template <class WORK>
WIQRESULT CCFWaypointArchive::WithCardForReading(WORK work) {
  if (!EnterOperation()) return E_WIQ_ARCHIVE_BUSY;
  WIQRESULT r = Open(true);
  if (WIQ_SUCCEEDED(r)) r = work();
  Close();
  LeaveOperation();
  return r;
}

WIQRESULT CCFWaypointArchive::WriteWaypointRecords(CGUIDList& list) {
  WIQRESULT r = S_WIQ_OK;
  WiqGUID guid;
  for (WIQRESULT rList = list.GetFirst(&guid);
       rList == S_WIQ_OK && WIQ_SUCCEEDED(r) && m_bProcessing.load(); rList = list.GetNext(&guid)) {
    CWaypoint waypoint;
    // A waypoint deleted since the list was made is passed over.
    if (WIQ_FAILED(m_pWaypointProxy->GetWaypoint(guid, &waypoint))) continue;
    waypoint.ClearMemberships();
    r = waypoint.Serialize(this);
  }
  return r;
}

WIQRESULT CCFWaypointArchive::WriteUngroupedWaypoints() {
  CWaypointSortParameters parameters;
  parameters.SetCount(ALL_WAYPOINTS_PAGE);
  parameters.SetSortKey(SORT_BY_NAME);
  CWaypointFilter* pFilter = new CWaypointFilter;
  pFilter->AddCondition(new CWaypointFilterConditionUngrouped);
  parameters.SetFilter(pFilter);
  CGUIDList list;
  m_pWaypointProxy->GetSortedWaypoints(&parameters, &list);
  return WriteWaypointRecords(list);
}

WIQRESULT CCFWaypointArchive::WriteAllGroups(bool* pTooLarge) {
  CWaypointSortParameters parameters;
  parameters.SetCount(ALL_GROUPS_PAGE);
  parameters.SetSortKey(SORT_BY_NAME);
  CGUIDList list;
  m_pGroupProxy->GetSortedGroups(&parameters, &list);
  WIQRESULT r = S_WIQ_OK;
  WiqGUID guid;
  for (WIQRESULT rList = list.GetFirst(&guid);
       rList == S_WIQ_OK && WIQ_SUCCEEDED(r) && m_bProcessing.load(); rList = list.GetNext(&guid)) {
    CArchivedWaypointGroup group(m_pWaypointProxy, m_pGroupProxy);
    r = group.Load(guid);
    if (WIQ_SUCCEEDED(r)) r = group.Serialize(this);
    if (r == E_WIQ_ARCHIVE_RECORD_TOO_LARGE) {
      *pTooLarge = true;
      r = S_WIQ_OK;
    }
  }
  return r;
}

WIQRESULT CCFWaypointArchive::WriteAllRoutes(bool* pTooLarge) {
  CWaypointSortParameters parameters;
  parameters.SetCount(ALL_ROUTES_PAGE);
  parameters.SetSortKey(SORT_BY_NAME);
  CGUIDList list;
  m_pRouteProxy->GetSortedRoutes(&parameters, &list);
  WIQRESULT r = S_WIQ_OK;
  WiqGUID guid;
  for (WIQRESULT rList = list.GetFirst(&guid);
       rList == S_WIQ_OK && WIQ_SUCCEEDED(r) && m_bProcessing.load(); rList = list.GetNext(&guid)) {
    CArchivedWaypointRoute route(m_pWaypointProxy, m_pRouteProxy);
    r = route.Load(guid);
    if (WIQ_SUCCEEDED(r)) r = route.Serialize(this);
    if (r == E_WIQ_ARCHIVE_RECORD_TOO_LARGE) {
      *pTooLarge = true;
      r = S_WIQ_OK;
    }
  }
  return r;
}

WIQRESULT CCFWaypointArchive::SaveUngroupedWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForWriting([this] {
    m_bProcessing = true;
    return WriteUngroupedWaypoints();
  });
}

WIQRESULT CCFWaypointArchive::SaveGroup(int Interface, const WiqGUID& group,
                                        IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForWriting([this, &group] {
    CArchivedWaypointGroup archived(m_pWaypointProxy, m_pGroupProxy);
    WIQRESULT r = archived.Load(group);
    if (WIQ_FAILED(r)) return r;
    m_bProcessing = true;
    return archived.Serialize(this);
  });
}

WIQRESULT CCFWaypointArchive::SaveAllWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  bool bTooLarge = false;
  // What fitted is kept; the save still reports the group it could not write.
  WIQRESULT r = WithCardForWriting([this, &bTooLarge] {
    m_bProcessing = true;
    WIQRESULT rWrite = WriteUngroupedWaypoints();
    if (WIQ_SUCCEEDED(rWrite)) rWrite = WriteAllGroups(&bTooLarge);
    return rWrite;
  });
  return WIQ_SUCCEEDED(r) && bTooLarge ? E_WIQ_ARCHIVE_RECORD_TOO_LARGE : r;
}

WIQRESULT CCFWaypointArchive::SaveAllRoutes(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  bool bTooLarge = false;
  WIQRESULT r = WithCardForWriting([this, &bTooLarge] {
    m_bProcessing = true;
    return WriteAllRoutes(&bTooLarge);
  });
  return WIQ_SUCCEEDED(r) && bTooLarge ? E_WIQ_ARCHIVE_RECORD_TOO_LARGE : r;
}

WIQRESULT CCFWaypointArchive::SaveRoute(int Interface, const WiqGUID& route,
                                        IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForWriting([this, &route] {
    CArchivedWaypointRoute archived(m_pWaypointProxy, m_pRouteProxy);
    WIQRESULT r = archived.Load(route);
    if (WIQ_FAILED(r)) return r;
    m_bProcessing = true;
    return archived.Serialize(this);
  });
}

WIQRESULT CCFWaypointArchive::IsProcessing(int, bool* pProcessing) {
  if (pProcessing) *pProcessing = m_bProcessing.load();
  return S_WIQ_OK;
}

WIQRESULT CCFWaypointArchive::CancelProcessing(int Interface) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  m_bProcessing = false;
  return S_WIQ_OK;
}

// ---- record reads

WIQRESULT CCFWaypointArchive::ReadWaypointRecord(const WiqGUID& guid, CWaypoint& waypoint) {
  WIQRESULT r = ReadFlob(FLOB_TYPE_WAYPOINT, guid);
  if (WIQ_SUCCEEDED(r)) {
    CWaypoint read;
    read.SetGUID(guid);
    r = read.Deserialize(this);
    if (WIQ_SUCCEEDED(r)) {
      read.ClearMemberships();  // memberships have no meaning in the archive
      waypoint = read;
    }
  }
  FreeSerializationData();
  return r;
}

WIQRESULT CCFWaypointArchive::ReadGroupRecord(const WiqGUID& guid, CArchivedWaypointGroup& group,
                                              bool bFull) {
  WIQRESULT r = ReadFlob(FLOB_TYPE_ARCHIVED_GROUP, guid);
  if (WIQ_SUCCEEDED(r)) {
    r = bFull ? group.Deserialize(guid, this, m_pSerializationData->GetWriteIndex())
              : group.DeserializeHeader(guid, this);
  }
  FreeSerializationData();
  return r;
}

WIQRESULT CCFWaypointArchive::ReadRouteRecord(const WiqGUID& guid, CArchivedWaypointRoute& route,
                                              bool bFull) {
  WIQRESULT r = ReadFlob(FLOB_TYPE_ARCHIVED_ROUTE, guid);
  if (WIQ_SUCCEEDED(r)) {
    r = bFull ? route.Deserialize(guid, this, m_pSerializationData->GetWriteIndex())
              : route.DeserializeHeader(guid, this);
  }
  FreeSerializationData();
  return r;
}

// ---- loads

WIQRESULT CCFWaypointArchive::RestoreWaypointRecords(IWaypointArchiveCallback* pCallback,
                                                     int& nKeptAnswer, bool& bAnswerKept) {
  WIQRESULT r = S_WIQ_OK;
  bool bLeftOut = false;
  bAnswerKept = false;
  nKeptAnswer = CONFLICT_OVERWRITE;
  CGUIDList list;
  m_pFlobStorageSystem->GetGuidList(FLOB_TYPE_WAYPOINT, &list);
  WiqGUID guid;
  for (WIQRESULT rList = list.GetFirst(&guid); rList == S_WIQ_OK; rList = list.GetNext(&guid)) {
    CWaypoint archived;
    if (WIQ_FAILED(ReadWaypointRecord(guid, archived))) {
      // An unreadable record is passed over, and the load says so.
      bLeftOut = true;
      continue;
    }
    WiqGUID named;
    CWaypoint stored;
    if (WIQ_SUCCEEDED(m_pWaypointProxy->FindWaypointByName(archived.GetNameString(), &named)) &&
        named != guid) {
      WIQRESULT rGet = m_pWaypointProxy->GetWaypoint(named, &stored);
      WIQ_ASSERT(rGet == S_WIQ_OK);
      (void)rGet;
      if (!bAnswerKept) {
        nKeptAnswer =
            pCallback ? pCallback->AskWaypointConflict(&stored, &archived) : CONFLICT_RENAME;
        bAnswerKept = true;
      }
      if (nKeptAnswer == CONFLICT_OVERWRITE) {
        r = OverwriteWaypoint(m_pWaypointProxy, named, archived);
      } else if (nKeptAnswer == CONFLICT_RENAME) {
        // The store found the names equal (without regard to case): the
        // waypoint comes without a name and the store gives it a free one.
        archived.SetName("");
        r = PutWaypoint(m_pWaypointProxy, archived);
      } else {
        r = S_WIQ_OK;
      }
    } else {
      r = PutWaypoint(m_pWaypointProxy, archived);
    }
    if (WIQ_FAILED(r) && r != E_WIQ_LIST_FULL) {
      bLeftOut = true;  // checked out elsewhere, or refused by the store
      r = S_WIQ_OK;
    }
    if (r == E_WIQ_LIST_FULL) break;
    PauseBetweenRecords();
  }
  return bLeftOut ? E_WIQ_ITEM_CHECKED_OUT : r;
}

WIQRESULT CCFWaypointArchive::LoadUngroupedWaypoints(int Interface,
                                                     IWaypointArchiveCallback* pCallback) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForReading([this, pCallback] {
    m_pWaypointProxy->BeginUpdate();
    int nKeptAnswer;
    bool bAnswerKept;
    WIQRESULT r = RestoreWaypointRecords(pCallback, nKeptAnswer, bAnswerKept);
    m_pWaypointProxy->EndUpdate();
    return r;
  });
}

WIQRESULT CCFWaypointArchive::LoadGroup(int Interface, const WiqGUID& group,
                                        IWaypointArchiveCallback* pCallback) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForReading([this, &group, pCallback] {
    CArchivedWaypointGroup archived(m_pWaypointProxy, m_pGroupProxy);
    WIQRESULT r = ReadGroupRecord(group, archived, true);
    if (WIQ_FAILED(r)) return r;
    m_pWaypointProxy->BeginUpdate();
    r = archived.Restore(pCallback);
    m_pWaypointProxy->EndUpdate();
    return r;
  });
}

WIQRESULT CCFWaypointArchive::LoadRoute(int Interface, const WiqGUID& route,
                                        IWaypointArchiveCallback* pCallback) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForReading([this, &route, pCallback] {
    CArchivedWaypointRoute archived(m_pWaypointProxy, m_pRouteProxy);
    WIQRESULT r = ReadRouteRecord(route, archived, true);
    if (WIQ_FAILED(r)) return r;
    m_pWaypointProxy->BeginUpdate();
    r = archived.Restore(pCallback);
    m_pWaypointProxy->EndUpdate();
    return r;
  });
}

WIQRESULT CCFWaypointArchive::LoadAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback,
                                               CGUIDList* pGroups) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForReading([this, pCallback, pGroups] {
    bool bLeftOut = false;
    m_pWaypointProxy->BeginUpdate();
    int nKeptAnswer;
    bool bAnswerKept;
    WIQRESULT r = RestoreWaypointRecords(pCallback, nKeptAnswer, bAnswerKept);
    if (r == E_WIQ_ITEM_CHECKED_OUT) {
      bLeftOut = true;
      r = S_WIQ_OK;
    }
    if (r == S_WIQ_OK) {
      // One object for every group: it carries the answer kept so far.
      CArchivedWaypointGroup archived(m_pWaypointProxy, m_pGroupProxy, nKeptAnswer, bAnswerKept);
      CGUIDList list;
      r = m_pFlobStorageSystem->GetGuidList(FLOB_TYPE_ARCHIVED_GROUP, &list);
      WiqGUID guid;
      for (WIQRESULT rList = list.GetFirst(&guid); rList == S_WIQ_OK && r == S_WIQ_OK;
           rList = list.GetNext(&guid)) {
        if (WIQ_FAILED(ReadGroupRecord(guid, archived, true))) {
          bLeftOut = true;  // a damaged record is passed over
          continue;
        }
        WIQRESULT rGroup = archived.Restore(pCallback);
        if (rGroup == S_WIQ_OK) {
          if (pGroups) pGroups->AddTail(guid);
        } else if (rGroup == E_WIQ_ITEM_CHECKED_OUT) {
          bLeftOut = true;
        } else {
          r = rGroup;
        }
        PauseBetweenRecords();
      }
    }
    m_pWaypointProxy->EndUpdate();
    return bLeftOut ? E_WIQ_ITEM_CHECKED_OUT : r;
  });
}

WIQRESULT CCFWaypointArchive::LoadAllRoutes(int Interface, IWaypointArchiveCallback* pCallback,
                                            CGUIDList* pRoutes) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForReading([this, pCallback, pRoutes] {
    bool bLeftOut = false;
    m_pWaypointProxy->BeginUpdate();
    CArchivedWaypointRoute archived(m_pWaypointProxy, m_pRouteProxy);
    CGUIDList list;
    WIQRESULT r = m_pFlobStorageSystem->GetGuidList(FLOB_TYPE_ARCHIVED_ROUTE, &list);
    WiqGUID guid;
    for (WIQRESULT rList = list.GetFirst(&guid); rList == S_WIQ_OK && r == S_WIQ_OK;
         rList = list.GetNext(&guid)) {
      if (WIQ_FAILED(ReadRouteRecord(guid, archived, true))) {
        bLeftOut = true;
        continue;
      }
      WIQRESULT rRoute = archived.Restore(pCallback);
      if (rRoute == S_WIQ_OK) {
        if (pRoutes) pRoutes->AddTail(guid);
      } else if (rRoute == E_WIQ_ITEM_CHECKED_OUT) {
        bLeftOut = true;
      } else {
        r = rRoute;
      }
      PauseBetweenRecords();
    }
    m_pWaypointProxy->EndUpdate();
    return bLeftOut ? E_WIQ_ITEM_CHECKED_OUT : r;
  });
}

// ---- deletes

WIQRESULT CCFWaypointArchive::DeleteRecordsOfType(uint32_t nType) {
  CGUIDList list;
  m_pFlobStorageSystem->GetGuidList(nType, &list);
  WiqGUID guid;
  WIQRESULT r = S_WIQ_OK;
  for (WIQRESULT rList = list.GetFirst(&guid); rList == S_WIQ_OK; rList = list.GetNext(&guid)) {
    // A record that cannot be marked stays; the delete reports it, so that
    // the card is not replaced by an image that lost the mark half-way.
    WIQRESULT rDelete = m_pFlobStorageSystem->DeleteFlob(guid);
    if (WIQ_FAILED(rDelete) && rDelete != E_WIQ_FLOB_NOT_FOUND) r = rDelete;
    CLoopHook::GetInstance().Tick();
  }
  return r;
}

WIQRESULT CCFWaypointArchive::DeleteWaypointRecords() {
  return DeleteRecordsOfType(FLOB_TYPE_WAYPOINT);
}

WIQRESULT CCFWaypointArchive::DeleteUngroupedWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForWriting([this] { return DeleteWaypointRecords(); });
}

WIQRESULT CCFWaypointArchive::DeleteGroup(int Interface, const WiqGUID& group,
                                          IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForWriting([this, &group] { return m_pFlobStorageSystem->DeleteFlob(group); });
}

WIQRESULT CCFWaypointArchive::DeleteAllWaypoints(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForWriting([this] {
    WIQRESULT r = DeleteWaypointRecords();
    if (WIQ_SUCCEEDED(r)) r = DeleteRecordsOfType(FLOB_TYPE_ARCHIVED_GROUP);
    return r;
  });
}

WIQRESULT CCFWaypointArchive::DeleteAllRoutes(int Interface, IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForWriting([this] { return DeleteRecordsOfType(FLOB_TYPE_ARCHIVED_ROUTE); });
}

WIQRESULT CCFWaypointArchive::DeleteRoute(int Interface, const WiqGUID& route,
                                          IWaypointArchiveCallback*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return WithCardForWriting([this, &route] { return m_pFlobStorageSystem->DeleteFlob(route); });
}

// ---- summary

WIQRESULT CCFWaypointArchive::GetArchiveDetails(int Interface, CWaypointArchiveDetails* pDetails) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  if (!pDetails) return E_WIQ_INVALIDARG;
  pDetails->Clear();
  return WithCardForReading([this, pDetails] {
    CGUIDList list;
    m_pFlobStorageSystem->GetGuidList(FLOB_TYPE_WAYPOINT, &list);
    pDetails->SetWaypointCount((int)list.GetCount());
    WiqGUID guid;
    m_pFlobStorageSystem->GetGuidList(FLOB_TYPE_ARCHIVED_ROUTE, &list);
    for (WIQRESULT rList = list.GetFirst(&guid); rList == S_WIQ_OK; rList = list.GetNext(&guid)) {
      CArchivedWaypointRoute route(m_pWaypointProxy, m_pRouteProxy);
      if (WIQ_SUCCEEDED(ReadRouteRecord(guid, route, false)))
        pDetails->AddRoute(guid, route.GetName());
      CLoopHook::GetInstance().Tick();
    }
    m_pFlobStorageSystem->GetGuidList(FLOB_TYPE_ARCHIVED_GROUP, &list);
    for (WIQRESULT rList = list.GetFirst(&guid); rList == S_WIQ_OK; rList = list.GetNext(&guid)) {
      CArchivedWaypointGroup group(m_pWaypointProxy, m_pGroupProxy);
      if (WIQ_SUCCEEDED(ReadGroupRecord(guid, group, false)))
        pDetails->AddGroup(guid, group.GetName());
      CLoopHook::GetInstance().Tick();
    }
    return S_WIQ_OK;
  });
}

WIQRESULT CCFWaypointArchive::Reserved1(int Interface, IWaypointArchiveCallback*, CGUIDList*) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return E_WIQ_NOT_IMPLEMENTED;
}

WIQRESULT CCFWaypointArchive::Reserved2(int Interface) {
  WIQ_ASSERT(Interface == INTERFACE_COMPACT_FLASH);
  return E_WIQ_NOT_IMPLEMENTED;
}
