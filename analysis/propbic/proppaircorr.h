// Experiment pair correlations: for every experiment of an expression data set, the partners whose
// values over the genes correlate above a threshold (Pearson, over the genes present in both).
// The hash-seeded search's correlation filter keeps one representative of every group of strongly
// correlated experiments with it.
//
// The table is cached in a text file: a data code line (the sum of |value of gene i in experiment
// i| over i below min(E, genes), present values only), then "i TAB j TAB r" per stored pair. `read`
// loads the file when its code agrees with the data set within a thousandth, and otherwise
// computes the table and rewrites the file. In a loaded table a row naming an experiment outside
// the table is skipped with a line and counted; any other malformed row is fatal.
#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

class StateDataSetReal;

class PropPairCorr {
 public:
  // Covers experiments 0 .. num_exps - 1 (at most the data set's); a pair enters the table when
  // its correlation is above corr_thresh and at least min_genes genes have both values present.
  PropPairCorr(const StateDataSetReal& dataset, int num_exps, float corr_thresh, int min_genes,
               int logit);

  // Appends every pair i < j above the threshold to list i as (j, r).
  void compute();
  // Loads the named table when its data code matches, else computes and writes it.
  void read(const std::string& file);
  void write(const std::string& file);
  // The data code of the data set.
  double data_code() const;

  const StateDataSetReal& m_dataset;
  std::vector<std::list<std::pair<int, float>>> m_high_corrs;
  float m_corr_thresh;
  int m_min_genes;
  int m_logit;
};
