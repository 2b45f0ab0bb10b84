// Promoter FASTA files into letter and packed promoter tables: header rules, forcing to length,
// long lines, empty bodies, unknown genes and the shuffle.
#include "nucbox/promoters.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "model/varuniverse.h"
#include "stdalg/alg/random.h"

namespace {

// The universe holds three genes whose lines give id, primary name and alias (0 G0 a0 and so on).
// syn0 and syn1 go straight into the synonym map, so synonym lookups have entries to find.
class PromotersTest : public ::testing::Test {
 protected:
  PromotersTest() : univ(nullptr) {
    std::istringstream tab("0 G0 a0\n1 G1 a1\n2 G2 a2\n");
    univ.read_short_tabs(tab);
    univ.m_synonym_to_id["syn0"] = 0;
    univ.m_synonym_to_id["syn1"] = 1;
  }
  // Runs read_fasta with the default source name while standard error is captured, and returns
  // what was written there. Each test can then compare the exact reports for unknown names and
  // missing genes.
  template <class S>
  std::string read(DnaSeqGenomePromoters<S>& p, const std::string& text, int len,
                   bool syn = false, bool post = false) {
    std::istringstream in(text);
    testing::internal::CaptureStderr();
    p.read_fasta(len, univ, in, syn, post);
    return testing::internal::GetCapturedStderr();
  }
  VarUniverse univ;
};

TEST_F(PromotersTest, AliasHeaderWithDescriptionIsStoredAtItsGene) {
  DnaSeqGenomePromoters<DnaSequence> p;
  const std::string err = read(p, ">a1 some gene\nACGTAC\n", 6);
  ASSERT_EQ(p.id_space_size(), 3);
  EXPECT_FALSE(p.get_promoter(1).is_empty());
  EXPECT_EQ(p.get_promoter(1).get_sequence(), "ACGTAC");
  EXPECT_EQ(p.get_promoter(1).get_gene_var_id(), 1);
  EXPECT_EQ(err, "no promoter seq for 0 G0\nno promoter seq for 2 G2\n");
}

TEST_F(PromotersTest, NamesThatMatchNothingAreReportedAndDropped) {
  struct Case { const char* header; bool syn; };
  // A primary name, a tab inside the name, a blank after '>', and an alias looked up among
  // synonyms all fail; a synonym looked up among synonyms matches. A record of gene 0 follows, as
  // a file whose records name no gene is fatal.
  const Case bad[] = {{">G1\n", false}, {">a1\tx y\n", false}, {"> a1\n", false},
                      {">a1\n", true}};
  for (const Case& c : bad) {
    DnaSeqGenomePromoters<DnaSequence> p;
    const std::string gene0 = c.syn ? ">syn0\nAC\n" : ">a0\nAC\n";
    const std::string err = read(p, std::string(c.header) + "ACGT\n" + gene0, 4, c.syn);
    EXPECT_TRUE(p.get_promoter(1).is_empty()) << c.header;
    std::string name(c.header + 1);
    // The expected name runs from after '>' to the first blank or newline, and a tab stays inside
    // it: ">a1\tx y\n" gives "a1\tx".
    name = name.substr(0, name.find_first_of(" \n"));
    if (name.empty()) name = " a1";  // the blank after '>' is part of the name
    // Only the text before the first missing-gene report is compared, so the reports of genes 1
    // and 2 that follow are left unchecked.
    EXPECT_EQ(err.substr(0, err.find("no promoter")),
              "unkown gene, the name is " + name + "\nunkown gene\n\n")
        << c.header;
  }
  DnaSeqGenomePromoters<DnaSequence> p;
  read(p, ">syn1 x\nACGT\n", 4, true);
  EXPECT_EQ(p.get_promoter(1).get_sequence(), "ACGT");
}

TEST_F(PromotersTest, LetterSequencesAreForcedToLength) {
  const std::string nul4(4, '\0');
  struct Case { const char* body; int len; bool post; std::string want; int eff; };
  // Forcing to len 10: a six-letter body gets four NULs in front (or behind when post is set) and
  // keeps effective length 6. A 15-letter body loses its first five letters, and len 0 empties any
  // body. An empty body becomes all filler with effective length 0. Lower case, N and '>' inside a
  // line are stored as they stand.
  const Case cases[] = {
      {"ACGTAC", 10, false, nul4 + "ACGTAC", 6},
      {"ACGTAC", 10, true, "ACGTAC" + nul4, 6},
      {"AAAAACCCCCGGGGG", 10, false, "CCCCCGGGGG", 10},
      {"ACGT", 0, false, "", 0},
      {"", 3, false, std::string(3, '\0'), 0},
      {"acgN>t", 6, false, "acgN>t", 6},
  };
  for (const Case& c : cases) {
    DnaSeqGenomePromoters<DnaSequence> p;
    // The trailing ">a2" record has no body line, so gene 2 checks that such a header still yields
    // a stored entry of len NULs.
    read(p, std::string(">a0\n") + c.body + "\n>a2\n", c.len, false, c.post);
    const auto& r = p.get_promoter(0);
    EXPECT_EQ(r.get_sequence(), c.want) << c.body;
    EXPECT_EQ(r.effective_length(), c.eff) << c.body;
    EXPECT_FALSE(r.is_empty());
    EXPECT_EQ(p.get_zero_offset(), -c.len);
    EXPECT_FALSE(p.get_promoter(2).is_empty()) << "a record without body is stored";
    EXPECT_EQ(p.get_promoter(2).get_sequence(), std::string(c.len, '\0'));
  }
}

TEST_F(PromotersTest, PackedSequencesAreForcedToLengthWithTheFillerCode) {
  const int F = DnaDenseSequence::filler;
  struct Case { const char* body; int len; bool post; std::vector<int> want; };
  // The same forcing in packed form. A, C, G, T show up as 1, 4, 2, 8 in the expected vectors, and
  // F pads the front or back. The 17-letter body keeps its last nine letters, CCGGGGGTT, and N is
  // stored as the filler code.
  const Case cases[] = {
      {"ACGTAC", 10, false, {F, F, F, F, 1, 4, 2, 8, 1, 4}},
      {"ACGTAC", 10, true, {1, 4, 2, 8, 1, 4, F, F, F, F}},
      {"AAAAACCCCCGGGGGTT", 9, false, {4, 4, 2, 2, 2, 2, 2, 8, 8}},
      {"NA", 2, false, {F, 1}},
  };
  for (const Case& c : cases) {
    DnaSeqGenomePromoters<DnaDenseSequence> p;
    read(p, std::string(">a0\n") + c.body + "\n", c.len, false, c.post);
    const DnaDenseSequence& s = p.get_promoter(0).get_sequence();
    ASSERT_EQ(s.m_length, c.len);
    // Eight codes share a word, so len 9 or 10 needs (len + 7) / 8 = 2 words. The loop below
    // checks that the unused slots past the length in the last word are 0.
    ASSERT_EQ(s.m_words.size(), static_cast<size_t>((c.len + 7) / 8));
    std::vector<int> got;
    for (int i = 0; i < s.m_length; ++i) got.push_back(s.get_char(i));
    EXPECT_EQ(got, c.want) << c.body;
    for (int i = c.len; i < 8 * static_cast<int>(s.m_words.size()); ++i)
      EXPECT_EQ(s.m_words[i / 8].get(i % 8), 0);
  }
}

TEST_F(PromotersTest, LongSingleLineBodiesDoNotEndTheRead) {
  const std::string body(3000, 'A');
  // These are bodies of 3000 and 3001 letters on one line each. The second is cut to its last
  // 3000, ending in C, and the final one-letter record is padded with an effective length of 1. An
  // empty standard error shows that all three genes were found.
  const std::string text = ">a0\n" + body + "\n>a1\n" + body + "C\n>a2\nG\n";
  DnaSeqGenomePromoters<DnaDenseSequence> dense;
  EXPECT_EQ(read(dense, text, 3000), "");
  EXPECT_EQ(dense.get_promoter(1).get_sequence().get_char(2999), 4);
  EXPECT_EQ(dense.get_promoter(2).effective_length(), 1);
  DnaSeqGenomePromoters<DnaSequence> letters;
  EXPECT_EQ(read(letters, text, 3000), "");
  EXPECT_EQ(letters.get_promoter(1).get_sequence().back(), 'C');
  EXPECT_EQ(letters.get_promoter(2).get_sequence().back(), 'G');
}

TEST_F(PromotersTest, SecondRecordOfAGeneWins) {
  DnaSeqGenomePromoters<DnaSequence> p;
  read(p, ">a0\nAAAA\n>a0\nCCCC\n", 4);
  EXPECT_EQ(p.get_promoter(0).get_sequence(), "CCCC");
}

TEST_F(PromotersTest, AStreamThatFailedBeforeTheReadReportsEveryGene) {
  DnaSeqGenomePromoters<DnaSequence> p;
  std::istringstream in(">a0\nACGT\n");
  // Unlike an empty text, which is fatal, a stream that has already failed reads as no records:
  // there is no fatal error, only a report for each of the three genes.
  in.setstate(std::ios::failbit);  // as a file its caller could not open
  testing::internal::CaptureStderr();
  p.read_fasta(4, univ, in, false, false, "prom.fa");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "no promoter seq for 0 G0\nno promoter seq for 1 G1\nno promoter seq for 2 G2\n");
  EXPECT_TRUE(p.get_promoter(0).is_empty());
}

