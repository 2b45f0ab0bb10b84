// Bicluster sets: the key, data and motif tables, replacing a bicluster, and the writer.
#include "analysis/expbic/bicset.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/expbic/expbic_testing.h"

namespace {

using expbic_test::RandomBicGraph;
using expbic_test::stderr_of;

// Four conditions and six genes in two groups each: condition nodes 0-7, gene nodes 8-19.
struct SetGraph {
  RandomBicGraph r{4, 6, 2, 2, 0.4, 3, false};
  BicSet set{r.g, *r.scheme};
  // Names the streams t.bick and t.bicd, so the error messages can be matched.
  void read(const std::string& key, const std::string& data) {
    std::istringstream k(key), d(data);
    set.read(k, d, "t.bick", "t.bicd");
  }
};

// Lists the set bits in ascending order.
std::vector<int> members(const ds_bitvec& v) {
  std::vector<int> m;
  for (ds_bitvec_iter i(v); i != -1; ++i) m.push_back(i);
  return m;
}

TEST(BicSetTest, KeyAndDataTablesFillTheSet) {
  SetGraph s;
  // Fields may span lines: "0 1.5 1 2.5" are two key rows; id 3 makes ids 1 and 2 exist.
  s.read("0 1.5 1\n2.5\n3 4\n0 7\r\n", "0 0 2 1 9.9\n0 1 5 1 0\n3 2 0 0 0\n3 -1 1 0 0\n3 1 0 0 0\n");
  // Id 0 is named twice and keeps its last score, 7. Id 2 is never named and gets 0.
  EXPECT_EQ(s.set.scores, (std::vector<float>{7, 2.5, 0, 4}));
  EXPECT_EQ(s.set.active.size, 4);
  EXPECT_EQ(s.set.active.on_bits(), 4u);
  ASSERT_EQ(s.set.bics.size(), 4u);
  EXPECT_EQ(members(s.set.bics[0].exp_nodes), std::vector<int>{6});   // condition 2, group 1
  EXPECT_EQ(members(s.set.bics[0].var_nodes), std::vector<int>{19});  // gene 5, group 1
  // Rows of kind 2 and kind -1 both add conditions, namely nodes 0 and 1. Gene 0 of group 0 is
  // node 8.
  EXPECT_EQ(members(s.set.bics[3].exp_nodes), (std::vector<int>{0, 1}));
  EXPECT_EQ(members(s.set.bics[3].var_nodes), std::vector<int>{8});
  EXPECT_TRUE(members(s.set.bics[1].exp_nodes).empty());

  SetGraph empty;
  // Empty tables give no biclusters and an active set of size 0.
  empty.read("", "");
  EXPECT_TRUE(empty.set.bics.empty());
  EXPECT_EQ(empty.set.active.size, 0);
}

TEST(BicSetTest, WrittenTablesReadBackToTheSameBiclusters) {
  SetGraph s;
  std::ostringstream key, data;
  std::vector<ExpVarBiclust> originals;
  for (int k = 0; k < 3; ++k) {
    ExpVarBiclust b(s.r.g, *s.r.scheme);
    for (int c = k; c < 8; c += 3) b.add_exp_node(c);
    for (int v = 8 + k; v < 20; v += 2) b.add_var_node(v);
    // Each bicluster writes one key row and one data row per member; the score written is its
    // weight.
    b.dump_to_tables(k, key, data);
    originals.push_back(b);
  }
  ExpVarBiclust empty(s.r.g, *s.r.scheme);
  std::ostringstream empty_key, empty_data;
  empty.dump_to_tables(3, empty_key, empty_data);
  // An empty bicluster still writes a key row with weight 0, but no data rows.
  EXPECT_EQ(empty_key.str(), "3\t0\n");
  EXPECT_EQ(empty_data.str(), "");
  s.read(key.str(), data.str());
  ASSERT_EQ(s.set.bics.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(s.set.bics[k] == originals[k]);
    EXPECT_NEAR(s.set.scores[k], originals[k].weight, 1e-4);
    // The read-back biclusters recompute the same weight from their members.
    EXPECT_NEAR(s.set.bics[k].weight, originals[k].weight, 1e-4);
  }
  // Data rows: conditions first, then genes, each with its margin.
  std::istringstream rows(data.str());
  std::string first;
  std::getline(rows, first);
  std::ostringstream want;
  // The first row is bicluster 0, kind 0 (a condition), node 0 in group 0, then its margin.
  want << "0\t0\t0\t0\t" << originals[0].get_exp_margin(0);
  EXPECT_EQ(first, want.str());
}

// Fields must parse whole: "nan", "1e40" and "12abc" are refused. Ids from 100000 up are refused
// with the allowed range in the message. A kind-2 row counts as a condition, so repeating
// condition 1 hits the condition duplicate message.
TEST(BicSetDeathTest, BadRecordsAreFatalNamingTheTableAndLine) {
  const struct {
    const char* key;
    const char* data;
    const char* message;
  } cases[] = {
      {"id score\n", "", "t.bick line 1: \"id\" is not a bicluster id"},
      {"0 1\n1\n", "", "t.bick line 2: record cut short before a score"},
      {"-1 2\n", "", "t.bick line 1: \"-1\" is not a bicluster id \\(0..99999\\)"},
      {"0 abc\n", "", "t.bick line 1: \"abc\" is not a score"},
      {"0 nan\n", "", "\"nan\" is not a score"},
      {"0 1e40\n", "", "\"1e40\" is not a score"},
      {"12abc 1\n", "", "\"12abc\" is not a bicluster id"},
      {"0 1\r\n2147483647 1\r\n", "", "t.bick line 2: \"2147483647\" is not a bicluster id"},
      {"100000000 1\n", "", "t.bick line 1: \"100000000\" is not a bicluster id \\(0..99999\\)"},
      {"0 1\n", "0 0 1\n", "t.bicd line 1: record cut short before a group"},
      {"0 1\n", "0 0 1 0 x\n", "t.bicd line 1: \"x\" is not a margin"},
      {"0 1\n", "0 0 1.5 0 0\n", "t.bicd line 1: \"1.5\" is not a node id"},
      {"0 1\n", "1 0 1 0 0\n", "t.bicd line 1: bicluster id 1 is not one of the 1 biclusters"},
      {"0 1\n", "-1 0 1 0 0\n", "t.bicd line 1: \"-1\" is not a bicluster id"},
      {"0 1\n", "2147483647 0 1 0 0\n", "\"2147483647\" is not a bicluster id"},
      {"0 1\n", "0 0 9 0 0\n", "Cant match exp node 9 0 \\(t.bicd line 1\\)"},
      {"0 1\n", "0 0 1 2 0\n", "Cant match exp node 1 2"},
      {"0 1\n", "0 1 6 0 0\n", "Cant match var node 6 0 \\(t.bicd line 1\\)"},
      {"0 1\n", "0 1 1 -1 0\n", "Cant match var node 1 -1"},
      {"0 1\n", "0 1 1 0 0\n0 1 1 0 0\n",
       "ExpVarBiclust\\(106\\): Trying to multiply add the node 9 to the nbicluster "
       "\\(t.bicd line 2\\)"},
      {"0 1\n", "0 0 1 0 0\n0 2 1 0 0\n",
       "ExpVarBiclust\\(170\\): Trying to multiply add the exp node 1 to the nbicluster "
       "\\(t.bicd line 2\\)"},
      // Condition 4 of four and gene group 2 of two.
      {"0 1\n", "0 0 4 0 0\n", "Cant match exp node 4 0 \\(t.bicd line 1\\)"},
      {"0 1\n", "0 1 1 2 0\n", "Cant match var node 1 2 \\(t.bicd line 1\\)"},
  };
  for (const auto& c : cases) {
    SetGraph s;
    std::istringstream k(c.key), d(c.data);
    EXPECT_DEATH(s.set.read(k, d, "t.bick", "t.bicd"), c.message) << c.key << c.data;
  }
}

// Each case first reads a one-bicluster key table, then a bad motif table.
TEST(BicSetDeathTest, BadMotifRecordsAreFatalNamingTheTableAndLine) {
  const struct {
    const char* motifs;
    const char* message;
  } cases[] = {
      {"id pattern start end\n", "t.bicm line 1: \"id\" is not a bicluster id"},
      {"0 A 1 2\n1 C 3\n", "t.bicm line 2: record cut short before a range end"},
      {"0 A 1 2\n2.5x C 3 4\n", "t.bicm line 2: \"2.5x\" is not a bicluster id"},
      {"0 A x 2\n", "\"x\" is not a range start"},
      {"0 A 1 12abc\n", "\"12abc\" is not a range end"},
      {"-1 A 1 2\n", "\"-1\" is not a bicluster id \\(0..99999\\)"},
      {"0 A 1 2\r\n2147483647 A 1 2\r\n", "t.bicm line 2: \"2147483647\" is not a bicluster id"},
      {"100000 A 1 2\n", "\"100000\" is not a bicluster id \\(0..99999\\)"},
  };
  for (const auto& c : cases) {
    SetGraph s;
    s.read("0 1\n", "");
    std::istringstream m(c.motifs);
    EXPECT_DEATH(s.set.read_bicm(m, "t.bicm"), c.message) << c.motifs;
  }
}

TEST(BicSetTest, MotifTableAndPaths) {
  SetGraph s;
  s.read("0 1\n4 1\n", "");
  // The second row spans lines: "9 none" then "1 2". Id 9 grows the motif vectors to 10 while the
  // key table's ids 0 and 4 keep five biclusters.
  std::istringstream m("2 A2C 10 20\r\n9 none\n1 2\n");
  s.set.read_bicm(m, "t.bicm");
  ASSERT_EQ(s.set.patterns.size(), 10u);
  EXPECT_EQ(s.set.patterns[2], "A**C");
  EXPECT_EQ(s.set.patterns[9], "none");
  EXPECT_EQ(s.set.patterns[0], "none");
  EXPECT_EQ(s.set.range_starts[2], 10);
  EXPECT_EQ(s.set.range_ends[0], -1);
  EXPECT_EQ(s.set.bics.size(), 5u);
  std::istringstream again("");
  s.set.read_bicm(again, "t.bicm");  // cut back to the biclusters
  EXPECT_EQ(s.set.patterns.size(), 5u);
  // The key file fails first, so only it is reported and the set keeps its five biclusters.
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(s.set.read("/nonexistent/k", "/nonexistent/d")); }),
            "Cannot open bick file /nonexistent/k\n");
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(s.set.read_bicm("/nonexistent/m")); }),
            "Cannot open bicm file /nonexistent/m\n");
  EXPECT_EQ(stderr_of([&] { EXPECT_FALSE(s.set.read_bicm("/")); }),  // a directory
            "Cannot open bicm file /\n");
  EXPECT_EQ(s.set.bics.size(), 5u);
}

