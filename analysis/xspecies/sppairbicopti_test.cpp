// Paired-species bicluster optimiser: DOC-linked additions (orthologs of positive gain, one
// already in, none), deletions that keep or empty the other species' DOC genes, the fatal delete
// of a gene without DOC, and the pass loop of grow.
#include "analysis/xspecies/sppairbicopti.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/propbic/pbicgreedyopt.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/xgrow_testing.h"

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
