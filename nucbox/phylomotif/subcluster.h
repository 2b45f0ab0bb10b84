// A set of nodes of a motif substitution graph, kept as a list in joining order and as one flag
// per node id. The two-cluster optimiser moves nodes between two of them; the rate estimators read
// `nodes` and `in_clust` directly. calc_consensus turns the members' variants into base
// frequencies per position.
#pragma once

#include <iosfwd>
#include <list>
#include <vector>

class DnaPSSM;
class SiteSubsGraph;

class SubCluster {
 public:
  // An empty cluster with one flag per node id of the graph.
  explicit SubCluster(SiteSubsGraph& graph);
  SubCluster(const SubCluster&) = default;
  // Takes the members of another cluster of the same graph; the graph link stays.
  SubCluster& operator=(const SubCluster& other);

  void insert_node(int n);  // fatal when n is already a member
  void remove_node(int n);  // fatal when n is not a member
  void clear();             // no members; the flags keep their number
  // Base frequencies of the members' variants over the matrix's columns, every member weighted 1
  // and no pseudocount. Members whose variant is shorter than the matrix or holds a letter other
  // than A, C, G, T in those columns are skipped.
  void calc_consensus(DnaPSSM& pssm) const;

  SiteSubsGraph* graph;
  std::list<int> nodes;
  std::vector<bool> in_clust;
};

// One blank and the id per member, in joining order; nothing else.
std::ostream& operator<<(std::ostream& os, const SubCluster& c);
