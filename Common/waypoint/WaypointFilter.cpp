#include "WaypointFilter.h"

#include "ISerialize.h"
#include "Waypoint.h"
#include "WaypointRecordIO.h"

using namespace WAYPOINT_RECORD_IO;

CWaypointFilterCondition::~CWaypointFilterCondition() = default;

WIQRESULT CWaypointFilterCondition::WriteType(ISerialize* pSerialize) const {
  return WriteU8(pSerialize, (uint8_t)m_nConditionType);
}

// ---------------------------------------------------------------- group

CWaypointFilterConditionGroupGUID::CWaypointFilterConditionGroupGUID(const WiqGUID& group)
    : CWaypointFilterCondition(FILTER_CONDITION_GROUP_GUID), m_Group(group) {}

CWaypointFilterConditionGroupGUID::CWaypointFilterConditionGroupGUID(ISerialize* pSerialize)
    : CWaypointFilterCondition(FILTER_CONDITION_GROUP_GUID) {
  m_ReadResult = ReadGUID(pSerialize, &m_Group);
}

bool CWaypointFilterConditionGroupGUID::Matches(const CWaypoint& waypoint) const {
  WiqGUID group;
  return waypoint.GetGroup(&group) == S_WIQ_OK && group == m_Group;
}

WIQRESULT CWaypointFilterConditionGroupGUID::Serialize(ISerialize* pSerialize) const {
  WIQRESULT r = WriteType(pSerialize);
  if (WIQ_SUCCEEDED(r)) r = WriteGUID(pSerialize, m_Group);
  return r;
}

// ---------------------------------------------------------------- symbol

CWaypointFilterConditionSymbol::CWaypointFilterConditionSymbol(uint8_t nSymbol)
    : CWaypointFilterCondition(FILTER_CONDITION_SYMBOL), m_nSymbol(nSymbol) {}

CWaypointFilterConditionSymbol::CWaypointFilterConditionSymbol(ISerialize* pSerialize)
    : CWaypointFilterCondition(FILTER_CONDITION_SYMBOL) {
  m_ReadResult = ReadU8(pSerialize, &m_nSymbol);
}

bool CWaypointFilterConditionSymbol::Matches(const CWaypoint& waypoint) const {
  return waypoint.GetSymbol() == m_nSymbol;
}

WIQRESULT CWaypointFilterConditionSymbol::Serialize(ISerialize* pSerialize) const {
  WIQRESULT r = WriteType(pSerialize);
  if (WIQ_SUCCEEDED(r)) r = WriteU8(pSerialize, m_nSymbol);
  return r;
}

// ---------------------------------------------------------------- ungrouped

CWaypointFilterConditionUngrouped::CWaypointFilterConditionUngrouped()
    : CWaypointFilterCondition(FILTER_CONDITION_UNGROUPED) {}

CWaypointFilterConditionUngrouped::CWaypointFilterConditionUngrouped(ISerialize* pSerialize)
    : CWaypointFilterCondition(FILTER_CONDITION_UNGROUPED) {
  (void)pSerialize;  // no data
}

bool CWaypointFilterConditionUngrouped::Matches(const CWaypoint& waypoint) const {
  WiqGUID group;
  return waypoint.GetGroup(&group) != S_WIQ_OK;
}

WIQRESULT CWaypointFilterConditionUngrouped::Serialize(ISerialize* pSerialize) const {
  return WriteType(pSerialize);
}

// ---------------------------------------------------------------- rectangle

CWaypointFilterConditionPositionRectangle::CWaypointFilterConditionPositionRectangle(int32_t nY1,
                                                                                     int32_t nX1,
                                                                                     int32_t nY2,
                                                                                     int32_t nX2)
    : CWaypointFilterCondition(FILTER_CONDITION_POSITION_RECTANGLE),
      m_nY1(nY1),
      m_nX1(nX1),
      m_nY2(nY2),
      m_nX2(nX2) {}

CWaypointFilterConditionPositionRectangle::CWaypointFilterConditionPositionRectangle(
    ISerialize* pSerialize)
    : CWaypointFilterCondition(FILTER_CONDITION_POSITION_RECTANGLE) {
  int32_t v[4] = {0, 0, 0, 0};
  WIQRESULT r = S_WIQ_OK;
  for (int i = 0; WIQ_SUCCEEDED(r) && i < 4; ++i) r = ReadI32(pSerialize, &v[i]);
  m_ReadResult = r;
  if (WIQ_SUCCEEDED(r)) {
    m_nY1 = v[0];
    m_nX1 = v[1];
    m_nY2 = v[2];
    m_nX2 = v[3];
  }
}

