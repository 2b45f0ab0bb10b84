// Acyclic expression graphs with cached evaluation, and the arithmetic tree built on them.
//
// AcycExpr<R, V> holds a rooted expression whose nodes compute a value of type R from a vector of
// variables of type V. A node may be the child of several parents (a DAG, not a strict tree), so
// every node caches its value under a transaction number: one evaluation computes each node once.
// Expressions are built in code (set_root_node, new_node) or read from a pair of tables (node
// records and dependency records, one a line, many expressions told apart by an expression id),
// printed as an indented listing, and dumped as tab records. Two instances exist:
// AcycExpr<float, float>, base of AriTree (arithmetic and fuzzy-logic trees, this file), and
// AcycExpr<bool, float>, base of BoolTree (stdalg/ds/booltree.h). The templates are instantiated
// for those two pairs in acycexpr.cpp.
//
// Sections: node base; expression; arithmetic tree kinds; AriTree.
#pragma once

#include <iosfwd>
#include <list>
#include <string>
#include <vector>

class TableReader;

// ---- node base -------------------------------------------------------------------------------

template <class R, class V>
class AcycExprNode {
 public:
  explicit AcycExprNode(int id) : id(id), value(R(0)), stamp(0) {}
  virtual ~AcycExprNode() = default;
  AcycExprNode(const AcycExprNode&) = delete;
  AcycExprNode& operator=(const AcycExprNode&) = delete;

  // Cached evaluation: the stored value when it was computed in this transaction, else the kind's
  // formula (the stamp is set first, so a node reached again through a cycle returns its old value).
  virtual R eval(const std::vector<V>& vars, int transaction);
  // The kind's own formula; children are computed through their cached evaluation.
  virtual R eval(const std::vector<V>& vars) = 0;
  virtual bool can_have_childs() = 0;
  // Once-per-pass readable print: a node met again in the same pass prints "id N (see UP)".
  virtual void print(std::ostream& out, std::string& prefix, int transaction) const;
  // The kind's line and its children; the base form prints only the children.
  virtual void print(std::ostream& out, std::string& prefix) const;
  // Tab dump of this node (one node record) and of its child links (one dependency record each).
  virtual void print_tab(int expr_id, std::ostream& node_out, int& node_count, std::ostream& dep_out,
                         int& dep_count) const;
  virtual void print_tab_type(std::ostream& out) const = 0;

  // Appends child; fatal when this kind takes no children.
  void add_child(AcycExprNode* child);
  void clear_childs() { childs.clear(); }

  std::list<AcycExprNode*> childs;  // not owned; insertion order
  int id;
  mutable R value;   // value computed in transaction `stamp`
  mutable int stamp; // 0 is never a transaction number

 protected:
  // Prints the children one level deeper (six more characters of ">  ").
  void print_childs(std::ostream& out, const std::string& prefix) const;
  // The value of the i-th child for the transaction being computed.
  R child_value(const std::vector<V>& vars, AcycExprNode* child) const {
    return child->eval(vars, stamp);
  }
};

// ---- expression --------------------------------------------------------------------------------

template <class R, class V>
class AcycExpr {
 public:
  using Node = AcycExprNode<R, V>;

  AcycExpr() : nodes(1, nullptr), transaction(0) {}
  virtual ~AcycExpr();
  AcycExpr(const AcycExpr&) = delete;
  AcycExpr& operator=(const AcycExpr&) = delete;

  // Stores node in entry 0. A node displaced from entry 0 is kept alive (other nodes may still
  // point at it) and destroyed with the expression.
  void set_root_node(Node* node);
  // Appends node to the table as the last child of entry parent; returns its index (= its id).
  int new_node(int parent, Node* node);
  int size() const { return (int)nodes.size(); }
  // Destroys every node and leaves one empty entry; nothing happens when there is no root.
  void clear();
  // Keeps the root with no children and destroys every other node; nothing without a root.
  void clear_but_root();

  // Value of the root for vars; 1 (true) when there is no root. Writes its progress lines on the
  // error stream.
  virtual R eval(const std::vector<V>& vars);
  // Indented listing from the root; a shared node is listed once, later as "(see UP)".
  void print(std::ostream& out) const;
  // Tab dump of every node in table order. The counters are the caller's running record numbers.
  // The dump is a listing, not the reader's input format (see read_tab): it cannot be read back.
  void print_tab(int expr_id, std::ostream& node_out, int& node_count, std::ostream& dep_out,
                 int& dep_count) const;
  // Reads the node records and then the dependency records of expression expr_id, adding them to
  // what the expression holds; node_source and dep_source name the two tables in messages. Records
  // are one a line and start with a record number, the expression id and a node id; records of
  // other expressions are passed over. A node record's rest is its kind's (read_tab_line). A
  // record that is cut short or not numeric where a number stands, a node id outside
  // 0..kMaxNodeId, an id that a node already holds or that comes twice, and a node table without
  // any record of expr_id are fatal, naming the table and line. A dependency naming an empty entry
  // is reported on standard error and skipped.
  virtual void read_tab(int expr_id, std::istream& node_in, std::istream& dep_in,
                        const std::string& node_source, const std::string& dep_source);
  // Reads the kind-specific rest of one node record (fields from the fourth on, the kind name
  // first) and stores the new node in entry node_id; fatal through table on a bad field. The base
  // form reads nothing.
  virtual int read_tab_line(const TableReader& table, const std::vector<std::string>& fields,
                            int node_id);

