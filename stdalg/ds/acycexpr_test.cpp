// Tests of the expression graphs: arithmetic and boolean node rules (NaN cases included), the
// per-transaction cache (a shared node computed once, cycles), listings, the tab reader with its
// error cases, and the tab dump.
#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "stdalg/ds/acycexpr.h"
#include "stdalg/ds/booltree.h"

namespace {

// Quiet NaN used to probe how each node kind treats a missing value; it compares unequal to
// everything, itself included, so a NaN result has to be checked with std::isnan rather than
// EXPECT_EQ.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A leaf that returns a fixed value and counts how often its formula runs.
class CountingLeaf : public AriTreeNode {
 public:
  // The id is handed to the base node; the tests pass 0 here and reach the leaf through the entry
  // index that new_node returns.
  CountingLeaf(int id, float v) : AriTreeNode(id), v(v) {}
  // Ignores the variables and counts each call, so a check can tell how often a transaction ran
  // this formula: once per transaction for a shared node, and zero for an Or child after the
  // deciding one.
  float eval(const std::vector<float>&) override {
    ++runs;
    return v;
  }
  // Declares the node a leaf; for the Qualifier leaf further down, adding a child to such a node
  // is fatal.
  bool can_have_childs() override { return false; }
  // Kind token that tab dumps write for this node.
  void print_tab_type(std::ostream& out) const override { out << "Leaf\n"; }
  float v;
  // Public and set to zero only at construction, so it accumulates across transactions; the
  // shared-node check reads 1 and then 2.
  int runs = 0;
};

// Evaluates with the progress lines captured; returns the value, stores the lines in *err.
float eval_quiet(AriTree& t, const std::vector<float>& vars, std::string* err = nullptr) {
  // eval writes progress lines to stderr. Capture must start before the call, and
  // GetCapturedStderr ends it, so the lines neither reach the console nor leak into a later
  // capture.
  testing::internal::CaptureStderr();
  float v = t.eval(vars);
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return v;
}

// Same capture for boolean expressions; the progress text is discarded because no BoolTree check
// inspects it.
bool eval_quiet(BoolTree& t, const std::vector<float>& vars) {
  testing::internal::CaptureStderr();
  bool v = t.eval(vars);
  testing::internal::GetCapturedStderr();
  return v;
}

// Root of kind `root` with constant leaves of the given values.
float eval_kind_over(AriTreeNode* root, const std::vector<float>& leaves) {
  // Each leaf is attached under entry 0, the root, in list order, and evaluation gets no
  // variables, so only constant leaves fit here.
  AriTree t;
  t.set_root_node(root);
  for (float v : leaves) t.new_node(0, new CountingLeaf(0, v));
  return eval_quiet(t, {});
}

// A fresh expression yields 1 and writes only the first progress line, leaving the transaction
// counter at 0; a fresh boolean expression is likewise true.
TEST(AriTree, EmptyExpressionEvaluatesToOneAndOpensNoTransaction) {
  AriTree t;
  std::string err;
  EXPECT_EQ(eval_quiet(t, {}, &err), 1.0f);
  EXPECT_EQ(err, "will eval now\n");
  EXPECT_EQ(t.get_transaction(), 0);
  BoolTree b;
  EXPECT_TRUE(eval_quiet(b, {}));
}

TEST(AriTree, InnerKindRulesIncludingNaN) {
  // Each case gives the root kind, the constant leaves and the expected value. A NaN leaf counts
  // as nonzero, so Or over {0, 0, NaN} gives 1 and And over {NaN, 1} gives 1.
  struct Case {
    const char* what;
    int kind;  // 0 Or, 1 And, 2 Sum
    std::vector<float> leaves;
    float expect;
  } cases[] = {
      {"or of 0, 0, NaN", 0, {0, 0, kNaN}, 1.0f},
      {"or of zeros", 0, {0, 0}, 0.0f},
      {"or of nothing", 0, {}, 0.0f},
      {"and of nothing", 1, {}, 1.0f},
      {"and with a zero", 1, {2, 0, 3}, 0.0f},
      {"and with NaN", 1, {kNaN, 1}, 1.0f},
      {"sum of nothing", 2, {}, 0.0f},
      {"sum", 2, {1.5f, 2.25f, -1}, 2.75f},
  };
  // Empty Or gives 0 and empty And gives 1, the identities of the two operations. The sum 1.5 +
  // 2.25 - 1 = 2.75 is exact in float, so EXPECT_EQ can hold.
  for (const Case& c : cases) {
    AriTreeNode* root = c.kind == 0   ? (AriTreeNode*)new AriTreeNodeOr(0)
                        : c.kind == 1 ? (AriTreeNode*)new AriTreeNodeAnd(0)
                                      : (AriTreeNode*)new AriTreeNodeSum(0);
    // The case label is streamed so that a failure names its case.
    EXPECT_EQ(eval_kind_over(root, c.leaves), c.expect) << c.what;
  }
  // Sum propagates NaN: 1 + NaN is NaN, which EXPECT_EQ could never match.
  EXPECT_TRUE(std::isnan(eval_kind_over(new AriTreeNodeSum(0), {1, kNaN})));
}

// The first leaf, 2, is nonzero, so Or is decided and returns 1. The second leaf's runs stays 0,
// which shows that later children are not evaluated.
TEST(AriTree, OrAndStopAtTheDecidingChild) {
  AriTree t;
  t.set_root_node(new AriTreeNodeOr(0));
  auto* first = new CountingLeaf(0, 2);
  auto* second = new CountingLeaf(0, 0);
  t.new_node(0, first);
  t.new_node(0, second);
  EXPECT_EQ(eval_quiet(t, {}), 1.0f);
  EXPECT_EQ(first->runs, 1);
  EXPECT_EQ(second->runs, 0);
}

TEST(AriTree, QualifierBoundsAreInclusiveAndNaNFails) {
  AriTree t;
  t.set_root_node(new AriTreeNodeQualifier(0, 1, 1.0f, 2.0f));
  // The qualifier reads vars[1], so vars[0] = 9 is ignored, and it accepts 1.0 and 2.0 themselves.
  // NaN fails both comparisons and yields 0.
  for (auto [v, expect] : {std::pair{1.0f, 1.0f}, {2.0f, 1.0f}, {0.999f, 0.0f}, {2.001f, 0.0f},
                           {kNaN, 0.0f}})
    EXPECT_EQ(eval_quiet(t, {9, v}), expect) << v;
}

TEST(AriTree, FactorGateScalesByGateState) {
  AriTree t;
  t.set_root_node(new AriTreeNodeFactorGate(0, 0.5f, 2.0f));
  t.new_node(0, new AriTreeNodeInput(0, "a", 0));
  t.new_node(0, new AriTreeNodeInput(0, "g", 1));
  // The first child supplies the value and the second the gate: value 3 with gate 0 is scaled by
  // 0.5 to 1.5, and with gate 1 it is scaled by 2 to 6.
  EXPECT_EQ(eval_quiet(t, {3, 0}), 1.5f);
  EXPECT_EQ(eval_quiet(t, {3, 1}), 6.0f);
  EXPECT_EQ(eval_quiet(t, {3, kNaN}), 6.0f);  // a NaN gate counts as open
}

TEST(AriTreeDeathTest, OutOfContractEvaluationsAreFatal) {
  AriTree gate;
  gate.set_root_node(new AriTreeNodeFactorGate(0, 0.5f, 2.0f));
  gate.new_node(0, new AriTreeNodeInput(0, "a", 0));
  // A gate holding only its value child is fatal. So is an index equal to the variable count (2 of
  // 2), which means valid indices run from 0 to the count minus one.
  EXPECT_DEATH(gate.eval({1}), "FactorGate node 0 needs a value and a gate child");
  AriTree in;
  in.set_root_node(new AriTreeNodeInput(0, "x", 3));
  EXPECT_DEATH(in.eval({1, 2}), "Input node 0 reads variable 3 of 2");
  AriTree at_size;
  at_size.set_root_node(new AriTreeNodeInput(0, "x", 2));
  EXPECT_DEATH(at_size.eval({1, 2}), "Input node 0 reads variable 2 of 2");
  AriTree q;
  q.set_root_node(new AriTreeNodeQualifier(0, 2, 0.0f, 1.0f));
  EXPECT_DEATH(q.eval({1, 2}), "Qualifier node 0 reads variable 2 of 2");
  BoolTree b;
  b.set_root_node(new BoolTreeNodeQualifier(0, 2, 0, 1));
  EXPECT_DEATH(b.eval({1, 2}), "Qualifier node 0 reads variable 2 of 2");
}

TEST(AriTree, TransactionsCountEvaluationsAndListings) {
  AriTree t;
  t.set_root_node(new AriTreeNodeSum(0));
  std::string err;
  eval_quiet(t, {}, &err);
  // Each evaluation raises the transaction number by one and reports it.
  EXPECT_EQ(err, "will eval now\nwill eval, transaction is 1\n");
  eval_quiet(t, {}, &err);
  EXPECT_EQ(err, "will eval now\nwill eval, transaction is 2\n");
  std::ostringstream os;
  // A listing also takes a transaction number, so the next evaluation reports 4, not 3.
  t.print(os);
  eval_quiet(t, {}, &err);
  EXPECT_EQ(err, "will eval now\nwill eval, transaction is 4\n");
}

TEST(AriTree, SharedNodeIsComputedOnceAndListedOnce) {
  AriTree t;
  t.set_root_node(new AriTreeNodeSum(0));
  int a = t.new_node(0, new AriTreeNodeSum(0));
  int b = t.new_node(0, new AriTreeNodeSum(0));
  auto* shared = new CountingLeaf(0, 2.5f);
  int s = t.new_node(a, shared);
  // The leaf now hangs under both a and b, so root = a + b = 2.5 + 2.5 = 5 while the leaf's
  // formula runs once; the second parent reuses the value cached for this transaction.
  t.node_at(b)->add_child(shared);
  EXPECT_EQ(eval_quiet(t, {}), 5.0f);
  EXPECT_EQ(shared->runs, 1);
  EXPECT_EQ(eval_quiet(t, {}), 5.0f);
  EXPECT_EQ(shared->runs, 2);  // a new transaction recomputes

  AriTree l;
  l.set_root_node(new AriTreeNodeSum(0));
  int p = l.new_node(0, new AriTreeNodeAnd(0));
  int q = l.new_node(p, new AriTreeNodeInput(0, "x", 7));
  // Entry 2 (q) also becomes a direct child of the root. The listing prints its subtree once,
  // under p, and at the second visit only "id 2 (see UP)"; each deeper level adds more ">  "
  // marks.
  l.node_at(0)->add_child(l.node_at(q));
  l.new_node(0, new AriTreeNodeFactorGate(0, 0.5f, 2));
  l.new_node(0, new AriTreeNodeQualifier(0, 1, 0.25f, 3));
  std::ostringstream os;
  l.print(os);
  EXPECT_EQ(os.str(),
            ">  SUM\n"
            ">  >  >  AND\n"
            ">  >  >  >  >  var(x,7)\n"
            ">  >  >  id 2 (see UP)\n"
            ">  >  >  FactorGate(0.5,2)\n"
            ">  >  >  0.25 <= var(1) <= 3\n");
  (void)s;
}

TEST(AriTree, CycleAnswersTheStoredValueInsteadOfRecursing) {
  AriTree t;
  t.set_root_node(new AriTreeNodeSum(0));
  int a = t.new_node(0, new AriTreeNodeSum(0));
  t.new_node(a, new CountingLeaf(0, 1));
  // a = leaf + inner a, giving 1 + 0 = 1 in the first transaction and 1 + 1 = 2 in the second, so
  // the self-reference ends instead of looping.
  t.node_at(a)->add_child(t.node_at(a));  // a is its own child
  EXPECT_EQ(eval_quiet(t, {}), 1.0f);     // inner a answers its start value 0
  EXPECT_EQ(eval_quiet(t, {}), 2.0f);     // now it answers last transaction's 1
}

TEST(AriTreeDeathTest, LeavesTakeNoChildren) {
  AriTree t;
  t.set_root_node(new AriTreeNodeQualifier(0, 0, 0, 1));
  // The message names the refused child's constructor id, 42, and the parent's entry, 0.
  EXPECT_DEATH(t.new_node(0, new AriTreeNodeSum(42)),
               "Trying to add child 42 to node 0 for which it is imposible");
  // EXPECT_DEATH runs its statement in a child process, so here the expression still holds only
  // the root, and entries 1 and 3 are both empty.
  EXPECT_DEATH(t.new_node(3, new AriTreeNodeSum(1)), "parent entry 3 holds no node");
  EXPECT_DEATH(t.new_node(1, new AriTreeNodeSum(1)), "parent entry 1 holds no node");
}

TEST(AriTree, ClearAndClearButRoot) {
  AriTree t;
  // Clearing an expression that holds nothing is allowed; it still reports one entry, the root
  // slot.
  t.clear();
  t.clear_but_root();
  EXPECT_EQ(t.size(), 1);
  t.set_root_node(new AriTreeNodeSum(0));
  t.new_node(0, new CountingLeaf(0, 4));
  t.new_node(0, new CountingLeaf(0, 5));
  EXPECT_EQ(t.size(), 3);
  t.clear_but_root();
  EXPECT_EQ(t.size(), 1);
  ASSERT_NE(t.node_at(0), nullptr);
  EXPECT_TRUE(t.node_at(0)->childs.empty());
  // With its children gone, the root Sum adds nothing and yields 0.
  EXPECT_EQ(eval_quiet(t, {}), 0.0f);
  t.set_root_node(new AriTreeNodeAnd(0));  // the displaced root stays owned by the expression
  t.clear();
  EXPECT_EQ(t.size(), 1);
  // clear empties the root slot as well, leaving a single null entry.
  EXPECT_EQ(t.node_at(0), nullptr);
}

// Node records: number, expression, node id, kind, p1..p6, one a line. Dependencies: number,
// expression, child, parent.
TEST(AriTree, ReadTabBuildsOneExpressionOfMany) {
  // Only records of expression 5 are read. The expression 6 line, extra tokens included, and the
  // blank line are skipped, and a trailing \r is accepted. Input takes a name and a variable
  // index; FactorGate takes its factors in p2 and p3; Qualifier takes a variable index and then
  // the lower and upper bounds.
  std::istringstream nodes(
      "1 5 0 Sum 0 0 0 0 0 0\r\n"
      "2 6 0 Or 0 0 0 0 0 0 extra tokens on an other expression's line\n"
      "\n"
      "3 5 1 Input x 7 0 0 0 0\r\n"
      "4 5 2 FactorGate 0 0.5 2 0 0 0\n"
      "5 5 3 Qualifier 0 1.5 2.5 0 0 0\n"
      "6 5 4 Div 0 0 0 0 0 0\n");
  // These put the gate under the root, and the input and qualifier under the gate. The expression
  // 6 record is dropped, and the one naming node 9 is reported and skipped.
  std::istringstream deps(
      "1 5 2 0\r\n"
      "2 6 1 0\n"
      "3 5 1 2\n"
      "4 5 3 2\n"
      "5 5 9 0\n");
  AriTree t;
  testing::internal::CaptureStderr();
  t.read_tab(5, nodes, deps, "nodes.tab", "deps.tab");
  std::string err = testing::internal::GetCapturedStderr();
  // Both problems are reported on stderr, yet reading goes on.
  EXPECT_EQ(err, "Cant add node of unknown type Div\nBad dep, 9 -> 0 non existent nodes\n");
  EXPECT_EQ(t.size(), 5);  // grown to cover the unknown kind's id
  EXPECT_EQ(t.node_at(4), nullptr);
  auto* in = dynamic_cast<AriTreeNodeInput*>(t.node_at(1));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->name, "x");
  EXPECT_EQ(in->index, 7);
  EXPECT_EQ(t.node_at(0)->childs.size(), 1u);  // the other expression's link was dropped
  // root = gate(x = vars[7], qualifier(vars[0] in [1.5, 2.5])) * (0.5 closed, 2 open)
  std::vector<float> vars(8, 0);
  vars[7] = 3;
  vars[0] = 2;
  // vars[0] = 2 lies in [1.5, 2.5], so the gate is open and the result is 3 * 2 = 6. With vars[0]
  // = 4 the qualifier gives 0 and the result is 3 * 0.5 = 1.5.
  EXPECT_EQ(eval_quiet(t, vars), 6.0f);
  vars[0] = 4;
  EXPECT_EQ(eval_quiet(t, vars), 1.5f);
}

