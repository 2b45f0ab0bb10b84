// Logic nodes and the logic set: evaluation of every kind (caps, truncation, saturation, equality
// short-circuit, table digits and wrap-around), the input rule, printing, both logic streams and
// the checks that make bad logic files fatal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pgm/bnet.h"
#include "pgm/logicnode.h"
#include "pgm/logicset.h"
#include "pgm/pgm_testing.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// A leaf with a fixed value that counts its evaluations.
struct ConstNode : LocalLogicHNode {
  explicit ConstNode(int v) : value(v) {}
  // The count lets a test check that a node stopped evaluating its inputs early.
  int eval(const BNState<int>&) override {
    ++evals;
    return value;
  }
  // Leaves take no attributes, so every call is ignored.
  void set_attr(LocalLogicSet&, const std::string&, const std::string&, const std::string&,
                const std::string&) override {}
  void print(std::string indent, std::ostream& out) override { out << indent << "C\n"; }
  int value;
  int evals = 0;
};

// A network of five variables (external ids 10 .. 14, cardinality 3), its state and leaves.
struct LogicFixture : testing::Test {
  LogicFixture() {
    // Building the network and state may write to cerr; the capture keeps that out of the test
    // output.
    CerrCapture quiet;
    net = std::make_unique<BNet<int>>();
    // External ids 10 .. 14 become rvids 0 .. 4 in the order added, so id 12 is rvid 2 and its
    // input node is m_var_inp_nodes[2] in later tests.
    for (int i = 0; i < 5; ++i) net->add_rand_var(10 + i, 3);
    state = std::make_unique<BNState<int>>(*net);
  }
  // Nodes hold raw input pointers, so the fixture owns every leaf and keeps it alive until the
  // test ends.
  LocalLogicHNode* leaf(int v) {
    leaves.push_back(std::make_unique<ConstNode>(v));
    return leaves.back().get();
  }
  template <class Node>
  int eval_over(Node& node, std::vector<int> values) {
    // A node is reused across cases, so its inputs are cleared before each evaluation.
    node.m_inputs.clear();
    // Each value gets a fresh leaf, so leaves.back() is the last input of the latest call.
    for (int v : values) node.m_inputs.push_back(leaf(v));
    return node.eval(*state);
  }
  std::unique_ptr<BNet<int>> net;
  std::unique_ptr<BNState<int>> state;
  std::vector<std::unique_ptr<ConstNode>> leaves;
};

TEST_F(LogicFixture, SumTruncatesAndCaps) {
  struct Case {
    int cap;
    float factor;
    std::vector<int> inputs;
    int value;
  } cases[] = {
      {2, 1.0f, {2, 3}, 2},         {100, 0.5f, {2, 3}, 2},      {100, 0.5f, {-1, -2}, -1},
      {100, 1.0f, {}, 0},           {-1, 1.0f, {}, -1},          {100, 1.0f, {4, -1}, 3},
      {2, 1.0f, {2}, 2},            {INT_MAX, 1e10f, {1}, INT_MAX},
      {INT_MAX, -1e10f, {1}, INT_MIN},
      {INT_MAX, 1.0f, {INT_MAX, INT_MAX}, INT_MAX},  // 64-bit sum, saturated
  };
  // Worked cases: 2 + 3 = 5 times 0.5 is 2.5, truncated to 2; -3 times 0.5 is -1.5, truncated
  // toward zero to -1; an empty sum of 0 is capped at -1; 4 + -1 = 3, since negative inputs do
  // count; 1e10 saturates to INT_MAX, and -1e10 to INT_MIN.
  for (const Case& c : cases) {
    LocalLogicHNodeSum sum(c.cap);
    sum.m_factor = c.factor;
    EXPECT_EQ(eval_over(sum, c.inputs), c.value) << c.cap << " " << c.factor;
  }
  // m_max caps as well: the sum 2 is held to 1.5, which truncates to 1.
  LocalLogicHNodeSum sum(10);
  sum.m_max = 1.5f;
  EXPECT_EQ(eval_over(sum, {1, 1}), 1);
}

