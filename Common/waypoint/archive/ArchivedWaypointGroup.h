// CArchivedWaypointGroup: one group with copies of its member waypoints, as
// the card archive keeps it in one record of type FLOB_TYPE_ARCHIVED_GROUP
// (34), keyed by the group's identity (little-endian):
//   group body     the group record body (CWaypointGroup::SerializeData):
//                  u8 N, u8 M, u16 K, name, comment, K member identities
//                  in ascending order
//   member bodies  K waypoint bodies (CWaypoint::SerializeData) with empty
//                  route and group sets, in the order of the member
//                  identities; the n-th body belongs to the n-th member
// A record is sized before it is written: one longer than the card's largest
// record is refused with E_WIQ_ARCHIVE_RECORD_TOO_LARGE and nothing of it is
// written. A record read back whose member count does not fit its length, or
// that does not end where its last body ends, is refused as damaged.
//
// Load fills the object from the store, Restore puts it into the store under
// the name-clash rules of the archive callback: a group or waypoint question
// is asked only while no answer is kept; the first answer is then kept for
// every later group and waypoint clash of this object (the card archive uses
// one object for all group records of a load). Names clash when the store
// finds them equal (without regard to case); a clash answered CONFLICT_RENAME
// gives the archived item a new name. An item the store refuses is left out (see
// ArchiveRestoreSteps.h): a group whose member's stored counterpart is
// checked out is not restored; a member the store refuses to add is left out
// of the group, which is restored without it. Either way Restore returns
// E_WIQ_ITEM_CHECKED_OUT.
//
// The object reaches the store only through the lists it was built with (the
// store proxies by default). One task uses an object at a time.
#ifndef WIQ_ARCHIVED_WAYPOINT_GROUP_H
#define WIQ_ARCHIVED_WAYPOINT_GROUP_H

#include <cstdint>
#include <vector>

#include "ArchiveRecordIO.h"
#include "IWaypointArchiveCallback.h"
#include "Waypoint.h"
#include "WaypointGroup.h"

class ISerialize;
class IWaypointGroupList;
class IWaypointList;

class CArchivedWaypointGroup {
 public:
  // On the store proxies; no answer kept, or the given one.
  CArchivedWaypointGroup();
  CArchivedWaypointGroup(int nKeptAnswer, bool bAnswerKept);
  // On the given lists (a store of a test, say).
  CArchivedWaypointGroup(IWaypointList* pWaypoints, IWaypointGroupList* pGroups,
                         int nKeptAnswer = CONFLICT_OVERWRITE, bool bAnswerKept = false);
  virtual ~CArchivedWaypointGroup();

  // Reads the group from the store, then each member in ascending identity
  // order with its route and group sets emptied. The first failure ends the
  // reading and is the result (a member missing from the store among them).
  WIQRESULT Load(const WiqGUID& group);
  // Begin (group identity, 34), the group body, each member body, End.
  // E_WIQ_ARCHIVE_RECORD_TOO_LARGE before Begin for a record over the card's
  // limit; E_WIQ_FAIL before Begin when the member bodies do not match the
  // members one for one. Otherwise the first failure, else End's result.
  WIQRESULT Serialize(ISerialize* pSerialize);
  // The length of the record Serialize would write.
  uint64_t GetRecordLength();
  // Reads a whole record: the group body (the group then takes the
  // identity), then one waypoint body per member, each given its member's
  // identity with empty route and group sets. A body that cannot be read
  // ends the reading with its failure; in every case the member set is then
  // rebuilt from the bodies read. With nRecordLength given, a member count
  // that cannot fit the record, or bytes left after the last body, give
  // E_WIQ_ARCHIVE_RECORD_DAMAGED with no member read.
  WIQRESULT Deserialize(const WiqGUID& identity, ISerialize* pSerialize,
                        uint32_t nRecordLength = ARCHIVE_RECORD_LENGTH_UNKNOWN);
  // Reads only the group body (for the archive summary).
  WIQRESULT DeserializeHeader(const WiqGUID& identity, ISerialize* pSerialize);
  const char* GetName() const { return m_Group.GetNameString(); }

  // Puts the group and its members into the store (see the top of the file).
  // S_WIQ_OK, E_WIQ_ITEM_CHECKED_OUT when anything was left out,
  // E_WIQ_LIST_FULL when a list of the store filled up (the members after
  // it and the group are not restored), or the store's failure.
  WIQRESULT Restore(IWaypointArchiveCallback* pCallback);
  // Puts member m over the stored waypoint of its identity, first taking it
  // out of a group other than target. The store's failure, or the check-in's
  // result.
  WIQRESULT RestoreMemberWaypoint(CWaypoint& m, const WiqGUID& target);

  CWaypointGroup& GetGroup() { return m_Group; }
  std::vector<CWaypoint>& GetWaypoints() { return m_Waypoints; }
  bool IsAnswerKept() const { return m_bAnswerKept; }
  int GetKeptAnswer() const { return m_nKeptAnswer; }

 private:
  // The kept answer, asking the callback first when none is kept.
  int AnswerFor(IWaypointArchiveCallback* pCallback, CWaypoint* pStored, CWaypoint* pArchived);
  // Takes waypoint r out of its group when that is not target. False when
  // the group is checked out elsewhere.
  bool LeaveOtherGroup(const CWaypoint& r, const WiqGUID& target);
  // One member's step of Restore; sets m_bLeftOut.
  WIQRESULT RestoreMember(CWaypoint& m, const WiqGUID& target, IWaypointArchiveCallback* pCallback);

  CWaypointGroup m_Group;
  std::vector<CWaypoint> m_Waypoints;
  IWaypointList* m_pWaypointList;
  IWaypointGroupList* m_pGroupList;
  int m_nKeptAnswer;
  bool m_bAnswerKept;
  bool m_bLeftOut = false;        // the group itself is left out
  bool m_bMemberDropped = false;  // a member the store refused is left out of the group
};

#endif
