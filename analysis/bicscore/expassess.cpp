// Expression score assessment: typical groups, per-condition sampling, the set stage and the
// tables.
#include "analysis/bicscore/expassess.h"

#include <iostream>

#include "analysis/expbic/biclust.h"
#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/error.h"
#include "base/options.h"

using score_stats::kLowest;

// The stages run in a fixed order: read_sampling first, then typical groups (gene_node depends on
// them), then the per-condition statistics, then the set stage that scores against those
// statistics, and write_tables last.
BicExpScoreAssess::BicExpScoreAssess(const ExpVarGraphBase& graph, WgtSchemeBase& scheme,
                                     const ds_bitvec& genes, options& opts,
                                     const std::string& scope)
    : m_graph(graph), m_wgt_scheme(scheme) {
  const int E = graph.exps_num;
  // read_sampling gets the number of genes in the set and one table row per condition; in the
  // tests, 6 genes with AssessMaxVars 10 give m_max_vars 6.
  read_sampling(opts, scope, static_cast<int>(genes.on_bits()), E);
  // GeneGroups is required. Its order matters, because calc_typical_groups keeps the first listed
  // group on ties.
  m_gene_groups = *opts.get_ints(scope, "GeneGroups", true);
  for (int g : m_gene_groups)
    if (g < 0 || g >= graph.var_groups_num)
      FATAL("GeneGroups names gene group " << g << ", the graph has " << graph.var_groups_num);
  // This is sized to every gene id of the graph, not only the sampled ones, because
  // calc_typical_groups assigns a group (or -1) to each id.
  m_typical_group.assign(graph.vars_num, 0);
  m_typic_exp_group = opts.get_int(scope, "ExpGroupForTypic", true);
  if (m_typic_exp_group < 0 || m_typic_exp_group >= graph.exp_groups_num)
    FATAL("ExpGroupForTypic names condition group " << m_typic_exp_group << ", the graph has "
                                                     << graph.exp_groups_num);
  m_logit = opts.get_int(scope, "Logit", true) != 0;
  // The iterator yields set bits in ascending order and -1 after the last one, so m_vars is
  // sorted.
  for (ds_bitvec_iter it(genes); static_cast<int>(it) != -1; ++it) m_vars.push_back(it);

  calc_typical_groups();
  // A sampled gene beyond vars_num, or one with no node in any listed group, would have no gene
  // score. The test with 6 genes over a 4-gene graph dies at gene 4.
  for (int v : m_vars)
    if (v >= graph.vars_num || m_typical_group[v] == -1)
      FATAL("Gene " << v << " of the sampled set has no gene node in the listed gene groups");

  std::cerr << "vars to samp " << m_vars.size() << std::endl;
  for (int e = 0; e < E; ++e) {
    if (m_logit) std::cerr << "BESA will sample eid " << e << std::endl;
    // The carriage return rewrites one progress line every tenth condition.
    if (e % 10 == 0) std::cerr << "\rBESA eid " << e;
    assess_exp_score_dist(e);
  }
  assess_set_score_dist();

  write_tables(opts, scope);
}

// This is valid only after calc_typical_groups has filled m_typical_group.
int BicExpScoreAssess::gene_node(int v) const {
  const int g = m_typical_group[v];
  return g == -1 ? -1 : m_graph.var_node_table[g][v];
}

void BicExpScoreAssess::calc_typical_groups() {
  // The bicluster holds every condition node of the typic condition group. A gene node's margin
  // against it is the weight that node would add.
  ExpVarBiclust typical(m_graph, m_wgt_scheme);
  std::cerr << "will calc typic" << std::endl;
  for (int e = 0; e < m_graph.exps_num; ++e)
    typical.add_exp_node(m_graph.exp_node_table[m_typic_exp_group][e]);
  std::cerr << "bic init" << std::endl;
  for (int v = 0; v < m_graph.vars_num; ++v) {
    int best_group = -1;
    float best = kLowest;
    // The strict > keeps the first listed group on ties: with equal margins and GeneGroups "1 0",
    // every gene takes group 1.
    for (int g : m_gene_groups) {
      const int n = m_graph.var_node_table[g][v];
      // If the gene has no node in any listed group, best_group stays -1 and the gene has no gene
      // node.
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
  // The matrix is reallocated only when its shape changes, and is reused across conditions. Rows
  // of groups skipped below keep older values, but they are not in the returned list.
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
      // Every gene's base score is the non-edge weight of its gene node's bin toward n. Genes
      // without a gene node get kLowest.
      row[v] = u == -1 ? kLowest : m_wgt_scheme.get_non_edge_exp_weight(n, m_wgt_scheme.get_var_node_bin(u));
    }
    // Edges from n add their correction only when they reach the gene's own typical node. Edges
    // into that gene's nodes of other groups are ignored.
    m_graph.for_out_edges(n, [&](int edge, int u) {
      const int v = m_graph.node_var_id[u];
      if (gene_node(v) == u) row[v] += m_wgt_scheme.get_edge_cnc(edge);
    });
  }
  return groups;
}

