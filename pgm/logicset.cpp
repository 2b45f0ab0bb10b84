// Logic set (see logicset.h): the node and attribute stream readers and the checks that make the
// trees safe to evaluate and print.
#include "pgm/logicset.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <iostream>
#include <map>
#include <new>
#include <utility>

#include "base/error.h"
#include "pgm/inttoken.h"

#define LOGIC_FATAL(msg) FATAL_AT("LocalLogicSet", __LINE__, msg)

LocalLogicSet::LocalLogicSet(const Net& net) : m_net(net) {
  std::cerr << "will init log set of inp vars" << std::endl;
  const int n = net.get_num_rvars();
  for (int d = 0; d < n; ++d) m_var_inp_nodes.push_back(new LocalLogicHNodeVarInp(d));
}

LocalLogicSet::~LocalLogicSet() {
  for (LocalLogicHNode* node : m_nodes) delete node;
  for (LocalLogicHNodeVarInp* node : m_var_inp_nodes) delete node;
}

LocalLogicHNodeVarInp* LocalLogicSet::get_variable_inp_node(int vid) {
  const int d = m_net.get_rvid(vid);
  if (d == -1) LOGIC_FATAL("No rvid for vid " << vid << " when attempting to get inp node");
  while (static_cast<int>(m_var_inp_nodes.size()) <= d)
    m_var_inp_nodes.push_back(new LocalLogicHNodeVarInp(static_cast<int>(m_var_inp_nodes.size())));
  return m_var_inp_nodes[d];
}

LocalLogicHNode* LocalLogicSet::get_input_logic_node(int lid) {
  if (lid < 0 || lid >= static_cast<int>(m_nodes.size()) || m_nodes[lid] == nullptr) {
    LOGIC_FATAL("Input logic id " << lid << " names no node, in the attributes of logic id "
                                  << m_attr_lid);
  }
  return m_nodes[lid];
}

long long LocalLogicSet::table_cells(int n, int card) {
  if (n < 0 || card < 0) return -1;
  long long cells = 1;
  for (int i = 0; i < n && cells > 0; ++i) {
    cells *= card;
    if (cells > INT_MAX) return -1;
  }
  return cells;
}

void LocalLogicSet::read(std::istream& nodes, std::istream& attrs) {
  std::cerr << "will read log set " << std::endl;
  read_nodes(nodes);
  read_attrs(attrs);
  std::cerr << "done read logattr" << std::endl;
  check_trees();
}

void LocalLogicSet::read_nodes(std::istream& nodes) {
  int lid;
  std::string text;
  for (;;) {
    const IntToken lid_token = read_int_token(nodes, lid, text);
    if (lid_token == IntToken::none) break;
    if (lid_token == IntToken::bad)
      LOGIC_FATAL("Logic node stream: logic id \"" << text << "\" is not a whole int");
    std::string type, name;
    int a, b;
    nodes >> type;
    if (read_int_token(nodes, a, text) != IntToken::ok || read_int_token(nodes, b, text) != IntToken::ok)
      LOGIC_FATAL("Logic node record of logic id " << lid << " has an a or b field that is not a number");
    nodes >> name;
    if (lid < 0) LOGIC_FATAL("Negative logic id " << lid << " in the logic node stream");
    LocalLogicHNode* node;
    if (type == "table") {
      if (table_cells(a, b) < 0) {
        LOGIC_FATAL("Table logic node of logic id " << lid << " cannot have " << a
                                                    << " inputs of cardinality " << b);
      }
      node = new LocalLogicHNodeDiscTable(a, b);
    } else if (type == "sum") {
      node = new LocalLogicHNodeSum(static_cast<int>(std::max<long long>(b - 1LL, INT_MIN)));
    } else if (type == "min") {
      node = new LocalLogicHNodeMin();
    } else if (type == "max") {
      node = new LocalLogicHNodeMax();
    } else {
      std::cerr << "Unkown logic node type " << type << std::endl;
      continue;
    }
    if (static_cast<int>(m_nodes.size()) <= lid) {
      try {
        m_nodes.resize(static_cast<size_t>(lid) + 1, nullptr);
      } catch (const std::bad_alloc&) {
        delete node;
        LOGIC_FATAL("No memory for the node table up to logic id " << lid);
      }
    }
    LocalLogicHNode* old = m_nodes[lid];
    if (old != nullptr) {
      // The later record takes the id; the earlier node goes at once, unless a tree of an earlier
      // read already uses it.
      for (size_t j = 0; j < m_nodes.size(); ++j) {
        if (m_nodes[j] == nullptr) continue;
        const std::vector<LocalLogicHNode*>& in = m_nodes[j]->m_inputs;
        if (std::find(in.begin(), in.end(), old) != in.end()) {
          LOGIC_FATAL("Logic node " << lid << " is replaced while it is an input of logic id "
                                    << j);
        }
      }
      delete old;
    }
    m_nodes[lid] = node;
  }
}

