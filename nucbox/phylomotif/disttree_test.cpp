// Distance tree, k-mer background and virtual-branch tables: what they read, what they report and
// the records they refuse.
#include "nucbox/phylomotif/disttree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "nucbox/phylomotif/kmerdistrib.h"
#include "nucbox/phylomotif/vbranches.h"

namespace {

// Holds back read's progress lines on standard error; when log is given, those lines are returned
// so the test can compare them.
DistTree read_tree(const std::string& text, std::string* log = nullptr) {
  DistTree t;
  std::istringstream in(text);
  testing::internal::CaptureStderr();
  t.read(in, "tree.tab");
  std::string err = testing::internal::GetCapturedStderr();
  if (log) *log = err;
  return t;
}

// Reads without capturing standard error, for death tests (which capture it themselves).
void read_raw(const std::string& text) {
  DistTree t;
  std::istringstream in(text);
  t.read(in, "tree.tab");
}

// Children are linked in a pass over the ids after all records are read, so the smaller id lands
// on the left whatever the record order; the \r\n line ending is accepted.
TEST(DistTree, ChildrenOrderedByIdWhateverTheRecordOrder) {
  std::string log;
  DistTree t = read_tree("2 -1 1 0 top\r\n1 2 0 0.3 spB\n0 2 0 0.1 spA\n", &log);
  EXPECT_EQ(t.root, 2);
  EXPECT_EQ(t.left[2], 0);
  EXPECT_EQ(t.right[2], 1);
  EXPECT_FLOAT_EQ(t.left_length[2], 0.1f);
  EXPECT_FLOAT_EQ(t.right_length[2], 0.3f);
  EXPECT_EQ(t.name[1], "spB");
  EXPECT_TRUE(t.internal[2]);
  EXPECT_FALSE(t.internal[0]);
  // The "pred of" lines follow record order. The summary counts nodes as the largest id plus one,
  // and "done reading" keeps a space before its line end.
  EXPECT_EQ(log, "pred of 2 is -1\npred of 1 is 2\npred of 0 is 2\ndone reading 3 nodes \nroot is 2\n");
}

TEST(DistTree, SmallAndDegenerateTables) {
  std::string log;
  // A table without a final newline still reads, and a lone node is the root with no children.
  DistTree one = read_tree("0 -1 0 0 solo", &log);
  EXPECT_EQ(one.root, 0);
  EXPECT_EQ(one.left[0], -1);
  EXPECT_EQ(log, "pred of 0 is -1\ndone reading 1 nodes \nroot is 0\n");

  // With no records there are zero nodes, the root stays -1 and only the two summary lines are
  // written.
  DistTree empty = read_tree("", &log);
  EXPECT_EQ(empty.node_count(), 0);
  EXPECT_EQ(empty.root, -1);
  EXPECT_EQ(log, "done reading 0 nodes \nroot is -1\n");

  // A repeated id replaces the record; a single child sits on the left.
  DistTree rep = read_tree("1 -1 1 0 r\n0 1 0 0.5 a\n0 1 0 0.7 b\n");
  // The largest id is 1, so two nodes.
  EXPECT_EQ(rep.node_count(), 2);
  EXPECT_EQ(rep.name[0], "b");
  EXPECT_EQ(rep.left[1], 0);
  EXPECT_EQ(rep.right[1], -1);
  // Without a right child its length stays 0; the left length of 0.7 comes from the replacing
  // record.
  EXPECT_FLOAT_EQ(rep.right_length[1], 0.0f);
  EXPECT_FLOAT_EQ(rep.left_length[1], 0.7f);
}

// Each table is read in a child process and must stop with a message matching the regular
// expression. In the second case id 2 is never given; its slot keeps parent -1 and so counts as a
// second root, reported as having no record. In the cycle case nodes 1 and 2 are each other's
// parent and never reach root 0.
TEST(DistTreeDeathTest, BadTablesAreFatal) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"0 2 0 0.1 a\n1 2 0 0.1 b\n2 -1 1 0 r\n3 -1 1 0 s\n",
       "DistTree\\(40\\): Double root tree\\?, node 3 and 2 \\(tree.tab line 4\\)"},
      {"0 3 0 0.1 a\n1 3 0 0.1 b\n3 -1 1 0 r\n",
       "DistTree\\(40\\): Double root tree\\?, node 3 and 2 \\(tree.tab: node 2 has no record\\)"},
      {"0 3 0 1 a\n1 3 0 1 b\n2 3 0 1 c\n3 -1 1 0 r\n",
       "DistTree\\(49\\): More than two child to node 3 \\(tree.tab line 3\\)"},
      {"0 5 0 0.1 a\n1 -1 1 0 r\n", "tree.tab line 1: parent 5 of node 0 has no record"},
      {"0 -1 1 0 r\n1 2 0 1 a\n2 1 1 1 b\n", "tree.tab line .: parent links of node . form a cycle"},
      {"0 -1 1 0 r\n1 0 0 1", "tree.tab line 2: record cut short before a node name"},
      {"0 -1 1 0 r\n1 0 0 x a\n", "tree.tab line 2: \"x\" is not a branch length"},
      {"0 -1 1 0 r\n1 0 0 nan a\n", "tree.tab line 2: \"nan\" is not a branch length"},
      {"0 -1 1 0 r\n1 0 0 -0.5 a\n", "line 2: \"-0.5\" is not a branch length \\(must be >= 0\\)"},
      {"0 -1 1 0 r\n\n12abc 0 0 1 a\n", "tree.tab line 3: \"12abc\" is not a node id"},
      {"0 -1 1 0 r\n1 0 1e3 1 a\n", "tree.tab line 2: \"1e3\" is not an internal flag"},
      {"-1 2 0 0.1 a\n", "tree.tab line 1: \"-1\" is not a node id \\(0..9999999\\)"},
      {"10000000 -1 1 0 r\n", "tree.tab line 1: \"10000000\" is not a node id \\(0..9999999\\)"},
      {"2147483647 -1 1 0 r\n", "tree.tab line 1: \"2147483647\" is not a node id"},
      {"0 -3 1 0 r\n", "tree.tab line 1: \"-3\" is not a parent id \\(-1..9999999\\)"},
      {"id parent flag length name\n0 -1 1 0 r\n", "tree.tab line 1: \"id\" is not a node id"},
      {"0 -1 0 0 solo\n# end\n", "tree.tab line 2: \"#\" is not a node id"},
      {"0 2 0 0.1 a\n1 -1 1 0 r\n", "tree.tab line 1: parent 2 of node 0 has no record"},
  };
  // Streaming c.text into the failure message tells the cases apart when one fails.
  for (const Case& c : cases) {
    EXPECT_DEATH(read_raw(c.text), c.message) << c.text;
  }
}

