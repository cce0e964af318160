// In which order a card's bytes reach the host file, and that a written card
// is synced when it is closed; a card kept in memory until it is closed gets
// the same bytes in one write. The test binary is linked with fwrite and
// fsync wrapped (see CMakeLists.txt): every write to the card file is
// recorded, and the file's history is replayed write by write, as a crash
// could have left it after any one of them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CFlashFileDriver.h"
#include "CFlobFilesystem.h"

namespace {

struct EVENT_T {
  bool bSync;
  long nOffset;  // file offset of a write
  std::vector<uint8_t> bytes;
};

// Records what happens to one file, known by its inode.
struct CFileRecorder {
  ino_t nInode = 0;
  dev_t nDevice = 0;
  std::vector<EVENT_T> events;
  bool IsOurs(int fd) const {
    struct stat st;
    return fd >= 0 && fstat(fd, &st) == 0 && st.st_ino == nInode && st.st_dev == nDevice;
  }
};

CFileRecorder* g_pRecorder = nullptr;

}  // namespace

extern "C" {
size_t __real_fwrite(const void* p, size_t size, size_t n, FILE* f);
int __real_fsync(int fd);

size_t __wrap_fwrite(const void* p, size_t size, size_t n, FILE* f) {
  if (g_pRecorder && g_pRecorder->IsOurs(fileno(f))) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    g_pRecorder->events.push_back(
        EVENT_T{false, std::ftell(f), std::vector<uint8_t>(b, b + size * n)});
  }
  return __real_fwrite(p, size, n, f);
}

int __wrap_fsync(int fd) {
  if (g_pRecorder && g_pRecorder->IsOurs(fd)) g_pRecorder->events.push_back(EVENT_T{true, 0, {}});
  return __real_fsync(fd);
}
}

