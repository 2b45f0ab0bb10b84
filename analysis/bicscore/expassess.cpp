// Expression score assessment: typical groups, per-condition sampling, the set stage and the
// tables.
#include "analysis/bicscore/expassess.h"

#include <fstream>
#include <iostream>

#include "analysis/bicscore/statstab.h"
#include "analysis/bicscore/urnsample.h"
#include "analysis/expbic/biclust.h"
#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/error.h"
#include "base/options.h"

using score_stats::kLowest;

namespace {

// Opens a statistics file for writing; a file that cannot be opened is fatal.
void open_table(std::ofstream& out, const std::string& name) {
  out.open(name);
  if (!out) FATAL("Cannot open score statistics table " << name << " for writing");
}

}  // namespace

BicExpScoreAssess::BicExpScoreAssess(const ExpVarGraphBase& graph, WgtSchemeBase& scheme,
                                     const ds_bitvec& genes, options& opts,
                                     const std::string& scope)
    : m_graph(graph), m_wgt_scheme(scheme) {
  m_num_samp = opts.get_int(scope, "NumAssessSamp", true);
  if (m_num_samp < 1) FATAL("NumAssessSamp must be at least 1, not " << m_num_samp);
  m_num_glob_samp = opts.get_int(scope, "NumGlobAssessSamp", true);
  const int count = static_cast<int>(genes.on_bits());
  const int max_vars = opts.get_int(scope, "AssessMaxVars", true);
  if (max_vars < 0) FATAL("AssessMaxVars must not be negative, not " << max_vars);
  m_max_vars = std::min(max_vars, count);
  const int E = graph.exps_num;
  m_stat_mean = Matrix<float>(E, m_max_vars, 0.0f);
  m_stat_max = Matrix<float>(E, m_max_vars, 0.0f);
  m_stat_max2 = Matrix<float>(E, m_max_vars, 0.0f);
  m_glob_max.assign(m_max_vars, 0.0f);
  m_glob_max2.assign(m_max_vars, 0.0f);
  m_gene_groups = *opts.get_ints(scope, "GeneGroups", true);
  for (int g : m_gene_groups)
    if (g < 0 || g >= graph.var_groups_num)
      FATAL("GeneGroups names gene group " << g << ", the graph has " << graph.var_groups_num);
  m_typical_group.assign(graph.vars_num, 0);
  m_typic_exp_group = opts.get_int(scope, "ExpGroupForTypic", true);
  if (m_typic_exp_group < 0 || m_typic_exp_group >= graph.exp_groups_num)
    FATAL("ExpGroupForTypic names condition group " << m_typic_exp_group << ", the graph has "
                                                     << graph.exp_groups_num);
  m_logit = opts.get_int(scope, "Logit", true) != 0;
  for (ds_bitvec_iter it(genes); static_cast<int>(it) != -1; ++it) m_vars.push_back(it);

  calc_typical_groups();
  for (int v : m_vars)
    if (v >= graph.vars_num || m_typical_group[v] == -1)
      FATAL("Gene " << v << " of the sampled set has no gene node in the listed gene groups");

  std::cerr << "vars to samp " << m_vars.size() << std::endl;
  for (int e = 0; e < E; ++e) {
    if (m_logit) std::cerr << "BESA will sample eid " << e << std::endl;
    if (e % 10 == 0) std::cerr << "\rBESA eid " << e;
    assess_exp_score_dist(e);
  }
  assess_set_score_dist();

  std::ofstream stat, glob;
  const std::string stat_name = opts.get_str(scope, "StatTable", true);
  open_table(stat, stat_name);
  const std::string glob_name = opts.get_str(scope, "GlobStatTable", true);
  open_table(glob, glob_name);
  dump_stats(stat, glob);
  score_stats::close_table(stat, stat_name);
  score_stats::close_table(glob, glob_name);
}

int BicExpScoreAssess::gene_node(int v) const {
  const int g = m_typical_group[v];
  return g == -1 ? -1 : m_graph.var_node_table[g][v];
}

void BicExpScoreAssess::calc_typical_groups() {
  ExpVarBiclust typical(m_graph, m_wgt_scheme);
  std::cerr << "will calc typic" << std::endl;
  for (int e = 0; e < m_graph.exps_num; ++e)
    typical.add_exp_node(m_graph.exp_node_table[m_typic_exp_group][e]);
  std::cerr << "bic init" << std::endl;
  for (int v = 0; v < m_graph.vars_num; ++v) {
    int best_group = -1;
    float best = kLowest;
    for (int g : m_gene_groups) {
      const int n = m_graph.var_node_table[g][v];
      if (n == -1) continue;
      const float margin = typical.get_var_margin(n);
      if (margin > best) {
        best = margin;
        best_group = g;
      }
    }
    m_typical_group[v] = best_group;
  }
}

std::vector<int> BicExpScoreAssess::calc_gene_scores(int e) {
  const int G = m_graph.exp_groups_num;
  const int V = m_graph.vars_num;
  if (m_gene_scores.row_size() != G || m_gene_scores.col_size() != V)
    m_gene_scores = Matrix<float>(G, V, kLowest);
  std::vector<int> groups;
  for (int g = 0; g < G; ++g) {
    const int n = m_graph.exp_node_table[g][e];
    if (n == -1) continue;
    groups.push_back(g);
    float* row = m_gene_scores[g];
    for (int v = 0; v < V; ++v) {
      const int u = gene_node(v);
      row[v] = u == -1 ? kLowest : m_wgt_scheme.get_non_edge_exp_weight(n, m_wgt_scheme.get_var_node_bin(u));
    }
    m_graph.for_out_edges(n, [&](int edge, int u) {
      const int v = m_graph.node_var_id[u];
      if (gene_node(v) == u) row[v] += m_wgt_scheme.get_edge_cnc(edge);
    });
  }
  return groups;
}

