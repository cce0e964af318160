// The target file of a conversion: replaced only on Commit, with the old file
// kept as ".bak" when asked, and left as it was on every failure.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IWiqGUIDGenerator.h"
#include "TargetFile.h"
#include "TempConfigHome.h"
#include "UserSettings.h"

namespace {

class TargetFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/wiq-target-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_Dir = pattern;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + m_Dir + "'";
    ASSERT_EQ(0, std::system(cmd.c_str()));
  }
  std::string Path(const std::string& name) const { return m_Dir + "/" + name; }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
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
  typedef std::vector<std::string> NAMES;
  std::string m_Dir;
};

TEST_F(TargetFileTest, BeginMakesAHiddenNameBesideTheTarget) {
  CTargetFile created(Path("out.zpt"), false);
  ASSERT_EQ(S_WIQ_OK, created.Begin(true));
  EXPECT_EQ(0u, created.GetTemporaryPath().find(m_Dir + "/.out.zpt."));
  EXPECT_EQ("", Read(created.GetTemporaryPath()));
  EXPECT_EQ(0, access(created.GetTemporaryPath().c_str(), F_OK));

  CTargetFile free(Path("card.fsh"), true);
  ASSERT_EQ(S_WIQ_OK, free.Begin(false));
  EXPECT_NE(0, access(free.GetTemporaryPath().c_str(), F_OK));  // left for its writer to create
}

TEST_F(TargetFileTest, CommitMovesTheNewFileIntoPlace) {
  const struct {
    bool bTarget, bOldBackup, bKeepBackup;
    NAMES expectedFiles;
    const char* expectedBackup;  // null: none
  } cases[] = {
      {false, false, true, {"t"}, nullptr},
      {true, false, true, {"t", "t.bak"}, "old"},
      {true, true, true, {"t", "t.bak"}, "old"},  // the older backup is replaced
      {true, false, false, {"t"}, nullptr},
      {false, true, true, {"t", "t.bak"}, "older"},  // nothing replaced, backup untouched
  };
  for (const auto& c : cases) {
    for (const std::string& f : Files()) unlink(Path(f).c_str());
    if (c.bTarget) Write(Path("t"), "old");
    if (c.bOldBackup) Write(Path("t.bak"), "older");
    CTargetFile target(Path("t"), c.bKeepBackup);
    ASSERT_EQ(S_WIQ_OK, target.Begin(false));
    Write(target.GetTemporaryPath(), "new");
    ASSERT_EQ(S_WIQ_OK, target.Commit());
    EXPECT_EQ("new", Read(Path("t")));
    EXPECT_EQ(c.expectedFiles, Files());
    if (c.expectedBackup != nullptr) {
      EXPECT_EQ(c.expectedBackup, Read(Path("t.bak")));
    }
  }
}

TEST_F(TargetFileTest, DiscardLeavesEverythingAsItWas) {
  Write(Path("t"), "old");
  Write(Path("t.bak"), "older");
  {
    CTargetFile target(Path("t"), true);
    ASSERT_EQ(S_WIQ_OK, target.Begin(true));
    Write(target.GetTemporaryPath(), "half");
    target.Discard();
    EXPECT_EQ((NAMES{"t", "t.bak"}), Files());
    ASSERT_EQ(S_WIQ_OK, target.Begin(true));
    Write(target.GetTemporaryPath(), "half");
  }  // the destructor discards too
  EXPECT_EQ((NAMES{"t", "t.bak"}), Files());
  EXPECT_EQ("old", Read(Path("t")));
  EXPECT_EQ("older", Read(Path("t.bak")));
}

// Fails the rename numbered g_nFailAt (1 is the first of a Commit).
int g_nFailAt = 0, g_nRenames = 0;
int FailingRename(const char* pFrom, const char* pTo) {
  return ++g_nRenames == g_nFailAt ? -1 : ::rename(pFrom, pTo);
}