TEST_F(LogicFixture, MaxAndMinAddOffsetsAndCap) {
  LocalLogicHNodeMax max;
  // With no inputs the maximum starts at 0.
  EXPECT_EQ(eval_over(max, {}), 0);
  EXPECT_EQ(eval_over(max, {1, 3, 2}), 3);
  max.m_add = 2.7f;
  // 0 + 2.7 truncates to 2.
  EXPECT_EQ(eval_over(max, {}), 2);
  // Both inputs are below the starting 0, so the result is still 0 + 2.7, truncated to 2.
  EXPECT_EQ(eval_over(max, {-5, -1}), 2);  // negative values never count
  max.m_add = -1.5f;
  EXPECT_EQ(eval_over(max, {}), -1);
  max.m_add = 0.0f;
  max.m_max = 1.5f;
  // The cap 1.5 holds 2 down to 1, while a cap of 2.0 leaves it at 2.
  EXPECT_EQ(eval_over(max, {2}), 1);
  max.m_max = 2.0f;
  EXPECT_EQ(eval_over(max, {2}), 2);

  LocalLogicHNodeMin min;
  // With no inputs the minimum stays at INT_MAX.
  EXPECT_EQ(eval_over(min, {}), INT_MAX);
  EXPECT_EQ(eval_over(min, {4, 1, 2}), 1);
  min.m_add = 10.0f;
  EXPECT_EQ(eval_over(min, {}), INT_MAX);  // saturated
  min.m_add = 0.5f;
  min.m_max = 1.5f;
  // The minimum 2 plus 0.5 is 2.5; the cap 1.5 holds it to 1.5, which truncates to 1.
  EXPECT_EQ(eval_over(min, {2, 3}), 1);
}

TEST_F(LogicFixture, EqualityStopsAtTheFirstDifference) {
  LocalLogicHNodeEqual eq;
  EXPECT_EQ(eval_over(eq, {2, 2, 3}), 0);
  EXPECT_EQ(eval_over(eq, {1, 1, 1}), 1);
  // A single input has nothing to differ from, so it is equal.
  EXPECT_EQ(eval_over(eq, {5}), 1);
  // The second input already differs, so the third leaf, the last one made, is never evaluated.
  eval_over(eq, {1, 2, 1});
  EXPECT_EQ(leaves.back()->evals, 0);
}

TEST_F(LogicFixture, VariableInputReadsTheStateAndTraces) {
  // The node reads rvid 3 of the state and traces the rvid to cerr.
  LocalLogicHNodeVarInp inp(3);
  state->set_rv_state(3, 2);
  CerrCapture trace;
  EXPECT_EQ(inp.eval(*state), 2);
  EXPECT_EQ(trace.text(), "Inp var is 3\n");
}

TEST_F(LogicFixture, TableCellsDigitsAndWrapAround) {
  CerrCapture trace;
  LocalLogicSet set(*net);
  LocalLogicHNodeDiscTable table(2, 3);
  // Input k is weighted by 3^k, so the cell index is in0 + 3 * in1 over 3 * 3 = 9 cells.
  EXPECT_THAT(table.m_inputs_factor, ElementsAre(1, 3));
  EXPECT_EQ(table.m_table.size(), 9u);
  table.set_attr(set, "table", "0 1 2 1 2 0 2 0 1", "", "");
  EXPECT_THAT(table.m_table, ElementsAre(0, 1, 2, 1, 2, 0, 2, 0, 1));
  // 2 + 3 * 1 = 5, and m_table[5] is 0.
  EXPECT_EQ(eval_over(table, {2, 1}), 0);  // cell 5
  EXPECT_EQ(eval_over(table, {1, 2}), 0);  // cell 7
  // A missing input counts as 0: 2 + 3 * 0 is cell 2.
  EXPECT_EQ(eval_over(table, {2}), 2);     // fewer inputs than declared: cell 2
  // A shorter value list repeats from its start until all 9 cells are filled.
  table.set_attr(set, "table", "7 8", "", "");
  EXPECT_THAT(table.m_table, ElementsAre(7, 8, 7, 8, 7, 8, 7, 8, 7));
  trace.clear();
  table.set_attr(set, "table", "4 5", "", "");
  EXPECT_THAT(trace.text(), HasSubstr("will set attr, table node table\nwill parse table val 4 5\n"
                                      "val at 0 offs 1 is 4\nval at 1 offs -1 is 5\n"
                                      "val at 2 offs 1 is 4\n"));
  std::vector<int> cell{1, 2};
  // 1 + 3 * 2 = 7, so set_val writes cell 7.
  table.set_val(cell, 42);
  EXPECT_EQ(table.m_table[7], 42);
}

