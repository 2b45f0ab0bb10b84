// Multi-species property graph: construction, the layer table (paths, "-", slots, unknown kinds,
// standardisation modes, completion of species with expression data only, randomisation) and its
// fatal rows.
#include "analysis/xspecies/multipropvargraph.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "analysis/propbic/propbic_testing.h"
#include "analysis/propbic/proplayers.h"
#include "analysis/propbic/propwgt.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "model/dataset.h"
#include "model/phylogeny.h"
#include "nucbox/pssmset.h"

using xsp_testing::stderr_of;

namespace {

// The two scope arrays get the requested lengths, with every entry G or W. The remaining sections
// are fixed. Passing fewer than three entries drives the fatal scope-count paths.
std::string opts_text(int randomize, int graph_scopes, int wgt_scopes) {
  std::string t = "[MultiGraph]\nRandomize = " + std::to_string(randomize) + "\n";
  t += "GraphScopes = { s " + std::to_string(graph_scopes) + "\n";
  for (int i = 0; i < graph_scopes; ++i) t += "G\n";
  t += "}\nWgtCalcScopes = { s " + std::to_string(wgt_scopes) + "\n";
  for (int i = 0; i < wgt_scopes; ++i) t += "W\n";
  t += "}\n";
  return t +
         "[LocaProbValSpace]\nFuncScopes = { s 3\nLow\nMid\nHigh\n}\nLogit = 0\nBinSize = 0.5\n"
         "RangeMax = 2\nZeroState = 1.9\nRangeBase = -2\n"
         "[Low]\nPoints = { f 4\n-1 1 0 0\n}\n[Mid]\nPoints = { f 6\n-1 0 0 1 1 0\n}\n"
         "[High]\nPoints = { f 8\n0 0 1 1 3 1 4 1\n}\n"
         "[G]\nLogit = 0\nVarCardinality = 2\nVarOrientation = 0\n"
         "[A]\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.6\nAllowCondOrientation = 0\n"
         "PropCardinality = 2\nLogit = 0\nStateOfGroupPair = { i 3\n0 0 1\n}\nVarMaxGroupId = 1\n"
         "[P]\nEdgePThresh = 0.5\n[N]\nAnnotsLayerScope = X\n"
         "[W]\nBinningScope = B\nModelP = { f 5\n0.6 0.6 0.6 0.6 0.6\n}\n"
         "MaxPU = { f 5\n0.5 0.5 0.5 0.5 0.5\n}\nMinimumPU = 0.01\nLogit = 0\n"
         "LimitNegPosRatio = 1\nMinNegWeightRatio = 0.5\nUseExpWeight = 0\n"
         "[B]\nMaxGroupBins = 3\nMinGroupInterval = 1\n"
         "[RandomGraph]\nProbRanges = { f 2\n0 1.01\n}\nRandFactor = 2\n";
}

// Species a (4 genes) and b (3 genes) under node 3, c (sharing a's universe) under the root 4, and
// the data files of every layer kind in a scratch directory.
struct Layers {
  // The stub value space handed to the phylogeny. A later test checks that phenotype sets keep it
  // while location sets move to the graph's own space.
  expbic_test::StubValSpace space;
  std::unique_ptr<SpeciesPhylogeny> phylo;
  options opts;
  std::string dir;

