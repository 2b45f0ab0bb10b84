// Acyclic expression graphs: the node and expression templates (instantiated here for the
// arithmetic tree, AcycExpr<float, float>, and the boolean tree, AcycExpr<bool, float>) and the
// arithmetic tree's node kinds and tab reader. Used by stdalg/ds/booltree.cpp and by callers that
// build fuzzy-logic or arithmetic trees.
#include "stdalg/ds/acycexpr.h"

#include <iostream>
#include <set>

#include "base/error.h"
#include "base/tablereader.h"

// ---- node base -------------------------------------------------------------------------------

template <class R, class V>
R AcycExprNode<R, V>::eval(const std::vector<V>& vars, int t) {
  // One evaluation pass hands the same t to every node, so a node shared by several parents runs
  // its formula once per pass. The expression raises its counter before each pass and stamp starts
  // at 0, so the first pass (t = 1) never finds a stale match.
  if (stamp == t) return value;
  stamp = t;  // before the formula: a node met again through a cycle answers its old value
  // The kind's formula reaches its children through child_value, which passes on this node's
  // stamp, now t, so the whole pass shares one transaction.
  value = eval(vars);
  return value;
}

template <class R, class V>
void AcycExprNode<R, V>::print(std::ostream& out, std::string& prefix, int t) const {
  // A node shared by two parents is listed in full under the first parent met and as a one-line
  // reference under every later one.
  if (stamp == t) {
    out << prefix << "id " << id << " (see UP)\n";
    return;
  }
  // Set before the children are listed, so a node reached again through a cycle prints its
  // reference instead of recursing forever.
  stamp = t;
  print(out, prefix);
}

template <class R, class V>
void AcycExprNode<R, V>::print(std::ostream& out, std::string& prefix) const {
  print_childs(out, prefix);
}

template <class R, class V>
void AcycExprNode<R, V>::print_childs(std::ostream& out, const std::string& prefix) const {
  std::string deeper = prefix + ">  " + ">  ";
  // stamp here is the listing's transaction, set by the caller print(out, prefix, t) just before
  // the kind's print ran.
  for (const AcycExprNode* c : childs) c->print(out, deeper, stamp);
}

template <class R, class V>
void AcycExprNode<R, V>::print_tab(int expr_id, std::ostream& node_out, int& node_count,
                                   std::ostream& dep_out, int& dep_count) const {
  // The kind's print_tab_type writes the remaining fields and the line's newline.
  node_out << node_count << '\t' << expr_id << '\t' << id << '\t';
  print_tab_type(node_out);
  ++node_count;
  // Dependency records name the parent before the child (the reader takes child, then parent).
  for (const AcycExprNode* c : childs) {
    dep_out << dep_count << '\t' << expr_id << '\t' << id << '\t' << c->id << '\n';
    ++dep_count;
  }
}

template <class R, class V>
void AcycExprNode<R, V>::add_child(AcycExprNode* child) {
  // Input and Qualifier nodes answer false here, so linking a child under them is fatal.
  if (!can_have_childs())
    FATAL("Trying to add child " << child->id << " to node " << id << " for which it is imposible");
  childs.push_back(child);
}

// ---- expression --------------------------------------------------------------------------------

template <class R, class V>
AcycExpr<R, V>::~AcycExpr() {
  destroy_all();
}

template <class R, class V>
void AcycExpr<R, V>::destroy_all() {
  // Deleting a null entry does nothing, so the empty slots that place_node leaves need no check.
  for (Node* n : nodes) delete n;
  for (Node* n : displaced) delete n;
  displaced.clear();
  // Leaves the same state as a fresh expression: one empty root entry.
  nodes.assign(1, nullptr);
}

template <class R, class V>
void AcycExpr<R, V>::set_root_node(Node* node) {
  if (nodes[0] == node) return;
  // A node held in entry 0 and in another entry would be deleted twice by destroy_all.
  for (size_t i = 1; i < nodes.size(); ++i)
    if (node != nullptr && nodes[i] == node)
      FATAL("set_root_node: node " << node->id << " is already held in entry " << i);
  // The old root may still be a child of other nodes, so it stays alive in displaced and is
  // deleted with the rest.
  if (nodes[0] != nullptr) displaced.push_back(nodes[0]);
  // Without this removal, a former root made root again would be held twice and deleted twice.
  for (size_t i = 0; i < displaced.size(); ++i)
    if (displaced[i] == node) {  // a former root comes back: it is owned through entry 0 again
      displaced.erase(displaced.begin() + i);
      break;
    }
  nodes[0] = node;
}