class LogicDeathTest : public LogicFixture {};

TEST_F(LogicDeathTest, TableInputOutsideItsCardinalityIsFatal) {
  LocalLogicHNodeDiscTable table(2, 3);
  // Values must lie in 0 .. cardinality - 1; the message names the source and the input's
  // position.
  EXPECT_DEATH(eval_over(table, {1, 3}),
               "logicnode\\([0-9]+\\): Logic table input 1 has the value 3 outside 0 .. 2");
  EXPECT_DEATH(eval_over(table, {-1}), "Logic table input 0 has the value -1 outside 0 .. 2");
  // More inputs than the two declared is fatal, whatever their values.
  EXPECT_DEATH(eval_over(table, {0, 0, 0}), "Logic table input 2 has the value 0 .*declared");
  LocalLogicHNodeDiscTable empty(2, 0);
  // Cardinality 0 gives 0^2 = 0 cells, so there is no cell to read.
  EXPECT_DEATH(eval_over(empty, {}), "Logic table of 2 inputs of cardinality 0 has no cell");
  std::vector<int> past{0, 3};  // cell 9 of 9
  // 0 + 3 * 3 = 9, one past the last cell, 8.
  EXPECT_DEATH(table.set_val(past, 1), "Logic table cell of 2 values lies outside the table of 9 cells");
}

TEST_F(LogicFixture, InputRuleSetsPositionsFromTheNameAndTheFlag) {
  CerrCapture trace;
  LocalLogicSet set(*net);
  // Logic id 0 must name a node for the flag-0 input below.
  set.m_nodes.push_back(new LocalLogicHNodeMax());
  LocalLogicHNodeSum sum(5);
  // Flag 1 means the id is an external variable id: 12 picks m_var_inp_nodes[2]. Position 7 grows
  // the inputs to 8, leaving positions 0 .. 6 null.
  sum.set_attr(set, "input7", "1", "12", "");
  ASSERT_EQ(sum.m_inputs.size(), 8u);
  EXPECT_EQ(sum.m_inputs[7], set.m_var_inp_nodes[2]);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(sum.m_inputs[k], nullptr);
  // Flag 0 means the id is a logic id in m_nodes.
  sum.set_attr(set, "input", "0", "0", "");
  EXPECT_EQ(sum.m_inputs[0], set.m_nodes[0]);
  // As the trace shows, the name input12 sets position 1, and inputx below sets position 0.
  sum.set_attr(set, "input12", "1", "14", "");
  EXPECT_EQ(sum.m_inputs[1], set.m_var_inp_nodes[4]);
  sum.set_attr(set, "inputx", "1", "13", "");
  EXPECT_EQ(sum.m_inputs[0], set.m_var_inp_nodes[3]);  // a later attribute replaces the input
  // Setting lower positions never shrinks the inputs.
  EXPECT_EQ(sum.m_inputs.size(), 8u);
  EXPECT_THAT(trace.text(), HasSubstr("will set attr of sum : input7 i 7 lid 12 is dir 1\n"));
  EXPECT_THAT(trace.text(), HasSubstr("will set attr of sum : input12 i 1 lid 14 is dir 1\n"));

  // Each kind traces its own text; the table first traces its own attribute line, then the shared
  // input line.
  const std::pair<LocalLogicHNode*, std::string> kinds[] = {
      {new LocalLogicHNodeMax(), "will set attr of max: input0 i 0 lid 10 is dir 1\n"},
      {new LocalLogicHNodeMin(), "will set attr of min: input0 i 0 lid 10 is dir 1\n"},
      {new LocalLogicHNodeDiscTable(1, 3),
       "will set attr, table node input0\nwill set attr of table : input0 i 0 lid 10 is dir 1\n"},
      {new LocalLogicHNodeEqual(), "will set attr of equal : input0 i 0 lid 10 is dir 1\n"},
  };
  for (const auto& [node, text] : kinds) {
    trace.clear();
    node->set_attr(set, "input0", "1", "10", "");
    EXPECT_EQ(trace.text(), text);
    EXPECT_EQ(node->m_inputs[0], set.m_var_inp_nodes[0]);
    // The pairs own their nodes, so each is deleted once checked.
    delete node;
  }
}

