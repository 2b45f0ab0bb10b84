// Observed promoters from an alignment index and ChIP evidence from a data set.
#include "nucbox/regphylo/regobserved.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/options_testing.h"
#include "model/data_test_util.h"
#include "model/dataset.h"
#include "nucbox/regphylo/regdists.h"
#include "nucbox/regphylo/regphylo_testing.h"

namespace {

using regphylo_test::write_file;

// Runs the reader under the fixed source name "x.idx", which the expected messages name. Returns
// what the reader wrote to standard error.
std::string read_quiet(RegPhyloObserved& obs, const std::string& index,
                       const std::vector<std::string>& names) {
  std::istringstream in(index);
  testing::internal::CaptureStderr();
  obs.read_align_dir(in, "x.idx", names);
  return testing::internal::GetCapturedStderr();
}

// Node 0's row takes each record's reference name, node 1 is "mus" and node 2 is "rat". Alignment
// a1 therefore has rows at nodes 0 and 2 only.
TEST(RegPhyloObserved, ReadsTheIndexAndItsAlignments) {
  auto tree = regphylo_test::tree5();  // species 0, 1, 2
  const std::string a1 = write_file("a1.aln", "CLUSTAL\n\n\nYAL1  ACgtN-\nrat   AC-T-A\n   *\n\n");
  const std::string a2 = write_file("a2.aln", "CLUSTAL\n\n\nYBR9  TTTT\nmus   TTAA\n   *\n\n");
  const std::string a3 = write_file("a3.aln", "CLUSTAL\n\n\nmus   TTAA\n   *\n\n");
  RegPhyloObserved obs(tree.get());
  const std::string err = read_quiet(
      obs, "3 g3 YAL1 " + a1 + "\n1 g1 YBR9 " + a2 + "\n5 g5 YXX " + a3 + "\n",
      {"ref", "mus", "rat"});
  // Ids 3 and 1 are stored and 5 is skipped before the tables grow, so the size is 3 + 1.
  ASSERT_EQ(obs.bases.size(), 4u);  // promoter 5 lacks its reference row: skipped
  EXPECT_EQ(obs.present[3], (std::vector<int>{1, 0, 1}));
  // "ACgtN-" gives A 0, C 2, g 1, t 3, then the bad N and the gap both as 4.
  EXPECT_EQ(obs.bases[3][0], (std::vector<char>{0, 2, 1, 3, 4, 4}));
  // "AC-T-A" gives 0, 2, gap 4, 3, gap 4, 0.
  EXPECT_EQ(obs.bases[3][2], (std::vector<char>{0, 2, 4, 3, 4, 0}));
  EXPECT_TRUE(obs.bases[3][1].empty());
  EXPECT_EQ(obs.present[1], (std::vector<int>{1, 1, 0}));
  // Id 0 never appears in the index, so its slot is an all-absent row.
  EXPECT_EQ(obs.present[0], (std::vector<int>{0, 0, 0}));
  // Columns 2 and 4 are flagged, and these are where rat's row has its gaps.
  EXPECT_EQ(obs.indels[3].in_indel[2], (std::vector<int>{0, 0, 1, 0, 1, 0}));
  EXPECT_EQ(obs.indels[3].in_indel[1], (std::vector<int>{0, 0, 0, 0, 0, 1}));
  EXPECT_NE(err.find("Bad alignment character N ignoring..\n"), std::string::npos);
  // Node 2 (rat) holds a sequence for promoter 3 (g3).
  EXPECT_NE(err.find("have seq for 2 3 g3\n"), std::string::npos);
  EXPECT_NE(err.find("no sequence for 1\n"), std::string::npos);
}

// Each case starts a fresh observer over the names "r" and "s". The messages are regular
// expressions, so parentheses and brackets are escaped.
TEST(RegPhyloObservedDeath, BadIndexRecordsAndAlignmentsAreFatal) {
  auto tree = regphylo_test::tree3();
  const std::string a = write_file("a.aln", "CLUSTAL\n\n\nref  AC\n  *\n\n");
  const std::string cut = write_file("cut.aln", "CLUSTAL\n\n\nref  AC\ns\n");
  const std::string empty = write_file("empty.aln", "");
  struct Case { std::string index; std::string msg; };
  // The cases cover an empty index; records cut short, including under CR LF line ends; and ids
  // that are negative, trailing letters, above the bound or at the int limit. They also cover
  // comment and text lines read as ids, paths that cannot be opened (including a directory) and
  // alignments that are cut short or empty.
  const Case cases[] = {
      {"", "x.idx: holds no alignment record"},
      {"2 g2 ref", "x.idx line 1: record cut short before an alignment file path"},
      {"1 g ref " + a + "\r\n2\r\n", "x.idx line 2: record cut short before a promoter name"},
      {"-1 g ref " + a, "x.idx line 1: \"-1\" is not a promoter id \\(0..999999\\)"},
      {"12abc g ref " + a, "x.idx line 1: \"12abc\" is not a promoter id"},
      {"1000000 g ref " + a, "\"1000000\" is not a promoter id"},
      {"2147483647 g ref " + a, "\"2147483647\" is not a promoter id"},
      {"1 g ref " + a + "\n# comment line\n", "x.idx line 2: \"#\" is not a promoter id"},
      {"1 g ref " + a + "\nend", "x.idx line 2: \"end\" is not a promoter id"},
      {"1 g ref " + a + "\n4 g4 ref /nonexistent/x.aln",
       "Cannot open alignment file for 4 g4 at file /nonexistent/x.aln: x.idx line 2"},
      {"4 g4 ref " + testing::TempDir(), "Cannot open alignment file for 4 g4"},
      {"3 g3 ref " + cut, "cut.aln line 5: a sequence line is a row name"},
      {"3 g3 ref " + empty, "empty.aln: holds no alignment"},
  };
  for (const Case& c : cases) {
    RegPhyloObserved obs(tree.get());
    std::istringstream in(c.index);
    EXPECT_DEATH(obs.read_align_dir(in, "x.idx", {"r", "s"}), c.msg) << c.index;
  }
  RegPhyloObserved obs(tree.get());
  std::istringstream in("1 g ref " + a);
  // An empty name list is refused before any record is read.
  EXPECT_DEATH(obs.read_align_dir(in, "x.idx", {}), "Alignment index read without row names");
}

// A species outside the tree does not cut the alignment short: the rows of known names, in
// every block, are used, and the run goes on with the next record.
TEST(RegPhyloObserved, RowsOfUnknownNamesAreLeftOutAndCounted) {
  auto tree = regphylo_test::tree3();
  const std::string dog = write_file(
      "dog.aln", "CLUSTAL\n\n\nref  AC\ndog  AC\ns    AA\n  *\n\nref  GT\ndog  GG\ns    -T\n");
  const std::string a = write_file("a.aln", "CLUSTAL\n\n\nref  AC\ns  A-\n  *\n\n");
  RegPhyloObserved obs(tree.get());
  const std::string err =
      read_quiet(obs, "3 g3 ref " + dog + "\n1 g1 ref " + a + "\n", {"r", "s"});
  ASSERT_EQ(obs.bases.size(), 4u);
  EXPECT_EQ(obs.present[3], (std::vector<int>{1, 1}));
  // The two blocks join to "ACGT" for ref, giving codes 0, 2, 1, 3, and to "AA-T" for s, giving 0,
  // 0, 4, 3.
  EXPECT_EQ(obs.bases[3][0], (std::vector<char>{0, 2, 1, 3}));
  EXPECT_EQ(obs.bases[3][1], (std::vector<char>{0, 0, 4, 3}));
  EXPECT_EQ(obs.present[1], (std::vector<int>{1, 1}));
  EXPECT_NE(err.find("cannot match seq dog: " + dog + " line 5\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("cannot match seq dog: " + dog + " line 10"), std::string::npos) << err;
  // Only dog.aln holds an unknown row, so the count is 1 of 2.
  EXPECT_NE(err.find("x.idx: 1 of 2 alignments hold rows whose names are not among the row "
                     "names (rows left out)\n"),
            std::string::npos)
      << err;
}

// Alignment b has no "ref" row, so id 7 is skipped and the tables stay sized by id 1.
TEST(RegPhyloObserved, PromotersWithoutTheirReferenceRowAreSkippedAndCounted) {
  auto tree = regphylo_test::tree3();
  const std::string a = write_file("a.aln", "CLUSTAL\n\n\nref  AC\ns  A-\n  *\n\n");
  const std::string b = write_file("b.aln", "CLUSTAL\n\n\ns  AC\n  *\n\n");
  RegPhyloObserved obs(tree.get());
  const std::string err =
      read_quiet(obs, "1 g1 ref " + a + "\r\n7 g7 ref " + b + "\r\n", {"r", "s"});
  EXPECT_EQ(obs.bases.size(), 2u);
  EXPECT_EQ(obs.present[1], (std::vector<int>{1, 1}));
  EXPECT_NE(err.find("no reference row ref in " + b + ": promoter 7 g7 skipped (x.idx line 2)\n"),
            std::string::npos);
  EXPECT_NE(err.find("x.idx: 1 of 2 promoters skipped for want of their reference row\n"),
            std::string::npos);
}

// The data set has experiments 0 and 1. Experiment 1 holds -1, 5 and the lowest float for its
// three genes. The discretisation points are (0, 0.1) and (10, 0.9).
TEST(RegPhyloObserved, ChipEvidenceThroughTheDiscretisation) {
  auto tree = regphylo_test::tree3();
  auto univ = data_test::make_univ(3);
  StateDataSetReal data(univ.get());
  data.set_max_eid(2, 0.0f);
  data.set_var_s_state(1, 0, -1.0f);
  data.set_var_s_state(1, 1, 5.0f);
  data.set_var_s_state(1, 2, -3.4028235e38f);
  options o = options_from_text("[C]\nTP = 0.9\nTN = 0.9\nPoints = {f 4\n0\n0.1\n10\n0.9\n}\n");
  ChIPStatModel chip(o, "C");
  RegPhyloObserved obs(tree.get());
  obs.update_chip_data(data, 1, 1, chip);
  // Setting node 1 grows the table to two rows and leaves node 0 empty.
  ASSERT_EQ(obs.chip_evidence.size(), 2u);
  EXPECT_TRUE(obs.chip_evidence[0].empty());
  ASSERT_EQ(obs.chip_evidence[1].size(), 3u);
  EXPECT_FLOAT_EQ(obs.chip_evidence[1][0], 0.1f);
  // 5 lies halfway between x 0 and x 10, so y is 0.1 + 0.4.
  EXPECT_FLOAT_EQ(obs.chip_evidence[1][1], 0.5f);
  EXPECT_FLOAT_EQ(obs.chip_evidence[1][2], 0.1f);  // a missing value takes the first y
  EXPECT_DEATH(obs.update_chip_data(data, 1, 2, chip), "ChIP experiment 2 outside");
  EXPECT_DEATH(obs.update_chip_data(data, -1, 0, chip), "ChIP evidence for negative node -1");
  // With points (0, 0) and (1, 2), gene 0 (-1) maps to 0 and passes. Gene 1 (5) maps to 2 and is
  // the first value refused.
  options wide = options_from_text("[C]\nTP = 0.9\nTN = 0.9\nPoints = {f 4\n0\n0\n1\n2\n}\n");
  ChIPStatModel wide_chip(wide, "C");
  EXPECT_DEATH(obs.update_chip_data(data, 0, 1, wide_chip),
               "ChIP evidence 2 outside \\[0, 1\\] at node 0 gene 1");
  // Evidence of exactly 0 and exactly 1 is taken.
  options unit = options_from_text("[C]\nTP = 0.9\nTN = 0.9\nPoints = {f 4\n0\n0\n1\n1\n}\n");
  ChIPStatModel unit_chip(unit, "C");
  // With points (0, 0) and (1, 1), the genes map to 0, 1 and 0, which are the ends of the accepted
  // range.
  obs.update_chip_data(data, 0, 1, unit_chip);
  EXPECT_EQ(obs.chip_evidence[0], (std::vector<float>{0.0f, 1.0f, 0.0f}));
}

}  // namespace
