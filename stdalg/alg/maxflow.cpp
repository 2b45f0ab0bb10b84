// Maximum-flow solvers: the push-relabel engine with signed excesses, its highest-label
// completion, and successive shortest augmenting paths.
#include "stdalg/alg/maxflow.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include "base/error.h"

// ---------------------------------------------------------------------------------------------
// Push-relabel engine

MaxFlowPreFlow::MaxFlowPreFlow(Network& n)
    : net(n),
      d(n.nodes_id_space_size(), 0),
      excess(n.nodes_id_space_size(), 0),
      active(-1),
      adm_edge(-1),
      adm_node(-1),
      adm_part(3),
      act_excess(nullptr),
      act_d(nullptr),
      queue(0),
      walk(n.new_edge_iter(-1, GraphBaseEdgeIter::dir_both)),
      id_space(n.nodes_id_space_size()) {}

void MaxFlowPreFlow::init() {
  std::fill(excess.begin(), excess.end(), 0);
  reinit();
}

// Excess update rule: a node is filed when its excess leaves 0, unfiled when it returns to 0, and
// re-filed when it crosses from surplus to deficit or back.
void MaxFlowPreFlow::excess_changed(int v, int old_ex) {
  int now = excess[v];
  if (old_ex == 0) {
    activate(v);
  } else if (now == 0) {
    deactivate(v);
  } else if ((old_ex < 0) != (now < 0)) {
    deactivate(v);
    activate(v);
  }
}

void MaxFlowPreFlow::select(int v) {
  active = v;
  if (v >= 0) {
    act_excess = &excess[v];
    act_d = &d[v];
  }
}

// Labels: sink n, nodes that reach the sink along graph edges n + their distance, source 2n,
// others 0 (n = nodes in use). Capacities play no part.
void MaxFlowPreFlow::compute_exact_d() {
  const Network::NetworkData& nd = *net.net_data;
  const int n = net.nodes_num();
  queue.clear();
  queue.push_back(nd.sink, nd.sink);
  d[nd.sink] = n;
  while (queue.get_size() > 0) {
    int x = queue.get_front_id();
    queue.remove(x);
    for (walk->restart(x, GraphBaseEdgeIter::dir_in); walk->m_edge != -1; ++*walk) {
      int w = walk->m_other;
      if (d[w] == 0) {
        d[w] = d[x] + 1;
        queue.push_back(w, w);
      }
    }
  }
  d[nd.source] = 2 * n;
}

void MaxFlowPreFlow::reinit() {
  if (net.nodes_id_space_size() > id_space)
    FATAL("Network grew to " << net.nodes_id_space_size()
                             << " node ids after its solver was built for " << id_space);
  Network::NetworkData& nd = *net.net_data;
  std::fill(d.begin(), d.end(), 0);
  compute_exact_d();
  const int s = nd.source;
  for (walk->restart(s, GraphBaseEdgeIter::dir_out); walk->m_edge != -1; ++*walk) {
    int e = walk->m_edge;
    int v = walk->m_other;
    int old = excess[v];
    excess[v] = old + nd.residual[e];
    nd.flow[e] = nd.capacity[e];
    nd.residual[e] = 0;
    if (v != nd.sink && v != s && excess[v] != old) excess_changed(v, old);
  }
  // Flow into the source is cancelled too: every residual arc out of the source starts full.
  for (walk->restart(s, GraphBaseEdgeIter::dir_in); walk->m_edge != -1; ++*walk) {
    int e = walk->m_edge;
    int v = walk->m_other;
    if (nd.flow[e] == 0 || v == s) continue;
    int old = excess[v];
    excess[v] = old + nd.flow[e];
    nd.flow[e] = 0;
    nd.residual[e] = nd.capacity[e];
    if (v != nd.sink && excess[v] != old) excess_changed(v, old);
  }
  excess[s] = 0;
}

int MaxFlowPreFlow::maxflow() {
  while (active != -1) {
    if (act_excess != &excess[active]) FATAL("act_excess point to wrong node");
    if (excess[active] == 0) FATAL("active node chosen (" << active << ") has no excess");
    get_admissible();
    if (adm_edge == -1)
      relabel();
    else
      push();
  }
  return excess[net.net_data->sink];
}

void MaxFlowPreFlow::push() {
  Network::NetworkData& nd = *net.net_data;
  const int u = active, e = adm_edge, v = adm_node;
  const int ex = excess[u];
  const bool out = adm_part == 1;
  int a;
  if (ex >= 0) {
    int r = out ? nd.residual[e] : nd.flow[e];
    a = std::min(r, ex);
  } else {
    int r = out ? nd.flow[e] : nd.residual[e];
    a = std::max(-r, ex);
  }
  int f = out ? a : -a;
  nd.flow[e] += f;
  nd.residual[e] -= f;
  excess[u] -= a;
  int old = excess[v];
  excess[v] += a;
  if (v != nd.sink && v != nd.source) excess_changed(v, old);
  if (excess[u] == 0) {
    deactivate(u);
    get_active();
  }
}

