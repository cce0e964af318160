// Mounting images built by hand: the sector states and record states that
// interrupted work and damage leave behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CFlobFilesystem.h"
#include "FlobInvariants.h"
#include "NorFlashSim.h"
#include "RawFlobImage.h"

namespace {

constexpr uint32_t S = 256;
constexpr uint16_t FU = FLOB_SECTOR_FULL, IU = FLOB_SECTOR_IN_USE, FR = FLOB_SECTOR_FREE;

WiqGUID G(uint16_t n) { return WiqGUID(0, 0, 0, n); }
std::vector<uint8_t> D(uint8_t v, uint32_t n = 20) { return std::vector<uint8_t>(n, v); }

// The data byte of the record of n, or -1 when it is not readable.
int ReadByte(CFlobFilesystem& fs, uint16_t n) {
  uint8_t buf[256];
  uint32_t type = 0;
  if (fs.ReadFlob(&type, G(n), buf, sizeof buf) != S_WIQ_OK) return -1;
  return buf[0];
}

TEST(FlobMount, LoadsFullSectorsAndTheCurrentOneAndAppendsAfterIt) {
  CRawFlobImage raw(S, 6);
  raw.SetState(0, FU), raw.SetState(1, FU), raw.SetState(2, IU);
  for (uint32_t i = 3; i < 6; ++i) raw.SetState(i, FR);
  raw.Add(0, G(1), 1, D(1));
  raw.Add(1, G(2), 1, D(2));
  uint32_t last = raw.Add(2, G(3), 1, D(3));
  CNorFlashSim sim(S, 6, raw.m_Image);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  EXPECT_EQ(fs.GetCurrentSector(), 2u);
  EXPECT_EQ(fs.GetWriteOffset(), last + 34);
  for (uint16_t n = 1; n <= 3; ++n) EXPECT_EQ(ReadByte(fs, n), n);
  EXPECT_EQ(sim.Operations(), 0u);  // nothing to repair, nothing written
}

// Two live copies of one identity, as an interrupted replacement or copy
// leaves them: the copy written later in ring order wins and the other is
// marked deleted.
TEST(FlobMount, OfTwoLiveCopiesTheNewerInRingOrderWins) {
  struct CASE_T {
    const char* what;
    uint32_t nCurrent;
    uint32_t nOlderSector, nNewerSector;
  } cases[] = {
      {"older full, newer current", 2, 5, 2},
      {"both full, newer at a lower index", 2, 4, 1},
      {"both full, newer at a higher index", 4, 0, 3},
      {"both in the current sector", 2, 2, 2},
  };
  for (const CASE_T& c : cases) {
    CRawFlobImage raw(S, 6);
    // Full sectors run from the one after the free ones round to the current.
    for (uint32_t i = 0; i < 6; ++i) raw.SetState(i, FU);
    raw.SetState(c.nCurrent, IU);
    raw.SetState((c.nCurrent + 1) % 6, FR);
    uint32_t older = raw.Add(c.nOlderSector, G(7), 1, D(0xA0));
    raw.Add(c.nNewerSector, G(7), 1, D(0xB0));
    raw.Add(c.nOlderSector == 0 ? 1 : 0, G(8), 1, D(8));
    CNorFlashSim sim(S, 6, raw.m_Image);
    CFlobFilesystem fs(&sim);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK) << c.what;
    EXPECT_EQ(ReadByte(fs, 7), 0xB0) << c.what;
    EXPECT_EQ(ReadByte(fs, 8), 8) << c.what;
    EXPECT_EQ(RawLE16(sim.m_Image, older + 12), 0x0000) << c.what;
    EXPECT_EQ(CheckFlobInvariants(sim.m_Image, S, 6, fs), "") << c.what;
  }
}

TEST(FlobMount, UnfinishedAndDeletedRecordsAreSteppedOver) {
  CRawFlobImage raw(S, 4);
  raw.SetState(0, IU), raw.SetState(1, FR), raw.SetState(2, FR), raw.SetState(3, FR);
  raw.Add(0, G(1), 1, D(1), 3);  // never completed
  raw.Add(0, G(2), 1, D(2), 0);  // deleted
  raw.Add(0, G(3), 1, D(3, 5));
  CNorFlashSim sim(S, 4, raw.m_Image);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  EXPECT_EQ(ReadByte(fs, 1), -1);
  EXPECT_EQ(ReadByte(fs, 2), -1);
  EXPECT_EQ(ReadByte(fs, 3), 3);
  EXPECT_EQ(fs.GetRecordCount(), 1u);
}

