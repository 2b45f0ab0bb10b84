// Minimum spanning forest: total weight against exhaustive search over edge subsets on small
// random graphs, the examples of ties and key decreases, separate parts, unused ids and the dump.
#include "stdalg/alg/spantree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <vector>

#include "stdalg/ds/webgraph.h"
#include "stdalg/ds/webgraph_testing.h"

namespace {

// Union-find lookup with path compression. Each p[x] on the path is set to its root.
int find(std::vector<int>& p, int x) { return p[x] == x ? x : p[x] = find(p, p[x]); }

// The least total weight of a spanning forest (as many edges as nodes minus parts), by trying
// every subset of edges.
double brute_forest_weight(int n, const std::vector<std::pair<int, int>>& edges,
                           const std::vector<float>& w) {
  // The first pass unites all edges to count connected parts. A spanning forest of n nodes then
  // has exactly n - parts edges.
  const int m = (int)edges.size();
  std::vector<int> p(n);
  std::iota(p.begin(), p.end(), 0);
  int parts = n;
  for (auto [a, b] : edges)
    if (find(p, a) != find(p, b)) {
      p[find(p, a)] = find(p, b);
      --parts;
    }
  const int need = n - parts;
  // 1e30 only stands for "none yet". A subset of need edges that forms a forest always exists, so
  // best is always lowered; with no edges, mask 0 gives 0.
  double best = 1e30;
  // All 2^m subsets are tried; m stays at most 10 here, so there are at most 1024.
  for (int mask = 0; mask < (1 << m); ++mask) {
    if (__builtin_popcount(mask) != need) continue;
    std::iota(p.begin(), p.end(), 0);
    double sum = 0;
    bool forest = true;
    for (int e = 0; e < m && forest; ++e) {
      if (!(mask >> e & 1)) continue;
      int a = find(p, edges[e].first), b = find(p, edges[e].second);
      // A cycle rules the subset out. The loop stops before the next edge.
      if (a == b) forest = false;
      p[a] = b;
      sum += w[e];
    }
    if (forest) best = std::min(best, sum);
  }
  return best;
}

// Graphs have 1 to 7 nodes and up to 10 edges, with self-loops and parallel edges allowed, and
// integer weights from -5 to 15.
TEST(SpanTree, ForestWeightMatchesExhaustiveSearch) {
  std::mt19937 rng(9);
  for (int round = 0; round < 40; ++round) {
    const int n = 1 + round % 7;
    auto g = quiet_graph();
    for (int v = 0; v < n; ++v) g->insert_node(v);
    std::vector<std::pair<int, int>> edges;
    std::vector<float> w;
    const int m = rng() % 11;
    for (int e = 0; e < m; ++e) {
      int a = rng() % n, b = rng() % n;
      edges.push_back({a, b});
      // The test treats edge ids as positions in edges and w, in insertion order, when it reads
      // parent_edge below.
      g->insert_edge(a, b, -1);
      w.push_back((float)((int)(rng() % 21) - 5));  // negative weights take part too
    }
    MSTGreedy mst(*g);
    // The trace span writes to stderr is captured and thrown away.
    testing::internal::CaptureStderr();
    mst.span(w);
    testing::internal::GetCapturedStderr();
    double sum = 0;
    int starts = 0;
    for (int v = 0; v < n; ++v) {
      // Every id was inserted, so every id must be reached.
      EXPECT_TRUE(mst.in_tree(v));
      int e = mst.parent_edge(v);
      if (e == -1) {
        ++starts;
        EXPECT_EQ(mst.parent_node(v), -1);
        continue;
      }
      int p = mst.parent_node(v);
      // Edges are undirected, so the parent edge may join v and its parent in either direction.
      EXPECT_TRUE((edges[e].first == p && edges[e].second == v) ||
                  (edges[e].first == v && edges[e].second == p));
      sum += w[e];
    }
    SCOPED_TRACE(round);
    // Only the total is compared. With tied weights, Prim's choice of edges may differ from the
    // brute-force one.
    EXPECT_NEAR(sum, brute_forest_weight(n, edges, w), 1e-6);
  }
}

// Edges 0-1, 1-2 and 2-0 weigh 1, 2 and 3. From 0, node 2 first gets key 3, then 2 through node 1.
TEST(SpanTree, TriangleKeepsTheTwoLightestEdges) {
  auto g = quiet_graph();
  g->insert_edge(0, 1, -1);
  g->insert_edge(1, 2, -1);
  g->insert_edge(2, 0, -1);
  std::vector<float> w{1, 2, 3};
  MSTGreedy mst(*g);
  testing::internal::CaptureStderr();
  mst.span(w);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "span from 0\ncur node 0\ncur node 1\ncur node 2\ndone MST\n");
  EXPECT_EQ(mst.parent_node(0), -1);
  EXPECT_EQ(mst.parent_edge(1), 0);
  EXPECT_EQ(mst.parent_edge(2), 1);
  std::ostringstream out;
  mst.dump_tree(out, w);
  // The root prints parent -1 and weight 0.
  EXPECT_EQ(out.str(), "0\t-1\t0\n1\t0\t1\n2\t1\t2\n");
}

TEST(SpanTree, KeyDropsWhenABetterEdgeTurnsUp) {
  auto g = quiet_graph();
  g->insert_edge(0, 1, -1);
  g->insert_edge(1, 2, -1);
  g->insert_edge(0, 2, -1);
  std::vector<float> w{1, 1, 1.5f};
  MSTGreedy mst(*g);
  testing::internal::CaptureStderr();
  mst.span(w);
  testing::internal::GetCapturedStderr();
  // Node 2 first takes key 1.5 from 0, then drops to 1 through node 1.
  EXPECT_EQ(mst.parent_node(2), 1);
  EXPECT_EQ(mst.parent_edge(2), 1);
}

TEST(SpanTree, SeparatePartsUnusedIdsAndIsolatedNodes) {
  auto g = quiet_graph();
  g->insert_edge(4, 3, -1);  // part {3, 4}
  g->insert_edge(1, 2, -1);  // part {1, 2}; id 0 unused
  g->insert_node(6);         // isolated; id 5 unused
  std::vector<float> w{2, 0.5f};
  MSTGreedy mst(*g);
  testing::internal::CaptureStderr();
  mst.span(w);
  std::string trace = testing::internal::GetCapturedStderr();
  // The roots 1, 3 and 6 come in id order. Ids 0 and 5 are unused and never start a tree.
  EXPECT_EQ(trace,
            "span from 1\ncur node 1\ncur node 2\nspan from 3\ncur node 3\ncur node 4\n"
            "span from 6\ncur node 6\ndone MST\n");
  EXPECT_EQ(mst.parent_node(0), -1);
  EXPECT_EQ(mst.parent_node(4), 3);
  EXPECT_EQ(mst.parent_node(6), -1);
  std::ostringstream out;
  mst.dump_tree(out, w);
  // Edge 0 (4-3) weighs 2 and edge 1 (1-2) weighs 0.5. Ids 0 and 5 are missing from the dump.
  EXPECT_EQ(out.str(), "1\t-1\t0\n2\t1\t0.5\n3\t-1\t0\n4\t3\t2\n6\t-1\t0\n");
  // EXPECT_DEATH runs the call in a child process, so mst keeps its state here.
  EXPECT_DEATH(mst.span(std::vector<float>{1}), "Spanning tree given 1 weights for 2 edge ids");
  // A second span starts afresh, with other weights.
  testing::internal::CaptureStderr();
  mst.span(std::vector<float>{1, 1});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(mst.parent_node(2), 1);
}

}  // namespace
