// The condition-gene graph from a discretised data set: groups and node numbering, group-pair
// states, the edge rule, the edge table, and option faults.
#include "analysis/expbic/acograph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <tuple>

#include "analysis/expbic/expbic_testing.h"
#include "base/scratch_testing.h"

namespace {

using expbic_test::graph_opts_text;
using expbic_test::SmallData;
using expbic_test::stderr_of;

// Builds the graph as the program does, with build set so the orientation keys are read and init
// runs. When err is given, it receives what the build wrote to standard error.
std::unique_ptr<ExpVarGraphACO> build(SmallData& d, options& o, const std::string& scope = "G",
                                      std::string* err = nullptr) {
  std::unique_ptr<ExpVarGraphACO> g;
  const std::string e =
      stderr_of([&] { g = std::make_unique<ExpVarGraphACO>(d.univ, d.data, o, scope, true); });
  if (err) *err = e;
  return g;
}

// With cardinality 3 and Factors 2 and 3, each kind has four groups: 0 (+2), 1 (-2), 2 (+3) and 3
// (-3). Two conditions in all four groups give condition nodes 0-7; without condition orientation
// only groups 0 and 2 hold them, as nodes 0-3. Gene numbering starts right after the last
// condition node. Without gene orientation the gene factors of groups 1 and 3 are 0, while the
// condition factors stay signed in every case.
TEST(ExpVarGraphACOTest, NodeNumberingFollowsOrientation) {
  const struct {
    int cond_or, var_or;
    int max_exp_node;
    std::vector<int> cond_groups;  // group of every condition node
    int first_gene;
    std::vector<float> var_factor;
  } cases[] = {
      {1, 1, 8, {0, 0, 1, 1, 2, 2, 3, 3}, 8, {2, -2, 3, -3}},
      {0, 1, 4, {0, 0, 2, 2}, 4, {2, -2, 3, -3}},
      {1, 0, 8, {0, 0, 1, 1, 2, 2, 3, 3}, 8, {2, 0, 3, 0}},
  };
  for (const auto& c : cases) {
    SmallData d(3, 2);
    options o = options_from_text(graph_opts_text(
        "ExpCardinality = 3\nVarCardinality = 3\nFactors = { f 2\n2 3\n}\n"
        "AllowConditionOrientation = " + std::to_string(c.cond_or) +
        "\nAllowVarOrientation = " + std::to_string(c.var_or) + "\n"));
    std::string err;
    auto g = build(d, o, "G", &err);
    EXPECT_EQ(g->max_exp_node, c.max_exp_node);
    EXPECT_EQ(std::vector<int>(g->node_group.begin(), g->node_group.begin() + c.max_exp_node),
              c.cond_groups);
    EXPECT_EQ(g->var_node_table[0][0], c.first_gene);
    EXPECT_EQ(g->exp_group_factor, (std::vector<float>{2, -2, 3, -3}));
    EXPECT_EQ(g->var_group_factor, c.var_factor);
    // Gene 2 of group 1 follows the three genes of group 0, so it is first_gene + 3 + 2. Without
    // gene orientation group 1 holds no nodes and the table gives -1.
    EXPECT_EQ(g->var_node_table[1][2], c.var_or ? c.first_gene + 5 : -1);
    EXPECT_NE(err.find("max_eid 2 max_vid 3\nEVACO will construct ACO graph\n"
                       "will alloc max exp group 3\nwill alloc max var group 3\n"),
              std::string::npos);
    EXPECT_NE(err.find("Max Exp Node " + std::to_string(c.max_exp_node) + "\n"),
              std::string::npos);
  }
}

// Cardinality 1 gives 2 * 1 - 2 = 0 groups, so no condition node exists and no edge can be made.
// An empty StateOfGroupPair fits the zero group pairs.
TEST(ExpVarGraphACOTest, CardinalityOneHasNoConditionNodes) {
  SmallData d(2, 2);
  options o = options_from_text(graph_opts_text("ExpCardinality = 1\nStateOfGroupPair = { i 0\n}\n"));
  std::string err;
  auto g = build(d, o, "G", &err);
  EXPECT_EQ(g->exp_groups_num, 0);
  EXPECT_EQ(g->max_exp_node, 0);
  EXPECT_EQ(g->next_edge_id, 0);
  EXPECT_NE(err.find("will alloc max exp group 1\n"), std::string::npos);
}

// The default cardinality 2 gives two groups per kind, with factors +2 and -2, so the map holds
// four group pairs in the order (0,0), (0,1), (1,0), (1,1).
TEST(ExpVarGraphACOTest, GroupPairStatesFromTheOptionAndFromTheFactors) {
  SmallData d(1, 1);
  options o = options_from_text(graph_opts_text());
  std::string err;
  auto g = build(d, o, "G", &err);
  EXPECT_EQ(g->group_pair_state.data, (std::vector<int>{1, 2, 2, 1}));
  EXPECT_NE(err.find("egrp 0 vgrp 0 1\negrp 0 vgrp 1 2\negrp 1 vgrp 0 2\negrp 1 vgrp 1 1\n"),
            std::string::npos);
  // Clearing the map and recomputing it from the factors must give the map the option named: 2 * 2
  // and -2 * -2 are both 4 and map to state 1, while the mixed products -4 map to state 2.
  g->group_pair_state.fill(0);
  g->setup_group_state_map();  // products 4 and -4 with Factors 2
  EXPECT_EQ(g->group_pair_state.data, (std::vector<int>{1, 2, 2, 1}));
}

// Three genes, three conditions, cardinality 2 with both orientations: condition nodes 0-2
// (group 0) and 3-5 (group 1), gene nodes 6-8 (group 0) and 9-11 (group 1).
struct EdgeRuleData : SmallData {
  // As the expected edges below bear out, each value's triple reads zero probability, up
  // probability (state 1), down probability (state 2), and set takes gene, condition, value.
  EdgeRuleData() : SmallData(3, 3) {
    space.probs[1.0f] = {0.2f, 0.7f, 0.1f};
    space.probs[2.0f] = {0.5f, 0.5f, 0.0f};   // zero probability and up probability at the bounds
    space.probs[3.0f] = {0.51f, 0.9f, 0.0f};  // counts as zero
    space.probs[4.0f] = {0.5f, 0.6f, 0.0f};
    space.probs[-1.0f] = {0.1f, 0.0f, 0.8f};
    set(0, 0, 1.0f);
    set(0, 1, NAN);
    set(0, 2, 3.0f);
    set(1, 0, 2.0f);
    set(1, 1, 4.0f);
    set(2, 0, -1.0f);
    set(2, 1, kMissingVal);
  }
};

using EdgeRow = std::tuple<int, int, int, float>;  // source, destination, state, value

// Lists every id below next_edge_id as (source, destination, state, value), in the order the ids
// were handed out.
std::vector<EdgeRow> edges_of(const ExpVarGraphACO& g) {
  std::vector<EdgeRow> rows;
  for (int e = 0; e < g.next_edge_id; ++e)
    rows.emplace_back(g.edge_source(e), g.edge_dest(e), g.edge_state[e], g.edge_value[e]);
  return rows;
}

// With threshold 0.5, value 1 gives up 0.7 on same-sign pairs and no mixed-sign edge (down 0.1).
// Value 2 stops at up 0.5, which is not strictly above the threshold. Value 3 has zero probability
// 0.51 and is skipped despite up 0.9. Value 4 passes at 0.6. Value -1 gives down 0.8 only on
// mixed-sign pairs. NAN and kMissingVal give nothing.
TEST(ExpVarGraphACOTest, EdgeRuleSkipsZeroAndMissingValuesAndNeedsStrictlyHigherP) {
  EdgeRuleData d;
  options o = options_from_text(graph_opts_text());
  auto g = build(d, o);
  EXPECT_EQ(edges_of(*g), (std::vector<EdgeRow>{{0, 6, 1, 0.7f},
                                                {1, 7, 1, 0.6f},
                                                {3, 8, 2, 0.8f},
                                                {3, 9, 1, 0.7f},
                                                {4, 10, 1, 0.6f},
                                                {0, 11, 2, 0.8f}}));
  // Condition node 3 meets gene group 0 only through edge 3-8 (0.8), and gene node 9 meets
  // condition group 1 only through edge 3-9 (0.7). Group pair (0, 0) holds edges 0-6 and 1-7,
  // giving 0.7 + 0.6 = 1.3.
  EXPECT_FLOAT_EQ(g->exp_degree_by_var_group[3][0], 0.8f);
  EXPECT_FLOAT_EQ(g->var_degree_by_exp_group[9][1], 0.7f);
  EXPECT_FLOAT_EQ(g->group_pair_degree[0][0], 1.3f);
}

TEST(ExpVarGraphACOTest, EdgeTableRoundTripGivesTheSameEdgesWithStateZero) {
  EdgeRuleData d;
  options o = options_from_text(graph_opts_text());
  auto g = build(d, o);
  std::ostringstream table;
  g->write_table(table);
  // The table starts with ids 0 and 1 in id order, with values written as short decimals.
  EXPECT_EQ(table.str().rfind("0\t0\t6\t0.7\n1\t1\t7\t0.6\n", 0), 0u);
  const std::string path = kit_testing::scratch_path("acograph", "edges.tab");
  std::ofstream(path) << table.str();
  options o2 = options_from_text(graph_opts_text("BuildEdgesFromFile = 1\nEdgesTable = " + path +
                                                 "\n"));
  // Only the table's rows count here, so the rebuilt graph must hold the same edges under the same
  // ids, differing only in state.
  SmallData empty(3, 3);  // the data play no part when the table is read
  std::string err;
  auto h = build(empty, o2, "G", &err);
  EXPECT_NE(err.find("will read\n"), std::string::npos);
  std::vector<EdgeRow> want = edges_of(*g);
  for (auto& r : want) std::get<2>(r) = 0;
  EXPECT_EQ(edges_of(*h), want);

  // An id without an edge is not written.
  g->remove_edge(2);
  std::ostringstream fewer;
  g->write_table(fewer);
  // Once the edge with id 2 is removed its row is gone, and id 3 is still written under its own id
  // rather than renumbered.
  EXPECT_EQ(fewer.str().find("\n2\t"), std::string::npos);
  EXPECT_NE(fewer.str().find("\n3\t3\t9\t0.7\n"), std::string::npos);
}

// A table that cannot be opened is reported, and the edges then come from the data: the six of the
// edge rule test.
TEST(ExpVarGraphACOTest, EdgeTableThatDoesNotOpenFallsBackToTheData) {
  EdgeRuleData d;
  options o = options_from_text(
      graph_opts_text("BuildEdgesFromFile = 1\nEdgesTable = /nonexistent/edges.tab\n"));
  std::string err;
  auto g = build(d, o, "G", &err);
  EXPECT_NE(err.find("Cannot open edges table /nonexistent/edges.tab"), std::string::npos);
  EXPECT_EQ(g->next_edge_id, 6);
}

// Scope Default skips the thresholds in the constructor, and build false skips init. The later
// init under scope G reads the thresholds, so the edges match the rule test.
TEST(ExpVarGraphACOTest, DefaultScopeReadsTheThresholdsInInit) {
  EdgeRuleData d;
  options o = options_from_text(graph_opts_text());
  ExpVarGraphACO g(d.univ, d.data, o, "Default", false);
  stderr_of([&] { g.init(o, "G", true, true); });
  EXPECT_EQ(g.edge_p_thresh, 0.5f);
  EXPECT_EQ(g.next_edge_id, 6);
}

// With three conditions and three genes at cardinality 2, the condition nodes are 0-5 and the gene
// nodes 6-11. Each faulty row dies with the source name and the line. The faults are a header
// line, a field count other than four, a number past int range, trailing characters, a NaN or
// overflowing value, a gene node as source, and a condition node or out-of-range node as
// destination.
TEST(ExpVarGraphACODeathTest, EdgeTableRecordsAreChecked) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"0 0 6\n", "t.tab line 1: expected 4 fields"},
      {"0 0 6 0.5\nx 0 6 0.5\n", "t.tab line 2: \"x\" is not an edge id"},
      {"id src dst value\n", "t.tab line 1: \"id\" is not an edge id"},
      {"0 2147483648 6 0.5\n", "\"2147483648\" is not a source node"},
      {"0 2147483647 6 0.5\n", "t.tab line 1: source 2147483647 is not a condition node"},
      {"0 0 12abc 0.5\n", "\"12abc\" is not a destination node"},
      {"0 0 6 0.5x\n", "t.tab line 1: \"0.5x\" is not an edge value"},
      {"0 0 6 nan\n", "\"nan\" is not an edge value"},
      {"0 0 6 1e40\n", "\"1e40\" is not an edge value"},
      {"0 6 7 0.5\n", "t.tab line 1: source 6 is not a condition node"},
      {"0 0 1 0.5\n", "t.tab line 1: destination 1 is not a gene node"},
      {"0 0 99 0.5\n", "destination 99 is not a gene node"},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(
        {
          SmallData d(3, 3);
          options o = options_from_text(graph_opts_text("BuildEdgesFromFile = 2\n"));
          ExpVarGraphACO g(d.univ, d.data, o, "G", true);
          std::istringstream in(c.text);
          g.build_edges_from_table(in, "t.tab");
        },
        c.message);
  }
  // Line ends of either kind and blank lines read alike.
  SmallData d(3, 3);
  options o = options_from_text(graph_opts_text());
  auto g = build(d, o);
  // Tabs or spaces, CRLF line ends and a blank CRLF line read alike. Two rows give two edges on a
  // graph whose empty data gave none.
  std::istringstream in("0\t0\t6\t0.5\r\n\r\n1 3 9 1\n");
  stderr_of([&] { g->build_edges_from_table(in, "t.tab"); });
  EXPECT_EQ(g->next_edge_id, 2);
}