TEST_F(LogicFixture, ParametersAndUnrecognizedNames) {
  CerrCapture trace;
  LocalLogicSet set(*net);
  LocalLogicHNodeSum sum(2);
  // Sum takes factor and max, and Max takes add and max; values are read as floats.
  sum.set_attr(set, "factor", "0.25", "", "");
  sum.set_attr(set, "max", "0", "", "");
  EXPECT_EQ(sum.m_factor, 0.25f);
  EXPECT_EQ(sum.m_max, 0.0f);
  LocalLogicHNodeMax max;
  max.set_attr(set, "add", "-1.5", "", "");
  max.set_attr(set, "max", "7", "", "");
  EXPECT_EQ(max.m_add, -1.5f);
  EXPECT_EQ(max.m_max, 7.0f);
  trace.clear();
  // An unrecognized name is traced and leaves the node unchanged, with no input added.
  sum.set_attr(set, "scale", "3", "", "");
  EXPECT_EQ(sum.m_factor, 0.25f);
  EXPECT_TRUE(sum.m_inputs.empty());
  LocalLogicHNodeMin min;
  LocalLogicHNodeEqual eq;
  LocalLogicHNodeDiscTable table(1, 2);
  min.set_attr(set, "factor", "3", "", "");
  max.set_attr(set, "factor", "3", "", "");
  eq.set_attr(set, "max", "3", "", "");
  // A variable input node rejects every attribute, input names included.
  set.m_var_inp_nodes[0]->set_attr(set, "input0", "1", "10", "");
  table.set_attr(set, "add", "1", "", "");
  EXPECT_EQ(trace.text(),
            "Unrecognized attribute for Sum node, name = scale\n"
            "Unrecognized attribute for Min node, name = factor\n"
            "Unrecognized attribute for Max node, name = factor\n"
            "Unrecognized attribute for Equal node, name = max\n"
            "Unrecognized attribute for VarInp node, name = input0\n"
            "will set attr, table node add\n"
            "Unrecognized attribute for Table node, name = add\n");
}

TEST_F(LogicFixture, PrintWritesTheSubtreeWithTabs) {
  CerrCapture trace;
  LocalLogicSet set(*net);
  LocalLogicHNodeSum sum(5);
  sum.set_attr(set, "input0", "1", "14", "");
  std::ostringstream out;
  sum.print("", out);
  // Each child line gets one more tab; vid 14 is printed by its rvid, 4.
  EXPECT_EQ(out.str(), "SUM\n\tVar 4\n");
}

