// Molodensky datum shift and the datum table, checked against stated values
// and against PROJ's molodensky operation.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "DatumShifter.h"
#include "DatumTable.h"

namespace {

struct Shift {
  int32_t lat, lon, h;
};

Shift ShiftOf(CDatumShifter& s, int16_t datum, int32_t lat, int32_t lon, int32_t h) {
  Shift r{7, 7, 7};
  EXPECT_TRUE(s.MolodenskyShift(0, datum, lat, lon, h, &r.lat, &r.lon, &r.h));
  return r;
}

TEST(DatumTable, ShapeOfTheTable) {
  CDatumShifter s;
  EXPECT_EQ(s.GetDatumCount(), 234);
  int usable = 0;
  for (int16_t n = 0; n < 234; ++n) {
    usable += s.IsDatumUsable(n);
    EXPECT_LE(std::strlen(s.GetDatumCode(n)), 3u);
    EXPECT_GT(std::strlen(s.GetDatumName(n)), 0u);
  }
  EXPECT_EQ(usable, 226);  // all but the seven blank rows and the user-defined one
  EXPECT_STREQ(s.GetDatumName(0), "WGS 1984");
  EXPECT_STREQ(s.GetDatumCode(173), "S85");
  EXPECT_STREQ(s.GetDatumCode(198), " ");
  EXPECT_STREQ(s.GetDatumCode(43), "");
  EXPECT_STREQ(s.GetDatumName(200), "USER DEFINED");
  EXPECT_EQ(s.GetDatumSubCode(7), 'M');
  EXPECT_EQ(DatumTable[215].classification, 2);
  EXPECT_EQ(DatumTable[217].df, -0.5473178);
  EXPECT_EQ(DatumTable[116].dy, -1777);
  // Out-of-range numbers are answered, not read past the table.
  for (int16_t n : {int16_t{-1}, int16_t{234}, int16_t{32767}}) {
    EXPECT_EQ(s.IsDatumUsable(n), 0);
    EXPECT_STREQ(s.GetDatumName(n), "");
    EXPECT_STREQ(s.GetDatumCode(n), "");
    EXPECT_EQ(s.GetDatumSubCode(n), '\0');
  }
}

TEST(MolodenskyShift, StatedVectors) {
  struct Case {
    const char* what;
    int16_t datum;
    int32_t lat, lon, h;
    Shift shift;
  } const cases[] = {
      {"Tokyo (Mean)", 2, 356800000, 1397700000, 0, {32671, -32202, 4002}},
      // -2.0 m: one half added, then truncated toward zero.
      {"WGS 1972", 1, 0, 0, 0, {0, 0, -199}},
      {"WGS 84 itself", 0, 356800000, 1397700000, 0, {0, 0, 0}},
      {"past the table", 234, 356800000, 1397700000, 0, {0, 0, 0}},
      {"negative number", -1, 356800000, 1397700000, 0, {0, 0, 0}},
      {"blank row", 9, 356800000, 1397700000, 0, {0, 0, 0}},
      {"at the pole", 2, 900000000, 0, 0, {0, 0, 0}},
      {"height at the centre", 2, 0, 0, -637813700, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    CDatumShifter s;
    Shift r = ShiftOf(s, c.datum, c.lat, c.lon, c.h);
    EXPECT_EQ(r.lat, c.shift.lat) << c.what;
    EXPECT_EQ(r.lon, c.shift.lon) << c.what;
    EXPECT_EQ(r.h, c.shift.h) << c.what;
  }
  CDatumShifter s;
  int32_t lat, lon, h;
  s.LocalToWGS84(0, 0, 123, -456, 789, &lat, &lon, &h);
  EXPECT_EQ(lat, 123);
  EXPECT_EQ(lon, -456);
  EXPECT_EQ(h, 789);
  s.LocalToWGS84(0, 2, 356800000, 1397700000, 0, &lat, &lon, &h);
  EXPECT_EQ(lat, 356800000 + 32671);
  EXPECT_EQ(lon, 1397700000 - 32202);
  EXPECT_EQ(h, 4002);
  s.WGS84ToLocal(0, 2, 356800000, 1397700000, 0, &lat, &lon, &h);
  EXPECT_EQ(lat, 356800000 - 32671);
  EXPECT_EQ(lon, 1397700000 + 32202);
  EXPECT_EQ(h, -4002);
}

TEST(WGS84ToLocal, LongitudeKeptWithinTheCircle) {
  CDatumShifter s;
  // Tokyo's longitude shift is negative here, so the local longitude lies
  // east of the WGS 84 one and crosses 180 degrees.
  Shift d = ShiftOf(s, 2, 350000000, 1799999990, 0);
  ASSERT_LT(d.lon, -10);
  int32_t lat, lon, h;
  s.WGS84ToLocal(0, 2, 350000000, 1799999990, 0, &lat, &lon, &h);
  EXPECT_EQ(lon, static_cast<int32_t>(1799999990LL - d.lon - 3600000000LL));
  EXPECT_GE(lon, -1800000000);
  EXPECT_LT(lon, -1799000000);
}

// Extreme inputs do not overflow (the sanitizer build also checks every
// double-to-integer conversion on the way): a height below the earth's
// centre gives no shift, the latitude folds over the pole and the longitude
// wraps once, and sums past the 32-bit range saturate.
TEST(DatumShift, ExtremeInputsDoNotOverflow) {
  CDatumShifter s;
  int32_t lat = 7, lon = 7, h = 7;
  s.WGS84ToLocal(0, 2, INT32_MAX, INT32_MIN, INT32_MIN, &lat, &lon, &h);
  EXPECT_EQ(lat, 1800000000 - INT32_MAX);
  EXPECT_EQ(lon, static_cast<int32_t>(INT32_MIN + 3600000000LL));
  EXPECT_EQ(h, INT32_MIN);
  s.LocalToWGS84(0, 2, INT32_MIN, INT32_MIN, INT32_MIN, &lat, &lon, &h);
  EXPECT_EQ(lat, INT32_MIN);
  EXPECT_EQ(lon, INT32_MIN);
  EXPECT_EQ(h, INT32_MIN);

  // High above the earth the shift has a value; each sum saturates.
  Shift top = ShiftOf(s, 2, INT32_MAX, INT32_MAX, INT32_MAX);
  EXPECT_NE(0, top.lat | top.lon | top.h);
  s.LocalToWGS84(0, 2, INT32_MAX, INT32_MAX, INT32_MAX, &lat, &lon, &h);
  EXPECT_EQ(lat, top.lat >= 0 ? INT32_MAX : INT32_MAX + top.lat);
  EXPECT_EQ(lon, top.lon >= 0 ? INT32_MAX : INT32_MAX + top.lon);
  EXPECT_EQ(h, top.h >= 0 ? INT32_MAX : INT32_MAX + top.h);
  for (int16_t datum = 1; datum < 234; ++datum) {
    Shift d = ShiftOf(s, datum, INT32_MIN, INT32_MAX, INT32_MAX);
    // A shift is metres, never more than a small fraction of a degree.
    EXPECT_LT(std::abs(d.lat), 100000) << datum;
    EXPECT_LT(std::abs(d.lon), 1000000) << datum;
    EXPECT_LT(std::abs(d.h), 1000000) << datum;
  }
}

TEST(FindDatumByCode, ExactFallbackAndMissing) {
  struct Case {
    const char* key;
    int16_t datum;
  } const cases[] = {
      {"NASC", 3},   {"NASZ", -1}, {"OGBX", 7},  {"EUSX", 99}, {"W84*", 0},
      {"TOYB", 189}, {"TOYZ", 2},  {"XXX*", -1}, {"NA", -1},
  };
  CDatumShifter s;
  for (const Case& c : cases) EXPECT_EQ(s.FindDatumByCode(c.key), c.datum) << c.key;
  EXPECT_EQ(s.FindDatumByCode(nullptr), -1);
}

TEST(CDatumShifter, RingOfResults) {
  CDatumShifter s;
  int32_t a, b, c;
  s.MolodenskyShift(0, 2, 356800000, 1397700000, 0, &a, &b, &c);
  EXPECT_EQ(s.GetSlot(1).valid, 1);
  EXPECT_EQ(s.GetSlot(1).datum, 2);
  EXPECT_EQ(s.GetSlot(0).valid, 0);
  EXPECT_EQ(s.GetSlot(0).datum, -1);
  s.MolodenskyShift(1, 5, 500000000, 100000000, 0, &a, &b, &c);
  EXPECT_EQ(s.GetSlot(16).datum, 5);
  EXPECT_EQ(s.GetSlot(2).valid, 0);
  for (int i = 0; i < 15; ++i) s.MolodenskyShift(0, 3, 400000000 + i, -900000000, 0, &a, &b, &c);
  EXPECT_EQ(s.GetSlot(0).datum, 3);  // the sixteenth result
  EXPECT_EQ(s.GetSlot(1).datum, 2);
  s.MolodenskyShift(0, 4, 400000000, -900000000, 0, &a, &b, &c);
  EXPECT_EQ(s.GetSlot(1).datum, 4);  // the seventeenth lands in slot 1 again

  int32_t dlat, dlon, dh;
  ASSERT_TRUE(s.FindCachedShift(5, 500000000 + 166665, 100000000 - 166665, 499, &dlat, &dlon, &dh));
  Shift fresh = ShiftOf(s, 5, 500000000, 100000000, 0);
  EXPECT_EQ(dlat, fresh.lat);
  EXPECT_EQ(dlon, fresh.lon);
  EXPECT_FALSE(s.FindCachedShift(5, 500000000 + 166666, 100000000, 0, &dlat, &dlon, &dh));
  EXPECT_FALSE(s.FindCachedShift(5, 500000000, 100000000, 500, &dlat, &dlon, &dh));
  EXPECT_FALSE(s.FindCachedShift(6, 500000000, 100000000, 0, &dlat, &dlon, &dh));
  EXPECT_FALSE(s.FindCachedShift(5, INT32_MIN, INT32_MAX, INT32_MIN, &dlat, &dlon, &dh));

  // A shift beyond the limits is dropped and stores nothing.
  CDatumShifter t;
  t.MolodenskyShift(0, 2, 899990000, 0, 0, &a, &b, &c);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(t.GetSlot(1).valid, 0);
  EXPECT_EQ(GetDatumShifter(), GetDatumShifter());
}

// PROJ's molodensky operation on the datum's ellipsoid, with the
// translation from the datum to WGS 84 (the table holds the opposite one).
class ProjReference {
 public:
  explicit ProjReference(const DatumEntry& row) {
    m_ctx = proj_context_create();
    double df = row.df / 10000.0;
    char def[512];
    std::snprintf(def, sizeof def,
                  "+proj=molodensky +a=%.17g +f=%.17g +da=%.17g +df=%.17g +dx=%d +dy=%d +dz=%d",
                  6378137.0 - row.da, 0.00335281066475 - df, row.da, df, -row.dx, -row.dy, -row.dz);
    m_pj = proj_create(m_ctx, def);
  }
  ~ProjReference() {
    proj_destroy(m_pj);
    proj_context_destroy(m_ctx);
  }
  bool Ok() const { return m_pj != nullptr; }
  // Shift in 1e-7 degree and centimetres, unrounded.
  void ShiftOf(int32_t lat, int32_t lon, int32_t h, double* dlat, double* dlon, double* dh) const {
    PJ_COORD in = proj_coord(lon / 1e7 * M_PI / 180, lat / 1e7 * M_PI / 180, h / 100.0, 0);
    PJ_COORD out = proj_trans(m_pj, PJ_FWD, in);
    *dlat = (out.lpz.phi - in.lpz.phi) * 180 / M_PI * 1e7;
    *dlon = std::remainder(out.lpz.lam - in.lpz.lam, 2 * M_PI) * 180 / M_PI * 1e7;
    *dh = (out.lpz.z - in.lpz.z) * 100;
  }

 private:
  PJ_CONTEXT* m_ctx;
  PJ* m_pj;
};

// Each result is rounded by adding one half and truncating toward zero,
// which is off by at most half a unit for a positive shift and by up to one
// and a half units for a negative one.
TEST(MolodenskyShift, MatchesProjForASpreadOfDatums) {
  const int16_t datums[] = {1,   2,   3,   5,   6,   7,   11,  12,  26,  27,  28,  47,  108, 116,
                            121, 150, 167, 171, 173, 193, 201, 206, 210, 215, 217, 229, 231};
  std::mt19937 rng(123);
  std::uniform_int_distribution<int32_t> lat(-800000000, 800000000);
  std::uniform_int_distribution<int32_t> lon(-1800000000, 1800000000);
  std::uniform_int_distribution<int32_t> height(-50000, 500000);
  for (int16_t datum : datums) {
    ProjReference ref(DatumTable[datum]);
    ASSERT_TRUE(ref.Ok()) << datum;
    CDatumShifter s;
    for (int i = 0; i < 300; ++i) {
      int32_t la = lat(rng), lo = lon(rng), h = (i % 3 == 0) ? 0 : height(rng);
      double rlat, rlon, rh;
      ref.ShiftOf(la, lo, h, &rlat, &rlon, &rh);
      Shift ours = ShiftOf(s, datum, la, lo, h);
      EXPECT_GT(ours.lat - rlat, -0.5 - 1e-6) << datum << " " << la << " " << lo;
      EXPECT_LT(ours.lat - rlat, 1.5 + 1e-6) << datum << " " << la << " " << lo;
      EXPECT_GT(ours.lon - rlon, -0.5 - 1e-6) << datum << " " << la << " " << lo;
      EXPECT_LT(ours.lon - rlon, 1.5 + 1e-6) << datum << " " << la << " " << lo;
      EXPECT_GT(ours.h - rh, -0.5 - 1e-6) << datum << " " << la << " " << lo;
      EXPECT_LT(ours.h - rh, 1.5 + 1e-6) << datum << " " << la << " " << lo;
    }
  }
}

// WGS 84 to the datum and back. Both directions take the shift where they
// start, so the two shifts are taken at places one shift apart: a shift of
// at most T metres changes by about T per radian, and one shift is T / R
// radians of latitude and T / (R cos phi) of longitude, so they differ by
// up to about T^2 / R (1 + 1 / cos phi), a few centimetres (some units of
// 1e-7 degree), on top of the roundings.
TEST(CDatumShifter, RoundTripOnRandomPositions) {
  std::mt19937 rng(2468);
  std::uniform_int_distribution<int32_t> lat(-800000000, 800000000);
  std::uniform_int_distribution<int32_t> lon(-1800000000, 1800000000);
  std::uniform_int_distribution<int> datum(1, 233);
  CDatumShifter s;
  for (int i = 0; i < 5000; ++i) {
    int16_t d = static_cast<int16_t>(datum(rng));
    int32_t la = lat(rng), lo = lon(rng);
    int32_t llat, llon, lh, wlat, wlon, wh;
    s.WGS84ToLocal(0, d, la, lo, 0, &llat, &llon, &lh);
    s.LocalToWGS84(0, d, llat, llon, lh, &wlat, &wlon, &wh);
    int64_t dlon = static_cast<int64_t>(wlon) - lo;
    if (dlon > 1800000000) dlon -= 3600000000LL;
    if (dlon < -1800000000) dlon += 3600000000LL;
    const DatumEntry& row = DatumTable[d];
    double T =
        std::sqrt(double(row.dx) * row.dx + double(row.dy) * row.dy + double(row.dz) * row.dz) +
        std::fabs(row.da) + 6378137.0 * std::fabs(row.df) / 10000.0;
    double cosLat = std::cos(la * 1e-7 * M_PI / 180.0);
    double drift = 1.5 * T * T / 6356752.0 * (1 + 1 / cosLat);  // metres
    double unit = 6356752.0 * M_PI / 180.0 * 1e-7;  // metres per 1e-7 degree of latitude
    EXPECT_LE(std::abs(wlat - la), 3 + drift / unit) << d << " " << la << " " << lo;
    EXPECT_LE(std::llabs(dlon), 3 + drift / (unit * cosLat)) << d << " " << la << " " << lo;
    EXPECT_LE(std::abs(wh), 3 + drift * 100) << d << " " << la << " " << lo;
  }
}

}  // namespace
