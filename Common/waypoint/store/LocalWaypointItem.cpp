#include "LocalWaypointItem.h"

#include <set>
#include <vector>

#include "BearingConvertor.h"
#include "GreatCircle.h"
#include "LocalWaypointSource.h"

namespace {

typedef std::set<WiqGUID> GUID_SET_T;

// Checks the waypoints out with key 0 in the order given (each part in
// ascending order). The first failure unlocks what was checked out and is
// returned.
WIQRESULT CheckOutAll(CLocalWaypointSource* pSource, const std::vector<WiqGUID>& ids,
                      std::vector<CWaypoint>* pCopies) {
  pCopies->clear();
  pCopies->reserve(ids.size());
  for (const WiqGUID& id : ids) {
    CWaypoint copy;
    const WIQRESULT r = pSource->CheckOutWaypoint(id, &copy, 0);
    if (r != S_WIQ_OK) {
      for (const CWaypoint& done : *pCopies) pSource->UnlockWaypoint(done.GetGUID());
      pCopies->clear();
      return r;
    }
    pCopies->push_back(copy);
  }
  return S_WIQ_OK;
}

void UnlockAll(CLocalWaypointSource* pSource, const std::vector<CWaypoint>& copies) {
  for (const CWaypoint& copy : copies) pSource->UnlockWaypoint(copy.GetGUID());
}

// Whether every waypoint is stored and not checked out.
WIQRESULT AllAvailable(CLocalWaypointSource* pSource, const GUID_SET_T& ids) {
  for (const WiqGUID& id : ids) {
    const WIQRESULT r = pSource->IsWaypointAvailable(id);
    if (r != S_WIQ_OK) return r;
  }
  return S_WIQ_OK;
}

std::vector<WiqGUID> Concat(const GUID_SET_T& a, const GUID_SET_T& b) {
  std::vector<WiqGUID> v(a.begin(), a.end());
  v.insert(v.end(), b.begin(), b.end());
  return v;
}

GUID_SET_T Minus(const GUID_SET_T& a, const GUID_SET_T& b) {
  GUID_SET_T out;
  for (const WiqGUID& g : a)
    if (b.count(g) == 0) out.insert(g);
  return out;
}

GUID_SET_T DistinctWaypoints(const CWaypointRoute& route) {
  GUID_SET_T out;
  for (uint32_t i = 0; i < route.GetWaypointCount(); ++i) {
    WiqGUID g;
    if (route.GetWaypointAt(i, &g) == S_WIQ_OK) out.insert(g);
  }
  return out;
}

// Whether the waypoint may join the group: it belongs to none, or already
// to this one.
bool MayJoin(const CWaypoint& waypoint, const WiqGUID& group) {
  const CWaypoint::GUID_SET_T& groups = waypoint.GetGroupSet();
  return groups.empty() || (groups.size() == 1 && *groups.begin() == group);
}

}  // namespace

WIQRESULT CLocalWaypointItem::CheckKey(uint32_t nKey) const {
  if (!m_bLocked) return E_WIQ_ITEM_NOT_CHECKED_OUT;
  return nKey == m_nKey ? S_WIQ_OK : E_WIQ_WRONG_CHECKOUT_KEY;
}

// ------------------------------------------------------------- waypoints

CLocalWaypoint::CLocalWaypoint(const CWaypoint& waypoint, CLocalWaypointSource* pSource)
    : CWaypoint(false), CLocalWaypointItem(pSource) {
  Copy(waypoint);
}

