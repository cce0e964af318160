#include "SettingsConvertors.h"

#include <cstring>

#include "DBItem.h"
#include "DataBase.h"
#include "DatumShifter.h"
#include "LoranChains.h"
#include "LoranConvert.h"
#include "Mercator.h"
#include "TDInstance.h"
#include "WiqAssert.h"

using INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;

namespace {
// The value of a delivered setting, when the item is of the setting's type
// and holds exactly one value.
template <class TITEM>
bool ReadSetting(const CDBItem& item, typename TITEM::VALUE_T* pValue) {
  if (item.GetDataType() != TITEM::DATA_TYPE) return false;
  uint32_t nLength = sizeof(*pValue);
  return WIQ_SUCCEEDED(item.GetData(pValue, &nLength)) && nLength == sizeof(*pValue);
}

IDataBase* DataBaseOrDefault(IDataBase* pDataBase) {
  return pDataBase != nullptr ? pDataBase : GetDataBase();
}

uint64_t Pack(const LORAN_SETTINGS_T& s) {
  return (uint64_t)s.chain | ((uint64_t)s.slave1 << 8) | ((uint64_t)s.slave2 << 16) |
         ((uint64_t)(uint16_t)s.offset1 << 24) | ((uint64_t)(uint16_t)s.offset2 << 40);
}

LORAN_SETTINGS_T Unpack(uint64_t v) {
  LORAN_SETTINGS_T s;
  s.chain = (uint8_t)v;
  s.slave1 = (uint8_t)(v >> 8);
  s.slave2 = (uint8_t)(v >> 16);
  s.offset1 = (int16_t)(uint16_t)(v >> 24);
  s.offset2 = (int16_t)(uint16_t)(v >> 40);
  return s;
}

// The time-difference offsets are kept in 16 bits: a setting is cut to its
// low 16 bits (70000 is used as 4464), as stored settings expect.
int16_t CutOffset(int32_t nOffset) { return (int16_t)(uint16_t)(uint32_t)nOffset; }

bool IsPosition(const PACKED_POSITION_STRUCT_T& p) {
  return p.latitude >= -900000000 && p.latitude <= 900000000 && p.longitude >= -1800000000 &&
         p.longitude <= 1800000000;
}

const uint32_t LORAN_SETTING_INDEXES[] = {
    LORAN_CHAIN_DB_INDEX,      LORAN_SLAVE1_DB_INDEX,     LORAN_SLAVE2_DB_INDEX,
    LORAN_TD_OFFSET1_DB_INDEX, LORAN_TD_OFFSET2_DB_INDEX,
};
}  // namespace

constexpr LORAN_SETTINGS_T CLLToLoranPositionConvertor::DEFAULT_SETTINGS;

CLLToLoranPositionConvertor::CLLToLoranPositionConvertor(IDataBase* pDataBase)
    : m_Settings(Pack(DEFAULT_SETTINGS)), m_pDataBase(DataBaseOrDefault(pDataBase)) {
  for (uint32_t nIndex : LORAN_SETTING_INDEXES) {
    CDBItem item;
    if (WIQ_SUCCEEDED(m_pDataBase->GetItem(nIndex, &item))) TakeSetting(nIndex, item);
  }
  for (uint32_t nIndex : LORAN_SETTING_INDEXES) m_pDataBase->RegisterCallback(nIndex, this);
}

CLLToLoranPositionConvertor::~CLLToLoranPositionConvertor() {
  for (uint32_t nIndex : LORAN_SETTING_INDEXES) m_pDataBase->UnregisterCallback(nIndex, this);
}

LORAN_SETTINGS_T CLLToLoranPositionConvertor::GetSettings() const {
  return Unpack(m_Settings.load(std::memory_order_acquire));
}