TEST_F(TargetFileTest, AFailedCommitPutsBackWhatItMoved) {
  // The writer never made the file.
  Write(Path("t"), "old");
  Write(Path("t.bak"), "older");
  CTargetFile missing(Path("t"), true);
  ASSERT_EQ(S_WIQ_OK, missing.Begin(false));
  EXPECT_EQ(E_WIQ_FLASH_WRITE, missing.Commit());
  EXPECT_EQ((NAMES{"t", "t.bak"}), Files());

  // Each move of a Commit with an older backup fails in turn: the old file's
  // second name over the backup, the new file over the target.
  for (int nFailAt = 1; nFailAt <= 2; ++nFailAt) {
    CTargetFile target(Path("t"), true);
    ASSERT_EQ(S_WIQ_OK, target.Begin(false));
    Write(target.GetTemporaryPath(), "new");
    g_nFailAt = nFailAt;
    g_nRenames = 0;
    CTargetFile::s_pRename = &FailingRename;
    EXPECT_EQ(E_WIQ_FLASH_WRITE, target.Commit()) << nFailAt;
    CTargetFile::s_pRename = &::rename;
    EXPECT_EQ((NAMES{"t", "t.bak"}), Files()) << nFailAt;
    EXPECT_EQ("old", Read(Path("t"))) << nFailAt;
    EXPECT_EQ("older", Read(Path("t.bak"))) << nFailAt;
  }
  // Without an older backup, and without a backup at all.
  unlink(Path("t.bak").c_str());
  for (bool bKeep : {true, false}) {
    for (int nFailAt = 1; nFailAt <= 2; ++nFailAt) {
      CTargetFile target(Path("t"), bKeep);
      ASSERT_EQ(S_WIQ_OK, target.Begin(true));
      Write(target.GetTemporaryPath(), "new");
      g_nFailAt = nFailAt;
      g_nRenames = 0;
      CTargetFile::s_pRename = &FailingRename;
      WIQRESULT hr = target.Commit();
      CTargetFile::s_pRename = &::rename;
      if (!bKeep && nFailAt == 2) {
        EXPECT_EQ(S_WIQ_OK, hr);  // one move only: the second never happens
        Write(Path("t"), "old");
        continue;
      }
      EXPECT_EQ(E_WIQ_FLASH_WRITE, hr);
      EXPECT_EQ((NAMES{"t"}), Files());
      EXPECT_EQ("old", Read(Path("t")));
    }
  }
}

// Checks before and after every step of a Commit that the target is there,
// holding the old or the new file.
std::string g_Watched;
int g_nMissing = 0, g_nSteps = 0;
void CheckWatched() {
  std::ifstream in(g_Watched, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  if (!in || (ss.str() != "old" && ss.str() != "new")) ++g_nMissing;
}
int WatchedRename(const char* pFrom, const char* pTo) {
  CheckWatched();
  ++g_nSteps;
  int n = ::rename(pFrom, pTo);
  CheckWatched();
  return n;
}
int WatchedLink(const char* pFrom, const char* pTo) {
  CheckWatched();
  ++g_nSteps;
  int n = ::link(pFrom, pTo);
  CheckWatched();
  return n;
}

TEST_F(TargetFileTest, TheTargetIsWholeAtEveryStepOfACommit) {
  for (bool bOlderBackup : {false, true}) {
    for (const std::string& f : Files()) unlink(Path(f).c_str());
    Write(Path("t"), "old");
    if (bOlderBackup) Write(Path("t.bak"), "older");
    CTargetFile target(Path("t"), true);
    ASSERT_EQ(S_WIQ_OK, target.Begin(false));
    Write(target.GetTemporaryPath(), "new");
    g_Watched = Path("t");
    g_nMissing = g_nSteps = 0;
    CTargetFile::s_pRename = &WatchedRename;
    CTargetFile::s_pLink = &WatchedLink;
    EXPECT_EQ(S_WIQ_OK, target.Commit());
    CTargetFile::s_pRename = &::rename;
    CTargetFile::s_pLink = &::link;
    EXPECT_GE(g_nSteps, 2);
    EXPECT_EQ(0, g_nMissing) << bOlderBackup;
    EXPECT_EQ("new", Read(Path("t")));
    EXPECT_EQ("old", Read(Path("t.bak")));
    EXPECT_EQ((NAMES{"t", "t.bak"}), Files());
  }
}

// Ends the process right after the step numbered g_nStopAfter.
int g_nStopAfter = 0;
int StoppingRename(const char* pFrom, const char* pTo) {
  int n = ::rename(pFrom, pTo);
  if (++g_nSteps == g_nStopAfter) _exit(0);
  return n;
}
int StoppingLink(const char* pFrom, const char* pTo) {
  int n = ::link(pFrom, pTo);
  if (++g_nSteps == g_nStopAfter) _exit(0);
  return n;
}

TEST_F(TargetFileTest, AProcessEndedBetweenAnyTwoStepsLeavesTheTargetWhole) {
  for (bool bOlderBackup : {false, true}) {
    for (int nStopAfter = 1;; ++nStopAfter) {
      for (const std::string& f : Files()) unlink(Path(f).c_str());
      Write(Path("t"), "old");
      if (bOlderBackup) Write(Path("t.bak"), "older");
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        CTargetFile target(Path("t"), true);
        if (target.Begin(false) != S_WIQ_OK) _exit(2);
        Write(target.GetTemporaryPath(), "new");
        g_nSteps = 0;
        g_nStopAfter = nStopAfter;
        CTargetFile::s_pRename = &StoppingRename;
        CTargetFile::s_pLink = &StoppingLink;
        _exit(target.Commit() == S_WIQ_OK ? 3 : 4);
      }
      int status = 0;
      ASSERT_EQ(pid, waitpid(pid, &status, 0));
      ASSERT_TRUE(WIFEXITED(status));
      const int nExit = WEXITSTATUS(status);
      ASSERT_TRUE(nExit == 0 || nExit == 3) << nExit;
      const std::string card = Read(Path("t"));
      EXPECT_TRUE(card == "old" || card == "new") << nStopAfter << " " << bOlderBackup;
      const std::string backup = Read(Path("t.bak"));
      if (card == "new") {
        EXPECT_EQ("old", backup) << nStopAfter;
      }
      if (nExit == 3) {  // the commit ran to its end: every step was taken
        EXPECT_EQ((NAMES{"t", "t.bak"}), Files());
        EXPECT_GT(nStopAfter, 2);
        break;
      }
      ASSERT_LT(nStopAfter, 10);
    }
  }
}

