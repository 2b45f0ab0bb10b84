// Graph statistics, walks and randomisation: clustering coefficients of the triangle examples,
// threshold components of a flow network, degree-preserving swaps (also where no swap is
// possible) and the random walk's masses.
#include "stdalg/alg/graphstat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "stdalg/alg/random.h"
#include "stdalg/ds/webgraph.h"
#include "stdalg/ds/webgraph_testing.h"

namespace {

// Each case below builds a few edges with id -1 and checks the mean clustering coefficient that
// calc returns.
TEST(ClustCoeff, TriangleExamples) {
  auto both = quiet_graph();
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      if (a != b) both->insert_edge(a, b, -1);
  // Each node reaches its two neighbours over four edges, each direction seen from both ends.
  // Every one of those edges leads to a neighbour with two edges back into the set, so t = 8 and 8
  // / (2 * 1) = 4.
  EXPECT_FLOAT_EQ(CalcClustCoeff(*both).calc(), 4.0f);

  auto one_way = quiet_graph();
  one_way->insert_edge(0, 1, -1);
  one_way->insert_edge(1, 2, -1);
  one_way->insert_edge(2, 0, -1);
  // Node 0 sees 1 and 2. The edge 1 -> 2 counts once from each side, so t = 2 and 2 / 2 = 1 for
  // every node.
  EXPECT_FLOAT_EQ(CalcClustCoeff(*one_way).calc(), 1.0f);

  auto path = quiet_graph();
  path->insert_edge(0, 1, -1);
  path->insert_edge(2, 3, -1);
  // Every node has a single neighbour, so no node is counted and calc returns exactly 0.
  EXPECT_EQ(CalcClustCoeff(*path).calc(), 0.0f);

  // A graph that grew after the object was made is still covered.
  auto grown = quiet_graph();
  grown->insert_edge(0, 1, -1);
  CalcClustCoeff cc(*grown);
  grown->insert_edge(1, 7, -1);
  grown->insert_edge(7, 0, -1);
  // Node 7 lies beyond the id space that existed at construction; calc resizes the neighbour set
  // before it is used.
  EXPECT_FLOAT_EQ(cc.calc(), 1.0f);
}

TEST(ConnectivityComp, ThresholdDecidesWhichEdgesJoin) {
  testing::internal::CaptureStderr();
  Network net(0);
  testing::internal::GetCapturedStderr();
  net.insert_net_edge(0, 1, 0, 5, 0);
  net.insert_net_edge(2, 1, 1, 1, 0);
  net.insert_node(5);  // ids 3 and 4 unused
  CalcConnectivityComp cc(net);
  cc.go(2.0f);
  EXPECT_EQ(cc.comp_num(), 3);
  // At threshold 2 only edge 0 (0 to 1) joins its ends, so node 2 and node 5 are components of
  // their own. Unused ids 3 and 4 stay -1.
  EXPECT_EQ(cc.comp_of(), (std::vector<int>{0, 0, 1, -1, -1, 2}));
  EXPECT_EQ(cc.comp_size(), (std::vector<int>{2, 1, 1}));
  // Edge 0 is met once from each of its nodes, giving two ends.
  EXPECT_EQ(cc.comp_ends(), (std::vector<int>{2, 0, 0}));
  cc.go(1.0f);
  EXPECT_EQ(cc.comp_num(), 2);
  EXPECT_EQ(cc.comp_size(), (std::vector<int>{3, 1}));
  // Both edges pass threshold 1, so nodes 0, 1 and 2 join, and the two edges give four ends.
  EXPECT_EQ(cc.comp_ends(), (std::vector<int>{4, 0}));
  net.insert_edge(5, 5, 4);  // no numbers for edge 4
  // Edge id 4 widens the edge id space to 5, while the capacities still cover two edges.
  EXPECT_DEATH(cc.go(1.0f), "Network data covers 2 edges of 5");
}

struct Degrees {
  std::map<int, int> out, in;
  bool operator==(const Degrees& o) const { return out == o.out && in == o.in; }
};

// Maps each node in use to its out- and in-degree, so equal maps mean every degree was kept.
Degrees degrees(const GraphBase& g) {
  Degrees d;
  for (int v = 0; v < g.nodes_id_space_size(); ++v) {
    if (!g.node_use(v)) continue;
    d.out[v] = g.node_out_edges_num(v);
    d.in[v] = g.node_in_edges_num(v);
  }
  return d;
}

TEST(DegreeRandomize, SwapsKeepDegreesAndCreateNoDuplicates) {
  std::mt19937 rng(4);
  Random::reset(21);
  auto g = quiet_graph();
  std::set<std::pair<int, int>> pairs;
  // Forty distinct pairs over 15 nodes, self loops allowed; the test relies on their edges taking
  // ids 0 to 39.
  while (pairs.size() < 40) {
    int a = rng() % 15, b = rng() % 15;
    if (pairs.insert({a, b}).second) g->insert_edge(a, b, -1);
  }
  Degrees before = degrees(*g);
  std::vector<int> sources(40);
  for (int e = 0; e < 40; ++e) sources[e] = g->edge_source(e);
  FixedDegSeqRandomize rnd(*g, 3.0f);
  testing::internal::CaptureStderr();
  rnd.randomize();
  // The trace is printed once and ends without a newline; factor 3 asks for 120 swaps.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "max eid 40");
  EXPECT_TRUE(degrees(*g) == before);
  std::set<std::pair<int, int>> after;
  int moved = 0;
  for (int e = 0; e < 40; ++e) {
    ASSERT_TRUE(g->edge_use(e));
    EXPECT_EQ(g->edge_source(e), sources[e]);  // edges keep their ids and sources
    after.insert({g->edge_source(e), g->edge_dest(e)});
    if (!pairs.count({g->edge_source(e), g->edge_dest(e)})) ++moved;
  }
  // Forty distinct pairs left means no swap duplicated an edge.
  EXPECT_EQ(after.size(), 40u);
  EXPECT_GT(moved, 0);
  EXPECT_TRUE(g->verify());
}

TEST(DegreeRandomize, EndsWhereNoSwapIsPossible) {
  Random::reset(5);
  auto star = quiet_graph();
  star->insert_edge(0, 1, -1);
  star->insert_edge(0, 2, -1);  // the only swap would duplicate both edges
  FixedDegSeqRandomize rnd(*star, 2.0f);
  testing::internal::CaptureStderr();
  // Every draw is rejected, so randomize gives up after 1000 + 100 * 2 = 1200 rejects instead of
  // looping.
  rnd.randomize();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(star->edge_dest(0), 1);

  auto single = quiet_graph();
  single->insert_edge(0, 1, 3);  // one edge, ids 0..2 unused
  FixedDegSeqRandomize one(*single, 5.0f);
  testing::internal::CaptureStderr();
  one.randomize();
  // One edge in use is fewer than two, so randomize returns right after printing the id space
  // size.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "max eid 4");

  FixedDegSeqRandomize none(*star, 0.0f);
  testing::internal::CaptureStderr();
  none.randomize();
  // Factor 0 gives 0 swaps, so only the trace is printed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "max eid 2");
}

TEST(RandWalk, SingleEdgeStep) {
  auto g = quiet_graph();
  g->insert_edge(0, 1, -1);
  const float r = 0.7f, dt = 0.5f;
  GraphRandWalk walk(*g, dt);
  walk.init_probs({r});
  testing::internal::CaptureStderr();
  // With t_end equal to dt, only the step at t 0 runs. It moves 1 - exp(-0.35), about 0.295, of
  // node 0's mass to node 1.
  walk.simulate(0, dt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "step at t 0\n");
  EXPECT_NEAR(walk.probs()[0], std::exp(-r * dt), 1e-6);
  EXPECT_NEAR(walk.probs()[1], 1 - std::exp(-r * dt), 1e-6);
  float p0 = walk.probs()[0], p1 = walk.probs()[1];
  EXPECT_NEAR(walk.plogp(), p0 * std::log(p0) + p1 * std::log(p1), 1e-6);
  testing::internal::CaptureStderr();
  // simulate resets the masses before stepping, and t_end 0 runs no step.
  walk.simulate(0, 0.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(walk.probs()[0], 1.0f);
  EXPECT_DEATH(GraphRandWalk(*g, 0.0f), "Random walk time step 0 is not positive");
}

TEST(RandWalk, MassIsConserved) {
  std::mt19937 rng(8);
  auto g = quiet_graph();
  std::vector<float> rates;
  for (int e = 0; e < 30; ++e) {
    g->insert_edge(rng() % 10, rng() % 10, -1);
    rates.push_back((float)(rng() % 10) / 10.0f);
  }
  GraphRandWalk walk(*g, 0.25f);
  walk.init_probs(rates);
  testing::internal::CaptureStderr();
  walk.simulate(g->edge_source(0), 1.0f);
  std::string trace = testing::internal::GetCapturedStderr();
  // Steps run at t 0, 0.25, 0.5 and 0.75; these sums are exact in float, so the loop stops at 1.0.
  EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 4);
  double sum = 0;
  for (float p : walk.probs()) sum += p;
  // Each flow leaves its source as it enters its destination, so the total stays 1 up to rounding.
  EXPECT_NEAR(sum, 1.0, 1e-5);
}

}  // namespace
