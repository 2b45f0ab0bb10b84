// The condition-gene graph: construction, node and edge creation, group allocation, statistics.
#include "analysis/expbic/expgraph.h"

#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "model/dataset.h"
#include "model/varuniverse.h"

// Each node table starts with one row of -1 even though both group counts are 0. Allocating groups
// resizes it to the real count.
ExpVarGraphBase::ExpVarGraphBase(VarUniverse& universe, StateDataSetBase& data, options& opts,
                                 const std::string& scope)
    : GraphWeb(0, false),
      var_universe(universe),
      val_space(universe.get_val_space()),
      data_set(data),
      exps_num(data.m_E),
      vars_num(universe.num_vars()),
      exp_node_table(1, data.m_E, -1),
      var_node_table(1, universe.num_vars(), -1) {
  // The scope "Default" stands for built-in values: nothing is read and the trace stays off.
  if (scope != "Default") logit = opts.get_int(scope, "Logit", true) != 0;
}

ExpVarGraphBase::~ExpVarGraphBase() = default;

// Only the lower bound of the group is checked here; a larger group is allocated below.
void ExpVarGraphBase::add_exp_node_to_group(int g, int c) {
  if (g < 0 || c < 0 || c >= exps_num)
    FATAL("Cannot add condition node for group " << g << " condition " << c << " (conditions 0.."
                                                 << exps_num - 1 << ")");
  const int n = next_node_id++;
  // max_exp_node is one past the newest condition node. Loops that treat ids 0..max_exp_node - 1
  // as condition nodes are right only while every condition node is made before any gene node.
  max_exp_node = next_node_id;
  // The group's row must exist before the table entry is written.
  if (g >= exp_groups_num) allocate_max_exp_group(g + 1);
  // An earlier node of the same (group, condition) pair loses only this entry; its id, group and
  // edges stay.
  exp_node_table[g][c] = n;
  node_exp_id.resize(next_node_id, 0);
  node_exp_id[n] = c;
  node_group.resize(next_node_id, 0);
  node_group[n] = g;
  // The bit set covers every node id, and a set bit marks a condition node. is_exp_node and
  // is_var_node read this bit to tell the kinds apart in add_edge.
  exp_node_set.set_size(next_node_id);
  exp_node_set.set_ind(n);
  insert_node(n);
  // Rows are indexed by node id, so the table holds a row for every id made so far.
  exp_degree_by_var_group.resize(next_node_id, var_groups_num, 0.0f);
  ++exp_nodes_num;
}

void ExpVarGraphBase::add_var_node_to_group(int h, int v) {
  if (h < 0 || v < 0 || v >= vars_num)
    FATAL("Cannot add gene node for group " << h << " gene " << v << " (genes 0.." << vars_num - 1
                                            << ")");
  const int n = next_node_id++;
  // max_var_node is one past the newest gene node.
  max_var_node = next_node_id;
  if (h >= var_groups_num) allocate_max_var_group(h + 1);
  var_node_table[h][v] = n;
  node_var_id.resize(next_node_id, 0);
  node_var_id[n] = v;
  node_group.resize(next_node_id, 0);
  node_group[n] = h;
  exp_node_set.set_size(next_node_id);
  // The bit is cleared explicitly, so is_var_node holds for this id.
  exp_node_set.clr_ind(n);
  insert_node(n);
  // The table is indexed by node id, with one column per condition group.
  var_degree_by_exp_group.resize(next_node_id, exp_groups_num, 0.0f);
  ++var_nodes_num;
}

void ExpVarGraphBase::add_edge(int n, int m, int s, float x) {
  // Every reader takes the source for a condition node and the destination for a gene node.
  if (!is_exp_node(n) || !is_var_node(m))
    FATAL("Cannot add edge from node " << n << " to node " << m
                                       << ": needs a condition node and a gene node");
  // Each degree is kept toward the group of the other end: gene node m under condition group g,
  // and condition node n under gene group h.
  const int g = node_group[n];
  const int h = node_group[m];
  // Parallel edges are allowed and their values add up. For example, 0.5 and 0.25 give 0.75 in all
  // three tables.
  var_degree_by_exp_group[m][g] += x;
  exp_degree_by_var_group[n][h] += x;
  group_pair_degree[g][h] += x;
  // Edge ids come from this counter in creation order and are passed on to insert_edge.
  const int e = next_edge_id++;
  edge_state.resize(next_edge_id, 0);
  edge_state[e] = s;
  insert_edge(n, m, e);
  edge_value.resize(next_edge_id, 0.0f);
  edge_value[e] = x;
}

void ExpVarGraphBase::allocate_max_exp_group(int k) {
  // An equal count is accepted; only a lower one is fatal.
  if (k < exp_groups_num)
    FATAL("Cannot lower the number of condition groups from " << exp_groups_num << " to " << k);
  exp_groups_num = k;
  // The tests expect degrees already stored to survive this growth.
  var_degree_by_exp_group.resize(max_var_node, k, 0.0f);
  exp_node_table.resize(k, exps_num, -1);
  // Both pair tables are sized by both group counts, so growing either kind resizes them.
  group_pair_state.resize(exp_groups_num, var_groups_num, 0);
  group_pair_degree.resize(exp_groups_num, var_groups_num, 0.0f);
}

void ExpVarGraphBase::allocate_max_var_group(int k) {
  if (k < var_groups_num)
    FATAL("Cannot lower the number of gene groups from " << var_groups_num << " to " << k);
  var_groups_num = k;
  exp_degree_by_var_group.resize(max_exp_node, k, 0.0f);
  var_node_table.resize(k, vars_num, -1);
  group_pair_state.resize(exp_groups_num, var_groups_num, 0);
  group_pair_degree.resize(exp_groups_num, var_groups_num, 0.0f);
}

// When either group count is 0, no per-pair lines follow the totals.
void ExpVarGraphBase::print_stats(std::ostream& out) {
  out << "Bipartite Condition-Genes graph statistics :\n";
  out << "Number of conditions " << exps_num << std::endl;
  out << "Var universe size " << vars_num << std::endl;
  out << "Number of condition groups " << exp_groups_num << std::endl;
  out << "Number of vars groups " << var_groups_num << std::endl;
  out << "Total number of nodes " << nodes_num() << std::endl;
  out << "Total number of edges " << edges_num() << std::endl;
  for (int g = 0; g < exp_groups_num; ++g)
    for (int h = 0; h < var_groups_num; ++h)
      out << "egrp " << g << " vgrp " << h << " E " << static_cast<double>(group_pair_degree[g][h])
          << std::endl;
}
