// Degenerate letter patterns: text grammar, matching with mismatches against a brute-force
// matcher, windows, prefixes and kernel windows, and the wildcard helpers.
#include "nucbox/pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// "A2-9c" expands to A, two wildcards, "-", nine wildcards and c: 1 + 2 + 1 + 9 + 1 = 14
// positions. In the bit order admits uses (A, G, C, T, "-"), code 16 admits only "-" and code 11
// admits A, G and T.
TEST(DnaSeqPattern, DigitRunsExpandToWildcardsAndLettersFollowThePatternTable) {
  DnaSeqPattern p("A2-9c");
  EXPECT_EQ(p.length(), 14);
  EXPECT_EQ(p.m_str, "A**-*********c");
  EXPECT_EQ(p.m_pat[3].m_code, 16);
  EXPECT_EQ(p.m_pat[13].m_code, 11);
  EXPECT_TRUE(p.match("AGT-ACGTACGTAAA"));
  EXPECT_FALSE(p.match("AGTAACGTACGTAAA"));  // "-" matches only a "-" letter
  // "@" stands for the 16 positions before the N, and N gets code 0, a set that admits no letter.
  DnaSeqPattern runs("@N");
  EXPECT_EQ(runs.length(), 17);
  EXPECT_EQ(runs.m_pat[16].m_code, 0);
  EXPECT_EQ(runs.m_str.back(), 'N');
  std::ostringstream os;
  os << DnaSeqPattern("AC3T");
  EXPECT_EQ(os.str(), "AC***T");
}

TEST(DnaSeqPattern, EmptyPatternMatchesEveryStartOfANonEmptySequence) {
  DnaSeqPattern p("0");
  EXPECT_EQ(p.length(), 0);
  EXPECT_TRUE(p.match("ACG"));
  // An empty pattern matches at each of the n + 1 starts (0 through 3 here) but never in an empty
  // sequence.
  EXPECT_EQ(p.match_count("ACG"), 4);
  EXPECT_FALSE(p.match(""));
  EXPECT_EQ(p.match_count(""), 0);
}

TEST(DnaSeqPattern, WildcardMatchesOnlyBasesAndEmptySetNothing) {
  const DnaSeqPattern star("*");
  // The "\0" literal converts to an empty string, so that item checks the empty sequence; the next
  // line checks a real NUL byte.
  for (const std::string s : {"N", "a", "-", "\0"}) EXPECT_FALSE(star.match(s)) << s;
  EXPECT_FALSE(star.match(std::string(1, '\0')));
  EXPECT_TRUE(star.match("T"));
  EXPECT_FALSE(DnaSeqPattern("E").match("ACGT-"));
}

TEST(DnaSeqPattern, MismatchesAreCountedUpToTheAllowance) {
  DnaSeqPattern p("ACGT");
  p.m_mismatch = 1;
  int m = -1;
  const std::string ok = "ACTT", bad = "AGTT";
  // "ACTT" differs from ACGT only at position 2, within the allowance of 1; "AGTT" differs at
  // positions 1 and 2, and m reports both.
  EXPECT_TRUE(p.match_prefix(ok.begin(), m));
  EXPECT_EQ(m, 1);
  EXPECT_FALSE(p.match_prefix(bad.begin(), m));
  EXPECT_EQ(m, 2);
  p.m_mismatch = 0;
  EXPECT_FALSE(p.match_prefix(ok.begin(), m));
  EXPECT_EQ(m, 1);
}

// Position i of the pattern admits sequence letter c.
bool admits(const DnaSeqPattern& p, int i, char c) {
  // Bit k of a code admits letter bases[k]; any other letter, such as N, lowercase a or NUL, finds
  // no bit and is refused.
  const std::string bases = "AGCT-";
  const auto k = bases.find(c);
  return k != std::string::npos && (p.m_pat[i].m_code >> k) & 1;
}

