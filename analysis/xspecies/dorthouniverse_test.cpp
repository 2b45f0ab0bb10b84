// DOC universe: the DOC-table reader (gene index, skipped ids, trace, bad rows), ancestral nodes,
// the dependency graph against brute-force containment, the filing of independent DOCs, the
// per-node gene map, randomisation and the table round trip.
#include "analysis/xspecies/dorthouniverse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

#include "analysis/xspecies/xspecies_testing.h"
#include "base/options.h"
#include "stdalg/alg/random.h"

using xsp_testing::stderr_of;
using xsp_testing::three_species;

namespace {

using L = std::list<int>;

// Owns the phylogeny and options that the universe refers to. Each call goes through stderr_of and
// returns what it wrote to standard error, so tests can compare traces.
struct Universe {
  std::unique_ptr<SpeciesPhylogeny> phylo;
  options opts;
  std::unique_ptr<DorthoUniverse> u;
  explicit Universe(std::unique_ptr<SpeciesPhylogeny> p) : phylo(std::move(p)) {
    // The construction trace is dropped.
    stderr_of([&] { u = std::make_unique<DorthoUniverse>(*phylo, opts, "Docs"); });
  }
  std::string read(const std::string& table) {
    std::istringstream in(table);
    // The source name "docs.tab" is the prefix that fatal messages carry.
    return stderr_of([&] { u->read_tab(in, "docs.tab"); });
  }
  std::string analyze() {
    return stderr_of([&] { u->analyze(); });
  }
};

// DOC table of DOCs given as lists of (species, gene).
std::string table_of(const std::vector<std::vector<std::pair<int, int>>>& docs) {
  // Every (species, gene) pair becomes one row with start and end 0. The outer index is the DOC
  // id, so an empty inner list writes no rows, and that id only exists if a later id is read.
  std::ostringstream t;
  for (size_t d = 0; d < docs.size(); ++d)
    for (auto [s, g] : docs[d]) t << d << " " << s << " " << g << " 0 0\n";
  return t.str();
}

}  // namespace

TEST(DorthoUniverseTest, ReadTabIndexesGenesAndTracesNewIds) {
  Universe x(three_species(10, 10, 10));
  EXPECT_EQ(x.u->gene_docs.size(), 3u);
  EXPECT_EQ(x.u->gene_docs[2].size(), 10u);
  // Two DOCs are read. Only new id 0 is a multiple of 1000 here, so id 1 adds no trace line.
  const std::string err = x.read("0 1 5 10 90\n0\t2\t7\t12\t95\n1 1 5 100 180\n");
  EXPECT_EQ(err, "id 0\n");
  ASSERT_EQ(x.u->docs.size(), 2u);
  // Gene 5 of species 1 lies in DOC 0 and DOC 1, listed in the order they were read.
  EXPECT_EQ(x.u->gene_docs[1][5], (L{0, 1}));
  EXPECT_EQ(x.u->gene_docs[2][7], (L{0}));
  const OrDomain& d = x.u->docs[0].domains[2].front();
  EXPECT_EQ(d.gid, 7);
  EXPECT_EQ(d.start, 12);
  EXPECT_EQ(d.end, 95);

  // Skipped ids become empty DOCs without an ancestor; a new id that is a multiple of 1000 traces.
  Universe y(three_species(10, 10, 10));
  // Three rows on one line, since any white space separates fields. DOC 0 holds species 0 only, so
  // its lca is 0. DOC 2 spans species 0 and 2, so its lca is root 4. The skipped id 1 becomes an
  // empty DOC.
  EXPECT_EQ(y.read("0 0 1 0 0 2 0 2 0 0 2 2 3 0 0"), "id 0\n");
  // Id 1000 grows the table and traces. Id 999 already lies below the table size, so it neither
  // grows it nor traces.
  EXPECT_EQ(y.read("1000 0 1 0 0\n1000 1 1 0 0\n999 0 4 0 0\n"), "id 1000\n");
  y.u->calc_lcas();
  EXPECT_EQ(y.u->doc_lcas[0], 0);
  EXPECT_EQ(y.u->doc_lcas[1], -1);
  EXPECT_EQ(y.u->doc_lcas[2], 4);
  // DOC 1000 spans species 0 and 1, which meet at node 3.
  EXPECT_EQ(y.u->doc_lcas[1000], 3);
  // Two domains on one gene stand twice in its list.
  Universe z(three_species(10, 10, 10));
  z.read("0 0 3 1 5\n0 0 3 7 9\n");
  // Both domains of DOC 0 sit on gene 3, so the gene's list names DOC 0 twice.
  EXPECT_EQ(z.u->gene_docs[0][3], (L{0, 0}));
}

