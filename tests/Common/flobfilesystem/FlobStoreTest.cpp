// The store's on-flash layout and operations on a simulated NOR device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CFlobFilesystem.h"
#include "FlobInvariants.h"
#include "GUIDList.h"
#include "NorFlashSim.h"
#include "RawFlobImage.h"

namespace {

std::vector<uint8_t> Bytes(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = (uint8_t)(seed + i);
  return v;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& img, uint32_t off, uint32_t n) {
  return std::vector<uint8_t>(img.begin() + off, img.begin() + off + n);
}

// A small device: 256-byte sectors, records of 60 bytes (74 with header), at
// most three to a sector.
struct SmallStore : ::testing::Test {
  static constexpr uint32_t SIZE = 256;
  CNorFlashSim sim{SIZE, 4};
  CFlobFilesystem fs{&sim};
  void SetUp() override { ASSERT_EQ(fs.Mount(), S_WIQ_OK); }
  WIQRESULT Put(uint16_t id, uint32_t len = 60) {
    std::vector<uint8_t> d = Bytes(len, (uint8_t)id);
    return fs.WriteFlob(1, WiqGUID(0, 0, 0, id), d.data(), len);
  }
  uint16_t IdAt(uint32_t off) { return RawLE16(sim.m_Image, off + 8); }
  uint16_t State(uint32_t sector) { return RawSectorState(sim.m_Image, SIZE, sector); }
  void ExpectConsistent() { EXPECT_EQ(CheckFlobInvariants(sim.m_Image, SIZE, 4, fs), ""); }
};

TEST(FlobLayout, NewDeviceAndFirstRecordsHaveTheExactBytes) {
  CNorFlashSim sim(65536, 16);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  const std::vector<uint8_t> inUse = {'W', 'I', 'Q', 'F', 'L', 'O',  'B',
                                      '1', 1,   0,   1,   0,   0xFC, 0xFF};
  const std::vector<uint8_t> free = {'W', 'I', 'Q', 'F', 'L', 'O',  'B',
                                     '1', 1,   0,   1,   0,   0xFE, 0xFF};
  EXPECT_EQ(Slice(sim.m_Image, 0, 14), inUse);
  for (uint32_t i = 1; i < 16; ++i) EXPECT_EQ(Slice(sim.m_Image, i * 65536, 14), free) << i;

  std::vector<uint8_t> hundred = Bytes(100, 7);
  ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0x0102, 0x0304, 0x0506, 0x0708), hundred.data(), 100),
            S_WIQ_OK);
  const std::vector<uint8_t> header = {100, 0, 2, 1, 4, 3, 6, 5, 8, 7, 1, 0, 0x00, 0x40};
  EXPECT_EQ(Slice(sim.m_Image, 14, 14), header);
  EXPECT_EQ(Slice(sim.m_Image, 28, 100), hundred);
  EXPECT_EQ(fs.GetWriteOffset(), 128u);

  ASSERT_EQ(fs.WriteFlob(33, WiqGUID(0, 0, 0, 9), "abcde", 5), S_WIQ_OK);
  const std::vector<uint8_t> second = {5,  0, 0,    0,    0,   0,   0,   0,   9,   0,
                                       33, 0, 0x00, 0x40, 'a', 'b', 'c', 'd', 'e', 0xFF};
  EXPECT_EQ(Slice(sim.m_Image, 128, 20), second);  // the pad byte stays erased
  EXPECT_EQ(fs.GetWriteOffset(), 148u);
  EXPECT_EQ(RawLE16(sim.m_Image, 148), 0xFFFF);

  // Replacing the first record writes a new copy and clears the old one's
  // state bits, nothing else.
  ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0x0102, 0x0304, 0x0506, 0x0708), "xy", 2), S_WIQ_OK);
  EXPECT_EQ(RawLE16(sim.m_Image, 26), 0x0000);
  EXPECT_EQ(RawLE16(sim.m_Image, 24), 0x0001);
  EXPECT_EQ(RawLE16(sim.m_Image, 148 + 12), 0x4000);
  EXPECT_EQ(fs.GetRecordCount(), 2u);
  EXPECT_EQ(fs.GetLiveBytes(), 20u + 16u);
  EXPECT_EQ(sim.m_nViolations, 0u);
}

