// CWaypointRoute: an ordered list of waypoint identities with a current index
// (the waypoint the route leads to), flags, and the start and end data and
// legs that the store computes when the route is fetched.
//
// The route's own editing operations never make two equal neighbours and
// stop at MAX_ROUTE_WAYPOINTS; a route read from a record takes its list as
// written. The current index is below the number of waypoints whenever the
// route has any, and 0 otherwise: every edit and every read keeps it so.
//
// Record type FLOB_TYPE_WAYPOINT_ROUTE, short form (little-endian):
//   0  u16 current index   2 u8 N   3 u8 M   4 u16 W   6 u8 flags
//   7  u8 route byte       8 N name chars, then M comment chars, no NULs
//   .. 8 x W waypoint identities in route order
// Full form: the short body, then a 46-byte block (i32 start latitude, start
// longitude, end latitude, end longitude, u32 total length, 26 zero bytes),
// then exactly W ROUTE_LEG_T records of 10 bytes (zeros where no leg is held).
#ifndef WIQ_WAYPOINT_ROUTE_H
#define WIQ_WAYPOINT_ROUTE_H

#include <cstdint>
#include <vector>

#include "InstrumentDataItems.h"
#include "WaypointItem.h"
#include "WaypointRecordTypes.h"

class CGUIDList;
class ISerialize;

// One leg of a route, as the store computes it.
struct ROUTE_LEG_T {
  uint16_t bearing;   // 1e-4 radian, as displayed
  uint32_t length;    // metres
  uint32_t distance;  // metres from the own position along the route to the leg's end
};

constexpr uint16_t ROUTE_LEG_SIZE = 10;
constexpr uint16_t ROUTE_HEADER_SIZE = 8;
constexpr uint16_t ROUTE_START_END_SIZE = 46;

// Route flags. Bits 2 to 7 are carried unchanged.
constexpr uint8_t ROUTE_FLAG_ACTIVE = 0x01;     // the store's active route
constexpr uint8_t ROUTE_FLAG_TEMPORARY = 0x02;  // kept outside the store's list

// Route byte of a new route; stored, copied, written and read, nothing more.
constexpr int32_t ROUTE_DEFAULT_ROUTE_BYTE = 5;

class CWaypointRoute : public CWaypointItem {
 public:
  static constexpr uint32_t MAX_ROUTE_WAYPOINTS = 50;

  explicit CWaypointRoute(bool bNewGUID = false);
  CWaypointRoute(const CWaypointRoute&) = default;
  CWaypointRoute& operator=(const CWaypointRoute&) = default;
  ~CWaypointRoute() override;

  // Identity, texts, current index, start and end positions, total length,
  // flags, route byte, waypoints and legs; not the cursors or the TD cache.
  void Copy(const CWaypointItem& other) override;

  // Editing. The limit test comes first; limit, neighbour and index failures
  // leave the route unchanged.
  // Append: E_WIQ_ROUTE_FULL, E_WIQ_SAME_AS_NEIGHBOUR (equal to the last).
  WIQRESULT AddWaypoint(const WiqGUID& waypoint);
  // Insert at the front; the current index follows its waypoint.
  WIQRESULT PrependWaypoint(const WiqGUID& waypoint);
  // Insert after the waypoint at nIndex (an index at or past the last
  // appends); E_WIQ_SAME_AS_NEIGHBOUR when equal to either new neighbour.
  WIQRESULT InsertWaypointAfter(uint32_t nIndex, const WiqGUID& waypoint);
  // The waypoint at nIndex becomes the given one; runs of equal neighbours
  // are then merged into their first member. The merge leaves the current
  // index as it was, except that an index past the shorter list becomes the
  // last waypoint. E_WIQ_INDEX_OUT_OF_RANGE, else S_WIQ_OK (also after a
  // merge).
  WIQRESULT ReplaceWaypointAt(uint32_t nIndex, const WiqGUID& waypoint);
  // Removes the waypoint at nIndex (nothing for an index past the end), then
  // merges equal neighbours: S_WIQ_DUPLICATES_MERGED when that removed any.
  // Removing a waypoint before the current one lowers the current index by
  // one; the merge then leaves it as it is. An index that ends up past the
  // end becomes the last waypoint.
  WIQRESULT RemoveWaypointAt(uint32_t nIndex);
  WIQRESULT RemoveAllWaypoints();
  // Every occurrence of old becomes new, in place; no limit or neighbour test.
  void ReplaceWaypoint(const WiqGUID& oldWaypoint, const WiqGUID& newWaypoint);
  // Reverses the list; the current index follows its waypoint.
  WIQRESULT Reverse();

