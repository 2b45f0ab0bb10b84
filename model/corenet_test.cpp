// Random core networks: breadth-first growth from the start node over sparse node ids, random
// restarts when a component runs out, and the stop when no node is left.
#include "model/corenet.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "model/net_test_util.h"
#include "stdalg/alg/random.h"

namespace {

struct CoreFixture {
  CoreFixture(int size, float hidden) : tu(40), src(tu.univ, 1), dst(tu.univ, 1) {
    tu.opts.values["C::CoreSizeE"] = std::to_string(size);
    tu.opts.values["C::CoreSizeStd"] = "0";
    tu.opts.values["C::HiddenFactor"] = std::to_string(hidden);
  }
  std::string run() {
    CoreNetModelRndBfs core(tu.opts, "C");
    testing::internal::CaptureStderr();
    core.randomize(src, dst);
    return testing::internal::GetCapturedStderr();
  }
  std::set<int> core_nodes() const {
    std::set<int> s;
    for (int v = 0; v < dst.nodes_id_space_size(); ++v)
      if (dst.node_use(v)) s.insert(v);
    return s;
  }
  // The start node is the one core node that was not added as a regulator.
  int start() const {
    for (int v : core_nodes())
      if (!dst.m_regul_mask.get_ind(v)) return v;
    return -1;
  }
  TestUniverse tu;
  NetworkModel src, dst;
};

// Breadth-first order from s over both edge directions, out-edges first.
std::vector<int> bfs(const NetworkModel& g, int s) {
  std::vector<int> order;
  std::set<int> seen{s};
  std::deque<int> q{s};
  GraphBaseEdgeIter* it = g.new_edge_iter(s, GraphBaseEdgeIter::dir_both);
  while (!q.empty()) {
    const int v = q.front();
    q.pop_front();
    order.push_back(v);
    for (it->restart(v, GraphBaseEdgeIter::dir_both); it->m_edge != -1; ++*it)
      if (seen.insert(it->m_other).second) q.push_back(it->m_other);
  }
  delete it;
  return order;
}

}  // namespace

TEST(CoreNetModelRndBfsTest, WithoutHidingTheCoreIsTheBreadthFirstPrefix) {
  // A tree over sparse ids 30, 31, 33, 35, 37, 39 (ids far above the node count).
  for (int seed : {1, 2, 3, 4, 5, 6}) {
    Random::reset(seed);
    CoreFixture f(4, 0.0f);
    for (auto [a, b] : {std::pair{30, 31}, {31, 33}, {35, 31}, {33, 37}, {37, 39}})
      f.src.insert_edge(a, b, -1);
    const std::string err = f.run();
    const int s = f.start();
    ASSERT_NE(s, -1);
    const std::vector<int> order = bfs(f.src, s);
    EXPECT_EQ(f.core_nodes(), std::set<int>(order.begin(), order.begin() + 4)) << "seed " << seed;
    EXPECT_NE(err.find("Core Sample size is 4 e 4\n"), std::string::npos);
    EXPECT_EQ(err.find("not enough nodes"), std::string::npos);
  }
}

TEST(CoreNetModelRndBfsTest, RestartsWhenTheComponentRunsOutAndStopsWhenNoNodeIsLeft) {
  Random::reset(9);
  CoreFixture f(8, 0.0f);
  f.src.insert_edge(10, 11, -1);
  f.src.insert_edge(20, 21, -1);
  f.src.insert_node(25);
  f.dst.insert_node(21);  // already in dst: neither counted nor added again
  const std::string err = f.run();
  EXPECT_EQ(f.core_nodes(), (std::set<int>{10, 11, 20, 21, 25}));
  EXPECT_NE(err.find("not enough nodes will rand!\n"), std::string::npos);
  EXPECT_NE(err.find("no node left, core stays at 4 nodes\n"), std::string::npos);
}

TEST(CoreNetModelRndBfsTest, SizeOneKeepsTheStartOnly) {
  Random::reset(4);
  CoreFixture f(1, 0.5f);
  f.src.insert_edge(1, 2, -1);
  const std::string err = f.run();
  EXPECT_EQ(f.core_nodes().size(), 1u);
  EXPECT_EQ(err.find("insert "), std::string::npos);
}

TEST(CoreNetModelRndBfsTest, HiddenNodesAreReachedAgain) {
  // With a high hidden factor nodes are often skipped, yet the whole component ends in the core.
  Random::reset(21);
  CoreFixture f(3, 0.9f);
  f.src.insert_edge(0, 1, -1);
  f.src.insert_edge(1, 2, -1);
  f.run();
  EXPECT_EQ(f.core_nodes(), (std::set<int>{0, 1, 2}));
}

TEST(CoreNetModelRndBfsDeathTest, HiddenFactorOfOneIsFatal) {
  CoreFixture f(3, 1.0f);
  EXPECT_DEATH(f.run(), "HiddenFactor must be smaller then 1");
}
