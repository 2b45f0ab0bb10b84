// Up/down parsimony of motif variants: the booked pairs of small sites, the root sets against a
// brute-force count of changes, the weights per branch, the reduced tree and the motif order.
#include "nucbox/phylomotif/updownparsim.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "nucbox/phylomotif/disttree.h"
#include "nucbox/phylomotif/vbranches.h"

namespace {

// Reads a tree and a virtual-branch table from text, discarding what the readers print to standard
// error.
struct Fixture {
  DistTree tree;
  TreeVBranches vb;
  Fixture(const std::string& tree_text, const std::string& vb_text) {
    std::istringstream t(tree_text), v(vb_text);
    testing::internal::CaptureStderr();
    tree.read(t, "tree.tab");
    vb.read(v, "vbranches.tab");
    testing::internal::GetCapturedStderr();
  }
};

ShortPat sp(const std::string& s) {
  ShortPat p;
  p.init_str(s);
  return p;
}

// A cherry of leaves 0 and 1 under root 2. Virtual branch 0 joins leaf 0 to the root with length
// 1.0, and branch 1 joins leaf 1 with length 2.0.
const char* kCherry = "0 2 0 1 a\n1 2 0 2 b\n2 -1 1 0 r\n";
const char* kCherryVb = "0 0 2 1.0\n1 1 2 2.0\n";

TEST(UpDownParsimAncest, TwoLeavesBookEveryResolutionOfTheRootSet) {
  Fixture f(kCherry, kCherryVb);
  UpDownParsimAncest p(f.tree, f.vb, 0.0f, 2, true, false, false, 5);
  // The root set A|G resolves to A and to G at 0.5 each. Branch 0 books (A,A) and (G,A), then
  // branch 1 books (A,G) and (G,G), in that order in substs.
  p.predict({"A", "G", ""}, false);
  EXPECT_EQ(p.pats[2].m_str, "R");
  const int a = p.mot_ids.at(sp("A")), g = p.mot_ids.at(sp("G"));
  // The first id goes to A, the first parent resolution on the first branch; G comes next.
  EXPECT_EQ(a, 5);
  EXPECT_EQ(g, 6);
  EXPECT_EQ(p.next_mot_id, 7);
  EXPECT_EQ(p.mot_trans[a].at(a), (std::vector<float>{0.5f, 0.0f}));
  EXPECT_EQ(p.mot_trans[g].at(a), (std::vector<float>{0.5f, 0.0f}));
  EXPECT_EQ(p.mot_trans[a].at(g), (std::vector<float>{0.0f, 0.5f}));
  EXPECT_EQ(p.mot_trans[g].at(g), (std::vector<float>{0.0f, 0.5f}));
  EXPECT_EQ(p.mot_branch_w[a], (std::vector<float>{0.5f, 0.5f}));
  // A is the parent at weight 0.5 on each branch: 0.5 x 1.0 + 0.5 x 2.0 = 1.5.
  EXPECT_FLOAT_EQ(p.mot_time[a], 0.5f * 1.0f + 0.5f * 2.0f);
  ASSERT_EQ(p.substs.size(), 4u);
  EXPECT_EQ(p.substs[1].from_mot, sp("G"));
  EXPECT_EQ(p.substs[1].to_mot, sp("A"));
  EXPECT_FLOAT_EQ(p.substs[3].len, 2.0f);

  // A reset zeroes times and transitions in place; the index stays.
  p.predict({"A", "A", ""}, true);
  // The second site has root A, so G's time is zeroed and its transitions cleared. A to A now
  // weighs 1 on both branches, and the vectors keep their size.
  EXPECT_FLOAT_EQ(p.mot_time[g], 0.0f);
  EXPECT_TRUE(p.mot_trans[g].empty());
  EXPECT_EQ(p.mot_trans[a].at(a), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(p.mot_time.size(), 7u);
}

TEST(UpDownParsimAncest, ResolutionsCutAtMaxSubstGoToChildZero) {
  Fixture f(kCherry, kCherryVb);
  // With max_subst 1, a pair with one change is cut on its last letter and booked to child id 0 on
  // its own branch.
  UpDownParsimAncest one(f.tree, f.vb, 0.0f, 1, true, false, false, 1);
  one.predict({"A", "G", ""}, false);
  const int a = one.mot_ids.at(sp("A")), g = one.mot_ids.at(sp("G"));
  EXPECT_EQ(one.mot_trans[g].at(0), (std::vector<float>{0.5f, 0.0f}));  // (G, A) cut
  EXPECT_EQ(one.mot_trans[a].at(0), (std::vector<float>{0.0f, 0.5f}));  // (A, G) cut
  EXPECT_EQ(one.mot_trans[a].at(a), (std::vector<float>{0.5f, 0.0f}));
  EXPECT_EQ(one.substs[1].to_mot, sp("A"));  // cut on its last letter: resolved whole
  // With max_subst 0 no child letter is resolved, so every booking is cut, even one with no
  // change, and its to_mot is all zero.
  UpDownParsimAncest none(f.tree, f.vb, 0.0f, 0, true, false, false, 1);
  none.predict({"A", "A", ""}, false);
  const int a2 = none.mot_ids.at(sp("A"));
  EXPECT_EQ(none.mot_trans[a2].size(), 1u);
  EXPECT_EQ(none.mot_trans[a2].at(0), (std::vector<float>{1.0f, 1.0f}));
  EXPECT_EQ(none.substs[0].to_mot, sp(""));  // cut before any letter was resolved
}

TEST(UpDownParsimAncest, DegenerateChildSplitsItsWeight) {
  Fixture f(kCherry, kCherryVb);
  // K shares G with the other leaf, so the root is G. The leaf K keeps its set and splits its
  // branch into (G,G) and (G,T) at 0.5 each.
  UpDownParsimAncest p(f.tree, f.vb, 0.0f, 3, true, false, false, 1);
  p.predict({"G", "K", ""}, false);
  EXPECT_EQ(p.pats[2].m_str, "G");
  ASSERT_EQ(p.substs.size(), 3u);  // (G, G) on the left branch, then (G, G), (G, T)
  EXPECT_EQ(p.substs[1].to_mot, sp("G"));
  EXPECT_EQ(p.substs[2].to_mot, sp("T"));
  EXPECT_FLOAT_EQ(p.substs[2].weight, 0.5f);
  // Without gaps, the gap share of a character is not booked.
  UpDownParsimAncest ng(f.tree, f.vb, 0.0f, 3, true, true, false, 1);
  // This site only builds the index. The direct dive_tran below goes from G to G|gap, overwrites
  // the placeholder child letter, and books only (G,G) at its 0.5 share.
  ng.predict({"G", "G", ""}, false);
  ng.pats[1].init_str("");
  std::vector<DnaSeqDegChar> gk = {DnaSeqDegChar(DnaSeqDegChar::G | DnaSeqDegChar::Gap)};
  ng.substs.clear();
  ng.cur_from.init_str("G");
  ng.cur_to.init_str("x");
  // dive_tran reads cur_vbranch and cur_len exactly as collect_subst would have set them.
  ng.cur_vbranch = 0;
  ng.cur_len = 1.0f;
  const DnaSeqDegChar g1 = DnaSeqDegChar(DnaSeqDegChar::G);
  ng.dive_tran(&g1, gk.data(), &g1 + 1, gk.data() + 1, ng.cur_from.bytes.data(),
               ng.cur_to.bytes.data(), 0, 1.0f);
  ASSERT_EQ(ng.substs.size(), 1u);
  EXPECT_FLOAT_EQ(ng.substs[0].weight, 0.5f);
}

// A random binary tree over `leaves` leaves, internal nodes numbered after their children, with
// one virtual branch per node (its own id) above every non-root node.
void random_tree(std::mt19937& gen, int leaves, std::string& tree_text, std::string& vb_text) {
  std::vector<int> open;
  std::vector<int> parent(2 * leaves - 1, -1);
  for (int i = 0; i < leaves; ++i) open.push_back(i);
  int next = leaves;
  // Each step joins two random open nodes under a new node numbered next, so every parent id
  // exceeds its children's. The last node made is the root of 2 x leaves - 1 nodes.
  while (open.size() > 1) {
    std::uniform_int_distribution<size_t> pick(0, open.size() - 1);
    size_t i = pick(gen);
    const int a = open[i];
    open.erase(open.begin() + static_cast<long>(i));
    i = std::uniform_int_distribution<size_t>(0, open.size() - 1)(gen);
    const int b = open[i];
    open.erase(open.begin() + static_cast<long>(i));
    parent[a] = parent[b] = next;
    open.push_back(next++);
  }
  std::ostringstream t, v;
  for (int i = 0; i < next; ++i) {
    t << i << " " << parent[i] << " " << (i >= leaves ? 1 : 0) << " 1 n" << i << "\n";
    // Virtual branch i joins node i to its parent with length 0.5 + i; the root gets none.
    if (parent[i] != -1) v << i << " " << i << " " << parent[i] << " " << 0.5 + i << "\n";
  }
  tree_text = t.str();
  vb_text = v.str();
}

// Least number of changes of one position below node v ending in each base (Sankoff with unit
// costs); leaves hold one base.
std::array<int, 4> min_changes(const DistTree& t, const std::vector<std::string>& s, int pos, int v) {
  std::array<int, 4> c{};
  static const char kB[4] = {'A', 'C', 'G', 'T'};
  if (!t.internal[v]) {
    // The value 1000 stands for impossible: a leaf can end only in its own base.
    for (int b = 0; b < 4; ++b) c[b] = s[v][pos] == kB[b] ? 0 : 1000;
    return c;
  }
  const auto l = min_changes(t, s, pos, t.left[v]);
  const auto r = min_changes(t, s, pos, t.right[v]);
  // Each child adds its cheapest cost of ending in x, plus one change when x differs from b.
  // Example: leaves A and G give A 1, G 1, C 2 and T 2, so the best set is A|G.
  for (int b = 0; b < 4; ++b) {
    int bl = 1000, br = 1000;
    for (int x = 0; x < 4; ++x) {
      bl = std::min(bl, l[x] + (x != b));
      br = std::min(br, r[x] + (x != b));
    }
    c[b] = bl + br;
  }
  return c;
}

TEST(UpDownParsimAncest, RootSetHoldsExactlyTheLettersOfLeastChanges) {
  std::mt19937 gen(7);
  static const char kB[4] = {'A', 'C', 'G', 'T'};
  static const int kBits[4] = {DnaSeqDegChar::A, DnaSeqDegChar::C, DnaSeqDegChar::G, DnaSeqDegChar::T};
  // Every leaf is informative and holds plain bases, so the reduced root is the tree root, and its
  // Fitch set must equal the bases of least Sankoff cost.
  for (int round = 0; round < 40; ++round) {
    const int leaves = 2 + round % 5;
    std::string tt, vt;
    random_tree(gen, leaves, tt, vt);
    Fixture f(tt, vt);
    UpDownParsimAncest p(f.tree, f.vb, 0.0f, 10, false, false, false, 1);
    std::vector<std::string> s(f.tree.node_count());
    for (int i = 0; i < leaves; ++i)
      for (int k = 0; k < 3; ++k) s[i].push_back(kB[gen() % 4]);
    p.predict(s, true);
    const int root = f.tree.root;
    ASSERT_EQ(p.reduced_root, root);
    for (int k = 0; k < 3; ++k) {
      const auto c = min_changes(f.tree, s, k, root);
      const int best = *std::min_element(c.begin(), c.end());
      int want = 0;
      for (int b = 0; b < 4; ++b)
        if (c[b] == best) want |= kBits[b];
      EXPECT_EQ(p.pats[root].m_pat[k].m_code, want) << tt << " position " << k;
    }
  }
}

TEST(UpDownParsimAncest, EachBranchBooksAWeightOfOne) {
  std::mt19937 gen(3);
  // With all leaves informative, every non-root node's branch is a reduced branch. Even with
  // degenerate letters, it must total 1 over every booked pair, cut ones included.
  const std::string letters = "ACGTRYKMSW";
  for (int round = 0; round < 20; ++round) {
    const int leaves = 2 + round % 4;
    std::string tt, vt;
    random_tree(gen, leaves, tt, vt);
    Fixture f(tt, vt);
    UpDownParsimAncest p(f.tree, f.vb, 0.0f, 10, false, false, false, 1);
    std::vector<std::string> s(f.tree.node_count());
    for (int i = 0; i < leaves; ++i)
      for (int k = 0; k < 3; ++k) s[i].push_back(letters[gen() % letters.size()]);
    p.predict(s, true);
    std::vector<double> per_branch(p.vbranch_num, 0.0);
    for (const auto& m : p.mot_trans)
      for (const auto& [to, w] : m)
        for (int b = 0; b < p.vbranch_num; ++b) per_branch[b] += w[b];
    for (int v = 0; v < f.tree.node_count(); ++v)
      if (v != f.tree.root) {
        EXPECT_NEAR(per_branch[v], 1.0, 1e-5) << tt << " branch " << v;
      }
  }
}

TEST(UpDownParsimAncest, ReducedTreeStepsPastVoidSubtrees) {
  // Leaves 0 and 1 void under node 4; node 5 joins leaf 2 and node 4; the root 6 joins 3 and 5.
  Fixture f("0 4 0 1 a\n1 4 0 1 b\n2 5 0 1 c\n3 6 0 1 d\n4 5 1 1 e\n5 6 1 1 f\n6 -1 1 0 r\n",
            "0 2 6 1.0\n1 3 6 2.0\n2 2 5 1.0\n");
  UpDownParsimAncest p(f.tree, f.vb, 0.0f, 2, false, false, false, 1);
  // Leaf 0 is empty and leaf 1 holds a gap, so both are void, and so is node 4.
  p.predict({"", "A-", "CC", "CA", "", "", ""}, false);
  EXPECT_EQ(p.reduced_root, 6);
  EXPECT_EQ(p.reduced_first[6], 3);
  EXPECT_EQ(p.reduced_second[6], 2);
  EXPECT_EQ(p.reduced_vbranch[2], 0);
  EXPECT_TRUE(p.is_void[4]);
  // For leaves CA and CC, C meets C in C, while A and C share nothing and give A|C, written M.
  EXPECT_EQ(p.pats[6].m_str, "CM");
  const int cc = p.mot_ids.at(sp("CC"));
  // CC is the parent at 0.5 on each of the two reduced branches.
  EXPECT_FLOAT_EQ(p.mot_branch_w[cc][0] + p.mot_branch_w[cc][1], 1.0f);
  // One informative leaf: only the leaf patterns and void flags change.
  const size_t known = p.mot_ids.size();
  // With one informative leaf, init returns before the reset, so the index and the weights stay.
  EXPECT_FALSE(p.init({"", "", "AC", "", "", "", ""}, true));
  EXPECT_EQ(p.mot_ids.size(), known);
  EXPECT_FLOAT_EQ(p.mot_branch_w[cc][0] + p.mot_branch_w[cc][1], 1.0f);
}

TEST(ShortPat, OrdersLexicographicallyWithPrefixesFirst) {
  // AG sorts before AGG because its padding zero is below 'G'.
  EXPECT_TRUE(sp("AGG") < sp("AGT"));
  EXPECT_FALSE(sp("AGT") < sp("AGG"));
  EXPECT_TRUE(sp("AG") < sp("AGG"));
  EXPECT_FALSE(sp("AGG") < sp("AG"));
  EXPECT_FALSE(sp("AG") < sp("AG"));
  std::ostringstream out;
  // A 12-letter motif has no zero byte; printing stops at the array's end.
  out << sp("ACGTACGTACGT") << "|" << sp("AC");
  EXPECT_EQ(out.str(), "ACGTACGTACGT|AC");
}

TEST(UpDownParsimAncestDeathTest, RefusesWhatItCannotBook) {
  Fixture f(kCherry, kCherryVb);
  UpDownParsimAncest p(f.tree, f.vb, 0.0f, 2, false, false, false, 1);
  // Leaf 1 has a single letter against leaf 0's two.
  EXPECT_DEATH(p.predict({"AC", "G", ""}, false), "leaf 1 has a motif of 1 letters, other leaves 2");
  // Thirteen letters exceed the 12 bytes of a ShortPat.
  EXPECT_DEATH(p.predict({"ACGTACGTACGTA", "ACGTACGTACGTA", ""}, false),
               "Overflow when init short pat, s length = 13");
  // Twelve letters fit. The root set differs only at the last position, so it resolves to two
  // parent motifs, and the children are the same two.
  p.predict({"ACGTACGTACGT", "ACGTACGTACGA", ""}, false);
  EXPECT_EQ(p.mot_ids.size(), 2u);
  EXPECT_DEATH(p.predict({"A", "G"}, false), "Up/down parsimony: 2 strings for 3 tree nodes");
  // Motif ids may start at 0, not below.
  UpDownParsimAncest zero(f.tree, f.vb, 0.0f, 2, false, false, false, 0);
  // Ids start at 0 here, so A and G take 0 and 1.
  zero.predict({"A", "G", ""}, false);
  EXPECT_EQ(zero.mot_ids.at(sp("A")) + zero.mot_ids.at(sp("G")), 1);
  EXPECT_DEATH(UpDownParsimAncest(f.tree, f.vb, 0.0f, 2, false, false, false, -1),
               "Up/down parsimony: negative first motif id -1");
  // The table lacks the pair (1, 2); the right child is linked first, so that pair is the one
  // reported.
  Fixture missing(kCherry, "0 0 2 1.0\n");
  UpDownParsimAncest q(missing.tree, missing.vb, 0.0f, 2, false, false, false, 1);
  EXPECT_DEATH(q.predict({"A", "G", ""}, false), "no virtual branch for the reduced branch from 1 to 2");
  // The root is listed as node 0, ahead of its children, which the constructor refuses.
  Fixture pre("0 -1 1 0 r\n1 0 0 1 a\n2 0 0 1 b\n", "");
  EXPECT_DEATH(UpDownParsimAncest(pre.tree, pre.vb, 0.0f, 2, false, false, false, 1),
               "internal nodes must follow their descendants");
}

}  // namespace
