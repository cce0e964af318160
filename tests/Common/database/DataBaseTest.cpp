#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "DataBase.h"
#include "FakeFlobStorage.h"

using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::POSITION_T;

namespace {
std::atomic<uint32_t> g_ClockMs{0};
std::atomic<uint16_t> g_NextGUID{1};
uint32_t TestClock() { return g_ClockMs.load(); }
void TestGUID(WiqGUID& guid) { guid = WiqGUID(0, 0, 0, g_NextGUID++); }

struct CALL_T {
  bool bSource;  // OnSourceDataItem, else OnDataItem
  uint32_t nIndex;
  int32_t nStatus;
  bool bItem;
  std::vector<uint8_t> value;
  int32_t nSourceKind;
};

// Records every notification; an optional action runs inside it.
class CRecorder : public IDBCallback {
 public:
  void OnSourceDataItem(uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
                        const CDBTransportData* pSource) override {
    Record(true, nIndex, nStatus, pItem, pSource);
  }
  void OnDataItem(uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
                  const CDBTransportData* pSource) override {
    Record(false, nIndex, nStatus, pItem, pSource);
  }
  std::vector<CALL_T> Calls(bool bSource) const {
    std::vector<CALL_T> out;
    for (const CALL_T& c : m_Calls)
      if (c.bSource == bSource) out.push_back(c);
    return out;
  }
  std::vector<CALL_T> m_Calls;
  std::function<void(bool bSource)> m_Action;

 private:
  void Record(bool bSource, uint32_t nIndex, int32_t nStatus, const CDBItem* pItem,
              const CDBTransportData* pSource) {
    CALL_T call{bSource, nIndex, nStatus, pItem != nullptr, {}, pSource ? pSource->GetKind() : -1};
    if (pItem != nullptr) {
      const void* p = nullptr;
      if (WIQ_SUCCEEDED(pItem->GetDataPtr(&p))) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        call.value.assign(b, b + pItem->GetDataLength());
      }
    }
    m_Calls.push_back(call);
    if (m_Action) m_Action(bSource);
  }
};

std::vector<uint8_t> Bytes(const PACKED_POSITION_STRUCT_T& p) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&p);
  return std::vector<uint8_t>(b, b + sizeof p);
}

class DataBaseTest : public ::testing::Test {
 protected:
  DataBaseTest() : m_DataBase(Environment()) { g_ClockMs = 1000; }

  static DB_ENVIRONMENT_T Environment() {
    DB_ENVIRONMENT_T environment;
    environment.pGetClockMs = TestClock;
    environment.pNewGUID = TestGUID;
    environment.bStartTask = 0;
    return environment;
  }

  static CDBTransportData Source(int32_t nKind, uint32_t nLifetime = 0) {
    CDBTransportData source;
    source.SetKind(nKind);
    source.SetLifetime(nLifetime);
    return source;
  }

  static POSITION_T Position(int32_t lat, int32_t lon, const CDBTransportData& source) {
    POSITION_T item;
    item.SetDBIndex(DATABASE::DB_POSITION);
    item.SetValue(PACKED_POSITION_STRUCT_T{lat, lon});
    item.SetTransportData(source);
    return item;
  }

  static INSTRUMENT_DATA_ITEMS::DATE_T Date(uint16_t nDays, const CDBTransportData& source) {
    INSTRUMENT_DATA_ITEMS::DATE_T item;
    item.SetDBIndex(DATABASE::DB_DATE);
    item.SetValue(nDays);
    item.SetTransportData(source);
    return item;
  }

  CDataBase m_DataBase;
};
}  // namespace

