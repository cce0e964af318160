#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "DBConversion.h"
#include "DataBase.h"
#include "DatumShifter.h"
#include "LoranConvert.h"
#include "Mercator.h"
#include "SettingsConvertors.h"

using INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;

namespace {
uint32_t Clock() { return 1000; }
uint16_t g_Next = 1;
void NewGUID(WiqGUID& guid) { guid = WiqGUID(0x6000, 0, 0, g_Next++); }

const PACKED_POSITION_STRUCT_T TOKYO = {356800000, 1397700000};
const PACKED_POSITION_STRUCT_T FLORIDA = {251430000, -802681667};

class SettingsConvertorsTest : public ::testing::Test {
 protected:
  SettingsConvertorsTest() : m_DataBase(Environment()) {}
  static DB_ENVIRONMENT_T Environment() {
    DB_ENVIRONMENT_T environment;
    environment.pGetClockMs = Clock;
    environment.pNewGUID = NewGUID;
    environment.bStartTask = 0;
    return environment;
  }
  template <class TITEM>
  void Deliver(uint32_t nIndex, typename TITEM::VALUE_T value) {
    TITEM item;
    item.SetDBIndex(nIndex);
    item.SetValue(value);
    ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&item, 0));
  }
  void Withdraw(uint32_t nIndex) {
    ASSERT_EQ(S_WIQ_OK, m_DataBase.RemoveSourceItem(nIndex, CDBTransportData()));
  }
  static LORAN_POSITION_STRUCT_T Expected(const PACKED_POSITION_STRUCT_T& p, uint8_t chain,
                                          uint8_t s1, uint8_t s2, int16_t o1, int16_t o2) {
    NAVIGATION::TD_Instance instance(chain, s1, s2, o1, o2);
    LORAN_POSITION_STRUCT_T tds;
    LLtoTDs(&p, &tds, &instance);
    return tds;
  }
  static bool Same(const LORAN_POSITION_STRUCT_T& a, const LORAN_POSITION_STRUCT_T& b) {
    return a.TD1 == b.TD1 && a.TD2 == b.TD2 && a.chain == b.chain;
  }
  CDataBase m_DataBase;
};

bool operator==(const LORAN_SETTINGS_T& a, const LORAN_SETTINGS_T& b) {
  return a.chain == b.chain && a.slave1 == b.slave1 && a.slave2 == b.slave2 &&
         a.offset1 == b.offset1 && a.offset2 == b.offset2;
}
}  // namespace

TEST_F(SettingsConvertorsTest, LoranConvertorStartsWithItsDefaults) {
  CLLToLoranPositionConvertor convertor(&m_DataBase);
  EXPECT_TRUE((LORAN_SETTINGS_T{7, 1, 3, 0, 0}) == convertor.GetSettings());
  LORAN_POSITION_STRUCT_T tds;
  ASSERT_EQ(S_WIQ_OK, convertor.Convert(&FLORIDA, &tds));
  EXPECT_TRUE(Same(Expected(FLORIDA, 7, 1, 3, 0, 0), tds));
  EXPECT_EQ(7u, tds.chain);

  const PACKED_POSITION_STRUCT_T wrong[] = {{900000001, 0}, {0, 1800000001}, {INT32_MIN, 0}};
  for (const PACKED_POSITION_STRUCT_T& p : wrong) {
    LORAN_POSITION_STRUCT_T untouched = {1, 2, 3};
    EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, convertor.Convert(&p, &untouched));
    EXPECT_TRUE(Same(LORAN_POSITION_STRUCT_T{1, 2, 3}, untouched));
  }
}

