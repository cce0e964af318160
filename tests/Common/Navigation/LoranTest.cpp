// Loran-C time differences: slave selection, the solver's instance handling,
// TDs from positions solved back (including a chain across the 180 degree
// meridian), failures, and the direct spherical solution.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>

#include "LoranChains.h"
#include "LoranConvert.h"
#include "MapPoint.h"
#include "TD2LL.h"
#include "TDInstance.h"
#include "WiqAssert.h"

using NAVIGATION::CTD2LLDlg;
using NAVIGATION::TD_Instance;

namespace {

double Metres(double lat1, double lon1, double lat2, double lon2) {
  MapPoint a(lat1, lon1, 0.0, nullptr), b(lat2, lon2, 0.0, nullptr);
  return a.GetDistanceTo(b);
}

TEST(SelectSlave, Windows) {
  struct Case {
    uint8_t chain;
    uint32_t td;
    int8_t slave;
  } const cases[] = {
      {0, 125000, 0},  {0, 110000, -1}, {0, 152637, 0},       {0, 160000, -1},
      {0, 0, -1},      {0, 300000, 1},  {0, 400000, 2},       {0, 500000, -1},
      {12, 690000, 4}, {1, 400000, -1}, {0, 4000000000u, -1},  // 10 x TD would wrap
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectSlave(c.chain, c.td), c.slave) << int(c.chain) << " " << c.td;
  unsigned long before = WiqAssertFailureCount();
  EXPECT_EQ(SelectSlave(16, 125000), -1);
  EXPECT_GT(WiqAssertFailureCount(), before);
}

TEST(SetFromTDs, NeedsTwoDifferentSlaves) {
  struct Case {
    uint32_t td1, td2;
    bool ok;
  } const cases[] = {{125000, 300000, true},
                     {125000, 130000, false},  // the same window
                     {125000, 160000, false},  // one TD in no window
                     {300000, 125000, true}};
  for (const Case& c : cases) {
    TD_Instance inst;
    EXPECT_EQ(SetFromTDs(0, c.td1, c.td2, &inst), c.ok) << c.td1 << " " << c.td2;
  }
  TD_Instance inst(3, 0, 1, 5, 6);
  EXPECT_TRUE(SetFromTDs(0, 300000, 125000, &inst));
  EXPECT_EQ(inst.m_Chain_Index, 0);
  EXPECT_EQ(inst.m_Slave_Index[0], 1);
  EXPECT_EQ(inst.m_Slave_Index[1], 0);
  TD_Instance untouched(3, 0, 1, 0, 0);
  EXPECT_FALSE(SetFromTDs(20, 125000, 300000, &untouched));
  EXPECT_EQ(untouched.m_Chain_Index, 3);
}

TEST(TD_Instance, SlavesChosenFromTDs) {
  struct Case {
    int32_t td1, td2;
    uint8_t s1, s2;
  } const cases[] = {
      {160000, 160000, 0, 1},  // neither TD in a window
      {300000, 160000, 1, 0},
      {160000, 125000, 1, 0},
      {400000, 300000, 2, 1},
  };
  for (const Case& c : cases) {
    INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T tds{c.td1, c.td2, 0};
    TD_Instance inst(0, &tds);
    EXPECT_EQ(inst.m_Slave_Index[0], c.s1) << c.td1 << " " << c.td2;
    EXPECT_EQ(inst.m_Slave_Index[1], c.s2) << c.td1 << " " << c.td2;
    EXPECT_EQ(inst.m_TD_Offset[0], 0);
  }
}

TEST(CTD2LLDlg, ReplacesSlavesWithoutStations) {
  struct Case {
    uint8_t chain, s1, s2, r1, r2;
  } const cases[] = {
      {7, 1, 3, 1, 0},  // chain 7 has no slave 3
      {7, 4, 2, 0, 2}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 0}, {12, 4, 3, 4, 3},
  };
  for (const Case& c : cases) {
    TD_Instance inst;
    inst.m_Chain_Index = c.chain;
    inst.m_Slave_Index[0] = c.s1;
    inst.m_Slave_Index[1] = c.s2;
    CTD2LLDlg solver(&inst);
    EXPECT_EQ(inst.m_Slave_Index[0], c.r1);
    EXPECT_EQ(inst.m_Slave_Index[1], c.r2);
    EXPECT_TRUE(solver.LoadStations());
  }
  // A chain number beyond the table is reported and converts nothing.
  TD_Instance bad;
  bad.m_Chain_Index = 16;
  unsigned long before = WiqAssertFailureCount();
  CTD2LLDlg solver(&bad);
  double td1 = 1, td2 = 1;
  solver.LLtoTD(45.0, -60.0, nullptr, &td1, &td2);
  EXPECT_EQ(td1, 0.0);
  EXPECT_EQ(td2, 0.0);
  MapPoint p(45.0, -60.0, 0.0, nullptr);
  EXPECT_FALSE(solver.TDtoLL(20000.0, 30000.0, &p));
  EXPECT_EQ(p.GetLatitude(), 90.0);
  EXPECT_GT(WiqAssertFailureCount(), before);
}

