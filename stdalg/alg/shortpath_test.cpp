// Shortest paths: Dijkstra against exhaustive relaxation on small random graphs in every search
// direction, with and without costs and from source sets; targets, settle order, ties, repeated
// searches and the negative-cost checks.
#include "stdalg/alg/shortpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "stdalg/ds/webgraph.h"
#include "stdalg/ds/webgraph_testing.h"

namespace {

using Dir = GraphBaseEdgeIter::Direction;

// An edge's position in the test's list equals its id, since edges are inserted in list order into
// an empty graph.
struct Edge {
  int s, d;
};

// Bellman-Ford style relaxation until nothing changes: the exact distances of a search that
// follows edges in direction dir from every source.
std::vector<double> brute_distances(int n, const std::vector<Edge>& edges,
                                    const std::vector<float>* costs, const std::set<int>& sources,
                                    Dir dir) {
  // -1 marks unreached, the same convention as ShortPathBase::distance.
  std::vector<double> dist(n, -1.0);
  for (int s : sources) dist[s] = 0;
  // Costs are never negative, so each pass can only lower distances, and the loop stops once a
  // full pass changes nothing.
  for (bool changed = true; changed;) {
    changed = false;
    for (int e = 0; e < (int)edges.size(); ++e) {
      double c = costs ? (*costs)[e] : 1.0;
      auto relax = [&](int from, int to) {
        if (dist[from] < 0) return;
        // The 1e-9 margin counts only real improvements, so rounding in the sums cannot keep the
        // loop running.
        if (dist[to] < 0 || dist[from] + c < dist[to] - 1e-9) {
          dist[to] = dist[from] + c;
          changed = true;
        }
      };
      // dir_in follows an edge backwards from dest to source; dir_both relaxes it both ways.
      if (dir != GraphBaseEdgeIter::dir_in) relax(edges[e].s, edges[e].d);
      if (dir != GraphBaseEdgeIter::dir_out) relax(edges[e].d, edges[e].s);
    }
  }
  return dist;
}

TEST(ShortPath, DijkstraMatchesExhaustiveRelaxation) {
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    // Graphs of 2 to 10 nodes.
    const int n = 2 + round % 9;
    // Captures and discards whatever constructing the graph prints to stderr.
    testing::internal::CaptureStderr();
    GraphWeb g(0, false);
    testing::internal::GetCapturedStderr();
    for (int v = 0; v < n; ++v) g.insert_node(v);
    std::vector<Edge> edges;
    std::vector<float> costs;
    // Up to 3n - 1 edges with both ends random, so self-loops and parallel edges occur.
    const int m = rng() % (3 * n);
    for (int e = 0; e < m; ++e) {
      Edge ed{(int)(rng() % n), (int)(rng() % n)};
      edges.push_back(ed);
      g.insert_edge(ed.s, ed.d, -1);
      // Costs are multiples of 0.25 from 0 to 4.75, exact in float, and zero costs are included.
      costs.push_back((float)(rng() % 20) / 4.0f);
    }
    const Dir dirs[] = {GraphBaseEdgeIter::dir_out, GraphBaseEdgeIter::dir_in,
                        GraphBaseEdgeIter::dir_both};
    // One search object serves every direction and cost choice, so each search must clear the
    // previous one's results.
    ShortPathDijkstra sp(g, true);
    for (Dir dir : dirs) {
      const std::vector<float>* cost_choices[] = {nullptr, &costs};
      for (const std::vector<float>* c : cost_choices) {
        std::set<int> sources{(int)(rng() % n)};
        // Every third round may add a second source; a repeated draw leaves a set of one, which
        // uses the single-source overload.
        if (round % 3 == 0) sources.insert(rng() % n);
        int result = sources.size() == 1 ? sp.calc(c, *sources.begin(), dir, -1)
                                         : sp.calc(c, sources, dir, -1);
        // Target -1 is never settled, so each search ends with an empty heap.
        EXPECT_EQ(result, -2);
        std::vector<double> want = brute_distances(n, edges, c, sources, dir);
        SCOPED_TRACE(testing::Message() << "round " << round << " dir " << dir);
        int reached = 0;
        for (int v = 0; v < n; ++v) {
          // The 1e-4 tolerance covers float sums in the search against double sums in the
          // relaxation.
          ASSERT_NEAR(sp.distance(v), want[v], 1e-4) << v;
          if (want[v] < 0) {
            EXPECT_EQ(sp.pred_node(v), -1);
            continue;
          }
          ++reached;
          // Sources have distance 0 and need no predecessor check.
          if (sources.count(v)) continue;
          // The predecessor edge joins the predecessor to v and accounts for the distance.
          int e = sp.pred_edge(v), p = sp.pred_node(v);
          ASSERT_GE(e, 0);
          // dir_out means the edge was followed from its source to its dest; dir_in means
          // backwards.
          bool out = sp.pred_dir(v) == GraphBaseEdgeIter::dir_out;
          EXPECT_EQ(out ? g.edge_source(e) : g.edge_dest(e), p);
          EXPECT_EQ(out ? g.edge_dest(e) : g.edge_source(e), v);
          double ce = c ? (*c)[e] : 1.0;
          EXPECT_NEAR(sp.distance(p) + ce, sp.distance(v), 1e-4);
        }
        // Every reached node is settled once, in non-decreasing distance.
        ASSERT_EQ(sp.settle_count(), reached);
        // With no target no -1 marker is written, so settle_count equals the number of reached
        // nodes.
        for (int k = 1; k < reached; ++k)
          EXPECT_LE(sp.distance(sp.settle_order()[k - 1]),
                    sp.distance(sp.settle_order()[k]) + 1e-6);
      }
    }
  }
}

