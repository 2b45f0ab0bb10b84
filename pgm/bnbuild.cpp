// Network builders from logic (see bnbuild.h).
//
// Both builders read the node stream (for the largest variable id), then the attributes into one
// map per variable, insert the regulator edges, and only then make the distributions: a table sizes
// itself from its variable's parents when it is constructed.
#include "pgm/bnbuild.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "pgm/inttoken.h"
#include "pgm/ldsoftlogic.h"
#include "pgm/ldtable.h"

#define BUILD_FATAL(msg) FATAL_AT("BNetInit", __LINE__, msg)

namespace {

// A whole token as a decimal int.
bool parse_int(const std::string& s, int& v) {
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data(), end, v);
  return ec == std::errc() && ptr == end && !s.empty();
}

// A whole token as a float.
bool parse_float(const std::string& s, float& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtof(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

// What the builders take from the streams, by dense id of the variables present before the build.
struct BuildPlan {
  int records = 0;
  int max_vid = 0;  // L: the largest variable id of the node stream, 0 when empty
  std::vector<std::map<std::string, std::string> > attr1, attr2, attr3;
  std::vector<LocalLogicHNode*> roots;
  std::vector<float> priors;
  std::vector<int> num_regs;
};

void read_builder_nodes(std::istream& nodes, BuildPlan& plan) {
  int vid, card;
  while (read_node_record(nodes, plan.records + 1, vid, card)) {
    ++plan.records;
    if (vid > plan.max_vid) plan.max_vid = vid;
  }
  std::cerr << "read " << plan.records << " nodes " << std::endl;
}

void read_builder_attrs(const Net& net, std::istream& attrs, int n, bool trace, BuildPlan& plan) {
  plan.attr1.assign(n, {});
  plan.attr2.assign(n, {});
  plan.attr3.assign(n, {});
  int vid;
  std::string text;
  for (;;) {
    const IntToken vid_token = read_int_token(attrs, vid, text);
    if (vid_token == IntToken::none) break;
    if (vid_token == IntToken::bad)
      BUILD_FATAL("Builder attribute stream: variable id \"" << text << "\" is not a whole int");
    std::string name, v1, v2, v3;
    if (!(attrs >> name >> v1 >> v2 >> v3))
      BUILD_FATAL("Builder attribute record of variable id " << vid << " is cut short");
    const int d = net.get_rvid(vid);
    if (d < 0 || d >= n) {
      BUILD_FATAL("Builder attribute " << name << " names the variable id " << vid
                                       << " which is not in the network");
    }
    if (trace) {
      std::cerr << "vid " << vid << " rvid " << d << " name " << name << std::endl;
      std::cerr << "attrs " << v1 << " " << v2 << std::endl;
    }
    plan.attr1[d][name] = v1;
    plan.attr2[d][name] = v2;
    plan.attr3[d][name] = v3;
  }
  std::cerr << "done read attrib " << std::endl;
}

// Regulator edges into target (i itself, or its consistency variable), then i's root and prior.
void connect_variable(BNet<int>& net, int i, int target, bool trace, float default_prior,
                      const LocalLogicSet& logic, BuildPlan& plan) {
  const int n = static_cast<int>(plan.attr1.size());
  const std::map<std::string, std::string>& attrs = plan.attr1[i];
  int k = 0;
  for (;; ++k) {
    auto reg = attrs.find("regulator" + std::to_string(k));
    if (reg == attrs.end()) break;
    int vid;
    if (!parse_int(reg->second, vid))
      BUILD_FATAL("Regulator " << k << " of node " << i << " is not a variable id: " << reg->second);
    const int p = net.get_rvid(vid);
    if (p < 0 || p >= n) {
      BUILD_FATAL("Regulator " << k << " of node " << i << " names the variable id " << vid
                               << " which is not in the network");
    }
    net.insert_edge(p, target, -1);
    if (trace) std::cerr << "edge " << p << " to " << target << std::endl;
  }
  plan.num_regs[i] = k;
  auto in_logic = attrs.find("in_logic");
  if (in_logic == attrs.end()) BUILD_FATAL("ERROR no back logic attrib for node " << i);
  int r;
  if (!parse_int(in_logic->second, r))
    BUILD_FATAL("in_logic of node " << i << " is not a logic id: " << in_logic->second);
  std::cerr << "in_logic of " << i << " is " << r << std::endl;
  if (r < 0 || r >= static_cast<int>(logic.m_nodes.size()) || logic.m_nodes[r] == nullptr)
    BUILD_FATAL("in_logic " << r << " of node " << i << " names no logic node");
  plan.roots[i] = logic.m_nodes[r];
  plan.priors[i] = default_prior;
  auto prior = attrs.find("uniform_prior");
  if (prior != attrs.end() && !parse_float(prior->second, plan.priors[i]))
    BUILD_FATAL("uniform_prior of node " << i << " is not a number: " << prior->second);
}

// c^(1 + inputs), in double so that it cannot overflow.
double size_estimate(int c, int inputs) { return std::pow(static_cast<double>(c), 1.0 + inputs); }

}  // namespace

void build_bnet_from_logic_with_disp_ldtabs(BNet<int>& net, BNStateDispatch<int>& state,
                                            std::istream& nodes, std::istream& attrs,
                                            float default_prior, LocalLogicSet& logic,
                                            LocalDistSet<int>& ldists) {
  net.set_state_ref(state);
  BuildPlan plan;
  read_builder_nodes(nodes, plan);
  const int n = net.get_num_rvars();
  read_builder_attrs(net, attrs, n, false, plan);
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
                                           std::istream& nodes, std::istream& attrs,
                                           float default_prior, float copy_prob,
                                           LocalLogicSet& logic, LocalDistSet<int>& ldists) {
  net.set_state_ref(state);
  BuildPlan plan;
  read_builder_nodes(nodes, plan);
  const int n = net.get_num_rvars();
  read_builder_attrs(net, attrs, n, true, plan);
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
