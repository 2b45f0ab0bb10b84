// Network builders from logic: edges, priors and the distribution form chosen in the direct and
// the consistency network, the added consistency and copy variables, and the fatal attributes.
#include "pgm/bnbuild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pgm/ldsoftlogic.h"
#include "pgm/ldtable.h"
#include "pgm/pgm_testing.h"

namespace {

using testing::ElementsAre;
using testing::FloatEq;
using testing::HasSubstr;
using testing::Pointwise;

// Parents come back as a list, and a vector lets the gtest matchers compare them.
std::vector<int> as_vec(const std::list<int>& l) { return {l.begin(), l.end()}; }

// Everything a build needs, in the order a caller prepares it.
struct Build {
  // Prepares the network, its dispatching state, the logic set and an empty distribution set in
  // that order, with setup output captured; the node text is kept so that each build reads a fresh
  // stream.
  Build(const std::string& node_text, const std::string& logic_nodes, const std::string& logic_attrs) : nodes(node_text) {
    CerrCapture quiet;
    net = std::make_unique<BNet<int>>();
    std::istringstream in(nodes);
    net->add_all_nodes(in, "nodes.tab");
    state = std::make_unique<BNStateDispatch<int>>(*net);
    logic = std::make_unique<LocalLogicSet>(*net);
    std::istringstream ln(logic_nodes), la(logic_attrs);
    logic->read(ln, "logic_nodes.tab", la, "logic_attrs.tab");
    ldists = std::make_unique<LocalDistSet<int>>();
  }
  // The distributions are released before the logic set, which must outlive them; state and net
  // then go in reverse declaration order.
  ~Build() {
    ldists.reset();
    logic.reset();
  }
  // Each call opens a new stream over nodes, so a test may replace nodes before building, as the
  // node stream death test does.
  void direct(const std::string& attrs, float prior = 0.1f) {
    std::istringstream n(nodes), a(attrs);
    build_bnet_from_logic_with_disp_ldtabs(*net, *state, n, "nodes.tab", a, "attrs.tab", prior, *logic, *ldists);
  }
  void consistency(const std::string& attrs, float prior, float copy_prob) {
    std::istringstream n(nodes), a(attrs);
    build_fbn_from_logic_with_disp_ldtabs(*net, *state, n, "nodes.tab", a, "attrs.tab", prior, copy_prob, *logic, *ldists);
  }
  std::string nodes;
  std::unique_ptr<BNet<int>> net;
  std::unique_ptr<BNStateDispatch<int>> state;
  std::unique_ptr<LocalLogicSet> logic;
  std::unique_ptr<LocalDistSet<int>> ldists;
};

// Node records for the variable ids first .. first + n - 1, all of cardinality card.
std::string node_records(int first, int n, int card) {
  std::string s;
  // Each record is "index id card"; node_records(1, 3, 2) gives "0 1 2", "1 2 2" and "2 3 2".
  for (int i = 0; i < n; ++i) s += std::to_string(i) + " " + std::to_string(first + i) + " " + std::to_string(card) + "\n";
  return s;
}

// Logic: node 0 a max of no inputs (value 0); node 1 a sum (cap 1) of the variable ids given.
std::string sum_inputs(const std::vector<int>& vids) {
  std::string s;
  for (size_t k = 0; k < vids.size(); ++k)
    s += "1\tinput" + std::to_string(k) + "\t1\t" + std::to_string(vids[k]) + "\t\n";
  return s;
}
const char kTwoNodes[] = "0 max 0 0 zero\n1 sum 0 2 s\n";

TEST(BuildDirectTest, EdgesPriorsAndSoftDistributions) {
  // Variable ids 1, 2 and 3 become dense 0, 1 and 2, so the records of id 3 configure variable 2,
  // and its regulators, ids 1 and 2, are variables 0 and 1.
  Build b(node_records(1, 3, 2), kTwoNodes, sum_inputs({1, 2}));
  CerrCapture trace;
  // CRLF line ends and a blank line are accepted, the second uniform_prior of id 3 replaces the
  // first, and the unknown attribute "other" is ignored.
  b.direct(
      "3 regulator0 1 - -\n3 regulator1 2 - -\n3 in_logic 1 - -\n"
      "3 uniform_prior 0.3 - -\r\n3 uniform_prior 0.2 - -\r\n\r\n"
      "1 in_logic 0 - -\n1 regulator0 2 - -\n1 regulator2 3 - -\n2 in_logic 0 - -\n2 other 5 - -\n");
  // The direct build prints no attribute trace, so the read summary and the done message are
  // adjacent; variable 0, id 1, takes logic node 0.
  EXPECT_THAT(trace.text(), HasSubstr("read 3 nodes \ndone read attrib \nin_logic of 0 is 0\n"));
  EXPECT_EQ(&b.net->get_state(), b.state.get());
  EXPECT_THAT(as_vec(b.net->get_parents(2)), ElementsAre(0, 1));
  EXPECT_THAT(as_vec(b.net->get_parents(0)), ElementsAre(1));  // regulator2 without regulator1
  // The set holds one distribution per variable, in variable order.
  ASSERT_EQ(b.ldists->size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.ldists->get_ld(i), b.net->get_ldist(i));
    ASSERT_NE(dynamic_cast<LDSoftLogic*>(b.net->get_ldist(i)), nullptr);
  }
  // The prior is the probability of disagreeing with the logic, the later record in force.
  auto* soft = static_cast<LDSoftLogic*>(b.net->get_ldist(2));
  // Row-major 2 × 2 with prior 0.2: the diagonal holds log(1 - 0.2) and the off-diagonal cells
  // log(0.2 / (2 - 1)).
  EXPECT_THAT(soft->get_priors(), Pointwise(FloatEq(), {logf(0.8f), logf(0.2f), logf(0.2f), logf(0.8f)}));
  // Inputs 1 + 1 sum to 2, capped at 1, and variable 2's value 1 agrees: log 0.8; below, 1 + 0 = 1
  // against value 0 disagrees: log 0.2.
  b.state->m_values = {1, 1, 1};
  EXPECT_FLOAT_EQ(b.net->get_ldist(2)->logp(), logf(0.8f));
  b.state->m_values = {1, 0, 0};
  EXPECT_FLOAT_EQ(b.net->get_ldist(2)->logp(), logf(0.2f));
  // This is the off-diagonal cell log(0.1 / (2 - 1)).
  EXPECT_FLOAT_EQ(b.net->get_ldist(0)->logp(), logf(0.1f));  // default prior, value 1 against 0
}

