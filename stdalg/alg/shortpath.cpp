// Shortest paths: the result tables and Dijkstra's search on a binomial heap.
#include "stdalg/alg/shortpath.h"

#include <cmath>

#include "base/error.h"

// Every per-node table is sized to the node id space, with -1 meaning unreached; one edge iterator
// is made here and restarted for each settled node.
ShortPathBase::ShortPathBase(const GraphBase& graph)
    : m_graph(&graph),
      m_pred_node(graph.nodes_id_space_size(), -1),
      m_pred_edge(graph.nodes_id_space_size(), -1),
      m_pred_dir(graph.nodes_id_space_size(), GraphBaseEdgeIter::Direction(0)),
      m_dist(graph.nodes_id_space_size(), -1.0f),
      m_dir(GraphBaseEdgeIter::dir_both),
      m_edge_iter(graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both)),
      m_target(-1) {}

// Covers a graph that grew since the last search; everything unreached.
void ShortPathBase::reset_vectors() {
  // The tables are re-sized from the graph on every search, so nodes added since construction are
  // covered, and assign wipes the previous search's distances and predecessors.
  const size_t n = m_graph->nodes_id_space_size();
  m_dist.assign(n, -1.0f);
  m_pred_node.assign(n, -1);
  m_pred_edge.assign(n, -1);
  m_pred_dir.resize(n, GraphBaseEdgeIter::Direction(0));
}

// source is not range-checked here; calc runs check_search before calling init.
void ShortPathBase::init(int source) {
  reset_vectors();
  m_dist[source] = 0.0f;
}

void ShortPathBase::init(const std::set<int>& sources) {
  reset_vectors();
  for (int s : sources) m_dist[s] = 0.0f;
}

ShortPathDijkstra::ShortPathDijkstra(const GraphBase& graph, bool record_order)
    : ShortPathBase(graph),
      m_heap(true),
      m_current(-1),
      m_settled(0),
      m_settle_count(0),
      m_costs(nullptr),
      m_record_order(record_order) {}

void ShortPathDijkstra::start_search() {
  m_heap.reset(-1);
  const int n = (int)m_dist.size();
  m_settled.set_size(n);
  m_settled.set(false);
  m_settle_count = 0;
  // One slot per node plus one for the -1 that follows a settled target.
  if (m_record_order) m_settle_order.resize(n + 1);
}

void ShortPathDijkstra::init(int source) {
  ShortPathBase::init(source);
  start_search();
  m_heap.insert(source, 0.0);
  m_current = source;
}

void ShortPathDijkstra::init(const std::set<int>& sources) {
  ShortPathBase::init(sources);
  start_search();
  for (int s : sources) m_heap.insert(s, 0.0);
  // Every source has key 0, so the set's smallest id is a heap minimum; an empty set leaves -1,
  // which calc turns into -2 without running.
  m_current = sources.empty() ? -1 : *sources.begin();
}

// Costs must cover every edge id and sources lie in the node id space.
static void check_search(const GraphBase& g, const std::vector<float>* costs,
                         const std::set<int>& sources) {
  // Costs are indexed by edge id, so with 4 edge ids a vector of 3 is fatal even if the search
  // would never reach the last edge.
  if (costs && (int)costs->size() < g.edges_id_space_size())
    FATAL("Shortest paths given " << costs->size() << " costs for " << g.edges_id_space_size()
                                  << " edge ids");
  for (int s : sources)
    if (s < 0 || s >= g.nodes_id_space_size())
      FATAL("Shortest paths from node " << s << " outside the graph");
}

int ShortPathDijkstra::calc(const std::vector<float>* costs, int source,
                            GraphBaseEdgeIter::Direction dir, int target) {
  // The check must come before init, which writes m_dist at the source index.
  check_search(*m_graph, costs, {source});
  m_dir = dir;
  m_costs = costs;
  m_target = target;
  // m_dir, m_costs and m_target are set first because run and update_distances read them.
  init(source);
  return run();
}

int ShortPathDijkstra::calc(const std::vector<float>* costs, const std::set<int>& sources,
                            GraphBaseEdgeIter::Direction dir, int target) {
  check_search(*m_graph, costs, sources);
  m_dir = dir;
  m_costs = costs;
  m_target = target;
  init(sources);
  if (m_current == -1) return -2;
  return run();
}

// The current node is always the heap's minimum: it is settled, its edges relaxed, and then it
// leaves the heap and the next minimum takes its place.
int ShortPathDijkstra::run() {
  for (;;) {
    // The node is marked settled before the target test, so a target is settled and recorded even
    // though its edges are not relaxed.
    m_settled.set_ind(m_current);
    if (m_record_order) m_settle_order[m_settle_count++] = m_current;
    // With target -1 no node matches, and the loop ends only when the heap empties.
    if (m_current == m_target) {
      if (m_record_order) m_settle_order[m_settle_count++] = -1;
      return -1;
    }
    update_distances();
    m_heap.remove(m_current);
    // When removal leaves no known minimum, find_min is asked for one; still none is taken as an
    // empty heap, so unreached nodes stay at -1.
    if (!m_heap.min) m_heap.find_min();
    if (!m_heap.min) return -2;
    m_current = m_heap.min->id;
  }
}

void ShortPathDijkstra::update_distances() {
  // The current node's distance is final, since it was the heap minimum.
  const float d = m_dist[m_current];
  GraphBaseEdgeIter& it = *m_edge_iter;
  for (it.restart(m_current, m_dir); it.m_edge != -1; ++it) {
    const int n = it.m_other;
    const int e = it.m_edge;
    // Settled neighbours, including the current node on a self-loop, already have final distances.
    if (m_settled.get_ind(n)) continue;
    // An edge costs the same whichever end it is met from.
    const float c = m_costs ? (*m_costs)[e] : 1.0f;
    // An edge met in its second part is an in-edge of the current node; the direction is recorded
    // as seen from the predecessor.
    const GraphBaseEdgeIter::Direction edir =
        it.m_part == 2 ? GraphBaseEdgeIter::dir_in : GraphBaseEdgeIter::dir_out;
    // First reach: the cost is checked here, where NaN is also caught because NaN fails c < 0.
    if (m_dist[n] == -1.0f) {
      if (c < 0 || std::isnan(c))
        FATAL("dijkstra given negative cost to edge " << e << " cost = " << c);
      m_dist[n] = d + c;
      m_heap.insert(n, (double)m_dist[n]);
    } else if (d + c < m_dist[n]) {
      if (c < 0) FATAL("Negative cost in adimissible m_graph");
      m_dist[n] = d + c;
      m_heap.change(n, (double)m_dist[n]);
    } else {
      continue;
    }
    // Reached only after an insert or an improvement, so the predecessor always matches the stored
    // distance.
    m_pred_node[n] = m_current;
    m_pred_edge[n] = e;
    m_pred_dir[n] = edir;
  }
}
