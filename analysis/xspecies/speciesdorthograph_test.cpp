// Species-pair collection of domain ortholog graphs: construction with its universe lookups, the
// all-pairs edge table (its own field order, threshold, bad rows) and the hit directory.
#include "analysis/xspecies/speciesdorthograph.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/xspecies/xspecies_testing.h"

using xsp_testing::stderr_of;
using xsp_testing::two_species;

namespace {
// Prints every edge through DorthoEdge::print, one per line, in the order of the gene lists.
std::string edges_of(const DomainOrthoGraph& g) {
  std::ostringstream s;
  for (const auto& list : g.edges)
    for (const DorthoEdge& e : list) {
      e.print(s);
      s << "\n";
    }
  return s.str();
}
}  // namespace

TEST(SpeciesDorthoGraphTest, ConstructionSizesEveryOrderedPair) {
  auto p = two_species(3, 5);
  std::unique_ptr<SpeciesDorthoGraph> g;
  const std::string err = stderr_of([&] { g = std::make_unique<SpeciesDorthoGraph>(*p, 1.0f, 7); });
  // One look-up per pair, of the first species' universe, which sizes its edge lists: 3 lists for
  // species 0, 5 for species 1.
  EXPECT_EQ(err, "get sp for 0\nget sp for 0\nget sp for 1\nget sp for 1\n");
  ASSERT_EQ(g->graphs_.size(), 2u);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      EXPECT_EQ(g->graphs_[i][j].spid1, i);
      EXPECT_EQ(g->graphs_[i][j].spid2, j);
      EXPECT_EQ(g->graphs_[i][j].graph_param, 7);
      EXPECT_EQ(g->graphs_[i][j].edges.size(), i == 0 ? 3u : 5u);
    }

  // A species that shares another's universe gets its gene count.
  auto shared = xsp_testing::make_phylogeny({{"x", 4, 2, {}}, {"y", 0, 2, {}, 0}}, {{2, -1, 1}});
  const std::string err2 = stderr_of([&] { g = std::make_unique<SpeciesDorthoGraph>(*shared, 1.0f, 0); });
  // Each look-up of y is redirected to x, so graph (1, 0) gets x's 4 genes.
  EXPECT_EQ(err2, "get sp for 0\nget sp for 0\nget sp for 1\nwill return 0\nget sp for 1\n"
                  "will return 0\n");
  EXPECT_EQ(g->graphs_[1][0].edges.size(), 4u);
}

TEST(SpeciesDorthoGraphTest, ReadTableTakesRowsBelowTheThresholdIntoTheirPair) {
  auto p = two_species(10, 10);
  std::unique_ptr<SpeciesDorthoGraph> g;
  stderr_of([&] { g = std::make_unique<SpeciesDorthoGraph>(*p, 1.0f, 0); });
  // The third row reads 1 2 0 9 1 3 1 1 2, so its weight is 2. The fourth ends mid-line at 0.25,
  // and the fifth, 0 1 2 3 0 4 5 6 -1, follows on that same line.
  const std::string table =
      "0 5 1 100 1 7 3 90 0.5\n"
      "0 5 1 100 1 7 3 90 1.0\n"  // at the threshold: not taken
      "1 2 0 9\n1 3 1 1 2\n"      // above the threshold: not taken
      "1 4 0 9 1\n3 1 1 0.25 "     // spread over lines, sharing one with the next row
      "0 1 2 3 0 4 5 6 -1\n";
  std::istringstream in(table);
  // Reading writes no trace.
  EXPECT_EQ(stderr_of([&] { g->read_table(in, "dortho.tab"); }), "");
  EXPECT_EQ(edges_of(g->graphs_[0][1]), "5 (1,100) -> 7 (3,90) +0.5\n");
  EXPECT_EQ(edges_of(g->graphs_[1][0]), "");
  EXPECT_EQ(edges_of(g->graphs_[1][1]), "4 (0,9) -> 3 (1,1) +0.25\n");
  EXPECT_EQ(edges_of(g->graphs_[0][0]), "1 (2,3) -> 4 (5,6) +-1\n");
  // Reading again doubles every edge; an empty table adds nothing.
  std::istringstream again(table), empty("");
  g->read_table(again, "dortho.tab");
  g->read_table(empty, "dortho.tab");
  EXPECT_EQ(edges_of(g->graphs_[0][1]), "5 (1,100) -> 7 (3,90) +0.5\n5 (1,100) -> 7 (3,90) +0.5\n");
}

