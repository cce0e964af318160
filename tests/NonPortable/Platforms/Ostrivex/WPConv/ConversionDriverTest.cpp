// The driver's roads over a dispatcher of the test's own, with scripted
// archives that write and read real files: every road's steps in order, a
// failing step at every place, the targets replaced only on success with the
// old card kept as ".bak", and refused posts reported.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ConversionDriver.h"
#include "GUIDList.h"
#include "WaypointArchive.h"
#include "WaypointArchiveDetails.h"
#include "WaypointResult.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// One archive: a load reads its file (failing when there is none), a save
// appends a line to it; any operation can be given a result to return
// instead. Every call is logged as "<name> <operation>".
class CScriptedArchive : public IWaypointArchive {
 public:
  CScriptedArchive(const char* pName, std::vector<std::string>* pLog, std::mutex* pLock)
      : m_Name(pName), m_pLog(pLog), m_pLock(pLock) {}

  std::string m_Filename;
  std::map<std::string, WIQRESULT> m_Results;  // by operation
  std::string m_Loaded;                        // what the last load read

  WIQRESULT SaveUngroupedWaypoints(int, IWaypointArchiveCallback*) override { return E_WIQ_FAIL; }
  WIQRESULT SaveGroup(int, const WiqGUID&, IWaypointArchiveCallback*) override {
    return E_WIQ_FAIL;
  }
  WIQRESULT SaveAllWaypoints(int, IWaypointArchiveCallback*) override {
    return Save("SaveAllWaypoints");
  }
  WIQRESULT SaveAllRoutes(int, IWaypointArchiveCallback*) override { return Save("SaveAllRoutes"); }
  WIQRESULT SaveRoute(int, const WiqGUID&, IWaypointArchiveCallback*) override {
    return E_WIQ_FAIL;
  }
  WIQRESULT IsProcessing(int, bool* p) override {
    *p = false;
    return S_WIQ_OK;
  }
  WIQRESULT LoadUngroupedWaypoints(int, IWaypointArchiveCallback*) override { return E_WIQ_FAIL; }
  WIQRESULT LoadGroup(int, const WiqGUID&, IWaypointArchiveCallback*) override {
    return E_WIQ_FAIL;
  }
  WIQRESULT LoadAllWaypoints(int, IWaypointArchiveCallback*, CGUIDList*) override {
    return Load("LoadAllWaypoints");
  }
  WIQRESULT LoadRoute(int, const WiqGUID&, IWaypointArchiveCallback*) override {
    return E_WIQ_FAIL;
  }
  WIQRESULT LoadAllRoutes(int, IWaypointArchiveCallback*, CGUIDList*) override {
    return Load("LoadAllRoutes");
  }
  WIQRESULT DeleteUngroupedWaypoints(int, IWaypointArchiveCallback*) override { return E_WIQ_FAIL; }
  WIQRESULT DeleteGroup(int, const WiqGUID&, IWaypointArchiveCallback*) override {
    return E_WIQ_FAIL;
  }
  WIQRESULT DeleteAllWaypoints(int, IWaypointArchiveCallback*) override { return E_WIQ_FAIL; }
  WIQRESULT DeleteAllRoutes(int, IWaypointArchiveCallback*) override { return E_WIQ_FAIL; }
  WIQRESULT DeleteRoute(int, const WiqGUID&, IWaypointArchiveCallback*) override {
    return E_WIQ_FAIL;
  }
  WIQRESULT GetArchiveDetails(int, CWaypointArchiveDetails*) override { return E_WIQ_FAIL; }
  WIQRESULT Reserved1(int, IWaypointArchiveCallback*, CGUIDList*) override {
    return E_WIQ_NOT_IMPLEMENTED;
  }
  WIQRESULT Reserved2(int) override { return E_WIQ_NOT_IMPLEMENTED; }
  WIQRESULT CancelProcessing(int) override { return S_WIQ_OK; }

