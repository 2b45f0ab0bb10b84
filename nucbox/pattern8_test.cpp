// Packed patterns: phase copies under every edit, and matching checked against a brute-force
// matcher on random short dense sequences.
#include "nucbox/pattern8.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace {

// Every copy k holds position i's mask at nibble i + k, zeros elsewhere, ceil((L + k) / 8) words.
void expect_consistent(const Dna8MerPattern& p, const std::vector<int>& masks) {
  const int len = static_cast<int>(masks.size());
  ASSERT_EQ(p.length(), len);
  for (int k = 0; k < 8; ++k) {
    const auto& copy = p.m_phases[k];
    // An empty pattern's copies may hold zero or one word, so the word count is checked only when
    // L > 0.
    if (len > 0) {
      ASSERT_EQ(copy.size(), static_cast<size_t>((len + k + 7) / 8)) << "copy " << k;
    }
    for (int q = 0; q < 8 * static_cast<int>(copy.size()); ++q) {
      const int i = q - k;
      const int want = (i >= 0 && i < len) ? masks[i] : 0;
      // Every nibble is checked, including those outside the pattern, which must be zero.
      ASSERT_EQ(copy[q / 8].get(q % 8), want) << "copy " << k << " nibble " << q;
    }
  }
}

TEST(Dna8MerPattern, TextBuildsMasksOfTheForbiddenBases) {
  Dna8MerPattern p;
  p.init_str("AC2T");
  EXPECT_EQ(p.m_str, "AC**T");
  expect_consistent(p, {14, 11, 0, 0, 7});
  EXPECT_EQ(p.m_phases[0].size(), 1u);
  // Copy 4 needs two words because the five positions occupy nibbles 4..8.
  EXPECT_EQ(p.m_phases[4].size(), 2u);
  // Unknown letters, "N", "Y" and "-" forbid everything; "M" is C or T in the packed table.
  p.init_str("NY-Mg0");
  // "0" adds no position, so six characters give five masks.
  expect_consistent(p, {15, 15, 15, 3, 2});
  p.init_str("");
  // The empty shape: copy 0 has no words and the other copies keep one zero word.
  EXPECT_TRUE(p.m_phases[0].empty());
  EXPECT_EQ(p.m_phases[5].size(), 1u);
}

TEST(Dna8MerPattern, SinglePositionEditsTouchOnlyTheirNibble) {
  Dna8MerPattern p;
  p.init_str("ACGT*");
  p.set_deg_char(2, DnaSeqDegChar(1));
  expect_consistent(p, {14, 11, 14, 7, 0});
  EXPECT_EQ(p.m_str, "ACAT*");
  p.add_deg_char(0, DnaSeqDegChar(2));  // A + G = R
  p.del_char(4, DnaSeqChar(8));         // * - T = t
  p.add_char(1, DnaSeqChar(3));         // not a single base: nothing
  p.del_deg_char(3, DnaSeqDegChar(8));  // T - T = nothing
  expect_consistent(p, {12, 11, 14, 15, 8});
  EXPECT_EQ(p.m_str, "RCA0t");
}

TEST(Dna8MerPattern, GrowingAndShrinkingKeepEveryCopyInStep) {
  Dna8MerPattern p;
  std::vector<int> masks;
  const char* letters = "ACGTRYN*A";
  for (int i = 0; i < 9; ++i) {
    p.push_back(letters[i]);
    DnaSeqDegChar c;
    c.set_char_encoding(letters[i]);
    // Builds the expected mask the same way push_back(char) does.
    masks.push_back(15 - (c.m_code & 15));
  }
  expect_consistent(p, masks);
  EXPECT_EQ(p.m_str, "ACGTRYN*A");
  p.push_front(DnaSeqDegChar(5));  // A or C
  masks.insert(masks.begin(), 10);
  expect_consistent(p, masks);
  // Captures stderr so the report from an unknown letter can be compared.
  testing::internal::CaptureStderr();
  p.push_front('x');
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR, set to DNA char x\n");
  masks.insert(masks.begin(), 0);
  expect_consistent(p, masks);
  EXPECT_EQ(p.m_str, "*MACGTRYN*A");
  p.push_front('G');
  masks.insert(masks.begin(), 13);
  EXPECT_EQ(p.m_str[0], 'G');
  while (!masks.empty()) {
    // Alternates between back and front pops down to empty, checking every copy after each pop,
    // including word drops and the final empty shape.
    if (masks.size() % 2) {
      EXPECT_EQ(p.pop_back().m_code, 16 | (15 - masks.back()));
      masks.pop_back();
    } else {
      EXPECT_EQ(p.pop_front().m_code, 16 | (15 - masks.front()));
      masks.erase(masks.begin());
    }
    expect_consistent(p, masks);
  }
  Dna8MerPattern fresh;
  // A default-constructed pattern has all copies empty, and push_front still builds a consistent
  // shape from it.
  fresh.push_front(DnaSeqDegChar(8));
  expect_consistent(fresh, {7});
}

