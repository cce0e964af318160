#include <gtest/gtest.h>

#include <algorithm>

#include "BiffRecords.h"
#include "BiffWriter.h"

namespace {
TEST(BiffWriterTest, LongPayloadsContinueInRecordsOfAtMost8224Bytes) {
  struct CASE_T {
    size_t length;
    std::vector<size_t> pieces;
  };
  const CASE_T cases[] = {
      {0, {0}}, {1, {1}}, {8224, {8224}}, {8225, {8224, 1}}, {20000, {8224, 8224, 3552}},
  };
  for (const CASE_T& c : cases) {
    CBiffWriter w;
    std::vector<uint8_t> payload(c.length);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(w.WriteRecord(0x00EB, payload), 0u);
    const std::vector<BIFF_RECORD_T> records = SplitRecords(w.Data());
    ASSERT_EQ(records.size(), c.pieces.size()) << c.length;
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].id, i == 0 ? 0x00EB : CBiffWriter::RECORD_CONTINUE);
      EXPECT_EQ(records[i].data.size(), c.pieces[i]);
      joined.insert(joined.end(), records[i].data.begin(), records[i].data.end());
    }
    EXPECT_EQ(joined, payload);
  }
}

TEST(BiffWriterTest, FieldsAreLittleEndianAndPatchesLandInPlace) {
  CBiffWriter w;
  w.BeginRecord(0x0085);
  w.U32(0);
  w.U16(0x1234);
  w.Double(1.5);
  const size_t at = w.EndRecord();
  w.PatchU32(at + 4, 0xA1B2C3D4);
  const std::vector<BIFF_RECORD_T> r = SplitRecords(w.Data());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].U32(0), 0xA1B2C3D4u);
  EXPECT_EQ(r[0].U16(4), 0x1234);
  EXPECT_EQ(r[0].Double(6), 1.5);
  EXPECT_THROW(w.PatchU32(w.Data().size() - 2, 1), std::logic_error);
}

TEST(BiffWriterTest, MisusedRecordsAreRefused) {
  CBiffWriter w;
  EXPECT_THROW(w.U8(1), std::logic_error);
  w.BeginRecord(1);
  EXPECT_THROW(w.BeginRecord(2), std::logic_error);
  EXPECT_THROW(w.WriteSharedStrings({}, 0), std::logic_error);
}

TEST(BiffWriterTest, StringsAreCompressedUnlessACharacterNeedsSixteenBits) {
  struct CASE_T {
    std::string utf8;
    std::vector<uint8_t> expected;  // count (2 bytes), flags, characters
  };
  const CASE_T cases[] = {
      {"", {0, 0, 0}},
      {"Ab", {2, 0, 0, 'A', 'b'}},
      {"\xC3\xA9", {1, 0, 0, 0xE9}},                            // é fits 8 bits
      {"a\xE2\x82\xAC", {2, 0, 1, 'a', 0, 0xAC, 0x20}},         // € does not
      {"\xF0\x9F\x90\x9F", {2, 0, 1, 0x3D, 0xD8, 0x1F, 0xDC}},  // a surrogate pair, two units
      {"\xFFz", {2, 0, 0, 0xFF, 'z'}},                          // not UTF-8: taken as Latin-1
  };
  for (const CASE_T& c : cases) {
    CBiffWriter w;
    w.BeginRecord(0x0204);
    w.XLUnicodeString(c.utf8);
    w.EndRecord();
    EXPECT_EQ(SplitRecords(w.Data())[0].data, c.expected) << c.utf8;
  }
}

TEST(BiffWriterTest, ShortStringsAreCutAt255Characters) {
  CBiffWriter w;
  w.BeginRecord(0x0031);
  w.ShortXLUnicodeString(std::string(300, 'x'));
  w.EndRecord();
  const BIFF_RECORD_T r = SplitRecords(w.Data())[0];
  EXPECT_EQ(r.data[0], 255);
  EXPECT_EQ(r.data.size(), 2u + 255u);
}

TEST(BiffWriterTest, Utf16RoundTripsThroughUtf8) {
  const std::string texts[] = {"", "plain", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC 5",
                               "\xF0\x9F\x90\x9F fish"};
  for (const std::string& t : texts)
    EXPECT_EQ(CBiffWriter::Utf16ToUtf8(CBiffWriter::Utf8ToUtf16(t)), t);
  EXPECT_EQ(CBiffWriter::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(0xD800))),
            "\xEF\xBF\xBD");
}

