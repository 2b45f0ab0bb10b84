// Property bicluster sets: the table readers and their bad rows, list filling, growth, and the
// property joiner.
#include "analysis/propbic/pbicset.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/propbic/propbic_testing.h"
#include "analysis/propbic/propwgt.h"

using namespace propbic_test;

namespace {

// A scheme whose non-edge weight of (property node, bin) is set by hand; no edges.
class FlatScheme : public PropWgtSchemeBase {
 public:
  // Puts every node into the one bin, with the table sized to the graph's node count so that any
  // node's bin lookup stays in range.
  explicit FlatScheme(int nodes) { bins.m_bins_num = 1; bins.m_var_node_bin.assign(nodes, 0); }
  float get_edge_weight(int) const override { return 0.0f; }
  float get_edge_cnc(int) const override { return 0.0f; }
  float get_edge_prop_weight(int, int) const override { return 0.0f; }
  // A node past the end of w weighs 0. With one gene and no edges, this weight is also a property
  // node's margin, which the joiner test relies on.
  float get_non_edge_prop_weight(int n, int) const override {
    return n < static_cast<int>(w.size()) ? w[n] : 0.0f;
  }
  float get_edge_prop_cnc(int, int) const override { return 0.0f; }
  const ds_bitvec& get_pos_genes(int) const override { return none; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int) const override { return 0; }
  VarNodesBinsBase bins;
  std::vector<float> w;
  ds_bitvec none;
};

// Property groups 0 (slot 0) and 1 (slot 2) of 3 properties each (nodes 0..5), one gene group of
// 4 genes (nodes 6..9).
struct SetWorld {
  SmallData d{4, 3};
  options o;
  PropVarGraphLayers g{d.univ, o, "Default"};
  std::unique_ptr<FlatScheme> s;
  SetWorld() {
    // Captures what adding nodes writes to stderr and throws it away.
    stderr_of([&] {
      // Properties go in first, so property node ids run grp * 3 + p (0..5). The genes that follow
      // take nodes 6..9.
      for (int grp = 0; grp < 2; ++grp)
        for (int p = 0; p < 3; ++p) g.add_prop_node_to_group(grp, p);
      for (int v = 0; v < 4; ++v) g.add_var_node_to_group(0, v);
    });
    // Group 0 sits in layer slot 0 and group 1 in slot 2.
    g.prop_group_layer = {0, 2};
    // Built after the nodes are added, so num_nodes counts all ten.
    s = std::make_unique<FlatScheme>(g.num_nodes);
  }
};

}  // namespace

