// Logic nodes (see logicnode.h): evaluation, attributes and printing of every kind.
//
// Sums and products of a float with an int are formed in double precision before truncation; the
// inputs of a sum are added in 64 bits, so no int addition can overflow.
#include "pgm/logicnode.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <iostream>
#include <limits>

#include "base/error.h"
#include "pgm/logicset.h"

namespace {

// Caps x at max: truncate(max) when x exceeds it, else truncate(x).
int capped(double x, float max) {
  // Comparing in double keeps both the float cap and x exact; the cap only decides which value is
  // truncated. With max 5.5, x 7.0 gives 5 and x 5.2 also gives 5.
  if (x > static_cast<double>(max)) return logic_truncate(max);
  return logic_truncate(x);
}

}  // namespace

int logic_truncate(double x) {
  // NaN fails every comparison, so it has to be caught before the range checks.
  if (std::isnan(x)) return 0;
  // The range checks come before the cast because converting a double outside the int range to int
  // is undefined behaviour. INT_MAX is exact in double, so 3e9 gives INT_MAX and -3e9 gives
  // INT_MIN.
  if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (x <= static_cast<double>(INT_MIN)) return INT_MIN;
  // The cast drops the fraction toward zero: 3.9 gives 3 and -3.9 gives -3.
  return static_cast<int>(x);
}

LocalLogicHNode::~LocalLogicHNode() = default;

void LocalLogicHNode::set_input_attr(LocalLogicSet& set, const std::string& kind_text,
                                     const std::string& name, const std::string& val1,
                                     const std::string& val2) {
  // input, input0 .. input9: one digit after "input" (input12 sets position 1).
  const int k =
      name.size() > 5 && std::isdigit(static_cast<unsigned char>(name[5])) ? name[5] - '0' : 0;
  // The flag and the id must each be a whole int token; a bad token is fatal through the set,
  // naming the attribute line.
  const int flag = set.attr_int(val1, "an input flag");
  const int id = set.attr_int(val2, "an input id");
  std::cerr << kind_text << name << " i " << k << " lid " << id << " is dir " << flag << std::endl;
  // Growing to k + 1 fills the new positions with null, so setting input3 first leaves positions 0
  // .. 2 null until their own lines come. The set's tree check refuses any position still null
  // below the highest.
  if (static_cast<int>(m_inputs.size()) < k + 1) m_inputs.resize(k + 1, nullptr);
  // A non-zero flag takes the id as an external variable id and gets the shared variable-input
  // node; zero takes it as a logic id of the node stream. Setting the same position twice keeps
  // the last node.
  m_inputs[k] = flag != 0 ? static_cast<LocalLogicHNode*>(set.get_variable_inp_node(id))
                          : set.get_input_logic_node(id);
}

void LocalLogicHNode::print_inputs(const std::string& indent, std::ostream& out) {
  // Every position is dereferenced, so this depends on the set's check that no position below the
  // highest is null.
  for (LocalLogicHNode* inp : m_inputs) inp->print(indent + "\t", out);
}

// Only the first five characters are compared, so "inputx" matches too and set_input_attr then
// uses position 0. A shorter name such as "inp" does not match.
static bool is_input_name(const std::string& name) { return name.compare(0, 5, "input") == 0; }

// ---- sum

LocalLogicHNodeSum::LocalLogicHNodeSum(int max) : m_factor(1.0f), m_max(static_cast<float>(max)) {}

int LocalLogicHNodeSum::eval(const BNState<int>& state) {
  // The inputs are summed in long long, so many inputs near INT_MAX add up without overflow before
  // the factor applies.
  long long s = 0;
  for (LocalLogicHNode* inp : m_inputs) s += inp->eval(state);
  // Example: inputs 2 and 3 with factor 1.5 give s = 5, then 7.5 and t = 7; with m_max 4 the
  // result is 4.
  const int t = logic_truncate(static_cast<double>(m_factor) * static_cast<double>(s));
  // The cap is compared in double because m_max is a float that may hold a fraction. The node
  // reader builds sum nodes with the cap b - 1, and a "max" attribute line replaces it.
  if (static_cast<double>(t) > static_cast<double>(m_max)) return logic_truncate(m_max);
  return t;
}

void LocalLogicHNodeSum::set_attr(LocalLogicSet& set, const std::string& name,
                                  const std::string& val1, const std::string& val2,
                                  const std::string&) {
  if (is_input_name(name)) {
    set_input_attr(set, "will set attr of sum : ", name, val1, val2);
  } else if (name == "factor") {
    m_factor = set.attr_float(val1, "a factor");
  } else if (name == "max") {
    m_max = set.attr_float(val1, "a cap");
  } else {
    std::cerr << "Unrecognized attribute for Sum node, name = " << name << std::endl;
  }
}

