// Node web: construction trace, appending and ordered insertion, removal, the fatal checks of
// ordered insertion and marking, verification and clearing.
#include "stdalg/ds/nodeweb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

namespace {

// A web with roots 0..roots-1 on both axes and ordered insertion prepared.
Web<2> make_web(int n, bool keep_ids, int roots) {
  // Each root gets the same id on both axes. The caches are sized last, because insert_node_at and
  // mark need an entry for every root.
  Web<2> w(n, keep_ids);
  for (int r = 0; r < roots; ++r) {
    w.add_root(0, r);
    w.add_root(1, r);
  }
  w.unmark_all();
  return w;
}

std::vector<int> list_of(const Web<2>& w, int axis, int root) {
  std::vector<int> ids;
  for (int n = w.root_head(axis, root); n != -1; n = w.next_node(axis, n)) ids.push_back(n);
  return ids;
}

std::vector<int> list_backwards(const Web<2>& w, int axis, int root) {
  std::vector<int> ids;
  // Walks prev links from the tail and prepends, so the result matches list_of only when the prev
  // links mirror the next links.
  for (int n = w.root_tail(axis, root); n != -1; n = w.prev_node(axis, n))
    ids.insert(ids.begin(), n);
  return ids;
}

// ordered selects insert_node_at, which follows the cached positions; otherwise the node is
// appended.
int insert(Web<2>& w, int r0, int r1, int id, bool ordered = false) {
  w.m_cur_roots[0] = r0;
  w.m_cur_roots[1] = r1;
  return ordered ? w.insert_node_at(id) : w.insert_node(id);
}

TEST(NodeWeb, ConstructionTracesItsThreeLists) {
  struct Case {
    bool keep;
    const char* trace;
  } cases[] = {{true, "RaList with 0\nRaList with 0\nRaList with 5\n"},
               {false, "RaList with 0\nRaList with 0\nRaList with 0\n"}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    Web<2> w(5, c.keep);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.trace);
    EXPECT_EQ(w.node_id_space_size(), 5);
    EXPECT_EQ(w.how_many(), 0);
    // free_node_id is the id list's id space size: 5 with kept ids, 0 without.
    EXPECT_EQ(w.free_node_id(), c.keep ? 5 : 0);
  }
}

TEST(NodeWeb, AppendHangsNodeOnBothAxesAndGrowsIdSpace) {
  Web<2> w = make_web(5, false, 2);
  EXPECT_EQ(insert(w, 0, 1, 3), 3);
  // Id 3 fits in the 5 initial slots, so the id space stays at 5; id 7 later grows it to 8.
  EXPECT_EQ(w.node_id_space_size(), 5);
  EXPECT_EQ(w.root_head(0, 0), 3);
  EXPECT_EQ(w.root_tail(0, 0), 3);
  EXPECT_EQ(w.root_head(1, 1), 3);
  EXPECT_EQ(w.root_size(0, 0), 1);
  EXPECT_EQ(w.root_size(1, 1), 1);
  EXPECT_EQ(w.root_size(0, 1), 0);
  EXPECT_EQ(insert(w, 0, 1, 7), 7);
  EXPECT_EQ(w.node_id_space_size(), 8);
  EXPECT_EQ(list_of(w, 0, 0), (std::vector<int>{3, 7}));
  EXPECT_EQ(list_backwards(w, 1, 1), (std::vector<int>{3, 7}));
  EXPECT_TRUE(w.node_in_use(7));
  // Slot 4 exists but has root -1, while -1 and 8 fail the unsigned range check.
  EXPECT_FALSE(w.node_in_use(4));
  EXPECT_FALSE(w.node_in_use(-1));
  EXPECT_FALSE(w.node_in_use(8));
  EXPECT_TRUE(w.verify());
}

TEST(NodeWeb, KeptIdsAreChosenFromTheIdList) {
  Web<2> w = make_web(2, true, 1);
  // The id list starts with 2 slots, so -1 yields 2 and then 3. The given 0 is taken as it is, and
  // free_node_id becomes 4.
  EXPECT_EQ(insert(w, 0, 0, -1), 2);
  EXPECT_EQ(insert(w, 0, 0, -1), 3);
  EXPECT_EQ(insert(w, 0, 0, 0), 0);
  EXPECT_EQ(w.free_node_id(), 4);
  w.remove_node(2);
  EXPECT_TRUE(w.verify());
  // Appending ignores id order, so 0 follows 3.
  EXPECT_EQ(list_of(w, 0, 0), (std::vector<int>{3, 0}));
}

