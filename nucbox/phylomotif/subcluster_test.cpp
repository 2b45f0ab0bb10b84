// Sub-clusters: membership bookkeeping, printing and the consensus of the members' variants.
#include "nucbox/phylomotif/subcluster.h"

#include <gtest/gtest.h>

#include <sstream>

#include "nucbox/phylomotif/sitegraph.h"
#include "nucbox/pssm.h"

namespace {

// Nodes 0 .. 7 with the given names, linked in a chain so that every id is a node.
void make_graph(SiteSubsGraph& g, const std::vector<std::string>& names) {
  // Node lines carry the id, the name and 1; edge lines join each id to the next, so ids 0 to n-1
  // all appear.
  std::ostringstream s, e;
  for (size_t i = 0; i < names.size(); ++i) s << i << " " << names[i] << " 1\n";
  for (size_t i = 0; i + 1 < names.size(); ++i) e << i << " " << i + 1 << " 1 0 0\n";
  std::istringstream ss(s.str()), es(e.str());
  g.min_count = -1.0f;
  // The reader's stderr output is captured and its text dropped, so the test output stays quiet.
  testing::internal::CaptureStderr();
  g.read_ndx(es, "edges.tab", ss, "samples.tab");
  testing::internal::GetCapturedStderr();
}

TEST(SubCluster, MembersKeepJoiningOrder) {
  SiteSubsGraph g;
  make_graph(g, {"A", "C", "G", "T", "A", "C", "G", "T"});
  SubCluster c(g);
  // There is one flag per node id: eight names give eight flags.
  EXPECT_EQ(c.in_clust.size(), 8u);
  std::ostringstream empty;
  empty << c;
  EXPECT_EQ(empty.str(), "");
  for (int n : {4, 1, 7}) c.insert_node(n);
  std::ostringstream out;
  out << c;
  EXPECT_EQ(out.str(), " 4 1 7");
  // Removing and reinserting moves 4 from the front to the back of the join order.
  c.remove_node(4);
  c.insert_node(4);
  EXPECT_EQ(c.nodes, (std::list<int>{1, 7, 4}));
  SubCluster copy(g);
  // Assigning into a cluster built on the same graph copies both the list and the flags.
  copy = c;
  EXPECT_EQ(copy.nodes, c.nodes);
  EXPECT_TRUE(copy.in_clust[7]);
  c.clear();
  EXPECT_TRUE(c.nodes.empty());
  EXPECT_EQ(c.in_clust.size(), 8u);
  c.insert_node(1);
  EXPECT_TRUE(c.in_clust[1]);
}

TEST(SubClusterDeathTest, DoubleInsertAndMissingRemoveAreFatal) {
  SiteSubsGraph g;
  make_graph(g, {"A", "C", "G"});
  SubCluster c(g);
  c.insert_node(2);
  // FATAL_AT prefixes its tag and number in parentheses, which the regex escapes.
  EXPECT_DEATH(c.insert_node(2), "SubCluster\\(7\\): Trying to double insert 2 to the clust");
  EXPECT_DEATH(c.remove_node(1), "SubCluster\\(15\\): Trying to remove non existing node 1 from the clust");
  // Id 3 equals the flag count of a three-node graph, so it is out of range.
  EXPECT_DEATH(c.insert_node(3), "outside the graph's 3 node ids");
  EXPECT_DEATH(c.insert_node(-1), "Cluster node -1 outside the graph's 3 node ids");
  EXPECT_DEATH(c.remove_node(3), "Cluster node 3 outside the graph's 3 node ids");
  EXPECT_DEATH(c.remove_node(-1), "Cluster node -1 outside the graph's 3 node ids");
  c.insert_node(0);  // the first node id is a member like any other
  c.remove_node(0);
  EXPECT_EQ(c.nodes, (std::list<int>{2}));
}

TEST(SubCluster, ConsensusCountsMembersEquallyAndSkipsUnfitNames) {
  SiteSubsGraph g;
  make_graph(g, {"ACGT", "AGGT", "AC", "ANGT"});
  SubCluster c(g);
  for (int n : {0, 1, 2, 3}) c.insert_node(n);
  DnaPSSM m;
  m.resize(4);
  c.calc_consensus(m);
  // Rows are positions and columns are A, C, G, T. ACGT and AGGT are counted, AC is too short and
  // ANGT has N, so position 1 splits C and G at 0.5.
  const float want[4][4] = {{1, 0, 0, 0}, {0, 0.5f, 0.5f, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 4; ++b) EXPECT_FLOAT_EQ(m.m_cols[i].m_prob[b], want[i][b]) << i << b;
  DnaPSSM two;
  two.resize(2);
  c.calc_consensus(two);  // AC now fits
  // With two columns AC is counted and ANGT still fails at N, so position 1 sees C, G and C, and C
  // gets 2/3.
  EXPECT_FLOAT_EQ(two.m_cols[1].m_prob[1], 2.0f / 3.0f);
}

}  // namespace