TEST(DorthoUniverseTest, DocTableRoundTripRewritesTheSameTable) {
  Universe x(three_species(10, 10, 10));
  // The DOC rows are already TAB-separated, grouped by species and in list order, with the largest
  // 16-bit end. That is the order dump_to_table writes, so the text comes back byte for byte.
  const std::string table = "0\t0\t3\t1\t50\n0\t0\t2\t7\t9\n0\t2\t9\t0\t65535\n1\t1\t4\t5\t6\n";
  x.read(table);
  std::ostringstream out;
  for (size_t d = 0; d < x.u->docs.size(); ++d) x.u->docs[d].dump_to_table((int)d, out);
  EXPECT_EQ(out.str(), table);
}

TEST(DorthoUniverseDeathTest, BadDocRowsAreFatalNamingFileAndLine) {
  // The messages are regular expressions for EXPECT_DEATH, hence the escaped parentheses.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0 1 5 10", "docs.tab line 1: record cut short before a domain end"},
      {"0 1 5 10 90\n1 3 0 0 0\n", "docs.tab line 2: \"3\" is not a species \\(0..2\\)"},
      {"0 -1 0 0 0\n", "\"-1\" is not a species \\(0..2\\)"},
      {"-1 0 0 0 0\n", "docs.tab line 1: \"-1\" is not a DOC id \\(0..2000000\\)"},
      // An id sizes the table: one row at 3,000,000 would hold 3,000,001 DOCs.
      {"0 0 0 0 0\n3000000 0 1 0 0\n", "docs.tab line 2: \"3000000\" is not a DOC id \\(0..2000000\\)"},
      {"2147483647 0 0 0 0\n", "\"2147483647\" is not a DOC id"},
      {"2147483648 0 0 0 0\n", "\"2147483648\" is not a DOC id"},
      {"0 0 10 0 0\n", "docs.tab line 1: gene id 10 not below the gene count 10 of species 0"},
      {"0 0 65536 0 0\n", "\"65536\" is not a gene id \\(0..65535\\)"},
      {"0 0 1 -1 0\n", "\"-1\" is not a domain start \\(0..65535\\)"},
      {"0 0 1 0\n70000\n", "docs.tab line 2: \"70000\" is not a domain end \\(0..65535\\)"},
      {"0 0 1x 0 0\n", "\"1x\" is not a gene id"},
      {"0 0 1 0 nan\n", "\"nan\" is not a domain end"},
      {"0 0 1 0 1e3\n", "\"1e3\" is not a domain end"},
      {"doc sp gid start end\n", "docs.tab line 1: \"doc\" is not a DOC id"},
      {"0 0 1 0 0\n\nDOC table ends here\n", "docs.tab line 3: \"DOC\" is not a DOC id"},
  };
  Universe x(three_species(10, 10, 10));
  for (const auto& [table, message] : cases) {
    std::istringstream in(table);
    // EXPECT_DEATH runs read_tab in a child process, so rows read by one case never reach the
    // universe used by the next.
    EXPECT_DEATH(x.u->read_tab(in, "docs.tab"), message) << table;
  }
}

TEST(DorthoUniverseTest, CrlfTableReadsLikeLf) {
  Universe x(three_species(10, 10, 10));
  x.read("0 1 5 10 90\r\n1 2 3 4 5\r\n");
  ASSERT_EQ(x.u->docs.size(), 2u);
  EXPECT_EQ(x.u->docs[1].domains[2].front().end, 5);
}

