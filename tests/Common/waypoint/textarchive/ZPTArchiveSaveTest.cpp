#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "WaypointArchiveDetails.h"
#include "ZPTArchiveTestFixture.h"
#include "ZPTSectionText.h"

namespace {

// An archive whose file writes fail once nAllowed bytes have gone out, as on
// a full disk.
class CFullDiskArchive : public CZPTWaypointArchive {
 public:
  CFullDiskArchive(CFakeStore* pStore, size_t nAllowed)
      : CZPTWaypointArchive(pStore, pStore, pStore), m_nAllowed(nAllowed) {}
  size_t m_nAllowed;

 protected:
  bool WriteOut(std::FILE* pFile, const char* pData, size_t nLength) override {
    const size_t n = std::min(nLength, m_nAllowed);
    m_nAllowed -= n;
    return CZPTWaypointArchive::WriteOut(pFile, pData, n) && n == nLength;
  }
};

size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++n;
  }
  return n;
}

}  // namespace

TEST_F(ZPTArchiveTest, SaveAllWaypointsWritesUngroupedThenEachGroup) {
  const WiqGUID pier = AddWaypoint("Pier", 10, 20);
  AddWaypoint("Buoy");
  const WiqGUID mark = AddWaypoint("Mark");
  const WiqGUID rock = AddWaypoint("Rock");
  AddGroup("Reefs", {rock});
  AddGroup("Harbour", {pier, mark});
  AddGroup("Empty", {});
  ASSERT_EQ(S_WIQ_OK, m_Archive.SaveAllWaypoints(INTERFACE_ZPT, nullptr));
  // Name order of ungrouped waypoints, then groups in name order with their
  // members in identity order.
  EXPECT_EQ(
      "[Wp0]|Loc=My Waypoints|Name=Buoy|[Wp1]|Loc=Harbour|Name=Pier|[Wp2]|Loc=Harbour|Name=Mark|"
      "[Wp3]|Loc=Reefs|Name=Rock|",
      Lines({"[", "Loc=", "Name="}));
  // Each section is the exact text of the section writer.
  std::string pierText;
  ZPT_TEXT::AppendWaypointSection(&pierText, 1, m_Store.m_Waypoints[pier], "Harbour");
  EXPECT_NE(std::string::npos, ReadWholeFile(m_Path).find(pierText));
  bool bProcessing = true;
  EXPECT_EQ(S_WIQ_OK, m_Archive.IsProcessing(INTERFACE_ZPT, &bProcessing));
  EXPECT_FALSE(bProcessing);
}

TEST_F(ZPTArchiveTest, SaveGroupAndSaveUngrouped) {
  const WiqGUID a = AddWaypoint("A");
  AddWaypoint("Loose");
  const WiqGUID group = AddGroup("Gr", {a});
  EXPECT_EQ(S_WIQ_OK, m_Archive.SaveGroup(INTERFACE_ZPT, group, nullptr));
  EXPECT_EQ("[Wp0]|Loc=Gr|Name=A|", Lines({"[", "Loc=", "Name="}));
  std::remove(m_Path.c_str());
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, m_Archive.SaveGroup(INTERFACE_ZPT, WiqGUID(9, 9, 9, 9), nullptr));
  EXPECT_EQ("", ReadWholeFile(m_Path));  // created, nothing written
  EXPECT_EQ(S_WIQ_OK, m_Archive.SaveUngroupedWaypoints(INTERFACE_ZPT, nullptr));
  EXPECT_EQ("[Wp0]|Loc=My Waypoints|Name=Loose|", Lines({"[", "Loc=", "Name="}));
}

TEST_F(ZPTArchiveTest, SecondSaveAppendsSectionsNumberedFromZero) {
  AddWaypoint("A");
  WriteWholeFile(m_Path, "kept\r\n");
  ASSERT_EQ(S_WIQ_OK, m_Archive.SaveUngroupedWaypoints(INTERFACE_ZPT, nullptr));
  ASSERT_EQ(S_WIQ_OK, m_Archive.SaveUngroupedWaypoints(INTERFACE_ZPT, nullptr));
  EXPECT_EQ("kept|[Wp0]|[Wp0]|", Lines({"[", "kept"}));
}

