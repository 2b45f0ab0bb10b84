// Multi-species bicluster state: cluster storage over the gene index, node attachment by level,
// property recording, reset, and the member and cluster tables.
#include "analysis/xspecies/mophy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "analysis/propbic/propgraph.h"
#include "analysis/xspecies/multipropvargraph.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "base/options_testing.h"
#include "model/varuniverse.h"

using xsp_testing::stderr_of;

namespace {

// Species 0..3 under ((0,1)4,(2,3)5)6 with levels 1, 1, 2; every species graph filled by hand:
// property groups 0..3 in layer slots 0, 1, 2, 4 (two conditions, one motif, one class, one
// phenotype: nodes 0..4), then one gene node per gene (node 5 + gene).
struct State {
  std::unique_ptr<SpeciesPhylogeny> phylo;
  options opts;
  std::unique_ptr<MultiPropVarGraph> graph;
  std::unique_ptr<Mophy> m;

  State() {
    phylo = xsp_testing::make_phylogeny(
        {{"a", 4, 4, {}}, {"b", 3, 4, {}}, {"c", 4, 5, {}}, {"d", 2, 5, {}}},
        {{4, 6, 1}, {5, 6, 1}, {6, -1, 2}});
    opts = options_from_text(
        "[MultiGraph]\nRandomize = 0\nGraphScopes = { s 4\nDefault\nDefault\nDefault\nDefault\n}\n"
        "[LocaProbValSpace]\nFuncScopes = { s 3\nLow\nMid\nHigh\n}\nLogit = 0\nBinSize = 0.5\n"
        "RangeMax = 2\nZeroState = 1.9\nRangeBase = -2\n"
        "[Low]\nPoints = { f 4\n-1 1 0 0\n}\n[Mid]\nPoints = { f 6\n-1 0 0 1 1 0\n}\n"
        "[High]\nPoints = { f 8\n0 0 1 1 3 1 4 1\n}\n");
    stderr_of([&] {
      graph = std::make_unique<MultiPropVarGraph>(*phylo, opts);
      for (int sp = 0; sp < 4; ++sp) {
        PropVarGraphLayers& g = *graph->graphs[sp];
        g.add_prop_node_to_group(0, 0);
        g.add_prop_node_to_group(0, 1);
        g.add_prop_node_to_group(1, 0);
        g.add_prop_node_to_group(2, 0);
        g.add_prop_node_to_group(3, 0);
        g.prop_group_layer = {0, 1, 2, 4};
        for (int v = 0; v < g.univ.num_vars(); ++v) g.add_var_node_to_group(0, v);
      }
    });
    m = std::make_unique<Mophy>(*graph);
  }
  // A cluster of the four species with the given gene nodes.
  static OrthoCluster cluster(const std::vector<std::vector<int>>& genes, float score = -FLT_MAX) {
    OrthoCluster c(4);
    for (int sp = 0; sp < (int)genes.size(); ++sp)
      c.genes_[sp].assign(genes[sp].begin(), genes[sp].end());
    c.conn_score_ = score;
    return c;
  }
  int index_of(int sp, int g) const {
    auto it = m->oc_index.find({sp, g});
    return it == m->oc_index.end() ? -1 : it->second;
  }
};

}  // namespace

TEST(MophyTest, ConstructionSizesEveryTableFromTheGraphs) {
  State s;
  EXPECT_EQ(s.m->phylo, s.phylo.get());
  EXPECT_EQ(s.m->node_ocs.size(), 7u);
  const int genes[4] = {4, 3, 4, 2};
  for (int sp = 0; sp < 4; ++sp) {
    EXPECT_EQ(s.m->sp_genes[sp].size, 5 + genes[sp]);
    EXPECT_EQ(s.m->sp_props[sp].size, 5);
    EXPECT_EQ(s.m->sp_prop_node[sp], std::vector<int>(5, -1));
  }
  EXPECT_TRUE(s.m->oclusts.empty());
}

