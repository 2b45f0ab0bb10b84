// Network builders from logic (see bnbuild.h).
//
// Both builders read the node stream (for the largest variable id), then the attributes into one
// map per variable, insert the regulator edges, and only then make the distributions: a table sizes
// itself from its variable's parents when it is constructed.
#include "pgm/bnbuild.h"

#include <climits>
#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"
#include "pgm/ldsoftlogic.h"
#include "pgm/ldtable.h"

#define BUILD_FATAL(msg) FATAL_AT("BNetInit", __LINE__, msg)

namespace {

// What the builders take from the streams, by dense id of the variables present before the build.
struct BuildPlan {
  int records = 0;
  int max_vid = 0;  // L: the largest variable id of the node stream, 0 when empty
  std::vector<std::map<std::string, std::string> > attr1, attr2, attr3;
  std::vector<std::map<std::string, LineNo> > attr_line;  // the line each attribute was read from
  std::string attrs_source;
  std::vector<LocalLogicHNode*> roots;
  std::vector<float> priors;
  std::vector<int> num_regs;

  // "<attribute file> line <N>" of the attribute name of variable i.
  std::string where(int i, const std::string& name) const {
    return attrs_source + " line " + std::to_string(attr_line[i].at(name));
  }
};

void read_builder_nodes(std::istream& nodes, const std::string& source, BuildPlan& plan) {
  TableReader table(nodes, source);
  int vid, card;
  while (read_node_record(table, plan.records + 1, vid, card)) {
    ++plan.records;
    if (vid > plan.max_vid) plan.max_vid = vid;
  }
  std::cerr << "read " << plan.records << " nodes " << std::endl;
}

// "regulator" followed by digits only: the names the builders look up.
bool is_regulator_name(const std::string& name) {
  static const std::string prefix = "regulator";
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (size_t k = prefix.size(); k < name.size(); ++k)
    if (name[k] < '0' || name[k] > '9') return false;
  return true;
}

void read_builder_attrs(const Net& net, std::istream& attrs, const std::string& source, int n,
                        bool trace, BuildPlan& plan) {
  plan.attr1.assign(n, {});
  plan.attr2.assign(n, {});
  plan.attr3.assign(n, {});
  plan.attr_line.assign(n, {});
  plan.attrs_source = source;
  TableReader table(attrs, source);
  std::string text;
  while (table.more()) {
    int vid = 0;
    text = table.word("a variable id");
    if (!parse_int(text, vid))
      table.fail("Builder attribute stream: variable id \"" + text + "\" is not a whole int");
    std::string fields[4];
    for (std::string& f : fields) {
      if (!table.peek(f))
        table.fail("Builder attribute record of variable id " + std::to_string(vid) + " is cut short");
      f = table.word("an attribute field");
    }
    const std::string& name = fields[0];
    const std::string& v1 = fields[1];
    const std::string& v2 = fields[2];
    const std::string& v3 = fields[3];
    const int d = net.get_rvid(vid);
    if (d < 0 || d >= n) {
      table.fail("Builder attribute " + name + " names the variable id " + std::to_string(vid) +
                 " which is not in the network");
    }
    // The values the builders use are checked here, where their line is known.
    const std::string node = " of node " + std::to_string(d);
    int id = 0;
    float prior = 0;
    if (name == "uniform_prior") {
      if (!parse_float(v1, prior)) table.fail("uniform_prior" + node + " is not a number: " + v1);
      if (!(prior >= 0 && prior <= 1))
        table.fail("uniform_prior" + node + " is not a probability (0..1): " + v1);
    } else if (name == "in_logic") {
      if (!parse_int(v1, id)) table.fail("in_logic" + node + " is not a logic id: " + v1);
    } else if (is_regulator_name(name)) {
      if (!parse_int(v1, id))
        table.fail("Regulator " + name.substr(9) + node + " is not a variable id: " + v1);
    }
    if (trace) {
      std::cerr << "vid " << vid << " rvid " << d << " name " << name << std::endl;
      std::cerr << "attrs " << v1 << " " << v2 << std::endl;
    }
    plan.attr1[d][name] = v1;
    plan.attr2[d][name] = v2;
    plan.attr3[d][name] = v3;
    plan.attr_line[d][name] = table.number();
  }
  std::cerr << "done read attrib " << std::endl;
}

// Regulator edges into target (i itself, or its consistency variable), then i's root and prior.
// The values were checked when they were read.
void connect_variable(BNet<int>& net, int i, int target, bool trace, float default_prior,
                      const LocalLogicSet& logic, BuildPlan& plan) {
  const int n = static_cast<int>(plan.attr1.size());
  const std::map<std::string, std::string>& attrs = plan.attr1[i];
  int k = 0;
  for (;; ++k) {
    const std::string name = "regulator" + std::to_string(k);
    auto reg = attrs.find(name);
    if (reg == attrs.end()) break;
    int vid = -1;
    parse_int(reg->second, vid);
    const int p = net.get_rvid(vid);
    if (p < 0 || p >= n) {
      BUILD_FATAL(plan.where(i, name) << ": Regulator " << k << " of node " << i
                                      << " names the variable id " << vid
                                      << " which is not in the network");
    }
    net.insert_edge(p, target, -1);
    if (trace) std::cerr << "edge " << p << " to " << target << std::endl;
  }
  plan.num_regs[i] = k;
  auto in_logic = attrs.find("in_logic");
  if (in_logic == attrs.end())
    BUILD_FATAL("ERROR no back logic attrib for node " << i << " (" << plan.attrs_source << ")");
  int r = -1;
  parse_int(in_logic->second, r);
  std::cerr << "in_logic of " << i << " is " << r << std::endl;
  if (r < 0 || r >= static_cast<int>(logic.m_nodes.size()) || logic.m_nodes[r] == nullptr) {
    BUILD_FATAL(plan.where(i, "in_logic") << ": in_logic " << r << " of node " << i
                                           << " names no logic node");
  }
  plan.roots[i] = logic.m_nodes[r];
  plan.priors[i] = default_prior;
  auto prior = attrs.find("uniform_prior");
  if (prior != attrs.end()) parse_float(prior->second, plan.priors[i]);
}

// c^(1 + inputs), in double so that it cannot overflow.
double size_estimate(int c, int inputs) { return std::pow(static_cast<double>(c), 1.0 + inputs); }

}  // namespace

