// The card archive on the real store: round trips through the dispatcher,
// the name-clash answers, exact record bytes on the card, damaged, foreign
// and oversize records, full lists, and what a load or a failed save does to
// the card file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ArchiveCompletionWaiter.h"
#include "CFWaypointArchive.h"
#include "CFlashFileDriver.h"
#include "CFlobFilesystem.h"
#include "FakeArchive.h"
#include "FsyncProbe.h"
#include "LocalWaypointSource.h"
#include "StoreTestHelpers.h"
#include "WaypointArchive.h"
#include "WaypointArchiveDetails.h"
#include "WaypointArchiveResult.h"
#include "WaypointTestHelpers.h"

namespace {

BYTES_T ReadFile(const std::string& path) {
  BYTES_T bytes;
  FILE* p = std::fopen(path.c_str(), "rb");
  if (!p) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(p);
  return bytes;
}

// The records of a card, read with the store alone.
struct CARD_RECORD_T {
  uint32_t nType;
  BYTES_T bytes;
};
bool ReadCardRecord(const std::string& card, const WiqGUID& guid, CARD_RECORD_T* pOut) {
  CFlashFileDriver driver;
  if (driver.OpenForReading(card.c_str()) != S_WIQ_OK) return false;
  bool bFound = false;
  {
    CFlobFilesystem fs(&driver, true);
    uint32_t nLength = 0;
    if (fs.Mount() == S_WIQ_OK && fs.GetFlobLength(guid, &nLength) == S_WIQ_OK) {
      pOut->bytes.resize(nLength);
      bFound = fs.ReadFlob(&pOut->nType, guid, pOut->bytes.data(), nLength) == S_WIQ_OK;
    }
    fs.Unmount();
  }
  driver.Close();
  return bFound;
}

// The stored waypoint's name, or "<none>".
std::string NameOf(const WiqGUID& guid);

class CardArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/wiq_card_archive_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    m_Folder = folder;
    m_Card = m_Folder + "/card.fsh";
    GetLocalWaypointSource()->ClearAll();
    m_Archive.SetFilename(m_Card.c_str());
  }
  void TearDown() override {
    GetLocalWaypointSource()->ClearAll();
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
  }
  // Saves the store's waypoints, groups and routes to the card, then empties
  // the store.
  void SaveAllAndClear() {
    ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
    ASSERT_EQ(m_Archive.SaveAllRoutes(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
    GetLocalWaypointSource()->ClearAll();
  }
  // Files in the card's folder besides the card.
  std::vector<std::string> OtherFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(m_Folder))
      if (e.path().extension() != ".fsh") names.push_back(e.path().filename().string());
    return names;
  }

  std::string m_Folder;
  std::string m_Card;
  CCFWaypointArchive m_Archive;
  CRecordingCallback m_Callback;
};

// A store with ungrouped waypoints, two groups, and two routes, one of them
// through a waypoint twice and through grouped waypoints.
void FillStore() {
  for (uint16_t n = 1; n <= 10; ++n)
    ASSERT_EQ(AddWaypoint(n, "WP" + std::to_string(n)), S_WIQ_OK) << n;
  ASSERT_EQ(AddGroup(1, "Reef", {3, 4}), S_WIQ_OK);
  ASSERT_EQ(AddGroup(2, "Harbour", {5, 6, 7}), S_WIQ_OK);
  ASSERT_EQ(AddRoute(1, "Loop", {1, 2, 1}), S_WIQ_OK);
  ASSERT_EQ(AddRoute(2, "Out", {8, 3, 5, 9}), S_WIQ_OK);
}

TEST_F(CardArchiveTest, StoreRoundTripsThroughTheDispatcher) {
  FillStore();
  const std::string before = DescribeStore();
  ASSERT_NE(before.find("R "), std::string::npos);

  CCFWaypointArchive& card = CCFWaypointArchive::GetInstance();
  card.SetFilename(m_Card.c_str());
  CWaypointArchive* pDispatcher = GetWaypointArchive();
  ASSERT_EQ(pDispatcher->FindArchive(INTERFACE_COMPACT_FLASH), &card);
  CArchiveCompletionWaiter waiter;
  ASSERT_EQ(pDispatcher->SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &waiter), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_DONE);
  ASSERT_EQ(pDispatcher->SaveAllRoutes(INTERFACE_COMPACT_FLASH, &waiter), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_DONE);
  EXPECT_TRUE(OtherFiles().empty());

  GetLocalWaypointSource()->ClearAll();
  ASSERT_EQ(DescribeStore(), "");
  CGUIDList groups, routes;
  ASSERT_EQ(pDispatcher->LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &waiter, &groups), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_LOADED);
  ASSERT_EQ(pDispatcher->LoadAllRoutes(INTERFACE_COMPACT_FLASH, &waiter, &routes), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_LOADED);
  EXPECT_EQ(DescribeStore(), before);
  EXPECT_EQ(groups.GetCount(), 2u);
  EXPECT_TRUE(groups.Contains(TestId(3, 1)) && groups.Contains(TestId(3, 2)));
  EXPECT_EQ(routes.GetCount(), 2u);

  CWaypointArchiveDetails details;
  ASSERT_EQ(pDispatcher->GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  EXPECT_EQ(details.GetWaypointCount(), 5);  // 1, 2, 8, 9, 10 belong to no group
  EXPECT_EQ(details.GetGroupCount(), 2);
  EXPECT_EQ(details.GetRouteCount(), 2);
  WiqGUID guid;
  char name[CWaypointArchiveDetails::NAME_BUFFER_SIZE];
  ASSERT_EQ(details.GetFirstRoute(&guid, name), S_WIQ_OK);
  EXPECT_TRUE(guid == TestId(2, 1));
  EXPECT_STREQ(name, "Loop");
}

