// Logic set (see logicset.h): the node and attribute stream readers and the checks that make the
// trees safe to evaluate and print.
#include "pgm/logicset.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <map>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"

// Every fatal message of the set passes through FATAL_AT with the class name and the line of the
// failing check.
#define LOGIC_FATAL(msg) FATAL_AT("LocalLogicSet", __LINE__, msg)

LocalLogicSet::LocalLogicSet(const Net& net) : m_net(net) {
  std::cerr << "will init log set of inp vars" << std::endl;
  const int n = net.get_num_rvars();
  // Node d gets dense id d, so m_var_inp_nodes[d] reads variable d of the state.
  for (int d = 0; d < n; ++d) m_var_inp_nodes.push_back(new LocalLogicHNodeVarInp(d));
}

LocalLogicSet::~LocalLogicSet() {
  // Each node pointer sits in exactly one slot of the two vectors, so each is deleted once.
  // Deleting the null slots of m_nodes does nothing.
  for (LocalLogicHNode* node : m_nodes) delete node;
  for (LocalLogicHNodeVarInp* node : m_var_inp_nodes) delete node;
}

LocalLogicHNodeVarInp* LocalLogicSet::get_variable_inp_node(int vid) {
  // get_rvid maps an external id to its dense id and gives -1 for an id the network does not have.
  const int d = m_net.get_rvid(vid);
  if (d == -1)
    LOGIC_FATAL("No rvid for vid " << vid << " when attempting to get inp node" << attr_where());
  // Growing this way keeps slot d holding the node of dense id d, also for variables added after
  // the set was made.
  while (static_cast<int>(m_var_inp_nodes.size()) <= d)
    m_var_inp_nodes.push_back(new LocalLogicHNodeVarInp(static_cast<int>(m_var_inp_nodes.size())));
  return m_var_inp_nodes[d];
}

LocalLogicHNode* LocalLogicSet::get_input_logic_node(int lid) {
  // All node records are read before any attribute line, so an input may name a logic id higher
  // than the node being configured.
  if (lid < 0 || lid >= static_cast<int>(m_nodes.size()) || m_nodes[lid] == nullptr) {
    LOGIC_FATAL("Input logic id " << lid << " names no node, in the attributes of logic id "
                                  << m_attr_lid << attr_where());
  }
  return m_nodes[lid];
}

long long LocalLogicSet::table_cells(int n, int card) {
  if (n < 0 || card < 0) return -1;
  long long cells = 1;
  // The loop stops once cells reaches 0, so card 0 gives 0 for any n above 0, and n = 0 gives 1.
  // cells never exceeds INT_MAX before a product, so the long long product cannot overflow. With n
  // = 10 and card 10, 10^9 passes and 10^10 returns -1.
  for (int i = 0; i < n && cells > 0; ++i) {
    cells *= card;
    if (cells > INT_MAX) return -1;
  }
  return cells;
}

void LocalLogicSet::read(std::istream& nodes, const std::string& nodes_source,
                         std::istream& attrs, const std::string& attrs_source) {
  std::cerr << "will read log set " << std::endl;
  // Nodes come first because attribute lines name nodes by logic id. The check comes last because
  // inputs exist only once the attributes have set them.
  read_nodes(nodes, nodes_source);
  read_attrs(attrs, attrs_source);
  std::cerr << "done read logattr" << std::endl;
  check_trees();
}

