// Joint greedy growth over ortholog clusters: construction, the add move (Prim order, gaps,
// sides, joins, paralogues, the fatal free-but-used gene), the delete moves, the stop rule of the
// joint loop, its stop in a cycle and the growth entries.
#include "analysis/xspecies/multipbicgreedyopt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "analysis/propbic/pbicgreedyopt.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/xspecies/xgrow_testing.h"

using xgrow_testing::JointWorld;
using xgrow_testing::PropEdge;
using xsp_testing::stderr_of;

namespace {

using Gene = std::pair<int, int>;

// Homology rows with distinct scores; a1-b1 (25) lies above MinThresh 20 and is never followed.
const char* kWeb =
    "0 0 1 0 3\n0 0 2 1 7\n1 0 2 0 2\n1 0 1 2 5\n2 0 0 2 4\n0 2 1 3 9\n2 1 2 3 6\n"
    "1 3 0 3 8\n0 3 2 2 11\n1 1 0 1 25\n2 2 1 1 13\n";

// A plain Prim walk from `start` over the rows scored at most `limit`; keys of the taken genes.
std::vector<Gene> prim(const std::string& rows, Gene start, float limit, std::vector<float>& keys) {
  std::map<Gene, std::vector<std::pair<Gene, float>>> adj;
  std::istringstream in(rows);
  int s1, g1, s2, g2;
  float w;
  while (in >> s1 >> g1 >> s2 >> g2 >> w)
    if (w <= limit) {
      adj[{s1, g1}].push_back({{s2, g2}, w});
      adj[{s2, g2}].push_back({{s1, g1}, w});
    }
  std::vector<Gene> order{start};
  std::set<Gene> in_tree{start};
  keys = {-FLT_MAX};
  while (true) {
    Gene best{-1, -1};
    float bk = FLT_MAX;
    for (const Gene& t : order)
      for (auto [o, x] : adj[t])
        if (!in_tree.count(o) && x < bk) {
          bk = x;
          best = o;
        }
    if (best.first == -1) return order;
    order.push_back(best);
    keys.push_back(bk);
    in_tree.insert(best);
  }
}

}  // namespace

TEST(MultiPBicGreedyOpt, ConstructionReadsTheOptionsAndMakesOneOptimiserPerSpecies) {
  JointWorld w(kWeb, {}, "[M]\nCanDelInitProp = 0\nEGapForOCEdge = 3\n");
  EXPECT_EQ(w.opt->num_species, 3);
  EXPECT_EQ(w.opt->locopts.size(), 3u);
  EXPECT_EQ(w.opt->sp_scores, std::vector<float>(3, 0.0f));
  EXPECT_EQ(w.opt->paralouge_mark, std::vector<int>(4, 0));
  EXPECT_TRUE(w.opt->keep_init_props);
  EXPECT_EQ(w.opt->egap_for_oc_edge, 3.0f);
  EXPECT_EQ(w.opt->min_thresh, 20.0f);
  EXPECT_TRUE(w.opt->oclusts.empty() && w.opt->gene_oclust.empty());
}

TEST(MultiPBicGreedyOptDeathTest, ShortOrganScopesOrAMissingSchemeIsFatal) {
  JointWorld w(kWeb, {}, "[M]\nOrganScopes = { s 2\nO\nO\n}\n", 4, 1, false);
  EXPECT_DEATH(MultiPBicGreedyOpt(*w.graph, *w.tree, w.opts, "M"),
               "M::OrganScopes has 2 entries; 3 species need one each");
  JointWorld v(kWeb, {}, "", 4, 1, false);
  v.graph->wgt_schemes[2] = nullptr;
  EXPECT_DEATH(MultiPBicGreedyOpt(*v.graph, *v.tree, v.opts, "M"),
               "Species 2 has no property graph with a weight scheme");
}

TEST(MultiPBicGreedyOpt, AddTakesGenesInPrimOrderWithoutAGap) {
  JointWorld w(kWeb, {});
  w.start();
  bool ok = false;
  stderr_of([&] { ok = w.opt->attempt_add(0, w.node(0), 0.0f); });
  ASSERT_TRUE(ok);
  std::vector<float> keys;
  const std::vector<Gene> expect = prim(kWeb, {0, 0}, 20.0f, keys);
  EXPECT_EQ(w.taken(), expect);
  ASSERT_EQ(w.opt->oclusts.size(), 1u);
  const OrthoCluster& oc = w.opt->oclusts[0];
  EXPECT_EQ(oc.conn_score_, *std::max_element(keys.begin(), keys.end()));
  // At node 3: a is the left clade, b the right one, c outside.
  EXPECT_EQ(oc.l_count_, 3);  // a0, a2, a3
  EXPECT_EQ(oc.r_count_, 4);
  EXPECT_EQ(oc.u_count_, 4);
  for (const Gene& g : expect) {
    EXPECT_EQ(w.opt->gene_oclust.at(g), 0);
    EXPECT_TRUE(w.opt->locopts[g.first]->dyn_bic.m_var_nodes.get_ind(w.node(g.second)));
  }
  EXPECT_EQ(w.opt->gene_oclust.count({0, 1}), 0u);  // reached only above MinThresh
}

