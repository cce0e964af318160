#include "ArchivedWaypointGroup.h"

#include <algorithm>

#include "ArchiveRestoreSteps.h"
#include "IFlobStorageSystem.h"
#include "ISerialize.h"
#include "IWaypointGroupList.h"
#include "IWaypointList.h"
#include "WaypointArchiveResult.h"
#include "WaypointGroupProxy.h"
#include "WaypointProxy.h"
#include "WaypointRecordIO.h"
#include "WaypointResult.h"
#include "WiqAssert.h"

using namespace ARCHIVE_RESTORE;
using WAYPOINT_RECORD_IO::GUID_SIZE;

CArchivedWaypointGroup::CArchivedWaypointGroup(IWaypointList* pWaypoints,
                                               IWaypointGroupList* pGroups, int nKeptAnswer,
                                               bool bAnswerKept)
    : m_pWaypointList(pWaypoints),
      m_pGroupList(pGroups),
      m_nKeptAnswer(nKeptAnswer),
      m_bAnswerKept(bAnswerKept) {}

CArchivedWaypointGroup::CArchivedWaypointGroup()
    : CArchivedWaypointGroup(GetWaypointProxy(), GetWaypointGroupProxy()) {}

CArchivedWaypointGroup::CArchivedWaypointGroup(int nKeptAnswer, bool bAnswerKept)
    : CArchivedWaypointGroup(GetWaypointProxy(), GetWaypointGroupProxy(), nKeptAnswer,
                             bAnswerKept) {}

CArchivedWaypointGroup::~CArchivedWaypointGroup() = default;

WIQRESULT CArchivedWaypointGroup::Load(const WiqGUID& group) {
  CWaypointGroup stored;
  WIQRESULT r = m_pGroupList->GetGroup(group, &stored);
  if (WIQ_FAILED(r)) return r;
  m_Group = stored;
  m_Waypoints.clear();
  for (const WiqGUID& member : stored.GetMembers()) {
    CWaypoint waypoint;
    r = m_pWaypointList->GetWaypoint(member, &waypoint);
    if (WIQ_FAILED(r)) return r;
    waypoint.ClearMemberships();
    m_Waypoints.push_back(waypoint);
  }
  return S_WIQ_OK;
}

namespace {

// The group body, then every member body.
WIQRESULT WriteGroupRecordBody(CWaypointGroup& group, std::vector<CWaypoint>& waypoints,
                               ISerialize* pSerialize) {
  WIQRESULT r = group.SerializeData(pSerialize);
  for (size_t i = 0; WIQ_SUCCEEDED(r) && i < waypoints.size(); ++i)
    r = waypoints[i].SerializeData(pSerialize);
  return r;
}

}  // namespace

uint64_t CArchivedWaypointGroup::GetRecordLength() {
  // The copies travel without memberships.
  for (CWaypoint& waypoint : m_Waypoints) waypoint.ClearMemberships();
  CRecordSizer sizer;
  if (WIQ_FAILED(WriteGroupRecordBody(m_Group, m_Waypoints, &sizer))) return UINT64_MAX;
  return sizer.GetBytes();
}

WIQRESULT CArchivedWaypointGroup::Serialize(ISerialize* pSerialize) {
  // A reader takes the n-th body as the n-th member's, so the bodies must
  // match the members one for one.
  if (m_Waypoints.size() != m_Group.GetWaypointCount()) return E_WIQ_FAIL;
  size_t i = 0;
  for (const WiqGUID& member : m_Group.GetMembers()) {
    if (m_Waypoints[i++].GetGUID() != member) return E_WIQ_FAIL;
  }
  if (GetRecordLength() > FLOB_MAX_RECORD_LENGTH) return E_WIQ_ARCHIVE_RECORD_TOO_LARGE;
  const WiqGUID guid = m_Group.GetGUID();
  WIQRESULT r = pSerialize->Begin(guid, FLOB_TYPE_ARCHIVED_GROUP);
  if (WIQ_FAILED(r)) return r;
  r = WriteGroupRecordBody(m_Group, m_Waypoints, pSerialize);
  // End follows every Begin so that the serializer is released; a record
  // whose body failed is not stored.
  WIQRESULT rEnd = pSerialize->End(guid);
  return WIQ_SUCCEEDED(r) ? rEnd : r;
}

