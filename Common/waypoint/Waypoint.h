// CWaypoint: a stored position with its Mercator pair, Loran-C time
// differences, symbol, temperature, depth, a time and date stamp, flags, and
// the identities of the routes and groups that hold it.
//
// The persistent scalar fields live in one packed 48-byte block,
// WAYPOINT_DATA_T, kept in storage byte order in memory: every accessor passes
// its field through ByteOrder.h, and the record writer copies the block into
// the record unchanged after refreshing its four length and count fields.
//
// Record type FLOB_TYPE_WAYPOINT, the waypoint body (little-endian):
//   0   48      WAYPOINT_DATA_T
//   48  N       name characters, no NUL (N <= 16, the block's name length)
//   48+N M      comment characters, no NUL (M <= 32)
//   ..  8 x R   route identities, ascending
//   ..  8 x G   group identities, ascending
// The same body is embedded in the card archive's group and route records.
#ifndef WIQ_WAYPOINT_H
#define WIQ_WAYPOINT_H

#include <cstddef>
#include <cstdint>
#include <set>

#include "InstrumentDataItems.h"
#include "WaypointItem.h"
#include "WaypointRecordTypes.h"

class ISerialize;

#pragma pack(push, 1)
// The waypoint's scalar fields, exactly bytes 0 to 47 of its record body.
// Multi-byte fields hold storage byte order; use CWaypoint's accessors.
struct WAYPOINT_DATA_T {
  int32_t latitude;       // 1e-7 degree, north positive
  int32_t longitude;      // 1e-7 degree, east positive
  int32_t mercatorY;      // Mercator northing
  int32_t mercatorX;      // Mercator easting, 2^32 units per circle
  int32_t td1;            // first Loran-C time difference, 0.1 microsecond
  int32_t td2;            // second Loran-C time difference, 0.1 microsecond
  uint32_t chain;         // Loran-C chain index
  uint8_t symbol;         // symbol number
  uint16_t temperature;   // 0.01 kelvin; WAYPOINT_NO_TEMPERATURE = none
  int32_t depth;          // centimetres; WAYPOINT_NO_DEPTH = none
  uint32_t time;          // time of day of the last stamp, seconds
  uint16_t date;          // date of the last stamp, days since 1970-01-01
  uint8_t flags;          // WAYPOINT_FLAG_*
  uint8_t nameLength;     // refreshed by the writer
  uint8_t commentLength;  // refreshed by the writer
  uint16_t routeCount;    // refreshed by the writer
  uint16_t groupCount;    // refreshed by the writer
};
#pragma pack(pop)

static_assert(sizeof(WAYPOINT_DATA_T) == 48, "the waypoint block is 48 bytes");
static_assert(offsetof(WAYPOINT_DATA_T, temperature) == 29, "stored layout");
static_assert(offsetof(WAYPOINT_DATA_T, depth) == 31, "stored layout");
static_assert(offsetof(WAYPOINT_DATA_T, time) == 35, "stored layout");
static_assert(offsetof(WAYPOINT_DATA_T, date) == 39, "stored layout");
static_assert(offsetof(WAYPOINT_DATA_T, flags) == 41, "stored layout");
static_assert(offsetof(WAYPOINT_DATA_T, routeCount) == 44, "stored layout");
static_assert(offsetof(WAYPOINT_DATA_T, groupCount) == 46, "stored layout");

constexpr uint16_t WAYPOINT_DATA_SIZE = 48;
constexpr uint16_t WAYPOINT_NO_TEMPERATURE = 0xFFFF;
constexpr int32_t WAYPOINT_NO_DEPTH = -1;

// Waypoint flags (byte 41). Bits 3 to 7 are carried unchanged.
// The waypoint exists only as a point of routes: the store deletes it when
// the last route that holds it lets it go. It arrives only in records.
constexpr uint8_t WAYPOINT_FLAG_ROUTE_POINT = 0x01;
// A temporary waypoint, kept outside the store's lists and views.
constexpr uint8_t WAYPOINT_FLAG_TEMPORARY = 0x02;
// TD1, TD2 and chain hold valid time differences for the position.
constexpr uint8_t WAYPOINT_FLAG_TDS_VALID = 0x04;

class CWaypoint : public CWaypointItem {
 public:
  typedef std::set<WiqGUID> GUID_SET_T;

  // Block zeroed, then no temperature and no depth; empty texts and sets.
  explicit CWaypoint(bool bNewGUID = false);
  CWaypoint(const CWaypoint&) = default;
  CWaypoint& operator=(const CWaypoint&) = default;
  ~CWaypoint() override;

  // Block, identity, name, comment and both sets; not the route cursor.
  void Copy(const CWaypointItem& other) override;
  // Block, name and comment only; identity and both sets stay. S_WIQ_OK.
  WIQRESULT CopyData(const CWaypoint& other);