TEST_F(CardArchiveTest, RecordsOnTheCardHaveTheirTypesAndTheWaypointRecordItsBytes) {
  FillStore();
  SaveAllAndClear();
  CARD_RECORD_T record;
  ASSERT_TRUE(ReadCardRecord(m_Card, TestId(1, 10), &record));
  EXPECT_EQ(record.nType, FLOB_TYPE_WAYPOINT);
  CWaypoint w = MakeWaypoint(10, "WP10");
  w.ClearMemberships();
  BYTES_T expected;
  AppendLE32(expected, (uint32_t)w.GetLatitude());
  AppendLE32(expected, (uint32_t)w.GetLongitude());
  ASSERT_EQ(record.bytes.size(), 48u + 4 + 3);  // block, "WP10", "c10"
  EXPECT_EQ(BYTES_T(record.bytes.begin(), record.bytes.begin() + 8), expected);
  EXPECT_EQ(record.bytes[28], 10);             // symbol
  EXPECT_EQ(LE16At(record.bytes, 29), 27325);  // temperature
  EXPECT_EQ(LE32At(record.bytes, 31), 100u);   // depth
  EXPECT_EQ(LE32At(record.bytes, 35), 3610u);  // time
  EXPECT_EQ(LE16At(record.bytes, 39), 19010);  // date
  EXPECT_EQ(record.bytes[42], 4);              // name length
  EXPECT_EQ(record.bytes[43], 3);              // comment length
  EXPECT_EQ(LE16At(record.bytes, 44), 0);      // no routes
  EXPECT_EQ(LE16At(record.bytes, 46), 0);      // no groups
  EXPECT_EQ(std::string(record.bytes.begin() + 48, record.bytes.end()), "WP10c10");
  EXPECT_EQ(BodyOf(w), record.bytes);

  // A grouped waypoint has no record of its own; its group and the route
  // records carry it.
  EXPECT_FALSE(ReadCardRecord(m_Card, TestId(1, 3), &record));
  ASSERT_TRUE(ReadCardRecord(m_Card, TestId(3, 2), &record));
  EXPECT_EQ(record.nType, 34u);
  EXPECT_EQ(LE16At(record.bytes, 2), 3);  // members
  ASSERT_TRUE(ReadCardRecord(m_Card, TestId(2, 1), &record));
  EXPECT_EQ(record.nType, 33u);
}

TEST_F(CardArchiveTest, EmptyAndMissingCards) {
  // Missing: the loads and the summary fail and create nothing.
  CWaypointArchiveDetails details;
  EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr),
            E_WIQ_FLASH_NO_FILE);
  EXPECT_EQ(m_Archive.LoadAllRoutes(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr),
            E_WIQ_FLASH_NO_FILE);
  EXPECT_EQ(m_Archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), E_WIQ_FLASH_NO_FILE);
  EXPECT_FALSE(std::filesystem::exists(m_Card));
  // A save of an empty store creates an empty card.
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  ASSERT_TRUE(std::filesystem::exists(m_Card));
  EXPECT_EQ(m_Archive.LoadUngroupedWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr), S_WIQ_OK);
  EXPECT_EQ(m_Archive.LoadAllRoutes(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr), S_WIQ_OK);
  EXPECT_EQ(m_Archive.LoadGroup(INTERFACE_COMPACT_FLASH, TestId(3, 1), &m_Callback),
            E_WIQ_FLOB_NOT_FOUND);
  EXPECT_EQ(m_Archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  EXPECT_EQ(details.GetWaypointCount(), 0);
  EXPECT_EQ(details.GetGroupCount() + details.GetRouteCount(), 0);
  EXPECT_EQ(DescribeStore(), "");
  EXPECT_TRUE(m_Callback.Statuses().empty());  // an archive never reports completion itself
  EXPECT_EQ(m_Archive.Reserved1(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr),
            E_WIQ_NOT_IMPLEMENTED);
  EXPECT_EQ(m_Archive.Reserved2(INTERFACE_COMPACT_FLASH), E_WIQ_NOT_IMPLEMENTED);
}

TEST_F(CardArchiveTest, LoadsNeverWriteTheCard) {
  FillStore();
  SaveAllAndClear();
  const BYTES_T before = ReadFile(m_Card);
  ASSERT_EQ(chmod(m_Card.c_str(), 0444), 0);
  EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr), S_WIQ_OK);
  EXPECT_EQ(m_Archive.LoadAllRoutes(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr), S_WIQ_OK);
  CWaypointArchiveDetails details;
  EXPECT_EQ(m_Archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  EXPECT_EQ(ReadFile(m_Card), before);
  EXPECT_TRUE(OtherFiles().empty());
}

// A flash file whose writes stop after a given number, as when the power
// goes: what was written before stays and reaches the file at close.
class CPowerCutDriver : public CFlashFileDriver {
 public:
  WIQRESULT WriteWord(uint32_t nOffset, uint16_t nValue) override {
    if (m_nWordsLeft == 0) return E_WIQ_FLASH_WRITE;
    if (m_nWordsLeft > 0) --m_nWordsLeft;
    return CFlashFileDriver::WriteWord(nOffset, nValue);
  }
  int m_nWordsLeft = -1;  // -1: no cut
};

TEST_F(CardArchiveTest, LoadOfACardThatNeedsRepairLeavesItUnrepaired) {
  // A waypoint replaced on the card, the power cut before the old copy got
  // its delete mark: two live copies, which a writable mount would repair.
  CWaypoint older = MakeWaypoint(1, "Older");
  CWaypoint newer = MakeWaypoint(1, "Newer");
  const BYTES_T olderBody = BodyOf(older), newerBody = BodyOf(newer);
  {
    CPowerCutDriver driver;
    ASSERT_EQ(driver.Create(m_Card.c_str(), 4096, 4), S_WIQ_OK);
    {
      CFlobFilesystem fs(&driver);
      ASSERT_EQ(fs.Mount(), S_WIQ_OK);
      ASSERT_EQ(fs.WriteFlob(FLOB_TYPE_WAYPOINT, TestId(1, 1), olderBody.data(),
                             (uint32_t)olderBody.size()),
                S_WIQ_OK);
      driver.m_nWordsLeft = 7;  // the new copy's words; not the delete mark
      fs.WriteFlob(FLOB_TYPE_WAYPOINT, TestId(1, 1), newerBody.data(), (uint32_t)newerBody.size());
      fs.Unmount();
    }
    ASSERT_EQ(driver.Close(), S_WIQ_OK);
  }
  const BYTES_T before = ReadFile(m_Card);
  EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr), S_WIQ_OK);
  EXPECT_EQ(NameOf(TestId(1, 1)), "Newer");  // the newer copy wins
  CWaypointArchiveDetails details;
  EXPECT_EQ(m_Archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  EXPECT_EQ(details.GetWaypointCount(), 1);
  EXPECT_EQ(ReadFile(m_Card), before);
  // The card did need the repair: a writable open makes it.
  CCFArchive writable;
  writable.SetFilename(m_Card.c_str());
  ASSERT_EQ(writable.Open(false), S_WIQ_OK);
  ASSERT_EQ(writable.Close(), S_WIQ_OK);
  EXPECT_NE(ReadFile(m_Card), before);
}