class ShortPathSmall : public testing::Test {
 protected:
  // 0 -> 1 -> 2 -> 3 and 0 -> 2 (edges 0, 1, 2, 3); node 4 isolated.
  void SetUp() override {
    g = quiet_graph();
    g->insert_edge(0, 1, -1);
    g->insert_edge(1, 2, -1);
    g->insert_edge(2, 3, -1);
    g->insert_edge(0, 2, -1);
    g->insert_node(4);
  }
  std::unique_ptr<GraphWeb> g;
};

TEST_F(ShortPathSmall, UnitCostsCountEdges) {
  ShortPathDijkstra sp(*g, false);
  EXPECT_EQ(sp.calc(nullptr, 0, GraphBaseEdgeIter::dir_out, -1), -2);
  // Node 2 is one step away through the direct edge 0 -> 2; isolated node 4 stays unreached.
  const float want[] = {0, 1, 1, 2, -1};
  for (int v = 0; v < 5; ++v) EXPECT_EQ(sp.distance(v), want[v]) << v;
  EXPECT_EQ(sp.pred_node(2), 0);
  // Edge 3 is the direct edge 0 -> 2, which beats the two-step path through node 1.
  EXPECT_EQ(sp.pred_edge(2), 3);
  EXPECT_EQ(sp.pred_node(4), -1);
  EXPECT_EQ(sp.pred_edge(4), -1);
}

TEST_F(ShortPathSmall, InEdgesUseTheirCostsAsGiven) {
  std::vector<float> costs(4, 2.5f);
  ShortPathDijkstra sp(*g, false);
  // From 3 along in-edges: 2 at 2.5, then 1 (edge 1 -> 2) and 0 (edge 0 -> 2) both at 2.5 + 2.5 =
  // 5.
  EXPECT_EQ(sp.calc(&costs, 3, GraphBaseEdgeIter::dir_in, -1), -2);
  EXPECT_EQ(sp.distance(2), 2.5f);
  EXPECT_EQ(sp.distance(0), 5.0f);
  EXPECT_EQ(sp.distance(1), 5.0f);
  // Node 2 was reached through edge 2 -> 3, met as an in-edge of node 3.
  EXPECT_EQ(sp.pred_dir(2), GraphBaseEdgeIter::dir_in);
}

TEST_F(ShortPathSmall, TargetEndsTheSearch) {
  ShortPathDijkstra sp(*g, true);
  // Target equals source: it is settled first, the -1 marker follows, and run returns before any
  // edge is relaxed.
  EXPECT_EQ(sp.calc(nullptr, 0, GraphBaseEdgeIter::dir_out, 0), -1);
  ASSERT_EQ(sp.settle_count(), 2);
  EXPECT_EQ(sp.settle_order()[0], 0);
  EXPECT_EQ(sp.settle_order()[1], -1);
  EXPECT_EQ(sp.distance(1), -1.0f);  // the source's edges were never relaxed
  EXPECT_EQ(sp.calc(nullptr, 0, GraphBaseEdgeIter::dir_out, 3), -1);
  // The last entry is the -1 marker, so the target sits just before it.
  EXPECT_EQ(sp.settle_order()[sp.settle_count() - 2], 3);
  // Isolated node 4 is never reached, so the heap empties first.
  EXPECT_EQ(sp.calc(nullptr, 0, GraphBaseEdgeIter::dir_out, 4), -2);  // unreachable target
}

