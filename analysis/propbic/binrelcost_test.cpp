// Relation node cost against hypergeometric log ratios.
#include "analysis/propbic/binrelcost.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "analysis/propbic/binrel.h"
#include "analysis/propbic/pdynbiclust.h"
#include "analysis/propbic/propbic_testing.h"
#include "analysis/propbic/propwgt.h"

using namespace propbic_test;

namespace {

class ZeroScheme : public PropWgtSchemeBase {
 public:
  explicit ZeroScheme(int nodes) { bins.m_bins_num = 1; bins.m_var_node_bin.assign(nodes, 0); }
  float get_edge_weight(int) const override { return 0.0f; }
  float get_edge_cnc(int) const override { return 0.0f; }
  float get_edge_prop_weight(int, int) const override { return 0.0f; }
  float get_non_edge_prop_weight(int, int) const override { return 0.0f; }
  float get_edge_prop_cnc(int, int) const override { return 0.0f; }
  const ds_bitvec& get_pos_genes(int) const override { return none; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int) const override { return 0; }
  VarNodesBinsBase bins;
  ds_bitvec none;
};

}  // namespace

TEST(BinRelGlobNodeCost, LogRatioOfTheOverlapAndItsZeroCases) {
  // 100 genes, one gene group; gene 50 related to genes 0 and 1, gene 60 to gene 0 and from
  // gene 1: both of degree 2; gene 70 related to genes 0-9: degree 10.
  SmallData d(100, 1);
  options o = options_from_text("[C]\nMinBrDeg = 1\nHGCacheTableM = 20\n");
  PropVarGraphLayers g(d.univ, o, "Default");
  stderr_of([&] {
    for (int v = 0; v < 100; ++v) g.add_var_node_to_group(0, v);
  });
  ZeroScheme s(g.num_nodes);
  BinRelGraphLayers rel;
  std::string rel_rows = "0 50 0 1\n0 50 1 1\n0 60 0 1\n0 1 60 1\n";
  for (int v = 0; v < 10; ++v) rel_rows += "0 70 " + std::to_string(v) + " 1\n";
  std::istringstream key("0 a\n"), rows(rel_rows);
  rel.read_tables(key, rows, 100, "key.tab", "rel.tab");
  PDynBiclust b(g, s, &rel, nullptr);
  std::unique_ptr<BinRelGlobNodeCost> cost;
  std::string err = stderr_of([&] { cost = std::make_unique<BinRelGlobNodeCost>(b, o, "C"); });
  EXPECT_EQ(err.find("will init hg\n") < err.find("done ini hg "), true);
  // Three members: the bounds of the zero cases.
  for (int v = 0; v < 3; ++v) b.PropVarBiclust::add_var_node(v);
  // A member counted against the two others, sharing both: ln(C(6,2)) - ln(C(100,2)) = ln 330.
  EXPECT_NEAR(cost->get_node_cost(50, 2, true), 5.799092654460526, 1e-4);
  for (int v = 3; v < 10; ++v) b.PropVarBiclust::add_var_node(v);
  // Expected overlap 10 * 10 / 100 = 1 equal to the count: still a cost. Over 30 genes the
  // count is below its expectation (log 0), so the cost is -ln(C(10,1) C(90,9) / C(100,10)).
  EXPECT_NEAR(cost->get_node_cost(70, 1, false), 0.896499569522888, 1e-4);
  // Reference values: ln(C(28,8)/C(30,10)) - ln(C(98,8)/C(100,10)) and the one-shared analogue.
  EXPECT_NEAR(cost->get_node_cost(50, 2, false), 2.4317968244740524, 1e-4);
  EXPECT_NEAR(cost->get_node_cost(50, 1, false), 0.9277194276977778, 1e-4);
  EXPECT_EQ(cost->get_node_cost(50, 0, false), 0.0);   // below MinBrDeg
  EXPECT_NEAR(cost->get_node_cost(60, 2, false), 2.4317968244740524, 1e-4);
  EXPECT_EQ(cost->get_node_cost(50, 3, false), 0.0);   // above m = min(2, 10)
  EXPECT_EQ(cost->get_node_cost(50, 10, true), 0.0);   // a member: n taken as 9
}