void build_bnet_from_logic_with_disp_ldtabs(BNet<int>& net, BNStateDispatch<int>& state,
                                            std::istream& nodes, const std::string& nodes_source,
                                            std::istream& attrs, const std::string& attrs_source,
                                            float default_prior, LocalLogicSet& logic,
                                            LocalDistSet<int>& ldists) {
  net.set_state_ref(state);
  BuildPlan plan;
  read_builder_nodes(nodes, nodes_source, plan);
  const int n = net.get_num_rvars();
  read_builder_attrs(net, attrs, attrs_source, n, false, plan);
  plan.roots.assign(n, nullptr);
  plan.priors.assign(n, default_prior);
  plan.num_regs.assign(n, 0);
  for (int i = 0; i < n; ++i) connect_variable(net, i, i, false, default_prior, logic, plan);

  BNState<int> scratch(net);
  for (int i = 0; i < n; ++i) {
    const int c = net.get_rvar_card(i);
    const int parents = static_cast<int>(net.get_parents(i).size());
    const float prior = plan.priors[i];
    LocalDist<int>* ld;
    if (size_estimate(c, parents) > 10000 && parents <= 9) {
      auto* table = new LDTableDispatch(net, state, i);
      table->cache_from_hnode(*plan.roots[i], prior, scratch);
      ld = table;
    } else {
      // The table form's numbers: the prior is the probability of disagreeing with the logic.
      auto* soft = new LDSoftLogic(net, state, i);
      soft->set_root(plan.roots[i]);
      std::vector<float> priors(static_cast<size_t>(c) * c, logf(prior / static_cast<float>(c - 1)));
      for (int v = 0; v < c; ++v) priors[v * c + v] = log_one_minus(prior);
      soft->set_priors(priors);
      ld = soft;
    }
    net.set_ldist(i, ld);
    ldists.add_ld(ld);
  }
}

void build_fbn_from_logic_with_disp_ldtabs(BNet<int>& net, BNStateDispatch<int>& state,
                                           std::istream& nodes, const std::string& nodes_source,
                                           std::istream& attrs, const std::string& attrs_source,
                                           float default_prior, float copy_prob,
                                           LocalLogicSet& logic, LocalDistSet<int>& ldists) {
  net.set_state_ref(state);
  BuildPlan plan;
  read_builder_nodes(nodes, nodes_source, plan);
  const int n = net.get_num_rvars();
  read_builder_attrs(net, attrs, attrs_source, n, true, plan);
  plan.roots.assign(n, nullptr);
  plan.priors.assign(n, default_prior);
  plan.num_regs.assign(n, 0);

  // The added variables take the ids M + i and 2M + i, M = L + 1.
  const long long m = static_cast<long long>(plan.max_vid) + 1;
  if (2 * m + n - 1 > INT_MAX)
    BUILD_FATAL("Variable ids up to " << plan.max_vid << " leave no room for the added variables");
  for (int i = 0; i < n; ++i) net.add_rand_var(static_cast<int>(m + i), 2);
  for (int i = 0; i < n; ++i) net.add_rand_var(static_cast<int>(2 * m + i), net.get_rvar_card(i));
  state.reset();
  for (int i = 0; i < n; ++i) {
    net.insert_edge(i, n + i, -1);
    net.insert_edge(i, 2 * n + i, -1);
    std::cerr << "add edges from " << i << " to " << n + i << " " << 2 * n + i << std::endl;
  }
  for (int i = 0; i < n; ++i) connect_variable(net, i, n + i, true, default_prior, logic, plan);

  BNState<int> scratch(net);
  const float q = copy_prob;
  for (int i = 0; i < n; ++i) {
    const int c = net.get_rvar_card(i);
    const int regs = plan.num_regs[i];
    const float prior = plan.priors[i];
    LocalDist<int>* consist;
    // Chosen by the table's own parents, i and its regulators (i itself has none here): at most 9.
    if (size_estimate(c, regs) <= 9999 && 1 + regs <= 9) {
      auto* table = new LDTableDispatch(net, state, n + i);
      table->cache_consist_from_hnode(*plan.roots[i], i, prior, scratch);
      consist = table;
    } else {
      auto* soft = new LDConsistSoftLogic(net, state, n + i);
      soft->set_logic(plan.roots[i]);
      soft->set_logic_out_var(i);
      soft->set_consist_prior(prior);
      consist = soft;
    }
    net.set_ldist(n + i, consist);
    ldists.add_ld(consist);

    auto* own = new LDTableDispatch(net, state, i);
    ldists.add_ld(own);
    net.set_ldist(i, own);

    auto* copy = new LDTableDispatch(net, state, 2 * n + i);
    std::vector<float> cells(static_cast<size_t>(c) * c, logf((1.0f - q) / static_cast<float>(c - 1)));
    for (int j = 0; j < c; ++j) cells[j * c + j] = logf(q);
    copy->set_table(cells);
    ldists.add_ld(copy);
    net.set_ldist(2 * n + i, copy);
  }
}
