// The host-file flash: the ".fsh" container's bytes, what opening accepts,
// and how writes reach the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CFlashFileDriver.h"
#include "FsyncProbe.h"

namespace {

struct FlashFile : ::testing::Test {
  std::string dir, path;
  void SetUp() override {
    char tmpl[] = "/tmp/wiq_fsh_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/f.fsh";
  }
  void TearDown() override {
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
  std::vector<uint8_t> Bytes() {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  void Put(const std::vector<uint8_t>& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
  }
  static std::vector<uint8_t> Header(uint32_t count, uint32_t size, uint32_t third = 0x00010001u,
                                     const char* magic = "KV53 FLASH FILE") {
    std::vector<uint8_t> h(magic, magic + 15);
    h.push_back(0);
    for (uint32_t v : {count, size, third})
      for (int i = 0; i < 4; ++i) h.push_back((uint8_t)(v >> (8 * i)));
    return h;
  }
  static std::vector<uint8_t> Card(uint32_t count, uint32_t size) {
    std::vector<uint8_t> f = Header(count, size);
    f.resize(f.size() + (size_t)count * size, 0xFF);
    return f;
  }
};

TEST_F(FlashFile, CreateWritesHeaderAndErasedImage) {
  CFlashFileDriver d;
  ASSERT_EQ(d.Create(path.c_str(), 65536, 16), S_WIQ_OK);
  EXPECT_EQ(d.GetTotalSize(), 1048576u);
  ASSERT_EQ(d.Close(), S_WIQ_OK);
  std::vector<uint8_t> f = Bytes();
  ASSERT_EQ(f.size(), 1048604u);
  const std::vector<uint8_t> head = {'K', 'V', '5', '3', ' ', 'F', 'L',  'A', 'S', 'H',
                                     ' ', 'F', 'I', 'L', 'E', 0,   0x10, 0,   0,   0,
                                     0,   0,   1,   0,   1,   0,   1,    0};
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 28), head);
  for (size_t i = 28; i < f.size(); ++i)
    if (f[i] != 0xFF) FAIL() << "byte " << i;
}

// A disk that fills up while a card is created: the creation fails and
// leaves no partial file behind. The file size limit of a child process
// stands in for the full disk.
void CreateWithLittleRoom(const std::string& path) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = 500000;
  setrlimit(RLIMIT_FSIZE, &lim);
  CFlashFileDriver d;
  WIQRESULT r = d.Create(path.c_str(), 65536, 16);
  struct stat st;
  _exit(r == E_WIQ_FLASH_WRITE && stat(path.c_str(), &st) != 0 ? 0 : 1);
}

// The same with the card kept in memory until Close: Create itself writes
// nothing, the Close that cannot write the card reports it and removes the
// file. Opened cards keep their bytes when the write at Close fails.
void WriteAtCloseWithLittleRoom(const std::string& path, bool bCreate) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim;
  lim.rlim_cur = lim.rlim_max = 500000;
  setrlimit(RLIMIT_FSIZE, &lim);
  CFlashFileDriver d;
  d.SetWriteMode(CFlashFileDriver::WRITE_AT_CLOSE);
  struct stat st;
  if (bCreate) {
    if (d.Create(path.c_str(), 65536, 16) != S_WIQ_OK) _exit(2);
    if (stat(path.c_str(), &st) != 0 || st.st_size != 0) _exit(3);
  } else if (d.Open(path.c_str()) != S_WIQ_OK) {
    _exit(4);
  }
  // The mode of an open file stays: this one is still written at Close.
  d.SetWriteMode(CFlashFileDriver::WRITE_IN_ORDER);
  // A word far into the card, beyond what the disk can take.
  if (d.WriteWord(900000, 0x1234) != S_WIQ_OK) _exit(5);
  uint16_t w = 0;
  if (d.ReadWord(900000, &w) != S_WIQ_OK || w != 0x1234) _exit(6);
  if (d.Close() != E_WIQ_FLASH_WRITE) _exit(7);
  _exit((stat(path.c_str(), &st) != 0) == bCreate ? 0 : 8);
}

