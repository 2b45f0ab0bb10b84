// Max-flow solvers: both solvers against a plain augmenting-path solver written here, on random
// networks (also with node id gaps, parallel edges and cycles), with the minimum cut's capacity
// equal to the flow; repair of a solved network after capacity changes; and the small cases of
// each solver (whole pushes, deficits, traces, unreachable sinks, repeated runs).
#include "stdalg/alg/maxflow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "stdalg/ds/bitvec.h"

namespace {

struct Arc {
  int from, to, cap;
};

// Reference: shortest augmenting paths on a residual matrix, each path carrying its bottleneck.
int reference_maxflow(int n, const std::vector<Arc>& arcs, int s, int t) {
  std::vector<std::vector<long long>> r(n, std::vector<long long>(n, 0));
  for (const Arc& a : arcs)
    if (a.from != a.to) r[a.from][a.to] += a.cap;
  long long total = 0;
  for (;;) {
    std::vector<int> prev(n, -1);
    prev[s] = s;
    std::deque<int> q{s};
    while (!q.empty() && prev[t] == -1) {
      int u = q.front();
      q.pop_front();
      for (int v = 0; v < n; ++v)
        if (prev[v] == -1 && r[u][v] > 0) {
          prev[v] = u;
          q.push_back(v);
        }
    }
    if (prev[t] == -1) return (int)total;
    long long b = -1;
    for (int v = t; v != s; v = prev[v]) b = b < 0 ? r[prev[v]][v] : std::min(b, r[prev[v]][v]);
    for (int v = t; v != s; v = prev[v]) {
      r[prev[v]][v] -= b;
      r[v][prev[v]] += b;
    }
    total += b;
  }
}

struct RandomNet {
  int ids;                // node id space
  std::vector<int> node;  // the node ids used
  std::vector<Arc> arcs;  // by edge id
  int source, sink;
};

// A random network over n used node ids spread in an id space with gaps; parallel edges,
// self-loops and cycles all occur.
RandomNet random_net(std::mt19937& rng, int n, int m, int max_cap, bool gaps) {
  RandomNet r;
  r.ids = gaps ? 2 * n : n;
  std::vector<int> all(r.ids);
  for (int i = 0; i < r.ids; ++i) all[i] = i;
  std::shuffle(all.begin(), all.end(), rng);
  r.node.assign(all.begin(), all.begin() + n);
  r.source = r.node[0];
  r.sink = r.node[1];
  for (int e = 0; e < m; ++e) {
    int a = r.node[rng() % n], b = r.node[rng() % n];
    if (e < 3) a = r.source;  // make sure something leaves the source
    r.arcs.push_back({a, b, (int)(rng() % (max_cap + 1))});
  }
  return r;
}

void build(Network& net, const RandomNet& r) {
  net.net_data->source = r.source;
  net.net_data->sink = r.sink;
  for (int v : r.node)
    if (!net.node_use(v)) net.insert_node(v);
  for (int e = 0; e < (int)r.arcs.size(); ++e)
    net.insert_net_edge(r.arcs[e].from, r.arcs[e].to, e, r.arcs[e].cap, 0);
}

// Flow within capacities, conservation at every inner node, and a minimum cut of the flow's value.
void expect_max_flow(const Network& net, int value, int expected) {
  const Network::NetworkData& nd = *net.net_data;
  EXPECT_EQ(value, expected);
  for (int e = 0; e < net.edges_id_space_size(); ++e) {
    if (!net.edge_use(e)) continue;
    ASSERT_GE(nd.flow[e], 0) << e;
    ASSERT_GE(nd.residual[e], 0) << e;
    ASSERT_EQ(nd.flow[e] + nd.residual[e], nd.capacity[e]) << e;
  }
  EXPECT_EQ(net.is_feasible(), -1);
  EXPECT_EQ(net.node_excess(nd.sink), expected);
  ds_bitvec side(net.nodes_id_space_size());
  testing::internal::CaptureStderr();
  bool is_max = net.get_mincut(&side);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(is_max);
  long long cut = 0;
  for (int e = 0; e < net.edges_id_space_size(); ++e) {
    if (!net.edge_use(e)) continue;
    bool from = side.get_ind(net.edge_source(e)), to = side.get_ind(net.edge_dest(e));
    if (from && !to) cut += nd.capacity[e];
    if (!from && to) {
      EXPECT_EQ(nd.flow[e], 0) << "flow back across the cut on edge " << e;
    }
  }
  EXPECT_EQ(cut, expected);
  EXPECT_FALSE(side.get_ind(nd.sink));
}

int solve_pfh(Network& net) {
  MaxFlowPFHLabel solver(net);
  solver.init();
  return solver.maxflow();
}

int solve_succ(Network& net) {
  MaxFlowSuccSp solver(net);
  return solver.maxflow();
}

TEST(MaxFlow, SolversAgreeWithAugmentingPathsOnRandomNetworks) {
  std::mt19937 rng(11);
  testing::internal::CaptureStderr();
  for (int round = 0; round < 60; ++round) {
    const int n = 2 + round % 14;
    const int m = 1 + rng() % (4 * n);
    const int max_cap = round % 3 == 0 ? 1 : 9;
    RandomNet r = random_net(rng, n, m, max_cap, round % 2 == 1);
    int expected = reference_maxflow(r.ids, r.arcs, r.source, r.sink);

    Network a(0);
    build(a, r);
    int pfh = solve_pfh(a);
    Network b(0);
    build(b, r);
    int succ = solve_succ(b);
    std::string trace = testing::internal::GetCapturedStderr();
    SCOPED_TRACE(round);
    expect_max_flow(a, pfh, expected);
    expect_max_flow(b, succ, expected);
    testing::internal::CaptureStderr();
  }
  testing::internal::GetCapturedStderr();
}

// A solved network repaired after capacities go down and up reaches the new maximum. Enough
// rounds to meet deficits relabelled below 0 whose neighbours are negative too, and surpluses
// that arrive at negative labels.
TEST(MaxFlow, HighestLabelRepairsAfterCapacityChanges) {
  std::mt19937 rng(5);
  testing::internal::CaptureStderr();
  for (int round = 0; round < 700; ++round) {
    const int n = 3 + round % 10;
    RandomNet r = random_net(rng, n, 1 + rng() % (4 * n), 9, round % 2 == 0);
    Network net(0);
    build(net, r);
    MaxFlowPFHLabel solver(net);
    solver.init();
    solver.maxflow();
    for (int change = 0; change < 3; ++change) {
      for (int k = 0; k < 3; ++k) {
        int e = rng() % r.arcs.size();
        r.arcs[e].cap = rng() % 10;
        solver.change_capacity(e, r.arcs[e].cap);
      }
      solver.reinit();
      int value = solver.maxflow();
      std::string trace = testing::internal::GetCapturedStderr();
      SCOPED_TRACE(testing::Message() << "round " << round << " change " << change);
      expect_max_flow(net, value, reference_maxflow(r.ids, r.arcs, r.source, r.sink));
      testing::internal::CaptureStderr();
    }
  }
  testing::internal::GetCapturedStderr();
}

// Opens the solver's bookkeeping to file nodes by hand.
class BucketProbe : public MaxFlowPFHLabel {
 public:
  using MaxFlowPFHLabel::MaxFlowPFHLabel;
  void file(int v, int label, int ex) {
    d[v] = label;
    excess[v] = ex;
    activate(v);
  }
  void unfile(int v) {
    excess[v] = 0;
    deactivate(v);
  }
  int next_active() {
    get_active();
    return active;
  }
};

TEST(MaxFlow, HighestLabelChoosesDeficitsFirstThenTheHighestSurplus) {
  Network net(0);
  for (int v = 0; v < 8; ++v) net.insert_node(v);
  net.net_data->source = 0;
  net.net_data->sink = 1;
  testing::internal::CaptureStderr();
  BucketProbe probe(net);
  testing::internal::GetCapturedStderr();
  probe.file(2, 5, 1);
  probe.file(3, 7, 1);
  EXPECT_EQ(probe.next_active(), 3);
  probe.file(4, 9, -1);
  probe.file(6, 12, -2);
  EXPECT_EQ(probe.next_active(), 4);  // a deficit, lowest label first, whatever the surpluses
  probe.unfile(4);
  EXPECT_EQ(probe.next_active(), 6);
  probe.unfile(6);
  EXPECT_EQ(probe.next_active(), 3);
  probe.unfile(3);
  // Within a label the opener comes first, then the node filed most recently under it.
  probe.file(5, 5, 1);
  probe.file(7, 5, 1);
  EXPECT_EQ(probe.next_active(), 2);
  probe.unfile(2);
  EXPECT_EQ(probe.next_active(), 7);
  probe.unfile(7);
  EXPECT_EQ(probe.next_active(), 5);
  probe.unfile(5);
  EXPECT_EQ(probe.next_active(), -1);
  // A surplus at a negative label (left by an earlier deficit relabel) is still found.
  probe.file(2, -3, 4);
  EXPECT_EQ(probe.next_active(), 2);
  probe.unfile(2);
  EXPECT_DEATH(probe.file(2, 24, 1), "Label 24 of node 2 is outside the bucket range -8 to 23");
}

TEST(MaxFlow, HighestLabelPushesALargeCapacityWhole) {
  Network net(0);
  net.net_data->source = 0;
  net.net_data->sink = 1;
  net.insert_net_edge(0, 1, 0, 100000, 0);
  testing::internal::CaptureStderr();
  MaxFlowPFHLabel solver(net);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "RaList with 0\nRaList with 2\nRaList with 2\n");
  testing::internal::CaptureStderr();
  solver.init();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RaList with 3\n");
  EXPECT_EQ(solver.maxflow(), 100000);
  EXPECT_EQ(net.net_data->flow[0], 100000);
  EXPECT_EQ(net.net_data->residual[0], 0);
}