TEST_F(DataBaseTest, OneSourceGivesItsValue) {
  CRecorder sourceListener, valueListener;
  ASSERT_EQ(S_WIQ_OK, m_DataBase.RegisterSourceCallback(DATABASE::DB_POSITION, &sourceListener));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.RegisterCallback(DATABASE::DB_POSITION, &valueListener));

  POSITION_T item = Position(10000000, 20000000, Source(2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&item, 0));
  EXPECT_NE(WiqGUID(), item.GetGUID());  // the stored item's identity comes back

  ASSERT_EQ(1u, sourceListener.m_Calls.size());
  EXPECT_EQ(DATABASE::DB_CHANGE_NEW, sourceListener.m_Calls[0].nStatus);
  ASSERT_EQ(1u, valueListener.m_Calls.size());
  EXPECT_EQ(DATABASE::DB_CHANGE_NEW, valueListener.m_Calls[0].nStatus);
  EXPECT_EQ(Bytes({10000000, 20000000}), valueListener.m_Calls[0].value);

  POSITION_T out;
  ASSERT_EQ(S_WIQ_OK, m_DataBase.GetItem(DATABASE::DB_POSITION, &out));
  PACKED_POSITION_STRUCT_T position;
  ASSERT_EQ(S_WIQ_OK, out.GetValue(&position));
  EXPECT_EQ(20000000, position.longitude);

  // A changed value of the same source is an update and keeps the identity.
  const WiqGUID identity = item.GetGUID();
  POSITION_T moved = Position(10000001, 20000000, Source(2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&moved, 0));
  EXPECT_EQ(identity, moved.GetGUID());
  EXPECT_EQ(DATABASE::DB_CHANGE_UPDATED, valueListener.m_Calls.back().nStatus);
  m_DataBase.UnregisterAllCallbacks(&sourceListener);
  m_DataBase.UnregisterAllCallbacks(&valueListener);
}

TEST_F(DataBaseTest, UnchangedDeliveryOnlyRestampsUnlessRefreshIsReported) {
  CRecorder sourceListener, valueListener;
  m_DataBase.RegisterSourceCallback(DATABASE::DB_POSITION, &sourceListener);
  m_DataBase.RegisterCallback(DATABASE::DB_POSITION, &valueListener);
  POSITION_T item = Position(1, 2, Source(2, 2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&item, 0));
  g_ClockMs = 2500;
  POSITION_T again = Position(1, 2, Source(2, 2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&again, 0));
  EXPECT_EQ(1u, sourceListener.m_Calls.size());
  EXPECT_EQ(1u, valueListener.m_Calls.size());
  // The new stamp keeps the value alive past its first delivery's lifetime.
  g_ClockMs = 3500;
  m_DataBase.RunExpiryPass();
  POSITION_T out;
  EXPECT_EQ(S_WIQ_OK, m_DataBase.GetItem(DATABASE::DB_POSITION, &out));

  m_DataBase.SetArbiter(DATABASE::DB_POSITION, nullptr, 1);
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&again, 0));
  ASSERT_EQ(2u, sourceListener.m_Calls.size());
  EXPECT_EQ(DATABASE::DB_CHANGE_UPDATED, sourceListener.m_Calls[1].nStatus);
  ASSERT_EQ(2u, valueListener.m_Calls.size());
  EXPECT_EQ(DATABASE::DB_CHANGE_UPDATED, valueListener.m_Calls[1].nStatus);
  m_DataBase.UnregisterAllCallbacks(&sourceListener);
  m_DataBase.UnregisterAllCallbacks(&valueListener);
}

TEST_F(DataBaseTest, SecondSourceWithdrawsTheValueUntilOneRemains) {
  CRecorder sourceListener, valueListener;
  m_DataBase.RegisterSourceCallback(DATABASE::DB_POSITION, &sourceListener);
  m_DataBase.RegisterCallback(DATABASE::DB_POSITION, &valueListener);
  POSITION_T a = Position(1, 1, Source(1));
  POSITION_T b = Position(2, 2, Source(2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&a, 0));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&b, 0));

  EXPECT_EQ(DATABASE::DB_CHANGE_NEW, sourceListener.m_Calls.back().nStatus);
  EXPECT_EQ(2, sourceListener.m_Calls.back().nSourceKind);
  ASSERT_EQ(2u, valueListener.m_Calls.size());
  EXPECT_EQ(DATABASE::DB_CHANGE_DELETED, valueListener.m_Calls[1].nStatus);
  EXPECT_FALSE(valueListener.m_Calls[1].bItem);
  POSITION_T out;
  EXPECT_EQ(E_WIQ_DB_NOT_FOUND, m_DataBase.GetItem(DATABASE::DB_POSITION, &out));

  CDBItem items[2];
  uint16_t nCount = 1;
  EXPECT_EQ(E_WIQ_DB_BUFFER_TOO_SMALL,
            m_DataBase.GetAllItems(DATABASE::DB_POSITION, items, &nCount));
  EXPECT_EQ(0u, nCount);
  nCount = 2;
  ASSERT_EQ(S_WIQ_OK, m_DataBase.GetAllItems(DATABASE::DB_POSITION, items, &nCount));
  ASSERT_EQ(2u, nCount);
  EXPECT_EQ(1, items[0].GetTransportData().GetKind());  // in source order
  EXPECT_EQ(2, items[1].GetTransportData().GetKind());

  ASSERT_EQ(S_WIQ_OK, m_DataBase.RemoveSourceItem(DATABASE::DB_POSITION, Source(1)));
  EXPECT_EQ(DATABASE::DB_CHANGE_DELETED, sourceListener.m_Calls.back().nStatus);
  EXPECT_FALSE(sourceListener.m_Calls.back().bItem);
  EXPECT_EQ(DATABASE::DB_CHANGE_NEW, valueListener.m_Calls.back().nStatus);
  EXPECT_EQ(Bytes({2, 2}), valueListener.m_Calls.back().value);
  EXPECT_EQ(S_WIQ_OK, m_DataBase.GetItem(DATABASE::DB_POSITION, &out));
  EXPECT_EQ(E_WIQ_DB_NOT_FOUND, m_DataBase.RemoveSourceItem(DATABASE::DB_POSITION, Source(1)));

  CDBItem sourceItem;
  EXPECT_EQ(S_WIQ_OK, m_DataBase.GetSourceItem(DATABASE::DB_POSITION, Source(2), &sourceItem));
  EXPECT_EQ(E_WIQ_DB_NOT_FOUND,
            m_DataBase.GetSourceItem(DATABASE::DB_POSITION, Source(1), &sourceItem));
  m_DataBase.UnregisterAllCallbacks(&sourceListener);
  m_DataBase.UnregisterAllCallbacks(&valueListener);
}