TEST_F(CardArchiveTest, SaveKeepsRecordsOfOtherItemsAndReplacesItsOwn) {
  ASSERT_EQ(AddWaypoint(1, "First"), S_WIQ_OK);
  SaveAllAndClear();
  ASSERT_EQ(AddWaypoint(1, "Renamed"), S_WIQ_OK);
  ASSERT_EQ(AddWaypoint(2, "Second"), S_WIQ_OK);
  SaveAllAndClear();
  ASSERT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr), S_WIQ_OK);
  CWaypoint w;
  ASSERT_EQ(GetWaypointProxy()->GetWaypoint(TestId(1, 1), &w), S_WIQ_OK);
  EXPECT_STREQ(w.GetNameString(), "Renamed");
  EXPECT_EQ(AllWaypointIds().size(), 2u);
}

// FNV-1a, 64 bits: a short fingerprint of a whole card file.
uint64_t Fingerprint(const BYTES_T& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// The bytes of a full card, as the card writer has always written them: a
// new card (waypoints, then routes into the card just made), the same store
// saved again over it (every record replaced, sectors compacted), and a
// smaller save (the old records of the others kept). The fingerprints
// were taken from the writer that wrote every word to the file in order.
TEST_F(CardArchiveTest, FullCardsKeepTheirBytes) {
  for (uint16_t n = 1; n <= 1000; ++n)
    ASSERT_EQ(AddWaypoint(n, "WP" + std::to_string(n)), S_WIQ_OK) << n;
  for (uint16_t g = 1; g <= 100; ++g) {
    std::vector<uint16_t> members;
    for (uint16_t k = 0; k < 5; ++k) members.push_back((uint16_t)(5 * (g - 1) + k + 1));
    ASSERT_EQ(AddGroup(g, "Group" + std::to_string(g), members), S_WIQ_OK) << g;
  }
  for (uint16_t r = 1; r <= 100; ++r) {
    std::vector<uint16_t> points;
    for (uint16_t k = 0; k < 10; ++k) points.push_back((uint16_t)((r * 7 + k * 13) % 1000 + 1));
    ASSERT_EQ(AddRoute(r, "Route" + std::to_string(r), points), S_WIQ_OK) << r;
  }
  struct STEP_T {
    const char* what;
    bool bRoutes;
    uint64_t nFingerprint;
  } steps[] = {
      {"new card, waypoints", false, 0x6e216b9603968b6dull},
      {"new card, routes added", true, 0x1a9bc862ef097043ull},
      {"saved again", true, 0x13adbfffc4177f4full},
      {"saved a third time", true, 0xee41c3a227b27121ull},
      {"saved a fourth time", true, 0x5c67c2196e380a71ull},
      {"saved a fifth time", true, 0xe4c2e96385d93d07ull},
      {"saved a sixth time, sectors compacted", true, 0x4ce0f0129121811cull},
      {"waypoints saved alone", false, 0x6b6a1a808d3924d5ull},
  };
  for (const STEP_T& step : steps) {
    ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK)
        << step.what;
    if (step.bRoutes) {
      ASSERT_EQ(m_Archive.SaveAllRoutes(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK)
          << step.what;
    }
    const BYTES_T card = ReadFile(m_Card);
    ASSERT_EQ(card.size(), 28u + 16 * 65536) << step.what;
    EXPECT_EQ(Fingerprint(card), step.nFingerprint) << step.what;
    EXPECT_TRUE(OtherFiles().empty()) << step.what;
  }
}

TEST_F(CardArchiveTest, FailedSaveLeavesTheCardAsItWas) {
  // A card too small for what the store holds.
  {
    CFlashFileDriver driver;
    ASSERT_EQ(driver.Create(m_Card.c_str(), 1024, 3), S_WIQ_OK);
    ASSERT_EQ(driver.Close(), S_WIQ_OK);
  }
  ASSERT_EQ(AddWaypoint(1, "Small"), S_WIQ_OK);
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  const BYTES_T before = ReadFile(m_Card);
  for (uint16_t n = 2; n <= 60; ++n) ASSERT_EQ(AddWaypoint(n, "W" + std::to_string(n)), S_WIQ_OK);
  WIQRESULT r = m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback);
  EXPECT_EQ(r, E_WIQ_FLOB_FULL);
  EXPECT_EQ(CWaypointArchive::MapStatus(ARCHIVE_REQUEST_SAVE_ALL_WAYPOINTS, r),
            ARCHIVE_STATUS_MEDIA_ERROR);
  EXPECT_EQ(ReadFile(m_Card), before);
  EXPECT_TRUE(OtherFiles().empty());
  bool bBusy = true;
  EXPECT_EQ(m_Archive.IsProcessing(INTERFACE_COMPACT_FLASH, &bBusy), S_WIQ_OK);
  EXPECT_FALSE(bBusy);
}

TEST_F(CardArchiveTest, SaveIntoAFileThatIsNoCardFailsAndKeepsIt) {
  FILE* p = std::fopen(m_Card.c_str(), "wb");
  std::fputs("not a card", p);
  std::fclose(p);
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  EXPECT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), E_WIQ_FLASH_READ);
  EXPECT_EQ(std::string((const char*)ReadFile(m_Card).data(), 10), "not a card");
  EXPECT_TRUE(OtherFiles().empty());
}

TEST_F(CardArchiveTest, SaveKeepsPermissionsAndFollowsALink) {
  namespace fs = std::filesystem;
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  ASSERT_EQ(chmod(m_Card.c_str(), 0640), 0);
  const std::string link = m_Folder + "/link.fsh";
  fs::create_symlink(m_Card, link);
  m_Archive.SetFilename(link.c_str());
  ASSERT_EQ(AddWaypoint(2, "B"), S_WIQ_OK);
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  EXPECT_STREQ(m_Archive.GetFilename(), link.c_str());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(fs::status(m_Card).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  GetLocalWaypointSource()->ClearAll();
  m_Archive.SetFilename(m_Card.c_str());
  ASSERT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr), S_WIQ_OK);
  EXPECT_EQ(AllWaypointIds().size(), 2u);
  // A link that leads nowhere is refused, not replaced by a card.
  const std::string dangling = m_Folder + "/dangling.fsh";
  fs::create_symlink(m_Folder + "/nothing.fsh", dangling);
  m_Archive.SetFilename(dangling.c_str());
  EXPECT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), E_WIQ_FLASH_NO_FILE);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
  EXPECT_FALSE(fs::exists(m_Folder + "/nothing.fsh"));
}

