// Random core network: breadth-first growth of a core from a random start node.
#include "model/corenet.h"

#include <deque>
#include <iostream>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/options.h"
#include "model/netmodel.h"
#include "stdalg/alg/random.h"
#include "stdalg/alg/sampling.h"

CoreNetModelRndBase::CoreNetModelRndBase(options&, const std::string&) {}

CoreNetModelRndBfs::CoreNetModelRndBfs(options& opts, const std::string& scope)
    : CoreNetModelRndBase(opts, scope),
      core_size_e(opts.get_int(scope, "CoreSizeE", true)),
      core_size_std(opts.get_int(scope, "CoreSizeStd", true)),
      hidden_factor(opts.get_float(scope, "HiddenFactor", true)) {
  if (hidden_factor >= 1.0f) FATAL("HiddenFactor must be smaller then 1");
}

namespace {

// Draws one node that src uses and dst does not, uniformly among those nodes; -1 when none is
// left. One draw, so a sparse id space costs no retries.
int draw_free_node(const NetworkModel& src, const NetworkModel& dst) {
  std::vector<int> free_nodes;
  std::unique_ptr<GraphBaseNodeIter> nodes(src.new_node_iter());
  for (int v = nodes->first(); v != -1; v = ++*nodes)
    if (!dst.node_use(v)) free_nodes.push_back(v);
  if (free_nodes.empty()) return -1;
  return free_nodes[rand_index((int)free_nodes.size())];
}

}  // namespace

void CoreNetModelRndBfs::randomize(const NetworkModel& src, NetworkModel& dst) {
  const int s = draw_free_node(src, dst);
  if (s == -1) {
    std::cerr << "no node left for a core" << "\n";
    return;
  }
  DistribNormal<int> size_distrib((float)core_size_e, (float)core_size_std);
  const int m = size_distrib.sample();
  std::cerr << "Core Sample size is " << m << " e " << core_size_e << "\n";

  std::unique_ptr<GraphBaseEdgeIter> edges(src.new_edge_iter(-1, GraphBaseEdgeIter::dir_both));
  std::deque<int> queue;
  // Queues every neighbour of a node in src, out-edges first, whether seen before or not.
  auto expand = [&](int node) {
    for (edges->restart(node, GraphBaseEdgeIter::dir_both); edges->m_edge != -1; ++*edges)
      queue.push_back(edges->m_other);
  };
  dst.insert_node(s);
  int count = 1;
  expand(s);
  while (count < m) {
    int node;
    if (queue.empty()) {
      std::cerr << "not enough nodes will rand!" << "\n";
      node = draw_free_node(src, dst);
      if (node == -1) {
        std::cerr << "no node left, core stays at " << count << " nodes" << "\n";
        return;
      }
    } else {
      node = queue.front();
      queue.pop_front();
    }
    if (dst.node_use(node)) continue;
    expand(node);
    // A reached node joins unless hidden; a hidden node may be reached again and redrawn.
    if (rand_uniform() > hidden_factor) {
      dst.add_var(node, 1, nullptr);
      ++count;
      std::cerr << "insert " << node << " to core" << "\n";
    }
  }
}
