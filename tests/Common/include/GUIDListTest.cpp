#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GUIDList.h"
#include "GUIDPrint.h"
#include "ISerialize.h"
#include "WiqAssert.h"

namespace {

WiqGUID G(uint16_t n) { return WiqGUID(0, 0, 0, n); }

CGUIDList MakeList(std::initializer_list<WiqGUID> guids) {
  CGUIDList list;
  for (const WiqGUID& g : guids) list.AddTail(g);
  return list;
}

std::vector<WiqGUID> Forwards(CGUIDList& list) {
  std::vector<WiqGUID> out;
  WiqGUID g;
  for (WIQRESULT r = list.GetFirst(&g); r == S_WIQ_OK; r = list.GetNext(&g)) out.push_back(g);
  return out;
}

std::vector<WiqGUID> Backwards(CGUIDList& list) {
  std::vector<WiqGUID> out;
  WiqGUID g;
  for (WIQRESULT r = list.GetLast(&g); r == S_WIQ_OK; r = list.GetPrevious(&g)) out.push_back(g);
  return out;
}

TEST(GUIDListTest, EmptyListReportsBothEndsAndCopiesNothing) {
  CGUIDList list;
  WiqGUID g(9, 9, 9, 9);
  EXPECT_EQ(E_WIQ_FAIL, list.GetFirst(&g));
  EXPECT_EQ(E_WIQ_FAIL, list.GetLast(&g));
  EXPECT_EQ(E_WIQ_FAIL, list.GetNext(&g));
  EXPECT_EQ(E_WIQ_FAIL, list.GetPrevious(&g));
  EXPECT_EQ(WiqGUID(9, 9, 9, 9), g);
  EXPECT_EQ(0u, list.GetCount());
  EXPECT_EQ(WiqGUID(), list.GetId());
}

TEST(GUIDListTest, SingleIdentityWalksBothWays) {
  CGUIDList list = MakeList({G(7)});
  WiqGUID g;
  ASSERT_EQ(S_WIQ_OK, list.GetFirst(&g));
  EXPECT_EQ(G(7), g);
  g = WiqGUID();
  EXPECT_EQ(E_WIQ_FAIL, list.GetNext(&g));
  EXPECT_EQ(WiqGUID(), g);
  ASSERT_EQ(S_WIQ_OK, list.GetLast(&g));
  EXPECT_EQ(G(7), g);
  EXPECT_EQ(E_WIQ_FAIL, list.GetPrevious(&g));
}

TEST(GUIDListTest, WalksGiveInsertionOrderForwardsAndBackwards) {
  CGUIDList list;
  list.AddTail(G(2));
  list.AddTail(G(3));
  list.AddHead(G(1));
  list.AddTail(G(2));  // duplicates are kept
  EXPECT_EQ((std::vector<WiqGUID>{G(1), G(2), G(3), G(2)}), Forwards(list));
  EXPECT_EQ((std::vector<WiqGUID>{G(2), G(3), G(2), G(1)}), Backwards(list));
  EXPECT_EQ(4u, list.GetCount());
}

TEST(GUIDListTest, CursorEnds) {
  CGUIDList list = MakeList({G(1), G(2)});
  WiqGUID g;
  // GetPrevious at the front fails and leaves the cursor there.
  ASSERT_EQ(S_WIQ_OK, list.GetFirst(&g));
  EXPECT_EQ(E_WIQ_FAIL, list.GetPrevious(&g));
  ASSERT_EQ(S_WIQ_OK, list.GetNext(&g));
  EXPECT_EQ(G(2), g);
  // Past the end every step fails until the cursor is set again.
  EXPECT_EQ(E_WIQ_FAIL, list.GetNext(&g));
  EXPECT_EQ(E_WIQ_FAIL, list.GetNext(&g));
  EXPECT_EQ(E_WIQ_FAIL, list.GetPrevious(&g));
  ASSERT_EQ(S_WIQ_OK, list.GetLast(&g));
  EXPECT_EQ(G(2), g);
}

TEST(GUIDListTest, AddingKeepsTheCursorValid) {
  CGUIDList list = MakeList({G(1), G(2)});
  WiqGUID g;
  ASSERT_EQ(S_WIQ_OK, list.GetFirst(&g));
  list.AddTail(G(3));
  list.AddHead(G(0));
  ASSERT_EQ(S_WIQ_OK, list.GetNext(&g));
  EXPECT_EQ(G(2), g);
  ASSERT_EQ(S_WIQ_OK, list.GetNext(&g));
  EXPECT_EQ(G(3), g);
}

TEST(GUIDListTest, RemovalsUnsetTheCursor) {
  const struct {
    const char* name;
    void (*op)(CGUIDList&);
  } ops[] = {
      {"Clear", [](CGUIDList& l) { l.Clear(); }},
      {"Remove", [](CGUIDList& l) { l.Remove(G(2)); }},
      {"RemoveFromFront", [](CGUIDList& l) { l.RemoveFromFront(1); }},
      {"RemoveFromBack", [](CGUIDList& l) { l.RemoveFromBack(1); }},
      {"SortUnique", [](CGUIDList& l) { l.SortUnique(); }},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    CGUIDList list = MakeList({G(3), G(2), G(1)});
    WiqGUID g;
    ASSERT_EQ(S_WIQ_OK, list.GetFirst(&g));
    op.op(list);
    EXPECT_EQ(E_WIQ_FAIL, list.GetNext(&g));
    EXPECT_EQ(E_WIQ_FAIL, list.GetPrevious(&g));
  }
}

TEST(GUIDListTest, FindIndexFindsTheFirstEqualIdentity) {
  CGUIDList list = MakeList({G(10), G(11), G(12), G(11), G(14)});
  const struct {
    WiqGUID g;
    WIQRESULT result;
    int index;
  } cases[] = {
      {G(12), S_WIQ_OK, 2},   {G(10), S_WIQ_OK, 0},
      {G(14), S_WIQ_OK, 4},   {G(11), S_WIQ_OK, 1},  // the first of two
      {G(99), E_WIQ_FAIL, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.g.w3);
    int index = -1;
    EXPECT_EQ(c.result, list.FindIndex(c.g, &index));
    EXPECT_EQ(c.index, index);
    EXPECT_EQ(c.result, list.Find(c.g));
    EXPECT_EQ(c.result == S_WIQ_OK, list.Contains(c.g));
  }
}

TEST(GUIDListTest, FindMovesTheCursorAndAMissLeavesIt) {
  CGUIDList list = MakeList({G(1), G(2), G(3), G(4)});
  WiqGUID g;
  ASSERT_EQ(S_WIQ_OK, list.Find(G(2)));
  ASSERT_EQ(S_WIQ_OK, list.GetNext(&g));
  EXPECT_EQ(G(3), g);
  // A miss and Contains do not move it.
  EXPECT_EQ(E_WIQ_FAIL, list.Find(G(99)));
  EXPECT_TRUE(list.Contains(G(1)));
  ASSERT_EQ(S_WIQ_OK, list.GetNext(&g));
  EXPECT_EQ(G(4), g);
  int index = 0;
  ASSERT_EQ(S_WIQ_OK, list.FindIndex(G(2), &index));
  ASSERT_EQ(S_WIQ_OK, list.GetPrevious(&g));
  EXPECT_EQ(G(1), g);
}

TEST(GUIDListTest, SortUniqueSortsByIdentityAndDropsRepeats) {
  CGUIDList list = MakeList({WiqGUID(0, 0, 0, 2), WiqGUID(0, 0, 0, 1), WiqGUID(0, 0, 0, 2),
                             WiqGUID(0, 0, 1, 0), WiqGUID(0xFFFF, 0, 0, 0), WiqGUID(0, 0, 0, 1)});
  list.SortUnique();
  EXPECT_EQ((std::vector<WiqGUID>{WiqGUID(0, 0, 0, 1), WiqGUID(0, 0, 0, 2), WiqGUID(0, 0, 1, 0),
                                  WiqGUID(0xFFFF, 0, 0, 0)}),
            Forwards(list));
}

TEST(GUIDListTest, RemoveAndRemovalsByCount) {
  CGUIDList list = MakeList({G(1), G(2), G(3), G(2), G(5), G(6)});
  EXPECT_EQ(S_WIQ_OK, list.Remove(G(2)));  // the first from the front
  EXPECT_EQ((std::vector<WiqGUID>{G(1), G(3), G(2), G(5), G(6)}), Forwards(list));
  EXPECT_EQ(E_WIQ_FAIL, list.Remove(G(99)));
  list.RemoveFromFront(2);
  EXPECT_EQ((std::vector<WiqGUID>{G(2), G(5), G(6)}), Forwards(list));
  list.RemoveFromBack(1);
  EXPECT_EQ((std::vector<WiqGUID>{G(2), G(5)}), Forwards(list));
  list.RemoveFromFront(0);
  EXPECT_EQ(2u, list.GetCount());

  // More than the count is a caller error: asserted, and the list is emptied
  // without running off its end.
  unsigned long before = WiqAssertFailureCount();
  ::testing::internal::CaptureStderr();
  list.RemoveFromBack(5);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(before + 1, WiqAssertFailureCount());
  EXPECT_EQ(0u, list.GetCount());
}

TEST(GUIDListTest, AddListToFrontKeepsTheOtherListsOrder) {
  CGUIDList list = MakeList({G(3), G(4)});
  CGUIDList other = MakeList({G(1), G(2)});
  list.AddListToFront(&other);
  EXPECT_EQ((std::vector<WiqGUID>{G(1), G(2), G(3), G(4)}), Forwards(list));
  EXPECT_EQ(2u, other.GetCount());
  list.AddListToFront(&list);
  EXPECT_EQ((std::vector<WiqGUID>{G(1), G(2), G(3), G(4), G(1), G(2), G(3), G(4)}), Forwards(list));
}

TEST(GUIDListTest, ClearKeepsTheOwnIdentity) {
  CGUIDList list = MakeList({G(1)});
  list.SetId(WiqGUID(1, 2, 3, 4));
  list.Clear();
  EXPECT_EQ(0u, list.GetCount());
  EXPECT_EQ(WiqGUID(1, 2, 3, 4), list.GetId());
}

// A serializer that keeps one record in memory. Write fails past its
// capacity and Read past the end of the record, as the real ones do.
class CMemorySerializer : public ISerialize {
 public:
  explicit CMemorySerializer(size_t capacity = 65535) : m_Capacity(capacity) {}

