#include "WaypointLoran.h"

#include "LoranChains.h"
#include "LoranConvert.h"
#include "TDInstance.h"

static_assert(WAYPOINT_LORAN_CHAIN_COUNT == (uint32_t)NAVIGATION::MAX_CHAINS,
              "the chain table's size");

bool WaypointTDsToPosition(const INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T& tds,
                           INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T* pPosition) {
  return TDsToLL(&tds, pPosition);
}

bool WaypointPositionToTDs(const INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T& position,
                           uint8_t nChain, INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T* pTDs) {
  if (nChain >= WAYPOINT_LORAN_CHAIN_COUNT) return false;
  // The instance picks the two secondaries from the TDs the waypoint holds.
  NAVIGATION::TD_Instance instance(nChain, pTDs);
  INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T tds = *pTDs;
  LLtoTDs(&position, &tds, &instance);
  *pTDs = tds;
  return true;
}
