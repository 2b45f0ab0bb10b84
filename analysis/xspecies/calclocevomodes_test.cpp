// Local evolutionary modes: filing by threshold index, the near / far joins of the contraction,
// LCAs, footprints and modes, against small trees and a union-find over random edges.
#include "analysis/xspecies/calclocevomodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>

#include "analysis/xspecies/speciesconservtree.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "base/options_testing.h"

using xsp_testing::stderr_of;

namespace {

struct Modes {
  std::unique_ptr<SpeciesPhylogeny> phylo;
  std::unique_ptr<SpeciesConservTree> tree;
  options opts;
  std::unique_ptr<CalcLocEvoModes> m;
  std::string err;

  Modes(std::unique_ptr<SpeciesPhylogeny> p, int min_escore, int gap, const std::string& rows)
      : phylo(std::move(p)) {
    stderr_of([&] { tree = std::make_unique<SpeciesConservTree>(*phylo, 1e30f); });
    std::istringstream in(rows);
    tree->read_table(in, "homology.tab");
    opts = options_from_text("[M]\nMinEScore = " + std::to_string(min_escore) +
                             "\nGapSize = " + std::to_string(gap) + "\n");
    m = std::make_unique<CalcLocEvoModes>(*tree, opts, "M");
  }
  void run() { err = stderr_of([&] { m->calc(); }); }
  int count(const std::string& what) const {
    int n = 0;
    for (size_t p = 0; (p = err.find(what, p)) != std::string::npos; ++p) ++n;
    return n;
  }
  std::vector<int> footprint(int x) const {
    std::vector<int> fp;
    for (int v = x; v != -1; v = m->parent[v])
      if (!m->unified[v] && (fp.empty() || fp.back() != m->node_lca[v])) fp.push_back(m->node_lca[v]);
    return fp;
  }
};

}  // namespace

TEST(CalcLocEvoModesTest, WithoutEdgesEveryGeneHasItsSpeciesMode) {
  Modes t(xsp_testing::three_species(2, 1, 1), 0, 1, "");
  t.run();
  EXPECT_EQ(t.m->n_ids, 4);
  EXPECT_EQ(t.m->gene_mode, (std::vector<int>{0, 0, 1, 2}));
  EXPECT_EQ(t.m->modes.size(), 3u);
  EXPECT_EQ(t.m->parent, (std::vector<int>{-1, -1, -1, -1}));
  EXPECT_EQ(t.m->node_lca, (std::vector<int>{0, 0, 1, 2}));
  EXPECT_EQ(t.err.rfind("get sp for 0\nget sp for 1\nget sp for 2\nid space isze = 4\n", 0), 0u);
  EXPECT_NE(t.err.find("calc lca for ocid 3\n 2 ->lca = 2\nLCD done\nfp size 1\nNEW mode: 0 \n"),
            std::string::npos);
  EXPECT_TRUE(t.err.ends_with("get sp for 2\nMODE\t2\tc_g0\t2\n"));
  // A second run starts from empty tables and gives the same result.
  t.run();
  EXPECT_EQ(t.m->n_ids, 4);
  EXPECT_EQ(t.m->parent.size(), 4u);
  EXPECT_EQ(t.m->gene_mode, (std::vector<int>{0, 0, 1, 2}));
}

TEST(CalcLocEvoModesTest, ScoresFileUnderTruncatedIndexAboveTheFloor) {
  struct Case {
    int min_escore;
    float score;
    int th;
  };
  const Case cases[] = {{1, 1.0f, 0}, {1, 0.5f, 0}, {1, 3.7f, 2}, {-5, -3.7f, 2}, {-5, -5.0f, 0},
                        {0, 0.2f, 0}};
  for (const Case& c : cases) {
    std::ostringstream row;
    row << "0 0 1 0 " << c.score << "\n";
    Modes t(xsp_testing::three_species(1, 1, 1), c.min_escore, 100, row.str());
    t.run();
    ASSERT_EQ((int)t.m->th_edges.size(), c.th + 1) << c.score;
    EXPECT_EQ(t.m->th_edges[c.th].size(), 1u);
    EXPECT_EQ(t.count("th = "), c.th + 1);
  }
}