  // Reading.
  uint32_t GetWaypointCount() const { return (uint32_t)m_Waypoints.size(); }
  // Empties pList and appends every waypoint in route order. S_WIQ_OK.
  WIQRESULT GetWaypoints(CGUIDList* pList) const;
  // E_WIQ_ITEM_NOT_FOUND when nIndex is not below the count.
  WIQRESULT GetWaypointAt(uint32_t nIndex, WiqGUID* pOut) const;
  // Cursor walks; E_WIQ_ITEM_NOT_FOUND on an empty route, past the last or
  // before the first. The forms with leg outputs also move the leg cursor the
  // same way and give that leg, or zeros when there is none.
  WIQRESULT GetFirstWaypoint(WiqGUID* pOut);
  WIQRESULT GetNextWaypoint(WiqGUID* pOut);
  WIQRESULT GetLastWaypoint(WiqGUID* pOut);
  WIQRESULT GetPreviousWaypoint(WiqGUID* pOut);
  WIQRESULT GetFirstWaypoint(WiqGUID* pOut, uint16_t* pBearing, int32_t* pLength,
                             int32_t* pDistance);
  WIQRESULT GetNextWaypoint(WiqGUID* pOut, uint16_t* pBearing, int32_t* pLength,
                            int32_t* pDistance);
  WIQRESULT GetLastWaypoint(WiqGUID* pOut, uint16_t* pBearing, int32_t* pLength,
                            int32_t* pDistance);
  WIQRESULT GetPreviousWaypoint(WiqGUID* pOut, uint16_t* pBearing, int32_t* pLength,
                                int32_t* pDistance);
  // Moves the waypoint cursor to the first occurrence and the leg cursor to
  // the leg of the same position; E_WIQ_ITEM_NOT_FOUND (cursors unchanged).
  WIQRESULT FindWaypoint(const WiqGUID& waypoint);
  WIQRESULT ContainsWaypoint(const WiqGUID& waypoint) const;
  uint32_t CountWaypoint(const WiqGUID& waypoint) const;
  // Index of the first occurrence; E_WIQ_ITEM_NOT_FOUND with the count.
  WIQRESULT GetWaypointIndex(const WiqGUID& waypoint, int32_t* pIndex) const;
  // Leg walks: true with the leg, or false with three zeros.
  bool GetFirstLeg(uint16_t* pBearing, int32_t* pLength, int32_t* pDistance);
  bool GetNextLeg(uint16_t* pBearing, int32_t* pLength, int32_t* pDistance);
  bool GetLastLeg(uint16_t* pBearing, int32_t* pLength, int32_t* pDistance);
  bool GetPreviousLeg(uint16_t* pBearing, int32_t* pLength, int32_t* pDistance);

  // The current waypoint. pIndex may be null. E_WIQ_ITEM_NOT_FOUND when empty.
  WIQRESULT GetCurrentWaypoint(WiqGUID* pOut, int32_t* pIndex) const;
  // E_WIQ_INDEX_OUT_OF_RANGE, or E_WIQ_ITEM_NOT_FOUND when the waypoint at
  // nIndex is not the given one.
  WIQRESULT SetCurrentWaypoint(const WiqGUID& waypoint, uint32_t nIndex);
  // Index + 1, or 0 after the last waypoint and on an empty route. pOut may
  // be null. S_WIQ_OK.
  WIQRESULT AdvanceCurrentWaypoint(int32_t* pOut);
  uint32_t GetCurrentWaypointIndex() const { return m_CurrentWaypointIndex; }

  // Start and end data as the store last computed them; E_WIQ_ROUTE_EMPTY
  // (outputs zero) when the route has no waypoints.
  WIQRESULT GetStartPosition(int32_t* pLatitude, int32_t* pLongitude) const;
  WIQRESULT GetEndPosition(int32_t* pLatitude, int32_t* pLongitude) const;
  // The cached TDs when valid, else the conversion of the start (end)
  // position by the data base's Loran-C settings and its result.
  WIQRESULT GetStartTDs(INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T* pOut) const;
  WIQRESULT GetEndTDs(INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T* pOut) const;
  WIQRESULT GetTotalLength(int32_t* pMetres) const;