template <class R, class V>
int AcycExpr<R, V>::new_node(int parent, Node* node) {
  if (parent < 0 || parent >= (int)nodes.size() || nodes[parent] == nullptr)
    FATAL("new_node: parent entry " << parent << " holds no node");
  // The new id is the current table size: with only the root present (size 1), the first new node
  // gets id 1. Any id the node carried is overwritten.
  int index = (int)nodes.size();
  nodes.push_back(node);
  nodes[parent]->add_child(node);
  node->id = index;
  return index;
}

template <class R, class V>
void AcycExpr<R, V>::clear() {
  if (nodes[0] == nullptr) return;
  destroy_all();
}

template <class R, class V>
void AcycExpr<R, V>::clear_but_root() {
  if (nodes[0] == nullptr) return;
  Node* root = nodes[0];
  // The root's children are about to be deleted, so its child list is emptied first to leave no
  // dangling pointers.
  root->clear_childs();
  for (size_t i = 1; i < nodes.size(); ++i) delete nodes[i];
  for (Node* n : displaced) delete n;
  displaced.clear();
  nodes.assign(1, root);
}

template <class R, class V>
R AcycExpr<R, V>::eval(const std::vector<V>& vars) {
  std::cerr << "will eval now\n";
  // An expression without a root answers 1.0 for AriTree and true for the boolean tree.
  if (nodes[0] == nullptr) return R(1);
  // Raised before evaluating, so no value cached by an earlier evaluation or listing counts in
  // this pass.
  ++transaction;
  std::cerr << "will eval, transaction is " << transaction << "\n";
  return nodes[0]->eval(vars, transaction);
}

template <class R, class V>
void AcycExpr<R, V>::print(std::ostream& out) const {
  if (nodes[0] == nullptr) FATAL("Cannot print an expression without a root");
  // Listing marks nodes through the same stamps as evaluation, so it takes a transaction number of
  // its own.
  ++transaction;
  std::string prefix = ">  ";
  nodes[0]->print(out, prefix, transaction);
}

template <class R, class V>
void AcycExpr<R, V>::print_tab(int expr_id, std::ostream& node_out, int& node_count,
                               std::ostream& dep_out, int& dep_count) const {
  // Dumps the table from entry 0 up, skipping empty entries. Former roots held in displaced are
  // not dumped.
  for (const Node* n : nodes)
    if (n != nullptr) n->print_tab(expr_id, node_out, node_count, dep_out, dep_count);
}

template <class R, class V>
void AcycExpr<R, V>::read_tab(int expr_id, std::istream& node_in, std::istream& dep_in,
                              const std::string& node_source, const std::string& dep_source) {
  // Node records, one a line: record number (not used), expression id, node id, then the kind's
  // fields. Records of other expressions are passed over whole.
  TableReader nodes(node_in, node_source);
  // seen catches ids repeated within this call; node_at catches ids already filled before it, by
  // code or an earlier read.
  std::set<int> seen;  // node ids met in this pass
  while (nodes.next()) {
    const std::vector<std::string> f = nodes.words();
    // The record number is checked to be numeric, then dropped.
    nodes.to_int(f[0], "a record number");
    if (f.size() < 3)
      nodes.fail(f.size() == 1 ? "record cut short before an expression id"
                               : "record cut short before a node id");
    // Records of other expressions are checked only up to their expression id; their node id and
    // the rest are never read.
    if (nodes.to_int(f[1], "an expression id") != expr_id) continue;
    const int k = nodes.to_int(f[2], "a node id", 0, kMaxNodeId);
    // A repeated id would replace (and leak) a node that other nodes may already point at.
    if (!seen.insert(k).second || node_at(k) != nullptr)
      nodes.fail("node id " + std::to_string(k) + " comes twice");
    // The kind reader creates the node and stores it in entry k.
    read_tab_line(nodes, f, k);
  }
  // An expression id that names nothing would leave an empty expression, which evaluates to 1.
  if (seen.empty()) FATAL(node_source << ": no node record of expression " << expr_id);

  // Dependency records, one a line: record number, expression id, child, parent.
  TableReader deps(dep_in, dep_source);
  while (deps.next()) {
    const std::vector<std::string> f = deps.words();
    // Unlike node records, the field count and numbers are checked before the expression filter,
    // so a malformed dependency of any expression is fatal.
    if (f.size() != 4)
      deps.fail("a dependency record is a record number, an expression id, a child and a parent "
                "node id; found " + std::to_string(f.size()) + " fields");
    deps.to_int(f[0], "a record number");
    const int expr = deps.to_int(f[1], "an expression id");
    const int a = deps.to_int(f[2], "a node id");
    const int b = deps.to_int(f[3], "a node id");
    if (expr != expr_id) continue;
    Node* child = node_at(a);
    Node* parent = node_at(b);
    if (child == nullptr || parent == nullptr) {
      std::cerr << "Bad dep, " << a << " -> " << b << " non existent nodes\n";
      continue;
    }
    // Children are appended in the order of the dependency lines. For a FactorGate, the first line
    // naming it as parent gives the value and the second the gate.
    parent->add_child(child);
  }
}

