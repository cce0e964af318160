// The conversion registry: every registered pair, converted through
// ConvertDBValue into a destination with guard bytes on both sides, and the
// registry's own rules.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "DBConversion.h"
#include "DataBaseTypeIds.h"
#include "InstrumentDataItems.h"
#include "LoranConvert.h"
#include "ScaledConvertor.h"

namespace {
typedef std::vector<uint8_t> BYTES;

// Width and signedness of every plain data-type id the registry converts,
// from the ids' definitions.
struct WIDTH_T {
  int nBytes;
  bool bSigned;
};
const std::map<uint16_t, WIDTH_T>& Widths() {
  static const std::map<uint16_t, WIDTH_T> widths = {
      {75, {2, false}},   {11, {2, false}},   {156, {2, false}},  {42, {2, false}},
      {107, {2, false}},  {106, {2, false}},  {76, {2, false}},   {77, {2, false}},
      {0, {2, false}},    {109, {2, false}},  {154, {2, false}},  {78, {2, false}},
      {1, {2, false}},    {20, {2, false}},   {205, {2, false}},  {204, {2, false}},
      {3, {2, false}},    {18, {2, false}},   {32963, {2, true}}, {32785, {2, true}},
      {32856, {2, true}}, {32876, {2, true}}, {32770, {2, true}}, {32944, {2, true}},
      {32967, {2, true}}, {32968, {2, true}}, {32936, {2, true}}, {32798, {2, true}},
      {32923, {2, true}}, {32895, {2, true}}, {32948, {2, true}}, {32949, {2, true}},
      {126, {4, false}},  {14, {4, false}},   {13, {4, false}},   {112, {4, false}},
      {110, {4, false}},  {111, {4, false}},  {79, {4, false}},   {80, {4, false}},
      {4, {4, false}},    {5, {4, false}},    {32818, {4, true}}, {32946, {4, true}},
      {32953, {4, true}}, {32947, {4, true}}, {32790, {4, true}}, {167, {1, false}},
  };
  return widths;
}

BYTES LE(int64_t v, int nBytes) {
  BYTES b;
  for (int i = 0; i < nBytes; ++i) b.push_back((uint8_t)((uint64_t)v >> (8 * i)));
  return b;
}

template <class T>
BYTES Raw(const T& value) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
  return BYTES(p, p + sizeof value);
}

struct PAIR_CASE_T {
  int nRow;
  uint16_t nSource, nDestination;
  BYTES in;
  BYTES out;  // expected destination bytes; empty: any value of nOutBytes
  int nOutBytes;
  BYTES start;  // destination contents before the call (a solver's estimate)
};

PAIR_CASE_T Scaled(int nRow, uint16_t nSource, uint16_t nDestination, int64_t in, int64_t out) {
  const WIDTH_T s = Widths().at(nSource), d = Widths().at(nDestination);
  return PAIR_CASE_T{nRow,     nSource, nDestination, LE(in, s.nBytes), LE(out, d.nBytes),
                     d.nBytes, {}};
}

PAIR_CASE_T Fixed(int nRow, uint16_t nSource, uint16_t nDestination, BYTES in, BYTES out) {
  const int n = (int)out.size();
  return PAIR_CASE_T{nRow, nSource, nDestination, std::move(in), std::move(out), n, {}};
}

using namespace INSTRUMENT_DATA_ITEMS;

