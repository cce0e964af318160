// The window of CWaypointItemSet over a view that the test controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "FakeWaypointSource.h"
#include "ProxyTestHelpers.h"
#include "Waypoint.h"
#include "WaypointItemSet.h"
#include "WaypointResult.h"

namespace {

typedef std::vector<std::string> LOG_T;

// A set whose view is a vector of numbers n (identities TestId(n)) in view
// order; the page is the first count + 1 of them. Items are named "W<n>"
// plus the view's revision, so a re-fetched item can be told from a cached
// one.
class CTestItemSet : public CWaypointItemSet {
 public:
  CTestItemSet(int nWindowSize, bool bUnbounded, int nPageCount = 1000)
      : CWaypointItemSet(SORT_BY_NAME, nWindowSize, bUnbounded, nPageCount, nullptr) {}

  void SetView(std::vector<uint16_t> view) {
    m_View = std::move(view);
    ++m_nRevision;
  }
  std::vector<uint16_t> m_View;
  int m_nRevision = 0;
  int m_nListFetches = 0;
  int m_nItemFetches = 0;
  bool m_bFailFetch = false;

 protected:
  WIQRESULT FetchGUIDList(CWaypointSortParameters* pParameters, CGUIDList* pOut) override {
    ++m_nListFetches;
    if (m_bFailFetch) return E_WIQ_NO_SUCH_SORT;
    pOut->Clear();
    const size_t nMax = (size_t)pParameters->GetCountAfter() + 1;
    for (size_t i = 0; i < m_View.size() && i < nMax; ++i) pOut->AddTail(TestId(m_View[i]));
    return S_WIQ_OK;
  }
  WIQRESULT FetchItem(const WiqGUID& guid, CWaypointItem* pItem) override {
    ++m_nItemFetches;
    if (std::find(m_View.begin(), m_View.end(), guid.w3) == m_View.end())
      return E_WIQ_ITEM_NOT_FOUND;
    pItem->SetGUID(guid);
    pItem->SetName(("W" + std::to_string(guid.w3) + "r" + std::to_string(m_nRevision)).c_str());
    return S_WIQ_OK;
  }
  CWaypointItem* CreateItem() override { return new CWaypoint(false); }
};

std::vector<uint16_t> Range(uint16_t from, uint16_t to) {
  std::vector<uint16_t> v;
  for (uint16_t n = from; n <= to; ++n) v.push_back(n);
  return v;
}

// What the window shows: top, current and row; "empty" without a list.
std::string Window(CTestItemSet& set) {
  WiqGUID current;
  if (set.GetCurrentGUID(&current) != S_WIQ_OK) return "empty";
  CWaypointItem* pTop = nullptr;
  if (set.GetFirst(&pTop) != S_WIQ_OK) return "no top";
  return "top " + std::to_string(pTop->GetGUID().w3) + " current " + std::to_string(current.w3) +
         " row " + std::to_string(set.GetRow());
}

// Every identity one pass hands out.
std::vector<uint16_t> Pass(CTestItemSet& set) {
  std::vector<uint16_t> out;
  CWaypointItem* p = nullptr;
  for (WIQRESULT r = set.GetFirst(&p); r == S_WIQ_OK; r = set.GetNext(&p))
    out.push_back(p->GetGUID().w3);
  return out;
}

TEST(ItemSetWindow, ABoundedSetHandsOutOneWindowPerPassAndAnUnboundedOneEveryEntry) {
  CTestItemSet bounded(3, false);
  bounded.SetView(Range(1, 5));
  ASSERT_EQ(S_WIQ_OK, bounded.Refresh());
  CWaypointItem* p = nullptr;
  ASSERT_EQ(S_WIQ_OK, bounded.GetFirst(&p));
  ASSERT_EQ(S_WIQ_OK, bounded.GetNext(&p));
  ASSERT_EQ(S_WIQ_OK, bounded.GetNext(&p));
  EXPECT_EQ(TestId(3), p->GetGUID());
  EXPECT_EQ(E_WIQ_FAIL, bounded.GetNext(&p));
  EXPECT_EQ(E_WIQ_FAIL, bounded.GetNext(&p));
  EXPECT_EQ(5u, bounded.GetCount());
  EXPECT_EQ(0, bounded.GetTopIndex());

  CTestItemSet unbounded(3, true);
  unbounded.SetView(Range(1, 5));
  ASSERT_EQ(S_WIQ_OK, unbounded.Refresh());
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4, 5}), Pass(unbounded));
  EXPECT_EQ(E_WIQ_FAIL, unbounded.GetNext(&p));

  // A window larger than the list ends with the list.
  CTestItemSet wide(10, false);
  wide.SetView(Range(1, 4));
  ASSERT_EQ(S_WIQ_OK, wide.Refresh());
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 3, 4}), Pass(wide));

  // The page holds page count + 1 identities.
  CTestItemSet paged(10, true, 2);
  paged.SetView(Range(1, 8));
  ASSERT_EQ(S_WIQ_OK, paged.Refresh());
  EXPECT_EQ(3u, paged.GetCount());
}