// Sector states that a cut leaves between two state writes.
TEST(FlobMount, InterruptedSectorChangesAreCompleted) {
  struct CASE_T {
    const char* what;
    std::vector<uint16_t> states;
    uint32_t nCurrent;  // expected after the mount
    bool bCompacts;
  } cases[] = {
      {"closed, next not yet in use", {FU, FU, FR, FR, FR}, 2, false},
      {"free run wraps round the end", {FR, FU, FU, FR, FR}, 3, false},
      {"compaction cut after closing the current sector", {FU, FU, FR, FU, FU}, 2, true},
      {"compaction cut while the source was erased", {FU, IU, 0xFFFF, FU, FU}, 1, false},
      {"new device", {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0, false},
  };
  for (const CASE_T& c : cases) {
    CRawFlobImage raw(S, 5);
    uint16_t n = 1;
    for (uint32_t i = 0; i < 5; ++i) {
      if (c.states[i] == 0xFFFF) continue;
      raw.SetState(i, c.states[i]);
      if (c.states[i] == FU) raw.Add(i, G(n), 1, D((uint8_t)n)), ++n;
    }
    CNorFlashSim sim(S, 5, raw.m_Image);
    CFlobFilesystem fs(&sim);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK) << c.what;
    EXPECT_EQ(fs.GetCurrentSector(), c.nCurrent) << c.what;
    EXPECT_EQ(fs.GetCompactionCount() > 0, c.bCompacts) << c.what;
    for (uint16_t k = 1; k < n; ++k) EXPECT_EQ(ReadByte(fs, k), k) << c.what;
    EXPECT_EQ(CheckFlobInvariants(sim.m_Image, S, 5, fs), "") << c.what;
    EXPECT_EQ(sim.m_nViolations, 0u) << c.what;
    // A second mount finds nothing left to do.
    std::vector<uint8_t> after = sim.m_Image;
    CFlobFilesystem again(&sim);
    ASSERT_EQ(again.Mount(), S_WIQ_OK) << c.what;
    EXPECT_EQ(sim.m_Image, after) << c.what;
  }
}

TEST(FlobMount, ACompactionCutWhileCopyingIsFinishedWithoutLoss) {
  // Sector 1 was being compacted into sector 0: record 2 is copied and its
  // original marked, record 3 was being copied (cut after its data), record
  // 4 was not reached. No sector is free.
  CRawFlobImage raw(S, 4);
  raw.SetState(0, IU), raw.SetState(1, FU), raw.SetState(2, FU), raw.SetState(3, FU);
  raw.Add(1, G(2), 1, D(2, 60), 0);
  raw.Add(1, G(3), 1, D(3, 60));
  raw.Add(1, G(4), 1, D(4, 60));
  raw.Add(2, G(5), 1, D(5, 60));
  raw.Add(3, G(6), 1, D(6, 60));
  raw.Add(0, G(2), 1, D(2, 60));
  uint32_t cut = raw.Add(0, G(3), 1, D(3, 60), 3);
  CNorFlashSim sim(S, 4, raw.m_Image);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  for (uint16_t k = 2; k <= 6; ++k) EXPECT_EQ(ReadByte(fs, k), k);
  EXPECT_EQ(RawSectorState(sim.m_Image, S, 1), FR);
  // The copy that was cut off is finished where it stood.
  EXPECT_EQ(RawLE16(sim.m_Image, cut + 12), 0x4000);
  EXPECT_EQ(CheckFlobInvariants(sim.m_Image, S, 4, fs), "");
  EXPECT_EQ(sim.m_nViolations, 0u);
}

