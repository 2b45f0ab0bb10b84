// Degree bins of the property graph and the property weight scheme.
#include "analysis/propbic/propwgt.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <random>

#include "analysis/propbic/propbic_testing.h"

using namespace propbic_test;

namespace {

// A layer that only answers property weights (the graph is filled by hand).
class WeightLayer : public PropVarLayerBase {
 public:
  explicit WeightLayer(float w) : weight(w) {}
  const char* get_type_name() const override { return "Test"; }
  int get_property_number(int p) const override { return p; }
  float get_prop_weight(int) const override { return weight; }
  void build_layer_nodes(PropVarGraphLayers&, int) override {}
  void build_layer_edges(PropVarGraphLayers&, int) override {}
  int get_property_count() const override { return 0; }
  float weight;
};

// A property graph filled by hand: property groups 0 (slot 0) and 1 (slot 1) of `props` nodes
// each, gene groups 0 and 1 of `genes` nodes each, random edges of probability 0.3, 0.6 or 1.
struct HandGraph {
  SmallData d;
  options o;
  // Members are built in declaration order, so d exists before the graph and array classes read
  // d.univ and d.data.
  PropVarGraphLayers g{d.univ, o, "Default"};
  ArrayVarEC arrays{d.data};
  WeightLayer l0{1.0f}, l1{1.0f};
  HandGraph(int props, int genes, double density, unsigned seed) : d(genes, props) {
    // Slots 0 and 1 point at layers owned by the struct, and prop_group_layer maps property group
    // k to slot k.
    g.layers = {&l0, &l1};
    g.prop_group_layer = {0, 1};
    for (int grp = 0; grp < 2; ++grp)
      for (int p = 0; p < props; ++p) g.add_prop_node_to_group(grp, p);
    for (int grp = 0; grp < 2; ++grp)
      for (int v = 0; v < genes; ++v) g.add_var_node_to_group(grp, v);
    std::mt19937 rng(seed);
    std::bernoulli_distribution edge(density);
    const float probs[3] = {0.3f, 0.6f, 1.0f};
    // Property nodes take ids below max_prop_node and genes the ids up to num_nodes; each pair
    // gets an edge with chance density.
    for (int p = 0; p < g.max_prop_node; ++p)
      for (int v = g.max_prop_node; v < g.num_nodes; ++v)
        if (edge(rng)) g.add_edge(p, v, probs[rng() % 3], 0.0f);
  }
};

// Two layer slots with ModelP 0.6/0.7 and MaxPU 0.5/0.4, the ratio limit on at 0.5, layer weights
// unused, and up to 3 bins per group in scope B.
const char* kScheme =
    "[W]\nBinningScope = B\nModelP = { f 2\n0.6\n0.7\n}\nMaxPU = { f 2\n0.5\n0.4\n}\n"
    "MinimumPU = 0.01\nLogit = 0\nLimitNegPosRatio = 1\nMinNegWeightRatio = 0.5\n"
    "UseExpWeight = 0\n[B]\nMaxGroupBins = 3\nMinGroupInterval = 1\n";

// Builds with compute_now so the tables are filled, and swallows the construction's stderr lines
// through stderr_of.
std::unique_ptr<PropWgtSchemeGroupIndeg> make_scheme(HandGraph& h, options& o) {
  std::unique_ptr<PropWgtSchemeGroupIndeg> s;
  stderr_of([&] { s = std::make_unique<PropWgtSchemeGroupIndeg>(h.g, h.arrays, o, "W", true); });
  return s;
}

}  // namespace

