#include <gtest/gtest.h>

#include "BearingConvertor.h"
#include "DataBase.h"

namespace {
uint32_t Clock() { return 1000; }
uint16_t g_Next = 1;
void NewGUID(WiqGUID& guid) { guid = WiqGUID(0x5000, 0, 0, g_Next++); }

class BearingConvertorTest : public ::testing::Test {
 protected:
  BearingConvertorTest() : m_DataBase(Environment()) {}
  static DB_ENVIRONMENT_T Environment() {
    DB_ENVIRONMENT_T environment;
    environment.pGetClockMs = Clock;
    environment.pNewGUID = NewGUID;
    environment.bStartTask = 0;
    return environment;
  }
  void SetVariation(int16_t nVariation) {
    INSTRUMENT_DATA_ITEMS::MAGNETIC_VARIATION_T item;
    item.SetDBIndex(DATABASE::DB_MAGNETIC_VARIATION);
    item.SetValue(nVariation);
    ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&item, 0));
  }
  void SetMode(uint8_t nMode) {
    INSTRUMENT_DATA_ITEMS::BEARING_MODE_T item;
    item.SetDBIndex(BEARING_MODE_DB_INDEX);
    item.SetValue(nMode);
    ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&item, 0));
  }
  CDataBase m_DataBase;
};
}  // namespace

TEST_F(BearingConvertorTest, DisplayFollowsModeAndVariation) {
  CBearingConvertor convertor(&m_DataBase);
  struct CASE_T {
    uint8_t mode;
    int16_t variation;
    uint16_t trueBearing, displayed;
  } cases[] = {
      {0, 2000, 1000, 1000},     {0, -2000, 62830, 62830},  {1, 2000, 1000, 61831},
      {1, 2000, 62830, 60830},   {1, -2000, 61000, 169},    {1, 0, 0, 0},
      {2, 2000, 1000, 61831},  // any non-zero mode is magnetic
      {1, 31415, 0, 31416},      {1, -31415, 62830, 31414}, {1, 32767, 0, 30064},
      {1, -32768, 65535, 35472},  // extremes stay in range
  };
  for (const CASE_T& c : cases) {
    SetMode(c.mode);
    SetVariation(c.variation);
    EXPECT_EQ(c.displayed, convertor.ToDisplay(c.trueBearing))
        << (int)c.mode << " " << c.variation << " " << c.trueBearing;
    if (c.trueBearing <= 62830) {
      EXPECT_EQ(c.trueBearing, convertor.FromDisplay(c.displayed))
          << (int)c.mode << " " << c.variation << " " << c.trueBearing;
    }
  }
}

TEST_F(BearingConvertorTest, ReadsSettingsPresentAtConstructionAndKeepsThemWhenDeleted) {
  SetMode(1);
  SetVariation(2000);
  CBearingConvertor convertor(&m_DataBase);
  EXPECT_EQ(61831, convertor.ToDisplay(1000));
  ASSERT_EQ(S_WIQ_OK,
            m_DataBase.RemoveSourceItem(DATABASE::DB_MAGNETIC_VARIATION, CDBTransportData()));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.RemoveSourceItem(BEARING_MODE_DB_INDEX, CDBTransportData()));
  EXPECT_EQ(2000, convertor.GetVariation());
  EXPECT_EQ(1, convertor.GetMode());
}

TEST_F(BearingConvertorTest, ValueOfAnotherTypeIsNotTaken) {
  CBearingConvertor convertor(&m_DataBase);
  const uint32_t wide = 5000;
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItemData(DATABASE::DB_MAGNETIC_VARIATION, &wide, sizeof wide,
                                             "L", CDBTransportData(), 0));
  EXPECT_EQ(0, convertor.GetVariation());
}

TEST_F(BearingConvertorTest, StopsFollowingOnceDestroyed) {
  { CBearingConvertor convertor(&m_DataBase); }
  SetVariation(100);  // nobody is told: the listener is gone
  CBearingConvertor convertor(&m_DataBase);
  EXPECT_EQ(100, convertor.GetVariation());
}

TEST(BearingConvertor, WithoutSettingsBearingsPassUnchanged) {
  EXPECT_EQ(1000, GetBearingConvertor()->ToDisplay(1000));
  EXPECT_EQ(62830, GetBearingConvertor()->FromDisplay(62830));
  EXPECT_EQ(GetBearingConvertor(), GetBearingConvertor());
}