TEST(FlobLayout, GuidListIsAscendingAndByType) {
  CNorFlashSim sim(256, 4);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  for (uint16_t w3 : {3, 1, 2}) ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, w3), "a", 1), S_WIQ_OK);
  ASSERT_EQ(fs.WriteFlob(33, WiqGUID(0, 0, 0, 0), "b", 1), S_WIQ_OK);
  CGUIDList list;
  list.AddTail(WiqGUID(9, 9, 9, 9));
  ASSERT_EQ(fs.GetGuidList(1, &list), S_WIQ_OK);
  ASSERT_EQ(list.GetCount(), 3u);
  WiqGUID g;
  uint16_t expect = 1;
  for (WIQRESULT r = list.GetFirst(&g); r == S_WIQ_OK; r = list.GetNext(&g))
    EXPECT_EQ(g, WiqGUID(0, 0, 0, expect++));
  EXPECT_EQ(fs.GetGuidList(1, nullptr), E_WIQ_INVALIDARG);
}

TEST(FlobLayout, SizeQueriesCountHeadersAndPads) {
  CNorFlashSim sim(65536, 16);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 1), "abcde", 5), S_WIQ_OK);
  uint32_t n = 0;
  EXPECT_EQ(fs.GetBytesOfType(1, &n), S_WIQ_OK);
  EXPECT_EQ(n, 19u);
  EXPECT_EQ(fs.GetLiveBytes(), 20u);
  EXPECT_EQ(fs.GetCapacity(&n), S_WIQ_OK);
  EXPECT_EQ(n, 982830u);
  EXPECT_EQ(fs.GetBytesUsed(&n), S_WIQ_OK);
  EXPECT_EQ(n, 20u);
}

TEST(FlobLayout, RefusedRecordsWriteNothing) {
  CNorFlashSim sim(65536, 4);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  std::vector<uint8_t> big(70000, 1);
  struct CASE_T {
    uint32_t nType;
    const void* pData;
    uint32_t nLength;
  } cases[] = {
      {0x40000001u, "a", 1},                    // a state bit in the type
      {0x80000001u, "a", 1},                    // the other one
      {1, big.data(), 65503},                   // one byte past the largest record
      {1, big.data(), 70000}, {1, nullptr, 4},  // no data
  };
  const uint64_t nOps = sim.Operations();
  for (const CASE_T& c : cases)
    EXPECT_EQ(fs.WriteFlob(c.nType, WiqGUID(0, 0, 0, 1), c.pData, c.nLength), E_WIQ_INVALIDARG);
  EXPECT_EQ(sim.Operations(), nOps);
  EXPECT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 1), big.data(), 65502), S_WIQ_OK);
  std::vector<uint8_t> back(65502);
  uint32_t type = 0;
  EXPECT_EQ(fs.ReadFlob(&type, WiqGUID(0, 0, 0, 1), back.data(), 65502), S_WIQ_OK);
  EXPECT_EQ(back, std::vector<uint8_t>(big.begin(), big.begin() + 65502));
}

TEST_F(SmallStore, ReadsAndDeletesOfUnknownRecordsFail) {
  ASSERT_EQ(Put(1, 10), S_WIQ_OK);
  uint8_t buf[10];
  uint32_t type = 0, len = 0;
  EXPECT_EQ(fs.ReadFlob(&type, WiqGUID(0, 0, 0, 2), buf, 10), E_WIQ_FLOB_NOT_FOUND);
  EXPECT_EQ(fs.ReadFlob(&type, WiqGUID(0, 0, 0, 1), buf, 9), E_WIQ_FLOB_BUFFER_TOO_SMALL);
  EXPECT_EQ(fs.GetFlobLength(WiqGUID(0, 0, 0, 2), &len), E_WIQ_FLOB_NOT_FOUND);
  EXPECT_EQ(fs.GetFlobType(WiqGUID(0, 0, 0, 2), &type), E_WIQ_INVALIDARG);
  EXPECT_EQ(fs.DeleteFlob(WiqGUID(0, 0, 0, 2)), E_WIQ_FLOB_NOT_FOUND);
  EXPECT_EQ(fs.GetFlobType(WiqGUID(0, 0, 0, 1), &type), S_WIQ_OK);
  EXPECT_EQ(type, 1u);
}

