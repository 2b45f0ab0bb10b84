// Web graph: node and edge maintenance on the two-axis web, edge lookup, the consistency check
// and the node and edge iterators.
#include "stdalg/ds/webgraph.h"

#include <iostream>
#include <memory>

#include "base/error.h"

// n goes to both the web and the kept-edge-id list; keep_ids decides whether edge removals are
// also recorded in m_edge_ids.
GraphWeb::GraphWeb(int n, bool keep_ids)
    : m_web(n, keep_ids), m_edge_ids(n), m_keep_ids(keep_ids) {}

void GraphWeb::clear() {
  m_web.clear();
  m_edge_ids.clear();
}

// id -1 asks the web for an id; add_root on axis 0 resolves it and the same id is then added on
// axis 1, so a node has one id on both axes.
int GraphWeb::insert_node(int id) {
  if (id < -1 || node_use(id)) FATAL("Cannot add node " << id << " to the graph");
  id = m_web.add_root(0, id);
  m_web.add_root(1, id);
  return id;
}

void GraphWeb::remove_node(int id) {
  // With kept ids the edges go one by one so m_edge_ids drops them; without, removing the roots on
  // both axes is what drops the node's edges.
  if (m_keep_ids) rm_node_edges(id);
  m_web.remove_root(0, id);
  m_web.remove_root(1, id);
}

int GraphWeb::insert_edge(int source, int dest, int id) {
  return add_edge(source, dest, id, false);
}

int GraphWeb::insert_edge_at(int source, int dest, int id) {
  return add_edge(source, dest, id, true);
}

int GraphWeb::add_edge(int source, int dest, int id, bool in_id_order) {
  if (source < 0 || dest < 0 || id < -1)
    FATAL("Bad edge " << id << " from " << source << " to " << dest);
  // An automatic edge id is the current edge id space size: GraphWeb(4, ...) gives its first such
  // edge id 4.
  if (id == -1) id = edges_id_space_size();
  if (!node_use(source)) insert_node(source);
  if (!node_use(dest)) insert_node(dest);
  // Setting the current roots before the insertion hangs the new edge on the source's out-list
  // (axis 0) and the destination's in-list (axis 1).
  m_web.m_cur_roots[0] = source;
  m_web.m_cur_roots[1] = dest;
  int e = in_id_order ? m_web.insert_node_at(id) : m_web.insert_node(id);
  // Value 0 with id e, so the ids in m_edge_ids mirror the live edge ids.
  if (m_keep_ids) m_edge_ids.push_front(0, e);
  return e;
}

void GraphWeb::remove_edge(int id) {
  m_web.remove_node(id);
  if (m_keep_ids) m_edge_ids.remove(id);
}

void GraphWeb::rm_node_edges(int node) {
  rm_node_out_edges(node);
  rm_node_in_edges(node);
}

void GraphWeb::rm_side_edges(int node, int axis) {
  // Without kept ids the web drops the whole root list at once.
  if (!m_keep_ids) {
    m_web.remove_root_nodes(axis, node);
    return;
  }
  // The head is read again after each removal, since removing the head edge makes the next one the
  // head.
  for (int e = m_web.root_head(axis, node); e >= 0; e = m_web.root_head(axis, node)) {
    m_web.remove_node(e);
    m_edge_ids.remove(e);
  }
}

int GraphWeb::get_edge(int source, int dest) const {
  // Scans the shorter of the source's out-list and the destination's in-list, the in-list on a
  // tie, and returns the first match in that list's order, or -1.
  if (node_out_edges_num(source) < node_in_edges_num(dest)) {
    for (int e = m_web.root_head(0, source); e != -1; e = m_web.next_node(0, e))
      if (m_web.node_root(1, e) == dest) return e;
  } else {
    for (int e = m_web.root_head(1, dest); e != -1; e = m_web.next_node(1, e))
      if (m_web.node_root(0, e) == source) return e;
  }
  return -1;
}

GraphBaseNodeIter* GraphWeb::new_node_iter() const { return new GraphWebNodeIter(*this); }

GraphBaseEdgeIter* GraphWeb::new_edge_iter(int node, GraphBaseEdgeIter::Direction dir) const {
  return new GraphWebEdgeIter(*this, node, dir);
}

bool GraphWeb::verify() {
  if (!m_web.verify()) {
    std::cerr << "Bad web" << "\n";
    return false;
  }
  const int N = nodes_num();
  // Each node's balance counts +1 for every out-edge pointing at it and -1 for every edge on its
  // in-list; a consistent web leaves all of them at zero.
  std::vector<int> balance(N, 0);
  auto bump = [&balance](int i, int by) {
    // Node ids can exceed the node count when the id space has gaps, so the vector grows on
    // demand.
    if (i >= (int)balance.size()) balance.resize(i + 1, 0);
    balance[i] += by;
  };
  std::unique_ptr<GraphBaseNodeIter> nodes(new_node_iter());
  // One edge iterator, made with node -1, is restarted for every node and direction.
  std::unique_ptr<GraphBaseEdgeIter> edges(new_edge_iter(-1, GraphBaseEdgeIter::dir_out));
  for (int n = nodes->first(); n != -1; n = ++*nodes)
    for (edges->restart(n, GraphBaseEdgeIter::dir_out); edges->m_edge != -1; ++*edges)
      bump(edges->m_other, 1);
  for (int n = nodes->first(); n != -1; n = ++*nodes)
    for (edges->restart(n, GraphBaseEdgeIter::dir_in); edges->m_edge != -1; ++*edges)
      bump(n, -1);
  for (int i = 0; i < N; ++i) {
    if (balance[i] != 0) {
      std::cerr << "The " << i << " node is not valid (by " << balance[i] << " )" << "\n";
      return false;
    }
  }
  return true;
}

