// Test helper: reads the little-endian fields and texts of one record's
// payload (the records themselves come from BiffRecords.h).
#ifndef WIQ_TEST_BIFF_FIELD_READER_H
#define WIQ_TEST_BIFF_FIELD_READER_H

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace biff_test {
// Reads fields in order and throws when the payload runs out.
class CFieldReader {
 public:
  explicit CFieldReader(const std::vector<uint8_t>& data) : m_Data(data) {}
  uint8_t U8() { return Need(1)[0]; }
  uint16_t U16() {
    const uint8_t* p = Need(2);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  uint32_t U32() {
    const uint8_t* p = Need(4);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  double Double() {
    const uint8_t* p = Need(8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Characters after a flags byte (bit 0: UTF-16), as UTF-16 units.
  std::u16string Characters(size_t count, bool wide) {
    std::u16string s;
    for (size_t i = 0; i < count; ++i)
      s.push_back(wide ? static_cast<char16_t>(U16()) : static_cast<char16_t>(U8()));
    return s;
  }
  // A text with a 16-bit (or 8-bit) count and a flags byte.
  std::u16string Text16() {
    const size_t n = U16();
    return Characters(n, (U8() & 1) != 0);
  }
  std::u16string Text8() {
    const size_t n = U8();
    return Characters(n, (U8() & 1) != 0);
  }
  void Skip(size_t n) { Need(n); }
  size_t Left() const { return m_Data.size() - m_Pos; }

 private:
  const uint8_t* Need(size_t n) {
    if (m_Pos + n > m_Data.size()) throw std::runtime_error("field beyond the record");
    const uint8_t* p = m_Data.data() + m_Pos;
    m_Pos += n;
    return p;
  }
  const std::vector<uint8_t>& m_Data;
  size_t m_Pos = 0;
};

inline std::u16string U16(const std::string& ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}
}  // namespace biff_test

#endif
