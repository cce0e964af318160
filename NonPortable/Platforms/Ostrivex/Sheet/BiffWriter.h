// CBiffWriter: builds the byte stream of a BIFF8 workbook ("Workbook" stream
// of an Excel 97-2003 file), one record at a time.
//
// A record is a 16-bit id, a 16-bit payload length and the payload, all
// little-endian. A payload longer than 8224 bytes is split: the first 8224
// bytes stay under the record's own id, the rest follows in CONTINUE (0x003C)
// records of at most 8224 bytes each. Records whose continuation needs more
// than a plain byte split (strings carried across a boundary, as in SST) use
// the string-aware helpers below.
//
// Usage: BeginRecord(id), append fields, EndRecord(). Offsets handed out by
// Position() and EndRecord() are absolute positions in the stream, which is
// what BOUNDSHEET, INDEX, DBCELL and EXTSST store; PatchU16/PatchU32 fill them
// in once known.
//
// Text is UTF-8 on the way in (the component's text); it is stored as
// "compressed" 8-bit characters when every character is below U+0100, else as
// UTF-16LE. Bytes that are not valid UTF-8 are taken as Latin-1 characters so
// that nothing is dropped.
//
// Not thread-safe: one writer per thread. Failures are programming errors
// (nesting a record, appending outside one) and throw std::logic_error.
#ifndef WIQ_SHEET_BIFF_WRITER_H
#define WIQ_SHEET_BIFF_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CBiffWriter {
 public:
  static constexpr size_t MAX_RECORD_DATA = 8224;
  static constexpr uint16_t RECORD_CONTINUE = 0x003C;

  CBiffWriter();
  CBiffWriter(const CBiffWriter&) = delete;
  CBiffWriter& operator=(const CBiffWriter&) = delete;

  // Starts a record; its payload is collected until EndRecord.
  void BeginRecord(uint16_t id) {
    Require(false);
    m_RecordId = id;
    m_Record.clear();
    m_bInRecord = true;
  }
  // Appends the collected payload to the stream (with CONTINUE records when
  // it is longer than MAX_RECORD_DATA). Returns the stream offset of the
  // record's header.
  size_t EndRecord() {
    Require(true);
    m_bInRecord = false;
    return WriteRecord(m_RecordId, m_Record.data(), m_Record.size());
  }
  // A whole record in one call; returns the offset of its header.
  size_t WriteRecord(uint16_t id, const void* pData, size_t length);
  size_t WriteRecord(uint16_t id, const std::vector<uint8_t>& payload);

  // Payload fields of the open record.
  // The fields of a cell record go by the ten thousand: kept inline.
  void U8(uint8_t v) {
    Require(true);
    m_Record.push_back(v);
  }
  void U16(uint16_t v) {
    Require(true);
    m_Record.push_back(static_cast<uint8_t>(v));
    m_Record.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    Require(true);
    for (int i = 0; i < 4; ++i) m_Record.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Double(double v);  // IEEE 754 binary64, little-endian
  void Bytes(const void* pData, size_t length);
  void Zeros(size_t count);
  // Bytes collected so far in the open record.
  size_t PayloadSize() const { return m_Record.size(); }

  // XLUnicodeString: 16-bit character count, flags byte (bit 0: UTF-16),
  // characters. ShortXLUnicodeString: the same with an 8-bit count.
  // Texts longer than the count field allows are cut at a character.
  void XLUnicodeString(const std::string& utf8);
  void ShortXLUnicodeString(const std::string& utf8);
  // The flags byte and characters alone (count written by the caller),
  // for fields such as the NOTE author or TXO text runs.
  void XLUnicodeStringNoCount(const std::u16string& text);

  // Writes a shared string table: SST (total references, unique count,
  // strings) continued in CONTINUE records, splitting a string where a
  // record is full and repeating its flags byte at the start of the
  // continuation as BIFF8 requires. Then EXTSST with the position of the
  // first string of every bucket: max(count / 128 + 1, 8) strings a bucket. Strings longer than
  // maxCharacters are cut: by default at 32767, the longest text a cell holds; the format itself
  // allows 65535.
  void WriteSharedStrings(const std::vector<std::u16string>& strings, uint32_t totalReferences,
                          size_t maxCharacters = 32767);

  // Current length of the stream: the offset the next record will have.
  size_t Position() const { return m_Stream.size(); }
  // Overwrites a field already in the stream (e.g. a BOUNDSHEET offset).
  void PatchU16(size_t offset, uint16_t v);
  void PatchU32(size_t offset, uint32_t v);

  const std::vector<uint8_t>& Data() const { return m_Stream; }
  std::vector<uint8_t> TakeData();
  void Reserve(size_t bytes) { m_Stream.reserve(bytes); }

  // Text conversions used by every string field.
  static std::u16string Utf8ToUtf16(const std::string& utf8);
  static std::string Utf16ToUtf8(const std::u16string& text);
  // True when every character fits the 8-bit (compressed) form.
  static bool IsCompressible(const std::u16string& text);

 private:
  void Require(bool inRecord) const {
    if (m_bInRecord != inRecord) Misused(inRecord);
  }
  [[noreturn]] static void Misused(bool inRecord);
  void AppendCharacters(const std::u16string& text, size_t count, bool wide);

  std::vector<uint8_t> m_Stream;
  std::vector<uint8_t> m_Record;
  uint16_t m_RecordId = 0;
  bool m_bInRecord = false;
};

#endif