  WIQRESULT Begin(const WiqGUID& guid, uint32_t nType) override {
    m_Record.clear();
    m_BeginGuid = guid;
    m_nType = nType;
    ++m_nBegins;
    return m_BeginResult;
  }
  WIQRESULT Write(const void* pData, uint16_t nLength) override {
    if (m_Record.size() + nLength > m_Capacity) return E_WIQ_FAIL;
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    m_Record.insert(m_Record.end(), p, p + nLength);
    return S_WIQ_OK;
  }
  WIQRESULT End(const WiqGUID& guid) override {
    m_EndGuid = guid;
    ++m_nEnds;
    return m_EndResult;
  }
  WIQRESULT Read(void* pData, uint16_t nLength) override {
    if (m_nReadIndex + nLength > m_Record.size()) return E_WIQ_FAIL;
    std::memcpy(pData, m_Record.data() + m_nReadIndex, nLength);
    m_nReadIndex += nLength;
    return S_WIQ_OK;
  }

  void SetRecord(const std::vector<uint8_t>& record) {
    m_Record = record;
    m_nReadIndex = 0;
  }

  size_t m_Capacity;
  std::vector<uint8_t> m_Record;
  size_t m_nReadIndex = 0;
  WiqGUID m_BeginGuid, m_EndGuid;
  uint32_t m_nType = 0;
  int m_nBegins = 0, m_nEnds = 0;
  WIQRESULT m_BeginResult = S_WIQ_OK;
  WIQRESULT m_EndResult = S_WIQ_OK;
};

// A refused Begin is still ended, so a serializer that locks from Begin to End
// is released; nothing is written into the refused record.
TEST(GUIDListSerializeTest, ARefusedBeginIsEnded) {
  CGUIDList list = MakeList({G(1)});
  CMemorySerializer s;
  s.m_BeginResult = E_WIQ_FAIL;
  EXPECT_EQ(E_WIQ_FAIL, list.Serialize(&s));
  EXPECT_EQ(1, s.m_nBegins);
  EXPECT_EQ(1, s.m_nEnds);
  EXPECT_TRUE(s.m_Record.empty());
}

TEST(GUIDListSerializeTest, RecordIsCountThenStoredIdentities) {
  CGUIDList list =
      MakeList({WiqGUID(0x0102, 0x0304, 0x0506, 0x0708), WiqGUID(0xFFFF, 0xFFFE, 0, 1)});
  list.SetId(WiqGUID(0xA, 0xB, 0xC, 0xD));
  CMemorySerializer s;
  EXPECT_EQ(S_WIQ_OK, list.Serialize(&s));
  const std::vector<uint8_t> expected = {2,    0,    0,    0,                              // count
                                         0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07,   // first
                                         0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00, 0x01, 0x00};  // second
  EXPECT_EQ(expected, s.m_Record);
  EXPECT_EQ(25u, s.m_nType);
  EXPECT_EQ(WiqGUID(0xA, 0xB, 0xC, 0xD), s.m_BeginGuid);
  EXPECT_EQ(WiqGUID(0xA, 0xB, 0xC, 0xD), s.m_EndGuid);
  EXPECT_EQ(1, s.m_nEnds);
}

TEST(GUIDListSerializeTest, RoundTripReplacesTheIdentities) {
  CGUIDList written = MakeList({G(5), G(1), G(5), WiqGUID(0xFFFF, 0, 0, 0)});
  CMemorySerializer s;
  ASSERT_EQ(S_WIQ_OK, written.Serialize(&s));
  CGUIDList read = MakeList({G(42)});
  s.SetRecord(s.m_Record);
  ASSERT_EQ(S_WIQ_OK, read.Deserialize(&s));
  EXPECT_EQ(Forwards(written), Forwards(read));

  CGUIDList empty;
  ASSERT_EQ(S_WIQ_OK, empty.Serialize(&s));
  EXPECT_EQ(4u, s.m_Record.size());
  s.SetRecord(s.m_Record);
  ASSERT_EQ(S_WIQ_OK, read.Deserialize(&s));
  EXPECT_EQ(0u, read.GetCount());
}

TEST(GUIDListSerializeTest, RecordWhoseLengthDoesNotMatchItsCountIsRefused) {
  const struct {
    const char* name;
    std::vector<uint8_t> record;
  } cases[] = {
      {"no count", {}},
      {"short count", {1, 0}},
      {"one of two identities", {2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"identity cut short", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"huge count", {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"bytes after the last identity", {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7}},
      {"count zero with an identity", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CGUIDList list = MakeList({G(1), G(2)});
    CMemorySerializer s;
    s.SetRecord(c.record);
    EXPECT_EQ(E_WIQ_FAIL, list.Deserialize(&s));
    EXPECT_EQ(0u, list.GetCount());
  }
}

TEST(GUIDListSerializeTest, SerializerFailuresArePassedOn) {
  CGUIDList list = MakeList({G(1), G(2), G(3)});
  // The record does not fit: the failure is reported and the record is
  // still ended, so that the serializer is released.
  CMemorySerializer small(12);
  EXPECT_EQ(E_WIQ_FAIL, list.Serialize(&small));
  EXPECT_EQ(1, small.m_nEnds);

  CMemorySerializer failingEnd;
  failingEnd.m_EndResult = E_WIQ_FLOB_FULL;
  EXPECT_EQ(E_WIQ_FLOB_FULL, list.Serialize(&failingEnd));
}

}  // namespace