TEST(PBicSet, ReadsKeyDataAndMotifTables) {
  SetWorld w;
  PBicSet set(w.g, *w.s);
  // Ids 3 and 0 grow the set to four. Biclusters 1 and 2 are filled in empty with score 0.
  std::istringstream key("3 2.5\n0 1.5\n");
  // Fields flow across line ends, and "\r" counts as white space. "0 0 1 0" puts property 1 of
  // group 0 (node 1) into bicluster 0, and "0 1 2 0" puts gene 2 (node 8) there. Kinds 2 and -1
  // are both properties, giving nodes 3 and 5. The last row spans two lines: 3, -1, 2, 1, 0.
  std::istringstream data("0 0 1 0 0.1\n0 1 2 0 0.2\r\n3 2 0 1 0\n3 -1 2\n1 0");
  std::string err = stderr_of([&] { set.read(key, data, "t.bick", "t.bicd"); });
  ASSERT_EQ(set.bics.size(), 4u);
  // The gap-filled biclusters are active too.
  EXPECT_EQ(set.active.on_bits(), 4u);
  EXPECT_EQ(set.scores, (std::vector<float>{1.5f, 0.0f, 0.0f, 2.5f}));
  EXPECT_TRUE(set.bics[0].m_prop_nodes.get_ind(1));
  EXPECT_TRUE(set.bics[0].m_var_nodes.get_ind(8));
  EXPECT_TRUE(set.bics[3].m_prop_nodes.get_ind(3));
  EXPECT_TRUE(set.bics[3].m_prop_nodes.get_ind(5));
  EXPECT_EQ(set.bics[1].m_prop_nodes.on_bits(), 0u);
  EXPECT_NE(err.find("will add 1 bid 0 pid 1\n"), std::string::npos);
  EXPECT_NE(err.find("will add 5 bid 3 pid 2\n"), std::string::npos);
  // Id 6 lies beyond the four biclusters. It lengthens the motif lists to seven but adds no
  // bicluster.
  std::istringstream motifs("1 AC3G 5 9\n6 none 1 2\n");
  set.read_bicm(motifs, "t.bicm");
  // The digit in "AC3G" comes back as three '*'. Ids the table never names hold "none", with
  // range_to -1.
  EXPECT_EQ(set.patterns, (std::vector<std::string>{"none", "AC***G", "none", "none", "none",
                                                     "none", "none"}));
  EXPECT_EQ(set.range_from[1], 5);
  EXPECT_EQ(set.range_to[0], -1);
  EXPECT_EQ(set.bics.size(), 4u);
  EXPECT_FALSE(set.read("/nonexistent/bick", "/nonexistent/bicd"));
  EXPECT_FALSE(set.read_bicm("/nonexistent/bicm"));
  // A path that opens as a directory also gives false.
  EXPECT_FALSE(set.read_bicm("/"));  // a directory
}

TEST(PBicSet, BadRowsAreFatalNamingTheTableAndLine) {
  SetWorld w;
  struct Case {
    const char* key;
    const char* data;
    const char* msg;
  };
  const Case cases[] = {
      {"0 1\n", "0 0 7 0 0\n", "PBicSet\\(64\\): Cant match prop node 7 0 \\(t.bicd line 1\\)"},
      {"0 1\n", "0 0 1 0 0\n0 0 1 5 0\n", "Cant match prop node 1 5 \\(t.bicd line 2\\)"},
      {"0 1\n", "0 1 9 0 0\n", "Cant match var node 9 0 \\(t.bicd line 1\\)"},
      {"0 1\n", "0 1 1 1 0\n", "Cant match var node 1 1"},
      {"0 1\n", "0 1 1 0 0\n0 1 1 0 0\n",
       "PropVarBiclust\\(183\\): Trying to multiply add the node 7 to the nbicluster "
       "\\(t.bicd line 2\\)"},
      {"0 1\n", "0 0 1 0 0\n0 2 1 0 0\n",
       "PropVarBiclust\\(279\\): Trying to multiply add the prop node 1 to the nbicluster "
       "\\(t.bicd line 2\\)"},
      {"0 1\n", "1 1 1 0 0\n", "t.bicd line 1: bicluster id 1 outside the set of 1"},
      {"0 1\n", "0 1 x 0 0.1\n", "t.bicd line 1: \"x\" is not a node id"},
      {"0 1\n", "0 0 1 0 0.1\n2.5x 0 1 0 0\n", "t.bicd line 2: \"2.5x\" is not a bicluster id"},
      {"0 1\n", "0 0 1 0 0.1\n0 1", "t.bicd line 2: record cut short before a node id"},
      {"0 1\n", "0 0 1 0 nan\n", "\"nan\" is not a margin"},
      {"0 1\n-2 1\n", "", "t.bick line 2: \"-2\" is not a bicluster id \\(0..99999\\)"},
      {"id score\n0 1\n", "", "t.bick line 1: \"id\" is not a bicluster id"},
      {"0 1\n2.5x 1\n", "", "t.bick line 2: \"2.5x\" is not a bicluster id"},
      {"0 1\n1", "", "t.bick line 2: record cut short before a score"},
      {"0 12abc\n", "", "\"12abc\" is not a score"},
      {"0 1\r\n2147483647 1\r\n", "", "t.bick line 2: \"2147483647\" is not a bicluster id"},
      {"100000 1\n", "", "\"100000\" is not a bicluster id \\(0..99999\\)"},
  };
  // Each case gets a fresh set. The expected messages are regular expressions, hence the escaped
  // parentheses.
  for (const Case& c : cases) {
    PBicSet set(w.g, *w.s);
    std::istringstream key(c.key), data(c.data);
    // Streaming the tables names the failing case.
    EXPECT_DEATH(set.read(key, data, "t.bick", "t.bicd"), c.msg) << c.key << c.data;
  }
  const struct {
    const char* motifs;
    const char* msg;
  } motif_cases[] = {
      {"-1 A 0 0\n", "t.bicm line 1: \"-1\" is not a bicluster id \\(0..99999\\)"},
      {"0 A 0 0\n2147483647 A 0 0\n", "t.bicm line 2: \"2147483647\" is not a bicluster id"},
      {"0 A 0 0\n2.5x A 0 0\n", "t.bicm line 2: \"2.5x\" is not a bicluster id"},
      {"0 A 0\n", "t.bicm line 1: record cut short before a range end"},
      {"0 A 1x 0\n", "\"1x\" is not a range start"},
  };
  for (const auto& c : motif_cases) {
    PBicSet set(w.g, *w.s);
    std::istringstream motifs(c.motifs);
    EXPECT_DEATH(set.read_bicm(motifs, "t.bicm"), c.msg) << c.motifs;
  }
}

