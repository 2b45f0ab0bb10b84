// Logic nodes: the trees that compute the logic value of a network variable from a state.
//
// A variable-input node is a leaf that reads one variable of the state; sum, maximum, minimum,
// discrete-table and equality nodes combine the values of their inputs, which are other nodes.
// Trees share nodes. The logic set (pgm/logicset.h) creates, configures (set_attr) and owns them;
// table distributions evaluate a tree for every parent assignment, soft-logic distributions on
// every query. Float-to-int conversions truncate toward zero and saturate at the int range.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "pgm/bnet.h"

class LocalLogicSet;

class LocalLogicHNode {
 public:
  LocalLogicHNode() = default;
  // Releases the input list only; the inputs belong to the logic set.
  virtual ~LocalLogicHNode();
  LocalLogicHNode(const LocalLogicHNode&) = delete;
  LocalLogicHNode& operator=(const LocalLogicHNode&) = delete;

  // The node's value in state; the state is not changed.
  virtual int eval(const BNState<int>& state) = 0;
  // Applies one attribute line's fields (val3 is ignored by every kind). Numbers in the values are
  // whole tokens, read through the set (LocalLogicSet::attr_int, attr_float): anything else is fatal.
  virtual void set_attr(LocalLogicSet& set, const std::string& name, const std::string& val1,
                        const std::string& val2, const std::string& val3) = 0;
  // Writes indent and the node's head, then each input with one more TAB of indent.
  virtual void print(std::string indent, std::ostream& out) = 0;

  // Inputs by position; positions may be empty (null) until an attribute sets them.
  std::vector<LocalLogicHNode*> m_inputs;

 protected:
  // The "input<k>" rule shared by the combining kinds: val1 the flag (non-zero: a variable id,
  // zero: a logic id), val2 the id. kind_text opens the trace line.
  void set_input_attr(LocalLogicSet& set, const std::string& kind_text, const std::string& name,
                      const std::string& val1, const std::string& val2);
  void print_inputs(const std::string& indent, std::ostream& out);
};

// truncate(m_factor * sum of inputs), capped by m_max.
class LocalLogicHNodeSum : public LocalLogicHNode {
 public:
  explicit LocalLogicHNodeSum(int max);
  int eval(const BNState<int>& state) override;
  void set_attr(LocalLogicSet& set, const std::string& name, const std::string& val1,
                const std::string& val2, const std::string& val3) override;
  void print(std::string indent, std::ostream& out) override;

  float m_factor;
  float m_max;
};

// truncate(max(0, inputs) + m_add), capped by m_max.
class LocalLogicHNodeMax : public LocalLogicHNode {
 public:
  LocalLogicHNodeMax();
  int eval(const BNState<int>& state) override;
  void set_attr(LocalLogicSet& set, const std::string& name, const std::string& val1,
                const std::string& val2, const std::string& val3) override;
  void print(std::string indent, std::ostream& out) override;

  float m_add;
  float m_max;
};

// truncate(min(INT_MAX, inputs) + m_add), capped by m_max.
class LocalLogicHNodeMin : public LocalLogicHNode {
 public:
  LocalLogicHNodeMin();
  int eval(const BNState<int>& state) override;
  void set_attr(LocalLogicSet& set, const std::string& name, const std::string& val1,
                const std::string& val2, const std::string& val3) override;
  void print(std::string indent, std::ostream& out) override;

  float m_add;
  float m_max;
};

// The state's value of one variable (dense id m_rvid). Traces every evaluation.
class LocalLogicHNodeVarInp : public LocalLogicHNode {
 public:
  explicit LocalLogicHNodeVarInp(int rvid);
  int eval(const BNState<int>& state) override;
  void set_attr(LocalLogicSet& set, const std::string& name, const std::string& val1,
                const std::string& val2, const std::string& val3) override;
  void print(std::string indent, std::ostream& out) override;

  int m_rvid;
};

// A table over n inputs of cardinality card, read as the digits of a base-card number (input 0
// the least significant). An input value outside 0 .. card - 1 is fatal at evaluation.
class LocalLogicHNodeDiscTable : public LocalLogicHNode {
 public:
  LocalLogicHNodeDiscTable(int n, int card);
  int eval(const BNState<int>& state) override;
  void set_attr(LocalLogicSet& set, const std::string& name, const std::string& val1,
                const std::string& val2, const std::string& val3) override;
  void print(std::string indent, std::ostream& out) override;
  // Stores v in the cell addressed by vals (at most n entries).
  virtual void set_val(std::vector<int>& vals, int v);

  int num_inputs() const { return static_cast<int>(m_inputs_factor.size()); }
  int input_card() const { return m_card; }

  std::vector<int> m_inputs_factor;
  std::vector<int> m_table;

 private:
  int m_card;
};

// 1 when every input equals input 0, else 0 (stops at the first difference).
class LocalLogicHNodeEqual : public LocalLogicHNode {
 public:
  LocalLogicHNodeEqual() = default;
  int eval(const BNState<int>& state) override;
  void set_attr(LocalLogicSet& set, const std::string& name, const std::string& val1,
                const std::string& val2, const std::string& val3) override;
  void print(std::string indent, std::ostream& out) override;
};

// Conversion to int by truncation toward zero, saturated at the int range; NaN gives 0.
int logic_truncate(double x);
