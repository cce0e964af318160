#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DBItem.h"
#include "DBTransportData.h"

using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::POSITION_T;

namespace {
CDBTransportData Transport(int32_t nKind, std::vector<uint8_t> bytes) {
  CDBTransportData t;
  t.SetKind(nKind);
  EXPECT_EQ(S_WIQ_OK, t.SetData(bytes.data(), (uint16_t)bytes.size()));
  return t;
}
}  // namespace

TEST(DBItem, NewItemHoldsNothing) {
  CDBItem item;
  EXPECT_EQ(0u, item.GetDBIndex());
  EXPECT_EQ(0u, item.GetDataType());
  EXPECT_EQ(0u, item.GetDataLength());
  EXPECT_EQ(WiqGUID(), item.GetGUID());
  EXPECT_FALSE(item.IsValid());
  EXPECT_EQ(CDBTransportData::DEFAULT_KIND, item.GetTransportData().GetKind());
  uint8_t buffer[4];
  uint32_t nLength = sizeof buffer;
  EXPECT_EQ(E_WIQ_DB_NO_DATA, item.GetData(buffer, &nLength));
}

TEST(DBItem, CopiesNeverCarryTheIdentity) {
  CDBItem original;
  original.SetDBIndex(68);
  original.SetGUID(WiqGUID(1, 2, 3, 4));
  const uint32_t value = 0x11223344;
  ASSERT_EQ(S_WIQ_OK, original.SetData(&value, sizeof value));
  original.SetTransportData(Transport(1, {9}));

  CDBItem copy(original);
  EXPECT_EQ(WiqGUID(), copy.GetGUID());
  EXPECT_EQ(68u, copy.GetDBIndex());
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(original.GetTransportData(), copy.GetTransportData());

  CDBItem other;
  other.SetGUID(WiqGUID(5, 6, 7, 8));
  other = original;
  EXPECT_EQ(WiqGUID(5, 6, 7, 8), other.GetGUID());
  uint32_t out = 0, nLength = sizeof out;
  ASSERT_EQ(S_WIQ_OK, other.GetData(&out, &nLength));
  EXPECT_EQ(value, out);
  // The copy has its own block.
  const uint32_t changed = 7;
  original.SetData(&changed, sizeof changed);
  ASSERT_EQ(S_WIQ_OK, other.GetData(&out, &nLength));
  EXPECT_EQ(value, out);
}

TEST(DBItem, EqualityLooksOnlyAtTheValueBytes) {
  const uint16_t value = 3;
  CDBItem a, b;
  a.SetDBIndex(1);
  b.SetDBIndex(2);
  a.SetTransportData(Transport(1, {1}));
  b.SetTransportData(Transport(2, {2, 2}));
  a.SetData(&value, sizeof value);
  b.SetData(&value, sizeof value);
  EXPECT_TRUE(a == b);
  const uint32_t wider = 3;
  b.SetData(&wider, sizeof wider);
  EXPECT_TRUE(a != b);
}

TEST(DBItem, GetDataChecksInOrder) {
  CDBItem item;
  const uint32_t value = 42;
  ASSERT_EQ(S_WIQ_OK, item.SetData(&value, sizeof value));
  uint8_t small[3] = {0xAA, 0xAA, 0xAA};
  uint32_t nLength = sizeof small;
  EXPECT_EQ(E_WIQ_DB_BUFFER_TOO_SMALL, item.GetData(small, &nLength));
  EXPECT_EQ(3u, nLength);
  EXPECT_EQ(0xAA, small[0]);

  item.Invalidate();
  uint32_t out = 0;
  nLength = sizeof out;
  EXPECT_EQ(E_WIQ_DB_INVALID_VALUE, item.GetData(&out, &nLength));
  const void* p = nullptr;
  EXPECT_EQ(E_WIQ_DB_INVALID_VALUE, item.GetDataPtr(&p));
}

