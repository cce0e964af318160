#include "SheetPassword.h"

#include "BiffWriter.h"

uint16_t SheetPasswordHash(const std::string& utf8Password) {
  std::u16string text = CBiffWriter::Utf8ToUtf16(utf8Password);
  if (text.size() > 255) text.resize(255);
  if (text.empty()) return 0;
  // Each character, rotated left in 15 bits by its 1-based position, is
  // folded in; walking from the last character keeps the rotation count
  // implicit.
  uint16_t hash = 0;
  for (size_t i = text.size(); i-- > 0;) {
    hash = static_cast<uint16_t>(((hash >> 14) & 0x01) | ((hash << 1) & 0x7FFF));
    hash ^= static_cast<uint16_t>(text[i] & 0xFF);
  }
  hash = static_cast<uint16_t>(((hash >> 14) & 0x01) | ((hash << 1) & 0x7FFF));
  hash ^= static_cast<uint16_t>(text.size());
  hash ^= 0xCE4B;
  return hash;
}
