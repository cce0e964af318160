// The stored items of the local waypoint store: CLocalWaypoint,
// CLocalWaypointRoute and CLocalWaypointGroup, each its item class plus the
// mix-in CLocalWaypointItem, which carries the check-out lock and the hooks
// that the item lists call at fixed moments. Through the hooks the stored
// items keep the references between items consistent:
// - a waypoint's route set holds exactly the routes whose lists contain it;
// - a waypoint's group set holds exactly the group whose members contain it,
//   and a waypoint belongs to at most one group;
// - a waypoint that belongs to a route or a group cannot be deleted;
// - a route point that no route holds any more is deleted;
// - every fetch of a route recomputes its start and end data and its legs.
// The hooks change other items through the store's own list operations on
// scratch copies, checked out and in with key 0, in ascending identity
// order; the first failing check-out stops the walk, the members already
// checked out are unlocked, and the hook fails with that code.
//
// A waypoint's memberships belong to the store: an added waypoint starts
// with none, and a check-in keeps the stored memberships unless the store's
// own hooks are making it.
//
// Threads: the hooks run on the caller's thread inside the store's list
// lock (recursive), so their calls into the store run under the same lock.
#ifndef WIQ_LOCAL_WAYPOINT_ITEM_H
#define WIQ_LOCAL_WAYPOINT_ITEM_H

#include <cstdint>

#include "Waypoint.h"
#include "WaypointGroup.h"
#include "WaypointRoute.h"

class CLocalWaypointSource;

class CLocalWaypointItem {
 public:
  explicit CLocalWaypointItem(CLocalWaypointSource* pSource) : m_pSource(pSource) {}
  virtual ~CLocalWaypointItem() = default;

  // Before the new object enters its list (after the limit and identity
  // tests): a failure refuses the add.
  virtual WIQRESULT OnAdd() = 0;
  // At check-in, on the new object, with the stored version as old (after
  // the key test): a failure refuses the check-in.
  virtual WIQRESULT OnModify(CLocalWaypointItem& old) = 0;
  // At delete (after the not-found and lock tests): a failure refuses it.
  virtual WIQRESULT OnDelete() = 0;
  // Whether OnDelete would succeed now, changing nothing.
  virtual WIQRESULT CanDelete() = 0;
  // Before the item is copied out by a get or a check-out.
  virtual WIQRESULT OnGet() { return S_WIQ_OK; }
  virtual CWaypointItem* GetWaypointItem() = 0;

  void Lock(uint32_t nKey) {
    m_bLocked = 1;
    m_nKey = nKey;
  }
  void Unlock() { m_bLocked = 0; }
  bool IsLocked() const { return m_bLocked != 0; }
  // E_WIQ_ITEM_NOT_CHECKED_OUT, E_WIQ_WRONG_CHECKOUT_KEY or S_WIQ_OK.
  WIQRESULT CheckKey(uint32_t nKey) const;

 protected:
  CLocalWaypointSource* m_pSource;

 private:
  uint8_t m_bLocked = 0;
  uint32_t m_nKey = 0;
};

class CLocalWaypoint : public CWaypoint, public CLocalWaypointItem {
 public:
  CLocalWaypoint(const CWaypoint& waypoint, CLocalWaypointSource* pSource);
  WIQRESULT OnAdd() override;
  WIQRESULT OnModify(CLocalWaypointItem& old) override;
  WIQRESULT OnDelete() override;
  WIQRESULT CanDelete() override;
  CWaypointItem* GetWaypointItem() override { return this; }
};

class CLocalWaypointRoute : public CWaypointRoute, public CLocalWaypointItem {
 public:
  CLocalWaypointRoute(const CWaypointRoute& route, CLocalWaypointSource* pSource);
  WIQRESULT OnAdd() override;
  WIQRESULT OnModify(CLocalWaypointItem& old) override;
  WIQRESULT OnDelete() override;
  WIQRESULT CanDelete() override;
  // Recomputes start and end data, total length and legs from the stored
  // waypoints and the own position; when a waypoint cannot be read nothing
  // is recomputed and that failure is returned.
  WIQRESULT OnGet() override;
  CWaypointItem* GetWaypointItem() override { return this; }
};

class CLocalWaypointGroup : public CWaypointGroup, public CLocalWaypointItem {
 public:
  CLocalWaypointGroup(const CWaypointGroup& group, CLocalWaypointSource* pSource);
  WIQRESULT OnAdd() override;
  WIQRESULT OnModify(CLocalWaypointItem& old) override;
  WIQRESULT OnDelete() override;
  WIQRESULT CanDelete() override;
  CWaypointItem* GetWaypointItem() override { return this; }
};

#endif