struct FormCase {
  int card, regs;
  bool table;
};

// Variable 0 (id 100) is regulated by variables 1 .. regs, all of one cardinality.
TEST(BuildDirectTest, TheFormFollowsTheSizeEstimateAndNeverTablesOverNineParents) {
  // Direct rule: a table when c^(1 + regs) > 10000 and regs ≤ 9, so 3^9 = 19683 and 4^7 = 16384
  // give tables, 3^8 = 6561 and 2^13 = 8192 stay soft, and 2^15 = 32768 is soft because of its 14
  // parents.
  const FormCase cases[] = {{3, 8, true}, {3, 7, false}, {2, 12, false}, {2, 14, false}, {2, 9, false},
                            {4, 6, true},
                            // An estimate of exactly 10000 stays soft; nine parents may table, ten never.
                            {10, 3, false}, {3, 9, true}, {3, 10, false}};
  for (const FormCase& c : cases) {
    std::vector<int> regs;
    // Variable 0 takes the sum tree and each regulator the constant tree, so every variable has
    // the required in_logic.
    std::string attrs = "100 in_logic 1 - -\n";
    for (int k = 0; k < c.regs; ++k) {
      regs.push_back(101 + k);
      attrs += "100 regulator" + std::to_string(k) + " " + std::to_string(101 + k) + " - -\n";
      attrs += std::to_string(101 + k) + " in_logic 0 - -\n";
    }
    // With ids starting at 100, the dense index of id 100 + k is k.
    Build b(node_records(100, 1 + c.regs, c.card), kTwoNodes, sum_inputs(regs));
    CerrCapture quiet;
    b.direct(attrs, 0.1f);
    EXPECT_EQ(b.net->get_parents(0).size(), static_cast<size_t>(c.regs));
    const bool is_table = dynamic_cast<LDTableDispatch*>(b.net->get_ldist(0)) != nullptr;
    EXPECT_EQ(is_table, c.table) << c.card << " " << c.regs;
    // Variable 1 has no parents, so its estimate c^1 stays far below 10000 and it is soft in every
    // case.
    EXPECT_NE(dynamic_cast<LDSoftLogic*>(b.net->get_ldist(1)), nullptr);

    if (c.regs > 9) continue;
    // Either form gives what a table filled from the same tree gives, on random states.
    BNState<int> aux(*b.net);
    // A plain LDTable on variable 0, filled from the same sum tree and prior, is the reference;
    // ASSERT_EQ requires identical floats, not close ones.
    LDTable reference(*b.net, *b.state, 0);
    reference.cache_from_hnode(*b.logic->m_nodes[1], 0.1f, aux);
    // Seeded with the regulator count, so each case sees the same states on every run.
    std::mt19937 rng(c.regs);
    for (int trial = 0; trial < 50; ++trial) {
      for (int v = 0; v <= c.regs; ++v) b.state->set_rv_state(v, static_cast<int>(rng() % c.card));
      ASSERT_EQ(b.net->get_ldist(0)->logp(), reference.logp()) << trial;
    }
  }
}

