// Property score assessment: the node stage, the set stage and the tables.
#include "analysis/bicscore/kelpassess.h"

#include <iostream>

#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "base/error.h"
#include "base/options.h"

using score_stats::kLowest;

KELPAssess::KELPAssess(const PropVarGraphBase& graph, PropWgtSchemeBase& scheme,
                       const ds_bitvec& genes, options& opts, const std::string& scope)
    : m_graph(graph), m_wgt_scheme(scheme) {
  // VarGroup is checked before read_sampling because every gene must have a node in it.
  m_var_group = opts.get_int(scope, "VarGroup", true);
  if (m_var_group < 0 || m_var_group >= graph.max_var_group)
    FATAL("VarGroup names gene group " << m_var_group << ", the graph has "
                                       << graph.max_var_group);
  const int P = graph.max_prop_node;
  // There is one table row per property node.
  read_sampling(opts, scope, static_cast<int>(genes.on_bits()), P);
  m_node_max_score = static_cast<float>(opts.get_int(scope, "NodeMaxScore", true));
  m_logit = opts.get_int(scope, "Logit", true) != 0;
  for (ds_bitvec_iter it(genes); static_cast<int>(it) != -1; ++it) {
    const int v = it;
    // A gene beyond max_vid or without a node in VarGroup cannot be sampled and is fatal. The
    // accepted genes are collected in ascending id order.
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

  write_tables(opts, scope);
}

void KELPAssess::assess_node_score_dist(int p) {
  std::cerr << "max vid " << std::endl;
  const int V = m_graph.max_vid;
  // Genes without a node in VarGroup keep kLowest.
  std::vector<float> pair(V, kLowest);
  for (int v = 0; v < V; ++v) {
    const int n = m_graph.var_group_nodes[m_var_group][v];
    if (n != -1) pair[v] = m_wgt_scheme.get_non_edge_prop_weight(p, m_wgt_scheme.get_var_node_bin(n));
  }
  // Only edges from p into VarGroup nodes add their correction, on top of the non-edge weight of
  // the gene node's bin.
  m_graph.for_out_edges(p, [&](int edge, int n) {
    if (m_graph.node_group[n] == m_var_group) pair[m_graph.node_vid[n]] += m_wgt_scheme.get_edge_cnc(edge);
  });
  // A set's value is the running sum of its genes' pair weights.
  float run = 0.0f;
  // The threshold 0.01 is the relative spread below which the cell is flat. run is reset per
  // sample, so pair weights 0.5 then 1.2 give 0.5 for the first gene and 1.7 for two.
  sample_row(p, 0.01f, [&] { run = 0.0f; }, [&](int v) { return run += pair[v]; });
}

float KELPAssess::score_node(int q, float w, int k) const {
  // The negated test also scores 0 for a NaN w. A flat-marked second maximum makes every finite w
  // score 0.
  if (!(w > m_stat_max2[q][k])) return 0.0f;
  const float r = (w - m_stat_mean[q][k]) / (m_stat_max[q][k] - m_stat_mean[q][k]);
  // Example: mean 1, max 3, max2 2. Then w 4 gives 1.5; w 9 gives 4, cut to 2 under a cap of 2.
  return r > m_node_max_score ? m_node_max_score : r;
}

void KELPAssess::assess_set_score_dist() {
  const int P = m_graph.max_prop_node;
  const int G = m_graph.max_prop_group;
  // N is the count of property numbers a. Each group maps a number to a node, or to -1.
  const int N = m_graph.prop_group_nodes.col_size();
  auto add = [&](int v, std::vector<float>& work) {
    const int u = m_graph.var_group_nodes[m_var_group][v];
    add_node_weights(m_graph, m_wgt_scheme, u, work, [&](int q, int bin) {
      return m_wgt_scheme.get_non_edge_prop_weight(q, bin);
    });
  };
  // A set's total sums, over the property numbers, the best capped node score of its groups.
  auto set_total = [&](const std::vector<float>& work, int count) {
    float total = 0.0f;
    for (int a = 0; a < N; ++a) {
      float best = kLowest;
      int best_group = -1;
      for (int g = 0; g < G; ++g) {
        const int q = m_graph.prop_group_nodes[g][a];
        if (q == -1) continue;
        float x = score_node(q, work[q], count);
        // Because score_node already caps r, this fires when a 0 score exceeds a negative
        // NodeMaxScore, as with cap -1 in the tests.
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
    return total;
  };
  sample_set_totals(P, add, set_total);
}