TEST_F(LogicFixture, PrintOfANestedTree) {
  CerrCapture trace;
  LocalLogicSet set(*net);
  set.m_nodes = {new LocalLogicHNodeMax(), new LocalLogicHNodeDiscTable(1, 2),
                 new LocalLogicHNodeEqual()};
  set.m_nodes[1]->set_attr(set, "table", "1 0", "", "");
  set.m_nodes[1]->set_attr(set, "input0", "1", "11", "");
  set.m_nodes[2]->set_attr(set, "input0", "0", "1", "");
  set.m_nodes[2]->set_attr(set, "input1", "1", "12", "");
  set.m_nodes[0]->set_attr(set, "input0", "0", "2", "");
  std::ostringstream out;
  // The prefix starts every line and each level adds a tab after it. The table prints its cell
  // values, and vid 11 and 12 print as rvids 1 and 2.
  set.m_nodes[0]->print("> ", out);
  EXPECT_EQ(out.str(), "> MAX\n> \tEqual\n> \t\tTABLE 1 0 \n> \t\t\tVar 1\n> \t\tVar 2\n");
}

TEST_F(LogicFixture, NodeStreamMakesNodesByLogicId) {
  CerrCapture trace;
  LocalLogicSet set(*net);
  // One variable input node per variable in the network.
  EXPECT_EQ(set.m_var_inp_nodes.size(), 5u);
  // Records are id, type, two numbers and a name; CRLF endings and blank lines are accepted.
  std::istringstream nodes("0 table 2 3 t\r\n5 sum 0 3 s\r\n3 bogus 0 0 x\n2 min 0 0 m\n4 max 0 0 m\n"
                           "\n5 sum 0 7 again\n");
  std::istringstream attrs("");
  set.read(nodes, "logic_nodes.tab", attrs, "logic_attrs.tab");
  // The node table spans ids 0 .. 5, the highest id read; ids with no record or an unknown type
  // stay null.
  ASSERT_EQ(set.m_nodes.size(), 6u);
  auto* table = dynamic_cast<LocalLogicHNodeDiscTable*>(set.m_nodes[0]);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->m_table.size(), 9u);
  EXPECT_EQ(table->num_inputs(), 2);
  EXPECT_EQ(set.m_nodes[1], nullptr);
  EXPECT_NE(dynamic_cast<LocalLogicHNodeMin*>(set.m_nodes[2]), nullptr);
  EXPECT_EQ(set.m_nodes[3], nullptr);
  EXPECT_NE(dynamic_cast<LocalLogicHNodeMax*>(set.m_nodes[4]), nullptr);
  auto* sum = dynamic_cast<LocalLogicHNodeSum*>(set.m_nodes[5]);
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->m_max, 6.0f);  // the later record took the id
  EXPECT_EQ(trace.text(),
            "will init log set of inp vars\nwill read log set \n"
            "Unkown logic node type bogus (logic_nodes.tab line 3)\n"
            "logic_nodes.tab: skipped 1 logic node records of unknown type\ndone read logattr\n");

  // The most inputs a table may declare, of cardinality 1: one cell.
  LocalLogicSet wide(*net);
  // Cardinality 1 gives 1^64 = 1 cell, so the input bound, not the cell bound, is reached first.
  std::istringstream wide_nodes("0 table 64 1 wide\n"), no_attrs("");
  wide.read(wide_nodes, "logic_nodes.tab", no_attrs, "logic_attrs.tab");
  auto* wide_table = dynamic_cast<LocalLogicHNodeDiscTable*>(wide.m_nodes[0]);
  ASSERT_NE(wide_table, nullptr);
  EXPECT_EQ(wide_table->num_inputs(), 64);
  EXPECT_EQ(wide_table->m_table.size(), 1u);
}