  explicit Layers(int randomize = 0, int graph_scopes = 3, int wgt_scopes = 3) {
    space.probs[2.0f] = {0.0f, 1.0f, 0.0f};
    phylo = xsp_testing::make_phylogeny(
        {{"a", 4, 3, {}}, {"b", 3, 3, {}}, {"c", 0, 4, {}, 0}}, {{3, 4, 1}, {4, -1, 2}}, &space);
    opts = options_from_text(opts_text(randomize, graph_scopes, wgt_scopes));
    // A fresh scratch directory per Layers, so the file-writing cases do not see each other's
    // tables.
    dir = xsp_testing::scratch("layers");
    for (const char* sub : {"ge", "loc", "pssm"}) std::filesystem::create_directories(dir + "/" + sub);
    // The expression key names two experiments, e0 and e1. The table holds gene, experiment and
    // value triples for the four genes of species a.
    write("ge/expk.txt", "0 e0 x 0 1 0\n1 e1 x 0 1 0\n");
    write("ge/expr.txt", "0 0 2\n1 0 1\n2 0 3\n3 0 4\n0 1 4\n1 1 3\n2 1 2\n3 1 1\n");
    // A GE row's path is this prop file, which read_prop_key follows to the ge directory.
    write("ge.prop", "0\ttab\tfile\t" + dir + "/ge\tdefault_val\t0\n");
    // The location key (no suffix) and the phenotype key (suffix _a) each name one experiment.
    // Their tables give a value to gene 1 only, so gene 0 takes the row's default.
    write("loc/expk.txt", "0 l0 x 0 1 0\n");
    write("loc/expr.txt", "1 0 2\n");
    write("loc/expk_a.txt", "0 p0 x 0 1 0\n");
    write("loc/expr_a.txt", "1 0 3\n");
    // Two annotation classes with their gene lists, used by the Annot rows.
    write("annk.txt", "0\tK0\tfirst class\t0\n1\tK1\tsecond\t0\n");
    write("annd.txt", "0 1\n0 2\n1 3\n");
    // Promoters for two genes of species a, and a single motif in the pssm directory.
    write("prom.fa", ">a_a0\nACGTACGT\n>a_a2\nTTTTACGA\n");
    write("pssm/pssmk.txt", "0 m0 0 3 1\n");
    write("pssm/pssmd.txt", "0 0 9 0 0 0\n0 1 0 9 0 0\n0 2 0 0 9 0\n0 3 0 0 0 9\n");
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name) << text;
  }
  // A row of the layer table for species sp.
  std::string row(int sp, const std::string& kind, const std::string& scope,
                  const std::string& path, const std::string& arg, const std::string& arg2) {
    // The unused columns are filled with row number 7, word w, integer 0 and a trailing "end",
    // giving ten fields.
    return "7 " + std::to_string(sp) + " w 0 " + kind + " " + scope + " " + path + " " + arg +
           " " + arg2 + " end\n";
  }
  // The constructor's diagnostic output is captured and thrown away.
  std::unique_ptr<MultiPropVarGraph> make() {
    std::unique_ptr<MultiPropVarGraph> g;
    stderr_of([&] { g = std::make_unique<MultiPropVarGraph>(*phylo, opts); });
    return g;
  }
};

}  // namespace

// This runs once with randomisation off and once with Randomize = 5. Species c reuses a's
// universe, which shows as graph 2 sharing graph 0's univ.
TEST(MultiPropVarGraphTest, ConstructionMakesOneEmptyGraphPerSpecies) {
  for (int randomize : {0, 5}) {
    Layers l(randomize);
    std::unique_ptr<MultiPropVarGraph> g;
    const std::string err = stderr_of([&] { g = std::make_unique<MultiPropVarGraph>(*l.phylo, l.opts); });
    // The look-ups in species order, each followed by what the graph constructor writes.
    const size_t p0 = err.find("get sp for 0\n"), p1 = err.find("get sp for 1\n"),
                 p2 = err.find("get sp for 2\nwill return 0\n");
    EXPECT_LT(p0, p1);
    EXPECT_LT(p1, p2);
    EXPECT_NE(p2, std::string::npos);
    EXPECT_NE(err.find("allocate max var group", p2), std::string::npos);
    EXPECT_EQ(g->randomize_graphs, randomize != 0);
    EXPECT_EQ(g->num_species, 3);
    EXPECT_EQ(g->promoters.size(), 3u);
    for (int s = 0; s < 3; ++s) {
      ASSERT_NE(g->graphs[s], nullptr);
      EXPECT_TRUE(g->graphs[s]->layers.empty());
      EXPECT_EQ(g->wgt_schemes[s], nullptr);
      EXPECT_EQ(g->expr_sets[s], nullptr);
      EXPECT_EQ(g->br_graphs[s], nullptr);
    }
    EXPECT_EQ(&g->graphs[2]->univ, &g->graphs[0]->univ);
  }
  // No species: GraphScopes is not read.
  SpeciesPhylogeny empty(nullptr);
  // The extra GraphScopes line is not a string array. With zero species the constructor still
  // succeeds, because it never fetches the key.
  options o = options_from_text(opts_text(0, 0, 0) + "[MultiGraph]\nGraphScopes = 1\n");
  std::unique_ptr<MultiPropVarGraph> g;
  stderr_of([&] { g = std::make_unique<MultiPropVarGraph>(empty, o); });
  EXPECT_EQ(g->num_species, 0);
  EXPECT_TRUE(g->graphs.empty());
}

