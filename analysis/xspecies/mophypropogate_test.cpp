// Propagation over the conservation tree: the walk order, the conserved-gene threshold, cluster
// attachment by sides, leaf score records, and a three-species run in which every bicluster gene
// of a growth lies in exactly one cluster.
#include "analysis/xspecies/mophypropogate.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "analysis/propbic/pbicgreedyopt.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/xspecies/xgrow_testing.h"

using xgrow_testing::JointWorld;
using xgrow_testing::PropEdge;
using xsp_testing::stderr_of;

namespace {

// Two clusters, the paralogue link a0-a1 past the gap; property 0 gains with genes 0 and 1.
const char* kRows = xgrow_testing::kTwoClusterRows;
const std::vector<PropEdge>& kEdges = xgrow_testing::kTwoGeneEdges;

std::string prop_opts(int min_count, int force_clade, int up, int logit = 0) {
  return "[M]\nEGapForOCEdge = 5\n[P]\nGreedyScope = M\nMinMaxConservCount = " +
         std::to_string(min_count) + "\nForceClade = " + std::to_string(force_clade) +
         "\nCanAddWhenGoingUp = " + std::to_string(up) + "\nLogit = " + std::to_string(logit) +
         "\n";
}

struct Prop {
  JointWorld w;
  std::unique_ptr<MophyPropogate> mp;
  std::unique_ptr<PropVarBiclust> bic;
  Prop(const std::string& extra, int sp = 0, std::vector<int> genes = {0, 1})
      : w(kRows, kEdges, extra, 4, 1, false) {
    stderr_of([&] { mp = std::make_unique<MophyPropogate>(*w.graph, *w.tree, w.opts, "P"); });
    bic = std::make_unique<PropVarBiclust>(*w.graph->graphs[sp], *w.graph->wgt_schemes[sp],
                                           nullptr, nullptr);
    for (int g : genes) bic->add_var_node(w.node(g));
    bic->add_prop_node(0);
  }
  // Every gene node of every species bicluster lies in exactly one in-use cluster of the growth.
  void expect_one_cluster_per_gene(int at) const {
    const MultiPBicGreedyOpt& g = mp->greedy;
    for (int sp = 0; sp < 3; ++sp)
      for (ds_bitvec_iter it(g.locopts[sp]->dyn_bic.m_var_nodes); int(it) != -1; ++it) {
        int n = 0;
        for (const OrthoCluster& oc : g.oclusts)
          for (int x : oc.genes_[sp]) n += x == int(it);
        EXPECT_EQ(n, 1) << "node " << at << " species " << sp << " gene node " << int(it);
      }
  }
};

}  // namespace

TEST(MophyPropogate, WalksBreadthFirstOverTheUndirectedTree) {
  struct Case {
    int spid;
    std::string walk;
  };
  for (const Case& c : {Case{0, "0 -1,3 0,4 3,1 3,2 4,"}, Case{2, "2 -1,4 2,3 4,1 3,0 3,"}}) {
    Prop p(prop_opts(0, 0, 0, 1), c.spid);
    bool ok = false;
    const std::string log = stderr_of([&] { ok = p.mp->optimize(*p.bic, c.spid); });
    EXPECT_TRUE(ok);
    std::string walk;
    const std::string key = "BPhyloOpt cur ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
      std::string line = log.substr(at + key.size(), log.find('\n', at) - at - key.size());
      walk += line.replace(line.find(" pred "), 6, " ") + ",";
    }
    EXPECT_EQ(walk, c.walk);
    // Each node but the start writes its score line.
    size_t scores = 0;
    for (size_t at = log.find("score at "); at != std::string::npos; at = log.find("score at ", at + 1))
      ++scores;
    EXPECT_EQ(scores, 4u);
  }
}

TEST(MophyPropogate, TooFewConservedGenesLeaveTheStateReset) {
  for (int min : {2, 3}) {
    Prop p(prop_opts(min, 0, 0));
    bool ok = false;
    const std::string log = stderr_of([&] { ok = p.mp->optimize(*p.bic, 0); });
    EXPECT_EQ(ok, min == 2);
    EXPECT_EQ(p.mp->mophy.sp_genes[0].on_bits(), min == 2 ? 2u : 0u);
    EXPECT_EQ(p.mp->mophy.oclusts.empty(), min != 2);
    EXPECT_EQ(log.find("score at ") == std::string::npos, min != 2);
  }
}