TEST(Dna8MerPattern, PopFrontOfAcgtLeavesCgtAndReportsTheRemovedSet) {
  Dna8MerPattern p;
  p.init_str("ACGT");
  EXPECT_EQ(p.pop_front().m_code, 17);
  EXPECT_EQ(p.m_str, "CGT");
  expect_consistent(p, {11, 13, 7});
  // Copy 3 holds new position 0 ("C", mask 11) at nibble 3.
  EXPECT_EQ(p.m_phases[3][0].get(3), 11);
  p.init_str("*");
  // A star allows all four bases, so the result is 16 | 15.
  EXPECT_EQ(p.pop_back().m_code, 31);
  EXPECT_DEATH(p.pop_back(), "pop_back of an empty packed pattern");
}

DnaDenseSequence dense(const std::vector<int>& codes) {
  DnaDenseSequence s;
  s.pack(std::vector<unsigned char>(codes.begin(), codes.end()));
  return s;
}

int pos_of(const DnaDenseSequence& s, DnaDenseSeqCharIter it) {
  // Gives -1 for the iterator at the end of the words, which is how the matchers report no match.
  if (it.m_word == s.m_words.end()) return -1;
  return static_cast<int>(it.m_word - s.m_words.begin()) * 8 + it.m_phase;
}

// Forbidden bases hit by the pattern laid at start s.
int cost_at(const std::vector<int>& masks, const std::vector<int>& seq, int s) {
  int c = 0;
  // The reference cost counts the forbidden bases hit at each position, as the word-parallel
  // matcher does.
  for (size_t i = 0; i < masks.size(); ++i) c += __builtin_popcount(masks[i] & seq[s + i]);
  return c;
}

TEST(Dna8MerPattern, MatchingAgreesWithABruteForceMatcher) {
  // The fixed seed makes every round repeatable.
  std::mt19937 gen(5);
  const char pat_letters[] = "ACGTACGTRSWKLM*tcga";
  // The sequence codes include multi-base characters and 0, which exercise the popcount cost.
  const int seq_codes[] = {1, 2, 4, 8, 1, 2, 4, 8, 15, 5, 14, 0};
  for (int round = 0; round < 3000; ++round) {
    const int n = std::uniform_int_distribution<int>(0, 40)(gen);
    const int len = std::uniform_int_distribution<int>(0, 12)(gen);
    std::vector<int> seq(n), masks(len);
    for (int& c : seq) c = seq_codes[gen() % 12];
    std::string text;
    DnaDegChar8Mer table;
    for (int i = 0; i < len; ++i) {
      text += pat_letters[gen() % 19];
      masks[i] = ~table.decode(text.back()) & 15;
    }
    Dna8MerPattern p;
    p.init_str(text);
    p.m_mismatch = static_cast<int>(gen() % 3);
    p.m_from_range = static_cast<int>(gen() % 6);
    p.m_to_range = (gen() % 3 == 0) ? -1 : static_cast<int>(gen() % 45);
    const DnaDenseSequence s = dense(seq);
    const int to = p.m_to_range == -1 ? n : std::min(p.m_to_range, n);
    int first_match = -1, best_pos = 0, best_score = 0;
    // The brute force keeps the first start within the tolerance and the earliest start with the
    // strictly best score, mirroring match_from and best_match.
    for (int st = p.m_from_range; st + len <= to; ++st) {
      const int c = cost_at(masks, seq, st);
      if (first_match < 0 && c <= p.m_mismatch) first_match = st;
      if (len - c > best_score) best_score = len - c, best_pos = st;
    }
    if (n == 0) {
      EXPECT_FALSE(p.match(s));
      // With no words, best_match returns the end iterator, so pos_of gives -1.
      EXPECT_EQ(pos_of(s, p.best_match(s)), -1);
      continue;
    }
    const std::string what = text + " in " + s.to_string();
    EXPECT_EQ(pos_of(s, p.match_from(s, {s.m_words.begin(), 0})), first_match) << what;
    EXPECT_EQ(p.match(s), first_match >= 0) << what;
    EXPECT_EQ(pos_of(s, p.best_match(s)), best_pos) << what;
    // From a later start the first match at or after it.
    const int from = std::uniform_int_distribution<int>(0, n - 1)(gen);
    int want = -1;
    for (int st = std::max(from, p.m_from_range); st + len <= to && want < 0; ++st)
      if (cost_at(masks, seq, st) <= p.m_mismatch) want = st;
    EXPECT_EQ(pos_of(s, p.match_from(s, {s.m_words.begin() + from / 8, from % 8})), want) << what;
  }
}