TEST_F(ZPTArchiveTest, SaveRoutes) {
  const WiqGUID a = AddWaypoint("Alpha"), b = AddWaypoint("Bravo"), c = AddWaypoint("Charlie");
  AddRoute("West", {a, b, a});
  AddRoute("Bare", {});
  const WiqGUID broken = AddRoute("Cut", {c, b, a});
  m_Store.m_GetWaypointHook = [&](const WiqGUID& g) {
    return g == b ? E_WIQ_ITEM_NOT_FOUND : S_WIQ_OK;
  };
  ASSERT_EQ(S_WIQ_OK, m_Archive.SaveAllRoutes(INTERFACE_ZPT, nullptr));
  // A member that cannot be read ends its route's section.
  EXPECT_EQ(
      "[Rt0]|Name=Bare|Visible=0|[Rt1]|Name=Cut|Visible=0|Mk0=Charlie|Cog0=0.000000000000000|"
      "[Rt2]|Name=West|Visible=0|Mk0=Alpha|Cog0=0.000000000000000|",
      Lines({"[", "Name=", "Visible=", "Mk", "Cog"}));
  m_Store.m_GetWaypointHook = nullptr;
  std::remove(m_Path.c_str());
  EXPECT_EQ(S_WIQ_OK, m_Archive.SaveRoute(INTERFACE_ZPT, broken, nullptr));
  std::string expected = "[Rt0]\r\nName=Cut\r\nVisible=0\r\n";
  ZPT_TEXT::AppendRouteMember(&expected, 0, m_Store.m_Waypoints[c]);
  ZPT_TEXT::AppendRouteMember(&expected, 1, m_Store.m_Waypoints[b]);
  ZPT_TEXT::AppendRouteMember(&expected, 2, m_Store.m_Waypoints[a]);
  EXPECT_EQ(expected, ReadWholeFile(m_Path));
  EXPECT_EQ(36u, std::count(expected.begin(), expected.end(), '\n'));
  // A route the store does not hold: nothing written, and no failure.
  EXPECT_EQ(S_WIQ_OK, m_Archive.SaveRoute(INTERFACE_ZPT, WiqGUID(7, 7, 7, 7), nullptr));
  EXPECT_EQ(expected, ReadWholeFile(m_Path));
}

TEST_F(ZPTArchiveTest, CancelStopsTheSaveBeforeItsNextItem) {
  for (const char* name : {"A", "B", "C", "D"}) AddWaypoint(name);
  int nReads = 0;
  m_Store.m_GetWaypointHook = [&](const WiqGUID&) {
    if (++nReads == 2) m_Archive.CancelProcessing(INTERFACE_ZPT);
    return S_WIQ_OK;
  };
  EXPECT_EQ(S_WIQ_OK, m_Archive.SaveAllWaypoints(INTERFACE_ZPT, nullptr));
  EXPECT_EQ("Name=A|Name=B|", Lines({"Name="}));
}

TEST_F(ZPTArchiveTest, FailedSaveLeavesTheFileAsItWas) {
  for (int i = 0; i < 400; ++i) AddWaypoint(("W" + std::to_string(i)).c_str());
  const std::string old = "[Wp0]\r\nName=Old\r\n";
  // Fails while copying the old contents, while writing sections, and at
  // the very last byte.
  for (size_t allowed : {(size_t)5, (size_t)100000, (size_t)0}) {
    WriteWholeFile(m_Path, old);
    CFullDiskArchive archive(&m_Store, allowed);
    archive.SetFilename(m_Path.c_str());
    if (allowed == 0) {
      // Measure the whole output first, then allow one byte less.
      CZPTWaypointArchive probe(&m_Store, &m_Store, &m_Store);
      probe.SetFilename(m_Path.c_str());
      ASSERT_EQ(S_WIQ_OK, probe.SaveAllWaypoints(INTERFACE_ZPT, nullptr));
      archive.m_nAllowed = ReadWholeFile(m_Path).size() - 1;
      WriteWholeFile(m_Path, old);
    }
    EXPECT_EQ(E_WIQ_FAIL, archive.SaveAllWaypoints(INTERFACE_ZPT, nullptr)) << allowed;
    EXPECT_EQ(old, ReadWholeFile(m_Path)) << allowed;
    EXPECT_EQ(1u, FilesIn(m_Folder.Path())) << "no temporary file is left";
  }
}