TEST(SpeciesDorthoGraphDeathTest, BadTableRowsAreFatalNamingFileAndLine) {
  auto p = two_species(10, 10);
  std::unique_ptr<SpeciesDorthoGraph> g;
  stderr_of([&] { g = std::make_unique<SpeciesDorthoGraph>(*p, 1.0f, 0); });
  // Gene ids meet two bounds: the 16-bit field range first (65536), then the species' gene count
  // (10 is not below 10). Ids and positions must be plain integers and weights finite numbers; a
  // header row fails as a species.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0 5", "dortho.tab line 1: record cut short before a first start"},
      {"0 5 1 100 1 7 3 90", "dortho.tab line 1: record cut short before a weight"},
      {"0 5 1 100 1 7 3 90 0.5\r\n2 5 1 100 1 7 3 90 0.5",
       "dortho.tab line 2: \"2\" is not a first species \\(0..1\\)"},
      {"0 5 1 100 -1 7 3 90 0.5", "\"-1\" is not a second species \\(0..1\\)"},
      {"0 10 1 100 1 7 3 90 0.5",
       "dortho.tab line 1: first gene id 10 not below the gene count 10 of species 0"},
      {"0 5 1 100 1 10 3 90 0.5", "second gene id 10 not below the gene count 10 of species 1"},
      {"0 65536 1 100 1 7 3 90 0.5", "\"65536\" is not a first gene id \\(0..65535\\)"},
      {"0 5 1 100 1 7 -1 90 0.5", "\"-1\" is not a second start \\(0..65535\\)"},
      {"0 5 1 100 1 7 3 2147483647 0.5", "\"2147483647\" is not a second end \\(0..65535\\)"},
      {"0 5.0 1 100 1 7 3 90 0.5", "\"5.0\" is not a first gene id"},
      {"0 5 1 100 1 7 3 90 inf", "\"inf\" is not a weight"},
      {"0 5 1 100 1 7 3 90 nan", "\"nan\" is not a weight"},
      {"0 5 1 100 1 7 3 90 0.5\nsp1 g1 s1 e1 sp2 g2 s2 e2 w\n", "dortho.tab line 2: \"sp1\" is not a first species"},
  };
  // Each case dies in a child process, so every case starts from the same graph.
  for (const auto& [text, message] : cases) {
    std::istringstream in(text);
    EXPECT_DEATH(g->read_table(in, "dortho.tab"), message) << text;
  }
}

TEST(SpeciesDorthoGraphTest, ReadBlastDirReadsEveryOrderedPairFile) {
  auto p = two_species(3, 3);
  std::unique_ptr<SpeciesDorthoGraph> g;
  stderr_of([&] { g = std::make_unique<SpeciesDorthoGraph>(*p, 0.01f, 0); });
  const std::string dir = xsp_testing::scratch("hits");
  std::filesystem::create_directories(dir);
  // Each hit row's third field is the kept weight (10, 20) and its last field is compared with the
  // threshold 0.01: 0.001 and 0 are kept, 0.5 is not, so graph (1, 0) stays empty.
  const char* rows[2][2] = {{"x_g0 x_g1 10 1 1 1 1 2 3 4 0.001\n", "x_g2 y_g0 20 1 1 1 5 6 7 8 0\n"},
                            {"y_g1 x_g1 30 1 1 1 1 1 1 1 0.5\n", ""}};
  const char* names[2] = {"x", "y"};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      std::ofstream(dir + "/" + names[i] + names[j] + ".fixed") << rows[i][j];
  const std::string err = stderr_of([&] { g->read_blast_dir(dir); });
  size_t at = 0;
  // Each search starts at the previous hit, so the files must be read in the order xx, xy, yx, yy.
  for (const char* f : {"xx", "xy", "yx", "yy"}) {
    at = err.find("will read dorthos from " + dir + "/" + f + ".fixed\n", at);
    EXPECT_NE(at, std::string::npos) << f;
  }
  EXPECT_EQ(edges_of(g->graphs_[0][0]), "0 (1,2) -> 1 (3,4) +10\n");
  EXPECT_EQ(edges_of(g->graphs_[0][1]), "2 (5,6) -> 0 (7,8) +20\n");
  EXPECT_EQ(edges_of(g->graphs_[1][0]), "");

  std::filesystem::remove(dir + "/yx.fixed");
  // A directory given with a trailing slash yields a doubled slash in the name; the missing yx
  // file stops the reading.
  EXPECT_DEATH(g->read_blast_dir(dir + "/"),
               "SpeciesDorthoGraph\\(51\\): cannot open ortho table " + dir + "//yx.fixed");
}

TEST(SpeciesDorthoGraphDeathTest, BadHitRowNamesTheFile) {
  auto p = two_species(3, 3);
  std::unique_ptr<SpeciesDorthoGraph> g;
  stderr_of([&] { g = std::make_unique<SpeciesDorthoGraph>(*p, 0.01f, 0); });
  const std::string dir = xsp_testing::scratch("badhits");
  std::filesystem::create_directories(dir);
  // Every file exists, but xy.fixed holds a row that stops before its last fields; the message
  // names that file and line.
  for (const char* f : {"xx", "xy", "yx", "yy"}) std::ofstream(dir + "/" + f + ".fixed");
  std::ofstream(dir + "/xy.fixed") << "x_g2 y_g0 20 1 1 1 5 6 7";
  EXPECT_DEATH(g->read_blast_dir(dir),
               dir + "/xy.fixed line 1: record cut short before a subject end");
}