// Kinds are case-sensitive, so "ge" and "Chip" are only reported. Species 0 is the only one with
// GE data, so it is the only one built and weighted.
TEST(MultiPropVarGraphTest, RowsFillTheirSlotsAndOnlySpeciesWithExpressionComplete) {
  Layers l;
  auto g = l.make();
  const std::string d = l.dir;
  // Species 1's Pheno row comes first, so its layers jump to five entries. Species 0's second GE
  // row, with "-", leaves its values unranked.
  const std::string table =
      l.row(1, "Pheno", "A", d + "/loc", "_a", "-1.5") +  // first row: slot 4 of five
      l.row(0, "GE", "A", d + "/ge.prop", "AparamConds", "x") +
      l.row(0, "PSSM", "P", d + "/prom.fa", "8", d + "/pssm") +
      l.row(0, "GE", "A", d + "/ge.prop", "-", "x") +  // replaces the first GE data and layer
      l.row(1, "ChIP", "A", d + "/loc", "-", "0.5") + l.row(2, "ge", "A", "p", "-", "x") +
      l.row(2, "Chip", "A", "p", "-", "x") + l.row(2, "Annot", "N", d + "/annk.txt",
                                                  d + "/annd.txt", "x") +
      l.row(2, "PSSM", "P", d + "/prom.fa", "-", d + "/pssm");  // "-": promoter length 0
  std::istringstream in(table);
  const std::string err = stderr_of([&] { g->build_all(in, "layers.tab"); });
  // The unknown-kind message is matched exactly as the code prints it.
  EXPECT_NE(err.find("Unkown layer type ge\n"), std::string::npos);
  EXPECT_NE(err.find("Unkown layer type Chip\n"), std::string::npos);
  EXPECT_NE(err.find("add GE layer for 0\nget sp for 0\n"), std::string::npos);
  EXPECT_NE(err.find("will std\ndone std\n"), std::string::npos);
  EXPECT_NE(err.find("done read loca\n"), std::string::npos);
  // Matching first and last positions shows "done read loca" appears once, from the one ChIP row;
  // Pheno shares the function with location false.
  EXPECT_EQ(err.find("done read loca"), err.rfind("done read loca"));  // not for Pheno
  EXPECT_NE(err.find("done add loca layer\n"), std::string::npos);

  // Species 0: GE (the later row, values as read) and PSSM; built and weighted.
  const auto& layers0 = g->graphs[0]->layers;
  ASSERT_EQ(layers0.size(), 2u);
  EXPECT_STREQ(layers0[0]->get_type_name(), "ExpressACO");
  EXPECT_STREQ(layers0[1]->get_type_name(), "TfPSSM");
  ASSERT_NE(g->expr_sets[0], nullptr);
  // Gene 1, experiment 0 keeps its file value 1. Under AparamConds it would be 0, which proves the
  // later GE row replaced the first.
  EXPECT_EQ(g->expr_sets[0]->m_vals[1][0], 1.0f);
  EXPECT_EQ(g->pssm_sets[0]->size(), 1);
  // Promoter length 8 shifts the key positions to 8; "-" for species 2 gives 0.
  EXPECT_EQ(g->pssm_sets[0]->get_pssm(0).m_from, 8);  // key positions shifted by the length
  EXPECT_EQ(g->pssm_sets[2]->get_pssm(0).m_from, 0);
  EXPECT_EQ(g->promoters[0].id_space_size(), 4);
  EXPECT_GT(g->graphs[0]->num_prop_nodes, 0);
  EXPECT_NE(g->wgt_schemes[0], nullptr);
  EXPECT_NE(dynamic_cast<PropWgtSchemeGroupIndeg*>(g->wgt_schemes[0]), nullptr);

  // Species 1: Pheno in slot 4 (suffix _a, default -1.5) and ChIP in slot 3 ("-": no suffix);
  // never built, no scheme.
  const auto& layers1 = g->graphs[1]->layers;
  // Pheno in slot 4 sized the vector to five entries. Slots 0 and 2 got no row and stay null.
  ASSERT_EQ(layers1.size(), 5u);
  EXPECT_EQ(layers1[0], nullptr);
  EXPECT_EQ(layers1[2], nullptr);
  EXPECT_NE(layers1[3], nullptr);
  EXPECT_NE(layers1[4], nullptr);
  // Gene 0 is missing from expr_a.txt, so it takes the default -1.5; gene 1 reads 3.
  EXPECT_EQ(g->pheno_sets[1]->m_vals[0][0], -1.5f);
  EXPECT_EQ(g->pheno_sets[1]->m_vals[1][0], 3.0f);
  EXPECT_EQ(g->pheno_sets[1]->m_exp_names, std::vector<std::string>{"p0"});
  EXPECT_EQ(g->loca_sets[1]->m_vals[1][0], 2.0f);
  EXPECT_EQ(g->loca_sets[1]->m_exp_names, std::vector<std::string>{"l0"});
  // The location default 0.5 fills gene 0 in the same way.
  EXPECT_EQ(g->loca_sets[1]->m_vals[0][0], 0.5f);
  EXPECT_EQ(g->loca_sets[1]->m_val_space, &g->loca_val_space);
  EXPECT_EQ(g->pheno_sets[1]->m_val_space, &l.space);
  // Without GE data build_layers never ran, so the graph has no nodes.
  EXPECT_EQ(g->graphs[1]->num_nodes, 0);
  EXPECT_EQ(g->wgt_schemes[1], nullptr);

  // Species 2: the motif and annotation layers over the shared universe's genes; unbuilt.
  ASSERT_EQ(g->graphs[2]->layers.size(), 3u);
  EXPECT_EQ(g->graphs[2]->layers[0], nullptr);
  EXPECT_EQ(g->graphs[2]->layers[2]->get_property_count(), 2);
  EXPECT_EQ(g->wgt_schemes[2], nullptr);
}