TEST(DnaSeqPattern, SearchesAgreeWithABruteForceMatcher) {
  std::mt19937 gen(3);
  const std::string seq_letters = "ACGTACGTACGTNa-";
  const std::string pat_letters = "ACGTRMWSKYtcga*-0N2";
  for (int round = 0; round < 3000; ++round) {
    std::string seq(gen() % 30, ' ');
    for (char& c : seq) c = seq_letters[gen() % seq_letters.size()];
    std::string text(gen() % 7, ' ');
    for (char& c : text) c = pat_letters[gen() % pat_letters.size()];
    DnaSeqPattern p(text);
    p.m_mismatch = static_cast<int>(gen() % 3);
    p.m_from_range = static_cast<int>(gen() % 5);
    p.m_to_range = gen() % 3 == 0 ? -1 : static_cast<int>(gen() % 32);
    const int n = static_cast<int>(seq.size()), len = p.length();
    const int to = p.m_to_range == -1 ? n : std::min(n, p.m_to_range);
    int count = 0, first = -1;
    // A start counts only if the whole match ends by the window end: with len 4 and to 10, starts
    // run up to 6.
    for (int s = p.m_from_range; s + len <= to; ++s) {
      int fails = 0;
      for (int i = 0; i < len; ++i) fails += !admits(p, i, seq[s + i]);
      if (fails <= p.m_mismatch) {
        ++count;
        if (first < 0) first = s;
      }
    }
    if (n == 0) count = 0, first = -1;
    const std::string what = text + " in " + seq;
    EXPECT_EQ(p.match_count(seq), count) << what;
    EXPECT_EQ(p.match(seq), count > 0) << what;
    const auto it = p.match_from(seq, seq.begin());
    // An empty pattern matching at the sequence end counts in match_count, but match_from then
    // returns end(), so that start is compared as -1.
    EXPECT_EQ(it == seq.end() ? -1 : static_cast<int>(it - seq.begin()), first == n ? -1 : first)
        << what;
  }
}

TEST(DnaSeqPattern, WindowLimitsTheStartPositions) {
  DnaSeqPattern p("AAAA");
  // Starts 0 through 6 keep the 4-letter match within 10, giving 7; a match from start 7 would end
  // at 11.
  p.m_to_range = 10;
  const std::string seq(12, 'A');
  EXPECT_EQ(p.match_count(seq), 7);
  EXPECT_EQ(p.match_from(seq, seq.begin() + 6) - seq.begin(), 6);
  EXPECT_EQ(p.match_from(seq, seq.begin() + 7), seq.end());
  p.m_to_range = -1;
  p.m_from_range = 9;
  EXPECT_FALSE(p.match(seq));
}

TEST(DnaSeqPattern, PrefixesSuffixesAndPruning) {
  DnaSeqPattern p("ACGT");
  p.m_to_range = 50;
  p.m_mismatch = 1;
  std::string s;
  p.get_prefix(s, 6);
  // Past the pattern end the string prefix is padded with NUL bytes, and the pattern prefix with
  // code 0 positions that admit nothing.
  EXPECT_EQ(s, std::string("ACGT\0\0", 6));
  DnaSeqPattern q;
  p.get_prefix(q, 6);
  EXPECT_EQ(q.length(), 6);
  EXPECT_EQ(q.m_pat[5].m_code, 0);
  EXPECT_EQ(q.m_to_range, 50);
  p.get_prefix(q, 2);
  EXPECT_EQ(q.m_str, "AC");
  p.get_suffix(q, 3);
  EXPECT_EQ(q.m_str, "CGT");
  // Code 4 is the C bit in the order admits uses.
  EXPECT_EQ(q.m_pat[0].m_code, 4);
  EXPECT_EQ(q.m_mismatch, 1);
  p.get_suffix(s, 1);
  EXPECT_EQ(s, "T");
}

TEST(DnaSeqPattern, KernelWindowIsTheMostSpecificLeftmostOne) {
  DnaSeqPattern p("AC*GTCAT");  // positions 3..6 single bases, 2 is "*"
  std::string out;
  p.get_kernel_substr(5, DnaSeqDegChar(15), out, 4);
  EXPECT_EQ(out, "GT*A");
  DnaSeqPattern flat("ACGTACGT");
  // Code 3 holds the A and G bits; the expected R is that set written as one letter.
  flat.get_kernel_substr(4, DnaSeqDegChar(3), out, 3);
  EXPECT_EQ(out, "GTR");  // equal scores: the leftmost window (start 2)
}

TEST(DnaPatternHelpers, WildcardMatchAndCount) {
  const std::string s = "AXG";
  EXPECT_TRUE(dnapat_match("A*G", s.begin()));
  EXPECT_FALSE(dnapat_match("a*G", s.begin()));
  // "2" is two wildcards, with starts 0 to 2 in AAAA. The empty pattern counts one match per
  // letter (two for "AC"), and a pattern longer than the sequence counts none.
  const struct { const char* seq; const char* pat; int n; } cases[] = {
      {"AAAA", "2", 3}, {"ACGA", "A", 2}, {"ACGA", "A*-0", 2}, {"ACGT", "A2T", 1},
      {"AC", "", 2},    {"AC", "ACG", 0}, {"", "A", 0}};
  for (const auto& c : cases) EXPECT_EQ(count_dnapat_match(c.seq, c.pat), c.n) << c.seq << " " << c.pat;
}

}  // namespace
