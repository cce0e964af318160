#include <gtest/gtest.h>

#include "GUIDList.h"
#include "NullFlobStorageSystem.h"

namespace {

TEST(NullFlobStorageSystemTest, KeepsNothing) {
  IFlobStorageSystem* pStore = &g_NullFlobStorageSystem;
  const uint8_t data[4] = {1, 2, 3, 4};
  const WiqGUID id(0xFFFF, 0xFFFE, 0, 1);
  EXPECT_EQ(S_WIQ_OK, pStore->Mount());
  EXPECT_EQ(S_WIQ_OK, pStore->WriteFlob(FLOB_TYPE_WAYPOINT, id, data, sizeof(data)));

  uint32_t type = 77;
  uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(E_WIQ_FAIL, pStore->ReadFlob(&type, id, buffer, sizeof(buffer)));
  EXPECT_EQ(77u, type);
  EXPECT_EQ(9, buffer[0]);
  uint32_t length = 55;
  EXPECT_EQ(E_WIQ_FAIL, pStore->GetFlobLength(id, &length));
  EXPECT_EQ(55u, length);
  EXPECT_EQ(E_WIQ_FAIL, pStore->GetFlobType(id, &type));

  CGUIDList list;
  list.AddTail(id);
  list.AddTail(WiqGUID(1, 2, 3, 4));
  EXPECT_EQ(S_WIQ_OK, pStore->GetGuidList(FLOB_TYPE_WAYPOINT, &list));
  EXPECT_EQ(0u, list.GetCount());

  const struct {
    const char* name;
    WIQRESULT (*query)(IFlobStorageSystem*, uint32_t*);
    uint32_t value;
  } sizes[] = {
      {"capacity", [](IFlobStorageSystem* s, uint32_t* p) { return s->GetCapacity(p); }, 1000},
      {"used", [](IFlobStorageSystem* s, uint32_t* p) { return s->GetBytesUsed(p); }, 0},
      {"of type",
       [](IFlobStorageSystem* s, uint32_t* p) { return s->GetBytesOfType(FLOB_TYPE_WAYPOINT, p); },
       0},
  };
  for (const auto& q : sizes) {
    SCOPED_TRACE(q.name);
    uint32_t bytes = 12345;
    EXPECT_EQ(S_WIQ_OK, q.query(pStore, &bytes));
    EXPECT_EQ(q.value, bytes);
  }

  EXPECT_EQ(S_WIQ_OK, pStore->DeleteFlob(id));
  EXPECT_EQ(S_WIQ_OK, pStore->Wipe());
  EXPECT_EQ(S_WIQ_OK, pStore->DeleteNonPersistentFlobs());
  EXPECT_EQ(S_WIQ_OK, pStore->AttachClient(1));
  EXPECT_EQ(S_WIQ_OK, pStore->DetachClient(1));
  EXPECT_EQ(S_WIQ_OK, pStore->Unmount());
}

}  // namespace