  // Position in 1e-7 degree. The Mercator pair follows it; a latitude beyond
  // the Mercator band (85 degrees) is kept as given, with the Mercator
  // northing of the band's edge. Clears WAYPOINT_FLAG_TDS_VALID. S_WIQ_OK.
  WIQRESULT SetLatLong(int32_t nLatitude, int32_t nLongitude);
  WIQRESULT SetPosition(const INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T& position);
  int32_t GetLatitude() const;
  int32_t GetLongitude() const;
  WIQRESULT GetPosition(INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T* pOut) const;

  // Mercator pair; the position follows it. Clears WAYPOINT_FLAG_TDS_VALID.
  WIQRESULT SetMercatorPosition(int32_t nY, int32_t nX);
  WIQRESULT SetMMPosition(const INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T& position);
  int32_t GetMercatorY() const;
  int32_t GetMercatorX() const;
  WIQRESULT GetMMPosition(INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T* pOut) const;

  // Stores the time differences and moves the position to where they lead
  // (starting from the current position); WAYPOINT_FLAG_TDS_VALID is then
  // set. E_WIQ_FAIL when they cannot be solved: the TDs stay stored, the
  // position and the flag are unchanged. A chain outside the chain table is
  // refused with E_WIQ_FAIL before anything is stored, so that the block
  // never holds a chain that the solver would have read differently.
  WIQRESULT SetTDs(const INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T& tds);
  // Computes the time differences of the position on the chain and sets
  // WAYPOINT_FLAG_TDS_VALID; every position has them, so the only failure is
  // E_WIQ_FAIL for a chain outside the chain table, and nothing changes then.
  WIQRESULT ComputeTDs(uint32_t nChain);
  // The stored TDs when WAYPOINT_FLAG_TDS_VALID is set, otherwise the
  // conversion of the position by the data base's Loran-C settings. When that
  // conversion fails, *pOut is all zero and its result is returned.
  WIQRESULT GetTDs(INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T* pOut) const;
  WIQRESULT SetTDsValid(bool bValid);
  bool AreTDsValid() const;

  WIQRESULT SetSymbol(uint8_t nSymbol);
  uint8_t GetSymbol() const;
  WIQRESULT SetTemperature(uint16_t nTemperature);
  WIQRESULT ClearTemperature();
  bool HasTemperature() const;
  uint16_t GetTemperature() const;
  WIQRESULT SetDepth(int32_t nDepth);
  WIQRESULT ClearDepth();
  bool HasDepth() const;
  int32_t GetDepth() const;
  WIQRESULT SetTime(uint32_t nTime);
  uint32_t GetTime() const;
  WIQRESULT SetDate(uint16_t nDate);
  uint16_t GetDate() const;

  WIQRESULT SetRoutePoint();
  WIQRESULT ClearRoutePoint();
  bool IsRoutePoint() const;
  WIQRESULT SetTemporary();
  bool IsTemporary() const;
  // All eight flag bits, for code that carries them as they stand.
  uint8_t GetFlags() const;
  WIQRESULT SetFlags(uint8_t nFlags);

  // The smallest identity of the group set; E_WIQ_WAYPOINT_UNGROUPED when
  // the set is empty.
  WIQRESULT GetGroup(WiqGUID* pOut) const;
  // Walk the route set in ascending order; E_WIQ_ITEM_NOT_FOUND when it is
  // empty or the walk has passed the last identity.
  WIQRESULT GetFirstRoute(WiqGUID* pOut);
  WIQRESULT GetNextRoute(WiqGUID* pOut);
  // The route set becomes exactly this identity.
  WIQRESULT SetRoute(const WiqGUID& route);
  // Empties both sets.
  WIQRESULT ClearMemberships();
  // The sets themselves, for the store and the archives, which insert and
  // erase identities directly.
  GUID_SET_T& GetRouteSet() { return m_Routes; }
  const GUID_SET_T& GetRouteSet() const { return m_Routes; }
  GUID_SET_T& GetGroupSet() { return m_Groups; }
  const GUID_SET_T& GetGroupSet() const { return m_Groups; }

  // The block as it stands (storage byte order).
  const WAYPOINT_DATA_T& GetData() const { return m_Data; }

  // One record of type FLOB_TYPE_WAYPOINT: Begin, the body, End. Returns the
  // first failure, else End's result; End follows every successful Begin so that a
  // serializer's lock is released, but a record whose body could not be
  // written is not stored.
  WIQRESULT Serialize(ISerialize* pSerialize);
  // The body alone. S_WIQ_OK, or the first failed write; E_WIQ_FAIL when a set
  // holds more identities than its 16-bit count can say.
  WIQRESULT SerializeData(ISerialize* pSerialize);
  // Reads a body. S_WIQ_OK, or E_WIQ_FAIL when the name length is above 16 or
  // the comment length above 32, or the serializer's failure when the record
  // ends early. On failure the waypoint is left as it was.
  WIQRESULT Deserialize(ISerialize* pSerialize);

 private:
  WAYPOINT_DATA_T m_Data;
  GUID_SET_T m_Routes;
  GUID_SET_T m_Groups;
  WiqGUID m_RouteCursor;
  bool m_bRouteCursorSet = false;

  void SetFlag(uint8_t nFlag, bool bSet);
};

#endif