TEST_F(PromotersTest, CrlfFilesReadLikeLfFiles) {
  // Every line ends in CR LF, gene 0's body is split over two lines that are joined into ACGTAC,
  // and the last record has no line end at all.
  const std::string text = ">a0\r\nACGT\r\nAC\r\n>a1 desc\r\nGGGGGG\r\n>a2\r\nTTTTTT";
  DnaSeqGenomePromoters<DnaSequence> letters;
  EXPECT_EQ(read(letters, text, 6), "");
  DnaSeqGenomePromoters<DnaDenseSequence> packed;
  EXPECT_EQ(read(packed, text, 6), "");
  const char* want[] = {"ACGTAC", "GGGGGG", "TTTTTT"};
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(letters.get_promoter(g).get_sequence(), want[g]) << g;
    EXPECT_EQ(packed.get_promoter(g).get_sequence().to_string(), want[g]) << g;
  }
}

TEST_F(PromotersTest, BadFilesAreFatalAndNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"ACGT\n>a0\nACGT\n", "prom.fa line 1: sequence text before the first header"},
      {"\n \r\nACGT\n>a0\nACGT\n", "prom.fa line 3: sequence text before the first header"},
      {"", "prom.fa: no promoter record"},
      {" \r\n\n", "prom.fa: no promoter record"},
      {">nobody\nACGT\r\n>G1\nAC\n", "prom.fa: none of its 2 promoter records names a gene"},
  };
  for (const auto& [text, message] : cases) {
    DnaSeqGenomePromoters<DnaSequence> letters;
    std::istringstream in(text);
    EXPECT_DEATH(letters.read_fasta(4, univ, in, false, false, "prom.fa"), message) << text;
    DnaSeqGenomePromoters<DnaDenseSequence> packed;
    // Each instantiation gets a stream of its own, so it reads the text from the start.
    std::istringstream again(text);
    EXPECT_DEATH(packed.read_fasta(4, univ, again, false, false, "prom.fa"), message) << text;
  }
}