TEST(CalcLocEvoModesTest, NearRootsMergeAndFarRootsHangUnderANewClusterNode) {
  // Genes 0 (a), 1 (b), 2 (c); the same homology twice contracts once.
  Modes near(xsp_testing::three_species(1, 1, 1), 0, 2, "0 0 1 0 1.5\n0 0 1 0 1.5\n");
  near.run();
  EXPECT_EQ(near.count("contract "), 1);
  EXPECT_NE(near.err.find("th = 1\ncontract 0 1 sp 0 1 oc 0 1\n"), std::string::npos);
  EXPECT_EQ(near.m->parent, (std::vector<int>{-1, 0, -1}));
  EXPECT_EQ(near.m->unified, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(near.m->join_th[0], 1);
  EXPECT_EQ(near.m->node_lca, (std::vector<int>{3, 1, 2}));
  // Gene 1 is merged: its footprint starts at gene 0's node.
  EXPECT_EQ(near.m->gene_mode, (std::vector<int>{0, 0, 1}));

  Modes far(xsp_testing::three_species(1, 1, 1), 0, 2, "0 0 1 0 2.5\n");
  far.run();
  EXPECT_EQ(far.m->parent, (std::vector<int>{3, 3, -1, -1}));
  EXPECT_EQ(far.m->unified, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(far.m->join_th[3], 2);
  EXPECT_EQ(far.m->presence[3], (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(far.m->node_lca[3], 3);
  EXPECT_EQ(far.footprint(0), (std::vector<int>{0, 3}));
  EXPECT_EQ(far.m->gene_mode, (std::vector<int>{0, 1, 2}));
}

TEST(CalcLocEvoModesTest, AJoinWithinGapOfTheRootsLastJoinIsNear) {
  // Genes 0 and 1 merge at index 1 (root 0, last joined at 1); gene 2 then meets gene 1.
  for (int th : {3, 4}) {
    const std::string rows = "0 0 1 0 1.5\n1 0 2 0 " + std::to_string(th) + ".5\n";
    Modes t(xsp_testing::three_species(1, 1, 1), 0, 2, rows);
    t.run();
    EXPECT_NE(t.err.find("contract 1 2 sp 1 2 oc 0 2\n"), std::string::npos);
    if (th == 3) {  // near for the tree, far for the untouched gene: gene 2 hangs under root 0
      EXPECT_EQ(t.m->parent, (std::vector<int>{-1, 0, 0}));
      EXPECT_EQ(t.m->unified[2], 0);
      EXPECT_EQ(t.m->node_lca[0], 4);
      EXPECT_EQ(t.footprint(2), (std::vector<int>{2, 4}));
    } else {  // far for both: a cluster node above both roots
      EXPECT_EQ(t.m->parent, (std::vector<int>{3, 0, 3, -1}));
      EXPECT_EQ(t.m->node_lca[3], 4);
    }
  }
}

TEST(CalcLocEvoModesTest, GapAboveEveryIndexKeepsFlatTreesAndNegativeGapNestsEveryJoin) {
  const std::string rows = "0 0 1 0 0\n0 1 2 0 3.5\n1 0 2 0 1.5\n";
  Modes flat(xsp_testing::three_species(2, 1, 1), 0, 100, rows);
  flat.run();
  EXPECT_EQ(flat.m->parent.size(), 4u);  // no cluster node
  EXPECT_EQ(flat.m->parent, (std::vector<int>{1, -1, 0, 0}));  // the last join merged 0 into 1
  for (int x = 0; x < 4; ++x) EXPECT_EQ(flat.footprint(x), (std::vector<int>{4})) << x;
  EXPECT_EQ(flat.m->modes.size(), 1u);

  // Negative gap: a0-b0 at 0 makes cluster 4, b0-c0 at 1 cluster 5 above 4 and c0, a1-c0 at 3
  // cluster 6 above 5 and a1.
  Modes nested(xsp_testing::three_species(2, 1, 1), 0, -1, rows);
  nested.run();
  EXPECT_EQ(nested.m->parent, (std::vector<int>{4, 6, 4, 5, 5, 6, -1}));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(nested.footprint(x)[0], nested.m->id_species[x]);
  EXPECT_EQ(nested.footprint(0), (std::vector<int>{0, 3, 4}));
  EXPECT_EQ(nested.footprint(3), (std::vector<int>{2, 4}));
}

TEST(CalcLocEvoModesTest, EqualLcasOnTheWayUpAppearOnceAndTiesKeepTheFirst) {
  // a0-b0 then b1-a0, both far: cluster 4 over a0 and b0, cluster 5 over 4 and b1, LCA 3 twice.
  Modes t(xsp_testing::three_species(1, 2, 1), 0, -1, "0 0 1 0 0\n1 1 0 0 0\n");
  t.run();
  EXPECT_EQ(t.m->parent, (std::vector<int>{4, 4, 5, -1, 5, -1}));
  EXPECT_EQ(t.m->node_lca[4], 3);
  EXPECT_EQ(t.m->node_lca[5], 3);
  EXPECT_EQ(t.count("fp size 2\n"), 3);
  EXPECT_EQ(t.count("NEW mode: "), 3);  // (0 3), (1 3), (2)
  EXPECT_EQ(t.m->gene_mode, (std::vector<int>{0, 1, 1, 2}));

  // Levels 1, 1, 1 on the inner nodes: every candidate after node 4 ties with it.
  auto p = xsp_testing::make_phylogeny(
      {{"a", 1, 4, {}}, {"b", 1, 4, {}}, {"c", 1, 5, {}}, {"d", 1, 5, {}}},
      {{4, 6, 1}, {5, 6, 1}, {6, -1, 1}});
  Modes tie(std::move(p), 0, 0, "");
  tie.m->presence = {{1, 1, 1, 1}, {0, 0, 0, 0}};
  tie.m->node_lca.assign(2, 0);
  const std::string err = stderr_of([&] {
    tie.m->update_lca(0);
    tie.m->update_lca(1);
  });
  EXPECT_EQ(tie.m->node_lca, (std::vector<int>{4, -1}));
  EXPECT_EQ(err, "calc lca for ocid 0\n 0 1 2 3 ->lca = 4\ncalc lca for ocid 1\n ->lca = -1\n");
}

// After contraction the genes under each root are the connected components of the filed edges,
// every node's presence is the species of its genes and its LCA is theirs.
TEST(CalcLocEvoModesTest, TreesAreTheComponentsOfTheEdges) {
  const int genes[4] = {9, 7, 8, 6};
  for (int gap : {-1, 0, 1, 3}) {
    std::mt19937 rng(100 + gap);
    std::ostringstream rows;
    std::vector<std::pair<int, int>> edges;  // by id
    const int base[4] = {0, 9, 16, 24};
    for (int k = 0; k < 25; ++k) {
      const int i = rng() % 4, j = rng() % 4;
      if (i == j) continue;
      const int g1 = rng() % genes[i], g2 = rng() % genes[j];
      rows << i << " " << g1 << " " << j << " " << g2 << " " << (rng() % 60) / 10.0 << "\n";
      edges.emplace_back(base[i] + g1, base[j] + g2);
    }
    auto p = xsp_testing::make_phylogeny(
        {{"a", 9, 4, {}}, {"b", 7, 4, {}}, {"c", 8, 5, {}}, {"d", 6, 5, {}}},
        {{4, 6, 1}, {5, 6, 1}, {6, -1, 2}});
    Modes t(std::move(p), 0, gap, rows.str());
    t.run();
    std::vector<int> uf(30);
    std::iota(uf.begin(), uf.end(), 0);
    std::function<int(int)> find = [&](int x) { return uf[x] == x ? x : uf[x] = find(uf[x]); };
    for (auto [a, b] : edges) uf[find(a)] = find(b);
    auto root = [&](int x) {
      while (t.m->parent[x] != -1) x = t.m->parent[x];
      return x;
    };
    for (int x = 0; x < 30; ++x)
      for (int y = 0; y < 30; ++y)
        EXPECT_EQ(find(x) == find(y), root(x) == root(y)) << gap << " " << x << " " << y;
    for (int n = 0; n < (int)t.m->parent.size(); ++n) {
      std::vector<int> cover;
      for (int x = 0; x < 30; ++x) {
        int v = x;
        while (v != -1 && v != n) v = t.m->parent[v];
        if (v == n) cover.push_back(t.m->id_species[x]);
      }
      std::vector<int> pres(4, 0);
      for (int s : cover) pres[s] = 1;
      EXPECT_EQ(t.m->presence[n], pres) << n;
      std::sort(cover.begin(), cover.end());
      cover.erase(std::unique(cover.begin(), cover.end()), cover.end());
      EXPECT_EQ(t.m->node_lca[n], xsp_testing::walk_lca(*t.phylo, cover)) << n;
    }
    for (int x = 0; x < 30; ++x) EXPECT_EQ(t.m->modes.at(t.footprint(x)), t.m->gene_mode[x]);
  }
}

TEST(CalcLocEvoModesDeathTest, MissingOptionsAreFatal) {
  auto p = xsp_testing::three_species(1, 1, 1);
  std::unique_ptr<SpeciesConservTree> tree;
  stderr_of([&] { tree = std::make_unique<SpeciesConservTree>(*p, 1.0f); });
  options o = options_from_text("[M]\nMinEScore = 0\n");
  EXPECT_DEATH(CalcLocEvoModes(*tree, o, "M"), "option does not exists: M::GapSize");
}