TEST(ItemSetWindow, NothingIsFetchedBeforeTheSetIsActivatedButListEventsAreFollowed) {
  CTestItemSet set(3, false);
  set.SetView(Range(1, 3));
  set.OnItemChanged(TestId(1), ITEM_ADDED);
  EXPECT_EQ(0, set.m_nListFetches);
  EXPECT_EQ(0u, set.GetCount());
  WiqGUID g;
  EXPECT_EQ(E_WIQ_FAIL, set.GetCurrentGUID(&g));
  CWaypointItem* p = nullptr;
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, set.GetFirst(&p));
  EXPECT_EQ(E_WIQ_FAIL, set.MoveNext());
  set.OnListEvent(LIST_SOURCE_CONNECTED);
  EXPECT_EQ(1, set.m_nListFetches);
  EXPECT_EQ("top 1 current 1 row 0", Window(set));
}

TEST(ItemSetWindow, TheStaleProtocol) {
  CTestItemSet set(3, false);
  CSetRecorder recorder(&set);
  set.SetCallback(&recorder);
  set.SetView(Range(1, 4));
  CWaypointItem* p = nullptr;
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  EXPECT_EQ((LOG_T{"0 list"}), recorder.Codes());
  // Fetched again since the last GetFirst: GetNext refuses.
  EXPECT_EQ(E_WIQ_FAIL, set.GetNext(&p));
  ASSERT_EQ(S_WIQ_OK, set.GetFirst(&p));
  EXPECT_STREQ("W1r1", p->GetNameString());
  ASSERT_EQ(S_WIQ_OK, set.GetNext(&p));
  CWaypointItem* pSecond = p;

  recorder.Clear();
  set.SetView({1, 5, 2, 3, 4});
  set.OnItemChanged(TestId(5), ITEM_ADDED);
  EXPECT_EQ((LOG_T{"0 item 5 0"}), recorder.Codes());
  EXPECT_EQ(E_WIQ_FAIL, set.GetNext(&p));
  // Items handed out stay valid until the next GetFirst flushes the cache.
  EXPECT_STREQ("W2r1", pSecond->GetNameString());
  ASSERT_EQ(S_WIQ_OK, set.GetFirst(&p));
  EXPECT_STREQ("W1r2", p->GetNameString());
  ASSERT_EQ(S_WIQ_OK, set.GetNext(&p));
  EXPECT_EQ(TestId(5), p->GetGUID());

  // Without a re-fetch the cache serves: no further item fetches.
  const int nFetches = set.m_nItemFetches;
  EXPECT_EQ(p, set.GetItem(TestId(5)));
  EXPECT_EQ(nFetches, set.m_nItemFetches);
  EXPECT_EQ(nullptr, set.GetItem(TestId(99)));

  // GetChange is for code-0 notifications only.
  bool bList;
  WiqGUID g;
  int code;
  EXPECT_EQ(E_WIQ_FAIL, set.GetChange(&bList, &g, &code));
}

TEST(ItemSetWindow, AFailedFetchChangesNothing) {
  CTestItemSet set(3, false);
  CSetRecorder recorder(&set);
  set.SetCallback(&recorder);
  set.SetView(Range(1, 4));
  ASSERT_EQ(S_WIQ_OK, set.SetCurrent(TestId(3), 1));
  recorder.Clear();
  set.m_bFailFetch = true;
  set.SetView(Range(10, 12));
  EXPECT_EQ(E_WIQ_NO_SUCH_SORT, set.Refresh());
  set.OnItemChanged(TestId(10), ITEM_ADDED);
  set.OnListEvent(LIST_END_UPDATE);
  EXPECT_TRUE(recorder.Codes().empty());
  set.m_bFailFetch = false;
  set.SetView(Range(1, 4));
  EXPECT_EQ("top 2 current 3 row 1", Window(set));
}

