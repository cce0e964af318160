// CWaypointNamer: the store's default names "Waypoint %d", "Route %d" and
// "Group %d". One counter per kind; a name is made from the counter, tested
// against the store's list of that kind (without regard to case), and the
// counter advanced, until a free name is found. The three counters are kept
// as one 12-byte record of type FLOB_TYPE_NAME_COUNTERS (u32 waypoint,
// route, group counter, little-endian) in the store's storage, so numbering
// goes on where it stopped when the storage is loaded again.
//
// Names are formatted with a bounded format (a counter read from a record
// may be any 32-bit value, printed signed) and cut to 16 characters.
//
// Threads: called by the store with its list lock held.
#ifndef WIQ_WAYPOINT_NAMER_H
#define WIQ_WAYPOINT_NAMER_H

#include <cstdint>

#include "WiqGUID.h"
#include "WiqResult.h"

class CLocalWaypointSource;
class IFlobStorageSystem;

class CWaypointNamer {
 public:
  static constexpr uint32_t RECORD_LENGTH = 12;

  explicit CWaypointNamer(CLocalWaypointSource* pSource) : m_pSource(pSource) {}

  // Takes the storage and reads the counters from its record of the smallest
  // identity, or creates that record (a new identity) with the counters
  // held. A record that is not 12 bytes long is not read; it is replaced by
  // the next save. S_WIQ_OK, or the failure of the creating write.
  WIQRESULT Load(IFlobStorageSystem* pStorage);
  // A free default name of at most 16 characters into pOut (17 bytes at
  // least). The result of saving the advanced counters (S_WIQ_OK without
  // storage: then nothing is saved); the name is made either way.
  WIQRESULT MakeWaypointName(char* pOut);
  WIQRESULT MakeRouteName(char* pOut);
  WIQRESULT MakeGroupName(char* pOut);
  // Writes the record; S_WIQ_OK without storage.
  WIQRESULT Save();

  uint32_t GetWaypointCounter() const { return m_nWaypointCounter; }
  uint32_t GetRouteCounter() const { return m_nRouteCounter; }
  uint32_t GetGroupCounter() const { return m_nGroupCounter; }

 private:
  enum KIND_T { KIND_WAYPOINT, KIND_ROUTE, KIND_GROUP };
  WIQRESULT MakeName(KIND_T kind, char* pOut);

  uint32_t m_nWaypointCounter = 1;
  uint32_t m_nRouteCounter = 1;
  uint32_t m_nGroupCounter = 1;
  WiqGUID m_RecordGUID;
  CLocalWaypointSource* m_pSource;
  IFlobStorageSystem* m_pStorage = nullptr;
};

#endif