namespace {

constexpr uint32_t SIZE = 256, COUNT = 4;

uint16_t LE16(const std::vector<uint8_t>& f, size_t at) {
  return (uint16_t)(f[at] | (f[at + 1] << 8));
}

struct WriteOrder : ::testing::Test {
  std::string dir, path;
  CFileRecorder recorder;
  void SetUp() override {
    char tmpl[] = "/tmp/wiq_order_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/card.fsh";
    // An erased card of 4 sectors of 256 bytes.
    std::vector<uint8_t> f(28 + SIZE * COUNT, 0xFF);
    std::memcpy(f.data(), "KV53 FLASH FILE", 16);
    for (int i = 0; i < 4; ++i) {
      f[16 + i] = (uint8_t)(COUNT >> (8 * i));
      f[20 + i] = (uint8_t)(SIZE >> (8 * i));
      f[24 + i] = (uint8_t)(0x00010001u >> (8 * i));
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), (std::streamsize)f.size());
    initial = f;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    recorder.nInode = st.st_ino;
    recorder.nDevice = st.st_dev;
    g_pRecorder = &recorder;
  }
  void TearDown() override {
    g_pRecorder = nullptr;
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
  std::vector<uint8_t> initial;
};

// The live records of a file image: (identity's last word, data) per record
// whose stored state bits are 01.
std::vector<std::pair<uint16_t, std::vector<uint8_t>>> LiveRecords(const std::vector<uint8_t>& f) {
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> out;
  for (uint32_t s = 0; s < COUNT; ++s) {
    const size_t start = 28 + (size_t)s * SIZE, end = start + SIZE;
    if (std::memcmp(&f[start], "WIQFLOB1", 8) != 0) continue;
    const uint16_t state = LE16(f, start + 12);
    if (state != FLOB_SECTOR_IN_USE && state != FLOB_SECTOR_FULL) continue;
    for (size_t at = start + 14; at + 14 <= end;) {
      const uint16_t len = LE16(f, at);
      if (len == 0xFFFF || at + 14 + len > end) break;
      if ((LE16(f, at + 12) >> 14) == 1)
        out.emplace_back(LE16(f, at + 8), std::vector<uint8_t>(f.begin() + (long)at + 14,
                                                               f.begin() + (long)at + 14 + len));
      at += 14 + len + (len & 1);
    }
  }
  return out;
}

TEST_F(WriteOrder, NoPointOfTheFilesHistoryShowsARecordBeforeItsData) {
  // Records of five identities written, replaced and deleted until the store
  // has compacted; every value that was ever stored is remembered.
  std::map<uint16_t, std::set<std::vector<uint8_t>>> stored;
  uint32_t nCompactions = 0;
  {
    CFlashFileDriver driver;
    ASSERT_EQ(driver.Open(path.c_str()), S_WIQ_OK);
    CFlobFilesystem fs(&driver);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK);
    for (uint32_t i = 0; i < 40; ++i) {
      const uint16_t id = (uint16_t)(1 + i % 5);
      if (i % 7 == 6) {
        ASSERT_EQ(fs.DeleteFlob(WiqGUID(0, 0, 0, id)), S_WIQ_OK);
        continue;
      }
      std::vector<uint8_t> data(9 + (i * 13) % 40);
      for (size_t k = 0; k < data.size(); ++k) data[k] = (uint8_t)(i * 7 + k);
      ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, id), data.data(), (uint32_t)data.size()), S_WIQ_OK)
          << i;
      stored[id].insert(data);
    }
    nCompactions = fs.GetCompactionCount();
    ASSERT_EQ(fs.Unmount(), S_WIQ_OK);
    ASSERT_EQ(driver.Close(), S_WIQ_OK);
  }
  ASSERT_GT(nCompactions, 0u) << "the workload must compact";

  std::vector<uint8_t> f = initial;
  size_t nWrites = 0;
  for (const EVENT_T& e : recorder.events) {
    if (e.bSync) continue;
    ASSERT_GE(e.nOffset, 28) << "the file header is never rewritten";
    ASSERT_LE((size_t)e.nOffset + e.bytes.size(), f.size()) << "the file never grows";
    std::copy(e.bytes.begin(), e.bytes.end(), f.begin() + e.nOffset);
    ++nWrites;
    for (const auto& rec : LiveRecords(f))
      ASSERT_TRUE(stored[rec.first].count(rec.second))
          << "after write " << nWrites << " the file shows a live record of identity " << rec.first
          << " whose bytes no write stored";
  }
  // The replay ends where the file did.
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), f);
}