TEST_F(FlashFile, CreateOnAFullDiskFailsAndLeavesNothing) {
  EXPECT_EXIT(CreateWithLittleRoom(path), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(WriteAtCloseWithLittleRoom(path, true), ::testing::ExitedWithCode(0), "");
}

TEST_F(FlashFile, AFailedWriteAtCloseIsReported) {
  // A card that is 1 MiB already: the limit refuses the write past 500000.
  std::vector<uint8_t> card = Card(16, 65536);
  Put(card);
  EXPECT_EXIT(WriteAtCloseWithLittleRoom(path, false), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Bytes().size(), card.size());
}

TEST_F(FlashFile, CreateNeverReplacesAFile) {
  Put({'k', 'e', 'e', 'p'});
  CFlashFileDriver d;
  EXPECT_EQ(d.Create(path.c_str(), 65536, 16), E_WIQ_FLASH_NO_FILE);
  EXPECT_EQ(Bytes(), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  EXPECT_EQ(d.Create((dir + "/g.fsh").c_str(), 1000, 16), E_WIQ_INVALIDARG);
}

TEST_F(FlashFile, OpenTakesOnlyUsableCardsAndLeavesOthersAlone) {
  struct CASE_T {
    const char* what;
    std::vector<uint8_t> bytes;
    WIQRESULT expect;
  };
  std::vector<uint8_t> longer = Card(4, 256);
  longer.push_back(0);
  std::vector<uint8_t> shorter = Card(4, 256);
  shorter.pop_back();
  std::vector<uint8_t> badMagic = Card(4, 256);
  badMagic[0] = 'X';
  std::vector<uint8_t> badVersion = Header(4, 256, 2);
  badVersion.resize(28 + 1024, 0xFF);
  std::vector<uint8_t> notPow2 = Header(4, 300);
  notPow2.resize(28 + 1200, 0xFF);
  std::vector<uint8_t> two = Header(2, 256);
  two.resize(28 + 512, 0xFF);
  std::vector<uint8_t> huge = Header(0x10000, 0x10000);
  const CASE_T cases[] = {
      {"a card", Card(4, 256), S_WIQ_OK},
      {"shorter than a header", std::vector<uint8_t>(27, 0), E_WIQ_FLASH_READ},
      {"one byte too long", longer, E_WIQ_FLASH_READ},
      {"one byte too short", shorter, E_WIQ_FLASH_READ},
      // Cards written elsewhere may carry another text or version word.
      {"another text", badMagic, S_WIQ_OK},
      {"another version word", badVersion, S_WIQ_OK},
      {"sector size not a power of two", notPow2, E_WIQ_FLASH_READ},
      {"two sectors", two, E_WIQ_FLASH_READ},
      {"a geometry past 32-bit offsets", huge, E_WIQ_FLASH_READ},
  };
  for (const CASE_T& c : cases) {
    Put(c.bytes);
    CFlashFileDriver d;
    EXPECT_EQ(d.Open(path.c_str()), c.expect) << c.what;
    EXPECT_EQ(d.IsOpen(), c.expect == S_WIQ_OK) << c.what;
    EXPECT_EQ(d.Close(), S_WIQ_OK) << c.what;
    EXPECT_EQ(Bytes(), c.bytes) << c.what;
  }
  std::remove(path.c_str());
  CFlashFileDriver d;
  EXPECT_EQ(d.Open(path.c_str()), E_WIQ_FLASH_NO_FILE);
}

// A card created here exists on the disk once Close reports: its folder is
// synced, and a folder that cannot be synced makes Close fail. Opening an
// existing card adds no name, so its folder is not needed.
TEST_F(FlashFile, ACreatedCardsFolderIsSyncedAtClose) {
  FSYNC_PROBE::Reset();
  {
    CFlashFileDriver d;
    ASSERT_EQ(d.Create(path.c_str(), 256, 4), S_WIQ_OK);
    EXPECT_EQ(d.Close(), S_WIQ_OK);
  }
  EXPECT_TRUE(FSYNC_PROBE::WasSynced(dir));
  {
    FSYNC_PROBE::Reset();
    FSYNC_PROBE::FailFolderSyncs(true);
    CFlashFileDriver d;
    ASSERT_EQ(d.Open(path.c_str()), S_WIQ_OK);
    ASSERT_EQ(d.WriteWord(0, 0x1234), S_WIQ_OK);
    EXPECT_EQ(d.Close(), S_WIQ_OK);
    EXPECT_FALSE(FSYNC_PROBE::WasSynced(dir));
  }
  std::remove(path.c_str());
  {
    CFlashFileDriver d;
    ASSERT_EQ(d.Create(path.c_str(), 256, 4), S_WIQ_OK);
    EXPECT_EQ(d.Close(), E_WIQ_FLASH_WRITE);
  }
  FSYNC_PROBE::Reset();
}

TEST_F(FlashFile, BuffersWordsErasesAndBounds) {
  Put(Card(4, 256));
  CFlashFileDriver d;
  ASSERT_EQ(d.Open(path.c_str()), S_WIQ_OK);
  EXPECT_EQ(d.GetSectorCount(), 4u);
  EXPECT_EQ(d.GetSectorSize(), 256u);

  uint8_t five[8] = {1, 2, 3, 4, 5, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(d.WriteBuffer(1, five, 5), E_WIQ_INVALIDARG);
  EXPECT_EQ(d.ReadBuffer(1, five, 5), E_WIQ_INVALIDARG);
  ASSERT_EQ(d.WriteBuffer(0, five, 5), S_WIQ_OK);
  uint8_t back[8] = {0, 0, 0, 0, 0, 0x55, 0x55, 0x55};
  ASSERT_EQ(d.ReadBuffer(0, back, 5), S_WIQ_OK);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 8),
            std::vector<uint8_t>({1, 2, 3, 4, 5, 0x55, 0x55, 0x55}));
  uint16_t w = 0;
  ASSERT_EQ(d.ReadWord(4, &w), S_WIQ_OK);
  EXPECT_EQ(w, 0xFF05);  // the pad byte stays erased
  ASSERT_EQ(d.ReadWord(6, &w), S_WIQ_OK);
  EXPECT_EQ(w, 0xFFFF);  // exactly three words written

  // Offsets outside the image are refused, and the file never grows.
  EXPECT_EQ(d.WriteWord(1024, 0), E_WIQ_INVALIDARG);
  EXPECT_EQ(d.WriteBuffer(1022, five, 4), E_WIQ_INVALIDARG);
  EXPECT_EQ(d.ReadWord(1024, &w), E_WIQ_INVALIDARG);
  EXPECT_EQ(d.EraseSector(4096), E_WIQ_INVALIDARG);

  for (uint32_t off = 0; off < 1024; off += 2) ASSERT_EQ(d.WriteWord(off, 0x1200), S_WIQ_OK);
  ASSERT_EQ(d.EraseSector(3 * 256 + 77), S_WIQ_OK);
  ASSERT_EQ(d.Close(), S_WIQ_OK);
  EXPECT_EQ(d.WriteWord(0, 0), E_WIQ_FLASH_NO_FILE);

  std::vector<uint8_t> f = Bytes();
  ASSERT_EQ(f.size(), 28u + 1024);
  for (uint32_t i = 0; i < 1024; ++i) {
    uint8_t expect = i >= 768 ? 0xFF : (i % 2 ? 0x12 : 0x00);
    if (f[28 + i] != expect) FAIL() << "flash byte " << i;
  }
}

TEST_F(FlashFile, EveryWriteReachesTheFileInItsFinalState) {
  Put(Card(4, 256));
  CFlashFileDriver d;
  ASSERT_EQ(d.Open(path.c_str()), S_WIQ_OK);
  // A record as the store writes it, then its delete mark over the type word
  // still queued, then a sector erase over both.
  ASSERT_EQ(d.WriteBuffer(300, "abcd", 4), S_WIQ_OK);
  ASSERT_EQ(d.WriteWord(298, 0x4000), S_WIQ_OK);
  ASSERT_EQ(d.WriteWord(298, 0x0000), S_WIQ_OK);
  ASSERT_EQ(d.WriteWord(600, 0x1234), S_WIQ_OK);
  ASSERT_EQ(d.EraseSector(600), S_WIQ_OK);
  ASSERT_EQ(d.WriteWord(602, 0x5678), S_WIQ_OK);
  ASSERT_EQ(d.WriteOut(), S_WIQ_OK);
  std::vector<uint8_t> f = Bytes();
  EXPECT_EQ(std::string(f.begin() + 28 + 300, f.begin() + 28 + 304), "abcd");
  EXPECT_EQ(f[28 + 298], 0x00);
  EXPECT_EQ(f[28 + 299], 0x00);
  EXPECT_EQ(f[28 + 600], 0xFF);
  EXPECT_EQ(f[28 + 602], 0x78);
  ASSERT_EQ(d.Close(), S_WIQ_OK);
}

TEST_F(FlashFile, AFileOpenedForReadingIsNeverWritten) {
  std::vector<uint8_t> card = Card(4, 256);
  Put(card);
  CFlashFileDriver d;
  ASSERT_EQ(d.OpenForReading(path.c_str()), S_WIQ_OK);
  EXPECT_EQ(d.WriteWord(0, 0), E_WIQ_FLASH_WRITE);
  EXPECT_EQ(d.EraseSector(0), E_WIQ_FLASH_WRITE);
  EXPECT_EQ(d.WriteBuffer(0, "ab", 2), E_WIQ_FLASH_WRITE);
  uint16_t w = 0;
  EXPECT_EQ(d.ReadWord(0, &w), S_WIQ_OK);
  EXPECT_EQ(d.Close(), S_WIQ_OK);
  EXPECT_EQ(Bytes(), card);
}

}  // namespace