TEST(AriTreeDeathTest, BadTabRecordsAreFatalAndNamed) {
  const char* root = "1 1 0 Sum 0 0 0 0 0 0\n";
  // Each case holds the node text, the dependency text and a regular expression that the fatal
  // message must match; ".*" bridges the wording in between, and the parentheses of the id range
  // are escaped.
  struct Case {
    std::string nodes, deps;
    const char* message;
  } cases[] = {
      {"1 1 0 Sum 0 0 0 0 0\n", "", "nodes.tab line 1: a node record .* found 9 fields"},
      {"1 1\n", "", "nodes.tab line 1: record cut short before a node id"},
      {"1 1 0 Sum 0 0 0 0 0 0\r\n7\r\n", "",
       "nodes.tab line 2: record cut short before an expression id"},
      {"1 1 0 Sum 0 0 0 0 0 0 0\n", "", "nodes.tab line 1: a node record .* found 11 fields"},
      {"x 1 0 Sum 0 0 0 0 0 0\n", "", "nodes.tab line 1: \"x\" is not a record number"},
      {"record expr id kind p1 p2 p3 p4 p5 p6\n", "", "\"record\" is not a record number"},
      {"1 1x 0 Sum 0 0 0 0 0 0\n", "", "nodes.tab line 1: \"1x\" is not an expression id"},
      {"1 1 -2 Sum 0 0 0 0 0 0\n", "", "\"-2\" is not a node id \\(0..10000000\\)"},
      {"1 1 2147483647 Sum 0 0 0 0 0 0\n", "", "\"2147483647\" is not a node id"},
      {"1 1 12abc Sum 0 0 0 0 0 0\n", "", "\"12abc\" is not a node id"},
      {std::string(root) + "2 1 0 Or 0 0 0 0 0 0\n", "", "nodes.tab line 2: node id 0 comes twice"},
      {"1 1 0 Input x 7abc 0 0 0 0\n", "", "line 1: \"7abc\" is not a variable index"},
      {"1 1 0 Input x -1 0 0 0 0\n", "", "line 1: \"-1\" is not a variable index"},
      {"1 1 0 Qualifier 0 nan 1 0 0 0\n", "", "line 1: \"nan\" is not a lower bound"},
      {"1 1 0 Qualifier 0 0 1e50 0 0 0\n", "", "line 1: \"1e50\" is not an upper bound"},
      {"1 1 0 FactorGate 0 0.5x 2 0 0 0\n", "", "\"0.5x\" is not a zero-gate factor"},
      {"1 1 0 FactorGate 0 0.5 inf 0 0 0\n", "", "\"inf\" is not an open-gate factor"},
      {"", "", "nodes.tab: no node record of expression 1"},
      {"1 2 0 Sum 0 0 0 0 0 0\n", "", "nodes.tab: no node record of expression 1"},
      {root, "1 1 0", "deps.tab line 1: a dependency record .* found 3 fields"},
      {root, "1 2 0 0\n1 1 0 0 0\n", "deps.tab line 2: a dependency record .* found 5 fields"},
      {root, "1 1 0 x\n", "deps.tab line 1: \"x\" is not a node id"},
      {root, "1 1 0 0\n2 x 0 0\n", "deps.tab line 2: \"x\" is not an expression id"},
      {"1 1 0 Qualifier 0 0 1 0 0 0\n2 1 1 Sum 0 0 0 0 0 0\n", "1 1 1 0\n",
       "Trying to add child 1 to node 0 for which it is imposible"},
  };
  // Numbers are checked strictly. A node id must lie in 0..10000000, a variable index must be a
  // nonnegative integer, and bounds and factors must be finite floats (nan, inf and the
  // overflowing 1e50 fail); trailing characters fail too. Node records need exactly 10 fields and
  // dependency records 4.
  for (const Case& c : cases) {
    AriTree t;
    std::istringstream nodes(c.nodes), deps(c.deps);
    EXPECT_DEATH(t.read_tab(1, nodes, deps, "nodes.tab", "deps.tab"), c.message)
        << c.nodes << c.deps;
  }
  AriTree t;  // a second read of the same records would replace live nodes
  std::istringstream n1(root), d1(""), n2(root), d2("");
  t.read_tab(1, n1, d1, "nodes.tab", "deps.tab");
  // The message carries the file name passed to the second read.
  EXPECT_DEATH(t.read_tab(1, n2, d2, "more.tab", "deps.tab"),
               "more.tab line 1: node id 0 comes twice");
}

