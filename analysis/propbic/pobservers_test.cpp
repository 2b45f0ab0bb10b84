// Property-node and gene-bin change observers against margins recomputed from the bicluster.
#include "analysis/propbic/pobservers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "analysis/propbic/propbic_testing.h"
#include "analysis/propbic/propwgt.h"

using namespace propbic_test;

namespace {

// Non-edge weights by (bin, property node) and corrections by edge, set by hand.
class HandScheme : public PropWgtSchemeBase {
 public:
  // Edge weights are the corrections shifted down by 0.5. The checks below compare against
  // get_prop_margin, which reads only get_edge_cnc and get_non_edge_prop_weight, so this shift
  // never shows up in them.
  float get_edge_weight(int e) const override { return cnc[e] - 0.5f; }
  float get_edge_cnc(int e) const override { return cnc[e]; }
  float get_edge_prop_weight(int, int) const override { return 0.0f; }
  // Indexed [bin][property node], matching the B by 4 table that the test fills below.
  float get_non_edge_prop_weight(int n, int b) const override { return non_edge[b][n]; }
  float get_edge_prop_cnc(int, int) const override { return 0.0f; }
  const ds_bitvec& get_pos_genes(int) const override { return none; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int v) const override { return bins.m_var_node_bin[v]; }
  VarNodesBinsBase bins;
  Matrix<float> non_edge;
  std::vector<float> cnc;
  ds_bitvec none;
};

}  // namespace

// With 6 genes and 4 properties, property nodes take ids 0 to 3 and gene nodes take ids 4 to 9.
// Each property-gene pair becomes an edge with probability one half.
TEST(PBicChangeObservers, SumsKeysAndWeightsFollowRandomMoves) {
  SmallData d(6, 4);
  options o;
  PropVarGraphLayers g(d.univ, o, "Default");
  std::mt19937 rng(12);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  stderr_of([&] {
    for (int p = 0; p < 4; ++p) g.add_prop_node_to_group(0, p);
    for (int v = 0; v < 6; ++v) g.add_var_node_to_group(0, v);
    for (int p = 0; p < 4; ++p)
      for (int v = 4; v < 10; ++v)
        if (unit(rng) < 0.5f) g.add_edge(p, v, 1.0f, 1.0f);
  });
  g.prop_group_layer = {0};
  g.layers = {nullptr};
  const int B = 3;
  HandScheme s;
  s.bins.m_bins_num = B;
  s.bins.m_var_node_bin.assign(g.num_nodes, 0);
  // Only gene nodes get a random bin out of the three. Property ids keep bin 0, which nothing
  // reads.
  for (int v = 4; v < 10; ++v) s.bins.m_var_node_bin[v] = static_cast<int>(rng() % B);
  s.non_edge.resize(B, 4, 0.0f);
  // Non-edge weights fall in -0.7 .. 0.3, so sums and margins can take either sign.
  for (float& x : s.non_edge.data) x = unit(rng) - 0.7f;
  // One correction in 0 .. 1 per edge id.
  for (int e = 0; e < g.num_edges; ++e) s.cnc.push_back(unit(rng));
  PDynBiclust bic(g, s, nullptr, nullptr);
  CompHeap<HeapBin> heap;
  std::vector<PBicChangePropObs> props(4);
  std::vector<PBicChangeVarBinObs> bins(B);
  // The properties share sub-heap 2B (6 here), past every bin's pair 2b and 2b + 1. The add cost
  // factor is 1.5 and the delete cost factor is 2.
  for (int p = 0; p < 4; ++p) props[p].attach(bic, heap, p, 2 * B, 1.5f, 2.0f);
  for (int b = 0; b < B; ++b) bins[b].attach(bic, heap, b, 2 * b, 2 * b + 1);
  props[0].attach(bic, heap, 0, 2 * B, 1.5f, 2.0f);  // a second attach: one set of subscriptions
  // reset fires code 0, on which every attached observer inserts its entry.
  bic.reset();
  for (int p = 0; p < 4; ++p) {
    EXPECT_TRUE(heap.is_used(2 * B, p));
    // In the empty bicluster every property margin is 0, so every key is 0.
    EXPECT_EQ(heap.value(2 * B, p), 0.0);
  }
  for (int b = 0; b < B; ++b) {
    // With no member property a bin's sum is 0. The out sub-heap gets -sum, a negative zero with
    // its sign bit set, while the in sub-heap gets +0.
    EXPECT_TRUE(std::signbit(heap.get_subheap_wgt(2 * b)));
    EXPECT_EQ(heap.get_subheap_wgt(2 * b + 1), 0.0f);
  }
  // Over 200 random moves, ids below 4 toggle a property node and the others toggle a gene node.
  for (int step = 0; step < 200; ++step) {
    const int n = static_cast<int>(rng() % 10);
    if (n < 4) {
      if (bic.m_prop_nodes.get_ind(n)) bic.del_prop_node(n); else bic.add_prop_node(n);
    } else {
      if (bic.m_var_nodes.get_ind(n)) bic.del_var_node(n); else bic.add_var_node(n);
    }
    for (int p = 0; p < 4; ++p) {
      const bool in = bic.m_prop_nodes.get_ind(p);
      const float m = bic.get_prop_margin(p);
      // After every move each observer's running sum must equal the margin recomputed from
      // scratch. A member's key is 2m (delete factor), an outsider's is -1.5m (add factor).
      ASSERT_NEAR(props[p].sum, m, 1e-4) << step;
      EXPECT_EQ(props[p].is_out, in ? 0 : 1);
      EXPECT_NEAR(heap.value(2 * B, p), in ? 2.0f * m : -1.5f * m, 1e-4);
    }
    for (int b = 0; b < B; ++b) {
      // Bin b's weights are the non-edge sum of the member properties for that bin: plus on the in
      // sub-heap, minus on the out sub-heap.
      EXPECT_NEAR(heap.get_subheap_wgt(2 * b + 1), bic.m_bin_non_edge_sum[b], 1e-4);
      EXPECT_NEAR(heap.get_subheap_wgt(2 * b), -bic.m_bin_non_edge_sum[b], 1e-4);
    }
  }
  // An entry taken out of the heap follows its sum but is not put back until its node moves.
  heap.remove(2 * B, 1);
  // Any gene node works here. Node 5 lies in the gene range 4 .. 9.
  const int gene = 5;
  if (bic.m_var_nodes.get_ind(gene)) bic.del_var_node(gene); else bic.add_var_node(gene);
  EXPECT_FALSE(heap.is_used(2 * B, 1));
  EXPECT_NEAR(props[1].sum, bic.get_prop_margin(1), 1e-4);
  // Toggling property 1 flips is_out, and that is the move which puts the entry back under its new
  // key.
  if (bic.m_prop_nodes.get_ind(1)) bic.del_prop_node(1); else bic.add_prop_node(1);
  EXPECT_TRUE(heap.is_used(2 * B, 1));
}