// Every option fault dies while the constructor reads or checks the options. Cardinalities must be
// at least 1. Cardinality K needs K - 1 factors, so VarCardinality 4 needs 3 where the default
// holds 1. StateOfGroupPair must hold whole triples whose two groups lie in 0..1 at cardinality 2.
TEST(ExpVarGraphACODeathTest, GraphOptionsAreChecked) {
  const struct {
    const char* extra;
    const char* message;
  } cases[] = {
      {"ExpCardinality = 0\n", "ExpCardinality 0 is below 1"},
      {"VarCardinality = -2\n", "VarCardinality -2 is below 1"},
      {"VarCardinality = 4\n", "Factors holds 1 entries, the cardinalities need 3"},
      {"StateOfGroupPair = { i 4\n0 0 1 1\n}\n", "StateOfGroupPair holds 4 values"},
      {"StateOfGroupPair = { i 3\n0 2 1\n}\n", "StateOfGroupPair triple 0 \\(0, 2, 1\\)"},
      {"StateOfGroupPair = { i 3\n-1 0 1\n}\n", "StateOfGroupPair triple 0 \\(-1, 0, 1\\)"},
      {"VarCardinality = 0\n", "VarCardinality 0 is below 1"},
      {"StateOfGroupPair = { i 3\n2 0 1\n}\n", "StateOfGroupPair triple 0 \\(2, 0, 1\\)"},
  };
  for (const auto& c : cases) {
    SmallData d(2, 2);
    options o = options_from_text(graph_opts_text(c.extra));
    EXPECT_DEATH(ExpVarGraphACO(d.univ, d.data, o, "G", true), c.message);
  }
  SmallData d(2, 2);
  options o = options_from_text(graph_opts_text());
  ExpVarGraphACO g(d.univ, d.data, o, "Default", false);
  // A Default scope read at init has no section of that name, so ExpCardinality is reported
  // missing.
  EXPECT_DEATH(g.init(o, "Default", true, true), "option does not exists: Default::ExpCardinality");
  // These options hold no thresholds. The constructor skips them under Default, and init under H
  // dies on the missing EdgePThresh.
  options no_thresh = options_from_text(
      "[H]\nExpCardinality = 2\nVarCardinality = 2\nFactors = { f 1\n2\n}\n"
      "StateOfGroupPair = { i 0\n}\nBuildEdgesFromFile = 0\n");
  ExpVarGraphACO h(d.univ, d.data, no_thresh, "Default", false);
  EXPECT_DEATH(h.init(no_thresh, "H", true, true), "option does not exists: H::EdgePThresh");
}

}  // namespace
