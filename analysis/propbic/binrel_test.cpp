// Binary relation layers: the reader, the randomisation, the degree bins and the weight scheme.
#include "analysis/propbic/binrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <sstream>

#include "analysis/propbic/propbic_testing.h"
#include "stdalg/alg/random.h"

using namespace propbic_test;

namespace {

// Builds layers from in-memory tables under the fixed source names key.tab and rel.tab, which the
// fatal messages below must name. genes sets the valid gene id range 0..genes-1.
std::unique_ptr<BinRelGraphLayers> read_rel(const std::string& key, const std::string& rel,
                                            int genes) {
  auto g = std::make_unique<BinRelGraphLayers>();
  std::istringstream k(key), r(rel);
  g->read_tables(k, r, genes, "key.tab", "rel.tab");
  return g;
}

// Shared options for the weight scheme tests. Scope R names RB as its binning scope, and
// MaxPatchPU and ModelP hold two values each, one per layer, so a graph with a third layer fails
// (see the last test).
const char* kRelScheme =
    "[R]\nBinningScope = RB\nMinimumPU = 0.01\nLogit = 0\nLimitNegPosRatio = 1\n"
    "MinNegWeightRatio = 1\nMaxPatchPU = { f 2\n0.3\n0.6\n}\nModelP = { f 2\n0.5\n0.7\n}\n"
    "[RB]\nNumOfBinsPerLayer = 3\nMinInterval = 1\n";

}  // namespace

// Key ids 0 and 2 give three layers, with the gap at 1 left unnamed and empty. Layer 0 numbers its
// edges 0..3 in row order: (5,7), (7,5), (5,7) again with weight 2, and the self-loop (4,4). The
// layer 2 row (5,7) shares global edge 0.
TEST(BinRelGraphLayers, ReadsLayersEdgesAndWeights) {
  auto g = read_rel("0 ppi\n2 chip\n",
                    "0 5 7 0.5\n2 5 7 0.25\n0 7 5 1\n0 5 7 2\n0 4 4 1\n", 8);
  ASSERT_EQ(g->get_layers_num(), 3);
  EXPECT_EQ(g->get_layer_name(1), "");
  EXPECT_EQ(g->get_layer_name(2), "chip");
  const GraphWeb& glob = g->get_glob_graph();
  EXPECT_EQ(glob.edges_num(), 3);  // (5,7), (7,5), (4,4)
  EXPECT_EQ(g->get_glob_edge(0, 0), 0);
  EXPECT_EQ(g->get_glob_edge(2, 0), 0);
  EXPECT_EQ(g->get_glob_edge(0, 1), 1);
  EXPECT_EQ(g->get_glob_edge(0, 2), 0);  // parallel layer edge, same global edge
  EXPECT_EQ(g->get_glob_edge(0, 3), 2);
  // Gene 5 has two global edges, (5,7) and (7,5), because the three (5,7) layer edges collapse
  // into one.
  EXPECT_EQ(glob.node_edges_num(5), 2);
  // Node weights sum the relation weights at either end, so gene 5 in layer 0 gets 0.5 + 1 + 2 =
  // 3.5. The layer weight adds each relation once: 0.5 + 1 + 2 + 1 = 4.5.
  EXPECT_FLOAT_EQ(g->get_layer_node_weight(0, 5), 3.5f);
  EXPECT_FLOAT_EQ(g->get_layer_node_weight(2, 7), 0.25f);
  EXPECT_FLOAT_EQ(g->get_layer_node_weight(0, 4), 2.0f);  // a self-loop counts twice
  EXPECT_FLOAT_EQ(g->get_layer_weight(0), 4.5f);
  EXPECT_FLOAT_EQ(g->get_layer_edge_weight(0, 2), 2.0f);
  EXPECT_EQ(g->get_layer_graph(1).edges_num(), 0);
}

