// The condition-gene graph from a discretised data set: groups, nodes, group-pair states, the edge
// rule, and the edge table reader and writer.
#include "analysis/expbic/acograph.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "base/error.h"
#include "base/options.h"
#include "base/tablereader.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"

// Under the "Default" scope the thresholds are not read here; init reads them later, only if it
// has to compute edges. With build false, no groups, nodes or edges are made. Both orientation
// options count as allowed when nonzero.
ExpVarGraphACO::ExpVarGraphACO(VarUniverse& universe, StateDataSetBase& data, options& opts,
                               const std::string& scope, bool build)
    : ExpVarGraphBase(universe, data, opts, scope) {
  if (scope != "Default") read_thresholds(opts, scope);
  if (build) {
    const bool cond_or = opts.get_int(scope, "AllowConditionOrientation", true) != 0;
    const bool var_or = opts.get_int(scope, "AllowVarOrientation", true) != 0;
    init(opts, scope, cond_or, var_or);
  }
}

ExpVarGraphACO::~ExpVarGraphACO() = default;

// Setting m_thresholds_read is what lets add_var_edges run, since it stops at once without both
// thresholds.
void ExpVarGraphACO::read_thresholds(options& opts, const std::string& scope) {
  edge_p_thresh = opts.get_float(scope, "EdgePThresh", true);
  edge_non_zero_p = opts.get_float(scope, "EdgeNonZeroP", true);
  m_thresholds_read = true;
}

void ExpVarGraphACO::init(options& opts, const std::string& scope, bool cond_orientation,
                          bool var_orientation) {
  exps_num = data_set.m_E;
  vars_num = var_universe.num_vars();
  // With no groups yet, each node table still gets one row of -1 entries, one per condition or
  // gene.
  if (exp_groups_num == 0) exp_node_table.resize(1, exps_num, -1);
  if (var_groups_num == 0) var_node_table.resize(1, vars_num, -1);
  std::cerr << "max_eid " << exps_num << " max_vid " << vars_num << std::endl;
  std::cerr << "EVACO will construct ACO graph" << std::endl;

  const int ke = opts.get_int(scope, "ExpCardinality", true);
  const int kv = opts.get_int(scope, "VarCardinality", true);
  const std::vector<float>& factors = *opts.get_floats(scope, "Factors", true);
  if (ke < 1) FATAL("ExpCardinality " << ke << " is below 1");
  if (kv < 1) FATAL("VarCardinality " << kv << " is below 1");
  // Level i draws on factors[i] for i from 0 to cardinality minus 2, so the larger cardinality
  // sets how many factors are needed. For example, ExpCardinality 3 and VarCardinality 2 need
  // factors[0] and factors[1].
  const int need = std::max(ke, kv) - 1;
  if (static_cast<int>(factors.size()) < need)
    FATAL("Factors holds " << factors.size() << " entries, the cardinalities need " << need);

  std::cerr << "will alloc max exp group " << ke << std::endl;
  // Each level i has two group slots: 2i for the positive orientation and 2i+1 for the negative
  // one. That gives 2k-2 groups for cardinality k.
  allocate_max_exp_group(2 * ke - 2);
  std::cerr << "will alloc max var group " << kv << std::endl;
  allocate_max_var_group(2 * kv - 2);
  if (logit) {
    std::cerr << "max e group " << exp_groups_num << std::endl;
    std::cerr << "max v group " << var_groups_num << std::endl;
  }
  exp_group_factor.resize(exp_groups_num, 0.0f);
  var_group_factor.resize(var_groups_num, 0.0f);

  for (int i = 0; i <= ke - 2; ++i) {
    add_exp_group(i, factors[i], 1);
    if (cond_orientation) add_exp_group(i, factors[i], -1);
  }
  for (int i = 0; i <= kv - 2; ++i) {
    add_var_group(i, factors[i], 1);
    if (var_orientation) add_var_group(i, factors[i], -1);
  }

  const std::vector<int>& pairs = *opts.get_ints(scope, "StateOfGroupPair", true);
  if (pairs.size() % 3 != 0)
    FATAL("StateOfGroupPair holds " << pairs.size() << " values, not a multiple of 3");
  // Each triple is (condition group, gene group, state). A later triple naming the same pair
  // overwrites the earlier state.
  for (std::size_t k = 0; k < pairs.size(); k += 3) {
    const int g = pairs[k], h = pairs[k + 1], s = pairs[k + 2];
    if (g < 0 || g >= exp_groups_num || h < 0 || h >= var_groups_num)
      FATAL("StateOfGroupPair triple " << k / 3 << " (" << g << ", " << h << ", " << s
                                       << ") names a group outside " << exp_groups_num
                                       << " condition groups and " << var_groups_num
                                       << " gene groups");
    group_pair_state[g][h] = s;
    std::cerr << "egrp " << g << " vgrp " << h << " " << s << std::endl;
  }

  // A table that cannot be opened is not fatal: the edges are then computed from the data instead.
  bool from_file = false;
  if (opts.get_int(scope, "BuildEdgesFromFile", true) == 1) {
    const std::string name = opts.get_str(scope, "EdgesTable", true);
    std::ifstream in;
    if (open_table_file(in, name)) {
      build_edges_from_table(in, name);
      from_file = true;
    } else {
      std::cerr << "Cannot open edges table " << name << ", computing the edges from the data"
                << std::endl;
    }
  }
  if (!from_file) {
    // The edge rule needs both thresholds; under "Default" the constructor left them unread.
    if (!m_thresholds_read) read_thresholds(opts, scope);
    // Both signs are tried whatever AllowVarOrientation says; add_var_edges returns without edges
    // for a group index at or beyond var_groups_num.
    for (int i = 0; i <= kv - 2; ++i) {
      add_var_edges(i, 1);
      add_var_edges(i, -1);
    }
  }

  std::cerr << "Max Exp Node " << max_exp_node << std::endl;
  print_stats(std::cerr);

  // For each condition group, lists the edges of the node that holds condition 0. A group without
  // that node gets only its header line.
  if (logit) {
    std::cerr << "Condition 0 adjs :" << std::endl;
    std::unique_ptr<GraphBaseEdgeIter> it(new_edge_iter(-1, GraphBaseEdgeIter::dir_both));
    for (int g = 0; g < exp_groups_num; ++g) {
      const int n = exps_num > 0 ? exp_node_table[g][0] : -1;
      std::cerr << "Group " << g << " node " << n << std::endl;
      if (n < 0) continue;
      for (it->restart(n, GraphBaseEdgeIter::dir_both); it->m_edge != -1; ++*it) {
        const int e = it->m_edge, m = it->m_other;
        std::cerr << "(" << e << ")->" << m << " var " << node_var_id[m] << " p "
                  << static_cast<double>(edge_value[e]) << std::endl;
      }
    }
  }
}