// Reads the strings back out of SST + CONTINUE records the way a reader
// must: a continued string restarts with its flags byte.
std::vector<std::u16string> ReadSharedStrings(const std::vector<BIFF_RECORD_T>& records,
                                              size_t& firstSst) {
  std::vector<uint8_t> flat;
  std::vector<size_t> boundaries;  // where each CONTINUE starts in flat
  size_t i = 0;
  while (records[i].id != 0x00FC) ++i;
  firstSst = i;
  flat = records[i].data;
  for (++i; i < records.size() && records[i].id == CBiffWriter::RECORD_CONTINUE; ++i) {
    boundaries.push_back(flat.size());
    flat.insert(flat.end(), records[i].data.begin(), records[i].data.end());
  }
  auto isBoundary = [&](size_t p) {
    return std::find(boundaries.begin(), boundaries.end(), p) != boundaries.end();
  };
  const uint32_t unique =
      static_cast<uint32_t>(flat[4] | flat[5] << 8 | flat[6] << 16 | flat[7] << 24);
  std::vector<std::u16string> out;
  size_t p = 8;
  for (uint32_t s = 0; s < unique; ++s) {
    const size_t count = flat[p] | flat[p + 1] << 8;
    bool wide = flat[p + 2] & 1;
    p += 3;
    std::u16string text;
    while (text.size() < count) {
      if (isBoundary(p) && !text.empty()) wide = flat[p++] & 1;
      text.push_back(wide ? static_cast<char16_t>(flat[p] | flat[p + 1] << 8) : flat[p]);
      p += wide ? 2 : 1;
    }
    out.push_back(text);
  }
  return out;
}

TEST(BiffWriterTest, SharedStringsSplitAcrossContinueRecordsAndIndexEveryEighth) {
  std::vector<std::u16string> strings;
  for (int i = 0; i < 40; ++i)
    strings.push_back(
        u"s" + std::u16string(static_cast<size_t>(i * 37), static_cast<char16_t>('a' + i % 26)));
  strings.push_back(std::u16string(9000, u'\x20AC'));  // wide, needs three records
  strings.push_back(u"after");
  CBiffWriter w;
  w.WriteRecord(0x0809, std::vector<uint8_t>(16));
  w.WriteSharedStrings(strings, 77);
  const std::vector<BIFF_RECORD_T> records = SplitRecords(w.Data());
  for (const BIFF_RECORD_T& r : records) EXPECT_LE(r.data.size(), CBiffWriter::MAX_RECORD_DATA);
  size_t sst = 0;
  EXPECT_EQ(ReadSharedStrings(records, sst), strings);
  EXPECT_EQ(records[sst].U32(0), 77u);

  // EXTSST: one bucket per 8 strings, each pointing at its string's count
  // field both absolutely and within its record.
  const BIFF_RECORD_T& ext = records.back();
  ASSERT_EQ(ext.id, 0x00FF);
  EXPECT_EQ(ext.U16(0), 8);
  ASSERT_EQ(ext.data.size(), 2u + 8u * ((strings.size() + 7) / 8));
  for (size_t b = 0; b * 8 < strings.size(); ++b) {
    const uint32_t pos = ext.U32(2 + 8 * b);
    const uint16_t inRecord = ext.U16(6 + 8 * b);
    const size_t recordStart = pos - inRecord;
    const auto owner = std::find_if(records.begin(), records.end(), [&](const BIFF_RECORD_T& r) {
      return r.offset == recordStart;
    });
    ASSERT_NE(owner, records.end()) << "bucket " << b;
    const std::vector<uint8_t>& s = w.Data();
    EXPECT_EQ(static_cast<size_t>(s[pos] | s[pos + 1] << 8), strings[b * 8].size())
        << "bucket " << b;
  }
}

// The file format fixes the bucket size at max(unique / 128 + 1, 8), so a
// table never has more than 128 full buckets.
TEST(BiffWriterTest, SharedStringBucketsGrowWithTheTable) {
  struct CASE_T {
    size_t strings;
    uint16_t bucket;
  };
  const CASE_T cases[] = {{0, 8}, {1, 8}, {895, 8}, {1023, 8}, {1024, 9}, {2300, 18}, {20000, 157}};
  for (const CASE_T& c : cases) {
    std::vector<std::u16string> strings;
    for (size_t i = 0; i < c.strings; ++i) strings.push_back(u"wpt" + std::u16string(i % 13, u'x'));
    CBiffWriter w;
    w.WriteSharedStrings(strings, static_cast<uint32_t>(c.strings));
    const std::vector<BIFF_RECORD_T> records = SplitRecords(w.Data());
    const BIFF_RECORD_T& ext = records.back();
    ASSERT_EQ(ext.id, 0x00FF);
    EXPECT_EQ(ext.U16(0), c.bucket) << c.strings << " strings";
    const size_t buckets = (c.strings + c.bucket - 1) / c.bucket;
    EXPECT_LE(buckets, 129u);
    ASSERT_EQ(ext.data.size(), 2u + 8u * buckets) << c.strings << " strings";
    // Each bucket starts at the count field of its first string.
    const std::vector<uint8_t>& s = w.Data();
    for (size_t b = 0; b < buckets; ++b) {
      const uint32_t pos = ext.U32(2 + 8 * b);
      EXPECT_EQ(static_cast<size_t>(s[pos] | s[pos + 1] << 8), strings[b * c.bucket].size());
    }
  }
}
}  // namespace