TEST(PropVarNodesBins, ClassWidthsFromTheLargestInDegree) {
  struct Case {
    int max_bins, min_interval;
    float indeg;
    int cls;
  };
  // Largest in-degree 10 in both cases.
  const Case cases[] = {{4, 1, 10.0f, 4}, {4, 1, 2.5f, 1}, {4, 1, 2.4f, 0},
                        {5, 3, 10.0f, 3}, {5, 3, 2.9f, 0}, {5, 3, 3.0f, 1}};
  for (const Case& c : cases) {
    // One property node (id 0) and gene nodes 1 to 3; the edge of weight 10 to node 1 fixes the
    // largest in-degree.
    SmallData d(3, 1);
    options o = options_from_text("[B]\nMaxGroupBins = " + std::to_string(c.max_bins) +
                                  "\nMinGroupInterval = " + std::to_string(c.min_interval) + "\n");
    PropVarGraphBase g(d.univ, o, "Default");
    stderr_of([&] {
      g.add_prop_node_to_group(0, 0);
      for (int v = 0; v < 3; ++v) g.add_var_node_to_group(0, v);
      g.add_edge(0, 1, 10.0f, 0.0f);
      g.add_edge(0, 2, c.indeg, 0.0f);
    });
    ArrayVarEC arrays(d.data);
    std::unique_ptr<PropVarNodesBinsGroupIndeg> bins;
    stderr_of([&] { bins = std::make_unique<PropVarNodesBinsGroupIndeg>(g, arrays, o, "B"); });
    // Gene 3 has in-degree 0: class 0. The bin of node 2 tells its class through the ordering.
    std::map<int, int> cls_of_bin;
    // Bins follow class order, so node 2 in class 0 shares the bin of edgeless node 3, and a
    // higher class gives a larger bin number.
    const int b0 = bins->get_var_node_bin(3), b2 = bins->get_var_node_bin(2);
    if (c.cls == 0)
      EXPECT_EQ(b2, b0) << c.max_bins << " " << c.indeg;
    else
      EXPECT_GT(b2, b0) << c.max_bins << " " << c.indeg;
    if (c.cls != 0) {
      EXPECT_FLOAT_EQ(bins->bin_prop_group_degree[b2][0], c.indeg);
    }
    // The class itself: the number of distinct bins tells whether node 2 shares node 1's class.
    const bool same_as_top = bins->get_var_node_bin(1) == b2;
    // The top class is floor(10 / 2.5) = 4 or floor(10 / 3) = 3.
    const int top_cls = c.max_bins == 4 ? 4 : 3;
    EXPECT_EQ(same_as_top, c.cls == top_cls) << c.max_bins << " " << c.indeg;
  }
}

TEST(PropVarNodesBins, BinsAndMeansMatchAGroupingOfTheKeys) {
  HandGraph h(6, 30, 0.3, 5);
  // Gene 7 measured on another array class: its bin must differ from same-degree genes.
  h.arrays.var_ec[7] = 1;
  h.arrays.ec_exps.push_back(std::vector<bool>(6, true));
  options o = options_from_text("[B]\nMaxGroupBins = 3\nMinGroupInterval = 1\n");
  std::unique_ptr<PropVarNodesBinsGroupIndeg> bins;
  std::string err =
      stderr_of([&] { bins = std::make_unique<PropVarNodesBinsGroupIndeg>(h.g, h.arrays, o, "B"); });
  const PropVarGraphBase& g = h.g;
  const int G = g.max_prop_group;
  std::vector<float> width(G, 0.0f);
  for (int k = 0; k < G; ++k) {
    for (int n = g.max_prop_node; n < g.num_nodes; ++n)
      width[k] = std::max(width[k], g.var_prop_group_degree[n][k]);
    // Each property group's width is its largest gene degree over MaxGroupBins 3, and at least
    // MinGroupInterval 1.
    width[k] = std::max(width[k] / 3.0f, 1.0f);
  }
  // The key holds the class per property group, then the gene group, then the array class;
  // std::map orders keys lexicographically, and the scheme is expected to number bins in that same
  // order.
  std::map<std::vector<int>, std::vector<int>> groups;
  for (int n = g.max_prop_node; n < g.num_nodes; ++n) {
    std::vector<int> key;
    for (int k = 0; k < G; ++k) key.push_back(static_cast<int>(g.var_prop_group_degree[n][k] / width[k]));
    key.push_back(g.node_group[n]);
    key.push_back(h.arrays.var_ec[g.node_vid[n]]);
    groups[key].push_back(n);
  }
  ASSERT_EQ(bins->m_bins_num, static_cast<int>(groups.size()));
  // rfind at 0 checks that stderr begins with the bin count line.
  EXPECT_EQ(err.rfind("VNBinGIndeg max bin = " + std::to_string(groups.size()) + "\n", 0), 0u);
  int b = 0;
  for (const auto& [key, nodes] : groups) {
    EXPECT_EQ(bins->m_bin_size[b], static_cast<int>(nodes.size()));
    EXPECT_EQ(bins->get_bin_var_group(b), key[G]);
    EXPECT_EQ(bins->m_bin_array_class[b], key[G + 1]);
    for (int k = 0; k < G; ++k) {
      double sum = 0;
      for (int n : nodes) sum += g.var_prop_group_degree[n][k];
      EXPECT_NEAR(bins->bin_prop_group_degree[b][k], sum / nodes.size(), 1e-5);
    }
    for (int n : nodes) EXPECT_EQ(bins->get_var_node_bin(n), b);
    ++b;
  }
  // Property nodes all map to bin 0.
  for (int n = 0; n < g.max_prop_node; ++n) EXPECT_EQ(bins->get_var_node_bin(n), 0);
}

