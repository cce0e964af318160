// Data-base indexes used by the system (no other index is read or written)
// and the change statuses passed to listeners. Settings have indexes of the
// form 0x0101xxxx.
#ifndef WIQ_DATA_BASE_INDEXES_H
#define WIQ_DATA_BASE_INDEXES_H

#include <cstdint>

namespace DATABASE {
constexpr uint32_t DB_INDEX_NULL = 0;           // no index
constexpr uint32_t DB_MAGNETIC_VARIATION = 28;  // type 32785, i16 1e-4 radian
constexpr uint32_t DB_POSITION = 68;            // type 60, the vessel's position
constexpr uint32_t DB_MM_POSITION = 147;        // type 115, the same as a Mercator pair
constexpr uint32_t DB_DATE = 170;               // type 3, current date
constexpr uint32_t DB_TIME = 223;               // type 4, current time of day

constexpr uint32_t BEARING_MODE_DB_INDEX = 0x01010003;      // type 132
constexpr uint32_t DATUM_DB_INDEX = 0x0101002B;             // type 32931
constexpr uint32_t LORAN_CHAIN_DB_INDEX = 0x010100C8;       // type 186
constexpr uint32_t LORAN_SLAVE1_DB_INDEX = 0x010100C9;      // type 187
constexpr uint32_t LORAN_SLAVE2_DB_INDEX = 0x010100CA;      // type 188
constexpr uint32_t LORAN_TD_OFFSET1_DB_INDEX = 0x010100CB;  // type 189
constexpr uint32_t LORAN_TD_OFFSET2_DB_INDEX = 0x010100CC;  // type 190

// Change statuses of IDBCallback and IDBArbiter.
constexpr int32_t DB_CHANGE_NEW = 1;
constexpr int32_t DB_CHANGE_UPDATED = 2;
constexpr int32_t DB_CHANGE_DELETED = 3;
}  // namespace DATABASE

// The settings' indexes are also known by their bare names.
using DATABASE::BEARING_MODE_DB_INDEX;
using DATABASE::DATUM_DB_INDEX;
using DATABASE::LORAN_CHAIN_DB_INDEX;
using DATABASE::LORAN_SLAVE1_DB_INDEX;
using DATABASE::LORAN_SLAVE2_DB_INDEX;
using DATABASE::LORAN_TD_OFFSET1_DB_INDEX;
using DATABASE::LORAN_TD_OFFSET2_DB_INDEX;

#endif