// Node 1 is flagged internal but has one child, so it fails. In the pre tree the children have
// larger ids than their parent, which the check without post_order accepts and only the post-order
// check refuses.
TEST(DistTreeDeathTest, UsersCheckTheShapeTheyNeed) {
  DistTree one_child = read_tree("1 -1 1 0 r\n0 1 0 0.5 a\n");
  EXPECT_DEATH(one_child.check_binary("Scan", false), "Scan: node 1 of the distance tree needs two children");
  DistTree pre = read_tree("0 -1 1 0 r\n1 0 0 1 a\n2 0 0 1 b\n");
  pre.check_binary("Scan", false);
  EXPECT_DEATH(pre.check_binary("Parsimony", true), "node 1 of the distance tree has parent 0");
}

// Each record stores the log of its weight, and with one weight column a repeated word replaces
// its entry. With two columns a record's weights are summed: 0.1 + 0.3 = 0.4, whose log is
// -0.916291, while a zero sum gives -inf. A second read adds to the table, which ends with four
// words.
TEST(KMerDistrib, LogOfTheSummedWeights) {
  KMerDistrib d;
  std::istringstream one("ACGTAC 0.25\nACGTAA 0.5\nACGTAA 0.125\r\n");
  d.read(one, "bg.tab", 1);
  EXPECT_FLOAT_EQ(d.log_probs["ACGTAC"], std::log(0.25f));
  EXPECT_FLOAT_EQ(d.log_probs["ACGTAA"], std::log(0.125f));  // the later record wins
  std::istringstream two("A*G 0.1 0.3\nZZZ 0 0\n");
  d.read(two, "bg.tab", 2);  // adds to the table
  EXPECT_NEAR(d.log_probs["A*G"], -0.916291f, 1e-6);
  EXPECT_TRUE(std::isinf(d.log_probs["ZZZ"]));
  EXPECT_EQ(d.log_probs.size(), 4u);
  KMerDistrib words;
  std::istringstream none("AC GT");
  // With zero columns every token is a word of its own, stored with -inf.
  words.read(none, "bg.tab", 0);
  EXPECT_EQ(words.log_probs.size(), 2u);
  EXPECT_TRUE(std::isinf(words.log_probs["GT"]));
}

