#include "BiffWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
constexpr uint16_t RECORD_SST = 0x00FC;
constexpr uint16_t RECORD_EXTSST = 0x00FF;
// EXTSST divides the string table into at most 128 full buckets: each
// bucket holds max(unique strings / 128 + 1, 8) strings, the last one
// fewer, as the file format requires.
size_t SstBucketStrings(size_t uniqueStrings) {
  return std::max<size_t>(uniqueStrings / 128 + 1, 8);
}

void PutLE(std::vector<uint8_t>& out, uint64_t v, size_t bytes) {
  uint8_t b[8];
  for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  out.insert(out.end(), b, b + bytes);
}
}  // namespace

CBiffWriter::CBiffWriter() { m_Record.reserve(MAX_RECORD_DATA); }

void CBiffWriter::Misused(bool inRecord) {
  throw std::logic_error(inRecord ? "BIFF field outside a record" : "BIFF record already open");
}

size_t CBiffWriter::WriteRecord(uint16_t id, const void* pData, size_t length) {
  const size_t start = m_Stream.size();
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  uint16_t recordId = id;
  size_t done = 0;
  do {
    const size_t chunk = std::min(length - done, MAX_RECORD_DATA);
    const size_t at = m_Stream.size();
    m_Stream.resize(at + 4 + chunk);
    uint8_t* out = m_Stream.data() + at;
    out[0] = static_cast<uint8_t>(recordId);
    out[1] = static_cast<uint8_t>(recordId >> 8);
    out[2] = static_cast<uint8_t>(chunk);
    out[3] = static_cast<uint8_t>(chunk >> 8);
    if (chunk) std::memcpy(out + 4, p + done, chunk);
    done += chunk;
    recordId = RECORD_CONTINUE;
  } while (done < length);
  return start;
}

size_t CBiffWriter::WriteRecord(uint16_t id, const std::vector<uint8_t>& payload) {
  return WriteRecord(id, payload.data(), payload.size());
}

void CBiffWriter::Double(double v) {
  Require(true);
  uint64_t bits;
  static_assert(sizeof bits == sizeof v, "IEEE double expected");
  std::memcpy(&bits, &v, sizeof bits);
  PutLE(m_Record, bits, 8);
}

void CBiffWriter::Bytes(const void* pData, size_t length) {
  Require(true);
  const uint8_t* p = static_cast<const uint8_t*>(pData);
  m_Record.insert(m_Record.end(), p, p + length);
}

void CBiffWriter::Zeros(size_t count) {
  Require(true);
  m_Record.insert(m_Record.end(), count, 0);
}

void CBiffWriter::AppendCharacters(const std::u16string& text, size_t count, bool wide) {
  for (size_t i = 0; i < count; ++i) {
    m_Record.push_back(static_cast<uint8_t>(text[i] & 0xFF));
    if (wide) m_Record.push_back(static_cast<uint8_t>(text[i] >> 8));
  }
}

namespace {
// The number of UTF-16 units of text that fit limit without splitting a
// surrogate pair.
size_t CutLength(const std::u16string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return n;
}
}  // namespace

void CBiffWriter::XLUnicodeString(const std::string& utf8) {
  Require(true);
  const std::u16string text = Utf8ToUtf16(utf8);
  const size_t n = CutLength(text, 0xFFFF);
  const bool wide = !IsCompressible(text.substr(0, n));
  U16(static_cast<uint16_t>(n));
  U8(wide ? 1 : 0);
  AppendCharacters(text, n, wide);
}

void CBiffWriter::ShortXLUnicodeString(const std::string& utf8) {
  Require(true);
  const std::u16string text = Utf8ToUtf16(utf8);
  const size_t n = CutLength(text, 0xFF);
  const bool wide = !IsCompressible(text.substr(0, n));
  U8(static_cast<uint8_t>(n));
  U8(wide ? 1 : 0);
  AppendCharacters(text, n, wide);
}

void CBiffWriter::XLUnicodeStringNoCount(const std::u16string& text) {
  Require(true);
  const bool wide = !IsCompressible(text);
  U8(wide ? 1 : 0);
  AppendCharacters(text, text.size(), wide);
}