TEST(BuildConsistencyTest, AddsConsistencyAndCopyVariables) {
  // Ten variables of ids 0 .. 9: variable 0 regulated by 1 .. 8 (a table over 9 parents), variable
  // 9 by 0 .. 8 (soft logic: a table would have 10 parents), variable 4 of cardinality 3.
  std::string nodes = node_records(0, 10, 2);
  // Makes variable 4 three-valued, so its copy table below is 3 × 3 and its own table has 3 cells.
  nodes.replace(nodes.find("4 4 2"), 5, "4 4 3");
  Build b(nodes, kTwoNodes, sum_inputs({1, 2}));
  std::string attrs;
  for (int i = 0; i < 10; ++i) attrs += std::to_string(i) + " in_logic " + (i == 0 || i == 9 ? "1" : "0") + " - -\n";
  for (int k = 0; k < 8; ++k) attrs += "0 regulator" + std::to_string(k) + " " + std::to_string(k + 1) + " - -\n";
  for (int k = 0; k < 9; ++k) attrs += "9 regulator" + std::to_string(k) + " " + std::to_string(k) + " - -\n";
  attrs += "4 uniform_prior 0.3 - -\n";
  CerrCapture trace;
  b.consistency(attrs, 0.1f, 0.9f);
  // The largest id is 9, so M = 10: consistency ids run from 10 to 19 and copy ids from 20 to 29,
  // here equal to their dense indices.
  ASSERT_EQ(b.net->get_num_rvars(), 30);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(b.net->get_vid(10 + i), 10 + i);
    EXPECT_EQ(b.net->get_vid(20 + i), 20 + i);
    EXPECT_EQ(b.net->get_rvar_card(10 + i), 2);
    EXPECT_EQ(b.net->get_rvar_card(20 + i), b.net->get_rvar_card(i));
    EXPECT_THAT(as_vec(b.net->get_parents(20 + i)), ElementsAre(i));
    // Each variable adds three distributions, in the order consistency, own table, copy.
    EXPECT_EQ(b.ldists->get_ld(3 * i), b.net->get_ldist(10 + i));
    EXPECT_EQ(b.ldists->get_ld(3 * i + 1), b.net->get_ldist(i));
    EXPECT_EQ(b.ldists->get_ld(3 * i + 2), b.net->get_ldist(20 + i));
  }
  EXPECT_EQ(b.state->m_values.size(), 30u);
  EXPECT_THAT(as_vec(b.net->get_parents(10)), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8));
  // The edge from 9 to 19 is inserted before the regulator edges, so 9 leads the parent list.
  EXPECT_THAT(as_vec(b.net->get_parents(19)), ElementsAre(9, 0, 1, 2, 3, 4, 5, 6, 7, 8));
  EXPECT_TRUE(b.net->get_parents(0).empty());
  // Variable 0: 2^9 = 512 ≤ 9999 with 9 parents gives a table; variable 19 would need 10 parents,
  // so it gets soft logic.
  EXPECT_NE(dynamic_cast<LDTableDispatch*>(b.net->get_ldist(10)), nullptr);
  EXPECT_NE(dynamic_cast<LDConsistSoftLogic*>(b.net->get_ldist(19)), nullptr);
  EXPECT_NE(dynamic_cast<LDTableDispatch*>(b.net->get_ldist(11)), nullptr);
  // The consistency build traces attributes, added edges and regulator edges, none of which the
  // direct build prints.
  EXPECT_THAT(trace.text(), HasSubstr("vid 4 rvid 4 name uniform_prior\nattrs 0.3 -\n"));
  EXPECT_THAT(trace.text(), HasSubstr("add edges from 0 to 10 20\n"));
  EXPECT_THAT(trace.text(), HasSubstr("edge 1 to 10\n"));

  // Copy table of variable 4 with q = 0.9: the diagonal holds log q and the off-diagonal cells
  // log((1 - 0.9) / (3 - 1)) = log 0.05.
  auto* copy = static_cast<LDTableDispatch*>(b.net->get_ldist(24));
  const float d = logf(0.9f), o = logf(0.05f);  // -0.1053605, -2.9957323
  EXPECT_THAT(copy->m_val_table, Pointwise(FloatEq(), {d, o, o, o, d, o, o, o, d}));
  auto* own = static_cast<LDTableDispatch*>(b.net->get_ldist(4));
  // Variable 4's own table is uniform over its three values; the builder sets no cells on it.
  EXPECT_THAT(own->m_val_table, Pointwise(FloatEq(), std::vector<float>(3, logf(1.0f / 3))));
  // Variable 4's consistency flag: its own prior, the output 4 against the constant tree 0.
  b.state->set_rv_state(14, 1);
  // Flag 1 with variable 4 agreeing with the constant tree gives log(1 - 0.3); setting 4 to 2
  // disagrees and gives log(0.3 / (3 - 1)) = log 0.15.
  EXPECT_FLOAT_EQ(b.net->get_ldist(14)->logp(), log_one_minus(0.3f));
  b.state->set_rv_state(4, 2);
  EXPECT_FLOAT_EQ(b.net->get_ldist(14)->logp(), logf(0.15f));
}

