#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GUIDList.h"
#include "WaypointGroup.h"
#include "WaypointResult.h"
#include "WaypointTestHelpers.h"

namespace {

const WiqGUID A = Id(0xA);
const WiqGUID B = Id(0xB);
const WiqGUID E = Id(0xE);

std::vector<WiqGUID> MembersOf(CWaypointGroup& group) {
  std::vector<WiqGUID> out;
  WiqGUID g;
  for (WIQRESULT r = group.GetFirstWaypoint(&g); r == S_WIQ_OK; r = group.GetNextWaypoint(&g))
    out.push_back(g);
  return out;
}

}  // namespace

TEST(GroupRecord, FourCharacterNameAndThreeMembersIs32BytesInAscendingOrder) {
  CWaypointGroup group;
  group.SetGUID(Id(0x55));
  group.SetName("Reef");
  group.AddWaypoint(E);
  group.AddWaypoint(A);
  group.AddWaypoint(B);
  CMemorySerialize s;
  ASSERT_EQ(S_WIQ_OK, group.Serialize(&s));
  EXPECT_EQ(FLOB_TYPE_WAYPOINT_GROUP, s.m_nType);
  EXPECT_EQ(Id(0x55), s.m_BeginGUID);
  BYTES_T expected = {4, 0, 3, 0};
  AppendText(expected, "Reef");
  AppendGUID(expected, A);
  AppendGUID(expected, B);
  AppendGUID(expected, E);
  ASSERT_EQ(32u, s.Stored().size());
  EXPECT_EQ(expected, s.Stored());

  CWaypointGroup back;
  CMemorySerialize in(s.Stored());
  ASSERT_EQ(S_WIQ_OK, back.Deserialize(&in));
  EXPECT_STREQ("Reef", back.GetNameString());
  EXPECT_EQ(std::vector<WiqGUID>({A, B, E}), MembersOf(back));
  EXPECT_EQ(s.Stored(), BodyOf(back));
}

TEST(GroupRecord, CommentAndEmptyGroupRoundTrip) {
  CWaypointGroup group;
  group.SetName(Repeat('g', 16).c_str());
  group.SetComment(Repeat('c', 32).c_str());
  BYTES_T b = BodyOf(group);
  ASSERT_EQ(4u + 16 + 32, b.size());
  CWaypointGroup back;
  CMemorySerialize in(b);
  ASSERT_EQ(S_WIQ_OK, back.Deserialize(&in));
  EXPECT_EQ(b, BodyOf(back));
  EXPECT_EQ(0u, back.GetWaypointCount());
}

TEST(GroupRecord, RepeatedMemberInARecordReadsAsOne) {
  BYTES_T b = {0, 0, 2, 0};
  AppendGUID(b, A);
  AppendGUID(b, A);
  CWaypointGroup group;
  CMemorySerialize in(b);
  ASSERT_EQ(S_WIQ_OK, group.Deserialize(&in));
  EXPECT_EQ(std::vector<WiqGUID>({A}), MembersOf(group));
  EXPECT_EQ(b.size(), in.BytesRead());
}

struct GROUP_BAD_RECORD_CASE_T {
  const char* pLabel;
  size_t nTruncateTo;
  int nPatchOffset;
  uint8_t nPatchValue;
};
void PrintTo(const GROUP_BAD_RECORD_CASE_T& c, std::ostream* os) { *os << c.pLabel; }

class GroupBadRecord : public ::testing::TestWithParam<GROUP_BAD_RECORD_CASE_T> {};

TEST_P(GroupBadRecord, IsRefusedAndLeavesTheGroupAsItWas) {
  const GROUP_BAD_RECORD_CASE_T& c = GetParam();
  CWaypointGroup source;
  source.SetName("Reef");
  source.AddWaypoint(A);
  source.AddWaypoint(B);
  BYTES_T b = BodyOf(source);
  if (c.nTruncateTo < b.size()) b.resize(c.nTruncateTo);
  if (c.nPatchOffset >= 0) b[c.nPatchOffset] = c.nPatchValue;

  CWaypointGroup target;
  target.SetName("Keep");
  target.AddWaypoint(E);
  BYTES_T before = BodyOf(target);
  CMemorySerialize in(b);
  EXPECT_FALSE(WIQ_SUCCEEDED(target.Deserialize(&in)));
  EXPECT_EQ(before, BodyOf(target));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupBadRecord,
    ::testing::Values(GROUP_BAD_RECORD_CASE_T{"NameLength17", SIZE_MAX, 0, 17},
                      GROUP_BAD_RECORD_CASE_T{"CommentLength33", SIZE_MAX, 1, 33},
                      GROUP_BAD_RECORD_CASE_T{"ShortHeader", 3, -1, 0},
                      GROUP_BAD_RECORD_CASE_T{"MissingNameChar", 6, -1, 0},
                      GROUP_BAD_RECORD_CASE_T{"CountBeyondRecord", SIZE_MAX, 2, 3},
                      GROUP_BAD_RECORD_CASE_T{"MissingMemberByte", 4 + 4 + 15, -1, 0}),
    [](const ::testing::TestParamInfo<GROUP_BAD_RECORD_CASE_T>& info) {
      return std::string(info.param.pLabel);
    });