TEST_F(SettingsConvertorsTest, LoranConvertorFollowsValidSettingsOnly) {
  Deliver<INSTRUMENT_DATA_ITEMS::LORAN_CHAIN_T>(LORAN_CHAIN_DB_INDEX, 9);  // read when built
  CLLToLoranPositionConvertor convertor(&m_DataBase);
  struct STEP_T {
    const char* what;
    std::function<void()> deliver;
    LORAN_SETTINGS_T after;
  };
  using namespace INSTRUMENT_DATA_ITEMS;
  const STEP_T steps[] = {
      {"slaves",
       [&] {
         Deliver<LORAN_SLAVE1_T>(LORAN_SLAVE1_DB_INDEX, 1);
         Deliver<LORAN_SLAVE2_T>(LORAN_SLAVE2_DB_INDEX, 4);
       },
       {9, 1, 4, 0, 0}},
      {"offsets",
       [&] {
         Deliver<LORAN_TD_OFFSET1_T>(LORAN_TD_OFFSET1_DB_INDEX, -32768);
         Deliver<LORAN_TD_OFFSET2_T>(LORAN_TD_OFFSET2_DB_INDEX, 32767);
       },
       {9, 1, 4, -32768, 32767}},
      {"chain 16",
       [&] { Deliver<LORAN_CHAIN_T>(LORAN_CHAIN_DB_INDEX, 16); },
       {9, 1, 4, -32768, 32767}},
      {"slave 5",
       [&] { Deliver<LORAN_SLAVE1_T>(LORAN_SLAVE1_DB_INDEX, 5); },
       {9, 1, 4, -32768, 32767}},
      // Offsets beyond 16 bits are cut to their low 16 bits, not refused.
      {"offset beyond 16 bits",
       [&] { Deliver<LORAN_TD_OFFSET1_T>(LORAN_TD_OFFSET1_DB_INDEX, 70000); },
       {9, 1, 4, 4464, 32767}},
      {"offset below 16 bits",
       [&] { Deliver<LORAN_TD_OFFSET2_T>(LORAN_TD_OFFSET2_DB_INDEX, -40000); },
       {9, 1, 4, 4464, 25536}},
      {"offset whose low half is zero",
       [&] { Deliver<LORAN_TD_OFFSET2_T>(LORAN_TD_OFFSET2_DB_INDEX, -2147483647 - 1); },
       {9, 1, 4, 4464, 0}},
      {"offset whose low half is negative",
       [&] { Deliver<LORAN_TD_OFFSET2_T>(LORAN_TD_OFFSET2_DB_INDEX, 0x0001FFFF); },
       {9, 1, 4, 4464, -1}},
      {"chain 8", [&] { Deliver<LORAN_CHAIN_T>(LORAN_CHAIN_DB_INDEX, 8); }, {8, 1, 4, 4464, -1}},
      {"chain withdrawn", [&] { Withdraw(LORAN_CHAIN_DB_INDEX); }, {8, 1, 4, 4464, -1}},
      {"offset of another type",
       [&] {
         const int16_t narrow = 5;
         m_DataBase.SetItemData(LORAN_TD_OFFSET1_DB_INDEX, &narrow, sizeof narrow, "h",
                                CDBTransportData(), 0);
       },
       {8, 1, 4, 4464, -1}},
  };
  for (const STEP_T& step : steps) {
    step.deliver();
    EXPECT_TRUE(step.after == convertor.GetSettings()) << step.what;
  }
  // The cut offset is the one the conversion adds.
  LORAN_POSITION_STRUCT_T tds;
  ASSERT_EQ(S_WIQ_OK, convertor.Convert(&FLORIDA, &tds));
  EXPECT_TRUE(Same(Expected(FLORIDA, 8, 1, 4, 4464, -1), tds));
}

TEST_F(SettingsConvertorsTest, LoranRoundTripAndRefusals) {
  Deliver<INSTRUMENT_DATA_ITEMS::LORAN_CHAIN_T>(LORAN_CHAIN_DB_INDEX, 8);
  CLLToLoranPositionConvertor toTDs(&m_DataBase);
  CLoranToLLPositionConvertor toPosition;
  LORAN_POSITION_STRUCT_T tds;
  ASSERT_EQ(S_WIQ_OK, toTDs.Convert(&FLORIDA, &tds));
  PACKED_POSITION_STRUCT_T position = {FLORIDA.latitude + 1000000, FLORIDA.longitude - 1000000};
  ASSERT_EQ(S_WIQ_OK, toPosition.Convert(&tds, &position));
  EXPECT_NEAR(FLORIDA.latitude, position.latitude, 2000);  // about 20 m
  EXPECT_NEAR(FLORIDA.longitude, position.longitude, 2000);

  struct CASE_T {
    const char* what;
    LORAN_POSITION_STRUCT_T tds;
    WIQRESULT result;
  } cases[] = {
      {"chain beyond the table", {tds.TD1, tds.TD2, 16}, E_WIQ_DB_OUT_OF_RANGE},
      {"chain 255", {tds.TD1, tds.TD2, 0xFF}, E_WIQ_DB_OUT_OF_RANGE},
      {"both in one window", {tds.TD1, tds.TD1, 8}, E_WIQ_FAIL},
      {"in no window", {1, 2, 8}, E_WIQ_FAIL},
  };
  for (const CASE_T& c : cases) {
    PACKED_POSITION_STRUCT_T out = {123, 456};
    EXPECT_EQ(c.result, toPosition.Convert(&c.tds, &out)) << c.what;
    EXPECT_EQ(123, out.latitude) << c.what;
    EXPECT_EQ(456, out.longitude) << c.what;
  }
}