TEST(DorthoUniverseTest, DependencyExampleIsReducedToAChain) {
  Universe x(three_species(10, 10, 10));
  // DOC 0 = {(0,4),(0,5),(1,9)}, DOC 1 = {(0,4),(1,9)}, DOC 2 = {(0,4)}. Containment gives 0→1,
  // 0→2 and 1→2. At i = 1 the pass removes 0→2, since it is implied by 0→1→2.
  x.read(table_of({{{0, 4}, {0, 5}, {1, 9}}, {{0, 4}, {1, 9}}, {{0, 4}}}));
  x.u->calc_lcas();
  stderr_of([&] { x.u->calc_dep_graph(); });
  EXPECT_EQ(x.u->dep_children, (std::vector<L>{{1}, {2}, {}}));
  EXPECT_EQ(x.u->dep_parents, (std::vector<L>{{}, {0}, {1}}));
}

TEST(DorthoUniverseTest, DependencyGraphMatchesBruteForceContainment) {
  // Random DOCs over few genes, so that containment is frequent.
  std::mt19937 rng(41);
  for (int round = 0; round < 20; ++round) {
    Universe x(three_species(4, 3, 3));
    std::vector<std::vector<std::pair<int, int>>> docs(12);
    for (auto& d : docs) {
      const int n = 1 + rng() % 3;
      for (int k = 0; k < n; ++k) {
        const int s = rng() % 3;
        // Gene ids stay below 3, within every species' gene count. A DOC holds 1 to 3 rows, so it
        // is never empty, and a repeated pair is dropped by the set below.
        d.push_back({s, (int)(rng() % 3)});
      }
    }
    x.read(table_of(docs));
    x.u->calc_lcas();
    stderr_of([&] { x.u->calc_dep_graph(); });

    // Containment edges by brute force, then the one ordered reduction pass.
    const int D = (int)docs.size();
    std::vector<L> children(D), parents(D);
    auto genes = [&](int d) { return std::set<std::pair<int, int>>(docs[d].begin(), docs[d].end()); };
    for (int d = 0; d < D; ++d)
      for (int e = 0; e < D; ++e) {
        if (e == d) continue;
        const auto gd = genes(d), ge = genes(e);
        // std::includes needs sorted ranges, which std::set gives. e's genes lying among d's genes
        // makes d the parent.
        if (std::includes(gd.begin(), gd.end(), ge.begin(), ge.end())) {
          children[d].push_back(e);
          parents[e].push_back(d);
        }
      }
    // This is the same ordered pass as calc_dep_graph uses, run on the brute-force edges, so the
    // two results must agree edge for edge.
    for (int i = 0; i < D; ++i)
      for (int xp : parents[i])
        for (int y : children[i]) {
          children[xp].remove(y);
          parents[y].remove(xp);
        }
    for (int d = 0; d < D; ++d) {
      std::vector<int> got(x.u->dep_children[d].begin(), x.u->dep_children[d].end());
      std::vector<int> want(children[d].begin(), children[d].end());
      // Children are sorted before comparing, because the universe adds them in gene-index order
      // and not in DOC order.
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << "round " << round << " doc " << d;
      // Parents are compared in order: both sides append them as d rises.
      EXPECT_EQ(x.u->dep_parents[d], parents[d]) << "round " << round << " doc " << d;
    }
  }
}