// A node with excess always has an edge to move it along (a surplus arrived over some edge, a
// deficit leaves over some edge); without one the relabelling would repeat for ever.
void MaxFlowPreFlow::relabel() {
  const int u = active;
  adj_found = false;
  int m = excess[u] <= 0 ? get_adj_max_d() - 1 : get_adj_min_d() + 1;
  if (!adj_found)
    FATAL("Node " << u << " with excess " << excess[u] << " has no edge to move it along");
  d[u] = m;
}

// Smallest label reachable from the active node along spare capacity.
int MaxFlowPreFlow::get_adj_min_d() {
  const Network::NetworkData& nd = *net.net_data;
  int m = 2 * d[nd.source];
  for (walk->restart(active, GraphBaseEdgeIter::dir_both); walk->m_edge != -1; ++*walk) {
    int e = walk->m_edge;
    int spare = walk->m_part == 1 ? nd.residual[e] : nd.flow[e];
    if (spare > 0) {
      m = std::min(m, d[walk->m_other]);
      adj_found = true;
    }
  }
  return m;
}

// Largest label from which the active node can pull flow back. Deficit labels go below 0, so
// the search has no floor: with a floor of 0 a deficit node whose pullable neighbours all sit
// below 0 would be relabelled to -1 again and again.
int MaxFlowPreFlow::get_adj_max_d() {
  const Network::NetworkData& nd = *net.net_data;
  int m = std::numeric_limits<int>::min() / 2;
  for (walk->restart(active, GraphBaseEdgeIter::dir_both); walk->m_edge != -1; ++*walk) {
    int e = walk->m_edge;
    int pullable = walk->m_part == 1 ? nd.flow[e] : nd.residual[e];
    if (pullable > 0) {
      m = std::max(m, d[walk->m_other]);
      adj_found = true;
    }
  }
  return m;
}

void MaxFlowPreFlow::change_capacity(int e, int c) {
  Network::NetworkData& nd = *net.net_data;
  int old_flow = (unsigned)e < nd.flow.size() ? nd.flow[e] : 0;
  net.set_capacity(e, c);
  int u = net.edge_source(e), v = net.edge_dest(e);
  int delta = old_flow - nd.flow[e];
  if (delta == 0) return;
  // The source and the sink are never filed, whichever end of the edge they are.
  int old = excess[u];
  excess[u] += delta;  // the tail sends less
  if (u != nd.source && u != nd.sink) excess_changed(u, old);
  old = excess[v];
  excess[v] -= delta;  // the head receives less
  if (v != nd.sink && v != nd.source) excess_changed(v, old);
}

// ---------------------------------------------------------------------------------------------
// Highest-label completion
//
// Bucket range: with n nodes the sink sits at n and the source at 2n. A surplus node always has a
// residual path back to the source, so its label stays below 3n; a deficit node has a path of
// flow to a node whose label never drops below 0, so its label stays above -n. A node relabelled
// downwards as a deficit can later take a surplus at its negative label, so the surplus scan also
// runs below 0. The tables span labels -N .. 3N - 1 (N = node id space >= n); a label outside
// means a broken network and is fatal rather than a write past the table.

MaxFlowPFHLabel::MaxFlowPFHLabel(Network& n)
    : MaxFlowPreFlow(n),
      active_list(id_space),
      anti_active_list(id_space),
      heads(4 * (size_t)id_space, -1),
      anti_heads(4 * (size_t)id_space, -1),
      max_label(-id_space - 1),
      min_anti_label(id_space),
      active_label(-1),
      anti_count(0),
      label_base(id_space) {}

int MaxFlowPFHLabel::bucket(int label, int v) const {
  long long i = (long long)label + label_base;
  if (i < 0 || i >= (long long)heads.size())
    FATAL("Label " << label << " of node " << v << " is outside the bucket range " << -label_base
                   << " to " << 3 * id_space - 1);
  return (int)i;
}

void MaxFlowPFHLabel::file(RaList<int>& list, std::vector<int>& hd, int v, int label) {
  int i = bucket(label, v);
  if (hd[i] == -1) {
    hd[i] = v;
    list.push_back(v, v);
  } else {
    list.insert_after(v, hd[i], v);
  }
}