// Slot 1 stays null, yet species 0 still builds and gets a scheme. For species 1, unopenable
// annotation files only print a message and leave a layer with no properties.
TEST(MultiPropVarGraphTest, ExpressionAndAnnotationOnlyBuildOverTheEmptyMotifSlot) {
  Layers l;
  auto g = l.make();
  // CRLF line ends read as plain ones.
  auto crlf = [](std::string row) { return row.insert(row.size() - 1, "\r"); };
  // Species 0's rows end in CRLF; species 1's row ends plainly.
  std::istringstream in(crlf(l.row(0, "GE", "A", l.dir + "/ge.prop", "-", "x")) +
                        crlf(l.row(0, "Annot", "N", l.dir + "/annk.txt", l.dir + "/annd.txt", "x")) +
                        l.row(1, "Annot", "N", "/no/such/annk", "/no/such/annd", "x"));
  const std::string err = stderr_of([&] { g->build_all(in, "layers.tab"); });
  EXPECT_NE(err.find("Cannot open annok file /no/such/annk"), std::string::npos);
  ASSERT_EQ(g->graphs[0]->layers.size(), 3u);
  EXPECT_EQ(g->graphs[0]->layers[1], nullptr);
  EXPECT_NE(g->wgt_schemes[0], nullptr);
  // Two conditions and two classes: the graph's property nodes.
  EXPECT_EQ(g->graphs[0]->num_prop_nodes, 4);
  EXPECT_EQ(g->graphs[1]->layers[2]->get_property_count(), 0);
}

TEST(MultiPropVarGraphTest, StandardisationModesRewriteTheExpressionValues) {
  // Values by gene: e0 = 2 1 3 4, e1 = 4 3 2 1.
  struct Case {
    const char* mode;
    std::vector<std::vector<float>> vals;  // [gene][experiment]
  };
  // "-" and the unknown "Other" keep the file values. The Aparam modes replace them with ranks;
  // for example, under AparamConds e0's 2 1 3 4 become 0.25 0 0.5 0.75, keeping their order.
  const Case cases[] = {
      {"-", {{2, 4}, {1, 3}, {3, 2}, {4, 1}}},
      {"Other", {{2, 4}, {1, 3}, {3, 2}, {4, 1}}},
      {"AparamConds", {{0.25f, 0.75f}, {0.0f, 0.5f}, {0.5f, 0.25f}, {0.75f, 0.0f}}},
      {"AparamVals", {{0.0f, 0.5f}, {0.0f, 0.5f}, {0.5f, 0.0f}, {0.5f, 0.0f}}},
      {"AparamStandatize", {{-1, 1}, {-1, 1}, {1, -1}, {1, -1}}},
  };
  for (const Case& c : cases) {
    Layers l;
    auto g = l.make();
    std::istringstream in(l.row(0, "GE", "A", l.dir + "/ge.prop", c.mode, "x"));
    stderr_of([&] { g->build_all(in, "layers.tab"); });
    for (int v = 0; v < 4; ++v)
      for (int e = 0; e < 2; ++e)
        EXPECT_FLOAT_EQ(g->expr_sets[0]->m_vals[v][e], c.vals[v][e]) << c.mode << v << e;
  }
  // These two modes are checked by sums rather than exact values. Standartize zeroes each
  // experiment's sum over the genes, and GeneStandartize zeroes each gene's sum over the
  // experiments.
  for (const char* mode : {"Standartize", "GeneStandartize"}) {
    Layers l;
    auto g = l.make();
    std::istringstream in(l.row(0, "GE", "A", l.dir + "/ge.prop", mode, "x"));
    stderr_of([&] { g->build_all(in, "layers.tab"); });
    const Matrix<float>& m = g->expr_sets[0]->m_vals;
    if (std::string(mode) == "Standartize")
      for (int e = 0; e < 2; ++e)
        EXPECT_NEAR(m[0][e] + m[1][e] + m[2][e] + m[3][e], 0.0f, 1e-5) << mode;
    else
      for (int v = 0; v < 4; ++v) EXPECT_NEAR(m[v][0] + m[v][1], 0.0f, 1e-5) << mode;
    if (std::string(mode) == "Standartize") {
      // Gene 1's e0 value (1) stays below gene 0's (2) after standardisation.
      EXPECT_LT(m[1][0], m[0][0]);
    }
  }
}