TEST(DBItem, RefusedValueIsReportedAndKeepsTheOldBytes) {
  INSTRUMENT_DATA_ITEMS::DATE_T item;
  ASSERT_EQ(S_WIQ_OK, item.SetValue(100));
  const uint32_t wrongWidth = 5;
  EXPECT_EQ(E_WIQ_DB_INVALID_VALUE, item.SetData(&wrongWidth, sizeof wrongWidth));
  EXPECT_FALSE(item.IsValid());
  EXPECT_EQ(2u, item.GetDataLength());

  CDBItem plain;
  std::vector<uint8_t> tooLong(CDBItem::MAX_DATA_LENGTH, 1);
  EXPECT_EQ(E_WIQ_DB_INVALID_VALUE, plain.SetData(tooLong.data(), (uint32_t)tooLong.size()));
  EXPECT_FALSE(plain.IsValid());
  EXPECT_EQ(S_WIQ_OK, plain.SetData(tooLong.data(), CDBItem::MAX_DATA_LENGTH - 1));
  EXPECT_TRUE(plain.IsValid());
}

TEST(DBItem, TypedItemKeepsItsTypeAndReadsItsValue) {
  INSTRUMENT_DATA_ITEMS::TIME_T item;
  EXPECT_EQ(DATA_BASE_TYPE_IDS::TIME, item.GetDataType());
  ASSERT_EQ(S_WIQ_OK, item.SetValue(863999999u));
  uint32_t out = 0;
  EXPECT_EQ(S_WIQ_OK, item.GetValue(&out));
  EXPECT_EQ(863999999u, out);
}

TEST(DBItem, PositionRange) {
  struct CASE_T {
    int32_t latitude, longitude;
    WIQRESULT expected;
  } cases[] = {
      {900000000, -1800000000, S_WIQ_OK},
      {-900000000, 1800000000, S_WIQ_OK},
      {0, 1, S_WIQ_OK},
      {0, 0, E_WIQ_DB_INVALID_VALUE},
      {900000001, 0, E_WIQ_DB_INVALID_VALUE},
      {-900000001, 5, E_WIQ_DB_INVALID_VALUE},
      {0, 1800000001, E_WIQ_DB_INVALID_VALUE},
      {1, -1800000001, E_WIQ_DB_INVALID_VALUE},
  };
  for (const CASE_T& c : cases) {
    POSITION_T item;
    const PACKED_POSITION_STRUCT_T value = {c.latitude, c.longitude};
    EXPECT_EQ(c.expected, item.SetValue(value)) << c.latitude << "," << c.longitude;
    EXPECT_EQ(c.expected == S_WIQ_OK, item.IsValid() != 0);
  }
}

TEST(DBItem, GetPositionNeedsAnEightBytePosition) {
  POSITION_T item;
  const PACKED_POSITION_STRUCT_T value = {10000000, 20000000};
  ASSERT_EQ(S_WIQ_OK, item.SetValue(value));
  PACKED_POSITION_STRUCT_T out = {0, 0};
  ASSERT_EQ(S_WIQ_OK, item.GetPosition(&out));
  EXPECT_EQ(10000000, out.latitude);
  EXPECT_EQ(20000000, out.longitude);

  // A plain item of another type is not read as a position.
  CDBItem plain;
  const uint32_t four = 1;
  plain.SetData(&four, sizeof four);
  out = {7, 7};
  EXPECT_EQ(E_WIQ_DB_TYPE_MISMATCH, plain.GetPosition(&out));
  EXPECT_EQ(7, out.latitude);
}

TEST(DBTransportData, Order) {
  struct CASE_T {
    CDBTransportData first, second;
  } cases[] = {
      {Transport(1, {9, 9}), Transport(2, {})},      // smaller kind first
      {Transport(-5, {}), Transport(1, {})},         // kinds compare signed
      {Transport(2, {1}), Transport(2, {1, 1})},     // shorter first
      {Transport(2, {1, 2}), Transport(2, {1, 1})},  // greater bytes first
      {Transport(2, {0xFF}), Transport(2, {0x01})},  // bytes compare unsigned
  };
  for (const CASE_T& c : cases) {
    EXPECT_TRUE(c.first < c.second);
    EXPECT_FALSE(c.second < c.first);
    EXPECT_TRUE(c.second > c.first);
    EXPECT_TRUE(c.first != c.second);
  }
  EXPECT_FALSE(Transport(2, {}) < Transport(2, {}));
  EXPECT_TRUE(Transport(2, {}) == Transport(2, {}));
}