TEST_F(LogicFixture, AttributeStreamConnectsTheTrees) {
  CerrCapture trace;
  LocalLogicSet set(*net);
  std::istringstream nodes("3 sum 0 3 s\n4 max 0 0 m\n6 table 2 3 t\n");
  // Five fields per line, tab separated; a space after the id, leading spaces, CRLF and a last
  // line without newline are all accepted.
  std::istringstream attrs(
      "3\tinput0\t1\t12\t0\r\n"
      "3 input1\t0\t4\t\n"
      "  4\tinput0\t1\t12\tx\n"
      "4\tadd\t1\t\t\n"
      "6\ttable\t0 1 2 1 2 0 2 0 1\t\t\n"
      "6\tinput0\t1\t10\t\n"
      "6\tinput1\t1\t11\t");
  set.read(nodes, "logic_nodes.tab", attrs, "logic_attrs.tab");
  LocalLogicHNode* root = set.m_nodes[3];
  ASSERT_EQ(root->m_inputs.size(), 2u);
  EXPECT_EQ(root->m_inputs[0], set.m_var_inp_nodes[2]);
  EXPECT_EQ(root->m_inputs[1], set.m_nodes[4]);
  // Node 3 and node 4 both point at the same input node for vid 12.
  EXPECT_EQ(set.m_nodes[4]->m_inputs[0], set.m_var_inp_nodes[2]);  // one shared leaf
  EXPECT_THAT(trace.text(), HasSubstr("will set attr lid 3 name input0 val1 1 val3 0\n"));
  EXPECT_THAT(trace.text(), HasSubstr("will set attr lid 6 name input1 val1 1 val3 \n"));
  EXPECT_THAT(trace.text(), testing::EndsWith("done read logattr\n"));
  state->set_rv_state(2, 2);
  // Node 4 gives 2 + 1 = 3, the sum adds 2 + 3 = 5, and its cap brings it to 2.
  EXPECT_EQ(root->eval(*state), 2);  // min(2 + (2 + 1), 2)
  state->set_rv_state(0, 2);
  state->set_rv_state(1, 1);
  // Vid 10 = 2 and vid 11 = 1 give cell 2 + 3 * 1 = 5, which holds 0.
  EXPECT_EQ(set.m_nodes[6]->eval(*state), 0);
}

TEST_F(LogicFixture, VariableInputNodesGrowWithTheNetwork) {
  CerrCapture trace;
  LocalLogicSet set(*net);
  // The variable is added after the set was built, so rvid 5 has no input node yet.
  net->add_rand_var(20, 2);
  LocalLogicHNodeVarInp* node = set.get_variable_inp_node(20);
  ASSERT_EQ(set.m_var_inp_nodes.size(), 6u);
  EXPECT_EQ(node, set.m_var_inp_nodes[5]);
  EXPECT_EQ(node->m_rvid, 5);
  // A second request returns the node already made, not a duplicate.
  EXPECT_EQ(set.get_variable_inp_node(20), node);
}