TEST_F(SmallStore, AFullSectorHandsOverToTheNextInRingOrder) {
  for (uint16_t id = 1; id <= 3; ++id) ASSERT_EQ(Put(id), S_WIQ_OK);
  ASSERT_EQ(Put(4), S_WIQ_OK);
  EXPECT_EQ(State(0), FLOB_SECTOR_FULL);
  EXPECT_EQ(State(1), FLOB_SECTOR_IN_USE);
  EXPECT_EQ(IdAt(SIZE + 14), 4);
  ExpectConsistent();
}

TEST_F(SmallStore, CompactionCopiesTheOldestSectorInIdentityOrder) {
  // Sector 0: 1, 2, 3 (deleted later); sector 1: 30, 20, 10; sector 2: 4, 5, 6.
  for (uint16_t id : {1, 2, 3, 30, 20, 10, 4, 5, 6}) ASSERT_EQ(Put(id), S_WIQ_OK);
  for (uint16_t id : {1, 2, 3}) ASSERT_EQ(fs.DeleteFlob(WiqGUID(0, 0, 0, id)), S_WIQ_OK);
  // Only sector 3 is free: the next sector change compacts sector 0, which
  // holds nothing live, and the record goes to sector 3.
  for (uint16_t id : {7, 8, 9}) ASSERT_EQ(Put(id), S_WIQ_OK);
  EXPECT_EQ(fs.GetCurrentSector(), 3u);
  EXPECT_EQ(State(0), FLOB_SECTOR_FREE);
  ASSERT_EQ(fs.DeleteFlob(WiqGUID(0, 0, 0, 20)), S_WIQ_OK);

  // Current sector 3 is full and only 0 is free: 3 is closed, 0 takes the
  // live records of 1 in ascending identity order, 1 is formatted, and the
  // new record follows the copies.
  ASSERT_EQ(Put(11), S_WIQ_OK);
  EXPECT_EQ(State(3), FLOB_SECTOR_FULL);
  EXPECT_EQ(State(0), FLOB_SECTOR_IN_USE);
  EXPECT_EQ(State(1), FLOB_SECTOR_FREE);
  EXPECT_EQ(IdAt(14), 10);
  EXPECT_EQ(IdAt(14 + 74), 30);
  EXPECT_EQ(IdAt(14 + 148), 11);
  ExpectConsistent();
  std::vector<uint8_t> buf(60);
  uint32_t type;
  for (uint16_t id : {4, 5, 6, 7, 8, 9, 10, 11, 30}) {
    ASSERT_EQ(fs.ReadFlob(&type, WiqGUID(0, 0, 0, id), buf.data(), 60), S_WIQ_OK) << id;
    EXPECT_EQ(buf, Bytes(60, (uint8_t)id));
  }
  EXPECT_EQ(sim.m_nViolations, 0u);
}

TEST_F(SmallStore, FullStoreRefusesBeforeWritingAndAFragmentedOneStops) {
  // Capacity 3 x 242 = 726 bytes. Nine live records of 74 bytes leave 60.
  for (uint16_t id = 1; id <= 9; ++id) ASSERT_EQ(Put(id), S_WIQ_OK);
  std::vector<uint8_t> before = sim.m_Image;
  EXPECT_EQ(Put(20, 47), E_WIQ_FLOB_FULL);  // 666 + 61 one byte over
  EXPECT_EQ(sim.m_Image, before);
  // 46 bytes pass the capacity check, but every sector is packed with live
  // records: the compactions go round the ring and the write gives up.
  EXPECT_EQ(Put(20, 46), E_WIQ_FLOB_FULL);
  ExpectConsistent();
  EXPECT_EQ(fs.GetRecordCount(), 9u);
  ASSERT_EQ(fs.DeleteFlob(WiqGUID(0, 0, 0, 5)), S_WIQ_OK);
  EXPECT_EQ(Put(20, 46), S_WIQ_OK);
  ExpectConsistent();
}

