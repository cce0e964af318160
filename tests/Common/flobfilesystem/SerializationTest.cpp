// The record buffer and the serializer that stores one record per Begin/End.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "CFlobSerializer.h"
#include "CSerializationData.h"
#include "GUIDList.h"

namespace {

// A store that only remembers what it was asked to write.
class CRecordingStore : public IFlobStorageSystem {
 public:
  struct WRITE_T {
    uint32_t nType;
    WiqGUID guid;
    std::vector<uint8_t> data;
  };
  std::vector<WRITE_T> m_Writes;
  WIQRESULT m_nResult = S_WIQ_OK;

  WIQRESULT AttachClient(uint32_t) override { return S_WIQ_OK; }
  WIQRESULT DetachClient(uint32_t) override { return S_WIQ_OK; }
  WIQRESULT WriteFlob(uint32_t t, WiqGUID g, const void* p, uint32_t n) override {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    m_Writes.push_back(WRITE_T{t, g, std::vector<uint8_t>(b, b + n)});
    return m_nResult;
  }
  WIQRESULT ReadFlob(uint32_t*, WiqGUID, void*, uint32_t) override { return E_WIQ_FAIL; }
  WIQRESULT GetFlobLength(WiqGUID, uint32_t*) override { return E_WIQ_FAIL; }
  WIQRESULT Mount() override { return S_WIQ_OK; }
  WIQRESULT Unmount() override { return S_WIQ_OK; }
  WIQRESULT GetGuidList(uint32_t, CGUIDList*) override { return S_WIQ_OK; }
  WIQRESULT DeleteFlob(WiqGUID) override { return S_WIQ_OK; }
  WIQRESULT GetFlobType(WiqGUID, uint32_t*) override { return E_WIQ_FAIL; }
  WIQRESULT GetCapacity(uint32_t*) override { return S_WIQ_OK; }
  WIQRESULT GetBytesUsed(uint32_t*) override { return S_WIQ_OK; }
  WIQRESULT GetBytesOfType(uint32_t, uint32_t*) override { return S_WIQ_OK; }
  WIQRESULT Wipe() override { return S_WIQ_OK; }
  WIQRESULT DeleteNonPersistentFlobs() override { return S_WIQ_OK; }
};

class CTestSerializer : public CFlobSerializer {
 public:
  explicit CTestSerializer(uint32_t n) : CFlobSerializer(n) {}
  void Attach(IFlobStorageSystem* p) { m_pFlobStorageSystem = p; }
  CSerializationData& In() { return m_InSerializationData; }
  // Whether another task could take the serializer's lock now.
  bool LockIsFree() {
    bool bFree = false;
    std::thread other([&] {
      bFree = OSS_TryLockMutex(&m_Mutex) == OSS_OK;
      if (bFree) OSS_UnlockMutex(&m_Mutex);
    });
    other.join();
    return bFree;
  }
};

const WiqGUID A(0, 0, 0, 1), B(0, 0, 0, 2);

TEST(SerializationData, AppendAndReadStayInsideCapacityAndRecord) {
  CSerializationData d(8);
  EXPECT_TRUE(d.Append("abcde", 5));
  EXPECT_FALSE(d.Append("xyzw", 4));  // would pass the capacity
  EXPECT_EQ(d.GetWriteIndex(), 5u);
  EXPECT_TRUE(d.Append("xyz", 3));
  char out[8];
  EXPECT_TRUE(d.Read(out, 6));
  EXPECT_FALSE(d.Read(out, 3));  // two bytes left
  EXPECT_EQ(d.ReadAdvance(3), nullptr);
  EXPECT_NE(d.ReadAdvance(2), nullptr);
  EXPECT_FALSE(d.SetDataLength(9));
  EXPECT_TRUE(d.SetDataLength(4));
  EXPECT_EQ(d.GetBytesLeftToRead(), 0u);
}

TEST(FlobSerializer, OneRecordPerBeginAndEnd) {
  CRecordingStore store;
  CTestSerializer s(10000);
  s.Attach(&store);
  ASSERT_EQ(s.Begin(A, 1), S_WIQ_OK);
  ASSERT_EQ(s.Write("abc", 3), S_WIQ_OK);
  ASSERT_EQ(s.Write("de", 2), S_WIQ_OK);
  ASSERT_EQ(s.End(A), S_WIQ_OK);
  ASSERT_EQ(store.m_Writes.size(), 1u);
  EXPECT_EQ(store.m_Writes[0].nType, 1u);
  EXPECT_EQ(store.m_Writes[0].guid, A);
  EXPECT_EQ(store.m_Writes[0].data, std::vector<uint8_t>({'a', 'b', 'c', 'd', 'e'}));

  std::vector<uint8_t> full(10000, 7);
  ASSERT_EQ(s.Begin(B, 3), S_WIQ_OK);
  ASSERT_EQ(s.Write(full.data(), 10000), S_WIQ_OK);
  ASSERT_EQ(s.End(B), S_WIQ_OK);
  EXPECT_EQ(store.m_Writes[1].data.size(), 10000u);

  store.m_nResult = E_WIQ_FLOB_FULL;
  ASSERT_EQ(s.Begin(A, 1), S_WIQ_OK);
  EXPECT_EQ(s.End(A), E_WIQ_FLOB_FULL);
}

// Records the serializer must refuse; the store sees none of them, and the
// serializer works normally afterwards.
TEST(FlobSerializer, RefusedRecordsAreNotStored) {
  struct CASE_T {
    const char* what;
    void (*run)(CTestSerializer&, std::vector<WIQRESULT>&);
    std::vector<WIQRESULT> expect;
  } cases[] = {
      {"a write past the buffer",
       [](CTestSerializer& s, std::vector<WIQRESULT>& r) {
         r.push_back(s.Begin(A, 1));
         r.push_back(s.Write("01234567", 8));
         r.push_back(s.Write("abc", 3));
         r.push_back(s.End(A));
       },
       {S_WIQ_OK, S_WIQ_OK, E_WIQ_FLOB_BUFFER_TOO_SMALL, E_WIQ_FLOB_BUFFER_TOO_SMALL}},
      {"an end with another identity",
       [](CTestSerializer& s, std::vector<WIQRESULT>& r) {
         r.push_back(s.Begin(A, 1));
         r.push_back(s.End(B));
       },
       {S_WIQ_OK, E_WIQ_INVALIDARG}},
      {"an end without a begin",
       [](CTestSerializer& s, std::vector<WIQRESULT>& r) { r.push_back(s.End(A)); },
       {E_WIQ_FAIL}},
  };
  for (const CASE_T& c : cases) {
    CRecordingStore store;
    CTestSerializer s(10);
    s.Attach(&store);
    std::vector<WIQRESULT> got;
    c.run(s, got);
    EXPECT_EQ(got, c.expect) << c.what;
    EXPECT_TRUE(store.m_Writes.empty()) << c.what;
    EXPECT_EQ(s.Begin(A, 1), S_WIQ_OK) << c.what;
    EXPECT_EQ(s.Write("ok", 2), S_WIQ_OK) << c.what;
    EXPECT_EQ(s.End(A), S_WIQ_OK) << c.what;
    EXPECT_EQ(store.m_Writes.size(), 1u) << c.what;
  }
}

// A writer that loses track of its record (a Begin with no End) must not
// block every later record: the next Begin discards the unended record, and
// the End that closes the new one releases every hold on the lock.
TEST(FlobSerializer, ANewBeginDiscardsTheUnendedRecord) {
  CRecordingStore store;
  CTestSerializer s(16);
  s.Attach(&store);
  ASSERT_EQ(s.Begin(A, 1), S_WIQ_OK);
  ASSERT_EQ(s.Write("a", 1), S_WIQ_OK);
  EXPECT_FALSE(s.LockIsFree());
  ASSERT_EQ(s.Begin(B, 2), S_WIQ_OK);
  ASSERT_EQ(s.Write("b", 1), S_WIQ_OK);
  EXPECT_EQ(s.End(B), S_WIQ_OK);
  EXPECT_TRUE(s.LockIsFree());
  EXPECT_EQ(s.End(A), E_WIQ_FAIL);  // that record was discarded
  ASSERT_EQ(store.m_Writes.size(), 1u);
  EXPECT_EQ(store.m_Writes[0].guid, B);
  EXPECT_EQ(store.m_Writes[0].nType, 2u);
  EXPECT_EQ(store.m_Writes[0].data, std::vector<uint8_t>({'b'}));

  // Three Begins, one End: the lock is free again.
  s.Begin(A, 1);
  s.Begin(A, 1);
  s.Begin(B, 1);
  EXPECT_EQ(s.End(B), S_WIQ_OK);
  EXPECT_TRUE(s.LockIsFree());
  EXPECT_EQ(store.m_Writes.size(), 2u);
}

// Whatever the End that closes a record returns, no hold on the lock
// outlives it.
TEST(FlobSerializer, TheEndOfARecordReleasesTheLockWhateverItReturns) {
  struct CASE_T {
    const char* what;
    bool bStore;
    WIQRESULT nStoreResult;
    const char* pBody;
    WiqGUID endGuid;
    WIQRESULT nExpect;
  } cases[] = {
      {"stored", true, S_WIQ_OK, "ab", A, S_WIQ_OK},
      {"store full", true, E_WIQ_FLOB_FULL, "ab", A, E_WIQ_FLOB_FULL},
      {"no store", false, S_WIQ_OK, "ab", A, E_WIQ_FAIL},
      {"another identity", true, S_WIQ_OK, "ab", B, E_WIQ_INVALIDARG},
      {"write past the buffer", true, S_WIQ_OK, "0123456789abcdefg", A,
       E_WIQ_FLOB_BUFFER_TOO_SMALL},
  };
  for (const CASE_T& c : cases) {
    CRecordingStore store;
    store.m_nResult = c.nStoreResult;
    CTestSerializer s(16);
    if (c.bStore) s.Attach(&store);
    ASSERT_EQ(s.Begin(A, 1), S_WIQ_OK) << c.what;
    s.Write(c.pBody, (uint16_t)std::strlen(c.pBody));
    EXPECT_EQ(s.End(c.endGuid), c.nExpect) << c.what;
    EXPECT_TRUE(s.LockIsFree()) << c.what;
    EXPECT_EQ(s.End(A), E_WIQ_FAIL) << c.what;  // nothing is open any more
  }
}

TEST(FlobSerializer, EndWithoutAStoreFailsAndReleasesTheLock) {
  CTestSerializer s(16);
  ASSERT_EQ(s.Begin(A, 1), S_WIQ_OK);
  EXPECT_EQ(s.End(A), E_WIQ_FAIL);
  std::atomic<bool> done{false};
  std::thread other([&] {
    s.Begin(B, 1);
    s.End(B);
    done = true;
  });
  other.join();
  EXPECT_TRUE(done);
}

TEST(FlobSerializer, ReadTakesTheRecordInOrderAndNeverPastIt) {
  CTestSerializer s(16);
  const uint8_t rec[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  s.In().Reset();
  std::memcpy(s.In().GetData(), rec, 12);
  ASSERT_TRUE(s.In().SetDataLength(12));
  uint32_t w[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(s.Read(&w[i], 4), S_WIQ_OK);
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(w[2], 3u);
  uint8_t more;
  EXPECT_EQ(s.Read(&more, 1), E_WIQ_FAIL);
}

}  // namespace