TEST(CTD2LLDlg, SecondaryPhaseCorrection) {
  TD_Instance inst(0, 0, 1, 0, 0);
  CTD2LLDlg solver(&inst);
  double d = 100000.0, T = 1e6 * d / 299691168.0;
  EXPECT_DOUBLE_EQ(solver.SecondaryPhaseCorrection(d),
                   2.7412979 / T - 0.011402 + 0.00032774624 * T);
  d = 500000.0;
  T = 1e6 * d / 299691168.0;
  EXPECT_DOUBLE_EQ(solver.SecondaryPhaseCorrection(d), 129.04398 / T - 0.40758 + 0.00064576438 * T);
  EXPECT_EQ(solver.SecondaryPhaseCorrection(0.0), 0.0);
}

// Time differences predicted from scratch: geodesic distances from
// GeographicLib on the same ellipsoid, turned into times of travel with the
// propagation speed and the secondary-phase correction, plus the slave's
// emission delay, less the master's time and the offset. The stations are
// written here as the chain table gives them. The solver's distances follow
// a series that is within 5e-8 of the distance (10 cm at 2000 km, 3e-4 us);
// 1e-3 us is 30 cm of range.
const double kPropagation = 299691168.0;  // m/s

double TravelTime(double metres) {
  double T = 1000000.0 * metres / kPropagation;
  double correction = metres > 160000.0 ? 129.04398 / T - 0.40758 + 0.00064576438 * T
                                        : 2.7412979 / T - 0.011402 + 0.00032774624 * T;
  return T + correction;
}

struct Station {
  double lat, lon, emissionDelay;  // degrees, us
};

