// Logic set: every logic node of one network, read from the logic node and attribute streams.
//
// Holds the nodes of the logic node stream by logic id and one variable-input node per variable of
// the network, and owns them all. The network builders take each variable's tree root from
// m_nodes by logic id. Make the set after the network's variables are added; destroy every
// distribution that evaluates its trees before the set.
//
// Logic node stream: records "lid type a b name" (whitespace separated); type is "table" (a inputs
// of cardinality b), "sum" (cap b - 1), "min" or "max"; other words are reported and skipped.
// Logic attribute stream: lines "lid<one char>name<TAB>val1<TAB>val2<TAB>val3".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "pgm/logicnode.h"
#include "pgm/net.h"

class LocalLogicSet {
 public:
  // One variable-input node for each variable the network has now.
  explicit LocalLogicSet(const Net& net);
  ~LocalLogicSet();
  LocalLogicSet(const LocalLogicSet&) = delete;
  LocalLogicSet& operator=(const LocalLogicSet&) = delete;

  // The shared variable-input node of external variable id vid; fatal when the network has no
  // such variable. Grows the table for variables added after the set was made.
  LocalLogicHNodeVarInp* get_variable_inp_node(int vid);
  // The node with logic id lid, as the input of the node whose attribute is being applied; fatal
  // when no node has that id.
  LocalLogicHNode* get_input_logic_node(int lid);

  // Reads the whole node stream, then the whole attribute stream, then checks the trees: every
  // input position up to the highest filled, an input for every equality node, no table node with
  // more inputs than declared, no cycle. A breach is fatal, naming the logic id.
  void read(std::istream& nodes, std::istream& attrs);

  // card^n, the cells of a logic table, or -1 when n or card is negative or the count exceeds the
  // int range.
  static long long table_cells(int n, int card);

  const Net& m_net;
  std::vector<LocalLogicHNodeVarInp*> m_var_inp_nodes;  // by dense id; owned
  std::vector<LocalLogicHNode*> m_nodes;                 // by logic id, null where none; owned

 private:
  void read_nodes(std::istream& nodes);
  void read_attrs(std::istream& attrs);
  void check_trees();

  int m_attr_lid = -1;  // logic id of the attribute line being applied, for messages
};