TEST(PBicSet, InitAppendsActiveBiclustersAndAddBicGrowsEveryList) {
  SetWorld w;
  PBicSet set(w.g, *w.s);
  // The returned reference is to the stored bicluster, so adding node 0 changes bics[0] itself.
  PropVarBiclust& first = set.add_bic();
  first.add_prop_node(0);
  EXPECT_EQ(set.scores, std::vector<float>{0.0f});
  EXPECT_EQ(set.patterns, std::vector<std::string>{""});
  EXPECT_EQ(set.range_to, std::vector<int>{0});
  // Clearing bicluster 0's flag shows that init leaves existing flags alone.
  set.active.clr_ind(0);
  PropVarBiclust a(w.g, *w.s, nullptr, nullptr), b(w.g, *w.s, nullptr, nullptr);
  a.add_prop_node(4);
  b.add_var_node(7);
  std::string err = stderr_of([&] { set.init({a, b}); });
  // The size reported counts the bicluster already there.
  EXPECT_EQ(err, "done init, size is 3\n");
  ASSERT_EQ(set.active.size, 3);
  EXPECT_FALSE(set.active.get_ind(0));
  EXPECT_TRUE(set.active.get_ind(1));
  EXPECT_TRUE(set.active.get_ind(2));
  EXPECT_TRUE(set.bics[1] == a);
  EXPECT_TRUE(set.bics[2] == b);
}