void LocalLogicHNodeSum::print(std::string indent, std::ostream& out) {
  out << indent << "SUM\n";
  print_inputs(indent, out);
}

// ---- maximum

LocalLogicHNodeMax::LocalLogicHNodeMax() : m_add(0.0f), m_max(std::numeric_limits<float>::max()) {}

int LocalLogicHNodeMax::eval(const BNState<int>& state) {
  int m = 0;  // negative input values never count
  for (LocalLogicHNode* inp : m_inputs) {
    const int v = inp->eval(state);
    if (v > m) m = v;
  }
  // Example: inputs -2 and -5 leave m at 0. Inputs 3 and 7 with m_add 1.5 give 8.5 and then 8; the
  // default cap is the largest float, so it does not bind.
  return capped(static_cast<double>(m) + static_cast<double>(m_add), m_max);
}

void LocalLogicHNodeMax::set_attr(LocalLogicSet& set, const std::string& name,
                                  const std::string& val1, const std::string& val2,
                                  const std::string&) {
  if (is_input_name(name)) {
    set_input_attr(set, "will set attr of max: ", name, val1, val2);
  } else if (name == "add") {
    m_add = set.attr_float(val1, "an offset");
  } else if (name == "max") {
    m_max = set.attr_float(val1, "a cap");
  } else {
    std::cerr << "Unrecognized attribute for Max node, name = " << name << std::endl;
  }
}

void LocalLogicHNodeMax::print(std::string indent, std::ostream& out) {
  out << indent << "MAX\n";
  print_inputs(indent, out);
}

// ---- minimum

LocalLogicHNodeMin::LocalLogicHNodeMin() : m_add(0.0f), m_max(std::numeric_limits<float>::max()) {}

int LocalLogicHNodeMin::eval(const BNState<int>& state) {
  // With no input m stays INT_MAX; adding an m_add of 1 gives 2147483648, which logic_truncate
  // saturates back to INT_MAX.
  int m = INT_MAX;
  for (LocalLogicHNode* inp : m_inputs) {
    const int v = inp->eval(state);
    if (v < m) m = v;
  }
  // Example: inputs 4 and 2 with m_add -0.5 give 1.5 and then 1.
  return capped(static_cast<double>(m) + static_cast<double>(m_add), m_max);
}

void LocalLogicHNodeMin::set_attr(LocalLogicSet& set, const std::string& name,
                                  const std::string& val1, const std::string& val2,
                                  const std::string&) {
  if (is_input_name(name)) {
    set_input_attr(set, "will set attr of min: ", name, val1, val2);
  } else if (name == "add") {
    m_add = set.attr_float(val1, "an offset");
  } else if (name == "max") {
    m_max = set.attr_float(val1, "a cap");
  } else {
    std::cerr << "Unrecognized attribute for Min node, name = " << name << std::endl;
  }
}

void LocalLogicHNodeMin::print(std::string indent, std::ostream& out) {
  out << indent << "MIN\n";
  print_inputs(indent, out);
}

// ---- variable input

LocalLogicHNodeVarInp::LocalLogicHNodeVarInp(int rvid) : m_rvid(rvid) {}

int LocalLogicHNodeVarInp::eval(const BNState<int>& state) {
  std::cerr << "Inp var is " << m_rvid << '\n';
  // m_rvid is a dense id, and the state is read at that index. The set makes node d with m_rvid d.
  return state[m_rvid];
}

void LocalLogicHNodeVarInp::set_attr(LocalLogicSet&, const std::string& name, const std::string&,
                                     const std::string&, const std::string&) {
  // The set fixes the variable when it creates the node; no attribute applies.
  std::cerr << "Unrecognized attribute for VarInp node, name = " << name << std::endl;
}

void LocalLogicHNodeVarInp::print(std::string indent, std::ostream& out) {
  out << indent << "Var " << m_rvid << "\n";
}

// ---- discrete table

LocalLogicHNodeDiscTable::LocalLogicHNodeDiscTable(int n, int card) : m_card(card) {
  // table_cells gives -1 for a negative count or cardinality, or for more than INT_MAX cells. The
  // node reader bounds inputs and cells further before it constructs a table.
  const long long cells = LocalLogicSet::table_cells(n, card);
  if (cells < 0)
    FATAL("Cannot make a logic table of " << n << " inputs of cardinality " << card);
  m_inputs_factor.resize(n);
  long long f = 1;
  // Input i weighs card^i. With n = 3 and card 2 the factors are 1, 2 and 4 over 8 cells, so
  // inputs (1, 0, 1) address cell 5.
  for (int i = 0; i < n; ++i) {
    m_inputs_factor[i] = static_cast<int>(f);
    f *= card;  // stays within card^n, which fits an int
  }
  // Every cell is 0 until a table attribute or set_val fills it. With card 0 and n above 0 the
  // table has no cell.
  m_table.assign(static_cast<size_t>(cells), 0);
}

