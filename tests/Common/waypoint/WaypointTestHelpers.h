// Small helpers shared by the waypoint model tests.
#ifndef WIQ_TESTS_WAYPOINT_TEST_HELPERS_H
#define WIQ_TESTS_WAYPOINT_TEST_HELPERS_H

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "MemorySerialize.h"
#include "WiqGUID.h"

inline void PrintTo(const WiqGUID& g, std::ostream* os) {
  char text[WIQGUID_TEXT_LENGTH + 1];
  WiqGUIDToText(g, text);
  *os << text;
}

// Identities in a known order: Id(1) < Id(2) < ...
inline WiqGUID Id(uint16_t n) { return WiqGUID(0x0001, 0x0002, 0x0003, n); }

typedef std::vector<uint8_t> BYTES_T;

inline void AppendLE16(BYTES_T& b, uint16_t v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
inline void AppendLE32(BYTES_T& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}
inline void AppendGUID(BYTES_T& b, const WiqGUID& g) {
  AppendLE16(b, g.w0);
  AppendLE16(b, g.w1);
  AppendLE16(b, g.w2);
  AppendLE16(b, g.w3);
}
inline void AppendText(BYTES_T& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

inline uint16_t LE16At(const BYTES_T& b, size_t i) { return (uint16_t)(b[i] | (b[i + 1] << 8)); }
inline uint32_t LE32At(const BYTES_T& b, size_t i) {
  return (uint32_t)b[i] | ((uint32_t)b[i + 1] << 8) | ((uint32_t)b[i + 2] << 16) |
         ((uint32_t)b[i + 3] << 24);
}
inline WiqGUID GUIDAt(const BYTES_T& b, size_t i) {
  return WiqGUID(LE16At(b, i), LE16At(b, i + 2), LE16At(b, i + 4), LE16At(b, i + 6));
}

// The body an item writes with SerializeData.
template <class T>
BYTES_T BodyOf(T& item) {
  CMemorySerialize s;
  WIQRESULT r = item.SerializeData(&s);
  if (r != S_WIQ_OK) return BYTES_T();
  return s.Written();
}

inline std::string Repeat(char c, size_t n) { return std::string(n, c); }

#endif