std::vector<PAIR_CASE_T> AllPairs() {
  const PACKED_POSITION_STRUCT_T florida = {251430000, -802681667};
  const MM_POSITION_STRUCT_T mercator = {123456789, -987654321};
  // Time differences of the position on the Southeast US chain.
  NAVIGATION::TD_Instance southeastUS(8, 1, 3, 0, 0);
  LORAN_POSITION_STRUCT_T floridaTDs;
  LLtoTDs(&florida, &floridaTDs, &southeastUS);
  std::vector<PAIR_CASE_T> cases = {
      Scaled(1, 75, 14, 1234, 3761),
      Scaled(2, 79, 13, 1234, 228537),
      Scaled(3, 80, 13, 1234, 22854),
      Scaled(4, 80, 14, 1234, 2285368),
      Scaled(5, 79, 126, 1234, 2285368),
      Scaled(6, 110, 13, 1234, 2285),
      Scaled(7, 110, 14, 1234, 228537),
      Scaled(8, 110, 11, 123, 22780),
      Scaled(9, 110, 126, 1234, 22854),
      Scaled(10, 111, 13, 1234, 1986),
      Scaled(11, 112, 13, 1234, 1234),
      Scaled(12, 14, 75, 1234, 405),
      Scaled(13, 13, 79, 1234, 7),
      Scaled(14, 13, 80, 1234, 67),
      Scaled(15, 14, 80, 1234, 1),
      Scaled(16, 13, 110, 1234, 666),
      Scaled(17, 126, 110, 1234, 67),
      Scaled(18, 126, 111, 1234, 77),
      Scaled(19, 13, 111, 1234, 767),
      Scaled(20, 13, 112, 1234, 1234),
      Scaled(21, 126, 112, 1234, 123),
      Scaled(22, 112, 126, 1234, 12340),
      Scaled(23, 14, 110, 1234, 7),
      Scaled(24, 11, 110, 1234, 7),
      Scaled(25, 112, 110, 1234, 666),
      Scaled(26, 110, 112, 1234, 2285),
      Scaled(27, 111, 110, 1234, 1072),
      Scaled(28, 110, 111, 1234, 1420),
      Scaled(29, 14, 112, 1234, 12),
      Scaled(30, 112, 14, 1234, 123400),
      Scaled(31, 14, 111, 1234, 8),
      Scaled(32, 111, 14, 1234, 198593),
      Scaled(33, 156, 14, 1234, 22567),
      Scaled(34, 14, 156, 1234, 67),
      Scaled(35, 32946, 14, 1234, 22567),
      Scaled(36, 32953, 14, 1234, 2257),
      Scaled(37, 14, 32946, 1234, 67),
      Scaled(38, 14, 32953, 1234, 675),
      Scaled(39, 32947, 14, 1234, 3761),
      Scaled(40, 14, 32947, 1234, 405),
      Scaled(41, 32947, 32963, -123, -3749),
      Scaled(42, 32963, 32947, -1234, -40),
      Scaled(43, 14, 32818, 1234, 1234),
      Scaled(44, 32818, 14, 1234, 1234),
      Scaled(45, 32946, 32818, -1234, -22567),
      Scaled(46, 32953, 32818, -1234, -2257),
      Scaled(47, 32818, 32946, -1234, -67),
      Scaled(48, 32818, 32953, -1234, -675),
      Scaled(49, 32946, 32947, -1234, -7404),
      Scaled(50, 32947, 32946, -1234, -206),
      Scaled(51, 32818, 32947, -1234, -405),
      Scaled(52, 32947, 32818, -1234, -3761),
      Scaled(53, 76, 42, 123, 10734),
      Scaled(54, 32856, 32785, -123, -21468),
      Scaled(55, 106, 42, 1234, 21537),
      Scaled(56, 107, 42, 123, 21468),
      Scaled(57, 32876, 32785, -1234, -21537),
      Scaled(58, 42, 76, 1234, 14),
      Scaled(59, 32785, 32856, -1234, -7),
      Scaled(60, 42, 106, 1234, 71),
      Scaled(61, 42, 107, 1234, 7),
      Scaled(62, 32785, 32876, -1234, -71),
      Scaled(63, 77, 0, 1234, 635),
      Scaled(64, 78, 1, 1234, 635),
      Scaled(65, 109, 0, 1234, 343),
      Scaled(66, 77, 1, 1234, 6348),
      Scaled(67, 0, 77, 1234, 2399),
      Scaled(68, 1, 78, 1234, 2399),
      Scaled(69, 0, 109, 1234, 4442),
      Scaled(70, 1, 77, 1234, 240),
      Scaled(71, 1, 154, 1234, 276),
      Scaled(72, 1, 32770, 1234, 12340),
      Scaled(73, 32770, 1, 1234, 123),
      Scaled(74, 109, 77, 1234, 666),
      Scaled(75, 77, 109, 1234, 2285),
      Scaled(76, 154, 77, 1234, 1072),
      Scaled(77, 77, 154, 1234, 1420),
      Scaled(78, 1, 109, 1234, 444),
      Scaled(79, 109, 1, 1234, 3428),
      Scaled(80, 32944, 32936, -1234, -6348),
      Scaled(81, 32936, 32944, -1234, -240),
      Scaled(82, 32936, 32967, -1234, -444),
      Scaled(83, 32967, 32936, -1234, -3428),
      Scaled(84, 32968, 32936, -1234, -5516),
      Scaled(85, 32936, 32968, -1234, -276),
      Scaled(99, 4, 5, 12345, 1),
      Scaled(100, 5, 4, 1234, 12340000),
      Scaled(109, 20, 205, 1234, 1218),
      Scaled(110, 20, 204, 1234, 12),
      Scaled(111, 32798, 167, 30000, 120),
      Fixed(86, 32790, 116, LE(125761166, 4), Raw(DEG_MIN_STRUCT_T{12, 34, 567, 0, 0})),
      Fixed(87, 116, 32790, Raw(DEG_MIN_STRUCT_T{51, 30, 0, 1, 0}), LE(-515000000, 4)),
      // The time differences depend on the chain table: any value of the
      // width, checked further in the settings convertors' tests.
      PAIR_CASE_T{88, 60, 177, Raw(florida), {}, 12, {}},
      PAIR_CASE_T{89, 177, 60, Raw(floridaTDs), {}, 8, Raw(florida)},
      Fixed(90, 115, 193, Raw(mercator), Raw(mercator)),
      Fixed(91, 60, 201, Raw(florida), Raw(florida)),
      Fixed(92, 201, 60, Raw(florida), Raw(florida)),
      Fixed(93, 3, 125, LE(11016, 2), Raw(YEAR_DAY_MONTH_STRUCT_T{2000, 2, 29})),
      Fixed(94, 125, 3, Raw(YEAR_DAY_MONTH_STRUCT_T{2038, 1, 20}), LE(24856, 2)),
      Fixed(95, 5, 124, LE(3661, 4), Raw(HOURS_MINUTES_SECONDS_STRUCT_T{1, 1, 1, 0, 0})),
      Fixed(96, 124, 5, Raw(HOURS_MINUTES_SECONDS_STRUCT_T{1, 1, 1, 0, 5000}), LE(3661, 4)),
      Fixed(97, 4, 124, LE(863999999, 4), Raw(HOURS_MINUTES_SECONDS_STRUCT_T{23, 59, 59, 0, 9999})),
      Fixed(98, 124, 4, Raw(HOURS_MINUTES_SECONDS_STRUCT_T{25, 0, 0, 0, 0}), LE(900000000, 4)),
      Fixed(101, 32895, 18, LE(680, 2), LE(29300, 2)),
      Fixed(102, 18, 32895, LE(29300, 2), LE(680, 2)),
      Fixed(103, 32923, 18, LE(200, 2), LE(29300, 2)),
      Fixed(104, 18, 32923, LE(29315, 2), LE(201, 2)),
      Fixed(105, 32923, 32895, LE(200, 2), LE(680, 2)),
      Fixed(106, 32895, 32923, LE(680, 2), LE(200, 2)),
      Fixed(107, 32948, 32949, LE(100, 2), LE(180, 2)),
      Fixed(108, 32949, 32948, LE(180, 2), LE(100, 2)),
  };
  return cases;
}

