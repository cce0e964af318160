#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "DataBase.h"
#include "DataBaseArchive.h"
#include "FakeFlobStorage.h"

using INSTRUMENT_DATA_ITEMS::PACKED_POSITION_STRUCT_T;
using INSTRUMENT_DATA_ITEMS::POSITION_T;

namespace {
uint32_t g_Clock = 5000;
uint32_t Clock() { return g_Clock; }
uint16_t g_NextGUID = 1;
void NewGUID(WiqGUID& guid) { guid = WiqGUID(0x7000, 0, 0, g_NextGUID++); }

DB_ENVIRONMENT_T Environment() {
  DB_ENVIRONMENT_T environment;
  environment.pGetClockMs = Clock;
  environment.pNewGUID = NewGUID;
  environment.bStartTask = 0;
  return environment;
}

// The record of the position (10000000, 20000000) of index 68 from a source
// of kind 2, lifetime 0 and bytes 01 02.
const std::vector<uint8_t> POSITION_RECORD = {
    0x44, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00,  // head
    0x80, 0x96, 0x98, 0x00, 0x00, 0x2D, 0x31, 0x01,                          // value
    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // transport head
    0x01, 0x02,                                                              // transport bytes
};

CDBTransportData SourceBytes0102() {
  CDBTransportData source;
  const uint8_t bytes[2] = {1, 2};
  source.SetData(bytes, 2);
  return source;
}
}  // namespace

TEST(DataBaseArchive, ItemRecordLayout) {
  CFakeFlobStorage storage;
  CDataBase dataBase(Environment());
  dataBase.AttachFlobStorage(&storage);
  POSITION_T item;
  item.SetDBIndex(DATABASE::DB_POSITION);
  item.SetValue(PACKED_POSITION_STRUCT_T{10000000, 20000000});
  item.SetTransportData(SourceBytes0102());
  ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&item, 1));
  ASSERT_EQ(1u, storage.m_Records.size());
  const CFakeFlobStorage::RECORD_T& record = storage.m_Records.begin()->second;
  EXPECT_EQ(storage.m_Records.begin()->first, item.GetGUID());
  EXPECT_EQ(FLOB_TYPE_DB_ITEM, record.nType);
  EXPECT_EQ(POSITION_RECORD, record.data);
}

TEST(DataBaseArchive, RestoredItemMatchesWhatWasStored) {
  CFakeFlobStorage storage;
  const WiqGUID identity(0x1111, 2, 3, 4);
  storage.m_Records[identity] = {FLOB_TYPE_DB_ITEM, POSITION_RECORD};

  CDataBase dataBase(Environment());
  CDBItem out;
  g_Clock = 7777;
  EXPECT_EQ(1u, dataBase.AttachFlobStorage(&storage));
  ASSERT_EQ(S_WIQ_OK, dataBase.GetSourceItem(DATABASE::DB_POSITION, SourceBytes0102(), &out));
  EXPECT_TRUE(out.IsValid());
  EXPECT_EQ(DATA_BASE_TYPE_IDS::POSITION, out.GetDataType());
  PACKED_POSITION_STRUCT_T position;
  ASSERT_EQ(S_WIQ_OK, out.GetPosition(&position));
  EXPECT_EQ(10000000, position.latitude);
  EXPECT_EQ(20000000, position.longitude);
  EXPECT_EQ(2, out.GetTransportData().GetKind());
  EXPECT_EQ(7777u, out.GetTransportData().GetTimeStamp());
  EXPECT_EQ(0u, storage.m_nWrites);  // nothing is written back

  // The restored source is persistent: a change is written under the
  // record's own identity.
  POSITION_T moved;
  moved.SetDBIndex(DATABASE::DB_POSITION);
  moved.SetValue(PACKED_POSITION_STRUCT_T{10000001, 20000000});
  moved.SetTransportData(SourceBytes0102());
  ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&moved, 2));
  EXPECT_EQ(1u, storage.m_nWrites);
  EXPECT_EQ(identity, moved.GetGUID());
  EXPECT_EQ(1u, storage.m_Records.size());
}