TEST(Loran, TDsAgainstIndependentDistances) {
  const GeographicLib::Geodesic wgs(6378137.0, 1 - 6356752.3141 / 6378137.0);
  struct Case {
    uint8_t chain, s1, s2;
    int16_t offset1, offset2;  // 0.1 us
    Station master, slave1, slave2;
    double lat, lon;
  } const cases[] = {
      {0,
       0,
       1,
       0,
       0,
       {46.80758472, -67.92698861, 0},
       {41.25334611, -69.97737111, 13131.88},
       {46.775635, -53.174335, 28755.02},
       44.0,
       -66.0},
      {0,
       1,
       2,
       25,
       -40,
       {46.80758472, -67.92698861, 0},
       {46.775635, -53.174335, 28755.02},
       {52.37645889, -55.70773944, 41594.59},
       47.5,
       -60.0},
      // Within 160 km of the master: the short-range correction.
      {0,
       0,
       2,
       0,
       0,
       {46.80758472, -67.92698861, 0},
       {41.25334611, -69.97737111, 13131.88},
       {52.37645889, -55.70773944, 41594.59},
       46.5,
       -67.5},
      // 155 km from the master, where the two corrections differ by 0.01 us.
      {0,
       0,
       1,
       0,
       0,
       {46.80758472, -67.92698861, 0},
       {41.25334611, -69.97737111, 13131.88},
       {46.775635, -53.174335, 28755.02},
       45.41,
       -67.93},
      {8,
       0,
       3,
       0,
       0,
       {30.99413056, -85.1690975, 0},
       {30.72587472, -90.82862389, 12809.54},
       {34.06283556, -77.91280556, 61542.72},
       29.0,
       -86.0},
      // Across the 180 degree meridian.
      {15,
       0,
       1,
       0,
       0,
       {57.15343056, -170.2517347, 0},
       {52.82892611, 173.1804244, 14875.25},
       {65.24454778, -166.8866656, 32068.95},
       54.0,
       179.5},
      // The last slave slot of the chain table.
      {12,
       3,
       4,
       -7,
       13,
       {36.50577306, -102.8998575, 0},
       {26.53198361, -97.83320528, 56024.80},
       {30.72587472, -90.82862389, 69304.00},
       31.0,
       -95.0},
  };
  for (const Case& c : cases) {
    auto time = [&](const Station& s) {
      double metres;
      wgs.Inverse(c.lat, c.lon, s.lat, s.lon, metres);
      return TravelTime(metres);
    };
    double tM = time(c.master);
    double expected1 = time(c.slave1) + c.slave1.emissionDelay - tM - c.offset1 / 10.0;
    double expected2 = time(c.slave2) + c.slave2.emissionDelay - tM - c.offset2 / 10.0;

    TD_Instance inst(c.chain, c.s1, c.s2, c.offset1, c.offset2);
    CTD2LLDlg solver(&inst);
    double td1, td2;
    solver.LLtoTD(c.lat, c.lon, nullptr, &td1, &td2);
    EXPECT_NEAR(td1, expected1, 1e-3) << int(c.chain) << " " << c.lat << " " << c.lon;
    EXPECT_NEAR(td2, expected2, 1e-3) << int(c.chain) << " " << c.lat << " " << c.lon;

    // Packed, the TDs are rounded half up to 0.1 us. None of these lies
    // within 0.001 us of a rounding step, so the reference decides it.
    ASSERT_GT(std::fabs(std::remainder(expected1 * 10.0 + 0.5, 1.0)), 0.01);
    ASSERT_GT(std::fabs(std::remainder(expected2 * 10.0 + 0.5, 1.0)), 0.01);
    TD_Instance packedInst(c.chain, c.s1, c.s2, c.offset1, c.offset2);
    PACKED_POSITION_STRUCT_T pos{static_cast<int32_t>(std::lround(c.lat * 1e7)),
                                 static_cast<int32_t>(std::lround(c.lon * 1e7))};
    LORAN_POSITION_STRUCT_T tds{};
    LLtoTDs(&pos, &tds, &packedInst);
    EXPECT_EQ(tds.TD1, static_cast<int32_t>(std::floor(expected1 * 10.0 + 0.5))) << int(c.chain);
    EXPECT_EQ(tds.TD2, static_cast<int32_t>(std::floor(expected2 * 10.0 + 0.5))) << int(c.chain);
  }
}

struct RoundTrip {
  uint8_t chain, s1, s2;
  double lat, lon;            // the position
  double startLat, startLon;  // where the solver starts
};

// Chains 1 and 15 have stations on both sides of the 180 degree meridian.
const RoundTrip kRoundTrips[] = {
    {0, 0, 1, 44.0, -66.0, 44.4, -65.5},    {0, 1, 2, 47.5, -60.0, 47.0, -61.0},
    {8, 0, 3, 29.0, -86.0, 29.5, -86.6},    {8, 1, 2, 27.5, -90.0, 27.0, -89.0},
    {11, 0, 2, 64.0, 2.0, 63.5, 3.0},       {13, 0, 1, 42.0, -125.0, 42.3, -124.5},
    {15, 0, 1, 54.0, 179.5, 54.3, -179.6},  {15, 0, 1, 52.0, -178.0, 52.2, 179.8},
    {15, 0, 2, 55.0, -175.0, 55.4, -175.6}, {1, 0, 1, 52.0, 165.0, 52.4, 164.0},
    {1, 0, 1, 54.0, 175.0, 54.4, 176.0},    {15, 0, 2, 56.0, 178.0, 56.3, -179.0},
};

