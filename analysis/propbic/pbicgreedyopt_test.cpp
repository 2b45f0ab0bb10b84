// Greedy property optimiser: growth against brute force, the refusal rules, move blocking, the
// duplicate-gene clean-up, the frozen start nodes, the option checks and a growth that would
// cycle.
#include "analysis/propbic/pbicgreedyopt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "analysis/propbic/binrel.h"
#include "analysis/propbic/pbicgreedy_testing.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/proplayers.h"
#include "analysis/propbic/propwgt.h"
#include "kudu/varclasses.h"
#include "model/arraysets.h"
#include "nucbox/promoters.h"
#include "nucbox/pssmset.h"

using namespace propbic_test;

namespace {

std::string opt_scope(int del_init_prop, int add_prop, int del_prop, int del_init_var, int logit,
                      const std::string& ranked = "0 0") {
  return "[O]\nCanDelInitProp = " + std::to_string(del_init_prop) +
         "\nCanAddProp = " + std::to_string(add_prop) + "\nCanDelProp = " +
         std::to_string(del_prop) + "\nCanDelInitVar = " + std::to_string(del_init_var) +
         "\nIsPropRankedLayer = { i 2\n" + ranked + "\n}\nPSSMPruneFactor = 0.5\nLogit = " +
         std::to_string(logit) +
         "\nAddPropCostFactor = 1\nDelPropCostFactor = 1\nBinRelGlobCostScope = C\n";
}

// Edge weights that agree with the corrections: a pair joined by an edge weighs its non-edge
// weight plus the correction, so the bicluster weight is the plain sum over its pairs.
void make_consistent(World& w) {
  for (int e = 0; e < w.g.num_edges; ++e) {
    const int p = w.g.edge_source(e), v = w.g.edge_dest(e);
    w.s.edge_w[e] = w.s.non_edge[w.s.get_var_node_bin(v)][p] + w.s.cnc[e];
  }
}

// The bicluster weight from its pairs, in double.
double pair_weight(const World& w, const ds_bitvec& props, const ds_bitvec& vars) {
  double t = 0.0;
  for (ds_bitvec_iter p(props); static_cast<int>(p) != -1; ++p)
    for (ds_bitvec_iter v(vars); static_cast<int>(v) != -1; ++v) {
      const int e = w.g.get_edge(p, v);
      t += e != -1 ? w.s.get_edge_weight(e) : w.s.get_non_edge_prop_weight(p, w.s.get_var_node_bin(v));
    }
  return t;
}

std::unique_ptr<PBicGreedyOpt> make_opt(World& w, const std::string& scope = "O") {
  std::unique_ptr<PBicGreedyOpt> opt;
  stderr_of([&] {
    opt = std::make_unique<PBicGreedyOpt>(w.g, w.s, w.o, scope, w.rel.get(), w.rel_s.get(), true);
  });
  return opt;
}

// A tiny hand world: props 0, 1 (group 0) and 2 (group 1, layer slot 0 as well, so that it shares
// slot and number with node 0), genes 0 and 1 in gene groups 0 (nodes 3, 4) and 1 (5, 6), one bin,
// every weight 0 until set.
struct Hand {
  World w;
  explicit Hand(const std::string& opts) : w(2, 1, 2, 2, 1, 0.0, 1, false, opts) {
    w.g.prop_group_layer = {0, 0};
    for (float& x : w.s.non_edge.data) x = 0.0f;
  }
  void edge(int p, int v, float cnc) {
    stderr_of([&] { w.g.add_edge(p, v, 1.0f, 1.0f); });
    w.s.cnc.push_back(cnc);
    w.s.edge_w.push_back(w.s.non_edge[0][p] + cnc);
  }
  PropVarBiclust bic(const std::vector<int>& props, const std::vector<int>& vars) {
    PropVarBiclust b(w.g, w.s, nullptr, nullptr);
    for (int p : props) b.add_prop_node(p);
    for (int v : vars) b.add_var_node(v);
    return b;
  }
};

// A trace line "... best oper <node> add ..." names an accepted addition.
bool accepted_an_addition(const std::string& log) {
  for (std::size_t at = log.find(" add "); at != std::string::npos; at = log.find(" add ", at + 1))
    if (at > 0 && std::isdigit(static_cast<unsigned char>(log[at - 1]))) return true;
  return false;
}

}  // namespace

TEST(PBicGreedyOpt, GrowthEndsWhereNoSingleMoveGainsAndKeepsItsWeight) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    World w(3, 2, 9, 1, 2, 0.4, seed, false, opt_scope(1, 1, 1, 1, 0));
    make_consistent(w);
    auto opt = make_opt(w);
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 4; ++trial) {
      PropVarBiclust bic(w.g, w.s, nullptr, nullptr);
      bic.add_prop_node(static_cast<int>(rng() % w.P));
      for (int v = w.P; v < w.g.num_nodes; ++v)
        if (rng() % 3 == 0) bic.add_var_node(v);
      std::string log = stderr_of([&] { opt->grow(bic); });
      EXPECT_NE(log.find("done greedy weight = "), std::string::npos);
      const double W = pair_weight(w, bic.m_prop_nodes, bic.m_var_nodes);
      ASSERT_NEAR(bic.m_weight, W, 1e-4) << seed;
      // The ranked-layer weight sums the values of the layer-slot-1 properties.
      double r = 0.0;
      for (int p = 3; p < w.P; ++p)
        if (bic.m_prop_nodes.get_ind(p)) r += bic.get_prop_margin(p);
      EXPECT_NEAR(bic.m_ranked_weight, r, 1e-4);
      // No single move gains more than the stopping gain.
      for (int n = 0; n < w.g.num_nodes; ++n) {
        ds_bitvec props = bic.m_prop_nodes, vars = bic.m_var_nodes;
        ds_bitvec& set = n < w.P ? props : vars;
        if (set.get_ind(n)) set.clr_ind(n); else set.set_ind(n);
        EXPECT_LE(pair_weight(w, props, vars) - W, 1e-05 + 1e-4) << seed << " node " << n;
      }
    }
  }
}

TEST(PBicGreedyOpt, AGainOfExactlyTheStoppingGainStops) {
  for (float gain : {1e-05f, 1.2e-05f}) {
    Hand h(opt_scope(1, 1, 1, 1, 0));
    h.w.s.non_edge[0][0] = gain;  // adding any gene node to {prop 0} gains exactly this
    auto opt = make_opt(h.w);
    PropVarBiclust b = h.bic({0}, {});
    stderr_of([&] { opt->grow(b); });
    EXPECT_EQ(b.m_var_nodes.on_bits(), gain > 1e-05f ? 2 : 0) << gain;
  }
}

TEST(PBicGreedyOpt, RefusedMovesAreDroppedWithTheirWords) {
  struct Case {
    const char* name;
    std::string opts;
    std::vector<float> non_edge;  // props 0, 1, 2 toward bin 0
    bool edge_1_to_4;             // prop 1 -> gene node 4, correction 5
    std::vector<int> props, vars;
    bool found;
    int node;  // -1: either of the two inside genes
    std::string word;
  };
  const Case cases[] = {
      {"prop used", opt_scope(1, 1, 1, 1, 1), {0, 0, 1}, false, {0}, {3}, false, 0,
       "best oper 2 prop used\n"},
      {"no add", opt_scope(1, 0, 1, 1, 1), {0, 1, 0}, false, {0}, {3}, false, 0,
       "best oper 1 shouln't add prop\n"},
      {"no del", opt_scope(1, 1, 0, 1, 1), {-1, 0, 0}, false, {0}, {3, 4}, true, -1,
       "best oper 0 shouln't del prop\n"},
      // Adding prop 1 gains 1 but would make frozen gene 0 (node 3) worth deleting; nodes 5 and 6
      // (gain 1 too) are of genes already in the bicluster: both refused without a word.
      {"turn bad", opt_scope(1, 1, 1, 0, 1), {1, -2, 0}, true, {0}, {3, 4}, false, 0,
       "best oper 1will turn 3 bad!\n will turn bad\n"},
      // Adding gene node 4 or 6 gains 2 but would make frozen prop 0 worth deleting.
      {"gene turns prop bad", opt_scope(0, 1, 1, 1, 1), {-1, 3, 0}, false, {0, 1}, {3}, false, 0,
       "best gain -2 best oper "},
  };
  for (const Case& c : cases) {
    Hand h(c.opts);
    for (int p = 0; p < 3; ++p) h.w.s.non_edge[0][p] = c.non_edge[p];
    if (std::string(c.name) == "gene turns prop bad") {
      h.w.s.bins.m_bins_num = 2;     // genes 1 (nodes 4, 6) in bin 1: -1 to prop 0, 3 to prop 1
      h.w.s.bins.m_var_node_bin[4] = h.w.s.bins.m_var_node_bin[6] = 1;
      h.w.s.non_edge.resize(2, 3, 0.0f);
      h.w.s.non_edge[0][0] = 0.5f;
      h.w.s.non_edge[0][1] = 0.2f;
      h.w.s.non_edge[1][0] = -1.0f;
      h.w.s.non_edge[1][1] = 3.0f;
    }
    if (c.edge_1_to_4) h.edge(1, 4, 5.0f);
    auto opt = make_opt(h.w);
    PropVarBiclust b = h.bic(c.props, c.vars);
    int node = -2;
    bool is_del = false, found = false;
    float gain = 0.0f;
    std::string log = stderr_of([&] {
      opt->init_grow(b);
      found = opt->get_next_opti_cand(node, is_del, gain);
    });
    EXPECT_EQ(found, c.found) << c.name << "\n" << log;
    EXPECT_NE(log.find(c.word), std::string::npos) << c.name << "\n" << log;
    if (!c.found) {
      EXPECT_FALSE(accepted_an_addition(log)) << c.name;
    }
    if (c.found) {
      EXPECT_TRUE(is_del) << c.name;
      EXPECT_TRUE(node == 3 || node == 4) << c.name;
    }
  }
}

