// Test helper: splits a BIFF8 stream into its records so that tests can look
// at what the writer produced.
#ifndef WIQ_TEST_BIFF_RECORDS_H
#define WIQ_TEST_BIFF_RECORDS_H

#include <algorithm>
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

// The records of one cell: row, column, cell format, then `rest`.
inline std::vector<uint8_t> RawRecord(uint16_t id, const std::vector<uint8_t>& body);
inline std::vector<uint8_t> CellRecord(uint16_t id, uint16_t row, uint16_t col, uint16_t xf,
                                       const std::vector<uint8_t>& rest) {
  std::vector<uint8_t> body(6 + rest.size());
  const uint16_t fields[3] = {row, col, xf};
  for (int i = 0; i < 3; ++i) {
    body[2 * i] = static_cast<uint8_t>(fields[i]);
    body[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
  }
  std::copy(rest.begin(), rest.end(), body.begin() + 6);
  return RawRecord(id, body);
}

// A whole record of any kind.
inline std::vector<uint8_t> RawRecord(uint16_t id, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> r(4 + body.size());
  r[0] = static_cast<uint8_t>(id);
  r[1] = static_cast<uint8_t>(id >> 8);
  r[2] = static_cast<uint8_t>(body.size());
  r[3] = static_cast<uint8_t>(body.size() >> 8);
  std::copy(body.begin(), body.end(), r.begin() + 4);
  return r;
}

// Puts `records` (whole records, headers included) at the end of the cell
// table of worksheet `sheet` (0-based, in the order of the sheet list),
// before its EOF, and moves the sheet list's positions of the substreams
// after it. The row indexes are left as they are.
inline std::vector<uint8_t> InsertIntoSheet(const std::vector<uint8_t>& stream, size_t sheet,
                                            const std::vector<std::vector<uint8_t>>& records) {
  const std::vector<BIFF_RECORD_T> all = SplitRecords(stream);
  std::vector<size_t> sheetFields;  // offsets of the sheet list's positions
  for (const BIFF_RECORD_T& r : all) {
    if (r.id == 0x000A) break;
    if (r.id == 0x0085) sheetFields.push_back(r.offset + 4);
  }
  if (sheet >= sheetFields.size()) throw std::runtime_error("no such sheet");
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(stream[at] | (stream[at + 1] << 8) | (stream[at + 2] << 16) |
                                 (static_cast<uint32_t>(stream[at + 3]) << 24));
  };
  const uint32_t start = u32(sheetFields[sheet]);
  size_t eof = 0;
  int depth = 0;
  for (const BIFF_RECORD_T& r : all) {
    if (r.offset < start) continue;
    if (r.id == 0x0809) ++depth;
    if (r.id == 0x000A && --depth == 0) {
      eof = r.offset;
      break;
    }
  }
  if (eof == 0) throw std::runtime_error("sheet without its end");
  std::vector<uint8_t> added;
  for (const std::vector<uint8_t>& r : records) added.insert(added.end(), r.begin(), r.end());
  std::vector<uint8_t> out(stream.begin(), stream.begin() + static_cast<long>(eof));
  out.insert(out.end(), added.begin(), added.end());
  out.insert(out.end(), stream.begin() + static_cast<long>(eof), stream.end());
  for (size_t field : sheetFields) {
    const uint32_t pos = u32(field);
    if (pos <= eof) continue;
    const uint32_t moved = pos + static_cast<uint32_t>(added.size());
    for (int i = 0; i < 4; ++i) out[field + i] = static_cast<uint8_t>(moved >> (8 * i));
  }
  return out;
}

#endif