TEST_F(DataBaseTest, ItemsExpireAfterTheirLifetime) {
  CRecorder sourceListener, valueListener;
  m_DataBase.RegisterSourceCallback(DATABASE::DB_DATE, &sourceListener);
  m_DataBase.RegisterCallback(DATABASE::DB_DATE, &valueListener);
  g_ClockMs = 0xFFFFF000;  // the lifetime runs across the clock's wrap
  INSTRUMENT_DATA_ITEMS::DATE_T item = Date(5, Source(2, 2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&item, 0));

  g_ClockMs = 0xFFFFF000 + 2000;  // exactly the lifetime: still valid
  m_DataBase.RunExpiryPass();
  CDBItem out;
  EXPECT_EQ(S_WIQ_OK, m_DataBase.GetItem(DATABASE::DB_DATE, &out));

  g_ClockMs = 0xFFFFF000 + 2001;
  m_DataBase.RunExpiryPass();
  EXPECT_EQ(E_WIQ_DB_NOT_FOUND, m_DataBase.GetItem(DATABASE::DB_DATE, &out));
  ASSERT_EQ(2u, sourceListener.m_Calls.size());
  EXPECT_EQ(DATABASE::DB_CHANGE_DELETED, sourceListener.m_Calls[1].nStatus);
  EXPECT_FALSE(sourceListener.m_Calls[1].bItem);
  ASSERT_EQ(2u, valueListener.m_Calls.size());
  EXPECT_EQ(DATABASE::DB_CHANGE_DELETED, valueListener.m_Calls[1].nStatus);

  // A lifetime of 0 never expires.
  INSTRUMENT_DATA_ITEMS::DATE_T forever = Date(6, Source(3, 0));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&forever, 0));
  g_ClockMs = g_ClockMs + 0x7FFFFFFF;
  m_DataBase.RunExpiryPass();
  EXPECT_EQ(S_WIQ_OK, m_DataBase.GetItem(DATABASE::DB_DATE, &out));
  m_DataBase.UnregisterAllCallbacks(&sourceListener);
  m_DataBase.UnregisterAllCallbacks(&valueListener);
}

