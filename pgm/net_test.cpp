// Variable network: ids and events, edge lists across inserts and removals, blankets, the
// topological order (against a naive recursion on random DAGs, a long chain, cycles) and the node
// stream.
#include "pgm/net.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pgm/bnet.h"
#include "pgm/pgm_testing.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Copies a list into a vector so that gmock matchers and plain equality can compare element order.
std::vector<int> as_vec(const std::list<int>& l) { return {l.begin(), l.end()}; }

// A network of n variables with external ids 100 + i and cardinality 2.
struct TestNet : Net {
  // Dense id i gets external id 100 + i, so the external id table grows to 100 + n entries.
  explicit TestNet(int n = 0) {
    for (int i = 0; i < n; ++i) add_rand_var(100 + i, 2);
  }
};

TEST(NetTest, DenseIdsEventIdsAndTheExternalIdTable) {
  // Keeps whatever the calls write to standard error out of the test output.
  CerrCapture quiet;
  Net net;
  EXPECT_EQ(net.add_rand_var(10, 2), 0);
  // The external id table is sized by the largest id added: id 10 needs the entries 0 .. 10. The
  // next add, with the smaller id 3, leaves the size at 11.
  EXPECT_EQ(net.get_vid2rvid().size(), 11u);
  EXPECT_EQ(net.add_rand_var(3, 4), 1);
  EXPECT_EQ(net.get_vid2rvid().size(), 11u);
  // Each variable takes four consecutive event ids, starting at 4 * dense id, in this order:
  // parent-added, child-added, parent-removed, child-removed.
  const int expected_events[2][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}};
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(net.get_parent_add_event(r), expected_events[r][0]);
    EXPECT_EQ(net.get_child_add_event(r), expected_events[r][1]);
    EXPECT_EQ(net.get_parent_rm_event(r), expected_events[r][2]);
    EXPECT_EQ(net.get_child_rm_event(r), expected_events[r][3]);
  }
  EXPECT_EQ(net.get_num_rvars(), 2);
  EXPECT_EQ(net.get_rvar_card(1), 4);
  EXPECT_EQ(net.get_vid(0), 10);
  // Ids never added name no variable, below the largest id as well as beyond it.
  const std::pair<int, int> lookups[] = {{10, 0}, {3, 1}, {0, -1}, {5, -1}, {11, -1}, {-1, -1}};
  // Ids 0 and 5 lie inside the table but hold -1. Id 11 lies past its end. Id -1 becomes a huge
  // unsigned value, so the bounds check turns it away.
  for (auto [vid, rvid] : lookups) EXPECT_EQ(net.get_rvid(vid), rvid) << vid;
  // A second variable under a known id takes the id over.
  EXPECT_EQ(net.add_rand_var(3, 2), 2);
  EXPECT_EQ(net.get_rvid(3), 2);
}

// Records every edge event with the edge and the parent list of the target as seen in the call.
struct EdgeListener {
  // The listener reads the last edge and the target's parent list through this pointer at the
  // moment each event fires.
  Net* net;
  std::vector<std::string> log;
  // Logs "event:from->to parents ...". The parent list is read during the publish, so the log
  // shows whether the list was changed before or after the event.
  void on(int e) {
    std::ostringstream os;
    os << e << ":" << net->get_last_from() << "->" << net->get_last_to() << " parents";
    for (int p : net->get_parents(net->get_last_to())) os << " " << p;
    log.push_back(os.str());
  }
};

TEST(NetTest, EdgesKeepInsertionOrderIdsAndPublishTheChangedGraph) {
  CerrCapture quiet;
  TestNet net(4);
  EdgeListener l{&net, {}};
  // Subscribes the one listener to all 16 event ids of the four variables. The null
  // CBFunctor1<int> pointer serves only to pick the functor type.
  for (int r = 0; r < 4; ++r) {
    for (int e : {net.get_parent_add_event(r), net.get_child_add_event(r),
                  net.get_parent_rm_event(r), net.get_child_rm_event(r)}) {
      net.get_edge_dispatch().subscribe(e, makeFunctor((CBFunctor1<int>*)0, l, &EdgeListener::on));
    }
  }
  // The edge 0->1 gets edge id 0 and the edge 2->1 gets edge id 1.
  net.insert_edge(0, 1, -1);
  net.insert_edge(2, 1, -1);
  EXPECT_THAT(as_vec(net.get_parents(1)), ElementsAre(0, 2));
  EXPECT_EQ(net.get_edge_id(0, 1), 0);
  EXPECT_EQ(net.get_edge_id(2, 1), 1);
  net.remove_edge(0, 1);
  EXPECT_THAT(as_vec(net.get_parents(1)), ElementsAre(2));
  EXPECT_TRUE(net.get_children(0).empty());
  // Gets id 2 although id 0 was freed, because edge ids are never reused.
  net.insert_edge(1, 3, -1);
  EXPECT_EQ(net.get_edge_id(1, 3), 2);
  // Removes 2->1 by its edge id 1.
  net.remove_edge(1);
  EXPECT_THAT(as_vec(net.get_parents(1)), ElementsAre());
  // Parent-added of the target (event 4 * to), then child-added of the source (4 * from + 1);
  // removals: parent-removed (4 * to + 2), then child-removed (4 * from + 3).
  EXPECT_THAT(l.log, ElementsAre("4:0->1 parents 0", "1:0->1 parents 0", "4:2->1 parents 0 2",
                                 "9:2->1 parents 0 2", "6:0->1 parents 2", "3:0->1 parents 2",
                                 "12:1->3 parents 1", "5:1->3 parents 1", "6:2->1 parents",
                                 "11:2->1 parents"));
}