  // Node ids index the node table of pointers: an id at the bound costs 80 MB.
  static constexpr int kMaxNodeId = 10000000;

  Node* node_at(int i) const { return i >= 0 && i < (int)nodes.size() ? nodes[i] : nullptr; }
  int get_transaction() const { return transaction; }

 protected:
  // Grows the table to cover entry k (new entries empty) and stores node there (node may be null).
  void place_node(int k, Node* node);
  // The same for the record on table's current line: the growth is fatal there when memory runs
  // out.
  void place_node(const TableReader& table, int k, Node* node);

  std::vector<Node*> nodes;  // entry i: node of id i; entry 0 the root
  mutable int transaction;   // raised by every evaluation with a root and every listing

 private:
  void destroy_all();
  std::vector<Node*> displaced;  // former roots, owned until clear or destruction
};

// ---- arithmetic tree kinds ---------------------------------------------------------------------

class AriTreeNode : public AcycExprNode<float, float> {
 public:
  using AcycExprNode<float, float>::AcycExprNode;
  using AcycExprNode<float, float>::eval;
  using AcycExprNode<float, float>::print;
};

// 1 when some child is not exactly 0 (NaN counts as not 0); the first such child ends the scan.
class AriTreeNodeOr : public AriTreeNode {
 public:
  explicit AriTreeNodeOr(int id) : AriTreeNode(id) {}
  float eval(const std::vector<float>& vars) override;
  bool can_have_childs() override { return true; }
  void print(std::ostream& out, std::string& prefix) const override;
  void print_tab_type(std::ostream& out) const override;
};

// 0 when some child is exactly 0; the first such child ends the scan.
class AriTreeNodeAnd : public AriTreeNode {
 public:
  explicit AriTreeNodeAnd(int id) : AriTreeNode(id) {}
  float eval(const std::vector<float>& vars) override;
  bool can_have_childs() override { return true; }
  void print(std::ostream& out, std::string& prefix) const override;
  void print_tab_type(std::ostream& out) const override;
};

// Sum of the children in child order, accumulated in float.
class AriTreeNodeSum : public AriTreeNode {
 public:
  explicit AriTreeNodeSum(int id) : AriTreeNode(id) {}
  float eval(const std::vector<float>& vars) override;
  bool can_have_childs() override { return true; }
  void print(std::ostream& out, std::string& prefix) const override;
  void print_tab_type(std::ostream& out) const override;
};

// a * zero_factor when the gate g is exactly 0, else a * open_factor (a NaN gate is open);
// a is the first child, g the second; fatal with fewer than two children.
class AriTreeNodeFactorGate : public AriTreeNode {
 public:
  AriTreeNodeFactorGate(int id, float zero_factor, float open_factor)
      : AriTreeNode(id), zero_factor(zero_factor), open_factor(open_factor) {}
  float eval(const std::vector<float>& vars) override;
  bool can_have_childs() override { return true; }
  void print(std::ostream& out, std::string& prefix) const override;
  void print_tab_type(std::ostream& out) const override;
  float zero_factor;
  float open_factor;
};

// vars[index]; fatal when the index lies outside the vector.
class AriTreeNodeInput : public AriTreeNode {
 public:
  AriTreeNodeInput(int id, const std::string& name, int index)
      : AriTreeNode(id), name(name), index(index) {}
  float eval(const std::vector<float>& vars) override;
  bool can_have_childs() override { return false; }
  void print(std::ostream& out, std::string& prefix) const override;
  void print_tab_type(std::ostream& out) const override;
  std::string name;
  int index;
};

// 1 when lower <= vars[index] <= upper, else 0 (NaN gives 0).
class AriTreeNodeQualifier : public AriTreeNode {
 public:
  AriTreeNodeQualifier(int id, int index, float lower, float upper)
      : AriTreeNode(id), index(index), lower(lower), upper(upper) {}
  float eval(const std::vector<float>& vars) override;
  bool can_have_childs() override { return false; }
  void print(std::ostream& out, std::string& prefix) const override;
  void print_tab_type(std::ostream& out) const override;
  int index;
  float lower;
  float upper;
};

// ---- AriTree -------------------------------------------------------------------------------------

// Node records: record number, expression id, node id, kind ("And", "Or", "Sum", "FactorGate",
// "Input", "Qualifier") and six parameter tokens, ten fields a line. Parameters are whole numbers
// where the kind reads one (FactorGate: p2 and p3 finite factors; Input: p1 the variable name, p2
// its index >= 0; Qualifier: p1 the index, p2 and p3 finite bounds); the others are placeholders.
// An unknown kind is reported and skipped.
class AriTree : public AcycExpr<float, float> {
 public:
  AriTree() = default;
  ~AriTree() override = default;
  int read_tab_line(const TableReader& table, const std::vector<std::string>& fields,
                    int node_id) override;
};

extern template class AcycExprNode<float, float>;
extern template class AcycExprNode<bool, float>;
extern template class AcycExpr<float, float>;
extern template class AcycExpr<bool, float>;