// Each row fails at its first bad field. The messages are regular expressions, so literal
// parentheses are escaped, and some cases match only the tail of the message.
TEST(BinRelGraphLayers, BadRowsAreFatalNamingTheTableAndLine) {
  struct Case {
    const char* key;
    const char* rel;
    const char* msg;
  };
  const Case cases[] = {
      {"0 a\n-1 b\n", "", "key.tab line 2: \"-1\" is not a layer id \\(0..999\\)"},
      {"0 a\n1\n", "", "key.tab line 2: record cut short before a layer name"},
      {"id name\n0 a\n", "", "key.tab line 1: \"id\" is not a layer id"},
      {"0 a\n1.5abc b\n", "", "key.tab line 2: \"1.5abc\" is not a layer id"},
      {"2147483647 a\n", "", "key.tab line 1: \"2147483647\" is not a layer id \\(0..999\\)"},
      {"10000000 a\n", "", "\"10000000\" is not a layer id \\(0..999\\)"},
      {"5025555 a\n", "", "\"5025555\" is not a layer id \\(0..999\\)"},
      {"0 a\n", "0 1 2 1\n1 1 2 1\n",
       "BinRelGraphLayers\\(43\\): Binary relation refer to layer 1 which is missing from the "
       "given layer key table \\(rel.tab line 2\\)"},
      {"0 a\n", "-1 1 2 1\n", "refer to layer -1"},
      {"0 a\n", "2147483647 1 2 1\n", "refer to layer 2147483647 which is missing"},
      {"", "0 1 2 1\n", "refer to layer 0"},
      {"0 a\n", "0 1 2 1\n0 1 8 1\n", "rel.tab line 2: \"8\" is not a gene id \\(0..7\\)"},
      {"0 a\n", "0 -1 2 1\n", "rel.tab line 1: \"-1\" is not a gene id"},
      {"0 a\n", "0 1 x 1\n", "rel.tab line 1: \"x\" is not a gene id"},
      {"0 a\n", "0 1 2 0.5\n0 3", "rel.tab line 2: record cut short before a gene id"},
      {"0 a\n", "0 1 2 0.5\n1.5abc 1 2 1\n", "rel.tab line 2: \"1.5abc\" is not a layer id"},
      {"0 a\n", "0 1 2 1e40\n", "\"1e40\" is not a relation weight \\(must be >= 0\\)"},
      {"0 a\n", "0 1 2 nan\n", "\"nan\" is not a relation weight"},
      {"0 a\n", "0 1 2 -0.5\n", "\"-0.5\" is not a relation weight \\(must be >= 0\\)"},
      {"0 a\n", "0 1 2 1\nlayer a b w\n", "rel.tab line 2: \"layer\" is not a layer id"},
  };
  // EXPECT_DEATH runs each case in a child process, and the streamed tables label a failing case.
  for (const Case& c : cases) EXPECT_DEATH(read_rel(c.key, c.rel, 8), c.msg) << c.key << c.rel;
  // CRLF line ends and rows spread over lines read alike.
  auto g = read_rel("0 a\r\n1\r\nb\r\n", "0 1 2 0.5\r\n1 3\r\n4 0.25\r\n", 8);
  // Any white space separates fields, so the key row 1 b spans two lines and names layer 1 b, and
  // the relation row 1 3 4 0.25 spans two lines and adds a second global edge.
  EXPECT_EQ(g->get_layer_name(1), "b");
  EXPECT_EQ(g->get_glob_graph().edges_num(), 2);
  EXPECT_FLOAT_EQ(g->get_layer_weight(0), 0.5f);
  EXPECT_FLOAT_EQ(g->get_layer_weight(1), 0.25f);
}

