// Condition classes: the two-table reader and the class-grouped graph.
#include "analysis/expbic/classes.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/expbic/expbic_testing.h"

namespace {

using expbic_test::graph_opts_text;
using expbic_test::SmallData;
using expbic_test::stderr_of;

// The constructor writes trace lines to standard error. They are captured here and handed back
// through err, or dropped when err is null.
std::unique_ptr<ExpClasses> read_classes(const std::string& key, const std::string& assoc,
                                         int num_conds, std::string* err = nullptr) {
  std::istringstream k(key), a(assoc);
  std::unique_ptr<ExpClasses> c;
  const std::string e =
      stderr_of([&] { c = std::make_unique<ExpClasses>(k, a, num_conds, "c.key", "c.assoc"); });
  if (err) *err = e;
  return c;
}

// Lists the indices of the set bits in ascending order, testing every bit up to the vector's size.
std::vector<int> members(const ds_bitvec& v) {
  std::vector<int> m;
  for (int i = 0; i < v.size; ++i)
    if (v.get_ind(i)) m.push_back(i);
  return m;
}

TEST(ExpClassesTest, KeyTableSizesTheClassesAndAssociationsFillThem) {
  std::string err;
  // In the key table, id 5 grows the table to six classes, the "\r\n" ending stays out of the
  // name, and the second id 2 renames that class to "b". In the association table, the leading 9
  // is ignored, condition 3 joins class 1 and then class 2, the blank line is skipped, and
  // condition 0 joins class 0.
  auto c = read_classes("0 heat\n5 cold\r\n2 a\n2 b\n", "9 1 3\n0 2 3\n\n4 0 0\n", 4, &err);
  EXPECT_EQ(c->class_names, (std::vector<std::string>{"heat", "", "b", "", "", "cold"}));
  ASSERT_EQ(c->class_conds.size(), 6u);
  for (const auto& v : c->class_conds) EXPECT_EQ(v.size, 4);
  EXPECT_EQ(members(c->class_conds[1]), std::vector<int>{3});
  EXPECT_EQ(members(c->class_conds[2]), std::vector<int>{3});
  EXPECT_EQ(members(c->class_conds[0]), std::vector<int>{0});
  // Conditions 1 and 2 have no association and stay -1, while condition 3 keeps the last class
  // read.
  EXPECT_EQ(c->cond_class, (std::vector<int>{0, -1, -1, 2}));
  // There is one trace line per association, in record order, followed by the closing line.
  EXPECT_EQ(err, "annnot 3 with 1\nannnot 3 with 2\nannnot 0 with 0\nout of here\n");

  // Empty tables give no classes, leave every condition unclassified, and write only the closing
  // trace line.
  auto empty = read_classes("", "", 3, &err);
  EXPECT_TRUE(empty->class_names.empty());
  EXPECT_EQ(empty->cond_class, (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(err, "out of here\n");
}

TEST(ExpClassesDeathTest, BadRecordsNameTheTableAndLine) {
  // Each message is a regular expression matched against the fatal output, hence the escaped
  // parentheses. Every case runs with three conditions, so condition ids must lie in 0..2.
  const struct {
    const char* key;
    const char* assoc;
    const char* message;
  } cases[] = {
      {"id name\n", "", "c.key line 1: \"id\" is not a class id"},
      {"0 a\n-1 b\n", "", "c.key line 2: \"-1\" is not a class id"},
      {"0 a\n1\n", "", "c.key line 2: expected a class id and one name, found 1"},
      {"0 heat shock\n", "", "c.key line 1: expected a class id and one name, found 3"},
      {"12abc a\n", "", "c.key line 1: \"12abc\" is not a class id"},
      {"2147483647 a\n", "", "c.key line 1: \"2147483647\" is not a class id \\(0..999999\\)"},
      {"1000000 a\n", "", "c.key line 1: \"1000000\" is not a class id"},
      {"0 a\n", "0 0\n", "c.assoc line 1: expected 3 integers"},
      {"0 a\n", "0 1 0\n", "c.assoc line 1: class id 1 is not one of the 1 classes"},
      {"0 a\n", "0 -1 0\n", "class id -1 is not one of the 1 classes"},
      {"0 a\n", "0 2147483647 0\n", "class id 2147483647 is not one of the 1 classes"},
      {"0 a\n", "0 0 0\r\n1 0 3\r\n", "c.assoc line 2: condition id 3 outside 0..2"},
      {"0 a\n", "0 0 -1\n", "condition id -1 outside 0..2"},
      {"0 a\n", "0 0 1.5\n", "c.assoc line 1: \"1.5\" is not a condition id"},
      {"0 a\n", "x 0 1\n", "c.assoc line 1: \"x\" is not a leading field"},
      {"0 a\n", "0 0 nan\n", "\"nan\" is not a condition id"},
  };
  // Each case gets fresh streams, because a reader consumes them.
  for (const auto& c : cases) {
    std::istringstream k(c.key), a(c.assoc);
    EXPECT_DEATH(ExpClasses(k, a, 3, "c.key", "c.assoc"), c.message) << c.key << c.assoc;
  }
  // Over a million conditions, class 9999 would ask for more than 1 GB of condition bits.
  std::istringstream k("0 a\n9999 b\n"), a("");
  EXPECT_DEATH(ExpClasses(k, a, 1000000, "c.key", "c.assoc"),
               "c.key line 2: class id 9999 would need more than 1 GB of condition bits for "
               "1000000 conditions");
  // No condition at all is a table of empty classes; fewer is fatal.
  std::istringstream k0("0 a\n"), a0(""), k1("0 a\n"), a1("");
  // With zero conditions, class 0 still exists and holds a zero-length bit vector.
  EXPECT_EQ(ExpClasses(k0, a0, 0, "c.key", "c.assoc").class_conds.size(), 1u);
  EXPECT_DEATH(ExpClasses(k1, a1, -1, "c.key", "c.assoc"), "Class table for a negative number of conditions -1");
}

// Four conditions: 0 and 3 in class 0, 1 in class 1, 2 in none.
struct ClassifyData : SmallData {
  // The leading zeros of the association rows are read and ignored.
  std::unique_ptr<ExpClasses> classes = read_classes("0 a\n1 b\n", "0 0 0\n0 1 1\n0 0 3\n", 4);
  ClassifyData() : SmallData(2, 4) {}
};

TEST(ExpVarGraphClassifyTest, FocusClassInPositiveGroupsOthersInNegativeUnclassifiedInBoth) {
  // Focus 7 names no class, so the positive group holds only unclassified condition 2 and the
  // negative group holds all four conditions. Focus -1 matches condition 2, which then sits only
  // in the positive group.
  const struct {
    int focus;
    std::vector<int> positive, negative;  // conditions of groups 0 and 1
  } cases[] = {
      {0, {0, 2, 3}, {1, 2}},
      {1, {1, 2}, {0, 2, 3}},
      {7, {2}, {0, 1, 2, 3}},
      {-1, {2}, {0, 1, 3}},
  };
  for (const auto& c : cases) {
    ClassifyData d;
    // The orientation keys say no: the class-grouped graph always fills both signs.
    options o = options_from_text(graph_opts_text("AllowConditionOrientation = 0\n"));
    std::unique_ptr<ExpVarGraphClassify> g;
    stderr_of([&] {
      g = std::make_unique<ExpVarGraphClassify>(d.univ, d.data, *d.classes, c.focus, o, "G");
    });
    std::vector<int> pos, neg;
    // Condition nodes are the ids below max_exp_node. With one group pair, each has group 0
    // (positive) or group 1 (negative), and they are collected by condition id in creation order.
    for (int n = 0; n < g->max_exp_node; ++n)
      (g->node_group[n] == 0 ? pos : neg).push_back(g->node_exp_id[n]);
    EXPECT_EQ(pos, c.positive) << c.focus;
    EXPECT_EQ(neg, c.negative) << c.focus;
    // The Factors entry 2 from the options text is stored as 2 in the positive slot and -2 in the
    // negative slot.
    EXPECT_EQ(g->exp_group_factor, (std::vector<float>{2, -2}));
    // The check expects gene nodes to follow the condition nodes group by group. Group 0 takes
    // max_exp_node and +1, so gene 1 of group 1 is +3.
    EXPECT_EQ(g->var_node_table[1][1], g->max_exp_node + 3);
  }
}

TEST(ExpVarGraphClassifyTest, TraceLinesWithLogit) {
  ClassifyData d;
  options o = options_from_text(graph_opts_text("Logit = 1\n"));
  // With Logit = 1, the positive call for pair 0 is traced before the negative one.
  std::string err = stderr_of([&] { ExpVarGraphClassify g(d.univ, d.data, *d.classes, 0, o, "G"); });
  EXPECT_NE(err.find("EVClassify add exp group 0 sign 1\nEVClassify add exp group 0 sign -1\n"),
            std::string::npos);
}

TEST(ExpVarGraphClassifyDeathTest, ClassTableMustCoverTheConditions) {
  SmallData d(2, 4);
  // The class table covers three conditions against four in the data set.
  auto classes = read_classes("0 a\n", "", 3);
  options o = options_from_text(graph_opts_text());
  EXPECT_DEATH(ExpVarGraphClassify(d.univ, d.data, *classes, 0, o, "G"),
               "Class table covers 3 conditions, the data set has 4");
}

}  // namespace