TEST(DataBaseArchive, LaterRecordOfTheSameSourceWinsUnderTheFirstIdentity) {
  CFakeFlobStorage storage;
  std::vector<uint8_t> later = POSITION_RECORD;
  later[12] = 0x81;  // latitude 10000001
  storage.m_Records[WiqGUID(0, 0, 0, 1)] = {FLOB_TYPE_DB_ITEM, POSITION_RECORD};
  storage.m_Records[WiqGUID(0, 0, 0, 2)] = {FLOB_TYPE_DB_ITEM, later};
  CDataBase dataBase(Environment());
  EXPECT_EQ(2u, dataBase.AttachFlobStorage(&storage));
  CDBItem out;
  ASSERT_EQ(S_WIQ_OK, dataBase.GetItem(DATABASE::DB_POSITION, &out));
  PACKED_POSITION_STRUCT_T position;
  ASSERT_EQ(S_WIQ_OK, out.GetPosition(&position));
  EXPECT_EQ(10000001, position.latitude);

  // The stored item kept the first record's identity, whose record now
  // holds the winning value; the superseded second record is gone, so a
  // later restart cannot bring its value back.
  EXPECT_EQ(1u, storage.m_nWrites);
  ASSERT_EQ(1u, storage.m_Records.size());
  EXPECT_EQ(later, storage.m_Records.at(WiqGUID(0, 0, 0, 1)).data);

  // A change of the source comes back with that identity and replaces the
  // record.
  POSITION_T moved;
  moved.SetDBIndex(DATABASE::DB_POSITION);
  moved.SetValue(PACKED_POSITION_STRUCT_T{10000002, 20000000});
  moved.SetTransportData(SourceBytes0102());
  ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&moved, 2));
  EXPECT_EQ(WiqGUID(0, 0, 0, 1), moved.GetGUID());
  EXPECT_EQ(2u, storage.m_nWrites);
  std::vector<uint8_t> written = POSITION_RECORD;
  written[12] = 0x82;  // latitude 10000002
  EXPECT_EQ(written, storage.m_Records.at(WiqGUID(0, 0, 0, 1)).data);
  EXPECT_EQ(1u, storage.m_Records.size());
}

TEST(DataBaseArchive, RecordTheDataBaseRefusesIsNotCountedAsRestored) {
  // A date (type 3) from another source under the position's index, which
  // already holds a position when the record comes.
  const std::vector<uint8_t> dateUnderPositionIndex = {
      0x44, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,  // head
      0x05, 0x00,                                                              // value
      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // transport head
      0x07,                                                                    // transport byte
  };
  CFakeFlobStorage storage;
  storage.m_Records[WiqGUID(0, 0, 0, 1)] = {FLOB_TYPE_DB_ITEM, POSITION_RECORD};
  storage.m_Records[WiqGUID(0, 0, 0, 2)] = {FLOB_TYPE_DB_ITEM, dateUnderPositionIndex};
  CDataBase dataBase(Environment());
  EXPECT_EQ(1u, dataBase.AttachFlobStorage(&storage));
  CDBItem items[2];
  uint16_t nCount = 2;
  ASSERT_EQ(S_WIQ_OK, dataBase.GetAllItems(DATABASE::DB_POSITION, items, &nCount));
  ASSERT_EQ(1u, nCount);
  EXPECT_EQ(DATA_BASE_TYPE_IDS::POSITION, items[0].GetDataType());
}

TEST(DataBaseArchive, RecordLeftOpenIsDiscardedAndDoesNotHoldTheSerializer) {
  class CArchive : public CDataBaseArchive {
   public:
    explicit CArchive(IFlobStorageSystem* p) { SetFlobStorageSystem(p); }
  };
  CDBItem item;
  item.SetDBIndex(DATABASE::DB_POSITION);
  const uint8_t value = 1;
  item.SetData(&value, 1);
  item.SetGUID(WiqGUID(1, 2, 3, 4));
  CDBTransportData source = SourceBytes0102();
  source.SetGUID(WiqGUID(5, 5, 5, 5));
  struct WRITER_T {
    const char* what;
    std::function<WIQRESULT(ISerialize*)> write;
    WiqGUID identity;
  } writers[] = {
      {"item record", [&](ISerialize* p) { return item.Serialize(p); }, item.GetGUID()},
      {"transport record", [&](ISerialize* p) { return source.SerializeRecord(p); },
       WiqGUID(5, 5, 5, 5)},
  };
  for (const WRITER_T& w : writers) {
    CFakeFlobStorage storage;
    CArchive archive(&storage);
    // A record left open by a writer that lost track of it: the next
    // record's Begin discards it, and its late End finds nothing to end.
    ASSERT_EQ(S_WIQ_OK, archive.Begin(WiqGUID(9, 9, 9, 9), FLOB_TYPE_DB_ITEM)) << w.what;
    EXPECT_EQ(S_WIQ_OK, w.write(&archive)) << w.what;
    EXPECT_EQ(E_WIQ_FAIL, archive.End(WiqGUID(9, 9, 9, 9))) << w.what;
    EXPECT_EQ(0u, storage.m_Records.count(WiqGUID(9, 9, 9, 9))) << w.what;
    EXPECT_EQ(1u, storage.m_Records.count(w.identity)) << w.what;
    storage.m_Records.clear();

    // The serializer is free again, for this thread and for another.
    const WIQRESULT rSame = w.write(&archive);
    EXPECT_EQ(S_WIQ_OK, rSame) << w.what;
    EXPECT_EQ(1u, storage.m_Records.count(w.identity)) << w.what;
    if (rSame != S_WIQ_OK) continue;  // another thread would wait for ever
    storage.m_Records.clear();
    WIQRESULT rOther = E_WIQ_FAIL;
    std::thread other([&] { rOther = w.write(&archive); });
    other.join();
    EXPECT_EQ(S_WIQ_OK, rOther) << w.what;
    EXPECT_EQ(1u, storage.m_Records.count(w.identity)) << w.what;
  }
}

