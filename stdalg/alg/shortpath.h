// Shortest paths over any graph of the graph interface (stdalg/ds/graph.h): single-source and
// source-set searches along out-edges, in-edges or both, with per-edge costs from a caller's vector
// (cost 1 everywhere without one), an optional target that ends the search once settled, and the
// predecessor node, edge and direction of every reached node. ShortPathDijkstra keeps tentative
// distances in a binomial heap and can record the order in which nodes were settled.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/graph.h"
#include "stdalg/ds/heap.h"

class ShortPathBase {
 public:
  explicit ShortPathBase(const GraphBase& graph);
  virtual ~ShortPathBase() = default;
  ShortPathBase(const ShortPathBase&) = delete;
  ShortPathBase& operator=(const ShortPathBase&) = delete;

  // Result: -1 when the target was settled, -2 when the search ran out of nodes first.
  virtual int calc(const std::vector<float>* costs, int source, GraphBaseEdgeIter::Direction dir,
                   int target) = 0;
  virtual int calc(const std::vector<float>* costs, const std::set<int>& sources,
                   GraphBaseEdgeIter::Direction dir, int target) = 0;
  virtual void init(int source);
  virtual void init(const std::set<int>& sources);

  // Results of the last search, per node id.
  float distance(int v) const { return m_dist[v]; }  // -1.0 when not reached
  int pred_node(int v) const { return m_pred_node[v]; }
  int pred_edge(int v) const { return m_pred_edge[v]; }
  GraphBaseEdgeIter::Direction pred_dir(int v) const { return m_pred_dir[v]; }

 protected:
  void reset_vectors();

  const GraphBase* m_graph;
  std::vector<int> m_pred_node;
  std::vector<int> m_pred_edge;
  std::vector<GraphBaseEdgeIter::Direction> m_pred_dir;  // as seen from the predecessor
  std::vector<float> m_dist;
  GraphBaseEdgeIter::Direction m_dir;
  std::unique_ptr<GraphBaseEdgeIter> m_edge_iter;
  int m_target;
};

class ShortPathDijkstra : public ShortPathBase {
 public:
  ShortPathDijkstra(const GraphBase& graph, bool record_order);

  int calc(const std::vector<float>* costs, int source, GraphBaseEdgeIter::Direction dir,
           int target) override;
  int calc(const std::vector<float>* costs, const std::set<int>& sources,
           GraphBaseEdgeIter::Direction dir, int target) override;
  void init(int source) override;
  void init(const std::set<int>& sources) override;
  virtual void update_distances();

  // The settled nodes in order (a -1 follows the target when the search stopped there).
  const std::vector<int>& settle_order() const { return m_settle_order; }
  int settle_count() const { return m_settle_count; }

 private:
  void start_search();
  int run();

  HeapBin m_heap;
  int m_current;
  ds_bitvec m_settled;
  std::vector<int> m_settle_order;
  int m_settle_count;
  const std::vector<float>* m_costs;
  bool m_record_order;
};
