// CZPTWaypointArchive: the archive of interface id INTERFACE_ZPT (4), the
// ini-style text file (".zpt") of a desktop navigation program. It writes
// the store's waypoints, groups and routes as "[Wp<n>]" and "[Rt<n>]"
// sections (ZPTSectionText.h) and reads such a file back into the store.
//
// Saving (SaveUngroupedWaypoints, SaveGroup, SaveAllWaypoints, SaveAllRoutes,
// SaveRoute): each operation appends its sections to the file, numbered from
// 0 in every operation (the caller removes the file before a conversion).
// The file the user chose is never damaged: the operation writes the file's
// old contents and the new sections to a temporary file in the same folder
// and renames it into place only when all of it was written, keeping the old
// file's permissions; a save that cannot write the file whole (a full disk,
// a failed close) fails with E_WIQ_FAIL and leaves the old file as it was.
// A save whose list query the store refuses (a proxy without its source)
// reports that failure. CancelProcessing makes a running save stop before
// its next item; what it wrote stays and the operation ends as usual.
//
// Loading: LoadAllWaypoints reads every waypoint section, from [Wp0] up to
// the first missing number or the first section without a name, into the
// store, each waypoint with the group its "Loc" names ("My Waypoints", or an
// empty "Loc", for none). A name the store already holds makes the store give
// the waypoint a default name; the archive remembers the renaming, and the
// group each "Loc" text went to, until SetFilename, so that LoadAllRoutes
// after it finds the renamed waypoints. LoadAllRoutes reads every route
// section; a route whose member names a waypoint the store does not hold is
// left out whole; one whose name the store already holds is kept under a
// fresh name (GetNewRouteName). A missing file reads as an archive with no
// sections; a file that is there but cannot be read (a folder, no access, a
// read error) fails both loads with E_WIQ_FAIL, adding nothing.
// An identity is made for a section's waypoint, group or route only when the
// store can take the item: once a list is full, the sections after it are
// refused as the full list refuses them, without identities made for them.
// LoadAllWaypoints returns the result of its last store call unless an
// earlier waypoint or group could not be stored, whose failure it returns
// then; LoadAllRoutes S_WIQ_OK unless a route could not be stored.
//
// The other loads and every delete give E_WIQ_FAIL; GetArchiveDetails empties
// the details and gives E_WIQ_FAIL; Reserved1 and Reserved2
// E_WIQ_NOT_IMPLEMENTED. The callback of a request is never used: this
// archive asks no conflict questions.
//
// The archive reaches the store only through the three process-wide proxies
// (GetWaypointProxy, GetWaypointRouteProxy, GetWaypointGroupProxy), fetched on
// its first operation, or through the lists a test gives its constructor.
//
// Threads: the queued operations run one at a time (on the dispatcher's
// worker); IsProcessing and CancelProcessing may be called from any thread
// and touch only the busy flag. SetFilename is called while no request of
// this archive is queued. The archive takes no lock of its own; the store
// serialises its own lists.
#ifndef WIQ_ZPT_WAYPOINT_ARCHIVE_H
#define WIQ_ZPT_WAYPOINT_ARCHIVE_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "IWaypointArchive.h"

class CGUIDList;
class CIniReader;
class CWaypoint;
class IWaypointGroupList;
class IWaypointList;
class IWaypointRouteList;

class CZPTWaypointArchive : public IWaypointArchive {
 public:
  // The path of a new archive object (a name the user never chose).
  static constexpr const char* DEFAULT_FILENAME = "c:\\test.zpt";

  // Reaches the store through the process-wide proxies.
  CZPTWaypointArchive();
  // Reaches the store through the given lists (not owned), for tests.
  CZPTWaypointArchive(IWaypointList* pWaypoints, IWaypointRouteList* pRoutes,
                      IWaypointGroupList* pGroups);
  ~CZPTWaypointArchive() override;
  CZPTWaypointArchive(const CZPTWaypointArchive&) = delete;
  CZPTWaypointArchive& operator=(const CZPTWaypointArchive&) = delete;

  // The file of the following operations; forgets the renamings of the
  // loads before. Any length; null is taken as the empty path.
  void SetFilename(const char* pFilename);
  const std::string& GetFilename() const { return m_Filename; }

  // Removes the blanks (code 32) at the end of the text; other white space
  // stays.
  static void TrimTrailingBlanks(std::string& text);

