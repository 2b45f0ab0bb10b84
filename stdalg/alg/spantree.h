// Minimum spanning forest of any graph of the graph interface (stdalg/ds/graph.h), edges taken
// as undirected: Prim's greedy growth from the smallest unused node id of every connected part,
// with candidate nodes keyed in a binomial heap by their lightest known edge to the tree. The
// result is a parent node and parent edge per node id; dump_tree writes it as a table.
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "stdalg/ds/graph.h"
#include "stdalg/ds/heap.h"

class MSTGreedy {
 public:
  explicit MSTGreedy(const GraphBase& graph);
  virtual ~MSTGreedy() = default;
  MSTGreedy(const MSTGreedy&) = delete;
  MSTGreedy& operator=(const MSTGreedy&) = delete;

  // weights holds one weight per edge id.
  void span(const std::vector<float>& weights);
  void span_from(int start, const std::vector<float>& weights);
  // One line per used node id: id, parent, weight of the parent edge (0 without one).
  void dump_tree(std::ostream& out, const std::vector<float>& weights) const;

  int parent_node(int v) const { return m_parent_node[v]; }
  int parent_edge(int v) const { return m_parent_edge[v]; }
  bool in_tree(int v) const { return m_in_tree[v]; }

 private:
  const GraphBase* m_graph;
  std::vector<int> m_parent_node;
  std::vector<int> m_parent_edge;
  std::vector<bool> m_in_tree;
  HeapBin m_heap;
  std::unique_ptr<GraphBaseEdgeIter> m_edge_iter;
};
