// Paired-species bicluster optimiser: DOC-linked additions (orthologs of positive gain, one
// already in, none), deletions that keep or empty the other species' DOC genes, the fatal delete
// of a gene without DOC, the pass loop of grow and its stop in a cycle.
#include "analysis/xspecies/sppairbicopti.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/propbic/pbicgreedy_testing.h"
#include "analysis/propbic/pbicgreedyopt.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/xgrow_testing.h"

using propbic_test::LayeredWorld;
using xgrow_testing::JointWorld;
using xsp_testing::stderr_of;

namespace {

const char* kBicGreedy =
    "[BicGreedy]\nCanDelInitProp = 1\nCanAddProp = 1\nCanDelProp = 1\nCanDelInitVar = 1\n"
    "IsPropRankedLayer = { i 1\n0\n}\nPSSMPruneFactor = 0.5\nLogit = 0\n"
    "AddPropCostFactor = 1\nDelPropCostFactor = 1\n";

// Species a (0) and b (1), joined at node 3. DOCs: 0 = {a0, a5, b0, b1 (two domains)},
// 1 = {a1, b2}, 2 = {a2, b3}, 3 = {a4, b0}; a3 has none. Property 0 gains 2 with a0-a2, a4, a5,
// b0 and b1 (edge weight 2), 0 with b3, -1 with the rest.
struct Pair {
  JointWorld w;
  std::unique_ptr<DorthoUniverse> du;
  std::unique_ptr<SpPairBicOpti> sp;
  Pair()
      : w("", {{0, 0, 0, 3.0f}, {0, 0, 1, 3.0f}, {0, 0, 2, 3.0f}, {0, 0, 4, 3.0f},
               {0, 0, 5, 3.0f}, {1, 0, 0, 3.0f}, {1, 0, 1, 3.0f}, {1, 0, 3, 1.0f}},
          kBicGreedy, 6, 1, false) {
    stderr_of([&] {
      du = std::make_unique<DorthoUniverse>(*w.phylo, w.opts, "Docs");
      std::istringstream docs(
          "0 0 0 0 10\n0 0 5 0 10\n0 1 0 0 10\n0 1 1 0 10\n0 1 1 20 30\n1 0 1 0 10\n1 1 2 0 10\n"
          "2 0 2 0 10\n2 1 3 0 10\n3 0 4 0 10\n3 1 0 0 10\n");
      du->read_tab(docs, "docs.tab");
      du->analyze();
      du->calc_ancest_vid_doc_map();
      sp = std::make_unique<SpPairBicOpti>(*w.graph, *du, 0, 1, w.opts, "Unused");
    });
  }
  // Both optimisers started from property 0 alone, as grow does.
  void start() {
    sp->lca_ = 3;
    for (int s : {0, 1}) {
      PropVarBiclust b(*w.graph->graphs[s], *w.graph->wgt_schemes[s], nullptr, nullptr);
      b.add_prop_node(0);
      sp->opts_[s]->init_grow(b);
    }
  }
  std::vector<int> genes(int s) const {
    std::vector<int> out;
    for (ds_bitvec_iter it(sp->opts_[s]->dyn_bic.m_var_nodes); int(it) != -1; ++it)
      out.push_back(int(it) - 2);
    return out;
  }
};

}  // namespace

TEST(SpPairBicOpti, ConstructionMakesTheTwoOptimisersOnly) {
  Pair p;
  ASSERT_EQ(p.sp->opts_.size(), 3u);
  EXPECT_NE(p.sp->opts_[0], nullptr);
  EXPECT_NE(p.sp->opts_[1], nullptr);
  EXPECT_EQ(p.sp->opts_[2], nullptr);
  EXPECT_EQ(p.sp->log_, 0);
}

