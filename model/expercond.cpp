// Condition states: the ratio graph over conditions and its breadth-first walk from the root.
#include "model/expercond.h"

#include <deque>
#include <iostream>
#include <memory>
#include <vector>

#include "base/error.h"
#include "model/dataset.h"
#include "model/ratiodata.h"
#include "model/valspace.h"
#include "model/varuniverse.h"

namespace {
// The variable whose path through the conditions is traced.
constexpr int kProbeVar = 131;
}  // namespace

// Only a pointer to ratio is kept, so the ratio data must outlive this object; conds is held by
// value.
ExperToCondBFS::ExperToCondBFS(RatioExperDataSetReal& ratio, const ConditionsSet& conds)
    : ratio(&ratio), cond_graph(0, false), conds(conds) {}

void ExperToCondBFS::generate(StateDataSetReal& data, int root) {
  const int ncond = (int)conds.size();
  const int nratio = (int)ratio->cond_key1.size();
  const int n = data.num_vars();
  if (root < 0 || root >= ncond) FATAL("Root condition " << root << " is not one of " << ncond);
  // The loop below reads values[v][e] with the edge id as its column, so the ratio data needs a
  // row for each variable and a column for each ratio condition.
  if ((int)ratio->cond_key2.size() != nratio || ratio->values.col_size() < nratio ||
      ratio->values.row_size() < n)
    FATAL("Ratio data of " << ratio->values.row_size() << " x " << ratio->values.col_size()
                           << " values does not cover " << n << " variables and " << nratio
                           << " ratio conditions");
  const ValSpaceBase* vs = data.m_univ->get_val_space();
  if (!vs) FATAL("Condition states need the value space of the data set's universe");
  const float K = (float)vs->num_states();

  // Clearing lets repeated calls rebuild the graph. Edge id c is ratio column c, which the checks
  // above keep in range.
  cond_graph.clear();
  for (int c = 0; c < nratio; ++c) {
    const int a = ratio->cond_key1[c], b = ratio->cond_key2[c];
    if (a < 0 || a >= ncond || b < 0 || b >= ncond)
      FATAL("Ratio condition " << c << " compares conditions " << a << " and " << b
                               << ", not both among the " << ncond << " conditions");
    std::cout << cond_graph.insert_edge(a, b, c);
  }
  // Sizes data to one experiment per condition and fills it with -1.0, so conditions that the walk
  // never reaches keep that value.
  data.set_max_eid(ncond, -1.0f);
  for (int v = 0; v < n; ++v) data.set_var_s_state(root, v, 1.0f);

  const bool probe = kProbeVar < n;
  const VarUniverse& univ = *data.m_univ;
  std::vector<bool> visited(ncond, false);
  // Holds the edge through which each condition was first reached; the parent is that edge's other
  // end.
  std::vector<int> reached_by(ncond, -1);
  std::deque<int> queue{root};
  visited[root] = true;
  std::unique_ptr<GraphBaseEdgeIter> edges(
      cond_graph.new_edge_iter(-1, GraphBaseEdgeIter::dir_both));
  while (!queue.empty()) {
    const int x = queue.front();
    queue.pop_front();
    std::cout << "working now on " << x << "named" << conds[x].name << "\n";
    if (x != root) {
      // Along a -> b with ratio r: b = a - r / 2 and a = b + r / 2.
      const int e = reached_by[x];
      const bool from_source = cond_graph.edge_source(e) == x;
      const int p = from_source ? cond_graph.edge_dest(e) : cond_graph.edge_source(e);
      // Worked trace: root a is 1.0 and edge a -> b has ratio 0.6. b is not the source, so s = -1
      // and b = 1.0 - 0.3 = 0.7. Reaching a from b gives s = +1.
      const int s = from_source ? 1 : -1;
      for (int v = 0; v < n; ++v) {
        float next = data.get_var_s_state(p, v) + s * ratio->values[v][e] * 0.5f;
        // Keeps every state within 0 .. K.
        if (next > K) next = K;
        if (next < 0.0f) next = 0.0f;
        data.set_var_s_state(x, v, next);
        if (v == kProbeVar) {
          std::cout << "I am" << univ.get_name(v) << "cond" << conds[x].name << "\n";
          std::cout << "prev_val:" << data.get_var_s_state(p, v) << "\n";
          std::cout << "prev_cond:" << conds[p].name << "\n";
          std::cout << "val:" << ratio->values[v][e] << "\n";
          std::cout << "factor:" << s << "\n";
          std::cout << "setting new_val:" << next << "\n";
          std::cout << "already set:" << data.get_var_s_state(x, v) << "\n";
        }
      }
    }
    // Edges are walked in both directions, so orientation does not limit the walk. A neighbour
    // that was visited before, the parent included, is logged as a loop rather than queued again.
    for (edges->restart(x, GraphBaseEdgeIter::dir_both); edges->m_edge != -1; ++*edges) {
      const int o = edges->m_other;
      if (!visited[o]) {
        visited[o] = true;
        reached_by[o] = edges->m_edge;
        queue.push_back(o);
      } else {
        std::cout << "have loop at node " << o << "\n";
      }
    }
  }
  if (probe)
    for (int i = 0; i < cond_graph.nodes_id_space_size(); ++i)
      std::cout << "cond: " << conds[i].name << "state: " << data.get_var_s_state(i, kProbeVar)
                << "\n";
}
