// Network model events, network states, the depth-first order and the in-place simulator.
#include "model/netmodel.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/net_test_util.h"
#include "model/netstate.h"

using S = std::vector<std::string>;

TEST(NetworkModelDispatchTest, EdgeChangesPublishTheirEndsInOrder) {
  TestUniverse tu(6);
  NetworkModelDispatch m(tu.univ, 2);
  EventLog ev(m);
  const int e01 = m.insert_edge(0, 1, -1);
  m.insert_edge(2, 1, -1);
  m.insert_edge(1, 3, -1);
  m.remove_edge(e01);
  // Only 2 -> 1 is left among the in-edges of 1, since 0 -> 1 was removed just before; 1 -> 3
  // stays.
  m.rm_node_in_edges(1);  // the 2 -> 1 edge
  m.insert_edge(4, 3, -1);
  m.rm_node_edges(3);     // 1 -> 3 and 4 -> 3, as in-edges of 3
  EXPECT_EQ(ev.log, (S{"e4:0,1", "e4:2,1", "e4:1,3", "e5:0,1", "e5:2,1", "e4:4,3", "e5:1,3",
                       "e5:4,3"}));
  EXPECT_EQ(m.edges_num(), 0);
  m.insert_edge(0, 5, -1);
  m.insert_edge(5, 4, -1);
  ev.log.clear();
  // Out-edges go before in-edges, so 5 -> 4 is published before 0 -> 5.
  m.remove_node(5);
  EXPECT_EQ(ev.log, (S{"e5:5,4", "e5:0,5"}));
  EXPECT_FALSE(m.node_use(5));
  m.insert_edge(0, 1, -1);
  ev.log.clear();
  // 0 -> 1 is an out-edge of 0 and an in-edge of 1 but is published only once.
  m.clear();
  EXPECT_EQ(ev.log, (S{"e5:0,1"}));
}

TEST(NetworkModelDispatchTest, RegulatorsAnnouncedOnceAndRemovedBeforeTheirEdges) {
  TestUniverse tu(5);
  NetworkModelDispatch m(tu.univ, 2);
  TableLogic logic(-1, {1.0f});
  EventLog ev(m);
  m.add_var(2, 1, &logic);
  m.add_var(2, 1, nullptr);  // already a regulator: no second event, logic kept
  m.add_var(3, 0, nullptr);  // a plain node
  EXPECT_EQ(m.m_logic[2], &logic);
  EXPECT_TRUE(m.m_regul_mask.get_ind(2));
  EXPECT_FALSE(m.m_regul_mask.get_ind(3));
  m.insert_edge(2, 3, -1);
  m.insert_edge(2, 0, -1);
  m.insert_edge(4, 2, -1);
  ev.log.clear();
  // 2 has two out-edges (to 3 and 0) and one in-edge (from 4): the regulator event reports 2 with
  // out-degree 2, then the out-edges go in insertion order, then the in-edge.
  m.del_var(2);
  // Event 1 sees both out-edges of 2 still in place; then every edge of 2 goes.
  EXPECT_EQ(ev.log, (S{"e1:2,2", "e5:2,3", "e5:2,0", "e5:4,2"}));
  EXPECT_FALSE(m.node_use(2));
  EXPECT_FALSE(m.m_regul_mask.get_ind(2));
  ev.log.clear();
  m.del_var(3);  // not a regulator: edges only
  EXPECT_TRUE(ev.log.empty());
  EXPECT_EQ(ev.log.size(), 0u);
}

TEST(NetworkModelTest, DefaultsAndForbiddenRule) {
  TestUniverse tu(4);
  NetworkModel m(tu.univ, 3);
  EXPECT_EQ(m.num_vars(), 4);
  EXPECT_EQ(m.m_max_indeg, 3);
  EXPECT_EQ(m.m_regul_mask.on_bits(), 0u);
  EXPECT_EQ(m.m_required.size(), 4u);
  EXPECT_EQ(m.get_forbidden().get_avoid(1).on_bits(), 0u);
  EXPECT_FALSE(m.get_forbidden().is_avoid(0, 1));
  m.add_var(1, 1, nullptr);
  m.insert_edge(1, 2, -1);
  // The plain model removes the edge without events; the target 2 stays a node.
  m.del_var(1);
  EXPECT_EQ(m.edges_num(), 0);
  EXPECT_TRUE(m.node_use(2));
}

TEST(NetworkModelDeathTest, BadVariablesAreFatal) {
  TestUniverse tu(3);
  NetworkModelDispatch m(tu.univ, 1);
  // Ids run from 0 to 2 here, so 3 and -1 lie outside; 1 was never added as a node.
  EXPECT_DEATH(m.add_var(3, 1, nullptr), "Variable 3 is not in the universe");
  EXPECT_DEATH(m.add_var(-1, 0, nullptr), "Variable -1 is not in the universe");
  EXPECT_DEATH(m.del_var(1), "Variable 1 is no node of the network");
}

TEST(NetworkStateTest, PrintSelectsByMask) {
  TestUniverse tu(4);
  NetworkState st(&tu.univ);
  st.values = {0.0f, 1.5f, 2.0f, 0.25f};
  std::ostringstream a, b;
  st.print(a, false, nullptr);
  // Each value is followed by a TAB; 2.0f prints as 2.
  EXPECT_EQ(a.str(), "0\t1.5\t2\t0.25\t");
  ds_bitvec mask(4);
  mask.set_ind(1);
  mask.set_ind(3);
  st.print(b, true, &mask);
  // Indices 1 and 3 are selected, so the header lists them before their two values.
  EXPECT_EQ(b.str(), "1\t3\t1.5\t0.25\t");
}