TEST(SmallStoreFaults, AFailedWriteKeepsItsSpaceOnlyOnceItsLengthIsOnFlash) {
  // A 10-byte record takes 12 word writes: 5 header words, 5 data words and
  // the two type words, the high one last.
  struct CASE_T {
    uint64_t nCut;
    bool bKeepsSpace;
    const char* what;
  } cases[] = {
      {1, false, "nothing reached flash"},
      {3, true, "length and w0 reached flash"},
      {12, true, "all but the high type word reached flash"},
  };
  for (const CASE_T& c : cases) {
    CNorFlashSim sim(256, 4);
    CFlobFilesystem fs(&sim);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK);
    ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 1), Bytes(10, 1).data(), 10), S_WIQ_OK);
    const uint32_t at = fs.GetWriteOffset();
    sim.CutPowerAt(c.nCut);
    EXPECT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 2), Bytes(10, 2).data(), 10), E_WIQ_FLASH_WRITE)
        << c.what;
    EXPECT_EQ(fs.DeleteFlob(WiqGUID(0, 0, 0, 1)), E_WIQ_FLASH_WRITE) << c.what;
    sim.RestorePower();
    uint32_t len = 0;
    EXPECT_EQ(fs.GetFlobLength(WiqGUID(0, 0, 0, 1), &len), S_WIQ_OK) << c.what;  // still there
    ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 3), Bytes(10, 3).data(), 10), S_WIQ_OK) << c.what;
    EXPECT_EQ(RawLE16(sim.m_Image, (c.bKeepsSpace ? at + 24 : at) + 8), 3) << c.what;
    EXPECT_EQ(sim.m_nViolations, 0u) << c.what;

    CFlobFilesystem again(&sim);
    ASSERT_EQ(again.Mount(), S_WIQ_OK) << c.what;
    EXPECT_EQ(again.GetRecordCount(), 2u) << c.what;
    EXPECT_EQ(again.GetFlobLength(WiqGUID(0, 0, 0, 2), &len), E_WIQ_FLOB_NOT_FOUND) << c.what;
    EXPECT_EQ(again.GetFlobLength(WiqGUID(0, 0, 0, 3), &len), S_WIQ_OK) << c.what;
  }
}

// First data byte of the record of identity n on a store, or -1.
int FirstByte(CFlobFilesystem& fs, uint16_t n) {
  uint8_t buf[256];
  uint32_t type = 0;
  return fs.ReadFlob(&type, WiqGUID(0, 0, 0, n), buf, sizeof buf) == S_WIQ_OK ? buf[0] : -1;
}