// The datum convertors may be used by any thread; with a datum other than
// WGS 84 every conversion goes through the shifter's ring of results, which
// is shared (ThreadSanitizer checks the locking of this test).
TEST_F(SettingsConvertorsTest, DatumConversionsFromSeveralThreadsAgree) {
  CDBLocalToWGS84DatumConvert toWGS84(&m_DataBase);
  CDBWGS84ToLocalDatumConvert toLocal(&m_DataBase);
  Deliver<INSTRUMENT_DATA_ITEMS::DATUM_T>(DATUM_DB_INDEX, 2);  // Tokyo (Mean)
  std::atomic<int> nWrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        PACKED_POSITION_STRUCT_T out;
        if (t % 2 == 0) {
          if (toWGS84.Convert(&TOKYO, &out) != S_WIQ_OK || out.latitude != 356800000 + 32671)
            ++nWrong;
        } else if (toLocal.Convert(&TOKYO, &out) != S_WIQ_OK || out.latitude != 356800000 - 32671) {
          ++nWrong;
        }
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, nWrong.load());
}

TEST_F(SettingsConvertorsTest, DatumConvertorsFollowTheSelectedDatum) {
  CDBLocalToWGS84DatumConvert toWGS84(&m_DataBase);
  CDBWGS84ToLocalDatumConvert toLocal(&m_DataBase);
  CDBLocalDatumConvert mercatorToWGS84(&m_DataBase);
  PACKED_POSITION_STRUCT_T out;
  ASSERT_EQ(S_WIQ_OK, toWGS84.Convert(&TOKYO, &out));
  EXPECT_EQ(TOKYO.latitude, out.latitude);  // WGS 84 itself: copied
  EXPECT_EQ(TOKYO.longitude, out.longitude);

  Deliver<INSTRUMENT_DATA_ITEMS::DATUM_T>(DATUM_DB_INDEX, 2);  // Tokyo (Mean)
  ASSERT_EQ(S_WIQ_OK, toWGS84.Convert(&TOKYO, &out));
  EXPECT_EQ(356800000 + 32671, out.latitude);
  EXPECT_EQ(1397700000 - 32202, out.longitude);
  ASSERT_EQ(S_WIQ_OK, toLocal.Convert(&TOKYO, &out));
  EXPECT_EQ(356800000 - 32671, out.latitude);
  EXPECT_EQ(1397700000 + 32202, out.longitude);

  MM_POSITION_STRUCT_T mercator, shifted;
  ASSERT_TRUE(LatLonToMercator(TOKYO.latitude, TOKYO.longitude, &mercator.y, &mercator.x));
  ASSERT_EQ(S_WIQ_OK, mercatorToWGS84.Convert(&mercator, &shifted));
  int32_t lat = 0, lon = 0;
  MercatorToLatLon(shifted.y, shifted.x, &lat, &lon);
  EXPECT_NEAR(356800000 + 32671, lat, 2);
  EXPECT_NEAR(1397700000 - 32202, lon, 2);

  // Datums the table does not have are not taken.
  Deliver<INSTRUMENT_DATA_ITEMS::DATUM_T>(DATUM_DB_INDEX, 234);
  EXPECT_EQ(2, toWGS84.GetDatum());
  Deliver<INSTRUMENT_DATA_ITEMS::DATUM_T>(DATUM_DB_INDEX, -1);
  EXPECT_EQ(2, toLocal.GetDatum());
  Deliver<INSTRUMENT_DATA_ITEMS::DATUM_T>(DATUM_DB_INDEX, 233);
  EXPECT_EQ(233, mercatorToWGS84.GetDatum());

  // Withdrawn: back to WGS 84.
  Withdraw(DATUM_DB_INDEX);
  ASSERT_EQ(S_WIQ_OK, toWGS84.Convert(&TOKYO, &out));
  EXPECT_EQ(TOKYO.latitude, out.latitude);
  EXPECT_EQ(0, mercatorToWGS84.GetDatum());
}