TEST(AriTree, TabDumpIsAListingWithRunningNumbers) {
  AriTree t;
  t.set_root_node(new AriTreeNodeOr(0));
  t.new_node(0, new AriTreeNodeInput(0, "x", 4));
  t.new_node(0, new AriTreeNodeFactorGate(0, 0.5f, 2));
  t.new_node(2, new AriTreeNodeQualifier(0, 3, -1, 1.5f));
  std::ostringstream nodes, deps;
  int nc = 10, dc = 20;
  // nc and dc are the next record numbers. Each written line takes one and advances it, so four
  // nodes move nc from 10 to 14 and three dependencies move dc from 20 to 23.
  t.print_tab(8, nodes, nc, deps, dc);
  EXPECT_EQ(nodes.str(),
            "10\t8\t0\tOr\t0\t0\t0\t0\t0\n"
            "11\t8\t1\tInput\t4\t0\t0\t0\t0\n"
            "12\t8\t2\tFactorGate\t0.5\t2\t0\t0\t0\n"
            "13\t8\t3\tQualifier\t3\t-1\t1.5\t0\t0\n");
  EXPECT_EQ(deps.str(), "20\t8\t0\t1\n21\t8\t0\t2\n22\t8\t2\t3\n");
  EXPECT_EQ(nc, 14);
  EXPECT_EQ(dc, 23);
}