void MaxFlowPFHLabel::activate(int v) {
  int L = d[v];
  if (excess[v] < 0) {
    min_anti_label = std::min(min_anti_label, L);
    ++anti_count;
    file(anti_active_list, anti_heads, v, L);
  } else {
    max_label = std::max(max_label, L);
    file(active_list, heads, v, L);
  }
}

void MaxFlowPFHLabel::deactivate(int v) {
  const int L = v == active ? active_label : d[v];
  RaList<int>* list;
  std::vector<int>* hd;
  if (anti_active_list.is_member(v)) {
    list = &anti_active_list;
    hd = &anti_heads;
    --anti_count;
  } else if (active_list.is_member(v)) {
    list = &active_list;
    hd = &heads;
  } else {
    return;
  }
  int i = bucket(L, v);
  if ((*hd)[i] == v) {
    int nx = list->get_next_id(v);
    (*hd)[i] = (nx != -1 && d[nx] == L) ? nx : -1;
  }
  list->remove(v);
}

void MaxFlowPFHLabel::get_active() {
  if (anti_count < 1) {
    while (max_label > no_surplus()) {
      int u = heads[bucket(max_label, -1)];
      if (u != -1) {
        if (d[u] != max_label) FATAL("anti-heads and degrees arrays disagree");
        select(u);
        active_label = max_label;
        return;
      }
      --max_label;
    }
    active = -1;
    return;
  }
  while (anti_heads[bucket(min_anti_label, -1)] == -1) ++min_anti_label;
  int u = anti_heads[bucket(min_anti_label, -1)];
  if (d[u] != min_anti_label) FATAL("anti-heads and degrees arrays disagree");
  select(u);
  active_label = min_anti_label;
}

void MaxFlowPFHLabel::get_admissible() {
  const Network::NetworkData& nd = *net.net_data;
  const int u = active;
  const int ex = excess[u];
  const int L = d[u];
  adm_edge = -1;
  for (walk->restart(u, GraphBaseEdgeIter::dir_both); walk->m_edge != -1; ++*walk) {
    int e = walk->m_edge;
    int w = walk->m_other;
    bool out = walk->m_part == 1;
    bool ok;
    if (ex >= 0)
      ok = (out ? nd.residual[e] : nd.flow[e]) > 0 && d[w] < L;
    else
      ok = (out ? nd.flow[e] : nd.residual[e]) > 0 && d[w] > L;
    if (ok) {
      adm_edge = e;
      adm_node = w;
      adm_part = out ? 1 : 2;
      return;
    }
  }
}

void MaxFlowPFHLabel::init() {
  // A fresh solve starts with nothing filed.
  active_list.clear();
  anti_active_list.clear();
  std::fill(heads.begin(), heads.end(), -1);
  std::fill(anti_heads.begin(), anti_heads.end(), -1);
  max_label = no_surplus();
  min_anti_label = id_space;
  anti_count = 0;
  active = -1;
  MaxFlowPreFlow::init();
}

void MaxFlowPFHLabel::reinit() {
  MaxFlowPreFlow::reinit();
  // Re-file both sides by the new labels, keeping each bucket's order of filing.
  RaList<int> scratch(3 * id_space / 2);
  std::fill(heads.begin(), heads.end(), -1);
  max_label = no_surplus();
  for (int v = active_list.get_front_id(); v != -1; v = active_list.get_next_id(v)) {
    file(scratch, heads, v, d[v]);
    max_label = std::max(max_label, d[v]);
  }
  std::swap(active_list, scratch);
  scratch.clear();
  std::fill(anti_heads.begin(), anti_heads.end(), -1);
  min_anti_label = 3 * id_space - 1;
  for (int v = anti_active_list.get_front_id(); v != -1; v = anti_active_list.get_next_id(v)) {
    file(scratch, anti_heads, v, d[v]);
    min_anti_label = std::min(min_anti_label, d[v]);
  }
  std::swap(anti_active_list, scratch);
  scratch.clear();

  active = -1;
  if (anti_count < 1 && max_label > no_surplus()) {
    select(heads[bucket(max_label, -1)]);
    active_label = max_label;
  } else if (anti_count >= 1) {
    select(anti_heads[bucket(min_anti_label, -1)]);
    active_label = min_anti_label;
  }
}

// ---------------------------------------------------------------------------------------------
// Successive shortest augmenting paths
//
// Distance labels are lower bounds on the residual distance to the sink, which is below the
// number of node ids N whenever a path exists. A relabel that reaches N therefore cuts the node
// off for good: such labels are not counted (the count table has N entries), and a source label
// of N or more ends the run like a gap does.

