#include "TransportInfo.h"

#include "WiqAssert.h"

CTransportInfo::CTransportInfo(uint32_t nServiceId, uint32_t nValue1, uint32_t nValue2,
                               const char* pName)
    : m_nServiceId(nServiceId),
      m_nValue1(nValue1),
      m_nValue2(nValue2),
      m_Name(pName != nullptr ? pName : "") {
  (void)m_nValue1;
  (void)m_nValue2;
}

CTransportInfo::~CTransportInfo() {}

CTransportInterface::~CTransportInterface() { (void)m_nState; }

uint32_t CTransportInterface::Connect() {
  WIQ_ASSERT(0);
  return 0;
}

uint32_t CTransportInterface::Disconnect() {
  WIQ_ASSERT(0);
  return 0;
}

uint32_t CTransportInterface::Poll() {
  WIQ_ASSERT(0);
  return 0;
}
