// The condition-gene graph: node and edge tables, statistics, and the two randomisations.
#include "analysis/expbic/expgraph.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "analysis/expbic/expbic_testing.h"
#include "stdalg/alg/random.h"

namespace {

using expbic_test::SmallData;
using expbic_test::stderr_of;

// Runs print_stats into a string.
std::string stats_of(ExpVarGraphBase& g) {
  std::ostringstream out;
  g.print_stats(out);
  return out.str();
}

TEST(ExpVarGraphBaseTest, FreshGraphHasOneEmptyRowPerKind) {
  SmallData d(5, 3);
  options o;
  // The "Default" scope reads no options, so an empty options object is enough.
  ExpVarGraphBase g(d.univ, d.data, o, "Default");
  EXPECT_EQ(g.exp_node_table.rows, 1);
  // There is one row of -1 per kind even though no group exists yet.
  EXPECT_EQ(g.exp_node_table.data, std::vector<int>(3, -1));
  EXPECT_EQ(g.var_node_table.data, std::vector<int>(5, -1));
  // No counter can be negative here, so a sum of 0 means all four are 0.
  EXPECT_EQ(g.next_node_id + g.next_edge_id + g.exp_groups_num + g.var_groups_num, 0);
  EXPECT_FALSE(g.logit);
  // With no groups, the output ends before any pair line.
  EXPECT_EQ(stats_of(g),
            "Bipartite Condition-Genes graph statistics :\nNumber of conditions 3\n"
            "Var universe size 5\nNumber of condition groups 0\nNumber of vars groups 0\n"
            "Total number of nodes 0\nTotal number of edges 0\n");
}

TEST(ExpVarGraphBaseTest, NodesGroupsAndParallelEdgesFillTheTables) {
  SmallData d(5, 3);
  options o;
  ExpVarGraphBase g(d.univ, d.data, o, "Default");
  // Group 1 with no groups allocates groups 0 and 1. Node 0 lands at row 1, column 2, which is
  // index 1 * 3 + 2 = 5 of the row-major data.
  g.add_exp_node_to_group(1, 2);
  EXPECT_EQ(g.exp_groups_num, 2);
  EXPECT_EQ(g.exp_node_table.data, (std::vector<int>{-1, -1, -1, -1, -1, 0}));
  EXPECT_EQ(g.max_exp_node, 1);
  EXPECT_EQ(g.node_group[0], 1);
  EXPECT_EQ(g.node_exp_id[0], 2);
  // The same gene in two groups gets two nodes, ids 1 and 2.
  g.add_var_node_to_group(0, 4);
  g.add_var_node_to_group(1, 4);
  EXPECT_EQ(g.var_node_table[0][4], 1);
  EXPECT_EQ(g.var_node_table[1][4], 2);
  // max_var_node is one past node 2, the newest gene node.
  EXPECT_EQ(g.max_var_node, 3);
  EXPECT_TRUE(g.exp_node_set.get_ind(0));
  EXPECT_FALSE(g.exp_node_set.get_ind(1) || g.exp_node_set.get_ind(2));
  // These are two parallel edges, ids 0 and 1, from condition node 0 (group 1) to gene node 2
  // (group 1).
  g.add_edge(0, 2, 1, 0.5f);
  g.add_edge(0, 2, 1, 0.25f);
  EXPECT_EQ(g.edge_source(1), 0);
  EXPECT_EQ(g.edge_dest(1), 2);
  // Both edges count toward the group of the other end, so 0.5 + 0.25 lands in column 1 on both
  // sides and in pair (1, 1).
  EXPECT_EQ(g.var_degree_by_exp_group[2][1], 0.75f);
  EXPECT_EQ(g.exp_degree_by_var_group[0][1], 0.75f);
  EXPECT_EQ(g.group_pair_degree[1][1], 0.75f);
  EXPECT_EQ(g.edge_value, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(g.edge_state, (std::vector<int>{1, 1}));
  const std::string s = stats_of(g);
  // Every (condition group, gene group) pair gets a line, zero totals included, in row-major
  // order.
  EXPECT_NE(s.find("Total number of nodes 3\nTotal number of edges 2\n"
                   "egrp 0 vgrp 0 E 0\negrp 0 vgrp 1 E 0\negrp 1 vgrp 0 E 0\negrp 1 vgrp 1 E 0.75\n"),
            std::string::npos)
      << s;
  // A second node for (1, 2) takes the table entry; the first keeps its kind, group and edges.
  g.add_exp_node_to_group(1, 2);
  // The new node takes id 3, the next free id.
  EXPECT_EQ(g.exp_node_table[1][2], 3);
  EXPECT_EQ(g.node_exp_id[0], 2);
  // The first node still owns both of its edges.
  EXPECT_EQ(g.node_out_edges_num(0), 2);
  // A gene group beyond the count grows it and keeps the degrees.
  g.add_var_node_to_group(3, 0);
  EXPECT_EQ(g.var_groups_num, 4);
  // The rows added between the old count and group 3 are all -1.
  EXPECT_EQ(g.var_node_table[2][0], -1);
  EXPECT_EQ(g.exp_degree_by_var_group[0][1], 0.75f);
  EXPECT_EQ(g.group_pair_degree[1][1], 0.75f);
}

TEST(ExpVarGraphBaseDeathTest, ScopeAndArgumentFaults) {
  SmallData d(2, 2);
  // Only the scope "Other" holds Logit.
  options o = options_from_text("[Other]\nLogit = 1\n");
  EXPECT_TRUE(ExpVarGraphBase(d.univ, d.data, o, "Other").logit);
  // Logit is read as required, so a scope without it is fatal.
  EXPECT_DEATH(ExpVarGraphBase(d.univ, d.data, o, "G"), "option does not exists: G::Logit");
  ExpVarGraphBase g(d.univ, d.data, o, "Default");
  g.add_exp_node_to_group(0, 0);
  g.add_var_node_to_group(0, 1);
  // Node 1 is a gene node, so it cannot be a source, and node 7 was never made.
  EXPECT_DEATH(g.add_edge(1, 0, 0, 1.0f), "needs a condition node and a gene node");
  EXPECT_DEATH(g.add_edge(0, 7, 0, 1.0f), "needs a condition node and a gene node");
  // There are only two conditions, so condition 2 is out of range.
  EXPECT_DEATH(g.add_exp_node_to_group(0, 2), "condition 2");
  EXPECT_DEATH(g.add_var_node_to_group(-1, 0), "group -1");
  // One condition group exists, so lowering the count to 0 is fatal.
  EXPECT_DEATH(g.allocate_max_exp_group(0), "Cannot lower the number of condition groups");
  // The message names the valid gene range, 0..1 for two genes.
  EXPECT_DEATH(g.add_var_node_to_group(0, 2), "Cannot add gene node for group 0 gene 2 \\(genes 0..1\\)");
}

// A graph of two condition groups and two gene groups with random edges of value 1 and no
// parallel edges: conds condition nodes per group, genes gene nodes per group.
struct RandomGraph {
  SmallData d;
  options o;
  ExpVarGraphBase g{d.univ, d.data, o, "Default"};
  // Condition nodes take ids 0..2 * conds - 1, group 0 first. Gene nodes follow, so every id at or
  // above max_exp_node is a gene node.
  RandomGraph(int conds, int genes, double density, unsigned seed) : d(genes, conds) {
    for (int grp = 0; grp < 2; ++grp)
      for (int c = 0; c < conds; ++c) g.add_exp_node_to_group(grp, c);
    for (int grp = 0; grp < 2; ++grp)
      for (int v = 0; v < genes; ++v) g.add_var_node_to_group(grp, v);
    std::mt19937 rng(seed);
    std::bernoulli_distribution edge(density);
    // Each (condition node, gene node) pair is drawn once, so no edge is doubled.
    for (int n = 0; n < g.max_exp_node; ++n)
      for (int m = g.max_exp_node; m < g.next_node_id; ++m)
        if (edge(rng)) g.add_edge(n, m, 1, 1.0f);
  }
  // Edge count per (node, group of the other end).
  std::map<std::pair<int, int>, int> degrees() const {
    std::map<std::pair<int, int>, int> deg;
    // Ids in the id space may be unused and are skipped.
    for (int e = 0; e < g.edges_id_space_size(); ++e) {
      if (!g.edge_use(e)) continue;
      const int s = g.edge_source(e), t = g.edge_dest(e);
      // Both ends count the edge, each under the group of the other end.
      ++deg[{s, g.node_group[t]}];
      ++deg[{t, g.node_group[s]}];
    }
    return deg;
  }
};

TEST(ExpVarGraphRandomizeTest, RotationsKeepEdgeIdsOnTheirConditionAndGeneDegrees) {
  for (unsigned seed : {1u, 7u, 23u}) {
    RandomGraph r(6, 15, 0.3, seed);
    // No edge has been removed, so ids 0..E - 1 are all live edges.
    const int E = r.g.edges_id_space_size();
    std::vector<int> source(E);
    std::map<int, int> gene_deg;
    for (int e = 0; e < E; ++e) {
      source[e] = r.g.edge_source(e);
      ++gene_deg[r.g.edge_dest(e)];
    }
    // Seeding the generator makes each seed's run repeatable.
    Random::reset(static_cast<int>(seed));
    const std::string err = stderr_of([&] { r.g.randomize(2); });
    // A factor of 2 asks for 2 * E rotations, and the trace reports that many.
    EXPECT_EQ(err, "changed " + std::to_string(2 * E) + " times\n");
    std::map<int, int> after;
    for (int e = 0; e < E; ++e) {
      ASSERT_TRUE(r.g.edge_use(e));
      // Rotations move only gene ends, so every edge id keeps its condition node.
      EXPECT_EQ(r.g.edge_source(e), source[e]);
      ++after[r.g.edge_dest(e)];
      for (int f = 0; f < e; ++f)
        EXPECT_FALSE(r.g.edge_source(f) == r.g.edge_source(e) &&
                     r.g.edge_dest(f) == r.g.edge_dest(e));
    }
    // Each gene keeps its total in-degree over both of its groups.
    EXPECT_EQ(after, gene_deg);
    // Edge values stay on their ids, and all of them are 1 here.
    EXPECT_EQ(r.g.edge_value, std::vector<float>(E, 1.0f));
  }
}

TEST(ExpVarGraphRandomizeTest, RotationsNeedThreeEdgesAndStopWhenNoneFits) {
  // Density 0 draws no edges. Two disjoint edges are added by hand, fewer than the three a
  // rotation needs.
  RandomGraph none(2, 2, 0.0, 1);
  none.g.add_edge(0, 4, 1, 1.0f);
  none.g.add_edge(1, 5, 1, 1.0f);
  EXPECT_EQ(stderr_of([&] { none.g.randomize(5); }), "changed 0 times\n");
  // The edge keeps its gene end.
  EXPECT_EQ(none.g.edge_dest(0), 4);
  // Complete bipartite: any rotation would double an edge.
  RandomGraph full(2, 2, 1.0, 1);
  Random::reset(3);
  // Every triple drawn would double an edge, so the search stops after 10000 triples with no
  // rotation.
  const std::string err = stderr_of([&] { full.g.randomize(1); });
  EXPECT_EQ(err, "no rotation after 10000 triples, stopping after 0 rotations\nchanged 0 times\n");
  // A factor of 0 asks for no rotation at all.
  EXPECT_EQ(stderr_of([&] { full.g.randomize(0); }), "changed 0 times\n");
}

TEST(ExpVarGraphRandomizeTest, StubMatchingRebuildsEveryGroupDegree) {
  for (unsigned seed : {3u, 11u}) {
    RandomGraph r(10, 60, 0.06, seed);
    // Degrees are counted per (node, group of the other end), the quantity the stub matching
    // rebuilds.
    const auto before = r.degrees();
    const int edges = r.g.edges_num();
    Random::reset(static_cast<int>(seed));
    const std::string err = stderr_of([&] { r.g.randomize_all(); });
    // The trace reports removing every edge and an empty edge count, then ends with the final
    // count against E.
    EXPECT_NE(err.find("will remove  all edges \n"), std::string::npos);
    EXPECT_NE(err.find("e_count 0\n"), std::string::npos);
    EXPECT_NE(err.find("terminated, remaining degrees :\nfinal edges, " + std::to_string(edges) +
                       " E = " + std::to_string(edges) + "\n"),
              std::string::npos)
        << err.substr(err.size() > 400 ? err.size() - 400 : 0);
    // Every node ends with the same number of edges toward each group of the other kind.
    EXPECT_EQ(r.degrees(), before);
    EXPECT_EQ(r.g.edges_num(), edges);
    // Degree tables stay; new edges join only fitting groups and are never doubled.
    for (int e = 0; e < edges; ++e)
      for (int f = 0; f < e; ++f)
        EXPECT_FALSE(r.g.edge_source(f) == r.g.edge_source(e) &&
                     r.g.edge_dest(f) == r.g.edge_dest(e));
  }
}

TEST(ExpVarGraphRandomizeTest, StubMatchingOnAnEmptyGraphDrawsNothing) {
  // No edges means no stubs, so the trace goes straight from the removal to a final count of 0.
  RandomGraph r(2, 3, 0.0, 1);
  EXPECT_EQ(stderr_of([&] { r.g.randomize_all(); }),
            "will remove  all edges \nterminated, remaining degrees :\nfinal edges, 0 E = 0\n");
}

}  // namespace