TEST(MultiPBicGreedyOpt, AddStopsAtAGapOnceTwoSidesAreCovered) {
  const char* chain = "0 0 1 0 1\n1 0 2 0 2\n2 0 0 1 10\n0 1 1 1 11\n";
  struct Case {
    int egap;
    float gain;
    bool ok;
    std::vector<Gene> taken;
    float thresh;
  };
  const Case cases[] = {
      {3, 0.0f, true, {{0, 0}, {1, 0}, {2, 0}}, 10.0f},  // 10 - 2 > 3: the gap gene is left out
      {8, 0.0f, true, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}}, 11.0f},  // exactly 8: no gap
      {0, 0.0f, true, {{0, 0}, {1, 0}}, 2.0f},        // any rise is a gap
      {3, -1.0f, false, {}, 0.0f},                    // a negative sum goes on and fails
  };
  for (const Case& c : cases) {
    JointWorld w(chain, {}, "[M]\nEGapForOCEdge = " + std::to_string(c.egap) + "\n");
    w.start();
    bool ok = false;
    stderr_of([&] { ok = w.opt->attempt_add(0, w.node(0), c.gain); });
    EXPECT_EQ(ok, c.ok) << c.egap;
    if (!c.ok) {
      EXPECT_TRUE(w.opt->oclusts.empty());
      EXPECT_TRUE(w.opt->gene_oclust.empty());
      EXPECT_EQ(w.opt->locopts[0]->dyn_bic.m_var_nodes.on_bits(), 0u);
      continue;
    }
    EXPECT_EQ(w.taken(), c.taken) << c.egap;
    EXPECT_EQ(w.opt->oclusts[0].conn_score_, c.thresh) << c.egap;
  }
}