// Sixty distinct ordered pairs without self-loops among 30 genes, all in one layer with weight 1,
// so every global edge maps to exactly one layer edge.
TEST(BinRelGraphLayers, RandomizeKeepsDegreesAndIdsAndGivesUpWhenStuck) {
  std::ostringstream rel;
  std::mt19937 rng(4);
  std::set<std::pair<int, int>> seen;
  while (seen.size() < 60) {
    const int a = static_cast<int>(rng() % 30), b = static_cast<int>(rng() % 30);
    if (a != b && seen.insert({a, b}).second) rel << "0 " << a << " " << b << " 1\n";
  }
  auto g = read_rel("0 a\n", rel.str(), 30);
  const GraphWeb& glob = g->get_glob_graph();
  std::vector<int> out(30), in(30);
  for (int n = 0; n < 30; ++n) {
    // Genes that drew no pair may be unused nodes, so their degrees are taken as 0 instead of
    // being queried.
    out[n] = glob.node_use(n) ? glob.node_out_edges_num(n) : 0;
    in[n] = glob.node_use(n) ? glob.node_in_edges_num(n) : 0;
  }
  // Seeding the shared generator fixes the rotations, so the exact log counts below hold for seed
  // 5. Factor 2 over 60 edges asks for 120 rotations.
  Random::reset(5);
  std::string err = stderr_of([&] { g->randomize(2); });
  EXPECT_NE(err.find("max edge = 60\n"), std::string::npos);
  EXPECT_NE(err.find("count 100\n"), std::string::npos);
  EXPECT_NE(err.find("changed 120 times\n"), std::string::npos);
  // Rotations rewire edges in place: the id space stays at 60, every id stays in use, and each
  // gene keeps its in and out degrees.
  EXPECT_EQ(glob.edges_id_space_size(), 60);
  for (int n = 0; n < 30; ++n) {
    EXPECT_EQ(glob.node_use(n) ? glob.node_out_edges_num(n) : 0, out[n]);
    EXPECT_EQ(glob.node_use(n) ? glob.node_in_edges_num(n) : 0, in[n]);
  }
  for (int e = 0; e < 60; ++e) EXPECT_TRUE(glob.edge_use(e));

  // Two edges are too few for a triple, so randomize stops with a line before rotating.
  auto two = read_rel("0 a\n", "0 1 2 1\n0 2 1 1\n", 3);
  err = stderr_of([&] { two->randomize(3); });
  EXPECT_NE(err.find("fewer than three relations"), std::string::npos);
  // Three edges out of one gene to three genes: every rotation duplicates an edge.
  auto star = read_rel("0 a\n", "0 0 1 1\n0 0 2 1\n0 0 3 1\n", 4);
  // The star has no rotation that avoids a duplicate edge, so every attempt fails and the loop
  // gives up with nothing changed.
  err = stderr_of([&] { star->randomize(1); });
  EXPECT_NE(err.find("giving up"), std::string::npos);
  EXPECT_NE(err.find("changed 0 times"), std::string::npos);
  // With factor 0 no rotation is asked for, so the log holds only the start, edge count and
  // zero-change lines, with no giving-up line.
  err = stderr_of([&] { star->randomize(0); });
  EXPECT_EQ(err, "will randomize bin rel\nmax edge = 3\nchanged 0 times\n");
}

