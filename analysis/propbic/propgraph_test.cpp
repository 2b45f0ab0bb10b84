// The property-gene graph, its layered build, the three layers and the randomisation.
#include "analysis/propbic/propgraph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <tuple>

#include "analysis/propbic/propbic_testing.h"
#include "analysis/propbic/proplayers.h"
#include "nucbox/promoters.h"
#include "nucbox/pssmset.h"
#include "stdalg/alg/random.h"

using namespace propbic_test;

namespace {

// The expression layer's options under scope "A": PropCardinality 2 (one "up" group), state 1 for
// both gene groups; extra lines override.
std::string aco_opts(const std::string& extra = "") {
  return "[A]\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.6\nAllowCondOrientation = 0\n"
         "PropCardinality = 2\nLogit = 0\nStateOfGroupPair = { i 6\n0 0 1 0 1 1\n}\n"
         "VarMaxGroupId = 2\n" +
         extra;
}

}  // namespace

TEST(PropVarGraph, LayeredBuildNumbersGeneNodesAfterPropertiesAndMarksEmptyCellsMinusOne) {
  SmallData d(5, 2);
  options o = options_from_text(graph_opts(2));
  VarClasses two = make_classes(5, {{0, 3}, {1}});
  VarClasses three = make_classes(5, {{2}, {}, {4}});
  PropVarLayerAnnot a1(two, o, "X"), a2(three, o, "X");
  PropVarGraphLayers g(d.univ, o, "G");
  g.layers.assign(5, nullptr);
  g.layers[1] = &a1;
  g.layers[4] = &a2;
  std::string err = stderr_of([&] { g.build_layers(); });
  const int P = 5;
  ASSERT_EQ(g.max_prop_node, P);
  EXPECT_EQ(g.max_prop_group, 2);
  EXPECT_EQ(g.prop_group_layer, (std::vector<int>{1, 4}));
  for (int grp = 0; grp < 2; ++grp)
    for (int v = 0; v < 5; ++v) EXPECT_EQ(g.var_group_nodes[grp][v], P + grp * g.max_vid + v);
  // The first layer's row was widened when the second layer's three classes arrived: the cell
  // beyond its two classes has no node and must not read as node 0.
  EXPECT_EQ(g.prop_group_nodes[0][2], -1);
  EXPECT_EQ(g.prop_group_nodes[1][2], 4);
  EXPECT_LT(err.find("build layer edges 1"), err.find("build layer edges 4"));
  // Class members get one edge per gene group, probability and value 1.
  EXPECT_EQ(g.edges_num(), 2 * 5);
  EXPECT_FLOAT_EQ(g.node_degree[0], 4.0f);
  EXPECT_FLOAT_EQ(g.group_edges[0][1], 3.0f);
  EXPECT_FLOAT_EQ(g.var_prop_group_degree[P + 5 + 4][1], 1.0f);
  EXPECT_NE(g.get_edge(0, P + 5 + 3), -1);
  EXPECT_NE(err.find("pgrp 1 vgrp 1 E 2"), std::string::npos);
}

TEST(PropVarGraph, AllocationKeepsCellsAndTracksDegreesOfParallelEdges) {
  SmallData d(4, 1);
  options o;
  PropVarGraphBase g(d.univ, o, "Default");
  EXPECT_EQ(g.var_group_nodes.row_size(), 1);
  EXPECT_EQ(g.var_group_nodes[0][3], -1);
  std::string err = stderr_of([&] {
    g.allocate_max_var_group(3);
    g.add_prop_node_to_group(0, 1);
    g.add_prop_node_to_group(0, 4);
  });
  EXPECT_NE(err.find("will resize both cols to 5 row 1"), std::string::npos);
  EXPECT_EQ(g.prop_group_nodes[0][1], 0);
  EXPECT_EQ(g.prop_group_nodes[0][0], -1);
  EXPECT_EQ(g.prop_group_nodes[0][4], 1);
  err = stderr_of([&] { g.add_prop_node_to_group(1, 2); });
  EXPECT_NE(err.find("will resize only rows 5 row 2"), std::string::npos);
  EXPECT_EQ(g.prop_group_nodes[1][0], -1);
  const int v = g.add_var_node_to_group(2, 3);
  g.add_edge(0, v, 0.25f, 7.0f);
  g.add_edge(0, v, 0.5f, 8.0f);
  EXPECT_EQ(g.edges_num(), 2);
  EXPECT_FLOAT_EQ(g.node_degree[v], 0.75f);
  EXPECT_FLOAT_EQ(g.max_var_degree, 0.75f);
  EXPECT_FLOAT_EQ(g.max_var_group_degree[2], 0.75f);
  EXPECT_FLOAT_EQ(g.group_edges[0][2], 0.75f);
  EXPECT_FLOAT_EQ(g.edge_value[1], 8.0f);
  EXPECT_DEATH(g.add_edge(v, 0, 1.0f, 1.0f), "Bad property edge");
  EXPECT_DEATH(g.add_var_node_to_group(0, 4), "Bad gene node");
  // A node id equal to the node count names no node.
  EXPECT_DEATH(g.add_edge(g.num_nodes, v, 1.0f, 1.0f), "Bad property edge from node 4 to node 3");
  // Allocating the gene groups already there is no shrink; one fewer is.
  stderr_of([&] { g.allocate_max_var_group(3); });
  EXPECT_DEATH(g.allocate_max_var_group(2), "Cannot shrink the gene groups from 3 to 2");
}