constexpr int GUARD = 16;
constexpr uint8_t GUARD_BYTE = 0xCC;
}  // namespace

TEST(ConversionRegistry, EveryPairConvertsIntoExactlyItsDestinationWidth) {
  const std::vector<PAIR_CASE_T> cases = AllPairs();
  std::set<std::pair<uint16_t, uint16_t>> pairs;
  std::set<int> rows;
  for (const PAIR_CASE_T& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "row " << c.nRow << ": " << c.nSource << " to " << c.nDestination);
    EXPECT_TRUE(pairs.insert({c.nSource, c.nDestination}).second);
    EXPECT_TRUE(rows.insert(c.nRow).second);
    // The source sits in a block of exactly its size, so that reading past
    // it is caught by the address sanitizer.
    std::unique_ptr<uint8_t[]> source(new uint8_t[c.in.size()]);
    std::memcpy(source.get(), c.in.data(), c.in.size());
    BYTES destination(GUARD + c.nOutBytes + GUARD, GUARD_BYTE);
    if (!c.start.empty()) std::memcpy(destination.data() + GUARD, c.start.data(), c.start.size());
    ASSERT_EQ(S_WIQ_OK,
              ConvertDBValue(c.nSource, source.get(), c.nDestination, destination.data() + GUARD));
    for (int i = 0; i < GUARD; ++i) {
      EXPECT_EQ(GUARD_BYTE, destination[i]) << "guard before, byte " << i;
      EXPECT_EQ(GUARD_BYTE, destination[GUARD + c.nOutBytes + i]) << "guard after, byte " << i;
    }
    const BYTES written(destination.begin() + GUARD, destination.begin() + GUARD + c.nOutBytes);
    if (!c.out.empty()) {
      EXPECT_EQ(c.out, written);
    }
  }
  EXPECT_EQ(111u, cases.size());
  EXPECT_EQ(111u, GetDBConversion()->GetConvertorCount());
}