// Genes 0 and 1 share a bin only when their layer node weights fall in the same degree class,
// whose width NumOfBinsPerLayer and MinInterval set.
TEST(BRLayerGraphBins, ClassesIntervalsAndBinOrder) {
  struct Case {
    int n, min_interval;
    float a, b;  // layer node weights of genes 0 and 1 (gene 2 at 10 makes the maximum)
    bool same;
  };
  const Case cases[] = {
      {4, 1, 10.0f, 9.9f, false},  // interval 2.5: classes 4 and 3
      {7, 1, 10.0f, 8.6f, true},   // interval 10/7 rounded up: 10 falls to class 6, like 8.6
      {10, 1, 3.7f, 3.2f, true},   // interval MinInterval: both class 3
      {10, 1, 3.7f, 4.0f, false},
  };
  for (const Case& c : cases) {
    std::ostringstream rel;
    // Self-loops count twice: weight w/2 gives layer node weight w.
    rel << "0 0 0 " << c.a / 2 << "\n0 1 1 " << c.b / 2 << "\n";
    // With ten bins gene 2 is left out, so the largest weight is that of gene 0 or 1.
    if (c.n != 10) rel << "0 2 2 5\n";
    auto g = read_rel("0 a\n", rel.str(), 3);
    options o = options_from_text("[RB]\nNumOfBinsPerLayer = " + std::to_string(c.n) +
                                  "\nMinInterval = " + std::to_string(c.min_interval) + "\n");
    std::unique_ptr<BRLayerGraphBins> bins;
    // The bins log their layout to stderr, and capturing it keeps the test output quiet.
    stderr_of([&] { bins = std::make_unique<BRLayerGraphBins>(*g, o, "RB"); });
    EXPECT_EQ(bins->node_bin[0] == bins->node_bin[1], c.same) << c.n << " " << c.b;
  }
  // Two layers, keys (1,0), (0,1), (0,0): numbered (0,0), (0,1), (1,0).
  auto g = read_rel("0 a\n1 b\n", "0 0 0 2\n1 1 1 2\n0 2 3 0.25\n", 5);
  options o = options_from_text("[RB]\nNumOfBinsPerLayer = 1\nMinInterval = 3\n");
  std::unique_ptr<BRLayerGraphBins> bins;
  std::string err = stderr_of([&] { bins = std::make_unique<BRLayerGraphBins>(*g, o, "RB"); });
  // The log must begin with this header and bin 0, whose layer 0 mean is (0.25 + 0.25) / 2 over
  // genes 2 and 3.
  EXPECT_EQ(err.rfind("VNBinGIndeg max bin = 3\nbin 0 size 2\nlayer 0 indeg 0.25\n", 0), 0u);
  // node_bin has four entries, not five, because it follows the global graph's node id space,
  // which ends at gene 3.
  EXPECT_EQ(bins->node_bin, (std::vector<int>{2, 1, 0, 0}));
  EXPECT_EQ(bins->bin_size, (std::vector<int>{2, 1, 1}));
  // Bin 2 holds only gene 0, so its layer 0 mean is gene 0's weight, 4.
  EXPECT_FLOAT_EQ(bins->bin_layer_degree[2][0], 4.0f);
  options bad_n = options_from_text("[RB]\nNumOfBinsPerLayer = 0\nMinInterval = 3\n");
  EXPECT_DEATH(BRLayerGraphBins(*g, bad_n, "RB"), "NumOfBinsPerLayer must be at least 1");
  options bad_i = options_from_text("[RB]\nNumOfBinsPerLayer = 2\nMinInterval = -1\n");
  EXPECT_DEATH(BRLayerGraphBins(*g, bad_i, "RB"), "MinInterval must not be negative");
  // A single relation of weight 0 leaves every layer node weight at 0, and with MinInterval 0 the
  // binning still builds one bin.
  options zero = options_from_text("[RB]\nNumOfBinsPerLayer = 2\nMinInterval = 0\n");
  auto empty = read_rel("0 a\n", "0 1 2 0\n", 3);
  stderr_of([&] { bins = std::make_unique<BRLayerGraphBins>(*empty, zero, "RB"); });
  EXPECT_EQ(bins->bins_num, 1);
}