TEST(BoolTree, QualifierRangeAndInnerKinds) {
  BoolTree q;
  q.set_root_node(new BoolTreeNodeQualifier(0, 0, 2, 5));
  // The qualifier reads vars[0] and keeps both bounds, 2 and 5; 1.99, 5.01 and NaN fall outside.
  for (auto [v, expect] : {std::pair{2.0f, true}, {3.5f, true}, {5.0f, true}, {1.99f, false},
                           {5.01f, false}, {kNaN, false}})
    EXPECT_EQ(eval_quiet(q, {v}), expect) << v;

  BoolTree a;
  a.set_root_node(new BoolTreeNodeAnd(0));
  a.new_node(0, new BoolTreeNodeQualifier(0, 0, 0, 1));
  a.new_node(0, new BoolTreeNodeQualifier(0, 1, 10, 20));
  EXPECT_TRUE(eval_quiet(a, {1, 10}));
  EXPECT_FALSE(eval_quiet(a, {1, 9}));
  // {2, 15} fails the first child and {1, 9} the second, and And needs every child to be true.
  EXPECT_FALSE(eval_quiet(a, {2, 15}));

  BoolTree o;
  o.set_root_node(new BoolTreeNodeOr(0));
  // Or with no children is false.
  EXPECT_FALSE(eval_quiet(o, {}));
  std::ostringstream os;
  a.print(os);
  EXPECT_EQ(os.str(), ">  AND\n>  >  >  0 <= var(0) <= 1\n>  >  >  10 <= var(1) <= 20\n");
}