TEST(SmallStoreFaults, AnOldCopyWhoseDeleteMarkFailedNeverComesBack) {
  // An old copy stays live because its delete mark fails: in a replacement
  // (old copy of identity 1 holds 0xA1, the new one 0xB2), at the mount that
  // meets both copies (the same), or in a compaction whose format of the
  // source then fails too (identity 3, both copies 3). Then come the
  // operations of the case.
  enum ORIGIN_E { REPLACEMENT, MOUNT, COMPACTION };
  enum THEN_E { DELETE, DELETE_OLD_MARK_FAILS, DELETE_NEW_MARK_FAILS, REPLACE_AND_DELETE };
  struct CASE_T {
    ORIGIN_E eOrigin;
    THEN_E eThen;
    WIQRESULT nDelete;  // what the delete returns
    int nAfter;  // what the identity reads afterwards and after a remount (0xB2: the new copy)
  } cases[] = {
      {REPLACEMENT, DELETE, S_WIQ_OK, -1},
      {REPLACEMENT, DELETE_OLD_MARK_FAILS, E_WIQ_FLASH_WRITE, 0xB2},
      {REPLACEMENT, DELETE_NEW_MARK_FAILS, E_WIQ_FLASH_WRITE, 0xB2},
      {REPLACEMENT, REPLACE_AND_DELETE, S_WIQ_OK, -1},
      {MOUNT, DELETE, S_WIQ_OK, -1},
      {MOUNT, DELETE_OLD_MARK_FAILS, E_WIQ_FLASH_WRITE, 0xB2},
      {MOUNT, REPLACE_AND_DELETE, S_WIQ_OK, -1},
      {COMPACTION, DELETE, S_WIQ_OK, -1},
      {COMPACTION, DELETE_OLD_MARK_FAILS, E_WIQ_FLASH_WRITE, 0xB2},
      {COMPACTION, DELETE_NEW_MARK_FAILS, E_WIQ_FLASH_WRITE, 0xB2},
      {COMPACTION, REPLACE_AND_DELETE, S_WIQ_OK, -1},
  };
  for (const CASE_T& c : cases) {
    const std::string what = std::to_string(c.eOrigin) + "/" + std::to_string(c.eThen);
    CNorFlashSim sim(256, 4);
    CFlobFilesystem fs(&sim);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK);
    const std::vector<uint8_t> oldData(10, 0xA1), newData(10, 0xB2);
    uint16_t id = 1;
    uint32_t oldAt = 14;
    int nNew = 0xB2;
    if (c.eOrigin == COMPACTION) {
      // Sectors 0-2 hold records 1-9 of 74 bytes; 1 and 2 are deleted.
      // Record 10 makes sector 3 current and compacts sector 0: the copy of
      // 3 gets through (after the two state words, 37 words), the mark of
      // its original does not, nor does the format of sector 0.
      id = 3, oldAt = 14 + 2 * 74, nNew = 3;
      auto put = [&](uint16_t n) {
        return fs.WriteFlob(1, WiqGUID(0, 0, 0, n), Bytes(60, (uint8_t)n).data(), 60);
      };
      for (uint16_t n = 1; n <= 9; ++n) ASSERT_EQ(put(n), S_WIQ_OK);
      for (uint16_t n : {1, 2}) ASSERT_EQ(fs.DeleteFlob(WiqGUID(0, 0, 0, n)), S_WIQ_OK);
      sim.CutPowerAt(40);
      ASSERT_NE(put(10), S_WIQ_OK);
      sim.RestorePower();
      ASSERT_EQ(RawSectorState(sim.m_Image, 256, 0), FLOB_SECTOR_FULL) << what;
    } else if (c.eOrigin == REPLACEMENT) {
      ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 1), oldData.data(), 10), S_WIQ_OK);
      sim.CutPowerAt(13);  // the twelve words of the new copy get through, the mark does not
      ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 1), newData.data(), 10), S_WIQ_OK) << what;
      sim.RestorePower();
    } else {
      // Both copies live on flash, as a replacement cut before its mark
      // leaves them; the mount's own mark of the old one fails.
      ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 1), oldData.data(), 10), S_WIQ_OK);
      ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 2), newData.data(), 10), S_WIQ_OK);
      CRawFlobImage::Put16(&sim.m_Image[oldAt + 24 + 8], 1);  // identity 2 becomes 1
      sim.CutPowerAt(1);
      ASSERT_EQ(fs.Mount(), S_WIQ_OK) << what;
      sim.RestorePower();
    }
    ASSERT_EQ(RawLE16(sim.m_Image, oldAt + 12), 0x4000) << what << ": the old copy is still live";
    ASSERT_EQ(FirstByte(fs, id), nNew) << what;
    const int nAfter = c.nAfter == 0xB2 ? nNew : c.nAfter;

    WIQRESULT r = S_WIQ_OK;
    switch (c.eThen) {
      case DELETE:
        r = fs.DeleteFlob(WiqGUID(0, 0, 0, id));
        break;
      case DELETE_OLD_MARK_FAILS:
        sim.CutPowerAt(1);
        r = fs.DeleteFlob(WiqGUID(0, 0, 0, id));
        sim.RestorePower();
        break;
      case DELETE_NEW_MARK_FAILS:
        sim.CutPowerAt(2);
        r = fs.DeleteFlob(WiqGUID(0, 0, 0, id));
        sim.RestorePower();
        break;
      case REPLACE_AND_DELETE:
        ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, id), "\xC3", 1), S_WIQ_OK) << what;
        EXPECT_NE(RawLE16(sim.m_Image, oldAt + 12) >> 14, 1)
            << what << ": the replacement leaves the old copy live";
        r = fs.DeleteFlob(WiqGUID(0, 0, 0, id));
        break;
    }
    EXPECT_EQ(r, c.nDelete) << what;
    EXPECT_EQ(FirstByte(fs, id), nAfter) << what;
    CFlobFilesystem again(&sim);
    ASSERT_EQ(again.Mount(), S_WIQ_OK) << what;
    EXPECT_EQ(FirstByte(again, id), nAfter) << what << ", after a remount";
    // A later delete finishes what the failed one left.
    if (nAfter != -1) {
      EXPECT_EQ(fs.DeleteFlob(WiqGUID(0, 0, 0, id)), S_WIQ_OK) << what;
      CFlobFilesystem third(&sim);
      ASSERT_EQ(third.Mount(), S_WIQ_OK) << what;
      EXPECT_EQ(FirstByte(third, id), -1) << what << ", deleted again";
    }
    EXPECT_EQ(sim.m_nViolations, 0u) << what;
  }
}