TEST(PropVarLayerACO, StateTableFromTriplesAndItsFatalInputs) {
  SmallData d(2, 2);
  options o = options_from_text(aco_opts(
      "[B]\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.6\nAllowCondOrientation = 0\n"
      "PropCardinality = 3\nLogit = 0\nStateOfGroupPair = { i 6\n1 0 2 0 1 1\n}\n"
      "VarMaxGroupId = 2\n"));
  std::unique_ptr<PropVarLayerACO> l;
  std::string err = stderr_of([&] { l = std::make_unique<PropVarLayerACO>(d.data, o, "B"); });
  EXPECT_LT(err.find("state of rel 1 0 is 2"), err.find("state of rel 0 1 is 1"));
  EXPECT_NE(err.find("aft construct, st of 0 0 is 0"), std::string::npos);
  ASSERT_EQ(l->group_pair_state.row_size(), 6);
  EXPECT_EQ(l->group_pair_state[1][0], 2);
  EXPECT_EQ(l->group_pair_state[0][1], 1);
  EXPECT_EQ(l->group_pair_state[0][0], 0);

  const std::vector<std::pair<std::string, std::string>> bad = {
      {"PropCardinality = 0\n", "PropCardinality must be at least 1"},
      {"VarMaxGroupId = 0\n", "VarMaxGroupId must be at least 1"},
      {"StateOfGroupPair = { i 4\n0 0 1 1\n}\n", "not a multiple of three"},
      {"StateOfGroupPair = { i 3\n4 0 1\n}\n", "lies outside the 4 x 2 table"},
      {"StateOfGroupPair = { i 3\n0 2 1\n}\n", "lies outside"},
  };
  for (const auto& [line, msg] : bad) {
    options b = options_from_text(aco_opts(line));
    EXPECT_DEATH(PropVarLayerACO(d.data, b, "A"), msg) << line;
  }
  // More gene groups than the table has columns.
  options three = options_from_text(aco_opts() + graph_opts(3));
  PropVarLayerACO small(d.data, three, "A");
  PropVarGraphLayers g(d.univ, three, "G");
  g.layers = {&small};
  EXPECT_DEATH(g.build_layers(), "3 gene groups but VarMaxGroupId is 2");
}