TEST_F(ShortPathSmall, SourceSetStartsAtTheSmallestId) {
  ShortPathDijkstra sp(*g, true);
  // The set iterates as {1, 2}, so node 1 is the first current node.
  EXPECT_EQ(sp.calc(nullptr, std::set<int>{2, 1}, GraphBaseEdgeIter::dir_out, -1), -2);
  EXPECT_EQ(sp.settle_order()[0], 1);
  EXPECT_EQ(sp.distance(1), 0.0f);
  EXPECT_EQ(sp.distance(2), 0.0f);
  EXPECT_EQ(sp.distance(3), 1.0f);
  // No edge enters node 0, so no out-edge search from 1 or 2 reaches it.
  EXPECT_EQ(sp.distance(0), -1.0f);
}

TEST_F(ShortPathSmall, EqualPathsKeepTheFirstFound) {
  // 0 -> 1 -> 3 and 0 -> 2 -> 3 both cost 3; 1 is settled first, so 3 keeps it as predecessor.
  testing::internal::CaptureStderr();
  GraphWeb d(0, false);
  testing::internal::GetCapturedStderr();
  d.insert_edge(0, 1, -1);
  d.insert_edge(0, 2, -1);
  d.insert_edge(2, 3, -1);
  d.insert_edge(1, 3, -1);
  std::vector<float> costs{1, 1.5f, 1.5f, 2};
  ShortPathDijkstra sp(d, false);
  // Trace: 1 at 1 and 2 at 1.5; settling 1 gives 3 the distance 1 + 2 = 3 via edge 3; settling 2
  // offers 1.5 + 1.5 = 3, not smaller.
  sp.calc(&costs, 0, GraphBaseEdgeIter::dir_out, -1);
  EXPECT_EQ(sp.distance(3), 3.0f);
  EXPECT_EQ(sp.pred_node(3), 1);
  EXPECT_EQ(sp.pred_edge(3), 3);
}

TEST_F(ShortPathSmall, SecondSearchReplacesTheFirst) {
  ShortPathDijkstra sp(*g, false);
  sp.calc(nullptr, 0, GraphBaseEdgeIter::dir_out, -1);
  // Node 5 enlarges the node id space; the next search's tables grow to cover it.
  g->insert_edge(4, 5, -1);  // the graph grows between searches
  sp.calc(nullptr, 4, GraphBaseEdgeIter::dir_out, -1);
  EXPECT_EQ(sp.distance(0), -1.0f);
  EXPECT_EQ(sp.distance(5), 1.0f);
  // The first search's predecessor of node 1 is wiped by the second search.
  EXPECT_EQ(sp.pred_node(1), -1);
}

TEST_F(ShortPathSmall, ShortCostVectorsAndOutsideSourcesAreFatal) {
  ShortPathDijkstra sp(*g, false);
  std::vector<float> three{1, 1, 1};
  // The fixture holds 4 edge ids.
  EXPECT_DEATH(sp.calc(&three, 0, GraphBaseEdgeIter::dir_out, -1),
               "Shortest paths given 3 costs for 4 edge ids");
  EXPECT_DEATH(sp.calc(nullptr, 9, GraphBaseEdgeIter::dir_out, -1),
               "Shortest paths from node 9 outside the graph");
  const int n = g->nodes_id_space_size();
  // n is the first id outside the node id space.
  EXPECT_DEATH(sp.calc(nullptr, n, GraphBaseEdgeIter::dir_out, -1),
               "Shortest paths from node " + std::to_string(n) + " outside the graph");
}

TEST_F(ShortPathSmall, NegativeCostsAreFatal) {
  ShortPathDijkstra sp(*g, false);
  std::vector<float> first{1, 1, 1, -2};
  // Edge 3 (0 -> 2) is met first from node 0, so its cost hits the first-reach check.
  EXPECT_DEATH(sp.calc(&first, 0, GraphBaseEdgeIter::dir_out, -1),
               "dijkstra given negative cost to edge 3 cost = -2");
  std::vector<float> nan{1, 1, 1, std::nanf("")};
  EXPECT_DEATH(sp.calc(&nan, 0, GraphBaseEdgeIter::dir_out, -1),
               "dijkstra given negative cost to edge 3");
  // A negative cost that would lower the distance of a reached node.
  testing::internal::CaptureStderr();
  GraphWeb h(0, false);
  testing::internal::GetCapturedStderr();
  h.insert_edge(0, 1, -1);  // 0: cost 3
  h.insert_edge(0, 2, -1);  // 1: cost 1
  h.insert_edge(2, 1, -1);  // 2: cost -1
  std::vector<float> hc{3, 1, -1};
  ShortPathDijkstra bad(h, false);
  // Trace: settling 0 gives 1 distance 3 and 2 distance 1; settling 2 offers 1 + (-1) = 0 < 3 for
  // node 1, which enters the improvement branch with a negative cost.
  EXPECT_DEATH(bad.calc(&hc, 0, GraphBaseEdgeIter::dir_out, -1),
               "Negative cost in adimissible m_graph");
}

}  // namespace