TEST(DataBaseArchive, TransportFormatTextIsSkipped) {
  std::vector<uint8_t> record(POSITION_RECORD.begin(), POSITION_RECORD.end() - 2);
  record[30] = 20;  // E = 20
  for (int i = 0; i < 20; ++i) record.push_back('f');
  record.push_back(1);
  record.push_back(2);
  CFakeFlobStorage storage;
  storage.m_Records[WiqGUID(0, 0, 0, 1)] = {FLOB_TYPE_DB_ITEM, record};
  CDataBase dataBase(Environment());
  EXPECT_EQ(1u, dataBase.AttachFlobStorage(&storage));
  CDBItem out;
  EXPECT_EQ(S_WIQ_OK, dataBase.GetSourceItem(DATABASE::DB_POSITION, SourceBytes0102(), &out));
}

TEST(DataBaseArchive, RecordsThatDoNotAddUpAreNotRestored) {
  struct CASE_T {
    const char* what;
    std::vector<uint8_t> data;
    uint32_t nType;
  };
  auto with = [](size_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> r = POSITION_RECORD;
    for (size_t i = 0; i < bytes.size(); ++i) r[offset + i] = bytes[i];
    return r;
  };
  std::vector<uint8_t> trailing = POSITION_RECORD;
  trailing.push_back(0);
  std::vector<uint8_t> oversized = POSITION_RECORD;
  oversized.resize(MAX_DATABASE_SERIALISATION_DATA_SIZE + 1);
  const CASE_T cases[] = {
      {"empty", {}, FLOB_TYPE_DB_ITEM},
      {"head cut short",
       std::vector<uint8_t>(POSITION_RECORD.begin(), POSITION_RECORD.begin() + 11),
       FLOB_TYPE_DB_ITEM},
      {"value length beyond the record", with(6, {0x20, 0x00, 0x00, 0x00}), FLOB_TYPE_DB_ITEM},
      {"value length of 0x1000", with(6, {0x00, 0x10, 0x00, 0x00}), FLOB_TYPE_DB_ITEM},
      {"huge value length", with(6, {0xFF, 0xFF, 0xFF, 0xFF}), FLOB_TYPE_DB_ITEM},
      {"item format length", with(10, {0x01, 0x00}), FLOB_TYPE_DB_ITEM},
      {"transport length beyond", with(28, {0x03, 0x00}), FLOB_TYPE_DB_ITEM},
      {"transport format beyond", with(30, {0xFF, 0xFF}), FLOB_TYPE_DB_ITEM},
      {"transport cut short",
       std::vector<uint8_t>(POSITION_RECORD.begin(), POSITION_RECORD.end() - 1), FLOB_TYPE_DB_ITEM},
      {"bytes left over", trailing, FLOB_TYPE_DB_ITEM},
      {"no index", with(0, {0, 0, 0, 0}), FLOB_TYPE_DB_ITEM},
      {"longer than the buffer", oversized, FLOB_TYPE_DB_ITEM},
      {"another record type", POSITION_RECORD, FLOB_TYPE_WAYPOINT},
  };
  for (const CASE_T& c : cases) {
    CFakeFlobStorage storage;
    storage.m_bListEveryType = true;
    storage.m_Records[WiqGUID(0, 0, 0, 1)] = {c.nType, c.data};
    CDataBase dataBase(Environment());
    EXPECT_EQ(0u, dataBase.AttachFlobStorage(&storage)) << c.what;
    CDBItem out;
    EXPECT_EQ(E_WIQ_DB_NOT_FOUND, dataBase.GetItem(DATABASE::DB_POSITION, &out)) << c.what;
    EXPECT_EQ(E_WIQ_DB_NOT_FOUND, dataBase.GetItem(0, &out)) << c.what;
  }
}