 private:
  WIQRESULT Log(const std::string& op) {
    std::lock_guard<std::mutex> guard(*m_pLock);
    m_pLog->push_back(m_Name + " " + op);
    auto it = m_Results.find(op);
    return it == m_Results.end() ? S_WIQ_OK : it->second;
  }
  WIQRESULT Save(const std::string& op) {
    WIQRESULT hr = Log(op);
    // Even a failing save may have written part of its file.
    std::ofstream(m_Filename, std::ios::binary | std::ios::app) << m_Name << " " << op << "\n";
    return hr;
  }
  WIQRESULT Load(const std::string& op) {
    WIQRESULT hr = Log(op);
    if (!FileExists(m_Filename)) return E_WIQ_FLASH_NO_FILE;
    m_Loaded = ReadFile(m_Filename);
    return hr;
  }
  std::string m_Name;
  std::vector<std::string>* m_pLog;
  std::mutex* m_pLock;
};

class CScriptedSystem : public IConversionSystem {
 public:
  std::mutex m_Lock;
  std::vector<std::string> m_Log;
  CScriptedArchive m_Card{"card", &m_Log, &m_Lock};
  CScriptedArchive m_Text{"zpt", &m_Log, &m_Lock};
  CScriptedArchive m_Excel{"xls", &m_Log, &m_Lock};
  CWaypointArchive m_Dispatcher;
  int m_nBinds = 0, m_nClears = 0;

  explicit CScriptedSystem(bool bExcel = true) {
    m_Dispatcher.RegisterArchive(INTERFACE_COMPACT_FLASH, &m_Card);
    if (bExcel) m_Dispatcher.RegisterArchive(INTERFACE_EXCEL, &m_Excel);
  }
  CWaypointArchive* GetDispatcher() override { return &m_Dispatcher; }
  IWaypointArchive* GetTextArchive() override { return &m_Text; }
  void BindStoreStorage() override { ++m_nBinds; }
  void ClearStore() override { ++m_nClears; }
  void SetCardFilename(const char* p) override { m_Card.m_Filename = p; }
  void SetTextFilename(const char* p) override { m_Text.m_Filename = p; }

  std::vector<std::string> TakeLog() {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<std::string> log;
    log.swap(m_Log);
    return log;
  }
};

// A two-step caller: keeps the statuses and what the target held when the
// completion came.
class CRecordingCallback : public IWaypointArchiveCallback {
 public:
  std::string m_WatchPath;
  void QueryWaypointConflict(CWaypoint*, CWaypoint*) override { Signal(CONFLICT_RENAME); }
  void QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) override { Signal(CONFLICT_RENAME); }
  void QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) override { Signal(CONFLICT_RENAME); }
  void OnComplete(int nStatus) override {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Statuses.push_back(nStatus);
    m_Seen = m_WatchPath.empty() ? "" : ReadFile(m_WatchPath);
    m_Done.notify_all();
  }
  // The next status (waits for it), then for the dispatcher to be idle.
  // (Without a dispatcher, the status alone.)
  int Next(CWaypointArchive* pDispatcher) {
    std::unique_lock<std::mutex> guard(m_Lock);
    if (!m_Done.wait_for(guard, std::chrono::seconds(20), [this] { return !m_Statuses.empty(); }))
      return -1;
    int n = m_Statuses.front();
    m_Statuses.erase(m_Statuses.begin());
    guard.unlock();
    if (pDispatcher != nullptr) pDispatcher->WaitUntilIdle(20000);
    return n;
  }
  std::string Seen() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Seen;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Done;
  std::vector<int> m_Statuses;
  std::string m_Seen;
};

typedef std::vector<std::string> LOG;

class ConversionDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wiq-driver-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_Dir = pattern;
    m_pSystem.reset(new CScriptedSystem);
    SetConversionSystem(m_pSystem.get());
  }
  void TearDown() override {
    SetConversionSystem(nullptr);
    m_pSystem.reset();
    std::string cmd = "rm -rf '" + m_Dir + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }
  std::string Path(const std::string& name) const { return m_Dir + "/" + name; }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    DIR* dir = opendir(m_Dir.c_str());
    while (dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string m_Dir;
  std::unique_ptr<CScriptedSystem> m_pSystem;
};