TEST_F(DataBaseTest, SourceDeliveredAgainFromInsideAnExpiryNoticeIsKept) {
  // Both sources have run out; while the first one's removal is announced
  // the second delivers again, a millisecond after the pass read its clock.
  struct CASE_T {
    const char* what;
    int32_t nLatitude;  // of the second delivery
  } cases[] = {
      {"changed value", 2},
      {"same value, only restamped", 1},
  };
  for (const CASE_T& c : cases) {
    CDataBase dataBase(Environment());
    g_ClockMs = 1000;
    POSITION_T first = Position(1, 5, Source(1, 1));
    POSITION_T second = Position(1, 5, Source(2, 1));
    ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&first, 0));
    ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&second, 0));
    CRecorder listener;
    bool bDone = false;
    listener.m_Action = [&](bool) {
      if (bDone) return;
      bDone = true;
      g_ClockMs = g_ClockMs + 1;
      POSITION_T again = Position(c.nLatitude, 5, Source(2, 1));
      EXPECT_EQ(S_WIQ_OK, dataBase.SetItem(&again, 0)) << c.what;
    };
    dataBase.RegisterSourceCallback(DATABASE::DB_POSITION, &listener);
    g_ClockMs = 5000;
    dataBase.RunExpiryPass();
    EXPECT_TRUE(bDone) << c.what;
    CDBItem out;
    EXPECT_EQ(E_WIQ_DB_NOT_FOUND, dataBase.GetSourceItem(DATABASE::DB_POSITION, Source(1), &out))
        << c.what;
    EXPECT_EQ(S_WIQ_OK, dataBase.GetSourceItem(DATABASE::DB_POSITION, Source(2), &out)) << c.what;
    int nDeleted = 0;
    for (const CALL_T& call : listener.Calls(true))
      if (call.nStatus == DATABASE::DB_CHANGE_DELETED) ++nDeleted;
    EXPECT_EQ(1, nDeleted) << c.what;
    dataBase.UnregisterAllCallbacks(&listener);
  }
}

namespace {
// The test clock, counting the reads made on threads other than the one
// that delivers values.
std::thread::id g_DeliveringThread;
std::atomic<int> g_OtherThreadClockReads{0};
uint32_t CountingClock() {
  if (std::this_thread::get_id() != g_DeliveringThread) ++g_OtherThreadClockReads;
  return g_ClockMs.load();
}
}  // namespace

TEST_F(DataBaseTest, ValueDeliveredWhileAnExpiryPassWaitsForTheDataIsKept) {
  g_DeliveringThread = std::this_thread::get_id();
  g_OtherThreadClockReads = 0;
  DB_ENVIRONMENT_T environment = Environment();
  environment.pGetClockMs = CountingClock;
  CDataBase dataBase(environment);
  CRecorder listener;
  dataBase.RegisterSourceCallback(DATABASE::DB_POSITION, &listener);

  // This thread is inside the data base (a listener, a record being
  // written) when the pass starts, and delivers before it leaves.
  dataBase.LockData();
  std::thread pass([&] { dataBase.RunExpiryPass(); });
  // Time for a pass that reads its clock before the data mutex to do so.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int nEarlyReads = g_OtherThreadClockReads.load();
  g_ClockMs = 1001;
  POSITION_T item = Position(10000000, 20000000, Source(2, 5));
  EXPECT_EQ(S_WIQ_OK, dataBase.SetItem(&item, 0));
  dataBase.UnlockData();
  pass.join();

  EXPECT_EQ(0, nEarlyReads) << "the pass read its clock before it held the data mutex";
  CDBItem out;
  EXPECT_EQ(S_WIQ_OK, dataBase.GetItem(DATABASE::DB_POSITION, &out));
  EXPECT_EQ(1u, listener.m_Calls.size());  // the delivery; no removal
  dataBase.UnregisterAllCallbacks(&listener);
}

TEST_F(DataBaseTest, PersistenceFlagsDecideWhichDeliveriesAreWritten) {
  CFakeFlobStorage storage;
  EXPECT_EQ(0u, m_DataBase.AttachFlobStorage(&storage));
  struct STEP_T {
    uint16_t nDays;
    int32_t nPersist;
    unsigned nWritesAfter;
  } steps[] = {
      {1, 2, 0},             // a new source with "keep" is recorded as "do not store"
      {2, 1, 1},             // a changed value asked to be stored is written
      {3, 2, 2},             // "keep" now keeps "store"
      {3, 2, 2},             // an unchanged value is never written
      {3, 1, 2}, {4, 0, 2},  // "do not store" replaces the recorded flag
      {5, 2, 2},
  };
  WiqGUID identity;
  for (const STEP_T& step : steps) {
    INSTRUMENT_DATA_ITEMS::DATE_T item = Date(step.nDays, Source(2));
    ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&item, step.nPersist));
    EXPECT_EQ(step.nWritesAfter, storage.m_nWrites) << "day " << step.nDays;
    if (identity == WiqGUID()) identity = item.GetGUID();
    EXPECT_EQ(identity, item.GetGUID());
  }
  // Every write replaced the one record of the source.
  ASSERT_EQ(1u, storage.m_Records.size());
  EXPECT_EQ(identity, storage.m_Records.begin()->first);
}

