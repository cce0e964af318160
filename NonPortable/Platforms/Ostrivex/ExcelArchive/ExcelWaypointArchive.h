// CExcelWaypointArchive: the workbook archive, interface id INTERFACE_EXCEL.
// It writes the waypoints and groups of the local store into a new
// "waypoints.xls" (CWPExcelFile) and imports a workbook's waypoints and
// groups into the store. It reaches the store only through the three store
// proxies. Routes, deletion and the archive summary are not offered, and it
// asks no name-clash questions: the callback of a request is never used.
//
// Saves: a new workbook is laid out, the rows are written (the ungrouped
// waypoints in name order as "My Waypoints", then each group that has
// members in name order with its members in identity order, and one Groups
// row per such group), and the workbook is protected and saved as
// "waypoints.xls" in the current folder, replacing an older one atomically.
// A save whose workbook could not be made, written or saved returns
// E_WIQ_FAIL and leaves an older "waypoints.xls" as it was; SaveGroup of a
// group the store cannot give returns the store's code and makes no workbook.
// CancelProcessing during SaveAllWaypoints leaves out the groups not yet
// visited; what was written is saved.
//
// Import (LoadAllWaypoints): the groups of the Groups sheet are added, then
// every named row of rows 2 to 1001 as a waypoint; a row whose name the store
// already has is left out and its name reported in the duplicate list, a row
// with an empty symbol or position field is imported with defaults and
// reported in the missing-field list (SetReportLists). A waypoint joins the
// group its row names (found by name, or made for it), up to 500 members. A
// workbook that cannot be opened or read ends the import with E_WIQ_FAIL, so
// that the caller does not go on to write an empty card; what was added
// before a failure stays.
//
// Text: names in the report lists are the store's 8-bit text (Windows-1252).
//
// Threads: the queued operations run on the dispatcher's worker, one at a
// time; IsProcessing, CancelProcessing, GetArchiveDetails, Reserved2,
// SetFilename and SetReportLists are called on the caller's thread (the last
// two only while no request runs). The busy flag is atomic; there is no lock.
#ifndef WIQ_EXCEL_WAYPOINT_ARCHIVE_H
#define WIQ_EXCEL_WAYPOINT_ARCHIVE_H

#include <atomic>
#include <memory>
#include <set>
#include <string>

#include "IWaypointArchive.h"
#include "WPExcelFile.h"

class CGUIDList;
class CWaypointGroupProxy;
class CWaypointProxy;
class CWaypointRouteProxy;

class CExcelWaypointArchive : public IWaypointArchive {
 public:
  // The single workbook archive, built on first use, destroyed at exit.
  static CExcelWaypointArchive& GetInstance();
  // The archive on the store proxies; the program uses GetInstance.
  CExcelWaypointArchive();
  ~CExcelWaypointArchive() override;
  CExcelWaypointArchive(const CExcelWaypointArchive&) = delete;
  CExcelWaypointArchive& operator=(const CExcelWaypointArchive&) = delete;

  // The workbook the import reads.
  void SetFilename(const char* pFilename);
  const std::string& GetFilename() const { return m_Filename; }
  // The lists the import reports into (either may be null); each list given
  // is emptied.
  void SetReportLists(WAYPOINT_NAME_LIST_T* pDuplicateNames,
                      WAYPOINT_NAME_LIST_T* pMissingFieldNames);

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

  // A group joins no more waypoints once it has this many.
  static constexpr uint32_t MAX_IMPORTED_GROUP_MEMBERS = 500;

 private:
  WIQRESULT CreateWorkbook();
  WIQRESULT OpenWorkbook();
  // Closes (saving a written workbook) and deletes the workbook object; the
  // close's result.
  WIQRESULT ReleaseWorkbook();
  // The save skeleton around a body that writes rows.
  template <typename BODY>
  WIQRESULT Save(BODY body);
  WIQRESULT WriteWaypointList(CGUIDList& list, const char* pGroupName);
  WIQRESULT WriteUngroupedWaypoints();
  WIQRESULT WriteAllGroups();
  void ImportGroups();
  // S_WIQ_OK, or for the first row left out for another reason than a name
  // in use: E_WIQ_LIST_FULL when the store was full, otherwise E_WIQ_FAIL.
  WIQRESULT ImportWaypoints();
  void JoinGroup(const WiqGUID& waypoint, const char* pGroupName);
  // Whether a group or a route of the store has the identity (a card keeps
  // one record per identity, whatever the item's kind).
  bool IsGroupOrRouteIdentity(const WiqGUID& guid);
  // A new identity that no item of the store has and that is not in met.
  WiqGUID NewFreeIdentity(const std::set<WiqGUID>& met);

  CWaypointProxy* m_pWaypointProxy;
  CWaypointRouteProxy* m_pRouteProxy;
  CWaypointGroupProxy* m_pGroupProxy;
  std::atomic<bool> m_bBusy{false};
  std::string m_Filename;
  std::unique_ptr<CWPExcelFile> m_pWPExcelFile;
  WAYPOINT_NAME_LIST_T* m_pDuplicateNames = nullptr;
  WAYPOINT_NAME_LIST_T* m_pMissingFieldNames = nullptr;
};

#endif
