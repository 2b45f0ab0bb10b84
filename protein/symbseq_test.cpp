// Symbol sequences: both code tables, FASTA bodies of any line length, 60-column writing, the
// multi-record reader (against Biopython's SeqIO names and lengths) and the set round trip.
#include "protein/symbseq.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Builds a code string from integers, so expected sequences are written as code numbers rather
// than control characters.
std::string codes(std::initializer_list<int> v) {
  std::string s;
  for (int c : v) s.push_back(char(c));
  return s;
}

// B holds code 2, so C is 3, and J is absent, so K is 10; the 20 standard letters therefore skip
// codes 2 and 22.
TEST(ProteinSequence, TwentyAminoAcidsCodeAndDecodeBothWays) {
  std::istringstream in("ACDEFGHIKLMNPQRSTVWY\n");
  ProteinSequence p;
  testing::internal::CaptureStderr();
  p.read_fasta(in);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p, codes({1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}));
  EXPECT_EQ(err.find("Unkown"), std::string::npos);
  std::ostringstream out;
  p.write_fasta(out);
  EXPECT_EQ(out.str(), "ACDEFGHIKLMNPQRSTVWY\n");
  EXPECT_EQ(ProteinSequence::code_aa('B'), 2);
  EXPECT_EQ(ProteinSequence::code_aa('Z'), 22);
  // J, O, U and X in either case, punctuation, a digit, a blank and a carriage return all map to
  // 23.
  for (char c : std::string("JOUXjoux*-1 \r")) EXPECT_EQ(ProteinSequence::code_aa(c), 23) << c;
  EXPECT_EQ(ProteinSequence::code_aa('z'), 22);
  // Only codes 1 to 22 have letters, so 0 and 23 both decode to X.
  EXPECT_EQ(p.decode_aa(0), 'X');
  EXPECT_EQ(p.decode_aa(5), 'E');
  EXPECT_EQ(p.decode_char(22), 'Z');
  EXPECT_EQ(p.decode_aa(23), 'X');
}

// A soft-masked body must give the same codes as its upper-case form and raise no "Unkown" report.
TEST(ProteinSequence, LowerCaseLettersReadAsTheirCapitals) {
  // A soft-masked record: lower-case stretches are residues like any other.
  const std::pair<std::string, std::string> cases[] = {
      {"acdefghiklmnpqrstvwybz\n", "ACDEFGHIKLMNPQRSTVWYBZ\n"},
      {"MKvlAA\ngwRy\n", "MKVLAA\nGWRY\n"},
  };
  for (const auto& [masked, plain] : cases) {
    std::istringstream min(masked), pin(plain);
    ProteinSequence m, p;
    testing::internal::CaptureStderr();
    m.read_fasta(min);
    p.read_fasta(pin);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m, p) << masked;
    EXPECT_EQ(err.find("Unkown"), std::string::npos) << masked;
  }
}

// Each uncoded character is reported once, in order. Lower-case x is among them because X has no
// code of its own, and it is written back as X.
TEST(ProteinSequence, LettersWithoutCodeAreReportedAndWrittenAsX) {
  std::istringstream in("jxA*\n");
  ProteinSequence p;
  testing::internal::CaptureStderr();
  p.read_fasta(in);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p, codes({23, 23, 1, 23}));
  EXPECT_NE(err.find("Unkown AA code j\nUnkown AA code x\nUnkown AA code *\n"), std::string::npos);
  std::ostringstream out;
  p.write_fasta(out);
  EXPECT_EQ(out.str(), "XXAX\n");
}

// Codes follow the order T C G A, so A is 3, C 1, G 2, T 0; lower case and N get 4 and are written
// as X.
TEST(DnaCodeSequence, NucleotidesCodeAndDecodeBothWays) {
  std::istringstream in("ACGTTGCA\nacgn\n");
  DnaCodeSequence d;
  testing::internal::CaptureStderr();
  d.read_fasta(in);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(d, codes({3, 1, 2, 0, 0, 2, 1, 3, 4, 4, 4, 4}));
  EXPECT_NE(err.find("Unkown nuc code n\n"), std::string::npos);
  std::ostringstream out;
  d.write_fasta(out);
  EXPECT_EQ(out.str(), "ACGTTGCAXXXX\n");
  // char(-1) is outside 0..3 as a signed char, so it decodes to X.
  EXPECT_EQ(d.decode_nuc(char(-1)), 'X');
  EXPECT_EQ(d.decode_char(0), 'T');
}

