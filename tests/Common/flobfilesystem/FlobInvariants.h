// An independent reader of a store's raw image for the tests: walks the
// sectors and records the way the format defines them and checks that the
// mounted store's index and counters agree with what is on flash.
#ifndef WIQ_TEST_FLOB_INVARIANTS_H
#define WIQ_TEST_FLOB_INVARIANTS_H

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CFlobFilesystem.h"

struct RAW_RECORD_T {
  uint32_t nOffset;
  uint16_t nLength;
  WiqGUID guid;
  uint32_t nStoredType;
};

inline uint16_t RawLE16(const std::vector<uint8_t>& img, uint32_t off) {
  return (uint16_t)(img[off] | (img[off + 1] << 8));
}

inline uint16_t RawSectorState(const std::vector<uint8_t>& img, uint32_t nSectorSize, uint32_t i) {
  uint32_t s = i * nSectorSize;
  if (std::memcmp(&img[s], "WIQFLOB1", 8) != 0 || RawLE16(img, s + 8) != 1 ||
      RawLE16(img, s + 10) != 1)
    return 0xFFFF;
  return RawLE16(img, s + 12);
}

// Records of one sector up to the erased length word; false when the walk
// does not end cleanly inside the sector with an erased word.
inline bool RawRecords(const std::vector<uint8_t>& img, uint32_t nSectorSize, uint32_t i,
                       std::vector<RAW_RECORD_T>* pOut, uint32_t* pEnd) {
  uint32_t off = i * nSectorSize + 14, end = (i + 1) * nSectorSize;
  while (off + 2 <= end) {
    uint16_t len = RawLE16(img, off);
    if (len == 0xFFFF) {
      *pEnd = off;
      return true;
    }
    uint32_t size = 14 + len + (len & 1);
    if (off + size + 2 > end) return false;
    RAW_RECORD_T r{off, len,
                   WiqGUID(RawLE16(img, off + 2), RawLE16(img, off + 4), RawLE16(img, off + 6),
                           RawLE16(img, off + 8)),
                   (uint32_t)RawLE16(img, off + 10) | ((uint32_t)RawLE16(img, off + 12) << 16)};
    pOut->push_back(r);
    off += size;
  }
  return false;
}

// Empty when the store written without interruption since its mount is
// consistent with the image; else a description of the first fault.
inline std::string CheckFlobInvariants(const std::vector<uint8_t>& img, uint32_t nSectorSize,
                                       uint32_t nCount, const CFlobFilesystem& store) {
  std::ostringstream why;
  uint32_t nInUse = 0, nCurrent = 0;
  std::map<WiqGUID, RAW_RECORD_T> live;
  for (uint32_t i = 0; i < nCount; ++i) {
    uint16_t st = RawSectorState(img, nSectorSize, i);
    if (st == 0xFFFE) {
      for (uint32_t b = i * nSectorSize + 14; b < (i + 1) * nSectorSize; ++b)
        if (img[b] != 0xFF) {
          why << "free sector " << i << " not blank at " << b;
          return why.str();
        }
      continue;
    }
    if (st == 0xFFFC) ++nInUse, nCurrent = i;
    if (st != 0xFFFC && st != 0xFFF0) {
      why << "sector " << i << " has state " << std::hex << st;
      return why.str();
    }
    std::vector<RAW_RECORD_T> recs;
    uint32_t nEnd = 0;
    if (!RawRecords(img, nSectorSize, i, &recs, &nEnd)) {
      why << "sector " << i << " records do not end with an erased word";
      return why.str();
    }
    for (const RAW_RECORD_T& r : recs)
      if ((r.nStoredType & 0xC0000000u) == 0x40000000u) {
        if (live.count(r.guid)) {
          why << "two live copies of an identity, at " << live[r.guid].nOffset << " and "
              << r.nOffset;
          return why.str();
        }
        live[r.guid] = r;
      }
    if (st == 0xFFFC) {
      uint32_t wo = store.GetWriteOffset();
      if (wo < nEnd || wo > (i + 1) * nSectorSize) {
        why << "write offset " << wo << " outside the free end of the current sector (" << nEnd
            << ")";
        return why.str();
      }
      for (uint32_t b = wo; b < (i + 1) * nSectorSize; ++b)
        if (img[b] != 0xFF) {
          why << "current sector not blank after the write offset at " << b;
          return why.str();
        }
    }
  }
  if (nInUse != 1) {
    why << nInUse << " sectors in use";
    return why.str();
  }
  if (store.GetCurrentSector() != nCurrent) {
    why << "current sector " << store.GetCurrentSector() << ", flash says " << nCurrent;
    return why.str();
  }
  if (RawSectorState(img, nSectorSize, (nCurrent + 1) % nCount) != 0xFFFE) {
    why << "the sector after the current one is not free";
    return why.str();
  }
  uint32_t nLiveBytes = 0, nIndexed = 0;
  std::string fault;
  store.ForEachRecord([&](const FLOB_INFO_T& e) {
    ++nIndexed;
    nLiveBytes += 14 + e.nLength + (e.nLength & 1);
    auto it = live.find(e.guid);
    if (fault.empty() && (it == live.end() || it->second.nOffset != e.nOffset))
      fault = "an indexed record is not the live copy on flash";
  });
  if (!fault.empty()) return fault;
  if (nIndexed != live.size()) {
    why << nIndexed << " records indexed, " << live.size() << " live on flash";
    return why.str();
  }
  if (nLiveBytes != store.GetLiveBytes()) {
    why << "live bytes " << store.GetLiveBytes() << ", records add up to " << nLiveBytes;
    return why.str();
  }
  return std::string();
}

#endif