// Records of five identities written, replaced and deleted until the store
// has compacted, each read back at once.
void RunWorkload(CFlobFilesystem& fs, uint32_t nSteps) {
  for (uint32_t i = 0; i < nSteps; ++i) {
    const uint16_t id = (uint16_t)(1 + i % 5);
    if (i % 7 == 6) {
      ASSERT_EQ(fs.DeleteFlob(WiqGUID(0, 0, 0, id)), S_WIQ_OK);
      continue;
    }
    std::vector<uint8_t> data(9 + (i * 13) % 40);
    for (size_t k = 0; k < data.size(); ++k) data[k] = (uint8_t)(i * 7 + k);
    ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, id), data.data(), (uint32_t)data.size()), S_WIQ_OK)
        << i;
    std::vector<uint8_t> back(data.size());
    uint32_t nType = 0;
    ASSERT_EQ(fs.ReadFlob(&nType, WiqGUID(0, 0, 0, id), back.data(), (uint32_t)back.size()),
              S_WIQ_OK);
    ASSERT_EQ(back, data) << "a record not yet in the file reads back as written";
  }
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A card written in one piece at Close holds exactly the bytes of the same
// card written word by word in order, whether it was created or opened; no
// byte reaches the file before Close, and the file is synced after its one
// write.
TEST_F(WriteOrder, ACardWrittenAtCloseHoldsTheBytesOfOneWrittenInOrder) {
  struct CASE_T {
    const char* what;
    bool bCreate;
  } cases[] = {{"a created card", true}, {"an opened card", false}};
  for (const CASE_T& c : cases) {
    std::vector<uint8_t> expected;
    for (CFlashFileDriver::WRITE_MODE mode :
         {CFlashFileDriver::WRITE_IN_ORDER, CFlashFileDriver::WRITE_AT_CLOSE}) {
      const std::string card = dir + "/mode.fsh";
      std::remove(card.c_str());
      if (!c.bCreate)
        std::ofstream(card, std::ios::binary)
            .write(reinterpret_cast<const char*>(initial.data()), (std::streamsize)initial.size());
      CFlashFileDriver driver;
      driver.SetWriteMode(mode);
      ASSERT_EQ(c.bCreate ? driver.Create(card.c_str(), SIZE, COUNT) : driver.Open(card.c_str()),
                S_WIQ_OK)
          << c.what;
      CFileRecorder cardRecorder;
      struct stat st;
      ASSERT_EQ(stat(card.c_str(), &st), 0);
      cardRecorder.nInode = st.st_ino;
      cardRecorder.nDevice = st.st_dev;
      g_pRecorder = &cardRecorder;
      uint32_t nCompactions = 0;
      {
        CFlobFilesystem fs(&driver);
        ASSERT_EQ(fs.Mount(), S_WIQ_OK) << c.what;
        RunWorkload(fs, 40);
        nCompactions = fs.GetCompactionCount();
        ASSERT_EQ(fs.Unmount(), S_WIQ_OK);
      }
      EXPECT_GT(nCompactions, 0u) << c.what;
      if (mode == CFlashFileDriver::WRITE_AT_CLOSE) {
        EXPECT_TRUE(cardRecorder.events.empty()) << c.what << ": nothing before Close";
      }
      ASSERT_EQ(driver.Close(), S_WIQ_OK) << c.what;
      g_pRecorder = &recorder;
      if (mode == CFlashFileDriver::WRITE_IN_ORDER) {
        expected = FileBytes(card);
        continue;
      }
      EXPECT_EQ(FileBytes(card), expected) << c.what;
      ASSERT_EQ(cardRecorder.events.size(), 2u) << c.what;
      EXPECT_FALSE(cardRecorder.events[0].bSync) << c.what;
      EXPECT_TRUE(cardRecorder.events[1].bSync) << c.what;
      std::remove(card.c_str());
    }
  }
}

TEST_F(WriteOrder, ClosingAWrittenCardSyncsItAfterItsLastWrite) {
  struct CASE_T {
    const char* what;
    bool bWrite;     // open for writing and store a record
    bool bReadOnly;  // open for reading only
    bool bSynced;
  } cases[] = {
      {"a card written to", true, false, true},
      {"a card opened for reading", false, true, false},
  };
  for (const CASE_T& c : cases) {
    recorder.events.clear();
    CFlashFileDriver driver;
    ASSERT_EQ(c.bReadOnly ? driver.OpenForReading(path.c_str()) : driver.Open(path.c_str()),
              S_WIQ_OK)
        << c.what;
    if (c.bWrite) {
      ASSERT_EQ(driver.WriteBuffer(100, "abcd", 4), S_WIQ_OK) << c.what;
    }
    ASSERT_EQ(driver.Close(), S_WIQ_OK) << c.what;
    bool bSynced = false, bWriteAfterSync = false;
    for (const EVENT_T& e : recorder.events) {
      if (e.bSync)
        bSynced = true;
      else if (bSynced)
        bWriteAfterSync = true;
    }
    EXPECT_EQ(bSynced, c.bSynced) << c.what;
    EXPECT_FALSE(bWriteAfterSync) << c.what;
    if (c.bReadOnly) {
      EXPECT_TRUE(recorder.events.empty()) << c.what << " is never written";
    }
  }
}

}  // namespace
