// ClustalW and MAF readers and the indel structure over a species tree.
#include "nucbox/regphylo/multialign.h"

#include <gtest/gtest.h>

#include <sstream>

#include "nucbox/regphylo/regphylo_testing.h"

namespace {

const std::vector<std::string> kNames = {"hum", "mus", "rat"};

bool read_quiet(MultiAlign& a, const std::string& text, std::string* err = nullptr) {
  std::istringstream in(text);
  testing::internal::CaptureStderr();
  const bool ok = a.read_clustalw(in);
  const std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return ok;
}

TEST(MultiAlign, ReadsClustalwBlocksAndMissingRows) {
  testing::internal::CaptureStderr();
  MultiAlign a(kNames);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "indexing hum to 0\nindexing mus to 1\nindexing rat to 2\n");
  const std::string text =
      "CLUSTAL W (1.83) multiple sequence alignment\n\n\n"
      "hum      ACGT-A\n"
      "rat      AC-TTA\n"
      "           * *\n\n"
      "hum      GG\n"
      "rat      G-\n"
      "         *\n\n";
  EXPECT_TRUE(read_quiet(a, text));
  EXPECT_EQ(a.seqs, (std::vector<std::string>{"ACGT-AGG", "", "AC-TTAG-"}));
  EXPECT_EQ(a.has_seq, (std::vector<bool>{true, false, true}));
  // CRLF line ends read as newlines; a second read forgets the first.
  std::string crlf;
  for (char c : std::string("T\n\n\nmus   AAAA\n  \n\n")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(read_quiet(a, crlf));
  EXPECT_EQ(a.seqs, (std::vector<std::string>{"", "AAAA", ""}));
  EXPECT_EQ(a.has_seq, (std::vector<bool>{false, true, false}));
}

TEST(MultiAlign, ClustalwStopsAtUnknownNamesAndAtEndOfInput) {
  MultiAlign a(kNames);
  std::string err;
  EXPECT_FALSE(read_quiet(a, "T\n\n\nhum  AC\ndog  AC\nrat  AA\n  *\n", &err));
  EXPECT_EQ(err, "cannot match seq dog\n");
  EXPECT_EQ(a.seqs[0], "AC");
  EXPECT_FALSE(a.has_seq[2]);
  for (const char* cut : {"", "CLUSTAL", "CLUSTAL\n", "CLUSTAL\n\n\nhum  ACG", "T\n\n\nhum  AC\n"}) {
    EXPECT_TRUE(read_quiet(a, cut)) << cut;
  }
  EXPECT_TRUE(read_quiet(a, "T\n\n\nhum  AC\n"));
  EXPECT_EQ(a.seqs[0], "AC");
}

TEST(MultiAlign, ReadsOneMafBlock) {
  MultiAlign a(kNames);
  std::istringstream in("a score=1\ns hg.chr1 10 4 + 100 AC-T\ns mm.chr2 5 4 - 90 ACGT\n\n");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(a.read_maf(in));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "after parse, seq length are: 4 4 0 ");
  EXPECT_EQ(a.seqs, (std::vector<std::string>{"AC-T", "ACGT", ""}));
  EXPECT_EQ(a.has_seq, (std::vector<bool>{true, true, true}));
  struct Bad { const char* text; const char* msg; };
  for (const Bad& b : {Bad{"# x\na\n", "Parse error, first line should have a prefix a"},
                       Bad{"a\nq x\n", "parse error, seq lines shoud have a prefix s"},
                       Bad{"a\ns a 1 1 + 1 A\ns a 1 1 + 1 A\ns a 1 1 + 1 A\ns a 1 1 + 1 A\n",
                           "too many sequences in aln file, spid = 3"}}) {
    std::istringstream bin(b.text);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(a.read_maf(bin));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(b.msg), std::string::npos) << b.text;
  }
  std::istringstream at_end("a\ns x 1 1 + 1 G");  // the block ends with the input
  testing::internal::CaptureStderr();
  EXPECT_TRUE(a.read_maf(at_end));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(a.seqs[0], "G");
}

TEST(MultiAlignIndelStruct, ParsimonyMarksIndelsOverTheTree) {
  auto tree = regphylo_test::tree5();  // (0, 1) under 3; (3, 2) under 4
  testing::internal::CaptureStderr();
  MultiAlign a(kNames);
  testing::internal::GetCapturedStderr();
  a.seqs = {"A-A-AA", "A--TAA", "AAA---"};
  a.has_seq = {true, true, true};
  MultiAlignIndelStruct ind;
  ind.init(tree.get(), &a);
  // Columns: all base; 0,1 gap with 2 base (3 gap, root tie -> base); 1 gap only; 0,1 gap and 2
  // gap; 2 gap alone; a row shorter than the rest counts as no row past its end.
  EXPECT_EQ(ind.in_indel[0], (std::vector<int>{0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(ind.in_indel[1], (std::vector<int>{0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(ind.in_indel[2], (std::vector<int>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(ind.in_indel[3], (std::vector<int>{0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(ind.in_indel[4], (std::vector<int>{0, 0, 0, 1, 0, 0}));
  // Missing rows take the state chosen for the parent; a column of gaps puts everyone inside.
  a.seqs = {"A--", "", "A-A"};
  a.has_seq = {true, false, true};
  ind.init(tree.get(), &a);
  EXPECT_EQ(ind.in_indel[1], (std::vector<int>{0, 1, 1}));
  EXPECT_EQ(ind.in_indel[4], (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(ind.in_indel[0][2], 1);
  a.has_seq = {false, false, false};
  ind.init(tree.get(), &a);
  EXPECT_EQ(ind.num_cols(), 0);
}

}  // namespace
