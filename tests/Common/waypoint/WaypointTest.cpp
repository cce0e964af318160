#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "IWiqGUIDGenerator.h"
#include "Mercator.h"
#include "TempConfigHome.h"
#include "Waypoint.h"
#include "WaypointGUIDSource.h"
#include "WaypointGroup.h"
#include "WaypointResult.h"
#include "WaypointRoute.h"
#include "WaypointTestHelpers.h"

using INSTRUMENT_DATA_ITEMS::LORAN_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::MM_POSITION_STRUCT_T;

namespace {

// Every persistent part of two waypoints agrees, and so do their bodies.
void ExpectSameWaypoint(CWaypoint& a, CWaypoint& b) {
  EXPECT_EQ(a.GetGUID(), b.GetGUID());
  EXPECT_STREQ(a.GetNameString(), b.GetNameString());
  EXPECT_STREQ(a.GetCommentString(), b.GetCommentString());
  EXPECT_EQ(0, std::memcmp(&a.GetData(), &b.GetData(), sizeof(WAYPOINT_DATA_T)));
  EXPECT_EQ(a.GetRouteSet(), b.GetRouteSet());
  EXPECT_EQ(a.GetGroupSet(), b.GetGroupSet());
  EXPECT_EQ(BodyOf(a), BodyOf(b));
}

CWaypoint ReadBody(const BYTES_T& body, const WiqGUID& guid, WIQRESULT* pResult) {
  CWaypoint w;
  w.SetGUID(guid);
  CMemorySerialize s(body);
  *pResult = w.Deserialize(&s);
  return w;
}

}  // namespace

TEST(WaypointRecord, NewWaypointIs48BytesWithNoTemperatureAndNoDepth) {
  CWaypoint w;
  w.SetGUID(Id(7));
  CMemorySerialize s;
  ASSERT_EQ(S_WIQ_OK, w.Serialize(&s));
  EXPECT_EQ(1, s.m_nBegins);
  EXPECT_EQ(1, s.m_nEnds);
  EXPECT_EQ(FLOB_TYPE_WAYPOINT, s.m_nType);
  EXPECT_EQ(Id(7), s.m_BeginGUID);
  EXPECT_EQ(Id(7), s.m_EndGUID);
  BYTES_T expected(48, 0);
  for (size_t i = 29; i <= 34; ++i) expected[i] = 0xFF;
  EXPECT_EQ(expected, s.Stored());
  EXPECT_FALSE(w.HasTemperature());
  EXPECT_FALSE(w.HasDepth());
}

TEST(WaypointRecord, FieldsLandAtTheirOffsets) {
  // Latitude, longitude and the two Mercator values all differ, so that two
  // swapped words show.
  constexpr int32_t LATITUDE = 0x1A2B3C4D;    // about 43.9 degrees north
  constexpr int32_t LONGITUDE = -0x2B3C4D5E;  // about 72.5 degrees west
  int32_t nMercatorY = 0;
  int32_t nMercatorX = 0;
  ASSERT_TRUE(LatLonToMercator(LATITUDE, LONGITUDE, &nMercatorY, &nMercatorX));
  CWaypoint w;
  ASSERT_EQ(S_WIQ_OK, w.SetLatLong(LATITUDE, LONGITUDE));
  w.SetSymbol(0x2A);
  w.SetTemperature(0x1234);
  w.SetDepth(-123456);
  w.SetTime(0x01020304);
  w.SetDate(0xBEEF);
  w.SetFlags(0xF8 | WAYPOINT_FLAG_ROUTE_POINT);  // bits 3-7 carried as they are
  w.SetName("Ab");
  w.SetComment("xyz");
  w.GetRouteSet().insert(Id(9));
  w.GetGroupSet().insert(Id(4));
  BYTES_T b = BodyOf(w);
  ASSERT_EQ(48u + 2 + 3 + 16, b.size());
  EXPECT_EQ((uint32_t)LATITUDE, LE32At(b, 0));
  EXPECT_EQ((uint32_t)LONGITUDE, LE32At(b, 4));
  EXPECT_EQ((uint32_t)nMercatorY, LE32At(b, 8));
  EXPECT_EQ((uint32_t)nMercatorX, LE32At(b, 12));
  EXPECT_EQ(0x2A, b[28]);
  EXPECT_EQ(0x1234, LE16At(b, 29));
  EXPECT_EQ((uint32_t)-123456, LE32At(b, 31));
  EXPECT_EQ(0x01020304u, LE32At(b, 35));
  EXPECT_EQ(0xBEEF, LE16At(b, 39));
  EXPECT_EQ(0xF9, b[41]);
  EXPECT_EQ(2, b[42]);
  EXPECT_EQ(3, b[43]);
  EXPECT_EQ(1, LE16At(b, 44));
  EXPECT_EQ(1, LE16At(b, 46));
  EXPECT_EQ("Abxyz", std::string(b.begin() + 48, b.begin() + 53));
  EXPECT_EQ(Id(9), GUIDAt(b, 53));
  EXPECT_EQ(Id(4), GUIDAt(b, 61));
}

