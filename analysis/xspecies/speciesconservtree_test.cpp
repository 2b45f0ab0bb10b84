// Homology graphs of a species pair, the conservation tree over all pairs with its conserved gene
// sets, and the ortholog cluster record.
#include "analysis/xspecies/speciesconservtree.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <utility>

#include "analysis/xspecies/orthocluster.h"
#include "analysis/xspecies/xspecies_testing.h"

using xsp_testing::stderr_of;

namespace {

// Flattens per-gene edge lists into "gene>other:score " tokens in gene order, and checks that
// every edge sits in the list of its own gene; list 4 holding an edge to 3 scored 0.01 gives
// "4>3:0.01 ".
std::string edges_of(const std::vector<std::vector<HomologyEdge>>& lists) {
  std::ostringstream s;
  for (size_t g = 0; g < lists.size(); ++g)
    for (const HomologyEdge& e : lists[g]) {
      EXPECT_EQ(e.gene_, (int)g);
      s << e.gene_ << ">" << e.other_ << ":" << e.score_ << " ";
    }
  return s.str();
}

// Species 0..3 under ((0,1)4,(2,3)5)6; species 3 shares species 2's universe.
std::unique_ptr<SpeciesPhylogeny> four_species() {
  // Species d's gene count 0 is not used: it takes species c's universe, so it has 7 genes like c,
  // which is why the tests give it 7 genes and the second-gene range 0..6.
  return xsp_testing::make_phylogeny(
      {{"a", 6, 4, {}}, {"b", 5, 4, {}}, {"c", 7, 5, {}}, {"d", 0, 5, {}, 2}},
      {{4, 6, 1}, {5, 6, 1}, {6, -1, 2}});
}

std::unique_ptr<SpeciesConservTree> make_tree(SpeciesPhylogeny& p, float thresh) {
  std::unique_ptr<SpeciesConservTree> t;
  // The constructor's universe trace goes to stderr_of and is dropped; only the construction test
  // checks it.
  stderr_of([&] { t = std::make_unique<SpeciesConservTree>(p, thresh); });
  return t;
}

}  // namespace

TEST(SpeciesHomologyGraphTest, ReadTableKeepsRowsOfItsOwnPairInBothLists) {
  auto p = four_species();
  struct Case {
    int sp1, sp2;
    const char* table;
    const char* edges1;
    const char* edges2;
  };
  // A graph on its own keeps only rows of its ordered pair (sp1_, sp2_) and applies no threshold:
  // the reversed pair 2 to 0 is dropped, a score of 9 is kept, and a row read twice, here over a
  // CRLF and a TAB, gives two edges. The same-species row 1 0 1 2 files (0, 2) in edges1_ and (2,
  // 0) in edges2_.
  const Case cases[] = {
      {0, 2, "", "", ""},
      {0, 2, "2 3 0 4 0.5\n", "", ""},  // the reversed pair
      {0, 2, "0 4 2 3 0.01\n", "4>3:0.01 ", "3>4:0.01 "},
      {0, 2, "0 4 2\r\n3 9\t0 4 2 3 9\n", "4>3:9 4>3:9 ", "3>4:9 3>4:9 "},  // twice; no threshold
      {1, 1, "1 0 1 2 0.5\n", "0>2:0.5 ", "2>0:0.5 "},
  };
  for (const Case& c : cases) {
    SpeciesHomologyGraph g(*p);
    g.sp1_ = c.sp1;
    g.sp2_ = c.sp2;
    // Seven lists on each side leave room for every gene id the cases use.
    g.edges1_.resize(7);
    g.edges2_.resize(7);
    std::istringstream in(c.table);
    g.read_table(in, "homology.tab");
    EXPECT_EQ(edges_of(g.edges1_), c.edges1) << c.table;
    EXPECT_EQ(edges_of(g.edges2_), c.edges2) << c.table;
  }
  SpeciesHomologyGraph g(*p);
  // A graph never given a pair keeps sp1_ at -1 and no edge lists after randomize.
  g.randomize(5);
  EXPECT_EQ(g.sp1_, -1);
  EXPECT_TRUE(g.edges1_.empty());
}