void LocalLogicSet::read_attrs(std::istream& attrs) {
  int lid;
  for (;;) {
    // A line that does not begin like a number ends the stream; one that does must hold an int.
    attrs >> std::ws;
    const int first = attrs.peek();
    const bool numeric = std::isdigit(first) || first == '-' || first == '+';
    if (!(attrs >> lid)) {
      if (numeric) LOGIC_FATAL("Logic attribute stream: a logic id that is not an int");
      break;
    }
    char c;
    attrs.get(c);  // the separator after the id, whatever it is
    std::vector<std::string> f(1);
    while (attrs.get(c) && c != '\n') {
      if (c == '\t') {
        f.emplace_back();
      } else {
        f.back() += c;
      }
    }
    if (f.size() != 4) {
      f.resize(std::max<size_t>(f.size(), 4));
      LOGIC_FATAL("Bad number of field in logic attr, should be 5, attr_name = "
                  << f[0] << " f1 " << f[1] << " f[2] " << f[2] << " f[3] " << f[3]
                  << " lid = " << lid);
    }
    std::cerr << "will set attr lid " << lid << " name " << f[0] << " val1 " << f[1] << " val3 "
              << f[3] << std::endl;
    if (lid < 0 || lid >= static_cast<int>(m_nodes.size()) || m_nodes[lid] == nullptr)
      LOGIC_FATAL("Logic attribute line names logic id " << lid << " which has no node");
    m_attr_lid = lid;
    m_nodes[lid]->set_attr(*this, f[0], f[1], f[2], f[3]);
    m_attr_lid = -1;
  }
}

// Evaluation and printing walk the inputs recursively and read every position up to the highest,
// so every position must hold a node and the input graph must be acyclic.
void LocalLogicSet::check_trees() {
  std::map<const LocalLogicHNode*, int> lid_of;
  for (size_t lid = 0; lid < m_nodes.size(); ++lid) {
    LocalLogicHNode* node = m_nodes[lid];
    if (node == nullptr) continue;
    lid_of[node] = static_cast<int>(lid);
    const std::vector<LocalLogicHNode*>& in = node->m_inputs;
    for (size_t k = 0; k < in.size(); ++k) {
      if (in[k] == nullptr) {
        LOGIC_FATAL("Logic node " << lid << " has no input at position " << k
                                  << " below its highest input position " << in.size() - 1);
      }
    }
    if (dynamic_cast<LocalLogicHNodeEqual*>(node) != nullptr && in.empty())
      LOGIC_FATAL("Equal logic node " << lid << " has no input");
    if (auto* table = dynamic_cast<LocalLogicHNodeDiscTable*>(node)) {
      if (static_cast<int>(in.size()) > table->num_inputs()) {
        LOGIC_FATAL("Table logic node " << lid << " has " << in.size()
                                        << " inputs but declares " << table->num_inputs());
      }
    }
  }
  // Depth first with an explicit stack: 0 unvisited, 1 on the current path, 2 done.
  std::vector<char> color(m_nodes.size(), 0);
  std::vector<std::pair<int, size_t> > stack;
  for (size_t root = 0; root < m_nodes.size(); ++root) {
    if (m_nodes[root] == nullptr || color[root] != 0) continue;
    color[root] = 1;
    stack.emplace_back(static_cast<int>(root), 0);
    while (!stack.empty()) {
      const int lid = stack.back().first;
      const std::vector<LocalLogicHNode*>& in = m_nodes[lid]->m_inputs;
      if (stack.back().second == in.size()) {
        color[lid] = 2;
        stack.pop_back();
        continue;
      }
      auto it = lid_of.find(in[stack.back().second++]);
      if (it == lid_of.end()) continue;  // a variable-input leaf
      const int child = it->second;
      if (color[child] == 1) LOGIC_FATAL("Cycle among logic nodes through logic id " << child);
      if (color[child] == 0) {
        color[child] = 1;
        stack.emplace_back(child, 0);
      }
    }
  }
}
