// Greedy bicluster set cover: gains against a brute-force recount of the pairs, the stop rule at a
// gain of 1.0, the step limit, implied properties counted twice, the active list and the fatal
// paths.
#include "analysis/bicscore/setcover.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>

#include "analysis/expbic/expbic_testing.h"
#include "analysis/propbic/pbicset.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "base/options_testing.h"

namespace {

using expbic_test::stderr_of;

// Property weights come from two [bin][node] tables; the other queries return zero or an empty
// set.
class CoverScheme : public PropWgtSchemeBase {
 public:
  float get_edge_weight(int) const override { return 0.0f; }
  float get_edge_cnc(int) const override { return 0.0f; }
  float get_edge_prop_weight(int n, int b) const override { return next(edge[b][n]); }
  float get_non_edge_prop_weight(int n, int b) const override { return next(non_edge[b][n]); }
  float get_edge_prop_cnc(int, int) const override { return 0.0f; }
  const ds_bitvec& get_pos_genes(int) const override { return none; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int v) const override { return bins.m_var_node_bin[v]; }

  // With a non-empty script, every weight query returns the script's next value instead.
  float next(float w) const {
    // Each query takes the next script value and wraps around, e.g. script {5, 5, -5, 5} answers
    // the fifth query with 5 again; calls is mutable because the queries are const.
    if (script.empty()) return w;
    return script[calls++ % script.size()];
  }
  VarNodesBinsBase bins;
  Matrix<float> edge, non_edge;  // [bin][property node]
  ds_bitvec none;
  std::vector<float> script;
  mutable size_t calls = 0;
};

// Property groups 0 .. groups-1 with numbers 0 .. nums-1 (node = group * nums + number), then
// one gene node per gene.
struct CoverWorld {
  expbic_test::SmallData d;
  options o;
  PropVarGraphBase g{d.univ, o, "Default"};
  CoverScheme s;
  PBicSet set{g, s};
  int P;
  // All genes start in bin 0 with edge weight 1 and non-edge weight 0, and there are no edges, so
  // a pair earns weight only where a test sets it.
  CoverWorld(int groups, int nums, int genes) : d(genes, 1), P(groups * nums) {
    for (int grp = 0; grp < groups; ++grp)
      for (int k = 0; k < nums; ++k) g.add_prop_node_to_group(grp, k);
    for (int v = 0; v < genes; ++v) g.add_var_node_to_group(0, v);
    s.bins.m_bins_num = 2;
    s.bins.m_var_node_bin.assign(g.num_nodes, 0);
    s.edge = Matrix<float>(2, P, 1.0f);
    s.non_edge = Matrix<float>(2, P, 0.0f);
  }
  int gene(int v) const { return P + v; }
  // Sizes both node sets to the graph's node count and maps gene v to node P + v; returns the new
  // bicluster's index.
  int add(const std::vector<int>& props, const std::vector<int>& genes) {
    PropVarBiclust& b = set.add_bic();
    b.m_prop_nodes.set_size(g.num_nodes);
    b.m_var_nodes.set_size(g.num_nodes);
    for (int p : props) b.m_prop_nodes.set_ind(p);
    for (int v : genes) b.m_var_nodes.set_ind(gene(v));
    return static_cast<int>(set.bics.size()) - 1;
  }
  ds_bitvec focus(const std::vector<int>& props) const {
    ds_bitvec f(g.num_nodes);
    for (int p : props) f.set_ind(p);
    return f;
  }
};

// Gains recomputed from scratch: counts from the active biclusters with their implied properties.
struct Recount {
  std::map<std::pair<int, int>, int> count;  // (focus node, gene node)
  std::vector<double> gain;
};

// Mirrors the greedy rules without the incremental tables: with node = group * nums + number, two
// groups down is p - 2 * nums.
Recount recount(const CoverWorld& w, const BicSetCoverGreedy& c, const ds_bitvec& focus,
                int nums) {
  Recount r;
  auto weight = [&](int p, int v) {
    int bin = w.s.get_var_node_bin(v);
    return w.g.get_edge(p, v) != -1 ? w.s.edge[bin][p] : w.s.non_edge[bin][p];
  };
  const int n = static_cast<int>(w.set.bics.size());
  for (int b = 0; b < n; ++b) {
    if (!c.active_bics[b]) continue;
    const PropVarBiclust& bic = w.set.bics[b];
    for (ds_bitvec_iter p(bic.m_prop_nodes); p >= 0; ++p) {
      if (!focus.get_ind(p)) continue;
      std::vector<int> covered{p};
      // Each own focus property also covers the focused nodes 2, 4, ... groups below that the
      // bicluster does not own.
      for (int q = p - 2 * nums; q >= 0; q -= 2 * nums)
        if (focus.get_ind(q) && !bic.m_prop_nodes.get_ind(q)) covered.push_back(q);
      for (int q : covered)
        for (ds_bitvec_iter v(bic.m_var_nodes); v >= 0; ++v) ++r.count[{q, v}];
    }
  }
  // Gains use own focus pairs only: an inactive bicluster earns its uncovered pairs minus its
  // prior cost, an active one loses its sole-covered pairs and gets its prior cost back.
  for (int b = 0; b < n; ++b) {
    const PropVarBiclust& bic = w.set.bics[b];
    double sum = 0.0;
    for (ds_bitvec_iter p(bic.m_prop_nodes); p >= 0; ++p) {
      if (!focus.get_ind(p)) continue;
      for (ds_bitvec_iter v(bic.m_var_nodes); v >= 0; ++v) {
        int k = r.count.count({p, v}) ? r.count[{p, v}] : 0;
        if (!c.active_bics[b] && k == 0) sum += weight(p, v);
        if (c.active_bics[b] && k == 1) sum -= weight(p, v);
      }
    }
    r.gain.push_back(c.active_bics[b] ? c.prior_costs[b] + sum : sum - c.prior_costs[b]);
  }
  return r;
}

TEST(BicSetCoverGreedy, GainsMatchBruteForceRecountThroughoutTheSearch) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    const int groups = 5, nums = 3, genes = 12;
    CoverWorld w(groups, nums, genes);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int p = 0; p < w.P; ++p)
      for (int v = 0; v < genes; ++v)
        if (unit(rng) < 0.4f) w.g.add_edge(p, w.gene(v), 1.0f, 1.0f);
    // Random bins, edges and weights; non-edge weights lie in -0.7 .. 0.3, so many pairs weigh
    // against a bicluster.
    for (int v = 0; v < genes; ++v) w.s.bins.m_var_node_bin[w.gene(v)] = rng() % 2;
    for (int b = 0; b < 2; ++b)
      for (int p = 0; p < w.P; ++p) {
        w.s.edge[b][p] = 0.5f + 2.0f * unit(rng);
        w.s.non_edge[b][p] = unit(rng) - 0.7f;
      }
    std::vector<bool> prior;
    for (int b = 0; b < 12; ++b) {
      std::vector<int> props, gs;
      for (int p = 0; p < w.P; ++p)
        if (unit(rng) < 0.25f) props.push_back(p);
      for (int v = 0; v < genes; ++v)
        if (unit(rng) < 0.4f) gs.push_back(v);
      w.add(props, gs);
      prior.push_back(rng() % 3 == 0);
    }
    std::vector<int> fprops;
    for (int p = 0; p < w.P; ++p)
      if (unit(rng) < 0.7f) fprops.push_back(p);
    ds_bitvec focus = w.focus(fprops);
    BicSetCoverGreedy c(w.g, w.s, w.set, prior, 0.3f, true, true);
    // Runs the two init steps alone so the initial gains can be checked before any toggle.
    std::string err = stderr_of([&] {
      c.foc_groups = focus;
      c.init_bic_prop_adjs();
      c.init_deltas();
    });
    Recount r0 = recount(w, c, focus, nums);
    for (size_t b = 0; b < r0.gain.size(); ++b) {
      // own is the gain before the prior; the expected cost uses 0.3f widened to double, as the
      // stored float factor is, to meet the 1e-9 tolerance.
      double own = r0.gain[b] + c.prior_costs[b];
      EXPECT_NEAR(c.prior_costs[b], prior[b] ? static_cast<double>(0.3f) * own : 0.0, 1e-9);
      EXPECT_NEAR(c.deltas[b], r0.gain[b], 1e-9) << seed << " " << b;
    }
    err = stderr_of([&] { c.optimize(focus); });
    Recount r = recount(w, c, focus, nums);
    // After the search every gain, and below every count, must equal the recount from the active
    // set.
    for (size_t b = 0; b < r.gain.size(); ++b) EXPECT_NEAR(c.deltas[b], r.gain[b], 1e-9);
    for (size_t i = 0; i < c.foc_props.size(); ++i)
      for (int v = 0; v < genes; ++v) {
        auto it = r.count.find({c.foc_props[i], w.gene(v)});
        // The mask drops the edge flag bit.
        EXPECT_EQ(c.cover_counts[i][w.gene(v)] & 0x7FFF, it == r.count.end() ? 0 : it->second);
      }
    float best = -1e9f;
    for (double d : c.deltas) best = std::max(best, static_cast<float>(d));
    EXPECT_LE(best, 1.0f) << err;
    // verify_steps is on, so each toggle prints the covered total; finding it shows at least one
    // toggle happened.
    EXPECT_NE(err.find("new tot = "), std::string::npos);
    // A second run starts clean and repeats the first.
    std::vector<bool> first = c.active_bics;
    stderr_of([&] { c.optimize(focus); });
    EXPECT_EQ(c.active_bics, first);
    EXPECT_EQ(c.foc_props.size(), fprops.size());
  }
}

