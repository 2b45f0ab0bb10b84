// Flow network: record sharing, the edge-record reader, capacity updates, flow conservation
// checks and the residual search behind the minimum cut.
#include "stdalg/ds/network.h"

#include <algorithm>
#include <memory>

#include "base/error.h"
#include "base/options.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/ralist.h"

// A negative n gives empty tables; the record starts with one holder.
Network::NetworkData::NetworkData(int n)
    : capacity(n < 0 ? 0 : n, 0), flow(n < 0 ? 0 : n, 0), residual(n < 0 ? 0 : n, 0) {}

// The holder count restarts at 1 whatever other's count was, so the copy belongs only to its
// taker.
Network::NetworkData::NetworkData(const NetworkData& other)
    : source(other.source),
      sink(other.sink),
      capacity(other.capacity),
      flow(other.flow),
      residual(other.residual),
      ref_count(1) {}

void Network::NetworkData::clear_flow() {
  std::fill(flow.begin(), flow.end(), 0);
  // Keeps residual = capacity - flow once every flow is 0.
  residual = capacity;
}

Network::Network(int n) : GraphWeb(0, false), net_data(new NetworkData(n)) {}

Network::Network(Network* other) : GraphWeb(0, false), net_data(other->net_data) {
  ++net_data->ref_count;
}

Network::Network(const Network& other)
    : GraphBase(), GraphWeb(0, false), net_data(new NetworkData(*other.net_data)) {}

Network& Network::operator=(const Network& other) {
  if (net_data == other.net_data) return *this;
  // A sole holder overwrites its own record, so its pointer stays the same.
  if (net_data->ref_count == 1) {
    net_data->source = other.net_data->source;
    net_data->sink = other.net_data->sink;
    net_data->capacity = other.net_data->capacity;
    net_data->flow = other.net_data->flow;
    net_data->residual = other.net_data->residual;
  } else {
    // Others still hold the old record, so its count stays at least 1 and it is not deleted; this
    // holder takes a private copy.
    --net_data->ref_count;
    net_data = new NetworkData(*other.net_data);
  }
  return *this;
}

Network::~Network() { let_go(); }

void Network::let_go() {
  // The last holder deletes the record; net_data is left null until a new record is set.
  if (--net_data->ref_count == 0) delete net_data;
  net_data = nullptr;
}

void Network::share_data(Network* other) { replace_net_data(other->net_data); }

void Network::replace_net_data(NetworkData* d) {
  if (d == net_data) return;  // letting go first could destroy the record we are to hold
  let_go();
  net_data = d;
  ++net_data->ref_count;
}

void Network::detouch_data() {
  // The copy is made before let_go, which may delete the only record.
  NetworkData* copy = new NetworkData(*net_data);
  let_go();
  net_data = copy;
}

void Network::read_option(options& opt, const char* scope, int col, bool with_graph) {
  if (with_graph) GraphBase::read_option(opt, scope, col, with_graph);
  // A negative col falls back to the graph's record width, which the tests show as 3: capacity and
  // flow follow the graph columns.
  if (col < 0) col = GraphBase::line_size();
  NetworkData& nd = *net_data;
  nd.source = opt.get_int(scope, "Source", true);
  nd.sink = opt.get_int(scope, "Sink", true);
  const int L = opt.get_int(scope, "LineSize", true);
  const std::vector<int>* recs = opt.get_ints(scope, "Edges", true);
  static const std::vector<int> none;
  const std::vector<int>& r = recs ? *recs : none;
  const int n = (int)r.size();
  // Every record must hold its edge id, capacity and flow, and the last one must be whole.
  if (L < col + 2 || L < 1)
    FATAL("LineSize " << L << " is too small for capacity and flow at column " << col);
  if (n % L != 0)
    FATAL("Edges array of " << n << " ints does not hold whole records of " << L << " ints");
  // The tables cover every edge id read (and the graph's edge id space), not only n / L + 1.
  int m = n / L + 1;
  // Every id is checked and sized for before any slot is written; with 10 ints in records for ids
  // 9 and 3, m goes from 10 / 5 + 1 = 3 to 10.
  for (int i = 0; i < n; i += L) {
    if (r[i] < 0) FATAL("Bad edge id " << r[i] << " in Edges");
    m = std::max(m, r[i] + 1);
  }
  m = std::max(m, edges_id_space_size());
  // resize zero-fills only new slots, so the numbers of edges absent from Edges survive.
  nd.capacity.resize(m, 0);
  nd.flow.resize(m, 0);
  nd.residual.resize(m, 0);
  for (int i = 0; i < n; i += L) {
    int e = r[i];
    nd.capacity[e] = r[i + col];
    nd.flow[e] = r[i + col + 1];
    nd.residual[e] = nd.capacity[e] - nd.flow[e];
  }
}

