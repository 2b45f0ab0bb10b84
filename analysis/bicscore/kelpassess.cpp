// Property score assessment: the node stage, the set stage and the tables.
#include "analysis/bicscore/kelpassess.h"

#include <fstream>
#include <iostream>

#include "analysis/bicscore/statstab.h"
#include "analysis/bicscore/urnsample.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "base/error.h"
#include "base/options.h"

using score_stats::kLowest;

KELPAssess::KELPAssess(const PropVarGraphBase& graph, PropWgtSchemeBase& scheme,
                       const ds_bitvec& genes, options& opts, const std::string& scope)
    : m_graph(graph), m_wgt_scheme(scheme) {
  m_var_group = opts.get_int(scope, "VarGroup", true);
  if (m_var_group < 0 || m_var_group >= graph.max_var_group)
    FATAL("VarGroup names gene group " << m_var_group << ", the graph has "
                                       << graph.max_var_group);
  m_num_samp = opts.get_int(scope, "NumAssessSamp", true);
  if (m_num_samp < 1) FATAL("NumAssessSamp must be at least 1, not " << m_num_samp);
  m_num_glob_samp = opts.get_int(scope, "NumGlobAssessSamp", true);
  const int count = static_cast<int>(genes.on_bits());
  const int max_vars = opts.get_int(scope, "AssessMaxVars", true);
  if (max_vars < 0) FATAL("AssessMaxVars must not be negative, not " << max_vars);
  m_max_vars = std::min(max_vars, count);
  const int P = graph.max_prop_node;
  m_stat_mean = Matrix<float>(P, m_max_vars, 0.0f);
  m_stat_max = m_stat_mean;
  m_stat_max2 = m_stat_mean;
  m_glob_max.assign(m_max_vars, 0.0f);
  m_glob_max2.assign(m_max_vars, 0.0f);
  m_node_max_score = static_cast<float>(opts.get_int(scope, "NodeMaxScore", true));
  m_logit = opts.get_int(scope, "Logit", true) != 0;
  for (ds_bitvec_iter it(genes); static_cast<int>(it) != -1; ++it) {
    const int v = it;
    if (v >= graph.max_vid || graph.var_group_nodes[m_var_group][v] == -1)
      FATAL("Gene " << v << " of the sampled set has no node in gene group " << m_var_group);
    m_vars.push_back(v);
  }

  std::cerr << "vars to samp " << m_vars.size() << std::endl;
  std::cerr << "max prop " << P << std::endl;
  for (int p = 0; p < P; ++p) {
    if (m_logit) std::cerr << "BESA will sample nodeid " << p << std::endl;
    if (p % 10 == 0) std::cerr << "\rBESA node_id" << p;
    assess_node_score_dist(p);
  }
  assess_set_score_dist();

  std::ofstream stat, glob;
  const std::string& stat_name = opts.get_str(scope, "StatTable", true);
  stat.open(stat_name);
  if (!stat) FATAL("Cannot open score statistics table " << stat_name << " for writing");
  const std::string& glob_name = opts.get_str(scope, "GlobStatTable", true);
  glob.open(glob_name);
  if (!glob) FATAL("Cannot open score statistics table " << glob_name << " for writing");
  dump_stats(stat, glob);
  score_stats::close_table(stat, stat_name);
  score_stats::close_table(glob, glob_name);
}

void KELPAssess::assess_node_score_dist(int p) {
  std::cerr << "max vid " << std::endl;
  const int V = m_graph.max_vid;
  std::vector<float> pair(V, kLowest);
  for (int v = 0; v < V; ++v) {
    const int n = m_graph.var_group_nodes[m_var_group][v];
    if (n != -1) pair[v] = m_wgt_scheme.get_non_edge_prop_weight(p, m_wgt_scheme.get_var_node_bin(n));
  }
  m_graph.for_out_edges(p, [&](int edge, int n) {
    if (m_graph.node_group[n] == m_var_group) pair[m_graph.node_vid[n]] += m_wgt_scheme.get_edge_cnc(edge);
  });
  const int M = m_max_vars;
  std::vector<float> sum(M, 0.0f), max(M, kLowest), max2(M, kLowest);
  FreshUrnSampler urn(static_cast<int>(m_vars.size()));
  for (int s = 0; s < m_num_samp; ++s) {
    urn.start();
    float run = 0.0f;
    for (int k = 1; k < M; ++k) {
      run += pair[m_vars[urn.sample()]];
      sum[k] += run;
      score_stats::push_extremes(run, max[k], max2[k]);
    }
  }
  score_stats::store_row(p, sum, max, max2, m_num_samp, 0.01f, m_logit, m_stat_mean, m_stat_max,
                         m_stat_max2);
}

float KELPAssess::score_node(int q, float w, int k) const {
  if (!(w > m_stat_max2[q][k])) return 0.0f;
  const float r = (w - m_stat_mean[q][k]) / (m_stat_max[q][k] - m_stat_mean[q][k]);
  return r > m_node_max_score ? m_node_max_score : r;
}

void KELPAssess::assess_set_score_dist() {
  std::fill(m_glob_max.begin(), m_glob_max.end(), kLowest);
  std::fill(m_glob_max2.begin(), m_glob_max2.end(), kLowest);
  const int P = m_graph.max_prop_node;
  const int G = m_graph.max_prop_group;
  const int N = m_graph.prop_group_nodes.col_size();
  std::vector<float> work(P);
  FreshUrnSampler urn(static_cast<int>(m_vars.size()));
  for (int s = 0; s < m_num_glob_samp; ++s) {
    std::cerr << "BESA glob samp " << s << std::endl;
    urn.start();
    std::fill(work.begin(), work.end(), 0.0f);
    for (int count = 1; count < m_max_vars; ++count) {
      const int u = m_graph.var_group_nodes[m_var_group][m_vars[urn.sample()]];
      const int bin = m_wgt_scheme.get_var_node_bin(u);
      for (int q = 0; q < P; ++q) work[q] += m_wgt_scheme.get_non_edge_prop_weight(q, bin);
      m_graph.for_in_edges(u, [&](int edge, int q) { work[q] += m_wgt_scheme.get_edge_cnc(edge); });
      float total = 0.0f;
      for (int a = 0; a < N; ++a) {
        float best = kLowest;
        int best_group = -1;
        for (int g = 0; g < G; ++g) {
          const int q = m_graph.prop_group_nodes[g][a];
          if (q == -1) continue;
          float x = score_node(q, work[q], count);
          if (x > m_node_max_score) {
            std::cerr << "Score too high " << m_node_max_score << " node " << q << " count "
                      << count << " wgt " << work[q] << std::endl;
            x = m_node_max_score;
          }
          if (x > best) {
            best = x;
            best_group = g;
          }
        }
        // A property number without a node in any group adds nothing.
        if (best_group == -1 && best == kLowest) {
          bool any = false;
          for (int g = 0; g < G; ++g) any = any || m_graph.prop_group_nodes[g][a] != -1;
          if (!any) continue;
        }
        if (m_logit && best > 0)
          std::cerr << "score " << a << " cou " << count << " score " << best << " grp "
                    << best_group << std::endl;
        total += best;
      }
      if (total > m_glob_max[count])
        std::cerr << "BESA new max for count " << count << " score " << total << std::endl;
      score_stats::push_extremes(total, m_glob_max[count], m_glob_max2[count]);
    }
  }
}

void KELPAssess::dump_stats(std::ostream& stat, std::ostream& glob) {
  score_stats::dump(stat, glob, m_stat_mean, m_stat_max, m_stat_max2, m_glob_max, m_glob_max2);
}
