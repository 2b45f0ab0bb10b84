// Pattern templates: text form, enumeration order, and aggregation of pattern texts to genes.
#include "nucbox/template.h"

#include <gtest/gtest.h>

#include <sstream>

#include "model/varuniverse.h"

namespace {

// Builds a template from levels alone and collects one word per valid iterator state, each word
// holding the current char of every position in order; "A" at level 3 gives t, c, g.
std::vector<std::string> enumerate(const char* letters, const std::vector<unsigned char>& levels) {
  DnaSeqTemplatePattern t;
  t.m_levels = levels;
  DnaSeqTemplatePatternIter it;
  std::vector<std::string> out;
  // restart binds the letters to the template's levels; valid turns false once every combination
  // has been produced, as the word counts below show.
  for (it.restart(letters, t); it.valid(); ++it) {
    std::string s;
    for (const auto& r : it.m_iters) s += r.m_cur.get_char_encoding();
    out.push_back(s);
  }
  return out;
}

// Level 4 is written as '*' and each other level as its digit, with ';' closing the pattern;
// reading skips whitespace and stops at the first ';', so the trailing "2;" does not join the
// pattern.
TEST(DnaSeqTemplatePattern, WritesAndReadsBack) {
  DnaSeqTemplatePattern t;
  t.m_levels = {1, 4, 3};
  std::ostringstream out;
  t.write(out);
  EXPECT_EQ(out.str(), "1*3;");
  DnaSeqTemplatePattern back;
  back.m_levels = {2, 2, 2, 2, 2};
  std::istringstream in("\n 1 *3;2;");
  testing::internal::CaptureStderr();
  back.read(in);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "done reading, pattern is1*3;");
  EXPECT_EQ(back.m_levels, t.m_levels);
  // A lone ';' and an empty stream change nothing and print no second message.
  std::istringstream lone(";"), empty("");
  testing::internal::CaptureStderr();
  back.read(lone);
  back.read(empty);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "done reading, pattern is1*3;");
  EXPECT_EQ(back.m_levels, t.m_levels);
}

TEST(DnaSeqTemplatePattern, BadCharactersAreFatal) {
  // Each bad character is reported by its char code, 52 for '4' and 78 for 'N'; a '4' is rejected
  // on input even though level 4 is itself valid and is written as '*'.
  for (auto [text, code] : {std::pair{"14;", 52}, std::pair{"N", 78}}) {
    DnaSeqTemplatePattern t;
    std::istringstream in(text);
    EXPECT_DEATH(t.read(in), "DnaSeqTemplatePattern\\(41\\): Bad pattern template char = " +
                                 std::to_string(code))
        << text;
  }
}

TEST(DnaSeqTemplatePatternIter, EnumeratesInOdometerOrder) {
  // The last position changes fastest, so "GT" at levels 2, 2 gives 3 × 3 = 9 words; level 1 keeps
  // the letter, level 4 yields only '*', and levels 2 and 3 each yield three values.
  EXPECT_EQ(enumerate("AGC", {2, 4, 1}), (std::vector<std::string>{"R*C", "M*C", "W*C"}));
  EXPECT_EQ(enumerate("A", {3}), (std::vector<std::string>{"t", "c", "g"}));
  EXPECT_EQ(enumerate("T", {1}), (std::vector<std::string>{"T"}));
  EXPECT_EQ(enumerate("GT", {2, 2}),
            (std::vector<std::string>{"RW", "RK", "RY", "SW", "SK", "SY", "KW", "KK", "KY"}));
  // With no positions there is exactly one combination, the empty word.
  EXPECT_EQ(enumerate("", {}), (std::vector<std::string>{""}));
  testing::internal::CaptureStderr();
  // A letter outside ACGT at level 1 is reported, and its position reads 'C'.
  EXPECT_EQ(enumerate("CN", {1, 1}), (std::vector<std::string>{"CC"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR, set to DNA char N\n");
}

// A level-2 position has three values, so the third increment ends the enumeration; first returns
// to the first value.
TEST(DnaSeqTemplatePatternIter, FirstRestartsTheEnumeration) {
  DnaSeqTemplatePattern t;
  t.m_levels = {2};
  DnaSeqTemplatePatternIter it;
  it.restart("C", t);
  ++it;
  ++it;
  ++it;
  EXPECT_FALSE(it.valid());
  it.first();
  EXPECT_TRUE(it.valid());
  EXPECT_EQ(it.m_iters[0].m_cur.get_char_encoding(), 'M');
}

class AggregatorTest : public ::testing::Test {
 protected:
  // Four genes, 0 to 3; the FASTA headers a0 to a2 below match the third column and so name genes
  // 0 to 2.
  AggregatorTest() : univ(nullptr) {
    std::istringstream tab("0 G0 a0\n1 G1 a1\n2 G2 a2\n3 G3 a3\n");
    univ.read_short_tabs(tab);
  }
  VarUniverse univ;
};

TEST_F(AggregatorTest, GenesJoinTheSetsOfThePatternsTheirPromotersHold) {
  DnaSeqGenomePromoters<DnaSequence> prom;
  std::istringstream fasta(">a0\nACG\n>a1\nCGT\n>a2\nACG\n");
  testing::internal::CaptureStderr();
  prom.read_fasta(3, univ, fasta, false, false);
  ds_bitvec genes(4);
  genes.set_ind(0);
  genes.set_ind(1);  // gene 2 is not used, gene 3 has no promoter
  genes.set_ind(3);
  DnaSeqTemplatePattern t11, t4, empty;
  t11.m_levels = {1, 1};
  t4.m_levels = {4, 1, 1};
  DnaSeqPatternAggragator agg;
  agg.aggragate(prom, {t11, t4, empty}, genes);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Aggrag, proc vid =0\r"), std::string::npos);
  std::map<std::string, std::vector<int>> got;
  for (auto& [text, set] : agg.m_pat_genes) {
    EXPECT_EQ(set.size, 4);
    for (int v = 0; v < set.size; ++v)
      if (set.get_ind(v)) got[text].push_back(v);
  }
  // Two-letter words at starts 0 and 1 (the last full window included), the whole promoter for
  // the three-position template, and every used gene with a promoter for the empty template.
  const std::map<std::string, std::vector<int>> want = {
      {"AC", {0}}, {"CG", {0, 1}}, {"GT", {1}}, {"*CG", {0}}, {"*GT", {1}}, {"", {0, 1}}};
  // Gene 2's promoter equals gene 0's, yet gene 2 is in no set, because only genes in the filter
  // are aggregated.
  EXPECT_EQ(got, want);
}

}  // namespace