// A cancel from another thread while a long save runs: the save ends after
// the item it is writing and still succeeds with what it wrote.
TEST_F(CardArchiveTest, TheCopyOfAPrivateCardIsPrivateBeforeItsFirstByte) {
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  const BYTES_T bytes = ReadFile(m_Card);
  ASSERT_FALSE(bytes.empty());
  // The private card is a pipe that gives its bytes only when told, so that
  // the copy can be looked at after it is made and before anything is in it.
  ASSERT_EQ(unlink(m_Card.c_str()), 0);
  const mode_t oldMask = umask(0);
  ASSERT_EQ(mkfifo(m_Card.c_str(), 0600), 0);
  WIQRESULT r = E_WIQ_FAIL;
  std::thread save([&] { r = m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback); });
  // Opening the pipe for writing succeeds once the save has opened the card.
  int fd = -1;
  for (int i = 0; i < 10000 && fd < 0; ++i) {
    fd = open(m_Card.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) usleep(1000);
  }
  const std::string copy = m_Card + ".~0";
  struct stat st;
  bool bMade = false;
  for (int i = 0; fd >= 0 && i < 10000 && !(bMade = lstat(copy.c_str(), &st) == 0); ++i)
    usleep(1000);
  const off_t nSizeSeen = bMade ? st.st_size : -1;
  const mode_t modeSeen = bMade ? (st.st_mode & 07777) : 07777;
  bool bWritten = false;
  if (fd >= 0) {
    fcntl(fd, F_SETFL, 0);
    bWritten = write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
    close(fd);
  }
  save.join();
  umask(oldMask);
  ASSERT_TRUE(bMade);
  ASSERT_TRUE(bWritten);
  EXPECT_EQ(nSizeSeen, 0);
  EXPECT_EQ(modeSeen, 0600u);
  EXPECT_EQ(r, S_WIQ_OK);
  ASSERT_EQ(stat(m_Card.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(OtherFiles().empty());
}

TEST_F(CardArchiveTest, CancelledSaveEndsEarlyAndSucceeds) {
  for (uint16_t n = 1; n <= 600; ++n) ASSERT_EQ(AddWaypoint(n, "W" + std::to_string(n)), S_WIQ_OK);
  ASSERT_EQ(AddWaypoint(601, "G"), S_WIQ_OK);
  ASSERT_EQ(AddGroup(1, "Last", {601}), S_WIQ_OK);
  std::atomic<bool> bCancelled{false}, bDone{false};
  std::thread canceller([&] {
    bool bBusy = false;
    while (!bDone && !bBusy) m_Archive.IsProcessing(INTERFACE_COMPACT_FLASH, &bBusy);
    if (bBusy) {
      m_Archive.CancelProcessing(INTERFACE_COMPACT_FLASH);
      bCancelled = true;
    }
  });
  WIQRESULT r = m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback);
  bDone = true;
  canceller.join();
  EXPECT_EQ(r, S_WIQ_OK);
  GetLocalWaypointSource()->ClearAll();
  CWaypointArchiveDetails details;
  ASSERT_EQ(m_Archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  // Groups come after every ungrouped waypoint: a cancel that stopped the
  // waypoints stopped the groups too.
  if (details.GetWaypointCount() < 600) {
    EXPECT_EQ(details.GetGroupCount(), 0);
  }
  if (bCancelled) {
    bool bBusy = true;
    m_Archive.IsProcessing(INTERFACE_COMPACT_FLASH, &bBusy);
    EXPECT_FALSE(bBusy);
  }
}

TEST_F(CardArchiveTest, SaveSyncsTheCardsFolderAfterTheRename) {
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  // A new card that cannot be made durable when it is closed is not left
  // behind, under its own name or the temporary one.
  FSYNC_PROBE::FailFolderSyncs(true);
  EXPECT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), E_WIQ_FLASH_WRITE);
  FSYNC_PROBE::Reset();
  EXPECT_FALSE(std::filesystem::exists(m_Card));
  EXPECT_TRUE(OtherFiles().empty());
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  FSYNC_PROBE::Reset();
  ASSERT_EQ(AddWaypoint(2, "B"), S_WIQ_OK);
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  EXPECT_TRUE(FSYNC_PROBE::WasSynced(m_Folder));
  // A replacement that may not survive a crash is not reported as done.
  FSYNC_PROBE::FailFolderSyncs(true);
  EXPECT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), E_WIQ_FLASH_WRITE);
  FSYNC_PROBE::Reset();
  EXPECT_TRUE(OtherFiles().empty());
}

// A save that writes no record still replaces the card by its copy: the copy
// must be on the disk before the rename, or a crash can leave an empty card.
TEST_F(CardArchiveTest, CardReplacedBySaveIsSyncedEvenWhenNothingIsWritten) {
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  for (int nOperation = 0; nOperation < 2; ++nOperation) {
    SCOPED_TRACE(nOperation);
    FSYNC_PROBE::Reset();
    // No route in the store, no route record on the card.
    WIQRESULT r = nOperation == 0 ? m_Archive.SaveAllRoutes(INTERFACE_COMPACT_FLASH, &m_Callback)
                                  : m_Archive.DeleteAllRoutes(INTERFACE_COMPACT_FLASH, &m_Callback);
    ASSERT_EQ(r, S_WIQ_OK);
    EXPECT_TRUE(FSYNC_PROBE::WasFileSynced(m_Card));
    EXPECT_TRUE(FSYNC_PROBE::WasSynced(m_Folder));
  }
  FSYNC_PROBE::Reset();
}

// A card whose name is near the file system's limit (255 bytes) can still be
// saved: its temporary file's name must fit too.
TEST_F(CardArchiveTest, CardWithALongNameIsSavedAndReplaced) {
  const std::string card = m_Folder + "/" + std::string(250, 'n') + ".fsh";
  m_Archive.SetFilename(card.c_str());
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  ASSERT_EQ(AddWaypoint(2, "B"), S_WIQ_OK);
  ASSERT_EQ(m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  EXPECT_TRUE(OtherFiles().empty());
  GetLocalWaypointSource()->ClearAll();
  ASSERT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr), S_WIQ_OK);
  EXPECT_EQ(AllWaypointIds().size(), 2u);
}

// ---- name clashes

// Answers every question with one value and counts the questions by kind.
class CAnswering : public IWaypointArchiveCallback {
 public:
  explicit CAnswering(int nAnswer) : m_nAnswer(nAnswer) {}
  void QueryWaypointConflict(CWaypoint*, CWaypoint*) override {
    ++m_nWaypoint;
    Signal(m_nAnswer);
  }
  void QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) override {
    ++m_nRoute;
    Signal(m_nAnswer);
  }
  void QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) override {
    ++m_nGroup;
    Signal(m_nAnswer);
  }
  void OnComplete(int) override {}
  int m_nAnswer;
  int m_nWaypoint = 0, m_nRoute = 0, m_nGroup = 0;
};

