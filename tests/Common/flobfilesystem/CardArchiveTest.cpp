// The card archive base on real files in a scratch folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CCFArchive.h"
#include "CFlashFileDriver.h"
#include "RawFlobImage.h"

namespace {

class CTestArchive : public CCFArchive {
 public:
  IFlobStorageSystem* Store() { return m_pFlobStorageSystem; }
};

struct CardArchive : ::testing::Test {
  std::string dir, path;
  void SetUp() override {
    char tmpl[] = "/tmp/wiq_card_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/card.fsh";
  }
  void TearDown() override {
    std::remove(path.c_str());
    rmdir(dir.c_str());
  }
  std::vector<uint8_t> FileBytes() {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  void WriteFile(const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
  }
  static std::vector<uint8_t> FileOf(uint32_t size, uint32_t count,
                                     const std::vector<uint8_t>& image) {
    std::vector<uint8_t> f = {'K', 'V', '5', '3', ' ', 'F', 'L', 'A',
                              'S', 'H', ' ', 'F', 'I', 'L', 'E', 0};
    for (uint32_t v : {count, size, 0x00010001u})
      for (int i = 0; i < 4; ++i) f.push_back((uint8_t)(v >> (8 * i)));
    f.insert(f.end(), image.begin(), image.end());
    return f;
  }
  bool Exists() {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
  }
};

TEST_F(CardArchive, OpenForWritingCreatesAnEmptyCard) {
  CTestArchive a;
  a.SetFilename(path.c_str());
  ASSERT_EQ(a.Open(false), S_WIQ_OK);
  ASSERT_EQ(a.Close(), S_WIQ_OK);
  std::vector<uint8_t> f = FileBytes();
  ASSERT_EQ(f.size(), 1048604u);
  EXPECT_EQ(std::string(f.begin() + 28, f.begin() + 36), "WIQFLOB1");
  EXPECT_EQ(f[28 + 12], 0xFC);
  EXPECT_EQ(f[28 + 13], 0xFF);
  for (uint32_t i = 1; i < 16; ++i) EXPECT_EQ(f[28 + i * 65536 + 12], 0xFE) << i;
}

TEST_F(CardArchive, OpenForReadingNeverCreatesOrWrites) {
  CTestArchive a;
  a.SetFilename(path.c_str());
  EXPECT_EQ(a.Open(true), E_WIQ_FLASH_NO_FILE);
  a.Close();
  EXPECT_FALSE(Exists());

  // A card left by a sector change cut short: writing would repair it.
  CRawFlobImage raw(256, 4);
  raw.SetState(0, 0xFFF0), raw.SetState(1, 0xFFFE), raw.SetState(2, 0xFFFE);
  raw.Add(0, WiqGUID(0, 0, 0, 5), 1, {1, 2, 3});
  raw.Add(0, WiqGUID(0, 0, 0, 5), 1, {4, 5, 6});  // both live
  const std::vector<uint8_t> before = FileOf(256, 4, raw.m_Image);
  WriteFile(before);
  ASSERT_EQ(a.Open(true), S_WIQ_OK);
  ASSERT_EQ(a.ReadFlob(1, WiqGUID(0, 0, 0, 5)), S_WIQ_OK);
  uint8_t b[3];
  ASSERT_EQ(a.Read(b, 3), S_WIQ_OK);
  EXPECT_EQ(b[0], 4);
  a.FreeSerializationData();
  EXPECT_NE(a.Store()->WriteFlob(1, WiqGUID(0, 0, 0, 6), "x", 1), S_WIQ_OK);
  EXPECT_EQ(a.Close(), S_WIQ_OK);
  EXPECT_EQ(FileBytes(), before);

  // Opened for writing, the same card is repaired on the file.
  ASSERT_EQ(a.Open(false), S_WIQ_OK);
  EXPECT_EQ(a.Close(), S_WIQ_OK);
  EXPECT_NE(FileBytes(), before);
}

TEST_F(CardArchive, ANonCardFileIsNeitherOpenedNorReplaced) {
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'c', 'a', 'r', 'd', '\n'};
  WriteFile(text);
  CTestArchive a;
  a.SetFilename(path.c_str());
  EXPECT_EQ(a.Open(false), E_WIQ_FLASH_READ);
  a.Close();
  EXPECT_EQ(FileBytes(), text);
}

TEST_F(CardArchive, RecordsRoundTripThroughTheFile) {
  CTestArchive a;
  a.SetFilename(path.c_str());
  ASSERT_EQ(a.Open(false), S_WIQ_OK);
  const WiqGUID g(0xFFFF, 0xFFFE, 0, 1);
  ASSERT_EQ(a.Begin(g, 1), S_WIQ_OK);
  ASSERT_EQ(a.Write("waypoint", 8), S_WIQ_OK);
  ASSERT_EQ(a.End(g), S_WIQ_OK);
  ASSERT_EQ(a.Begin(WiqGUID(0, 0, 0, 2), 34), S_WIQ_OK);
  EXPECT_EQ(a.End(WiqGUID(0, 0, 0, 3)), E_WIQ_INVALIDARG);  // not stored
  std::vector<uint8_t> big(0xFFFF, 1);
  ASSERT_EQ(a.Begin(WiqGUID(0, 0, 0, 4), 34), S_WIQ_OK);
  ASSERT_EQ(a.Write(big.data(), 0xFFFF), S_WIQ_OK);
  EXPECT_EQ(a.Write("x", 1), E_WIQ_FLOB_BUFFER_TOO_SMALL);
  EXPECT_NE(a.End(WiqGUID(0, 0, 0, 4)), S_WIQ_OK);
  ASSERT_EQ(a.Close(), S_WIQ_OK);
  EXPECT_EQ(a.End(g), E_WIQ_FAIL);

  ASSERT_EQ(a.Open(true), S_WIQ_OK);
  ASSERT_EQ(a.ReadFlob(1, g), S_WIQ_OK);
  char out[9] = {0};
  ASSERT_EQ(a.Read(out, 8), S_WIQ_OK);
  EXPECT_STREQ(out, "waypoint");
  EXPECT_EQ(a.Read(out, 1), E_WIQ_FAIL);
  a.FreeSerializationData();
  EXPECT_EQ(a.ReadFlob(34, g), E_WIQ_FLOB_NOT_FOUND);  // it is a waypoint
  EXPECT_EQ(a.Read(out, 1), E_WIQ_FAIL);
  EXPECT_EQ(a.ReadFlob(1, WiqGUID(0, 0, 0, 2)), E_WIQ_FLOB_NOT_FOUND);
  EXPECT_EQ(a.ReadFlob(34, WiqGUID(0, 0, 0, 4)), E_WIQ_FLOB_NOT_FOUND);
  a.FreeSerializationData();
  EXPECT_EQ(a.Close(), S_WIQ_OK);
}

// A record begun and never ended blocks nothing: not after Close and Open,
// not on the same open archive. A Begin discards it, and so do Close and a
// ReadFlob (whose record would otherwise be stored under the open identity).
TEST_F(CardArchive, AnUnendedRecordIsDiscardedAndBlocksNothing) {
  const WiqGUID g1(0, 0, 0, 1), g2(0, 0, 0, 2), g3(0, 0, 0, 3), g4(0, 0, 0, 4), g5(0, 0, 0, 5);
  CTestArchive a;
  a.SetFilename(path.c_str());
  ASSERT_EQ(a.Open(false), S_WIQ_OK);
  ASSERT_EQ(a.Begin(g1, 1), S_WIQ_OK);
  ASSERT_EQ(a.Write("one", 3), S_WIQ_OK);
  ASSERT_EQ(a.Close(), S_WIQ_OK);
  EXPECT_EQ(a.End(g1), E_WIQ_FAIL);
  ASSERT_EQ(a.Open(false), S_WIQ_OK);
  ASSERT_EQ(a.Begin(g2, 1), S_WIQ_OK);
  ASSERT_EQ(a.Write("two", 3), S_WIQ_OK);
  EXPECT_EQ(a.End(g2), S_WIQ_OK);
  ASSERT_EQ(a.Begin(g3, 1), S_WIQ_OK);
  ASSERT_EQ(a.Write("three", 5), S_WIQ_OK);
  ASSERT_EQ(a.Begin(g4, 1), S_WIQ_OK);
  ASSERT_EQ(a.Write("four", 4), S_WIQ_OK);
  EXPECT_EQ(a.End(g4), S_WIQ_OK);
  EXPECT_EQ(a.End(g3), E_WIQ_FAIL);
  ASSERT_EQ(a.Begin(g5, 1), S_WIQ_OK);
  ASSERT_EQ(a.ReadFlob(1, g2), S_WIQ_OK);
  EXPECT_EQ(a.End(g5), E_WIQ_FAIL);
  a.FreeSerializationData();
  ASSERT_EQ(a.Close(), S_WIQ_OK);

  ASSERT_EQ(a.Open(true), S_WIQ_OK);
  struct {
    WiqGUID g;
    const char* pBody;
  } expect[] = {{g1, nullptr}, {g2, "two"}, {g3, nullptr}, {g4, "four"}, {g5, nullptr}};
  for (const auto& e : expect) {
    WIQRESULT r = a.ReadFlob(1, e.g);
    if (!e.pBody) {
      EXPECT_EQ(r, E_WIQ_FLOB_NOT_FOUND) << e.g.w3;
      continue;
    }
    ASSERT_EQ(r, S_WIQ_OK) << e.g.w3;
    char out[8] = {0};
    ASSERT_EQ(a.Read(out, (uint16_t)std::strlen(e.pBody)), S_WIQ_OK);
    EXPECT_STREQ(out, e.pBody);
    EXPECT_EQ(a.Read(out, 1), E_WIQ_FAIL);
  }
  a.FreeSerializationData();
  EXPECT_EQ(a.Close(), S_WIQ_OK);
}

TEST_F(CardArchive, ACardOfAnotherGeometryMountsWithIt) {
  {
    CFlashFileDriver d;
    ASSERT_EQ(d.Create(path.c_str(), 1024, 5), S_WIQ_OK);
    ASSERT_EQ(d.Close(), S_WIQ_OK);
  }
  CTestArchive a;
  a.SetFilename(path.c_str());
  ASSERT_EQ(a.Open(false), S_WIQ_OK);
  uint32_t cap = 0;
  a.Store()->GetCapacity(&cap);
  EXPECT_EQ(cap, 4u * (1024 - 14));
  ASSERT_EQ(a.Close(), S_WIQ_OK);
  EXPECT_EQ(FileBytes().size(), 28u + 5 * 1024);
}

}  // namespace