// A record write that reports failure may still have reached flash, whole
// or with only some bits of its last word programmed: the copy counts as
// possibly live, and the next delete or replacement of its identity marks
// it, so that it never comes back at the next mount.
TEST(SmallStoreFaults, ACopyWhoseWriteOutcomeIsUnknownIsMarkedWithTheNextChange) {
  struct CASE_T {
    const char* what;
    uint16_t nMask;  // bits of the record's last word that were programmed
    bool bReplace;   // then replaced, else deleted
  } cases[] = {
      {"programmed whole, then deleted", 0xFFFF, false},
      {"only the state bit programmed, then deleted", 0x8000, false},
      {"programmed whole, then replaced", 0xFFFF, true},
      {"only the state bit programmed, then replaced", 0x8000, true},
  };
  for (const CASE_T& c : cases) {
    CNorFlashSim sim(256, 6);
    CFlobFilesystem fs(&sim);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK) << c.what;
    const WiqGUID g(0, 0, 0, 1);
    ASSERT_EQ(fs.WriteFlob(1, g, "\xA1old", 4), S_WIQ_OK) << c.what;
    // Five header words, two data words, then the two type words: the
    // ninth operation is the high type word, the record's last.
    sim.FailAfterProgrammingAt(9, c.nMask);
    EXPECT_NE(fs.WriteFlob(1, g, "\xB2new", 4), S_WIQ_OK) << c.what;
    EXPECT_EQ(FirstByte(fs, 1), 0xA1) << c.what;
    if (c.bReplace) {
      ASSERT_EQ(fs.WriteFlob(1, g, "\xC3now", 4), S_WIQ_OK) << c.what;
    } else {
      ASSERT_EQ(fs.DeleteFlob(g), S_WIQ_OK) << c.what;
    }
    CNorFlashSim copy(256, 6, sim.m_Image);
    CFlobFilesystem again(&copy, true);
    ASSERT_EQ(again.Mount(), S_WIQ_OK) << c.what;
    EXPECT_EQ(FirstByte(again, 1), c.bReplace ? 0xC3 : -1) << c.what;
    EXPECT_EQ(again.GetRecordCount(), c.bReplace ? 1u : 0u) << c.what;
    EXPECT_EQ(sim.m_nViolations, 0u) << c.what;
  }
}