TEST(SpeciesHomologyGraphDeathTest, BadRowsAreFatalNamingFileAndLine) {
  auto p = four_species();
  // Ranges come from the phylogeny: species 0..3, species 0's 6 genes give 0..5 for a first gene,
  // and species 3 reports 0..6 from the 7 genes of the universe it shares with species 2. A header
  // row is rejected like any other bad species field.
  const std::pair<const char*, const char*> cases[] = {
      {"0 1 2 3 0.5\n0 1 2", "homology.tab line 2: record cut short before a second gene id"},
      {"0 1 2 x 0.5\n", "homology.tab line 1: \"x\" is not a second gene id"},
      {"0 1 2 3 0.5x\n", "homology.tab line 1: \"0.5x\" is not a score"},
      {"0 1 2 3 nan\n", "homology.tab line 1: \"nan\" is not a score"},
      {"0 1 2 3 1e999\n", "homology.tab line 1: \"1e999\" is not a score"},
      {"4 1 2 3 0.5\n", "line 1: \"4\" is not a first species \\(0..3\\)"},
      {"0 1 2 3 0.5\r\n0 6 2 3 0.5\n", "line 2: \"6\" is not a first gene id \\(0..5\\)"},
      {"0 1 3 7 0.5\n", "line 1: \"7\" is not a second gene id \\(0..6\\)"},  // shared universe
      {"0 1 2 2147483647 0.5\n", "\"2147483647\" is not a second gene id \\(0..6\\)"},
      {"0 -1 2 3 0.5\n", "\"-1\" is not a first gene id \\(0..5\\)"},
      {"sp1 g1 sp2 g2 score\n", "homology.tab line 1: \"sp1\" is not a first species"},
  };
  for (const auto& [table, message] : cases) {
    auto t = make_tree(*p, 1.0f);
    std::istringstream in(table);
    EXPECT_DEATH(t->read_table(in, "homology.tab"), message) << table;
  }
  SpeciesHomologyGraph g(*p);
  // Two genes per side: 0 and 1 are valid, while 2 and -1 are fatal at either end of the edge.
  g.edges1_.resize(2);
  g.edges2_.resize(2);
  const std::pair<std::pair<int, int>, const char*> edges[] = {
      {{2, 0}, "Homology edge 2 -> 0 outside the genes"},
      {{-1, 0}, "Homology edge -1 -> 0 outside the genes"},
      {{0, 2}, "Homology edge 0 -> 2 outside the genes"},
      {{0, -1}, "Homology edge 0 -> -1 outside the genes"},
  };
  for (const auto& [pair, message] : edges)
    EXPECT_DEATH(g.insert_edge(pair.first, pair.second, 1.0f), message);
  g.insert_edge(1, 1, 1.0f);  // the last gene of each species is one
  EXPECT_EQ(g.edges1_[1].size(), 1u);
}

TEST(SpeciesConservTreeTest, ConstructionSizesEveryOrderedPairSecondSpeciesFirst) {
  auto p = xsp_testing::make_phylogeny({{"x", 4, 2, {}}, {"y", 0, 2, {}, 0}}, {{2, -1, 1}});
  std::unique_ptr<SpeciesConservTree> t;
  // Pairs are built in row order (0,0), (0,1), (1,0), (1,1), each looking up the second species'
  // universe before the first's; species 1 shares species 0's universe, so every look-up of 1 adds
  // "will return 0", and all edge lists get species 0's 4 genes.
  const std::string err = stderr_of([&] { t = std::make_unique<SpeciesConservTree>(*p, 2.0f); });
  EXPECT_EQ(err,
            "get sp for 0\nget sp for 0\n"
            "get sp for 1\nwill return 0\nget sp for 0\n"
            "get sp for 0\nget sp for 1\nwill return 0\n"
            "get sp for 1\nwill return 0\nget sp for 1\nwill return 0\n");
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(t->graphs_[i][j].sp1_, i);
      EXPECT_EQ(t->graphs_[i][j].sp2_, j);
      EXPECT_EQ(t->graphs_[i][j].edges1_.size(), 4u);
      EXPECT_EQ(t->graphs_[i][j].edges2_.size(), 4u);
    }
  // Conserved sets exist only after recalc.
  EXPECT_TRUE(t->conserv_.empty());
}

TEST(SpeciesConservTreeTest, ReadTableEntersRowsBelowTheThresholdInBothGraphs) {
  auto p = four_species();
  auto t = make_tree(*p, 1.0f);
  // The second row, scored exactly at the threshold 1.0, is dropped; only scores strictly below it
  // enter. The third row pairs two genes of species 1, so graph (1,1) takes it both ways in each
  // of its lists.
  std::istringstream in("0 1 2 3 0.5\n0 2 2 3 1.0\n1 4 1 0 -2\n");
  t->read_table(in, "homology.tab");
  EXPECT_EQ(edges_of(t->graphs_[0][2].edges1_), "1>3:0.5 ");
  EXPECT_EQ(edges_of(t->graphs_[0][2].edges2_), "3>1:0.5 ");
  EXPECT_EQ(edges_of(t->graphs_[2][0].edges1_), "3>1:0.5 ");
  EXPECT_EQ(edges_of(t->graphs_[2][0].edges2_), "1>3:0.5 ");
  // A row of one species puts all four edges in its own graph.
  EXPECT_EQ(edges_of(t->graphs_[1][1].edges1_), "0>4:-2 4>0:-2 ");
  EXPECT_EQ(edges_of(t->graphs_[1][1].edges2_), "0>4:-2 4>0:-2 ");
}