TEST(MultiPBicGreedyOpt, SidesOfTheNodeDecideTheAdd) {
  // a0 (left clade of node 3) reaches only species c (outside the subtree).
  const char* rows = "0 0 2 0 1\n2 0 2 1 2\n";
  for (int force : {0, 1}) {
    JointWorld w(rows, {}, "[M]\nForceClade = " + std::to_string(force) + "\n");
    w.start();
    bool ok = false;
    stderr_of([&] { ok = w.opt->attempt_add(0, w.node(0), 0.0f); });
    EXPECT_EQ(ok, force == 0);
    EXPECT_EQ(w.opt->oclusts.size(), force == 0 ? 1u : 0u);
  }
  // Blocked out of the clade: the free gene of c ends the exploration, a0 and b0 are committed.
  JointWorld w("0 0 1 0 1\n1 0 2 0 2\n", {});
  w.start();
  w.opt->block_out_of_clade = true;
  w.opt->blocked_out_of_clade = 0;
  bool ok = false;
  stderr_of([&] { ok = w.opt->attempt_add(0, w.node(0), 0.0f); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(w.taken(), (std::vector<Gene>{{0, 0}, {1, 0}}));
  EXPECT_EQ(w.opt->blocked_out_of_clade, 1);
  // A start gene outside the subtree fails at once.
  stderr_of([&] { ok = w.opt->attempt_add(2, w.node(3), 0.0f); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(w.opt->blocked_out_of_clade, 2);
}

TEST(MultiPBicGreedyOpt, ReachingAClusteredGeneJoinsThatCluster) {
  JointWorld w("0 0 1 0 1\n1 0 2 0 2\n2 0 0 1 10\n0 1 1 1 11\n", {},
               "[M]\nEGapForOCEdge = 3\n");
  w.start();
  stderr_of([&] { w.opt->attempt_add(0, w.node(0), 0.0f); });
  ASSERT_EQ(w.opt->oclusts.size(), 1u);
  bool ok = false;
  stderr_of([&] { ok = w.opt->attempt_add(0, w.node(1), 0.0f); });
  EXPECT_TRUE(ok);
  ASSERT_EQ(w.opt->oclusts.size(), 1u);
  const OrthoCluster& oc = w.opt->oclusts[0];
  EXPECT_EQ(oc.genes_[0], (std::list<int>{w.node(0), w.node(1)}));
  EXPECT_EQ(oc.l_count_, 2);
  EXPECT_EQ(oc.conn_score_, 10.0f);
  EXPECT_EQ(w.opt->gene_oclust.at({0, 1}), 0);
  // A clustered start gene with a negative gain refuses; with gain 0 it joins with no new member.
  stderr_of([&] { ok = w.opt->attempt_add(1, w.node(0), -0.5f); });
  EXPECT_FALSE(ok);
  stderr_of([&] { ok = w.opt->attempt_add(1, w.node(0), 0.0f); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(w.opt->oclusts[0].genes_[1].size(), 1u);
}

TEST(MultiPBicGreedyOpt, WithForcedParaloguesATakenGeneMustBeAParalogue) {
  // a1 reaches b0, then a0 (gene 0 of the same species), then c0; a0-a1 is a paralogue edge above
  // MinThresh in the second case only.
  for (bool paralogue : {false, true}) {
    std::string rows = "0 1 1 0 1\n1 0 0 0 2\n1 0 2 0 3\n";
    if (paralogue) rows += "0 0 0 1 50\n";
    JointWorld w(rows, {}, "[M]\nForceAllOcParalouges = 1\n");
    w.start();
    bool ok = false;
    stderr_of([&] { ok = w.opt->attempt_add(0, w.node(1), 0.0f); });
    EXPECT_TRUE(ok);
    std::vector<Gene> expect{{0, 1}, {1, 0}};
    if (paralogue) expect.push_back({0, 0});
    expect.push_back({2, 0});
    EXPECT_EQ(w.taken(), expect) << paralogue;
  }
}

// b's optimiser starts frozen from property 0 with b0 (running sum 0.5); b1, without an edge,
// would turn it negative. a1 reaches c1 (outside node 3) at 1, then b1 at 2.
TEST(MultiPBicGreedyOpt, AGeneRefusedForAFrozenPropertyEndsTheAddWithoutItsScore) {
  JointWorld w("0 1 2 1 1\n2 1 1 1 2\n", {{1, 0, 0, 1.5f}}, "[M]\nCanDelInitProp = 0\n");
  w.start();
  PropVarBiclust frozen(*w.graph->graphs[1], *w.graph->wgt_schemes[1], nullptr, nullptr);
  frozen.add_prop_node(0);
  frozen.add_var_node(w.node(0));
  w.opt->locopts[1]->init_grow(frozen);
  bool ok = false;
  const std::string log = stderr_of([&] { ok = w.opt->attempt_add(0, w.node(1), 0.0f); });
  // b1's score -1 is not counted: a1 and c1 sum to 0 and are committed.
  EXPECT_TRUE(ok);
  EXPECT_EQ(w.taken(), (std::vector<Gene>{{0, 1}, {2, 1}}));
  EXPECT_EQ(w.opt->oclusts[0].conn_score_, 2.0f);
  EXPECT_FALSE(w.opt->locopts[1]->dyn_bic.m_var_nodes.get_ind(w.node(1)));
}

TEST(MultiPBicGreedyOptDeathTest, AFreeGeneAlreadyInItsBiclusterIsFatal) {
  JointWorld w("0 0 1 0 1\n", {});
  w.start();
  w.opt->locopts[1]->apply_oper(w.node(0), false);
  EXPECT_DEATH(w.opt->attempt_add(0, w.node(0), 0.0f),
               "MultiPBicGreedyOpt\\(443\\): Node used in locopts, but not in oclust, 1 0");
}

TEST(MultiPBicGreedyOpt, DeletesAloneOnlyAtTheClusterThresholdElseAsAWhole) {
  // Without a gap every gene is taken: cluster {a0, b0, c0, a1} at threshold 10 (c0-a1).
  JointWorld w("0 0 1 0 1\n1 0 2 0 2\n2 0 0 1 10\n", {});
  w.start();
  stderr_of([&] { w.opt->attempt_add(0, w.node(0), 0.0f); });
  ASSERT_EQ(w.opt->oclusts.size(), 1u);
  EXPECT_EQ(w.opt->oclusts[0].conn_score_, 10.0f);
  bool ok = false;
  // b0 is the only gene of the right clade: never alone; the whole cluster sums to the gain 0.
  stderr_of([&] { ok = w.opt->attempt_del(1, w.node(0), 0.0f); });
  EXPECT_FALSE(ok);
  // a0 hangs on the cluster at 1, not 10; a total of exactly 0 is refused.
  stderr_of([&] { ok = w.opt->attempt_del(0, w.node(0), 0.0f); });
  EXPECT_FALSE(ok);
  // a1 hangs at 10: it leaves alone.
  stderr_of([&] { ok = w.opt->attempt_del(0, w.node(1), 0.0f); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(w.opt->oclusts[0].genes_[0], (std::list<int>{w.node(0)}));
  EXPECT_EQ(w.opt->oclusts[0].l_count_, 1);
  EXPECT_EQ(w.opt->gene_oclust.count({0, 1}), 0u);
  EXPECT_FALSE(w.opt->locopts[0]->dyn_bic.m_var_nodes.get_ind(w.node(1)));
  // A positive total deletes the whole cluster.
  stderr_of([&] { ok = w.opt->attempt_del(2, w.node(0), 0.5f); });
  EXPECT_TRUE(ok);
  EXPECT_FALSE(w.opt->oclusts[0].valid_);
  EXPECT_TRUE(w.opt->gene_oclust.empty());
  for (int sp = 0; sp < 3; ++sp) EXPECT_EQ(w.opt->locopts[sp]->dyn_bic.m_var_nodes.on_bits(), 0u);
}

// Species b's property 0 has a positive edge to b0 (and, in the blocking world, to b1, whose only
// homologue lies outside node 3's subtree); nothing else gains.
TEST(MultiPBicGreedyOpt, StopRuleOfTheJointLoop) {
  struct Case {
    std::vector<int> order;
    int max_blocked;
    bool blocking;
    std::string turns;
  };
  const Case cases[] = {
      {{1}, 100, false, "1 1 "},          // one species: its turn only
      {{0, 1}, 100, false, "0 1 1 0 "},   // a move by the second species: the first once more
      {{0, 1, 2}, 100, false, "0 1 1 2 0 "},
      {{0, 1}, -1, false, ""},            // negative: stops before the first proposal
      {{1, 0}, 0, true, "1 1 "},          // stops after the first out-of-clade stop
      {{1, 0}, 100, true, "1 1 1 0 "},
  };
  for (const Case& c : cases) {
    std::vector<PropEdge> edges{{1, 0, 0, 3.0f}};
    std::string rows = "0 0 1 0 1\n";
    if (c.blocking) {
      edges.push_back({1, 0, 1, 3.0f});
      rows += "1 1 2 1 1\n";
    }
    JointWorld w(rows, edges,
                 "[M]\nLogit = 1\nMaxBlockedOutOfClade = " + std::to_string(c.max_blocked) + "\n");
    std::vector<ds_bitvec> seeds(3, ds_bitvec(4));
    seeds[0].set_ind(0);
    const std::string log = stderr_of(
        [&] { w.opt->grow_from_sp_genes(3, *w.mophy, seeds, true, c.order, c.blocking); });
    std::string turns;
    const std::string key = "Attempt grow from spid ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
      turns += log.substr(at + key.size(), log.find('\n', at) - at - key.size()) + " ";
    EXPECT_EQ(turns, c.turns);
    if (c.max_blocked >= 0) {
      // b took property 0; the cluster {a0, b0} went into the Mophy at node 3.
      EXPECT_TRUE(w.opt->locopts[1]->dyn_bic.m_prop_nodes.get_ind(0));
      EXPECT_FLOAT_EQ(w.opt->sp_scores[1], 2.0f);
      EXPECT_EQ(w.mophy->sp_prop_node[1][0], 3);
    }
    ASSERT_GE(w.mophy->oclusts.size(), 1u);
    EXPECT_EQ(w.mophy->node_ocs[3][0], 0);
    std::vector<ds_bitvec> genes(3), props(3);
    w.opt->extract_genes(genes, props);
    EXPECT_TRUE(genes[0].get_ind(0) && genes[1].get_ind(0));
    EXPECT_EQ(genes[2].on_bits(), 0u);
  }
}

TEST(MultiPBicGreedyOpt, GrowthFromClustersTakesEachClusterAndGeneOnce) {
  JointWorld w("0 0 1 0 1\n1 0 2 0 2\n", {});
  OrthoCluster a(3), b(3);
  a.genes_[0] = {w.node(0)};
  a.genes_[1] = {w.node(0)};
  b.genes_[1] = {w.node(0)};  // shares b0 with a
  b.genes_[2] = {w.node(0)};
  w.mophy->add_oclust(3, a);
  w.mophy->add_oclust(3, b);
  w.mophy->attach_oclust(3, 0);  // listed twice
  stderr_of([&] { w.opt->grow_from_ocs(3, *w.mophy, true, {0, 1}, true); });
  EXPECT_EQ(w.opt->num_init_oclusts, 2);
  EXPECT_EQ(w.opt->oclust_ids, (std::vector<int>{0, 1}));
  EXPECT_EQ(w.opt->gene_oclust.at({1, 0}), 1);  // the later cluster wins the shared gene
  EXPECT_EQ(w.opt->locopts[1]->dyn_bic.m_var_nodes.on_bits(), 1u);
  EXPECT_EQ(w.opt->oclust_changed, (std::vector<bool>{false, false}));
}

namespace {

// A small random joint world, drawn from `seed`: 3 species x 12 genes x 5 properties, non-edge
// weights -0.1 x (1 .. nr) and edge corrections 0.1 x (1 .. cr) (two in five pairs), homology rows
// from 3 in 5 genes of every species pair, and one seed gene. Sums of such weights that are 0 in
// exact arithmetic come out a rounding off it in float.
struct RandomJoint {
  std::string rows;
  std::vector<PropEdge> edges;
  std::vector<float> non_edge;
  std::vector<ds_bitvec> seeds;
  RandomJoint(unsigned seed, int nr, int cr) {
    const int S = 3, G = 12, P = 5;
    std::mt19937 rng(seed);
    for (int i = 0; i < S * P; ++i) non_edge.push_back(-0.1f * static_cast<float>(1 + rng() % nr));
    for (int sp = 0; sp < S; ++sp)
      for (int p = 0; p < P; ++p)
        for (int g = 0; g < G; ++g)
          if (rng() % 1000 < 400)
            edges.push_back({sp, p, g, 0.1f * static_cast<float>(1 + rng() % cr)});
    std::ostringstream r;
    for (int a = 0; a < S; ++a)
      for (int b = a + 1; b < S; ++b)
        for (int g = 0; g < G; ++g)
          if (rng() % 1000 < 600) {
            const unsigned h = rng() % G;
            r << a << " " << g << " " << b << " " << h << " " << 1 + rng() % 20 << "\n";
          }
    rows = r.str();
    seeds.assign(S, ds_bitvec(G));
    seeds[rng() % S].set_ind(rng() % G);
  }
};

}  // namespace

// Joint loops that cycle for ever (a species adds a cluster of summed gain 0 and deletes it again
// for a float gain of a rounding): the loop stops, with its trace word, after `turns` turns at
// node 3, with `genes` genes per species. With tied pops among their moves (the first rows) the
// species optimisers' tied pops count for the joint state: without them it stops where the heap
// shapes had not come back. Where the state first repeats with float sums that have drifted (the
// last rows) it goes round the lap once more: stopped at that first repeat, it stops two turns
// early. A loop that forgot its states before every note would never stop: the weight reads are
// capped.
TEST(MultiPBicGreedyOpt, AJointLoopThatCyclesStopsOnceItsStateRepeats) {
  struct Case {
    unsigned seed;
    int nr, cr;
    int turns;
    std::vector<unsigned> genes;
  };
  const Case cases[] = {
      {2504, 5, 10, 16, {5, 5, 3}},
      {716, 3, 6, 34, {5, 6, 3}},
      {7380, 3, 6, 8, {1, 1, 0}},
      {17070, 5, 10, 16, {7, 8, 5}},
  };
  for (const Case& c : cases) {
    RandomJoint x(c.seed, c.nr, c.cr);
    JointWorld w(x.rows, x.edges, "[M]\nLogit = 1\n", 12, 1, true, 3, 5, x.non_edge);
    for (auto& s : w.schemes) s->cap = 50000;
    bool capped = false;
    const std::string log = stderr_of([&] {
      try {
        w.opt->grow_from_sp_genes(3, *w.mophy, x.seeds, true, {0, 1, 2}, false);
      } catch (const std::runtime_error&) {
        capped = true;
      }
    });
    ASSERT_FALSE(capped) << c.seed;
    int turns = 0;
    const std::string key = "Attempt grow from spid ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) ++turns;
    EXPECT_NE(log.find("back in an earlier state of the growth, stop"), std::string::npos)
        << c.seed;
    EXPECT_EQ(turns, c.turns) << c.seed;
    std::vector<unsigned> genes;
    for (const PBicGreedyOpt* o : w.opt->locopts) genes.push_back(o->dyn_bic.m_var_nodes.on_bits());
    EXPECT_EQ(genes, c.genes) << c.seed;
  }
}