TEST_F(DataBaseTest, PersistentValueWithoutStorageIsStillStored) {
  INSTRUMENT_DATA_ITEMS::DATE_T item = Date(9, Source(2));
  EXPECT_EQ(S_WIQ_OK, m_DataBase.SetItem(&item, 1));
  CDBItem out;
  EXPECT_EQ(S_WIQ_OK, m_DataBase.GetItem(DATABASE::DB_DATE, &out));
}

TEST_F(DataBaseTest, RegistrationErrors) {
  CRecorder listener;
  const uint32_t nUnused = 0x01019999;
  EXPECT_EQ(E_WIQ_DB_NOT_REGISTERED, m_DataBase.UnregisterCallback(nUnused, &listener));
  EXPECT_EQ(E_WIQ_DB_NOT_REGISTERED, m_DataBase.UnregisterSourceCallback(nUnused, &listener));
  EXPECT_EQ(nullptr, m_DataBase.GetDBInfo(nUnused, false));  // no entry was made

  EXPECT_EQ(S_WIQ_OK, m_DataBase.RegisterCallback(DATABASE::DB_TIME, &listener));
  EXPECT_EQ(E_WIQ_DB_ALREADY_REGISTERED, m_DataBase.RegisterCallback(DATABASE::DB_TIME, &listener));
  EXPECT_EQ(S_WIQ_OK, m_DataBase.RegisterSourceCallback(DATABASE::DB_TIME, &listener));
  EXPECT_EQ(E_WIQ_DB_ALREADY_REGISTERED,
            m_DataBase.RegisterSourceCallback(DATABASE::DB_TIME, &listener));
  EXPECT_EQ(S_WIQ_OK, m_DataBase.UnregisterCallback(DATABASE::DB_TIME, &listener));
  EXPECT_EQ(E_WIQ_DB_NOT_REGISTERED, m_DataBase.UnregisterCallback(DATABASE::DB_TIME, &listener));
  EXPECT_EQ(S_WIQ_OK, m_DataBase.UnregisterAllCallbacks(&listener));
  EXPECT_EQ(E_WIQ_DB_NOT_REGISTERED,
            m_DataBase.UnregisterSourceCallback(DATABASE::DB_TIME, &listener));
  EXPECT_EQ(E_WIQ_INVALIDARG, m_DataBase.RegisterCallback(DATABASE::DB_TIME, nullptr));

  CDBItem out;
  EXPECT_EQ(E_WIQ_DB_NOT_FOUND, m_DataBase.GetItem(nUnused, &out));
}

TEST_F(DataBaseTest, RefusedItemsAreNotStoredAndNobodyIsTold) {
  CRecorder listener;
  m_DataBase.RegisterSourceCallback(DATABASE::DB_DATE, &listener);
  INSTRUMENT_DATA_ITEMS::DATE_T date = Date(3, Source(2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&date, 0));

  INSTRUMENT_DATA_ITEMS::TIME_T time;  // another type for the same index
  time.SetDBIndex(DATABASE::DB_DATE);
  time.SetValue(7u);
  time.SetTransportData(Source(5));
  EXPECT_EQ(E_WIQ_DB_TYPE_MISMATCH, m_DataBase.SetItem(&time, 0));

  INSTRUMENT_DATA_ITEMS::DATE_T invalid = Date(4, Source(6));
  invalid.Invalidate();
  EXPECT_EQ(E_WIQ_DB_INVALID_VALUE, m_DataBase.SetItem(&invalid, 0));

  CDBItem noIndex;
  const uint8_t b = 1;
  noIndex.SetData(&b, 1);
  EXPECT_EQ(E_WIQ_DB_INVALID_VALUE, m_DataBase.SetItem(&noIndex, 0));

  // A value the plain item refuses is not delivered.
  std::vector<uint8_t> tooLong(CDBItem::MAX_DATA_LENGTH, 0);
  EXPECT_EQ(E_WIQ_DB_INVALID_VALUE,
            m_DataBase.SetItemData(0x01019000, tooLong.data(), (uint32_t)tooLong.size(), "",
                                   Source(2), 0));
  EXPECT_EQ(1u, listener.m_Calls.size());

  // Once the index's items are gone it takes the other type.
  ASSERT_EQ(S_WIQ_OK, m_DataBase.RemoveSourceItem(DATABASE::DB_DATE, Source(2)));
  EXPECT_EQ(S_WIQ_OK, m_DataBase.SetItem(&time, 0));
  m_DataBase.UnregisterAllCallbacks(&listener);
}