TEST(FlobMount, AnUnfinishedRecordIsCompletedInPlaceOnlyWhenItIsTheCopyUnderWay) {
  // Sector 1 is being compacted into sector 0, which ends with a record that
  // never completed, of the same length as record 3, the next to be copied.
  // Only when what stands there can still become record 3 is it finished in
  // place; otherwise it is stepped over and the copy goes behind it.
  struct CASE_T {
    const char* what;
    uint16_t nOpenId;   // identity in the unfinished header
    uint8_t nOpenByte;  // its data
    bool bInPlace;
  } cases[] = {
      {"the copy of 3 cut after its data", 3, 3, true},
      {"another identity", 0x0100, 3, false},
      {"data with bits already cleared", 3, 0x00, false},
  };
  for (const CASE_T& c : cases) {
    CRawFlobImage raw(S, 4);
    raw.SetState(0, IU), raw.SetState(1, FU), raw.SetState(2, FU), raw.SetState(3, FU);
    raw.Add(1, G(3), 1, D(3, 60));
    raw.Add(2, G(5), 1, D(5, 60));
    raw.Add(3, G(6), 1, D(6, 60));
    uint32_t open = raw.Add(0, G(c.nOpenId), 1, D(c.nOpenByte, 60), 3);
    CNorFlashSim sim(S, 4, raw.m_Image);
    CFlobFilesystem fs(&sim);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK) << c.what;
    EXPECT_EQ(sim.m_nViolations, 0u) << c.what;
    for (uint16_t k : {3, 5, 6}) EXPECT_EQ(ReadByte(fs, k), k) << c.what;
    EXPECT_EQ(RawLE16(sim.m_Image, open + 12), c.bInPlace ? 0x4000 : 0xFFFF) << c.what;
    EXPECT_EQ(RawSectorState(sim.m_Image, S, 1), FR) << c.what;
    EXPECT_EQ(CheckFlobInvariants(sim.m_Image, S, 4, fs), "") << c.what;
    CFlobFilesystem again(&sim);
    ASSERT_EQ(again.Mount(), S_WIQ_OK) << c.what;
    for (uint16_t k : {3, 5, 6}) EXPECT_EQ(ReadByte(again, k), k) << c.what << ", remounted";
  }
}

TEST(FlobMount, ARecordLongerThanTheCopyBufferEndsItsSector) {
  // 256-byte sectors copy at most 222 bytes; a record of 224 still fits into
  // the sector but could never be compacted: it counts as damage.
  CRawFlobImage raw(S, 4);
  raw.SetState(0, FU), raw.SetState(1, FU), raw.SetState(2, IU), raw.SetState(3, FR);
  raw.Add(0, G(1), 1, D(1, 224));
  raw.Add(1, G(2), 1, D(2));
  CNorFlashSim sim(S, 4, raw.m_Image);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  EXPECT_EQ(ReadByte(fs, 1), -1);
  EXPECT_EQ(ReadByte(fs, 2), 2);
  // Writes that compact sector 0 and then 1 go through.
  for (uint16_t k = 0; k < 20; ++k)
    ASSERT_EQ(fs.WriteFlob(1, G((uint16_t)(10 + k % 2)), D(9, 100).data(), 100), S_WIQ_OK) << k;
  EXPECT_EQ(ReadByte(fs, 2), 2);
  EXPECT_GT(fs.GetCompactionCount(), 1u);
}

TEST(FlobMount, DamageCostsOnlyWhatIsDamaged) {
  CRawFlobImage raw(S, 5);
  for (uint32_t i = 0; i < 5; ++i) raw.SetState(i, FR);
  raw.SetState(0, FU), raw.SetState(1, FU), raw.SetState(2, IU);
  raw.Add(0, G(1), 1, D(1));
  uint32_t bad = raw.Add(0, G(2), 1, D(2));
  raw.Add(1, G(3), 1, D(3));
  raw.Add(2, G(4), 1, D(4));
  CRawFlobImage::Put16(&raw.m_Image[bad], 0xF000);  // a length past the sector
  raw.m_Image[S + 3] = 'X';                         // sector 1's magic
  raw.m_Image[4 * S + 100] = 0x00;                  // data in a free sector
  CNorFlashSim sim(S, 5, raw.m_Image);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  EXPECT_EQ(ReadByte(fs, 1), 1);
  EXPECT_EQ(ReadByte(fs, 2), -1);
  EXPECT_EQ(ReadByte(fs, 3), -1);  // its sector's header is gone
  EXPECT_EQ(ReadByte(fs, 4), 4);
  // Sector 1 lies among the full sectors: formatted again, it is an empty
  // full sector, so that the card keeps one run of free sectors.
  EXPECT_EQ(RawSectorState(sim.m_Image, S, 1), FU);
  EXPECT_EQ(RawSectorState(sim.m_Image, S, 4), FR);
  EXPECT_EQ(sim.m_Image[4 * S + 100], 0xFF);
  EXPECT_EQ(fs.WriteFlob(1, G(9), "z", 1), S_WIQ_OK);
}