TEST_F(ZPTArchiveTest, FilesThatCannotBeWritten) {
  AddWaypoint("A");
  struct CASE_T {
    std::string path;
  } cases[] = {{m_Folder.File("no/such/folder/x.zpt")}, {m_Folder.Path()}, {""}};
  for (const CASE_T& c : cases) {
    m_Archive.SetFilename(c.path.c_str());
    EXPECT_EQ(E_WIQ_FAIL, m_Archive.SaveAllWaypoints(INTERFACE_ZPT, nullptr)) << c.path;
  }
  EXPECT_EQ(0u, FilesIn(m_Folder.Path()));
  if (geteuid() != 0) {  // root writes anywhere
    const std::string readOnly = m_Folder.File("read-only.zpt");
    WriteWholeFile(readOnly, "kept\r\n");
    chmod(readOnly.c_str(), 0444);
    m_Archive.SetFilename(readOnly.c_str());
    EXPECT_EQ(E_WIQ_FAIL, m_Archive.SaveAllWaypoints(INTERFACE_ZPT, nullptr));
    EXPECT_EQ("kept\r\n", ReadWholeFile(readOnly));
    std::remove(readOnly.c_str());
    const std::string locked = m_Folder.File("locked");
    mkdir(locked.c_str(), 0500);
    m_Archive.SetFilename((locked + "/x.zpt").c_str());
    EXPECT_EQ(E_WIQ_FAIL, m_Archive.SaveAllWaypoints(INTERFACE_ZPT, nullptr));
    chmod(locked.c_str(), 0700);
  }
}

TEST_F(ZPTArchiveTest, AStoreThatCannotBeAskedIsNoSuccess) {
  AddWaypoint("A");
  m_Store.m_bDisconnected = true;
  EXPECT_EQ(E_WIQ_FAIL, m_Archive.SaveUngroupedWaypoints(INTERFACE_ZPT, nullptr));
  EXPECT_EQ(E_WIQ_FAIL, m_Archive.SaveAllWaypoints(INTERFACE_ZPT, nullptr));
  EXPECT_EQ(E_WIQ_FAIL, m_Archive.SaveAllRoutes(INTERFACE_ZPT, nullptr));
}

TEST_F(ZPTArchiveTest, SaveKeepsPermissionsAndWritesThroughLinks) {
  AddWaypoint("A");
  const std::string target = m_Folder.File("target.zpt");
  const std::string link = m_Folder.File("link.zpt");
  WriteWholeFile(target, "old\r\n");
  chmod(target.c_str(), 0640);
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  m_Archive.SetFilename(link.c_str());
  ASSERT_EQ(S_WIQ_OK, m_Archive.SaveUngroupedWaypoints(INTERFACE_ZPT, nullptr));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(0u, ReadWholeFile(target).find("old\r\n[Wp0]\r\n"));
  struct stat st;
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);
  // A link that leads nowhere is refused.
  const std::string dangling = m_Folder.File("dangling.zpt");
  ASSERT_EQ(0, symlink(m_Folder.File("nowhere/x").c_str(), dangling.c_str()));
  m_Archive.SetFilename(dangling.c_str());
  EXPECT_EQ(E_WIQ_FAIL, m_Archive.SaveUngroupedWaypoints(INTERFACE_ZPT, nullptr));
}

TEST_F(ZPTArchiveTest, LongFileNamesAreKept) {
  AddWaypoint("A");
  std::string folder = m_Folder.Path();
  while (folder.size() < 300) {
    folder += "/" + std::string(60, 'd');
    mkdir(folder.c_str(), 0700);
  }
  const std::string path = folder + "/" + std::string(100, 'f') + ".zpt";
  m_Archive.SetFilename(path.c_str());
  EXPECT_EQ(path, m_Archive.GetFilename());
  ASSERT_EQ(S_WIQ_OK, m_Archive.SaveUngroupedWaypoints(INTERFACE_ZPT, nullptr));
  CFakeStore other;
  CZPTWaypointArchive reader(&other, &other, &other);
  reader.SetFilename(path.c_str());
  EXPECT_EQ(S_WIQ_OK, reader.LoadAllWaypoints(INTERFACE_ZPT, nullptr, nullptr));
  EXPECT_NE(nullptr, other.WaypointNamed("A"));
}