TEST_F(DataBaseTest, PlainItemsJoinOnlyAnIndexOfTheirType) {
  const uint16_t value = 5;
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItemData(0x01019001, &value, sizeof value, "H", Source(2), 0));
  CDBItem out;
  ASSERT_EQ(S_WIQ_OK, m_DataBase.GetItem(0x01019001, &out));
  EXPECT_EQ(0u, out.GetDataType());
  INSTRUMENT_DATA_ITEMS::DATE_T typed = Date(1, Source(3));
  typed.SetDBIndex(0x01019001);
  EXPECT_EQ(E_WIQ_DB_TYPE_MISMATCH, m_DataBase.SetItem(&typed, 0));
}

TEST_F(DataBaseTest, ListenerMayUnregisterItselfAndReadDuringItsNotification) {
  CRecorder first, second, third;
  m_DataBase.RegisterCallback(DATABASE::DB_DATE, &first);
  m_DataBase.RegisterCallback(DATABASE::DB_DATE, &second);
  m_DataBase.RegisterCallback(DATABASE::DB_DATE, &third);
  m_DataBase.RegisterSourceCallback(DATABASE::DB_DATE, &first);
  // Each listener, whichever is told first, unregisters itself and removes
  // the others' value registrations; it also reads the value it was told of.
  std::vector<WIQRESULT> reads;
  auto action = [&](CRecorder* pSelf) {
    return [&, pSelf](bool bSource) {
      CDBItem out;
      reads.push_back(m_DataBase.GetItem(DATABASE::DB_DATE, &out));
      if (bSource) {
        EXPECT_EQ(S_WIQ_OK, m_DataBase.UnregisterSourceCallback(DATABASE::DB_DATE, pSelf));
      } else {
        m_DataBase.UnregisterCallback(DATABASE::DB_DATE, &first);
        m_DataBase.UnregisterCallback(DATABASE::DB_DATE, &second);
        m_DataBase.UnregisterCallback(DATABASE::DB_DATE, &third);
      }
    };
  };
  first.m_Action = action(&first);
  second.m_Action = action(&second);
  third.m_Action = action(&third);

  INSTRUMENT_DATA_ITEMS::DATE_T item = Date(10, Source(2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&item, 0));
  // The source listener was told once; exactly one value listener was told,
  // the others were removed before their turn.
  EXPECT_EQ(1u, first.Calls(true).size());
  EXPECT_EQ(1u, first.Calls(false).size() + second.Calls(false).size() + third.Calls(false).size());
  for (WIQRESULT r : reads) EXPECT_EQ(S_WIQ_OK, r);

  INSTRUMENT_DATA_ITEMS::DATE_T changed = Date(11, Source(2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&changed, 0));
  EXPECT_EQ(2u, first.m_Calls.size() + second.m_Calls.size() + third.m_Calls.size());
}

TEST_F(DataBaseTest, ListenerMayChangeTheItemsWhileExpiriesAreAnnounced) {
  CRecorder listener;
  m_DataBase.RegisterSourceCallback(DATABASE::DB_DATE, &listener);
  for (int32_t kind = 1; kind <= 3; ++kind) {
    INSTRUMENT_DATA_ITEMS::DATE_T item = Date((uint16_t)kind, Source(kind, 1));
    ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&item, 0));
  }
  // On the first expiry the listener removes another expired source and
  // delivers a new one.
  bool bDone = false;
  listener.m_Action = [&](bool) {
    if (bDone) return;
    bDone = true;
    m_DataBase.RemoveSourceItem(DATABASE::DB_DATE, Source(3, 1));
    INSTRUMENT_DATA_ITEMS::DATE_T fresh = Date(9, Source(9));
    m_DataBase.SetItem(&fresh, 0);
  };
  g_ClockMs = 10000;
  m_DataBase.RunExpiryPass();
  CDBItem items[4];
  uint16_t nCount = 4;
  ASSERT_EQ(S_WIQ_OK, m_DataBase.GetAllItems(DATABASE::DB_DATE, items, &nCount));
  ASSERT_EQ(1u, nCount);
  EXPECT_EQ(9, items[0].GetTransportData().GetKind());
  m_DataBase.UnregisterAllCallbacks(&listener);
}