namespace {
std::vector<int> dfs_order(TestUniverse& tu, NetworkModel& m, std::string* out = nullptr) {
  DFS dfs(tu.univ);
  // generate writes its trace to standard output, so the trace is captured and handed back on
  // request.
  testing::internal::CaptureStdout();
  dfs.generate(m);
  const std::string s = testing::internal::GetCapturedStdout();
  if (out) *out = s;
  return dfs.order;
}
}  // namespace

TEST(DFSTest, OrdersRegulatorsBeforeTargets) {
  using V = std::vector<int>;
  {
    TestUniverse tu(3);
    NetworkModel m(tu.univ, 1);
    // None of the ids is a node, so each root finishes at once with a finishing time equal to its
    // id, and decreasing order gives 2, 1, 0.
    EXPECT_EQ(dfs_order(tu, m), (V{2, 1, 0}));  // no edges: decreasing ids
  }
  {
    TestUniverse tu(3);
    NetworkModel m(tu.univ, 1);
    m.insert_edge(0, 1, -1);
    m.insert_edge(1, 2, -1);
    std::string trace;
    EXPECT_EQ(dfs_order(tu, m, &trace), (V{0, 1, 2}));
    EXPECT_EQ(trace.rfind("max vid:3\nset d of vid0to0\nsource of0is0dest1\nchild is1namedGene1\n"
                          "nightly1: pushing child is1 Gene1\nset d of vid1to1\n",
                          0),
              0u);
    EXPECT_NE(trace.find("f_index is3\n\norder is3\nf vector is3\n"), std::string::npos);
  }
  {
    // 3 -> 1 -> 0 -> 2, plus a cycle 2 -> 3 and a node 4 without edges.
    TestUniverse tu(5);
    NetworkModel m(tu.univ, 1);
    for (auto [a, b] : {std::pair{3, 1}, {1, 0}, {0, 2}, {2, 3}}) m.insert_edge(a, b, -1);
    m.insert_node(4);
    // From 0 the search goes 0, 2, 3, 1; the edge 1 -> 0 meets the already discovered 0, which
    // breaks the cycle. Finishing times are 1:0, 3:1, 2:2, 0:3, then 4:4, and decreasing order
    // gives 4, 0, 2, 3, 1.
    EXPECT_EQ(dfs_order(tu, m), (V{4, 0, 2, 3, 1}));
  }
}

TEST(NetworkSimulatorTest, EvaluatesInOrderAndInPlace) {
  // 0 -> 1 -> 2: 1 copies 0, 2 negates 1 (over states 0 / 1).
  TestUniverse tu(5);
  NetworkModel m(tu.univ, 1);
  TableLogic l0(-1, {1.0f}), l1(0, {0.0f, 1.0f}), l2(1, {1.0f, 0.0f});
  m.add_var(0, 1, &l0);
  m.add_var(1, 1, &l1);
  m.add_var(2, 0, &l2);
  m.insert_edge(0, 1, -1);
  m.insert_edge(1, 2, -1);
  NetworkSimulatorForeBack sim(m);
  testing::internal::CaptureStdout();
  sim.topo_order();
  testing::internal::GetCapturedStdout();
  // Ids 3 and 4 are no nodes and finish last (times 3 and 4), so they lead the order and 0 comes
  // third.
  ASSERT_EQ(sim.steps.size(), 5u);
  EXPECT_EQ(sim.steps[2].first, 0);
  EXPECT_EQ(sim.steps[2].second, &l0);

  // An initial value of -1 keeps the zeros of 0, 1 and 2 from being skipped, while 3 and 4, still
  // at -1, are skipped.
  NetworkState st(&tu.univ, -1.0f);
  st.values = {0.0f, 0.0f, 0.0f, -1.0f, -1.0f};
  testing::internal::CaptureStdout();
  sim.simulate(st);
  const std::string out = testing::internal::GetCapturedStdout();
  // 0 becomes 1; 1 then sees the new 0 and copies it; 2 negates the new 1.
  EXPECT_EQ(st.values, (std::vector<float>{1.0f, 1.0f, 0.0f, -1.0f, -1.0f}));
  EXPECT_EQ(l0.calls, 2);  // once for the trace, once for the value
  EXPECT_NE(out.find("starting simulate\nafter taking the vector-1\n"), std::string::npos);
  // The trace prints the initial value, then the variable; 4 comes first in the order and is
  // skipped.
  EXPECT_NE(out.find("another i-1i first4\ndoing nothing.\n"), std::string::npos);
  EXPECT_NE(out.find("another i-1i first0\ninside\nsetting var state to0val1\n"),
            std::string::npos);
}

TEST(NetworkSimulatorTest, FifthValueTraceOnlyWhenItExists) {
  TestUniverse tu(2);
  NetworkModel m(tu.univ, 1);
  // Both values stay at the default initial 0, so every step is skipped and no missing logic is
  // reached; two values give no fifth one to probe.
  NetworkSimulatorForeBack sim(m);
  testing::internal::CaptureStdout();
  sim.topo_order();
  NetworkState st(&tu.univ);
  sim.simulate(st);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("after taking the vector"), std::string::npos);
  EXPECT_NE(out.find("doing nothing."), std::string::npos);
}