// The RandomGraph and WgtCalcScopes keys matter only for species that complete. Randomisation runs
// once per completed species.
TEST(MultiPropVarGraphTest, RandomGraphKeysAreReadForEveryCompletedSpeciesOnly) {
  Layers l(1);
  {
    // Nothing completes: no RandomGraph or WgtCalcScopes key is read.
    std::string text = opts_text(1, 3, 0);
    text.erase(text.find("[RandomGraph]"));
    // The erased text is the whole zero-length WgtCalcScopes array, so the key is gone rather than
    // empty.
    text.erase(text.find("WgtCalcScopes"), std::string("WgtCalcScopes = { s 0\n}\n").size());
    ASSERT_EQ(text.find("WgtCalcScopes"), std::string::npos);
    options bare = options_from_text(text);
    std::unique_ptr<MultiPropVarGraph> g;
    stderr_of([&] { g = std::make_unique<MultiPropVarGraph>(*l.phylo, bare); });
    std::istringstream in("");
    stderr_of([&] { g->build_all(in, "layers.tab"); });
    EXPECT_EQ(g->wgt_schemes[0], nullptr);
  }
  auto g = l.make();
  // GE rows for species 0 and 2 give two randomisations; species 1 stays unweighted.
  std::istringstream in(l.row(0, "GE", "A", l.dir + "/ge.prop", "-", "x") +
                        l.row(2, "GE", "A", l.dir + "/ge.prop", "-", "x"));
  const std::string err = stderr_of([&] { g->build_all(in, "layers.tab"); });
  int times = 0;
  for (size_t p = 0; (p = err.find("will randomize graph", p)) != std::string::npos; ++p) ++times;
  EXPECT_EQ(times, 2);
  EXPECT_EQ(g->wgt_schemes[1], nullptr);
  EXPECT_NE(g->wgt_schemes[2], nullptr);
}

// Each case expects the code add_table_layer passes for that kind and that file. ChIP messages end
// with an extra newline.
TEST(MultiPropVarGraphDeathTest, UnopenableLocationAndPhenotypeTablesAreFatal) {
  Layers l;
  const std::string d = l.dir;
  std::filesystem::create_directories(d + "/half");
  l.write("half/expr.txt", "1 0 2\n");
  // Directories in place of the tables open as streams but hold no table.
  std::filesystem::create_directories(d + "/dirs/expr.txt");
  std::filesystem::create_directories(d + "/dirs/expk_k.txt");
  l.write("dirs/expr_k.txt", "1 0 2\n");
  // "none" lacks both files. "half" has expr.txt but no expk.txt. In "dirs", expr.txt is a
  // directory, while with suffix _k the expr file exists and expk_k.txt is the directory.
  const std::pair<std::string, std::string> cases[] = {
      {l.row(1, "ChIP", "A", d + "/none", "-", "0"),
       "MultiPropVarGraph\\(127\\): cannot open expr table " + d + "/none/expr.txt\n\n"},
      {l.row(1, "ChIP", "A", d + "/half", "-", "0"),
       "MultiPropVarGraph\\(131\\): cannot open expk_tab table " + d + "/half/expk.txt\n\n"},
      {l.row(1, "Pheno", "A", d + "/none", "_b", "0"),
       "MultiPropVarGraph\\(144\\): cannot open expr table " + d + "/none/expr_b.txt"},
      {l.row(1, "Pheno", "A", d + "/half", "-", "0"),
       "MultiPropVarGraph\\(148\\): cannot open expk_tab table " + d + "/half/expk.txt"},
      {l.row(1, "ChIP", "A", d + "/dirs", "-", "0"),
       "MultiPropVarGraph\\(127\\): cannot open expr table " + d + "/dirs/expr.txt\n\n"},
      {l.row(1, "Pheno", "A", d + "/dirs", "_k", "0"),
       "MultiPropVarGraph\\(148\\): cannot open expk_tab table " + d + "/dirs/expk_k.txt"},
  };
  for (const auto& [table, message] : cases) {
    auto g = l.make();
    std::istringstream in(table);
    EXPECT_DEATH(g->build_all(in, "layers.tab"), message) << table;
  }
}