// Two inserts of 0->1 get ids 0 and 1. The edge map names only the newer one, id 1.
TEST(NetTest, DuplicateEdgesAreListedTwiceAndRemovedNewestFirst) {
  TestNet net;
  {
    // The capture ends before the death checks, because EXPECT_DEATH matches what the dying call
    // writes to standard error.
    CerrCapture quiet;
    net.add_rand_var(0, 2);
    net.add_rand_var(1, 2);
  }
  net.insert_edge(0, 1, -1);
  net.insert_edge(0, 1, -1);
  EXPECT_THAT(as_vec(net.get_parents(1)), ElementsAre(0, 0));
  EXPECT_EQ(net.get_edge_id(0, 1), 1);
  // Removes id 1 and erases the pair's map entry, so id 0 stays listed but can no longer be found
  // by its pair.
  net.remove_edge(0, 1);
  EXPECT_THAT(as_vec(net.get_parents(1)), ElementsAre(0));
  EXPECT_EQ(net.get_edge_id(0, 1), -1);
  EXPECT_DEATH(net.remove_edge(1), "Tried to remove edge id 1 which is not in the network");
  EXPECT_DEATH(net.remove_edge(0, 1), "Tried to remove non existing edge\n");
  net.remove_edge(0);  // the older entry is still there by id
  EXPECT_TRUE(net.get_parents(1).empty());
}

// Removing id 0 erases the pair's entry even though the entry named id 1. Edge 1 is then reachable
// only by its id.
TEST(NetTest, RemovingTheOlderDuplicateByIdErasesThePairLeavingTheNewerToItsId) {
  TestNet net;
  {
    CerrCapture quiet;
    net.add_rand_var(0, 2);
    net.add_rand_var(1, 2);
  }
  net.insert_edge(0, 1, -1);
  net.insert_edge(0, 1, -1);
  net.remove_edge(0);
  EXPECT_THAT(as_vec(net.get_parents(1)), ElementsAre(0));
  EXPECT_EQ(net.get_edge_id(0, 1), -1);
  EXPECT_DEATH(net.remove_edge(0, 1), "Tried to remove non existing edge\n");
  net.remove_edge(1);
  EXPECT_TRUE(net.get_children(0).empty());
}

TEST(NetDeathTest, RemovingAnEdgeIdTwiceOrNeverGivenIsFatal) {
  TestNet net;
  {
    CerrCapture quiet;
    net.add_rand_var(0, 2);
    net.add_rand_var(1, 2);
  }
  net.insert_edge(0, 1, -1);
  net.remove_edge(0);
  // Id 0 was removed, id 1 was never handed out, and -1 and 7 are outside the range. The pattern
  // accepts any number in the parentheses of the prefix.
  for (int e : {0, 1, -1, 7}) {
    EXPECT_DEATH(net.remove_edge(e), "net\\([0-9]+\\): Tried to remove edge id " +
                                         std::to_string(e) + " which is not in the network");
  }
}

// Expected results for a network of n variables built from edges: each blanket in ascending order,
// and the topological order.
struct BlanketCase {
  std::vector<std::pair<int, int>> edges;
  int n;
  std::vector<std::vector<int>> blankets;
  std::vector<int> order;
};

