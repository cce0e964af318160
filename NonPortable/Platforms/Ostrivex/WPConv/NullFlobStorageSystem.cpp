#include "NullFlobStorageSystem.h"

#include "GUIDList.h"
#include "WiqAssert.h"

CNullFlobStorageSystem g_NullFlobStorageSystem;

static constexpr uint32_t NULL_STORAGE_CAPACITY = 1000;

WIQRESULT CNullFlobStorageSystem::AttachClient(uint32_t) { return S_WIQ_OK; }

WIQRESULT CNullFlobStorageSystem::DetachClient(uint32_t) { return S_WIQ_OK; }

WIQRESULT CNullFlobStorageSystem::WriteFlob(uint32_t, WiqGUID, const void*, uint32_t) {
  return S_WIQ_OK;
}

WIQRESULT CNullFlobStorageSystem::ReadFlob(uint32_t*, WiqGUID, void*, uint32_t) {
  return E_WIQ_FAIL;
}

WIQRESULT CNullFlobStorageSystem::GetFlobLength(WiqGUID, uint32_t*) { return E_WIQ_FAIL; }

WIQRESULT CNullFlobStorageSystem::Mount() { return S_WIQ_OK; }

WIQRESULT CNullFlobStorageSystem::Unmount() { return S_WIQ_OK; }

WIQRESULT CNullFlobStorageSystem::GetGuidList(uint32_t, CGUIDList* GuidList) {
  WIQ_ASSERT(GuidList != nullptr);
  if (GuidList != nullptr) GuidList->Clear();
  return S_WIQ_OK;
}

WIQRESULT CNullFlobStorageSystem::DeleteFlob(WiqGUID) { return S_WIQ_OK; }

WIQRESULT CNullFlobStorageSystem::GetFlobType(WiqGUID, uint32_t*) { return E_WIQ_FAIL; }

WIQRESULT CNullFlobStorageSystem::GetCapacity(uint32_t* pBytes) {
  WIQ_ASSERT(pBytes != nullptr);
  if (pBytes != nullptr) *pBytes = NULL_STORAGE_CAPACITY;
  return S_WIQ_OK;
}

WIQRESULT CNullFlobStorageSystem::GetBytesUsed(uint32_t* pBytes) {
  WIQ_ASSERT(pBytes != nullptr);
  if (pBytes != nullptr) *pBytes = 0;
  return S_WIQ_OK;
}

WIQRESULT CNullFlobStorageSystem::GetBytesOfType(uint32_t, uint32_t* pBytes) {
  WIQ_ASSERT(pBytes != nullptr);
  if (pBytes != nullptr) *pBytes = 0;
  return S_WIQ_OK;
}

WIQRESULT CNullFlobStorageSystem::Wipe() { return S_WIQ_OK; }

WIQRESULT CNullFlobStorageSystem::DeleteNonPersistentFlobs() { return S_WIQ_OK; }