void BicExpScoreAssess::assess_exp_score_dist(int e) {
  // The row pointers are taken after calc_gene_scores because that call may reallocate the matrix.
  const std::vector<int> groups = calc_gene_scores(e);
  std::vector<float> run(groups.size());
  std::vector<const float*> rows;
  for (int g : groups) rows.push_back(m_gene_scores[g]);
  // A set's value is its best group's running sum of gene scores.
  sample_row(
      e, 0.0001f, [&] { std::fill(run.begin(), run.end(), 0.0f); },
      [&](int v) {
        // With two groups and gene scores (1, 3) then (2, -1), the run sums go {1, 3} → best 3,
        // then {3, 2} → best 3.
        float best = kLowest;
        for (std::size_t i = 0; i < rows.size(); ++i) {
          run[i] += rows[i][v];
          if (run[i] > best) best = run[i];
        }
        return best;
      });
}

// Example: mean 2, max 4, max2 3. Then x 5 scores 1.5 and x 3 scores 0. A flat-marked cell holds
// the largest float as max2, so no finite x beats it.
float BicExpScoreAssess::score_exp(int e, float x, int k) const {
  const float mean = m_stat_mean[e][k];
  const float max = m_stat_max[e][k];
  // A cell without spread never counts, like a flat-marked one.
  if (x > m_stat_max2[e][k] && max != mean) return (x - mean) / (max - mean);
  return 0.0f;
}

void BicExpScoreAssess::assess_set_score_dist() {
  // work is indexed by condition node id (work[n] below), and B is passed to sample_set_totals
  // along with it.
  const int B = m_graph.max_exp_node;
  const int E = m_graph.exps_num;
  const int G = m_graph.exp_groups_num;
  auto add = [&](int v, std::vector<float>& work) {
    // Each added gene contributes its gene node's weights toward every condition node, using the
    // non-edge weight of its bin where no edge exists.
    add_node_weights(m_graph, m_wgt_scheme, gene_node(v), work, [&](int q, int bin) {
      return m_wgt_scheme.get_non_edge_exp_weight(q, bin);
    });
  };
  // A set's total sums, over the conditions, the score of the condition's best group.
  auto total = [&](const std::vector<float>& work, int k) {
    float sum = 0.0f;
    for (int e = 0; e < E; ++e) {
      // If the condition has no node in any group, x stays kLowest and score_exp decides from
      // that.
      float x = kLowest;
      for (int g = 0; g < G; ++g) {
        const int n = m_graph.exp_node_table[g][e];
        if (n != -1 && work[n] > x) x = work[n];
      }
      const float z = score_exp(e, x, k);
      if (m_logit && z > 0)
        std::cerr << "score " << e << " e_wgt " << x << " cou " << k << " max "
                  << m_stat_max[e][k] << " avg " << m_stat_mean[e][k] << std::endl;
      sum += z;
    }
    return sum;
  };
  sample_set_totals(B, add, total);
}

void BicExpScoreAssess::test(int e) {
  static const int kGenes[49] = {1752, 2092, 5551, 6073, 166,  6159, 434,  1824, 6052, 3252,
                                 3660, 2423, 5014, 2824, 213,  5900, 5883, 447,  1517, 567,
                                 4164, 3817, 5962, 1439, 707,  3021, 3892, 5780, 797,  480,
                                 4580, 4411, 4773, 263,  4351, 1163, 4516, 710,  888,  1993,
                                 3620, 2944, 2467, 6088, 4270, 44,   5035, 3201, 2281};
  // Ids at or above vars_num are skipped, but count still advances, so count is the position in
  // the fixed list, not the number of genes summed.
  const std::vector<int> groups = calc_gene_scores(e);
  std::vector<float> run(groups.size(), 0.0f);
  for (int count = 1; count <= 49; ++count) {
    const int v = kGenes[count - 1];
    // Ids beyond this universe have no gene score.
    if (v >= m_graph.vars_num) continue;
    float best = kLowest;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      // Only the returned groups' rows of m_gene_scores are current for condition e.
      run[i] += m_gene_scores[groups[i]][v];
      std::cerr << "TEST total at count " << count << " e " << e << " grp " << groups[i] << " "
                << run[i] << std::endl;
      if (run[i] > best) best = run[i];
    }
    std::cerr << "TEST samp max " << best << std::endl;
  }
}