TEST_F(ConversionDriverTest, CardToTextArchiveReplacesTheTargetOnlyWhenAllStepsSucceed) {
  Write(Path("in.fsh"), "card data\n");
  Write(Path("out.zpt"), "old text archive\n");
  ASSERT_TRUE(ConvertCardToZPT(Path("in.fsh").c_str(), Path("out.zpt").c_str()));
  EXPECT_EQ((LOG{"card LoadAllWaypoints", "card LoadAllRoutes", "zpt SaveAllWaypoints",
                 "zpt SaveAllRoutes"}),
            m_pSystem->TakeLog());
  EXPECT_EQ("zpt SaveAllWaypoints\nzpt SaveAllRoutes\n", ReadFile(Path("out.zpt")));
  EXPECT_EQ((LOG{"in.fsh", "out.zpt"}), Files());  // no backup of a text archive, no leftovers
  EXPECT_EQ("card data\n", m_pSystem->m_Card.m_Loaded);

  // The next road prepares again: the store emptied, the storage bound once.
  ASSERT_TRUE(ConvertCardToZPT(Path("in.fsh").c_str(), Path("out.zpt").c_str()));
  EXPECT_EQ(1, m_pSystem->m_nBinds);
  EXPECT_EQ(2, m_pSystem->m_nClears);
  EXPECT_EQ(m_pSystem->GetTextArchive(), m_pSystem->m_Dispatcher.FindArchive(INTERFACE_ZPT));
}

struct FAILING_STEP_T {
  const char* archive;  // "card", "zpt"
  const char* operation;
  WIQRESULT result;
  size_t nStepsRun;  // including the failing one
};

TEST_F(ConversionDriverTest, CardToTextArchiveStopsAtTheFirstFailedStep) {
  const FAILING_STEP_T cases[] = {
      {"card", "LoadAllWaypoints", E_WIQ_FAIL, 1},
      {"card", "LoadAllWaypoints", E_WIQ_LIST_FULL, 1},         // status 3
      {"card", "LoadAllWaypoints", E_WIQ_ITEM_CHECKED_OUT, 1},  // status 7
      {"card", "LoadAllRoutes", E_WIQ_LIST_FULL, 2},
      {"zpt", "SaveAllWaypoints", E_WIQ_FAIL, 3},
      {"zpt", "SaveAllRoutes", E_WIQ_FLASH_WRITE, 4},
  };
  Write(Path("in.fsh"), "card data\n");
  for (const auto& c : cases) {
    Write(Path("out.zpt"), "old text archive\n");
    CScriptedArchive* pArchive =
        std::string(c.archive) == "card" ? &m_pSystem->m_Card : &m_pSystem->m_Text;
    pArchive->m_Results = {{c.operation, c.result}};
    EXPECT_FALSE(ConvertCardToZPT(Path("in.fsh").c_str(), Path("out.zpt").c_str())) << c.operation;
    pArchive->m_Results.clear();
    EXPECT_EQ(c.nStepsRun, m_pSystem->TakeLog().size()) << c.operation;
    EXPECT_EQ("old text archive\n", ReadFile(Path("out.zpt"))) << c.operation;
    EXPECT_EQ((LOG{"in.fsh", "out.zpt"}), Files()) << c.operation;
  }
  // A card that does not exist: nothing is written, the target stays.
  EXPECT_FALSE(ConvertCardToZPT(Path("none.fsh").c_str(), Path("out.zpt").c_str()));
  EXPECT_EQ(1u, m_pSystem->TakeLog().size());
  EXPECT_EQ("old text archive\n", ReadFile(Path("out.zpt")));
}