// With no sector in use, a damaged sector formatted again at mount opens a
// second run of free sectors. The current sector is the one before the run
// that was free on the card, so the ring order, and with it the newer of two
// live copies, is the same as before the damage; read-only and writable
// mounts agree.
TEST(FlobMount, ADamagedSectorAmongFullOnesDoesNotMoveTheCurrentSector) {
  // Filled in ring order 5, 0, 1, 2, 3; sector 3 was closed and 4 not yet
  // taken; sector 1 is damaged. Identity 7 has an old copy in 0 and a newer
  // one in 3 (its delete mark did not happen).
  CRawFlobImage raw(S, 6);
  for (uint32_t i : {0u, 2u, 3u, 5u}) raw.SetState(i, FU);
  raw.SetState(4, FR);
  raw.Add(5, G(1), 1, D(1));
  raw.Add(0, G(7), 1, D(0x70));
  raw.Add(2, G(2), 1, D(2));
  raw.Add(3, G(7), 1, D(0x77));
  for (bool bReadOnly : {true, false}) {
    SCOPED_TRACE(bReadOnly ? "read-only" : "writable");
    CNorFlashSim sim(S, 6, raw.m_Image);
    CFlobFilesystem fs(&sim, bReadOnly);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK);
    EXPECT_EQ(ReadByte(fs, 7), 0x77);
    EXPECT_EQ(ReadByte(fs, 1), 1);
    EXPECT_EQ(ReadByte(fs, 2), 2);
    if (bReadOnly) continue;
    EXPECT_EQ(fs.GetCurrentSector(), 4u);
    EXPECT_EQ(RawSectorState(sim.m_Image, S, 1), FU);
    EXPECT_EQ(CheckFlobInvariants(sim.m_Image, S, 6, fs), "");
    ASSERT_EQ(fs.WriteFlob(1, G(3), "c", 1), S_WIQ_OK);
    CNorFlashSim copy(S, 6, sim.m_Image);
    CFlobFilesystem again(&copy);
    ASSERT_EQ(again.Mount(), S_WIQ_OK);
    EXPECT_EQ(ReadByte(again, 7), 0x77);
    EXPECT_EQ(ReadByte(again, 3), 'c');
  }
}

// The same card, with the power cut at every programming operation of the
// writable mount and of two writes after it: formatting the damaged sector
// must not leave a second run of free sectors behind, or the next mount
// takes the current sector before it and the older copy of 7 wins.
TEST(FlobMount, APowerCutWhileADamagedSectorIsRepairedKeepsTheRingOrder) {
  CRawFlobImage raw(S, 6);
  for (uint32_t i : {0u, 2u, 3u, 5u}) raw.SetState(i, FU);
  raw.SetState(4, FR);
  raw.Add(5, G(1), 1, D(1));
  raw.Add(0, G(7), 1, D(0x70));
  raw.Add(2, G(2), 1, D(2));
  raw.Add(3, G(7), 1, D(0x77));
  for (uint64_t nCut = 1;; ++nCut) {
    SCOPED_TRACE(testing::Message() << "power cut at operation " << nCut);
    CNorFlashSim sim(S, 6, raw.m_Image);
    sim.CutPowerAt(nCut);
    {
      CFlobFilesystem fs(&sim);
      if (fs.Mount() == S_WIQ_OK) {
        fs.WriteFlob(1, G(3), "c", 1);
        fs.WriteFlob(1, G(7), "\x99", 1);
        fs.Unmount();
      }
    }
    const bool bCut = sim.PowerLost();
    sim.RestorePower();
    for (bool bReadOnly : {false, true}) {
      CFlobFilesystem again(&sim, bReadOnly);
      ASSERT_EQ(again.Mount(), S_WIQ_OK);
      const int n7 = ReadByte(again, 7);
      EXPECT_TRUE(n7 == 0x77 || n7 == 0x99) << "identity 7 reads " << n7;
      EXPECT_EQ(ReadByte(again, 1), 1);
      EXPECT_EQ(ReadByte(again, 2), 2);
      if (!bReadOnly) {
        EXPECT_EQ(CheckFlobInvariants(sim.m_Image, S, 6, again), "");
      }
    }
    EXPECT_EQ(sim.m_nViolations, 0u);
    if (!bCut || HasFailure()) break;
  }
}