WIQRESULT CArchivedWaypointGroup::Deserialize(const WiqGUID& identity, ISerialize* pSerialize,
                                              uint32_t nRecordLength) {
  m_Waypoints.clear();
  CCountingReader reader(pSerialize);
  std::vector<uint8_t> groupBody;
  reader.KeepCopy(&groupBody);
  CWaypointGroup group;
  WIQRESULT r = group.Deserialize(&reader);
  reader.KeepCopy(nullptr);
  if (WIQ_SUCCEEDED(r)) {
    m_Group = group;
    m_Group.SetGUID(identity);
    // The n-th body belongs to the n-th member identity in ascending order.
    // The group keeps its members sorted and once each, so in a record whose
    // identities are out of order or repeated the bodies would land under
    // other identities: its identities must read back exactly as the group
    // writes them. The group body starts with the two text lengths (bytes).
    CRecordCapture rewritten;
    const std::vector<uint8_t>& out = rewritten.GetBytes();
    const size_t nIds = GUID_SIZE * (size_t)group.GetWaypointCount();
    const size_t nTexts = groupBody.size() >= 2 ? 4u + groupBody[0] + groupBody[1] : 0;
    if (WIQ_FAILED(group.SerializeData(&rewritten)) || groupBody.size() != nTexts + nIds ||
        out.size() < nIds || !std::equal(out.end() - nIds, out.end(), groupBody.end() - nIds))
      r = E_WIQ_ARCHIVE_RECORD_DAMAGED;
    const bool bLengthKnown = nRecordLength != ARCHIVE_RECORD_LENGTH_UNKNOWN;
    // Every body is at least the waypoint's data block: a count that cannot
    // fit what is left of the record is damage, found before any body is
    // read.
    if (bLengthKnown && (reader.GetBytes() > nRecordLength ||
                         (uint64_t)group.GetWaypointCount() * WAYPOINT_DATA_SIZE >
                             nRecordLength - reader.GetBytes()))
      r = E_WIQ_ARCHIVE_RECORD_DAMAGED;
    for (auto it = group.GetMembers().begin(); WIQ_SUCCEEDED(r) && it != group.GetMembers().end();
         ++it) {
      CWaypoint waypoint;
      r = waypoint.Deserialize(&reader);
      if (WIQ_FAILED(r)) break;
      waypoint.SetGUID(*it);
      // Memberships have no meaning inside an archive record.
      waypoint.ClearMemberships();
      m_Waypoints.push_back(waypoint);
    }
    if (WIQ_SUCCEEDED(r) && bLengthKnown && reader.GetBytes() != nRecordLength)
      r = E_WIQ_ARCHIVE_RECORD_DAMAGED;
  }
  // The group holds exactly the members whose bodies were read.
  m_Group.RemoveAllWaypoints();
  for (const CWaypoint& waypoint : m_Waypoints) m_Group.AddWaypoint(waypoint.GetGUID());
  return r;
}

WIQRESULT CArchivedWaypointGroup::DeserializeHeader(const WiqGUID& identity,
                                                    ISerialize* pSerialize) {
  CWaypointGroup group;
  WIQRESULT r = group.Deserialize(pSerialize);
  if (WIQ_FAILED(r)) return r;
  m_Group = group;
  m_Group.SetGUID(identity);
  return r;
}

int CArchivedWaypointGroup::AnswerFor(IWaypointArchiveCallback* pCallback, CWaypoint* pStored,
                                      CWaypoint* pArchived) {
  if (!m_bAnswerKept) {
    // Without a callback both items are kept.
    m_nKeptAnswer =
        pCallback ? pCallback->AskWaypointConflict(pStored, pArchived) : CONFLICT_RENAME;
    m_bAnswerKept = true;
  }
  return m_nKeptAnswer;
}

bool CArchivedWaypointGroup::LeaveOtherGroup(const CWaypoint& r, const WiqGUID& target) {
  WiqGUID group;
  if (WIQ_FAILED(r.GetGroup(&group)) || group == target) return true;
  CWaypointGroup other;
  if (WIQ_FAILED(m_pGroupList->CheckOutGroup(group, &other, ARCHIVE_CHECKOUT_KEY))) return false;
  other.RemoveWaypoint(r.GetGUID());
  if (WIQ_FAILED(m_pGroupList->CheckInGroup(other, ARCHIVE_CHECKOUT_KEY))) {
    m_pGroupList->UnlockGroup(group);
    return false;
  }
  return true;
}

WIQRESULT CArchivedWaypointGroup::RestoreMemberWaypoint(CWaypoint& m, const WiqGUID& target) {
  CWaypoint stored;
  WIQRESULT r = m_pWaypointList->GetWaypoint(m.GetGUID(), &stored);
  if (WIQ_FAILED(r)) return r;
  if (!LeaveOtherGroup(stored, target)) return E_WIQ_ITEM_CHECKED_OUT;
  return OverwriteWaypoint(m_pWaypointList, m.GetGUID(), m);
}

