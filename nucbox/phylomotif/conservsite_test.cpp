// Conserved-site scan: the set merge, the leaf search's preference, the window and the binning,
// and the report of a planted word on a three-leaf tree.
#include "nucbox/phylomotif/conservsite.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/options_testing.h"

namespace {

// Leaves 0, 1, 2; node 3 joins 0 and 1; the root 4 joins 2 and 3.
const char* kThreeLeaves = "0 3 0 0.1 a\n1 3 0 0.1 b\n2 4 0 0.2 c\n3 4 1 0.1 ab\n4 -1 1 0 top\n";

DistTree tree_of(const char* text) {
  DistTree t;
  std::istringstream in(text);
  testing::internal::CaptureStderr();
  t.read(in, "tree.tab");
  testing::internal::GetCapturedStderr();
  return t;
}

options scan_options(int max_degen, int win, const char* extra = "") {
  std::ostringstream o;
  o << "[Scan]\nMaxDegen = " << max_degen << "\nWinSize = " << win
    << "\nNoShowParsimCost = 2\nAssessDist = 1\nParsimBinSize = 1\nSupriseBinSize = 1\n"
       "MaxParsim = 3\nLogit = 0\n"
    << extra;
  return options_from_text(o.str());
}

struct Scan {
  DistTree tree;
  KMerDistrib bg;
  options opts;
  FindConservSiteTree scan;
  Scan(const char* tree_text, std::vector<int> steps, int max_degen, int win)
      : tree(tree_of(tree_text)),
        opts(scan_options(max_degen, win)),
        scan(tree, bg, steps, opts, "Scan") {}
};

TEST(FindConservSiteTree, MergeTakesSharedBasesAndChargesWhatIsGivenUp) {
  Scan s(kThreeLeaves, {1}, 0, 5);
  DnaSeqPattern a("A"), g("G"), r("R");
  s.scan.parsim_cost = 0;
  s.scan.up_like_combine(a, g, 3);
  EXPECT_EQ(s.scan.patterns[3].m_str, "R");
  EXPECT_FLOAT_EQ(s.scan.parsim_cost, 1.0f);
  s.scan.parsim_cost = 0;
  s.scan.up_like_combine(r, a, 4);
  EXPECT_EQ(s.scan.patterns[4].m_str, "A");
  EXPECT_FLOAT_EQ(s.scan.parsim_cost, 0.5f);
  EXPECT_EQ(s.scan.patterns[4].m_mismatch, 0);
}

TEST(FindConservSiteTree, LeafSearchPrefersFewestMismatchesThenTheRarestWord) {
  Scan s(kThreeLeaves, {1, 1, 1, 1}, 1, 30);
  s.scan.kmer_distrib.log_probs = {{"ACGA", -3.0f}, {"ACGG", -5.0f}, {"ACGT", -9.0f}};
  const std::string seq = "ACGTxACGAxACGGxACGGxxxxxxxxxxxxx";
  std::vector<const std::string*> seqs(5, nullptr);
  seqs[1] = &seq;
  s.scan.seqs = seqs;
  s.scan.win_start = 0;
  s.scan.win_end = 30;
  s.scan.surprise = 0;
  s.scan.hit_count = 1;
  DnaSeqPattern pat("ACGR");
  pat.m_mismatch = 1;
  s.scan.find_hit(1, pat);
  EXPECT_EQ(s.scan.patterns[1].m_str, "ACGG");  // exact beats the rarer one-mismatch ACGT
  EXPECT_FLOAT_EQ(s.scan.surprise, -5.0f);
  EXPECT_EQ(s.scan.hit_count, 2);
  // A window that holds only the one-mismatch hit takes it; none leaves the pattern empty.
  s.scan.win_end = 4;
  s.scan.find_hit(1, pat);
  EXPECT_EQ(s.scan.patterns[1].m_str, "ACGT");
  s.scan.win_start = 20;
  s.scan.win_end = 30;
  s.scan.find_hit(1, pat);
  EXPECT_TRUE(s.scan.patterns[1].m_pat.empty());
  EXPECT_EQ(s.scan.hit_count, 3);
}

TEST(FindConservSiteTree, LongStepsTakeTheLetterAtTheirOwnOffset) {
  Scan s(kThreeLeaves, {1, 3, 1}, 0, 5);
  EXPECT_EQ(s.scan.span, 5);
  const std::string seq = "ACGTC";
  std::string text;
  s.scan.init_pat(text, seq.begin());
  EXPECT_EQ(text, "AC**C");
  DnaSeqPattern p;
  s.scan.init_pat(p, seq.begin());
  EXPECT_EQ(p.m_str, "AC**C");
  ASSERT_EQ(p.length(), 5);
  EXPECT_EQ(p.m_pat[2].m_code, 15);
  const std::string lower = "aN";
  Scan t(kThreeLeaves, {1, 1}, 0, 5);
  t.scan.init_pat(p, lower.begin());
  EXPECT_EQ(p.m_pat[0].m_code, 14);  // every base but A
  EXPECT_EQ(p.m_pat[1].m_code, 0);   // N allows nothing
}

TEST(FindConservSiteTree, ReportsAPlantedWordConservedInEveryLeaf) {
  Scan s(kThreeLeaves, {1, 1, 1, 1}, 0, 3);
  s.scan.kmer_distrib.log_probs = {{"AAAA", -0.1f}, {"CGTC", -10.0f}};
  s.scan.report_thresholds.assign(11, 0.0f);
  s.scan.report_thresholds[10] = 1.0f;
  // The word sits at 10 in the reference, one earlier in leaf 1 (the window's lag) and two
  // later in leaf 2.
  const std::string ref = std::string(10, 'A') + "CGTC" + std::string(10, 'A');
  const std::string b = std::string(9, 'A') + "CGTC" + std::string(11, 'A');
  const std::string c = std::string(12, 'A') + "CGTC" + std::string(8, 'A');
  std::vector<const std::string*> seqs = {&ref, &b, &c, nullptr, nullptr};
  std::ostringstream out;
  testing::internal::CaptureStderr();
  s.scan.calc(0, 7, seqs, out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "active spids 3\n");
  EXPECT_EQ(out.str(), "7\t10\t0\t-10\tCGTC\tCGTC\tCGTC\tCGTC\tCGTC\n");
  // All-A positions land in surprise bin 0 with cost 0; mixed words miss the table (bin 0 too).
  ASSERT_GE(s.scan.bin_counts.size(), 11u);
  EXPECT_EQ(s.scan.bin_counts[10][0], 1);
  EXPECT_EQ(s.scan.bin_totals[10], 1);
  int total = 0;
  for (int t : s.scan.bin_totals) total += t;
  EXPECT_LE(total, 20);  // positions 0 .. 19 at most
}

TEST(FindConservSiteTree, MissingHitsCostNoShowAndPassThePatternOn) {
  Scan s(kThreeLeaves, {1, 1}, 0, 2);
  s.scan.kmer_distrib.log_probs = {{"GT", -4.0f}};
  s.scan.report_thresholds.assign(5, 100.0f);
  const std::string ref = "xGTxx";
  const std::string b = "xxxGT";  // two later: outside the window at position 1
  std::vector<const std::string*> seqs = {&ref, &b, nullptr, nullptr, nullptr};
  std::ostringstream out;
  testing::internal::CaptureStderr();
  s.scan.calc(0, 1, seqs, out);
  testing::internal::GetCapturedStderr();
  // Position 1: leaf 1 has a sequence but no hit (no-show cost 2), leaf 2 has none (free).
  // Positions 0 and 2 have words outside the table and other costs; position 3 is not visited.
  std::istringstream lines(out.str());
  std::string line, found;
  while (std::getline(lines, line))
    if (line.rfind("1\t1\t", 0) == 0) found = line;
  EXPECT_EQ(found, "1\t1\t1\t-4\tGT\t\t\tGT\tGT");
}

TEST(FindConservSiteTree, ReferenceAtTheRootScoresItsOwnWord) {
  Scan s("0 -1 0 0 solo\n", {1, 1}, 0, 2);
  s.scan.kmer_distrib.log_probs = {{"AC", -2.5f}};
  s.scan.report_thresholds.assign(3, 1.0f);
  const std::string ref = "ACG";  // span + 1: only position 0
  std::vector<const std::string*> seqs = {&ref};
  std::ostringstream out;
  testing::internal::CaptureStderr();
  s.scan.calc(0, 3, seqs, out);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.str(), "3\t0\t0\t-2.5\tAC\n");
  const std::string nul = std::string("\0CG", 3);
  seqs[0] = &nul;
  std::ostringstream none;
  testing::internal::CaptureStderr();
  s.scan.calc(0, 3, seqs, none);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(none.str(), "");
}