// Walk of species 0 step by step (0, 3 from 0, 4 from 3, 1 from 3, 2 from 4), checking the
// clusters after every growth.
TEST(MophyPropogate, ThreeSpeciesPropagationKeepsEveryGeneInOneCluster) {
  Prop p(prop_opts(0, 0, 1));
  MophyPropogate& mp = *p.mp;
  mp.mophy.reset();
  mp.mophy.sp_genes[0] = p.bic->m_var_nodes;
  mp.mophy.sp_props[0] = p.bic->m_prop_nodes;
  const int steps[][3] = {{3, 0, 1}, {4, 3, 1}, {1, 3, 0}, {2, 4, 0}};
  stderr_of([&] { mp.update_conservation(0, -1); });
  for (const auto& s : steps) {
    stderr_of([&] {
      mp.update_conservation(s[0], s[1]);
      mp.optimize_inbic(s[0], s[1], s[2] != 0);
    });
    if (s[0] >= 3) p.expect_one_cluster_per_gene(s[0]);
  }
  // Node 3 made the clusters {a0, b0, c0} and {a1, b1, c1}; both span node 4's two sides.
  ASSERT_EQ(mp.mophy.oclusts.size(), 2u);
  EXPECT_EQ(mp.mophy.node_ocs[4], (std::vector<int>{0, 1}));
  // Leaves 1 and 2 grew from the clusters: genes 0 and 1 and property 0.
  for (int sp : {1, 2}) {
    EXPECT_EQ(mp.mophy.sp_genes[sp].on_bits(), 2u);
    EXPECT_TRUE(mp.mophy.sp_genes[sp].get_ind(p.w.node(0)) &&
                mp.mophy.sp_genes[sp].get_ind(p.w.node(1)));
    EXPECT_EQ(mp.mophy.sp_prop_node[sp][0], sp);  // the leaf has the smallest level
    // A leaf's record: its own score, 0 for the other species.
    std::vector<float> expect(3, 0.0f);
    expect[sp] = mp.greedy.locopts[sp]->get_cur_score();
    EXPECT_EQ(mp.node_scores[sp], expect);
    EXPECT_FLOAT_EQ(expect[sp], 4.0f);  // two genes with edge weight 2
  }
  EXPECT_EQ(mp.node_scores[3].size(), 3u);
  EXPECT_TRUE(mp.node_scores[0].empty());
  // The whole walk repeats the same result.
  bool ok = false;
  stderr_of([&] { ok = mp.optimize(*p.bic, 0); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(mp.mophy.oclusts.size(), 2u);
}

TEST(MophyPropogate, ClustersPassToAnInnerNodeOnTwoOfItsSides) {
  // Node 4 from node 3: the outside of 4 is empty, its left clade is {c} and its right clade
  // {a, b}. A cluster of a and b only lies on one side of 4.
  for (int force : {0, 1}) {
    Prop p(prop_opts(0, force, 0));
    OrthoCluster ab(3), abc(3), ac(3);
    ab.genes_[0] = {p.w.node(0)};
    ab.genes_[1] = {p.w.node(0)};
    abc = ab;
    abc.genes_[2] = {p.w.node(0)};
    ac.genes_[0] = {p.w.node(1)};
    ac.genes_[2] = {p.w.node(1)};
    Mophy& m = p.mp->mophy;
    m.add_oclust(3, ab);
    m.add_oclust(3, abc);
    m.add_oclust(3, ac);
    stderr_of([&] { p.mp->update_conservation(4, 3); });
    EXPECT_EQ(m.node_ocs[4], (std::vector<int>{1, 2})) << force;
    // Node 3 from node 4 (downwards): {a, c} lies on 3's left and outside sides, which takes
    // it there only without ForceClade; {a, b, c} keeps both children.
    m.node_ocs[3].clear();
    stderr_of([&] { p.mp->update_conservation(3, 4); });
    const std::vector<int> expect = force ? std::vector<int>{1} : std::vector<int>{1, 2};
    EXPECT_EQ(m.node_ocs[3], expect) << force;
  }
}

// Four species ((a,b)4,(c,d)5)6 with random homology and random property edges: walked from a
// (0, 4, 6, 1, 5, 3, 2), every growth keeps each bicluster gene in exactly one cluster.
TEST(MophyPropogate, FourSpeciesRandomPropagationKeepsEveryGeneInOneCluster) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    std::mt19937 rng(seed);
    std::ostringstream rows;
    for (int i = 0; i < 60; ++i)
      rows << rng() % 4 << " " << rng() % 8 << " " << rng() % 4 << " " << rng() % 8 << " "
           << 1 + rng() % 25 << "\n";
    std::vector<PropEdge> edges;
    for (int sp = 0; sp < 4; ++sp)
      for (int g = 0; g < 8; ++g)
        for (int prop = 0; prop < 2; ++prop)
          if (rng() % 3 != 0) edges.push_back({sp, prop, g, 0.5f + float(rng() % 30) / 10.0f});
    JointWorld w(rows.str(), edges, prop_opts(0, 0, 1), 8, 1, false, 4);
    std::unique_ptr<MophyPropogate> mp;
    stderr_of([&] { mp = std::make_unique<MophyPropogate>(*w.graph, *w.tree, w.opts, "P"); });
    PropVarBiclust bic(*w.graph->graphs[0], *w.graph->wgt_schemes[0], nullptr, nullptr);
    for (int g : {0, 1, 2, 3}) bic.add_var_node(w.node(g));
    bic.add_prop_node(0);
    mp->mophy.reset();
    mp->mophy.sp_genes[0] = bic.m_var_nodes;
    mp->mophy.sp_props[0] = bic.m_prop_nodes;
    const int steps[][3] = {{4, 0, 1}, {6, 4, 1}, {1, 4, 0}, {5, 6, 0}, {3, 5, 0}, {2, 5, 0}};
    for (const auto& s : steps) {
      stderr_of([&] {
        mp->update_conservation(s[0], s[1]);
        mp->optimize_inbic(s[0], s[1], s[2] != 0);
      });
      if (s[0] < 4) continue;
      const MultiPBicGreedyOpt& g = mp->greedy;
      for (int sp = 0; sp < 4; ++sp)
        for (ds_bitvec_iter it(g.locopts[sp]->dyn_bic.m_var_nodes); int(it) != -1; ++it) {
          int n = 0;
          for (const OrthoCluster& oc : g.oclusts)
            for (int x : oc.genes_[sp]) n += x == int(it);
          EXPECT_EQ(n, 1) << "seed " << seed << " node " << s[0] << " species " << sp;
        }
    }
    bool ok = false;
    stderr_of([&] { ok = mp->optimize(bic, 0); });
    EXPECT_TRUE(ok);
  }
}