int LocalLogicHNodeDiscTable::eval(const BNState<int>& state) {
  int index = 0;
  for (size_t i = 0; i < m_inputs.size(); ++i) {
    const int v = m_inputs[i]->eval(state);
    // Inputs past the declared count and values outside the cardinality are fatal, which keeps
    // index below the cell count.
    if (i >= m_inputs_factor.size() || v < 0 || v >= m_card) {
      FATAL("Logic table input " << i << " has the value " << v << " outside 0 .. " << m_card - 1
                                 << " or beyond the " << m_inputs_factor.size()
                                 << " declared inputs");
    }
    index += v * m_inputs_factor[i];
  }
  // Inputs of cardinality 0 leave no cell at all.
  if (m_table.empty())
    FATAL("Logic table of " << m_inputs_factor.size() << " inputs of cardinality " << m_card << " has no cell");
  // With card 0 no input value can pass the range check, so the empty-table check is reached only
  // by a node with no input set.
  return m_table[index];
}

void LocalLogicHNodeDiscTable::set_attr(LocalLogicSet& set, const std::string& name,
                                        const std::string& val1, const std::string& val2,
                                        const std::string&) {
  std::cerr << "will set attr, table node " << name << std::endl;
  if (is_input_name(name)) {
    set_input_attr(set, "will set attr of table : ", name, val1, val2);
  } else if (name == "table") {
    std::cerr << "will parse table val " << val1 << std::endl;
    // Numbers separated by single blanks, one per cell; a short list starts again from its first
    // number. Each must be a whole int: two blanks in a row leave an empty number, which is refused.
    size_t p = 0;
    // Numbers beyond the cell count are never read. Example for four cells and val1 "1 2": cell 0
    // reads "1" and p becomes 2. Cell 1 finds no blank, reads "2", and e = -1 sets p back to 0.
    // Cells 2 and 3 repeat this, giving 1 2 1 2.
    for (size_t c = 0; c < m_table.size(); ++c) {
      const size_t blank = val1.find(' ', p);
      const long e = blank == std::string::npos ? -1 : static_cast<long>(blank);
      const int v = set.attr_int(
          val1.substr(p, blank == std::string::npos ? std::string::npos : blank - p), "a table value");
      std::cerr << "val at " << c << " offs " << e << " is " << v << std::endl;
      m_table[c] = v;
      p = static_cast<size_t>(e + 1);
    }
  } else {
    std::cerr << "Unrecognized attribute for Table node, name = " << name << std::endl;
  }
}

void LocalLogicHNodeDiscTable::print(std::string indent, std::ostream& out) {
  out << indent << "TABLE ";
  for (int v : m_table) out << v << " ";
  out << "\n";
  print_inputs(indent, out);
}

void LocalLogicHNodeDiscTable::set_val(std::vector<int>& vals, int v) {
  // Values missing at the end count as input 0. With factors 1 and 2 and vals {1}, index is 1, the
  // cell with input 0 at 1 and input 1 at 0.
  long long index = 0;
  for (size_t i = 0; i < vals.size() && i < m_inputs_factor.size(); ++i)
    index += static_cast<long long>(vals[i]) * m_inputs_factor[i];
  // Only the combined index and the number of values are checked. More values than declared inputs
  // is fatal even when the index would fit.
  if (vals.size() > m_inputs_factor.size() || index < 0 ||
      index >= static_cast<long long>(m_table.size())) {
    FATAL("Logic table cell of " << vals.size() << " values lies outside the table of "
                                 << m_table.size() << " cells");
  }
  m_table[index] = v;
}

// ---- equality

int LocalLogicHNodeEqual::eval(const BNState<int>& state) {
  // The set's tree check refuses an equality node with no input at read time; this stops
  // evaluation of such a node anywhere else.
  if (m_inputs.empty()) FATAL("Equal logic node evaluated without input");
  const int first = m_inputs[0]->eval(state);
  // Inputs after the first difference are not evaluated: inputs 3, 3, 4 return 0 after three
  // evaluations, inputs 3, 4, 5 after two.
  for (size_t i = 1; i < m_inputs.size(); ++i)
    if (m_inputs[i]->eval(state) != first) return 0;
  return 1;
}

void LocalLogicHNodeEqual::set_attr(LocalLogicSet& set, const std::string& name,
                                    const std::string& val1, const std::string& val2,
                                    const std::string&) {
  if (is_input_name(name)) {
    set_input_attr(set, "will set attr of equal : ", name, val1, val2);
  } else {
    std::cerr << "Unrecognized attribute for Equal node, name = " << name << std::endl;
  }
}

void LocalLogicHNodeEqual::print(std::string indent, std::ostream& out) {
  out << indent << "Equal\n";
  print_inputs(indent, out);
}