MaxFlowSuccSp::MaxFlowSuccSp(Network& n)
    : no_label(-1),
      net(n),
      d(n.nodes_id_space_size(), 0),
      pred(n.nodes_id_space_size(), 0),
      pred_edge(n.nodes_id_space_size(), 0),
      pred_part(n.nodes_id_space_size(), GraphBaseEdgeIter::dir_out),
      cur(-1),
      next_node(-1),
      next_edge(-1),
      next_part(0),
      source(n.net_data->source),
      sink(n.net_data->sink),
      label_count(n.nodes_id_space_size(), 0),
      queue(n.nodes_id_space_size()),
      edge_iter(n.new_edge_iter(0, GraphBaseEdgeIter::dir_both)) {}

MaxFlowSuccSp::~MaxFlowSuccSp() { delete edge_iter; }

void MaxFlowSuccSp::init() {
  const size_t N = net.nodes_id_space_size();
  pred.assign(N, -1);
  pred_edge.resize(N, 0);
  pred_part.resize(N, GraphBaseEdgeIter::dir_out);
  d.assign(N, -1);
  label_count.assign(N, 0);
  cur = source;
  compute_exact_d();
}

// Backward breadth-first search from the sink through the residual network: w gets a label when
// it can send along e to the node being expanded. The source is labelled but not expanded.
void MaxFlowSuccSp::compute_exact_d() {
  const Network::NetworkData& nd = *net.net_data;
  queue.clear();
  queue.push_back(sink, sink);
  d[sink] = 0;
  while (queue.get_size() > 0) {
    int x = queue.get_front_id();
    queue.remove(x);
    for (edge_iter->restart(x, GraphBaseEdgeIter::dir_both); edge_iter->m_edge != -1;
         ++*edge_iter) {
      int e = edge_iter->m_edge;
      int w = edge_iter->m_other;
      int amount = edge_iter->m_part == 1 ? nd.flow[e] : nd.residual[e];
      if (amount != 0 && d[w] == -1) {
        d[w] = d[x] + 1;
        ++label_count[d[w]];
        if (w != source) queue.push_back(w, w);
      }
    }
  }
}

void MaxFlowSuccSp::get_admissible() {
  const Network::NetworkData& nd = *net.net_data;
  const int L = d[cur];
  next_node = -1;
  for (edge_iter->restart(cur, GraphBaseEdgeIter::dir_both); edge_iter->m_edge != -1;
       ++*edge_iter) {
    int e = edge_iter->m_edge;
    int w = edge_iter->m_other;
    bool out = edge_iter->m_part == 1;
    int spare = out ? nd.residual[e] : nd.flow[e];
    if (spare != 0 && d[w] != -1 && d[w] < L) {
      next_node = w;
      next_edge = e;
      next_part = out ? 1 : 2;
      return;
    }
  }
}

int MaxFlowSuccSp::get_adj_min_d() {
  const Network::NetworkData& nd = *net.net_data;
  int m = 2 * d[source];
  for (edge_iter->restart(cur, GraphBaseEdgeIter::dir_both); edge_iter->m_edge != -1;
       ++*edge_iter) {
    int e = edge_iter->m_edge;
    int spare = edge_iter->m_part == 1 ? nd.residual[e] : nd.flow[e];
    int w = edge_iter->m_other;
    if (spare > 0 && d[w] >= 0) m = std::min(m, d[w]);
  }
  return m;
}

int MaxFlowSuccSp::maxflow() {
  init();
  Network::NetworkData& nd = *net.net_data;
  const int N = (int)label_count.size();
  int total = 0;
  for (;;) {
    if (d[source] == no_label) {
      std::cerr << "Dona, total is " << total << "\n";
      return total;
    }
    get_admissible();
    if (next_node == -1) {  // retreat
      if (d[cur] < N && --label_count[d[cur]] == 0) {
        d[source] = no_label;  // gap: no node is left at that distance
        continue;
      }
      int nl = get_adj_min_d() + 1;
      d[cur] = nl;
      if (nl < N) {
        ++label_count[nl];
      } else if (cur == source) {
        d[source] = no_label;  // the source is cut off from the sink
        continue;
      }
      if (cur != source) cur = pred[cur];
    } else {  // advance
      int w = next_node;
      pred[w] = cur;
      pred_edge[w] = next_edge;
      pred_part[w] = next_part == 2 ? GraphBaseEdgeIter::dir_in : GraphBaseEdgeIter::dir_out;
      cur = w;
      if (w == sink) {  // augment one unit along the path
        for (int x = sink; x != source; x = pred[x]) {
          int e = pred_edge[x];
          int delta = pred_part[x] == GraphBaseEdgeIter::dir_in ? -1 : 1;
          nd.flow[e] += delta;
          nd.residual[e] -= delta;
        }
        ++total;
        cur = source;
      }
    }
  }
}