void LocalLogicSet::read_nodes(std::istream& nodes, const std::string& source) {
  TableReader table(nodes, source);
  int skipped = 0;
  std::string text;
  while (table.more()) {
    int lid = 0;
    text = table.word("a logic id");
    if (!parse_int(text, lid)) table.fail("Logic node stream: logic id \"" + text + "\" is not a whole int");
    const std::string rec = "Logic node record of logic id " + std::to_string(lid);
    // A record cut short before its a or b field reads as a bad a or b field.
    const std::string bad_ab = rec + " has an a or b field that is not a number";
    // Each field is peeked before it is read, so a record cut short fails with a message naming
    // its logic id and the missing part.
    if (!table.peek(text)) table.fail(bad_ab);
    const std::string type = table.word("a logic node type");
    int ab[2] = {0, 0};
    for (int& v : ab) {
      if (!table.peek(text)) table.fail(bad_ab);
      text = table.word("an a or b field");
      if (!parse_int(text, v)) table.fail(bad_ab + ": \"" + text + "\"");
    }
    const int a = ab[0], b = ab[1];
    if (!table.peek(text)) table.fail(rec + " is cut short before its name");
    table.word("a logic node name");
    if (lid < 0) table.fail("Negative logic id " + std::to_string(lid) + " in the logic node stream");
    // kMaxLogicId bounds the pointer table that is resized below to lid + 1 slots.
    if (lid > kMaxLogicId) {
      table.fail("Logic id " + std::to_string(lid) + " is above the bound " + std::to_string(kMaxLogicId) +
                 " in the logic node stream");
    }
    LocalLogicHNode* node = nullptr;
    if (type == "table") {
      // The input bound is checked first because with cardinality 0 or 1 table_cells stays at 0 or
      // 1 for any input count.
      if (a > kMaxTableInputs) {
        table.fail("Table logic node of logic id " + std::to_string(lid) + " cannot have " +
                   std::to_string(a) + " inputs of cardinality " + std::to_string(b) + " (at most " +
                   std::to_string(kMaxTableInputs) + " inputs)");
      }
      const long long cells = table_cells(a, b);
      if (cells < 0 || cells > kMaxTableCells) {
        table.fail("Table logic node of logic id " + std::to_string(lid) + " cannot have " +
                   std::to_string(a) + " inputs of cardinality " + std::to_string(b) +
                   " (at most " + std::to_string(kMaxTableCells) + " cells)");
      }
      table.alloc("the logic table", [&] { node = new LocalLogicHNodeDiscTable(a, b); });
    } else if (type == "sum") {
      // The cap b - 1 is formed in long long and held at INT_MIN, so b = INT_MIN does not
      // overflow; b = 5 gives the cap 4.
      node = new LocalLogicHNodeSum(static_cast<int>(std::max<long long>(b - 1LL, INT_MIN)));
    } else if (type == "min") {
      node = new LocalLogicHNodeMin();
    } else if (type == "max") {
      node = new LocalLogicHNodeMax();
    } else {
      std::cerr << "Unkown logic node type " << type << " (" << table.where() << ")" << std::endl;
      ++skipped;
      // The whole record has been consumed, so skipping it leaves the reader at the next record.
      continue;
    }
    if (static_cast<int>(m_nodes.size()) <= lid)
      table.alloc("the logic node table", [&] { m_nodes.resize(static_cast<size_t>(lid) + 1, nullptr); });
    // Example: two records with logic id 5 in one stream keep only the second node. Attributes
    // have not been read yet, so no node of this read can hold the first one as an input.
    LocalLogicHNode* old = m_nodes[lid];
    if (old != nullptr) {
      // The later record takes the id; the earlier node goes at once, unless a tree of an earlier
      // read already uses it.
      for (size_t j = 0; j < m_nodes.size(); ++j) {
        if (m_nodes[j] == nullptr) continue;
        const std::vector<LocalLogicHNode*>& in = m_nodes[j]->m_inputs;
        if (std::find(in.begin(), in.end(), old) != in.end()) {
          LOGIC_FATAL("Logic node " << lid << " is replaced while it is an input of logic id "
                                    << j << " (" << table.where() << ")");
        }
      }
      delete old;
    }
    m_nodes[lid] = node;
  }
  if (skipped > 0)
    std::cerr << source << ": skipped " << skipped << " logic node records of unknown type" << std::endl;
}