TEST(PBicGreedyOptDeathTest, DeletingAFrozenStartPropertyIsFatal) {
  // {prop 0; genes 3, 4}, every pair -1: deleting prop 0 gains 2, a gene 1.
  Hand props(opt_scope(0, 1, 1, 1, 0));
  props.w.s.non_edge[0][0] = -1.0f;
  auto a = make_opt(props.w);
  PropVarBiclust b1 = props.bic({0}, {3, 4});
  EXPECT_DEATH(a->grow(b1), "PBicGreedyOpt\\(360\\): Trying to delete freezed init prop node 0");
}

TEST(PBicGreedyOpt, BlockingShiftsThePropertySubHeapOnceAndLimitsTheMoveKind) {
  World w(3, 1, 9, 1, 2, 0.4, 7, false, opt_scope(1, 1, 1, 1, 0));
  make_consistent(w);
  auto opt = make_opt(w);
  const int k = 2 * w.s.bins.m_bins_num;
  PropVarBiclust start(w.g, w.s, nullptr, nullptr);
  start.add_prop_node(0);
  start.add_prop_node(1);
  for (int v = w.P; v < w.P + 4; ++v) start.add_var_node(v);
  stderr_of([&] { opt->init_grow(start); });
  const float w0 = opt->heap.get_subheap_wgt(k);
  opt->block_prop_modif();
  opt->block_prop_modif();
  EXPECT_EQ(opt->heap.get_subheap_wgt(k), w0 + 100000.0f);
  opt->block_gene_modif();
  EXPECT_EQ(opt->heap.get_subheap_wgt(k), w0);  // both blocked: the shifts cancel
  opt->allow_gene_modif();
  opt->allow_prop_modif();
  EXPECT_EQ(opt->heap.get_subheap_wgt(k), w0);
  // Property moves blocked: only genes move.
  PropVarBiclust b = start;
  opt->block_prop_modif();
  stderr_of([&] { opt->grow(b); });
  EXPECT_EQ(b.m_prop_nodes, start.m_prop_nodes);
  opt->allow_prop_modif();
  // Gene moves blocked: only properties move, each offered with its true gain.
  opt->block_gene_modif();
  b = start;
  stderr_of([&] { opt->init_grow(b); });
  int node = -1;
  bool is_del = false;
  float gain = 0.0f;
  while (opt->get_next_opti_cand(node, is_del, gain)) {
    ASSERT_LT(node, w.P);
    ds_bitvec props = opt->dyn_bic.m_prop_nodes;
    if (is_del) props.clr_ind(node); else props.set_ind(node);
    const double before = pair_weight(w, opt->dyn_bic.m_prop_nodes, opt->dyn_bic.m_var_nodes);
    // The offset is added back in float: about 0.01 of resolution at 100000.
    EXPECT_NEAR(gain, pair_weight(w, props, opt->dyn_bic.m_var_nodes) - before, 0.02);
    stderr_of([&] { opt->apply_oper(node, is_del); });
  }
  EXPECT_EQ(opt->dyn_bic.m_var_nodes, start.m_var_nodes);
  opt->allow_gene_modif();
  EXPECT_EQ(opt->heap.get_subheap_wgt(k), w0);
}

TEST(PBicGreedyOpt, DuplicateStartGenesKeepTheLowerGroupAndGroupZeroLoses) {
  struct Case {
    int lower_group, higher_group;
    bool lower_stays;
  };
  const Case cases[] = {{2, 1, false}, {1, 2, true}, {2, 2, true}, {0, 0, false}, {0, 1, false}};
  for (const Case& c : cases) {
    World w(1, 0, 1, 0, 1, 0.0, 1, false, opt_scope(1, 1, 1, 1, 0));
    stderr_of([&] {
      w.g.add_var_node_to_group(c.lower_group, 0);
      w.g.add_var_node_to_group(c.higher_group, 0);
    });
    w.s.size(w.g.num_nodes, 1, w.P, 0);
    auto opt = make_opt(w);
    PropVarBiclust b(w.g, w.s, nullptr, nullptr);
    b.add_var_node(1);
    b.add_var_node(2);
    std::string log = stderr_of([&] { opt->init_grow(b); });
    EXPECT_NE(log.find("Double var 0 in bic kernel\n"), std::string::npos);
    EXPECT_EQ(b.m_var_nodes.get_ind(1), c.lower_stays) << c.lower_group << c.higher_group;
    EXPECT_EQ(b.m_var_nodes.get_ind(2), !c.lower_stays) << c.lower_group << c.higher_group;
    EXPECT_EQ(opt->dyn_bic.m_var_nodes, b.m_var_nodes);
  }
}

TEST(PBicGreedyOpt, ScoreGrowsItsOutputAndTheSummaryLineJoinsTheRankedWeight) {
  World w(2, 1, 6, 1, 1, 0.5, 3, true, opt_scope(1, 1, 1, 1, 0));
  make_consistent(w);
  auto opt = make_opt(w);
  ASSERT_NE(opt->node_cost, nullptr);
  PropVarBiclust b(w.g, w.s, nullptr, nullptr);
  b.add_prop_node(0);
  b.add_var_node(w.P);
  std::vector<float> out;
  stderr_of([&] { opt->score(b, out); });
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(out[1], opt->dyn_bic.get_prop_margin(1), 1e-5);
  // Right after a reset every entry has a zero key.
  stderr_of([&] {
    opt->heap.reset(-1);
    opt->dyn_bic.reset();
  });
  EXPECT_EQ(opt->heap.value(2, 0), 0.0);
  EXPECT_EQ(opt->heap.value(0, w.P), 0.0);
  PropVarBiclust empty(w.g, w.s, nullptr, nullptr);
  std::string log = stderr_of([&] { opt->grow(empty); });
  EXPECT_NE(log.find("done greedy weight = 0 br weight 00 v size 0 p size 0\n"), std::string::npos)
      << log;
}

TEST(PBicGreedyOptDeathTest, RankedLayerFlagsMustCoverTheSlotsAndNameMotifLayers) {
  World w(2, 1, 4, 1, 1, 0.3, 2, false,
          opt_scope(1, 1, 1, 1, 0) + "[Short]\nCanDelInitProp = 1\nCanAddProp = 1\n"
                                     "CanDelProp = 1\nCanDelInitVar = 1\n"
                                     "IsPropRankedLayer = { i 1\n0\n}\nPSSMPruneFactor = 0\n"
                                     "Logit = 0\n");
  EXPECT_DEATH(PBicGreedyOpt(w.g, w.s, w.o, "Short", nullptr, nullptr, true),
               "IsPropRankedLayer has 1 entries for 2 layer slots");
  VarClasses classes = make_classes(4, {{0, 1}});
  options none;
  PropVarLayerAnnot annot(classes, none, "X");
  World flagged(2, 1, 4, 1, 1, 0.3, 2, false, opt_scope(1, 1, 1, 1, 0, "0 1"));
  flagged.g.layers[1] = &annot;
  EXPECT_DEATH(PBicGreedyOpt(flagged.g, flagged.s, flagged.o, "O", nullptr, nullptr, true),
               "IsPropRankedLayer flags layer slot 1, which is not a motif layer");
}

