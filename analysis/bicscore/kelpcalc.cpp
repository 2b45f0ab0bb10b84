// Incremental expression gene-set scorer: observers, gene edits and the set score.
#include "analysis/bicscore/kelpcalc.h"

#include <iostream>

#include "analysis/expbic/expgraph.h"
#include "base/error.h"
#include "base/options.h"

// Per-condition scores and winning groups are sized by exps_num, while observers are indexed by
// condition node up to max_exp_node; a node left out by the filter gets an observer that is never
// attached, and score() skips it before reading its sum.
KELPCalc::KELPCalc(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, options& opts,
                   const std::string& scope, ds_bitvec* cond_filter)
    : ExpSetScorer(graph, scheme) {
  read_set_options(opts, scope);
  m_cond_scores.assign(graph.exps_num, 0.0f);
  m_cond_groups.assign(graph.exps_num, 0);
  // Read as an integer, so the cap on a condition score is always a whole number.
  m_node_max_score = static_cast<float>(opts.get_int(scope, "NodeMaxScore", true));
  m_cond_filter = cond_filter;
  m_logit = opts.get_int(scope, "Logit", true) != 0;
  // Sized once and never moved: the observers subscribe with their own addresses.
  m_cond_obs.resize(graph.max_exp_node);
  m_exp_group_num = graph.exp_groups_num;
  // Each kept node's observer subscribes to m_bic and m_heap under its own node id, so gene edits
  // made on m_bic reach its sum.
  for (int i = 0; i < graph.max_exp_node; ++i)
    if (!m_cond_filter || m_cond_filter->get_ind(i))
      m_cond_obs[i].attach(m_bic, m_heap, i, 0, 1.0f, 1.0f);
  if (m_logit) {
    std::cerr << "BAPS in ocnstruction, first bic is:" << std::endl;
    m_bic.print(std::cerr);
  }
}

void KELPCalc::on_reset() { clear_set(); }

void KELPCalc::add_gene(int gene, int group) {
  // A group of -1 picks m_var_group; the node lookup comes before the membership test.
  const int node = gene_node(gene, group == -1 ? m_var_group : group);
  if (m_genes.get_ind(gene)) FATAL("Gene " << gene << " is already in the scored set");
  m_genes.set_ind(gene);
  ++m_var_count;
  if (m_logit)
    std::cerr << "KELP add gene " << gene << " n " << node << " aft num " << m_var_count
              << std::endl;
  m_bic.add_var_node(node);
}

float KELPCalc::score(std::ostream* out, int id) {
  float f;
  // column() returns the statistics column k for the current set size and sets the factor f that
  // scales every condition sum.
  const int k = column(f);
  if (m_logit)
    std::cerr << "BAPS will score, var_num " << k << " factor " << f << " onb "
              << m_genes.on_bits() << std::endl;
  std::fill(m_cond_scores.begin(), m_cond_scores.end(), 0.0f);
  m_max_cond_score = 0.0f;
  float S = 0.0f;
  int P = 0;
  for (int e = 0; e < m_graph.exps_num; ++e) {
    const double mean = m_stat_mean[e][k];
    const double max = m_stat_max[e][k];
    const double max2 = m_stat_max2[e][k];
    for (int g = 0; g < m_exp_group_num; ++g) {
      const int c = m_graph.exp_node_table[g][e];
      if (c == -1 || (m_cond_filter && !m_cond_filter->get_ind(c))) continue;
      const double x = static_cast<double>(f) * m_cond_obs[c].sum;
      if (!(x > max2 + 0.001)) continue;
      // A cell without spread gives a qualifying sum the cap.
      double z = max == mean ? m_node_max_score : (x - mean) / (max - mean);
      if (z > m_node_max_score) z = m_node_max_score;
      const float s = m_cond_scores[e];
      if (s == 0.0f) ++P;
      // A condition keeps only its best group: S swaps that condition's old best s for z, so S
      // stays the sum of m_cond_scores.
      if (z > s) {
        S = static_cast<float>(z + (S - s));
        m_cond_scores[e] = static_cast<float>(z);
        m_cond_groups[e] = g;
        if (z > m_max_cond_score) m_max_cond_score = static_cast<float>(z);
        if (m_logit)
          std::cerr << "KELP pos eid " << e << " group " << g << " score " << x << " max2 "
                    << m_stat_max2[e][k] << " avg " << m_stat_mean[e][k] << " grp " << g
                    << std::endl;
      }
    }
  }
  if (out && id >= 0)
    for (int e = 0; e < m_graph.exps_num; ++e)
      if (m_cond_scores[e] > 0) *out << e << '\t' << m_cond_scores[e] << std::endl;
  if (m_logit) std::cerr << "BAPS score : score " << S << " count " << P << std::endl;
  m_score = S;
  return S;
}

// Rebuilds from nothing: the set is cleared, the nodes of genes are added, and the bitvector is
// copied into m_genes only after scoring.
float KELPCalc::score_set(const ds_bitvec& genes, std::ostream* out, int id) {
  clear_set();
  add_set_nodes(genes, false);
  m_score = score(out, id);
  m_genes = genes;
  return m_score;
}

// Reads the scores left by the last score() call; a condition is listed, with its winning group,
// only when its score is positive.
void KELPCalc::get_conds(std::vector<int>& conds, std::vector<int>& groups) {
  conds.clear();
  groups.clear();
  std::cerr << "BAPS will get conds" << std::endl;
  for (int e = 0; e < m_graph.exps_num; ++e)
    if (m_cond_scores[e] > 0) {
      conds.push_back(e);
      groups.push_back(m_cond_groups[e]);
    }
}