TEST_F(ConversionDriverTest, TextArchiveToCardKeepsTheOldCardAsBackup) {
  Write(Path("in.zpt"), "text data\n");
  Write(Path("out.fsh"), "old card\n");
  Write(Path("out.fsh.bak"), "older card\n");
  ASSERT_TRUE(ConvertZPTToCard(Path("in.zpt").c_str(), Path("out.fsh").c_str()));
  EXPECT_EQ((LOG{"zpt LoadAllWaypoints", "zpt LoadAllRoutes", "card SaveAllWaypoints",
                 "card SaveAllRoutes"}),
            m_pSystem->TakeLog());
  EXPECT_EQ("card SaveAllWaypoints\ncard SaveAllRoutes\n", ReadFile(Path("out.fsh")));
  EXPECT_EQ("old card\n", ReadFile(Path("out.fsh.bak")));
  EXPECT_EQ((LOG{"in.zpt", "out.fsh", "out.fsh.bak"}), Files());

  // Onto a new card: no backup appears.
  ASSERT_TRUE(ConvertZPTToCard(Path("in.zpt").c_str(), Path("new.fsh").c_str()));
  EXPECT_FALSE(FileExists(Path("new.fsh.bak")));
}

TEST_F(ConversionDriverTest, TextArchiveToCardStopsAtTheFirstFailedStep) {
  const FAILING_STEP_T cases[] = {
      {"zpt", "LoadAllWaypoints", E_WIQ_FAIL, 1},
      {"zpt", "LoadAllRoutes", E_WIQ_FAIL, 2},
      {"card", "SaveAllWaypoints", E_WIQ_FLOB_FULL, 3},
      {"card", "SaveAllRoutes", E_WIQ_FLASH_WRITE, 4},
  };
  Write(Path("in.zpt"), "text data\n");
  for (const auto& c : cases) {
    Write(Path("out.fsh"), "old card\n");
    Write(Path("out.fsh.bak"), "older card\n");
    CScriptedArchive* pArchive =
        std::string(c.archive) == "card" ? &m_pSystem->m_Card : &m_pSystem->m_Text;
    pArchive->m_Results = {{c.operation, c.result}};
    EXPECT_FALSE(ConvertZPTToCard(Path("in.zpt").c_str(), Path("out.fsh").c_str())) << c.operation;
    pArchive->m_Results.clear();
    EXPECT_EQ(c.nStepsRun, m_pSystem->TakeLog().size()) << c.operation;
    EXPECT_EQ("old card\n", ReadFile(Path("out.fsh"))) << c.operation;
    EXPECT_EQ("older card\n", ReadFile(Path("out.fsh.bak"))) << c.operation;
    EXPECT_EQ((LOG{"in.zpt", "out.fsh", "out.fsh.bak"}), Files()) << c.operation;
  }
}

TEST_F(ConversionDriverTest, TwoStepWorkbookToCardReportsDoneWithTheCardInPlace) {
  Write(Path("out.fsh"), "old card\n");
  Write(Path("in.xls"), "workbook\n");
  m_pSystem->m_Excel.m_Filename = Path("in.xls");
  CRecordingCallback callback;
  callback.m_WatchPath = Path("out.fsh");
  ASSERT_EQ(S_WIQ_OK, StartExcelToCard(&callback));
  EXPECT_EQ(ARCHIVE_STATUS_LOADED, callback.Next(&m_pSystem->m_Dispatcher));
  ASSERT_EQ(S_WIQ_OK, FinishExcelToCard(Path("out.fsh").c_str(), &callback));
  EXPECT_EQ(ARCHIVE_STATUS_DONE, callback.Next(&m_pSystem->m_Dispatcher));
  EXPECT_EQ("card SaveAllWaypoints\n", callback.Seen());  // in place before the report
  EXPECT_EQ("old card\n", ReadFile(Path("out.fsh.bak")));
  EXPECT_EQ((LOG{"xls LoadAllWaypoints", "card SaveAllWaypoints"}), m_pSystem->TakeLog());
  EXPECT_EQ((LOG{"in.xls", "out.fsh", "out.fsh.bak"}), Files());
}