void CBiffWriter::WriteSharedStrings(const std::vector<std::u16string>& strings,
                                     uint32_t totalReferences, size_t maxCharacters) {
  Require(false);
  struct BUCKET_T {
    uint32_t streamPos;
    uint16_t recordOffset;
  };
  const size_t bucketStrings = SstBucketStrings(strings.size());
  std::vector<BUCKET_T> buckets;
  buckets.reserve(strings.size() / bucketStrings + 1);

  // m_Record holds the data of the SST or CONTINUE record being filled;
  // recordStart is where that record's header will land in the stream.
  BeginRecord(RECORD_SST);
  U32(totalReferences);
  U32(static_cast<uint32_t>(strings.size()));
  bool first = true;
  auto flush = [&]() {
    WriteRecord(first ? RECORD_SST : RECORD_CONTINUE, m_Record.data(), m_Record.size());
    first = false;
    m_Record.clear();
  };

  for (size_t i = 0; i < strings.size(); ++i) {
    const std::u16string& s = strings[i];
    const size_t n = CutLength(s, std::min<size_t>(maxCharacters, 0xFFFF));
    const bool wide = !IsCompressible(s.substr(0, n));
    const size_t charSize = wide ? 2 : 1;
    // The 3-byte header and the first character stay together.
    if (m_Record.size() + 3 + (n ? charSize : 0) > MAX_RECORD_DATA) flush();
    if (i % bucketStrings == 0) {
      const size_t recordStart = m_Stream.size();
      buckets.push_back({static_cast<uint32_t>(recordStart + 4 + m_Record.size()),
                         static_cast<uint16_t>(4 + m_Record.size())});
    }
    U16(static_cast<uint16_t>(n));
    U8(wide ? 1 : 0);
    size_t done = 0;
    while (done < n) {
      size_t room = (MAX_RECORD_DATA - m_Record.size()) / charSize;
      if (room == 0) {
        flush();
        U8(wide ? 1 : 0);  // a continued string repeats its flags
        continue;
      }
      size_t take = std::min(room, n - done);
      // Keep a surrogate pair in one record.
      if (take < n - done && take > 0 && s[done + take - 1] >= 0xD800 &&
          s[done + take - 1] <= 0xDBFF)
        --take;
      if (take == 0) {
        flush();
        U8(wide ? 1 : 0);
        continue;
      }
      for (size_t k = 0; k < take; ++k) {
        m_Record.push_back(static_cast<uint8_t>(s[done + k] & 0xFF));
        if (wide) m_Record.push_back(static_cast<uint8_t>(s[done + k] >> 8));
      }
      done += take;
    }
  }
  m_bInRecord = false;
  WriteRecord(first ? RECORD_SST : RECORD_CONTINUE, m_Record.data(), m_Record.size());
  m_Record.clear();

  BeginRecord(RECORD_EXTSST);
  U16(static_cast<uint16_t>(bucketStrings));
  for (const BUCKET_T& b : buckets) {
    U32(b.streamPos);
    U16(b.recordOffset);
    U16(0);
  }
  EndRecord();
}

void CBiffWriter::PatchU16(size_t offset, uint16_t v) {
  if (offset + 2 > m_Stream.size()) throw std::logic_error("BIFF patch beyond the stream");
  m_Stream[offset] = static_cast<uint8_t>(v);
  m_Stream[offset + 1] = static_cast<uint8_t>(v >> 8);
}

void CBiffWriter::PatchU32(size_t offset, uint32_t v) {
  if (offset + 4 > m_Stream.size()) throw std::logic_error("BIFF patch beyond the stream");
  for (size_t i = 0; i < 4; ++i) m_Stream[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> CBiffWriter::TakeData() {
  std::vector<uint8_t> out;
  out.swap(m_Stream);
  return out;
}

std::u16string CBiffWriter::Utf8ToUtf16(const std::string& utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const size_t len = utf8.size();
  size_t i = 0;
  while (i < len) {
    const uint8_t c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp = c;
    size_t extra = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      extra = 3;
    }
    bool valid = c < 0x80 || extra > 0;
    if (extra > 0) {
      for (size_t k = 1; valid && k <= extra; ++k) {
        if (i + k >= len) {
          valid = false;
          break;
        }
        const uint8_t cc = static_cast<uint8_t>(utf8[i + k]);
        if ((cc & 0xC0) != 0x80)
          valid = false;
        else
          cp = (cp << 6) | (cc & 0x3F);
      }
      // Over-long forms, surrogates and values past U+10FFFF are not UTF-8.
      if (valid && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                    (cp >= 0xD800 && cp <= 0xDFFF)))
        valid = false;
    }
    if (!valid) {
      out.push_back(static_cast<char16_t>(c));  // Latin-1 fallback
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else
      out.push_back(static_cast<char16_t>(cp));
    i += 1 + extra;
  }
  return out;
}

std::string CBiffWriter::Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xFFFD;  // an unpaired surrogate has no UTF-8 form
    if (cp < 0x80)
      out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

bool CBiffWriter::IsCompressible(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; });
}