TEST_F(PromotersTest, ARecordBeyondTheUniverseNamesItsHeaderLine) {
  univ.m_alias_to_id["far"] = 7;  // an alias map that outgrew the variable table
  // 3,000 body lines of 60 letters: the count runs on across the chunks the reader takes in.
  std::string text = ">a0\n";
  for (int i = 0; i < 3000; ++i) text += std::string(60, 'A') + (i % 2 ? "\r\n" : "\n");
  text += "\n>far x\nACGT\n";
  DnaSeqGenomePromoters<DnaSequence> p;
  std::istringstream in(text);
  EXPECT_DEATH(p.read_fasta(4, univ, in, false, false, "prom.fa"),
               "prom.fa line 3003: promoter record of gene id 7 beyond the universe of 3");
}

TEST_F(PromotersTest, NegativeLengthIsFatal) {
  DnaSeqGenomePromoters<DnaSequence> p;
  std::istringstream in(">a0\nA\n");
  EXPECT_DEATH(p.read_fasta(-1, univ, in, false, false), "promoter length must be at least 0");
}

TEST(PromoterShuffle, IsAUniformPermutationCarryingWholeEntries) {
  DnaSeqGenomePromoters<DnaSequence> p;
  p.randomize();  // empty: nothing to do
  p.m_promoters.resize(3);
  for (int i = 0; i < 3; ++i) {
    p.m_promoters[i].m_gene_var_id = i;
    p.m_promoters[i].m_seq = std::string(1, static_cast<char>('A' + i));
  }
  Random::reset(11);
  std::map<std::string, int> seen;
  const int rounds = 6000;
  for (int r = 0; r < rounds; ++r) {
    DnaSeqGenomePromoters<DnaSequence> q = p;
    q.randomize();
    std::string order;
    for (int i = 0; i < 3; ++i) {
      const auto& e = q.get_promoter(i);
      // Each sequence letter is 'A' plus its gene id, so this checks that the id and the sequence
      // moved together.
      ASSERT_EQ(e.get_sequence()[0], 'A' + e.get_gene_var_id());
      order += e.get_sequence();
    }
    ++seen[order];
  }
  ASSERT_EQ(seen.size(), 6u);
  // Each of the 3! = 6 orders expects 1000 of the 6000 draws. The binomial standard deviation is
  // sqrt(6000 × 1/6 × 5/6) ≈ 28.9, so 150 allows about five deviations.
  for (auto& [order, n] : seen) EXPECT_NEAR(n, rounds / 6, 150) << order;
}

}  // namespace