TEST(DorthoUniverseTest, IndependentDocsAreFiledByTheirCases) {
  // Nodes: species 0, 1, 2; node 3 over 0 and 1; root 4 over 3 and 2.
  struct Case {
    const char* what;
    std::vector<std::vector<std::pair<int, int>>> docs;
    std::vector<L> indep;  // per node
  };
  // Example for case three: DOC 0 spans all species (lca 4) and DOC 1 spans species 0 and 1 (lca
  // 3). DOC 0's only child sits lower, so it covers nodes 0, 1 and 3, leaving DOC 0 at node 4
  // only. DOC 1 is filed at node 3, the only inner node under it.
  const std::vector<Case> cases = {
      {"DOCs without edges count at the internal nodes of their subtree; a one-species DOC nowhere",
       {{{0, 1}, {2, 1}}, {{0, 2}, {1, 2}}, {{1, 3}}},
       {{}, {}, {}, {0, 1}, {0}}},
      {"an only parent on the same node hides the child, and covers nothing",
       {{{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {2, 1}}},
       {{}, {}, {}, {0}, {0}}},
      {"a child lower down excludes its subtree",
       {{{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {1, 1}}},
       {{}, {}, {}, {1}, {0}}},
      {"two children, one on the DOC's own node, cover the whole subtree",
       {{{0, 1}, {1, 1}, {2, 1}, {2, 2}}, {{0, 1}, {2, 1}}, {{1, 1}, {2, 2}}},
       {{}, {}, {}, {}, {}}},
      {"two DOCs of the same genes are each other's only parent",
       {{{0, 1}, {2, 1}}, {{0, 1}, {2, 1}}},
       {{}, {}, {}, {}, {}}},
      {"DOCs sharing one gene but each with its own are not linked",
       {{{0, 1}, {2, 1}}, {{0, 1}, {2, 2}}},
       {{}, {}, {}, {0, 1}, {0, 1}}},
      {"an empty DOC is filed nowhere",
       {{{0, 1}, {1, 1}}, {}, {{0, 2}, {1, 2}}},
       {{}, {}, {}, {0, 2}, {}}},
  };
  for (const Case& c : cases) {
    Universe x(three_species(5, 5, 5));
    x.read(table_of(c.docs));
    const std::string err = x.analyze();
    EXPECT_EQ(x.u->indep_docs, c.indep) << c.what;
    std::ostringstream lines;
    // The expected trace is one INDEP line per node, giving the count of DOCs filed there.
    for (int n = 0; n < 5; ++n) lines << "INDEP\t" << n << "\t" << c.indep[n].size() << "\n";
    EXPECT_EQ(err, lines.str()) << c.what;
  }
}

TEST(DorthoUniverseTest, DocWithTwoDomainsOnOneGeneIsTestedOnce) {
  Universe x(three_species(5, 5, 5));
  // DOC 0 holds gene 1 of species 0 twice and gene 1 of species 2 once. DOC 1 holds only gene 1 of
  // species 0. The gene index names DOC 1 once per domain of DOC 0, but the marks test it once, so
  // a single edge results.
  x.read("0 0 1 0 0\n0 0 1 5 9\n0 2 1 0 0\n1 0 1 0 0\n");
  x.analyze();
  EXPECT_EQ(x.u->dep_children[0], (L{1}));
  EXPECT_EQ(x.u->dep_parents[1], (L{0}));
}

TEST(DorthoUniverseTest, SecondAnalyzeAppendsToTheLists) {
  Universe x(three_species(5, 5, 5));
  x.read(table_of({{{0, 1}, {2, 1}}, {{0, 1}}}));
  x.analyze();
  // lca values are only resized and overwritten, but the edge and node lists keep their entries
  // and grow a second copy.
  x.analyze();
  EXPECT_EQ(x.u->indep_docs[4], (L{0, 0}));
  EXPECT_EQ(x.u->dep_children[0], (L{1, 1}));
}

TEST(DorthoUniverseTest, AncestorGeneMapTakesTheLastIndependentDoc) {
  Universe x(three_species(5, 5, 5));
  x.read(table_of({{{0, 1}, {2, 1}}, {{0, 2}, {1, 2}}, {{0, 3}, {2, 3}, {2, 4}}}));
  std::string err = stderr_of([&] { x.u->calc_ancest_vid_doc_map(); });
  // Before analyze, indep_docs is empty, so the map gets no nodes.
  EXPECT_TRUE(x.u->ancest_vid_doc_map.empty());
  x.analyze();
  err = stderr_of([&] { x.u->calc_ancest_vid_doc_map(); });
  // One universe lookup per node and species.
  size_t lookups = 0;
  // Counts the "get sp for " lines in the trace: five nodes times three species.
  for (size_t p = err.find("get sp for "); p != std::string::npos; p = err.find("get sp for ", p + 1))
    ++lookups;
  EXPECT_EQ(lookups, 15u);
  const auto& m = x.u->ancest_vid_doc_map;
  ASSERT_EQ(m.size(), 5u);
  // Species nodes are not inner, so they hold no independent DOC and every gene maps to -1.
  EXPECT_EQ(m[0][0], (std::vector<int>(5, -1)));
  // DOC 0 spans species 0 and 2 (lca 4), DOC 1 spans species 0 and 1 (lca 3), and DOC 2 spans
  // species 0 and 2 (lca 4). None contains another, so node 3 holds DOCs 0, 1 and 2, and node 4
  // holds DOCs 0 and 2.
  EXPECT_EQ(m[3][0], (std::vector<int>{-1, 0, 1, 2, -1}));
  EXPECT_EQ(m[3][1], (std::vector<int>{-1, -1, 1, -1, -1}));
  EXPECT_EQ(m[4][2], (std::vector<int>{-1, 0, -1, 2, 2}));
  // DOC 1 appeared at node 3, below root 4, so species 1 has no entry at the root.
  EXPECT_EQ(m[4][1], (std::vector<int>(5, -1)));
}

TEST(DorthoUniverseTest, RandomizeDrawsGenesOfTheSameSpeciesAndKeepsTheRest) {
  // Species 2 has 1000 genes, so gene 999 is a valid row.
  Universe x(three_species(7, 3, 1000));
  const std::string table = "0 0 1 5 9\n0 2 3 1 2\n1 1 2 3 4\n1 2 999 7 8\n1 2 5 0 1\n";
  x.read(table);
  // A copy of the gene index, kept to show that randomize leaves it untouched even though the
  // domains now name other genes.
  const auto gene_docs = x.u->gene_docs;
  Random::reset(17);
  stderr_of([&] { x.u->randomize(); });
  std::ostringstream first;
  for (size_t d = 0; d < x.u->docs.size(); ++d) x.u->docs[d].dump_to_table((int)d, first);

  // The same seed over the same table draws the same genes, one word per domain in table order.
  Universe y(three_species(7, 3, 1000));
  y.read(table);
  Random::reset(17);
  std::vector<int> want;
  // One draw per domain, bounded by its species' gene count, in the order randomize walks them:
  // DOC 0 species 0 then 2, DOC 1 species 1 then 2 twice.
  for (int g : {7, 1000, 3, 1000, 1000}) want.push_back(rand_index(g));
  Random::reset(17);
  stderr_of([&] { y.u->randomize(); });
  std::ostringstream second;
  for (size_t d = 0; d < y.u->docs.size(); ++d) y.u->docs[d].dump_to_table((int)d, second);
  EXPECT_EQ(first.str(), second.str());
  std::ostringstream expect;
  expect << "0\t0\t" << want[0] << "\t5\t9\n0\t2\t" << want[1] << "\t1\t2\n1\t1\t" << want[2]
         << "\t3\t4\n1\t2\t" << want[3] << "\t7\t8\n1\t2\t" << want[4] << "\t0\t1\n";
  // Positions survive and only the gene column carries the drawn values.
  EXPECT_EQ(first.str(), expect.str());
  EXPECT_EQ(x.u->gene_docs, gene_docs);
}

TEST(DorthoUniverseDeathTest, RandomizingASpeciesBeyondSixteenBitGeneIdsIsFatal) {
  // Ids 0..65535 fit a domain's gene field; draws over 65,537 genes would wrap (65,536 -> 0).
  Universe x(xsp_testing::make_phylogeny({{"a", 2, 3, {}}, {"big", 65537, 3, {}}, {"c", 2, 4, {}}},
                                         {{3, 4, 1}, {4, -1, 2}}));
  // Gene 65535 is below the 65,537 genes of species 1, so reading succeeds and the failure comes
  // from randomize alone.
  x.read("0 0 1 0 0\n0 1 65535 0 0\n");
  EXPECT_DEATH(x.u->randomize(),
               "cannot randomize the DOC universe: species big \\(1\\) has 65537 genes, beyond the "
               "65,536 gene ids a domain holds");
}