TEST(DBTransportData, EqualityIgnoresLifetimeStampAndIdentity) {
  CDBTransportData a = Transport(3, {1, 2});
  CDBTransportData b = Transport(3, {1, 2});
  a.SetLifetime(5);
  b.SetTimeStamp(99);
  b.SetGUID(WiqGUID(1, 1, 1, 1));
  EXPECT_TRUE(a == b);
  CDBTransportData copy(b);
  EXPECT_EQ(WiqGUID(), copy.GetGUID());
  EXPECT_EQ(99u, copy.GetTimeStamp());
}

TEST(DBTransportData, Expiry) {
  struct CASE_T {
    uint32_t lifetime, stamp, now;
    bool expired;
    uint32_t remaining;
  } cases[] = {
      {0, 1000, 0xFFFFFFFF, false, 0},  // for ever
      {5, 1000, 6000, false, 1},
      {5, 1000, 6001, true, 1},
      {5, 1000, 1000, false, 6},             // counting the current second
      {5, 1000, 999999, true, 0},            // long gone: no underflow
      {2, 0xFFFFF000, 0x00000100, true, 0},  // across the clock's wrap: 4352 ms
      {5, 0xFFFFF000, 0x00000100, false, 2},
      {0xFFFFFFFF, 0, 0xFFFFFFFF, false, 4290672329u},  // no overflow of lifetime x 1000
      {0xFFFFFFFF, 0, 0, false, 0xFFFFFFFF},            // the remaining seconds saturate
      // A stamp later than now (delivered after the clock was read) is
      // fresh, not 49.7 days old.
      {5, 1001, 1000, false, 6},
      {5, 0x00000100, 0xFFFFF000, false, 6},  // ahead across the clock's wrap
      {5, 0x7FFF0000, 0, false, 6},           // ahead by just over half the clock
      {5, 0, 0x7FFFFFFF, true, 0},            // 24.8 days old: still expired
      // A 40-day lifetime expires when it runs out; a stamp 1 ms ahead of
      // now still counts as just delivered.
      {3456000, 0, 3456000000u, false, 1},
      {3456000, 0, 3456000001u, true, 1},
      {3456000, 0, 0xFFFFFFFF, false, 3456001},
      {3456000, 100, 3456000101u, true, 1},
  };
  for (const CASE_T& c : cases) {
    CDBTransportData t;
    t.SetLifetime(c.lifetime);
    t.SetTimeStamp(c.stamp);
    EXPECT_EQ(c.expired, t.IsExpired(c.now)) << c.lifetime << " " << c.stamp << " " << c.now;
    EXPECT_EQ(c.remaining, t.GetRemainingLifetime(c.now)) << c.lifetime << " " << c.now;
  }
}

TEST(DBTransportData, GetData) {
  CDBTransportData t;
  uint8_t buffer[4];
  uint16_t nLength = sizeof buffer;
  EXPECT_EQ(E_WIQ_DB_NO_DATA, t.GetData(buffer, &nLength));
  EXPECT_EQ(0u, nLength);
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(S_WIQ_OK, t.SetData(bytes, 3));
  nLength = 2;
  EXPECT_EQ(E_WIQ_DB_BUFFER_TOO_SMALL, t.GetData(buffer, &nLength));
  nLength = sizeof buffer;
  EXPECT_EQ(S_WIQ_OK, t.GetData(buffer, &nLength));
  EXPECT_EQ(3u, nLength);
  EXPECT_EQ(0, std::memcmp(bytes, buffer, 3));
}
