// K-means clustering of genes by Euclidean distance to the cluster means over all conditions.
//
// The values are copied from the data set at construction. Seeding is one sequential pass: a gene
// joins its nearest open cluster, or opens a new one when that cluster lies nearer than
// "DEpsilon" and there is room; cluster 0 counts as open but never receives a gene. The descent
// then applies, pass after pass, the one move that shortens a gene's own distance the most, until
// no move helps. Distances are cached per (cluster, gene); the two clusters a move changed are
// recomputed. Genes with a missing cell are excluded (their distances would be infinite).
#pragma once

#include <string>
#include <vector>

#include "stdalg/ds/bitvec.h"

class StateDataSetReal;
class options;

class KMeanClust {
 public:
  // At least 2 clusters (cluster 0 stays empty) and at most the data set's genes; reads
  // "DEpsilon" and "InfoExpThresh".
  KMeanClust(int num_vars, StateDataSetReal& data, int num_clusters, options& opts,
             const std::string& scope);

  void go();
  void init_random();
  float calc_dist(int var, int clust);
  void add_to_clust(int var, int clust);
  void remove_from_clust(int var, int clust);
  void swap_clusts(int var, int from, int to);

  StateDataSetReal& m_dataset;
  ds_bitvec m_excluded;
  int m_clust_num;
  float m_epsilon;
  int m_max_eid;
  int m_max_vid;
  std::vector<std::vector<float>> m_clust_sums;  // [cluster][condition]
  std::vector<int> m_clust_sizes;
  std::vector<int> m_var_clust;
  int m_moved_from = -1;
  int m_moved_to = -1;
  std::vector<std::vector<float>> m_dist;  // [cluster][gene]; -1.0 = not computed
  std::vector<std::vector<float>> m_vals;  // [condition][gene]

 private:
  void clear_dist_cache();
  void report_clusters();
  void report_members(const char* head);
};
