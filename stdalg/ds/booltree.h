// Boolean expression trees: the AcycExpr<bool, float> instance of stdalg/ds/acycexpr.h.
//
// A BoolTree evaluates to true or false over a vector of float variables. Inner nodes are
// conjunctions and disjunctions; leaves test one variable against an inclusive integer range.
// Evaluation, caching, listing, the tab reader and the dump are those of AcycExpr. A library
// facility for callers that express conditions on gene values.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "stdalg/ds/acycexpr.h"

class BoolTreeNode : public AcycExprNode<bool, float> {
 public:
  using AcycExprNode<bool, float>::AcycExprNode;
  using AcycExprNode<bool, float>::eval;
  using AcycExprNode<bool, float>::print;
};

// True when some child is true; the first true child ends the scan; no children: false.
class BoolTreeNodeOr : public BoolTreeNode {
 public:
  explicit BoolTreeNodeOr(int id) : BoolTreeNode(id) {}
  bool eval(const std::vector<float>& vars) override;
  bool can_have_childs() override { return true; }
  void print(std::ostream& out, std::string& prefix) const override;
  void print_tab_type(std::ostream& out) const override;
};

// False when some child is false; the first false child ends the scan; no children: true.
class BoolTreeNodeAnd : public BoolTreeNode {
 public:
  explicit BoolTreeNodeAnd(int id) : BoolTreeNode(id) {}
  bool eval(const std::vector<float>& vars) override;
  bool can_have_childs() override { return true; }
  void print(std::ostream& out, std::string& prefix) const override;
  void print_tab_type(std::ostream& out) const override;
};

// True when lower <= vars[index] <= upper, the integer bounds compared with the float as real
// numbers; NaN gives false; fatal when the index lies outside the vector.
class BoolTreeNodeQualifier : public BoolTreeNode {
 public:
  BoolTreeNodeQualifier(int id, int index, int lower, int upper)
      : BoolTreeNode(id), index(index), lower(lower), upper(upper) {}
  bool eval(const std::vector<float>& vars) override;
  bool can_have_childs() override { return false; }
  void print(std::ostream& out, std::string& prefix) const override;
  void print_tab_type(std::ostream& out) const override;
  int index;
  int lower;
  int upper;
};

// Node records: record number, expression id, node id, kind ("And", "Or", "Qualifier") and five
// parameter tokens, nine fields a line; a Qualifier's p1 (variable index >= 0), p2 and p3 (integer
// bounds) are whole integers, the other parameters placeholders. Other kinds (also the "AND" and
// "OR" that the dump writes) are passed over silently, so a dump read back keeps only its
// qualifiers.
class BoolTree : public AcycExpr<bool, float> {
 public:
  BoolTree() = default;
  ~BoolTree() override = default;
  int read_tab_line(const TableReader& table, const std::vector<std::string>& fields,
                    int node_id) override;
};
