// Domain ortholog graph of one species pair: edge printing, the multi-pair edge table, the hit-file
// reader (threshold, name resolution order, self-hits, progress) and the bad rows of both readers.
#include "analysis/xspecies/domainorthograph.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/xspecies/xspecies_testing.h"
#include "model/varuniverse.h"

using xsp_testing::stderr_of;
using xsp_testing::two_species;

namespace {

// print writes no line end, so each caller adds its own.
std::string printed(const DorthoEdge& e) {
  std::ostringstream out;
  e.print(out);
  return out.str();
}

// All edges of the graph as printed text, one per line, by first gene.
std::string edges_of(const DomainOrthoGraph& g) {
  // Lists are walked by first gene id and each list in insertion order, so expected strings pin
  // both orders.
  std::string s;
  for (const auto& list : g.edges)
    for (const DorthoEdge& e : list) s += printed(e) + "\n";
  return s;
}

// This sets the species and sizes edges to the first species' variable count, as the owner would;
// a species without a universe gets no lists.
DomainOrthoGraph pair_graph(SpeciesPhylogeny* p, int sp1, int sp2) {
  DomainOrthoGraph g(p);
  g.spid1 = sp1;
  g.spid2 = sp2;
  g.edges.resize(p->m_univs[sp1] ? p->m_univs[sp1]->num_vars() : 0);
  return g;
}

// A hit row: names, identity, three ignored columns, positions, expectation value.
std::string hit(const std::string& q, const std::string& s, const std::string& ident,
                const std::string& evalue, int qs = 1, int qe = 50, int ss = 2, int se = 60) {
  // Columns four to six are fixed; the default positions give the "(1,50) -> ... (2,60)" seen in
  // expected edges.
  std::ostringstream r;
  r << q << "\t" << s << "\t" << ident << "\t100\t3\t0\t" << qs << "\t" << qe << "\t" << ss << "\t"
    << se << "\t" << evalue << "\n";
  return r.str();
}

}  // namespace

TEST(DomainOrthoGraphTest, EdgePrintShowsBothEndsAndWeight) {
  EXPECT_EQ(printed(DorthoEdge{12, 3, 45, 7, 1, 30, 0.5f}), "12 (3,45) -> 7 (1,30) +0.5");
  // The plus sign is literal, so a negative weight prints as "+-0.25".
  EXPECT_EQ(printed(DorthoEdge{0, 0, 0, 1, 2, 3, -0.25f}), "0 (0,0) -> 1 (2,3) +-0.25");
}

TEST(DomainOrthoGraphTest, NewGraphHasNoSpeciesAndRandomizeChangesNothing) {
  auto p = two_species(3, 3);
  DomainOrthoGraph g(p.get());
  EXPECT_EQ(g.spid1, -1);
  EXPECT_EQ(g.spid2, -1);
  EXPECT_TRUE(g.edges.empty());
  DomainOrthoGraph h = pair_graph(p.get(), 0, 1);
  h.insert_edge(2, 1, 2, 0, 3, 4, 1.5f);
  // randomize leaves the one inserted edge exactly as it was.
  h.randomize(3);
  EXPECT_EQ(edges_of(h), "2 (1,2) -> 0 (3,4) +1.5\n");
}

TEST(DomainOrthoGraphTest, ReadTableTakesOnlyItsPairInFileOrder) {
  auto p = two_species(10, 10);
  DomainOrthoGraph g = pair_graph(p.get(), 0, 1);
  // Rows of pairs 1-0 and 0-0 are skipped. Gene 2's edge prints before gene 5's although it is
  // read later, because output goes by first gene. Both identical rows are kept, and weight -2
  // passes because this reader has no threshold.
  std::istringstream in(
      "0 1 5 1 100 7 3 90 0.5\n"
      "1 0 5 1 100 7 3 90 0.5\n"
      "0 0 5 1 100 7 3 90 0.5\n"
      "0 1 2 4 5\n6 7 8 99\n"  // one row over two lines, no threshold
      "0 1 5 1 100 7 3 90 0.5\n"
      "0 1 5 9 9 8 8 8 -2\n");
  g.read_table(in, "edges.tab");
  EXPECT_EQ(edges_of(g),
            "2 (4,5) -> 6 (7,8) +99\n"
            "5 (1,100) -> 7 (3,90) +0.5\n"
            "5 (1,100) -> 7 (3,90) +0.5\n"
            "5 (9,9) -> 8 (8,8) +-2\n");
}