// The conserved sets against a brute force over the rows: at inner node n a gene is conserved when
// a row scored below the threshold joins it to a gene of a species on another side of n.
TEST(SpeciesConservTreeTest, RecalcMatchesBruteForceOverEverySideSplit) {
  auto p = four_species();
  const float thresh = 0.5f;
  const int genes[4] = {6, 5, 7, 7};
  // A fixed seed makes the 40 rows the same on every run.
  std::mt19937 rng(11);
  struct Row {
    int s1, g1, s2, g2;
    float score;
  };
  std::vector<Row> rows;
  std::ostringstream table;
  const float scores[] = {0.1f, 0.5f, 0.9f, -3.0f};  // 0.5 equals the threshold
  for (int k = 0; k < 40; ++k) {
    Row r;
    r.s1 = rng() % 4;
    // Every seventh row joins a species to itself, which never counts at an inner node since both
    // ends lie on one side.
    r.s2 = k % 7 == 0 ? r.s1 : (int)(rng() % 4);
    r.g1 = rng() % genes[r.s1];
    r.g2 = rng() % genes[r.s2];
    r.score = scores[rng() % 4];
    rows.push_back(r);
    table << r.s1 << " " << r.g1 << " " << r.s2 << " " << r.g2 << " " << r.score << "\n";
  }
  auto t = make_tree(*p, thresh);
  std::istringstream in(table.str());
  t->read_table(in, "homology.tab");
  std::string err = stderr_of([&] { t->recalc(); });
  // Recalc traces each leaf and each inner node's left, right and up species; root 6 has nothing
  // up, and node 4 has 2 and 3 up.
  EXPECT_NE(err.find("SpCon set sp node 0\n"), std::string::npos);
  EXPECT_NE(err.find("SpCon set inner node 6\nL:0 1 \nR:2 3 \nU:\n"), std::string::npos);
  EXPECT_NE(err.find("SpCon set inner node 4\nL:0 \nR:1 \nU:2 3 \n"), std::string::npos);
  // Species 3's universe look-up during recalc is redirected to species 2.
  EXPECT_NE(err.find("get sp for 3\nwill return 2\n"), std::string::npos);

  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(t->conserv_.size(), 7u);
    for (int n = 0; n < 7; ++n) {
      // 0 for the left subtree, 1 for the right, 2 for every species outside node n.
      auto side = [&](int s) {
        if (p->m_left_species[n].get_ind(s)) return 0;
        return p->m_right_species[n].get_ind(s) ? 1 : 2;
      };
      std::vector<std::vector<bool>> want(4);
      // Leaves 0..3 carry the species index of the same number, so a leaf starts with all genes of
      // its own species and none of the others; inner nodes start empty.
      for (int s = 0; s < 4; ++s) want[s].assign(genes[s], n == s);
      if (p->m_is_inner[n])
        for (const Row& r : rows)
          if (r.score < thresh && side(r.s1) != side(r.s2)) {
            want[r.s1][r.g1] = true;
            want[r.s2][r.g2] = true;
          }
      for (int s = 0; s < 4; ++s) {
        ASSERT_EQ(t->conserv_[n][s].size, genes[s]);
        for (int g = 0; g < genes[s]; ++g)
          EXPECT_EQ(t->conserv_[n][s].get_ind(g), want[s][g]) << n << " " << s << " " << g;
      }
    }
    // The second pass runs recalc again on the same graphs and must find identical sets.
    stderr_of([&] { t->recalc(); });  // a second run gives the same sets
  }
}

TEST(SpeciesConservTreeTest, WithoutRowsLeavesKeepTheirGenesAndInnerNodesNone) {
  auto p = xsp_testing::three_species(3, 2, 4);
  auto t = make_tree(*p, 1.0f);
  // A same-species row never conserves at an inner node, whatever its score.
  std::istringstream in("2 1 2 3 -10\n");
  t->read_table(in, "homology.tab");
  stderr_of([&] { t->recalc(); });
  for (int n = 0; n < 5; ++n)
    for (int s = 0; s < 3; ++s)
      EXPECT_EQ((int)t->conserv_[n][s].on_bits(), n == s ? t->conserv_[n][s].size : 0) << n << s;
}

TEST(OrthoClusterTest, PrintsCountsUpRightLeftThenSpeciesLists) {
  OrthoCluster c(3);
  // A new cluster over 3 species starts valid with the lowest float as its connection score.
  EXPECT_EQ(c.conn_score_, -FLT_MAX);
  EXPECT_TRUE(c.valid_);
  c.u_count_ = 1;
  c.l_count_ = 2;
  c.genes_[0] = {5};
  c.genes_[2] = {7, 9};
  std::ostringstream out;
  c.print(out);
  // Counts print up, right, left, then one line per species with its genes; a species without
  // genes prints as "Sp1:".
  EXPECT_EQ(out.str(), "u count 1\nr count 0\nl count 2\nSp0: 5\nSp1:\nSp2: 7 9\n");

  c.conn_score_ = 0.25f;
  // reset clears valid_ and every gene list, but keeps the counts and conn_score_.
  c.reset();
  EXPECT_FALSE(c.valid_);
  EXPECT_EQ(c.conn_score_, 0.25f);
  std::ostringstream after;
  c.print(after);
  EXPECT_EQ(after.str(), "u count 1\nr count 0\nl count 2\nSp0:\nSp1:\nSp2:\n");

  std::ostringstream none;
  // A default cluster has no species, so only the three count lines print.
  OrthoCluster().print(none);
  EXPECT_EQ(none.str(), "u count 0\nr count 0\nl count 0\n");
}