template <class R, class V>
int AcycExpr<R, V>::read_tab_line(const TableReader&, const std::vector<std::string>&, int) {
  return 0;
}

template <class R, class V>
void AcycExpr<R, V>::place_node(int k, Node* node) {
  if (k < 0) FATAL("Negative node id " << k);
  // Growth fills with empty entries: k = 5 on a table of size 1 gives size 6, with entries 1..5
  // empty.
  if ((size_t)k >= nodes.size()) nodes.resize((size_t)k + 1, nullptr);
  if (node == nullptr) return;
  if (nodes[k] != nullptr) FATAL("Node id " << k << " comes twice");
  nodes[k] = node;
}

template <class R, class V>
void AcycExpr<R, V>::place_node(const TableReader& table, int k, Node* node) {
  // Growth for an id near kMaxNodeId can be large, so it runs under the table reader, which
  // reports a failed allocation against the current line.
  table.alloc("the node table", [&] { place_node(k, node); });
}

// These four instantiations are the only ones; the header declares them extern, so other files
// link against these.
template class AcycExprNode<float, float>;
template class AcycExprNode<bool, float>;
template class AcycExpr<float, float>;
template class AcycExpr<bool, float>;

// ---- arithmetic tree kinds ---------------------------------------------------------------------

float AriTreeNodeOr::eval(const std::vector<float>& vars) {
  // The scan stops at the first nonzero child, so later children are not evaluated in this pass
  // and their cached values stay from older passes.
  for (AcycExprNode* c : childs)
    if (child_value(vars, c) != 0.0f) return 1.0f;  // NaN != 0 holds: NaN counts as true
  return 0.0f;
}

void AriTreeNodeOr::print(std::ostream& out, std::string& prefix) const {
  out << prefix << "OR\n";
  print_childs(out, prefix);
}

void AriTreeNodeOr::print_tab_type(std::ostream& out) const {
  out << "Or\t0\t0\t0\t0\t0\n";
}

float AriTreeNodeAnd::eval(const std::vector<float>& vars) {
  // The scan stops at the first zero child, so later children go unevaluated in this pass.
  for (AcycExprNode* c : childs)
    if (child_value(vars, c) == 0.0f) return 0.0f;
  return 1.0f;
}

void AriTreeNodeAnd::print(std::ostream& out, std::string& prefix) const {
  out << prefix << "AND\n";
  print_childs(out, prefix);
}

void AriTreeNodeAnd::print_tab_type(std::ostream& out) const {
  out << "And\t0\t0\t0\t0\t0\n";
}

float AriTreeNodeSum::eval(const std::vector<float>& vars) {
  float sum = 0.0f;
  // A Sum with no children gives 0.
  for (AcycExprNode* c : childs) sum += child_value(vars, c);
  return sum;
}

void AriTreeNodeSum::print(std::ostream& out, std::string& prefix) const {
  out << prefix << "SUM\n";
  print_childs(out, prefix);
}

void AriTreeNodeSum::print_tab_type(std::ostream& out) const {
  out << "Sum\t0\t0\t0\t0\t0\n";
}