TEST(DomainOrthoGraphTest, ReadBlastOfAnEmptyStreamReportsNothingFound) {
  auto p = two_species(3, 3);
  DomainOrthoGraph g = pair_graph(p.get(), 0, 1);
  std::istringstream in("");
  // Even an empty stream writes the species lines, an empty progress line and a zero summary.
  EXPECT_EQ(stderr_of([&] { g.read_blast(in, 1.0f, "hits.fixed"); }),
            "get sp for 0\nget sp for 1\nfrom spid 0 to spid 1\n\ngot 0 interactions\n");
  EXPECT_EQ(edges_of(g), "");
}

TEST(DomainOrthoGraphTest, ReadBlastKeepsHitsStrictlyBelowTheThreshold) {
  auto p = two_species(3, 3);
  DomainOrthoGraph g = pair_graph(p.get(), 0, 1);
  // The first row's value 0.5 equals the threshold and is dropped. 1e-300 is kept, with its own
  // positions 7, 8, 9 and 10.
  std::istringstream in(hit("x_g0", "y_g1", "80.5", "0.5") +    // equal: dropped
                        hit("x_g1", "y_g2", "70", "0.49999") +   // below: kept
                        hit("x_g2", "y_g0", "50", "1e-300", 7, 8, 9, 10));
  stderr_of([&] { g.read_blast(in, 0.5f, "hits.fixed"); });
  EXPECT_EQ(edges_of(g), "1 (1,50) -> 2 (2,60) +70\n2 (7,8) -> 0 (9,10) +50\n");

  // The float threshold is widened to double: 0.1f lies above 0.1, so 0.1 passes.
  DomainOrthoGraph h = pair_graph(p.get(), 0, 1);
  std::istringstream in2(hit("x_g0", "y_g1", "1", "0.1"));
  stderr_of([&] { h.read_blast(in2, 0.1f, "hits.fixed"); });
  EXPECT_EQ(edges_of(h), "0 (1,50) -> 1 (2,60) +1\n");
}

TEST(DomainOrthoGraphTest, ReadBlastResolvesAliasThenSynonymThenName) {
  auto p = two_species(4, 4);
  // Gene 3's alias is gene 1's primary name: the alias wins.
  p->m_univs[1]->m_alias_to_id["y_g1"] = 3;
  DomainOrthoGraph g = pair_graph(p.get(), 0, 1);
  // The queries resolve to genes 0, 1 and 2. y_g1 maps to 3 through the alias, not to gene 1, and
  // the unresolvable names "unknown" and "nobody" are dropped without error.
  std::istringstream in(hit("x_a0", "y_s2", "1", "0") + hit("x_s1", "y_g0", "2", "0") +
                        hit("x_g2", "y_g1", "3", "0") + hit("unknown", "y_g0", "4", "0") +
                        hit("x_g3", "nobody", "5", "0"));
  stderr_of([&] { g.read_blast(in, 1.0f, "hits.fixed"); });
  EXPECT_EQ(edges_of(g),
            "0 (1,50) -> 2 (2,60) +1\n1 (1,50) -> 0 (2,60) +2\n2 (1,50) -> 3 (2,60) +3\n");
}

TEST(DomainOrthoGraphTest, ReadBlastDropsOnlyAGenesHitOnItself) {
  auto p = two_species(3, 3);
  // In a species-with-itself graph only the x_g1 -> x_g1 row is dropped; the x_g1 -> x_g2 edge
  // stays.
  DomainOrthoGraph self = pair_graph(p.get(), 0, 0);
  std::istringstream in1(hit("x_g1", "x_g1", "1", "0") + hit("x_g1", "x_g2", "2", "0"));
  stderr_of([&] { self.read_blast(in1, 1.0f, "hits.fixed"); });
  EXPECT_EQ(edges_of(self), "1 (1,50) -> 2 (2,60) +2\n");
  // Gene 1 of one species and gene 1 of another are orthologs, not a self-hit.
  DomainOrthoGraph cross = pair_graph(p.get(), 0, 1);
  std::istringstream in2(hit("x_g1", "y_g1", "1", "0"));
  stderr_of([&] { cross.read_blast(in2, 1.0f, "hits.fixed"); });
  EXPECT_EQ(edges_of(cross), "1 (1,50) -> 1 (2,60) +1\n");
}

TEST(DomainOrthoGraphTest, ReadBlastProgressRepeatsTheCountAfterEveryRowAtOne) {
  auto p = two_species(3, 3);
  DomainOrthoGraph g = pair_graph(p.get(), 0, 1);
  // Row 1 fails the threshold (count 0, nothing printed). Row 2 makes count 1 and prints "\r1".
  // Rows 3 and 4 fail but reprint "\r1". Rows 5 and 6 bring count to 3 without output.
  std::istringstream in(hit("x_g0", "y_g0", "1", "5") + hit("x_g0", "y_g0", "1", "0") +
                        hit("x_g0", "y_g0", "1", "5") + hit("x_g0", "y_g0", "1", "5") +
                        hit("x_g0", "y_g1", "1", "0") + hit("x_g0", "y_g1", "1", "0"));
  const std::string err = stderr_of([&] { g.read_blast(in, 1.0f, "hits.fixed"); });
  EXPECT_EQ(err,
            "get sp for 0\nget sp for 1\nfrom spid 0 to spid 1\n\r1\r1\r1\ngot 3 interactions\n");
}

