// Phylogenetic bicluster optimiser: construction, the seed sets and count, the walk from the seed
// leaf's parent, the one-species tree, and the member and cluster tables.
#include "analysis/xspecies/bicphyloopti.h"

#include <gtest/gtest.h>

#include <fstream>

#include "analysis/propbic/propbiclust.h"
#include "analysis/xspecies/xgrow_testing.h"

using xgrow_testing::JointWorld;
using xgrow_testing::PropEdge;
using xsp_testing::stderr_of;

namespace {

const char* kRows = xgrow_testing::kTwoClusterRows;

std::string phylo_opts(float maximal, int min_count, int ignore_par, int dont_init, int logit = 0) {
  return "[M]\nEGapForOCEdge = 5\n[B]\nGreedyScope = M\nMaximalWeight = " +
         std::to_string(maximal) + "\nMinMaxConservCount = " + std::to_string(min_count) +
         "\nIgnoreParalouges = " + std::to_string(ignore_par) +
         "\nDontInitOrtho = " + std::to_string(dont_init) + "\nLogit = " + std::to_string(logit) +
         "\n";
}

struct Phylo {
  JointWorld w;
  std::unique_ptr<BicPhyloOpti> bp;
  std::unique_ptr<PropVarBiclust> bic;
  std::string log;
  Phylo(const std::string& rows, const std::string& extra, int species = 3,
        std::vector<PropEdge> edges = xgrow_testing::kTwoGeneEdges)
      : w(rows, species == 3 ? edges : std::vector<PropEdge>{}, extra, 4, 1, false, species) {
    log = stderr_of([&] { bp = std::make_unique<BicPhyloOpti>(*w.graph, *w.tree, w.opts, "B"); });
    bic = std::make_unique<PropVarBiclust>(*w.graph->graphs[0], *w.graph->wgt_schemes[0], nullptr,
                                           nullptr);
    bic->add_var_node(w.node(0));
    bic->add_var_node(w.node(1));
    bic->add_prop_node(0);
  }
  static std::vector<int> bits(const ds_bitvec& b) {
    std::vector<int> out;
    for (ds_bitvec_iter it(b); int(it) != -1; ++it) out.push_back(it);
    return out;
  }
  static int count(const std::string& text, const std::string& key) {
    int n = 0;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
    return n;
  }
  // The walk the log shows: "<node> pred <from>," for every step.
  static std::string walk(const std::string& log) {
    std::string out;
    const std::string key = "BPhyloOpt cur ";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
      out += log.substr(at + key.size(), log.find('\n', at) - at - key.size()) + ",";
    return out;
  }
};

}  // namespace

TEST(BicPhyloOpti, ConstructionSizesTheTablesAndDumpsNothing) {
  Phylo p(kRows, phylo_opts(10, 0, 0, 0));
  EXPECT_NE(p.log.find("bic genes size 5\n"), std::string::npos);
  // Two universe look-ups per node and species, each traced.
  EXPECT_EQ(Phylo::count(p.log.substr(p.log.find("bic genes size")), "get sp for "), 30);
  ASSERT_EQ(p.bp->node_genes.size(), 5u);
  EXPECT_EQ(p.bp->node_genes[4][2].size, 4);
  EXPECT_EQ(p.bp->node_props[4][2].size, 2);
  EXPECT_EQ(p.bp->gene_oc[4][1], std::vector<int>(4, 0));
  std::ostringstream m, c;
  p.bp->dump_bics(m, c, 1);
  EXPECT_EQ(m.str() + c.str(), "");
}

TEST(BicPhyloOptiDeathTest, GraphAndTreeOnDifferentPhylogeniesAreFatal) {
  JointWorld w(kRows, {}, "", 4, 1, false);
  auto other = xsp_testing::three_species(4, 4, 4);
  std::unique_ptr<SpeciesConservTree> tree;
  stderr_of([&] { tree = std::make_unique<SpeciesConservTree>(*other, 100.0f); });
  read_options_text(w.opts, phylo_opts(10, 0, 0, 0));
  EXPECT_DEATH(BicPhyloOpti(*w.graph, *tree, w.opts, "B"),
               "different phylogenies");
}

TEST(BicPhyloOpti, SeedTakesOrthologsStrictlyBelowMaximalWeight) {
  // a0: b0 at 3, b1 at exactly 5, c2 at 4, paralogue a3 at 2; a1: b2 at 1.
  const char* rows = "0 0 1 0 3\n0 0 1 1 5\n0 0 2 2 4\n0 0 0 3 2\n0 1 1 2 1\n";
  struct Case {
    int ignore_par, dont_init;
    int count;
    std::vector<int> a, b, c;
    int g_lines;
  };
  const Case cases[] = {
      {0, 0, 2, {0, 1, 3}, {0, 2}, {2}, 6},
      {1, 0, 2, {0, 1}, {0, 2}, {2}, 4},   // the seed species keeps the bicluster's genes
      {0, 1, 4, {0, 1}, {}, {}, 0},        // the length of the gene set; nothing else changes
  };
  for (const Case& c : cases) {
    Phylo p(rows, phylo_opts(5, 0, c.ignore_par, c.dont_init));
    int n = -1;
    const std::string log = stderr_of([&] { n = p.bp->init_conserved_from_bic(0, *p.bic); });
    EXPECT_EQ(n, c.count);
    EXPECT_EQ(Phylo::bits(p.bp->node_genes[0][0]), c.a);
    EXPECT_EQ(Phylo::bits(p.bp->node_genes[0][1]), c.b);
    EXPECT_EQ(Phylo::bits(p.bp->node_genes[0][2]), c.c);
    EXPECT_EQ(Phylo::count(log, "g = "), c.g_lines);
  }
}