std::string NameOf(const WiqGUID& guid) {
  CWaypoint w;
  if (GetWaypointProxy()->GetWaypoint(guid, &w) != S_WIQ_OK) return "<none>";
  return w.GetNameString();
}

TEST_F(CardArchiveTest, WaypointClashesFollowTheFirstAnswer) {
  ASSERT_EQ(AddWaypoint(1, "Buoy"), S_WIQ_OK);
  ASSERT_EQ(AddWaypoint(3, "Reef"), S_WIQ_OK);
  SaveAllAndClear();
  for (int answer : {CONFLICT_OVERWRITE, CONFLICT_RENAME, CONFLICT_SKIP}) {
    SCOPED_TRACE(answer);
    GetLocalWaypointSource()->ClearAll();
    ASSERT_EQ(AddWaypoint(2, "BUOY"), S_WIQ_OK);
    ASSERT_EQ(AddWaypoint(4, "reef"), S_WIQ_OK);
    CAnswering callback(answer);
    EXPECT_EQ(m_Archive.LoadUngroupedWaypoints(INTERFACE_COMPACT_FLASH, &callback), S_WIQ_OK);
    EXPECT_EQ(callback.m_nWaypoint, 1);  // the answer is kept for the second clash
    CWaypoint w;
    switch (answer) {
      case CONFLICT_OVERWRITE:
        EXPECT_EQ(AllWaypointIds().size(), 2u);
        EXPECT_EQ(NameOf(TestId(1, 2)), "Buoy");  // the stored one took the card's data
        ASSERT_EQ(GetWaypointProxy()->GetWaypoint(TestId(1, 2), &w), S_WIQ_OK);
        EXPECT_EQ(w.GetLatitude(), MakeWaypoint(1, "").GetLatitude());
        break;
      case CONFLICT_RENAME:
        // Names equal without regard to case: both kept, the card's renamed.
        EXPECT_EQ(AllWaypointIds().size(), 4u);
        EXPECT_EQ(NameOf(TestId(1, 2)), "BUOY");
        EXPECT_NE(NameOf(TestId(1, 1)), "Buoy");
        EXPECT_NE(NameOf(TestId(1, 1)), "");
        EXPECT_NE(NameOf(TestId(1, 1)), "<none>");
        EXPECT_NE(NameOf(TestId(1, 3)), "<none>");
        break;
      default:
        EXPECT_EQ(AllWaypointIds().size(), 2u);
        EXPECT_EQ(NameOf(TestId(1, 2)), "BUOY");
        EXPECT_EQ(NameOf(TestId(1, 1)), "<none>");
    }
  }
}

// Answers every question with rename, but first calls every operation of the
// card archive, as a question may do before it answers; each call's result is
// kept.
class CNestingCallback : public CArchiveCompletionWaiter {
 public:
  explicit CNestingCallback(CCFWaypointArchive* pCard) : m_pCard(pCard) {}
  void QueryWaypointConflict(CWaypoint*, CWaypoint*) override { CallAll(); }
  void QueryRouteConflict(CWaypointRoute*, CWaypointRoute*) override { CallAll(); }
  void QueryGroupConflict(CWaypointGroup*, CWaypointGroup*) override { CallAll(); }

  std::vector<std::pair<std::string, WIQRESULT>> m_Results;
  int m_nDetailsRoutes = -1;

 private:
  void CallAll() {
    const int id = INTERFACE_COMPACT_FLASH;
    CCFWaypointArchive* c = m_pCard;
    const WiqGUID group = TestId(3, 1), route = TestId(2, 1);
    CWaypointArchiveDetails details;
    details.AddRoute(route, "stale");
    CGUIDList list;
    const std::pair<const char*, std::function<WIQRESULT()>> calls[] = {
        {"dispatcher GetArchiveDetails",
         [&] { return GetWaypointArchive()->GetArchiveDetails(id, &details); }},
        {"GetArchiveDetails", [&] { return c->GetArchiveDetails(id, &details); }},
        {"LoadUngroupedWaypoints", [&] { return c->LoadUngroupedWaypoints(id, this); }},
        {"LoadGroup", [&] { return c->LoadGroup(id, group, this); }},
        {"LoadAllWaypoints", [&] { return c->LoadAllWaypoints(id, this, &list); }},
        {"LoadRoute", [&] { return c->LoadRoute(id, route, this); }},
        {"LoadAllRoutes", [&] { return c->LoadAllRoutes(id, this, &list); }},
        {"SaveUngroupedWaypoints", [&] { return c->SaveUngroupedWaypoints(id, this); }},
        {"SaveGroup", [&] { return c->SaveGroup(id, group, this); }},
        {"SaveAllWaypoints", [&] { return c->SaveAllWaypoints(id, this); }},
        {"SaveAllRoutes", [&] { return c->SaveAllRoutes(id, this); }},
        {"SaveRoute", [&] { return c->SaveRoute(id, route, this); }},
        {"DeleteUngroupedWaypoints", [&] { return c->DeleteUngroupedWaypoints(id, this); }},
        {"DeleteGroup", [&] { return c->DeleteGroup(id, group, this); }},
        {"DeleteAllWaypoints", [&] { return c->DeleteAllWaypoints(id, this); }},
        {"DeleteAllRoutes", [&] { return c->DeleteAllRoutes(id, this); }},
        {"DeleteRoute", [&] { return c->DeleteRoute(id, route, this); }},
    };
    for (const auto& call : calls) m_Results.emplace_back(call.first, call.second());
    m_nDetailsRoutes = details.GetRouteCount();
    Signal(CONFLICT_RENAME);
  }
  CCFWaypointArchive* m_pCard;
};