TEST(Dna8MerPattern, WindowAndToleranceEdgeCases) {
  Dna8MerPattern p;
  p.init_str("AAAAA");
  p.m_to_range = 20;
  const DnaDenseSequence s = dense(std::vector<int>(22, 1));
  // Word 1, phase 7 is character 15, the last start where 5 letters end by 20.
  EXPECT_EQ(pos_of(s, p.match_from(s, {s.m_words.begin() + 1, 7})), 15);
  // Start 16 leaves no start inside the window.
  EXPECT_EQ(pos_of(s, p.match_from(s, {s.m_words.begin() + 2, 0})), -1);
  p.init_str("A");
  p.m_to_range = -1;
  p.m_mismatch = 1;
  EXPECT_FALSE(p.match(dense({7})));  // A G C against A costs 2
  EXPECT_TRUE(p.match(dense({3})));   // A G costs 1
  p.m_mismatch = 0;
  EXPECT_TRUE(p.match(dense({0})));   // code 0 holds no forbidden base
  EXPECT_FALSE(p.match(dense({DnaDenseSequence::filler})));
  p.init_str("AAAAAAAAAA");
  // Ten positions do not fit in nine letters, so there is no start.
  EXPECT_FALSE(p.match(dense(std::vector<int>(9, 1))));
}

TEST(Dna8MerPattern, TextWindowsAndPrinting) {
  Dna8MerPattern p;
  p.init_str("ACGTTA");
  std::string out;
  p.get_kernel_substr(5, DnaSeqDegChar(4), out, 4);
  EXPECT_EQ(out, "GTTC");
  p.get_kernel_substr(2, DnaSeqDegChar(15), out, 4);
  // pos 2 and k 4 give start 0, and code 15 writes "*" at index 2.
  EXPECT_EQ(out, "AC*T");
  p.get_kernel_substr(1, DnaSeqDegChar(3), out, 10);
  // k exceeds the length, so the whole text comes back with index 1 set to the letter of set 3.
  EXPECT_EQ(out, "ARGTTA");
  p.get_prefix(out, 8);
  EXPECT_EQ(out, std::string("ACGTTA\0\0", 8));
  p.get_suffix(out, 2);
  EXPECT_EQ(out, "TA");
  p.init_str("A");
  std::ostringstream os;
  os << p;
  p.dbg_print(os);
  // The text "A" is printed without a newline, then each copy prints one word, with the non-zero
  // nibble one place further right per copy.
  EXPECT_EQ(os.str(),
            "APat degbug priniting\nPat at 0 a0000000\nPat at 1 0a000000\nPat at 2 00a00000\n"
            "Pat at 3 000a0000\nPat at 4 0000a000\nPat at 5 00000a00\nPat at 6 000000a0\n"
            "Pat at 7 0000000a\n");
}

}  // namespace
