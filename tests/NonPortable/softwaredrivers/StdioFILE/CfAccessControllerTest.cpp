// The emulated card's controller and its files: where the card lives, names
// with the card's separators, opening for reading and writing, listings with
// attributes and 12-character names, folders, sizes, and the file operations
// with their 32-bit limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "CFileCf.h"
#include "CfCardFixture.h"
#include "UserSettings.h"
#include "WiqAssert.h"

namespace {

std::map<std::string, uint8_t> Listing(CCfAccessController* pCard, const char* pPath,
                                       bool* pOk = nullptr) {
  CCfDirectoryList list;
  bool bOk = pCard->ListDirectory(pPath, &list);
  if (pOk != nullptr) *pOk = bOk;
  std::map<std::string, uint8_t> out;
  CF_DIR_ENTRY_T e;
  for (WIQRESULT r = list.GetFirst(&e); r == S_WIQ_OK; r = list.GetNext(&e)) {
    EXPECT_EQ(e.Name[CF_DIR_NAME_LENGTH], '\0');
    out[e.Name] = e.Attributes;
  }
  EXPECT_EQ(out.size(), list.GetCount());
  return out;
}

std::string ReadWhole(ICfFile* pFile) {
  std::string s(pFile->GetSize(), '\0');
  uint32_t n = 0;
  EXPECT_TRUE(pFile->Seek(0));
  EXPECT_TRUE(pFile->Read(s.data(), (uint32_t)s.size(), &n));
  s.resize(n);
  return s;
}

using CfCard = CfCardTest;

TEST_F(CfCard, CardOneIsAFolderOfItsOwnInTheEmulationFolder) {
  EXPECT_EQ(m_pCard->GetCardFolder(), m_Card.string() + "/");
  EXPECT_TRUE(fs::is_directory(m_Card));
  CCfAccessController card2((m_Root / "emu/").string(), 2);
  EXPECT_EQ(card2.GetCardFolder(), (m_Root / "emu" / "Card2").string() + "/");
  EXPECT_TRUE(fs::is_directory(m_Root / "emu" / "Card2"));
}

TEST_F(CfCard, ControllerWithoutFolderRefusesEverything) {
  for (const char* folder : {"", "relative/emu"}) {
    SCOPED_TRACE(folder);
    CCfAccessController none(folder, 1);
    EXPECT_EQ(none.GetCardFolder(), "");
    CCfFileHolder holder;
    CCfScheduledFileHolder sholder;
    CCfDirectoryList list;
    uint32_t size = 0;
    EXPECT_FALSE(none.OpenFile("a.dat", &holder, true));
    EXPECT_FALSE(none.OpenScheduledFile("a.dat", &sholder));
    EXPECT_FALSE(none.ListDirectory("", &list));
    EXPECT_FALSE(none.MakeDirectory("x"));
    EXPECT_FALSE(none.GetFileSize("a.dat", &size));
  }
  EXPECT_FALSE(fs::exists("relative"));
}

// Every spelling of one card name reaches the same host file.
TEST_F(CfCard, CardNamesMapToTheHostFolder) {
  ASSERT_TRUE(m_pCard->MakeDirectory("wp"));
  WriteHost(m_Card / "wp" / "a.dat", "abc");
  for (const char* name : {"\\\\wp\\a.dat", "\\wp\\a.dat", "wp\\a.dat", "wp/a.dat", "wp\\\\a.dat",
                           ".\\wp\\.\\a.dat", "\\\\\\wp/a.dat"}) {
    SCOPED_TRACE(name);
    CCfFileHolder holder;
    ASSERT_TRUE(m_pCard->OpenFile(name, &holder, false));
    EXPECT_EQ(ReadWhole(holder.GetFile()), "abc");
    uint32_t size = 0;
    EXPECT_TRUE(m_pCard->GetFileSize(name, &size));
    EXPECT_EQ(size, 3u);
  }
}

TEST_F(CfCard, OpenForReadingNeedsAnExistingFileAndLeavesTheHolderOnFailure) {
  WriteHost(m_Card / "old.dat", "old");
  CCfFileHolder holder;
  ASSERT_TRUE(m_pCard->OpenFile("old.dat", &holder, false));
  ICfFile* pOld = holder.GetFile();
  EXPECT_FALSE(m_pCard->OpenFile("missing.dat", &holder, false));
  EXPECT_FALSE(fs::exists(m_Card / "missing.dat"));
  ASSERT_EQ(holder.GetFile(), pOld);
  EXPECT_EQ(ReadWhole(pOld), "old");  // still open
  EXPECT_FALSE(m_pCard->OpenFile("", &holder, false));
  EXPECT_FALSE(m_pCard->OpenFile(nullptr, &holder, false));
  EXPECT_FALSE(m_pCard->OpenFile("old.dat", nullptr, false));
  EXPECT_EQ(holder.GetFile(), pOld);
  // A read-only file takes no writes.
  EXPECT_FALSE(pOld->Write("x", 1));
  EXPECT_EQ(ReadHost(m_Card / "old.dat"), "old");
}

TEST_F(CfCard, OpenForWritingCreatesAMissingFileAndNeverTruncates) {
  CCfFileHolder holder;
  ASSERT_TRUE(m_pCard->OpenFile("new.dat", &holder, true));
  EXPECT_TRUE(fs::is_regular_file(m_Card / "new.dat"));
  ASSERT_TRUE(holder.GetFile()->Write("hello", 5));
  holder.SetFile(nullptr);
  EXPECT_EQ(ReadHost(m_Card / "new.dat"), "hello");
  ASSERT_TRUE(m_pCard->OpenFile("new.dat", &holder, true));
  EXPECT_EQ(holder.GetFile()->GetSize(), 5u);
  ASSERT_TRUE(holder.GetFile()->Write("J", 1));
  EXPECT_EQ(ReadWhole(holder.GetFile()), "Jello");
  // A missing folder is not created on the way.
  EXPECT_FALSE(m_pCard->OpenFile("nofolder\\x.dat", &holder, true));
  EXPECT_FALSE(fs::exists(m_Card / "nofolder"));
}

// The card opens files unshared: a second open of the same file fails until
// the holder of the first gives it up.
TEST_F(CfCard, AnOpenFileIsTheCallersAlone) {
  WriteHost(m_Card / "a.dat", "a");
  WriteHost(m_Card / "b.dat", "b");
  CCfFileHolder first, second;
  CCfScheduledFileHolder third;
  ASSERT_TRUE(m_pCard->OpenFile("a.dat", &first, true));
  EXPECT_FALSE(m_pCard->OpenFile("a.dat", &second, false));
  EXPECT_FALSE(m_pCard->OpenScheduledFile("a.dat", &third));
  EXPECT_EQ(second.GetFile(), nullptr);
  // Giving the holder another file closes the one it held.
  ASSERT_TRUE(m_pCard->OpenFile("b.dat", &first, false));
  EXPECT_TRUE(m_pCard->OpenFile("a.dat", &second, false));
  first.GetFile()->Close();
  EXPECT_TRUE(m_pCard->OpenScheduledFile("b.dat", &third));
}

TEST_F(CfCard, OnlyPlainFilesOpen) {
  fs::create_directories(m_Card / "dir");
  ASSERT_EQ(mkfifo((m_Card / "fifo").c_str(), 0600), 0);
  CCfFileHolder holder;
  CCfScheduledFileHolder sholder;
  for (const char* name : {"dir", "fifo"}) {
    SCOPED_TRACE(name);
    // A FIFO without a writer would block an ordinary open for ever.
    EXPECT_FALSE(m_pCard->OpenFile(name, &holder, false));
    EXPECT_FALSE(m_pCard->OpenFile(name, &holder, true));
    EXPECT_FALSE(m_pCard->OpenScheduledFile(name, &sholder));
    uint32_t size = 7;
    EXPECT_FALSE(m_pCard->GetFileSize(name, &size));
    EXPECT_EQ(size, 7u);
  }
}

TEST_F(CfCard, ReadWriteSeekAndSize) {
  CCfFileHolder holder;
  ASSERT_TRUE(m_pCard->OpenFile("f.dat", &holder, true));
  ICfFile* f = holder.GetFile();
  const std::string data = Pattern(1000);
  ASSERT_TRUE(f->Write(data.data(), 1000));
  EXPECT_EQ(f->GetSize(), 1000u);
  char buf[600];
  uint32_t n = 99;
  ASSERT_TRUE(f->Seek(100));
  ASSERT_TRUE(f->Read(buf, 300, &n));
  EXPECT_EQ(n, 300u);
  EXPECT_EQ(std::string(buf, 300), data.substr(100, 300));
  // Reads go on from where the last one ended; one that meets the end is a
  // short read that says how much it read.
  ASSERT_TRUE(f->Read(buf, 600, &n));
  EXPECT_EQ(n, 600u);
  ASSERT_TRUE(f->Read(buf, 600, &n));
  EXPECT_EQ(n, 0u);
  ASSERT_TRUE(f->SeekTo(900));
  ASSERT_TRUE(f->Read(buf, 600, &n));
  EXPECT_EQ(n, 100u);
  EXPECT_EQ(std::string(buf, 100), data.substr(900));
  EXPECT_TRUE(f->Read(buf, 0, nullptr));
  // Past the end is a place to write; the gap reads as zeros.
  ASSERT_TRUE(f->Seek(1010));
  ASSERT_TRUE(f->Write("z", 1));
  EXPECT_EQ(f->GetSize(), 1011u);
  ASSERT_TRUE(f->Seek(1000));
  ASSERT_TRUE(f->Read(buf, 20, &n));
  EXPECT_EQ(std::string(buf, n), std::string(10, '\0') + "z");
  EXPECT_FALSE(f->Read(nullptr, 1, &n));
  EXPECT_FALSE(f->Write(nullptr, 1));
  f->Reserved6();
}

TEST_F(CfCard, ReadBlocksChecksTheBufferAndOverflow) {
  WriteHost(m_Card / "b.dat", Pattern(3 * 512 + 100));
  CCfFileHolder holder;
  ASSERT_TRUE(m_pCard->OpenFile("b.dat", &holder, false));
  ICfFile* f = holder.GetFile();
  std::vector<char> buf(4 * 512, 'x');
  uint32_t n = 0;
  ASSERT_TRUE(f->ReadBlocks(buf.data(), (uint32_t)buf.size(), 512, 2, &n));
  EXPECT_EQ(n, 1024u);
  EXPECT_EQ(std::string(buf.data(), 1024), Pattern(3 * 512 + 100).substr(512, 1024));
  // The last blocks meet the end of the file: a short read.
  ASSERT_TRUE(f->ReadBlocks(buf.data(), (uint32_t)buf.size(), 1024, 4, &n));
  EXPECT_EQ(n, 512u + 100u);
  struct CASE_T {
    uint32_t nBufferSize, nPosition, nCount;
  } refused[] = {
      {4 * 512 - 1, 0, 4},         // one byte short of the buffer
      {0xFFFFFFFFu, 0, 0x800000},  // 2^32 bytes: the count times 512 overflows
      {0xFFFFFFFFu, 0, 0xFFFFFFFFu},
      {4 * 512, 0xFFFFFE00u, 1},  // ends past the largest file
  };
  for (const CASE_T& c : refused) {
    SCOPED_TRACE(c.nCount);
    n = 77;
    std::fill(buf.begin(), buf.end(), 'x');
    EXPECT_FALSE(f->ReadBlocks(buf.data(), c.nBufferSize, c.nPosition, c.nCount, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buf[0], 'x');
  }
}

TEST_F(CfCard, SizesStayWithin32Bits) {
  CCfFileHolder holder;
  ASSERT_TRUE(m_pCard->OpenFile("big.dat", &holder, true));
  ICfFile* f = holder.GetFile();
  // A write that would make the file larger than the largest 32-bit size is
  // refused whole.
  ASSERT_TRUE(f->Seek(CF_MAX_FILE_SIZE - 4));
  EXPECT_FALSE(f->Write("12345", 5));
  EXPECT_EQ(f->GetSize(), 0u);
  // Sizes that do not fit (set on the host, sparse) are reported as such.
  ASSERT_EQ(truncate((m_Card / "big.dat").c_str(), 0xFFFFFFFFll), 0);
  EXPECT_EQ(f->GetSize(), CF_INVALID_FILE_SIZE);
  uint32_t size = 0;
  EXPECT_TRUE(m_pCard->GetFileSize("big.dat", &size));
  EXPECT_EQ(size, 0xFFFFFFFFu);
  ASSERT_EQ(truncate((m_Card / "big.dat").c_str(), 0x100000000ll), 0);
  EXPECT_FALSE(m_pCard->GetFileSize("big.dat", &size));
  EXPECT_EQ(size, 0xFFFFFFFFu);
}

TEST_F(CfCard, AClosedFileRefusesEverything) {
  WriteHost(m_Card / "c.dat", "content");
  CCfFileHolder holder;
  ASSERT_TRUE(m_pCard->OpenFile("c.dat", &holder, true));
  ICfFile* f = holder.GetFile();
  f->Close();
  f->Close();
  char buf[8];
  uint32_t n = 5;
  EXPECT_FALSE(f->Read(buf, 8, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(f->Write("x", 1));
  EXPECT_FALSE(f->Seek(0));
  EXPECT_EQ(f->GetSize(), CF_INVALID_FILE_SIZE);
  EXPECT_FALSE(f->ReadBlocks(buf, 8, 0, 0, &n));
  EXPECT_EQ(ReadHost(m_Card / "c.dat"), "content");
}

TEST_F(CfCard, ListingGivesNamesAndAttributes) {
  WriteHost(m_Card / "plain.dat", "1");
  WriteHost(m_Card / "locked.dat", "1");
  fs::permissions(m_Card / "locked.dat", fs::perms::owner_read | fs::perms::group_read);
  WriteHost(m_Card / ".hidden", "1");
  fs::create_directories(m_Card / "wp");
  WriteHost(m_Card / "averylongfilename.txt", "1");
  WriteHost(m_Card / "exactly12chr", "1");
  bool bOk = false;
  std::map<std::string, uint8_t> expected = {
      {"plain.dat", CF_ATTR_ARCHIVE},
      {"locked.dat", CF_ATTR_ARCHIVE | CF_ATTR_READ_ONLY},
      {".hidden", CF_ATTR_ARCHIVE | CF_ATTR_HIDDEN},
      {"wp", CF_ATTR_DIRECTORY},
      {"averylongfil", CF_ATTR_ARCHIVE},
      {"exactly12chr", CF_ATTR_ARCHIVE},
  };
  for (const char* path : {"", "\\", "\\\\", ".", "\\.\\"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Listing(m_pCard.get(), path, &bOk), expected);
    EXPECT_TRUE(bOk);
  }
}

TEST_F(CfCard, ListingOfSubFoldersEmptyFoldersAndMissingOnes) {
  fs::create_directories(m_Card / "wp" / "sub");
  fs::create_directories(m_Card / "empty");
  WriteHost(m_Card / "wp" / "a.dat", "1");
  bool bOk = false;
  std::map<std::string, uint8_t> wp = {{"sub", CF_ATTR_DIRECTORY}, {"a.dat", CF_ATTR_ARCHIVE}};
  EXPECT_EQ(Listing(m_pCard.get(), "\\wp", &bOk), wp);
  EXPECT_TRUE(bOk);
  EXPECT_EQ(Listing(m_pCard.get(), "wp\\", &bOk), wp);
  EXPECT_TRUE(Listing(m_pCard.get(), "\\empty", &bOk).empty());
  EXPECT_TRUE(bOk);
  // A failed listing leaves an emptied list.
  CCfDirectoryList list;
  ASSERT_TRUE(m_pCard->ListDirectory("wp", &list));
  ASSERT_EQ(list.GetCount(), 2u);
  for (const char* path : {"missing", "wp\\a.dat", "wp\\missing"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(m_pCard->ListDirectory(path, &list));
    EXPECT_EQ(list.GetCount(), 0u);
  }
  EXPECT_FALSE(m_pCard->ListDirectory("", nullptr));
}

TEST_F(CfCard, DirectoryListCursorAndIndex) {
  CCfDirectoryList list;
  CF_DIR_ENTRY_T e = {};
  EXPECT_EQ(list.GetFirst(&e), E_WIQ_FAIL);
  for (const char* name : {"a", "b", "c"}) {
    CF_DIR_ENTRY_T x = {};
    std::strcpy(x.Name, name);
    list.Append(x);
  }
  std::string walked;
  for (WIQRESULT r = list.GetFirst(&e); r == S_WIQ_OK; r = list.GetNext(&e)) walked += e.Name;
  EXPECT_EQ(walked, "abc");
  EXPECT_EQ(list.GetNext(&e), E_WIQ_FAIL);
  ASSERT_EQ(list.GetAt(1, &e), S_WIQ_OK);
  EXPECT_STREQ(e.Name, "b");
  EXPECT_EQ(list.GetAt(3, &e), E_WIQ_INVALIDARG);
  EXPECT_EQ(list.GetFirst(nullptr), E_WIQ_FAIL);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(CfCard, MakeDirectory) {
  EXPECT_TRUE(m_pCard->MakeDirectory("wp"));
  EXPECT_TRUE(fs::is_directory(m_Card / "wp"));
  EXPECT_FALSE(m_pCard->MakeDirectory("wp"));  // there already
  EXPECT_TRUE(m_pCard->MakeDirectory("\\wp\\sub"));
  EXPECT_TRUE(fs::is_directory(m_Card / "wp" / "sub"));
  EXPECT_FALSE(m_pCard->MakeDirectory("a\\b"));  // the parent must exist
  EXPECT_FALSE(fs::exists(m_Card / "a"));
  WriteHost(m_Card / "file", "1");
  EXPECT_FALSE(m_pCard->MakeDirectory("file"));
  EXPECT_FALSE(m_pCard->MakeDirectory("file\\x"));
  EXPECT_FALSE(m_pCard->MakeDirectory(""));
  EXPECT_FALSE(m_pCard->MakeDirectory("\\"));
  EXPECT_FALSE(m_pCard->MakeDirectory(nullptr));
}

TEST_F(CfCard, GetFileSize) {
  WriteHost(m_Card / "f.dat", Pattern(1234));
  WriteHost(m_Card / "empty.dat", "");
  uint32_t size = 0;
  EXPECT_TRUE(m_pCard->GetFileSize("\\f.dat", &size));
  EXPECT_EQ(size, 1234u);
  EXPECT_TRUE(m_pCard->GetFileSize("empty.dat", &size));
  EXPECT_EQ(size, 0u);
  size = 9;
  EXPECT_FALSE(m_pCard->GetFileSize("missing.dat", &size));
  EXPECT_FALSE(m_pCard->GetFileSize("", &size));
  EXPECT_FALSE(m_pCard->GetFileSize(nullptr, &size));
  EXPECT_EQ(size, 9u);
  EXPECT_FALSE(m_pCard->GetFileSize("f.dat", nullptr));
}

// No path buffer of a fixed size: long names are used whole, never cut.
TEST_F(CfCard, LongNamesAreKeptWhole) {
  const std::string part(120, 'd');
  std::string name;
  for (int i = 0; i < 3; ++i) {
    name += "\\" + part;
    ASSERT_TRUE(m_pCard->MakeDirectory(name.c_str()));
  }
  const std::string fileName = std::string(200, 'f') + ".dat";
  name += "\\" + fileName;
  ASSERT_GT(m_pCard->GetCardFolder().size() + name.size(), 500u);
  CCfFileHolder holder;
  ASSERT_TRUE(m_pCard->OpenFile(name.c_str(), &holder, true));
  ASSERT_TRUE(holder.GetFile()->Write("long", 4));
  holder.SetFile(nullptr);
  EXPECT_EQ(ReadHost(m_Card / part / part / part / fileName), "long");
  uint32_t size = 0;
  EXPECT_TRUE(m_pCard->GetFileSize(name.c_str(), &size));
  EXPECT_EQ(size, 4u);
  std::string folder = "\\" + part + "\\" + part + "\\" + part;
  std::map<std::string, uint8_t> listing = Listing(m_pCard.get(), folder.c_str());
  EXPECT_EQ(listing, (std::map<std::string, uint8_t>{{"ffffffffffff", CF_ATTR_ARCHIVE}}));
  // A name past the host's own limit is refused, not cut.
  const std::string tooLong = std::string(300, 'n');
  EXPECT_FALSE(m_pCard->OpenFile(tooLong.c_str(), &holder, true));
  EXPECT_FALSE(fs::exists(m_Card / tooLong.substr(0, 255)));
  EXPECT_FALSE(m_pCard->OpenFile(tooLong.substr(0, 200).c_str(), &holder, false));
}

TEST_F(CfCard, FixedAnswersAndCallback) {
  const unsigned long failures = WiqAssertFailureCount();
  EXPECT_FALSE(m_pCard->Reserved4(nullptr, nullptr));
  EXPECT_EQ(WiqAssertFailureCount(), failures + 1);
  m_pCard->Reserved7();
  m_pCard->Reserved8();
  EXPECT_EQ(m_pCard->Reserved9(), 1);
  EXPECT_EQ(m_pCard->Reserved10(), 1);
  m_pCard->Reserved11();
  EXPECT_TRUE(m_pCard->Reserved12());
  m_pCard->Reserved13();
  EXPECT_EQ(m_pCard->Reserved15(5), 0);
  EXPECT_EQ(m_pCard->Reserved16(5), 0);
  ICfAccessCallback callback;
  m_pCard->SetCallback(&callback);
  EXPECT_EQ(m_pCard->GetCallback(), &callback);
  EXPECT_EQ(WiqAssertFailureCount(), failures + 1);
}

// Where the emulation folder comes from: the user's setting, else the
// per-user data folder.
TEST_F(CfCard, EmulationFolderFromSettingsOrTheDataFolder) {
  std::string folder;
  ASSERT_EQ(GetCfEmulationFolder(&folder), S_WIQ_OK);
  EXPECT_EQ(folder, (m_Root / "data" / "Kelmora" / "CfEmulation").string());
  setenv("XDG_DATA_HOME", "relative", 1);
  ASSERT_EQ(GetCfEmulationFolder(&folder), S_WIQ_OK);
  EXPECT_EQ(folder, (m_Root / "home" / ".local/share/Kelmora/CfEmulation").string());
  unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(GetCfEmulationFolder(&folder), S_WIQ_OK);
  EXPECT_EQ(folder, (m_Root / "home" / ".local/share/Kelmora/CfEmulation").string());

  CUserSettings settings;
  ASSERT_EQ(settings.SetValue(CF_EMULATION_SETTING, (m_Root / "cards/").string()), S_WIQ_OK);
  ASSERT_EQ(GetCfEmulationFolder(&folder), S_WIQ_OK);
  EXPECT_EQ(folder, (m_Root / "cards").string());
  ASSERT_EQ(settings.SetValue(CF_EMULATION_SETTING, "cards"), S_WIQ_OK);
  EXPECT_EQ(GetCfEmulationFolder(&folder), E_WIQ_INVALIDARG);
  ASSERT_EQ(settings.SetValue(CF_EMULATION_SETTING, ""), S_WIQ_OK);  // empty: the default
  ASSERT_EQ(GetCfEmulationFolder(&folder), S_WIQ_OK);
  EXPECT_EQ(folder, (m_Root / "home" / ".local/share/Kelmora/CfEmulation").string());
  EXPECT_EQ(GetCfEmulationFolder(nullptr), E_WIQ_INVALIDARG);
}

// The process's controller is built once, so each case builds it in a child
// process of its own.
TEST_F(CfCard, TheProcessControllerIsCardOneOfTheSetting) {
  CUserSettings settings;
  ASSERT_EQ(settings.SetValue(CF_EMULATION_SETTING, (m_Root / "cards").string()), S_WIQ_OK);
  const std::string expected = (m_Root / "cards" / "Card1").string() + "/";
  EXPECT_EXIT(
      {
        CCfAccessController* pCard = GetCfAccessController();
        bool bOk = pCard != nullptr && pCard == GetCfAccessController() &&
                   pCard->GetCardFolder() == expected &&
                   fs::is_directory(m_Root / "cards" / "Card1");
        std::fprintf(stderr, "card %s\n", bOk ? "ok" : pCard->GetCardFolder().c_str());
        std::exit(bOk ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "card ok");
}

TEST_F(CfCard, TheProcessControllerWithABadSettingRefusesEverything) {
  CUserSettings settings;
  ASSERT_EQ(settings.SetValue(CF_EMULATION_SETTING, "cards"), S_WIQ_OK);
  EXPECT_EXIT(
      {
        CCfAccessController* pCard = GetCfAccessController();
        CCfFileHolder holder;
        bool bOk = pCard->GetCardFolder().empty() && !pCard->OpenFile("a.dat", &holder, true);
        std::exit(bOk ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "CfEmulationFolder is not an absolute path");
  EXPECT_FALSE(fs::exists("cards"));
}

}  // namespace
