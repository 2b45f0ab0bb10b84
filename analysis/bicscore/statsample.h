// The sampling that both score assessments (expassess.h over conditions, kelpassess.h over
// property nodes) run to fill the score-statistics tables (statstab.h): the option bounds, the
// per-row stage, the set stage and the writing of the two tables.
//
// A random set of size k is the first k draws of one sequence without replacement over the
// sampled genes, so one sequence serves every size. Each assessment says only what a drawn gene
// adds and how a set is valued.
#pragma once

#include <algorithm>
#include <iosfwd>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/bicscore/statstab.h"
#include "analysis/bicscore/urnsample.h"

class options;

class ScoreStatSampler : public ScoreStatRows {
 public:
  // Writes the per-row table to stat and the set totals to glob (score_stats::dump).
  void dump_stats(std::ostream& stat, std::ostream& glob);

  std::vector<int> m_vars;  // the sampled genes
  int m_num_samp = 0;
  int m_num_glob_samp = 0;
  std::vector<float> m_glob_max;
  std::vector<float> m_glob_max2;
  bool m_logit = false;

 protected:
  // Reads NumAssessSamp (at least 1), NumGlobAssessSamp and AssessMaxVars (not negative) from
  // scope; the set sizes stop below AssessMaxVars and below gene_count; sizes the tables for rows.
  void read_sampling(options& opts, const std::string& scope, int gene_count, int rows);

  // Row r of the tables from m_num_samp random sets: begin() starts each set, add(v) adds the
  // drawn gene v and returns the set's value, the k-th draw giving size k. A cell whose maximum
  // lies within flat_thresh of its mean gets the flat mark.
  template <class Begin, class Add>
  void sample_row(int r, float flat_thresh, Begin&& begin, Add&& add) {
    const int M = m_max_vars;
    std::vector<float> sum(M, 0.0f), max(M, score_stats::kLowest), max2(M, score_stats::kLowest);
    FreshUrnSampler urn(static_cast<int>(m_vars.size()));
    for (int s = 0; s < m_num_samp; ++s) {
      urn.start();
      begin();
      for (int k = 1; k < M; ++k) {
        const float x = add(m_vars[urn.sample()]);
        sum[k] += x;
        score_stats::push_extremes(x, max[k], max2[k]);
      }
    }
    score_stats::store_row(r, sum, max, max2, m_num_samp, flat_thresh, m_logit, m_stat_mean,
                           m_stat_max, m_stat_max2);
  }

  // The set stage: m_num_glob_samp fresh random sets, each with work_size zero weights; add(v,
  // work) adds the drawn gene v's weights, total(work, k) values the set at size k, and the two
  // largest totals per size go to m_glob_max and m_glob_max2.
  template <class Add, class Total>
  void sample_set_totals(int work_size, Add&& add, Total&& total) {
    std::fill(m_glob_max.begin(), m_glob_max.end(), score_stats::kLowest);
    std::fill(m_glob_max2.begin(), m_glob_max2.end(), score_stats::kLowest);
    std::vector<float> work(work_size);
    FreshUrnSampler urn(static_cast<int>(m_vars.size()));
    for (int s = 0; s < m_num_glob_samp; ++s) {
      std::cerr << "BESA glob samp " << s << std::endl;
      urn.start();
      std::fill(work.begin(), work.end(), 0.0f);
      for (int k = 1; k < m_max_vars; ++k) {
        add(m_vars[urn.sample()], work);
        const float t = total(work, k);
        if (t > m_glob_max[k])
          std::cerr << "BESA new max for count " << k << " score " << t << std::endl;
        score_stats::push_extremes(t, m_glob_max[k], m_glob_max2[k]);
      }
    }
  }

  // What the drawn gene node u adds to a set's weights toward the row nodes: for every row node q
  // the non-edge weight non_edge(q, bin) of u's bin, and over each edge into u its concentration.
  template <class Graph, class Scheme, class NonEdge>
  static void add_node_weights(const Graph& graph, Scheme& scheme, int u, std::vector<float>& work,
                               NonEdge&& non_edge) {
    const int bin = scheme.get_var_node_bin(u);
    for (int q = 0; q < static_cast<int>(work.size()); ++q) work[q] += non_edge(q, bin);
    graph.for_in_edges(u, [&](int edge, int n) { work[n] += scheme.get_edge_cnc(edge); });
  }

  // Writes the two tables to the files named by StatTable and GlobStatTable of scope; a file that
  // cannot be opened, written or closed is fatal.
  void write_tables(options& opts, const std::string& scope);
};
