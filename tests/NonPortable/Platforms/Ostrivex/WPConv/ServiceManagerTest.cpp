#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "IServiceManager.h"
#include "LocalServiceManager.h"
#include "WiqAssert.h"

namespace {

class CFakeSource : public ISource {
 public:
  WIQRESULT AttachClient(uint32_t) override { return S_WIQ_OK; }
  WIQRESULT DetachClient(uint32_t) override { return S_WIQ_OK; }
};

CFakeSource g_Waypoints;
CFakeSource g_DataBase;
ISource* ProvideWaypoints() { return &g_Waypoints; }
ISource* ProvideDataBase() { return &g_DataBase; }
ISource* ProvideNothing() { return nullptr; }

// The manager is the process's single one: every test leaves it unbound.
class ServiceManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, nullptr);
    SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, nullptr);
  }
  IServiceManager* m_pManager = GetServiceManager();
};

TEST_F(ServiceManagerTest, KnowsTheTwoLocalServicesByStableHandles) {
  SERVICE_T* pWaypoint = nullptr;
  SERVICE_T* pDataBase = nullptr;
  short present = -1;
  ASSERT_EQ(S_WIQ_OK, m_pManager->GetService(0x1000, &pWaypoint, &present));
  ASSERT_EQ(S_WIQ_OK, m_pManager->GetService(0x100C, &pDataBase, &present));
  ASSERT_NE(nullptr, pWaypoint);
  ASSERT_NE(nullptr, pDataBase);
  EXPECT_NE(pWaypoint, pDataBase);
  EXPECT_EQ(0x1000u, pWaypoint->GetServiceId());
  EXPECT_EQ(0x100Cu, pDataBase->GetServiceId());
  EXPECT_STREQ("Local Waypoint", pWaypoint->pInfo->GetName());
  EXPECT_STREQ("Local Data Base", pDataBase->pInfo->GetName());
  SERVICE_T* pAgain = nullptr;
  ASSERT_EQ(S_WIQ_OK, m_pManager->GetService(0x1000, &pAgain, &present));
  EXPECT_EQ(pWaypoint, pAgain);
  EXPECT_EQ(static_cast<IServiceManager*>(GetLocalServiceManager()), m_pManager);
}

TEST_F(ServiceManagerTest, UnknownIdsAreRefusedAndNothingIsWritten) {
  unsigned long before = WiqAssertFailureCount();
  ::testing::internal::CaptureStderr();
  SERVICE_T* pService = reinterpret_cast<SERVICE_T*>(0x1);
  short present = 7;
  EXPECT_EQ(E_WIQ_UNKNOWN_SERVICE, m_pManager->GetService(0x1005, &pService, &present));
  EXPECT_EQ(reinterpret_cast<SERVICE_T*>(0x1), pService);
  EXPECT_EQ(7, present);

  TTransportInfo<0x1005> other(1, 1, "Other");
  SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, ProvideWaypoints);
  ISource* pInterface = nullptr;
  EXPECT_EQ(E_WIQ_UNKNOWN_SERVICE, m_pManager->Attach(other.GetService(), &pInterface));
  EXPECT_EQ(nullptr, pInterface);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(before + 2, WiqAssertFailureCount());

  EXPECT_EQ(E_WIQ_UNKNOWN_SERVICE, SetLocalServiceProvider(0x1005, ProvideWaypoints));
}

TEST_F(ServiceManagerTest, ServicesAreBoundLate) {
  SERVICE_T* pWaypoint = nullptr;
  SERVICE_T* pDataBase = nullptr;
  short present = -1;
  ASSERT_EQ(S_WIQ_OK, m_pManager->GetService(SERVICE_ID_LOCAL_WAYPOINT, &pWaypoint, &present));
  EXPECT_EQ(0, present);
  ASSERT_EQ(S_WIQ_OK, m_pManager->GetService(SERVICE_ID_LOCAL_DATA_BASE, &pDataBase, &present));

  // Unbound: attach fails cleanly.
  ISource* pInterface = nullptr;
  EXPECT_EQ(E_WIQ_FAIL, m_pManager->Attach(pWaypoint, &pInterface));
  EXPECT_EQ(nullptr, pInterface);

  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, ProvideWaypoints));
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, ProvideDataBase));
  ASSERT_EQ(S_WIQ_OK, m_pManager->GetService(SERVICE_ID_LOCAL_WAYPOINT, &pWaypoint, &present));
  EXPECT_EQ(1, present);
  EXPECT_EQ(S_WIQ_OK, m_pManager->Attach(pWaypoint, &pInterface));
  EXPECT_EQ(&g_Waypoints, pInterface);
  EXPECT_EQ(S_WIQ_OK, m_pManager->Attach(pDataBase, &pInterface));
  EXPECT_EQ(&g_DataBase, pInterface);
  EXPECT_EQ(S_WIQ_OK, m_pManager->Detach(pDataBase));

  // A provider that has nothing to give is a failure, not a null interface.
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, ProvideNothing));
  pInterface = &g_Waypoints;
  EXPECT_EQ(E_WIQ_FAIL, m_pManager->Attach(pDataBase, &pInterface));
  EXPECT_EQ(&g_Waypoints, pInterface);
}