// The consistency variable's form follows its own parents (i and i's regulators): a table up to
// an estimate c^(1 + regulators) of 9999 and 9 parents, else soft logic. Variable i has no
// parents, so counting them would make a table of every consistency variable.
TEST(BuildConsistencyTest, TheConsistencyFormFollowsTheConsistencyVariablesParents) {
  // Consistency rule: 3^8 = 6561 gives a table and 3^9 = 19683 does not; card 2 with 8 regulators
  // has 9 parents and tables, while 9 regulators make 10 parents; 10^3 = 1000 tables, and 10^4 =
  // 10000 exceeds 9999.
  const FormCase cases[] = {{3, 7, true}, {3, 8, false}, {2, 8, true}, {2, 9, false}, {10, 2, true}, {10, 3, false}};
  for (const FormCase& c : cases) {
    std::vector<int> regs;
    std::string attrs = "100 in_logic 1 - -\n";
    for (int k = 0; k < c.regs; ++k) {
      regs.push_back(101 + k);
      attrs += "100 regulator" + std::to_string(k) + " " + std::to_string(101 + k) + " - -\n";
      attrs += std::to_string(101 + k) + " in_logic 0 - -\n";
    }
    Build b(node_records(100, 1 + c.regs, c.card), kTwoNodes, sum_inputs(regs));
    CerrCapture quiet;
    b.consistency(attrs, 0.1f, 0.9f);
    // Variables 0 to regs are read, so variable 0's consistency variable is dense n.
    const int n = 1 + c.regs;
    EXPECT_TRUE(b.net->get_parents(0).empty());
    EXPECT_EQ(b.net->get_parents(n).size(), static_cast<size_t>(1 + c.regs));
    const bool is_table = dynamic_cast<LDTableDispatch*>(b.net->get_ldist(n)) != nullptr;
    EXPECT_EQ(is_table, c.table) << c.card << " " << c.regs;
    EXPECT_EQ(dynamic_cast<LDConsistSoftLogic*>(b.net->get_ldist(n)) != nullptr, !c.table);
  }
}

