// The shared part of the incremental expression gene-set scorers: statistics, gene nodes and the
// set's bicluster.
#include "analysis/bicscore/setscorer.h"

#include <iostream>

#include "analysis/expbic/expgraph.h"
#include "base/error.h"
#include "base/options.h"

// m_genes has one bit per gene index, not per node id.
ExpSetScorer::ExpSetScorer(const ExpVarGraphBase& graph, WgtSchemeBase& scheme)
    : m_graph(graph), m_wgt_scheme(scheme), m_bic(graph, scheme), m_genes(graph.vars_num) {}

// Only the first stream is read; it fills the mean, max and second-max tables.
void ExpSetScorer::read_score_stat(std::istream& stat, std::istream&, const std::string& source) {
  score_stats::read(stat, source, m_stat_mean, m_stat_max, m_stat_max2);
}

void ExpSetScorer::init_from_assess(const ScoreStatRows& assess) {
  m_stat_mean = assess.m_stat_mean;
  m_stat_max = assess.m_stat_max;
  m_stat_max2 = assess.m_stat_max2;
}

void ExpSetScorer::read_set_options(options& opts, const std::string& scope) {
  m_var_group = opts.get_int(scope, "VarGroup", true);
  // The group must exist, since gene_node indexes the node table by it.
  if (m_var_group < 0 || m_var_group >= m_graph.var_groups_num)
    FATAL("VarGroup names gene group " << m_var_group << ", the graph has "
                                       << m_graph.var_groups_num);
  const int max_vars = opts.get_int(scope, "AssessMaxVars", true);
  if (max_vars < 1) FATAL("AssessMaxVars must be at least 1, not " << max_vars);
  size_rows(m_graph.exps_num, max_vars);
}

int ExpSetScorer::gene_node(int gene, int group) const {
  if (gene < 0 || gene >= m_graph.vars_num)
    FATAL("Gene " << gene << " lies outside the graph's " << m_graph.vars_num << " genes");
  if (group < 0 || group >= m_graph.var_groups_num)
    FATAL("Gene group " << group << " lies outside the graph's " << m_graph.var_groups_num
                        << " groups");
  // -1 in the table means the gene has no node in that group, which is fatal.
  const int node = m_graph.var_node_table[group][gene];
  if (node == -1) FATAL("Gene " << gene << " has no node in gene group " << group);
  return node;
}

void ExpSetScorer::del_gene(int gene) {
  // The node is looked up first, so an unknown gene is fatal before any state changes.
  const int node = gene_node(gene, m_var_group);
  if (m_logit) std::cerr << "BAPS del gene " << gene << " n " << node << std::endl;
  m_genes.clr_ind(gene);
  --m_var_count;
  m_bic.del_var_node(node);
}

void ExpSetScorer::clear_set() {
  m_bic.reset();
  m_var_count = 0;
  m_genes.set(false);
}

void ExpSetScorer::add_set_nodes(const ds_bitvec& genes, bool mark) {
  for (ds_bitvec_iter it(genes); static_cast<int>(it) != -1; ++it) {
    const int g = it;
    const int node = gene_node(g, m_var_group);
    if (m_logit) std::cerr << "BAPS init add gene " << g << " n " << node << std::endl;
    // With mark false the nodes and count grow but m_genes stays as it was.
    if (mark) m_genes.set_ind(g);
    m_bic.add_var_node(node);
    ++m_var_count;
  }
}

int ExpSetScorer::column(float& f) const {
  const int n = m_var_count;
  int k = n;
  f = 1.0f;
  // From m_max_vars genes on, the column is capped at m_max_vars - 1 and f scales to it: max 10
  // with 25 genes gives column 9 and f 0.36; 4 genes give column 4 and f 1.
  if (n >= m_max_vars) {
    k = m_max_vars - 1;
    f = static_cast<float>(k) / n;
  }
  if (k >= m_stat_mean.col_size())
    FATAL("Set size " << k << " lies beyond the " << m_stat_mean.col_size()
                      << " sizes of the score statistics");
  return k;
}