  // What the store's route computation fills in.
  void SetStartPosition(int32_t nLatitude, int32_t nLongitude);
  void SetEndPosition(int32_t nLatitude, int32_t nLongitude);
  // bValid false clears the cache entry.
  void SetStartTDs(bool bValid, const INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T& tds);
  void SetEndTDs(bool bValid, const INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T& tds);
  void SetTotalLength(uint32_t nMetres) { m_TotalLength = nMetres; }
  void RemoveAllLegs();
  void AddLeg(const ROUTE_LEG_T& leg);
  uint32_t GetLegCount() const { return (uint32_t)m_Legs.size(); }
  // E_WIQ_ITEM_NOT_FOUND when nIndex is not below the leg count.
  WIQRESULT GetLegAt(uint32_t nIndex, ROUTE_LEG_T* pOut) const;

  WIQRESULT SetActive();
  WIQRESULT ClearActive();
  bool IsActive() const { return (m_Flags & ROUTE_FLAG_ACTIVE) != 0; }
  WIQRESULT SetTemporary();
  bool IsTemporary() const { return (m_Flags & ROUTE_FLAG_TEMPORARY) != 0; }
  uint8_t GetFlags() const { return m_Flags; }
  WIQRESULT SetRouteByte(int32_t nRouteByte);
  int32_t GetRouteByte() const { return m_RouteByte; }

  // Short form. Serialize: Begin, body, End; the first failure or End's
  // result (End follows every successful Begin; a record whose body failed is not
  // stored). SerializeData: S_WIQ_OK or the first failed write.
  WIQRESULT Serialize(ISerialize* pSerialize);
  WIQRESULT SerializeData(ISerialize* pSerialize);
  // E_WIQ_FAIL for a name length above 16 or a comment length above 32, or
  // the serializer's failure for a record that ends early; the route is then
  // left as it was. A current index at or past the end is taken as the last
  // waypoint (0 for an empty route).
  WIQRESULT Deserialize(ISerialize* pSerialize);
  // Full form, with the start/end block and exactly one leg record per
  // waypoint. The same results; a failed read leaves the route as it was.
  WIQRESULT SerializeWithLegs(ISerialize* pSerialize);
  WIQRESULT SerializeDataWithLegs(ISerialize* pSerialize);
  WIQRESULT DeserializeWithLegs(ISerialize* pSerialize);

 private:
  struct TD_CACHE_T {
    bool bValid;
    INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T tds;
  };

  // Brings the current index back below the count (the last waypoint), or to
  // 0 on an empty route.
  void NormaliseCurrentIndex();
  // Removes each waypoint equal to the one kept before it; the current index
  // is not touched. True when anything was removed.
  bool MergeNeighbours();
  // Reads the short body into a scratch route; this route is not touched.
  WIQRESULT ReadShortBody(ISerialize* pSerialize, CWaypointRoute* pOut);
  static void FillLeg(const ROUTE_LEG_T* pLeg, uint16_t* pBearing, int32_t* pLength,
                      int32_t* pDistance);
  bool LegAtCursor(uint16_t* pBearing, int32_t* pLength, int32_t* pDistance);
  WIQRESULT WaypointAtCursor(WiqGUID* pOut);
  static WIQRESULT TDsOf(const TD_CACHE_T& cache, int32_t nLatitude, int32_t nLongitude,
                         INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T* pOut);

  std::vector<WiqGUID> m_Waypoints;
  int32_t m_nWaypointCursor = -1;
  uint32_t m_CurrentWaypointIndex = 0;
  int32_t m_StartLatitude = 0;
  int32_t m_StartLongitude = 0;
  int32_t m_EndLatitude = 0;
  int32_t m_EndLongitude = 0;
  TD_CACHE_T m_StartTDs = {false, {0, 0, 0}};
  TD_CACHE_T m_EndTDs = {false, {0, 0, 0}};
  uint32_t m_TotalLength = 0;
  uint8_t m_Flags = 0;
  int32_t m_RouteByte = ROUTE_DEFAULT_ROUTE_BYTE;
  std::vector<ROUTE_LEG_T> m_Legs;
  int32_t m_nLegCursor = -1;
};

#endif