TEST_F(TargetFileTest, ABackupThatIsTheTargetsFileIsReplacedWithoutStrayNames) {
  // What a commit cut short after its backup step leaves: two names of the
  // old file.
  Write(Path("t"), "old");
  ASSERT_EQ(0, link(Path("t").c_str(), Path("t.bak").c_str()));
  for (int nFailAt : {0, 1, 2}) {
    CTargetFile target(Path("t"), true);
    ASSERT_EQ(S_WIQ_OK, target.Begin(false));
    Write(target.GetTemporaryPath(), "new");
    g_nFailAt = nFailAt;
    g_nRenames = 0;
    CTargetFile::s_pRename = &FailingRename;
    EXPECT_EQ(nFailAt == 0 ? S_WIQ_OK : E_WIQ_FLASH_WRITE, target.Commit()) << nFailAt;
    CTargetFile::s_pRename = &::rename;
    EXPECT_EQ((NAMES{"t", "t.bak"}), Files()) << nFailAt;
    EXPECT_EQ("old", Read(Path("t.bak"))) << nFailAt;
    EXPECT_EQ(nFailAt == 0 ? "new" : "old", Read(Path("t"))) << nFailAt;
    if (nFailAt == 0) {
      unlink(Path("t").c_str());
      ASSERT_EQ(0, link(Path("t.bak").c_str(), Path("t").c_str()));
    }
  }
}

// Makes link() fail with g_nLinkError.
int g_nLinkError = 0;
int FailingLink(const char*, const char*) {
  errno = g_nLinkError;
  return -1;
}