TEST_F(SettingsConvertorsTest, DatumConvertorsRefuseWhatTheyCannotShift) {
  Deliver<INSTRUMENT_DATA_ITEMS::DATUM_T>(DATUM_DB_INDEX, 2);
  CDBLocalToWGS84DatumConvert toWGS84(&m_DataBase);
  CDBWGS84ToLocalDatumConvert toLocal(&m_DataBase);
  const PACKED_POSITION_STRUCT_T wrong[] = {
      {900000001, 0}, {0, -1800000001}, {INT32_MIN, INT32_MAX}};
  for (const PACKED_POSITION_STRUCT_T& p : wrong) {
    PACKED_POSITION_STRUCT_T out = {7, 7};
    EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, toWGS84.Convert(&p, &out));
    EXPECT_EQ(E_WIQ_DB_OUT_OF_RANGE, toLocal.Convert(&p, &out));
    EXPECT_EQ(7, out.latitude);
  }
  // A Mercator pair whose shifted position leaves the projection's band.
  CDBLocalDatumConvert mercatorToWGS84(&m_DataBase);
  const int32_t edges[] = {850000000, -850000000};
  int nRefused = 0;
  for (int32_t lat : edges) {
    MM_POSITION_STRUCT_T in, out = {7, 7};
    ASSERT_TRUE(LatLonToMercator(lat, 0, &in.y, &in.x));
    const WIQRESULT r = mercatorToWGS84.Convert(&in, &out);
    if (r == E_WIQ_DB_OUT_OF_RANGE) {
      ++nRefused;
      EXPECT_EQ(7, out.y);
      EXPECT_EQ(7, out.x);
    } else {
      EXPECT_EQ(S_WIQ_OK, r);
    }
  }
  EXPECT_GE(nRefused, 1);  // the shift moves an edge outward
}

TEST(SettingsConvertors, RegistryRowsUseTheDefaultsWithoutSettings) {
  LORAN_POSITION_STRUCT_T tds;
  ASSERT_EQ(S_WIQ_OK, ConvertDBValue(DATA_BASE_TYPE_IDS::POSITION, &FLORIDA,
                                     DATA_BASE_TYPE_IDS::LORAN_POSITION, &tds));
  NAVIGATION::TD_Instance instance(7, 1, 3, 0, 0);
  LORAN_POSITION_STRUCT_T expected;
  LLtoTDs(&FLORIDA, &expected, &instance);
  EXPECT_EQ(expected.TD1, tds.TD1);
  EXPECT_EQ(expected.TD2, tds.TD2);
  EXPECT_EQ(7u, tds.chain);
}

namespace {
class CConvertingListener : public IDBCallback {
 public:
  void OnDataItem(uint32_t, int32_t, const CDBItem*, const CDBTransportData*) override {
    m_bInside = true;
    while (!m_bOtherStarted) std::this_thread::yield();
    // Time for the other thread to reach the registry's construction.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint16_t feet = 100;
    uint32_t decimetres = 0;
    m_Result = ConvertDBValue(75, &feet, 14, &decimetres);
  }
  std::atomic<bool> m_bInside{false};
  std::atomic<bool> m_bOtherStarted{false};
  std::atomic<WIQRESULT> m_Result{E_WIQ_FAIL};
};

void RaceTheFirstConstruction() {
  alarm(30);  // a deadlock ends the process with SIGALRM
  CConvertingListener listener;
  GetDataBase()->RegisterCallback(0x01019100, &listener);
  std::thread deliverer([] {
    INSTRUMENT_DATA_ITEMS::DATE_T item;
    item.SetDBIndex(0x01019100);
    item.SetValue(1);
    GetDataBase()->SetItem(&item, 0);
  });
  while (!listener.m_bInside) std::this_thread::yield();
  std::thread builder([&listener] {
    listener.m_bOtherStarted = true;
    GetDBConversion();
  });
  deliverer.join();
  builder.join();
  GetDataBase()->UnregisterCallback(0x01019100, &listener);
  // This process ends without the test program's own clean-up.
  std::error_code ignored;
  if (const char* folder = std::getenv("XDG_CONFIG_HOME"))
    std::filesystem::remove_all(folder, ignored);
  std::_Exit(listener.m_Result == S_WIQ_OK ? 0 : 1);
}
}  // namespace

// In a process of its own (the registry is built once per process): the
// first conversion is asked for from inside a data-base notification on one
// thread while another thread starts building the registry; neither may wait
// for the other for ever.
TEST(SettingsConvertorsDeathTest, FirstConstructionDoesNotDeadlockAgainstAListener) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RaceTheFirstConstruction(), ::testing::ExitedWithCode(0), "");
}