TEST_F(DataBaseTest, PreferredItemOperationsTellOnlyValueListeners) {
  CRecorder sourceListener, valueListener;
  m_DataBase.RegisterSourceCallback(DATABASE::DB_DATE, &sourceListener);
  m_DataBase.RegisterCallback(DATABASE::DB_DATE, &valueListener);
  INSTRUMENT_DATA_ITEMS::DATE_T item = Date(1, Source(2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetPreferredItem(&item));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.DeletePreferredItem(DATABASE::DB_DATE));
  m_DataBase.RefreshPreferredItem(DATABASE::DB_DATE);  // no preferred item: nothing
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetPreferredItem(&item));
  m_DataBase.RefreshPreferredItem(DATABASE::DB_DATE);
  std::vector<int32_t> statuses;
  for (const CALL_T& c : valueListener.m_Calls) statuses.push_back(c.nStatus);
  EXPECT_EQ((std::vector<int32_t>{DATABASE::DB_CHANGE_NEW, DATABASE::DB_CHANGE_DELETED, 0,
                                  DATABASE::DB_CHANGE_UPDATED}),
            statuses);
  EXPECT_TRUE(sourceListener.m_Calls.empty());
  EXPECT_EQ(E_WIQ_DB_NOT_FOUND, m_DataBase.DeletePreferredItem(0x01019002));
  m_DataBase.UnregisterAllCallbacks(&sourceListener);
  m_DataBase.UnregisterAllCallbacks(&valueListener);
}

namespace {
// Prefers the first item in source order.
class CFirstItemArbiter : public IDBArbiter {
 public:
  void Arbitrate(uint32_t, CDBInfo* pEntry, const CDBTransportData* pChanged, int32_t) override {
    CDBItem* pFirst = pEntry->GetFirstItem();
    CDBTransportData candidate;
    if (pFirst != nullptr) candidate = pFirst->GetTransportData();
    pEntry->SelectPreferred(pFirst ? &candidate : nullptr, pChanged);
  }
};
}  // namespace

TEST_F(DataBaseTest, ArbiterChoosesAndRemovalOfThePreferredItemIsSafe) {
  CFirstItemArbiter arbiter;
  m_DataBase.SetArbiter(DATABASE::DB_DATE, &arbiter, 0);
  INSTRUMENT_DATA_ITEMS::DATE_T a = Date(1, Source(1));
  INSTRUMENT_DATA_ITEMS::DATE_T b = Date(2, Source(2));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&a, 0));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.SetItem(&b, 0));
  INSTRUMENT_DATA_ITEMS::DATE_T out;
  uint16_t nDays = 0;
  ASSERT_EQ(S_WIQ_OK, m_DataBase.GetItem(DATABASE::DB_DATE, &out));
  ASSERT_EQ(S_WIQ_OK, out.GetValue(&nDays));
  EXPECT_EQ(1u, nDays);
  ASSERT_EQ(S_WIQ_OK, m_DataBase.RemoveSourceItem(DATABASE::DB_DATE, Source(1)));
  ASSERT_EQ(S_WIQ_OK, m_DataBase.GetItem(DATABASE::DB_DATE, &out));
  ASSERT_EQ(S_WIQ_OK, out.GetValue(&nDays));
  EXPECT_EQ(2u, nDays);
  ASSERT_EQ(S_WIQ_OK, m_DataBase.RemoveSourceItem(DATABASE::DB_DATE, Source(2)));
  EXPECT_EQ(E_WIQ_DB_NOT_FOUND, m_DataBase.GetItem(DATABASE::DB_DATE, &out));
}

namespace {
class CTickCounter : public IDBTickCallback {
 public:
  explicit CTickCounter(CDataBase* pDataBase) : m_pDataBase(pDataBase) {}
  void OnTick() override {
    ++m_nTicks;
    if (m_bRemoveSelf) m_pDataBase->RemoveTickCallback(this);
  }
  CDataBase* m_pDataBase;
  int m_nTicks = 0;
  bool m_bRemoveSelf = false;
};
}  // namespace

TEST_F(DataBaseTest, TickCallbacksRunOnEveryPass) {
  CTickCounter steady(&m_DataBase), once(&m_DataBase);
  once.m_bRemoveSelf = true;
  m_DataBase.AddTickCallback(&steady);
  m_DataBase.AddTickCallback(&once);
  m_DataBase.RunExpiryPass();
  m_DataBase.RunExpiryPass();
  m_DataBase.RemoveTickCallback(&steady);
  m_DataBase.RunExpiryPass();
  EXPECT_EQ(2, steady.m_nTicks);
  EXPECT_EQ(1, once.m_nTicks);
}