// Both slots of level i get their factor whichever sign is asked for: f in the even slot, -f in
// the odd one. The sign only picks which group receives every condition. For example, i=1 and
// f=0.5 set slot 2 to 0.5 and slot 3 to -0.5, and s=-1 fills group 3.
void ExpVarGraphACO::add_exp_group(int i, float f, int s) {
  if (logit) std::cerr << "EVACO add exp group " << i << " sign " << s << std::endl;
  if (exp_group_factor.size() <= static_cast<std::size_t>(2 * i + 1))
    exp_group_factor.resize(2 * i + 2, 0.0f);
  exp_group_factor[2 * i] = f;
  exp_group_factor[2 * i + 1] = -f;
  const int g = s == 1 ? 2 * i : 2 * i + 1;
  for (int c = 0; c < exps_num; ++c) add_exp_node_to_group(g, c);
}

// Unlike add_exp_group, this writes only the factor of the group being filled, as f or -f by sign,
// and every gene joins group h.
void ExpVarGraphACO::add_var_group(int i, float f, int s) {
  const int h = s == 1 ? 2 * i : 2 * i + 1;
  if (var_group_factor.size() <= static_cast<std::size_t>(2 * i + 1))
    var_group_factor.resize(2 * i + 2, 0.0f);
  for (int v = 0; v < vars_num; ++v) {
    add_var_node_to_group(h, v);
    var_group_factor[h] = s == 1 ? f : -f;
  }
}