TEST(FindConservSiteTreeDeathTest, RefusesWhatTheScanCannotBin) {
  DistTree tree = tree_of(kThreeLeaves);
  KMerDistrib bg;
  options zero = options_from_text(
      "[S]\nMaxDegen = 0\nWinSize = 2\nNoShowParsimCost = 1\nAssessDist = 0\nParsimBinSize = 0\n"
      "SupriseBinSize = 1\nMaxParsim = 1\nLogit = 0\n");
  EXPECT_DEATH(FindConservSiteTree(tree, bg, {1}, zero, "S"), "ParsimBinSize must be positive");
  options neg = options_from_text(
      "[S]\nMaxDegen = 0\nWinSize = 2\nNoShowParsimCost = 1\nAssessDist = 0\nParsimBinSize = 1\n"
      "SupriseBinSize = -1\nMaxParsim = 1\nLogit = 0\n");
  EXPECT_DEATH(FindConservSiteTree(tree, bg, {1}, neg, "S"), "SupriseBinSize must be positive");
  options ok = scan_options(0, 2);
  EXPECT_DEATH(FindConservSiteTree(tree, bg, {1, 0}, ok, "Scan"), "pattern step 0 is below 1");
  DistTree one_child = tree_of("1 -1 1 0 r\n0 1 0 0.5 a\n");
  EXPECT_DEATH(FindConservSiteTree(one_child, bg, {1}, ok, "Scan"), "needs two children");
  // A report that cannot be written is fatal, never a silent success.
  FindConservSiteTree scan(tree, bg, {1}, ok, "Scan");
  scan.report_thresholds.assign(1, 100.0f);
  const std::string seq = "ACGTACGT";
  std::vector<const std::string*> seqs = {&seq, &seq, &seq, nullptr, nullptr};
  std::ostream broken(nullptr);
  EXPECT_DEATH(scan.calc(0, 5, seqs, broken), "writing the report of 5 failed");
  EXPECT_DEATH(scan.calc(5, 5, seqs, broken), "reference node 5 has no sequence");  // past the tree
  options missing = options_from_text("[S]\nMaxDegen = 0\n");
  EXPECT_DEATH(FindConservSiteTree(tree, bg, {1}, missing, "S"), "option does not exists: S::WinSize");
}

}  // namespace
