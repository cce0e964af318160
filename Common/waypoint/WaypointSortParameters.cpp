#include "WaypointSortParameters.h"

#include "WaypointFilter.h"

CWaypointSortParameters::CWaypointSortParameters() = default;

CWaypointSortParameters::~CWaypointSortParameters() { delete m_pFilter; }

void CWaypointSortParameters::SetCount(int32_t n) {
  m_nCountAfter = n;
  m_nMode = SORT_FROM_FIRST;
}

void CWaypointSortParameters::SetFilter(CWaypointFilter* pFilter) {
  if (pFilter == m_pFilter) return;
  delete m_pFilter;
  m_pFilter = pFilter;
}

void CWaypointSortParameters::SetReferencePosition(
    const INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T& position) {
  m_nSortKey = SORT_BY_RANGE_FROM_POSITION;
  m_ReferencePosition = position;
}

WIQRESULT CWaypointSortParameters::GetReferencePosition(
    INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T* pOut) const {
  if (m_nSortKey != SORT_BY_RANGE_FROM_POSITION) return E_WIQ_FAIL;
  *pOut = m_ReferencePosition;
  return S_WIQ_OK;
}