TEST(BicPhyloOpti, WalksFromTheSeedLeafsParentAndWritesTheTables) {
  Phylo p(kRows, phylo_opts(10, 2, 0, 0, 1));
  int r = -1;
  const std::string log = stderr_of([&] { r = p.bp->optimize(*p.bic, 0); });
  EXPECT_EQ(r, 1);
  // The parent before the right child before the left child.
  EXPECT_EQ(Phylo::walk(log), "3 pred 0,4 pred 3,1 pred 3,2 pred 4,");
  EXPECT_EQ(Phylo::count(log, "score at "), 4);
  // At node 3 the clusters {a0, b0, c0} and {a1, b1, c1}, each cut at the paralogue link 15.
  EXPECT_EQ(p.bp->oc_scores[3], (std::vector<float>{15.0f, 15.0f}));
  EXPECT_EQ(Phylo::bits(p.bp->node_genes[3][2]), (std::vector<int>{0, 1}));
  EXPECT_EQ(p.bp->gene_oc[3][2][1], 1);
  EXPECT_EQ(Phylo::bits(p.bp->node_props[3][1]), (std::vector<int>{0}));
  std::ostringstream m, c;
  p.bp->dump_bics(m, c, 7);
  // The seed leaf: the bicluster's genes and their orthologs (none in c), no property.
  EXPECT_EQ(m.str().substr(0, 68),
            "7\t0\t0\t1\t0\t0\t0\t0\n7\t0\t0\t1\t1\t0\t0\t0\n7\t0\t1\t1\t0\t0\t0\t0\n"
            "7\t0\t1\t1\t1\t0\t0\t0\n7\t1\t");
  // Node 3: gene 1 of b in cluster 1, then b's property 0 (group 0); c, outside the clade, grows
  // no property there.
  EXPECT_NE(m.str().find("7\t3\t1\t1\t1\t1\t0\t0\n7\t3\t1\t0\t0\t-1\t0\t0\n7\t3\t2\t1\t0\t0\t0\t0\n"
                         "7\t3\t2\t1\t1\t1\t0\t0\n7\t4\t"),
            std::string::npos);
  EXPECT_NE(c.str().find("7\t3\t0\t15\n7\t3\t1\t15\n"), std::string::npos);
  // A seed count below MinMaxConservCount: no walk.
  Phylo q(kRows, phylo_opts(10, 3, 0, 0));
  const std::string none = stderr_of([&] { r = q.bp->optimize(*q.bic, 0); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(none.find("score at "), std::string::npos);
}

// A seed in leaf c: the walk goes up to the root, then down to node 3, whose right child b is
// visited before its left child a.
TEST(BicPhyloOpti, WalkQueuesTheRightChildBeforeTheLeft) {
  Phylo p(kRows, phylo_opts(10, 0, 0, 0, 1));
  PropVarBiclust bic(*p.w.graph->graphs[2], *p.w.graph->wgt_schemes[2], nullptr, nullptr);
  bic.add_var_node(p.w.node(0));
  bic.add_prop_node(0);
  int r = -1;
  const std::string log = stderr_of([&] { r = p.bp->optimize(bic, 2); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(Phylo::walk(log), "4 pred 2,3 pred 4,1 pred 3,0 pred 3,");
  EXPECT_EQ(Phylo::count(log, "score at "), 4);
}

TEST(BicPhyloOpti, TwoSpeciesGrowTheRootThenTheOtherLeaf) {
  Phylo p("0 0 1 0 1\n0 1 1 1 1\n", phylo_opts(10, 0, 0, 0, 1), 2);
  int r = -1;
  const std::string log = stderr_of([&] { r = p.bp->optimize(*p.bic, 0); });
  EXPECT_EQ(r, 1);
  const size_t root = log.find("BPhyloOpt cur 2 pred 0\n");
  const size_t leaf = log.find("BPhyloOpt cur 1 pred 2\n");
  ASSERT_NE(root, std::string::npos);
  ASSERT_NE(leaf, std::string::npos);
  EXPECT_LT(root, leaf);
  EXPECT_EQ(Phylo::count(log, "BPhyloOpt cur "), 2);
}

TEST(BicPhyloOpti, ASeedLeafWithoutParentWalksNothing) {
  Phylo p("", phylo_opts(10, 0, 0, 0), 1);
  int r = -1;
  const std::string log = stderr_of([&] { r = p.bp->optimize(*p.bic, 0); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(log.find("score at "), std::string::npos);
}

TEST(BicPhyloOptiDeathTest, AFailedWriteIsFatal) {
  Phylo p(kRows, phylo_opts(10, 0, 0, 0));
  std::ofstream full("/dev/full");
  std::ostringstream ok;
  stderr_of([&] { p.bp->optimize(*p.bic, 0); });
  EXPECT_DEATH(p.bp->dump_bics(full, ok, 1), "cannot write the phylogenetic bicluster tables");
}
