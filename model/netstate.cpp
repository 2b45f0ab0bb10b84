// Network states: printing, the depth-first variable order and the in-place simulator.
#include "model/netstate.h"

#include <iostream>
#include <memory>

#include "base/error.h"
#include "model/netmodel.h"
#include "model/varuniverse.h"
#include "stdalg/ds/bitvec.h"

// values gets one entry per variable of the universe, so a state also covers ids that are no
// network nodes.
NetworkState::NetworkState(VarUniverse* universe, float init)
    : universe(universe), init_value(init), values(universe->num_vars(), init) {}

void NetworkState::print(std::ostream& os, bool header, const ds_bitvec* mask) const {
  const int n = (int)values.size();
  if (header)
    for (int i = 0; i < n; ++i)
      if (!mask || mask->get_ind(i)) os << i << "\t";
  for (int i = 0; i < n; ++i)
    if (!mask || mask->get_ind(i)) os << (double)values[i] << "\t";
}

void DFS::generate(const NetworkModel& net) {
  const int n = universe.num_vars();
  // disc holds discovery numbers and fin finishing numbers, with -1 meaning not yet; the explicit
  // stack replaces recursion.
  std::vector<int> disc(n, -1), fin(n, -1), stack;
  int d_count = 0, f_count = 0;
  std::cout << "max vid:" << n << "\n";
  std::unique_ptr<GraphBaseEdgeIter> it(net.new_edge_iter(-1, GraphBaseEdgeIter::dir_both));
  for (int r = 0; r < n; ++r) {
    // Roots are tried in increasing id; one already finished by an earlier search is skipped.
    if (fin[r] != -1) continue;
    stack.push_back(r);
    while (!stack.empty()) {
      const int u = stack.back();
      // The first time u is on top, it is numbered and its undiscovered children are pushed; the
      // next time it is on top all of them are done, so u is popped and finished.
      if (disc[u] == -1) {
        disc[u] = d_count++;
        std::cout << "set d of vid" << u << "to" << disc[u] << "\n";
        // Ids that are no node of the network have no edges.
        if (!net.node_use(u)) continue;
        for (it->restart(u, GraphBaseEdgeIter::dir_both); it->m_edge != -1; ++*it) {
          const int e = it->m_edge;
          std::cout << "source of" << u << "is" << net.edge_source(e) << "dest" << net.edge_dest(e)
                    << "\n";
          if (net.edge_source(e) != u) continue;  // in-edges are traced but push nothing
          const int c = it->m_other;
          if (c >= n) FATAL("Network node " << c << " is outside the universe of " << n);
          std::cout << "child is" << c << "named" << universe.get_name(c) << "\n";
          if (disc[c] == -1) {
            stack.push_back(c);
            std::cout << "nightly1: pushing child is" << c << " " << universe.get_name(c) << "\n";
          }
        }
      } else {
        stack.pop_back();
        // A child can be pushed again by a sibling before its first copy is discovered; the later
        // copy is popped here, and this guard keeps its first finishing number.
        if (fin[u] == -1) fin[u] = f_count++;
      }
    }
  }
  std::cout << "f_index is" << f_count << "\n\n";
  order.assign(f_count, 0);
  std::cout << "order is" << order.size() << "\n";
  std::cout << "f vector is" << n << "\n";
  // Every id finishes once, so f_count equals n and the largest finishing number lands at index 0;
  // e.g. with n = 3, fin 0 goes to order[2].
  for (int i = 0; i < n; ++i) order[f_count - fin[i] - 1] = i;
}

NetworkSimulatorForeBack::NetworkSimulatorForeBack(NetworkModel& model)
    : model(model), dfs(*model.m_univ) {}

void NetworkSimulatorForeBack::topo_order() {
  dfs.generate(model);
  steps.clear();
  std::cout << "max step is" << dfs.order.size() << "\n";
  for (int v : dfs.order)
    steps.emplace_back(v, v < (int)model.m_logic.size() ? model.m_logic[v] : nullptr);
  std::cout << "done" << "\n";
}

void NetworkSimulatorForeBack::simulate(NetworkState& st) {
  std::cout << "starting simulate" << "\n";
  // A fixed probe of the fifth variable, written only when the state has one.
  if (st.values.size() > 4) std::cout << "after taking the vector" << st.values[4] << "\n";
  for (const auto& [v, logic] : steps) {
    std::cout << "another i" << st.init_value << "i first" << v << "\n";
    // Values still equal to the initial one are left as they are, and a null logic is fatal only
    // for the others.
    if (st.values[v] == st.init_value) {
      std::cout << "doing nothing." << "\n";
      continue;
    }
    if (!logic) FATAL("Variable " << v << " has no local logic to simulate");
    std::cout << "inside" << "\n";
    // eval runs once for the trace and once more for the stored value, so a logic with side
    // effects sees two calls per variable.
    std::cout << "setting var state to" << v << "val" << logic->eval(st) << "\n";
    st.values[v] = logic->eval(st);
  }
}