WIQRESULT CLocalWaypoint::OnAdd() {
  const WIQRESULT r = m_pSource->IsWaypointNameUnique(GetNameString(), GetGUID());
  if (r != S_WIQ_OK) return r;
  // Memberships come from the routes and groups that hold the waypoint, so a
  // new waypoint belongs to nothing yet, whatever its copy said.
  ClearMemberships();
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypoint::OnModify(CLocalWaypointItem& old) {
  const WIQRESULT r = m_pSource->IsWaypointNameUnique(GetNameString(), GetGUID());
  if (r != S_WIQ_OK) return r;
  if (!m_pSource->IsMembershipEdit()) {
    // Only the store's own hooks change memberships; a client's check-in
    // keeps those of the stored version.
    const CLocalWaypoint& stored = static_cast<const CLocalWaypoint&>(old);
    GetRouteSet() = stored.GetRouteSet();
    GetGroupSet() = stored.GetGroupSet();
  }
  for (const WiqGUID& route : GetRouteSet()) m_pSource->TouchRoute(route);
  for (const WiqGUID& group : GetGroupSet()) m_pSource->TouchGroup(group);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypoint::OnDelete() { return CanDelete(); }

WIQRESULT CLocalWaypoint::CanDelete() {
  return GetRouteSet().empty() && GetGroupSet().empty() ? S_WIQ_OK : E_WIQ_ITEM_IN_USE;
}

// ---------------------------------------------------------------- routes

namespace {

// Checks in the waypoints a route changed, as membership edits.
void CheckInMembers(CLocalWaypointSource* pSource, std::vector<CWaypoint>& copies, size_t nFrom,
                    size_t nTo) {
  for (size_t i = nFrom; i < nTo; ++i) pSource->CheckInMember(copies[i]);
}

// The route-point rule for a waypoint that a route let go, after its
// check-in: a route point that no route holds any more leaves its group and
// is deleted. A group checked out by anybody else is left as it is (the
// waypoint then stays, in its group).
void ApplyRoutePointRule(CLocalWaypointSource* pSource, const WiqGUID& id) {
  CWaypoint waypoint;
  if (pSource->GetWaypoint(id, &waypoint) != S_WIQ_OK || !waypoint.IsRoutePoint()) return;
  if (!waypoint.GetRouteSet().empty()) return;
  WiqGUID group;
  if (waypoint.GetGroup(&group) == S_WIQ_OK) {
    CWaypointGroup scratch;
    if (pSource->CheckOutGroup(group, &scratch, 0) == S_WIQ_OK) {
      scratch.RemoveWaypoint(id);
      if (pSource->CheckInGroup(scratch, 0) != S_WIQ_OK) pSource->UnlockGroup(group);
    }
  }
  pSource->DeleteWaypoint(id);
}

}  // namespace

CLocalWaypointRoute::CLocalWaypointRoute(const CWaypointRoute& route, CLocalWaypointSource* pSource)
    : CWaypointRoute(false), CLocalWaypointItem(pSource) {
  Copy(route);
}

WIQRESULT CLocalWaypointRoute::OnAdd() {
  WIQRESULT r = m_pSource->IsRouteNameUnique(GetNameString(), GetGUID(), IsActive());
  if (r != S_WIQ_OK) return r;
  const GUID_SET_T ids = DistinctWaypoints(*this);
  std::vector<CWaypoint> copies;
  r = CheckOutAll(m_pSource, std::vector<WiqGUID>(ids.begin(), ids.end()), &copies);
  if (r != S_WIQ_OK) return r;
  for (CWaypoint& copy : copies) copy.GetRouteSet().insert(GetGUID());
  CheckInMembers(m_pSource, copies, 0, copies.size());
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointRoute::OnModify(CLocalWaypointItem& old) {
  WIQRESULT r = m_pSource->IsRouteNameUnique(GetNameString(), GetGUID(), IsActive());
  if (r != S_WIQ_OK) return r;
  const GUID_SET_T now = DistinctWaypoints(*this);
  const GUID_SET_T before = DistinctWaypoints(static_cast<CLocalWaypointRoute&>(old));
  const GUID_SET_T added = Minus(now, before);
  const GUID_SET_T removed = Minus(before, now);
  std::vector<CWaypoint> copies;
  r = CheckOutAll(m_pSource, Concat(added, removed), &copies);
  if (r != S_WIQ_OK) return r;
  for (size_t i = 0; i < copies.size(); ++i) {
    if (i < added.size())
      copies[i].GetRouteSet().insert(GetGUID());
    else
      copies[i].GetRouteSet().erase(GetGUID());
  }
  CheckInMembers(m_pSource, copies, 0, copies.size());
  for (const WiqGUID& id : removed) ApplyRoutePointRule(m_pSource, id);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointRoute::OnDelete() {
  const GUID_SET_T ids = DistinctWaypoints(*this);
  std::vector<CWaypoint> copies;
  const WIQRESULT r = CheckOutAll(m_pSource, std::vector<WiqGUID>(ids.begin(), ids.end()), &copies);
  if (r != S_WIQ_OK) return r;
  for (CWaypoint& copy : copies) copy.GetRouteSet().erase(GetGUID());
  CheckInMembers(m_pSource, copies, 0, copies.size());
  for (const WiqGUID& id : ids) ApplyRoutePointRule(m_pSource, id);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointRoute::CanDelete() {
  return AllAvailable(m_pSource, DistinctWaypoints(*this));
}

WIQRESULT CLocalWaypointRoute::OnGet() {
  const uint32_t nCount = GetWaypointCount();
  std::vector<CWaypoint> points(nCount);
  for (uint32_t i = 0; i < nCount; ++i) {
    WiqGUID id;
    GetWaypointAt(i, &id);
    const WIQRESULT r = m_pSource->GetWaypoint(id, &points[i]);
    if (r != S_WIQ_OK) return r;
  }
  RemoveAllLegs();
  const INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T noTDs = {0, 0, 0};
  if (nCount == 0) {
    SetStartPosition(0, 0);
    SetEndPosition(0, 0);
    SetTotalLength(0);
    SetStartTDs(false, noTDs);
    SetEndTDs(false, noTDs);
    return S_WIQ_OK;
  }
  CBearingConvertor* pBearings = GetBearingConvertor();
  const CWaypoint& first = points.front();
  const CWaypoint& last = points.back();
  SetStartPosition(first.GetLatitude(), first.GetLongitude());
  INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T tds = noTDs;
  if (first.AreTDsValid() && first.GetTDs(&tds) == S_WIQ_OK)
    SetStartTDs(true, tds);
  else
    SetStartTDs(false, noTDs);

  PACKED_POSITION_STRUCT_T own;
  uint32_t nToFirst = 0;
  ROUTE_LEG_T leg = {0, 0, 0};
  if (m_pSource->GetPosition(&own) == S_WIQ_OK) {
    uint16_t nBearing = 0;
    int32_t nRange = 0;
    RangeBearing(own, PACKED_POSITION_STRUCT_T{first.GetLatitude(), first.GetLongitude()},
                 &nBearing, &nRange);
    nToFirst = (uint32_t)nRange;
    leg = ROUTE_LEG_T{pBearings->ToDisplay(nBearing), nToFirst, nToFirst};
  }
  AddLeg(leg);
  uint32_t nTotal = 0;
  for (uint32_t i = 1; i < nCount; ++i) {
    uint16_t nBearing = 0;
    int32_t nRange = 0;
    RangeBearing(
        PACKED_POSITION_STRUCT_T{points[i - 1].GetLatitude(), points[i - 1].GetLongitude()},
        PACKED_POSITION_STRUCT_T{points[i].GetLatitude(), points[i].GetLongitude()}, &nBearing,
        &nRange);
    nTotal += (uint32_t)nRange;
    AddLeg(ROUTE_LEG_T{pBearings->ToDisplay(nBearing), (uint32_t)nRange, nTotal + nToFirst});
  }
  SetTotalLength(nTotal);
  SetEndPosition(last.GetLatitude(), last.GetLongitude());
  tds = noTDs;
  if (last.AreTDsValid() && last.GetTDs(&tds) == S_WIQ_OK)
    SetEndTDs(true, tds);
  else
    SetEndTDs(false, noTDs);
  return S_WIQ_OK;
}

// ---------------------------------------------------------------- groups

CLocalWaypointGroup::CLocalWaypointGroup(const CWaypointGroup& group, CLocalWaypointSource* pSource)
    : CWaypointGroup(false), CLocalWaypointItem(pSource) {
  Copy(group);
}

WIQRESULT CLocalWaypointGroup::OnAdd() {
  WIQRESULT r = m_pSource->IsGroupNameUnique(GetNameString(), GetGUID());
  if (r != S_WIQ_OK) return r;
  std::vector<CWaypoint> copies;
  r = CheckOutAll(m_pSource, std::vector<WiqGUID>(GetMembers().begin(), GetMembers().end()),
                  &copies);
  if (r != S_WIQ_OK) return r;
  for (const CWaypoint& copy : copies) {
    if (!MayJoin(copy, GetGUID())) {
      UnlockAll(m_pSource, copies);
      return E_WIQ_WAYPOINT_ALREADY_GROUPED;
    }
  }
  for (CWaypoint& copy : copies) copy.GetGroupSet().insert(GetGUID());
  CheckInMembers(m_pSource, copies, 0, copies.size());
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointGroup::OnModify(CLocalWaypointItem& old) {
  WIQRESULT r = m_pSource->IsGroupNameUnique(GetNameString(), GetGUID());
  if (r != S_WIQ_OK) return r;
  const GUID_SET_T& before = static_cast<CLocalWaypointGroup&>(old).GetMembers();
  const GUID_SET_T added = Minus(GetMembers(), before);
  const GUID_SET_T removed = Minus(before, GetMembers());
  std::vector<CWaypoint> copies;
  r = CheckOutAll(m_pSource, Concat(added, removed), &copies);
  if (r != S_WIQ_OK) return r;
  for (size_t i = 0; i < added.size(); ++i) {
    if (!MayJoin(copies[i], GetGUID())) {
      UnlockAll(m_pSource, copies);
      return E_WIQ_WAYPOINT_ALREADY_GROUPED;
    }
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    if (i < added.size())
      copies[i].GetGroupSet().insert(GetGUID());
    else
      copies[i].GetGroupSet().erase(GetGUID());
  }
  CheckInMembers(m_pSource, copies, 0, copies.size());
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointGroup::OnDelete() {
  std::vector<CWaypoint> copies;
  const WIQRESULT r = CheckOutAll(
      m_pSource, std::vector<WiqGUID>(GetMembers().begin(), GetMembers().end()), &copies);
  if (r != S_WIQ_OK) return r;
  for (CWaypoint& copy : copies) copy.GetGroupSet().erase(GetGUID());
  CheckInMembers(m_pSource, copies, 0, copies.size());
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointGroup::CanDelete() { return AllAvailable(m_pSource, GetMembers()); }
