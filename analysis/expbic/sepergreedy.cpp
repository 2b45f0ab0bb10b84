// Greedy growth by condition-class separation and by gene-set separation.
#include "analysis/expbic/sepergreedy.h"

#include <iostream>

#include "analysis/expbic/classes.h"
#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/error.h"
#include "base/options.h"

BicSeperGreedy::BicSeperGreedy(const ExpVarGraphBase& g, WgtSchemeBase& s,
                               const ExpClasses& classes, int focus_class, options& opts,
                               const std::string& scope)
    : BicGreedyOpt(g, s, classes, focus_class, opts, scope, false) {
  check_worse = false;
  guard_foc_exp = false;
  if (!can_del_init_var) FATAL("Seper Greedy can work only with can_del_init_var == true\n");
  const int n = g.nodes_id_space_size();
  // Both observer vectors are indexed by node id, so each spans the whole id space though only
  // some entries get attached.
  exp_obs.resize(n);
  var_sepe_obs.resize(n);
  // The tracker first: it has seen every event before the observers price moves from it.
  cond_seper.attach(dyn_bic, classes, focus_class);
  const float add = opts.get_float(scope, "AddExpCostFactor", true);
  const float del = opts.get_float(scope, "DelExpCostFactor", true);
  drive_observers();
  for (int i = 0; i < n; ++i) {
    // Only conditions of the focus class or of no class (-1) get a weight observer, in sub-heap 0;
    // conditions of other classes are never offered.
    if (!g.node_use(i) || !g.exp_node_set.get_ind(i)) continue;
    const int k = classes.cond_class[g.node_exp_id[i]];
    if (k == focus_class || k == -1) attach_exp_obs(i, 0, add, del);
  }
  for (int i = 0; i < n; ++i) {
    // Genes without in-edges get no separation observer; the others price both moves in sub-heap
    // 1, with the margin starting at 0.
    if (!g.node_use(i) || g.exp_node_set.get_ind(i) || g.node_in_edges_num(i) == 0) continue;
    var_sepe_obs[i].attach(dyn_bic, opt_heap, &cond_seper, i, 1, 1, 0.0f, false);
  }
  edge_iter = g.new_edge_iter(0, GraphBaseEdgeIter::dir_both);
}

// Destroying the observers here releases their subscriptions on dyn_bic.
BicSeperGreedy::~BicSeperGreedy() { var_sepe_obs.clear(); }

float BicSeperGreedy::get_cur_score() const {
  std::cerr << static_cast<double>(cond_seper.seper) << std::endl;
  return cond_seper.seper;
}

bool BicSeperGreedy::priced_without_members(int node) const {
  // True for a gene node while cond_seper has no member.
  return cond_seper.in_list.empty() && !graph->exp_node_set.get_ind(node);
}

BicVarSeperGreedy::BicVarSeperGreedy(const ExpVarGraphBase& g, WgtSchemeBase& s,
                                     const ds_bitvec& focus_genes, options& opts,
                                     const std::string& scope)
    : BicGreedyOpt(g, s, opts, scope, false) {
  check_worse = false;
  guard_foc_exp = false;
  const int n = g.nodes_id_space_size();
  // Each gene bin b owns sub-heaps 2b and 2b + 1; e.g. with 4 bins these are 0 to 7, and
  // conditions take 8.
  const int B = s.get_var_nodes_bins().m_bins_num;
  var_obs.resize(n);
  bin_obs.resize(B);
  exp_sepe_obs.resize(n);
  var_seper.attach(dyn_bic, focus_genes);
  // A non-zero VarTrackLogit turns on the tracker's logging.
  var_seper.verbose = opts.get_int(scope, "VarTrackLogit", true) != 0;
  const float add = opts.get_float(scope, "AddExpCostFactor", true);
  const float del = opts.get_float(scope, "DelExpCostFactor", true);
  drive_observers();
  for (int i = 0; i < n; ++i) {
    if (!g.node_use(i) || g.exp_node_set.get_ind(i)) continue;
    // focus_genes is indexed by gene id, hence the lookup through node_var_id; genes outside the
    // focus get no observer.
    if (!focus_genes.get_ind(g.node_var_id[i])) continue;
    const int b = s.get_var_node_bin(i);
    attach_var_obs(i, 2 * b, 2 * b + 1, 0.0f);
  }
  for (int b = 0; b < B; ++b) attach_bin_obs(b, 2 * b, 2 * b + 1);
  for (int i = 0; i < n; ++i)
    if (g.node_use(i) && g.exp_node_set.get_ind(i))
      exp_sepe_obs[i].attach(dyn_bic, opt_heap, &var_seper, i, 2 * B, add, del, 0.0f, false);
  edge_iter = g.new_edge_iter(0, GraphBaseEdgeIter::dir_both);
}

BicVarSeperGreedy::~BicVarSeperGreedy() { exp_sepe_obs.clear(); }

float BicVarSeperGreedy::get_cur_score() const {
  std::cerr << static_cast<double>(var_seper.seper) << std::endl;
  return var_seper.seper;
}

bool BicVarSeperGreedy::priced_without_members(int node) const {
  // True for a condition node while var_seper has no member.
  return var_seper.in_list.empty() && graph->exp_node_set.get_ind(node);
}