// ---- node iterator ----

GraphWebNodeIter::GraphWebNodeIter(const GraphWeb& graph) : m_graph(&graph) {
  // Starts on the head of the axis-0 root list, or -1 on an empty graph.
  m_node = graph.web().axis_head(0);
}

int GraphWebNodeIter::operator++() { return m_node = m_graph->web().root_next(0, m_node); }
int GraphWebNodeIter::operator--() { return m_node = m_graph->web().root_prev(0, m_node); }
int GraphWebNodeIter::first() { return m_node = m_graph->web().axis_head(0); }
int GraphWebNodeIter::last() { return m_node = m_graph->web().axis_tail(0); }

// ---- edge iterator ----

GraphWebEdgeIter::GraphWebEdgeIter(const GraphWeb& graph, int node, Direction dir)
    : m_graph(graph) {
  m_dir = dir;
  m_node = node;
  m_edge = -1;
  // An unused node leaves m_edge at -1, so the walk is empty from the start.
  if (m_graph.node_use(node)) first();
}

void GraphWebEdgeIter::restart(int node) {
  m_node = node;
  // This form keeps the current direction; an unused node ends the walk.
  if (m_graph.node_use(node))
    first();
  else
    m_edge = -1;
}

void GraphWebEdgeIter::restart(int node, Direction dir) {
  m_dir = dir;
  m_node = node;
  // Ids past the node id space have no lists; they end the walk at once.
  if (node < 0 || node >= m_graph.web().root_id_space_size())
    m_edge = -1;
  else
    first();
}

// Reads the successor and the other end of the current edge on the list being walked.
void GraphWebEdgeIter::read_current() {
  // m_next_edge is read now, so ++ still works after the current edge is removed; m_other is the
  // root on the other axis: the destination on the out-list, the source on the in-list.
  const Web<2>& w = m_graph.web();
  m_next_edge = w.next_node(m_axis, m_edge);
  m_other = w.node_root(m_axis == 0 ? 1 : 0, m_edge);
}

int GraphWebEdgeIter::first() {
  const Web<2>& w = m_graph.web();
  // m_part is 1 on the out-list and 2 on the in-list.
  if (m_dir != dir_in) {
    m_axis = 0;
    m_part = 1;
    m_edge = w.root_head(0, m_node);
  }
  // dir_in goes straight to the in-list; dir_both falls through to it only when the out-list is
  // empty.
  if ((m_edge == -1 && m_dir == dir_both) || m_dir == dir_in) {
    m_axis = 1;
    m_part = 2;
    m_edge = w.root_head(1, m_node);
  }
  if (m_edge != -1) read_current();
  return m_edge;
}

int GraphWebEdgeIter::operator++() {
  // The step uses the read-ahead successor, not the web, so the current edge may already be gone.
  m_edge = m_next_edge;
  // dir_both crosses from the end of the out-list to the in-list head, so a self-loop is met
  // twice, once in each part.
  if (m_edge == -1 && m_part == 1 && m_dir == dir_both) {
    m_axis = 1;
    m_part = 2;
    m_edge = m_graph.web().root_head(1, m_node);
  }
  if (m_edge == -1) return -1;
  read_current();
  return m_edge;
}

int GraphWebEdgeIter::last() {
  const Web<2>& w = m_graph.web();
  // Backward walks start on the in-list tail and cross to the out-list, the reverse of first().
  if (m_dir != dir_out) {
    m_axis = 1;
    m_part = 2;
    m_edge = w.root_tail(1, m_node);
  }
  if ((m_edge == -1 && m_dir == dir_both) || m_dir == dir_out) {
    m_axis = 0;
    m_part = 1;
    m_edge = w.root_tail(0, m_node);
  }
  if (m_edge != -1) m_other = w.node_root(m_axis == 0 ? 1 : 0, m_edge);
  return m_edge;
}

int GraphWebEdgeIter::operator--() {
  const Web<2>& w = m_graph.web();
  // The predecessor is read from the web at each step; dir_both moves from the in-list start to
  // the out-list tail.
  m_edge = w.prev_node(m_axis, m_edge);
  if (m_edge == -1 && m_part == 2 && m_dir == dir_both) {
    m_axis = 0;
    m_part = 1;
    m_edge = w.root_tail(0, m_node);
  }
  if (m_edge == -1) return -1;
  m_other = w.node_root(m_axis == 0 ? 1 : 0, m_edge);
  return m_edge;
}
