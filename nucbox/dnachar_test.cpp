// Letter table, base-set table and one-base-away walk of the degenerate DNA alphabet.
#include "nucbox/dnachar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// Expected letter of each code 0..31, indexed by the code; get_char_encoding must give it and
// set_char_encoding must take it back.
const char kAll[] = "0AGRCMStTWKcYga*-zxrvmsouwkdyhb#";

TEST(DnaSeqDegChar, EveryCodeRoundTripsThroughItsLetter) {
  for (int code = 0; code < 32; ++code) {
    DnaSeqDegChar c(code);
    EXPECT_EQ(c.get_char_encoding(), kAll[code]) << code;
    DnaSeqDegChar back;
    back.set_char_encoding(c.get_char_encoding());
    // Decoding the encoded letter must give the code back, so no two codes may share a letter.
    EXPECT_EQ(back.m_code, code) << code;
  }
}

TEST(DnaSeqDegChar, CharactersOutsideTheTableGiveTheEmptySet) {
  // None of these characters is in the letter table, so each decodes to 0 and overwrites the
  // earlier code 7.
  for (char ch : std::string("NnE1 9.\t+Xe")) {
    DnaSeqDegChar c(7);
    c.set_char_encoding(ch);
    EXPECT_EQ(c.m_code, 0) << ch;
  }
  EXPECT_EQ(DnaSeqDegChar(40).get_char_encoding(), 'E');
  EXPECT_EQ(DnaSeqDegChar(0).get_char_encoding(), '0');
}

TEST(DnaSeqDegChar, MultiplicityCountsTheGapBit) {
  const std::vector<std::pair<char, int>> cases = {
      {'0', 0}, {'A', 1}, {'-', 1}, {'R', 2}, {'t', 3}, {'*', 4}, {'z', 2}, {'#', 5}};
  for (auto [ch, m] : cases) {
    DnaSeqDegChar c;
    c.set_char_encoding(ch);
    EXPECT_EQ(c.get_multip(), m) << ch;
  }
}

TEST(DnaSeqDegChar, ReadsSkippingBlanksAndWritesOneLetter) {
  std::istringstream in("  \n g");
  DnaSeqDegChar c;
  // Leading blanks and the newline are skipped before the one letter is taken.
  c.read(in);
  EXPECT_EQ(c.m_code, 13);
  c.read(in);  // end of input
  EXPECT_EQ(c.m_code, 0);
  std::ostringstream out;
  DnaSeqDegChar(19).write(out);
  EXPECT_EQ(out.str(), "r");
}

TEST(DnaSeqAlphabeth, LevelsHoldTheSetsOfEachSize) {
  DnaSeqAlphabeth a;
  ASSERT_EQ(a.m_levels.size(), 5u);
  // Level 0 is empty; level 2 lists the pairs in the order A|G, A|C, A|T, G|C, G|T, C|T, for
  // example 3 = A|G and 12 = C|T.
  const std::vector<std::vector<int>> want = {{}, {1, 2, 4, 8}, {3, 5, 9, 6, 10, 12}, {7, 11, 13, 14}, {15}};
  for (int k = 0; k < 5; ++k) {
    std::vector<int> got;
    for (auto c : a.m_levels[k]) got.push_back(c.m_code);
    EXPECT_EQ(got, want[k]) << k;
  }
}

std::string walk(DnaDegCharIter& it) {
  std::string s;
  // Collects the letter of each set until the iterator reports no further set.
  for (; it.m_valid; ++it) s += it.m_current.get_char_encoding();
  return s;
}

TEST(DnaDegCharIter, YieldsTheSetsOneBaseAwayInCodeOrder) {
  struct Case { char base, avoid, force; const char* want; };
  // For base A with no masks, adding G, C or T gives 3, 5 and 9, and removing A would leave the
  // empty set, which the walk skips; the gap alone yields nothing because sets with the gap bit
  // are excluded.
  const Case cases[] = {{'A', '0', '0', "RMW"}, {'A', 'G', '0', "MW"}, {'A', '0', 'C', "M"},
                        {'R', '0', '0', "AGtc"}, {'*', '0', '0', "tcga"}, {'-', '0', '0', ""},
                        {'T', '0', '0', "WKY"},   {'A', 'A', '0', ""}};
  for (const Case& c : cases) {
    DnaSeqDegChar b, av, fo;
    b.set_char_encoding(c.base);
    av.set_char_encoding(c.avoid);
    fo.set_char_encoding(c.force);
    DnaDegCharIter it;
    it.restart(b, av, fo);
    EXPECT_EQ(walk(it), c.want) << c.base << c.avoid << c.force;
  }
}

TEST(DnaDegCharIter, RestartNullYieldsAFirstThenSingleBasesThatPassTheMasks) {
  DnaDegCharIter it;
  it.restart(DnaSeqDegChar(1), DnaSeqDegChar(1 | 4), DnaSeqDegChar(0));  // avoid A and C
  // The masks of the preceding restart still apply: with A and C avoided, A still comes first,
  // then only G and T.
  it.restart_null();
  EXPECT_EQ(walk(it), "AGT");
}

}  // namespace