float AriTreeNodeFactorGate::eval(const std::vector<float>& vars) {
  // Children past the second are ignored.
  if (childs.size() < 2)
    FATAL("FactorGate node " << id << " needs a value and a gate child, has " << childs.size());
  auto it = childs.begin();
  float a = child_value(vars, *it);
  // Example: a = 2, g = 0, zero_factor = 0.5 gives 1; any nonzero g gives 2 * open_factor.
  float g = child_value(vars, *++it);
  return g == 0.0f ? a * zero_factor : a * open_factor;  // a NaN gate is open
}

void AriTreeNodeFactorGate::print(std::ostream& out, std::string& prefix) const {
  out << prefix << "FactorGate(" << zero_factor << "," << open_factor << ")\n";
  print_childs(out, prefix);
}

void AriTreeNodeFactorGate::print_tab_type(std::ostream& out) const {
  out << "FactorGate\t" << zero_factor << '\t' << open_factor << "\t0\t0\t0\n";
}

float AriTreeNodeInput::eval(const std::vector<float>& vars) {
  // The index can only be checked here, since the variable vector's length is known only at
  // evaluation.
  if (index < 0 || index >= (int)vars.size())
    FATAL("Input node " << id << " reads variable " << index << " of " << vars.size());
  return vars[index];
}

void AriTreeNodeInput::print(std::ostream& out, std::string& prefix) const {
  out << prefix << "var(" << name << "," << index << ")\n";
  print_childs(out, prefix);
}

void AriTreeNodeInput::print_tab_type(std::ostream& out) const {
  out << "Input\t" << index << "\t0\t0\t0\t0\n";
}

float AriTreeNodeQualifier::eval(const std::vector<float>& vars) {
  if (index < 0 || index >= (int)vars.size())
    FATAL("Qualifier node " << id << " reads variable " << index << " of " << vars.size());
  float v = vars[index];
  // Both bounds are inclusive: lower 1, upper 3 and v = 3 give 1.
  return (lower <= v && v <= upper) ? 1.0f : 0.0f;  // NaN fails both comparisons
}

void AriTreeNodeQualifier::print(std::ostream& out, std::string& prefix) const {
  out << prefix << lower << " <= var(" << index << ") <= " << upper << "\n";
  print_childs(out, prefix);
}

void AriTreeNodeQualifier::print_tab_type(std::ostream& out) const {
  out << "Qualifier\t" << index << '\t' << lower << '\t' << upper << "\t0\t0\n";
}

// ---- AriTree -------------------------------------------------------------------------------------

int AriTree::read_tab_line(const TableReader& table, const std::vector<std::string>& f, int k) {
  // Ten fields: three leading numbers, the kind, and six parameters, whether or not the kind reads
  // them.
  if (f.size() != 10)
    table.fail("a node record is a record number, an expression id, a node id, a kind and six "
               "parameters; found " + std::to_string(f.size()) + " fields");
  const std::string& kind = f[3];
  const std::string* p = &f[4];  // p[0] .. p[5]
  // Growing here, under the table's allocation report, means the place_node below never grows. An
  // unknown kind leaves the slot empty.
  place_node(table, k, nullptr);  // the table covers k whatever the kind
  AriTreeNode* node = nullptr;
  if (kind == "And") {
    node = new AriTreeNodeAnd(k);
  } else if (kind == "Or") {
    node = new AriTreeNodeOr(k);
  } else if (kind == "Sum") {
    node = new AriTreeNodeSum(k);
  } else if (kind == "FactorGate") {
    // FactorGate ignores p[0] and reads its factors from p[1] and p[2]; Input takes its name from
    // p[0] and its index from p[1].
    const float zero_factor = table.to_float(p[1], "a zero-gate factor");
    const float open_factor = table.to_float(p[2], "an open-gate factor");
    node = new AriTreeNodeFactorGate(k, zero_factor, open_factor);
  } else if (kind == "Input") {
    const int index = table.to_int(p[1], "a variable index", 0);
    node = new AriTreeNodeInput(k, p[0], index);
  } else if (kind == "Qualifier") {
    const int index = table.to_int(p[0], "a variable index", 0);
    const float lower = table.to_float(p[1], "a lower bound");
    const float upper = table.to_float(p[2], "an upper bound");
    node = new AriTreeNodeQualifier(k, index, lower, upper);
  } else {
    // The id is already in read_tab's seen set, so a later record with the same id is still fatal.
    // Dependencies naming this id are skipped as empty entries.
    std::cerr << "Cant add node of unknown type " << kind << "\n";
    return 0;
  }
  place_node(k, node);
  return k;
}