// A layer 0 triangle 0->1->2->0 and one layer 1 edge 0->1, binned under RB.
TEST(BinRelWgtScheme, WorkedPairAndChanceFormula) {
  auto g = read_rel("0 a\n1 b\n", "0 0 1 1\n0 1 2 1\n0 2 0 1\n1 0 1 1\n", 3);
  options o = options_from_text(kRelScheme);
  std::unique_ptr<BinRelWgtSchemeDegree> s;
  stderr_of([&] { s = std::make_unique<BinRelWgtSchemeDegree>(*g, o, "R", true); });
  // Worked: approximate_p(2, 3, 10) = 1 - (7/10)(6/9) = 1 - 42/90 ≈ 0.533333, and approximate_p(1,
  // 5, 6) = 1 - 1/6.
  EXPECT_NEAR(s->approximate_p(2, 3, 10), 0.533333, 1e-6);
  EXPECT_NEAR(s->approximate_p(1, 5, 6), 0.833333, 1e-6);
  EXPECT_NEAR(s->approximate_p(1, 1, 2), 0.5, 1e-12);
  EXPECT_EQ(s->approximate_p(3, 4, 5), 1.0);  // a + b > c: certain
  EXPECT_EQ(s->approximate_p(0, 4, 5), 0.0);
  // Layer 0: MaxPatchPU 0.3, ModelP 0.5, LimitNegPosRatio on with ratio 1.
  EXPECT_NEAR(s->get_p_weight(0.533333f, true, 0), 0.510826, 1e-5);
  // The expected 0.510826 equals ln(0.5 / 0.3), layer 0's ModelP over its MaxPatchPU. With
  // LimitNegPosRatio on and MinNegWeightRatio 1, the expected non-edge weight is its exact
  // negative.
  EXPECT_NEAR(s->get_p_weight(0.533333f, false, 0), -0.510826, 1e-5);
  // Appending a second [R] section switches LimitNegPosRatio off for reinit, which reads it again.
  options plain = options_from_text(std::string(kRelScheme) + "[R]\nLimitNegPosRatio = 0\n");
  stderr_of([&] { s->reinit(plain, "R"); });
  // Without the limit the expected non-edge weight is -0.336472, which equals ln((1 - 0.5) / (1 -
  // 0.3)).
  EXPECT_NEAR(s->get_p_weight(0.533333f, false, 0), -0.336472, 1e-5);
  // Worked blend for a layer edge of weight 0.8: the edge weight is 0.8 * 0.510826 + 0.2 *
  // (-0.510826) = 0.306495, and the correction is 0.8 * (0.510826 + 0.510826) = 0.817321. These
  // are the formulas the next test checks on a real graph.
  const float wE = 0.510826f, wN = -0.510826f, f = 0.8f;
  EXPECT_NEAR(f * wE + (1 - f) * wN, 0.306495, 1e-5);
  EXPECT_NEAR(f * wE - f * wN, 0.817321, 1e-5);
}

