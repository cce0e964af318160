// The waypoint's two uses of the Loran-C solver, behind one small seam: the
// solver wants a chain description built from the time differences, and
// reports a failed solution by its result.
#ifndef WIQ_WAYPOINT_LORAN_H
#define WIQ_WAYPOINT_LORAN_H

#include <cstdint>

#include "InstrumentDataItems.h"

// Number of chains in the Loran-C chain table.
constexpr uint32_t WAYPOINT_LORAN_CHAIN_COUNT = 16;

// Solves the time differences into a position, starting from *pPosition.
// false when they cannot be solved; *pPosition is then unspecified.
bool WaypointTDsToPosition(const INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T& tds,
                           INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T* pPosition);

// The time differences of the position on chain nChain (below
// WAYPOINT_LORAN_CHAIN_COUNT), with the secondaries that *pTDs select;
// *pTDs receives TD1, TD2 and the chain. false only for a chain outside the
// table: every position has time differences.
bool WaypointPositionToTDs(const INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T& position,
                           uint8_t nChain, INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T* pTDs);

#endif