TEST(Loran, TDsFromPositionsSolveBack) {
  for (const RoundTrip& c : kRoundTrips) {
    TD_Instance inst(c.chain, c.s1, c.s2, 0, 0);
    double td1, td2;
    CTD2LLDlg forward(&inst);
    forward.LLtoTD(c.lat, c.lon, nullptr, &td1, &td2);

    CTD2LLDlg backward(&inst);
    MapPoint p(c.startLat, c.startLon, 0.0, nullptr);
    ASSERT_TRUE(backward.TDtoLL(td1, td2, &p)) << int(c.chain) << " " << c.lat << " " << c.lon;
    EXPECT_LT(Metres(p.GetLatitude(), p.GetLongitude(), c.lat, c.lon), 5.0)
        << int(c.chain) << " " << c.lat << " " << c.lon << " -> " << p.GetLatitude() << " "
        << p.GetLongitude();
    EXPECT_LE(std::fabs(p.GetLongitude()), 180.0);
  }
}

// Through the data-base value types. The TDs are rounded to 0.1 us, which
// moves each line of position by up to 15 m of range difference and the
// fix by more where the lines cross at a shallow angle; what must hold is
// that the solved position has the TDs it was solved from.
TEST(Loran, PackedRoundTrip) {
  for (const RoundTrip& c : kRoundTrips) {
    TD_Instance inst(c.chain, c.s1, c.s2, 0, 0);
    PACKED_POSITION_STRUCT_T pos{static_cast<int32_t>(c.lat * 1e7),
                                 static_cast<int32_t>(c.lon * 1e7)};
    LORAN_POSITION_STRUCT_T tds{};
    LLtoTDs(&pos, &tds, &inst);
    EXPECT_EQ(tds.chain, c.chain);
    PACKED_POSITION_STRUCT_T solved{static_cast<int32_t>(c.startLat * 1e7),
                                    static_cast<int32_t>(c.startLon * 1e7)};
    ASSERT_TRUE(TDsToLL(&tds, &solved)) << int(c.chain) << " " << c.lat << " " << c.lon;
    LORAN_POSITION_STRUCT_T again{};
    TD_Instance same(c.chain, c.s1, c.s2, 0, 0);
    LLtoTDs(&solved, &again, &same);
    EXPECT_NEAR(again.TD1, tds.TD1, 1) << int(c.chain) << " " << c.lat << " " << c.lon;
    EXPECT_NEAR(again.TD2, tds.TD2, 1) << int(c.chain) << " " << c.lat << " " << c.lon;
    EXPECT_LT(Metres(solved.latitude / 1e7, solved.longitude / 1e7, c.lat, c.lon), 1000.0)
        << int(c.chain) << " " << c.lat << " " << c.lon;
  }
}

// TDsToLL solves as the solver does from the start position it is given,
// then truncates toward zero: here the solved latitude lies more than half
// a unit above a whole unit and the longitude is negative, so rounding or
// flooring would give other values.
TEST(Loran, TDsToLLTruncatesTheSolvedPosition) {
  struct Case {
    LORAN_POSITION_STRUCT_T tds;
    PACKED_POSITION_STRUCT_T start;
  } const cases[] = {
      {{134618, 311014, 0}, {443000000, -664000000}},  // 43.99350788 N 66.00358598 W
  };
  for (const Case& c : cases) {
    TD_Instance inst;
    ASSERT_TRUE(SetFromTDs(0, c.tds.TD1, c.tds.TD2, &inst));
    CTD2LLDlg solver(&inst);
    MapPoint p(c.start.latitude / 10000000.0, c.start.longitude / 10000000.0, 0.0, nullptr);
    ASSERT_TRUE(solver.TDtoLL(c.tds.TD1 / 10.0, c.tds.TD2 / 10.0, &p));
    double lat = p.GetLatitude() * 10000000.0, lon = p.GetLongitude() * 10000000.0;
    ASSERT_GT(lat - std::trunc(lat), 0.5);
    ASSERT_LT(lon, std::trunc(lon) - 0.01);

    PACKED_POSITION_STRUCT_T solved = c.start;
    ASSERT_TRUE(TDsToLL(&c.tds, &solved));
    EXPECT_EQ(solved.latitude, static_cast<int32_t>(std::trunc(lat)));
    EXPECT_EQ(solved.longitude, static_cast<int32_t>(std::trunc(lon)));
  }
}