void CLLToLoranPositionConvertor::OnDataItem(uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
                                             const CDBTransportData* pSource) {
  (void)pSource;
  bool bKnown = false;
  for (uint32_t n : LORAN_SETTING_INDEXES) bKnown = bKnown || n == nIndex;
  if (!bKnown) {
    WIQ_ASSERT(0);
    return;
  }
  // A withdrawn setting keeps its last value.
  if (nStatus == DATABASE::DB_CHANGE_DELETED || pItem == nullptr) return;
  TakeSetting(nIndex, *pItem);
}

void CLLToLoranPositionConvertor::TakeSetting(uint32_t nIndex, const CDBItem& item) {
  LORAN_SETTINGS_T s = GetSettings();
  uint8_t nByte = 0;
  int32_t nOffset = 0;
  switch (nIndex) {
    case LORAN_CHAIN_DB_INDEX:
      if (!ReadSetting<INSTRUMENT_DATA_ITEMS::LORAN_CHAIN_T>(item, &nByte) ||
          nByte >= NAVIGATION::MAX_CHAINS)
        return;
      s.chain = nByte;
      break;
    case LORAN_SLAVE1_DB_INDEX:
      if (!ReadSetting<INSTRUMENT_DATA_ITEMS::LORAN_SLAVE1_T>(item, &nByte) ||
          nByte >= NAVIGATION::MAX_SLAVES)
        return;
      s.slave1 = nByte;
      break;
    case LORAN_SLAVE2_DB_INDEX:
      if (!ReadSetting<INSTRUMENT_DATA_ITEMS::LORAN_SLAVE2_T>(item, &nByte) ||
          nByte >= NAVIGATION::MAX_SLAVES)
        return;
      s.slave2 = nByte;
      break;
    case LORAN_TD_OFFSET1_DB_INDEX:
      if (!ReadSetting<INSTRUMENT_DATA_ITEMS::LORAN_TD_OFFSET1_T>(item, &nOffset)) return;
      s.offset1 = CutOffset(nOffset);
      break;
    case LORAN_TD_OFFSET2_DB_INDEX:
      if (!ReadSetting<INSTRUMENT_DATA_ITEMS::LORAN_TD_OFFSET2_T>(item, &nOffset)) return;
      s.offset2 = CutOffset(nOffset);
      break;
    default:
      return;
  }
  m_Settings.store(Pack(s), std::memory_order_release);
}

WIQRESULT CLLToLoranPositionConvertor::Convert(const void* pSource, void* pDestination) {
  const LORAN_SETTINGS_T s = GetSettings();
  PACKED_POSITION_STRUCT_T position;
  std::memcpy(&position, pSource, sizeof position);
  if (!IsPosition(position)) return E_WIQ_DB_OUT_OF_RANGE;
  NAVIGATION::TD_Instance instance(s.chain, s.slave1, s.slave2, s.offset1, s.offset2);
  LORAN_POSITION_STRUCT_T tds;
  std::memset(&tds, 0, sizeof tds);
  LLtoTDs(&position, &tds, &instance);
  std::memcpy(pDestination, &tds, sizeof tds);
  return S_WIQ_OK;
}

WIQRESULT CLoranToLLPositionConvertor::Convert(const void* pSource, void* pDestination) {
  LORAN_POSITION_STRUCT_T tds;
  std::memcpy(&tds, pSource, sizeof tds);
  if ((tds.chain & 0xFF) >= (uint32_t)NAVIGATION::MAX_CHAINS) return E_WIQ_DB_OUT_OF_RANGE;
  // The solver starts from the caller's estimate in the destination and
  // writes its answer even when it fails; the caller sees it only on success.
  PACKED_POSITION_STRUCT_T position;
  std::memcpy(&position, pDestination, sizeof position);
  if (!TDsToLL(&tds, &position)) return E_WIQ_FAIL;
  std::memcpy(pDestination, &position, sizeof position);
  return S_WIQ_OK;
}

CDatumSettingConvertor::CDatumSettingConvertor(IDataBase* pDataBase)
    : m_pDataBase(DataBaseOrDefault(pDataBase)) {
  CDBItem item;
  if (WIQ_SUCCEEDED(m_pDataBase->GetItem(DATUM_DB_INDEX, &item))) TakeSetting(item);
  m_pDataBase->RegisterCallback(DATUM_DB_INDEX, this);
}