TEST_F(ServiceManagerTest, ServiceRegistrationsAreAcceptedAndDoNothing) {
  CLocalServiceManager* pLocal = GetLocalServiceManager();
  EXPECT_EQ(S_WIQ_OK, pLocal->RegisterService(0x2000, 1));
  EXPECT_EQ(S_WIQ_OK, pLocal->UnregisterService(0x2000));
  EXPECT_EQ(S_WIQ_OK, pLocal->OnServiceChange(nullptr, 1));
  EXPECT_EQ(E_WIQ_INVALIDARG, m_pManager->RegisterServiceChangeNotify(nullptr));
}

// Records "<id> <state>" for every service change it hears.
class CChangeRecorder : public IServiceChangeNotify {
 public:
  explicit CChangeRecorder(std::vector<std::string>* pLog = nullptr) : m_pLog(pLog) {}
  WIQRESULT OnServiceChange(SERVICE_T* pService, int32_t nState) override {
    char text[32];
    std::snprintf(text, sizeof text, "%X %d", (unsigned)pService->GetServiceId(), (int)nState);
    m_Heard.push_back(text);
    if (m_pLog != nullptr) m_pLog->push_back(text);
    if (m_Action) m_Action();
    return S_WIQ_OK;
  }
  std::vector<std::string> m_Heard;
  std::vector<std::string>* m_pLog;
  std::function<void()> m_Action;
};

typedef std::vector<std::string> LOG_T;

TEST_F(ServiceManagerTest, BindingsAreToldToTheListenersThatAsked) {
  CChangeRecorder early, late;
  ASSERT_EQ(S_WIQ_OK, m_pManager->RegisterServiceChangeNotify(&early));
  ASSERT_EQ(S_WIQ_OK, m_pManager->RegisterServiceChangeNotify(&early));  // kept once
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, ProvideWaypoints));
  ASSERT_EQ(S_WIQ_OK, m_pManager->RegisterServiceChangeNotify(&late));
  // Rebinding what is bound tells nothing; a provider replaced by another is
  // gone, then available.
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, ProvideWaypoints));
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, ProvideNothing));
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, ProvideDataBase));
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, nullptr));
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, nullptr));
  ASSERT_EQ(S_WIQ_OK, m_pManager->UnregisterServiceChangeNotify(&early));
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_DATA_BASE, nullptr));
  ASSERT_EQ(S_WIQ_OK, m_pManager->UnregisterServiceChangeNotify(&late));
  ASSERT_EQ(S_WIQ_OK, m_pManager->UnregisterServiceChangeNotify(&late));  // not registered: fine

  EXPECT_EQ((LOG_T{"1000 1", "1000 0", "1000 1", "100C 1", "1000 0"}), early.m_Heard);
  EXPECT_EQ((LOG_T{"1000 0", "1000 1", "100C 1", "1000 0", "100C 0"}), late.m_Heard);
}

TEST_F(ServiceManagerTest, AListenerMayAttachOrUnregisterFromItsNotification) {
  LOG_T log;
  CChangeRecorder first(&log), second(&log);
  ISource* pAttached = nullptr;
  first.m_Action = [&] {
    SERVICE_T* pService = nullptr;
    short present = 0;
    ASSERT_EQ(S_WIQ_OK, m_pManager->GetService(SERVICE_ID_LOCAL_WAYPOINT, &pService, &present));
    EXPECT_EQ(1, present);
    EXPECT_EQ(S_WIQ_OK, m_pManager->Attach(pService, &pAttached));
    // Takes the other listener out before it is called, and itself.
    m_pManager->UnregisterServiceChangeNotify(&second);
    m_pManager->UnregisterServiceChangeNotify(&first);
  };
  m_pManager->RegisterServiceChangeNotify(&first);
  m_pManager->RegisterServiceChangeNotify(&second);
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, ProvideWaypoints));
  ASSERT_EQ(S_WIQ_OK, SetLocalServiceProvider(SERVICE_ID_LOCAL_WAYPOINT, nullptr));
  EXPECT_EQ((LOG_T{"1000 1"}), log);
  EXPECT_EQ(&g_Waypoints, pAttached);
}

}  // namespace
