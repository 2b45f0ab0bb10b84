// Species phylogeny: the species-table reader on the five-node tree, its derived tables and trace,
// record order, sharing species, protein lengths, and the fatal checks of bad tables.
#include "model/phylogeny.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/scratch_testing.h"
#include "model/varuniverse.h"

namespace {

// Writes text to a scratch file and returns its path. The temporary stream is closed at the end of
// its statement, so the file is complete before the path is used.
std::string temp_file(const std::string& name, const std::string& text) {
  const std::string path = kit_testing::scratch_path("phylo", name);
  std::ofstream(path) << text;
  return path;
}

// Each test that builds Files writes the tables afresh: a universe of 3 genes for vars_a and one
// of 2 genes for vars_c.
struct Files {
  std::string vars_a = temp_file("vars_a.txt", "0 a0 gene 0 0 x0 s0 c\n1 a1 gene 0 0 x1 s1 c\n"
                                               "2 a2 gene 0 0 x2 s2 c\n");
  std::string vars_c = temp_file("vars_c.txt", "0 c0 gene 0 0 y0 t0 c\n1 c1 gene 0 0 y1 t1 c\n");
  // Gene 1 named twice (the later length stays); pairs may share a line; CRLF reads alike.
  std::string plen_a = temp_file("plen_a.txt", "0 120 1 30\r\n1 45");
};

// Node 0 (own universe, protein lengths), node 1 (shares species 0's universe), node 2 (own
// universe), node 3 (inner, parent 4), node 4 (root).
std::vector<std::string> five_node_records(const Files& f) {
  // Fields follow the reader's order. Inner nodes give the variable table x, which is never
  // opened. Species 1 maps by kind -1, so its "ignored" length table is never opened either.
  return {"0 spA 0 " + f.vars_a + " 3 0 0.1 0.2 w " + f.plen_a + "\n",
          "1 spB -1 map 3 0 0.1 0.2 w ignored\n",
          "2 spC 0 " + f.vars_c + " 4 0 0.1 0.2 w none\n",
          "3 in3 1 x 4 1 0.1 0.2 w none\n",
          "4 root 1 x -1 2 0.1 0.2 w none\n"};
}

std::string joined(const std::vector<std::string>& recs) {
  std::string s;
  for (const auto& r : recs) s += r;
  return s;
}

// Reads with the default source name and returns the trace written to standard error.
std::string read(SpeciesPhylogeny& p, const std::string& table) {
  std::istringstream in(table);
  testing::internal::CaptureStderr();
  p.read_tables(in);
  return testing::internal::GetCapturedStderr();
}

// Set bits in ascending order, so that bit vectors can be compared with plain vectors.
std::vector<int> bits(const ds_bitvec& v) {
  std::vector<int> out;
  for (int i = 0; i < v.size; ++i)
    if (v.get_ind(i)) out.push_back(i);
  return out;
}

using V = std::vector<int>;

}  // namespace