TEST_F(LogicDeathTest, BadAttributeLinesAreFatal) {
  const std::pair<std::string, std::string> cases[] = {
      {"0\tinput0\t1\t10\n",
       "LocalLogicSet\\([0-9]+\\): Bad number of field in logic attr, should be 5, attr_name = "
       "input0 f1 1 f\\[2\\] 10 f\\[3\\]  lid = 0 \\(attrs.tab line 1\\)"},
      {"0\tinput0\t1\t10\t0\tx\n", "Bad number of field in logic attr, should be 5, attr_name = "
                                   "input0 f1 1 f\\[2\\] 10 f\\[3\\] 0 lid = 0 \\(attrs.tab line 1\\)"},
      {"\n0\n", "Bad number of field in logic attr.* lid = 0 \\(attrs.tab line 2\\)"},
      {"2\tmax\t1\t\t\n", "attrs.tab line 1: Logic attribute line names logic id 2 which has no node"},
      {"9\tmax\t1\t\t\n", "attrs.tab line 1: Logic attribute line names logic id 9 which has no node"},
      {"-1\tmax\t1\t\t\n", "attrs.tab line 1: Logic attribute line names logic id -1 which has no node"},
      {"0\tinput0\t0\t2\t\n", "LocalLogicSet\\([0-9]+\\): Input logic id 2 names no node, in the "
                              "attributes of logic id 0 \\(attrs.tab line 1\\)"},
      {"0\tinput0\t1\t99\t\n",
       "No rvid for vid 99 when attempting to get inp node \\(attrs.tab line 1\\)"},
      {"0\tinput1\t1\t10\t\n", "Logic node 0 has no input at position 0 below its highest input "
                               "position 1"},
      {"3\tinput0\t1\t10\t\n3\tinput1\t1\t11\t\n", "Table logic node 3 has 2 inputs but declares 1"},
      {"0\tinput0\t0\t1\t\n1\tinput0\t0\t3\t\n3\tinput0\t0\t0\t\n",
       "Cycle among logic nodes through logic id 0"},
      {"1\tinput0\t0\t1\t\n", "Cycle among logic nodes through logic id 1"},
      {"1\tmax\t1\t\t\n2147483648\tmax\t1\t\t\n", "attrs.tab line 2: Logic attribute stream: a logic id that is not an int"},
      // A text line or a malformed id is an error, not the end of the attributes.
      {"1\tmax\t1\t\t\nlid\tname\tv1\tv2\tv3\n", "attrs.tab line 2: Logic attribute stream: a logic id that is not an int: \"lid\""},
      {"1x\tmax\t1\t\t\n", "attrs.tab line 1: Logic attribute stream: a logic id that is not an int: \"1x\""},
      // Attribute values are whole numbers of their kind.
      {"1\tmax\tabc\t\t\n", "attrs.tab line 1: \"abc\" is not a cap"},
      {"1\tadd\t1.5x\t\t\n", "attrs.tab line 1: \"1.5x\" is not an offset"},
      {"0\tfactor\tnan\t\t\n", "attrs.tab line 1: \"nan\" is not a factor"},
      {"0\tmax\tinf\t\t\n", "attrs.tab line 1: \"inf\" is not a cap"},
      {"0\tinput0\tx\t10\t\n", "attrs.tab line 1: \"x\" is not an input flag"},
      {"0\tinput0\t1\t10.0\t\n", "attrs.tab line 1: \"10.0\" is not an input id"},
      {"3\ttable\t1  0\t\t\n", "attrs.tab line 1: \"\" is not a table value"},
      {"3\ttable\t1 0x\t\t\n", "attrs.tab line 1: \"0x\" is not a table value"},
      // Logic id 4, the size of the node table (ids 0, 1 and 3).
      {"4\tmax\t1\t\t\n", "attrs.tab line 1: Logic attribute line names logic id 4 which has no node"},
      {"0\tinput0\t0\t4\t\n", "Input logic id 4 names no node, in the attributes of logic id 0"},
  };
  for (const auto& [text, message] : cases) {
    LocalLogicSet* set;
    {
      CerrCapture quiet;
      set = new LocalLogicSet(*net);
    }
    // Ids 0, 1 and 3 have nodes, id 2 has none, and 4 is the node table size; table 3 declares one
    // input.
    std::istringstream nodes("0 sum 0 3 s\n1 max 0 0 m\n3 table 1 2 t\n");
    std::istringstream attrs(text);
    // Each message ends with the stream name and line, and lines are counted from 1, blank ones
    // included.
    EXPECT_DEATH(set->read(nodes, "nodes.tab", attrs, "attrs.tab"), message) << text;
    delete set;
  }
}