TEST(SpPairBicOpti, AddsAGeneWithItsOrthologsOfPositiveGain) {
  Pair p;
  p.start();
  bool ok = false;
  // a0: b0 and b1 gain 2 and join (b1's second domain finds it in), then a0.
  stderr_of([&] { ok = p.sp->attempt_add(0, p.w.node(0)); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(p.genes(0), (std::vector<int>{0}));
  EXPECT_EQ(p.genes(1), (std::vector<int>{0, 1}));
  // a4: its ortholog b0 is in already; nothing changes in b.
  EXPECT_TRUE(p.sp->attempt_add(0, p.w.node(4)));
  EXPECT_EQ(p.genes(1), (std::vector<int>{0, 1}));
  // a1 (b2 gains -1), a2 (b3 gains exactly 0), a3 (no DOC) and a0 again (in) are refused.
  for (int g : {1, 2, 3, 0}) EXPECT_FALSE(p.sp->attempt_add(0, p.w.node(g))) << g;
  EXPECT_EQ(p.genes(0), (std::vector<int>{0, 4}));
  EXPECT_EQ(p.genes(1), (std::vector<int>{0, 1}));
}

TEST(SpPairBicOpti, DeletingTheLastGeneOfADocEmptiesItInTheOtherSpecies) {
  Pair p;
  p.start();
  p.sp->log_ = 1;
  p.sp->attempt_add(0, p.w.node(0));
  p.sp->attempt_add(0, p.w.node(5));
  std::string log = stderr_of([&] { p.sp->attempt_del(0, p.w.node(0)); });
  EXPECT_EQ(log, "vid 5 is still in,  leaving doc 0 in\n");
  EXPECT_EQ(p.genes(0), (std::vector<int>{5}));
  EXPECT_EQ(p.genes(1), (std::vector<int>{0, 1}));
  log = stderr_of([&] { p.sp->attempt_del(0, p.w.node(5)); });
  EXPECT_EQ(log, "will remove all doc 0\n");
  EXPECT_TRUE(p.genes(0).empty());
  EXPECT_TRUE(p.genes(1).empty());
}

TEST(SpPairBicOptiDeathTest, DeletingAGeneWithoutDocIsFatal) {
  Pair p;
  p.start();
  p.sp->opts_[0]->apply_oper(p.w.node(3), false);
  EXPECT_DEATH(p.sp->attempt_del(0, p.w.node(3)),
               "SpPairBicOpti\\(178\\): Trying to del node 5 gene 3 which have no doc in ancest 3");
}

TEST(SpPairBicOpti, GrowPassesUntilNeitherSpeciesOffersAMove) {
  Pair p;
  p.sp->log_ = 1;
  PropVarBiclust b1(*p.w.graph->graphs[0], *p.w.graph->wgt_schemes[0], nullptr, nullptr);
  PropVarBiclust b2(*p.w.graph->graphs[1], *p.w.graph->wgt_schemes[1], nullptr, nullptr);
  b1.add_var_node(p.w.node(0));
  b1.add_prop_node(0);
  b1.add_prop_node(1);
  b2.add_prop_node(0);
  const std::string log = stderr_of([&] { p.sp->grow(b1, b2); });
  EXPECT_EQ(p.sp->lca_, 3);
  // Property 1 of a (no edges) loses and leaves; a1 and a2 are offered but find no ortholog.
  EXPECT_NE(log.find("sp1 will apply for prop1 todel 1\n"), std::string::npos);
  EXPECT_NE(log.find("spid 1 added gene var 7\n"), std::string::npos);  // a5 through DOC 0
  EXPECT_EQ(p.genes(0), (std::vector<int>{0, 4, 5}));
  EXPECT_EQ(p.genes(1), (std::vector<int>{0, 1}));
  const size_t done = log.find("done optimizing\nbic1 is:\n");
  ASSERT_NE(done, std::string::npos);
  EXPECT_NE(log.find("\nbic2 is:\n", done), std::string::npos);
  // Neither start bicluster changed.
  EXPECT_EQ(b1.m_var_nodes.on_bits(), 1u);
  EXPECT_EQ(b2.m_var_nodes.on_bits(), 0u);
}

namespace {

// Two layered species of G genes (each on 6 conditions), x drawn from `seed` and y from
// seed + 100000, gene g of x paired with gene g of y by DOC g, and the paired optimiser over them
// with the motif layer ranked.
struct LayeredPair {
  LayeredWorld x, y;
  std::unique_ptr<SpeciesPhylogeny> phylo;
  options opts;
  std::unique_ptr<MultiPropVarGraph> graph;
  std::unique_ptr<DorthoUniverse> du;
  std::unique_ptr<SpPairBicOpti> sp;
  LayeredPair(unsigned seed, int G)
      : x(seed, G), y(seed + 100000, G), phylo(xsp_testing::two_species(G, G)) {
    opts = options_from_text(xgrow_testing::joint_opts(
        "[BicGreedy]\nCanDelInitProp = 1\nCanAddProp = 1\nCanDelProp = 1\nCanDelInitVar = 1\n"
        "IsPropRankedLayer = { i 3\n0 1 0\n}\nPSSMPruneFactor = 0.5\nLogit = 0\n"
        "AddPropCostFactor = 1.5\nDelPropCostFactor = 0.8\n"
        "[RankedObs]\nAddPropFactor = 1\nDelPropFactor = 2\nNumOfAffinBins = 3\n"
        "ThreshUpdateFactor = 0.5\nScoreDerivUpdateFactor = 0.3\nLogit = 0\nMinNumOfGenes = 2\n"
        "MinLogPV = 0.1\nFirstBinMinSize = 0\n",
        2));
    std::ostringstream rows;
    for (int g = 0; g < G; ++g)
      rows << g << " 0 " << g << " 0 10\n" << g << " 1 " << g << " 0 10\n";
    stderr_of([&] {
      graph = std::make_unique<MultiPropVarGraph>(*phylo, opts);
      graph->graphs = {x.g.get(), y.g.get()};
      graph->wgt_schemes = {x.s.get(), y.s.get()};
      du = std::make_unique<DorthoUniverse>(*phylo, opts, "Docs");
      std::istringstream docs(rows.str());
      du->read_tab(docs, "docs.tab");
      du->analyze();
      du->calc_ancest_vid_doc_map();
      sp = std::make_unique<SpPairBicOpti>(*graph, *du, 0, 1, opts, "Unused");
    });
  }
};

std::vector<int> nodes_of(const ds_bitvec& b) {
  std::vector<int> out;
  for (ds_bitvec_iter it(b); int(it) != -1; ++it) out.push_back(int(it));
  return out;
}

// A paired growth that cycles for ever: its world's seed and size, the starts of x and y, the
// moves it logs before it stops, and the nodes of x and y at the stop.
struct CycleCase {
  unsigned seed;
  int genes;
  int prop_x, prop_y;
  std::vector<int> start_x;  // gene nodes of x offered at the start
  int moves;
  std::vector<int> props[2], genes_in[2];  // the nodes of x and y at the stop
};

// Grows the case's start in p with the walk logged: it must stop, with its trace word, after
// c.moves logged moves, in the state pinned. A loop that never stopped would pass the weight
// reads' cap.
void expect_cycle_stop(LayeredPair& p, const CycleCase& c) {
  p.sp->log_ = 1;
  PropVarBiclust b1(*p.x.g, *p.x.s, nullptr, nullptr);
  PropVarBiclust b2(*p.y.g, *p.y.s, nullptr, nullptr);
  b1.add_prop_node(c.prop_x);
  for (int v : c.start_x) b1.add_var_node(v);
  b2.add_prop_node(c.prop_y);
  p.x.s->cap = p.y.s->cap = 5000;
  bool capped = false;
  const std::string log = stderr_of([&] {
    try {
      p.sp->grow(b1, b2);
    } catch (const std::runtime_error&) {
      capped = true;
    }
  });
  ASSERT_FALSE(capped) << c.seed;
  int moves = 0;
  for (const char* key : {" will apply for prop", " added gene var ", " delted gene var "})
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) ++moves;
  EXPECT_NE(log.find("back in an earlier state of the growth, stop"), std::string::npos) << c.seed;
  EXPECT_EQ(moves, c.moves) << c.seed;
  for (int sp : {0, 1}) {
    const PropVarBiclust& bic = p.sp->opts_[sp]->dyn_bic;
    EXPECT_EQ(nodes_of(bic.m_prop_nodes), c.props[sp]) << c.seed << " species " << sp;
    EXPECT_EQ(nodes_of(bic.m_var_nodes), c.genes_in[sp]) << c.seed << " species " << sp;
  }
}

}  // namespace

// Paired growths that cycle for ever through the motif observers' stepped scores, with tied pops
// in species y only: grow stops, with its trace word, after `moves` logged moves, in the state
// pinned, where the species still offer moves. The tied pops of both species count for the paired
// state: without y's it stops early, where y's heap had not come back to its shape. A loop that
// never stopped would pass the weight reads' cap.
TEST(SpPairBicOpti, AGrowthThatCyclesStopsOnceItsStateRepeats) {
  const CycleCase cases[] = {
      {71, 10, 11, 8, {15}, 39, {{5, 11, 12}, {0, 6, 8}}, {{17}, {17}}},
      {47, 12, 10, 10, {}, 42, {{10}, {10}}, {{18, 20}, {18, 20}}},
  };
  for (const CycleCase& c : cases) {
    LayeredPair p(c.seed, c.genes);
    expect_cycle_stop(p, c);
    EXPECT_EQ(p.sp->opts_[0]->tied_pops(), 0u) << c.seed;
    EXPECT_GT(p.sp->opts_[1]->tied_pops(), 0u) << c.seed;
    int node = -1;
    bool del = false;
    float gain = 0.0f;
    stderr_of([&] {
      EXPECT_TRUE(p.sp->opts_[0]->get_next_opti_cand(node, del, gain) ||
                  p.sp->opts_[1]->get_next_opti_cand(node, del, gain))
          << c.seed;
    });
  }
}

// Paired growths that cycle for ever without a tied pop, whose state first repeats with float sums
// that have drifted along the lap: grow goes round the lap once more and stops, with its trace
// word, after `moves` logged moves, in the state pinned (stopped at that first repeat, it stops a
// lap early). A loop that never stopped would pass the weight reads' cap.
TEST(SpPairBicOpti, ARepeatWithDriftedFloatSumsIsConfirmedOverOneMoreLap) {
  const CycleCase cases[] = {
      {1225, 10, 10, 11, {19}, 18, {{6, 7, 10}, {6, 11}}, {{}, {}}},
      {1592, 10, 4, 1, {}, 26, {{0, 1, 4, 7}, {1, 6}}, {{}, {}}},
  };
  for (const CycleCase& c : cases) {
    LayeredPair p(c.seed, c.genes);
    expect_cycle_stop(p, c);
    for (int sp : {0, 1})
      EXPECT_EQ(p.sp->opts_[sp]->tied_pops(), 0u) << c.seed << " species " << sp;
  }
}