TEST(BuildConsistencyTest, CardinalityOneCopiesWithCertainty) {
  Build b(node_records(0, 1, 1), kTwoNodes, "");
  CerrCapture quiet;
  b.consistency("0 in_logic 0 - -\n", 0.1f, 0.9f);
  // A cardinality-1 copy table is the single diagonal cell log q; the fill value divides by c - 1
  // = 0, but no cell keeps it.
  EXPECT_THAT(static_cast<LDTable*>(b.net->get_ldist(2))->m_val_table, Pointwise(FloatEq(), {logf(0.9f)}));
}

TEST(BuildDeathTest, BadAttributesAreFatal) {
  // Each pair is the attribute text and a regex for the fatal message; parse and range faults
  // carry the file and line, while a missing in_logic names only the node and the source.
  const std::pair<std::string, std::string> cases[] = {
      {"", "BNetInit\\([0-9]+\\): ERROR no back logic attrib for node 0 \\(attrs.tab\\)"},
      {"0 in_logic 0 - -\n1 regulator0 0 - -\n", "ERROR no back logic attrib for node 1"},
      {"9 in_logic 0 - -\n",
       "attrs.tab line 1: Builder attribute in_logic names the variable id 9 which is not in the network"},
      {"0 in_logic 0 - -\n1 in_logic 0 - -\n0 regulator0 7 - -\n",
       "attrs.tab line 3: Regulator 0 of node 0 names the variable id 7 which is not in the network"},
      {"0 in_logic 0 - -\n0 regulator0 x1 - -\n", "attrs.tab line 2: Regulator 0 of node 0 is not a variable id: x1"},
      {"0 in_logic 2 - -\n", "attrs.tab line 1: in_logic 2 of node 0 names no logic node"},
      {"0 in_logic 1x - -\n", "attrs.tab line 1: in_logic of node 0 is not a logic id: 1x"},
      {"0 in_logic 2147483647 - -\n", "attrs.tab line 1: in_logic 2147483647 of node 0 names no logic node"},
      {"0 in_logic 0 -\n", "attrs.tab line 1: Builder attribute record of variable id 0 is cut short"},
      {"0 in_logic 0 - -\n1x in_logic 0 - -\n", "attrs.tab line 2: Builder attribute stream: variable id \"1x\" is not a whole int"},
      {"0 in_logic 0 - -\n2147483647 in_logic 0 - -\n", "attrs.tab line 2: Builder attribute in_logic names the variable id 2147483647 which is not"},
      {"-1 in_logic 0 - -\n", "attrs.tab line 1: Builder attribute in_logic names the variable id -1 which is not"},
      // A text line is an error, not the end of the attributes.
      {"0 in_logic 0 - -\nvid name v1 v2 v3\n1 in_logic 0 - -\n", "attrs.tab line 2: Builder attribute stream: variable id \"vid\" is not a whole int"},
      // A prior is a probability: anything else would turn every posterior into NaN.
      {"0 in_logic 0 - -\n0 uniform_prior high - -\n", "attrs.tab line 2: uniform_prior of node 0 is not a number: high"},
      {"0 uniform_prior 1.5 - -\n", "attrs.tab line 1: uniform_prior of node 0 is not a probability \\(0..1\\): 1.5"},
      {"0 uniform_prior -0.5 - -\n", "attrs.tab line 1: uniform_prior of node 0 is not a probability \\(0..1\\): -0.5"},
      {"0 uniform_prior nan - -\n", "attrs.tab line 1: uniform_prior of node 0 is not a number: nan"},
      {"0 uniform_prior inf - -\n", "attrs.tab line 1: uniform_prior of node 0 is not a number: inf"},
  };
  for (const auto& [attrs, message] : cases) {
    // A fresh Build per case; EXPECT_DEATH runs the build in a child process.
    Build b(node_records(0, 2, 2), kTwoNodes, "");
    EXPECT_DEATH(b.direct(attrs), message) << attrs;
  }
  // One Build serves the consistency cases, since each death happens in a child process and leaves
  // b unbuilt.
  Build b(node_records(0, 2, 2), kTwoNodes, "");
  // Node 1 has no in_logic, which the consistency build reaches only after adding its four
  // variables.
  EXPECT_DEATH(b.consistency("0 in_logic 0 - -\n", 0.1f, 0.9f), "ERROR no back logic attrib for node 1");
  EXPECT_DEATH(b.consistency("0 in_logic 0 - -\n1 in_logic 0 - -\n1 uniform_prior 2 - -\n", 0.1f, 0.9f),
               "attrs.tab line 3: uniform_prior of node 1 is not a probability \\(0..1\\): 2");
  // The first added variable (id 2, the first id after the read ones) is no regulator.
  EXPECT_DEATH(b.consistency("0 in_logic 0 - -\n1 in_logic 0 - -\n0 regulator0 2 - -\n", 0.1f, 0.9f),
               "attrs.tab line 3: Regulator 0 of node 0 names the variable id 2 which is not in the network");
}