TEST(MophyTest, UpdateOclustOverwritesTheClusterFoundThroughTheHighestSpecies) {
  State s;
  Mophy& m = *s.m;
  // Clusters 0..5, one gene each: (1,5) (1,6) (0,5) (2,5) (2,6) (3,5), all at node 4.
  const std::pair<int, int> genes[6] = {{1, 5}, {1, 6}, {0, 5}, {2, 5}, {2, 6}, {3, 5}};
  for (auto [sp, g] : genes) {
    std::vector<std::vector<int>> lists(4);
    lists[sp].push_back(g);
    m.update_oclust(4, State::cluster(lists));
  }
  ASSERT_EQ(m.oclusts.size(), 6u);
  EXPECT_EQ(m.node_ocs[4], (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(m.oc_node, std::vector<int>(6, 4));

  // Species 0's gene 5 is indexed under cluster 2, species 3's under 5: cluster 5 is overwritten,
  // at node 0 although its level is smaller, and cluster 2 is left as it was.
  m.update_oclust(0, State::cluster({{7, 5}, {}, {}, {5}}, 0.5f));
  ASSERT_EQ(m.oclusts.size(), 6u);
  EXPECT_EQ(m.oclusts[5].genes_[0], (std::list<int>{7, 5}));
  EXPECT_EQ(m.oclusts[5].conn_score_, 0.5f);
  EXPECT_EQ(m.oclusts[2].genes_[0], (std::list<int>{5}));
  EXPECT_EQ(m.oc_node[5], 0);
  EXPECT_EQ(m.node_ocs[0], (std::vector<int>{5}));
  EXPECT_EQ(s.index_of(0, 5), 5);
  EXPECT_EQ(s.index_of(0, 7), 5);

  // Again at node 0 without gene (0,7): listed a second time; (0,7) still names cluster 5.
  m.update_oclust(0, State::cluster({{}, {}, {}, {5}}));
  EXPECT_EQ(m.node_ocs[0], (std::vector<int>{5, 5}));
  EXPECT_TRUE(m.oclusts[5].genes_[0].empty());
  EXPECT_EQ(s.index_of(0, 7), 5);

  // update_cur_oclust indexes nothing: a later cluster of its new gene alone is a new cluster.
  m.update_cur_oclust(3, 5, State::cluster({{}, {}, {9}, {5}}));
  EXPECT_EQ(m.oclusts[5].genes_[2], (std::list<int>{9}));
  EXPECT_EQ(m.oc_node[5], 0);
  EXPECT_EQ(s.index_of(2, 9), -1);
  m.update_oclust(6, State::cluster({{}, {}, {9}}));
  ASSERT_EQ(m.oclusts.size(), 7u);
  EXPECT_EQ(m.oc_node[6], 6);
  EXPECT_EQ(s.index_of(2, 9), 6);

  // Two clusters of one step over the same stored cluster: the later one remains.
  m.update_oclust(4, State::cluster({{}, {5, 8}}));
  m.update_oclust(4, State::cluster({{}, {5}, {}, {}}, 2.0f));
  EXPECT_EQ(m.oclusts[0].genes_[1], (std::list<int>{5}));
  EXPECT_EQ(m.oclusts[0].conn_score_, 2.0f);
}

TEST(MophyTest, AttachMovesTheClusterOnlyToAGreaterLevel) {
  State s;
  Mophy& m = *s.m;
  m.add_oclust(4, State::cluster({{5}}));
  m.add_oclust(6, State::cluster({{6}}));
  m.attach_oclust(5, 0);  // same level as node 4
  EXPECT_EQ(m.oc_node[0], 4);
  m.attach_oclust(5, 1);  // lower than the root
  EXPECT_EQ(m.oc_node[1], 6);
  m.attach_oclust(6, 0);
  EXPECT_EQ(m.oc_node[0], 6);
  EXPECT_EQ(m.node_ocs[5], (std::vector<int>{0, 1}));
  EXPECT_EQ(m.node_ocs[6], (std::vector<int>{1, 0}));
}

TEST(MophyTest, PropertiesKeepTheNodeOfSmallestLevelAndResetClearsEverything) {
  State s;
  Mophy& m = *s.m;
  m.add_prop(6, 1, 2);  // the first call records whatever the level
  EXPECT_EQ(m.sp_prop_node[1][2], 6);
  m.add_prop(4, 1, 2);  // smaller level replaces
  EXPECT_EQ(m.sp_prop_node[1][2], 4);
  m.add_prop(5, 1, 2);  // equal level keeps
  EXPECT_EQ(m.sp_prop_node[1][2], 4);

  ds_bitvec props(5);
  m.update_node_spid_props(0, 2, props);  // empty: no change
  EXPECT_EQ(m.sp_prop_node[2], std::vector<int>(5, -1));
  props.set_ind(0);
  props.set_ind(3);
  m.update_node_spid_props(2, 2, props);
  EXPECT_EQ(m.sp_prop_node[2], (std::vector<int>{2, -1, -1, 2, -1}));
  EXPECT_EQ(m.sp_props[2].on_bits(), 0u);

  m.add_oclust(4, State::cluster({{5}}));
  m.sp_genes[0].set_ind(5);
  m.sp_props[3].set_ind(1);
  m.reset();
  EXPECT_TRUE(m.oclusts.empty());
  EXPECT_TRUE(m.oc_node.empty());
  EXPECT_TRUE(m.oc_index.empty());
  EXPECT_EQ(m.node_ocs, std::vector<std::vector<int>>(7));
  for (int sp = 0; sp < 4; ++sp) {
    EXPECT_EQ(m.sp_genes[sp].on_bits(), 0u);
    EXPECT_EQ(m.sp_props[sp].size, 5);
    EXPECT_EQ(m.sp_prop_node[sp], std::vector<int>(5, -1));
  }
  EXPECT_EQ(m.sp_genes[0].size, 9);
}

TEST(MophyTest, TablesListClusterGenesThenRecordedProperties) {
  State s;
  Mophy& m = *s.m;
  std::ostringstream nothing_data, nothing_key;
  m.print_tables(nothing_data, nothing_key, 3);
  EXPECT_EQ(nothing_data.str(), "");
  EXPECT_EQ(nothing_key.str(), "");

  m.add_oclust(4, State::cluster({}));                          // no genes at all
  m.add_oclust(5, State::cluster({{8, 6}, {}, {5}}, 0.25f));    // genes 3 and 1 of a, 0 of c
  m.add_prop(4, 0, 1);  // condition 1 of group 0 (slot 0): kind 0
  m.add_prop(5, 2, 2);  // the motif (slot 1): kind 2
  m.add_prop(6, 2, 3);  // the class (slot 2): kind 3
  m.add_prop(6, 3, 4);  // the phenotype (slot 4): kind 0
  const std::string members =
      "{b}\t0\t5\t1\t1\t3\t0\t0\n{b}\t0\t5\t1\t1\t1\t0\t0\n{b}\t2\t5\t1\t1\t0\t0\t0\n";
  const std::string props =
      "{b}\t0\t4\t-1\t0\t1\t0\t0\n{b}\t2\t5\t-1\t2\t0\t1\t0\n{b}\t2\t6\t-1\t3\t0\t2\t0\n"
      "{b}\t3\t6\t-1\t0\t0\t3\t0\n";
  auto with = [](std::string t, const std::string& b) {
    for (size_t p; (p = t.find("{b}")) != std::string::npos;) t.replace(p, 3, b);
    return t;
  };
  std::ostringstream data, key;
  m.print_tables(data, key, 7);
  EXPECT_EQ(data.str(), with(members + props, "7"));
  EXPECT_EQ(key.str(), "7\t0\t4\t-3.40282e+38\n7\t1\t5\t0.25\n");

  // One stream: each cluster row right after its members, the properties last; a second call
  // appends the same tables under another id.
  std::ostringstream one;
  m.print_tables(one, one, 1);
  m.print_tables(one, one, 2);
  const std::string block =
      "{b}\t0\t4\t-3.40282e+38\n" + members + "{b}\t1\t5\t0.25\n" + props;
  EXPECT_EQ(one.str(), with(block, "1") + with(block, "2"));
}

TEST(MophyDeathTest, AFailedWriteOfEitherTableIsFatal) {
  State s;
  Mophy& m = *s.m;
  m.add_oclust(4, State::cluster({{5}}));
  m.add_prop(4, 0, 1);
  std::ostringstream ok;
  std::ofstream full("/dev/full");
  EXPECT_DEATH(m.print_tables(full, ok, 0), "cannot write the multi-species bicluster tables");
  EXPECT_DEATH(m.print_tables(ok, full, 0), "cannot write the multi-species bicluster tables");
}