TEST(NetTest, BlanketsAndOrderOfSmallNetworks) {
  // First case: 0 has child 1 and co-parent 2, giving {1, 2}; 1 has parents 0 and 2 and child 3.
  // The order places 0, then dives from 1 to its unplaced parent 2, then 1, then 3. The second
  // case dives from 0 to its parent 2 first.
  const BlanketCase cases[] = {
      {{{0, 1}, {2, 1}, {1, 3}}, 4, {{1, 2}, {0, 2, 3}, {0, 1}, {1}}, {0, 2, 1, 3}},
      {{{2, 0}, {0, 1}}, 3, {{1, 2}, {0}, {0}}, {2, 0, 1}},
      {{}, 0, {}, {}},
  };
  for (const BlanketCase& c : cases) {
    CerrCapture trace;
    TestNet net(c.n);
    for (auto [from, to] : c.edges) net.insert_edge(from, to, -1);
    // The stale entry {99} and the stale 7 in the order check that both calls replace their output
    // instead of appending to it.
    std::vector<std::list<int>> blankets{{99}};
    net.compute_markov_blankets(blankets);
    ASSERT_EQ(blankets.size(), c.blankets.size());
    for (int v = 0; v < c.n; ++v) EXPECT_THAT(as_vec(blankets[v]), ElementsAreArray(c.blankets[v]));
    std::list<int> order{7};
    net.compute_topo_order(order);
    EXPECT_THAT(as_vec(order), ElementsAreArray(c.order));
    // Only the four-variable case checks the trace: each blanket is written with its size, and the
    // order is written last.
    if (c.n == 4) {
      EXPECT_THAT(trace.text(), testing::HasSubstr("BN blanket of 1 size is 3\n 0 2 3\n"));
      EXPECT_THAT(trace.text(), testing::EndsWith("out order: 0 2 1 3\n"));
    }
  }
}

// The order written as the plain recursion over the parent lists.
void naive_dive(const Net& net, std::list<int>& order, int v, std::vector<int>& visited) {
  for (int p : net.get_parents(v))
    if (!visited[p]) naive_dive(net, order, p, visited);
  visited[v] = 1;
  order.push_back(v);
}

TEST(NetTest, RandomDagsOrderAndBlanketsAgreeWithBruteForce) {
  // A fixed seed makes the 40 random networks the same on every run.
  std::mt19937 rng(20260314);
  for (int round = 0; round < 40; ++round) {
    const int n = 1 + static_cast<int>(rng() % 50);
    // A hidden random ranking; each edge points from the lower rank to the higher, so no cycle can
    // form.
    std::vector<int> rank(n);
    for (int i = 0; i < n; ++i) rank[i] = i;
    std::shuffle(rank.begin(), rank.end(), rng);
    CerrCapture quiet;
    TestNet net(n);
    std::set<std::pair<int, int>> edges;
    // The edge count m falls in 0 .. 2n. Self-loops are skipped, and a pair drawn twice is
    // inserted twice but appears once in the set.
    const int m = static_cast<int>(rng() % (2 * n + 1));
    for (int k = 0; k < m; ++k) {
      int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
      if (a == b) continue;
      if (rank[a] > rank[b]) std::swap(a, b);
      net.insert_edge(a, b, -1);
      edges.insert({a, b});
    }
    std::list<int> order;
    net.compute_topo_order(order);
    std::list<int> naive;
    std::vector<int> visited(n, 0);
    // Dives from every id in ascending order, like the order under test.
    for (int v = 0; v < n; ++v)
      if (!visited[v]) naive_dive(net, naive, v, visited);
    ASSERT_EQ(as_vec(order), as_vec(naive));
    std::vector<int> pos(n);
    int i = 0;
    for (int v : order) pos[v] = i++;
    // Each edge's source must come before its target.
    for (auto [a, b] : edges) EXPECT_LT(pos[a], pos[b]);

    std::vector<std::list<int>> blankets;
    net.compute_markov_blankets(blankets);
    for (int v = 0; v < n; ++v) {
      // Brute force: parents, children, and the children's other parents, gathered in a set.
      // Duplicate edges must therefore give no duplicate blanket entries.
      std::set<int> expected;
      for (auto [a, b] : edges) {
        if (b == v) expected.insert(a);
        if (a == v) {
          expected.insert(b);
          for (auto [c, d] : edges)
            if (d == b && c != v) expected.insert(c);
        }
      }
      EXPECT_EQ(as_vec(blankets[v]), std::vector<int>(expected.begin(), expected.end()));
    }
  }
}

TEST(NetTest, LongChainIsOrderedWithoutDeepRecursion) {
  // Each variable's parent is the next one, so a recursive dive from 0 would nest 100000 calls
  // deep. The only root, n - 1, must come first and 0 last.
  const int n = 100000;
  CerrCapture quiet;
  TestNet net(n);
  for (int v = 0; v + 1 < n; ++v) net.insert_edge(v + 1, v, -1);  // each variable's parent is the next
  std::list<int> order;
  net.compute_topo_order(order);
  ASSERT_EQ(order.size(), static_cast<size_t>(n));
  EXPECT_EQ(order.front(), n - 1);
  EXPECT_EQ(order.back(), 0);
}

