// Acyclic expression graphs: the node and expression templates (instantiated here for the
// arithmetic tree, AcycExpr<float, float>, and the boolean tree, AcycExpr<bool, float>) and the
// arithmetic tree's node kinds and tab reader. Used by stdalg/ds/booltree.cpp and by callers that
// build fuzzy-logic or arithmetic trees.
#include "stdalg/ds/acycexpr.h"

#include <cstdlib>
#include <iostream>
#include <limits>
#include <set>

#include "base/error.h"
#include "base/numparse.h"

// ---- node base -------------------------------------------------------------------------------

template <class R, class V>
R AcycExprNode<R, V>::eval(const std::vector<V>& vars, int t) {
  if (stamp == t) return value;
  stamp = t;  // before the formula: a node met again through a cycle answers its old value
  value = eval(vars);
  return value;
}

template <class R, class V>
void AcycExprNode<R, V>::print(std::ostream& out, std::string& prefix, int t) const {
  if (stamp == t) {
    out << prefix << "id " << id << " (see UP)\n";
    return;
  }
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
  for (const AcycExprNode* c : childs) c->print(out, deeper, stamp);
}

template <class R, class V>
void AcycExprNode<R, V>::print_tab(int expr_id, std::ostream& node_out, int& node_count,
                                   std::ostream& dep_out, int& dep_count) const {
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
  for (Node* n : nodes) delete n;
  for (Node* n : displaced) delete n;
  displaced.clear();
  nodes.assign(1, nullptr);
}

template <class R, class V>
void AcycExpr<R, V>::set_root_node(Node* node) {
  if (nodes[0] == node) return;
  for (size_t i = 1; i < nodes.size(); ++i)
    if (node != nullptr && nodes[i] == node)
      FATAL("set_root_node: node " << node->id << " is already held in entry " << i);
  if (nodes[0] != nullptr) displaced.push_back(nodes[0]);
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
  root->clear_childs();
  for (size_t i = 1; i < nodes.size(); ++i) delete nodes[i];
  for (Node* n : displaced) delete n;
  displaced.clear();
  nodes.assign(1, root);
}

template <class R, class V>
R AcycExpr<R, V>::eval(const std::vector<V>& vars) {
  std::cerr << "will eval now\n";
  if (nodes[0] == nullptr) return R(1);
  ++transaction;
  std::cerr << "will eval, transaction is " << transaction << "\n";
  return nodes[0]->eval(vars, transaction);
}

template <class R, class V>
void AcycExpr<R, V>::print(std::ostream& out) const {
  if (nodes[0] == nullptr) FATAL("Cannot print an expression without a root");
  ++transaction;
  std::string prefix = ">  ";
  nodes[0]->print(out, prefix, transaction);
}

template <class R, class V>
void AcycExpr<R, V>::print_tab(int expr_id, std::ostream& node_out, int& node_count,
                               std::ostream& dep_out, int& dep_count) const {
  for (const Node* n : nodes)
    if (n != nullptr) n->print_tab(expr_id, node_out, node_count, dep_out, dep_count);
}

template <class R, class V>
void AcycExpr<R, V>::read_tab(int expr_id, std::istream& node_in, std::istream& dep_in) {
  std::set<int> seen;  // node ids met in this pass
  for (;;) {
    int record, expr, k;
    if (!(node_in >> record)) break;
    if (!(node_in >> expr >> k)) break;
    if (expr != expr_id) {
      node_in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
      continue;
    }
    // A negative id would index before the table; a repeated one would replace (and leak) a
    // node that other nodes may already point at.
    if (k < 0)
      FATAL("Node record " << record << " of expression " << expr << ": negative node id " << k);
    if (!seen.insert(k).second || node_at(k) != nullptr)
      FATAL("Node record " << record << " of expression " << expr << ": node id " << k
                           << " comes twice");
    read_tab_line(node_in, k);
  }
  for (;;) {
    int record, expr, a, b;
    if (!(dep_in >> record)) break;
    if (!(dep_in >> expr >> a >> b)) break;
    if (expr != expr_id) continue;
    Node* child = node_at(a);
    Node* parent = node_at(b);
    if (child == nullptr || parent == nullptr) {
      std::cerr << "Bad dep, " << a << " -> " << b << " non existent nodes\n";
      continue;
    }
    parent->add_child(child);
  }
}

template <class R, class V>
int AcycExpr<R, V>::read_tab_line(std::istream&, int) {
  return 0;
}

template <class R, class V>
void AcycExpr<R, V>::place_node(int k, Node* node) {
  if (k < 0) FATAL("Negative node id " << k);
  if ((size_t)k >= nodes.size()) nodes.resize((size_t)k + 1, nullptr);
  if (node == nullptr) return;
  if (nodes[k] != nullptr) FATAL("Node id " << k << " comes twice");
  nodes[k] = node;
}

template class AcycExprNode<float, float>;
template class AcycExprNode<bool, float>;
template class AcycExpr<float, float>;
template class AcycExpr<bool, float>;

int expr_token_int(const std::string& tok) { return prefix_int(tok.c_str()); }

float expr_token_float(const std::string& tok) {
  // Only the decimal form counts: strtod alone would also take hexadecimal, "inf" and "nan".
  size_t i = 0;
  const size_t n = tok.size();
  auto digits = [&] {
    size_t start = i;
    while (i < n && tok[i] >= '0' && tok[i] <= '9') ++i;
    return i - start;
  };
  if (i < n && (tok[i] == '+' || tok[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < n && tok[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return 0.0f;
  size_t end = i;
  if (i < n && (tok[i] == 'e' || tok[i] == 'E')) {
    ++i;
    if (i < n && (tok[i] == '+' || tok[i] == '-')) ++i;
    if (digits() > 0) end = i;
  }
  return (float)std::strtod(tok.substr(0, end).c_str(), nullptr);
}

// ---- arithmetic tree kinds ---------------------------------------------------------------------

float AriTreeNodeOr::eval(const std::vector<float>& vars) {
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
  if (childs.size() < 2)
    FATAL("FactorGate node " << id << " needs a value and a gate child, has " << childs.size());
  auto it = childs.begin();
  float a = child_value(vars, *it);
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

int AriTree::read_tab_line(std::istream& in, int k) {
  std::string kind, p[6];
  in >> kind;
  for (auto& tok : p) in >> tok;
  if (!in) return 0;  // the record ends early; the pass ends at the next number
  place_node(k, nullptr);  // the table covers k whatever the kind
  AriTreeNode* node = nullptr;
  if (kind == "And") {
    node = new AriTreeNodeAnd(k);
  } else if (kind == "Or") {
    node = new AriTreeNodeOr(k);
  } else if (kind == "Sum") {
    node = new AriTreeNodeSum(k);
  } else if (kind == "FactorGate") {
    node = new AriTreeNodeFactorGate(k, expr_token_float(p[1]), expr_token_float(p[2]));
  } else if (kind == "Input") {
    node = new AriTreeNodeInput(k, p[0], expr_token_int(p[1]));
  } else if (kind == "Qualifier") {
    node = new AriTreeNodeQualifier(k, expr_token_int(p[0]), expr_token_float(p[1]),
                                    expr_token_float(p[2]));
  } else {
    std::cerr << "Cant add node of unknown type " << kind << "\n";
    return 0;
  }
  place_node(k, node);
  return k;
}