// A card that reads also opens for writing: with no sector in use and the
// sector to be compacted holding records up to its last byte, the sector
// change is made and those records stay where they are, readable.
TEST(FlobMount, ACardThatMountsReadOnlyAlsoMountsWritable) {
  CRawFlobImage raw(S, 4);
  raw.SetState(0, FU), raw.SetState(1, FU), raw.SetState(2, FR), raw.SetState(3, FU);
  raw.Add(0, G(1), 1, D(1));
  raw.Add(1, G(2), 1, D(2));
  raw.Add(3, G(3), 1, D(3, 200));
  raw.Add(3, G(4), 1, D(4, 14));  // 14 + 214 + 28 bytes: the whole sector
  for (bool bReadOnly : {true, false}) {
    SCOPED_TRACE(bReadOnly ? "read-only" : "writable");
    CNorFlashSim sim(S, 4, raw.m_Image);
    CFlobFilesystem fs(&sim, bReadOnly);
    ASSERT_EQ(fs.Mount(), S_WIQ_OK);
    for (uint16_t n = 1; n <= 4; ++n) EXPECT_EQ(ReadByte(fs, n), n);
    if (bReadOnly) continue;
    EXPECT_EQ(fs.GetCurrentSector(), 2u);
    ASSERT_EQ(fs.WriteFlob(1, G(5), "e", 1), S_WIQ_OK);
    ASSERT_EQ(fs.Unmount(), S_WIQ_OK);
    CNorFlashSim copy(S, 4, sim.m_Image);
    CFlobFilesystem again(&copy);
    ASSERT_EQ(again.Mount(), S_WIQ_OK);
    for (uint16_t n = 1; n <= 4; ++n) EXPECT_EQ(ReadByte(again, n), n);
    EXPECT_EQ(ReadByte(again, 5), 'e');
    EXPECT_EQ(sim.m_nViolations, 0u);
  }
}

TEST(FlobMount, ACurrentSectorWrittenBehindItsEndWordTakesNoMoreRecords) {
  CRawFlobImage raw(S, 4);
  raw.SetState(0, IU), raw.SetState(1, FR), raw.SetState(2, FR), raw.SetState(3, FR);
  uint32_t off = raw.Add(0, G(1), 1, D(1));
  raw.m_Image[off + 34 + 40] = 0x12;  // stray bits behind the erased end word
  CNorFlashSim sim(S, 4, raw.m_Image);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  ASSERT_EQ(fs.WriteFlob(1, G(2), "ab", 2), S_WIQ_OK);
  EXPECT_EQ(fs.GetCurrentSector(), 1u);
  EXPECT_EQ(ReadByte(fs, 1), 1);
  EXPECT_EQ(sim.m_nViolations, 0u);
}

TEST(FlobMount, AllSectorsFullIsReadableButTakesNothing) {
  CRawFlobImage raw(S, 3);
  for (uint32_t i = 0; i < 3; ++i)
    raw.SetState(i, FU), raw.Add(i, G((uint16_t)(i + 1)), 1, D((uint8_t)(i + 1)));
  CNorFlashSim sim(S, 3, raw.m_Image);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  for (uint16_t k = 1; k <= 3; ++k) EXPECT_EQ(ReadByte(fs, k), k);
  EXPECT_EQ(fs.WriteFlob(1, G(9), "z", 1), E_WIQ_FLOB_FULL);
  EXPECT_EQ(sim.m_Image, raw.m_Image);  // no record marked as a duplicate of itself
}

TEST(FlobMount, UnusableGeometryFails) {
  struct CASE_T {
    uint32_t nSize, nCount;
  } cases[] = {{256, 2}, {300, 4}, {32, 4}};
  for (const CASE_T& c : cases) {
    CNorFlashSim sim(c.nSize, c.nCount);
    CFlobFilesystem fs(&sim);
    EXPECT_EQ(fs.Mount(), E_WIQ_FLOB_MOUNT_FAILED) << c.nSize << "x" << c.nCount;
    EXPECT_EQ(sim.Operations(), 0u);
  }
}

TEST(FlobMount, RemountAndMountAfterUnmountChangeNothing) {
  CNorFlashSim sim(S, 4);
  CFlobFilesystem fs(&sim);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  for (uint16_t k = 1; k <= 8; ++k)
    ASSERT_EQ(fs.WriteFlob(1, G((uint16_t)(k % 5)), "abcdefghijklmnopqrstuvwxyz", 26), S_WIQ_OK);
  const std::vector<uint8_t> image = sim.m_Image;
  const uint32_t count = fs.GetRecordCount(), live = fs.GetLiveBytes(), wo = fs.GetWriteOffset();
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  ASSERT_EQ(fs.Unmount(), S_WIQ_OK);
  ASSERT_EQ(fs.Mount(), S_WIQ_OK);
  EXPECT_EQ(sim.m_Image, image);
  EXPECT_EQ(fs.GetRecordCount(), count);
  EXPECT_EQ(fs.GetLiveBytes(), live);
  EXPECT_EQ(fs.GetWriteOffset(), wo);
}

}  // namespace