TEST(PBicGreedyOpt, MotifPropertiesGetRankedObserversOverPrunedMatchAffinities) {
  // Gene promoters scored by one forward PSSM preferring "AC": genes 0 and 3 match best, 1 and 5
  // next, 2 and 4 worst.
  const char* counts = "0 0 8 1 1 1\n0 1 1 8 1 1\n";
  // The same without T: every window of gene 2 holds a base of probability 0, so its negated
  // score is about 3.4e36, beyond the 1000 at which the walk to the threshold stops.
  const char* no_t = "0 0 8 1 1 0\n0 1 1 8 1 0\n";
  DnaSeqGenomePromoters<DnaSequence> prom;
  prom.m_promoters.resize(6);
  const char* seqs[] = {"ACACACAC", "AGAGAGAG", "TTTTTTTT", "ACGTACGT", "GGGGGGGG", "CCCCCCCC"};
  for (int g = 0; g < 6; ++g) prom.m_promoters[g].m_seq = seqs[g];
  // The genes that keep their affinity, by prune factor over the 6 genes: 0.5 keeps the 3 best
  // and the gene tied with the third; 0.45 keeps 2 (2.7 truncated), the tied best pair, where
  // the next gene scores strictly lower; 0 keeps the genes tied with the best. Factor 1 keeps
  // every gene, but a gene without a window of nonzero probability is pruned: the threshold is
  // the last value below 1000.
  struct Case {
    const char* prune;
    const char* counts;
    std::vector<int> kept;
  };
  const Case cases[] = {{"0.5", counts, {1, 1, 0, 1, 0, 1}},
                        {"0.45", counts, {1, 0, 0, 1, 0, 0}},
                        {"0", counts, {1, 0, 0, 1, 0, 0}},
                        {"1", counts, {1, 1, 1, 1, 1, 1}},
                        {"1", no_t, {1, 1, 0, 1, 1, 1}}};
  for (const Case& c : cases) {
    const char* prune = c.prune;
    PssmSet pssms;
    std::istringstream key("0 m0 0 100 0\n"), data(c.counts);
    stderr_of([&] { pssms.read(key, data, 0, 0, 0.0f, false); });
    World w(2, 1, 6, 1, 1, 0.4, 4, false,
            opt_scope(1, 1, 1, 1, 0, "0 1") + "[M]\nEdgePThresh = 0.5\n");
    std::string o = w.o.get_str("O", "PSSMPruneFactor", true);
    w.o.get_str("O", "PSSMPruneFactor", true) = prune;
    make_consistent(w);
    PropVarLayerPSSM layer(pssms, prom, w.o, "M");
    w.g.layers[1] = &layer;
    std::unique_ptr<PBicGreedyOpt> opt;
    std::string log = stderr_of([&] {
      opt = std::make_unique<PBicGreedyOpt>(w.g, w.s, w.o, "O", nullptr, nullptr, true);
    });
    EXPECT_NE(log.find("gen pssm affins for 2 got pssm "), std::string::npos);
    EXPECT_NE(log.find("thresh for pssm is "), std::string::npos);
    ASSERT_EQ(opt->ranked_list.size(), 3u);
    const auto* r = dynamic_cast<const PBicChangeRankedObs*>(opt->prop_obs[2]);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(opt->ranked_list[2], r);
    EXPECT_EQ(opt->var_obs[w.P].ranked_obs, &opt->ranked_list);  // one list for every gene node
    for (int g = 0; g < 6; ++g) EXPECT_EQ(r->gene_bin[g] >= 0, c.kept[g] == 1) << prune << g;
    // The ranked-layer weight of a growth is the motif property's score.
    PropVarBiclust b(w.g, w.s, nullptr, nullptr);
    b.add_prop_node(2);
    for (int v = w.P; v < w.P + 4; ++v) b.add_var_node(v);
    stderr_of([&] { opt->grow(b); });
    float expect = 0.0f;
    if (b.m_prop_nodes.get_ind(2)) expect = r->score;
    EXPECT_EQ(b.m_ranked_weight, expect);
  }
}

TEST(PBicGreedyOpt, ThreeStartNodesOfOneGeneLeaveOneWithoutDeletingTwice) {
  // Gene groups of the three nodes of gene 0 (nodes 1, 2, 3) and the node that stays: the records
  // follow the node that stays, so no node is deleted twice.
  struct Case {
    int groups[3];
    int stays;
  };
  const Case cases[] = {{{1, 3, 2}, 1}, {{1, 1, 0}, 3}, {{2, 3, 1}, 3}, {{0, 2, 1}, 3}};
  for (const Case& c : cases) {
    World w(1, 0, 1, 0, 1, 0.0, 1, false, opt_scope(1, 1, 1, 1, 0));
    stderr_of([&] {
      for (int grp : c.groups) w.g.add_var_node_to_group(grp, 0);
    });
    w.s.size(w.g.num_nodes, 1, w.P, 0);
    auto opt = make_opt(w);
    PropVarBiclust b(w.g, w.s, nullptr, nullptr);
    for (int v = 1; v <= 3; ++v) b.add_var_node(v);
    std::string log = stderr_of([&] { opt->init_grow(b); });
    EXPECT_EQ(b.m_var_nodes.on_bits(), 1u) << c.stays;
    EXPECT_TRUE(b.m_var_nodes.get_ind(c.stays)) << c.stays;
    EXPECT_EQ(opt->dyn_bic.m_var_nodes, b.m_var_nodes);
    EXPECT_EQ(opt->init_vars, b.m_var_nodes);
    const std::string dbl = "Double var 0 in bic kernel\n";
    EXPECT_NE(log.find(dbl, log.find(dbl) + 1), std::string::npos) << log;
  }
}

TEST(PBicGreedyOpt, GeneNodeScoreIsTheGainOfTheMoveAgainstBruteForce) {
  World w(3, 2, 9, 1, 2, 0.4, 11, false, opt_scope(1, 1, 1, 1, 0));
  make_consistent(w);
  auto opt = make_opt(w);
  PropVarBiclust start(w.g, w.s, nullptr, nullptr);
  start.add_prop_node(0);
  start.add_prop_node(3);
  for (int v = w.P; v < w.g.num_nodes; v += 2) start.add_var_node(v);
  stderr_of([&] { opt->init_grow(start); });
  const ds_bitvec& props = opt->dyn_bic.m_prop_nodes;
  const double W = pair_weight(w, props, opt->dyn_bic.m_var_nodes);
  for (int v = w.P; v < w.g.num_nodes; ++v) {
    ds_bitvec vars = opt->dyn_bic.m_var_nodes;
    const bool in = vars.get_ind(v);
    if (in) vars.clr_ind(v); else vars.set_ind(v);
    const double gain = pair_weight(w, props, vars) - W;
    // Outside: the gain of adding; inside: the present share, minus the gain of deleting.
    EXPECT_NEAR(opt->get_var_node_score(v), in ? -gain : gain, 1e-4) << v;
  }
}

TEST(PBicGreedyOpt, CompletePropsAddsTheBestPositiveOutsidePropertyPerSlotAndNumber) {
  // Nodes 0 and 2 share layer slot 0 and property number 0; node 1 has number 1. With genes 3 and
  // 4 inside, their values are 2 x the non-edge weights.
  struct Case {
    const char* what;
    float non_edge[3];
    const char* line0;  // the best value of number 0
    const char* line1;  // the best value of number 1
    std::vector<int> added;
  };
  const Case cases[] = {
      {"the higher node is better", {0.5f, -1.0f, 1.0f}, "score 2\n", "score -2\n", {2}},
      {"equal values keep the lower node", {0.5f, -1.0f, 0.5f}, "score 1\n", "score -2\n", {0}},
      {"a value of exactly 0 adds nothing", {0.0f, 0.0f, -0.5f}, "score 0\n", "score 0\n", {}},
  };
  for (const Case& c : cases) {
    Hand h(opt_scope(1, 1, 1, 1, 0));
    for (int p = 0; p < 3; ++p) h.w.s.non_edge[0][p] = c.non_edge[p];
    auto opt = make_opt(h.w);
    PropVarBiclust b = h.bic({}, {3, 4});
    std::string log = stderr_of([&] {
      opt->init_grow(b);
      opt->complete_props();
    });
    EXPECT_NE(log.find(std::string("PBGO comp prop 0 layer 0 ") + c.line0), std::string::npos)
        << c.what << log;
    EXPECT_NE(log.find(std::string("PBGO comp prop 1 layer 0 ") + c.line1), std::string::npos)
        << c.what << log;
    ds_bitvec expect(opt->dyn_bic.m_prop_nodes.size);
    for (int p : c.added) expect.set_ind(p);
    EXPECT_EQ(opt->dyn_bic.m_prop_nodes, expect) << c.what;
    EXPECT_EQ(opt->layer_prop_used[0].get_ind(0), !c.added.empty()) << c.what;
    EXPECT_FALSE(opt->layer_prop_used[0].get_ind(1)) << c.what;
  }
}