// A first copy of an identity whose write reported failure may have reached
// flash although the store has no other copy of it: deleting that identity
// marks it, so that it does not appear at the next mount; the same holds for
// the non-persistent records that DeleteNonPersistentFlobs removes.
TEST(SmallStoreFaults, AnUnknownFirstCopyIsMarkedByTheDeleteOfItsIdentity) {
  for (bool bNonPersistent : {false, true}) {
    SCOPED_TRACE(bNonPersistent ? "DeleteNonPersistentFlobs" : "DeleteFlob");
    CNorFlashSim sim(256, 6);
    CFlobFilesystem fs(&sim);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK);
    const WiqGUID g(0, 0, 0, 1);
    const uint32_t nType = bNonPersistent ? 5 : 1;
    // The ninth operation is the high type word, the record's last.
    sim.FailAfterProgrammingAt(9);
    EXPECT_NE(fs.WriteFlob(nType, g, "\xB2new", 4), S_WIQ_OK);
    EXPECT_EQ(FirstByte(fs, 1), -1);
    if (bNonPersistent)
      EXPECT_EQ(fs.DeleteNonPersistentFlobs(), S_WIQ_OK);
    else
      fs.DeleteFlob(g);  // not indexed: what matters is what stays on flash
    CNorFlashSim copy(256, 6, sim.m_Image);
    CFlobFilesystem again(&copy, true);
    ASSERT_EQ(again.Mount(), S_WIQ_OK);
    EXPECT_EQ(FirstByte(again, 1), -1);
    EXPECT_EQ(again.GetRecordCount(), 0u);
    EXPECT_EQ(sim.m_nViolations, 0u);
  }
}

TEST(SmallStoreFaults, ACompactionThatFailedPartWayIsFinishedBeforeTheStoreFillsUp) {
  // Sectors 0, 1 and 2 hold records 1-3, 4-6 and 7-9 (74 bytes each, three
  // to a sector); 1 and 2 are deleted. Record 10 closes sector 2, opens 3 and
  // must compact sector 0 into it; the first word of the copy of 3 fails. The
  // store is then one sector in use, the next full, none free. Then record 3,
  // never copied, may be deleted too, so that the compaction has nothing left
  // to copy into the place its failed copy had.
  enum THEN_E { KEEP_WRITING, DELETE_UNCOPIED_AND_KEEP_WRITING, UNMOUNT_AND_REMOUNT };
  for (THEN_E eThen : {KEEP_WRITING, DELETE_UNCOPIED_AND_KEEP_WRITING, UNMOUNT_AND_REMOUNT}) {
    const std::string what = std::to_string(eThen);
    CNorFlashSim sim(256, 4);
    auto fs = std::make_unique<CFlobFilesystem>(&sim);
    ASSERT_EQ(fs->Mount(), S_WIQ_OK);
    auto put = [&](uint16_t id) {
      return fs->WriteFlob(1, WiqGUID(0, 0, 0, id), Bytes(60, (uint8_t)id).data(), 60);
    };
    for (uint16_t id = 1; id <= 9; ++id) ASSERT_EQ(put(id), S_WIQ_OK);
    for (uint16_t id : {1, 2}) ASSERT_EQ(fs->DeleteFlob(WiqGUID(0, 0, 0, id)), S_WIQ_OK);
    sim.CutPowerAt(3);  // sector 2 full, sector 3 in use, then the copy
    ASSERT_EQ(put(10), E_WIQ_FLASH_WRITE) << what;
    sim.RestorePower();
    ASSERT_EQ(RawSectorState(sim.m_Image, 256, 3), FLOB_SECTOR_IN_USE) << what;
    ASSERT_EQ(RawSectorState(sim.m_Image, 256, 0), FLOB_SECTOR_FULL) << what;
    for (uint16_t id = 4; id <= 9; ++id)
      ASSERT_EQ(fs->DeleteFlob(WiqGUID(0, 0, 0, id)), S_WIQ_OK) << what;
    const bool bKeeps3 = eThen != DELETE_UNCOPIED_AND_KEEP_WRITING;
    if (!bKeeps3) {
      ASSERT_EQ(fs->DeleteFlob(WiqGUID(0, 0, 0, 3)), S_WIQ_OK) << what;
    }

    if (eThen == UNMOUNT_AND_REMOUNT) {
      // The card is handed over with a free sector after the current one,
      // as a device reading the format expects.
      ASSERT_EQ(fs->Unmount(), S_WIQ_OK) << what;
      EXPECT_EQ(RawSectorState(sim.m_Image, 256, 3), FLOB_SECTOR_IN_USE) << what;
      EXPECT_EQ(RawSectorState(sim.m_Image, 256, 0), FLOB_SECTOR_FREE) << what;
      fs = std::make_unique<CFlobFilesystem>(&sim);
      ASSERT_EQ(fs->Mount(), S_WIQ_OK) << what;
    }
    // Nearly all of the store is free: it must go on taking records, and a
    // restart at any point finds every one of them.
    for (int i = 0; i < 40; ++i) {
      const uint16_t id = (uint16_t)(100 + i % 3);
      ASSERT_EQ(put(id), S_WIQ_OK) << what << ", write " << i;
      CNorFlashSim copy(256, 4, sim.m_Image);
      CFlobFilesystem remounted(&copy);
      ASSERT_EQ(remounted.Mount(), S_WIQ_OK) << what << ", write " << i;
      ASSERT_EQ(FirstByte(remounted, id), id) << what << ", remounted after write " << i;
    }
    CFlobFilesystem again(&sim);
    ASSERT_EQ(again.Mount(), S_WIQ_OK) << what;
    for (uint16_t id : {100, 101, 102})
      EXPECT_EQ(FirstByte(again, id), (uint8_t)id) << what << ", " << id;
    EXPECT_EQ(FirstByte(again, 3), bKeeps3 ? 3 : -1) << what;
    EXPECT_EQ(again.GetRecordCount(), bKeeps3 ? 4u : 3u) << what;
    EXPECT_EQ(CheckFlobInvariants(sim.m_Image, 256, 4, again), "") << what;
    EXPECT_EQ(sim.m_nViolations, 0u) << what;
  }
}

