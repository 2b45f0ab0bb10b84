// ISA seed optimiser: the first iteration's scores, statistics and thresholds on a small graph,
// the selection rules, the stop rules of grow, and a run inside the hash-seeded search.
#include "analysis/xspecies/isaseedopti.h"

#include <gtest/gtest.h>

#include "analysis/propbic/pbicgreedy_testing.h"
#include "analysis/propbic/phash_testing.h"
#include "analysis/propbic/phashbiclust.h"
#include "analysis/propbic/propbiclust.h"

using propbic_test::HandScheme;
using propbic_test::SmallData;
using propbic_test::stderr_of;

namespace {

std::string isa_opts(int stable, int max_iters, int min_props, float conv = 0.0f) {
  return "[ISA]\nTG = 9\nStableIterToStop = " + std::to_string(stable) +
         "\nPropSetInterToConverg = " + std::to_string(conv) +
         "\nMaxIters = " + std::to_string(max_iters) +
         "\nInitTCFactor = 0.5\nMinTC = 0.1\nInitTGFactor = 0.5\nMinTG = 0.1\nMinNumProps = " +
         std::to_string(min_props) + "\n[O]\nLogit = 0\n";
}

// Property nodes 0-2 (group 0, numbers 0-2) and 3-4 (group 1, numbers 0-1); gene nodes 5-10 for
// genes 0-5, nodes 5-7 in bin 0 and 8-10 in bin 1; twelve edges with hand-set corrections.
struct Tiny {
  SmallData d{6, 1};
  options o;
  PropVarGraphLayers g{d.univ, o, "Default"};
  HandScheme s;
  Tiny() {
    stderr_of([&] {
      for (int p = 0; p < 3; ++p) g.add_prop_node_to_group(0, p);
      for (int p = 0; p < 2; ++p) g.add_prop_node_to_group(1, p);
      for (int v = 0; v < 6; ++v) g.add_var_node_to_group(0, v);
    });
    const std::vector<std::tuple<int, int, float>> edges = {
        {0, 5, 1.0f}, {0, 6, 0.8f}, {0, 7, 1.2f}, {1, 5, 0.5f},  {1, 8, 0.9f},  {2, 9, 1.1f},
        {2, 10, 0.7f}, {3, 6, 1.3f}, {3, 7, 0.6f}, {4, 8, 0.4f}, {4, 10, 1.0f}, {3, 5, 0.9f}};
    for (auto [p, v, c] : edges) g.add_edge(p, v, 1.0f, 1.0f);
    s.size(g.num_nodes, 2, 5, g.num_edges);
    for (int e = 0; e < g.num_edges; ++e) s.cnc[e] = std::get<2>(edges[e]);
    for (int v = 8; v < 11; ++v) s.bins.m_var_node_bin[v] = 1;
    const float ne[2][5] = {{-0.2f, -0.1f, -0.3f, -0.15f, -0.05f},
                            {-0.1f, -0.25f, -0.2f, -0.05f, -0.3f}};
    for (int b = 0; b < 2; ++b)
      for (int p = 0; p < 5; ++p) s.non_edge[b][p] = ne[b][p];
  }
  // The seed: gene nodes 5-7 and property node 0.
  PropVarBiclust seed() {
    PropVarBiclust b(g, s, nullptr, nullptr);
    for (int v : {5, 6, 7}) b.add_var_node(v);
    b.add_prop_node(0);
    return b;
  }
};

}  // namespace

