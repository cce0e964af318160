#include "LocalWaypointItem.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "BearingConvertor.h"
#include "GreatCircle.h"
#include "LocalWaypointSource.h"

namespace {

// The stored waypoints a hook changes, in the order given (each part in
// ascending order). A hook changes them in place, under the list lock, and
// the store then announces and writes each as a check-in of it would; their
// memberships take no part in any view's order. The first waypoint that is
// not stored (E_WIQ_ITEM_NOT_FOUND) or is checked out by a client
// (E_WIQ_ITEM_CHECKED_OUT) refuses the hook before anything changed.
WIQRESULT CollectMembers(CLocalWaypointSource* pSource, const std::vector<WiqGUID>& ids,
                         std::vector<CWaypoint*>* pMembers) {
  pMembers->clear();
  pMembers->reserve(ids.size());
  for (const WiqGUID& id : ids) {
    WIQRESULT r = S_WIQ_OK;
    CWaypoint* pMember = pSource->FindMember(id, &r);
    if (pMember == nullptr) {
      pMembers->clear();
      return r;
    }
    pMembers->push_back(pMember);
  }
  return S_WIQ_OK;
}

void AnnounceMembers(CLocalWaypointSource* pSource, const std::vector<WiqGUID>& ids) {
  for (const WiqGUID& id : ids) pSource->MembershipChanged(id);
}

// Identity sets as sorted vectors without repeats: a route or group change
// handles a few dozen identities, which vectors hold without an allocation
// per identity.
typedef std::vector<WiqGUID> ID_LIST_T;

ID_LIST_T Concat(const ID_LIST_T& a, const ID_LIST_T& b) {
  ID_LIST_T v(a);
  v.insert(v.end(), b.begin(), b.end());
  return v;
}

// The identities of a that b lacks; both ascending.
template <class A, class B>
ID_LIST_T Minus(const A& a, const B& b) {
  ID_LIST_T out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

ID_LIST_T DistinctWaypoints(const CWaypointRoute& route) {
  ID_LIST_T out;
  out.reserve(route.GetWaypointCount());
  for (uint32_t i = 0; i < route.GetWaypointCount(); ++i) {
    WiqGUID g;
    if (route.GetWaypointAt(i, &g) == S_WIQ_OK) out.push_back(g);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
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
  // Only the routes and groups change memberships (through their hooks); a
  // check-in keeps those of the stored version.
  const CLocalWaypoint& stored = static_cast<const CLocalWaypoint&>(old);
  GetRouteSet() = stored.GetRouteSet();
  GetGroupSet() = stored.GetGroupSet();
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
  const ID_LIST_T order = DistinctWaypoints(*this);
  std::vector<CWaypoint*> members;
  r = CollectMembers(m_pSource, order, &members);
  if (r != S_WIQ_OK) return r;
  for (CWaypoint* pMember : members) pMember->GetRouteSet().insert(GetGUID());
  AnnounceMembers(m_pSource, order);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointRoute::OnModify(CLocalWaypointItem& old) {
  WIQRESULT r = m_pSource->IsRouteNameUnique(GetNameString(), GetGUID(), IsActive());
  if (r != S_WIQ_OK) return r;
  const ID_LIST_T now = DistinctWaypoints(*this);
  const ID_LIST_T before = DistinctWaypoints(static_cast<CLocalWaypointRoute&>(old));
  const ID_LIST_T added = Minus(now, before);
  const ID_LIST_T removed = Minus(before, now);
  const std::vector<WiqGUID> order = Concat(added, removed);
  std::vector<CWaypoint*> members;
  r = CollectMembers(m_pSource, order, &members);
  if (r != S_WIQ_OK) return r;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i < added.size())
      members[i]->GetRouteSet().insert(GetGUID());
    else
      members[i]->GetRouteSet().erase(GetGUID());
  }
  AnnounceMembers(m_pSource, order);
  for (const WiqGUID& id : removed) ApplyRoutePointRule(m_pSource, id);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointRoute::OnDelete() {
  const ID_LIST_T order = DistinctWaypoints(*this);
  const ID_LIST_T& ids = order;
  std::vector<CWaypoint*> members;
  const WIQRESULT r = CollectMembers(m_pSource, order, &members);
  if (r != S_WIQ_OK) return r;
  for (CWaypoint* pMember : members) pMember->GetRouteSet().erase(GetGUID());
  AnnounceMembers(m_pSource, order);
  for (const WiqGUID& id : ids) ApplyRoutePointRule(m_pSource, id);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointRoute::CanDelete() {
  const ID_LIST_T ids = DistinctWaypoints(*this);
  std::vector<CWaypoint*> members;
  return CollectMembers(m_pSource, std::vector<WiqGUID>(ids.begin(), ids.end()), &members);
}

WIQRESULT CLocalWaypointRoute::OnGet() {
  // The legs read the stored waypoints in place (the list lock is held
  // around every OnGet), not through copies of them.
  const uint32_t nCount = GetWaypointCount();
  std::vector<const CWaypoint*> stored(nCount);
  for (uint32_t i = 0; i < nCount; ++i) {
    WiqGUID id;
    GetWaypointAt(i, &id);
    stored[i] = m_pSource->PeekWaypoint(id);
    if (stored[i] == nullptr) return E_WIQ_ITEM_NOT_FOUND;
  }
  struct POINTS_T {
    const std::vector<const CWaypoint*>& v;
    const CWaypoint& operator[](size_t i) const { return *v[i]; }
    const CWaypoint& front() const { return *v.front(); }
    const CWaypoint& back() const { return *v.back(); }
  } points{stored};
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
  const std::vector<WiqGUID> order(GetMembers().begin(), GetMembers().end());
  std::vector<CWaypoint*> members;
  r = CollectMembers(m_pSource, order, &members);
  if (r != S_WIQ_OK) return r;
  for (const CWaypoint* pMember : members)
    if (!MayJoin(*pMember, GetGUID())) return E_WIQ_WAYPOINT_ALREADY_GROUPED;
  for (CWaypoint* pMember : members) pMember->GetGroupSet().insert(GetGUID());
  AnnounceMembers(m_pSource, order);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointGroup::OnModify(CLocalWaypointItem& old) {
  WIQRESULT r = m_pSource->IsGroupNameUnique(GetNameString(), GetGUID());
  if (r != S_WIQ_OK) return r;
  const CWaypointGroup::GUID_SET_T& before = static_cast<CLocalWaypointGroup&>(old).GetMembers();
  const ID_LIST_T added = Minus(GetMembers(), before);
  const ID_LIST_T removed = Minus(before, GetMembers());
  const std::vector<WiqGUID> order = Concat(added, removed);
  std::vector<CWaypoint*> members;
  r = CollectMembers(m_pSource, order, &members);
  if (r != S_WIQ_OK) return r;
  for (size_t i = 0; i < added.size(); ++i)
    if (!MayJoin(*members[i], GetGUID())) return E_WIQ_WAYPOINT_ALREADY_GROUPED;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i < added.size())
      members[i]->GetGroupSet().insert(GetGUID());
    else
      members[i]->GetGroupSet().erase(GetGUID());
  }
  AnnounceMembers(m_pSource, order);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointGroup::OnDelete() {
  const std::vector<WiqGUID> order(GetMembers().begin(), GetMembers().end());
  std::vector<CWaypoint*> members;
  const WIQRESULT r = CollectMembers(m_pSource, order, &members);
  if (r != S_WIQ_OK) return r;
  for (CWaypoint* pMember : members) pMember->GetGroupSet().erase(GetGUID());
  AnnounceMembers(m_pSource, order);
  return S_WIQ_OK;
}

WIQRESULT CLocalWaypointGroup::CanDelete() {
  std::vector<CWaypoint*> members;
  return CollectMembers(m_pSource, std::vector<WiqGUID>(GetMembers().begin(), GetMembers().end()),
                        &members);
}