TEST(GroupRecord, BodyThatDoesNotFitTheSerializerIsNotStored) {
  CWaypointGroup group;
  for (uint16_t i = 0; i < 10; ++i) group.AddWaypoint(Id(i));
  CMemorySerialize s(40);
  EXPECT_FALSE(WIQ_SUCCEEDED(group.Serialize(&s)));
  EXPECT_EQ(1, s.m_nEnds);
  EXPECT_FALSE(s.IsStored());
}

TEST(GroupMembers, SetOperationsNeverFailAndIndexesFollowTheOrder) {
  CWaypointGroup group;
  WiqGUID g;
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, group.GetFirstWaypoint(&g));
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, group.GetLastWaypoint(&g));
  EXPECT_EQ(S_WIQ_OK, group.AddWaypoint(B));
  EXPECT_EQ(S_WIQ_OK, group.AddWaypoint(B));
  EXPECT_EQ(S_WIQ_OK, group.AddWaypoint(E));
  EXPECT_EQ(S_WIQ_OK, group.AddWaypoint(A));
  EXPECT_EQ(3u, group.GetWaypointCount());
  ASSERT_EQ(S_WIQ_OK, group.GetWaypointAt(1, &g));
  EXPECT_EQ(B, g);
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, group.GetWaypointAt(3, &g));
  ASSERT_EQ(S_WIQ_OK, group.GetLastWaypoint(&g));
  EXPECT_EQ(E, g);
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, group.GetNextWaypoint(&g));

  EXPECT_EQ(S_WIQ_OK, group.RemoveWaypointAt(7));
  EXPECT_EQ(S_WIQ_OK, group.RemoveWaypointAt(0));
  EXPECT_EQ(std::vector<WiqGUID>({B, E}), MembersOf(group));
  EXPECT_EQ(S_WIQ_OK, group.RemoveWaypoint(A));
  EXPECT_EQ(S_WIQ_OK, group.RemoveWaypoint(E));
  EXPECT_EQ(std::vector<WiqGUID>({B}), MembersOf(group));

  CGUIDList list;
  list.AddTail(E);
  group.AddWaypoint(A);
  ASSERT_EQ(S_WIQ_OK, group.GetWaypoints(&list));
  EXPECT_EQ(2u, list.GetCount());
  ASSERT_EQ(S_WIQ_OK, list.GetFirst(&g));
  EXPECT_EQ(A, g);

  EXPECT_EQ(S_WIQ_OK, group.RemoveAllWaypoints());
  EXPECT_EQ(0u, group.GetWaypointCount());
}

TEST(GroupMembers, CopyDetailsIsAUnionAndKeepsTheIdentity) {
  CWaypointGroup source;
  source.SetGUID(Id(1));
  source.SetName("Src");
  source.SetComment("c");
  source.AddWaypoint(A);
  CWaypointGroup target;
  target.SetGUID(Id(2));
  target.AddWaypoint(B);
  ASSERT_EQ(S_WIQ_OK, target.CopyDetails(source));
  EXPECT_EQ(Id(2), target.GetGUID());
  EXPECT_STREQ("Src", target.GetNameString());
  EXPECT_STREQ("c", target.GetCommentString());
  EXPECT_EQ(std::vector<WiqGUID>({A, B}), MembersOf(target));

  CWaypointGroup copy;
  copy.Copy(source);
  EXPECT_EQ(Id(1), copy.GetGUID());
  EXPECT_EQ(std::vector<WiqGUID>({A}), MembersOf(copy));
}