TEST(Loran, OffsetsAreSubtractedFromPredictedTDs) {
  PACKED_POSITION_STRUCT_T pos{440000000, -660000000};
  TD_Instance plain(0, 0, 1, 0, 0), shifted(0, 0, 1, 25, -40);
  LORAN_POSITION_STRUCT_T a{}, b{};
  LLtoTDs(&pos, &a, &plain);
  LLtoTDs(&pos, &b, &shifted);
  EXPECT_NEAR(b.TD1, a.TD1 - 25, 1);
  EXPECT_NEAR(b.TD2, a.TD2 + 40, 1);

  // The solver applies the offsets back when it inverts.
  double td1, td2;
  CTD2LLDlg forward(&shifted);
  forward.LLtoTD(44.0, -66.0, nullptr, &td1, &td2);
  CTD2LLDlg backward(&shifted);
  MapPoint p(44.3, -66.4, 0.0, nullptr);
  ASSERT_TRUE(backward.TDtoLL(td1, td2, &p));
  EXPECT_LT(Metres(p.GetLatitude(), p.GetLongitude(), 44.0, -66.0), 5.0);
}

TEST(Loran, FailuresLeaveARepresentablePosition) {
  // Range differences longer than the baselines: no position has these TDs.
  LORAN_POSITION_STRUCT_T impossible{110001, 250001, 0};
  PACKED_POSITION_STRUCT_T pos{440000000, -660000000};
  EXPECT_FALSE(TDsToLL(&impossible, &pos));
  EXPECT_EQ(pos.latitude, 900000000);
  EXPECT_GE(pos.longitude, -1800000000);
  EXPECT_LE(pos.longitude, 1800000000);

  // TDs in no window (or negative, read unsigned): the position is kept.
  struct Case {
    LORAN_POSITION_STRUCT_T tds;
  } const rejected[] = {{{160000, 300000, 0}},
                        {{-1, 300000, 0}},
                        {{125000, 130000, 0}},
                        {{125000, 300000, 16}},
                        {{125000, 300000, 0x110}}};
  for (const Case& c : rejected) {
    PACKED_POSITION_STRUCT_T kept{123, 456};
    bool ok = TDsToLL(&c.tds, &kept);
    if (c.tds.chain == 0x110) {
      // Only the low byte names the chain: 0x110 is chain 16.
      EXPECT_FALSE(ok);
    } else {
      EXPECT_FALSE(ok);
    }
    EXPECT_EQ(kept.latitude, 123);
    EXPECT_EQ(kept.longitude, 456);
  }
}

// The direct solution works on a sphere and without the secondary-phase
// correction, so it lands within a few kilometres of the position whose TDs
// it is given; one of its two roots is the position.
TEST(Loran, DirectSolutionOnTheSphere) {
  const RoundTrip cases[] = {
      {0, 0, 1, 44.0, -66.0, 0, 0},
      {8, 0, 3, 29.0, -86.0, 0, 0},
      {11, 0, 2, 64.0, 2.0, 0, 0},
      {15, 0, 1, 54.0, 179.5, 0, 0},
  };
  for (const RoundTrip& c : cases) {
    TD_Instance inst(c.chain, c.s1, c.s2, 0, 0);
    double td1, td2;
    CTD2LLDlg forward(&inst);
    forward.LLtoTD(c.lat, c.lon, nullptr, &td1, &td2);
    double best = 1e300;
    for (uint8_t root : {uint8_t{0}, uint8_t{1}}) {
      inst.m_Root_Flag = root;
      CTD2LLDlg direct(&inst);
      MapPoint p;
      if (direct.TDtoLLDirect(td1, td2, &p)) {
        best = std::min(best, Metres(p.GetLatitude(), p.GetLongitude(), c.lat, c.lon));
      }
    }
    EXPECT_LT(best, 5000.0) << int(c.chain) << " " << c.lat << " " << c.lon;
  }
}

TEST(Loran, DirectSolutionReportsImpossibleTDs) {
  TD_Instance inst(0, 0, 1, 0, 0);
  CTD2LLDlg direct(&inst);
  MapPoint p(10.0, 10.0, 0.0, nullptr);
  // 3000 us short of the emission delay: a range difference of 900 km
  // across a baseline of 630 km.
  EXPECT_FALSE(direct.TDtoLLDirect(13131.88 - 3000.0, 28755.02, &p));
  EXPECT_EQ(p.GetLatitude(), 90.0);
  EXPECT_EQ(p.GetLongitude(), 0.0);
}

TEST(Loran, SampleRuns) { LoranSample(); }

}  // namespace
