// Boolean expression trees: node kinds and the node-record reader of BoolTree
// (stdalg/ds/booltree.h). The expression machinery is AcycExpr<bool, float> from acycexpr.cpp.
#include "stdalg/ds/booltree.h"

#include <iostream>

#include "base/error.h"

bool BoolTreeNodeOr::eval(const std::vector<float>& vars) {
  for (AcycExprNode* c : childs)
    if (child_value(vars, c)) return true;
  return false;
}

void BoolTreeNodeOr::print(std::ostream& out, std::string& prefix) const {
  out << prefix << "OR\n";
  print_childs(out, prefix);
}

void BoolTreeNodeOr::print_tab_type(std::ostream& out) const {
  out << "OR\t0\t0\t0\t0\t0\n";
}

bool BoolTreeNodeAnd::eval(const std::vector<float>& vars) {
  for (AcycExprNode* c : childs)
    if (!child_value(vars, c)) return false;
  return true;
}

void BoolTreeNodeAnd::print(std::ostream& out, std::string& prefix) const {
  out << prefix << "AND\n";
  print_childs(out, prefix);
}

void BoolTreeNodeAnd::print_tab_type(std::ostream& out) const {
  out << "AND\t0\t0\t0\t0\t0\n";
}

bool BoolTreeNodeQualifier::eval(const std::vector<float>& vars) {
  if (index < 0 || index >= (int)vars.size())
    FATAL("Qualifier node " << id << " reads variable " << index << " of " << vars.size());
  double v = vars[index];  // exact for every float and every int bound
  return (double)lower <= v && v <= (double)upper;
}

void BoolTreeNodeQualifier::print(std::ostream& out, std::string& prefix) const {
  out << prefix << lower << " <= var(" << index << ") <= " << upper << "\n";
  print_childs(out, prefix);
}

void BoolTreeNodeQualifier::print_tab_type(std::ostream& out) const {
  out << "Qualifier\t" << index << '\t' << lower << '\t' << upper << "\t0\t0\n";
}

int BoolTree::read_tab_line(std::istream& in, int k) {
  std::string kind, p[5];
  in >> kind;
  for (auto& tok : p) in >> tok;
  if (!in) return 0;  // the record ends early; the pass ends at the next number
  place_node(k, nullptr);  // the table covers k whatever the kind
  BoolTreeNode* node = nullptr;
  if (kind == "And")
    node = new BoolTreeNodeAnd(k);
  else if (kind == "Or")
    node = new BoolTreeNodeOr(k);
  else if (kind == "Qualifier")
    node = new BoolTreeNodeQualifier(k, expr_token_int(p[0]), expr_token_int(p[1]),
                                     expr_token_int(p[2]));
  else
    return 0;
  place_node(k, node);
  return k;
}
