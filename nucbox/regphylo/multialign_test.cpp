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
  const bool ok = a.read_clustalw(in, "x.aln");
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

TEST(MultiAlign, ClustalwReportsUnknownNamesAndReadsTheKnownRowsInFull) {
  MultiAlign a(kNames);
  std::string err;
  EXPECT_FALSE(read_quiet(
      a, "T\n\n\nhum  AC\ndog  AC\nrat  AA\n  *\n\nhum  G\ndog  T\nrat  C\n", &err));
  EXPECT_EQ(err, "cannot match seq dog: x.aln line 5\n");  // once per name
  EXPECT_EQ(a.seqs, (std::vector<std::string>{"ACG", "", "AAC"}));
  EXPECT_EQ(a.has_seq, (std::vector<bool>{true, false, true}));
  // The input may end right after a chunk; lines after a closing line need no empty line.
  EXPECT_TRUE(read_quiet(a, "T\n\n\nhum  AC\n *\nhum  GG\nrat  ACGT"));
  EXPECT_EQ(a.seqs, (std::vector<std::string>{"ACGG", "", "ACGT"}));
}

TEST(MultiAlignDeath, ClustalwRefusesAlignmentsCutShortOrRagged) {
  struct Case { const char* text; const char* msg; };
  const Case cases[] = {
      {"", "x.aln: holds no alignment"},
      {"CLUSTAL W\n\n\n", "x.aln: holds no sequence line"},
      {"CLUSTAL W\n\n\n   *\n", "x.aln: holds no sequence line"},
      // A row cut inside: the name without its chunk.
      {"T\n\n\nhum  ACG\nrat\n", "x.aln line 5: a sequence line is a row name and one chunk of "
                                  "aligned text; found 1 fields"},
      {"T\n\n\nhum  ACG 3\n", "x.aln line 4: .*found 3 fields"},
      {"T\r\n\r\n\r\nhum  ACG\r\nrat  AC\r\n  *\r\n",
       "x.aln line 5: rows of unequal length, hum has 3 columns and rat 2"},
      {"T\n\n\nhum  AC\nrat  AC\n\nhum  GG\nmus  A-\n\nrat  T\n",
       "x.aln line 8: rows of unequal length, hum has 4 columns and mus 2"},
  };
  for (const Case& c : cases) {
    MultiAlign a(kNames);
    std::istringstream in(c.text);
    EXPECT_DEATH(a.read_clustalw(in, "x.aln"), c.msg) << c.text;
  }
}

bool read_maf_quiet(MultiAlign& a, std::istream& in, std::string* err = nullptr) {
  testing::internal::CaptureStderr();
  const bool ok = a.read_maf(in, "x.maf");
  const std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return ok;
}

TEST(MultiAlign, ReadsMafBlocksOneAfterTheOther) {
  MultiAlign a(kNames);
  // Two blocks with CRLF line ends: each call reads one and leaves the stream at the next.
  std::string text = "a score=1\ns hg.chr1 10 4 + 100 AC-T\ns mm.chr2 5 4 - 90 ACGT\n\n"
                     "a score=2\ns hg.chr1 20 2 + 100 GG\n";
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& t : {text, crlf}) {
    std::istringstream in(t);
    std::string err;
    EXPECT_TRUE(read_maf_quiet(a, in, &err));
    EXPECT_EQ(err, "after parse, seq length are: 4 4 0 ");
    EXPECT_EQ(a.seqs, (std::vector<std::string>{"AC-T", "ACGT", ""}));
    EXPECT_EQ(a.has_seq, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(read_maf_quiet(a, in));  // the second block ends with the input
    EXPECT_EQ(a.seqs, (std::vector<std::string>{"GG", "", ""}));
    EXPECT_FALSE(read_maf_quiet(a, in, &err));  // nothing left: no "a" line
    EXPECT_NE(err.find("Parse error, first line should have a prefix a"), std::string::npos);
  }
  struct Bad { const char* text; const char* msg; };
  for (const Bad& b :
       {Bad{"# x\na\n", "Parse error, first line should have a prefix a: x.maf line 1"},
        Bad{"a\nq x\n", "parse error, seq lines shoud have a prefix s: x.maf line 2"},
        Bad{"a\ns a 1 1 + 1 A\ns a 1 1 + 1 A\ns a 1 1 + 1 A\ns a 1 1 + 1 A\n",
            "too many sequences in aln file, spid = 3: x.maf line 5"}}) {
    std::istringstream bin(b.text);
    std::string err;
    EXPECT_FALSE(read_maf_quiet(a, bin, &err));
    EXPECT_NE(err.find(b.msg), std::string::npos) << b.text << err;
  }
}

TEST(MultiAlignDeath, MafRefusesBadFieldsAndRaggedRows) {
  struct Case { const char* text; const char* msg; };
  const Case cases[] = {
      {"a\ns hg 10 4 + 100\n", "x.maf line 2: an \"s\" line is s, a source name, start, size, "
                              "strand, source size and the aligned text; found 6 fields"},
      {"a\ns hg 10x 4 + 100 ACGT\n", "x.maf line 2: \"10x\" is not a start position"},
      {"a\ns hg 10 -4 + 100 ACGT\n", "x.maf line 2: \"-4\" is not a size"},
      {"a\ns hg 10 4 + 2147483648 ACGT\n", "x.maf line 2: \"2147483648\" is not a source size"},
      {"a\ns hg 10 4 x 100 ACGT\n", "x.maf line 2: \"x\" is not a strand"},
      {"a\r\ns hg 1 4 + 9 ACGT\r\ns mm 1 3 + 9 ACG\r\n",
       "x.maf line 3: the aligned text has 3 columns, the block 4"},
      // A "\r" at the start of a line is no empty line closing the block.
      {"a\ns hg 1 4 + 9 ACGT\n\rs mm 1 4 + 9 ACGT\n",
       "x.maf line 3: a lone carriage return inside the line"},
      {"a\r\ns hg 1 4 + 9 ACGT\r\n\r\r\ns mm 1 4 + 9 ACGT\r\n",
       "x.maf line 3: a lone carriage return inside the line"},
  };
  for (const Case& c : cases) {
    MultiAlign a(kNames);
    std::istringstream in(c.text);
    EXPECT_DEATH(a.read_maf(in, "x.maf"), c.msg) << c.text;
  }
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
