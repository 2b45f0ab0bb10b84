// Minimum spanning forest by Prim's greedy tree growth.
#include "stdalg/alg/spantree.h"

#include <algorithm>
#include <iostream>

#include "base/error.h"

// The per-node arrays are sized to the node id space here, but span resizes and refills them, so
// these first values are never read. The edge iterator is made once and re-aimed at each node with
// restart.
MSTGreedy::MSTGreedy(const GraphBase& graph)
    : m_graph(&graph),
      m_parent_node(graph.nodes_id_space_size(), 0),
      m_parent_edge(graph.nodes_id_space_size(), 0),
      m_in_tree(graph.nodes_id_space_size(), false),
      m_heap(true),
      m_edge_iter(graph.new_edge_iter(-1, GraphBaseEdgeIter::dir_both)) {}

void MSTGreedy::span(const std::vector<float>& weights) {
  // Weights are read by edge id, so fewer weights than edge ids is fatal; extra weights are
  // allowed and never read.
  if ((int)weights.size() < m_graph->edges_id_space_size())
    FATAL("Spanning tree given " << weights.size() << " weights for "
                                 << m_graph->edges_id_space_size() << " edge ids");
  // A graph that grew since construction is covered as well.
  const size_t ids = m_graph->nodes_id_space_size();
  m_in_tree.resize(ids);
  m_parent_node.resize(ids);
  m_parent_edge.resize(ids);
  // The heap and all three arrays are cleared so that a second span starts afresh; -1 marks a node
  // with no parent.
  m_heap.reset(-1);
  std::fill(m_in_tree.begin(), m_in_tree.end(), false);
  std::fill(m_parent_node.begin(), m_parent_node.end(), -1);
  std::fill(m_parent_edge.begin(), m_parent_edge.end(), -1);
  const int n = (int)m_in_tree.size();
  // Ids are tried in increasing order, so each connected part is rooted at its smallest used id.
  // Unused ids stay out of the tree with parent -1.
  for (int v = 0; v < n; ++v)
    if (m_graph->node_use(v) && !m_in_tree[v]) span_from(v, weights);
  std::cerr << "done MST" << "\n";
}

// Each node joins by the lightest edge to the tree grown so far; of equally light edges the one
// met first stays.
void MSTGreedy::span_from(int start, const std::vector<float>& weights) {
  // The start keeps parent -1, since no edge sets its parent.
  m_heap.insert(start, 0.0);
  std::cerr << "span from " << start << "\n";
  GraphBaseEdgeIter& it = *m_edge_iter;
  // extract_min yields -1 once the heap is empty, that is, when every node reachable from start is
  // in the tree.
  for (int v = m_heap.extract_min(); v != -1; v = m_heap.extract_min()) {
    std::cerr << "cur node " << v << "\n";
    m_in_tree[v] = true;
    for (it.restart(v, GraphBaseEdgeIter::dir_both); it.m_edge != -1; ++it) {
      const int n = it.m_other;
      if (m_in_tree[n]) continue;
      const double w = weights[it.m_edge];
      // A new candidate is keyed by this edge's weight. A known one is lowered only by a strictly
      // lighter edge, so a tie keeps the edge met first. Example: with 0-1 at 1, 1-2 at 1 and 0-2
      // at 1.5, node 2 first gets key 1.5 from 0, then 1 from node 1, and its parent becomes 1.
      if (!m_heap.is_used(n)) {
        m_heap.insert(n, w);
      } else if (m_heap.value(n) > w) {
        m_heap.change(n, w);
      } else {
        continue;
      }
      // The parent changes only together with the key, so it always names the edge that gave the
      // current key.
      m_parent_node[n] = v;
      m_parent_edge[n] = it.m_edge;
    }
  }
}

void MSTGreedy::dump_tree(std::ostream& out, const std::vector<float>& weights) const {
  const int n = (int)m_in_tree.size();
  for (int v = 0; v < n; ++v) {
    if (!m_graph->node_use(v)) continue;
    // Roots and isolated nodes print weight 0, even when the edge weights are negative.
    float w = m_parent_edge[v] == -1 ? 0.0f : weights[m_parent_edge[v]];
    out << v << "\t" << m_parent_node[v] << "\t" << w << "\n";
  }
}