struct WAYPOINT_ROUND_TRIP_CASE_T {
  const char* pLabel;
  std::string name;
  std::string comment;
  std::vector<WiqGUID> routes;
  std::vector<WiqGUID> groups;
  size_t nExpectedNameLength;
  size_t nExpectedCommentLength;
};
void PrintTo(const WAYPOINT_ROUND_TRIP_CASE_T& c, std::ostream* os) { *os << c.pLabel; }

class WaypointRoundTrip : public ::testing::TestWithParam<WAYPOINT_ROUND_TRIP_CASE_T> {};

TEST_P(WaypointRoundTrip, WritesExactSizeAndReadsBackEqual) {
  const WAYPOINT_ROUND_TRIP_CASE_T& c = GetParam();
  CWaypoint w;
  w.SetGUID(Id(100));
  w.SetName(c.name.c_str());
  w.SetComment(c.comment.c_str());
  w.SetSymbol(3);
  w.SetTemperature(28815);
  w.SetDepth(1250);
  w.SetTime(45296);
  w.SetDate(20000);
  for (const WiqGUID& g : c.routes) w.GetRouteSet().insert(g);
  for (const WiqGUID& g : c.groups) w.GetGroupSet().insert(g);

  BYTES_T b = BodyOf(w);
  size_t nSets = w.GetRouteSet().size() + w.GetGroupSet().size();
  ASSERT_EQ(48 + c.nExpectedNameLength + c.nExpectedCommentLength + 8 * nSets, b.size());
  EXPECT_EQ(c.nExpectedNameLength, b[42]);
  EXPECT_EQ(c.nExpectedCommentLength, b[43]);
  EXPECT_EQ(c.name.substr(0, c.nExpectedNameLength), std::string(w.GetNameString()));

  WIQRESULT r = E_WIQ_FAIL;
  CWaypoint back = ReadBody(b, Id(100), &r);
  ASSERT_EQ(S_WIQ_OK, r);
  ExpectSameWaypoint(w, back);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaypointRoundTrip,
    ::testing::Values(
        WAYPOINT_ROUND_TRIP_CASE_T{"Empty", "", "", {}, {}, 0, 0},
        WAYPOINT_ROUND_TRIP_CASE_T{"Name16", Repeat('N', 16), "", {}, {}, 16, 0},
        WAYPOINT_ROUND_TRIP_CASE_T{"Name17Cut", Repeat('N', 16) + "Z", "", {}, {}, 16, 0},
        WAYPOINT_ROUND_TRIP_CASE_T{"Comment32", "a", Repeat('c', 32), {}, {}, 1, 32},
        WAYPOINT_ROUND_TRIP_CASE_T{"Comment33Cut", "a", Repeat('c', 33), {}, {}, 1, 32},
        WAYPOINT_ROUND_TRIP_CASE_T{
            "RoutesAndGroups", "Buoy 12", "Red", {Id(2), Id(1), Id(3)}, {Id(8), Id(5)}, 7, 3}),
    [](const ::testing::TestParamInfo<WAYPOINT_ROUND_TRIP_CASE_T>& info) {
      return std::string(info.param.pLabel);
    });