TEST_F(LogicDeathTest, BadNodeRecordsAreFatal) {
  // 3^19 = 1162261467 cells exceeds the 100000000 bound.
  const std::pair<std::string, std::string> cases[] = {
      {"0 sum x 3 s\n", "nodes.tab line 1: Logic node record of logic id 0 has an a or b field that is not a number: \"x\""},
      {"0 sum 0 3 s\n7 table 2\n", "nodes.tab line 2: Logic node record of logic id 7 has an a or b field"},
      {"4", "nodes.tab line 1: Logic node record of logic id 4 has an a or b field"},
      {"4 sum 0 3", "nodes.tab line 1: Logic node record of logic id 4 is cut short before its name"},
      {"-2 sum 0 3 s\n", "nodes.tab line 1: Negative logic id -2 in the logic node stream"},
      {"2147483647 sum 0 3 s\n", "nodes.tab line 1: Logic id 2147483647 is above the bound 100000000 in the logic node stream"},
      {"100000001 sum 0 3 s\n", "nodes.tab line 1: Logic id 100000001 is above the bound"},
      {"1 table -1 3 t\n", "nodes.tab line 1: Table logic node of logic id 1 cannot have -1 inputs of "
                           "cardinality 3"},
      {"1 table 40 10 t\n", "nodes.tab line 1: Table logic node of logic id 1 cannot have 40 inputs"},
      // 3^19 cells would take 4.6 GB.
      {"3 table 19 3 t\n", "nodes.tab line 1: Table logic node of logic id 3 cannot have 19 inputs of "
                           "cardinality 3 \\(at most 100000000 cells\\)"},
      // Inputs of cardinality 1 or 0 leave one cell or none, but the count alone would size an
      // 8 GB table.
      {"3 table 2147483647 1 t\n", "nodes.tab line 1: Table logic node of logic id 3 cannot have "
                                   "2147483647 inputs of cardinality 1 \\(at most 64 inputs\\)"},
      {"3 table 65 0 t\n", "nodes.tab line 1: Table logic node of logic id 3 cannot have 65 inputs of "
                           "cardinality 0 \\(at most 64 inputs\\)"},
      {"0 sum 0 3x s\n", "nodes.tab line 1: Logic node record of logic id 0 has an a or b field that is not a number: \"3x\""},
      {"0 sum 0 3 s\n2x max 0 0 m\n", "nodes.tab line 2: Logic node stream: logic id \"2x\" is not a whole int"},
      // A text line is an error, not the end of the nodes.
      {"0 sum 0 3 s\nlid type a b name\n", "nodes.tab line 2: Logic node stream: logic id \"lid\" is not a whole int"},
  };
  for (const auto& [text, message] : cases) {
    LocalLogicSet* set;
    {
      CerrCapture quiet;
      set = new LocalLogicSet(*net);
    }
    std::istringstream nodes(text);
    std::istringstream attrs("");
    EXPECT_DEATH(set->read(nodes, "nodes.tab", attrs, "attrs.tab"), message) << text;
    delete set;
  }
}

// Outside a read of the attribute stream (no line to name) the values are still whole numbers.
TEST_F(LogicDeathTest, AttributeValuesAreWholeNumbersOutsideAReadToo) {
  LocalLogicSet* set;
  {
    CerrCapture quiet;
    set = new LocalLogicSet(*net);
  }
  LocalLogicHNodeSum sum(2);
  LocalLogicHNodeDiscTable table(1, 2);
  // Outside a read the message has no line prefix, and the value is quoted as given, leading space
  // included.
  EXPECT_DEATH(sum.set_attr(*set, "factor", " 0.25xyz", "", ""), "\" 0.25xyz\" is not a factor");
  EXPECT_DEATH(sum.set_attr(*set, "max", "abc", "", ""), "\"abc\" is not a cap");
  EXPECT_DEATH(sum.set_attr(*set, "input0", "1", "1e1", ""), "\"1e1\" is not an input id");
  EXPECT_DEATH(table.set_attr(*set, "table", "1  2 ", "", ""), "\"\" is not a table value");
  delete set;
}

TEST_F(LogicDeathTest, EqualityNodeWithoutInputIsFatal) {
  LocalLogicSet* set;
  {
    CerrCapture quiet;
    set = new LocalLogicSet(*net);
  }
  // The node is placed directly; read with empty streams still checks the nodes already held.
  set->m_nodes.push_back(new LocalLogicHNodeEqual());
  std::istringstream nodes(""), attrs("");
  EXPECT_DEATH(set->read(nodes, "nodes.tab", attrs, "attrs.tab"), "Equal logic node 0 has no input");
  delete set;
}

}  // namespace
