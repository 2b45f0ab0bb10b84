// Web graph and the graph interface: ids and id spaces, edge walks (also while removing the
// current edge), node removal, ordered insertion, edge lookup, consistency under random edits,
// and the "Edges" record reader and writer.
#include "stdalg/ds/webgraph.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "base/options.h"
#include "base/options_testing.h"

namespace {

using Dir = GraphBaseEdgeIter::Direction;

// One position of an edge walk: edge id, part (1 out-list, 2 in-list) and the edge's other end.
struct Step {
  int edge, part, other;
  bool operator==(const Step& o) const {
    return edge == o.edge && part == o.part && other == o.other;
  }
};

// The iterator's constructor already places it on the first edge or -1, so the walk only needs ++.
std::vector<Step> walk(const GraphBase& g, int node, Dir dir) {
  std::unique_ptr<GraphBaseEdgeIter> it(g.new_edge_iter(node, dir));
  std::vector<Step> steps;
  for (; it->m_edge != -1; ++*it) steps.push_back({it->m_edge, it->m_part, it->m_other});
  return steps;
}

std::vector<int> walk_edges(const GraphBase& g, int node, Dir dir) {
  std::vector<int> ids;
  for (const Step& s : walk(g, node, dir)) ids.push_back(s.edge);
  return ids;
}

TEST(WebGraph, ConstructionTraceAndInitialEdgeIdSpace) {
  testing::internal::CaptureStderr();
  GraphWeb g(4, false);
  // Three traces with 0 and one with 4, the edge id space given to the constructor.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "RaList with 0\nRaList with 0\nRaList with 0\nRaList with 4\n");
  EXPECT_EQ(g.edges_id_space_size(), 4);
  EXPECT_EQ(g.insert_edge(0, 1, -1), 4);
  for (int e = 0; e < 4; ++e) EXPECT_FALSE(g.edge_use(e));
  EXPECT_TRUE(g.edge_use(4));
  // With ids not kept the free edge id reported is 0, the lowest unused one, though automatic
  // insertion gave 4.
  EXPECT_EQ(g.free_edge_id(), 0);
  // Nodes 0 and 1 were created by the edge, so the node id space is 2.
  EXPECT_EQ(g.nodes_id_space_size(), 2);
}

TEST(WebGraph, MissingEndNodesAreCreatedAndParallelEdgesAllowed) {
  GraphWeb g(0, false);
  EXPECT_EQ(g.insert_edge(3, 5, -1), 0);
  // Creating node 5 grows the node id space to 6 though only nodes 3 and 5 exist.
  EXPECT_EQ(g.nodes_id_space_size(), 6);
  EXPECT_EQ(g.nodes_num(), 2);
  EXPECT_TRUE(g.node_use(3));
  EXPECT_FALSE(g.node_use(4));
  EXPECT_FALSE(g.node_use(-1));
  EXPECT_EQ(g.insert_edge(3, 5, -1), 1);
  // Two parallel 3-to-5 edges exist; the first one in list order, id 0, is found.
  EXPECT_EQ(g.get_edge(3, 5), 0);
  EXPECT_EQ(g.get_edge(5, 3), -1);
  EXPECT_EQ(g.edge_source(1), 3);
  EXPECT_EQ(g.edge_dest(1), 5);
  // Explicit ids grow the edge id space and leave gaps.
  EXPECT_EQ(g.insert_edge(5, 3, 7), 7);
  EXPECT_EQ(g.edges_id_space_size(), 8);
  for (int e = 2; e < 7; ++e) EXPECT_FALSE(g.edge_use(e));
  EXPECT_TRUE(g.verify());
}

TEST(WebGraph, GetEdgeFindsTheFirstOfParallelEdges) {
  GraphWeb g(0, false);
  g.insert_edge(0, 2, -1);  // 0
  g.insert_edge(3, 1, -1);  // 1
  g.insert_edge(0, 1, -1);  // 2
  g.insert_edge(0, 1, -1);  // 3
  g.insert_edge(0, 4, -1);  // 4
  // Node 0 has 4 out-edges and node 1 has 3 in-edges, so the in-list of 1 (edges 1, 2, 3) is
  // scanned and 2 is the first with source 0.
  EXPECT_EQ(g.get_edge(0, 1), 2);  // through the in-list of 1, the shorter one
  g.remove_edge(2);
  // Now 3 out-edges against 2 in-edges: the in-list (1, 3) gives 3.
  EXPECT_EQ(g.get_edge(0, 1), 3);
  EXPECT_EQ(g.get_edge(3, 1), 1);  // through the out-list of 3
  EXPECT_EQ(g.get_edge(1, 0), -1);
}

TEST(WebGraph, EdgeWalksInBothDirections) {
  GraphWeb g(0, false);
  g.insert_edge(4, 1, -1);  // 0
  g.insert_edge(4, 2, -1);  // 1
  g.insert_edge(3, 4, -1);  // 2
  // Out-edges 0 and 1 come first with their destinations, then in-edge 2 with its source 3.
  EXPECT_EQ(walk(g, 4, GraphBaseEdgeIter::dir_both),
            (std::vector<Step>{{0, 1, 1}, {1, 1, 2}, {2, 2, 3}}));
  EXPECT_EQ(walk_edges(g, 4, GraphBaseEdgeIter::dir_out), (std::vector<int>{0, 1}));
  EXPECT_EQ(walk(g, 4, GraphBaseEdgeIter::dir_in), (std::vector<Step>{{2, 2, 3}}));
  EXPECT_TRUE(walk(g, 1, GraphBaseEdgeIter::dir_out).empty());
  EXPECT_TRUE(walk(g, 0, GraphBaseEdgeIter::dir_both).empty());  // unused id

  std::unique_ptr<GraphBaseEdgeIter> it(g.new_edge_iter(4, GraphBaseEdgeIter::dir_both));
  std::vector<int> back;
  // last() starts on in-edge 2, then -- crosses to the out-list tail 1, then 0.
  for (int e = it->last(); e != -1; e = --*it) back.push_back(e);
  EXPECT_EQ(back, (std::vector<int>{2, 1, 0}));
  // restart(3) keeps dir_both; node 3's only edge is out-edge 2, whose other end is 4.
  it->restart(3);
  EXPECT_EQ(it->m_edge, 2);
  EXPECT_EQ(it->m_other, 4);
  it->restart(4, GraphBaseEdgeIter::dir_in);
  EXPECT_EQ(it->m_edge, 2);
  EXPECT_EQ(++*it, -1);
}

TEST(WebGraph, SelfLoopIsWalkedTwice) {
  GraphWeb g(0, false);
  int e = g.insert_edge(2, 2, -1);
  // The self-loop is on both of node 2's lists, so its degree is 2.
  EXPECT_EQ(g.node_edges_num(2), 2);
  EXPECT_EQ(walk(g, 2, GraphBaseEdgeIter::dir_both), (std::vector<Step>{{e, 1, 2}, {e, 2, 2}}));
  g.remove_node(2);
  EXPECT_EQ(g.edges_num(), 0);
  EXPECT_TRUE(g.verify());
}

TEST(WebGraph, RemovingTheCurrentEdgeDuringAWalk) {
  for (bool keep : {false, true}) {
    GraphWeb g(0, keep);
    // Node 0 gets out-edges 0 to 3 and in-edge 4, so the walk crosses from the out-list to the
    // in-list.
    for (int k = 0; k < 4; ++k) g.insert_edge(0, k + 1, -1);
    g.insert_edge(5, 0, -1);
    std::unique_ptr<GraphBaseEdgeIter> it(g.new_edge_iter(0, GraphBaseEdgeIter::dir_both));
    std::vector<int> seen;
    for (; it->m_edge != -1; ++*it) {
      seen.push_back(it->m_edge);
      // Removing even ids while they are current still lets the read-ahead reach every edge; 1 and
      // 3 remain.
      if (it->m_edge % 2 == 0) g.remove_edge(it->m_edge);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(walk_edges(g, 0, GraphBaseEdgeIter::dir_both), (std::vector<int>{1, 3}));
    EXPECT_TRUE(g.verify());
  }
}

TEST(WebGraph, RemovingANodeRemovesItsEdgesEverywhere) {
  for (bool keep : {false, true}) {
    GraphWeb g(0, keep);
    g.insert_edge(0, 1, -1);
    g.insert_edge(1, 2, -1);
    g.insert_edge(2, 1, -1);
    g.insert_edge(1, 1, -1);
    g.insert_edge(0, 2, -1);
    g.remove_node(1);
    // Edges 0, 1, 2 and 3 touch node 1; only edge 4 (0 to 2) is left.
    EXPECT_EQ(g.edges_num(), 1);  // degree 5 with the self-loop counted once: 4 edges gone
    EXPECT_FALSE(g.node_use(1));
    // Removing a node does not shrink the node id space.
    EXPECT_EQ(g.nodes_id_space_size(), 3);
    EXPECT_EQ(walk_edges(g, 0, GraphBaseEdgeIter::dir_out), (std::vector<int>{4}));
    EXPECT_EQ(walk_edges(g, 2, GraphBaseEdgeIter::dir_both), (std::vector<int>{4}));
    EXPECT_TRUE(g.verify());
    // The id can be used again explicitly.
    EXPECT_EQ(g.insert_node(1), 1);
    // An automatic node id is the id space size, 3, not the freed 1.
    EXPECT_EQ(g.insert_node(-1), 3);
  }
}

TEST(WebGraph, IdsInUseAndNegativeEndsAreFatal) {
  GraphWeb g(0, true);
  g.insert_edge(0, 1, 2);
  EXPECT_DEATH(g.insert_node(1), "Cannot add node 1 to the graph");
  EXPECT_DEATH(g.insert_node(-4), "Cannot add node -4 to the graph");
  // The explicit edge id 2 is already taken, which the web itself reports.
  EXPECT_DEATH(g.insert_edge(1, 0, 2), "Web node 2 is already in use");
  // A negative end is rejected before any node is created.
  EXPECT_DEATH(g.insert_edge(-1, 0, -1), "Bad edge -1 from -1 to 0");
  GraphWeb plain(0, false);
  plain.insert_edge(0, 1, 0);
  EXPECT_DEATH(plain.insert_edge(1, 1, 0), "Web node 0 is already in use");
}

TEST(WebGraph, KeptEdgeIds) {
  GraphWeb g(2, true);
  EXPECT_EQ(g.insert_edge(0, 1, -1), 2);
  // With ids kept the free edge id reported is 3, past the used 2, not the unused 0 and 1.
  EXPECT_EQ(g.free_edge_id(), 3);
  EXPECT_EQ(g.free_node_id(), 2);
  // Removes through the kept-ids path, edge by edge.
  g.rm_node_out_edges(0);
  EXPECT_EQ(g.edges_num(), 0);
  EXPECT_TRUE(g.verify());
}

TEST(WebGraph, OrderedEdgeInsertionKeepsIdOrder) {
  GraphWeb g(0, false);
  for (int v = 0; v < 3; ++v) g.insert_node(v);
  // unmark_all comes after all three nodes exist; ordered insertion fails otherwise, as the next
  // test shows.
  g.unmark_all();
  g.insert_edge_at(0, 1, 3);
  g.insert_edge_at(0, 2, 8);
  g.mark_edge(3);
  // Id 5 is placed between 3 and 8 on node 0's out-list and after 3 on node 1's in-list; marking
  // edge 3 before it leaves that order unchanged.
  g.insert_edge_at(0, 1, 5);
  EXPECT_EQ(walk_edges(g, 0, GraphBaseEdgeIter::dir_out), (std::vector<int>{3, 5, 8}));
  EXPECT_EQ(walk_edges(g, 1, GraphBaseEdgeIter::dir_in), (std::vector<int>{3, 5}));
  EXPECT_TRUE(g.verify());
  EXPECT_DEATH(g.mark_edge(4), "Try to mark unused node 4");
}

TEST(WebGraph, OrderedInsertionWithoutUnmarkIsFatal) {
  GraphWeb g(3, false);  // ends created by the insertion itself have no cached position
  EXPECT_DEATH(g.insert_edge_at(0, 1, 0), "must unmark after adding m_roots");
  g.insert_node(0);
  g.insert_node(1);
  g.unmark_all();
  g.insert_node(2);  // a node added after unmark_all
  // Node 2 was added after unmark_all, so an edge to it cannot be placed in order.
  EXPECT_DEATH(g.insert_edge_at(0, 2, 1), "must unmark after adding m_roots");
}

TEST(WebGraph, NodeIteratorFollowsCreationOrder) {
  GraphWeb g(0, false);
  g.insert_edge(5, 2, -1);
  g.insert_node(0);
  std::unique_ptr<GraphBaseNodeIter> it(g.new_node_iter());
  std::vector<int> order;
  for (int n = it->m_node; n != -1; n = ++*it) order.push_back(n);
  // The first edge creates its source 5, then its destination 2; node 0 comes after.
  EXPECT_EQ(order, (std::vector<int>{5, 2, 0}));
  EXPECT_EQ(it->last(), 0);
  EXPECT_EQ(--*it, 2);
  EXPECT_EQ(it->first(), 5);
  GraphWeb empty(0, false);
  std::unique_ptr<GraphBaseNodeIter> none(empty.new_node_iter());
  EXPECT_EQ(none->m_node, -1);
}

TEST(WebGraph, CopyIsIndependent) {
  GraphWeb g(0, false);
  g.insert_edge(0, 1, -1);
  testing::internal::CaptureStderr();
  GraphWeb c(g);
  // A copy prints two traces, not the four of construction.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RaList with 0\nRaList with 0\n");
  c.insert_edge(1, 0, -1);
  EXPECT_EQ(c.edges_num(), 2);
  EXPECT_EQ(g.edges_num(), 1);
  EXPECT_TRUE(c.verify());
}

// Edge 4 from 0 to 3 leaves node id space 4 and edge id space 5 after clear, so the next automatic
// edge id is 5.
TEST(WebGraph, ClearKeepsIdSpaces) {
  GraphWeb g(0, false);
  g.insert_edge(0, 3, 4);
  g.clear();
  EXPECT_EQ(g.nodes_num(), 0);
  EXPECT_EQ(g.edges_num(), 0);
  EXPECT_EQ(g.nodes_id_space_size(), 4);
  EXPECT_EQ(g.edges_id_space_size(), 5);
  EXPECT_EQ(g.insert_edge(1, 2, -1), 5);
  EXPECT_TRUE(g.verify());
}

// Random edits through the interface keep the graph consistent, and the walks agree with a
// plain list of live edges.
TEST(WebGraph, RandomEditsStayConsistent) {
  // Draws 0 to 5 insert (also whenever no edge exists), 6 to 8 remove a random edge id, 9 removes
  // a random node with its edges.
  std::mt19937 rng(7);
  for (bool keep : {false, true}) {
    GraphWeb g(0, keep);
    std::vector<std::pair<int, int>> ends;  // by edge id; source -1 when removed
    for (int step = 0; step < 400; ++step) {
      int op = rng() % 10;
      if (op < 6 || g.edges_num() == 0) {
        int s = rng() % 12, d = rng() % 12;
        int e = g.insert_edge(s, d, -1);
        // Automatic ids are never reused here, so each new id equals the number of edges inserted
        // so far and indexes ends directly.
        ASSERT_EQ(e, (int)ends.size());
        ends.push_back({s, d});
      } else if (op < 9) {
        int e = rng() % ends.size();
        // A removed id is skipped; the step is then spent without an edit.
        if (ends[e].first == -1) continue;
        g.remove_edge(e);
        ends[e].first = -1;
      } else {
        int v = rng() % 12;
        if (!g.node_use(v)) continue;
        g.remove_node(v);
        for (auto& p : ends)
          if (p.first == v || p.second == v) p.first = -1;
      }
    }
    ASSERT_TRUE(g.verify());
    int live = 0;
    for (int e = 0; e < (int)ends.size(); ++e) {
      bool in_use = ends[e].first != -1;
      ASSERT_EQ(g.edge_use(e), in_use) << e;
      if (!in_use) continue;
      ++live;
      EXPECT_EQ(g.edge_source(e), ends[e].first);
      EXPECT_EQ(g.edge_dest(e), ends[e].second);
      EXPECT_NE(g.get_edge(ends[e].first, ends[e].second), -1);
    }
    EXPECT_EQ(g.edges_num(), live);
    int degree_sum = 0;
    for (int v = 0; v < g.nodes_id_space_size(); ++v) {
      if (!g.node_use(v)) continue;
      int out = (int)walk(g, v, GraphBaseEdgeIter::dir_out).size();
      int in = (int)walk(g, v, GraphBaseEdgeIter::dir_in).size();
      EXPECT_EQ(out, g.node_out_edges_num(v));
      EXPECT_EQ(in, g.node_in_edges_num(v));
      // Only out-degrees are summed, so each live edge is counted once, at its source.
      degree_sum += out;
    }
    EXPECT_EQ(degree_sum, live);
  }
}

// ---- "Edges" records ----

TEST(GraphRecords, ReadInsertsEdgesWithTheirIds) {
  // Each record is three ints, id, source and destination, and "i 6" gives the int count: edge 0
  // runs 1 to 2, edge 1 runs 2 to 3, creating three nodes.
  options opt = options_from_text("[G]\nLineSize = 3\nEdges = { i 6\n0 1 2\n1 2 3\n}\n");
  GraphWeb g(0, false);
  g.read_option(opt, "G", 0, false);
  EXPECT_EQ(g.edges_num(), 2);
  EXPECT_EQ(g.edge_source(0), 1);
  EXPECT_EQ(g.edge_dest(0), 2);
  EXPECT_EQ(g.edge_source(1), 2);
  EXPECT_EQ(g.edge_dest(1), 3);
  EXPECT_EQ(g.nodes_num(), 3);

  // Filling with -9 shows that writing overwrote every slot, in id, source, destination order.
  std::vector<int> recs(6, -9);
  std::ostringstream unused;
  g.write_option(unused, recs, 0, false);
  EXPECT_EQ(recs, (std::vector<int>{0, 1, 2, 1, 2, 3}));
  EXPECT_TRUE(unused.str().empty());
}

TEST(GraphRecords, WrittenRecordsReadBack) {
  GraphWeb g(0, false);
  g.insert_edge(4, 0, 6);
  g.insert_edge(0, 4, 2);
  g.insert_edge(0, 0, 3);
  // Three edges with ids 6, 2 and 3 fill exactly nine ints.
  std::vector<int> recs(9);
  std::ostringstream unused;
  g.write_option(unused, recs, 0, false);
  std::ostringstream text;
  text << "[G]\nLineSize = 3\nEdges = { i 9\n";
  for (int v : recs) text << v << " ";
  text << "\n}\n";
  options opt = options_from_text(text.str());
  GraphWeb h(0, false);
  h.read_option(opt, "G", 0, false);
  // Reading the written records back gives each id the same ends, gaps in the ids included.
  for (int e : {2, 3, 6}) {
    EXPECT_TRUE(h.edge_use(e));
    EXPECT_EQ(h.edge_source(e), g.edge_source(e));
    EXPECT_EQ(h.edge_dest(e), g.edge_dest(e));
  }
  EXPECT_EQ(h.edges_num(), 3);
}

TEST(GraphRecords, EmptyEdgesInsertNothing) {
  // A count of 0 inserts no edge and creates no node.
  options opt = options_from_text("[G]\nLineSize = 3\nEdges = { i 0\n}\n");
  GraphWeb g(0, false);
  g.read_option(opt, "G", 0, false);
  EXPECT_EQ(g.edges_num(), 0);
  EXPECT_EQ(g.nodes_num(), 0);
}

TEST(GraphRecords, BadRecordsAreFatal) {
  GraphWeb g(0, false);
  // LineSize must be 3.
  options wrong = options_from_text("[G]\nLineSize = 5\nEdges = { i 5\n0 1 2 3 4\n}\n");
  EXPECT_DEATH(g.read_option(wrong, "G", 0, false),
               "Number of entries ine dges array is 5 instead of 3");
  // Four ints are not a whole number of three-int records.
  options partial = options_from_text("[G]\nLineSize = 3\nEdges = { i 4\n0 1 2 1\n}\n");
  EXPECT_DEATH(g.read_option(partial, "G", 0, false), "does not hold whole records of 3 ints");
  options negative = options_from_text("[G]\nLineSize = 3\nEdges = { i 3\n0 -4 2\n}\n");
  EXPECT_DEATH(g.read_option(negative, "G", 0, false), "Bad edge record 0 -4 2");
  // Without an Edges option under the section reading is fatal.
  options missing = options_from_text("[G]\nLineSize = 3\n");
  EXPECT_DEATH(g.read_option(missing, "G", 0, false), "option does not exists: G::Edges");
  g.insert_edge(0, 1, -1);
  g.insert_edge(1, 0, -1);
  std::vector<int> small(5);
  std::ostringstream unused;
  // Two edges need six ints, and the buffer holds five.
  EXPECT_DEATH(g.write_option(unused, small, 0, false), "cannot hold 2 records of 3 ints");
}

}  // namespace
