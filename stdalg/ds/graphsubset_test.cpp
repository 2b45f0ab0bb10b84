// Graph-mirrored subset iterator: the target's in-edges follow every subset of the walk, the
// size test leaves everything untouched, old in-edges are wiped, and edge ids keep growing.
#include "stdalg/ds/graphsubset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "stdalg/ds/bitvec_testing.h"
#include "stdalg/ds/webgraph.h"
#include "stdalg/ds/webgraph_testing.h"

namespace {

// The sources of node's in-edges (m_other is the far end), sorted so they compare equal to a
// sorted subset whatever order the edges come in.
std::vector<int> in_sources(const GraphBase& g, int node) {
  std::vector<int> src;
  std::unique_ptr<GraphBaseEdgeIter> it(g.new_edge_iter(node, GraphBaseEdgeIter::dir_in));
  for (; it->m_edge != -1; ++*it) src.push_back(it->m_other);
  std::sort(src.begin(), src.end());
  return src;
}

// Pairs of {1, 2, 3} are walked in order. Members' nodes 1, 2 and 3 do not exist beforehand;
// inserting each edge creates them.
TEST(GraphDSetIter, InEdgesFollowEverySubset) {
  auto g = quiet_graph();
  g->insert_node(5);
  GraphDSetIter it(*g, 2);
  EXPECT_FALSE(it.valid);
  EXPECT_EQ(it.target(), -1);
  ds_bitvec mask = bitvec_of(8, {1, 2, 3});
  std::set<int> none;
  it.restart(5, &mask, &none, &none);
  std::vector<std::vector<int>> seen;
  for (; it.valid; ++it) {
    std::vector<int> cur;
    it.get_cur_set(cur);
    std::sort(cur.begin(), cur.end());
    EXPECT_EQ(in_sources(*g, 5), cur);
    seen.push_back(cur);
  }
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1, 2}, {1, 3}, {2, 3}}));
  EXPECT_TRUE(in_sources(*g, 5).empty());  // the step past the end removes every member
  EXPECT_EQ(g->edges_num(), 0);
  EXPECT_TRUE(g->verify());
}

// With 3 forced and k = 2, the other position takes 1, 5 and 7 in turn, so there are three
// subsets, each holding 3.
TEST(GraphDSetIter, ForcedAndLeadIdsAreMirroredToo) {
  auto g = quiet_graph();
  GraphDSetIter it(*g, 2);
  ds_bitvec mask = bitvec_of(8, {1, 3, 5, 7});
  std::set<int> forced{3}, none;
  it.restart(0, &mask, &forced, &none);
  int steps = 0;
  for (; it.valid; ++it, ++steps) {
    std::vector<int> cur;
    it.get_cur_set(cur);
    std::sort(cur.begin(), cur.end());
    EXPECT_EQ(in_sources(*g, 0), cur);
    EXPECT_TRUE(std::binary_search(cur.begin(), cur.end(), 3));
  }
  EXPECT_EQ(steps, 3);
}

// The first restart wipes the edge from 9 and installs {1, 2} on node 4. The second needs three
// forced ids in two positions, so it returns before touching the target or any edge.
TEST(GraphDSetIter, TooManyForcedIdsLeaveEverythingAlone) {
  auto g = quiet_graph();
  g->insert_edge(9, 4, -1);
  GraphDSetIter it(*g, 2);
  ds_bitvec mask = bitvec_of(8, {1, 2, 3});
  std::set<int> none, forced{1, 2, 3};
  it.restart(4, &mask, &none, &none);
  ASSERT_TRUE(it.valid);
  it.restart(6, &mask, &forced, &none);
  EXPECT_FALSE(it.valid);
  EXPECT_EQ(it.target(), 4);
  EXPECT_EQ(in_sources(*g, 4), (std::vector<int>{1, 2}));
}

// Edges 0 to 2 exist beforehand. Subsets {0}, {1} and {2} get new ids 3, 4 and 5, and the ids of
// removed edges are not reused. What remains is 5 to 6 and 2 to 5.
TEST(GraphDSetIter, OldInEdgesAreWipedAndIdsGrow) {
  auto g = quiet_graph();
  g->insert_edge(6, 5, -1);
  g->insert_edge(7, 5, -1);
  g->insert_edge(5, 6, -1);
  GraphDSetIter it(*g, 1);
  ds_bitvec mask = bitvec_of(4, {0, 1, 2});
  std::set<int> none;
  it.restart(5, &mask, &none, &none);
  EXPECT_EQ(in_sources(*g, 5), (std::vector<int>{0}));
  EXPECT_EQ(g->node_out_edges_num(5), 1);  // out-edges stay
  ++it;
  ++it;
  EXPECT_EQ(in_sources(*g, 5), (std::vector<int>{2}));
  // Three edges before, then one new id per installation.
  EXPECT_EQ(g->edges_id_space_size(), 6);
  EXPECT_EQ(it.edge_of(0), 5);
  EXPECT_EQ(g->edges_num(), 2);
}

// The size check passes because nothing is forced. first () still wipes the edge from 1, but two
// candidates cannot fill three positions, so no subset is installed.
TEST(GraphDSetIter, TooFewCandidatesLeaveTheTargetBare) {
  auto g = quiet_graph();
  g->insert_edge(1, 2, -1);
  GraphDSetIter it(*g, 3);
  ds_bitvec mask = bitvec_of(4, {0, 3});
  std::set<int> none;
  it.restart(2, &mask, &none, &none);
  EXPECT_FALSE(it.valid);
  EXPECT_TRUE(in_sources(*g, 2).empty());
}

}  // namespace