TEST_F(ConversionDriverTest, TwoStepWorkbookToCardLeavesTheCardWhenTheSaveFails) {
  const struct {
    WIQRESULT result;
    int nStatus;
  } cases[] = {
      {E_WIQ_FLOB_FULL, ARCHIVE_STATUS_MEDIA_ERROR},
      {E_WIQ_FLASH_NO_FILE, ARCHIVE_STATUS_FAILED},
      {E_WIQ_FAIL, ARCHIVE_STATUS_FAILED},
  };
  for (const auto& c : cases) {
    Write(Path("out.fsh"), "old card\n");
    Write(Path("out.fsh.bak"), "older card\n");
    m_pSystem->m_Card.m_Results = {{"SaveAllWaypoints", c.result}};
    CRecordingCallback callback;
    ASSERT_EQ(S_WIQ_OK, FinishExcelToCard(Path("out.fsh").c_str(), &callback));
    EXPECT_EQ(c.nStatus, callback.Next(&m_pSystem->m_Dispatcher));
    EXPECT_EQ("old card\n", ReadFile(Path("out.fsh")));
    EXPECT_EQ("older card\n", ReadFile(Path("out.fsh.bak")));
    EXPECT_EQ((LOG{"out.fsh", "out.fsh.bak"}), Files());
  }
}

TEST_F(ConversionDriverTest, TwoStepCardToWorkbookPostsItsTwoRequests) {
  Write(Path("in.fsh"), "card\n");
  m_pSystem->m_Excel.m_Filename = Path("waypoints.xls");
  CRecordingCallback callback;
  ASSERT_EQ(S_WIQ_OK, StartCardToExcel(Path("in.fsh").c_str(), &callback));
  EXPECT_EQ(ARCHIVE_STATUS_LOADED, callback.Next(&m_pSystem->m_Dispatcher));
  ASSERT_EQ(S_WIQ_OK, FinishCardToExcel(&callback));
  EXPECT_EQ(ARCHIVE_STATUS_DONE, callback.Next(&m_pSystem->m_Dispatcher));
  EXPECT_EQ((LOG{"card LoadAllWaypoints", "xls SaveAllWaypoints"}), m_pSystem->TakeLog());
  EXPECT_EQ(1, m_pSystem->m_nClears);

  // A card that is not there: the load reports a failure.
  ASSERT_EQ(S_WIQ_OK, StartCardToExcel(Path("none.fsh").c_str(), &callback));
  EXPECT_EQ(ARCHIVE_STATUS_FAILED, callback.Next(&m_pSystem->m_Dispatcher));
}