TEST(PBicGreedyOpt, AFilteredGeneIsNeitherAddedNorDeleted) {
  // Gene 1 (nodes 4 and 6) is filtered out. With prop 0, adding any gene gains 1.
  for (float pair : {1.0f, -1.0f}) {
    Hand h(opt_scope(1, 1, 1, 1, 0));
    h.w.s.non_edge[0][0] = pair;
    ds_bitvec filter(2);
    filter.set_ind(0);
    std::unique_ptr<PBicGreedyOpt> opt;
    stderr_of([&] {
      opt = std::make_unique<PBicGreedyOpt>(h.w.g, h.w.s, &filter, h.w.o, "O", nullptr, nullptr,
                                            true);
    });
    EXPECT_EQ(opt->var_obs[4].bic, nullptr);
    // Adding pays: only gene 0 joins (once). Deleting pays: the filtered start gene stays.
    PropVarBiclust b = pair > 0 ? h.bic({0}, {}) : h.bic({0}, {4});
    stderr_of([&] { opt->grow(b); });
    ds_bitvec expect(b.m_var_nodes.size);
    expect.set_ind(pair > 0 ? 3 : 4);
    EXPECT_EQ(b.m_var_nodes, expect) << pair;
  }
}

namespace {

// FNV-1a over a byte range, chained through h.
std::uint64_t fnv(std::uint64_t h, const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// Grows a few random seeds of a world whose weights are multiples of 0.25 (so that many moves tie
// and the heap's order of equal keys decides) through the step interface and then through grow
// with the trace on. The record: per seed the moves ("+n" / "-n"), then the final weight's bits
// and a hash of every gain's bits and of the trace.
std::string growth_record(bool relations) {
  World w(10, 6, 30, 2, 3, 0.35, 11, relations, opt_scope(1, 1, 1, 1, 1));
  std::mt19937 rng(5);
  for (float& x : w.s.non_edge.data)
    x = 0.25f * static_cast<float>(static_cast<int>(rng() % 8) - 5);
  for (int e = 0; e < w.g.num_edges; ++e) w.s.cnc[e] = 0.25f * static_cast<float>(rng() % 9);
  make_consistent(w);
  auto opt = make_opt(w);
  std::ostringstream out;
  for (int trial = 0; trial < 4; ++trial) {
    PropVarBiclust start(w.g, w.s, nullptr, nullptr);
    start.add_prop_node(static_cast<int>(rng() % w.P));
    for (int v = w.P; v < w.g.num_nodes; ++v)
      if (rng() % 5 == 0) start.add_var_node(v);
    PropVarBiclust b = start;
    std::uint64_t h = 14695981039346656037ull;
    stderr_of([&] {
      opt->init_grow(b);
      int node = -1;
      bool is_del = false;
      float gain = 0.0f;
      while (opt->get_next_opti_cand(node, is_del, gain)) {
        out << (is_del ? '-' : '+') << node << ' ';
        h = fnv(h, &gain, sizeof gain);
        opt->apply_oper(node, is_del);
      }
      h = fnv(h, &gain, sizeof gain);
    });
    const float weight = opt->get_cur_score();
    b = start;
    const std::string log = stderr_of([&] { opt->grow(b); });
    h = fnv(h, log.data(), log.size());
    std::uint32_t bits = 0;
    std::memcpy(&bits, &weight, sizeof bits);
    out << std::hex << bits << ' ' << h << std::dec << "\n";
  }
  return out.str();
}

}  // namespace

// The moves, gains, final weights and trace lines of growths on a tie-rich world, as recorded
// from the straightforward per-observer implementation: a faster event path must not change them.
TEST(PBicGreedyOpt, GrowthMovesGainsAndTraceStayAsRecorded) {
  const std::string plain =
      "+0 +2 +60 +5 +41 +13 +55 +69 +12 +44 +8 +49 +40 +61 +51 +4 +14 +29 +66 -22 +20 "
      "+45 +18 +62 +27 +38 -34 +1 -17 +10 -62 +58 42d08000 fe39e34e9bc38d45\n"
      "+0 +2 +25 +50 +60 +4 +33 +53 +5 +37 +41 +36 +1 +73 +69 +46 +14 +47 +52 +18 +10 "
      "+75 +40 +12 +35 +64 +54 -3 +49 -59 +29 +26 42d60000 aee95f6ca0f407d4\n"
      "+2 +0 +41 +52 +12 +64 +60 +15 +69 +40 +61 +35 +51 +4 -56 +1 +36 +9 +10 +32 -19 "
      "+38 +20 +27 +14 +45 +47 +46 +42 +29 42d98000 d11b99c1b821306\n"
      "+2 +5 +41 -8 +0 +33 +25 +52 +12 +64 +44 +60 +49 +31 +54 +15 +35 +51 +13 +43 +4 "
      "+8 -75 +9 -53 +20 +66 +14 +29 +45 -48 +17 +18 +27 +42 +1 +68 -62 -4 +32 42e28000 "
      "461a82a88dc398ff\n";
  const std::string related =
      "+0 +2 +60 +5 +41 +13 +55 +69 +12 +44 +8 +49 +40 +61 +51 +4 +14 +29 +66 -22 +20 "
      "+45 +18 +62 +27 +38 -34 +1 -17 +10 -62 +58 42d08000 f06b769d02538938\n"
      "+0 +2 +25 +50 +60 +4 +33 +53 +5 +37 +41 +36 +1 +73 +69 +47 +46 +14 +52 +18 +10 "
      "+75 +40 +12 +35 +64 +54 -3 +49 -59 +29 +26 42d60000 b72aa56dd565716e\n"
      "+2 +0 +41 +52 +12 +64 +60 +15 +69 +40 +31 +35 +51 +4 -56 +9 +20 +13 +10 +1 +36 "
      "-19 +32 +45 +14 +27 +38 -13 +47 +46 +29 +42 42d90000 f2a7fb5a2ad6a38f\n"
      "+2 +5 +41 -8 +0 +33 +25 +52 +12 +64 +44 +60 +49 +31 +54 +15 +35 +51 +13 +43 +4 "
      "+8 -75 +9 -53 +20 +66 +14 +29 +45 -48 +17 +18 +27 +42 +1 +68 -62 -4 +32 42e28000 "
      "d8879c2c35488ec9\n";
  EXPECT_EQ(growth_record(false), plain);
  EXPECT_EQ(growth_record(true), related);
}

// Five plain properties (0..4) and three motif properties (5..7, the given PSSM counts of three
// PSSMs) over 15 genes (nodes 8..22) with the given promoters, start genes frozen (CanDelInitVar 0).
struct FrozenMotifWorld {
  PssmSet pssms;
  DnaSeqGenomePromoters<DnaSequence> prom;
  World w;
  std::unique_ptr<PropVarLayerPSSM> layer;

  FrozenMotifWorld(const char* counts, const std::vector<const char*>& seqs, unsigned seed)
      : w(5, 3, 15, 1, 1, 0.3, seed, false,
          opt_scope(1, 1, 1, 0, 1, "0 1") + "[M]\nEdgePThresh = 0.5\n") {
    std::istringstream key("0 m0 0 100 0\n1 m1 0 100 0\n2 m2 0 100 0\n"), data(counts);
    stderr_of([&] { pssms.read(key, data, 0, 0, 0.0f, false); });
    prom.m_promoters.resize(seqs.size());
    for (size_t g = 0; g < seqs.size(); ++g) prom.m_promoters[g].m_seq = seqs[g];
    make_consistent(w);
    layer = std::make_unique<PropVarLayerPSSM>(pssms, prom, w.o, "M");
    w.g.layers[1] = layer.get();
  }

