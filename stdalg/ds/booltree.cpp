// Boolean expression trees: node kinds and the node-record reader of BoolTree
// (stdalg/ds/booltree.h). The expression machinery is AcycExpr<bool, float> from acycexpr.cpp.
#include "stdalg/ds/booltree.h"

#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"

// The first true child ends the scan, so children after it are not evaluated; with no children the
// loop is skipped and the result is false.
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
  // The check runs on every evaluation, so an index past the vector is fatal only when this leaf
  // is actually reached; an Or or And that stops early may never reach it.
  if (index < 0 || index >= (int)vars.size())
    FATAL("Qualifier node " << id << " reads variable " << index << " of " << vars.size());
  double v = vars[index];  // exact for every float and every int bound
  // Both bounds are inclusive. With lower 2 and upper 5, a value of 5.0 gives true and 5.5 gives
  // false; a NaN fails both comparisons and so gives false.
  return (double)lower <= v && v <= (double)upper;
}

void BoolTreeNodeQualifier::print(std::ostream& out, std::string& prefix) const {
  out << prefix << lower << " <= var(" << index << ") <= " << upper << "\n";
  print_childs(out, prefix);
}

void BoolTreeNodeQualifier::print_tab_type(std::ostream& out) const {
  // Parameters p1 to p3 carry index, lower and upper, the fields 4 to 6 that read_tab_line takes
  // for a Qualifier. The last two are zero placeholders that keep the five-parameter layout.
  out << "Qualifier\t" << index << '\t' << lower << '\t' << upper << "\t0\t0\n";
}

// Field 3 alone picks the kind. Fields 0 to 2 are not read here, because the node id arrives as k.
// Returns k when a node is built and 0 when the kind is passed over.
int BoolTree::read_tab_line(const TableReader& table, const std::vector<std::string>& f, int k) {
  if (f.size() != 9)
    table.fail("a node record is a record number, an expression id, a node id, a kind and five "
               "parameters; found " + std::to_string(f.size()) + " fields");
  const std::string& kind = f[3];
  place_node(table, k, nullptr);  // the table covers k whatever the kind
  BoolTreeNode* node = nullptr;
  if (kind == "And") {
    node = new BoolTreeNodeAnd(k);
  } else if (kind == "Or") {
    node = new BoolTreeNodeOr(k);
  } else if (kind == "Qualifier") {
    const int index = table.to_int(f[4], "a variable index", 0);
    const int lower = table.to_int(f[5], "a lower bound");
    const int upper = table.to_int(f[6], "an upper bound");
    node = new BoolTreeNodeQualifier(k, index, lower, upper);
  } else {
    // The earlier place_node already covered k, so an unknown kind leaves k covered with no node
    // attached.
    return 0;
  }
  place_node(k, node);
  return k;
}