// A caller whose completion call returns late, as when the worker is
// preempted just after it: the caller's thread sees the status before the
// dispatcher is idle again.
class CSlowReturningCallback : public CRecordingCallback {
 public:
  void OnComplete(int nStatus) override {
    CRecordingCallback::OnComplete(nStatus);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
};

TEST_F(ConversionDriverTest, SecondStepsPostedBeforeTheWorkerIsIdleStillRun) {
  Write(Path("in.fsh"), "card\n");
  Write(Path("in.xls"), "workbook\n");
  m_pSystem->m_Excel.m_Filename = Path("waypoints.xls");
  CSlowReturningCallback callback;
  // The status only, without waiting for the dispatcher to be idle: the
  // dialog posts the second step as soon as the step message is handled.
  auto status = [&callback]() { return callback.Next(nullptr); };

  ASSERT_EQ(S_WIQ_OK, StartCardToExcel(Path("in.fsh").c_str(), &callback));
  ASSERT_EQ(ARCHIVE_STATUS_LOADED, status());
  EXPECT_EQ(S_WIQ_OK, FinishCardToExcel(&callback));
  EXPECT_EQ(ARCHIVE_STATUS_DONE, status());
  // The next road starts after the file dialogs, long after that.
  m_pSystem->m_Dispatcher.WaitUntilIdle(20000);

  m_pSystem->m_Excel.m_Filename = Path("in.xls");
  ASSERT_EQ(S_WIQ_OK, StartExcelToCard(&callback));
  ASSERT_EQ(ARCHIVE_STATUS_LOADED, status());
  EXPECT_EQ(S_WIQ_OK, FinishExcelToCard(Path("out.fsh").c_str(), &callback));
  EXPECT_EQ(ARCHIVE_STATUS_DONE, status());
  m_pSystem->m_Dispatcher.WaitUntilIdle(20000);
  EXPECT_EQ((LOG{"card LoadAllWaypoints", "xls SaveAllWaypoints", "xls LoadAllWaypoints",
                 "card SaveAllWaypoints"}),
            m_pSystem->TakeLog());
  EXPECT_EQ("card SaveAllWaypoints\n", ReadFile(Path("out.fsh")));
}

TEST_F(ConversionDriverTest, ARefusedPostIsReportedAsAFailedCompletion) {
  // No workbook archive registered.
  CScriptedSystem system(false);
  SetConversionSystem(&system);
  CRecordingCallback callback;
  EXPECT_EQ(E_WIQ_ARCHIVE_NOT_REGISTERED, StartExcelToCard(&callback));
  EXPECT_EQ(ARCHIVE_STATUS_FAILED, callback.Next(&system.m_Dispatcher));
  EXPECT_EQ(E_WIQ_ARCHIVE_NOT_REGISTERED, FinishCardToExcel(&callback));
  EXPECT_EQ(ARCHIVE_STATUS_FAILED, callback.Next(&system.m_Dispatcher));
  EXPECT_FALSE(ConvertCardToExcelSync(Path("in.fsh").c_str()));
  // A card in a folder that does not exist: no temporary file can be made.
  Write(Path("out.fsh"), "old\n");
  EXPECT_NE(S_WIQ_OK, FinishExcelToCard(Path("none/out.fsh").c_str(), &callback));
  EXPECT_EQ(ARCHIVE_STATUS_FAILED, callback.Next(&system.m_Dispatcher));
  EXPECT_EQ((LOG{"out.fsh"}), Files());
  // Only the synchronous road's card load was posted.
  EXPECT_EQ((LOG{"card LoadAllWaypoints"}), system.TakeLog());
  SetConversionSystem(m_pSystem.get());

  // Without a system every road fails.
  SetConversionSystem(nullptr);
  EXPECT_FALSE(ConvertCardToZPT(Path("in.fsh").c_str(), Path("out.zpt").c_str()));
  EXPECT_EQ(E_WIQ_FAIL, StartCardToExcel(Path("in.fsh").c_str(), &callback));
  EXPECT_EQ(ARCHIVE_STATUS_FAILED, callback.Next(&m_pSystem->m_Dispatcher));
  SetConversionSystem(m_pSystem.get());
}

TEST_F(ConversionDriverTest, SynchronousWorkbookRoadsCheckEveryStep) {
  Write(Path("in.fsh"), "card\n");
  m_pSystem->m_Excel.m_Filename = Path("waypoints.xls");
  EXPECT_TRUE(ConvertCardToExcelSync(Path("in.fsh").c_str()));
  EXPECT_EQ((LOG{"card LoadAllWaypoints", "xls SaveAllWaypoints"}), m_pSystem->TakeLog());
  EXPECT_FALSE(ConvertCardToExcelSync(Path("none.fsh").c_str()));
  EXPECT_EQ((LOG{"card LoadAllWaypoints"}), m_pSystem->TakeLog());  // no save after a failed load

  Write(Path("out.fsh"), "old card\n");
  EXPECT_TRUE(ConvertExcelToCardSync(Path("out.fsh").c_str()));
  EXPECT_EQ((LOG{"xls LoadAllWaypoints", "card SaveAllWaypoints"}), m_pSystem->TakeLog());
  EXPECT_EQ("old card\n", ReadFile(Path("out.fsh.bak")));
  m_pSystem->m_Excel.m_Results = {{"LoadAllWaypoints", E_WIQ_FAIL}};
  EXPECT_FALSE(ConvertExcelToCardSync(Path("out.fsh").c_str()));
  EXPECT_EQ((LOG{"xls LoadAllWaypoints"}), m_pSystem->TakeLog());
  EXPECT_EQ("card SaveAllWaypoints\n", ReadFile(Path("out.fsh")));
}

}  // namespace