TEST(BicSetCoverGreedy, BestGainOfOneIsNotTaken) {
  struct Case {
    std::vector<float> weights;
    bool taken;
  };
  const float above = std::nextafter(0.5f, 1.0f);  // 0.5 + 2^-24: the sum rounds to 1.0f
  // Gains 1.0, 1.0f after rounding, and 1.5: only the last exceeds 1.0 and is taken.
  for (const Case& k : {Case{{1.0f}, false}, Case{{0.5f, above}, false}, Case{{0.5f, 0.5f, 0.5f}, true}}) {
    CoverWorld w(1, 1, 3);
    std::vector<int> gs;
    for (size_t v = 0; v < k.weights.size(); ++v) {
      // Genes alternate bins 0, 1, 0, so the third case's third gene reuses bin 0's 0.5.
      w.s.bins.m_var_node_bin[w.gene(static_cast<int>(v))] = static_cast<int>(v % 2);
      gs.push_back(static_cast<int>(v));
    }
    // Genes alternate between the two bins; each bin's weight is that of its first gene.
    w.s.non_edge[0][0] = k.weights[0];
    if (k.weights.size() > 1) w.s.non_edge[1][0] = k.weights[1];
    w.add({0}, gs);
    std::vector<bool> prior(1, false);
    BicSetCoverGreedy c(w.g, w.s, w.set, prior, 0.0f, true, false);
    std::string err = stderr_of([&] { c.optimize(w.focus({0})); });
    EXPECT_EQ(c.active_bics[0], k.taken) << err;
    // update_add_bic prints its line only when a bicluster is added.
    EXPECT_EQ(err.find("will add bic") != std::string::npos, k.taken);
  }
}