bool CWaypointFilterConditionPositionRectangle::Matches(const CWaypoint& waypoint) const {
  int32_t y = waypoint.GetMercatorY();
  if (y < m_nY1 || y > m_nY2) return false;
  // Eastings wrap at the 180-degree meridian: measure both eastward from x1
  // modulo 2^32.
  uint32_t nEastOfStart = (uint32_t)waypoint.GetMercatorX() - (uint32_t)m_nX1;
  uint32_t nWidth = (uint32_t)m_nX2 - (uint32_t)m_nX1;
  return nEastOfStart <= nWidth;
}

WIQRESULT CWaypointFilterConditionPositionRectangle::Serialize(ISerialize* pSerialize) const {
  WIQRESULT r = WriteType(pSerialize);
  if (WIQ_SUCCEEDED(r)) r = WriteI32(pSerialize, m_nY1);
  if (WIQ_SUCCEEDED(r)) r = WriteI32(pSerialize, m_nX1);
  if (WIQ_SUCCEEDED(r)) r = WriteI32(pSerialize, m_nY2);
  if (WIQ_SUCCEEDED(r)) r = WriteI32(pSerialize, m_nX2);
  return r;
}

// ---------------------------------------------------------------- filter

CWaypointFilter::CWaypointFilter() = default;

CWaypointFilter::~CWaypointFilter() { DeleteConditions(m_Conditions); }

void CWaypointFilter::DeleteConditions(std::vector<CWaypointFilterCondition*>& conditions) {
  for (CWaypointFilterCondition* p : conditions) delete p;
  conditions.clear();
}

void CWaypointFilter::AddCondition(CWaypointFilterCondition* pCondition) {
  if (pCondition != nullptr) m_Conditions.push_back(pCondition);
}

const CWaypointFilterCondition* CWaypointFilter::GetCondition(uint32_t nIndex) const {
  return nIndex < m_Conditions.size() ? m_Conditions[nIndex] : nullptr;
}

bool CWaypointFilter::Matches(const CWaypoint& waypoint) const {
  bool bMatch = false;
  for (const CWaypointFilterCondition* p : m_Conditions) {
    if (p->Matches(waypoint)) bMatch = true;
  }
  return bMatch;
}

WIQRESULT CWaypointFilter::Serialize(ISerialize* pSerialize) const {
  if (m_Conditions.size() > 0xFF) return E_WIQ_FAIL;
  WIQRESULT r = WriteU8(pSerialize, (uint8_t)m_Conditions.size());
  for (size_t i = 0; WIQ_SUCCEEDED(r) && i < m_Conditions.size(); ++i)
    r = m_Conditions[i]->Serialize(pSerialize);
  return WIQ_SUCCEEDED(r) ? S_WIQ_OK : r;
}

WIQRESULT CWaypointFilter::Deserialize(ISerialize* pSerialize) {
  uint8_t nCount = 0;
  WIQRESULT r = ReadU8(pSerialize, &nCount);
  std::vector<CWaypointFilterCondition*> conditions;
  for (uint32_t i = 0; WIQ_SUCCEEDED(r) && i < nCount; ++i) {
    uint8_t nType = 0;
    r = ReadU8(pSerialize, &nType);
    if (!WIQ_SUCCEEDED(r)) break;
    CWaypointFilterCondition* p = nullptr;
    switch (nType) {
      case FILTER_CONDITION_GROUP_GUID:
        p = new CWaypointFilterConditionGroupGUID(pSerialize);
        break;
      case FILTER_CONDITION_SYMBOL:
        p = new CWaypointFilterConditionSymbol(pSerialize);
        break;
      case FILTER_CONDITION_UNGROUPED:
        p = new CWaypointFilterConditionUngrouped(pSerialize);
        break;
      case FILTER_CONDITION_POSITION_RECTANGLE:
        p = new CWaypointFilterConditionPositionRectangle(pSerialize);
        break;
      default:
        r = E_WIQ_FAIL;
        break;
    }
    if (p != nullptr) {
      conditions.push_back(p);
      r = p->GetReadResult();
    }
  }
  if (!WIQ_SUCCEEDED(r)) {
    DeleteConditions(conditions);
    return r;
  }
  DeleteConditions(m_Conditions);
  m_Conditions.swap(conditions);
  return S_WIQ_OK;
}
