#include "CFWaypointArchive.h"
#include "DesktopConversion.h"
#include "ExcelWaypointArchive.h"
#include "LocalWaypointSource.h"
#include "NullFlobStorageSystem.h"
#include "WaypointArchive.h"
#include "ZPTWaypointArchive.h"

CWaypointArchive* CDesktopConversionSystem::GetDispatcher() { return GetWaypointArchive(); }

IWaypointArchive* CDesktopConversionSystem::GetTextArchive() { return GetZPTWaypointArchive(); }

void CDesktopConversionSystem::BindStoreStorage() {
  GetLocalWaypointSource()->LoadFromStorage(&g_NullFlobStorageSystem);
}

void CDesktopConversionSystem::ClearStore() { GetLocalWaypointSource()->ClearAll(); }

void CDesktopConversionSystem::SetCardFilename(const char* pFilename) {
  CCFWaypointArchive::GetInstance().SetFilename(pFilename);
}

void CDesktopConversionSystem::SetTextFilename(const char* pFilename) {
  GetZPTWaypointArchive()->SetFilename(pFilename);
}

// ------------------------------------------------------------- start and stop

namespace {
CDesktopConversionSystem g_DesktopSystem;
}  // namespace

bool StartDesktopServices() {
  // The store is "Local Waypoint" before any proxy looks for it.
  if (WIQ_FAILED(RegisterLocalWaypointService())) return false;
  // Built in this order, so that they are destroyed (their tasks stopped and
  // joined) in the reverse order at exit: the dispatcher before the store.
  GetLocalWaypointSource();
  CWaypointArchive* pDispatcher = GetWaypointArchive();
  if (pDispatcher->FindArchive(INTERFACE_COMPACT_FLASH) == nullptr) return false;
  pDispatcher->RegisterArchive(INTERFACE_EXCEL, &CExcelWaypointArchive::GetInstance());
  SetConversionSystem(&g_DesktopSystem);
  return true;
}

void StopDesktopServices() {
  GetWaypointArchive()->WaitUntilIdle(60000);
  SetConversionSystem(nullptr);
}