  // Fills bic with the start properties and genes and starts a growth; every start gene is worth
  // keeping at the start. Returns the start genes.
  ds_bitvec start(PBicGreedyOpt& opt, PropVarBiclust& bic, std::initializer_list<int> props,
                  std::initializer_list<int> genes) {
    for (int p : props) bic.add_prop_node(p);
    for (int v : genes) bic.add_var_node(v);
    stderr_of([&] { opt.init_grow(bic); });
    for (ds_bitvec_iter v(bic.m_var_nodes); static_cast<int>(v) != -1; ++v)
      EXPECT_GE(opt.get_var_node_score(v), 0.0f) << "start gene " << static_cast<int>(v);
    return bic.m_var_nodes;
  }
};

// With start genes frozen (CanDelInitVar 0), a move of a motif (ranked) property changes every
// start gene's share by its pair weight and by the change of the gene's ranked terms. The guard
// weighed the pair weight only: adding motif property 7 let a start gene turn worth deleting, and
// the growth ended in "Trying to delete freezed init var node". The move is refused now.
TEST(PBicGreedyOpt, FrozenStartGenesAreGuardedAgainstTheRankedTermsOfMotifMoves) {
  FrozenMotifWorld m("0 0 8 1 1 1\n0 1 1 8 1 1\n1 0 1 1 8 1\n1 1 1 1 1 8\n1 2 8 1 1 1\n"
                     "2 0 1 8 1 1\n2 1 1 8 1 1\n",
                     {"ACTAAACCT", "TCCGCTG", "AAC", "GAGC", "GGGTACT", "CAGCC", "ATGTATC", "TACA",
                      "CCTGAAT", "AAC", "ATCAATCCGCC", "CCTGTAATTATA", "AGG", "TATCCG", "CCACA"},
                     3);
  auto opt = make_opt(m.w);
  PropVarBiclust bic(m.w.g, m.w.s, nullptr, nullptr);
  const ds_bitvec start = m.start(*opt, bic, {0, 5}, {8, 13, 14, 17, 18, 19, 20, 21, 22});
  const std::string log = stderr_of([&] { opt->grow(bic, false); });
  EXPECT_NE(log.find("best oper 7 will turn bad\n"), std::string::npos);
  EXPECT_NE(log.find("done greedy weight = "), std::string::npos);
  for (ds_bitvec_iter v(start); static_cast<int>(v) != -1; ++v)
    EXPECT_TRUE(bic.m_var_nodes.get_ind(v)) << static_cast<int>(v);
}

// With start genes frozen (CanDelInitVar 0), a start gene worth deleting stays: its deletion is
// a refused move and the growth ends normally. A gene addition re-derives the motif (ranked)
// thresholds and derivatives, and with them every member gene's ranked terms, and no test guards
// gene moves against that: in this world adding gene node 15 made start gene node 16 worth
// deleting, and the growth ended in "Trying to delete freezed init var node 16".
TEST(PBicGreedyOpt, AFrozenStartGeneWorthDeletingStaysAndTheGrowthEnds) {
  {
    // {prop 0; gene node 3}, the pair -1: deleting gene node 3 is the best move from the start.
    Hand h(opt_scope(1, 1, 1, 0, 1));
    h.w.s.non_edge[0][0] = -1.0f;
    auto opt = make_opt(h.w);
    PropVarBiclust b = h.bic({0}, {3});
    const std::string log = stderr_of([&] { opt->grow(b); });
    EXPECT_NE(log.find("best oper 3 frozen init var\n"), std::string::npos) << log;
    EXPECT_NE(log.find("done greedy weight = "), std::string::npos) << log;
    EXPECT_TRUE(b.m_var_nodes.get_ind(3));
  }
  FrozenMotifWorld m("0 0 8 1 1 1\n0 1 1 8 1 1\n0 2 1 1 8 1\n1 0 1 1 1 8\n1 1 1 8 1 1\n"
                     "2 0 1 8 1 1\n2 1 8 1 1 1\n2 2 1 8 1 1\n",
                     {"CGGG", "TACTA", "TTCG", "ATAGAAC", "CCCACCT", "TAACCT", "GTAC", "CGGTGC",
                      "ATCTATTC", "GCGAAAGT", "AGTA", "GTTCAACGCGCC", "ACGT", "GACAGATACTT", "GGGA"},
                     163);
  auto opt = make_opt(m.w);
  PropVarBiclust bic(m.w.g, m.w.s, nullptr, nullptr);
  const ds_bitvec start = m.start(*opt, bic, {1, 7}, {14, 16, 18, 20, 21});
  const std::string log = stderr_of([&] { opt->grow(bic, false); });
  const std::size_t added = log.find("best oper 15 add var\n");
  ASSERT_NE(added, std::string::npos) << log;
  EXPECT_NE(log.find("best oper 16 frozen init var\n", added), std::string::npos) << log;
  EXPECT_LT(opt->get_var_node_score(16), 0.0f);
  EXPECT_NE(log.find("done greedy weight = "), std::string::npos) << log;
  for (ds_bitvec_iter v(start); static_cast<int>(v) != -1; ++v)
    EXPECT_TRUE(bic.m_var_nodes.get_ind(v)) << static_cast<int>(v);
}

// A refused deletion takes a frozen start gene's heap entry out for good. The guard of property
// moves still weighs that gene by its present share: it used to find the entry gone, print "ERROR
// Unused heap entry" and refuse every property move with an edge to the gene (every motif move).
TEST(PBicGreedyOpt, PropertyMovesAreWeighedAgainstAFrozenStartGeneWhoseDeletionWasRefused) {
  // {prop 0; gene node 3}, the pair -1: gene node 3 is worth deleting. Prop 1 (edge weight 2 to
  // gene node 3) may not be added, so the frozen gene's deletion is popped and refused first.
  Hand h(opt_scope(1, 0, 1, 0, 1));
  h.w.s.non_edge[0][0] = -1.0f;
  h.w.s.non_edge[0][2] = -0.5f;
  h.edge(1, 3, 2.0f);
  auto opt = make_opt(h.w);
  PropVarBiclust b = h.bic({0}, {3});
  stderr_of([&] { opt->init_grow(b); });
  int node = -1;
  bool is_del = false;
  float gain = 0.0f;
  const std::string log = stderr_of([&] { opt->get_next_opti_cand(node, is_del, gain); });
  ASSERT_NE(log.find("best oper 3 frozen init var\n"), std::string::npos) << log;
  const std::string err = stderr_of([&] {
    EXPECT_FALSE(opt->prop_will_turn_foc_var_bad(1, false));  // share -1 + 2
    EXPECT_TRUE(opt->prop_will_turn_foc_var_bad(2, false));   // share -1 - 0.5
  });
  EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
}

TEST(PBicGreedyOpt, AGraphWithoutLayersGrowsOverTheSlotsOfItsPropertyGroups) {
  World w(3, 2, 9, 1, 2, 0.4, 3, false, opt_scope(1, 1, 1, 1, 0));
  make_consistent(w);
  w.g.layers.clear();  // property groups 0 and 1 still name slots 0 and 1
  auto opt = make_opt(w);
  PropVarBiclust bic(w.g, w.s, nullptr, nullptr);
  bic.add_prop_node(0);
  bic.add_prop_node(3);
  for (int v = w.P; v < w.P + 3; ++v) bic.add_var_node(v);
  stderr_of([&] { opt->grow(bic); });
  EXPECT_NEAR(bic.m_weight, pair_weight(w, bic.m_prop_nodes, bic.m_var_nodes), 1e-4);
}

namespace {

// The scopes of a cycling world after its layers': relation weights "R" binned by "RB", the
// optimiser "O" (with the IsPropRankedLayer entries `ranked` and its Logit), relation cost "C",
// ranked observers "RankedObs".
std::string cycling_opts(const std::string& ranked, int logit) {
  return "[R]\nBinningScope = RB\nMinimumPU = 0.01\nLogit = 0\nLimitNegPosRatio = 1\n"
         "MinNegWeightRatio = 1\nMaxPatchPU = { f 1\n0.6\n}\nModelP = { f 1\n0.3\n}\n"
         "[RB]\nNumOfBinsPerLayer = 2\nMinInterval = 1\n"
         "[O]\nCanDelInitProp = 1\nCanAddProp = 1\nCanDelProp = 1\nCanDelInitVar = 1\n"
         "IsPropRankedLayer = { i 3\n" + ranked + "\n}\nPSSMPruneFactor = 0.5\nLogit = " +
         std::to_string(logit) +
         "\nAddPropCostFactor = 1.5\nDelPropCostFactor = 0.8\nBinRelGlobCostScope = C\n"
         "[C]\nMinBrDeg = 1\nHGCacheTableM = 20\n"
         "[RankedObs]\nAddPropFactor = 1\nDelPropFactor = 2\nNumOfAffinBins = 3\n"
         "ThreshUpdateFactor = 0.5\nScoreDerivUpdateFactor = 0.3\nLogit = 0\nMinNumOfGenes = 2\n"
         "MinLogPV = 0.1\nFirstBinMinSize = 0\n";
}

// A layered world with a gene-relation graph on which one growth used to cycle for ever: 40
// genes, 6 conditions, 70 random relation rows drawn after the layers (gene and relation counts
// may be given). The relation node cost enters a move's gain with n members for an outside gene
// and n - 1 for a member, so the gains are not the changes of one potential: from the start drawn
// fifth, six moves (-13, -31, +44, +13, -44, +31), each the best and each of positive gain, led
// back to the same bicluster.
struct CyclingWorld : LayeredWorld {
  BinRelGraphLayers rel;
  std::unique_ptr<BinRelWgtSchemeDegree> rs;