TEST(BuildDeathTest, BadBuilderNodeStreamsAreFatal) {
  const std::pair<std::string, std::string> cases[] = {
      {"0 0 2\n1 1 2\nend\n", "nodes.tab line 3: Node record 3: first field \"end\" is not a whole int"},
      {"0 0 2\n1 1\n", "nodes.tab line 2: Node record 2 is cut short after its first integer 1"},
      {"0 0 2\n1 2147483647 2\n", "nodes.tab line 2: Node record 2: external id 2147483647 is above the bound"},
  };
  for (const auto& [nodes, message] : cases) {
    Build b(node_records(0, 2, 2), kTwoNodes, "");
    // Only the builder's node stream is bad; the network was set up from valid records.
    b.nodes = nodes;
    EXPECT_DEATH(b.direct("0 in_logic 0 - -\n1 in_logic 0 - -\n"), message) << nodes;
  }
}

// A prior is a closed probability range: 0 and 1 themselves build.
TEST(BuildDirectTest, PriorsOfExactlyZeroAndOneAreAccepted) {
  Build b(node_records(0, 2, 2), kTwoNodes, "");
  CerrCapture quiet;
  // Prior 0 puts log 1 = 0 on the diagonal and log 0 = -inf off it; prior 1 does the reverse,
  // since c - 1 = 1.
  b.direct("0 in_logic 0 - -\n1 in_logic 0 - -\n0 uniform_prior 0 - -\n1 uniform_prior 1 - -\n");
  EXPECT_THAT(static_cast<LDSoftLogic*>(b.net->get_ldist(0))->get_priors(), ElementsAre(0.0f, -INFINITY, -INFINITY, 0.0f));
  EXPECT_THAT(static_cast<LDSoftLogic*>(b.net->get_ldist(1))->get_priors(), ElementsAre(-INFINITY, 0.0f, 0.0f, -INFINITY));
}

}  // namespace