TEST(BicSetTest, ReplaceRefillsAndGrowsEveryTable) {
  SetGraph s;
  s.read("0 3.5\n", "0 0 1 0 0\n");
  ds_bitvec genes(6);
  genes.set_ind(2);
  genes.set_ind(4);
  // Condition 3 of group 1 is node 7, and genes 2 and 4 of group 0 are nodes 10 and 12. The key
  // score 3.5 stays.
  std::string err = stderr_of([&] { s.set.replace_bic(0, {3}, {1}, genes, 0, "ACG", 5, 9); });
  EXPECT_EQ(err, "will replace 0\n");
  EXPECT_EQ(members(s.set.bics[0].exp_nodes), std::vector<int>{7});
  EXPECT_EQ(members(s.set.bics[0].var_nodes), (std::vector<int>{10, 12}));
  EXPECT_EQ(s.set.scores[0], 3.5f);
  EXPECT_EQ(s.set.patterns, std::vector<std::string>{"ACG"});  // grown without a motif table
  // Id 2 grows every table to three entries. Id 1 in between is inactive, with pattern "none",
  // range -1 and score 0.
  stderr_of([&] { s.set.replace_bic(2, {}, {}, ds_bitvec(6), 1, "T", 1, 2); });
  EXPECT_EQ(s.set.bics.size(), 3u);
  EXPECT_EQ(s.set.active.size, 3);
  EXPECT_FALSE(s.set.active.get_ind(1));
  EXPECT_TRUE(s.set.active.get_ind(2));
  EXPECT_EQ(s.set.patterns, (std::vector<std::string>{"ACG", "none", "T"}));
  EXPECT_EQ(s.set.range_starts, (std::vector<int>{5, -1, 1}));
  EXPECT_EQ(s.set.scores.size(), 3u);
  EXPECT_DEATH(s.set.replace_bic(0, {5}, {0}, genes, 0, "A", 0, 0), "Cant match exp node 5 0");
  // A 7-bit gene set names gene 6, past the graph's six genes, so the lookup aborts.
  ds_bitvec far(7);
  far.set_ind(6);
  EXPECT_DEATH(s.set.replace_bic(0, {}, {}, far, 0, "A", 0, 0), "Cant match var node 6 0");
  EXPECT_DEATH(s.set.replace_bic(-1, {}, {}, genes, 0, "A", 0, 0), "negative id");
}

}  // namespace