void LocalLogicSet::read_attrs(std::istream& attrs, const std::string& source) {
  TableReader table(attrs, source);
  // The reader is published for the whole loop so attr_int, attr_float and attr_where report the
  // line being applied.
  m_attr_reader = &table;
  while (table.next()) {
    // The logic id, one separator (a blank or a TAB), then four TAB-separated fields.
    const std::string& line = table.line();
    // The id is the first word after leading blanks or TABs; e is npos when nothing follows it.
    const size_t b = line.find_first_not_of(" \t");
    const size_t e = line.find_first_of(" \t", b);
    const std::string id_text = line.substr(b, e == std::string::npos ? e : e - b);
    int lid = 0;
    if (!parse_int(id_text, lid))
      table.fail("Logic attribute stream: a logic id that is not an int: \"" + id_text + "\"");
    // Fields are split on TAB only, so blanks inside a field are kept and a trailing TAB ends an
    // empty field. Example: "7 factor\t1.5\t\t" gives factor, 1.5 and two empty fields, four in
    // all.
    std::vector<std::string> f(1);
    if (e != std::string::npos) {
      for (size_t k = e + 1; k < line.size(); ++k) {
        if (line[k] == '\t') {
          f.emplace_back();
        } else {
          f.back() += line[k];
        }
      }
    }
    if (f.size() != 4) {
      // Padding to four lets the message below print every field even for a short line.
      f.resize(std::max<size_t>(f.size(), 4));
      LOGIC_FATAL("Bad number of field in logic attr, should be 5, attr_name = "
                  << f[0] << " f1 " << f[1] << " f[2] " << f[2] << " f[3] " << f[3]
                  << " lid = " << lid << " (" << table.where() << ")");
    }
    std::cerr << "will set attr lid " << lid << " name " << f[0] << " val1 " << f[1] << " val3 "
              << f[3] << std::endl;
    if (lid < 0 || lid >= static_cast<int>(m_nodes.size()) || m_nodes[lid] == nullptr)
      table.fail("Logic attribute line names logic id " + std::to_string(lid) + " which has no node");
    // m_attr_lid frames the call so get_input_logic_node can name the node whose line failed; it
    // goes back to -1 afterwards.
    m_attr_lid = lid;
    m_nodes[lid]->set_attr(*this, f[0], f[1], f[2], f[3]);
    m_attr_lid = -1;
  }
  // Once this is cleared, attr_int and attr_float called outside a read parse the text themselves.
  m_attr_reader = nullptr;
}

std::string LocalLogicSet::attr_where() const {
  return m_attr_reader != nullptr ? " (" + m_attr_reader->where() + ")" : std::string();
}

int LocalLogicSet::attr_int(const std::string& text, const char* what) const {
  // During an attribute read the reader converts the text and names the line. Outside a read,
  // parse_int decides and the message quotes an excerpt of the text.
  if (m_attr_reader != nullptr) return m_attr_reader->to_int(text, what);
  int v = 0;
  if (!parse_int(text, v)) FATAL("\"" << excerpt(text) << "\" is not " << what);
  return v;
}

float LocalLogicSet::attr_float(const std::string& text, const char* what) const {
  if (m_attr_reader != nullptr) return m_attr_reader->to_float(text, what);
  float v = 0;
  if (!parse_float(text, v)) FATAL("\"" << excerpt(text) << "\" is not " << what);
  return v;
}

// Evaluation and printing walk the inputs recursively and read every position up to the highest,
// so every position must hold a node and the input graph must be acyclic.
void LocalLogicSet::check_trees() {
  // lid_of is filled completely before the walk, so the walk can tell a logic node from a
  // variable-input leaf; leaves never enter m_nodes.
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
      // Fewer inputs than declared is accepted, with the missing inputs contributing nothing to
      // the index. More inputs would make evaluation fatal.
      if (static_cast<int>(in.size()) > table->num_inputs()) {
        LOGIC_FATAL("Table logic node " << lid << " has " << in.size()
                                        << " inputs but declares " << table->num_inputs());
      }
    }
  }
  // Depth first with an explicit stack: 0 unvisited, 1 on the current path, 2 done.
  std::vector<char> color(m_nodes.size(), 0);
  // Each entry pairs a logic id with the position of its next input to visit.
  std::vector<std::pair<int, size_t> > stack;
  for (size_t root = 0; root < m_nodes.size(); ++root) {
    if (m_nodes[root] == nullptr || color[root] != 0) continue;
    color[root] = 1;
    stack.emplace_back(static_cast<int>(root), 0);
    while (!stack.empty()) {
      const int lid = stack.back().first;
      const std::vector<LocalLogicHNode*>& in = m_nodes[lid]->m_inputs;
      // All inputs have been visited, so the node is finished and leaves the current path.
      if (stack.back().second == in.size()) {
        color[lid] = 2;
        stack.pop_back();
        continue;
      }
      // The post-increment moves this entry to its next input before any child is pushed on top of
      // it.
      auto it = lid_of.find(in[stack.back().second++]);
      if (it == lid_of.end()) continue;  // a variable-input leaf
      const int child = it->second;
      // A child still on the path closes a cycle: if node 2 has input 3 and node 3 has input 2,
      // the walk fails when 3 reaches 2, and a node listing itself fails at once. A shared child
      // that is already done is skipped, so trees may share nodes.
      if (color[child] == 1) LOGIC_FATAL("Cycle among logic nodes through logic id " << child);
      if (color[child] == 0) {
        color[child] = 1;
        stack.emplace_back(child, 0);
      }
    }
  }
}
