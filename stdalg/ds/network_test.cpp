// Flow network: edge slots and their growth, the edge-record reader (with its bounds), sharing of
// the numbers between networks, conservation checks and the residual search of the minimum cut.
#include "stdalg/ds/network.h"

#include <gtest/gtest.h>


#include "base/options.h"
#include "base/options_testing.h"
#include "stdalg/ds/bitvec.h"

namespace {

// Three records of five ints (id, source, dest, capacity, flow); the 15 ints fill them exactly.
// Record 2 has capacity 7 and flow 3, so residual 4.
const char* kThreeRecords =
    "[N]\nSource = 0\nSink = 1\nLineSize = 5\nEdges = { i 15\n"
    "0 0 2 4 1\n1 2 1 6 1\n2 0 1 7 3\n}\n";

TEST(Network, SlotsGrowToCoverTheEdgeWritten) {
  // Four slots and no nodes; writing edge 9 grows every table to 10.
  Network net(4);
  EXPECT_EQ(net.nodes_num(), 0);
  EXPECT_EQ(net.net_data->capacity.size(), 4u);
  net.set_capacity(9, 5);
  EXPECT_EQ(net.net_data->capacity.size(), 10u);
  EXPECT_EQ(net.net_data->flow.size(), 10u);
  EXPECT_EQ(net.net_data->residual[9], 5);
  // The graph's edge id space wins when it is larger.
  net.insert_edge(0, 1, 20);
  net.set_capacity(12, 1);
  EXPECT_EQ(net.net_data->capacity.size(), 21u);
  EXPECT_DEATH(net.set_capacity(-2, 1), "Negative edge id -2");
}

TEST(Network, LoweringCapacityBelowFlowCutsTheFlow) {
  Network net(1);
  // Capacity 8 with flow 5 leaves residual 3; lowering to 2 clips the flow, and raising to 9 keeps
  // flow 2, so residual 7.
  EXPECT_EQ(net.insert_net_edge(0, 1, 0, 8, 5), 0);
  EXPECT_EQ(net.net_data->residual[0], 3);
  net.set_capacity(0, 2);
  EXPECT_EQ(net.net_data->capacity[0], 2);
  EXPECT_EQ(net.net_data->flow[0], 2);
  EXPECT_EQ(net.net_data->residual[0], 0);
  net.set_capacity(0, 9);
  EXPECT_EQ(net.net_data->flow[0], 2);
  EXPECT_EQ(net.net_data->residual[0], 7);
}

TEST(Network, ReadsRecordsWithAndWithoutTheGraph) {
  options opt = options_from_text(kThreeRecords);
  Network bare(0);
  // with_graph false reads only the numbers: no edge is inserted.
  bare.read_option(opt, "N", -1, false);
  EXPECT_EQ(bare.edges_num(), 0);
  EXPECT_EQ(bare.net_data->source, 0);
  EXPECT_EQ(bare.net_data->sink, 1);
  EXPECT_EQ(bare.net_data->capacity.size(), 4u);  // 15 / 5 + 1
  EXPECT_EQ(bare.net_data->capacity[2], 7);
  EXPECT_EQ(bare.net_data->flow[2], 3);
  EXPECT_EQ(bare.net_data->residual[2], 4);

  Network full(0);
  // With the graph, edge 1 runs from node 2 to node 1; source 0 and sink 1 are skipped by the
  // feasibility check.
  full.read_option(opt, "N", -1, true);
  EXPECT_EQ(full.edges_num(), 3);
  EXPECT_EQ(full.edge_source(1), 2);
  EXPECT_EQ(full.edge_dest(1), 1);
  EXPECT_EQ(full.is_feasible(), -1);  // node 2: in 1, out 1
}

TEST(Network, RecordTablesCoverTheLargestEdgeId) {
  // Ids 9 and 3 in two records: 10 / 5 + 1 = 3 slots would be too few, so the largest id sets the
  // size to 10.
  options opt = options_from_text("[N]\nSource = 0\nSink = 1\nLineSize = 5\nEdges = { i 10\n"
                          "9 0 1 4 0\n3 1 0 2 1\n}\n");
  Network net(0);
  net.read_option(opt, "N", -1, true);
  EXPECT_EQ(net.net_data->capacity.size(), 10u);
  EXPECT_EQ(net.net_data->capacity[9], 4);
  EXPECT_EQ(net.net_data->residual[3], 1);
}

TEST(Network, MalformedRecordsAreFatal) {
  Network net(0);
  options partial = options_from_text("[N]\nSource = 0\nSink = 1\nLineSize = 5\nEdges = { i 7\n"
                              "0 0 1 4 0 1 0\n}\n");
  EXPECT_DEATH(net.read_option(partial, "N", -1, false), "does not hold whole records of 5 ints");
  // LineSize 4 leaves no room for the flow after the capacity at column 3.
  options narrow = options_from_text("[N]\nSource = 0\nSink = 1\nLineSize = 4\nEdges = { i 4\n"
                             "0 0 1 4\n}\n");
  EXPECT_DEATH(net.read_option(narrow, "N", -1, false),
               "LineSize 4 is too small for capacity and flow at column 3");
  // With the graph, the graph reader runs first and stops the run with its own message before the
  // numbers are checked.
  EXPECT_DEATH(net.read_option(narrow, "N", -1, true),
               "Number of entries ine dges array is 4 instead of 5");
  options negative = options_from_text("[N]\nSource = 0\nSink = 1\nLineSize = 5\nEdges = { i 5\n"
                               "-3 0 1 4 0\n}\n");
  EXPECT_DEATH(net.read_option(negative, "N", -1, false), "Bad edge id -3");
  // Sink is read as required, so its absence is fatal.
  options no_sink = options_from_text("[N]\nSource = 0\n");
  EXPECT_DEATH(net.read_option(no_sink, "N", -1, false), "option does not exists: N::Sink");
}

TEST(Network, ClearZeroesNumbersOnly) {
  options opt = options_from_text(kThreeRecords);
  Network net(0);
  net.read_option(opt, "N", -1, true);
  net.clear();
  EXPECT_EQ(net.edges_num(), 3);
  EXPECT_EQ(net.net_data->sink, 1);
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(net.net_data->capacity[e], 0);
    EXPECT_EQ(net.net_data->flow[e], 0);
    EXPECT_EQ(net.net_data->residual[e], 0);
  }
}