  WIQRESULT SaveUngroupedWaypoints(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT SaveGroup(int Interface, const WiqGUID& group,
                      IWaypointArchiveCallback* pCallback) override;
  WIQRESULT SaveAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT SaveAllRoutes(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT SaveRoute(int Interface, const WiqGUID& route,
                      IWaypointArchiveCallback* pCallback) override;
  WIQRESULT IsProcessing(int Interface, bool* pProcessing) override;
  WIQRESULT LoadUngroupedWaypoints(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT LoadGroup(int Interface, const WiqGUID& group,
                      IWaypointArchiveCallback* pCallback) override;
  WIQRESULT LoadAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback,
                             CGUIDList* pGroups) override;
  WIQRESULT LoadRoute(int Interface, const WiqGUID& route,
                      IWaypointArchiveCallback* pCallback) override;
  WIQRESULT LoadAllRoutes(int Interface, IWaypointArchiveCallback* pCallback,
                          CGUIDList* pRoutes) override;
  WIQRESULT DeleteUngroupedWaypoints(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT DeleteGroup(int Interface, const WiqGUID& group,
                        IWaypointArchiveCallback* pCallback) override;
  WIQRESULT DeleteAllWaypoints(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT DeleteAllRoutes(int Interface, IWaypointArchiveCallback* pCallback) override;
  WIQRESULT DeleteRoute(int Interface, const WiqGUID& route,
                        IWaypointArchiveCallback* pCallback) override;
  WIQRESULT GetArchiveDetails(int Interface, CWaypointArchiveDetails* pDetails) override;
  WIQRESULT Reserved1(int Interface, IWaypointArchiveCallback* pCallback,
                      CGUIDList* pList) override;
  WIQRESULT Reserved2(int Interface) override;
  WIQRESULT CancelProcessing(int Interface) override;

 protected:
  // Writes bytes to the temporary file; false when they could not all be
  // written. Tests override it to stand for a full disk.
  virtual bool WriteOut(std::FILE* pFile, const char* pData, size_t nLength);

 private:
  // Starts a save: a temporary file beside m_Filename holding the file's
  // present contents. E_WIQ_FAIL when the folder cannot take a file or the
  // file cannot be read; nothing is then left behind.
  WIQRESULT Open();
  // Ends a save: writes what is pending and renames the temporary file over
  // m_Filename. E_WIQ_FAIL, with the temporary file removed and m_Filename
  // untouched, when anything of the save could not be written.
  WIQRESULT Close();
  // Open, BeginProcessing, the work, EndProcessing, Close: the work's result,
  // or the failure of Open or Close.
  template <class WORK>
  WIQRESULT Save(WORK work);
  void BeginProcessing();
  void EndProcessing();
  bool Processing() const { return m_bProcessing.load() != 0; }

  WIQRESULT WriteUngroupedWaypoints();
  WIQRESULT WriteWaypointSections(CGUIDList& waypoints, const char* pLoc);
  WIQRESULT WriteGroupWaypoints(const WiqGUID& group);
  WIQRESULT WriteAllGroups();
  WIQRESULT WriteAllRoutes();
  WIQRESULT WriteRouteSection(const WiqGUID& route);
  // Appends text to the pending output and hands it on in large pieces.
  void Emit();

  // The result of one store call of a load: the last result, and the first
  // failure of a call that stores something.
  struct LOAD_RESULT_T {
    WIQRESULT nLast = S_WIQ_OK;
    WIQRESULT nFirstFailure = S_WIQ_OK;
    void Find(WIQRESULT r) { nLast = r; }
    void Store(WIQRESULT r) {
      nLast = r;
      if (WIQ_FAILED(r) && WIQ_SUCCEEDED(nFirstFailure)) nFirstFailure = r;
    }
  };
  // Reads section "Wp<n>" into the store; false when it ends the reading.
  bool LoadWaypointSection(CIniReader& reader, int32_t n, LOAD_RESULT_T* pResult);
  // Puts the waypoint into the group that the "Loc" text names;
  // bWaypointStored: the store holds it.
  void JoinGroup(const std::string& loc, const WiqGUID& waypoint, bool bWaypointStored,
                 LOAD_RESULT_T* pResult);
  // Reads section "Rt<n>" into the store; false when it ends the reading.
  bool LoadRouteSection(CIniReader& reader, int32_t n, LOAD_RESULT_T* pResult);
  // Fetches the process-wide proxies on the first operation.
  void BindProxies();

  IWaypointList* m_pWaypointProxy = nullptr;
  IWaypointRouteList* m_pRouteProxy = nullptr;
  IWaypointGroupList* m_pGroupProxy = nullptr;
  bool m_bUseProxies;
  std::atomic<uint8_t> m_bProcessing{0};
  std::FILE* m_pFile = nullptr;
  std::string m_TempFilename;  // the temporary file of the running save
  std::string m_Target;        // the file it replaces (a link's target)
  std::string m_Pending;       // section text not yet handed to the file
  bool m_bWriteFailed = false;
  std::string m_Filename = DEFAULT_FILENAME;
  int32_t m_nWaypointSection = 0;
  int32_t m_nRouteSection = 0;
  // During a load, the most items each list of the store can hold: the
  // store's limits, or fewer once a list refused an item as full.
  int32_t m_nWaypointLimit = 0;
  int32_t m_nGroupLimit = 0;
  int32_t m_nRouteLimit = 0;
  // Name of a waypoint in the file (trailing blanks removed) -> the name the
  // store gave it; only for waypoints whose name the store already held.
  std::map<std::string, std::string> m_WaypointNameMap;
  // "Loc" text (trailing blanks removed) -> the name of its group.
  std::map<std::string, std::string> m_GroupNameMap;
};

// The process-wide desktop text archive, a global object built during
// static construction and destroyed at process exit.
CZPTWaypointArchive* GetZPTWaypointArchive();

#endif
