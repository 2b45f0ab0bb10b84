// Web graph: the concrete directed multigraph of the library, stored in a two-axis node web
// (nodeweb.h). Graph nodes are web roots (the same id on both axes); graph edges are web nodes
// hanging on their source's root on axis 0 and their destination's root on axis 1, so each node
// has an out-list and an in-list of edges in insertion order (or id order with insert_edge_at).
// Parallel edges and self-loops are allowed. The flow network and the analysis graph views
// derive from GraphWeb; GraphWebNodeIter and GraphWebEdgeIter are the iterators it hands out.
#pragma once

#include "stdalg/ds/graph.h"
#include "stdalg/ds/nodeweb.h"
#include "stdalg/ds/ralist.h"

class GraphWeb : public virtual GraphBase {
 public:
  // n is the initial edge id space: edges inserted with id -1 get ids from n on.
  GraphWeb(int n, bool keep_ids);
  GraphWeb(const GraphWeb& other) = default;
  GraphWeb& operator=(const GraphWeb& other) = default;
  ~GraphWeb() override = default;

  void clear() override;
  int insert_node(int id) override;
  void remove_node(int id) override;
  int insert_edge(int source, int dest, int id) override;
  int insert_edge_at(int source, int dest, int id) override;
  void mark_edge(int id) override { m_web.mark(id); }
  void unmark_node(int node, int axis) override { m_web.unmark(node, axis); }
  void unmark_all() override { m_web.unmark_all(); }
  void remove_edge(int id) override;
  void rm_node_edges(int node) override;
  void rm_node_out_edges(int node) override { rm_side_edges(node, 0); }
  void rm_node_in_edges(int node) override { rm_side_edges(node, 1); }
  int node_edges_num(int node) const override {
    return m_web.root_size(0, node) + m_web.root_size(1, node);
  }
  int node_out_edges_num(int node) const override { return m_web.root_size(0, node); }
  int node_in_edges_num(int node) const override { return m_web.root_size(1, node); }
  bool node_use(int node) const override { return m_web.root_in_use(0, node); }
  bool edge_use(int id) const override { return m_web.node_in_use(id); }
  int nodes_num() const override { return m_web.axis_size(0); }
  int nodes_id_space_size() const override { return m_web.root_id_space_size(); }
  int edges_num() const override { return m_web.how_many(); }
  int edges_id_space_size() const override { return m_web.node_id_space_size(); }
  int get_edge(int source, int dest) const override;
  int edge_source(int id) const override { return m_web.node_root(0, id); }
  int edge_dest(int id) const override { return m_web.node_root(1, id); }
  GraphBaseNodeIter* new_node_iter() const override;
  GraphBaseEdgeIter* new_edge_iter(int node, GraphBaseEdgeIter::Direction dir) const override;
  bool verify() override;

  virtual int free_node_id() const { return m_web.free_root_id(0); }
  virtual int free_edge_id() const { return m_web.free_node_id(); }

  // The underlying web, read by the iterators (and by tests that damage it on purpose).
  const Web<2>& web() const { return m_web; }
  Web<2>& web() { return m_web; }

 private:
  void rm_side_edges(int node, int axis);
  // The work of insert_edge (in_id_order false: the nodes' edge lists in insertion order) and of
  // insert_edge_at (true: in id order).
  int add_edge(int source, int dest, int id, bool in_id_order);

  Web<2> m_web;
  RaList<int> m_edge_ids;  // edge ids in use, newest first (when m_keep_ids)
  bool m_keep_ids;
};

// Walks the nodes in order of creation (the axis-0 root list).
class GraphWebNodeIter : public GraphBaseNodeIter {
 public:
  explicit GraphWebNodeIter(const GraphWeb& graph);
  int operator++() override;
  int operator--() override;
  int first() override;
  int last() override;

  const GraphWeb* m_graph;
};

// Walks a node's out-edges, in-edges or both (out first). The successor of the current edge is
// read ahead, so removing the current edge during a forward walk is safe.
class GraphWebEdgeIter : public GraphBaseEdgeIter {
 public:
  GraphWebEdgeIter(const GraphWeb& graph, int node, Direction dir);
  void restart(int node) override;
  void restart(int node, Direction dir) override;
  int operator++() override;
  int operator--() override;
  int first() override;
  int last() override;

  const GraphWeb& m_graph;
  int m_next_edge = -1;
  int m_axis = 0;  // 0 while walking the out-list, 1 while walking the in-list

 private:
  void read_current();
};