TEST(PropVarNodesBins, NonPositiveSettingsAreFatalAndAZeroWidthGivesClassZero) {
  // With no edges and interval 0 the width is 0, every gene falls in class 0 and only the gene
  // group splits bins.
  HandGraph h(2, 4, 0.0, 1);  // no edges: every largest in-degree is 0
  options zero = options_from_text("[B]\nMaxGroupBins = 2\nMinGroupInterval = 0\n");
  std::unique_ptr<PropVarNodesBinsGroupIndeg> bins;
  stderr_of([&] { bins = std::make_unique<PropVarNodesBinsGroupIndeg>(h.g, h.arrays, zero, "B"); });
  EXPECT_EQ(bins->m_bins_num, 2);  // one bin per gene group
  options nb = options_from_text("[B]\nMaxGroupBins = 0\nMinGroupInterval = 1\n");
  EXPECT_DEATH(PropVarNodesBinsGroupIndeg(h.g, h.arrays, nb, "B"), "MaxGroupBins must be at least 1");
  options ni = options_from_text("[B]\nMaxGroupBins = 2\nMinGroupInterval = -1\n");
  EXPECT_DEATH(PropVarNodesBinsGroupIndeg(h.g, h.arrays, ni, "B"), "MinGroupInterval must not");
}

TEST(PropWgtScheme, ApproximatePAgainstTheHypergeometricZeroTerm) {
  // 1 - hypergeom.pmf(0, e, d_b, d) = 1 - C(e - d_b, d) / C(e, d), exact rationals from Python.
  struct Case {
    int d, d_b, e;
    double p;
  };
  // Example {2, 3, 5}: 2/5 times 1/4 is 0.1, so p = 0.9.
  const Case cases[] = {{1, 1, 10, 0.1},
                        {3, 2, 10, 0.5333333333333333},
                        {2, 3, 5, 0.9},
                        {50, 3, 1000, 0.14276059626761028},
                        {200, 5, 5000, 0.18469528893658116},
                        {7, 40, 300, 0.6367433363491586},
                        {1000, 2, 20000, 0.09750237511875592},
                        {10, 20, 25, 1.0},   // d + d_b > e: certain, not a negative factor
                        {3, 3, 3, 1.0},      // d_b = e
                        {0, 3, 10, 0.0}};
  HandGraph h(1, 2, 0.0, 1);
  options o = options_from_text(kScheme);
  auto s = make_scheme(h, o);
  for (const Case& c : cases) {
    EXPECT_NEAR(s->approximate_p(c.d, c.d_b, c.e), c.p, 1e-6) << c.d << " " << c.d_b << " " << c.e;
    // A second call answers from the memo with the same value.
    EXPECT_EQ(s->approximate_p(c.d, c.d_b, c.e), s->approximate_p(c.d, c.d_b, c.e));
  }
  // The memo extends a product: a smaller d after a larger one gives the direct product.
  EXPECT_NEAR(s->approximate_p(20, 5, 5000), 1.0 - std::exp(std::lgamma(4996.0) - std::lgamma(4976.0) -
                                                             std::lgamma(5001.0) + std::lgamma(4981.0)),
              1e-6);
}

TEST(PropWgtScheme, PairWeightsWithCapRatioAndLayerWeight) {
  HandGraph h(1, 2, 0.0, 1);
  struct Case {
    const char* limit;
    const char* ratio;
    const char* use_w;
    float layer_w, p, wE, wN;
  };
  // P = 0.8 and p = 0.2 give wE = ln 4; ratio 2 doubles wN's size, ratio 0.5 leaves it (0.693 <
  // 1.386); p = 0.7 is capped at 0.5, so wE = ln 1.6 and wN = ln 0.4; layer weight 0 or 2 scales
  // both.
  const Case cases[] = {
      {"0", "2", "0", 1.0f, 0.2f, 1.3862944f, -1.3862944f},
      {"1", "2", "0", 1.0f, 0.2f, 1.3862944f, -2.7725887f},
      {"1", "0.5", "0", 1.0f, 0.2f, 1.3862944f, -1.3862944f},
      {"0", "2", "0", 1.0f, 0.7f, 0.47000363f, -0.91629073f},  // capped at MaxPU 0.5
      {"0", "2", "1", 0.0f, 0.2f, 0.0f, 0.0f},
      {"0", "2", "1", 2.0f, 0.2f, 2.7725887f, -2.7725887f},
  };
  for (const Case& c : cases) {
    options o = options_from_text(
        std::string("[W]\nBinningScope = B\nModelP = { f 2\n0.8\n0.8\n}\nMaxPU = { f 2\n0.5\n0.5\n}\n"
                    "MinimumPU = 0.01\nLogit = 0\nLimitNegPosRatio = ") +
        c.limit + "\nMinNegWeightRatio = " + c.ratio + "\nUseExpWeight = " + c.use_w +
        "\n[B]\nMaxGroupBins = 3\nMinGroupInterval = 1\n");
    // get_p_weight reads the layer weight through the graph at call time, so setting it before the
    // query is enough.
    h.l1.weight = c.layer_w;
    auto s = make_scheme(h, o);
    EXPECT_NEAR(s->get_p_weight(c.p, true, 1, 0), c.wE, 1e-5) << c.limit << c.ratio << c.use_w;
    EXPECT_NEAR(s->get_p_weight(c.p, false, 1, 0), c.wN, 1e-5) << c.limit << c.ratio << c.use_w;
  }
}