  // ranked: the IsPropRankedLayer entries of the three layer slots (slot 1 is the motif layer).
  // genes, conditions, relations: the counts of the world (every draw in the same order).
  explicit CyclingWorld(unsigned seed = 2, const std::string& ranked = "0 0 0", int logit = 1,
                        int genes = 40, int conditions = 6, int relations = 70)
      : LayeredWorld(seed, genes, conditions, cycling_opts(ranked, logit),
                     [conditions](ArrayVarEC& arrays) {
                       // genes 5 and 17 are measured on every condition but 2 and 4
                       arrays.var_ec[5] = 1;
                       arrays.var_ec[17] = 1;
                       arrays.ec_exps.push_back(std::vector<bool>(conditions, true));
                       arrays.ec_exps[1][2] = false;
                       arrays.ec_exps[1][4] = false;
                     }) {
    std::ostringstream rows;
    for (int i = 0; i < relations; ++i) {
      const int a = static_cast<int>(rng() % G), b = static_cast<int>(rng() % G);
      if (a == b) continue;
      rows << "0 " << a << " " << b << " 1\n";
      if (i % 5 == 0) rows << "0 " << b << " " << a << " 1\n";
    }
    std::istringstream rel_key("0 ppi\n"), rel_rows(rows.str());
    stderr_of([&] {
      rel.read_tables(rel_key, rel_rows, G, "key.tab", "rel.tab");
      rs = std::make_unique<BinRelWgtSchemeDegree>(rel, o, "R", true);
    });
  }