TEST(ConversionRegistry, HalfStepsRoundAwayFromZeroAndOverflowsAreRefused) {
  struct CASE_T {
    uint16_t nSource, nDestination;
    int64_t in;
    WIQRESULT result;
    int64_t out;
  } cases[] = {
      {4, 5, 14999, S_WIQ_OK, 1},
      {4, 5, 15000, S_WIQ_OK, 2},
      {4, 5, 24999, S_WIQ_OK, 2},
      {4, 5, 25000, S_WIQ_OK, 3},
      {126, 112, 25, S_WIQ_OK, 3},
      {126, 112, 35, S_WIQ_OK, 4},
      {126, 112, 24, S_WIQ_OK, 2},
      {32947, 32946, 3, S_WIQ_OK, 1},
      {32947, 32946, -3, S_WIQ_OK, -1},
      {32947, 32946, 2, S_WIQ_OK, 0},
      {32876, 32785, -25, S_WIQ_OK, -436},
      {32876, 32785, 25, S_WIQ_OK, 436},
      {14, 75, 1, S_WIQ_OK, 0},
      {14, 75, 2, S_WIQ_OK, 1},
      {1, 32770, 3276, S_WIQ_OK, 32760},
      {1, 32770, 3277, E_WIQ_DB_OUT_OF_RANGE, 0},
      {32770, 1, -4, S_WIQ_OK, 0},
      {32770, 1, -5, E_WIQ_DB_OUT_OF_RANGE, 0},
      {32946, 14, -5, E_WIQ_DB_OUT_OF_RANGE, 0},
      {14, 75, 700000, E_WIQ_DB_OUT_OF_RANGE, 0},
      {5, 4, 429496, S_WIQ_OK, 4294960000},
      {5, 4, 429497, E_WIQ_DB_OUT_OF_RANGE, 0},
  };
  for (const CASE_T& c : cases) {
    const WIDTH_T s = Widths().at(c.nSource), d = Widths().at(c.nDestination);
    const BYTES in = LE(c.in, s.nBytes);
    BYTES out(d.nBytes, 0xA5);
    EXPECT_EQ(c.result, ConvertDBValue(c.nSource, in.data(), c.nDestination, out.data()))
        << c.nSource << " to " << c.nDestination << " of " << c.in;
    EXPECT_EQ(c.result == S_WIQ_OK ? LE(c.out, d.nBytes) : BYTES(d.nBytes, 0xA5), out)
        << c.nSource << " to " << c.nDestination << " of " << c.in;
  }
}