TEST(BicSetCoverGreedy, StopsAfterTwoTogglesPerBicluster) {
  // Weights scripted to flip between queries make every toggle look profitable: the search must
  // stop at 2n steps with the step-limit line.
  CoverWorld w(1, 1, 1);
  w.add({0}, {0});
  // init_deltas takes 5, the opening verify 5, the add -5 (removal gain 5), the delete 5 (add gain
  // 5 again); after 2 * 1 toggles the limit line appears.
  w.s.script = {5.0f, 5.0f, -5.0f, 5.0f};
  std::vector<bool> prior(1, false);
  BicSetCoverGreedy c(w.g, w.s, w.set, prior, 0.0f, true, false);
  std::string err = stderr_of([&] { c.optimize(w.focus({0})); });
  EXPECT_NE(err.find("at bic 0 imp -5 sizes 1 1\nwill add bic 0\nat bic 0 imp -5 sizes 1 1\n"
                     "will del bic 0\nLONG Bic Cover Greedy trajectory, breaking out at cur imp = -5\n"),
            std::string::npos)
      << err;
  EXPECT_FALSE(c.active_bics[0]);
}

TEST(BicSetCoverGreedy, ImpliedPropertiesRaiseCountsButNotOwnGain) {
  // Groups 0, 2, 4 of one property number: a bicluster owning nodes 2 and 4 implies node 0 twice.
  CoverWorld w(5, 1, 2);
  // Each group holds one property, all weighing 2 on both genes, so each own pair adds 2.
  for (int p = 0; p < 5; ++p) w.s.non_edge[0][p] = 2.0f;
  int a = w.add({2, 4}, {0, 1});
  int b = w.add({0}, {0, 1});
  std::vector<bool> prior(2, false);
  BicSetCoverGreedy c(w.g, w.s, w.set, prior, 0.0f, false, true);
  ds_bitvec focus = w.focus({0, 2, 4});
  std::string err = stderr_of([&] { c.optimize(focus); });
  // Focus indexes: node 0 -> 0, 2 -> 1, 4 -> 2.
  EXPECT_EQ(c.bic_props[a], (std::list<int>{1, 0, 2, 0}));
  EXPECT_EQ(c.bic_props[b], (std::list<int>{0}));
  // Initial gains: a owns 2 focus properties x 2 genes x 2 = 8, b owns 1 x 2 x 2 = 4.
  EXPECT_NE(err.find("delta of 0 is 8\ndelta of 1 is 4\n"), std::string::npos) << err;
  // a is taken first (gain 8); node 0's pairs then count 2 and b gains nothing.
  EXPECT_TRUE(c.active_bics[a]);
  EXPECT_FALSE(c.active_bics[b]);
  // Count exactly 2 with no flag bit: two implied copies, and no edges in this world.
  EXPECT_EQ(c.cover_counts[0][w.gene(0)], 2);
  EXPECT_EQ(c.deltas[b], 0.0);
  // Covered total: 3 focus properties x 2 genes x 2.
  EXPECT_NE(err.find("new tot = 12\n"), std::string::npos);
}