TEST(SpeciesPhylogenyTest, FiveNodeTreeTablesAndTrace) {
  Files f;
  SpeciesPhylogeny p(nullptr);
  const std::string err = read(p, joined(five_node_records(f)));

  // S is 3 because species ids run 0 .. 2, and n is 5.
  ASSERT_EQ(p.m_univs.size(), 3u);
  ASSERT_EQ(p.m_parent.size(), 5u);
  EXPECT_EQ(p.m_root_node, 4);
  // 0 is read before 1, so it is node 3's left child; 2 is read before 3, so it is the root's left
  // child.
  EXPECT_EQ(p.m_left, (V{-1, -1, -1, 0, 2}));
  EXPECT_EQ(p.m_right, (V{-1, -1, -1, 1, 3}));
  EXPECT_EQ(p.m_parent, (V{3, 3, 4, 4, -1}));
  EXPECT_EQ(p.m_level, (V{0, 0, 0, 1, 2}));
  EXPECT_EQ(p.m_is_inner, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(p.m_univ_map, (V{-1, 0, -1, -1, -1}));
  EXPECT_EQ(p.m_sp_names, (std::vector<std::string>{"spA", "spB", "spC"}));
  EXPECT_EQ(p.m_univs[1], nullptr);
  EXPECT_EQ(p.m_univs[0]->num_vars(), 3);
  EXPECT_EQ(p.m_univs[2]->num_vars(), 2);
  // Only species 0 read a protein-length table.
  ASSERT_EQ(p.m_prot_len.size(), 1u);
  // Gene 1 is named with 30 and then 45 and keeps 45; gene 2 has no pair and stays 0.
  EXPECT_EQ(p.m_prot_len[0], (V{120, 45, 0}));

  // Node sets include the inner nodes themselves, unlike the species lists.
  EXPECT_EQ(bits(p.m_sub_nodes[3]), (V{0, 1, 3}));
  EXPECT_EQ(bits(p.m_sub_nodes[4]), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(bits(p.m_sub_nodes[2]), (V{2}));
  EXPECT_EQ(p.m_sub_species[3], (V{0, 1}));
  EXPECT_EQ(p.m_out_species[3], (V{2}));
  EXPECT_EQ(p.m_sub_species[4], (V{0, 1, 2}));
  EXPECT_TRUE(p.m_out_species[4].empty());
  EXPECT_EQ(p.m_out_species[1], (V{0, 2}));

  // The root has nothing up; a species is its own left and right side, with every other species
  // up.
  struct Split { int node; V left, right, up; };
  for (const Split& s : {Split{3, {0}, {1}, {2}}, Split{4, {2}, {0, 1}, {}},
                         Split{1, {1}, {1}, {0, 2}}, Split{0, {0}, {0}, {1, 2}}}) {
    EXPECT_EQ(bits(p.m_left_species[s.node]), s.left) << s.node;
    EXPECT_EQ(bits(p.m_right_species[s.node]), s.right) << s.node;
    EXPECT_EQ(bits(p.m_up_species[s.node]), s.up) << s.node;
  }

  // Only species rows and columns are filled: lca[0][1] = 3 and lca[0][2] = lca[1][2] = 4. Inner
  // rows and columns keep the 0 they were created with.
  const std::vector<V> lca = {{0, 3, 4, 0, 0},
                              {3, 1, 4, 0, 0},
                              {4, 4, 2, 0, 0},
                              {0, 0, 0, 0, 0},
                              {0, 0, 0, 0, 0}};
  EXPECT_EQ(p.m_lca, lca);

  // rfind from position 0 checks that the trace begins with the first record's line.
  EXPECT_EQ(err.rfind("read id 0\n", 0), 0u);
  EXPECT_NE(err.find("read id 1\nwill map for 1 inne 0\nread id 2\n"), std::string::npos);
  EXPECT_NE(err.find("map of 0 is -1\nmap of 1 is 0\nmap of 2 is -1\n"), std::string::npos);
  // An empty set prints as "empty ", and other sets print their indices, each followed by a blank.
  EXPECT_NE(err.find("node 4\nU:empty \nR:0 1 \nL:2 \n"), std::string::npos);
  EXPECT_NE(err.find("node 3\nU:2 \nR:1 \nL:0 \n"), std::string::npos);
}

TEST(SpeciesPhylogenyTest, RecordOrderOnlyDecidesLeftAndRight) {
  Files f;
  std::vector<std::string> recs = five_node_records(f);
  SpeciesPhylogeny a(nullptr), b(nullptr);
  read(a, joined(recs));
  // Root first, species shuffled, but 0 still before 1 and 2 still before 3.
  read(b, recs[4] + recs[2] + recs[3] + recs[0] + recs[1]);
  EXPECT_EQ(a.m_left, b.m_left);
  EXPECT_EQ(a.m_right, b.m_right);
  EXPECT_EQ(a.m_lca, b.m_lca);
  EXPECT_EQ(a.m_sub_species, b.m_sub_species);
  // Swapping the two children of node 3 swaps its left and right sets.
  SpeciesPhylogeny c(nullptr);
  // 1 now comes before 0, so 1 becomes node 3's left child.
  read(c, recs[1] + recs[0] + recs[2] + recs[3] + recs[4]);
  EXPECT_EQ(c.m_left[3], 1);
  EXPECT_EQ(c.m_right[3], 0);
  EXPECT_EQ(bits(c.m_left_species[3]), (V{1}));
}

TEST(SpeciesPhylogenyTest, SpecieUniverseFollowsTheMap) {
  Files f;
  SpeciesPhylogeny p(nullptr);
  read(p, joined(five_node_records(f)));
  testing::internal::CaptureStderr();
  // A species with its own universe traces only the request line; a sharing one also traces its
  // donor.
  EXPECT_EQ(p.get_specie_univ(2), p.m_univs[2]);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "get sp for 2\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(p.get_specie_univ(1), p.m_univs[0]);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "get sp for 1\nwill return 0\n");
}

TEST(SpeciesPhylogenyTest, OneSpeciesTable) {
  Files f;
  SpeciesPhylogeny p(nullptr);
  // One record with parent -1: the species is also the root, with itself on both sides and nothing
  // up.
  read(p, "0 only 0 " + f.vars_c + " -1 0 0 0 w none\n");
  EXPECT_EQ(p.m_root_node, 0);
  EXPECT_EQ(bits(p.m_left_species[0]), (V{0}));
  EXPECT_TRUE(bits(p.m_up_species[0]).empty());
  EXPECT_EQ(p.m_lca, (std::vector<V>{{0}}));
}

TEST(SpeciesPhylogenyDeathTest, BadTablesAreFatal) {
  Files f;
  const std::vector<std::string> r = five_node_records(f);
  // source defaults to the name read_tables uses; the empty-table case passes its own so that it
  // shows in the message.
  struct Case { std::string table, message, source = "species table"; };
  // Each case pairs a table with a regular expression for the fatal message. Among them: a sixth
  // record that makes a third child of 3; spC given parent -1 as a second root; node 2 naming
  // parent 4 with no record for 4; a comment line, since "#" is read as a node id; kind -4 naming
  // donor 3, an inner node not below S = 3; and variable tables that are empty or hold only blank
  // and CRLF lines.
  const std::vector<Case> cases = {
      {joined(r) + "5 extra 0 map 4 0 0 0 w none\n",
       "phylogeny\\([0-9]+\\): Species 5 of kind 0 cannot map"},
      {r[0] + r[1] + r[2] + r[3] + r[4] + "5 sp5 -1 map 3 0 0 0 w none\n",
       "SpeciesPhylogeny\\(67\\): Non binary tree at 3 5"},
      {r[0] + r[1] + r[3] + "4 root 1 x -1 2 0 0 w none\n" + "2 spC 0 " + f.vars_c +
           " -1 0 0 0 w none\n",
       "exactly one root, found 2"},
      {r[0] + r[1] + r[2] + "3 in3 1 x 4 1 0 0 w none\n4 root 1 x -1 2 0 0 w none\n5 x 1 x 4 0 0 "
                            "0 w none\n",
       "Non binary tree at 4 5"},
      {r[0] + r[1] + "3 in3 1 x -1 1 0 0 w none\n" + "2 spC 0 " + f.vars_c + " 4 0 0 0 w none\n",
       "Node 4 is a parent but has no record"},
      {"0 spA 0 " + f.vars_a + " 1 0 0 0 w none\n1 r 1 x -1 0 0 0 w none\n",
       "Inner node 1 lacks a child"},
      {"", "Empty species table \\(sp\\.tab\\)", "sp.tab"},
      {r[0] + r[1] + r[2] + r[3] + "4 root 1 x -1", "Incomplete species record for node 4"},
      {"0 spA 0 /nonexistent/vars 3 0 0 0 w none\n",
       "SpeciesPhylogeny\\(40\\): cannot open var table file /nonexistent/vars"},
      {"0 spA 0 " + f.vars_a + " 3 0 0 0 w /nonexistent/plen\n",
       "SpeciesPhylogeny\\(44\\): Cannot open plength table /nonexistent/plen"},
      {"0 spA 0 " + f.vars_a + " 3 0 0 0 w " + temp_file("plen_bad.txt", "0 5 3 7\n") + "\n",
       "Protein length of gene 3 outside the universe of species 0 \\(3 genes; .*plen_bad.txt "
       "line 1\\)"},
      {"0 spA 0 " + f.vars_a + " 3 0 0 0 w " + temp_file("plen_cut.txt", "0 5\n1 45 2\n") + "\n",
       "plen_cut.txt line 2: record cut short before a protein length"},
      {"0 spA 0 " + f.vars_a + " 3 0 0 0 w " + temp_file("plen_neg.txt", "0 -5\n") + "\n",
       "plen_neg.txt line 1: \"-5\" is not a protein length \\(0..2147483647\\)"},
      {"0 spA 0 " + f.vars_a + " 3 0 0 0 w " + temp_file("plen_abc.txt", "0 12abc\n") + "\n",
       "plen_abc.txt line 1: \"12abc\" is not a protein length"},
      {"# species table\n" + joined(r), "species table line 1: \"#\" is not a node id"},
      {"0 spA 0 " + f.vars_a + " 3 0 0 0 w none extra\n",
       "species table line 1: a species record has 10 fields; found 11"},
      {"2147483647 spA 0 " + f.vars_a + " 3 0 0 0 w none\n",
       "species table line 1: \"2147483647\" is not a node id \\(0..40000\\)"},
      {"-1 spA 0 " + f.vars_a + " 3 0 0 0 w none\n", "\"-1\" is not a node id"},
      {"0 spA 0 " + f.vars_a + " 2000000000 0 0 0 w none\n",
       "\"2000000000\" is not a parent id \\(-1..40000\\)"},
      {"0 spA 0 " + f.vars_a + " 3 0 nan 0 w none\n", "\"nan\" is not a real"},
      {r[0] + "1 spB -4 map 3 0 0 0 w none\n" + r[2] + r[3] + r[4],
       "Species 1 maps to 3, which has no universe"},
      {"0 spA 0 " + temp_file("vars_empty.txt", "") + " -1 0 0 0 w none\n",
       "vars_empty.txt: holds no gene record \\(the variable table of species 0, species table "
       "line 1\\)"},
      {r[0] + r[1] + "2 spC 0 " + temp_file("vars_blank.txt", "\r\n\n") + " 4 0 0 0 w none\n" +
           r[3] + r[4],
       "vars_blank.txt: holds no gene record \\(the variable table of species 2, species table "
       "line 3\\)"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh phylogeny and stream, since a phylogeny reads one table. read_tables
    // runs in the child process that is expected to die, and the table is streamed to name a
    // failing case.
    SpeciesPhylogeny p(nullptr);
    std::istringstream in(c.table);
    EXPECT_DEATH(p.read_tables(in, c.source), c.message) << c.table;
  }
}

TEST(SpeciesPhylogenyDeathTest, BadIndicesAndSecondReadAreFatal) {
  Files f;
  SpeciesPhylogeny p(nullptr);
  read(p, joined(five_node_records(f)));
  // 3 is an inner node: it is below the size of m_univ_map but not below S = 3.
  EXPECT_DEATH(p.get_specie_univ(3), "No species 3 in the phylogeny");
  EXPECT_DEATH(p.get_specie_univ(-1), "No species -1");
  std::istringstream again("");
  // The already-read check comes first, so even an empty stream is fatal on a second read.
  EXPECT_DEATH(p.read_tables(again), "Species phylogeny already holds a tree");
}