TEST(FlobLayout, DeleteNonPersistentKeepsOnlyPersistentTypes) {
  CNorFlashSim sim(256, 4);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 1), "a", 1), S_WIQ_OK);
  ASSERT_EQ(fs.WriteFlob(4, WiqGUID(0, 0, 0, 2), "b", 1), S_WIQ_OK);
  ASSERT_EQ(fs.WriteFlob(33, WiqGUID(0, 0, 0, 3), "c", 1), S_WIQ_OK);
  ASSERT_EQ(fs.DeleteNonPersistentFlobs(), S_WIQ_OK);
  uint32_t len;
  EXPECT_EQ(fs.GetFlobLength(WiqGUID(0, 0, 0, 1), &len), S_WIQ_OK);
  EXPECT_EQ(fs.GetFlobLength(WiqGUID(0, 0, 0, 2), &len), E_WIQ_FLOB_NOT_FOUND);
  EXPECT_EQ(fs.GetFlobLength(WiqGUID(0, 0, 0, 3), &len), E_WIQ_FLOB_NOT_FOUND);
  CFlobFilesystem again(&sim);
  ASSERT_EQ(again.Mount(), S_WIQ_OK);
  EXPECT_EQ(again.GetRecordCount(), 1u);
}

TEST(FlobLayout, WipeEmptiesTheNextMountAndRefusesWritesUntilThen) {
  CNorFlashSim sim(256, 4);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  ASSERT_EQ(fs.WriteFlob(1, WiqGUID(0, 0, 0, 1), "a", 1), S_WIQ_OK);
  ASSERT_EQ(fs.Wipe(), S_WIQ_OK);
  EXPECT_NE(fs.WriteFlob(1, WiqGUID(0, 0, 0, 2), "a", 1), S_WIQ_OK);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  EXPECT_EQ(fs.GetRecordCount(), 0u);
  EXPECT_EQ(sim.m_nViolations, 0u);
}

}  // namespace
