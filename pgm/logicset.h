// Logic set: every logic node of one network, read from the logic node and attribute streams.
//
// Holds the nodes of the logic node stream by logic id and one variable-input node per variable of
// the network, and owns them all. The network builders take each variable's tree root from
// m_nodes by logic id. Make the set after the network's variables are added; destroy every
// distribution that evaluates its trees before the set.
//
// Logic node stream: records "lid type a b name" (whitespace separated); type is "table" (a inputs
// of cardinality b), "sum" (cap b - 1), "min" or "max"; other words are reported with their line,
// skipped and counted. Logic attribute stream: lines "lid<blank or TAB>name<TAB>val1<TAB>val2<TAB>
// val3". Both are read to their end; a record that is not one is fatal, naming file and line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "pgm/logicnode.h"
#include "pgm/net.h"

class TableReader;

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
  // more inputs than declared, no cycle. A breach is fatal, naming the logic id. The sources name
  // the streams in messages.
  void read(std::istream& nodes, const std::string& nodes_source, std::istream& attrs,
            const std::string& attrs_source);

  // card^n, the cells of a logic table, or -1 when n or card is negative or the count exceeds the
  // int range.
  static long long table_cells(int n, int card);

  // Largest logic id of the node stream: the node table holds a pointer per id up to it (800 MB
  // at the bound).
  static constexpr int kMaxLogicId = 100000000;
  // Most cells a table node of the node stream may have: 4 bytes a cell (400 MB at the bound).
  static constexpr long long kMaxTableCells = 100000000;
  // Most inputs a table node may declare: inputs 0 .. 9 can be set, and with a cardinality of 2 or
  // more the cell bound allows 26 at most; of cardinality 0 or 1, the count alone sizes a table.
  static constexpr int kMaxTableInputs = 64;

  // A number of an attribute value, the whole text: fatal otherwise, naming the attribute line
  // while the attribute stream is read. what names the value with its article.
  int attr_int(const std::string& text, const char* what) const;
  float attr_float(const std::string& text, const char* what) const;

  const Net& m_net;
  std::vector<LocalLogicHNodeVarInp*> m_var_inp_nodes;  // by dense id; owned
  std::vector<LocalLogicHNode*> m_nodes;                 // by logic id, null where none; owned

 private:
  void read_nodes(std::istream& nodes, const std::string& source);
  void read_attrs(std::istream& attrs, const std::string& source);
  void check_trees();
  // " (<file> line <N>)" of the attribute line being applied; empty outside a read.
  std::string attr_where() const;

  int m_attr_lid = -1;  // logic id of the attribute line being applied, for messages
  const TableReader* m_attr_reader = nullptr;  // the attribute stream while it is read
};