// Eighty random rows over two layers and 25 genes, with weights from 0.0 to 0.9 in tenths, so
// self-loops, parallel edges and zero weights may all occur.
TEST(BinRelWgtScheme, EdgeWeightsBlendTheirLayerEdgesAndReinitRecomputes) {
  std::ostringstream rel;
  std::mt19937 rng(8);
  for (int i = 0; i < 80; ++i)
    rel << rng() % 2 << " " << rng() % 25 << " " << rng() % 25 << " " << (rng() % 10) / 10.0 << "\n";
  auto g = read_rel("0 a\n1 b\n", rel.str(), 25);
  options o = options_from_text(kRelScheme);
  std::unique_ptr<BinRelWgtSchemeDegree> s;
  std::string err = stderr_of([&] { s = std::make_unique<BinRelWgtSchemeDegree>(*g, o, "R", true); });
  const int B = s->bins.bins_num;
  // B^2 "bin2 = " lines per layer.
  int bin2 = 0;
  // Counts the bin-pair log lines, one per ordered bin pair in each of the two layers.
  for (auto at = err.find("bin2 = "); at != std::string::npos; at = err.find("bin2 = ", at + 1)) ++bin2;
  EXPECT_EQ(bin2, 2 * B * B);
  // Recompute every global edge from the layer edges and the per-pair layer weights.
  const GraphWeb& glob = g->get_glob_graph();
  std::vector<double> w(glob.edges_id_space_size(), 0.0), c(w.size(), 0.0), n(w.size(), 0.0);
  for (int l = 0; l < 2; ++l) {
    const GraphWeb& lg = g->get_layer_graph(l);
    for (int e = 0; e < lg.edges_id_space_size(); ++e) {
      const int b1 = s->get_node_bin(lg.edge_source(e)), b2 = s->get_node_bin(lg.edge_dest(e));
      // A pair's chance uses the bins' mean layer degrees rounded up, and the layer weight
      // truncated to an int.
      int d1 = static_cast<int>(std::ceil(s->bins.bin_layer_degree[b1][l]));
      int d2 = static_cast<int>(std::ceil(s->bins.bin_layer_degree[b2][l]));
      int E = static_cast<int>(g->get_layer_weight(l));
      // The layer size is lifted to one past any degree that exceeds it, checking d2 first: with E
      // = 3, d2 = 5 and d1 = 7 it becomes 6, then 8.
      if (d2 > E) E = d2 + 1;
      if (d1 > E) E = d1 + 1;
      // If any of the three values is 0, the chance falls back to 0.01, the MinimumPU of
      // kRelScheme.
      const float p = E > 0 && d1 > 0 && d2 > 0 ? static_cast<float>(s->approximate_p(d1, d2, E))
                                                  : 0.01f;
      const float wE = s->get_p_weight(p, true, l), wN = s->get_p_weight(p, false, l);
      const float f = g->get_layer_edge_weight(l, e);
      const int ge = g->get_glob_edge(l, e);
      // Parallel layer edges and both layers add into the same global edge. Weight minus
      // correction is f*wE + (1-f)*wN - f*wE + f*wN = wN, so n checks that difference.
      w[ge] += f * wE + (1 - f) * wN;
      c[ge] += f * wE - f * wN;
      n[ge] += wN;
    }
  }
  for (std::size_t e = 0; e < w.size(); ++e) {
    EXPECT_NEAR(s->get_edge_weight(static_cast<int>(e)), w[e], 1e-4) << e;
    EXPECT_NEAR(s->get_edge_cnc(static_cast<int>(e)), c[e], 1e-4) << e;
    EXPECT_NEAR(s->get_edge_weight(static_cast<int>(e)) - s->get_edge_cnc(static_cast<int>(e)), n[e],
                1e-4);
  }
  // For every bin pair the correction equals the edge weight minus the non-edge weight.
  for (int b1 = 0; b1 < B; ++b1)
    for (int b2 = 0; b2 < B; ++b2)
      EXPECT_NEAR(s->get_bins_cnc(b1, b2),
                  s->get_bins_edge_weight(b1, b2) - s->get_bins_non_edge_weight(b1, b2), 1e-4);
  // Reinit with the same options must reproduce both tables bit for bit, so it starts from cleared
  // tables rather than adding to the old ones.
  const std::vector<float> before = s->edge_weight;
  const std::vector<float> cells = s->bins_edge_weight.data;
  stderr_of([&] { s->reinit(o, "R"); });
  EXPECT_EQ(s->edge_weight, before);
  EXPECT_EQ(s->bins_edge_weight.data, cells);
}

TEST(BinRelWgtScheme, ShortPerLayerListsAreFatal) {
  auto g = read_rel("0 a\n1 b\n2 c\n", "0 0 1 1\n", 3);
  options o = options_from_text(kRelScheme);
  // Three layers against two-value lists fail on MaxPatchPU first. Once MaxPatchPU has three
  // values, ModelP fails next.
  EXPECT_DEATH(BinRelWgtSchemeDegree(*g, o, "R", true), "MaxPatchPU has 2 values for 3 relation layers");
  options m = options_from_text(std::string(kRelScheme) +
                                "[R]\nMaxPatchPU = { f 3\n0.3\n0.3\n0.3\n}\n");
  EXPECT_DEATH(BinRelWgtSchemeDegree(*g, m, "R", true), "ModelP has 2 values for 3 relation layers");
}