// Moves: each step's result, the window after it and the codes it sent.
struct MOVE_CASE_T {
  const char* pMoves;  // 'n' MoveNext, 'p' MovePrevious
  std::string window;
  LOG_T codes;
  WIQRESULT lastResult;
};

TEST(ItemSetWindow, MovesScrollTheWindowAndWrapAtBothEnds) {
  const MOVE_CASE_T cases[] = {
      {"n", "top 1 current 2 row 1", {}, S_WIQ_OK},
      {"nn", "top 1 current 3 row 2", {}, S_WIQ_OK},
      {"nnn", "top 2 current 4 row 2", {"1"}, S_WIQ_OK},
      {"nnnn", "top 3 current 5 row 2", {"1", "1"}, S_WIQ_OK},
      {"nnnnn", "top 1 current 1 row 0", {"1", "1", "0 list"}, E_WIQ_FAIL},
      {"p", "top 3 current 5 row 2", {"0 list"}, E_WIQ_FAIL},
      {"pp", "top 3 current 4 row 1", {"0 list"}, S_WIQ_OK},
      {"ppp", "top 3 current 3 row 0", {"0 list"}, S_WIQ_OK},
      {"pppp", "top 2 current 2 row 0", {"0 list", "2"}, S_WIQ_OK},
      {"nnnp", "top 2 current 3 row 1", {"1"}, S_WIQ_OK},
  };
  for (const MOVE_CASE_T& c : cases) {
    CTestItemSet set(3, false);
    set.SetView(Range(1, 5));
    ASSERT_EQ(S_WIQ_OK, set.Refresh());
    CSetRecorder recorder(&set);
    set.SetCallback(&recorder);
    WIQRESULT r = S_WIQ_OK;
    for (const char* m = c.pMoves; *m; ++m) r = *m == 'n' ? set.MoveNext() : set.MovePrevious();
    EXPECT_EQ(c.lastResult, r) << c.pMoves;
    EXPECT_EQ(c.window, Window(set)) << c.pMoves;
    EXPECT_EQ(c.codes, recorder.Codes()) << c.pMoves;
  }
}

TEST(ItemSetWindow, WrappingAListShorterThanTheWindowKeepsTheRowInsideTheList) {
  CTestItemSet set(5, false);
  set.SetView(Range(1, 3));
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  EXPECT_EQ(E_WIQ_FAIL, set.MovePrevious());
  EXPECT_EQ("top 1 current 3 row 2", Window(set));
  set.SetView({7});
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  EXPECT_EQ(E_WIQ_FAIL, set.MoveNext());
  EXPECT_EQ("top 7 current 7 row 0", Window(set));
  EXPECT_EQ(E_WIQ_FAIL, set.MovePrevious());
  EXPECT_EQ("top 7 current 7 row 0", Window(set));
}

// Re-anchoring: a window placed with SetCurrent, then the view changes and
// the source reports it.
struct ANCHOR_CASE_T {
  const char* pName;
  int nWindow;
  std::vector<uint16_t> before;
  uint16_t nCurrent;
  uint32_t nRow;
  std::string placed;
  std::vector<uint16_t> after;
  std::string reanchored;
};