TEST(BoolTree, ReaderPassesOverDumpedKinds) {
  // Boolean node records have nine fields; a Qualifier's p1 is its variable index, and p2 and p3
  // are its bounds.
  std::istringstream nodes(
      "1 3 0 And 0 0 0 0 0\n"
      "2 3 1 Qualifier 2 1 4 0 0\r\n"
      "3 3 4 OR 0 0 0 0 0\n");
  std::istringstream deps("1 3 1 0\n");
  BoolTree t;
  testing::internal::CaptureStderr();
  t.read_tab(3, nodes, deps, "nodes.tab", "deps.tab");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The record of kind OR at id 4 raises no message and builds no node, but the expression still
  // grows to five entries, the last one empty.
  EXPECT_EQ(t.size(), 5);
  EXPECT_EQ(t.node_at(4), nullptr);
  auto* q = dynamic_cast<BoolTreeNodeQualifier*>(t.node_at(1));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->index, 2);
  EXPECT_EQ(q->lower, 1);
  EXPECT_EQ(q->upper, 4);

  std::ostringstream dn, dd;
  int nc = 0, dc = 0;
  t.print_tab(3, dn, nc, dd, dc);
  // The dump skips the empty entry 4 and writes the And node's kind as AND.
  EXPECT_EQ(dn.str(), "0\t3\t0\tAND\t0\t0\t0\t0\t0\n1\t3\t1\tQualifier\t2\t1\t4\t0\t0\n");
  EXPECT_EQ(dd.str(), "0\t3\t0\t1\n");
}

TEST(BoolTreeDeathTest, BadNodeRecordsAreFatalAndNamed) {
  // Boolean bounds must be integers within int range, so 1.9 and 2147483648 fail; a negative index
  // and a ten-field record fail as well.
  const std::pair<const char*, const char*> cases[] = {
      {"1 3 0 Qualifier 2 1 4 0\n", "nodes.tab line 1: a node record .* found 8 fields"},
      {"1 3 0 Qualifier 2 1.9 4 0 0\n", "nodes.tab line 1: \"1.9\" is not a lower bound"},
      {"1 3 0 Qualifier 2 1 2147483648 0 0\n", "\"2147483648\" is not an upper bound"},
      {"1 3 0 Qualifier -2 1 4 0 0\n", "\"-2\" is not a variable index"},
      {"1 3 0 And 0 0 0 0 0 0\n", "nodes.tab line 1: a node record .* found 10 fields"},
  };
  for (const auto& [text, message] : cases) {
    BoolTree t;
    std::istringstream nodes(text), deps("");
    EXPECT_DEATH(t.read_tab(3, nodes, deps, "nodes.tab", "deps.tab"), message) << text;
  }
}

}  // namespace