TEST(PropWgtScheme, TablesMatchTheDegreesAndEdgesBlendTheirPair) {
  HandGraph h(5, 25, 0.35, 9);
  // Gene 4's array class did not measure condition 2: its bins weigh slot-0 condition 2 at 0.
  h.arrays.var_ec[4] = 1;
  h.arrays.ec_exps.push_back({true, true, false, true, true});
  options o = options_from_text(kScheme);
  auto s = make_scheme(h, o);
  const PropVarGraphLayers& g = h.g;
  const PropVarNodesBinsGroupIndeg& bins = s->bins;
  const float model_p[2] = {0.6f, 0.7f}, max_pu[2] = {0.5f, 0.4f};
  int unmeasured = 0;
  for (int b = 0; b < bins.m_bins_num; ++b)
    for (int n = 0; n < g.max_prop_node; ++n) {
      // L equals the group because prop_group_layer is {0, 1}.
      const int grp = g.node_group[n], L = grp, vg = bins.get_bin_var_group(b);
      if (L == 0 && bins.m_bin_array_class[b] == 1 && g.node_pid[n] == 2) {
        ++unmeasured;
        EXPECT_EQ(s->get_edge_prop_weight(n, b), 0.0f);
        EXPECT_EQ(s->get_non_edge_prop_weight(n, b), 0.0f);
        continue;
      }
      const int d_b = static_cast<int>(std::ceil(bins.bin_prop_group_degree[b][grp]));
      const int d = static_cast<int>(g.prop_var_group_degree[n][vg]);
      const int e = static_cast<int>(g.group_edges[grp][vg]);
      double p = 0.01;
      if (d > 0 && d_b > 0 && e > 0) {
        double prod = 1.0;
        // An independent product; the guard skips it when d + d_b > e, where p is set to 1.
        for (int i = 0; i < d && d + d_b <= e; ++i) prod *= double(e - d_b - i) / double(e - i);
        p = d + d_b > e ? 1.0 : 1.0 - prod;
      }
      p = std::min(p, double(max_pu[L]));
      const double wE = std::log(model_p[L]) - std::log(p);
      // The ratio limit with MinNegWeightRatio 0.5 amounts to taking the smaller of wN and -0.5 *
      // wE.
      const double wN = std::min(std::log(1 - model_p[L]) - std::log(1 - p), -0.5 * wE);
      EXPECT_NEAR(s->get_edge_prop_weight(n, b), wE, 1e-4) << n << " " << b;
      EXPECT_NEAR(s->get_non_edge_prop_weight(n, b), wN, 1e-4) << n << " " << b;
      EXPECT_NEAR(s->get_edge_prop_cnc(n, b), wE - wN, 1e-4);
    }
  EXPECT_GT(unmeasured, 0);
  int positive = 0;
  for (int n = 0; n < g.max_prop_node; ++n) {
    ds_bitvec want(g.nodes_id_space_size());
    g.for_out_edges(n, [&](int e, int v) {
      const int b = s->get_var_node_bin(v);
      const float f = g.edge_prob[e];
      EXPECT_NEAR(s->get_edge_weight(e),
                  f * s->get_edge_prop_weight(n, b) + (1 - f) * s->get_non_edge_prop_weight(n, b),
                  1e-5);
      // N + f(E - N) equals fE + (1 - f)N, so non-edge weight plus correction must give the edge
      // weight.
      EXPECT_NEAR(s->get_non_edge_prop_weight(n, b) + s->get_edge_cnc(e), s->get_edge_weight(e),
                  1e-5);
      if (s->get_edge_weight(e) > 0.0f) want.set_ind(v);
    });
    EXPECT_TRUE(s->get_pos_genes(n) == want) << n;
    positive += static_cast<int>(want.on_bits());
  }
  EXPECT_GT(positive, 0);
  // A second reinit recomputes: same tables, same positive genes.
  const std::vector<float> wgt = s->edge_wgt;
  const std::vector<float> cells = s->non_edge_prop_wgt.data;
  const std::vector<ds_bitvec> pos = s->pos_genes;
  stderr_of([&] { s->reinit(o, "W"); });
  EXPECT_EQ(s->edge_wgt, wgt);
  EXPECT_EQ(s->non_edge_prop_wgt.data, cells);
  for (int n = 0; n < g.max_prop_node; ++n) EXPECT_TRUE(s->pos_genes[n] == pos[n]);
  // The scheme keeps the base default of 0 for a gene node.
  EXPECT_FLOAT_EQ(s->get_var_node_weight(g.max_prop_node), 0.0f);
}

