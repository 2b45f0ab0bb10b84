// Test helpers of the greedy property optimiser and its observers: a weight scheme with hand-set
// tables, a relation scheme with hand-set edge weights, and a small random world (property graph
// with a plain and a ranked layer slot, several gene bins, a relation graph). Header-only; tests
// only.
#pragma once

#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/propbic/binrel.h"
#include "analysis/propbic/propbic_testing.h"
#include "analysis/propbic/propwgt.h"

namespace propbic_test {

// Non-edge weights by (bin, property node), edge weights and corrections by edge, set by hand.
class HandScheme : public PropWgtSchemeBase {
 public:
  float get_edge_weight(int e) const override { return edge_w[e]; }
  float get_edge_cnc(int e) const override { return cnc[e]; }
  float get_edge_prop_weight(int, int) const override { return 0.0f; }
  float get_non_edge_prop_weight(int n, int b) const override { return non_edge[b][n]; }
  float get_edge_prop_cnc(int, int) const override { return 0.0f; }
  const ds_bitvec& get_pos_genes(int) const override { return none; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int v) const override { return bins.m_var_node_bin[v]; }

  // B bins over a graph of n node ids, every table zero.
  void size(int n, int B, int props, int edges) {
    bins.m_bins_num = B;
    bins.m_var_node_bin.assign(n, 0);
    non_edge.resize(B, props, 0.0f);
    edge_w.assign(edges, 0.0f);
    cnc.assign(edges, 0.0f);
  }

  VarNodesBinsBase bins;
  Matrix<float> non_edge;
  std::vector<float> edge_w;
  std::vector<float> cnc;
  ds_bitvec none;
};

// Relation edge weights by global edge id.
class HandRelScheme : public BinRelWgtSchemeBase {
 public:
  HandRelScheme(const BinRelGraphLayers& g, options& o) : bins(g, o, "RB") {}
  float get_edge_weight(int e) const override { return w[e]; }
  float get_edge_cnc(int e) const override { return w[e]; }
  float get_bins_edge_weight(int, int) const override { return 0.0f; }
  float get_bins_non_edge_weight(int, int) const override { return 0.0f; }
  float get_bins_cnc(int, int) const override { return 0.0f; }
  const BRLayerGraphBins& get_nodes_bins() const override { return bins; }
  int get_node_bin(int) const override { return 0; }
  BRLayerGraphBins bins;
  std::vector<float> w;
};

// Options of the worlds below: relation bins "RB", relation cost "C", ranked observers
// "RankedObs", an optimiser scope "O" (extra lines go after it).
inline std::string world_opts(const std::string& extra = "") {
  return "[RB]\nNumOfBinsPerLayer = 1\nMinInterval = 0\n"
         "[C]\nMinBrDeg = 1\nHGCacheTableM = 20\n"
         "[RankedObs]\nAddPropFactor = 1\nDelPropFactor = 2\nNumOfAffinBins = 3\n"
         "ThreshUpdateFactor = 0.5\nScoreDerivUpdateFactor = 0.3\nLogit = 0\n"
         "MinNumOfGenes = 2\nMinLogPV = 0.1\nFirstBinMinSize = 0\n" +
         extra;
}

// A random world: P0 properties in group 0 (layer slot 0) and P1 in group 1 (slot 1), G genes in
// `groups` gene groups, random edges, B bins, random weights; with relations, a relation graph of
// random pairs (some related both ways) and hand weights.
struct World {
  SmallData d;
  options o;
  PropVarGraphLayers g;
  HandScheme s;
  std::unique_ptr<BinRelGraphLayers> rel;
  std::unique_ptr<HandRelScheme> rel_s;
  int P = 0;

  World(int P0, int P1, int G, int groups, int B, double density, unsigned seed, bool relations,
        const std::string& extra_opts = "")
      : d(G, 1), o(options_from_text(world_opts(extra_opts))), g(d.univ, o, "Default") {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    stderr_of([&] {
      for (int p = 0; p < P0; ++p) g.add_prop_node_to_group(0, p);
      for (int p = 0; p < P1; ++p) g.add_prop_node_to_group(1, p);
      for (int grp = 0; grp < groups; ++grp)
        for (int v = 0; v < G; ++v) g.add_var_node_to_group(grp, v);
      P = P0 + P1;
      for (int p = 0; p < P; ++p)
        for (int v = P; v < g.num_nodes; ++v)
          if (unit(rng) < density) g.add_edge(p, v, 1.0f, 1.0f);
    });
    g.prop_group_layer = {0, 1};
    g.layers = {nullptr, nullptr};
    s.size(g.num_nodes, B, P, g.num_edges);
    for (int v = P; v < g.num_nodes; ++v) s.bins.m_var_node_bin[v] = static_cast<int>(rng() % B);
    for (float& x : s.non_edge.data) x = unit(rng) - 0.7f;
    for (int e = 0; e < g.num_edges; ++e) {
      s.cnc[e] = unit(rng) * 1.5f;
      s.edge_w[e] = s.cnc[e] - 0.4f;
    }
    if (relations) {
      std::ostringstream rows;
      for (int i = 0; i < 2 * G; ++i) {
        const int a = static_cast<int>(rng() % G), b = static_cast<int>(rng() % G);
        rows << "0 " << a << " " << b << " 1\n";
        if (i % 4 == 0) rows << "0 " << b << " " << a << " 1\n";  // related both ways
      }
      std::istringstream key("0 a\n"), in(rows.str());
      rel = std::make_unique<BinRelGraphLayers>();
      rel->read_tables(key, in, G, "key.tab", "rel.tab");
      stderr_of([&] { rel_s = std::make_unique<HandRelScheme>(*rel, o); });
      rel_s->w.resize(rel->get_glob_graph().edges_id_space_size());
      for (float& x : rel_s->w) x = unit(rng) - 0.3f;
    }
  }
};

}  // namespace propbic_test