TEST_F(DataBaseTest, UnregisterWaitsForANotificationRunningOnAnotherThread) {
  CRecorder listener;
  std::atomic<bool> bEntered{false}, bUnregistering{false}, bUnregistered{false};
  std::atomic<bool> bSeenTooEarly{false};
  listener.m_Action = [&](bool) {
    bEntered = true;
    while (!bUnregistering) std::this_thread::yield();
    // Give the other thread every chance to return early if it could.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (bUnregistered) bSeenTooEarly = true;
  };
  m_DataBase.RegisterCallback(DATABASE::DB_DATE, &listener);
  std::thread deliverer([&] {
    INSTRUMENT_DATA_ITEMS::DATE_T item = Date(1, Source(2));
    m_DataBase.SetItem(&item, 0);
  });
  while (!bEntered) std::this_thread::yield();
  bUnregistering = true;
  EXPECT_EQ(S_WIQ_OK, m_DataBase.UnregisterCallback(DATABASE::DB_DATE, &listener));
  bUnregistered = true;
  deliverer.join();
  EXPECT_FALSE(bSeenTooEarly);
  EXPECT_EQ(1u, listener.m_Calls.size());
}

TEST_F(DataBaseTest, ConcurrentUseNeitherDeadlocksNorCorrupts) {
  std::atomic<bool> bStop{false};
  CRecorder reader;
  // A listener that reads and re-registers from inside its notifications.
  reader.m_Action = [&](bool) {
    CDBItem out;
    m_DataBase.GetItem(DATABASE::DB_DATE, &out);
  };
  std::vector<std::thread> threads;
  for (int32_t kind = 1; kind <= 3; ++kind) {
    threads.emplace_back([&, kind] {
      for (uint16_t i = 0; i < 300; ++i) {
        INSTRUMENT_DATA_ITEMS::DATE_T item = Date(i, Source(kind, 1));
        m_DataBase.SetItem(&item, 0);
        if (i % 7 == 0) m_DataBase.RemoveSourceItem(DATABASE::DB_DATE, Source(kind, 1));
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i) {
      m_DataBase.RegisterCallback(DATABASE::DB_DATE, &reader);
      m_DataBase.RegisterSourceCallback(DATABASE::DB_DATE, &reader);
      m_DataBase.UnregisterAllCallbacks(&reader);
    }
  });
  std::thread expirer([&] {
    while (!bStop) {
      g_ClockMs += 700;
      m_DataBase.RunExpiryPass();
    }
  });
  for (std::thread& t : threads) t.join();
  bStop = true;
  expirer.join();
  m_DataBase.UnregisterAllCallbacks(&reader);
  CDBItem items[4];
  uint16_t nCount = 4;
  WIQRESULT r = m_DataBase.GetAllItems(DATABASE::DB_DATE, items, &nCount);
  EXPECT_TRUE(r == S_WIQ_OK || r == E_WIQ_DB_NOT_FOUND);
  EXPECT_LE(nCount, 3u);
}

TEST(DataBaseTask, ExpiresValuesOnItsOwnTaskAndStopsWithTheDataBase) {
  DB_ENVIRONMENT_T environment = GetDefaultDBEnvironment();
  environment.pNewGUID = TestGUID;
  std::unique_ptr<CDataBase> pDataBase(new CDataBase(environment));

  CRecorder listener;
  std::atomic<int> nDeleted{0};
  std::atomic<WIQRESULT> readInside{S_WIQ_OK};
  listener.m_Action = [&](bool) {
    // On the task: read, and leave from inside the notification.
    CDBItem out;
    readInside = pDataBase->GetItem(DATABASE::DB_DATE, &out);
    pDataBase->UnregisterSourceCallback(DATABASE::DB_DATE, &listener);
    ++nDeleted;
  };
  INSTRUMENT_DATA_ITEMS::DATE_T item;
  item.SetDBIndex(DATABASE::DB_DATE);
  item.SetValue(1);
  CDBTransportData source;
  source.SetLifetime(1);
  item.SetTransportData(source);
  ASSERT_EQ(S_WIQ_OK, pDataBase->SetItem(&item, 0));
  ASSERT_EQ(S_WIQ_OK, pDataBase->RegisterSourceCallback(DATABASE::DB_DATE, &listener));

  // Within its third second after delivery; allow a slow machine plenty.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (nDeleted == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(1, nDeleted.load());
  EXPECT_EQ(E_WIQ_DB_NOT_FOUND, readInside.load());
  EXPECT_EQ(E_WIQ_DB_NOT_REGISTERED,
            pDataBase->UnregisterSourceCallback(DATABASE::DB_DATE, &listener));
  pDataBase.reset();  // stops and joins the task first
}