TEST(NodeWeb, OrderedInsertionFollowsTheCachedPosition) {
  Web<2> w = make_web(8, false, 2);
  // All caches are -1 after make_web, so 2 becomes the head and the cached position, and 4 then
  // lands after 2.
  insert(w, 0, 1, 2, true);
  insert(w, 0, 1, 4, true);
  EXPECT_EQ(list_of(w, 0, 0), (std::vector<int>{2, 4}));
  w.mark(2);
  insert(w, 0, 1, 3, true);
  EXPECT_EQ(list_of(w, 0, 0), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(list_backwards(w, 1, 1), (std::vector<int>{2, 3, 4}));
  EXPECT_TRUE(w.verify());
  // Inserting 3 moved the cache to 3, so 1 would have to follow 3. A death test runs in a child
  // process, so w keeps its state.
  EXPECT_DEATH(insert(w, 0, 1, 1, true), "Not ordered : 3 > 1");
  // After unmark the next insertion goes to the head, and a larger head is out of order.
  w.unmark(0, 0);
  w.unmark(1, 1);
  // With the caches at -1, 5 would go before head 2, and the successor check fails; 1 before 2
  // then passes.
  EXPECT_DEATH(insert(w, 0, 1, 5, true), "Not ordered : 2 < 5");
  insert(w, 0, 1, 1, true);
  EXPECT_EQ(list_of(w, 0, 0), (std::vector<int>{1, 2, 3, 4}));
}

TEST(NodeWeb, OrderedInsertionAndMarkFatalChecks) {
  Web<2> w = make_web(8, false, 2);
  insert(w, 0, 1, 2, true);
  EXPECT_DEATH(w.mark(6), "Try to mark unused node 6");
  // A root slot below the id space that was never created.
  Web<2> gap(8, false);
  gap.add_root(0, 2);
  gap.add_root(1, 2);
  gap.unmark_all();
  // Root slot 1 lies inside the root id space of 3 but still has how_many -1.
  EXPECT_DEATH(insert(gap, 1, 2, 0, true), "Try to connect to non existing root");
  // Roots added after the last unmark_all.
  w.add_root(0, 2);
  w.add_root(1, 2);
  // w's caches still hold 2 entries, while the root id space is now 3.
  EXPECT_DEATH(w.mark(2), "must unmark after adding m_roots and before calling mark");
  // A cached position that was removed, and one that hangs on another root.
  Web<2> v = make_web(8, false, 2);
  insert(v, 0, 1, 2, true);
  v.remove_node(2);
  // remove_node left the cache on 2, so the next ordered insertion finds that node unused.
  EXPECT_DEATH(insert(v, 0, 1, 4, true), " cahced pos for insert node 4 at ax 0 is not used = 2");
}

TEST(NodeWeb, RemovalRelinksBothAxes) {
  Web<2> w = make_web(6, false, 3);
  insert(w, 0, 1, 0);
  insert(w, 0, 2, 1);
  insert(w, 0, 1, 2);
  // Node 1 sits in the middle of axis-0 root 0 (0,1,2) and alone on axis-1 root 2, so both
  // relinking and emptying a root are exercised.
  w.remove_node(1);
  EXPECT_EQ(list_of(w, 0, 0), (std::vector<int>{0, 2}));
  EXPECT_EQ(list_backwards(w, 0, 0), (std::vector<int>{0, 2}));
  EXPECT_EQ(w.root_size(1, 2), 0);
  EXPECT_EQ(w.root_head(1, 2), -1);
  EXPECT_EQ(w.root_tail(1, 2), -1);
  EXPECT_FALSE(w.node_in_use(1));
  EXPECT_EQ(w.how_many(), 2);
  EXPECT_TRUE(w.verify());
}

TEST(NodeWeb, RemovingARootRemovesItsNodesFromTheOtherAxis) {
  Web<2> w = make_web(6, false, 3);
  insert(w, 0, 1, 0);
  insert(w, 1, 1, 1);
  insert(w, 0, 2, 2);
  // Nodes 0 and 2 hang on axis-0 root 0 and leave their axis-1 roots along with it. Node 1 stays,
  // and root 1 becomes the axis-0 front.
  w.remove_root(0, 0);
  EXPECT_FALSE(w.root_in_use(0, 0));
  EXPECT_TRUE(w.root_in_use(1, 0));
  EXPECT_EQ(list_of(w, 1, 1), (std::vector<int>{1}));
  EXPECT_EQ(w.root_size(1, 2), 0);
  EXPECT_EQ(w.how_many(), 1);
  EXPECT_EQ(w.axis_size(0), 2);
  EXPECT_EQ(w.axis_head(0), 1);
  EXPECT_TRUE(w.verify());
}

TEST(NodeWeb, VerifyNamesTheNodeWhoseLinksDisagree) {
  Web<2> w = make_web(6, false, 2);
  for (int id = 0; id < 4; ++id) insert(w, 0, 1, id);
  EXPECT_TRUE(w.verify());
  w.node_record(2).ax[0].prev = 0;  // damaged: should be 1
  testing::internal::CaptureStderr();
  EXPECT_FALSE(w.verify());
  // Node 0 passes; node 1's next is 2, whose prev no longer points back to 1, so node 1 is the one
  // named.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Connections invalid in node 1\n");
}

TEST(NodeWeb, ClearKeepsIdSpaces) {
  Web<2> w = make_web(4, true, 3);
  insert(w, 0, 1, 6);
  insert(w, 2, 1, -1);
  w.clear();
  // Id 6 grows both id spaces to 7, and -1 then gets id 7, so 8 slots remain after clear.
  EXPECT_EQ(w.node_id_space_size(), 8);
  EXPECT_EQ(w.root_id_space_size(), 3);
  EXPECT_EQ(w.how_many(), 0);
  EXPECT_EQ(w.axis_size(0), 0);
  for (int id = 0; id < 8; ++id) EXPECT_FALSE(w.node_in_use(id));
  EXPECT_TRUE(w.verify());
}

TEST(NodeWeb, CopyIsIndependentAndTracesTwoRootLists) {
  Web<2> w = make_web(4, false, 2);
  insert(w, 0, 1, 1);
  testing::internal::CaptureStderr();
  Web<2> c(w);
  // Only the two fresh root lists write a trace; the node-id list is copied silently.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RaList with 0\nRaList with 0\n");
  insert(c, 0, 1, 2);
  EXPECT_EQ(list_of(c, 0, 0), (std::vector<int>{1, 2}));
  EXPECT_EQ(list_of(w, 0, 0), (std::vector<int>{1}));
  EXPECT_TRUE(c.verify());
}

// Every change of the lists gives a stamp no web had before; reading, marking and copying
// change none, and a copy carries its original's stamp until either changes.
TEST(NodeWeb, StampChangesWithTheListsAndTravelsWithCopies) {
  Web<2> w = make_web(6, false, 2);
  std::vector<unsigned long long> seen{w.stamp()};
  // Records every stamp and tells whether s had not been seen before.
  auto fresh = [&](unsigned long long s) {
    const bool is_new = std::find(seen.begin(), seen.end(), s) == seen.end();
    seen.push_back(s);
    return is_new;
  };
  insert(w, 0, 1, 1);
  EXPECT_TRUE(fresh(w.stamp()));
  insert(w, 1, 0, 3, true);
  EXPECT_TRUE(fresh(w.stamp()));
  const unsigned long long before = w.stamp();
  w.mark(1);
  w.unmark_all();
  EXPECT_EQ(list_of(w, 0, 0), (std::vector<int>{1}));
  // mark and unmark_all touch only the caches, so the stamp stays.
  EXPECT_EQ(w.stamp(), before);
  Web<2> c(w);
  EXPECT_EQ(c.stamp(), w.stamp());
  insert(c, 0, 0, 2);
  EXPECT_TRUE(fresh(c.stamp()));
  EXPECT_EQ(w.stamp(), before);
  // A web built by the same steps still gets a new stamp, because the counter is shared by all
  // webs.
  Web<2> twin = make_web(6, false, 2);
  EXPECT_TRUE(fresh(twin.stamp()));
  // The defaulted assignment copies the stamp as well.
  w = c;
  EXPECT_EQ(w.stamp(), c.stamp());
  w.remove_node(2);
  EXPECT_TRUE(fresh(w.stamp()));
  w.add_root(0, 2);
  EXPECT_TRUE(fresh(w.stamp()));
  w.remove_root(1, 1);
  EXPECT_TRUE(fresh(w.stamp()));
  w.clear();
  EXPECT_TRUE(fresh(w.stamp()));
}

TEST(NodeWeb, PrintsNodesByAxis) {
  Web<2> w = make_web(2, false, 2);
  insert(w, 1, 0, 0);
  std::ostringstream os;
  w.print_nodes(os, 0);
  EXPECT_EQ(os.str(),
            "Web Nodes ordered by 0 axis\n\nid : 0\nlevel 0:\nroot : 1\nnext : -1\nprev : -1\n"
            "level 1:\nroot : 0\nnext : -1\nprev : -1\n\n");
  std::ostringstream rs;
  rs << RootNode();
  // A default RootNode has how_many -1, the mark of a root never created.
  EXPECT_EQ(rs.str(), "head : -1\ntail : -1\nhow_many : -1\n");
}

}  // namespace