// The column count fixes each record's length, so with two columns "GT 0.2" is cut short. Summing
// 3e38 + 3e38 overflows float to inf and is refused.
TEST(KMerDistribDeathTest, BadRecordsAreFatal) {
  struct Case {
    const char* text;
    int columns;
    const char* message;
  } cases[] = {
      {"AC 0.1\nGT\n", 1, "bg.tab line 2: record cut short before a weight"},
      {"AC 0.1 0.1\nGT 0.2\n", 2, "bg.tab line 2: record cut short before a weight"},
      {"AC 0.1\nGT abc\n", 1, "bg.tab line 2: \"abc\" is not a weight"},
      {"AC 0.1x\n", 1, "bg.tab line 1: \"0.1x\" is not a weight"},
      {"AC 0.1\r\nGT nan\r\n", 1, "bg.tab line 2: \"nan\" is not a weight"},
      {"AC -0.25\n", 1, "bg.tab line 1: \"-0.25\" is not a weight \\(must be >= 0\\)"},
      {"AC 0.5 -0.25\n", 2, "bg.tab line 1: \"-0.25\" is not a weight \\(must be >= 0\\)"},
      {"AC 1 1\nGT 3e38 3e38\n", 2, "bg.tab line 2: the summed weight inf is out of range"},
  };
  for (const Case& c : cases) {
    KMerDistrib d;
    std::istringstream in(c.text);
    EXPECT_DEATH(d.read(in, "bg.tab", c.columns), c.message) << c.text;
  }
}

// Records are id, lower node, upper node and length. Lengths are indexed by id in a table sized by
// the largest id plus one, with gaps at 0. Ids are keyed by the ordered (lower, upper) pair, so
// {9, 4} is absent. The count on standard error includes repeated records.
TEST(TreeVBranches, RecordsReplaceAndLeaveGaps) {
  TreeVBranches vb;
  std::istringstream in("3 5 7 1.5\r\n0 4 9 0.5\n3 6 7 2.5\n1 4 9 1\n");
  testing::internal::CaptureStderr();
  vb.read(in, "vb.tab");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "read 4 vbranches\n");
  ASSERT_EQ(vb.vbranch_lens.size(), 4u);
  EXPECT_FLOAT_EQ(vb.vbranch_lens[3], 2.5f);  // repeated id keeps the later length
  EXPECT_FLOAT_EQ(vb.vbranch_lens[2], 0.0f);
  EXPECT_EQ(vb.vbranch_ids.at({5, 7}), 3);
  EXPECT_EQ(vb.vbranch_ids.at({6, 7}), 3);
  EXPECT_EQ(vb.vbranch_ids.at({4, 9}), 1);  // repeated pair keeps the later id
  EXPECT_EQ(vb.vbranch_ids.count({9, 4}), 0u);
  TreeVBranches empty;
  std::istringstream none("");
  testing::internal::CaptureStderr();
  empty.read(none, "vb.tab");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "read 0 vbranches\n");
}

// Ids run from 0 to 99999999; a header line or trailing words are refused like any other bad id.
TEST(TreeVBranchesDeathTest, BadRecordsAreFatal) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"0 1 2 0.5\n-1 1 2 0.5\n", "vb.tab line 2: \"-1\" is not a virtual branch id \\(0..99999999\\)"},
      {"0 1 2 0.5\n1 1 2\n", "vb.tab line 2: record cut short before a branch length"},
      {"0 1 x 0.5\n", "vb.tab line 1: \"x\" is not an upper node id"},
      {"0 12abc 2 0.5\n", "vb.tab line 1: \"12abc\" is not a lower node id"},
      {"0 1 2 nan\n", "vb.tab line 1: \"nan\" is not a branch length"},
      {"0 1 2 -1\n", "vb.tab line 1: \"-1\" is not a branch length \\(must be >= 0\\)"},
      {"100000000 1 2 0.5\n", "vb.tab line 1: \"100000000\" is not a virtual branch id"},
      {"2147483647 1 2 0.5\n", "vb.tab line 1: \"2147483647\" is not a virtual branch id"},
      {"id lower upper length\n0 1 2 0.5\n", "vb.tab line 1: \"id\" is not a virtual branch id"},
      {"0 1 2 0.5\ntrailing text\n", "vb.tab line 2: \"trailing\" is not a virtual branch id"},
  };
  for (const Case& c : cases) {
    TreeVBranches vb;
    std::istringstream in(c.text);
    EXPECT_DEATH(vb.read(in, "vb.tab"), c.message) << c.text;
  }
  TreeVBranches vb;
  EXPECT_DEATH(vb.calc(), "VBranches calc NYI");
}

}  // namespace
