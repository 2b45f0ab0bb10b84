// One ortholog cluster of a multi-species property bicluster: per species the gene nodes of the
// cluster (node ids of that species' property graph, in the order they were added), the homology
// score at which they are connected, and how many of its genes lie in the up, left and right
// species sets of the tree node being optimised. The cross-species bicluster state, the joint
// greedy optimiser and the propagation over the species tree keep vectors of clusters and read
// and write the fields directly; clusters are copied member by member.
#pragma once

#include <cfloat>
#include <iosfwd>
#include <list>
#include <vector>

class OrthoCluster {
 public:
  // A new cluster with one empty gene list per species.
  explicit OrthoCluster(int num_species = 0) : genes_(num_species) {}

  // Empties every species list and marks the cluster unused; the number of lists, the score and
  // the counts stay.
  void reset();
  // "u count ", "r count ", "l count " lines, then per species "Sp<s>:" and " <node>" per gene.
  void print(std::ostream& out) const;

  float conn_score_ = -FLT_MAX;
  std::vector<std::list<int>> genes_;
  int u_count_ = 0;
  int l_count_ = 0;
  int r_count_ = 0;
  bool valid_ = true;
};