// The explicit length keeps the two leading NULs in the string. The constructor skips them, so
// three codes remain, and empty text reports 0 chars.
TEST(DnaCodeSequence, TextConstructorSkipsLeadingNulsAndReportsTheCount) {
  testing::internal::CaptureStderr();
  const DnaCodeSequence acg(std::string("\0\0ACG", 5));
  const DnaCodeSequence empty("");
  const DnaCodeSequence masked("aN");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(acg, codes({3, 1, 2}));
  EXPECT_TRUE(empty.empty());
  // Lower-case a and N both get code 4 in the nucleotide table.
  EXPECT_EQ(masked, codes({4, 4}));
  EXPECT_NE(err.find("init dna code string with 3 chars\n"), std::string::npos);
  EXPECT_NE(err.find("init dna code string with 0 chars\n"), std::string::npos);
}

// Leading blanks and blank lines are skipped, but the blank inside "D E" becomes 23. The CRLF's
// carriage return is dropped, and reading stops after consuming '>', so the stream resumes at the
// header text.
TEST(ProteinSequence, BodyOverLinesAndBlankLinesStopsAtTheNextHeader) {
  std::istringstream in("  AC\n\n\nD E\r\n>next\nW\n");
  ProteinSequence p;
  testing::internal::CaptureStderr();
  p.read_fasta(in);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(p, codes({1, 3, 4, 23, 5}));  // the blank inside a line is a character without code
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "next");  // the '>' was consumed
}

// A 5000-character line must come back whole; W is 20 and K is 10.
TEST(ProteinSequence, LinesOfAnyLengthAreReadWhole) {
  const std::string line(5000, 'W');
  std::istringstream in(line + "\nAK\n");
  ProteinSequence p;
  testing::internal::CaptureStderr();
  p.read_fasta(in);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(p.size(), 5002u);
  EXPECT_EQ(p[4999], 20);
  EXPECT_EQ(p[5001], 10);
}

// A break comes before every 60th letter after the first, so 60 letters take one line, 61 take
// two, and an empty body is just a newline.
TEST(ProteinSequence, WritesSixtyLettersALine) {
  struct Case { size_t n; std::string want; };
  const std::string a60(60, 'A');
  const Case cases[] = {{0, "\n"}, {60, a60 + "\n"}, {61, a60 + "\nA\n"}, {120, a60 + "\n" + a60 + "\n"}};
  for (const Case& c : cases) {
    ProteinSequence p;
    p.assign(c.n, char(1));
    std::ostringstream out;
    p.write_fasta(out);
    EXPECT_EQ(out.str(), c.want) << c.n;
  }
}

// The prefilled name and sequence check that the reader clears both vectors. Blank and CRLF lines
// before the first '>' are allowed, and p2 is empty because only a blank line separates it from
// the next header.
TEST(ProteinSequenceSet, ReadsTheThreeRecords) {
  std::istringstream in(" \r\n\n>p1 first\nAC\nDE\n>p2\n\n>p3 x\nW\n");
  ProteinSequenceSet set;
  set.m_names = {"old"};
  set.push_back(SymbolSequence("zz"));
  testing::internal::CaptureStderr();
  set.read_fasta_file(in, "prot.fa");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(set.size(), 3u);
  ASSERT_EQ(set.m_names.size(), 3u);
  EXPECT_EQ(set.get_sequence_name(0), "p1 first");  // replaced, not appended to "old"
  EXPECT_EQ(set.get_sequence_name(1), "p2");
  EXPECT_EQ(set.get_sequence_name(2), "p3 x");
  EXPECT_EQ(set[0], codes({1, 3, 4, 5}));
  EXPECT_TRUE(set[1].empty());
  EXPECT_EQ(set[2], codes({20}));
  EXPECT_NE(err.find("read prot 2 descriptor p3 x\n"), std::string::npos);
}

