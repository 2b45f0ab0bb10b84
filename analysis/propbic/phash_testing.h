// Test helpers of the hash-seeded property search: a property graph built edge by edge with a
// weight scheme whose weights are set per edge, and a small local optimiser that moves the node
// of largest gain until none gains. Header-only; tests only.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "analysis/propbic/plocalopt.h"
#include "analysis/propbic/propbic_testing.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/propbic/propwgt.h"

namespace phash_test {

using propbic_test::SmallData;
using propbic_test::stderr_of;

// One bin; every edge has its own weight; a missing pair weighs the property's non-edge weight.
class EdgeTableScheme : public PropWgtSchemeBase {
 public:
  float get_edge_weight(int e) const override { return edge_w[e]; }
  float get_edge_cnc(int e) const override { return edge_w[e] - non_edge[edge_prop[e]]; }
  float get_edge_prop_weight(int, int) const override { return 1.0f; }
  float get_non_edge_prop_weight(int n, int) const override { return non_edge[n]; }
  float get_edge_prop_cnc(int n, int) const override { return 1.0f - non_edge[n]; }
  const ds_bitvec& get_pos_genes(int n) const override { return pos[n]; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int) const override { return 0; }

  VarNodesBinsBase bins;
  std::vector<float> edge_w;
  std::vector<int> edge_prop;
  std::vector<float> non_edge;  // per node
  std::vector<ds_bitvec> pos;   // per node
};

// A property graph over `genes` genes: add the nodes, then the edges, then call finish.
struct EdgeWorld {
  SmallData d;
  options o;
  PropVarGraphLayers g{d.univ, o, "Default"};
  EdgeTableScheme s;

  explicit EdgeWorld(int genes) : d(genes, 1) {}
  int prop(int grp, int pid) {
    int n = -1;
    stderr_of([&] { n = g.add_prop_node_to_group(grp, pid); });
    return n;
  }
  int gene(int grp, int vid) {
    int n = -1;
    stderr_of([&] { n = g.add_var_node_to_group(grp, vid); });
    return n;
  }
  // An edge of probability 1 with its scheme weight and raw value.
  int edge(int p, int v, float w, float raw = 1.0f) {
    const int e = g.add_edge(p, v, 1.0f, raw);
    s.edge_w.resize(e + 1, 0.0f);
    s.edge_prop.resize(e + 1, 0);
    s.edge_w[e] = w;
    s.edge_prop[e] = p;
    return e;
  }
  // Sizes the scheme to the graph: every property's non-edge weight, the positive genes.
  void finish(float non_edge_w) {
    const int N = g.nodes_id_space_size();
    s.bins.m_bins_num = 1;
    s.bins.m_var_node_bin.assign(N, 0);
    s.non_edge.assign(N, non_edge_w);
    s.pos.assign(N, ds_bitvec(N));
    for (int e = 0; e < static_cast<int>(s.edge_w.size()); ++e)
      if (s.edge_w[e] > 0.0f) s.pos[g.edge_source(e)].set_ind(g.edge_dest(e));
    if (g.prop_group_layer.size() < static_cast<std::size_t>(g.max_prop_group))
      g.prop_group_layer.resize(g.max_prop_group, 0);
  }
};

// Moves the gene or property node of largest gain (adding a non-member, removing a member) while
// one gains; counts its calls.
class MarginClimber : public PBicLocalOpt {
 public:
  void grow(PropVarBiclust& bic) override {
    ++calls;
    const PropVarGraphBase& g = *bic.m_graph;
    for (int step = 0; step < 1000; ++step) {
      int best = -1;
      float gain = 1e-4f;
      for (int n = 0; n < g.nodes_id_space_size(); ++n) {
        const bool prop = g.is_prop_node[n];
        const bool in = prop ? bic.m_prop_nodes.get_ind(n) : bic.m_var_nodes.get_ind(n);
        const float m = prop ? bic.get_prop_margin(n) : bic.get_var_margin(n);
        const float x = in ? -m : m;
        if (x > gain) {
          gain = x;
          best = n;
        }
      }
      if (best == -1) return;
      if (g.is_prop_node[best]) {
        if (bic.m_prop_nodes.get_ind(best)) bic.del_prop_node(best); else bic.add_prop_node(best);
      } else {
        if (bic.m_var_nodes.get_ind(best)) bic.del_var_node(best); else bic.add_var_node(best);
      }
    }
  }
  int calls = 0;
};

}  // namespace phash_test