void BicExpScoreAssess::assess_exp_score_dist(int e) {
  const std::vector<int> groups = calc_gene_scores(e);
  const int M = m_max_vars;
  std::vector<float> sum(M, 0.0f), max(M, kLowest), max2(M, kLowest);
  std::vector<float> run(groups.size());
  std::vector<const float*> rows;
  for (int g : groups) rows.push_back(m_gene_scores[g]);
  FreshUrnSampler urn(static_cast<int>(m_vars.size()));
  // One draw sequence per sample serves every size: size k is its first k genes.
  for (int s = 0; s < m_num_samp; ++s) {
    urn.start();
    std::fill(run.begin(), run.end(), 0.0f);
    for (int k = 1; k < M; ++k) {
      const int v = m_vars[urn.sample()];
      float best = kLowest;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        run[i] += rows[i][v];
        if (run[i] > best) best = run[i];
      }
      sum[k] += best;
      score_stats::push_extremes(best, max[k], max2[k]);
    }
  }
  score_stats::store_row(e, sum, max, max2, m_num_samp, 0.0001f, m_logit, m_stat_mean, m_stat_max,
                         m_stat_max2);
}

float BicExpScoreAssess::score_exp(int e, float x, int k) const {
  const float mean = m_stat_mean[e][k];
  const float max = m_stat_max[e][k];
  // A cell without spread never counts, like a flat-marked one.
  if (x > m_stat_max2[e][k] && max != mean) return (x - mean) / (max - mean);
  return 0.0f;
}

void BicExpScoreAssess::assess_set_score_dist() {
  std::fill(m_glob_max.begin(), m_glob_max.end(), kLowest);
  std::fill(m_glob_max2.begin(), m_glob_max2.end(), kLowest);
  const int B = m_graph.max_exp_node;
  const int E = m_graph.exps_num;
  const int G = m_graph.exp_groups_num;
  std::vector<float> work(B);
  FreshUrnSampler urn(static_cast<int>(m_vars.size()));
  for (int s = 0; s < m_num_glob_samp; ++s) {
    std::cerr << "BESA glob samp " << s << std::endl;
    urn.start();
    std::fill(work.begin(), work.end(), 0.0f);
    for (int k = 1; k < m_max_vars; ++k) {
      const int u = gene_node(m_vars[urn.sample()]);
      const int bin = m_wgt_scheme.get_var_node_bin(u);
      for (int q = 0; q < B; ++q) work[q] += m_wgt_scheme.get_non_edge_exp_weight(q, bin);
      m_graph.for_in_edges(u, [&](int edge, int n) { work[n] += m_wgt_scheme.get_edge_cnc(edge); });
      float total = 0.0f;
      for (int e = 0; e < E; ++e) {
        float x = kLowest;
        for (int g = 0; g < G; ++g) {
          const int n = m_graph.exp_node_table[g][e];
          if (n != -1 && work[n] > x) x = work[n];
        }
        const float z = score_exp(e, x, k);
        if (m_logit && z > 0)
          std::cerr << "score " << e << " e_wgt " << x << " cou " << k << " max "
                    << m_stat_max[e][k] << " avg " << m_stat_mean[e][k] << std::endl;
        total += z;
      }
      if (total > m_glob_max[k])
        std::cerr << "BESA new max for count " << k << " score " << total << std::endl;
      score_stats::push_extremes(total, m_glob_max[k], m_glob_max2[k]);
    }
  }
}

void BicExpScoreAssess::dump_stats(std::ostream& stat, std::ostream& glob) {
  score_stats::dump(stat, glob, m_stat_mean, m_stat_max, m_stat_max2, m_glob_max, m_glob_max2);
}

void BicExpScoreAssess::test(int e) {
  static const int kGenes[49] = {1752, 2092, 5551, 6073, 166,  6159, 434,  1824, 6052, 3252,
                                 3660, 2423, 5014, 2824, 213,  5900, 5883, 447,  1517, 567,
                                 4164, 3817, 5962, 1439, 707,  3021, 3892, 5780, 797,  480,
                                 4580, 4411, 4773, 263,  4351, 1163, 4516, 710,  888,  1993,
                                 3620, 2944, 2467, 6088, 4270, 44,   5035, 3201, 2281};
  const std::vector<int> groups = calc_gene_scores(e);
  std::vector<float> run(groups.size(), 0.0f);
  for (int count = 1; count <= 49; ++count) {
    const int v = kGenes[count - 1];
    // Ids beyond this universe have no gene score.
    if (v >= m_graph.vars_num) continue;
    float best = kLowest;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      run[i] += m_gene_scores[groups[i]][v];
      std::cerr << "TEST total at count " << count << " e " << e << " grp " << groups[i] << " "
                << run[i] << std::endl;
      if (run[i] > best) best = run[i];
    }
    std::cerr << "TEST samp max " << best << std::endl;
  }
}