TEST_F(ZPTArchiveTest, OperationsThisArchiveDoesNotDo) {
  const WiqGUID g(1, 2, 3, 4);
  IWaypointArchive& a = m_Archive;
  EXPECT_EQ(E_WIQ_FAIL, a.LoadUngroupedWaypoints(INTERFACE_ZPT, nullptr));
  EXPECT_EQ(E_WIQ_FAIL, a.LoadGroup(INTERFACE_ZPT, g, nullptr));
  EXPECT_EQ(E_WIQ_FAIL, a.LoadRoute(INTERFACE_ZPT, g, nullptr));
  EXPECT_EQ(E_WIQ_FAIL, a.DeleteUngroupedWaypoints(INTERFACE_ZPT, nullptr));
  EXPECT_EQ(E_WIQ_FAIL, a.DeleteGroup(INTERFACE_ZPT, g, nullptr));
  EXPECT_EQ(E_WIQ_FAIL, a.DeleteAllWaypoints(INTERFACE_ZPT, nullptr));
  EXPECT_EQ(E_WIQ_FAIL, a.DeleteAllRoutes(INTERFACE_ZPT, nullptr));
  EXPECT_EQ(E_WIQ_FAIL, a.DeleteRoute(INTERFACE_ZPT, g, nullptr));
  EXPECT_EQ(E_WIQ_NOT_IMPLEMENTED, a.Reserved1(INTERFACE_ZPT, nullptr, nullptr));
  EXPECT_EQ(E_WIQ_NOT_IMPLEMENTED, a.Reserved2(INTERFACE_ZPT));
  CWaypointArchiveDetails details;
  details.AddRoute(g, "R");
  details.AddGroup(g, "G");
  details.SetWaypointCount(3);
  EXPECT_EQ(E_WIQ_FAIL, a.GetArchiveDetails(INTERFACE_ZPT, &details));
  EXPECT_EQ(0, details.GetRouteCount());
  EXPECT_EQ(0, details.GetGroupCount());
  EXPECT_EQ(0, details.GetWaypointCount());
  EXPECT_EQ(S_WIQ_OK, a.CancelProcessing(INTERFACE_ZPT));
  EXPECT_FALSE(std::filesystem::exists(m_Path));
}

TEST_F(ZPTArchiveTest, ANameAtTheFileSystemsLimitCanBeSaved) {
  // A name of 255 bytes, the longest a folder takes: the temporary file
  // beside it must still get a name of its own within that limit.
  AddWaypoint("A");
  for (size_t length : {(size_t)200, (size_t)240, (size_t)255}) {
    const std::string path = m_Folder.File(std::string(length - 4, 'f') + ".zpt");
    WriteWholeFile(path, "old\r\n");
    m_Archive.SetFilename(path.c_str());
    EXPECT_EQ(S_WIQ_OK, m_Archive.SaveUngroupedWaypoints(INTERFACE_ZPT, nullptr)) << length;
    EXPECT_EQ(0u, ReadWholeFile(path).find("old\r\n[Wp0]\r\n")) << length;
    std::remove(path.c_str());
    EXPECT_EQ(0u, FilesIn(m_Folder.Path())) << "no temporary file is left";
  }
}

namespace {

// An archive that notes the permissions of the temporary file as the first
// byte goes into it.
class CModeWatchingArchive : public CZPTWaypointArchive {
 public:
  explicit CModeWatchingArchive(CFakeStore* pStore) : CZPTWaypointArchive(pStore, pStore, pStore) {}
  mode_t m_FirstWriteMode = 0;

 protected:
  bool WriteOut(std::FILE* pFile, const char* pData, size_t nLength) override {
    struct stat st;
    if (m_FirstWriteMode == 0 && fstat(fileno(pFile), &st) == 0)
      m_FirstWriteMode = st.st_mode & 0777;
    return CZPTWaypointArchive::WriteOut(pFile, pData, nLength);
  }
};

}  // namespace

TEST_F(ZPTArchiveTest, APrivateFileIsNeverCopiedIntoAReadableOne) {
  // The old contents of a file only its owner may read go into the
  // temporary file: that file must be as private before they are written.
  AddWaypoint("A");
  const mode_t old = umask(022);
  WriteWholeFile(m_Path, "private\r\n");
  chmod(m_Path.c_str(), 0600);
  CModeWatchingArchive archive(&m_Store);
  archive.SetFilename(m_Path.c_str());
  EXPECT_EQ(S_WIQ_OK, archive.SaveUngroupedWaypoints(INTERFACE_ZPT, nullptr));
  umask(old);
  EXPECT_EQ(0600u, archive.m_FirstWriteMode);
  EXPECT_EQ(0u, ReadWholeFile(m_Path).find("private\r\n[Wp0]\r\n"));
}