TEST_F(CardArchiveTest, AQuestionThatCallsTheArchiveLeavesTheRunningLoadIntact) {
  FillStore();
  CCFWaypointArchive& card = CCFWaypointArchive::GetInstance();
  card.SetFilename(m_Card.c_str());
  CWaypointArchive* pDispatcher = GetWaypointArchive();
  CArchiveCompletionWaiter waiter;
  ASSERT_EQ(pDispatcher->SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &waiter), S_WIQ_OK);
  ASSERT_EQ(waiter.Wait(), ARCHIVE_STATUS_DONE);
  ASSERT_EQ(pDispatcher->SaveAllRoutes(INTERFACE_COMPACT_FLASH, &waiter), S_WIQ_OK);
  ASSERT_EQ(waiter.Wait(), ARCHIVE_STATUS_DONE);
  const std::string saved = DescribeStore();
  const BYTES_T cardBytes = ReadFile(m_Card);

  // A stored waypoint and a stored route bear names from the card under
  // other identities: each load asks a question.
  GetLocalWaypointSource()->ClearAll();
  ASSERT_EQ(AddWaypoint(50, "WP1"), S_WIQ_OK);
  ASSERT_EQ(AddRoute(50, "Loop", {50}), S_WIQ_OK);
  CNestingCallback nesting(&card);
  CGUIDList groups, routes;
  ASSERT_EQ(pDispatcher->LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &nesting, &groups), S_WIQ_OK);
  EXPECT_EQ(nesting.Wait(), ARCHIVE_STATUS_LOADED);
  ASSERT_FALSE(nesting.m_Results.empty());
  ASSERT_EQ(pDispatcher->LoadAllRoutes(INTERFACE_COMPACT_FLASH, &nesting, &routes), S_WIQ_OK);
  EXPECT_EQ(nesting.Wait(), ARCHIVE_STATUS_LOADED);

  // Every nested call was refused and changed nothing; both loads ran whole.
  ASSERT_EQ(nesting.m_Results.size(), 2 * 17u);
  for (const auto& result : nesting.m_Results)
    EXPECT_EQ(result.second, E_WIQ_ARCHIVE_BUSY) << result.first;
  EXPECT_EQ(nesting.m_nDetailsRoutes, 0);  // emptied, not filled from a half-read card
  EXPECT_EQ(AllWaypointIds().size(), 11u);
  EXPECT_EQ(groups.GetCount(), 2u);
  EXPECT_EQ(routes.GetCount(), 2u);
  EXPECT_EQ(AllRouteIds().size(), 3u);
  EXPECT_EQ(NameOf(TestId(1, 50)), "WP1");
  EXPECT_NE(NameOf(TestId(1, 1)), "<none>");
  EXPECT_TRUE(ReadFile(m_Card) == cardBytes);
  EXPECT_TRUE(OtherFiles().empty());

  // The archive works as before once the load is over.
  CWaypointArchiveDetails details;
  ASSERT_EQ(pDispatcher->GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  EXPECT_EQ(details.GetRouteCount(), 2);
  EXPECT_EQ(details.GetGroupCount(), 2);
  GetLocalWaypointSource()->ClearAll();
  ASSERT_EQ(pDispatcher->LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &waiter, nullptr), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_LOADED);
  ASSERT_EQ(pDispatcher->LoadAllRoutes(INTERFACE_COMPACT_FLASH, &waiter, nullptr), S_WIQ_OK);
  EXPECT_EQ(waiter.Wait(), ARCHIVE_STATUS_LOADED);
  EXPECT_EQ(DescribeStore(), saved);
}

TEST_F(CardArchiveTest, TwoCardWaypointsOfOneNameBothArriveUnderRename) {
  // Written one after the other into the same card under different names,
  // then the first is renamed in the store and saved again.
  ASSERT_EQ(AddWaypoint(1, "Mark"), S_WIQ_OK);
  SaveAllAndClear();
  ASSERT_EQ(AddWaypoint(2, "MARK"), S_WIQ_OK);
  SaveAllAndClear();
  CArchiveCompletionWaiter waiter;  // answers CONFLICT_RENAME
  EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &waiter, nullptr), S_WIQ_OK);
  EXPECT_EQ(AllWaypointIds().size(), 2u);
  EXPECT_EQ(NameOf(TestId(1, 1)), "Mark");
  EXPECT_NE(NameOf(TestId(1, 2)), "<none>");
}

TEST_F(CardArchiveTest, GroupClashesFollowTheAnswer) {
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  ASSERT_EQ(AddWaypoint(2, "B"), S_WIQ_OK);
  ASSERT_EQ(AddGroup(1, "Reef", {1, 2}), S_WIQ_OK);
  SaveAllAndClear();
  for (int answer : {CONFLICT_OVERWRITE, CONFLICT_RENAME, CONFLICT_SKIP}) {
    SCOPED_TRACE(answer);
    GetLocalWaypointSource()->ClearAll();
    ASSERT_EQ(AddWaypoint(5, "E"), S_WIQ_OK);
    ASSERT_EQ(AddGroup(9, "REEF", {5}), S_WIQ_OK);
    CAnswering callback(answer);
    CGUIDList groups;
    EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &callback, &groups), S_WIQ_OK);
    EXPECT_EQ(callback.m_nGroup, 1);
    CWaypointGroup g;
    switch (answer) {
      case CONFLICT_OVERWRITE:
        // The stored group takes the card's name and gains its members.
        EXPECT_EQ(AllGroupIds().size(), 1u);
        ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(TestId(3, 9), &g), S_WIQ_OK);
        EXPECT_STREQ(g.GetNameString(), "Reef");
        EXPECT_EQ(g.GetWaypointCount(), 3u);
        EXPECT_TRUE(g.ContainsWaypoint(TestId(1, 1)) && g.ContainsWaypoint(TestId(1, 5)));
        break;
      case CONFLICT_RENAME:
        EXPECT_EQ(AllGroupIds().size(), 2u);
        ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(TestId(3, 1), &g), S_WIQ_OK);
        EXPECT_STRNE(g.GetNameString(), "Reef");
        EXPECT_STRNE(g.GetNameString(), "");
        EXPECT_EQ(g.GetWaypointCount(), 2u);
        ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(TestId(3, 9), &g), S_WIQ_OK);
        EXPECT_EQ(g.GetWaypointCount(), 1u);
        break;
      default:
        EXPECT_EQ(AllGroupIds().size(), 1u);
        EXPECT_EQ(NameOf(TestId(1, 1)), "<none>");  // a skipped group brings no members
        EXPECT_EQ(groups.GetCount(), 1u);           // skipped, not failed
    }
  }
}

TEST_F(CardArchiveTest, MemberOfAnotherStoredGroupMovesToTheRestoredGroup) {
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  ASSERT_EQ(AddWaypoint(2, "B"), S_WIQ_OK);
  ASSERT_EQ(AddGroup(1, "Reef", {1, 2}), S_WIQ_OK);
  SaveAllAndClear();
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  ASSERT_EQ(AddGroup(7, "Other", {1}), S_WIQ_OK);
  EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr), S_WIQ_OK);
  CWaypointGroup g;
  ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(TestId(3, 7), &g), S_WIQ_OK);
  EXPECT_EQ(g.GetWaypointCount(), 0u);
  ASSERT_EQ(GetWaypointGroupProxy()->GetGroup(TestId(3, 1), &g), S_WIQ_OK);
  EXPECT_EQ(g.GetWaypointCount(), 2u);
}