TEST_F(TargetFileTest, WithoutHardLinksTheBackupIsACopy) {
  for (int nError : {EPERM, EXDEV, ENOTSUP, EMLINK}) {
    for (bool bOlderBackup : {false, true}) {
      for (const std::string& f : Files()) unlink(Path(f).c_str());
      Write(Path("t"), "old");
      ASSERT_EQ(0, chmod(Path("t").c_str(), 0640));
      if (bOlderBackup) Write(Path("t.bak"), "older");
      CTargetFile target(Path("t"), true);
      ASSERT_EQ(S_WIQ_OK, target.Begin(false));
      Write(target.GetTemporaryPath(), "new");
      g_nLinkError = nError;
      CTargetFile::s_pLink = &FailingLink;
      EXPECT_EQ(S_WIQ_OK, target.Commit()) << nError;
      CTargetFile::s_pLink = &::link;
      EXPECT_EQ("new", Read(Path("t")));
      EXPECT_EQ("old", Read(Path("t.bak")));
      EXPECT_EQ((NAMES{"t", "t.bak"}), Files()) << nError;
      struct stat st;
      ASSERT_EQ(0, stat(Path("t.bak").c_str(), &st));
      EXPECT_EQ(0640u, st.st_mode & 07777);  // the copy keeps the file's permissions
    }
  }
  // With hard links the backup is the old file itself.
  Write(Path("t"), "old");
  struct stat before, after;
  ASSERT_EQ(0, stat(Path("t").c_str(), &before));
  CTargetFile target(Path("t"), true);
  ASSERT_EQ(S_WIQ_OK, target.Begin(false));
  Write(target.GetTemporaryPath(), "new");
  ASSERT_EQ(S_WIQ_OK, target.Commit());
  ASSERT_EQ(0, stat(Path("t.bak").c_str(), &after));
  EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(TargetFileTest, ALinkThatFailsOtherwiseLeavesEverythingAsItWas) {
  for (bool bOlderBackup : {false, true}) {
    for (const std::string& f : Files()) unlink(Path(f).c_str());
    Write(Path("t"), "old");
    if (bOlderBackup) Write(Path("t.bak"), "older");
    CTargetFile target(Path("t"), true);
    ASSERT_EQ(S_WIQ_OK, target.Begin(false));
    Write(target.GetTemporaryPath(), "new");
    g_nLinkError = EIO;
    CTargetFile::s_pLink = &FailingLink;
    EXPECT_EQ(E_WIQ_FLASH_WRITE, target.Commit());
    CTargetFile::s_pLink = &::link;
    EXPECT_EQ("old", Read(Path("t")));
    if (bOlderBackup) {
      EXPECT_EQ("older", Read(Path("t.bak")));
      EXPECT_EQ((NAMES{"t", "t.bak"}), Files());
    } else {
      EXPECT_EQ((NAMES{"t"}), Files());
    }
  }
}

// What the settings file holds as the identity counter when Commit moves the
// new file into place.
std::string g_Settings;
uint32_t g_nStoredAtMove = 0;
int NoteCounterAndRename(const char* pFrom, const char* pTo) {
  CUserSettings(g_Settings).GetU32("WiqGUID", &g_nStoredAtMove);
  return ::rename(pFrom, pTo);
}

TEST_F(TargetFileTest, TheIdentityCounterIsStoredBeforeTheFileIsInPlace) {
  CTempConfigHome home;
  WiqGUID made;
  for (int i = 0; i < 3; ++i) GetWiqGUIDGenerator()->NewGUID(made);  // held by the new file
  g_Settings = home.SettingsFile();
  g_nStoredAtMove = 0;
  CTargetFile::RENAME_T pOld = CTargetFile::s_pRename;
  CTargetFile::s_pRename = &NoteCounterAndRename;
  CTargetFile target(Path("out.fsh"), true);
  ASSERT_EQ(S_WIQ_OK, target.Begin(true));
  EXPECT_EQ(S_WIQ_OK, target.Commit());
  CTargetFile::s_pRename = pOld;
  EXPECT_GT(g_nStoredAtMove, ((uint32_t)made.w2 << 16) | made.w3);
}

TEST_F(TargetFileTest, ALongNameStillGetsATemporaryName) {
  // 250 bytes: with ".bak" still a valid name, but not with a temporary
  // name's dot and six-letter suffix.
  const std::string name(250, 'n');
  Write(Path(name), "old");
  CTargetFile target(Path(name), true);
  ASSERT_EQ(S_WIQ_OK, target.Begin(false));
  Write(target.GetTemporaryPath(), "new");
  ASSERT_EQ(S_WIQ_OK, target.Commit());
  EXPECT_EQ("new", Read(Path(name)));
  EXPECT_EQ("old", Read(Path(name + ".bak")));
}

TEST_F(TargetFileTest, RefusesFoldersAndFoldersThatDoNotExist) {
  EXPECT_EQ(E_WIQ_INVALIDARG, CTargetFile(m_Dir, true).Begin(false));
  EXPECT_EQ(E_WIQ_INVALIDARG, CTargetFile("", true).Begin(false));
  EXPECT_EQ(E_WIQ_FLASH_NO_FILE, CTargetFile(Path("none/t"), true).Begin(false));
  EXPECT_TRUE(Files().empty());
}

TEST_F(TargetFileTest, KeepsTheReplacedFilesPermissions) {
  Write(Path("t"), "old");
  ASSERT_EQ(0, chmod(Path("t").c_str(), 0640));
  CTargetFile target(Path("t"), true);
  ASSERT_EQ(S_WIQ_OK, target.Begin(true));
  Write(target.GetTemporaryPath(), "new");
  ASSERT_EQ(S_WIQ_OK, target.Commit());
  struct stat st;
  ASSERT_EQ(0, stat(Path("t").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 07777);

  // A new file made empty for an appending writer gets the user's usual
  // permissions, not the temporary file's owner-only ones.
  mode_t old = umask(022);
  CTargetFile fresh(Path("n"), false);
  ASSERT_EQ(S_WIQ_OK, fresh.Begin(true));
  ASSERT_EQ(S_WIQ_OK, fresh.Commit());
  umask(old);
  ASSERT_EQ(0, stat(Path("n").c_str(), &st));
  EXPECT_EQ(0644u, st.st_mode & 07777);
}

TEST_F(TargetFileTest, ALinkedTargetIsReplacedWhereTheLinkPoints) {
  ASSERT_EQ(0, mkdir(Path("real").c_str(), 0700));
  Write(Path("real/card.fsh"), "old");
  ASSERT_EQ(0, symlink(Path("real/card.fsh").c_str(), Path("link.fsh").c_str()));
  CTargetFile target(Path("link.fsh"), true);
  ASSERT_EQ(S_WIQ_OK, target.Begin(false));
  Write(target.GetTemporaryPath(), "new");
  ASSERT_EQ(S_WIQ_OK, target.Commit());
  EXPECT_EQ("new", Read(Path("link.fsh")));
  EXPECT_EQ("old", Read(Path("real/card.fsh.bak")));
  struct stat st;
  ASSERT_EQ(0, lstat(Path("link.fsh").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

}  // namespace