TEST(NetDeathTest, CyclesInTheParentGraphAreFatal) {
  // One network is the three-cycle 0->1->2->0 and the other has the self-loop 1->1. Both are built
  // inside the capture; the death checks run outside it.
  TestNet loop, self;
  {
    CerrCapture quiet;
    for (int i = 0; i < 3; ++i) loop.add_rand_var(i, 2);
    for (int i = 0; i < 2; ++i) self.add_rand_var(i, 2);
    loop.insert_edge(0, 1, -1);
    loop.insert_edge(1, 2, -1);
    loop.insert_edge(2, 0, -1);
    self.insert_edge(1, 1, -1);
  }
  std::list<int> order;
  EXPECT_DEATH(loop.compute_topo_order(order), "Cycle in the parent graph through variable 0");
  EXPECT_DEATH(self.compute_topo_order(order), "Cycle in the parent graph through variable 1");
}

TEST(NetTest, NodeStreamAddsItsRecords) {
  struct Case {
    std::string text;
    std::vector<std::pair<int, int>> vid_card;
  } cases[] = {
      {"0 10 2\n1 20 3\n", {{10, 2}, {20, 3}}},
      {"", {}},
      {"5 7 1 6 8 4", {{7, 1}, {8, 4}}},
      {"0 10 2\r\n+1 20 3\r\n\n", {{10, 2}, {20, 3}}},
      {"0 3 10000\n", {{3, 10000}}},  // the largest cardinality
  };
  for (const Case& c : cases) {
    BNet<int> net;
    CerrCapture trace;
    std::istringstream in(c.text);
    net.add_all_nodes(in, "nodes.tab");
    ASSERT_EQ(net.get_num_rvars(), static_cast<int>(c.vid_card.size())) << c.text;
    for (size_t r = 0; r < c.vid_card.size(); ++r) {
      EXPECT_EQ(net.get_rvid(c.vid_card[r].first), static_cast<int>(r));
      EXPECT_EQ(net.get_rvar_card(static_cast<int>(r)), c.vid_card[r].second);
      // Reading nodes attaches no distribution to any variable.
      EXPECT_EQ(net.get_ldist(static_cast<int>(r)), nullptr);
    }
    // The only trace is the final count line, exactly as written.
    EXPECT_EQ(trace.text(), "read " + std::to_string(c.vid_card.size()) + " nodes \n");
  }
}

TEST(NetDeathTest, BadNodeRecordsAreFatal) {
  const std::pair<std::string, std::string> cases[] = {
      {"0 10 2\n1 20", "nodes.tab line 2: Node record 2 is cut short after its first integer 1"},
      {"4", "nodes.tab line 1: Node record 1 is cut short after its first integer 4"},
      {"0 10 abc", "nodes.tab line 1: Node record 1: cardinality \"abc\" is not a whole int"},
      {"0 -1 2", "nodes.tab line 1: Node record 1 has the negative external id -1"},
      {"0 1 -2", "nodes.tab line 1: Node record 1 has the negative cardinality -2"},
      {"0 1 0", "nodes.tab line 1: Node record 1: cardinality 0 is outside 1..10000"},
      {"0 1 10001", "nodes.tab line 1: Node record 1: cardinality 10001 is outside 1..10000"},
      // A malformed number is an error, not the end of the records after it.
      {"0 10 2abc\n1 20 3\n", "nodes.tab line 1: Node record 1: cardinality \"2abc\" is not a whole int"},
      {"0 10 2\n1x 20 3\n", "nodes.tab line 2: Node record 2: first field \"1x\" is not a whole int"},
      {"0 2147483648 2\n", "nodes.tab line 1: Node record 1: external id \"2147483648\" is not a whole int"},
      // An id that would size an 8 GB table.
      {"0 2147483647 2\n", "nodes.tab line 1: Node record 1: external id 2147483647 is above the bound 100000000"},
      {"0 100000001 2\n", "nodes.tab line 1: Node record 1: external id 100000001 is above the bound"},
      {"0 10 nan\n", "nodes.tab line 1: Node record 1: cardinality \"nan\" is not a whole int"},
      // A text line is an error, not the end of the variables.
      {"0 10 2\nend 1 1\n", "nodes.tab line 2: Node record 2: first field \"end\" is not a whole int"},
      {"id vid card\n0 10 2\n", "nodes.tab line 1: Node record 1: first field \"id\" is not a whole int"},
  };
  // Each bad record must be fatal, with a message that names the file and the line.
  for (const auto& [text, message] : cases) {
    Net net;
    std::istringstream in(text);
    EXPECT_DEATH(net.add_all_nodes(in, "nodes.tab"), message) << text;
  }
}

}  // namespace
