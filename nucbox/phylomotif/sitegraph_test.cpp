// Motif substitution graph: the filters of the named and id edge tables, capacities, the
// one-substitution completion and the shuffle of edge values.
#include "nucbox/phylomotif/sitegraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "stdalg/alg/random.h"

namespace {

// Tests SiteSubsGraph. read_graph feeds both tables to read with stderr captured and returns the
// log, so the tests can compare progress lines. out_dests lists the destinations of a node's
// out-edges in iterator order, which in these tests follows insertion order. The tests walk named
// and id records through each filter, including values exactly at a bound, check capacity
// truncation and the fatal messages for bad samples and edges, then check what completion adds and
// that the shuffle keeps each node's multiset of out-edge values.
std::string read_graph(SiteSubsGraph& g, const std::string& edges, const std::string& samples,
                       bool prod_form) {
  std::istringstream e(edges), s(samples);
  testing::internal::CaptureStderr();
  g.read(e, "edges.tab", s, "samples.tab", prod_form);
  return testing::internal::GetCapturedStderr();
}

std::vector<int> out_dests(const SiteSubsGraph& g, int n) {
  std::vector<int> d;
  std::unique_ptr<GraphBaseEdgeIter> it(g.new_edge_iter(n, GraphBaseEdgeIter::dir_out));
  for (; it->m_edge != -1; ++*it) d.push_back(it->m_other);
  return d;
}

TEST(SiteSubsGraph, NamedRecordsPassTheFiltersInOrder) {
  SiteSubsGraph g;
  g.min_weight = 1.0f;
  g.max_dist = 3;
  g.min_freq = 0.5f;
  g.min_count = 1.0f;
  g.skip_out = true;
  // With min_freq set, each sample needs id, name, count and frequency; the extra fields on B1's
  // line are ignored.
  const std::string samples =
      "0 A1 5 0.9\n1 B1 4 0.8 extra fields\n2 C1 0.5 0.9\n3 D1 1 0.9\n4 E1 5 0.5\n";
  const std::string edges =
      "A1 B1 5 2.5 0 1\n"   // edge 0
      "A1 B1 5 0.5 0 1\n"   // weight below min_weight: dropped before any name
      "A1 OUT 1 2 0 1\n"    // "OUT" dropped after the source
      "NEW1 B1 1 2 0 1\n"   // unknown source: count 0, registered, dropped
      "A1 NEW2 1 2 0 1\n"   // unknown destination: frequency 0, registered, dropped
      "C1 A1 1 2 0 1\n"     // source count 0.5 not above 1
      "B1 A1 3 1.5 7 9\n"   // distance above 3
      "B1 A1 2 1.5 7 2\n"   // edge 1
      "D1 A1 1 2 0 1\n"     // source count exactly 1: not above it
      "A1 B1 1 1 0 1\n"     // weight exactly min_weight: edge 2
      "B1 A1 1 2 0 3\n"     // distance exactly 3: edge 3
      "A1 E1 1 2 0 1\n"     // destination frequency exactly 0.5: edge 4
      "E1 A1 1 2 0 1\n";    // source frequency exactly 0.5: edge 5
  const std::string log = read_graph(g, edges, samples, false);
  // Only the first passing record prints the counter, because the record dropped for weight still
  // advances it to 2.
  EXPECT_EQ(log, "read 5 mot samps\n0\ngot 6 edges \n");  // counter 0 printed for the first record
  ASSERT_EQ(g.edges_id_space_size(), 6);
  EXPECT_FLOAT_EQ(g.edge_weights[0], 2.5f);
  EXPECT_FLOAT_EQ(g.edge_amounts[0], 5.0f);
  EXPECT_FLOAT_EQ(g.edge_extras[1], 7.0f);
  // The capacity is trunc(5 x cap_scale 1) = 5.
  EXPECT_EQ(g.net_data->capacity[0], 5);
  EXPECT_EQ(g.edge_source(1), 1);
  EXPECT_EQ(g.edge_dest(1), 0);
  // Edge 4 is A1 to E1, whose sample id is 4.
  EXPECT_EQ(g.edge_dest(4), 4);
  EXPECT_EQ(g.edge_source(5), 4);
  // NEW1 and NEW2 follow the largest sample id, 4, in the order they were registered. OUT is never
  // registered because skip_out drops its record before the destination is registered.
  EXPECT_EQ(g.mot_ids.at("NEW1"), 5);
  EXPECT_EQ(g.mot_ids.at("NEW2"), 6);
  EXPECT_EQ(g.mot_ids.count("OUT"), 0u);
  EXPECT_EQ(g.mot_names.size(), 7u);
  // Names registered by edges keep count 0.
  EXPECT_FLOAT_EQ(g.mot_counts[5], 0.0f);
}

TEST(SiteSubsGraph, CapacitiesTruncateTowardZero) {
  struct Case {
    float amount;
    int scale;
    int capacity;
  } cases[] = {{0.9f, 3, 2}, {-0.9f, 3, -2}, {4.0f, 2, 8},
               // the floats nearest the int range's ends
               {1.0f, 2147483520, 2147483520}, {-1.0f, 2147483520, -2147483520}};
  for (const Case& c : cases) {
    SiteSubsGraph g;
    g.cap_scale = c.scale;
    g.min_count = -1.0f;
    std::ostringstream edges;
    edges << "A1 B1 " << c.amount << " 0.25 2\n";
    read_graph(g, edges.str(), "", true);
    ASSERT_EQ(g.edges_id_space_size(), 1);
    EXPECT_EQ(g.net_data->capacity[0], c.capacity) << c.amount;
    EXPECT_FLOAT_EQ(g.edge_weights[0], c.amount * 0.25f);  // product form: no weight filter
  }
}

TEST(SiteSubsGraph, IdRecordsSumWeightedBranchValues) {
  SiteSubsGraph g;
  g.branch_num = 2;
  g.branch_weights = {1.0f, 10.0f};
  // min_count 0 lets sources with counts 3 and 2 through but drops the record from TCGA, whose
  // count is 0. With two branches, each sample line needs id, name, count and two branch values.
  g.min_count = 0.0f;
  // CRLF lines, and a last line without a newline.
  std::istringstream s("0 ACGT 3 7 7\r\n1 ACGA 2 7 7\r\n2 TCGA 0 7 7");
  std::istringstream e("0 1 1 2 4 0.5 3\r\n2 0 1 1 1 0.5 3\n1 0 0.5 0 1 9 1");
  testing::internal::CaptureStderr();
  g.read_ndx(e, "edges.tab", s, "samples.tab");
  const std::string log = testing::internal::GetCapturedStderr();
  // The dropped record from node 2 still logs its read line but gets no eid line. The third
  // record's values 0.5 and 0 give a total of 0.5.
  EXPECT_EQ(log,
            "read 3 mot samps\nread edges 0 1 samp 0.5 dist 3\neid 0 tot 21\n"
            "read edges 2 0 samp 0.5 dist 3\nread edges 1 0 samp 9 dist 1\neid 1 tot 0.5\n"
            "got 2 edges \n");
  ASSERT_EQ(g.edge_branch_vals.size(), 2u);
  EXPECT_EQ(g.edge_branch_vals[0], (std::vector<float>{1, 2}));
  EXPECT_EQ(g.net_data->capacity[0], 4);
  EXPECT_FLOAT_EQ(g.edge_weights[1], 0.5f);
  EXPECT_EQ(g.mot_ids.at("TCGA"), 2);
  // A frequency exactly at min_freq passes, at the source and at the destination.
  SiteSubsGraph h;
  h.min_freq = 0.5f;
  // h has no branches, so each sample is id, name, count, frequency, and each edge is source,
  // destination, amount, sample value, distance.
  std::istringstream hs("0 A 1 0.5\n1 C 1 0.9\n"), he("0 1 1 1 1\n1 0 1 1 1\n");
  testing::internal::CaptureStderr();
  h.read_ndx(he, "edges.tab", hs, "samples.tab");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(h.edges_id_space_size(), 2);
}

// Each case runs read_ndx on an empty edge table, so only the sample table can fail. The messages
// are regular expressions, hence the escaped parentheses. The cases cover too few fields for 3 or
// 4 needed, ids outside the range or with trailing text, header or trailer lines, and NaN or
// negative counts.
TEST(SiteSubsGraphDeathTest, BadSampleRecordsAreFatal) {
  struct Case {
    const char* samples;
    float min_freq;
    int branch_num;
    const char* message;
  } cases[] = {
      {"0 A 1\n1 C\n", -1, 0, "samples.tab line 2: record cut short: 2 fields, not 3"},
      {"0 A 1\n", 0, 0, "samples.tab line 1: record cut short: 3 fields, not 4"},
      {"0 A 1\n-2 C 1\n", -1, 0, "samples.tab line 2: \"-2\" is not a sample id \\(0..19999999\\)"},
      {"-1 A 1\n", -1, 0, "line 1: \"-1\" is not a sample id \\(0..19999999\\)"},
      {"20000000 A 1\n", -1, 0, "line 1: \"20000000\" is not a sample id \\(0..19999999\\)"},
      {"12abc A 1\n", -1, 0, "samples.tab line 1: \"12abc\" is not a sample id"},
      {"100000000 A 1\n", -1, 0, "line 1: \"100000000\" is not a sample id \\(0..19999999\\)"},
      {"2147483647 A 1\n", -1, 0, "line 1: \"2147483647\" is not a sample id"},
      {"id name count\n0 A 1\n", -1, 0, "samples.tab line 1: \"id\" is not a sample id"},
      {"0 A 1\nend of samples\n", -1, 0, "samples.tab line 2: \"end\" is not a sample id"},
      {"0 A nan\n", -1, 0, "samples.tab line 1: \"nan\" is not a sample count"},
      {"0 A -1\n", -1, 0, "line 1: \"-1\" is not a sample count \\(must be >= 0\\)"},
      {"0 A 1 x\n", 0, 0, "samples.tab line 1: \"x\" is not a frequency"},
      {"0 A 1 b 0.5\n", 0, 1, "samples.tab line 1: \"b\" is not a branch value"},
  };
  for (const Case& c : cases) {
    SiteSubsGraph g;
    g.min_freq = c.min_freq;
    g.branch_num = c.branch_num;
    // The weights are sized to branch_num so that read_ndx's own checks pass and the sample error
    // is the one reported.
    g.branch_weights.assign(static_cast<size_t>(c.branch_num), 1.0f);
    std::istringstream s(c.samples), e("");
    EXPECT_DEATH(g.read_ndx(e, "edges.tab", s, "samples.tab"), c.message) << c.samples;
  }
}

TEST(SiteSubsGraphDeathTest, BadEdgeRecordsAreFatal) {
  enum Form { ids, plain, product };
  struct Case {
    Form form;
    const char* edges;
    const char* message;
  } cases[] = {
      {ids, "0 1 1 1\n", "edges.tab line 1: record cut short before a distance"},
      {ids, "0 x 1 1 1\n", "edges.tab line 1: \"x\" is not a destination id"},
      {ids, "0 1 nan 1 1\n", "edges.tab line 1: \"nan\" is not an amount"},
      {ids, "0 1 1 1 1\n# end\n", "edges.tab line 2: \"#\" is not a source id"},
      {ids, "0 7 1 1 1\n",
       "edges.tab line 1: id edge 0 7 names node 7, which the sample table did not register"},
      {ids, "0 2 1 1 1\n", "names node 2, which the sample table did not register"},
      {ids, "0 4 1 1 1\n", "names node 4, which the sample table did not register"},
      {ids, "-1 0 1 1 1\n", "names node -1, which the sample table did not register"},
      {plain, "A B 5 2.5 0\n", "edges.tab line 1: record cut short before a distance"},
      {plain, "A B 5 2.5 0 1x\n", "edges.tab line 1: \"1x\" is not a distance"},
      {plain, "A B 5 2.5 0 1\nA B inf 2.5 0 1\n", "edges.tab line 2: \"inf\" is not an amount"},
      {product, "A B 3e38 3e38 1\n", "edges.tab line 1: the weight amount x factor inf is out of range"},
      {product, "A B 1e10 1 1\n", "edges.tab line 1: capacity 1e\\+10 x 1 outside int range"},
      {product, "A B 2147483648 1 1\n", "line 1: capacity 2.14748e\\+09 x 1 outside int range"},
  };
  for (const Case& c : cases) {
    SiteSubsGraph g;
    g.min_count = -1;
    // The samples skip id 2 and end before 4, so those ids, and -1, fail the registration check.
    // The CRLF line still registers B as id 1.
    std::istringstream s("0 A 1\n1 B 1\r\n3 C 1\n"), e(c.edges);
    if (c.form == ids)
      EXPECT_DEATH(g.read_ndx(e, "edges.tab", s, "samples.tab"), c.message) << c.edges;
    else
      EXPECT_DEATH(g.read(e, "edges.tab", s, "samples.tab", c.form == product), c.message) << c.edges;
  }
  // The branch checks run before either table is read, so empty streams are enough.
  SiteSubsGraph g;
  g.branch_num = 2;
  g.branch_weights = {1.0f};
  std::istringstream s(""), e("");
  EXPECT_DEATH(g.read_ndx(e, "edges.tab", s, "samples.tab"), "1 branch weights for 2 branch values");
  g.branch_num = -1;
  EXPECT_DEATH(g.read_ndx(e, "edges.tab", s, "samples.tab"),
               "Substitution graph: negative branch_num -1");
}

TEST(SiteSubsGraph, CompletionLinksVariantsOneBaseApart) {
  SiteSubsGraph g;
  g.min_count = -1.0f;
  g.branch_num = 1;
  // Each sample carries one branch value. The named edges are ACGT to GGGG and ACGA to GGGG, edges
  // 0 and 1.
  read_graph(g, "ACGT GGGG 1 1 0 1\nACGA GGGG 1 1 0 1\n", "0 ACGT 1 0\n1 ACGA 1 0\n2 GGGG 1 0\n3 ACCA 1 0\n", false);
  testing::internal::CaptureStderr();
  g.complete_ham_one();
  testing::internal::GetCapturedStderr();
  // ACCA had no node: the edge from ACGA creates it, and it is visited later (id 3 > 1).
  EXPECT_EQ(out_dests(g, 0), (std::vector<int>{2, 1}));
  EXPECT_EQ(out_dests(g, 1), (std::vector<int>{2, 3, 0}));
  EXPECT_EQ(out_dests(g, 3), std::vector<int>{1});
  EXPECT_TRUE(out_dests(g, 2).empty());  // no registered word one base from GGGG
  ASSERT_EQ(g.edges_id_space_size(), 6);
  EXPECT_EQ(g.net_data->capacity[2], 0);
  EXPECT_EQ(g.edge_branch_vals[0], std::vector<float>{0.0f});  // earlier edges gain zero vectors
  EXPECT_FLOAT_EQ(g.edge_weights[3], 0.0f);
  // A pair already linked one way gets only the reverse edge.
  SiteSubsGraph h;
  h.min_count = -1.0f;
  // Branch_num 0 here, so samples are id, name, count. Node 0 already links to ACGA, so only node
  // 1's edge back to ACGT is added.
  read_graph(h, "ACGT ACGA 1 1 0 1\n", "0 ACGT 1\n1 ACGA 1\n", false);
  testing::internal::CaptureStderr();
  h.complete_ham_one();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(h.edges_id_space_size(), 2);
  EXPECT_EQ(out_dests(h, 1), std::vector<int>{0});
}

TEST(SiteSubsGraph, ShuffleKeepsEachNodesOutEdgeValues) {
  SiteSubsGraph g;
  g.branch_num = 1;
  g.branch_weights = {1.0f};
  g.min_count = -1.0f;
  std::istringstream s("0 A 1 0\n1 C 1 0\n2 G 1 0\n3 T 1 0\n");
  // With the single branch weight 1, each edge's weight equals its one branch value. The check
  // inside values tests that they stay paired after shuffling. The out-degrees are 3, 1, 1 and 0.
  std::istringstream e("0 1 1 1 0 1\n0 2 2 1 0 1\n0 3 3 1 0 1\n1 2 4 1 0 1\n2 3 5 1 0 1\n");
  testing::internal::CaptureStderr();
  g.read_ndx(e, "edges.tab", s, "samples.tab");
  testing::internal::GetCapturedStderr();
  auto values = [&](int n) {
    std::vector<float> v;
    std::unique_ptr<GraphBaseEdgeIter> it(g.new_edge_iter(n, GraphBaseEdgeIter::dir_out));
    for (; it->m_edge != -1; ++*it) {
      EXPECT_EQ(g.edge_branch_vals[it->m_edge][0], g.edge_weights[it->m_edge]);
      v.push_back(g.edge_weights[it->m_edge]);
    }
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<std::vector<float>> before;
  for (int n = 0; n < 4; ++n) before.push_back(values(n));
  Random::reset(11);
  testing::internal::CaptureStderr();
  g.randomize(3);
  const std::string log = testing::internal::GetCapturedStderr();
  // Each swap logs one line: 3 x 3 for node 0, 3 each for nodes 1 and 2, none for node 3.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3 * 3 + 3 + 3);  // d x factor per node
  for (int n = 0; n < 4; ++n) EXPECT_EQ(values(n), before[n]) << n;
  testing::internal::CaptureStderr();
  // Factor 0 makes no swaps and logs nothing.
  g.randomize(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