TEST_F(CardArchiveTest, RouteClashesFollowTheAnswer) {
  for (uint16_t n = 1; n <= 4; ++n) ASSERT_EQ(AddWaypoint(n, "P" + std::to_string(n)), S_WIQ_OK);
  ASSERT_EQ(AddRoute(1, "Loop", {1, 2, 1}), S_WIQ_OK);
  ASSERT_EQ(AddRoute(2, "Second", {3, 4}), S_WIQ_OK);
  SaveAllAndClear();
  for (int answer : {CONFLICT_OVERWRITE, CONFLICT_RENAME, CONFLICT_SKIP}) {
    SCOPED_TRACE(answer);
    GetLocalWaypointSource()->ClearAll();
    ASSERT_EQ(AddWaypoint(9, "Q"), S_WIQ_OK);
    ASSERT_EQ(AddWaypoint(8, "R"), S_WIQ_OK);
    ASSERT_EQ(AddRoute(9, "LOOP", {9, 8}), S_WIQ_OK);
    CAnswering callback(answer);
    CGUIDList routes;
    EXPECT_EQ(m_Archive.LoadAllRoutes(INTERFACE_COMPACT_FLASH, &callback, &routes), S_WIQ_OK);
    EXPECT_EQ(callback.m_nRoute, 1);
    CWaypointRoute r;
    switch (answer) {
      case CONFLICT_OVERWRITE:
        // The stored route goes; the card's comes in under its own identity.
        EXPECT_NE(GetWaypointRouteProxy()->GetRoute(TestId(2, 9), &r), S_WIQ_OK);
        ASSERT_EQ(GetWaypointRouteProxy()->GetRoute(TestId(2, 1), &r), S_WIQ_OK);
        EXPECT_STREQ(r.GetNameString(), "Loop");
        EXPECT_EQ(r.GetWaypointCount(), 3u);
        EXPECT_EQ(AllRouteIds().size(), 2u);
        break;
      case CONFLICT_RENAME:
        EXPECT_EQ(AllRouteIds().size(), 3u);
        ASSERT_EQ(GetWaypointRouteProxy()->GetRoute(TestId(2, 1), &r), S_WIQ_OK);
        EXPECT_STRNE(r.GetNameString(), "Loop");
        break;
      default:
        // One skip answer skips every later route of the load, which still
        // succeeds.
        EXPECT_EQ(AllRouteIds().size(), 1u);
        EXPECT_EQ(routes.GetCount(), 2u);
        EXPECT_EQ(NameOf(TestId(1, 3)), "<none>");
    }
  }
}

TEST_F(CardArchiveTest, RouteWaypointOverwritingANamesakeIsReferredToByTheStoredIdentity) {
  ASSERT_EQ(AddWaypoint(1, "Mark"), S_WIQ_OK);
  ASSERT_EQ(AddWaypoint(2, "Other"), S_WIQ_OK);
  ASSERT_EQ(AddRoute(1, "Line", {1, 2}), S_WIQ_OK);
  SaveAllAndClear();
  ASSERT_EQ(AddWaypoint(7, "MARK"), S_WIQ_OK);
  CAnswering callback(CONFLICT_OVERWRITE);
  EXPECT_EQ(m_Archive.LoadAllRoutes(INTERFACE_COMPACT_FLASH, &callback, nullptr), S_WIQ_OK);
  CWaypointRoute r;
  ASSERT_EQ(GetWaypointRouteProxy()->GetRoute(TestId(2, 1), &r), S_WIQ_OK);
  WiqGUID first;
  ASSERT_EQ(r.GetWaypointAt(0, &first), S_WIQ_OK);
  EXPECT_TRUE(first == TestId(1, 7));
  EXPECT_EQ(NameOf(TestId(1, 7)), "Mark");
  EXPECT_EQ(NameOf(TestId(1, 1)), "<none>");
}

// ---- damaged, foreign, oversize records and full lists

TEST_F(CardArchiveTest, DamagedRecordsArePassedOverAndCountedAsLeftOut) {
  FillStore();
  SaveAllAndClear();
  {
    CCFArchive writer;
    writer.SetFilename(m_Card.c_str());
    ASSERT_EQ(writer.Open(false), S_WIQ_OK);
    const uint8_t shortRecord[10] = {0};
    // A waypoint record cut short, a group whose count runs past its end, a
    // route record of three bytes.
    writer.Begin(TestId(1, 50), FLOB_TYPE_WAYPOINT);
    writer.Write(shortRecord, sizeof shortRecord);
    ASSERT_EQ(writer.End(TestId(1, 50)), S_WIQ_OK);
    const uint8_t badGroup[] = {1, 0, 0xFF, 0xFF, 'X'};
    writer.Begin(TestId(3, 50), FLOB_TYPE_ARCHIVED_GROUP);
    writer.Write(badGroup, sizeof badGroup);
    ASSERT_EQ(writer.End(TestId(3, 50)), S_WIQ_OK);
    writer.Begin(TestId(2, 50), FLOB_TYPE_ARCHIVED_ROUTE);
    writer.Write(shortRecord, 3);
    ASSERT_EQ(writer.End(TestId(2, 50)), S_WIQ_OK);
    ASSERT_EQ(writer.Close(), S_WIQ_OK);
  }
  const unsigned long nAsserts = WiqAssertFailureCount();
  EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr),
            E_WIQ_ITEM_CHECKED_OUT);
  EXPECT_EQ(m_Archive.LoadAllRoutes(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr),
            E_WIQ_ITEM_CHECKED_OUT);
  EXPECT_EQ(WiqAssertFailureCount(), nAsserts);
  // Every good record arrived.
  EXPECT_EQ(AllWaypointIds().size(), 10u);
  EXPECT_EQ(AllGroupIds().size(), 2u);
  EXPECT_EQ(AllRouteIds().size(), 2u);
  EXPECT_EQ(CWaypointArchive::MapStatus(ARCHIVE_REQUEST_LOAD_ALL_WAYPOINTS, E_WIQ_ITEM_CHECKED_OUT),
            ARCHIVE_STATUS_LOADED_PARTLY);
  // A record of another type asked for by identity is not found.
  EXPECT_EQ(m_Archive.LoadGroup(INTERFACE_COMPACT_FLASH, TestId(1, 10), &m_Callback),
            E_WIQ_FLOB_NOT_FOUND);
  EXPECT_EQ(m_Archive.LoadRoute(INTERFACE_COMPACT_FLASH, TestId(3, 1), &m_Callback),
            E_WIQ_FLOB_NOT_FOUND);
  CWaypointArchiveDetails details;
  EXPECT_EQ(m_Archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  EXPECT_EQ(details.GetGroupCount(), 2);  // the damaged group's header is unreadable too
}