TEST(BicSetCoverGreedy, ActiveListAppendsCopiesAndEndsIdsWithMinusOne) {
  CoverWorld w(1, 2, 3);
  // Only property 0 weighs anything: bicluster 0 gains 0, bicluster 1 gains 4, bicluster 2 gains 2
  // on a separate gene, so 1 then 2 are taken.
  w.s.non_edge[0][0] = 2.0f;
  w.add({1}, {0});
  w.add({0}, {0, 1});
  w.add({0}, {2});
  std::vector<bool> prior(3, false);
  BicSetCoverGreedy c(w.g, w.s, w.set, prior, 0.0f, false, false);
  std::string err = stderr_of([&] { c.optimize(w.focus({0, 1})); });
  std::list<PropVarBiclust> list;
  std::vector<int> ids(7, 9);
  c.get_active_list(list, ids);
  // n + 1 = 4 entries replace the seven given.
  EXPECT_EQ(ids, (std::vector<int>{1, 2, -1, -1}));
  c.get_active_list(list, ids);
  // The second call appends two more copies.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list.back().m_var_nodes.get_ind(w.gene(2)));
  // No biclusters: nothing happens, and the ids are one -1.
  CoverWorld e(1, 1, 1);
  std::vector<bool> none;
  // An empty prior suffices for zero biclusters; the empty heap ends the loop at once.
  BicSetCoverGreedy c2(e.g, e.s, e.set, none, 0.0f, true, true);
  stderr_of([&] { c2.optimize(e.focus({})); });
  std::list<PropVarBiclust> list2;
  std::vector<int> ids2;
  c2.get_active_list(list2, ids2);
  EXPECT_TRUE(list2.empty());
  EXPECT_EQ(ids2, (std::vector<int>{-1}));
}

TEST(BicSetCoverGreedy, FatalPaths) {
  CoverWorld w(1, 1, 2);
  w.s.non_edge[0][0] = 2.0f;
  int b = w.add({0}, {0});
  std::vector<bool> prior(1, false);
  BicSetCoverGreedy c(w.g, w.s, w.set, prior, 0.0f, false, false);
  ds_bitvec shortf(w.g.num_nodes - 1);
  // Two bits against the three node ids of one property and two genes.
  EXPECT_DEATH(c.optimize(shortf), "Focus set of 2 bits is shorter than the 3 graph node ids");
  stderr_of([&] { c.optimize(w.focus({0})); });
  // Bicluster 0 gains 2 and is taken, leaving its removal gain at -2.
  ASSERT_TRUE(c.active_bics[b]);
  c.deltas[b] = 5.0;
  // Death tests run the call in a child process, so only the assignments between them change this
  // state.
  EXPECT_DEATH(c.verify(), "Inconsist wgt at active bid 0 wgt1 -2 delt 5");
  c.deltas[b] = -2.0;
  // Edge flag with a zero count still counts as zero, so the delete is fatal.
  c.cover_counts[0][w.gene(0)] = 0x8000;
  EXPECT_DEATH(c.update_del_bic(b), "Negative counter at 1 0 in del bic 0 count 32768");
  c.cover_counts[0][w.gene(0)] = 0x7FFF;
  // Count at its 15-bit maximum: one more would reach the flag bit.
  EXPECT_DEATH(c.update_add_bic(b), "Cover counter overflow at 1 0 in add bic 0");
  c.active_bics[b] = false;
  c.deltas[b] = 1.0;
  c.cover_counts[0][w.gene(0)] = 0;
  // Inactive with an uncovered pair: recomputed gain 2 against 1, difference 1 and ratio 2, both
  // out of tolerance.
  EXPECT_DEATH(c.verify(), "Inconsist wgt at inactive bid 0 wgt0 2 delt 1");
}

}  // namespace