TEST(Network, CopiesAndSharedRecords) {
  Network a(2);
  a.insert_net_edge(0, 1, 0, 5, 0);
  // copy gets its own numbers and no edges, so changing it leaves a untouched.
  Network copy(a);
  EXPECT_EQ(copy.edges_num(), 0);
  copy.set_capacity(0, 1);
  EXPECT_EQ(a.net_data->capacity[0], 5);

  // shared holds a's record: the count becomes 2 and a's changes show through.
  Network shared(&a);
  EXPECT_EQ(a.net_data->ref_count, 2);
  a.set_capacity(0, 7);
  EXPECT_EQ(shared.net_data->capacity[0], 7);

  // Assigning to a holder of a shared record gives it a private one.
  shared = copy;
  EXPECT_NE(shared.net_data, a.net_data);
  // shared held a's record with a count of 2; after the assignment a's count falls back to 1.
  EXPECT_EQ(a.net_data->ref_count, 1);
  EXPECT_EQ(shared.net_data->capacity[0], 1);
  // A sole holder keeps its record and takes the numbers.
  Network::NetworkData* own = copy.net_data;
  copy = a;
  EXPECT_EQ(copy.net_data, own);
  EXPECT_EQ(copy.net_data->capacity[0], 7);

  shared.share_data(&a);
  EXPECT_EQ(a.net_data->ref_count, 2);
  shared.share_data(&a);  // sharing what is already held changes nothing
  EXPECT_EQ(a.net_data->ref_count, 2);
  // detouch_data gives shared a private copy of the current numbers, so both counts return to 1.
  shared.detouch_data();
  EXPECT_EQ(a.net_data->ref_count, 1);
  EXPECT_EQ(shared.net_data->ref_count, 1);
  EXPECT_EQ(shared.net_data->capacity[0], 7);
  {
    Network third(&shared);
    EXPECT_EQ(shared.net_data->ref_count, 2);
  }
  EXPECT_EQ(shared.net_data->ref_count, 1);
}

