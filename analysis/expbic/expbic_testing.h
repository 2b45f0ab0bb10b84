// Test helpers of the expression biclustering library: a value space with fixed probabilities,
// small data sets and graph options written as options-file text. Header-only; tests only.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/options.h"
#include "base/options_testing.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"

namespace expbic_test {

// States 0 (zero), 1 (up), 2 (down). Each value listed in probs has the given state
// probabilities; any other value is a sure zero. The missing mark gets a sure "down", as a
// probabilistic space puts it in its lowest bin, so tests see whether the graph passes it over.
class StubValSpace : public ValSpaceBase {
 public:
  StubValSpace() { max_state_id = 3; }
  float get_val_state_prob(int state, float v) const override {
    if (v == kMissingVal) return state == 2 ? 1.0f : 0.0f;
    auto it = probs.find(v);
    if (it == probs.end()) return state == 0 ? 1.0f : 0.0f;
    return it->second[state];
  }
  int get_state_of_val(float v) const override { return v > 0.5f ? 1 : (v < -0.5f ? 2 : 0); }
  std::map<float, std::array<float, 3>> probs;
};

// A universe of genes and a data set of conditions over the stub space, every cell 0.
struct SmallData {
  StubValSpace space;
  VarUniverse univ{&space};
  StateDataSetReal data{&univ};
  SmallData(int genes, int conds) {
    univ.init_idspace(genes);
    data.set_max_eid(conds, 0.0f);
  }
  void set(int gene, int cond, float v) { data.m_vals[gene][cond] = v; }
};

// Graph options under scope G: cardinality 2 for both kinds, both orientations, group pairs
// (0,0) and (1,1) state 1 ("up"), (0,1) and (1,0) state 2 ("down"); extra lines go after.
inline std::string graph_opts_text(const std::string& extra = "") {
  return "[G]\nLogit = 0\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.5\n"
         "AllowConditionOrientation = 1\nAllowVarOrientation = 1\n"
         "ExpCardinality = 2\nVarCardinality = 2\nFactors = { f 1\n2\n}\n"
         "StateOfGroupPair = { i 12\n0 0 1 0 1 2 1 0 2 1 1 1\n}\n"
         "BuildEdgesFromFile = 0\n" +
         extra;
}

// Runs f with standard error captured and returns what it wrote.
template <class F>
std::string stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// A weight scheme with hand-set tables: per (condition node, bin) a non-edge and a full edge
// weight, per edge a weight and its correction, per gene node a bin and a node weight.
class TableScheme : public WgtSchemeBase {
 public:
  TableScheme(int nodes, int bins, int exp_nodes, int edges)
      : non_edge(bins, exp_nodes, 0.0f), full_edge(bins, exp_nodes, 0.0f), edge_w(edges, 0.0f),
        edge_c(edges, 0.0f), node_w(nodes, 0.0f) {
    bin_table.m_bins_num = bins;
    bin_table.m_var_node_bin.assign(nodes, 0);
  }
  float get_edge_weight(int e) override { return edge_w[e]; }
  float get_edge_cnc(int e) override { return edge_c[e]; }
  float get_edge_exp_weight(int n, int b) override { return full_edge[b][n]; }
  float get_non_edge_exp_weight(int n, int b) override { return non_edge[b][n]; }
  float get_edge_exp_cnc(int n, int b) override { return full_edge[b][n] - non_edge[b][n]; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bin_table; }
  int get_var_node_bin(int v) const override { return bin_table.m_var_node_bin[v]; }
  float get_var_node_weight(int v) const override { return node_w[v]; }

  VarNodesBinsBase bin_table;
  Matrix<float> non_edge, full_edge;  // [bin][condition node]
  std::vector<float> edge_w, edge_c;
  std::vector<float> node_w;
};

// A random graph of conds conditions and genes genes, each in `groups` groups of its kind,
// random edges, and a random TableScheme over it whose edge weights lie between the non-edge and
// the full edge weight of their pair.
struct RandomBicGraph {
  SmallData d;
  options o;
  ExpVarGraphBase g{d.univ, d.data, o, "Default"};
  std::unique_ptr<TableScheme> scheme;
  RandomBicGraph(int conds, int genes, int groups, int bins, double density, unsigned seed,
                 bool node_weights)
      : d(genes, conds) {
    for (int grp = 0; grp < groups; ++grp)
      for (int c = 0; c < conds; ++c) g.add_exp_node_to_group(grp, c);
    for (int grp = 0; grp < groups; ++grp)
      for (int v = 0; v < genes; ++v) g.add_var_node_to_group(grp, v);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::bernoulli_distribution edge(density);
    for (int n = 0; n < g.max_exp_node; ++n)
      for (int m = g.max_exp_node; m < g.next_node_id; ++m)
        if (edge(rng)) g.add_edge(n, m, 1, 0.5f + 0.5f * unit(rng));
    scheme = std::make_unique<TableScheme>(g.next_node_id, bins, g.max_exp_node, g.next_edge_id);
    TableScheme& s = *scheme;
    for (int v = g.max_exp_node; v < g.next_node_id; ++v) {
      s.bin_table.m_var_node_bin[v] = static_cast<int>(rng() % bins);
      if (node_weights) s.node_w[v] = unit(rng) - 0.5f;
    }
    for (int b = 0; b < bins; ++b)
      for (int n = 0; n < g.max_exp_node; ++n) {
        s.non_edge[b][n] = -1.0f + 1.1f * unit(rng);
        s.full_edge[b][n] = 0.3f + 1.5f * unit(rng);
      }
    for (int e = 0; e < g.next_edge_id; ++e) {
      const int n = g.edge_source(e);
      const int b = s.bin_table.m_var_node_bin[g.edge_dest(e)];
      const float ne = s.non_edge[b][n];
      s.edge_w[e] = ne + (0.2f + 0.8f * unit(rng)) * (s.full_edge[b][n] - ne);
      s.edge_c[e] = s.edge_w[e] - ne;
    }
  }
  // The weight of the (condition node, gene node) pair.
  double pair(int e, int v) const {
    const int edge = g.get_edge(e, v);
    return edge != -1 ? scheme->edge_w[edge] : scheme->non_edge[scheme->get_var_node_bin(v)][e];
  }
};

}  // namespace expbic_test