TEST(WaypointRecord, SetsAreWrittenInAscendingOrder) {
  CWaypoint w;
  w.GetRouteSet().insert(Id(0x20));  // B
  w.GetRouteSet().insert(Id(0x10));  // A
  w.GetGroupSet().insert(Id(0x31));
  w.GetGroupSet().insert(Id(0x30));
  BYTES_T b = BodyOf(w);
  ASSERT_EQ(48u + 32, b.size());
  EXPECT_EQ(Id(0x10), GUIDAt(b, 48));
  EXPECT_EQ(Id(0x20), GUIDAt(b, 56));
  EXPECT_EQ(Id(0x30), GUIDAt(b, 64));
  EXPECT_EQ(Id(0x31), GUIDAt(b, 72));
}

// A body for the refusal cases: name "Ab", comment "c", one route, one group.
BYTES_T SampleBody() {
  CWaypoint w;
  w.SetName("Ab");
  w.SetComment("c");
  w.SetSymbol(9);
  w.GetRouteSet().insert(Id(1));
  w.GetGroupSet().insert(Id(2));
  return BodyOf(w);
}

struct WAYPOINT_BAD_RECORD_CASE_T {
  const char* pLabel;
  size_t nTruncateTo;  // keep this many bytes (SIZE_MAX: all)
  int nPatchOffset;    // -1: none
  uint8_t nPatchValue;
};
void PrintTo(const WAYPOINT_BAD_RECORD_CASE_T& c, std::ostream* os) { *os << c.pLabel; }

class WaypointBadRecord : public ::testing::TestWithParam<WAYPOINT_BAD_RECORD_CASE_T> {};