  // The n-th start drawn: one property and up to three genes (with or without the relations).
  PropVarBiclust start(int n, bool relations = true) {
    const int props = g->max_prop_node, nodes = g->num_nodes;
    for (;;) {
      PropVarBiclust b(*g, *s, relations ? &rel : nullptr, relations ? rs.get() : nullptr);
      b.add_prop_node(static_cast<int>(rng() % props));
      const int genes = static_cast<int>(rng() % 4);
      for (int i = 0; i < genes; ++i) {
        const int v = props + static_cast<int>(rng() % (nodes - props));
        if (!b.m_var_nodes.get_ind(v)) b.add_var_node(v);
      }
      if (n-- == 0) return b;
    }
  }
};

// Drives the rule's walk through the step interface, at most `bound` moves, the moves into
// `moves` ("+n" / "-n"); with `stop_on_repeat` it notes the state before every step as `grow`
// does and stops once it repeats. True when the walk ended (or stopped) within the bound.
bool walk(PBicGreedyOpt& opt, int bound, bool stop_on_repeat, std::string& moves) {
  WalkRepeats repeats;
  int node = -1;
  bool is_del = false;
  float gain = 0.0f;
  for (int step = 0; step < bound; ++step) {
    if (stop_on_repeat && opt.seen_in(repeats)) return true;
    if (!opt.get_next_opti_cand(node, is_del, gain)) return true;
    moves += (is_del ? "-" : "+") + std::to_string(node) + " ";
    opt.apply_oper(node, is_del);
  }
  return false;
}

std::unique_ptr<PBicGreedyOpt> make_opt(CyclingWorld& w, bool relations) {
  std::unique_ptr<PBicGreedyOpt> opt;
  stderr_of([&] {
    opt = std::make_unique<PBicGreedyOpt>(*w.g, *w.s, w.o, "O", relations ? &w.rel : nullptr,
                                          relations ? w.rs.get() : nullptr, true);
  });
  return opt;
}

const char kStopWord[] = "BicGreed: back in an earlier state of the growth, stop\n";

}  // namespace

// With relation costs the gains are not the changes of one potential: the growth that cycled
// for ever (six moves back to the same bicluster, every state the same again) ends, with the
// trace word, in a state of its cycle.
TEST(PBicGreedyOpt, AGrowthThatWouldReturnToAnEarlierStateEnds) {
  CyclingWorld w;
  PropVarBiclust bic = w.start(4);
  // The walk is first driven under a bound, so that a fault fails instead of hanging.
  {
    PropVarBiclust guarded_start = bic;
    auto guarded = make_opt(w, true);
    std::string moves;
    bool stopped = false;
    stderr_of([&] {
      guarded->init_grow(guarded_start);
      stopped = walk(*guarded, 200, true, moves);
    });
    ASSERT_TRUE(stopped) << moves;
  }
  auto opt = make_opt(w, true);
  const std::string log = stderr_of([&] { opt->grow(bic); });
  EXPECT_NE(log.find(kStopWord), std::string::npos);
  EXPECT_NE(log.find("done greedy weight = "), std::string::npos);
  // From where it stopped, the rule's walk comes back to the same member set.
  std::string moves;
  stderr_of([&] { walk(*opt, 6, false, moves); });
  EXPECT_EQ(opt->dyn_bic.m_prop_nodes, bic.m_prop_nodes) << moves;
  EXPECT_EQ(opt->dyn_bic.m_var_nodes, bic.m_var_nodes) << moves;
}

// A ranked (motif) layer with relations: the rule's walk from this start comes back to a member
// set it has been in (-39 -18 then +39 +18), but not to the same state (the motif observer's
// counters and the held-out entries differ), and then ends after 28 moves. The growth makes
// exactly those moves; refusing every move back into a member set seen before ended it elsewhere.
TEST(PBicGreedyOpt, AGrowthBackInAMemberSetButNotInItsStateMakesTheRuleMoves) {
  const std::string rule =
      "+18 +47 +23 +25 +39 +21 +31 +44 +30 +6 -47 -32 -31 -30 +42 +35 +7 -25 +11 -39 -18 +39 "
      "+18 +27 +41 -39 +40 +17 ";
  CyclingWorld w(2, "0 1 0");
  const PropVarBiclust start = w.start(0);
  // A motif observer keeps its countdowns across growths: each run gets an optimiser of its own.
  auto opt = make_opt(w, true);
  PropVarBiclust bic = start;
  std::string moves;
  stderr_of([&] {
    opt->init_grow(bic);
    EXPECT_TRUE(walk(*opt, 200, false, moves));
  });
  EXPECT_EQ(moves, rule);
  const float weight = opt->get_cur_score();
  EXPECT_NEAR(weight, -13.5779f, 1e-3f);
  const ds_bitvec props = opt->dyn_bic.m_prop_nodes, vars = opt->dyn_bic.m_var_nodes;
  bic = start;
  auto grown = make_opt(w, true);
  const std::string log = stderr_of([&] { grown->grow(bic); });
  EXPECT_EQ(log.find(kStopWord), std::string::npos);
  EXPECT_EQ(bic.m_prop_nodes, props);
  EXPECT_EQ(bic.m_var_nodes, vars);
  EXPECT_EQ(bic.m_weight, weight);
}

// A ranked layer without relations: from this start the rule's walk cycles for ever through
// eight moves (+23 +47 +6 +7 -47 -23 -6 -7). The growth ends in a state of that cycle, with the
// trace word. The walk is first driven under a bound, so that a fault fails instead of hanging.
TEST(PBicGreedyOpt, ARankedGrowthThatCyclesForEverEndsInItsCycle) {
  CyclingWorld w(4, "0 1 0");
  const PropVarBiclust start = w.start(2, false);
  // A motif observer keeps its countdowns across growths: each run gets an optimiser of its own.
  PropVarBiclust bic = start;
  std::string rule, guarded;
  ds_bitvec props, vars;
  auto free = make_opt(w, false), bounded = make_opt(w, false);
  bool stopped = false;
  stderr_of([&] {
    free->init_grow(bic);
    EXPECT_FALSE(walk(*free, 40, false, rule));
    bic = start;
    bounded->init_grow(bic);
    stopped = walk(*bounded, 200, true, guarded);
    props = bounded->dyn_bic.m_prop_nodes;
    vars = bounded->dyn_bic.m_var_nodes;
  });
  ASSERT_TRUE(stopped);
  auto opt = make_opt(w, false);
  ASSERT_EQ(rule.substr(0, 3), "+9 ");
  EXPECT_EQ(rule.substr(3, 32), "+23 +6 +7 -47 -23 -6 -7 +23 +47 ");
  ASSERT_EQ(guarded.substr(0, 24), rule.substr(0, 24));
  bic = start;
  const std::string log = stderr_of([&] { opt->grow(bic); });
  EXPECT_NE(log.find(kStopWord), std::string::npos);
  EXPECT_EQ(log.find(kStopWord), log.rfind(kStopWord));
  // It stopped where the guarded walk stopped, inside the cycle: eight more moves of the rule
  // bring back the same member set.
  EXPECT_EQ(bic.m_prop_nodes, props);
  EXPECT_EQ(bic.m_var_nodes, vars);
  std::string more;
  stderr_of([&] { walk(*opt, 8, false, more); });
  EXPECT_EQ(opt->dyn_bic.m_prop_nodes, bic.m_prop_nodes) << more;
  EXPECT_EQ(opt->dyn_bic.m_var_nodes, bic.m_var_nodes) << more;
}

namespace {

// The moves of a walk record ("+n -m ... ").
std::vector<std::string> move_list(const std::string& moves) {
  std::vector<std::string> out;
  std::istringstream in(moves);
  for (std::string m; in >> m;) out.push_back(m);
  return out;
}

}  // namespace

// How a walk's states are told apart: one row per sequence of noted states (key, tied pops so far,
// state hash, shape hash, float hash, or a restart), with the note at which the walk is to stop
// (-1: none). The heap's shape counts only where a tied pop lies between two notes of one state;
// a repeat whose float sums differ stops only after one more lap on which every note is in the
// state of the note one lap before it (in whatever shape), or at once where a note repeats that
// one with its sums too.
TEST(WalkRepeats, AStateRepeatsWhereItsShapeCouldNotHaveChangedAMove) {
  struct Note {
    std::uint64_t key, ties, state, shape, sums;
    bool restart = false;
  };
  struct Case {
    const char* what;
    std::vector<Note> notes;
    int stop;
  };
  // Key 1 comes back at once, so that every later note is hashed.
  const Note on{1, 0, 0, 0, 0}, restart{0, 0, 0, 0, 0, true};
  const std::vector<Case> cases = {
      {"the same state with the same shape", {on, {1, 0, 10, 5, 0}, {1, 0, 10, 5, 0}}, 2},
      {"the same state in another shape, no tie between",
       {on, {1, 0, 10, 5, 0}, {1, 0, 10, 6, 0}}, 2},
      {"the same state in another shape after a tie",
       {on, {1, 0, 10, 5, 0}, {1, 1, 10, 6, 0}, {1, 1, 11, 6, 0}}, -1},
      {"the same state and shape after a tie",
       {on, {1, 0, 10, 5, 0}, {1, 1, 11, 5, 0}, {1, 1, 10, 5, 0}}, 3},
      {"a tie, then the state noted since comes back in another shape",
       {on, {1, 0, 10, 5, 0}, {1, 1, 10, 6, 0}, {1, 1, 11, 6, 0}, {1, 1, 10, 7, 0}}, 4},
      {"another state under an equal key", {on, {1, 0, 10, 5, 0}, {1, 0, 11, 5, 0}}, -1},
      {"a state noted before the first key came back is not known",
       {{2, 0, 20, 5, 0}, {1, 0, 10, 5, 0}, {1, 0, 11, 5, 0}, {2, 0, 20, 5, 0},
        {2, 0, 20, 5, 0}},
       4},
      {"a restart forgets the states noted and the keys",
       {on, {1, 0, 10, 5, 0}, restart, {1, 0, 10, 5, 0}, {1, 0, 10, 5, 0}, {1, 0, 10, 5, 0}}, 5},
      {"drifted sums: one more lap, to its end",
       {on, {1, 0, 10, 5, 1}, {1, 0, 11, 5, 1}, {1, 0, 10, 5, 2}, {1, 0, 11, 5, 2},
        {1, 0, 10, 5, 3}},
       5},
      {"drifted sums: the sums of a note on the lap come back",
       {on, {1, 0, 10, 5, 1}, {1, 0, 11, 5, 1}, {1, 0, 10, 5, 2}, {1, 0, 11, 5, 1}}, 4},
      {"drifted sums: a note the lap did not have forgets the repeat",
       {on, {1, 0, 10, 5, 1}, {1, 0, 11, 5, 1}, {1, 0, 10, 5, 2}, {1, 0, 12, 5, 2},
        {1, 0, 10, 5, 3}, {1, 0, 12, 5, 3}, {1, 0, 10, 5, 4}},
       7},
      {"drifted sums: a note of the lap out of its place forgets the repeat",
       {on, {1, 0, 10, 5, 1}, {1, 0, 11, 5, 1}, {1, 0, 12, 5, 1}, {1, 0, 10, 5, 2},
        {1, 0, 12, 5, 2}, {1, 0, 11, 5, 2}},
       -1},
      {"drifted sums after a tie: the shapes come back along the lap",
       {on, {1, 0, 10, 5, 1}, {1, 1, 11, 5, 1}, {1, 1, 10, 5, 2}, {1, 2, 11, 5, 2},
        {1, 2, 10, 5, 3}},
       5},
      {"drifted sums after a tie: the lap's states in other shapes",
       {on, {1, 0, 10, 5, 1}, {1, 1, 11, 5, 1}, {1, 1, 10, 5, 2}, {1, 2, 11, 6, 2},
        {1, 2, 10, 7, 3}},
       5},
      {"drifted sums after a tie: sums that come back in another shape",
       {on, {1, 0, 10, 5, 1}, {1, 1, 11, 5, 1}, {1, 1, 10, 5, 2}, {1, 2, 11, 6, 1},
        {1, 2, 10, 7, 3}},
       5},
  };
  for (const Case& c : cases) {
    WalkRepeats r;
    int stop = -1;
    for (std::size_t i = 0; i < c.notes.size() && stop == -1; ++i) {
      const Note& n = c.notes[i];
      if (n.restart) {
        r.restart();
        continue;
      }
      if (r.seen(n.key, n.ties, [&] { return n.state; }, [&] { return n.shape; },
                 [&] { return n.sums; }))
        stop = static_cast<int>(i);
    }
    EXPECT_EQ(stop, c.stop) << c.what;
  }
}

// Rule walks that end, from starts where a part of the state taken for the whole (the member set
// alone, the state without the held-out entries, or without the heap order of equal keys after a
// tied pop) comes back before the walk ends: the growth makes every move of the rule and ends
// where it ends, without the trace word.
TEST(PBicGreedyOpt, AGrowthThatEndsMakesEveryMoveOfTheRule) {
  struct Case {
    const char* what;
    unsigned seed;
    const char* ranked;
    bool relations;
    int start;
    int moves;
    int genes = 40, relation_rows = 70;
  };
  const Case cases[] = {
      {"the member set comes back", 313, "0 1 0", true, 5, 22},
      // Nodes 14 and 22 gain alike in exact arithmetic until 22's gain drifts by a rounding.
      {"the state but its float sums comes back, then drift moves the walk off its lap", 4369,
       "0 1 0", true, 1, 21, 20, 35},
  };
  for (const Case& c : cases) {
    CyclingWorld w(c.seed, c.ranked, 1, c.genes, 6, c.relation_rows);
    const PropVarBiclust start = w.start(c.start, c.relations);
    auto free = make_opt(w, c.relations), bounded = make_opt(w, c.relations);
    PropVarBiclust bic = start;
    std::string rule, guarded;
    bool ended = false;
    stderr_of([&] {
      free->init_grow(bic);
      ended = walk(*free, 200, false, rule);
      bic = start;
      bounded->init_grow(bic);
      walk(*bounded, 200, true, guarded);
    });
    ASSERT_TRUE(ended) << c.what;
    EXPECT_EQ(move_list(rule).size(), static_cast<std::size_t>(c.moves)) << c.what;
    EXPECT_EQ(guarded, rule) << c.what;
    auto grown = make_opt(w, c.relations);
    bic = start;
    const std::string log = stderr_of([&] { grown->grow(bic); });
    EXPECT_EQ(log.find(kStopWord), std::string::npos) << c.what;
    EXPECT_EQ(bic.m_prop_nodes, free->dyn_bic.m_prop_nodes) << c.what;
    EXPECT_EQ(bic.m_var_nodes, free->dyn_bic.m_var_nodes) << c.what;
    EXPECT_EQ(bic.m_weight, free->get_cur_score()) << c.what;
  }
}

// Rule walks that cycle for ever through `lap` moves after `lead` moves: the growth stops, with
// the trace word, after `stop` moves, in a state of the cycle. Without a tied pop in the cycle
// that is within three laps of the cycle's start (whatever the heap's shape, which comes back only
// after many laps, and however the float sums and the stepped scores of a motif property drift
// along the laps: the repeat found after one lap is confirmed over one more). With tied pops the
// heap's shape must come back as well, and the motif observer's state with it. The walk is first
// driven under the bound, so that a missed repeat fails instead of hanging.
TEST(PBicGreedyOpt, AGrowthThatCyclesStopsWithinThreeLapsOfItsCycle) {
  struct Case {
    const char* what;
    unsigned seed;
    const char* ranked;
    bool relations;
    int start;
    int lead, lap, stop;
    bool tied;  // tied pops in the cycle
    int genes = 40, relation_rows = 70;
  };
  const Case cases[] = {
      {"a late heap shape", 116, "0 1 0", true, 1, 2, 18, 56, false},
      {"tied pops: the shape comes back", 104, "0 1 0", false, 11, 4, 24, 150, true},
      {"tied pops: the shape and the motif state come back", 130, "0 1 0", true, 8, 2, 44, 2162,
       true},
      {"tied pops: the lap after the repeat in shapes the drift changed", 4945, "0 1 0", false, 8,
       3, 10, 133, true, 20, 35},
  };
  for (const Case& c : cases) {
    if (!c.tied) {
      EXPECT_LE(c.stop, c.lead + 3 * c.lap) << c.what;
    }
    CyclingWorld w(c.seed, c.ranked, 1, c.genes, 6, c.relation_rows);
    const PropVarBiclust start = w.start(c.start, c.relations);
    auto free = make_opt(w, c.relations), bounded = make_opt(w, c.relations);
    PropVarBiclust bic = start;
    std::string rule, guarded;
    bool ended = false, stopped = false;
    stderr_of([&] {
      free->init_grow(bic);
      ended = walk(*free, std::max(c.lead + 4 * c.lap, c.stop), false, rule);
      bic = start;
      bounded->init_grow(bic);
      // The note before the move after `stop` moves is the last one the bound lets it take.
      stopped = walk(*bounded, c.stop + 1, true, guarded);
    });
    // The rule's walk is the cycle of the row.
    const std::vector<std::string> m = move_list(rule);
    ASSERT_FALSE(ended) << c.what;
    for (int i = c.lead; i < c.lead + 3 * c.lap; ++i)
      ASSERT_EQ(m[i], m[i + c.lap]) << c.what << " move " << i;
    ASSERT_TRUE(stopped) << c.what << ": not stopped after " << c.stop << " moves";
    EXPECT_EQ(move_list(guarded).size(), static_cast<std::size_t>(c.stop)) << c.what;
    EXPECT_EQ(rule.substr(0, guarded.size()), guarded) << c.what;
    auto grown = make_opt(w, c.relations);
    bic = start;
    const std::string log = stderr_of([&] { grown->grow(bic); });
    EXPECT_NE(log.find(kStopWord), std::string::npos) << c.what;
    EXPECT_EQ(bic.m_prop_nodes, bounded->dyn_bic.m_prop_nodes) << c.what;
    EXPECT_EQ(bic.m_var_nodes, bounded->dyn_bic.m_var_nodes) << c.what;
    std::string more;
    stderr_of([&] { walk(*grown, c.lap, false, more); });
    EXPECT_EQ(grown->dyn_bic.m_prop_nodes, bic.m_prop_nodes) << c.what << ": " << more;
    EXPECT_EQ(grown->dyn_bic.m_var_nodes, bic.m_var_nodes) << c.what << ": " << more;
  }
}

// A caller of the step interface that comes back to a member set it has been in is in another
// state when an entry it left in the heap is now held out (refused, and its node has not moved
// since), or when a tied pop since has changed which of equal keys comes out first; a motif
// property's stepped score that drifts by a rounding along the way (once, or on every lap) only
// makes it go round the lap once more before it counts as repeating. Gene node 5 shares its gene
// with node 3.
TEST(PBicGreedyOpt, AStepCallerBackInAMemberSetIsInItsEarlierStateOnlyIfTheNextMovesAreTheSame) {
  int node = -1;
  bool is_del = false;
  float gain = 0.0f;
  {
    // Node 5 gains most, 3 next; 5 is refused while 3 is in, and stays out once 3 has left.
    Hand h(opt_scope(1, 1, 1, 1, 0));
    h.edge(0, 3, 2.0f);
    h.edge(0, 4, 1.0f);
    h.edge(0, 5, 3.0f);
    auto opt = make_opt(h.w);
    PropVarBiclust b = h.bic({0}, {});
    WalkRepeats r;
    stderr_of([&] {
      opt->init_grow(b);
      opt->seen_in(r);
      EXPECT_FALSE(opt->seen_in(r));  // the key came back: noted in whole from here
      opt->apply_oper(3, false);
      ASSERT_TRUE(opt->get_next_opti_cand(node, is_del, gain));  // 5 refused, 4 offered
      EXPECT_EQ(node, 4);
      opt->apply_oper(4, false);
      opt->apply_oper(4, true);
      opt->apply_oper(3, true);
      EXPECT_FALSE(opt->seen_in(r)) << "held out";
      ASSERT_TRUE(opt->get_next_opti_cand(node, is_del, gain));
    });
    EXPECT_EQ(node, 3) << "held out";
  }
  {
    // Nodes 3 and 4 gain alike: the one taken first, taken back, leaves the heap in another shape.
    Hand h(opt_scope(1, 1, 1, 1, 0));
    h.edge(0, 3, 2.0f);
    h.edge(0, 4, 2.0f);
    auto opt = make_opt(h.w);
    PropVarBiclust b = h.bic({0}, {});
    WalkRepeats r;
    int first = -1;
    stderr_of([&] {
      opt->init_grow(b);
      opt->seen_in(r);
      EXPECT_FALSE(opt->seen_in(r));
      ASSERT_TRUE(opt->get_next_opti_cand(first, is_del, gain));
      opt->apply_oper(first, false);
      opt->apply_oper(first, true);
      EXPECT_EQ(opt->tied_pops(), 1u);
      EXPECT_FALSE(opt->seen_in(r)) << "heap order";
      ASSERT_TRUE(opt->get_next_opti_cand(node, is_del, gain));
    });
    EXPECT_EQ(first + node, 7) << "heap order";
  }
  {
    // Below MinNumOfGenes a gene move steps the motif property's score by its derivative; a gene
    // in and out again leaves it an ulp off.
    CyclingWorld w(2, "0 1 0");
    auto opt = make_opt(w, false);
    PBicChangeRankedObs& o = *opt->ranked_obs.at(0).second;
    PropVarBiclust b(*w.g, *w.s, nullptr, nullptr);
    b.add_prop_node(o.node);
    const int v = w.g->max_prop_node + 1;
    WalkRepeats r;
    stderr_of([&] {
      opt->init_grow(b);
      o.score = 0.1f;
      o.posder = o.negder = 0.2f;
      o.thresh_countdown = o.deriv_countdown = 0;
      opt->seen_in(r);
      EXPECT_FALSE(opt->seen_in(r));
      opt->apply_oper(v, false);
      opt->apply_oper(v, true);
      EXPECT_FALSE(opt->seen_in(r)) << "drifting score: one more lap";
      EXPECT_NE(o.score, 0.1f);
      opt->apply_oper(v, false);
      opt->apply_oper(v, true);
      EXPECT_TRUE(opt->seen_in(r)) << "drifting score: the lap is gone round";
    });
  }
  {
    // One gene inside the threshold bin in and out (score stepped by posder), then one outside
    // it (negder): from 0.2 by 0.1 and 0.05 the score ends every such lap an ulp higher, so it
    // never comes back. The state goes by the score the steps follow from: the lap is gone round.
    CyclingWorld w(2, "0 1 0");
    auto opt = make_opt(w, false);
    PBicChangeRankedObs& o = *opt->ranked_obs.at(0).second;
    PropVarBiclust b(*w.g, *w.s, nullptr, nullptr);
    b.add_prop_node(o.node);
    int in = -1, out = -1;
    for (int v = w.g->max_prop_node; v < w.g->num_nodes; ++v) {
      const int bin = o.gene_bin[w.g->node_vid[v]];
      if (bin == 0 && in == -1) in = v;
      if (bin > 0 && out == -1) out = v;
    }
    ASSERT_NE(in, -1);
    ASSERT_NE(out, -1);
    WalkRepeats r;
    std::vector<float> scores;
    stderr_of([&] {
      opt->init_grow(b);
      o.score = 0.2f;
      o.posder = 0.1f;
      o.negder = 0.05f;
      o.thresh_bin = 0.0f;
      o.thresh_all = 2;
      o.thresh_countdown = o.deriv_countdown = 0;
      opt->seen_in(r);
      EXPECT_FALSE(opt->seen_in(r));
      for (int lap = 0; lap < 2; ++lap) {
        opt->apply_oper(in, false);
        opt->apply_oper(in, true);
        opt->apply_oper(out, false);
        opt->apply_oper(out, true);
        scores.push_back(o.score);
        if (lap == 0) {
          EXPECT_FALSE(opt->seen_in(r)) << "score drifting on every lap: one more lap";
        }
      }
      EXPECT_TRUE(opt->seen_in(r)) << "score drifting on every lap: the lap is gone round";
    });
    EXPECT_NE(scores[0], 0.2f);
    EXPECT_NE(scores[1], scores[0]);
  }
}

// A pop is tied when another entry of its sub-heap has the popped gain, wherever the heap keeps
// that entry (another tree's root or a node under the popped one): of three equal gains the first
// two pops are tied and the third is not, whichever order the heap gives them.
TEST(PBicGreedyOpt, EveryPopOfAGainAnotherEntryStillHasIsTied) {
  Hand h(opt_scope(1, 1, 1, 1, 0));
  h.edge(0, 3, 2.0f);
  h.edge(0, 4, 2.0f);
  h.edge(0, 5, 2.0f);
  auto opt = make_opt(h.w);
  PropVarBiclust b = h.bic({0}, {});
  int node = -1;
  bool is_del = false;
  float gain = 0.0f;
  std::vector<std::uint64_t> ties;
  std::vector<int> popped;
  stderr_of([&] {
    opt->init_grow(b);
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(opt->get_next_opti_cand(node, is_del, gain));
      popped.push_back(node);
      ties.push_back(opt->tied_pops());
    }
  });
  std::sort(popped.begin(), popped.end());
  EXPECT_EQ(popped, (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(ties, (std::vector<std::uint64_t>{1, 2, 2}));
}