void Network::clear() {
  NetworkData& nd = *net_data;
  std::fill(nd.capacity.begin(), nd.capacity.end(), 0);
  std::fill(nd.flow.begin(), nd.flow.end(), 0);
  std::fill(nd.residual.begin(), nd.residual.end(), 0);
}

void Network::grow_for(int e) {
  NetworkData& nd = *net_data;
  // The unsigned comparison sends a negative e past the early return to the check below.
  if ((unsigned)e < (unsigned)nd.capacity.size()) return;
  if (e < 0) FATAL("Negative edge id " << e << " given to the network");
  // After an edge with id 20 exists, writing id 12 yields 21 slots.
  int m = std::max(e + 1, edges_id_space_size());
  nd.capacity.resize(m, 0);
  nd.flow.resize(m, 0);
  nd.residual.resize(m, 0);
}

void Network::set_capacity(int e, int c) {
  grow_for(e);
  NetworkData& nd = *net_data;
  nd.capacity[e] = c;
  nd.residual[e] = c - nd.flow[e];
  // A capacity below the flow clips the flow: capacity 8 with flow 5 lowered to 2 gives flow 2 and
  // residual 0.
  if (nd.residual[e] < 0) {
    nd.flow[e] = c;
    nd.residual[e] = 0;
  }
}

int Network::insert_net_edge(int source, int dest, int e, int c, int f) {
  grow_for(e);
  NetworkData& nd = *net_data;
  nd.capacity[e] = c;
  nd.flow[e] = f;
  nd.residual[e] = c - f;
  return insert_edge(source, dest, e);
}

int Network::node_excess(int v) const {
  const NetworkData& nd = *net_data;
  std::unique_ptr<GraphBaseEdgeIter> it(new_edge_iter(v, GraphBaseEdgeIter::dir_both));
  int excess = 0;
  for (; it->m_edge != -1; ++*it) {
    int e = it->m_edge;
    if (nd.capacity[e] != nd.flow[e] + nd.residual[e] || nd.flow[e] < 0 || nd.residual[e] < 0)
      FATAL("At edge " << e << " cap =" << nd.capacity[e] << " flows = " << nd.flow[e] << " , "
                       << nd.residual[e]);
    // Part 2 adds and the other part subtracts: edge 0 -> 1 with flow 4 and edge 1 -> 2 with flow
    // 3 give node 1 an excess of 1.
    if (it->m_part == 2)
      excess += nd.flow[e];
    else
      excess -= nd.flow[e];
  }
  return excess;
}

int Network::is_feasible() const {
  std::unique_ptr<GraphBaseNodeIter> it(new_node_iter());
  for (int v = it->m_node; v != -1; v = ++*it) {
    // Source and sink are allowed an imbalance.
    if (v == net_data->sink || v == net_data->source) continue;
    if (node_excess(v) != 0) return v;
  }
  return -1;
}

// Breadth-first search from the source in the residual network: forwards along spare capacity,
// backwards along flow. The seen table spans the node id space, so graphs with id gaps work.
bool Network::get_mincut(ds_bitvec* side) const {
  const NetworkData& nd = *net_data;
  const int ids = nodes_id_space_size();
  RaList<int> queue(nodes_num());
  std::vector<char> seen(std::max(ids, 1), 0);
  queue.push_back(nd.source, nd.source);
  seen[nd.source] = 1;
  if (side) {
    // side needs a bit per node id; it is cleared so that only reached nodes end up set.
    if (side->size < ids)
      FATAL("Cut side of " << side->size << " bits cannot hold node ids below " << ids);
    side->set(false);
    side->set_ind(nd.source);
  }
  std::unique_ptr<GraphBaseEdgeIter> it(new_edge_iter(-1, GraphBaseEdgeIter::dir_both));
  // The sink is never expanded: the search stops once it reaches the front of the queue.
  while (queue.get_size() > 0 && queue.get_front_id() != nd.sink) {
    int u = queue.get_front_id();
    queue.remove(u);
    for (it->restart(u, GraphBaseEdgeIter::dir_both); it->m_edge != -1; ++*it) {
      int e = it->m_edge;
      int w = it->m_other;
      // Part 1 is crossed forwards while it has spare capacity, the other part backwards while it
      // carries flow.
      int amount = it->m_part == 1 ? nd.residual[e] : nd.flow[e];
      if (amount != 0 && !seen[w]) {
        seen[w] = 1;
        if (side) side->set_ind(w);
        queue.push_back(w, w);
      }
    }
  }
  // True only when the queue empties without the sink: no augmenting path remains, and side holds
  // every node reachable from the source; false leaves side with the nodes reached so far.
  return queue.get_size() == 0;
}
