// Test helper: splits a BIFF8 stream into its records so that tests can look
// at what the writer produced.
#ifndef WIQ_TEST_BIFF_RECORDS_H
#define WIQ_TEST_BIFF_RECORDS_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

struct BIFF_RECORD_T {
  uint16_t id;
  size_t offset;  // of the record header in the stream
  std::vector<uint8_t> data;

  uint16_t U16(size_t at) const {
    return static_cast<uint16_t>(data.at(at) | (data.at(at + 1) << 8));
  }
  uint32_t U32(size_t at) const { return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16); }
  double Double(size_t at) const {
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | data.at(at + i);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

inline std::vector<BIFF_RECORD_T> SplitRecords(const std::vector<uint8_t>& s) {
  std::vector<BIFF_RECORD_T> out;
  size_t p = 0;
  while (p + 4 <= s.size()) {
    BIFF_RECORD_T r;
    r.id = static_cast<uint16_t>(s[p] | (s[p + 1] << 8));
    const size_t len = static_cast<size_t>(s[p + 2] | (s[p + 3] << 8));
    if (p + 4 + len > s.size()) throw std::runtime_error("record runs past the stream");
    r.offset = p;
    r.data.assign(s.begin() + static_cast<long>(p + 4), s.begin() + static_cast<long>(p + 4 + len));
    out.push_back(std::move(r));
    p += 4 + len;
  }
  if (p != s.size()) throw std::runtime_error("trailing bytes after the last record");
  return out;
}

inline std::vector<const BIFF_RECORD_T*> FindRecords(const std::vector<BIFF_RECORD_T>& records,
                                                     uint16_t id) {
  std::vector<const BIFF_RECORD_T*> out;
  for (const BIFF_RECORD_T& r : records)
    if (r.id == id) out.push_back(&r);
  return out;
}

#endif