TEST_P(WaypointBadRecord, IsRefusedAndLeavesTheWaypointAsItWas) {
  const WAYPOINT_BAD_RECORD_CASE_T& c = GetParam();
  BYTES_T body = SampleBody();
  if (c.nTruncateTo < body.size()) body.resize(c.nTruncateTo);
  if (c.nPatchOffset >= 0) body[c.nPatchOffset] = c.nPatchValue;

  CWaypoint target;
  target.SetGUID(Id(50));
  target.SetName("Keep");
  target.SetComment("me");
  target.SetDepth(77);
  target.GetGroupSet().insert(Id(60));
  CWaypoint before(target);

  CMemorySerialize s(body);
  WIQRESULT r = target.Deserialize(&s);
  EXPECT_FALSE(WIQ_SUCCEEDED(r));
  EXPECT_LE(s.BytesRead(), body.size());
  ExpectSameWaypoint(before, target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaypointBadRecord,
    ::testing::Values(WAYPOINT_BAD_RECORD_CASE_T{"NameLength17", SIZE_MAX, 42, 17},
                      WAYPOINT_BAD_RECORD_CASE_T{"CommentLength33", SIZE_MAX, 43, 33},
                      WAYPOINT_BAD_RECORD_CASE_T{"ShortBlock", 47, -1, 0},
                      WAYPOINT_BAD_RECORD_CASE_T{"MissingNameChar", 49, -1, 0},
                      WAYPOINT_BAD_RECORD_CASE_T{"MissingLastGroupByte", 48 + 3 + 16 - 1, -1, 0},
                      WAYPOINT_BAD_RECORD_CASE_T{"RouteCountBeyondRecord", SIZE_MAX, 44, 200},
                      WAYPOINT_BAD_RECORD_CASE_T{"Empty", 0, -1, 0}),
    [](const ::testing::TestParamInfo<WAYPOINT_BAD_RECORD_CASE_T>& info) {
      return std::string(info.param.pLabel);
    });

TEST(WaypointRecord, ReaderTakesOnlyItsBodyAndCollapsesRepeatedIdentities) {
  // Two bodies back to back, as in a card archive's group record; the first
  // names the same route twice.
  BYTES_T first(48, 0);
  first[44] = 2;
  AppendGUID(first, Id(5));
  AppendGUID(first, Id(5));
  BYTES_T both = first;
  BYTES_T second = SampleBody();
  both.insert(both.end(), second.begin(), second.end());

  CMemorySerialize s(both);
  CWaypoint a;
  CWaypoint b;
  ASSERT_EQ(S_WIQ_OK, a.Deserialize(&s));
  EXPECT_EQ(first.size(), s.BytesRead());
  EXPECT_EQ(1u, a.GetRouteSet().size());
  ASSERT_EQ(S_WIQ_OK, b.Deserialize(&s));
  EXPECT_STREQ("Ab", b.GetNameString());
  EXPECT_EQ(both.size(), s.BytesRead());
}

TEST(WaypointRecord, BodyThatDoesNotFitTheSerializerIsNotStored) {
  CWaypoint w;
  w.SetGUID(Id(3));
  w.SetName("Too long for 50");
  CMemorySerialize s(50);
  WIQRESULT r = w.Serialize(&s);
  EXPECT_FALSE(WIQ_SUCCEEDED(r));
  EXPECT_EQ(1, s.m_nEnds);  // the serializer's record is always ended
  EXPECT_FALSE(s.IsStored());
}

TEST(WaypointRecord, SerializeReportsTheStoresResult) {
  CWaypoint w;
  CMemorySerialize s;
  s.SetEndResult(E_WIQ_FLOB_FULL);
  EXPECT_EQ(E_WIQ_FLOB_FULL, w.Serialize(&s));
}

TEST(WaypointItem, TextsAreCutNeverRefused) {
  CWaypoint w;
  EXPECT_EQ(S_WIQ_OK, w.SetName("0123456789ABCDEFG"));
  EXPECT_STREQ("0123456789ABCDEF", w.GetNameString());
  EXPECT_EQ(S_WIQ_OK, w.SetComment(Repeat('x', 40).c_str()));
  EXPECT_EQ(32u, std::strlen(w.GetCommentString()));
  char name[CWaypointItem::MAX_NAME_LENGTH + 1];
  char comment[CWaypointItem::MAX_COMMENT_LENGTH + 1];
  EXPECT_EQ(S_WIQ_OK, w.GetName(name));
  EXPECT_EQ(S_WIQ_OK, w.GetComment(comment));
  EXPECT_STREQ(w.GetNameString(), name);
  EXPECT_STREQ(w.GetCommentString(), comment);
  w.SetName(nullptr);
  EXPECT_STREQ("", w.GetNameString());
}

TEST(WaypointItem, NewIdentitiesComeFromTheBoundGenerator) {
  static uint16_t s_nNext = 0;
  WAYPOINT_NEW_GUID_FN pfnOld =
      SetWaypointNewGUIDFunction([](WiqGUID& g) { g = WiqGUID(0xFFFF, 0xFFFE, 0, ++s_nNext); });
  CWaypoint a(true);
  CWaypoint b(true);
  CWaypoint c(false);
  SetWaypointNewGUIDFunction(pfnOld);
  EXPECT_EQ(WiqGUID(0xFFFF, 0xFFFE, 0, 1), a.GetGUID());
  EXPECT_EQ(WiqGUID(0xFFFF, 0xFFFE, 0, 2), b.GetGUID());
  EXPECT_EQ(WiqGUID(), c.GetGUID());
}

TEST(WaypointItem, NewIdentitiesComeFromThePersistentCounterByDefault) {
  CTempConfigHome home;
  home.WriteSettings("WiqGUID=70000\n");
  WAYPOINT_NEW_GUID_FN pfnOld = SetWaypointNewGUIDFunction(nullptr);
  CWaypoint a(true);
  CWaypoint b(true);
  SetWaypointNewGUIDFunction(pfnOld);
  // The counter of the user's settings, 70000 = 0x00011170, goes on from run
  // to run.
  EXPECT_EQ(WiqGUID(0xFFFF, 0xFFFE, 0x0001, 0x1170), a.GetGUID());
  EXPECT_EQ(WiqGUID(0xFFFF, 0xFFFE, 0x0001, 0x1171), b.GetGUID());
  EXPECT_EQ(S_WIQ_OK, GetWiqGUIDGenerator()->Sync());
  EXPECT_EQ("WiqGUID=70002\n", home.ReadSettings());
}

TEST(WaypointItem, CopyAndCopyData) {
  CWaypoint source;
  source.SetGUID(Id(1));
  source.SetName("Src");
  source.SetComment("Comment");
  source.SetSymbol(5);
  source.GetRouteSet().insert(Id(10));
  source.GetGroupSet().insert(Id(20));

  CWaypoint target;
  target.SetGUID(Id(2));
  target.GetRouteSet().insert(Id(11));
  ASSERT_EQ(S_WIQ_OK, target.CopyData(source));
  EXPECT_EQ(Id(2), target.GetGUID());
  EXPECT_EQ(CWaypoint::GUID_SET_T({Id(11)}), target.GetRouteSet());
  EXPECT_TRUE(target.GetGroupSet().empty());
  EXPECT_STREQ("Src", target.GetNameString());
  EXPECT_STREQ("Comment", target.GetCommentString());
  EXPECT_EQ(5, target.GetSymbol());

  CWaypoint full;
  full.Copy(source);
  ExpectSameWaypoint(source, full);
}

TEST(WaypointMemberships, GroupIsTheSmallestAndRoutesWalkInOrder) {
  CWaypoint w;
  WiqGUID g;
  EXPECT_EQ(E_WIQ_WAYPOINT_UNGROUPED, w.GetGroup(&g));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, w.GetFirstRoute(&g));
  w.GetGroupSet().insert(Id(9));
  w.GetGroupSet().insert(Id(3));
  ASSERT_EQ(S_WIQ_OK, w.GetGroup(&g));
  EXPECT_EQ(Id(3), g);

  w.GetRouteSet().insert(Id(30));
  w.GetRouteSet().insert(Id(10));
  w.GetRouteSet().insert(Id(20));
  std::vector<WiqGUID> walked;
  for (WIQRESULT r = w.GetFirstRoute(&g); r == S_WIQ_OK; r = w.GetNextRoute(&g))
    walked.push_back(g);
  EXPECT_EQ(std::vector<WiqGUID>({Id(10), Id(20), Id(30)}), walked);
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, w.GetNextRoute(&g));

  w.SetRoute(Id(40));
  EXPECT_EQ(CWaypoint::GUID_SET_T({Id(40)}), w.GetRouteSet());
  w.ClearMemberships();
  EXPECT_TRUE(w.GetRouteSet().empty());
  EXPECT_TRUE(w.GetGroupSet().empty());
}

