// Graph-mirrored subset iterator: the hooks that keep the target's in-edges in step.
#include "stdalg/ds/graphsubset.h"

GraphDSetIter::GraphDSetIter(GraphBase& graph, int k)
    : IdDSetIter(k, nullptr, nullptr, nullptr, true),
      m_graph(&graph),
      m_node(-1),
      m_edge_of(k < 0 ? 0 : k, 0) {}

void GraphDSetIter::restart(int node, const ds_bitvec* mask, const std::set<int>* forced_ids,
                            const std::set<int>* lead_ids) {
  const unsigned need = (forced_ids ? (unsigned)forced_ids->size() : 0u) +
                        (lead_ids && !lead_ids->empty() ? 1u : 0u);
  if ((unsigned)set_size < need) {
    valid = false;
    return;
  }
  m_node = node;
  IdDSetIter::restart(mask, forced_ids, lead_ids);
}

void GraphDSetIter::first() {
  if (m_graph->node_use(m_node)) m_graph->rm_node_in_edges(m_node);
  IdDSetIter::first();
}

void GraphDSetIter::operator++() { IdDSetIter::operator++(); }

// A new edge from the member to the target (the member's node is created when missing).
void GraphDSetIter::on_add_to_set(int pos, int id) {
  m_edge_of[pos] = m_graph->insert_edge(id, m_node, -1);
}

void GraphDSetIter::on_remove_from_set(int pos, int) { m_graph->remove_edge(m_edge_of[pos]); }