TEST(PBicSetJoinProps, JoinsTheBestNodeOfEveryPropertyNumber) {
  SetWorld w;
  // Margins per node with one gene: the node's non-edge weight.
  //   node 0 (pid 0): 0.5   node 3 (pid 0): 0.8  -> node 3
  //   node 1 (pid 1): 0.3   node 4 (pid 1): 0.3  -> node 1 (equal: the lower)
  //   node 2 (pid 2): 0     node 5 (pid 2): -1   -> none
  w.s->w = {0.5f, 0.3f, 0.0f, 0.8f, 0.3f, -1.0f};
  PBicSet source(w.g, *w.s), target(w.g, *w.s);
  // Five biclusters already in target push the joined copies to ids 5 and 6. The joiner records -1
  // as the source of each of the five.
  for (int i = 0; i < 5; ++i) target.add_bic();
  PropVarBiclust& b0 = source.add_bic();
  b0.add_var_node(6);
  b0.add_prop_node(1);  // a member: never joined again
  PropVarBiclust& b1 = source.add_bic();
  b1.add_var_node(7);
  source.add_bic().add_var_node(8);
  // Bicluster 2 is inactive, so it is never visited.
  source.active.clr_ind(2);
  // Every property node may be joined.
  ds_bitvec all(w.g.max_prop_node);
  all.set(true);
  PBicSetJoinProps join(w.g, source, all);
  std::string err = stderr_of([&] { join.compute_delta(target); });
  ASSERT_EQ(target.bics.size(), 7u);
  // Bicluster 0 is copied to id 5 and bicluster 1 to id 6.
  EXPECT_EQ(join.source_bic, (std::vector<int>{-1, -1, -1, -1, -1, 0, 1}));
  // Bicluster 0 holds node 1, so pid 1 comes from node 4.
  EXPECT_TRUE(target.bics[5].m_prop_nodes.get_ind(3));
  EXPECT_TRUE(target.bics[5].m_prop_nodes.get_ind(4));
  EXPECT_TRUE(target.bics[5].m_prop_nodes.get_ind(1));
  EXPECT_EQ(target.bics[5].m_prop_nodes.on_bits(), 3u);
  EXPECT_TRUE(target.bics[6].m_prop_nodes.get_ind(3));
  EXPECT_TRUE(target.bics[6].m_prop_nodes.get_ind(1));
  // Bicluster 1 gets node 3 (pid 0) and node 1 (pid 1, the lower of the tie), and nothing for pid
  // 2.
  EXPECT_EQ(target.bics[6].m_prop_nodes.on_bits(), 2u);
  // 0.8 + 0.3, the margins of the two joined nodes.
  EXPECT_NEAR(target.scores[6], 1.1f, 1e-6);
  EXPECT_NE(err.find("will join props, maxbid 3\n"), std::string::npos);
  // Inactive bicluster 2 is skipped without a message.
  EXPECT_EQ(err.find("at bic 2\n"), std::string::npos);
  EXPECT_NE(err.find("will add pid 0 node 3\n"), std::string::npos);

  // Nothing positive: no copy.
  w.s->w.assign(6, -0.5f);
  PBicSet t2(w.g, *w.s);
  err = stderr_of([&] { join.compute_delta(t2); });
  EXPECT_TRUE(t2.bics.empty());
  EXPECT_NE(err.find("done, pid to add 0\n"), std::string::npos);
}

TEST(PBicSet, TableDumpReadsBackItsLayerZeroPropertiesAndGenes) {
  SetWorld w;
  w.s->w = {0.5f, 0.25f, 0.0f, 1.0f, 2.0f, 0.0f};
  PropVarBiclust b(w.g, *w.s, nullptr, nullptr);
  b.add_prop_node(1);
  // Node 4 is property 1 of group 1, in layer slot 2.
  b.add_prop_node(4);  // slot 2: its own list, not the data table
  b.add_var_node(7);
  b.add_var_node(9);
  std::ostringstream key, data, s3, s4, s5, s6;
  // Dumped as bicluster 0. The data stream takes only the layer-0 properties and the genes.
  b.dump_to_tables(0, w.g, key, data, s3, s4, s5, s6, nullptr);
  // The slot-2 property's line goes to the last stream, not to the data table.
  EXPECT_EQ(s6.str(), "0\t1\n");
  PBicSet set(w.g, *w.s);
  std::istringstream kin(key.str()), din(data.str());
  stderr_of([&] { set.read(kin, din, "t.bick", "t.bicd"); });
  ASSERT_EQ(set.bics.size(), 1u);
  EXPECT_FLOAT_EQ(set.scores[0], b.m_weight);
  EXPECT_TRUE(set.bics[0].m_prop_nodes.get_ind(1));
  // Node 4 never reached the data table, so it is not read back.
  EXPECT_FALSE(set.bics[0].m_prop_nodes.get_ind(4));
  EXPECT_TRUE(set.bics[0].m_var_nodes == b.m_var_nodes);
}