WIQRESULT CArchivedWaypointGroup::RestoreMember(CWaypoint& m, const WiqGUID& target,
                                                IWaypointArchiveCallback* pCallback) {
  const WiqGUID id = m.GetGUID();
  WIQRESULT r;
  WiqGUID named;
  CWaypoint stored;
  if (WIQ_SUCCEEDED(m_pWaypointList->FindWaypointByName(m.GetNameString(), &named)) &&
      named != id) {
    r = m_pWaypointList->GetWaypoint(named, &stored);
    WIQ_ASSERT(r == S_WIQ_OK);
    switch (AnswerFor(pCallback, &stored, &m)) {
      case CONFLICT_OVERWRITE:
        // The stored waypoint of that name takes the member's place.
        r = LeaveOtherGroup(stored, target) ? OverwriteWaypoint(m_pWaypointList, named, m)
                                            : E_WIQ_ITEM_CHECKED_OUT;
        if (WIQ_SUCCEEDED(r)) {
          m_Group.RemoveWaypoint(id);
          m_Group.AddWaypoint(named);
        }
        break;
      case CONFLICT_RENAME:
        // The store found the names equal (without regard to case), so the
        // member comes without a name and the store gives it a free one.
        m.SetName("");
        r = WIQ_SUCCEEDED(m_pWaypointList->GetWaypoint(id, &stored))
                ? RestoreMemberWaypoint(m, target)
                : m_pWaypointList->AddWaypoint(m);
        break;
      default:  // CONFLICT_SKIP: the group goes in without it
        m_Group.RemoveWaypoint(id);
        return S_WIQ_OK;
    }
  } else if (WIQ_SUCCEEDED(m_pWaypointList->GetWaypoint(id, &stored))) {
    r = RestoreMemberWaypoint(m, target);
  } else {
    r = m_pWaypointList->AddWaypoint(m);
  }
  if (r == E_WIQ_LIST_FULL || WIQ_SUCCEEDED(r)) return WIQ_SUCCEEDED(r) ? S_WIQ_OK : r;
  m_Group.RemoveWaypoint(id);
  if (r == E_WIQ_ITEM_CHECKED_OUT) {
    // Its stored counterpart could not be changed: the group is left out.
    m_bLeftOut = true;
  } else {
    // The store refused to add it: the group goes in without it, and the
    // load says that something was left out.
    m_bMemberDropped = true;
  }
  return S_WIQ_OK;
}

WIQRESULT CArchivedWaypointGroup::Restore(IWaypointArchiveCallback* pCallback) {
  m_bLeftOut = false;
  m_bMemberDropped = false;
  const WiqGUID archivedId = m_Group.GetGUID();
  WiqGUID target;
  int nWay;
  WiqGUID named;
  CWaypointGroup stored;
  if (WIQ_SUCCEEDED(m_pGroupList->FindGroupByName(m_Group.GetNameString(), &named))) {
    if (named != archivedId) {
      WIQRESULT r = m_pGroupList->GetGroup(named, &stored);
      WIQ_ASSERT(r == S_WIQ_OK);
      target = named;
      if (!m_bAnswerKept) {
        m_nKeptAnswer =
            pCallback ? pCallback->AskGroupConflict(&stored, &m_Group) : CONFLICT_RENAME;
        m_bAnswerKept = true;
      }
      nWay = m_nKeptAnswer;
      if (nWay == CONFLICT_RENAME) {
        char name[CWaypointItem::MAX_NAME_LENGTH + 1] = {0};
        r = m_pGroupList->GetNewGroupName(name);
        WIQ_ASSERT(r == S_WIQ_OK);
        if (WIQ_SUCCEEDED(r)) m_Group.SetName(name);
      }
    } else {
      target = archivedId;
      nWay = CONFLICT_OVERWRITE;
    }
  } else if (WIQ_SUCCEEDED(m_pGroupList->GetGroup(archivedId, &stored))) {
    target = archivedId;
    nWay = CONFLICT_OVERWRITE;
  } else {
    nWay = CONFLICT_RENAME;
  }
  if (nWay == CONFLICT_SKIP) return S_WIQ_OK;

  // Members leave every group but the one that will hold them: the stored
  // group when it is updated, the archived group itself when it goes in.
  const WiqGUID memberTarget = nWay == CONFLICT_OVERWRITE ? target : archivedId;
  WIQRESULT r = S_WIQ_OK;
  for (CWaypoint& m : m_Waypoints) {
    r = RestoreMember(m, memberTarget, pCallback);
    if (r == E_WIQ_LIST_FULL) break;
  }
  if (r != S_WIQ_OK || m_bLeftOut)
    return m_bLeftOut || m_bMemberDropped ? E_WIQ_ITEM_CHECKED_OUT : r;

  const WiqGUID into = nWay == CONFLICT_OVERWRITE ? target : archivedId;
  WIQRESULT rOut = m_pGroupList->CheckOutGroup(into, &stored, ARCHIVE_CHECKOUT_KEY);
  if (WIQ_SUCCEEDED(rOut)) {
    stored.CopyDetails(m_Group);
    if (WIQ_FAILED(m_pGroupList->CheckInGroup(stored, ARCHIVE_CHECKOUT_KEY))) {
      m_pGroupList->UnlockGroup(into);
      m_bLeftOut = true;
    }
  } else if (nWay == CONFLICT_OVERWRITE || rOut == E_WIQ_ITEM_CHECKED_OUT) {
    m_bLeftOut = true;
  } else {
    r = m_pGroupList->AddGroup(m_Group);
    if (WIQ_FAILED(r) && r != E_WIQ_LIST_FULL) {
      m_bLeftOut = true;
      r = S_WIQ_OK;
    }
  }
  return m_bLeftOut || m_bMemberDropped ? E_WIQ_ITEM_CHECKED_OUT : r;
}
