#include "Cp1252.h"

#include <cstdint>

namespace {
// The characters of bytes 0x80 to 0x9F; the undefined ones keep their value.
const char32_t HIGH[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CharOfByte(uint8_t b) { return b >= 0x80 && b < 0xA0 ? HIGH[b - 0x80] : b; }

// The byte of a character, or 0 when the code page has none.
uint8_t ByteOfChar(char32_t c) {
  if (c == 0) return 0;
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (int i = 0; i < 32; ++i)
    if (HIGH[i] == c) return static_cast<uint8_t>(0x80 + i);
  return 0;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one UTF-8 character at text[i]; returns its length (at least 1)
// and sets ok false for a byte sequence that is not UTF-8.
size_t DecodeUtf8(const std::string& text, size_t i, char32_t& c, bool& ok) {
  const uint8_t b = static_cast<uint8_t>(text[i]);
  size_t extra = 0;
  char32_t value = b;
  ok = true;
  if (b < 0x80) {
    c = b;
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
    value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    value = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    value = b & 0x07;
  } else {
    ok = false;
    return 1;
  }
  if (i + extra >= text.size()) {  // the sequence runs past the end
    ok = false;
    return 1;
  }
  for (size_t k = 1; k <= extra; ++k) {
    const uint8_t cc = static_cast<uint8_t>(text[i + k]);
    if ((cc & 0xC0) != 0x80) {
      ok = false;
      return 1;
    }
    value = (value << 6) | (cc & 0x3F);
  }
  if ((extra == 2 && value < 0x800) || (extra == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    ok = false;
    return 1;
  }
  c = value;
  return 1 + extra;
}
}  // namespace

std::string Cp1252ToUtf8(const std::string& cp1252) {
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 4);
  for (char ch : cp1252) AppendUtf8(out, CharOfByte(static_cast<uint8_t>(ch)));
  return out;
}

std::string Utf8ToCp1252(const std::string& utf8, size_t maxBytes) {
  std::string out;
  out.reserve(utf8.size() < maxBytes ? utf8.size() : maxBytes);
  for (size_t i = 0; i < utf8.size() && out.size() < maxBytes;) {
    char32_t c = 0;
    bool ok = true;
    i += DecodeUtf8(utf8, i, c, ok);
    const uint8_t b = ok ? ByteOfChar(c) : 0;
    out.push_back(b ? static_cast<char>(b) : '?');
  }
  return out;
}