TEST(MultiPropVarGraphDeathTest, BadRowsAndShortScopeArraysAreFatal) {
  Layers l;
  const std::string d = l.dir;
  const std::pair<std::string, std::string> cases[] = {
      {l.row(0, "PSSM", "P", d + "/none.fa", "8", d + "/pssm"),
       "cannot open promoter file " + d + "/none.fa"},
      {l.row(0, "PSSM", "P", d + "/pssm", "8", d + "/pssm"),  // a directory
       "cannot open promoter file " + d + "/pssm\n"},
      {l.row(0, "PSSM", "P", d + "/prom.fa", "8x", d + "/pssm"),
       "layers.tab line 1: \"8x\" is not a promoter length"},
      {l.row(0, "PSSM", "P", d + "/prom.fa", "-8", d + "/pssm"),
       "layers.tab line 1: \"-8\" is not a promoter length \\(0..2147483647\\)"},
      {l.row(1, "ChIP", "A", d + "/loc", "-", "zero"),
       "layers.tab line 1: \"zero\" is not a default value"},
      {l.row(1, "ChIP", "A", d + "/loc", "-", "nan"), "layers.tab line 1: \"nan\" is not a default value"},
      {l.row(0, "Other", "A", "p", "-", "x") + l.row(3, "GE", "A", "p", "-", "x"),
       "layers.tab line 2: \"3\" is not a species \\(0..2\\)"},
      {"id species w n kind scope path arg arg2 end\n" + l.row(0, "GE", "A", "p", "-", "x"),
       "layers.tab line 1: \"id\" is not a row number"},
      {l.row(2147483647, "GE", "A", "p", "-", "x"), "line 1: \"2147483647\" is not a species \\(0..2\\)"},
      {l.row(0, "Annot", "N", "a", "b", "x") + "7 0 w 0 GE A",
       "layers.tab line 2: record cut short before a path"},
      {l.row(0, "Annot", "A", "a", "b", "x"), "option does not exists: A::AnnotsLayerScope"},
  };
  for (const auto& [table, message] : cases) {
    auto g = l.make();
    std::istringstream in(table);
    EXPECT_DEATH(g->build_all(in, "layers.tab"), message) << table;
  }
  for (int wgt_scopes : {1, 2}) {  // 2: one entry short of species 2
    Layers few(0, 3, wgt_scopes);
    auto g = few.make();
    std::istringstream in(few.row(2, "GE", "A", few.dir + "/ge.prop", "-", "x"));
    EXPECT_DEATH(g->build_all(in, "layers.tab"),
                 "MultiGraph::WgtCalcScopes has " + std::to_string(wgt_scopes) +
                     " entries; species 2 needs one");
  }
  {
    Layers rnd(1);
    std::string text = opts_text(1, 3, 3);
    text.erase(text.find("[RandomGraph]"));
    rnd.opts = options_from_text(text);
    auto g = rnd.make();
    std::istringstream in(rnd.row(0, "GE", "A", rnd.dir + "/ge.prop", "-", "x"));
    EXPECT_DEATH(g->build_all(in, "layers.tab"), "option does not exists: RandomGraph::ProbRanges");
  }
  // Two GraphScopes entries for three species fail in the constructor, before any table is read.
  Layers short_scopes(0, 2, 3);
  EXPECT_DEATH(MultiPropVarGraph(*short_scopes.phylo, short_scopes.opts),
               "MultiGraph::GraphScopes has 2 entries; species 2 needs one");
}