TEST(DataBaseArchive, TransportDataRecordOfItsOwn) {
  CFakeFlobStorage storage;
  class CArchive : public CDataBaseArchive {
   public:
    explicit CArchive(IFlobStorageSystem* p) { SetFlobStorageSystem(p); }
  } archive(&storage);
  CDBTransportData source = SourceBytes0102();
  source.SetGUID(WiqGUID(9, 9, 9, 9));
  source.SetLifetime(3);
  ASSERT_EQ(S_WIQ_OK, source.SerializeRecord(&archive));
  const CFakeFlobStorage::RECORD_T& record = storage.m_Records.at(WiqGUID(9, 9, 9, 9));
  EXPECT_EQ(FLOB_TYPE_DB_TRANSPORT_DATA, record.nType);
  EXPECT_EQ((std::vector<uint8_t>{2, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 2}), record.data);
  archive.DeleteItem(WiqGUID(9, 9, 9, 9));
  EXPECT_TRUE(storage.m_Records.empty());
}

namespace {
POSITION_T PositionFrom(const CDBTransportData& source, int32_t nLatitude) {
  POSITION_T item;
  item.SetDBIndex(DATABASE::DB_POSITION);
  item.SetValue(PACKED_POSITION_STRUCT_T{nLatitude, 20000000});
  item.SetTransportData(source);
  return item;
}

int32_t LatitudeOf(CDataBase& dataBase, const CDBTransportData& source) {
  CDBItem out;
  PACKED_POSITION_STRUCT_T position{0, 0};
  if (dataBase.GetSourceItem(DATABASE::DB_POSITION, source, &out) != S_WIQ_OK ||
      out.GetPosition(&position) != S_WIQ_OK)
    return -1;
  return position.latitude;
}
}  // namespace

// A persistent value whose item is removed or expires leaves no record: the
// source's next delivery has a new identity, and an old record beside it
// would win at a later restart. One record per source and index stays.
TEST(DataBaseArchive, ARemovedOrExpiredValueLeavesNoRecordToComeBack) {
  for (bool bExpire : {false, true}) {
    SCOPED_TRACE(bExpire ? "expired" : "removed");
    CFakeFlobStorage storage;
    CDBTransportData source = SourceBytes0102();
    source.SetLifetime(bExpire ? 5 : 0);
    g_Clock = 5000;
    {
      CDataBase dataBase(Environment());
      dataBase.AttachFlobStorage(&storage);
      POSITION_T one = PositionFrom(source, 1);
      ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&one, 1));
      if (bExpire) {
        g_Clock += 6000;
        dataBase.RunExpiryPass();
      } else {
        ASSERT_EQ(S_WIQ_OK, dataBase.RemoveSourceItem(DATABASE::DB_POSITION, source));
      }
      EXPECT_EQ(-1, LatitudeOf(dataBase, source));
      EXPECT_TRUE(storage.m_Records.empty());
      POSITION_T two = PositionFrom(source, 2);
      ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&two, 1));
    }
    {
      CDataBase dataBase(Environment());
      EXPECT_EQ(1u, dataBase.AttachFlobStorage(&storage));
      EXPECT_EQ(2, LatitudeOf(dataBase, source));
      POSITION_T three = PositionFrom(source, 3);
      ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&three, 2));
    }
    CDataBase dataBase(Environment());
    EXPECT_EQ(1u, dataBase.AttachFlobStorage(&storage));
    EXPECT_EQ(3, LatitudeOf(dataBase, source));
    EXPECT_EQ(1u, storage.m_Records.size());
  }
}

// A value that is not persistent has no record, and its removal deletes
// none: another source's record stays.
TEST(DataBaseArchive, RemovingAValueThatIsNotPersistentKeepsOtherRecords) {
  CFakeFlobStorage storage;
  CDataBase dataBase(Environment());
  dataBase.AttachFlobStorage(&storage);
  CDBTransportData kept = SourceBytes0102();
  CDBTransportData passing;
  passing.SetKind(3);
  POSITION_T a = PositionFrom(kept, 1);
  POSITION_T b = PositionFrom(passing, 2);
  ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&a, 1));
  ASSERT_EQ(S_WIQ_OK, dataBase.SetItem(&b, 0));
  ASSERT_EQ(S_WIQ_OK, dataBase.RemoveSourceItem(DATABASE::DB_POSITION, passing));
  EXPECT_EQ(1u, storage.m_Records.count(a.GetGUID()));
  EXPECT_EQ(1u, storage.m_Records.size());
}