TEST(WaypointFlags, EachFlagHasItsBit) {
  CWaypoint w;
  w.SetRoutePoint();
  w.SetTemporary();
  w.SetTDsValid(true);
  EXPECT_EQ(WAYPOINT_FLAG_ROUTE_POINT | WAYPOINT_FLAG_TEMPORARY | WAYPOINT_FLAG_TDS_VALID,
            w.GetFlags());
  w.ClearRoutePoint();
  w.SetTDsValid(false);
  EXPECT_FALSE(w.IsRoutePoint());
  EXPECT_TRUE(w.IsTemporary());
  EXPECT_FALSE(w.AreTDsValid());
}

namespace {

// An item and the way its record is written, for the record-writing rules
// every item follows.
struct ITEM_WRITER_CASE_T {
  const char* pLabel;
  WIQRESULT (*serialize)(ISerialize* pSerialize, bool bOversize);
};

WIQRESULT SerializeWaypointWithRoutes(ISerialize* s, bool bOversize) {
  CWaypoint w;
  w.SetGUID(Id(1));
  w.SetName("Buoy");
  for (uint32_t i = 0; i < (bOversize ? 0x10000u : 2u); ++i)
    w.GetRouteSet().insert(WiqGUID(0, 0, (uint16_t)(i >> 16), (uint16_t)i));
  return w.Serialize(s);
}
WIQRESULT SerializeWaypointWithGroups(ISerialize* s, bool bOversize) {
  CWaypoint w;
  w.SetGUID(Id(1));
  for (uint32_t i = 0; i < (bOversize ? 0x10000u : 2u); ++i)
    w.GetGroupSet().insert(WiqGUID(0, 0, (uint16_t)(i >> 16), (uint16_t)i));
  return w.Serialize(s);
}
WIQRESULT SerializeGroup(ISerialize* s, bool bOversize) {
  CWaypointGroup g;
  g.SetGUID(Id(2));
  g.SetName("Reef");
  for (uint32_t i = 0; i < (bOversize ? 0x10000u : 2u); ++i)
    g.AddWaypoint(WiqGUID(0, 0, (uint16_t)(i >> 16), (uint16_t)i));
  return g.Serialize(s);
}
WIQRESULT SerializeRoute(ISerialize* s, bool) {
  CWaypointRoute r;
  r.SetGUID(Id(3));
  r.AddWaypoint(Id(4));
  return r.Serialize(s);
}
WIQRESULT SerializeRouteWithLegs(ISerialize* s, bool) {
  CWaypointRoute r;
  r.SetGUID(Id(3));
  r.AddWaypoint(Id(4));
  return r.SerializeWithLegs(s);
}

void PrintTo(const ITEM_WRITER_CASE_T& c, std::ostream* os) { *os << c.pLabel; }

class ItemWriter : public ::testing::TestWithParam<ITEM_WRITER_CASE_T> {};

// A serializer's Begin may be refused (no buffer, for example); the item
// must still end the record, or a locking serializer stays locked.
TEST_P(ItemWriter, ARefusedBeginIsEndedAndStoresNothing) {
  CMemorySerialize s;
  s.SetBeginResult(E_WIQ_FAIL);
  EXPECT_EQ(E_WIQ_FAIL, GetParam().serialize(&s, false));
  EXPECT_EQ(1, s.m_nBegins);
  EXPECT_EQ(1, s.m_nEnds);
  EXPECT_FALSE(s.IsStored());
}

const ITEM_WRITER_CASE_T kWriters[] = {
    {"WaypointRoutes", SerializeWaypointWithRoutes},
    {"WaypointGroups", SerializeWaypointWithGroups},
    {"Group", SerializeGroup},
    {"Route", SerializeRoute},
    {"RouteWithLegs", SerializeRouteWithLegs},
};
INSTANTIATE_TEST_SUITE_P(Items, ItemWriter, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<ITEM_WRITER_CASE_T>& info) {
                           return std::string(info.param.pLabel);
                         });

class OversizeItemWriter : public ::testing::TestWithParam<ITEM_WRITER_CASE_T> {};

// A set too large for its 16-bit count cannot be written. No record is begun,
// so the item's stored record stays as it was instead of being replaced by
// an empty one.
TEST_P(OversizeItemWriter, ASetTooLargeForItsCountKeepsTheStoredRecord) {
  CMemorySerialize s;
  ASSERT_EQ(S_WIQ_OK, GetParam().serialize(&s, false));
  const BYTES_T good = s.Stored();
  ASSERT_FALSE(good.empty());
  EXPECT_EQ(E_WIQ_FAIL, GetParam().serialize(&s, true));
  EXPECT_EQ(s.m_nBegins, s.m_nEnds);
  EXPECT_EQ(good, s.Stored());
}

INSTANTIATE_TEST_SUITE_P(Items, OversizeItemWriter,
                         ::testing::Values(kWriters[0], kWriters[1], kWriters[2]),
                         [](const ::testing::TestParamInfo<ITEM_WRITER_CASE_T>& info) {
                           return std::string(info.param.pLabel);
                         });

}  // namespace