TEST(ItemSetWindow, ReanchoringKeepsTheCurrentItemAndItsRowWhereTheListAllows) {
  const ANCHOR_CASE_T cases[] = {
      {"row kept", 3, Range(1, 10), 5, 1, "top 4 current 5 row 1", Range(1, 10),
       "top 4 current 5 row 1"},
      {"too near the top", 3, Range(1, 10), 2, 2, "top 1 current 2 row 1", Range(1, 10),
       "top 1 current 2 row 1"},
      {"too near the end", 3, Range(1, 10), 9, 0, "top 7 current 9 row 2", Range(1, 10),
       "top 7 current 9 row 2"},
      {"row beyond the window", 3, Range(1, 10), 5, 3, "top 5 current 5 row 0", Range(1, 10),
       "top 5 current 5 row 0"},
      {"insert above",
       3,
       Range(1, 10),
       5,
       1,
       "top 4 current 5 row 1",
       {11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       "top 4 current 5 row 1"},
      {"insert above the first row",
       3,
       Range(1, 10),
       2,
       1,
       "top 1 current 2 row 1",
       {11, 1, 2, 3},
       "top 1 current 2 row 1"},
      {"delete above the current one",
       3,
       Range(1, 10),
       3,
       2,
       "top 1 current 3 row 2",
       {2, 3, 4, 5},
       "top 2 current 3 row 1"},
      {"delete the current one",
       3,
       Range(1, 10),
       5,
       1,
       "top 4 current 5 row 1",
       {1, 2, 3, 4, 6, 7, 8, 9, 10},
       "top 3 current 4 row 1"},
      // The top row's item is both top and current: with both gone the window
      // starts again at the first entry.
      {"delete the current one at the top",
       3,
       Range(1, 10),
       5,
       0,
       "top 5 current 5 row 0",
       {1, 2, 3, 4, 6, 7},
       "top 1 current 1 row 0"},
      {"delete the current one, first top",
       3,
       Range(1, 10),
       2,
       1,
       "top 1 current 2 row 1",
       {1, 3, 4},
       "top 1 current 3 row 1"},
      {"delete to the end",
       4,
       Range(1, 7),
       6,
       2,
       "top 4 current 6 row 2",
       {1, 2, 3, 4},
       "top 3 current 4 row 1"},
      {"delete top and current",
       3,
       Range(1, 10),
       5,
       1,
       "top 4 current 5 row 1",
       {1, 2, 3, 6, 7},
       "top 1 current 1 row 0"},
      {"delete everything", 3, Range(1, 10), 5, 1, "top 4 current 5 row 1", {}, "empty"},
      {"current not in the list", 3, Range(1, 10), 42, 1, "top 1 current 1 row 0", Range(1, 10),
       "top 1 current 1 row 0"},
  };
  for (const ANCHOR_CASE_T& c : cases) {
    CTestItemSet set(c.nWindow, false);
    set.SetView(c.before);
    ASSERT_EQ(S_WIQ_OK, set.SetCurrent(TestId(c.nCurrent), c.nRow)) << c.pName;
    EXPECT_EQ(c.placed, Window(set)) << c.pName;
    set.SetView(c.after);
    set.OnItemChanged(TestId(1), ITEM_MODIFIED);
    EXPECT_EQ(c.reanchored, Window(set)) << c.pName;
    EXPECT_LT(set.GetRow(), (uint32_t)c.nWindow) << c.pName;
  }
}

TEST(ItemSetWindow, AnUnboundedSetAlwaysStartsAtTheFirstEntry) {
  CTestItemSet set(1000, true);
  set.SetView(Range(1, 10));
  ASSERT_EQ(S_WIQ_OK, set.SetCurrent(TestId(5), 3));
  EXPECT_EQ("top 1 current 1 row 0", Window(set));
}

TEST(ItemSetWindow, AThousandRowWindowNeverRunsPastItself) {
  CTestItemSet set(1000, false);
  set.SetView(Range(1, 1001));
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  EXPECT_EQ(1001u, set.GetCount());
  EXPECT_EQ(1000u, Pass(set).size());
  EXPECT_EQ(E_WIQ_FAIL, set.MovePrevious());
  EXPECT_EQ("top 2 current 1001 row 999", Window(set));
  ASSERT_EQ(S_WIQ_OK, set.SetCurrent(TestId(1000), 999));
  EXPECT_EQ("top 1 current 1000 row 999", Window(set));
  ASSERT_EQ(S_WIQ_OK, set.MoveNext());
  EXPECT_EQ("top 2 current 1001 row 999", Window(set));
  ASSERT_EQ(S_WIQ_OK, set.SetCurrent(TestId(1001), 5000));  // row beyond: 0, then re-anchored
  EXPECT_EQ("top 2 current 1001 row 999", Window(set));
}

TEST(ItemSetWindow, ChangesInsideABatchAreIgnoredAndItsEndFetchesOnce) {
  CTestItemSet set(3, false);
  CSetRecorder recorder(&set);
  set.SetCallback(&recorder);
  set.SetView(Range(1, 5));
  ASSERT_EQ(S_WIQ_OK, set.SetCurrent(TestId(3), 1));
  recorder.Clear();
  const int nBefore = set.m_nListFetches;
  set.OnListEvent(LIST_BEGIN_UPDATE);
  set.SetView(Range(1, 8));
  for (uint16_t n = 6; n <= 8; ++n) set.OnItemChanged(TestId(n), ITEM_ADDED);
  EXPECT_EQ(nBefore, set.m_nListFetches);
  EXPECT_EQ(5u, set.GetCount());
  set.OnListEvent(LIST_END_UPDATE);
  EXPECT_EQ(nBefore + 1, set.m_nListFetches);
  EXPECT_EQ(8u, set.GetCount());
  EXPECT_EQ((LOG_T{"0 list"}), recorder.Codes());
  EXPECT_EQ("top 2 current 3 row 1", Window(set));
  set.OnListEvent(99);  // unknown events are ignored
  EXPECT_EQ(nBefore + 1, set.m_nListFetches);
}

TEST(ItemSetWindow, ALostSourceEmptiesTheSetAndAFoundOneFillsIt) {
  CTestItemSet set(3, false);
  CSetRecorder recorder(&set);
  set.SetCallback(&recorder);
  set.SetView(Range(1, 5));
  ASSERT_EQ(S_WIQ_OK, set.SetCurrent(TestId(4), 1));
  CWaypointItem* p = nullptr;
  ASSERT_EQ(S_WIQ_OK, set.GetFirst(&p));
  recorder.Clear();
  set.OnListEvent(LIST_SOURCE_DISCONNECTED);
  EXPECT_EQ((LOG_T{"0 list"}), recorder.Codes());
  EXPECT_EQ(0u, set.GetCount());
  EXPECT_EQ("empty", Window(set));
  EXPECT_EQ(E_WIQ_FAIL, set.GetNext(&p));
  CWaypointItem* pCurrent = nullptr;
  EXPECT_EQ(E_WIQ_ITEM_NOT_FOUND, set.GetCurrentItem(&pCurrent));
  set.OnListEvent(LIST_SOURCE_CONNECTED);
  EXPECT_EQ("top 3 current 4 row 1", Window(set));
  ASSERT_EQ(S_WIQ_OK, set.GetCurrentItem(&pCurrent));
  EXPECT_EQ(TestId(4), pCurrent->GetGUID());
}

// A callback that calls back into the set from its code-0 notification.
class CReentrantCallback : public IWaypointItemSetCallback {
 public:
  explicit CReentrantCallback(CTestItemSet* pSet) : m_pSet(pSet) {}
  void OnSetChanged(int nCode) override {
    if (nCode != 0) return;
    CWaypointItem* p = nullptr;
    m_bFirst = m_pSet->GetFirst(&p) == S_WIQ_OK;
    bool bList = false;
    m_bChange = m_pSet->GetChange(&bList, nullptr, nullptr) == S_WIQ_OK;
    if (m_nRefreshes-- > 0) m_pSet->Refresh();
    // The outer notification's record survives the inner one.
    m_bChangeAfter = m_pSet->GetChange(&bList, &m_Item, &m_nCode) == S_WIQ_OK && !bList;
  }
  CTestItemSet* m_pSet;
  bool m_bFirst = false, m_bChange = false, m_bChangeAfter = false;
  int m_nRefreshes = 1;
  WiqGUID m_Item;
  int m_nCode = -1;
};

TEST(ItemSetWindow, ACodeZeroCallbackMayCallBackIntoTheSet) {
  CTestItemSet set(3, false);
  set.SetView(Range(1, 5));
  ASSERT_EQ(S_WIQ_OK, set.Refresh());
  CReentrantCallback callback(&set);
  set.SetCallback(&callback);
  set.OnItemChanged(TestId(2), ITEM_DELETED);
  EXPECT_TRUE(callback.m_bFirst);
  EXPECT_TRUE(callback.m_bChange);
  EXPECT_TRUE(callback.m_bChangeAfter);
  EXPECT_EQ(TestId(2), callback.m_Item);
  EXPECT_EQ(ITEM_DELETED, callback.m_nCode);
  set.ClearCallback();
  EXPECT_EQ(S_WIQ_OK, set.Refresh());
}

}  // namespace
