// The card archive's group (34) and route (33) records: exact bytes against
// the layouts, round trips, records too large to write, and damaged records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ArchivedWaypointGroup.h"
#include "ArchivedWaypointRoute.h"
#include "IFlobStorageSystem.h"
#include "MemorySerialize.h"
#include "WaypointArchiveResult.h"
#include "WaypointTestHelpers.h"

namespace {

// A waypoint whose whole data block the test knows: no position, so the
// block is zero apart from the fields set here.
CWaypoint KnownWaypoint(uint16_t n, const std::string& name, const std::string& comment) {
  CWaypoint w;
  w.SetGUID(Id(n));
  w.SetName(name.c_str());
  w.SetComment(comment.c_str());
  w.SetSymbol((uint8_t)(0x10 + n));
  w.SetTime(0x01020304u + n);
  w.SetDate((uint16_t)(0x4000 + n));
  w.SetFlags(0x80);
  // Memberships that the archive record must not carry.
  w.GetRouteSet().insert(Id(900));
  w.GetGroupSet().insert(Id(901));
  return w;
}

// The waypoint body of KnownWaypoint written out by hand from the layout.
BYTES_T KnownBody(uint16_t n, const std::string& name, const std::string& comment) {
  BYTES_T b(28, 0);  // latitude .. chain: all zero
  b.push_back((uint8_t)(0x10 + n));
  AppendLE16(b, 0xFFFF);      // no temperature
  AppendLE32(b, 0xFFFFFFFF);  // no depth
  AppendLE32(b, 0x01020304u + n);
  AppendLE16(b, (uint16_t)(0x4000 + n));
  b.push_back(0x80);
  b.push_back((uint8_t)name.size());
  b.push_back((uint8_t)comment.size());
  AppendLE16(b, 0);  // routes
  AppendLE16(b, 0);  // groups
  AppendText(b, name);
  AppendText(b, comment);
  return b;
}

CArchivedWaypointGroup GroupOfTwo() {
  CArchivedWaypointGroup archived(nullptr, nullptr);
  CWaypointGroup& g = archived.GetGroup();
  g.SetGUID(Id(50));
  g.SetName("Reef");
  g.SetComment("north");
  g.AddWaypoint(Id(2));
  g.AddWaypoint(Id(1));
  archived.GetWaypoints().push_back(KnownWaypoint(1, "Bouy", ""));
  archived.GetWaypoints().push_back(KnownWaypoint(2, "Wreck", "deep"));
  return archived;
}

TEST(ArchivedGroupRecord, GroupOfTwoHasTheLayoutsBytes) {
  CArchivedWaypointGroup archived = GroupOfTwo();
  CMemorySerialize s;
  ASSERT_EQ(archived.Serialize(&s), S_WIQ_OK);
  EXPECT_EQ(s.m_nType, FLOB_TYPE_ARCHIVED_GROUP);
  EXPECT_EQ(s.m_nType, 34u);
  EXPECT_TRUE(s.m_BeginGUID == Id(50));
  EXPECT_TRUE(s.m_EndGUID == Id(50));

  BYTES_T expected = {4, 5};
  AppendLE16(expected, 2);
  AppendText(expected, "Reefnorth");
  AppendGUID(expected, Id(1));
  AppendGUID(expected, Id(2));
  BYTES_T body1 = KnownBody(1, "Bouy", ""), body2 = KnownBody(2, "Wreck", "deep");
  expected.insert(expected.end(), body1.begin(), body1.end());
  expected.insert(expected.end(), body2.begin(), body2.end());
  EXPECT_EQ(s.Stored(), expected);
  EXPECT_EQ(archived.GetRecordLength(), expected.size());
}

TEST(ArchivedGroupRecord, ReadsBackWithMemberIdentitiesAndNoMemberships) {
  CArchivedWaypointGroup archived = GroupOfTwo();
  CMemorySerialize s;
  ASSERT_EQ(archived.Serialize(&s), S_WIQ_OK);

  CArchivedWaypointGroup back(nullptr, nullptr);
  CMemorySerialize in(s.Stored());
  ASSERT_EQ(back.Deserialize(Id(77), &in, (uint32_t)s.Stored().size()), S_WIQ_OK);
  EXPECT_TRUE(back.GetGroup().GetGUID() == Id(77));  // the record's key wins
  EXPECT_STREQ(back.GetName(), "Reef");
  EXPECT_STREQ(back.GetGroup().GetCommentString(), "north");
  ASSERT_EQ(back.GetWaypoints().size(), 2u);
  EXPECT_TRUE(back.GetWaypoints()[0].GetGUID() == Id(1));
  EXPECT_TRUE(back.GetWaypoints()[1].GetGUID() == Id(2));
  EXPECT_STREQ(back.GetWaypoints()[1].GetNameString(), "Wreck");
  EXPECT_EQ(back.GetWaypoints()[1].GetDate(), 0x4002);
  EXPECT_TRUE(back.GetWaypoints()[0].GetGroupSet().empty());
  EXPECT_EQ(back.GetGroup().GetWaypointCount(), 2u);

  CArchivedWaypointGroup header(nullptr, nullptr);
  CMemorySerialize in2(s.Stored());
  ASSERT_EQ(header.DeserializeHeader(Id(77), &in2), S_WIQ_OK);
  EXPECT_STREQ(header.GetName(), "Reef");
  EXPECT_TRUE(header.GetWaypoints().empty());
}

TEST(ArchivedGroupRecord, MembersWithoutMatchingBodiesAreNotWritten) {
  CArchivedWaypointGroup archived = GroupOfTwo();
  archived.GetWaypoints().pop_back();
  CMemorySerialize s;
  EXPECT_EQ(archived.Serialize(&s), E_WIQ_FAIL);
  archived = GroupOfTwo();
  archived.GetWaypoints()[1].SetGUID(Id(3));
  EXPECT_EQ(archived.Serialize(&s), E_WIQ_FAIL);
  EXPECT_EQ(s.m_nBegins, 0);
}

// A group as large as a record allows, and one member more.
TEST(ArchivedGroupRecord, RecordOverTheCardLimitIsRefusedBeforeAnythingIsWritten) {
  CArchivedWaypointGroup archived(nullptr, nullptr);
  archived.GetGroup().SetGUID(Id(50));
  // Each member: 8 identity bytes + 48 + 16 name + 32 comment = 104 bytes.
  const std::string name(16, 'n'), comment(32, 'c');
  const uint32_t nFit = (FLOB_MAX_RECORD_LENGTH - 4) / 104;
  for (uint16_t i = 1; i <= nFit; ++i) {
    archived.GetGroup().AddWaypoint(Id(i));
    archived.GetWaypoints().push_back(KnownWaypoint(i, name, comment));
  }
  ASSERT_LE(archived.GetRecordLength(), FLOB_MAX_RECORD_LENGTH);
  CMemorySerialize s;
  EXPECT_EQ(archived.Serialize(&s), S_WIQ_OK);

  archived.GetGroup().AddWaypoint(Id((uint16_t)(nFit + 1)));
  archived.GetWaypoints().push_back(KnownWaypoint((uint16_t)(nFit + 1), name, comment));
  ASSERT_GT(archived.GetRecordLength(), FLOB_MAX_RECORD_LENGTH);
  CMemorySerialize s2;
  EXPECT_EQ(archived.Serialize(&s2), E_WIQ_ARCHIVE_RECORD_TOO_LARGE);
  EXPECT_EQ(s2.m_nBegins, 0);
  EXPECT_FALSE(s2.IsStored());
}

struct DAMAGE_CASE_T {
  const char* what;
  std::function<void(BYTES_T&)> damage;
  WIQRESULT nResult;
  size_t nMembersRead;
};

TEST(ArchivedGroupRecord, DamagedRecordsAreRefused) {
  CArchivedWaypointGroup archived = GroupOfTwo();
  CMemorySerialize s;
  ASSERT_EQ(archived.Serialize(&s), S_WIQ_OK);
  const BYTES_T good = s.Stored();
  const size_t nBody1 = 4 + 9 + 16;  // header, texts, two identities
  const DAMAGE_CASE_T cases[] = {
      {"cut in the second body", [](BYTES_T& b) { b.resize(b.size() - 3); }, E_WIQ_FAIL, 1},
      {"cut in the group body", [](BYTES_T& b) { b.resize(10); }, E_WIQ_FAIL, 0},
      {"a byte after the last body", [](BYTES_T& b) { b.push_back(0); },
       E_WIQ_ARCHIVE_RECORD_DAMAGED, 2},
      {"name length over 16 in a body", [&](BYTES_T& b) { b[nBody1 + 42] = 17; }, E_WIQ_FAIL, 0},
      {"member count far beyond the record",
       [](BYTES_T& b) {
         b[2] = 0xFF;
         b[3] = 0xFF;
       },
       E_WIQ_FAIL, 0},
      // The n-th body belongs to the n-th identity in ascending order: out of
      // order, the bodies would land under each other's identities.
      {"member identities out of order",
       [](BYTES_T& b) { std::swap_ranges(b.begin() + 13, b.begin() + 21, b.begin() + 21); },
       E_WIQ_ARCHIVE_RECORD_DAMAGED, 0},
      {"one member identity twice",
       [](BYTES_T& b) { std::copy(b.begin() + 13, b.begin() + 21, b.begin() + 21); },
       E_WIQ_ARCHIVE_RECORD_DAMAGED, 0},
  };
  for (const DAMAGE_CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    BYTES_T bytes = good;
    c.damage(bytes);
    CArchivedWaypointGroup back(nullptr, nullptr);
    CMemorySerialize in(bytes);
    WIQRESULT r = back.Deserialize(Id(50), &in, (uint32_t)bytes.size());
    EXPECT_TRUE(WIQ_FAILED(r));
    if (c.nResult == E_WIQ_ARCHIVE_RECORD_DAMAGED) {
      EXPECT_EQ(r, c.nResult);
    }
    EXPECT_EQ(back.GetWaypoints().size(), c.nMembersRead);
    // The group holds exactly the members whose bodies were read.
    EXPECT_EQ(back.GetGroup().GetWaypointCount(), back.GetWaypoints().size());
  }
}

// A route through one waypoint twice: A, B, A.
CArchivedWaypointRoute RouteABA() {
  CArchivedWaypointRoute archived(nullptr, nullptr);
  CWaypointRoute& route = archived.GetRoute();
  route.SetGUID(Id(60));
  route.SetName("Loop");
  EXPECT_EQ(route.AddWaypoint(Id(1)), S_WIQ_OK);
  EXPECT_EQ(route.AddWaypoint(Id(2)), S_WIQ_OK);
  EXPECT_EQ(route.AddWaypoint(Id(1)), S_WIQ_OK);
  route.SetStartPosition(100, -200);
  route.SetEndPosition(100, -200);
  route.SetTotalLength(1234);
  archived.GetWaypoints().push_back(KnownWaypoint(1, "A", "x"));
  archived.GetWaypoints().push_back(KnownWaypoint(2, "B", ""));
  return archived;
}

TEST(ArchivedRouteRecord, RouteThroughOneWaypointTwiceHasTheLayoutsBytes) {
  CArchivedWaypointRoute archived = RouteABA();
  CMemorySerialize s;
  ASSERT_EQ(archived.Serialize(&s), S_WIQ_OK);
  EXPECT_EQ(s.m_nType, 33u);
  EXPECT_EQ(s.m_nType, FLOB_TYPE_ARCHIVED_ROUTE);
  EXPECT_TRUE(s.m_BeginGUID == Id(60));

  BYTES_T expected;
  AppendLE16(expected, 0);  // current index
  expected.push_back(4);    // name length
  expected.push_back(0);    // comment length
  AppendLE16(expected, 3);  // waypoints
  expected.push_back(0);    // flags
  expected.push_back(5);    // route byte
  AppendText(expected, "Loop");
  AppendGUID(expected, Id(1));
  AppendGUID(expected, Id(2));
  AppendGUID(expected, Id(1));
  AppendLE32(expected, 100);
  AppendLE32(expected, (uint32_t)-200);
  AppendLE32(expected, 100);
  AppendLE32(expected, (uint32_t)-200);
  AppendLE32(expected, 1234);
  expected.insert(expected.end(), 26, 0);
  expected.insert(expected.end(), 3 * 10, 0);  // one empty leg per waypoint
  AppendLE32(expected, 2);                     // distinct waypoints
  AppendGUID(expected, Id(1));
  BYTES_T a = KnownBody(1, "A", "x");
  expected.insert(expected.end(), a.begin(), a.end());
  AppendGUID(expected, Id(2));
  BYTES_T b = KnownBody(2, "B", "");
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(s.Stored(), expected);
  EXPECT_EQ(archived.GetRecordLength(), expected.size());

  CArchivedWaypointRoute back(nullptr, nullptr);
  CMemorySerialize in(expected);
  ASSERT_EQ(back.Deserialize(Id(60), &in, (uint32_t)expected.size()), S_WIQ_OK);
  EXPECT_STREQ(back.GetName(), "Loop");
  EXPECT_EQ(back.GetRoute().GetWaypointCount(), 3u);
  ASSERT_EQ(back.GetWaypoints().size(), 2u);
  EXPECT_TRUE(back.GetWaypoints()[1].GetGUID() == Id(2));
  EXPECT_STREQ(back.GetWaypoints()[0].GetCommentString(), "x");
  EXPECT_TRUE(back.GetWaypoints()[0].GetRouteSet().empty());
}

TEST(ArchivedRouteRecord, CopiesThatAreNotTheDistinctWaypointsAreNotWritten) {
  CArchivedWaypointRoute archived = RouteABA();
  archived.GetWaypoints().push_back(KnownWaypoint(1, "A", "x"));  // A twice
  CMemorySerialize s;
  EXPECT_EQ(archived.Serialize(&s), E_WIQ_FAIL);
  archived = RouteABA();
  std::swap(archived.GetWaypoints()[0], archived.GetWaypoints()[1]);  // not first-seen order
  EXPECT_EQ(archived.Serialize(&s), E_WIQ_FAIL);
  EXPECT_EQ(s.m_nBegins, 0);
}

TEST(ArchivedRouteRecord, DamagedRecordsAreRefused) {
  CArchivedWaypointRoute archived = RouteABA();
  CMemorySerialize s;
  ASSERT_EQ(archived.Serialize(&s), S_WIQ_OK);
  const BYTES_T good = s.Stored();
  const size_t nCountAt = 8 + 4 + 24 + 46 + 30;
  ASSERT_EQ(LE32At(good, nCountAt), 2u);
  const DAMAGE_CASE_T cases[] = {
      {"count above the route's waypoints", [&](BYTES_T& b) { b[nCountAt] = 4; },
       E_WIQ_ARCHIVE_RECORD_DAMAGED, 0},
      {"huge count", [&](BYTES_T& b) { b[nCountAt + 3] = 0x80; }, E_WIQ_ARCHIVE_RECORD_DAMAGED, 0},
      {"count one short: bytes left over", [&](BYTES_T& b) { b[nCountAt] = 1; },
       E_WIQ_ARCHIVE_RECORD_DAMAGED, 0},
      {"cut in the last body", [](BYTES_T& b) { b.resize(b.size() - 1); }, E_WIQ_FAIL, 0},
      {"cut before the count", [&](BYTES_T& b) { b.resize(nCountAt + 2); }, E_WIQ_FAIL, 0},
      {"waypoint count over the record",
       [](BYTES_T& b) {
         b[4] = 0xFF;
         b[5] = 0x7F;
       },
       E_WIQ_FAIL, 0},
  };
  for (const DAMAGE_CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    BYTES_T bytes = good;
    c.damage(bytes);
    CArchivedWaypointRoute back(nullptr, nullptr);
    CMemorySerialize in(bytes);
    WIQRESULT r = back.Deserialize(Id(60), &in, (uint32_t)bytes.size());
    EXPECT_TRUE(WIQ_FAILED(r));
    if (c.nResult == E_WIQ_ARCHIVE_RECORD_DAMAGED) {
      EXPECT_EQ(r, c.nResult);
    }
  }
}

TEST(ArchivedRouteRecord, RouteOverTheCardLimitIsRefused) {
  // 50 distinct waypoints at 8 + 96 bytes each stay far below the limit; a
  // route read from a record may hold any number, so build a long one.
  CArchivedWaypointRoute archived(nullptr, nullptr);
  archived.GetRoute().SetGUID(Id(60));
  const std::string name(16, 'n'), comment(32, 'c');
  CWaypointRoute& route = archived.GetRoute();
  BYTES_T body;
  AppendLE16(body, 0);
  body.push_back(0);
  body.push_back(0);
  const uint16_t nWaypoints = 700;
  AppendLE16(body, nWaypoints);
  body.push_back(0);
  body.push_back(5);
  for (uint16_t i = 1; i <= nWaypoints; ++i) AppendGUID(body, Id(i));
  CMemorySerialize in(body);
  ASSERT_EQ(route.Deserialize(&in), S_WIQ_OK);
  route.SetGUID(Id(60));
  for (uint16_t i = 1; i <= nWaypoints; ++i)
    archived.GetWaypoints().push_back(KnownWaypoint(i, name, comment));
  ASSERT_GT(archived.GetRecordLength(), FLOB_MAX_RECORD_LENGTH);
  CMemorySerialize s;
  EXPECT_EQ(archived.Serialize(&s), E_WIQ_ARCHIVE_RECORD_TOO_LARGE);
  EXPECT_EQ(s.m_nBegins, 0);
}

}  // namespace
