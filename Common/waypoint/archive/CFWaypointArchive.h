// CCFWaypointArchive: the card archive, interface id INTERFACE_COMPACT_FLASH:
// a ".fsh" file that holds a flob store. It writes the waypoints, groups and
// routes of the local store into records of that store, reads them back into
// the local store under the name-clash rules of IWaypointArchiveCallback,
// deletes them and summarises the archive. It reaches the local store only
// through the three store proxies, and the card only through its base
// CCFArchive.
//
// Records, keyed by the item's identity:
//   1   one ungrouped waypoint: the waypoint record (CWaypoint::Serialize)
//       with empty route and group sets
//   34  one group with copies of its members (CArchivedWaypointGroup)
//   33  one route with copies of its waypoints (CArchivedWaypointRoute)
// No other record type is written or read. A save replaces the records of
// the items it writes; records of other items stay.
//
// The user's card is never written in place. An operation that changes the
// card (the saves and deletes) builds the new image in a temporary file in
// the card's folder, from a copy of the card when there is one, and renames
// it over the card only when the work and the close have succeeded; a
// failed operation leaves the card as it was and removes the temporary file.
// The new card keeps the old one's permissions; a card reached through a
// symbolic link is replaced where the link leads. A card that exists but
// cannot be read is never replaced.
// The loads and the summary open the card read-only: a load never writes it,
// not even the mount's repairs.
//
// A load restores every record it can. A record it cannot read (a short or
// damaged record, one that does not deserialize) is passed over and counted
// as left out; an item the store refuses is left out too; the load then goes
// on and ends with E_WIQ_ITEM_CHECKED_OUT. A full list of the store
// (E_WIQ_LIST_FULL) ends a load. A group or route too large for one card
// record is not written; the save goes on with the other items and ends with
// E_WIQ_ARCHIVE_RECORD_TOO_LARGE.
//
// Threads: every operation that touches the file holds the archive's lock
// (the CCFArchive mutex, recursive) from before the open to after the close,
// so a direct call from another thread waits for a running request. A call
// made on the same thread from inside a running operation (a name-clash
// question that calls the archive) is refused with E_WIQ_ARCHIVE_BUSY and
// leaves the running operation and its open card as they are.
// IsProcessing and CancelProcessing take no lock: the busy flag is atomic.
// Name-clash questions block the calling task while the lock is held.
#ifndef WIQ_CF_WAYPOINT_ARCHIVE_H
#define WIQ_CF_WAYPOINT_ARCHIVE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "CCFArchive.h"
#include "IWaypointArchive.h"

class CArchivedWaypointGroup;
class CArchivedWaypointRoute;
class CGUIDList;
class CWaypoint;
class CWaypointGroupProxy;
class CWaypointProxy;
class CWaypointRouteProxy;

class CCFWaypointArchive : public IWaypointArchive, public CCFArchive {
 public:
  // The single card archive, built on first use, destroyed at process exit.
  static CCFWaypointArchive& GetInstance();

  // The archive on the store proxies. Tests and tools may build their own;
  // the program uses GetInstance.
  CCFWaypointArchive();
  ~CCFWaypointArchive() override;

  void Lock();
  void Unlock();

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

 private:
  // Opens a temporary copy of the card for writing; the name of the card is
  // kept for CloseForWriting.
  WIQRESULT OpenForWriting();
  // Closes the temporary file and, when rWork and the close succeeded,
  // renames it over the card; otherwise removes it. rWork or the first
  // failure of the close and the rename.
  WIQRESULT CloseForWriting(WIQRESULT rWork);
  // Under the archive's lock: runs work on a temporary copy of the card when
  // it opens, then closes it (OpenForWriting, CloseForWriting) and clears the
  // busy flag. work's result or the first failure of the open or the close.
  template <class WORK>
  WIQRESULT WithCardForWriting(WORK work);
  // Takes the lock for one operation that touches the file; false (the lock
  // released again) when this thread is already inside one.
  bool EnterOperation();
  void LeaveOperation();
  // Under the archive's lock: runs work on the card opened read-only, then
  // closes it. work's result or the open's failure.
  template <class WORK>
  WIQRESULT WithCardForReading(WORK work);

  WIQRESULT WriteUngroupedWaypoints();
  WIQRESULT WriteWaypointRecords(CGUIDList& list);
  // Writes each group of the store (name order) as long as the busy flag is
  // set; an oversize group is passed over and remembered in *pTooLarge.
  WIQRESULT WriteAllGroups(bool* pTooLarge);
  WIQRESULT WriteAllRoutes(bool* pTooLarge);
  WIQRESULT DeleteWaypointRecords();
  WIQRESULT DeleteRecordsOfType(uint32_t nType);
  WIQRESULT ReadWaypointRecord(const WiqGUID& guid, CWaypoint& waypoint);
  WIQRESULT ReadGroupRecord(const WiqGUID& guid, CArchivedWaypointGroup& group, bool bFull);
  WIQRESULT ReadRouteRecord(const WiqGUID& guid, CArchivedWaypointRoute& route, bool bFull);
  // Restores every type 1 record; gives back the answer kept for the groups.
  WIQRESULT RestoreWaypointRecords(IWaypointArchiveCallback* pCallback, int& nKeptAnswer,
                                   bool& bAnswerKept);

  CWaypointProxy* m_pWaypointProxy;
  CWaypointRouteProxy* m_pRouteProxy;
  CWaypointGroupProxy* m_pGroupProxy;
  std::atomic<bool> m_bProcessing{false};
  bool m_bInOperation = false;  // under the lock: an operation has the card
  std::string m_GivenName;  // the file name as set, while a temporary copy is open
  std::string m_CardName;   // the file it names (a link followed)
  std::string m_TempName;
};

#endif