TEST(ConversionRegistry, UnregisteredPairsFailAndLeaveTheDestination) {
  struct CASE_T {
    uint16_t nSource, nDestination;
  } cases[] = {
      {60, 60},  {3, 3},     {116, 60},   {14, 14},  {125, 125},
      {60, 115}, {201, 193}, {18, 32948}, {1234, 5}, {0xFFFF, 0},
  };
  for (const CASE_T& c : cases) {
    uint8_t source[16] = {1};
    uint8_t destination[16];
    std::memset(destination, 0x5A, sizeof destination);
    EXPECT_EQ(E_WIQ_DB_NO_CONVERTOR, ConvertDBValue(c.nSource, source, c.nDestination, destination))
        << c.nSource << " to " << c.nDestination;
    for (uint8_t b : destination) EXPECT_EQ(0x5A, b);
  }
  CDBConvertor* pConvertor = nullptr;
  EXPECT_EQ(E_WIQ_FAIL, GetDBConversion()->GetConvertor(116, 60, &pConvertor));
  EXPECT_EQ(S_WIQ_OK, GetDBConversion()->GetConvertor(177, 60, &pConvertor));
}

TEST(ConversionRegistry, ConvertorFailuresPassThrough) {
  uint16_t feet = 0xBEEF;
  const uint32_t decimetres = 700000;  // 229659 ft: no u16
  EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, ConvertDBValue(14, &decimetres, 75, &feet));
  EXPECT_EQ(0xBEEF, feet);
  const YEAR_DAY_MONTH_STRUCT_T impossible = {2001, 2, 29};
  uint16_t days = 0xBEEF;
  EXPECT_EQ(E_WIQ_FAIL, ConvertDBValue(125, &impossible, 3, &days));
  EXPECT_EQ(0xBEEF, days);
  EXPECT_EQ(E_WIQ_INVALIDARG, ConvertDBValue(125, nullptr, 3, &days));
}

TEST(ConversionRegistry, SecondRegistrationOfAPairIsRefused) {
  CDBConvertor* pFirst = nullptr;
  ASSERT_EQ(S_WIQ_OK, GetDBConversion()->GetConvertor(75, 14, &pFirst));
  TDBScaledIntegerConvertorViaFloat<uint16_t, uint32_t> other(1000.0);
  EXPECT_EQ(E_WIQ_FAIL, GetDBConversion()->AddConvertor(75, 14, &other));
  CDBConvertor* pAfter = nullptr;
  ASSERT_EQ(S_WIQ_OK, GetDBConversion()->GetConvertor(75, 14, &pAfter));
  EXPECT_EQ(pFirst, pAfter);
  const uint16_t feet = 100;
  uint32_t decimetres = 0;
  ASSERT_EQ(S_WIQ_OK, ConvertDBValue(75, &feet, 14, &decimetres));
  EXPECT_EQ(305u, decimetres);

  // A registry of its own takes new pairs.
  CDBConversion registry;
  EXPECT_EQ(S_WIQ_OK, registry.AddConvertor(1, 2, &other));
  EXPECT_EQ(E_WIQ_FAIL, registry.AddConvertor(1, 2, &other));
  EXPECT_EQ(1u, registry.GetConvertorCount());
}
