// Degree bins and the two weight schemes.
#include "analysis/expbic/wgtscheme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "analysis/expbic/classes.h"
#include "analysis/expbic/expbic_testing.h"
#include "analysis/expbic/expgraph.h"
#include "model/arraysets.h"

namespace {

using expbic_test::SmallData;
using expbic_test::stderr_of;

// Three genes, two conditions. Condition nodes 0 (c0) and 1 (c1) in group 0, node 2 (c0) in group
// 1; gene nodes 3, 4, 5 (genes 0-2, group 0) and 6 (gene 0, group 1). Edges 0->3, 1->3, 0->4,
// 1->5 of value 1 and 0->6 of value 0.5; condition group 1 has no edge. Gene 2 is carried only by
// array 0, which condition 1 was not measured on, so it forms array class 1.
struct BinGraph {
  SmallData d{3, 2};
  options o;
  ExpVarGraphBase g{d.univ, d.data, o, "Default"};
  ArraysGeneSets sets{d.univ};
  std::unique_ptr<ArrayVarEC> ec;
  BinGraph() {
    g.add_exp_node_to_group(0, 0);
    g.add_exp_node_to_group(0, 1);
    g.add_exp_node_to_group(1, 0);
    for (int v = 0; v < 3; ++v) g.add_var_node_to_group(0, v);
    g.add_var_node_to_group(1, 0);
    g.group_pair_state[0][0] = 1;
    g.group_pair_state[0][1] = 2;
    g.group_pair_state[1][0] = 2;
    g.group_pair_state[1][1] = 1;
    g.add_edge(0, 3, 1, 1.0f);
    g.add_edge(1, 3, 1, 1.0f);
    g.add_edge(0, 4, 1, 1.0f);
    g.add_edge(1, 5, 1, 1.0f);
    g.add_edge(0, 6, 2, 0.5f);
    sets.array_genes = {{true, true, true}, {true, true, false}};
    d.data.m_arrays = &sets;
    d.data.m_exp_array = {0, 1};
    ec = std::make_unique<ArrayVarEC>(d.data);
  }
};

const char* kSchemeOpts =
    "[W]\nBinningScope = B\nMinimumPU = 0.01\nLogit = 0\nLimitNegPosRatio = 0\n"
    "MinNegWeightRatio = 1\nUseSeriesFactor = 0\nUseExpWeight = 0\nMaxPatchPU = 0.9\n"
    "NonClassPFactor = 0.5\n[B]\nMaxGroupBins = 2\nMinGroupInterval = 0\n";

TEST(VarNodesBinsTest, KeysOrderTheBinsAndZeroWidthGroupsDoNotSplit) {
  BinGraph b;
  options o = options_from_text(kSchemeOpts);
  std::unique_ptr<VarNodesBinsGroupIndeg> bins;
  const std::string err =
      stderr_of([&] { bins = std::make_unique<VarNodesBinsGroupIndeg>(b.g, *b.ec, o, "B"); });
  // Widths: group 0 has largest in-degree 2 over 2 classes, 1; group 1 has none, width 0.
  // Keys (class g0, class g1, gene group, array class): node 3 (2,0,0,0), node 4 (1,0,0,0),
  // node 5 (1,0,0,1), node 6 (0,0,1,0).
  EXPECT_EQ(bins->m_bins_num, 4);
  EXPECT_EQ(bins->m_var_node_bin, (std::vector<int>{0, 0, 0, 3, 1, 2, 0}));
  EXPECT_EQ(bins->m_bin_var_group, (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(bins->m_bin_array_class, (std::vector<int>{0, 0, 1, 0}));
  EXPECT_EQ(bins->m_bin_size, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(bins->m_bin_mean_indeg.data, (std::vector<float>{0.5f, 0, 1, 0, 1, 0, 2, 0}));
  EXPECT_EQ(bins->m_bin_pair_state.data, (std::vector<int>{2, 2, 1, 1, 1, 2, 1, 1, 2, 1, 1, 2}));
  EXPECT_EQ(bins->get_bin_var_group(0), 1);
  EXPECT_EQ(err.rfind("VNBinGIndeg max bin = 4\nbin 0 size 1\ngroup 0 indeg 0.5\ngroup 1 indeg 0\n"
                      "bin 1 size 1\n",
                      0),
            0u)
      << err;
}

TEST(VarNodesBinsTest, MinimumIntervalWidensTheClasses) {
  BinGraph b;
  options o = options_from_text("[B]\nMaxGroupBins = 4\nMinGroupInterval = 3\n");
  VarNodesBinsGroupIndeg* bins = nullptr;
  stderr_of([&] { bins = new VarNodesBinsGroupIndeg(b.g, *b.ec, o, "B"); });
  // Every in-degree is below 3: one class per group, bins split by gene group and array class.
  EXPECT_EQ(bins->m_bins_num, 3);
  EXPECT_EQ(bins->m_var_node_bin, (std::vector<int>{0, 0, 0, 0, 0, 1, 2}));
  delete bins;
}

TEST(VarNodesBinsDeathTest, MaxGroupBinsBelowOneIsFatal) {
  BinGraph b;
  options o = options_from_text("[B]\nMaxGroupBins = 0\nMinGroupInterval = 1\n");
  EXPECT_DEATH(VarNodesBinsGroupIndeg(b.g, *b.ec, o, "B"), "MaxGroupBins 0 is below 1");
}

TEST(WgtSchemeGroupIndegTest, ApproximatePMatchesTheHypergeometricTail) {
  BinGraph b;
  options o = options_from_text(kSchemeOpts);
  std::unique_ptr<WgtSchemeGroupIndeg> w;
  stderr_of([&] { w = std::make_unique<WgtSchemeGroupIndeg>(b.g, *b.ec, o, "W", 0.5f, false); });
  // 1 - P(X = 0) for X hypergeometric (E edges, bin_d marked, d drawn), from SciPy.
  const struct {
    int d, bin_d, E;
    double p;
  } cases[] = {
      {1, 3, 10, 0.30000000000000004}, {2, 3, 10, 0.5333333333333333},
      {5, 7, 100, 0.30969590976034267}, {40, 12, 3000, 0.14902651503138675},
      {300, 25, 20000, 0.3148171621660605}, {3, 8, 10, 1.0}, {2, 1, 2, 1.0},
      {11, 1, 10, 1.0}, {0, 3, 10, 0.0}, {4, 0, 10, 0.0}, {6, 5, 10, 1.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(w->approximate_p(c.d, c.bin_d, c.E), c.p, 1e-13) << c.d << " " << c.bin_d;
  // Memoised prefixes give what a fresh computation gives.
  WgtSchemeGroupIndeg* fresh = nullptr;
  stderr_of([&] { fresh = new WgtSchemeGroupIndeg(b.g, *b.ec, o, "W", 0.5f, false); });
  EXPECT_EQ(w->approximate_p(39, 12, 3000), fresh->approximate_p(39, 12, 3000));
  delete fresh;
}

TEST(WgtSchemeGroupIndegTest, PWeightTable) {
  BinGraph b;
  b.d.data.m_exp_param = {3.0f, 1.0f};
  b.d.data.m_exp_series = {0, 0};
  b.d.data.m_series.resize(1);
  b.d.data.m_series[0].exp_ids = {0, 1};
  options o = options_from_text(kSchemeOpts);
  std::unique_ptr<WgtSchemeGroupIndeg> w;
  stderr_of([&] { w = std::make_unique<WgtSchemeGroupIndeg>(b.g, *b.ec, o, "W", 0.5f, false); });
  const float ln2 = logf(2.0f), lnr = logf(0.5f) - logf(0.75f);
  const struct {
    bool limit, series, exp_weight;
    float p, wgt, no_wgt;
  } cases[] = {
      {false, false, false, 0.25f, ln2, lnr},
      {true, false, false, 0.25f, ln2, -ln2},
      {false, false, false, 0.95f, logf(0.5f) - logf(0.9f), logf(0.5f) - logf(0.1f)},
      {false, true, false, 0.25f, ln2 / 2, lnr / 2},
      {false, false, true, 0.25f, 3 * ln2, 3 * lnr},
  };
  for (const auto& c : cases) {
    w->m_max_patch_pu = 0.9f;
    w->m_limit_neg_pos_ratio = c.limit;
    w->m_min_neg_weight_ratio = 1.0f;
    w->m_use_series_factor = c.series;
    w->m_use_exp_weight = c.exp_weight;
    EXPECT_NEAR(w->get_p_weight(c.p, true, 0), c.wgt, 1e-6);
    EXPECT_NEAR(w->get_p_weight(c.p, false, 0), c.no_wgt, 1e-6);
  }
  EXPECT_NEAR(ln2, 0.693147, 1e-6);
  EXPECT_NEAR(lnr, -0.405465, 1e-6);
}

TEST(WgtSchemeGroupIndegTest, TablesFollowTheDegreesAndTheArrays) {
  BinGraph b;
  options o = options_from_text(kSchemeOpts);
  std::unique_ptr<WgtSchemeGroupIndeg> w;
  std::string err =
      stderr_of([&] { w = std::make_unique<WgtSchemeGroupIndeg>(b.g, *b.ec, o, "W", 0.5f, true); });
  EXPECT_NE(err.find("v size 4\n"), std::string::npos);
  auto weights = [&](float p) {
    return std::make_pair(logf(0.5f) - logf(p), logf(0.5f) - logf(1.0f - p));
  };
  // Bin 3 (node 3, gene group 0, mean in-degree 2) with condition node 0: d = 2, bin_d = 2,
  // E = 4, p = 1 - (2/4)(1/3).
  const float p03 = static_cast<float>(1.0 - (2.0 / 4.0) * (1.0 / 3.0));
  EXPECT_FLOAT_EQ(w->get_edge_exp_weight(0, 3), weights(p03).first);
  EXPECT_FLOAT_EQ(w->get_non_edge_exp_weight(0, 3), weights(p03).second);
  EXPECT_FLOAT_EQ(w->get_edge_exp_cnc(0, 3), weights(p03).first - weights(p03).second);
  // Condition node 2 has no edge toward gene group 0 (d = 0): the minimum probability.
  EXPECT_FLOAT_EQ(w->get_edge_exp_weight(2, 3), weights(0.01f).first);
  // Bin 2 holds gene 2 of array class 1, not measured under condition 1 (node 1): all 0, and so
  // is its edge 1->5 (edge id 3).
  EXPECT_EQ(w->get_edge_exp_weight(1, 2), 0.0f);
  EXPECT_EQ(w->get_non_edge_exp_weight(1, 2), 0.0f);
  EXPECT_EQ(w->get_edge_weight(3), 0.0f);
  EXPECT_EQ(w->get_edge_cnc(3), 0.0f);
  // Edge 0->6 (id 4) of value 0.5: the mean of its pair's weights and half the difference.
  const float e = w->get_edge_exp_weight(0, 0), n = w->get_non_edge_exp_weight(0, 0);
  EXPECT_FLOAT_EQ(w->get_edge_weight(4), 0.5f * e + 0.5f * n);
  EXPECT_FLOAT_EQ(w->get_edge_cnc(4), 0.5f * (e - n));
  // Edge 0->3 of value 1: the full edge weight.
  EXPECT_FLOAT_EQ(w->get_edge_weight(0), w->get_edge_exp_weight(0, 3));
  EXPECT_EQ(w->get_var_node_bin(6), 0);
  EXPECT_EQ(w->get_var_node_weight(6), 0.0f);
  EXPECT_EQ(&w->get_var_nodes_bins(), &w->m_bins);
}

TEST(WgtSchemeGroupIndegDeathTest, InfiniteWeightsAreFatal) {
  BinGraph b;
  options zero = options_from_text(std::string(kSchemeOpts) + "[W]\nMinimumPU = 0\n");
  EXPECT_DEATH(WgtSchemeGroupIndeg(b.g, *b.ec, zero, "W", 0.5f, true),
               "WgtSchemeGroupIndeg\\(124\\): Bad wgt inf");
  options one = options_from_text(std::string(kSchemeOpts) + "[W]\nMinimumPU = 1\nMaxPatchPU = 1\n");
  EXPECT_DEATH(WgtSchemeGroupIndeg(b.g, *b.ec, one, "W", 0.5f, true),
               "WgtSchemeGroupIndeg\\(126\\): Bad no wgt inf");
}

// A random graph of three conditions in two groups and eight genes in two groups, edge values in
// (0, 1]; condition 0 in class 0, 1 in class 1, 2 in none.
struct RandomWgtGraph {
  SmallData d{8, 3};
  options o;
  ExpVarGraphBase g{d.univ, d.data, o, "Default"};
  std::unique_ptr<ArrayVarEC> ec;
  std::unique_ptr<ExpClasses> classes;
  explicit RandomWgtGraph(unsigned seed) {
    for (int grp = 0; grp < 2; ++grp)
      for (int c = 0; c < 3; ++c) g.add_exp_node_to_group(grp, c);
    for (int grp = 0; grp < 2; ++grp)
      for (int v = 0; v < 8; ++v) g.add_var_node_to_group(grp, v);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> val(0.05f, 1.0f);
    std::bernoulli_distribution edge(0.4);
    for (int n = 0; n < g.max_exp_node; ++n)
      for (int m = g.max_exp_node; m < g.next_node_id; ++m)
        if (edge(rng)) g.add_edge(n, m, 1, val(rng));
    stderr_of([&] {
      ec = std::make_unique<ArrayVarEC>(d.data);
      std::istringstream k("0 a\n1 b\n"), a("0 0 0\n0 1 1\n");
      classes = std::make_unique<ExpClasses>(k, a, 3, "c.key", "c.assoc");
    });
  }
};

TEST(WgtSchemeGroupIndegHSTest, NodeWeightIsThePairWeightSumOverOutsideConditions) {
  for (unsigned seed : {2u, 5u, 9u}) {
    RandomWgtGraph r(seed);
    options o = options_from_text(kSchemeOpts);
    std::unique_ptr<WgtSchemeGroupIndegHS> w;
    stderr_of([&] {
      w = std::make_unique<WgtSchemeGroupIndegHS>(r.g, *r.ec, *r.classes, 0, o, "W", 0.5f);
    });
    for (int v = r.g.max_exp_node; v < r.g.next_node_id; ++v) {
      const int bin = w->get_var_node_bin(v);
      double sum = 0;
      for (int n = 0; n < r.g.max_exp_node; ++n) {
        if (r.g.node_exp_id[n] != 1) continue;  // class 1 is the one outside class
        const int e = r.g.get_edge(n, v);
        sum += e >= 0 ? w->get_edge_weight(e) : w->get_non_edge_exp_weight(n, bin);
      }
      EXPECT_NEAR(w->get_var_node_weight(v), sum, 1e-5) << seed << " " << v;
    }
    // Outside conditions: edge weight ln F for an uncapped p; inside ones use the model P.
    for (int b = 0; b < w->m_bins.m_bins_num; ++b) {
      EXPECT_NEAR(w->get_edge_exp_weight(1, b), logf(0.5f), 1e-6);
      EXPECT_NEAR(w->get_edge_exp_weight(4, b), logf(0.5f), 1e-6);
    }
  }
}

TEST(WgtSchemeGroupIndegHSTest, OutsideModelProbabilityAndNoConditionWeight) {
  RandomWgtGraph r(2);
  r.d.data.m_exp_param = {4.0f, 4.0f, 4.0f};
  options o = options_from_text(std::string(kSchemeOpts) + "[W]\nUseExpWeight = 1\n");
  std::unique_ptr<WgtSchemeGroupIndegHS> w;
  stderr_of([&] {
    w = std::make_unique<WgtSchemeGroupIndegHS>(r.g, *r.ec, *r.classes, 0, o, "W", 0.5f);
  });
  const struct {
    int condition;
    float p, wgt, no_wgt;
  } cases[] = {
      {0, 0.25f, logf(2.0f), logf(0.5f) - logf(0.75f)},             // focus class
      {2, 0.25f, logf(2.0f), logf(0.5f) - logf(0.75f)},             // unclassified
      {1, 0.25f, logf(0.5f), logf(1.0f - 0.125f) - logf(0.75f)},    // outside: P = p F
      {1, 0.95f, logf(0.475f) - logf(0.9f), logf(0.525f) - logf(0.1f)},  // P before the cap
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(w->get_p_weight(c.p, true, c.condition), c.wgt, 1e-6) << c.condition;
    EXPECT_NEAR(w->get_p_weight(c.p, false, c.condition), c.no_wgt, 1e-6) << c.condition;
  }
}

TEST(WgtSchemeGroupIndegHSDeathTest, ClassTableMustCoverTheConditions) {
  RandomWgtGraph r(2);
  std::istringstream k("0 a\n"), a("");
  std::unique_ptr<ExpClasses> short_table;
  stderr_of([&] { short_table = std::make_unique<ExpClasses>(k, a, 2, "c.key", "c.assoc"); });
  options o = options_from_text(kSchemeOpts);
  EXPECT_DEATH(WgtSchemeGroupIndegHS(r.g, *r.ec, *short_table, 0, o, "W", 0.5f),
               "Class table covers 2 conditions, condition node 2 stands for condition 2");
}

}  // namespace