TEST(Network, ConservationChecks) {
  // Path 0 -> 1 -> 2 -> 3 with flows 4, 3, 3: node 1 takes in 4 and sends 3, an excess of 1, and
  // is the first unbalanced node.
  Network net(3);
  net.net_data->source = 0;
  net.net_data->sink = 3;
  net.insert_net_edge(0, 1, 0, 5, 4);
  net.insert_net_edge(1, 2, 1, 5, 3);
  net.insert_net_edge(2, 3, 2, 5, 3);
  EXPECT_EQ(net.node_excess(1), 1);
  EXPECT_EQ(net.node_excess(2), 0);
  EXPECT_EQ(net.is_feasible(), 1);
  // Setting flows and residuals together keeps capacity 5 = flow + residual on each edge, and
  // every inner node balances at 4.
  net.net_data->flow[1] = 4;
  net.net_data->residual[1] = 1;
  net.net_data->flow[2] = 4;
  net.net_data->residual[2] = 1;
  EXPECT_EQ(net.is_feasible(), -1);
  // 5 != 4 + 2 breaks the record rule, which node_excess checks before summing.
  net.net_data->residual[2] = 2;
  EXPECT_DEATH(net.node_excess(2), "At edge 2 cap =5 flows = 4 , 2");
}

TEST(Network, MinCutSearchesTheResidualNetwork) {
  // 0 -> 1 -> 2 (sink) and 0 -> 3, flows on the first path.
  Network net(0);
  net.net_data->source = 0;
  net.net_data->sink = 2;
  // Edge 0 is saturated (residual 0) and edge 2 has residual 1, so the search from 0 reaches 3 but
  // neither 1 nor the sink.
  net.insert_net_edge(0, 1, 0, 2, 2);
  net.insert_net_edge(1, 2, 1, 3, 2);
  net.insert_net_edge(0, 3, 2, 1, 0);
  ds_bitvec side(4);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(net.get_mincut(&side));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RaList with 4\n");
  EXPECT_TRUE(side.get_ind(0));
  EXPECT_TRUE(side.get_ind(3));
  EXPECT_FALSE(side.get_ind(1));
  EXPECT_EQ(side.on_bits(), 2u);
  // Capacity 3 leaves residual 1 on edge 0, and edge 1 has residual 1, so the sink is reached and
  // the search returns false.
  net.set_capacity(0, 3);  // spare capacity along 0 -> 1 -> 2
  testing::internal::CaptureStderr();
  EXPECT_FALSE(net.get_mincut(nullptr));
  testing::internal::GetCapturedStderr();
  ds_bitvec tiny(2);
  EXPECT_DEATH(net.get_mincut(&tiny), "Cut side of 2 bits cannot hold node ids below 4");
}

TEST(Network, MinCutOnlySourceWhenNothingLeaves) {
  Network net(0);
  net.net_data->source = 1;
  net.net_data->sink = 0;
  // Edge 1 -> 0 is saturated and edge 2 -> 1 carries no flow to follow backwards, so only the
  // source is reached.
  net.insert_net_edge(1, 0, 0, 4, 4);
  net.insert_net_edge(2, 1, 1, 4, 0);
  ds_bitvec side(3);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(net.get_mincut(&side));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(side.on_bits(), 1u);
  EXPECT_TRUE(side.get_ind(1));
}

// Node ids with gaps: the seen table spans the id space, not the node count.
TEST(Network, MinCutWithNodeIdGaps) {
  Network net(0);
  net.net_data->source = 3;
  net.net_data->sink = 5;
  // Nodes 3, 5 and 7 leave gaps below id 7; edge 3 -> 5 with spare capacity reaches the sink.
  net.insert_net_edge(3, 5, 0, 2, 0);
  net.insert_net_edge(3, 7, 1, 2, 0);
  ds_bitvec side(8);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(net.get_mincut(&side));
  // With capacity 0 on 3 -> 5 the sink is cut off, while node 7 is still reached through edge 1.
  net.set_capacity(0, 0);
  EXPECT_TRUE(net.get_mincut(&side));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(side.get_ind(7));
  EXPECT_FALSE(side.get_ind(5));
}

}  // namespace