// A cell gives no edge when it is missing or when its zero-state probability exceeds 1 -
// EdgeNonZeroP. For example, EdgeNonZeroP 0.8 gives a bound of 0.2, so a value with zero-state
// probability 0.3 is skipped. Otherwise, for each condition group holding that condition, the
// pair's state t is looked up. An edge from the condition node to the gene node is added only when
// t is not the zero state and the value's probability under t is strictly above EdgePThresh.
void ExpVarGraphACO::add_var_edges(int i, int s) {
  if (!m_thresholds_read) FATAL("Edge rule without EdgePThresh and EdgeNonZeroP");
  const int h = s == 1 ? 2 * i : 2 * i + 1;
  if (h >= var_groups_num) return;
  const int z = val_space->get_zero_state();
  const double zero_bound = 1.0 - static_cast<double>(edge_non_zero_p);
  for (int v = 0; v < vars_num; ++v) {
    const int nv = var_node_table[h][v];
    if (nv == -1) continue;
    if (logit) std::cerr << "EVACO vid = " << v << " v_node " << nv << std::endl;
    for (int c = 0; c < exps_num; ++c) {
      const float x = data_set.get_var_s_state(c, v);
      if (logit) std::cerr << "EVACO eid = " << c << " val = " << x << std::endl;
      // A missing measurement is no change, whatever state the value space gives the mark.
      if (!is_present_val(x) || val_space->get_val_state_prob(z, x) > zero_bound) {
        if (logit) std::cerr << "EVACO is zero" << std::endl;
        continue;
      }
      for (int g = 0; g < exp_groups_num; ++g) {
        const int nc = exp_node_table[g][c];
        if (nc == -1) continue;
        const int t = group_pair_state[g][h];
        if (logit)
          std::cerr << "EVACO node " << nc << " e_grp " << g << " v_grp " << h << " st " << t
                    << std::endl;
        if (t == z) continue;
        const float p = val_space->get_val_state_prob(t, x);
        if (logit) std::cerr << "EVACO p " << p << std::endl;
        if (p > edge_p_thresh) add_edge(nc, nv, t, p);
      }
    }
  }
}

// The state of each group pair is the value-space state of the product of the two group factors.
// For example, factors 0.5 and -2 map the pair to the state of -1. This overwrites any
// StateOfGroupPair entries.
void ExpVarGraphACO::setup_group_state_map() {
  for (int g = 0; g < exp_groups_num; ++g)
    for (int h = 0; h < var_groups_num; ++h) {
      const float x = exp_group_factor[g] * var_group_factor[h];
      const int t = val_space->get_state_of_val(x);
      group_pair_state[g][h] = t;
      if (logit)
        std::cerr << "EGACO relation " << g << " " << h << " val " << x << " -> " << t
                  << std::endl;
    }
}

// Edge ids that are not in use are skipped, so the written ids can have gaps. The stream is
// checked only after the flush, so a failure at any row is fatal.
void ExpVarGraphACO::write_table(std::ostream& out) {
  for (int e = 0; e < next_edge_id; ++e) {
    if (!edge_use(e)) continue;
    out << e << '\t' << edge_source(e) << '\t' << edge_dest(e) << '\t' << edge_value[e]
        << std::endl;
  }
  out.flush();
  if (!out) FATAL("Cannot write the edge table");
}

// Each row must hold exactly four fields. The id is parsed only to check it and is then dropped,
// because add_edge gives new ids in reading order. Every read edge gets state 0, and its source
// must be a condition node and its destination a gene node, or the read fails.
void ExpVarGraphACO::build_edges_from_table(std::istream& in, const std::string& source) {
  std::cerr << "will read" << std::endl;
  TableReader rows(in, source);
  while (rows.next()) {
    const std::vector<std::string> f = rows.words();
    if (f.size() != 4)
      rows.fail("expected 4 fields (id, source, destination, value), found " +
                std::to_string(f.size()));
    rows.to_int(f[0], "an edge id");
    const int src = rows.to_int(f[1], "a source node");
    const int dst = rows.to_int(f[2], "a destination node");
    const float value = rows.to_float(f[3], "an edge value");
    if (!is_exp_node(src)) rows.fail("source " + std::to_string(src) + " is not a condition node");
    if (!is_var_node(dst)) rows.fail("destination " + std::to_string(dst) + " is not a gene node");
    add_edge(src, dst, 0, value);
  }
}