TEST_F(CardArchiveTest, GroupTooLargeForOneRecordIsNotWrittenAndTheRestIs) {
  std::vector<uint16_t> members;
  for (uint16_t n = 1; n <= 700; ++n) {
    CWaypoint w = MakeWaypoint(n, "Long name " + std::to_string(n));
    w.SetComment(std::string(32, 'c').c_str());
    ASSERT_EQ(GetWaypointProxy()->AddWaypoint(w), S_WIQ_OK);
    members.push_back(n);
  }
  ASSERT_EQ(AddWaypoint(701, "Small"), S_WIQ_OK);
  ASSERT_EQ(AddWaypoint(702, "Loose"), S_WIQ_OK);
  ASSERT_EQ(AddGroup(1, "Huge", members), S_WIQ_OK);
  ASSERT_EQ(AddGroup(2, "Tiny", {701}), S_WIQ_OK);
  WIQRESULT r = m_Archive.SaveAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback);
  EXPECT_EQ(r, E_WIQ_ARCHIVE_RECORD_TOO_LARGE);
  EXPECT_EQ(CWaypointArchive::MapStatus(ARCHIVE_REQUEST_SAVE_ALL_WAYPOINTS, r),
            ARCHIVE_STATUS_FAILED);
  EXPECT_EQ(m_Archive.SaveGroup(INTERFACE_COMPACT_FLASH, TestId(3, 1), &m_Callback),
            E_WIQ_ARCHIVE_RECORD_TOO_LARGE);
  GetLocalWaypointSource()->ClearAll();
  EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr), S_WIQ_OK);
  EXPECT_EQ(AllGroupIds().size(), 1u);
  EXPECT_EQ(AllWaypointIds().size(), 2u);  // "Loose" and the member of "Tiny"
}

TEST_F(CardArchiveTest, FullWaypointListStopsTheLoad) {
  for (uint16_t n = 1; n <= 5; ++n) ASSERT_EQ(AddWaypoint(n, "Card" + std::to_string(n)), S_WIQ_OK);
  SaveAllAndClear();
  for (uint16_t n = 100; n < 1098; ++n)
    ASSERT_EQ(AddWaypoint(n, "S" + std::to_string(n)), S_WIQ_OK);
  WIQRESULT r = m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, nullptr);
  EXPECT_EQ(r, E_WIQ_LIST_FULL);
  EXPECT_EQ(AllWaypointIds().size(), 1000u);
}

TEST_F(CardArchiveTest, CheckedOutMemberLeavesItsGroupOutAndTheLoadGoesOn) {
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  ASSERT_EQ(AddWaypoint(2, "B"), S_WIQ_OK);
  ASSERT_EQ(AddGroup(1, "First", {1}), S_WIQ_OK);
  ASSERT_EQ(AddGroup(2, "Second", {2}), S_WIQ_OK);
  SaveAllAndClear();
  ASSERT_EQ(AddWaypoint(1, "A"), S_WIQ_OK);
  CWaypoint held;
  ASSERT_EQ(GetWaypointProxy()->CheckOutWaypoint(TestId(1, 1), &held, 0), S_WIQ_OK);
  CGUIDList groups;
  EXPECT_EQ(m_Archive.LoadAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback, &groups),
            E_WIQ_ITEM_CHECKED_OUT);
  EXPECT_EQ(groups.GetCount(), 1u);
  EXPECT_TRUE(groups.Contains(TestId(3, 2)));
  CWaypointGroup g;
  EXPECT_NE(GetWaypointGroupProxy()->GetGroup(TestId(3, 1), &g), S_WIQ_OK);
  EXPECT_EQ(GetWaypointProxy()->UnlockWaypoint(TestId(1, 1)), S_WIQ_OK);
}

TEST_F(CardArchiveTest, OneGroupOrRouteLoadsAlone) {
  FillStore();
  SaveAllAndClear();
  EXPECT_EQ(m_Archive.LoadGroup(INTERFACE_COMPACT_FLASH, TestId(3, 2), &m_Callback), S_WIQ_OK);
  EXPECT_EQ(AllGroupIds().size(), 1u);
  EXPECT_EQ(AllWaypointIds().size(), 3u);  // the group's members came with it
  EXPECT_EQ(m_Archive.LoadRoute(INTERFACE_COMPACT_FLASH, TestId(2, 1), &m_Callback), S_WIQ_OK);
  CWaypointRoute r;
  ASSERT_EQ(GetWaypointRouteProxy()->GetRoute(TestId(2, 1), &r), S_WIQ_OK);
  EXPECT_EQ(r.GetWaypointCount(), 3u);
  EXPECT_EQ(AllWaypointIds().size(), 5u);  // and the route's two waypoints
  EXPECT_EQ(m_Archive.LoadUngroupedWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  EXPECT_EQ(AllWaypointIds().size(), 8u);  // 1, 2 (again), 8, 9, 10
  EXPECT_EQ(AllGroupIds().size(), 1u);
}

// ---- deletes

TEST_F(CardArchiveTest, DeletesRemoveRecordsByTypeOrIdentity) {
  FillStore();
  SaveAllAndClear();
  CWaypointArchiveDetails details;
  EXPECT_EQ(m_Archive.DeleteGroup(INTERFACE_COMPACT_FLASH, TestId(1, 10), &m_Callback), S_WIQ_OK);
  EXPECT_EQ(m_Archive.DeleteGroup(INTERFACE_COMPACT_FLASH, TestId(1, 10), &m_Callback),
            E_WIQ_FLOB_NOT_FOUND);
  ASSERT_EQ(m_Archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  EXPECT_EQ(details.GetWaypointCount(), 4);
  EXPECT_EQ(m_Archive.DeleteRoute(INTERFACE_COMPACT_FLASH, TestId(2, 1), &m_Callback), S_WIQ_OK);
  ASSERT_EQ(m_Archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  EXPECT_EQ(details.GetRouteCount(), 1);
  EXPECT_EQ(m_Archive.DeleteAllWaypoints(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  ASSERT_EQ(m_Archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  EXPECT_EQ(details.GetWaypointCount() + details.GetGroupCount(), 0);
  EXPECT_EQ(details.GetRouteCount(), 1);
  EXPECT_EQ(m_Archive.DeleteAllRoutes(INTERFACE_COMPACT_FLASH, &m_Callback), S_WIQ_OK);
  ASSERT_EQ(m_Archive.GetArchiveDetails(INTERFACE_COMPACT_FLASH, &details), S_WIQ_OK);
  EXPECT_EQ(details.GetRouteCount(), 0);
  EXPECT_TRUE(OtherFiles().empty());
}

}  // namespace
