// Graph-mirrored subset iterator: walks the fixed-size subsets of candidate ids exactly as
// IdDSetIter (assigniter.h) does and keeps one target node's in-edges equal to the current
// subset: one edge from each member to the target. The local structure search of the model
// library uses it to try every parent set of a network node, scoring the graph after each step.
#pragma once

#include <set>
#include <vector>

#include "stdalg/ds/assigniter.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/graph.h"

class GraphDSetIter : private IdDSetIter {
 public:
  // Subsets of k ids; not valid until the first restart. The graph is not owned.
  GraphDSetIter(GraphBase& graph, int k);
  ~GraphDSetIter() override = default;

  // Targets node: when k can hold the forced ids (plus one lead position), wipes node's in-edges
  // and installs the edges of the first subset; otherwise only makes the iterator invalid.
  void restart(int node, const ds_bitvec* mask, const std::set<int>* forced_ids,
               const std::set<int>* lead_ids);
  void first() override;
  void operator++() override;

  using IdDSetIter::get_cur_set;
  using IdDSetIter::set_size;
  using IdDSetIter::valid;

  int target() const { return m_node; }
  int edge_of(int pos) const { return m_edge_of[pos]; }

 protected:
  void on_remove_from_set(int pos, int id) override;
  void on_add_to_set(int pos, int id) override;

 private:
  GraphBase* m_graph;
  int m_node;
  std::vector<int> m_edge_of;  // per subset position, the edge that represents its member
};
