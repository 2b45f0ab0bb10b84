// Graph statistics, walks and randomisation.
#include "stdalg/alg/graphstat.h"

#include <cmath>
#include <deque>
#include <iostream>
#include <memory>

#include "base/error.h"
#include "stdalg/alg/random.h"

using EdgeIterPtr = std::unique_ptr<GraphBaseEdgeIter>;

// ---- clustering coefficient ----

CalcClustCoeff::CalcClustCoeff(const GraphBase& graph)
    : m_graph(graph), m_neigh(graph.nodes_id_space_size()) {}

// Per node with k >= 2 distinct neighbours: t / (k (k - 1)), t counting, over every edge to a
// neighbour u, the edges of u that lead back into the neighbour set; the mean over such nodes.
float CalcClustCoeff::calc() {
  const int N = m_graph.nodes_id_space_size();
  m_neigh.set_size(N);  // the graph may have grown since construction
  EdgeIterPtr it(m_graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both));
  EdgeIterPtr it2(m_graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both));
  float sum = 0;
  int count = 0;
  for (int v = 0; v < N; ++v) {
    if (!m_graph.node_use(v)) continue;
    m_neigh.set(false);
    for (it->restart(v, GraphBaseEdgeIter::dir_both); it->m_edge != -1; ++*it)
      m_neigh.set_ind(it->m_other);
    int t = 0;
    for (it->restart(v, GraphBaseEdgeIter::dir_both); it->m_edge != -1; ++*it)
      for (it2->restart(it->m_other, GraphBaseEdgeIter::dir_both); it2->m_edge != -1; ++*it2)
        if (m_neigh.get_ind(it2->m_other)) ++t;
    const int k = (int)m_neigh.on_bits();
    if (k > 1) {
      sum += (float)t / (float)(k * (k - 1));
      ++count;
    }
  }
  return count == 0 ? 0.0f : sum / (float)count;
}

// ---- connected components ----

CalcConnectivityComp::CalcConnectivityComp(const Network& net) : m_net(net) {}

void CalcConnectivityComp::go(float threshold) {
  const std::vector<int>& cap = m_net.net_data->capacity;
  if ((int)cap.size() < m_net.edges_id_space_size())
    FATAL("Network data covers " << cap.size() << " edges of " << m_net.edges_id_space_size());
  m_comp_of.assign(m_net.nodes_id_space_size(), -1);
  m_comp_size.clear();
  m_comp_ends.clear();
  EdgeIterPtr it(m_net.new_edge_iter(0, GraphBaseEdgeIter::dir_both));
  int c = 0;
  std::deque<int> queue;
  for (int v = 0; v < m_net.nodes_id_space_size(); ++v) {
    if (!m_net.node_use(v) || m_comp_of[v] != -1) continue;
    m_comp_of[v] = c;
    queue.push_back(v);
    int nodes = 1, ends = 0;
    while (!queue.empty()) {
      int x = queue.front();
      queue.pop_front();
      for (it->restart(x, GraphBaseEdgeIter::dir_both); it->m_edge != -1; ++*it) {
        if (!((float)cap[it->m_edge] >= threshold)) continue;
        ++ends;
        int y = it->m_other;
        if (m_comp_of[y] == -1) {
          queue.push_back(y);
          ++nodes;
          m_comp_of[y] = c;
        }
      }
    }
    m_comp_size.push_back(nodes);
    m_comp_ends.push_back(ends);
    ++c;
  }
  m_comp_num = c;
}

// ---- degree-preserving randomisation ----

FixedDegSeqRandomize::FixedDegSeqRandomize(GraphBase& graph, float factor)
    : m_graph(graph), m_factor(factor) {}

// Two edges s1 -> d1 and s2 -> d2 exchange destinations (keeping their ids) unless that would
// duplicate an existing edge s1 -> d2 or s2 -> d1. Draws of unused edge ids are drawn again;
// a graph with fewer than two edges, or a long run of rejected pairs, ends the shuffle early
// instead of looping forever.
void FixedDegSeqRandomize::randomize() {
  const int m = m_graph.edges_id_space_size();
  std::cerr << "max eid " << m;
  const int swaps = (int)((float)m * m_factor);
  if (m_graph.edges_num() < 2) return;
  const long long max_rejects = 1000LL + 100LL * m;
  long long rejects = 0;
  for (int s = 0; s < swaps; ++s) {
    for (;;) {
      int e1, e2;
      do {
        e1 = rand_index(m);
        e2 = rand_index(m);
      } while (e1 == e2);
      if (m_graph.edge_use(e1) && m_graph.edge_use(e2)) {
        int s1 = m_graph.edge_source(e1), d1 = m_graph.edge_dest(e1);
        int s2 = m_graph.edge_source(e2), d2 = m_graph.edge_dest(e2);
        if (m_graph.get_edge(s1, d2) == -1 && m_graph.get_edge(s2, d1) == -1) {
          m_graph.remove_edge(e1);
          m_graph.remove_edge(e2);
          m_graph.insert_edge(s1, d2, e1);
          m_graph.insert_edge(s2, d1, e2);
          rejects = 0;
          break;
        }
      }
      if (++rejects > max_rejects) return;  // no admissible pair turns up
    }
  }
}

// ---- random walk ----

GraphRandWalk::GraphRandWalk(const GraphBase& graph, float dt) : m_graph(graph), m_dt(dt) {
  if (!(dt > 0)) FATAL("Random walk time step " << dt << " is not positive");
}

// The chance that an event of the edge's rate happens within one step.
void GraphRandWalk::init_probs(const std::vector<float>& rates) {
  m_edge_prob.resize(rates.size());
  for (size_t i = 0; i < rates.size(); ++i) m_edge_prob[i] = 1.0f - std::exp(-rates[i] * m_dt);
}

void GraphRandWalk::simulate(int start, float t_end) {
  const size_t n = m_graph.nodes_id_space_size();
  m_prob.assign(n, 0.0f);
  m_prev.assign(n, 0.0f);
  m_prob[start] = 1.0f;
  cont_simulate(t_end);
}

void GraphRandWalk::cont_simulate(float t_end) {
  for (float t = 0; t < t_end; t += m_dt) {
    std::cerr << "step at t " << (double)t << "\n";
    step();
  }
}

// Flows come from the masses at the start of the step, so edge order only affects rounding.
void GraphRandWalk::step() {
  m_prev = m_prob;
  for (size_t e = 0; e < m_edge_prob.size(); ++e) {
    int s = m_graph.edge_source((int)e), d = m_graph.edge_dest((int)e);
    float f = m_prev[s] * m_edge_prob[e];
    m_prob[d] += f;
    m_prob[s] -= f;
  }
  m_plogp = 0;
  for (float x : m_prob)
    if (x != 0.0f) m_plogp += x * std::log(x);
}