// Reference values: the same steps in single precision, computed once.
TEST(ISASeedOpti, FirstIterationScoresStatisticsAndThresholds) {
  Tiny t;
  read_options_text(t.o, isa_opts(5, 1, 1));
  ISASeedOpti isa(t.g, t.s, t.o, "O");
  EXPECT_EQ(isa.num_props, 0);
  PropVarBiclust b = t.seed();
  std::string log = stderr_of([&] { isa.grow(b); });
  EXPECT_FLOAT_EQ(isa.prop_mean, 0.7799999117851257f);
  EXPECT_FLOAT_EQ(isa.prop_sd, 1.3500369787216187f);
  EXPECT_FLOAT_EQ(isa.tc, 0.5999836325645447f);
  EXPECT_FLOAT_EQ(isa.gene_mean, 0.449983686208725f);
  EXPECT_FLOAT_EQ(isa.gene_sd, 0.5671691298484802f);
  EXPECT_FLOAT_EQ(isa.tg, 0.2732783854007721f);
  const float genes[6] = {0.9999672770500183f, 0.7599738240242004f, 1.2399606704711914f,
                          -0.1f, -0.1f, -0.1f};
  for (int v = 0; v < 6; ++v) EXPECT_NEAR(isa.gene_scores[5 + v], genes[v], 1e-5) << v;
  // Number 0: node 0 (deviation 1.62) beats node 3 (1.57); numbers 1 and 2 stay below tc * sd.
  EXPECT_EQ(isa.best_prop_node, (std::vector<int>{0, -1, -1}));
  EXPECT_EQ(isa.prop_num_on, (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(isa.num_props, 1);
  EXPECT_EQ(b.m_var_nodes.on_bits(), 3u);
  EXPECT_TRUE(b.m_var_nodes.get_ind(5) && b.m_var_nodes.get_ind(6) && b.m_var_nodes.get_ind(7));
  EXPECT_EQ(b.m_prop_nodes.on_bits(), 1u);
  EXPECT_TRUE(b.m_prop_nodes.get_ind(0));
  EXPECT_EQ(log.rfind("init bic score is ", 0), 0u);
  EXPECT_NE(log.find("ISA iter 0\nwill init tc\ninit TC to 0.599984\n"), std::string::npos);
  EXPECT_NE(log.find("will init tg\ninit TG to 0.273278\nISA will restimate gene stats\n"
                     "diff after init genes 1\nadd pid 0 node 0\nfinal bic score is "),
            std::string::npos);
  EXPECT_EQ(log.find("ISA iter 1"), std::string::npos);
}

TEST(ISASeedOpti, StopRulesOfGrow) {
  struct Case {
    int stable, max_iters, min_props;
    float conv;
    int iters;     // "ISA iter " lines
    bool emptied;  // too few property numbers
  };
  const Case cases[] = {
      {1, 10, 1, 0.0f, 1, false},   // one stable iteration after iteration 0
      {2, 10, 1, 0.0f, 2, false},   // iteration 1 repeats the gene set: no change
      {5, 3, 1, 0.0f, 3, false},    // MaxIters ends it before StableIterToStop does
      {2, 10, 1, 1.0f, 2, false},   // a change fraction equal to the bound is no change
      {5, 10, 2, 0.0f, 1, true},    // one property number is fewer than MinNumProps
      {5, 10, 0, 0.0f, 5, false},   // MinNumProps 0 never stops the loop
  };
  for (const Case& c : cases) {
    Tiny t;
    read_options_text(t.o, isa_opts(c.stable, c.max_iters, c.min_props, c.conv));
    ISASeedOpti isa(t.g, t.s, t.o, "O");
    PropVarBiclust b = t.seed();
    const std::string log = stderr_of([&] { isa.grow(b); });
    int iters = 0;
    for (size_t at = log.find("ISA iter "); at != std::string::npos;
         at = log.find("ISA iter ", at + 1))
      ++iters;
    EXPECT_EQ(iters, std::min(c.iters, c.max_iters)) << c.stable << " " << c.max_iters;
    EXPECT_EQ(b.m_var_nodes.on_bits() == 0 && b.m_prop_nodes.on_bits() == 0, c.emptied);
    EXPECT_EQ(log.find("final bic score is ") == std::string::npos, c.emptied);
  }
}

TEST(ISASeedOpti, WithoutAnyIterationTheBiclusterStaysAsItIs) {
  for (const auto& [stable, iters] : {std::pair{0, 5}, std::pair{3, 0}}) {
    Tiny t;
    read_options_text(t.o, isa_opts(stable, iters, 1));
    ISASeedOpti isa(t.g, t.s, t.o, "O");
    PropVarBiclust b = t.seed();
    const PropVarBiclust before = b;
    const std::string log = stderr_of([&] { isa.grow(b); });
    EXPECT_TRUE(b == before);
    EXPECT_EQ(log.find("ISA iter"), std::string::npos);
    EXPECT_EQ(isa.num_props, 0);
  }
}

TEST(ISASeedOpti, SelectionTakesOneNodePerNumberAboveTheThreshold) {
  Tiny t;
  read_options_text(t.o, isa_opts(5, 1, 1));
  ISASeedOpti isa(t.g, t.s, t.o, "O");
  PropVarBiclust b = t.seed();
  stderr_of([&] { isa.grow(b); });
  // Hand-set scores: equal deviations of one number take the later node; a deviation equal to
  // the threshold or negative is not taken, even above a negative threshold.
  isa.prop_scores = {3.0f, 1.0f, -1.0f, 3.0f, 0.0f};
  isa.prop_mean = 1.0f;
  isa.prop_sd = 1.0f;
  isa.tc = 0.0f;
  EXPECT_FLOAT_EQ(isa.reinit_bic_props(), 0.0f);  // number 0 stays on, 1 and 2 stay off
  EXPECT_EQ(isa.best_prop_node, (std::vector<int>{3, -1, -1}));
  isa.tc = -3.0f;
  isa.prop_scores = {3.0f, 1.0f, -1.0f, 3.0f, 0.0f};
  EXPECT_FLOAT_EQ(isa.reinit_bic_props(), 0.5f);  // number 1 turns on: 1 change in 2 taken
  EXPECT_EQ(isa.best_prop_node, (std::vector<int>{3, 1, -1}));  // deviation 0 >= the start 0
  isa.tc = 5.0f;
  EXPECT_FLOAT_EQ(isa.reinit_bic_props(), -1.0f);
  EXPECT_EQ(isa.num_props, 0);
  EXPECT_EQ(isa.prop_num_on, (std::vector<int>{0, 0, 0}));
  // Genes: a negative threshold takes negative deviations above it; equal is not taken.
  isa.gene_scores.assign(11, 0.0f);
  isa.gene_scores[5] = -0.5f;
  isa.gene_scores[6] = -1.0f;
  isa.gene_mean = 0.0f;
  isa.gene_sd = 1.0f;
  isa.tg = -1.0f;
  isa.gene_on.assign(11, 0);
  const float diff = isa.reinit_bic_genes();
  EXPECT_EQ(isa.gene_on, (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1}));
  EXPECT_FLOAT_EQ(diff, 1.0f);
}

// Layers that only report a property count.
class CountLayer : public PropVarLayerBase {
 public:
  const char* get_type_name() const override { return "Count"; }
  int get_property_number(int p) const override { return p; }
  float get_prop_weight(int) const override { return 1.0f; }
  void build_layer_nodes(PropVarGraphLayers&, int) override {}
  void build_layer_edges(PropVarGraphLayers&, int) override {}
  int get_property_count() const override { return 6; }
};

// Six properties, twenty genes; properties 0-2 with genes 0-7 form a full bicluster, the rest is
// sparse. The search grows its seeds with the ISA optimiser and finds the planted bicluster.
TEST(ISASeedOpti, RunsInsideTheHashSeededSearch) {
  phash_test::EdgeWorld w(20);
  CountLayer layer;
  std::vector<int> props, genes;
  for (int p = 0; p < 6; ++p) props.push_back(w.prop(0, p));
  for (int v = 0; v < 20; ++v) genes.push_back(w.gene(0, v));
  for (int p = 0; p < 6; ++p)
    for (int v = 0; v < 20; ++v)
      if ((p < 3 && v < 8) || (v >= 8 && (v * 7 + p * 3) % 6 == 0)) w.edge(props[p], genes[v], 1.0f);
  w.finish(-0.5f);
  w.g.layers = {&layer};
  read_options_text(
      w.o, "[S]\nMinHashDegree = 1\nMaxHashDegree = 100\nMaxHashSize = 3\nMinHashSize = 2\n"
           "MaxHashSizeMB = 1\nTopValNonForcedNeigToSamp = 10\nRandomPropSubsetSize = 0\n"
           "FocusallProp = 1\nFocusallVar = 0\nMaxGrowBics = 1\nMinVarSetSize = 2\n"
           "ShouldLocal = 1\nShouldRandConds = 0\nHashCandTotPThresh = 1\nLogit = 0\n"
           "NBestEach = 2\nActivePropGroup = { i 1\n0\n}\nActiveVarGroup = { i 1\n0\n}\n"
           "ForcePropGroup = { i 0\n}\n" +
               isa_opts(2, 10, 1, 0.0f));
  ISASeedOpti isa(w.g, w.s, w.o, "O");
  PHashBiclust h(w.g, w.s, isa, w.o, "S");
  const std::string log = stderr_of([&] { h.go(w.o, "S"); });
  EXPECT_NE(log.find("ISA iter 0"), std::string::npos);
  bool planted = false;
  for (const PropVarBiclust& b : h.m_result_bics) {
    bool all = b.m_prop_nodes.on_bits() == 3 && b.m_var_nodes.on_bits() == 8;
    for (int p = 0; p < 3 && all; ++p) all = b.m_prop_nodes.get_ind(props[p]);
    for (int v = 0; v < 8 && all; ++v) all = b.m_var_nodes.get_ind(genes[v]);
    planted = planted || all;
  }
  EXPECT_TRUE(planted);
}