TEST(ProteinSequenceSetDeathTest, TextWithoutHeaderAndStreamsWithoutRecordsAreFatal) {
  const std::pair<std::string, std::string> cases[] = {
      {"ACDE\nKK\n", "prot.fa line 1: sequence text before the first header line"},
      {"\n\r\nignored text\n>p1\nAC\n", "prot.fa line 3: sequence text before the first header line"},
      {"", "prot.fa: no FASTA record \\(no header line starting with '>'\\)"},
      {" \n\t\r\n", "prot.fa: no FASTA record"},
  };
  for (const auto& [text, message] : cases) {
    std::istringstream in(text);
    ProteinSequenceSet set;
    EXPECT_DEATH(set.read_fasta_file(in, "prot.fa"), message) << text;
  }
}

// Names (the header description) and lengths as Biopython's SeqIO.parse(..., "fasta") reports
// them for the same text.
TEST(ProteinSequenceSet, NamesAndLengthsAgreeWithBiopython) {
  // 75 copies of the 20 letters make one 1500-letter line.
  std::string long_line;
  for (int i = 0; i < 75; ++i) long_line += "ACDEFGHIKLMNPQRSTVWY";
  const std::string text =
      ">sp|P69905|HBA_HUMAN Hemoglobin subunit alpha OS=Homo sapiens\n"
      "MVLSPADKTNVKAAWGKVGAHAGEYGAEALERMFLSFPTTKTYFPHF\n"
      "DLSHGSAQVKGHGKKVADALTNAVAHV\n"
      "\n"
      "DDMPNALSALSDLHAHKL\n"
      ">empty record\n"
      ">long|1 one line of 1500 letters\n" +
      long_line +
      "\n"
      ">crlf\r\nACDEF\r\nGHIK\r\n"
      ">last without newline\nMKV";
  // 92 is 47 + 27 + 18 letters across the blank line, the CRLF record has 5 + 4 = 9, and the last
  // record counts 3 letters although it has no final newline.
  const std::pair<std::string, size_t> want[] = {
      {"sp|P69905|HBA_HUMAN Hemoglobin subunit alpha OS=Homo sapiens", 92},
      {"empty record", 0},
      {"long|1 one line of 1500 letters", 1500},
      {"crlf", 9},
      {"last without newline", 3}};
  std::istringstream in(text);
  ProteinSequenceSet set;
  testing::internal::CaptureStderr();
  set.read_fasta_file(in, "prot.fa");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(set.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(set.get_sequence_name(int(i)), want[i].first);
    EXPECT_EQ(set[i].size(), want[i].second) << i;
  }
  EXPECT_EQ(err.find("Unkown"), std::string::npos);  // no carriage return became a residue
}

// 130 codes of 7 are written as G on lines of 60, 60 and 10, and the empty record as a bare
// newline. Codes 2, 22 and 23 are written as B, Z and X, which read back as the same codes.
TEST(ProteinSequenceSet, WriteThenReadGivesTheSameRecords) {
  ProteinSequenceSet set;
  set.m_names = {"a one", "b", "c"};
  set.push_back(SymbolSequence(std::string(130, char(7))));
  set.push_back(SymbolSequence());
  set.push_back(SymbolSequence(codes({1, 2, 22, 23})));
  std::ostringstream out;
  set.write_fasta_file(out);
  // The first nine characters are the header line ">a one\n" and the first two letters of the
  // body.
  EXPECT_EQ(out.str().substr(0, 9), ">a one\nGG");
  std::istringstream in(out.str());
  ProteinSequenceSet back;
  testing::internal::CaptureStderr();
  back.read_fasta_file(in, "prot.fa");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(back.m_names, set.m_names);
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(back[i], set[i]) << i;
}

// The badbit set beforehand makes the stream test after the flush fail, which ends the process.
TEST(ProteinSequenceSetDeathTest, FailedWriteIsFatal) {
  ProteinSequenceSet set;
  set.m_names = {"a"};
  set.push_back(SymbolSequence(codes({1})));
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_DEATH(set.write_fasta_file(out), "Cannot write the FASTA records");
}

}  // namespace