TEST(PropVarLayerACO, EdgeRuleAtItsBoundaries) {
  // Stub states: 0 zero, 1 up, 2 down. EdgeNonZeroP 0.75 -> a zero probability above 0.25 is
  // zero; EdgePThresh 0.5 -> the state probability must exceed 0.5.
  SmallData d(1, 5);
  d.space.probs[1.0f] = {0.25f, 0.6f, 0.0f};  // zero prob equal to the limit: counts, edge 0.6
  d.space.probs[2.0f] = {0.26f, 0.74f, 0.0f}; // zero prob above the limit: no edge
  d.space.probs[3.0f] = {0.0f, 0.5f, 0.5f};   // state prob equal to the threshold: no edge
  d.space.probs[4.0f] = {0.0f, 0.9f, 0.1f};   // edge 0.9, value 4
  for (int c = 0; c < 4; ++c) d.set(0, c, static_cast<float>(c + 1));
  d.set(0, 4, kMissingVal);  // the stub gives the missing mark state "down": must be skipped
  options o = options_from_text(
      aco_opts("EdgeNonZeroP = 0.75\nPropCardinality = 3\nStateOfGroupPair = { i 6\n0 0 1 1 0 2\n}\n") + graph_opts(1));
  PropVarLayerACO l(d.data, o, "A");
  PropVarGraphLayers g(d.univ, o, "G");
  g.layers = {&l};
  stderr_of([&] { g.build_layers(); });
  // Two groups of five condition nodes, then the gene node.
  ASSERT_EQ(g.max_prop_node, 10);
  std::set<std::tuple<int, float, float>> got;
  for (int e = 0; e < g.num_edges; ++e)
    got.insert({g.edge_source(e), g.edge_prob[e], g.edge_value[e]});
  const std::set<std::tuple<int, float, float>> want = {{0, 0.6f, 1.0f}, {3, 0.9f, 4.0f}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(l.get_property_count(), 5);
}

TEST(PropVarLayerAnnot, MembersBeyondTheUniverseAreSkipped) {
  SmallData d(3, 1);
  options o = options_from_text(graph_opts(1));
  VarClasses c = make_classes(6, {{0, 5}, {}});
  PropVarLayerAnnot a(c, o, "X");
  PropVarGraphLayers g(d.univ, o, "G");
  g.layers = {&a};
  std::string err = stderr_of([&] { g.build_layers(); });
  EXPECT_NE(err.find("Will add layer annot on group 0"), std::string::npos);
  EXPECT_EQ(g.edges_num(), 1);
  EXPECT_EQ(a.get_property_count(), 2);
}

TEST(PropVarLayerPSSM, EdgesMatchAWindowScanWithInclusiveThreshold) {
  // One PSSM "ACG" (near-certain columns), promoters of four genes; a fifth gene has none.
  SmallData d(5, 1);
  std::istringstream key("0 m 0 1000 0\n");
  std::istringstream dat("0 0 97 1 1 1\n0 1 1 97 1 1\n0 2 1 1 97 1\n");
  PssmSet set;
  stderr_of([&] { set.read(key, dat, 0, 0, 0.0f, false); });
  DnaSeqGenomePromoters<DnaSequence> proms;
  proms.m_promoters.resize(4);
  const std::vector<std::string> seqs = {"TTACGTT", "TTAGGTT", "AC", "TTTTTTT"};
  for (int v = 0; v < 4; ++v) proms.m_promoters[v].get_sequence() = seqs[v];
  const DnaPSSM& m = set.get_pssm(0);
  // The expected probabilities from a window scan here: best window sum of column logs.
  std::vector<float> p(4, 0.0f);
  for (int v = 0; v < 4; ++v) {
    const std::string& s = seqs[v];
    float best = -3.4028235e38f;
    for (int i = 0; i + 3 <= static_cast<int>(s.size()); ++i) {
      float ll = 0.0f;
      for (int j = 0; j < 3; ++j) ll += std::log(s[i + j] == "ACG"[j] ? 0.97f : 0.01f);
      best = std::max(best, ll);
    }
    p[v] = std::exp(best - m.get_max_ll());
  }
  EXPECT_NEAR(p[0], 1.0f, 1e-5);
  EXPECT_EQ(p[2], 0.0f);
  // A threshold of exactly 1 keeps the window that reaches the best possible score.
  for (float thresh : {0.0f, 0.5f, 1.0f, -1.0f}) {
    std::ostringstream text;
    text << graph_opts(1) << "[M]\nEdgePThresh = " << thresh << "\n";
    options o = options_from_text(text.str());
    PropVarLayerPSSM l(set, proms, o, "M");
    PropVarGraphLayers g(d.univ, o, "G");
    g.layers = {nullptr, &l};
    stderr_of([&] { g.build_layers(); });
    std::map<int, float> got;
    for (int e = 0; e < g.num_edges; ++e) got[g.node_vid[g.edge_dest(e)]] = g.edge_prob[e];
    std::map<int, float> want;
    if (thresh >= 0.0f)
      for (int v = 0; v < 4; ++v)
        if (p[v] >= thresh - 1e-6f) want[v] = p[v];
    ASSERT_EQ(got.size(), want.size()) << thresh;
    for (const auto& [v, q] : want) EXPECT_NEAR(got[v], q, 1e-5 * std::max(q, 1e-30f)) << v;
    EXPECT_EQ(g.prop_group_layer, (std::vector<int>{1}));
  }
}

namespace {

// A graph of P property nodes in one group and V gene nodes, with random edges whose
// probabilities fall in {0.2, 0.7}.
struct RandomPropGraph {
  SmallData d;
  options o;
  PropVarGraphBase g{d.univ, o, "Default"};
  RandomPropGraph(int P, int V, double density, unsigned seed) : d(V, 1) {
    for (int p = 0; p < P; ++p) g.add_prop_node_to_group(0, p);
    for (int v = 0; v < V; ++v) g.add_var_node_to_group(0, v);
    std::mt19937 rng(seed);
    std::bernoulli_distribution edge(density), high(0.5);
    for (int p = 0; p < P; ++p)
      for (int v = P; v < P + V; ++v)
        if (edge(rng)) g.add_edge(p, v, high(rng) ? 0.7f : 0.2f, static_cast<float>(p));
  }
};

}  // namespace

TEST(PropVarGraphRandomize, KeepsDegreesIdsAndProbabilitiesWithoutDuplicates) {
  RandomPropGraph r(12, 40, 0.3, 7);
  PropVarGraphBase& g = r.g;
  const int N = g.nodes_id_space_size(), E = g.edges_id_space_size();
  std::vector<int> out(N), in(N);
  for (int n = 0; n < N; ++n) {
    out[n] = g.node_out_edges_num(n);
    in[n] = g.node_in_edges_num(n);
  }
  const std::vector<float> deg = g.node_degree;
  std::vector<int> src(E), dst(E);
  for (int e = 0; e < E; ++e) {
    src[e] = g.edge_source(e);
    dst[e] = g.edge_dest(e);
  }
  Random::reset(11);
  std::string err = stderr_of([&] { g.randomize(2, {0.0f, 0.5f, 1.0f}); });
  EXPECT_NE(err.find("count = 100"), std::string::npos);
  int moved = 0;
  std::set<std::pair<int, int>> pairs;
  for (int e = 0; e < E; ++e) {
    ASSERT_TRUE(g.edge_use(e));
    EXPECT_TRUE(pairs.insert({g.edge_source(e), g.edge_dest(e)}).second) << "duplicate " << e;
    if (g.edge_dest(e) != dst[e]) ++moved;
    // Rotations stay within a probability range, so an edge's probability fits its new pair
    // only through its id: the probability moved with the id.
    EXPECT_EQ(g.edge_prob[e] > 0.5f, g.edge_prob[e] == 0.7f);
  }
  EXPECT_GT(moved, E / 2);
  for (int n = 0; n < N; ++n) {
    EXPECT_EQ(g.node_out_edges_num(n), out[n]);
    EXPECT_EQ(g.node_in_edges_num(n), in[n]);
  }
  EXPECT_EQ(g.node_degree, deg);
  // Each range exchanged only its own edges: the out-degree per probability of every property
  // node is kept too.
  for (int p = 0; p < 12; ++p) {
    int high_now = 0, high_before = 0;
    for (int e = 0; e < E; ++e) {
      if (g.edge_source(e) == p && g.edge_prob[e] == 0.7f) ++high_now;
      if (src[e] == p && g.edge_prob[e] == 0.7f) ++high_before;
    }
    EXPECT_EQ(high_now, high_before);
  }
}

TEST(PropVarGraphRandomize, SmallOrBlockedRangesGiveUpInsteadOfHanging) {
  SmallData d(2, 1);
  options o;
  PropVarGraphBase g(d.univ, o, "Default");
  for (int p = 0; p < 2; ++p) g.add_prop_node_to_group(0, p);
  for (int v = 0; v < 2; ++v) g.add_var_node_to_group(0, v);
  // A complete 2 x 2 graph: every rotation would duplicate an edge.
  for (int p = 0; p < 2; ++p)
    for (int v = 2; v < 4; ++v) g.add_edge(p, v, p == 0 ? 0.1f : 0.9f, 0.0f);
  Random::reset(3);
  std::string err = stderr_of([&] { g.randomize(1, {0.0f, 0.5f, 1.0f}); });
  EXPECT_NE(err.find("fewer than three edges"), std::string::npos);
  err = stderr_of([&] { g.randomize(1, {0.0f, 1.0f}); });
  EXPECT_NE(err.find("giving up range 0"), std::string::npos);
  EXPECT_NE(err.find("changed 0 times"), std::string::npos);
  err = stderr_of([&] { g.randomize(0, {0.0f}); });
  EXPECT_EQ(err, "will randomize graph\nchanged 0 times\n");
  EXPECT_EQ(g.get_edge(0, 2), 0);
}