TEST(DomainOrthoGraphTest, ReadBlastWritesProgressAtEveryThousandEdges) {
  auto p = two_species(3, 3);
  DomainOrthoGraph g = pair_graph(p.get(), 0, 1);
  std::string rows;
  // 1001 kept edges print at counts 1 and 1001 only; the search checks the tail of that output.
  for (int k = 0; k < 1001; ++k) rows += hit("x_g0", "y_g1", "1", "0");
  std::istringstream in(rows);
  const std::string err = stderr_of([&] { g.read_blast(in, 1.0f, "hits.fixed"); });
  EXPECT_NE(err.find("\r1\r1001\ngot 1001 interactions\n"), std::string::npos);
}

TEST(DomainOrthoGraphDeathTest, BadRowsOfBothReadersAreFatalNamingFileAndLine) {
  auto p = two_species(10, 10);
  DomainOrthoGraph g = pair_graph(p.get(), 0, 1);
  // Messages are regular expressions, so parentheses and dots are escaped. A "\r\n" line end still
  // counts as one line.
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"0 1 5 1 100 7 3 90", "edges.tab line 1: record cut short before a weight"},
      {"0 1 5 1 100 7 3 90 1\r\n0 2 5 1 100 7 3 90 0.5",
       "edges.tab line 2: \"2\" is not a second species \\(0..1\\)"},
      {"0 1 10 1 100 7 3 90 0.5", "line 1: first gene id 10 not below the gene count 10 of species 0"},
      {"1 0 5 1 100 10 3 90 0.5", "second gene id 10 not below the gene count 10 of species 0"},
      {"0 1 5 -1 100 7 3 90 0.5", "\"-1\" is not a first start \\(0..65535\\)"},
      {"0 1 5 1 65536 7 3 90 0.5", "\"65536\" is not a first end \\(0..65535\\)"},
      {"0 1 2147483647 1 100 7 3 90 0.5", "\"2147483647\" is not a first gene id \\(0..65535\\)"},
      {"0 1 5 1 100 7 3 90 heavy", "\"heavy\" is not a weight"},
      {"0 1 5 1 100 7 3 90 nan", "\"nan\" is not a weight"},
      {"0 1 5 1 100 7 3 90 0.5x", "\"0.5x\" is not a weight"},
      {"0 1 5 1 100 7 3 90 0.5\n\nsp1 sp2 g1 s1 e1 g2 s2 e2 w",
       "edges.tab line 3: \"sp1\" is not a first species"},
  };
  for (const auto& [text, message] : tables) {
    std::istringstream in(text);
    EXPECT_DEATH(g.read_table(in, "edges.tab"), message) << text;
  }
  const std::vector<std::pair<std::string, std::string>> hits = {
      {"x_g0 y_g1 80 100 3 0 1 50 2 60", "hits.fixed line 1: record cut short before an "
                                         "expectation value"},
      {"x_g0 y_g1 80 100 3 0 1 50 2 -60 0.1", "\"-60\" is not a subject end \\(0..65535\\)"},
      {"x_g0 y_g1 80 100 3 0 1 50 2 60 0.1 x_g1", "hits.fixed line 1: record cut short before a subject name"},
      {"x_g0 y_g1 80 100 3 0 1 50 2 60 0.1\r\nx_g1 y_g1 80 100 3 0 1 50 2 65536 0.1",
       "hits.fixed line 2: \"65536\" is not a subject end \\(0..65535\\)"},
      {"x_g0 y_g1 80% 100 3 0 1 50 2 60 0.1", "\"80%\" is not an identity"},
      {"x_g0 y_g1 80 100 3 0 1 50 2 60 1e999", "\"1e999\" is not an expectation value"},
      {"x_g0 y_g1 80 100 3 0 1 50 2 60 nan", "\"nan\" is not an expectation value"},
      {"x_g0 y_g1 80 100 3 0 1 50 2 60 -1", "\"-1\" is not an expectation value \\(must be >= 0\\)"},
      {"query subject identity length mismatches gaps qs qe ss se evalue",
       "\"identity\" is not an identity"},
  };
  for (const auto& [text, message] : hits) {
    std::istringstream in(text);
    EXPECT_DEATH(g.read_blast(in, 1.0f, "hits.fixed"), message) << text;
  }
}