TEST(PropWgtScheme, BadWeightsAndMissingSlotsAreFatal) {
  // Property node 0 joins both genes of gene group 0: d = 2, d_b = 1, e = 2, so p = 1.
  HandGraph h(1, 2, 0.0, 1);
  stderr_of([&] {
    h.g.add_edge(0, 2, 1.0f, 0.0f);
    h.g.add_edge(0, 3, 1.0f, 0.0f);
  });
  // MaxPU 1 lets p = 1 through, so wN takes ln 0 while wE = ln 0.6 stays finite.
  options cap1 = options_from_text(
      "[W]\nBinningScope = B\nModelP = { f 2\n0.6\n0.6\n}\nMaxPU = { f 2\n1\n1\n}\n"
      "MinimumPU = 0.01\nLogit = 0\nLimitNegPosRatio = 0\nMinNegWeightRatio = 1\n"
      "UseExpWeight = 0\n[B]\nMaxGroupBins = 3\nMinGroupInterval = 1\n");
  EXPECT_DEATH(PropWgtSchemeGroupIndeg(h.g, h.arrays, cap1, "W", true), "Bad no wgt ");
  // ModelP 0 puts ln 0 into wE, which is checked before wN.
  options model0 = options_from_text(
      "[W]\nBinningScope = B\nModelP = { f 2\n0\n0.6\n}\nMaxPU = { f 2\n0.5\n0.5\n}\n"
      "MinimumPU = 0.01\nLogit = 0\nLimitNegPosRatio = 0\nMinNegWeightRatio = 1\n"
      "UseExpWeight = 0\n[B]\nMaxGroupBins = 3\nMinGroupInterval = 1\n");
  EXPECT_DEATH(PropWgtSchemeGroupIndeg(h.g, h.arrays, model0, "W", true), "Bad wgt ");
  // A weight of exactly FLT_MAX is refused: ModelP 1 against a p capped at the float nearest
  // 1/e gives wE = 0 - ln p = 1, scaled by the layer weight FLT_MAX.
  options at_max = options_from_text(
      "[W]\nBinningScope = B\nModelP = { f 2\n1\n0.6\n}\nMaxPU = { f 2\n0.36787945\n0.5\n}\n"
      "MinimumPU = 0.5\nLogit = 0\nLimitNegPosRatio = 0\nMinNegWeightRatio = 1\n"
      "UseExpWeight = 1\n[B]\nMaxGroupBins = 3\nMinGroupInterval = 1\n");
  // Restored below so the slot-count cases run with layer weight 1.
  h.l0.weight = FLT_MAX;
  EXPECT_DEATH(PropWgtSchemeGroupIndeg(h.g, h.arrays, at_max, "W", true),
               "Bad wgt 3\\.40282e\\+38");
  h.l0.weight = 1.0f;
  // Each round cuts the key's list to one value, so slot 1 has none and reinit aborts naming that
  // key.
  for (const char* key : {"ModelP", "MaxPU"}) {
    std::string text = kScheme;
    const std::string two = std::string(key) + " = { f 2\n";
    const auto at = text.find(two);
    ASSERT_NE(at, std::string::npos);
    const auto end = text.find("}\n", at);
    // end + 2 takes in the closing "}\n".
    text.replace(at, end + 2 - at, std::string(key) + " = { f 1\n0.5\n}\n");
    options o = options_from_text(text);
    EXPECT_DEATH(PropWgtSchemeGroupIndeg(h.g, h.arrays, o, "W", true),
                 std::string(key) + " has 1 values, none for layer slot 1");
  }
}