TEST(MaxFlow, HighestLabelLabelsFromTheSink) {
  // 0 -> 2 -> 3 -> 1 and an isolated 4: sink n, then n + distance, source 2n, others 0.
  Network net(0);
  net.net_data->source = 0;
  net.net_data->sink = 1;
  net.insert_net_edge(0, 2, 0, 1, 0);
  net.insert_net_edge(2, 3, 1, 1, 0);
  net.insert_net_edge(3, 1, 2, 1, 0);
  net.insert_node(4);
  testing::internal::CaptureStderr();
  MaxFlowPFHLabel solver(net);
  solver.init();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(solver.label(1), 5);
  EXPECT_EQ(solver.label(3), 6);
  EXPECT_EQ(solver.label(2), 7);
  EXPECT_EQ(solver.label(0), 10);
  EXPECT_EQ(solver.label(4), 0);
  EXPECT_EQ(solver.active_node(), 2);
  EXPECT_EQ(solver.maxflow(), 1);
}

TEST(MaxFlow, LoweredCapacityIntoTheSinkLowersTheFlowAtOnce) {
  Network net(0);
  net.net_data->source = 0;
  net.net_data->sink = 2;
  net.insert_net_edge(0, 1, 0, 9, 0);
  net.insert_net_edge(1, 2, 1, 5, 0);
  testing::internal::CaptureStderr();
  MaxFlowPFHLabel solver(net);
  solver.init();
  EXPECT_EQ(solver.maxflow(), 5);
  solver.change_capacity(1, 7);  // above the flow: no excess moves
  EXPECT_EQ(solver.node_excess(1), 0);
  EXPECT_EQ(solver.node_excess(2), 5);
  solver.change_capacity(1, 3);
  EXPECT_EQ(solver.node_excess(2), 3);
  EXPECT_EQ(solver.node_excess(1), 2);
  // Lowering the source's edge leaves node 1 with a deficit that is pulled back.
  solver.change_capacity(0, 1);
  EXPECT_EQ(solver.node_excess(1), -2);
  solver.reinit();
  EXPECT_EQ(solver.maxflow(), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(net.is_feasible(), -1);
  EXPECT_EQ(net.net_data->flow[1], 1);
}

TEST(MaxFlow, NothingLeavesTheSource) {
  Network net(0);
  net.net_data->source = 0;
  net.net_data->sink = 1;
  net.insert_net_edge(1, 0, 0, 4, 0);
  testing::internal::CaptureStderr();
  MaxFlowPFHLabel solver(net);
  solver.init();
  EXPECT_EQ(solver.active_node(), -1);
  EXPECT_EQ(solver.maxflow(), 0);
  MaxFlowSuccSp succ(net);
  EXPECT_EQ(succ.maxflow(), 0);
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_NE(trace.find("Dona, total is 0\n"), std::string::npos);
  EXPECT_EQ(net.net_data->flow[0], 0);
}

TEST(MaxFlow, SolverOnAGrownNetworkIsFatal) {
  Network net(0);
  net.net_data->source = 0;
  net.net_data->sink = 1;
  net.insert_net_edge(0, 1, 0, 4, 0);
  testing::internal::CaptureStderr();
  MaxFlowPFHLabel solver(net);
  testing::internal::GetCapturedStderr();
  net.insert_net_edge(1, 2, 1, 4, 0);
  EXPECT_DEATH(solver.init(), "Network grew to 3 node ids after its solver was built for 2");
}

TEST(MaxFlow, SuccessivePathsCarryOneUnitEach) {
  Network net(0);
  net.net_data->source = 0;
  net.net_data->sink = 1;
  net.insert_net_edge(0, 1, 0, 3, 0);
  testing::internal::CaptureStderr();
  MaxFlowSuccSp solver(net);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RaList with 2\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(solver.maxflow(), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dona, total is 3\n");
  EXPECT_EQ(net.net_data->flow[0], 3);
  EXPECT_EQ(net.net_data->residual[0], 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(solver.maxflow(), 0);  // a solved network gains nothing
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Dona, total is 0\n");
}

TEST(MaxFlow, SuccessivePathsTwoParallelRoutes) {
  Network net(0);
  net.net_data->source = 0;
  net.net_data->sink = 3;
  net.insert_net_edge(0, 1, 0, 1, 0);
  net.insert_net_edge(0, 2, 1, 1, 0);
  net.insert_net_edge(1, 3, 2, 1, 0);
  net.insert_net_edge(2, 3, 3, 1, 0);
  testing::internal::CaptureStderr();
  MaxFlowSuccSp solver(net);
  EXPECT_EQ(solver.maxflow(), 2);
  testing::internal::GetCapturedStderr();
  for (int e = 0; e < 4; ++e) EXPECT_EQ(net.net_data->flow[e], 1);
}

// A path that dies at a saturated edge is retreated from and relabelled; the run ends at the
// gap when no node is left at some distance.
TEST(MaxFlow, SuccessivePathsRetreatAndGap) {
  Network net(0);
  net.net_data->source = 0;
  net.net_data->sink = 1;
  net.insert_net_edge(0, 2, 0, 5, 0);
  net.insert_net_edge(2, 3, 1, 5, 0);
  net.insert_net_edge(3, 1, 2, 1, 0);
  net.insert_net_edge(2, 1, 3, 1, 0);
  testing::internal::CaptureStderr();
  MaxFlowSuccSp solver(net);
  EXPECT_EQ(solver.maxflow(), 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(net.is_feasible(), -1);
}

}  // namespace