CDatumSettingConvertor::~CDatumSettingConvertor() {
  m_pDataBase->UnregisterCallback(DATUM_DB_INDEX, this);
}

void CDatumSettingConvertor::OnDataItem(uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
                                        const CDBTransportData* pSource) {
  (void)pSource;
  WIQ_ASSERT(nIndex == DATUM_DB_INDEX);
  if (nIndex != DATUM_DB_INDEX) return;
  if (nStatus == DATABASE::DB_CHANGE_DELETED || pItem == nullptr) {
    m_Datum.store(0, std::memory_order_relaxed);
    return;
  }
  TakeSetting(*pItem);
}

void CDatumSettingConvertor::TakeSetting(const CDBItem& item) {
  int16_t nDatum = 0;
  if (!ReadSetting<INSTRUMENT_DATA_ITEMS::DATUM_T>(item, &nDatum)) return;
  if (nDatum < 0 || nDatum >= GetDatumShifter()->GetDatumCount()) return;
  m_Datum.store(nDatum, std::memory_order_relaxed);
}

WIQRESULT CDBLocalDatumConvert::Convert(const void* pSource, void* pDestination) {
  const int16_t nDatum = GetDatum();
  if (nDatum == 0) {
    std::memmove(pDestination, pSource, sizeof(MM_POSITION_STRUCT_T));
    return S_WIQ_OK;
  }
  MM_POSITION_STRUCT_T in;
  std::memcpy(&in, pSource, sizeof in);
  int32_t nLatitude = 0, nLongitude = 0, nHeight = 0;
  MercatorToLatLon(in.y, in.x, &nLatitude, &nLongitude);
  GetDatumShifter()->LocalToWGS84(0, nDatum, nLatitude, nLongitude, 0, &nLatitude, &nLongitude,
                                  &nHeight);
  MM_POSITION_STRUCT_T out;
  if (!LatLonToMercator(nLatitude, nLongitude, &out.y, &out.x)) return E_WIQ_DB_OUT_OF_RANGE;
  std::memcpy(pDestination, &out, sizeof out);
  return S_WIQ_OK;
}

namespace {
// Both datum directions: datum 0 (WGS 84) passes the position unchanged;
// otherwise the shifter moves it by the datum's shift.
typedef void (CDatumShifter::*DATUM_SHIFT_FN)(uint8_t, int16_t, int32_t, int32_t, int32_t, int32_t*,
                                              int32_t*, int32_t*);
WIQRESULT ShiftPosition(int16_t nDatum, DATUM_SHIFT_FN pShift, const void* pSource,
                        void* pDestination) {
  if (nDatum == 0) {
    std::memmove(pDestination, pSource, sizeof(PACKED_POSITION_STRUCT_T));
    return S_WIQ_OK;
  }
  PACKED_POSITION_STRUCT_T in;
  std::memcpy(&in, pSource, sizeof in);
  if (!IsPosition(in)) return E_WIQ_DB_OUT_OF_RANGE;
  PACKED_POSITION_STRUCT_T out;
  int32_t nHeight = 0;
  (GetDatumShifter()->*pShift)(0, nDatum, in.latitude, in.longitude, 0, &out.latitude,
                               &out.longitude, &nHeight);
  std::memcpy(pDestination, &out, sizeof out);
  return S_WIQ_OK;
}
}  // namespace

WIQRESULT CDBLocalToWGS84DatumConvert::Convert(const void* pSource, void* pDestination) {
  return ShiftPosition(GetDatum(), &CDatumShifter::LocalToWGS84, pSource, pDestination);
}

WIQRESULT CDBWGS84ToLocalDatumConvert::Convert(const void* pSource, void* pDestination) {
  return ShiftPosition(GetDatum(), &CDatumShifter::WGS84ToLocal, pSource, pDestination);
}
