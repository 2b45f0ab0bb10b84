// Tests of the incremental matchers: every step leaves the start list a fresh scan would build.
#include "nucbox/incmatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nucbox/test_genome.h"

namespace {

using Starts = std::vector<int>;

template <class M, class Seq, class P>
Starts fresh_starts(const Seq& seq, const P& p) {
  // The constructor scans at once, so the fresh matcher holds exactly the starts of a full scan.
  M fresh(seq, &p);
  return fresh.start_positions();
}

TEST(SeqIncrementMatch, ShortPatternsUseThePlainMatchAndTheFourthCharacterBuildsTheList) {
  const DnaSequence seq("ACGTACGTTACGA");
  DnaSeqPattern p = pattern_of<DnaSeqPattern>("ACG");
  SeqIncrementMatch m(seq, &p);
  // Three characters are below m_min_len, so the pattern's own match answered and no list was
  // kept.
  EXPECT_FALSE(m.is_incremental());
  EXPECT_TRUE(m.start_positions().empty());
  // The pattern is edited before the matcher is told, in the order the search uses.
  p.m_pat.push_back(DnaSeqDegChar(8));
  p.m_str.push_back('T');
  EXPECT_TRUE(m.incremental_push_back(DnaSeqDegChar(8)));
  EXPECT_TRUE(m.is_incremental());
  // At four characters the step is still a full scan; ACGT occurs at 0 and 4.
  EXPECT_EQ(m.start_positions(), (Starts{0, 4}));
  p.m_pat.push_back(DnaSeqDegChar(8));
  p.m_str.push_back('T');
  // This step is incremental: start 0 checks index 4, an A, and is dropped, while start 4 checks
  // index 8, a T, and stays.
  EXPECT_TRUE(m.incremental_push_back(DnaSeqDegChar(8)));
  EXPECT_EQ(m.start_positions(), (Starts{4}));
}

TEST(SeqIncrementMatch, EachStepEqualsAFreshScan) {
  const DnaSequence seq("GACGTAACGTTNACGTAacgtAACGTA");
  DnaSeqPattern p = pattern_of<DnaSeqPattern>("ACGTA");
  SeqIncrementMatch m(seq, &p);
  // Each step must leave the list that a fresh scan of the edited pattern gives, and its result
  // must tell whether that list is non-empty.
  auto check = [&](bool result, const char* what) {
    SCOPED_TRACE(what);
    const Starts expect = fresh_starts<SeqIncrementMatch>(seq, p);
    EXPECT_EQ(m.start_positions(), expect);
    EXPECT_EQ(result, !expect.empty());
  };
  check(m.match(), "scan");
  // Prepending at the window start drops the start there whatever letter precedes it.
  p.m_from_range = 1;
  check(m.change_from_range(0, 1), "window start 1");
  p.m_pat.insert(p.m_pat.begin(), DnaSeqDegChar(15));
  p.m_str.insert(p.m_str.begin(), '*');
  check(m.incremental_push_front(DnaSeqDegChar(15)), "push_front *");
  p.m_pat[4] = DnaSeqDegChar(9);  // T -> W: the widening is not incremental, rescan
  p.m_str[4] = 'W';
  check(m.match(), "rescan after widening");
  p.m_pat[4] = DnaSeqDegChar(1);  // W -> A: T removed
  p.m_str[4] = 'A';
  check(m.incremental_del_char(4, DnaSeqChar(8)), "del T");
  p.m_pat[4] = DnaSeqDegChar(8);
  p.m_str[4] = 'T';
  check(m.match(), "back to T");
  p.m_to_range = 12;
  // -1 maps to the sequence length 27, so the end narrows from 27 to 12.
  check(m.change_to_range(-1, 12), "end 12");
  p.m_to_range = 4;
  // An end of 4 is shorter than the five-character pattern, so every start is dropped.
  check(m.change_to_range(12, 4), "end below the pattern length");
  EXPECT_TRUE(m.start_positions().empty());
  p.m_to_range = -1;
  // The effective ends are 4 and 27; the rescan starts at max(1, 4 - 5 + 1) = 1, because the
  // window start is still 1.
  check(m.change_to_range(4, -1), "no end limit");
  p.m_from_range = 0;
  check(m.change_from_range(1, 0), "window start back to 0");
  check(m.incremental_pop_back(), "pop is a scan");
}

TEST(SeqIncrementMatch, WideningTheEndFindsAMatchAcrossTheOldEnd) {
  const DnaSequence seq("TTTTACGTATT");
  DnaSeqPattern p = pattern_of<DnaSeqPattern>("ACGTA", 0, 7);
  SeqIncrementMatch m(seq, &p);
  // The only occurrence, at 4, ends at index 9, past the end 7.
  EXPECT_FALSE(m.match());
  p.m_to_range = 9;
  // Rescanning from 7 - 5 + 1 = 3 finds it once the end is 9.
  EXPECT_TRUE(m.change_to_range(7, 9));
  EXPECT_EQ(m.start_positions(), (Starts{4}));
}

TEST(SeqIncrementMatch, MismatchPatternsAreRescannedOnEveryStep) {
  const DnaSequence seq("ACGTTACCTTAGGTT");
  DnaSeqPattern p = pattern_of<DnaSeqPattern>("ACGTT");
  p.m_mismatch = 1;
  SeqIncrementMatch m(seq, &p);
  p.m_pat.push_back(DnaSeqDegChar(8));
  p.m_str.push_back('T');
  // m_mismatch > 0 sends this step to a full scan.
  m.incremental_push_back(DnaSeqDegChar(8));
  EXPECT_EQ(m.start_positions(), fresh_starts<SeqIncrementMatch>(seq, p));
}

TEST(SeqIncrementMatch, NullPatternAndAssignmentKeepingTheOwnSequence) {
  const DnaSequence a("ACGTTCGT"), b("TTACGTTT");
  // With no pattern there is no scan and no list.
  SeqIncrementMatch none(a, nullptr);
  EXPECT_TRUE(none.start_positions().empty());
  EXPECT_FALSE(none.is_incremental());
  DnaSeqPattern p = pattern_of<DnaSeqPattern>("ACGTT");
  SeqIncrementMatch ma(a, &p), mb(b, &p);
  // The assignment copies the one start found in a but leaves mb bound to b.
  mb = ma;
  EXPECT_EQ(&mb.get_seq(), &b);
  EXPECT_EQ(mb.get_starts().size(), 1u);
  EXPECT_TRUE(mb.match());  // a scan reads b
  // In b, ACGTT occurs at 2.
  EXPECT_EQ(mb.start_positions(), (Starts{2}));
}

TEST(SeqIncrementMatch, NoneBaseLettersFitNothing) {
  const DnaSequence seq("ACGTNacgtACGTA");
  DnaSeqPattern p = pattern_of<DnaSeqPattern>("ACGT*");
  SeqIncrementMatch m(seq, &p);
  EXPECT_EQ(m.start_positions(), (Starts{9}));  // "*" fits neither N nor a lower-case letter
}

TEST(DenseSeqIncrMatch, FillerFitsOnlyTheWildcardAndEachStepEqualsAFreshScan) {
  const DnaDenseSequence seq = dense_of("ACGTNACGTAACGTCCTTACGTAGACGTNNNACGTA");
  Dna8MerPattern p;
  p.init_str("ACGT");
  DenseSeqIncrMatch m(seq, &p);
  // ACGT occurs six times in the 36 characters, and no occurrence spans an N.
  EXPECT_EQ(m.start_positions(), (Starts{0, 5, 10, 18, 24, 31}));
  auto check = [&](bool result, const char* what) {
    SCOPED_TRACE(what);
    const Starts expect = fresh_starts<DenseSeqIncrMatch>(seq, p);
    EXPECT_EQ(m.start_positions(), expect);
    EXPECT_EQ(result, !expect.empty());
  };
  p.push_back(DnaSeqDegChar(15));
  // The filler 15 holds no base outside '*', so the N following starts 0 and 24 fits and all six
  // starts stay.
  check(m.incremental_push_back(DnaSeqDegChar(15)), "push_back * fits the filler");
  p.push_back(DnaSeqDegChar(3));
  check(m.incremental_push_back(DnaSeqDegChar(3)), "push_back R");
  // R allows A or G at start + 5: indices 5, 10 and 23 hold A, A and G; 15 holds C, 29 holds the
  // filler, and 36 is past the end.
  EXPECT_EQ(m.start_positions(), (Starts{0, 5, 18}));
  p.del_deg_char(5, DnaSeqDegChar(1));
  // Removing A from R leaves G; loses drops the starts with A at start + 5, namely 0 and 5.
  check(m.incremental_del_char(5, DnaSeqChar(1)), "R -> G");
  EXPECT_EQ(m.start_positions(), (Starts{18}));
  p.push_front(DnaSeqDegChar(8));
  check(m.incremental_push_front(DnaSeqDegChar(8)), "push_front T");
  // Index 17 holds T, so start 18 moves back to 17.
  EXPECT_EQ(m.start_positions(), (Starts{17}));
  p.m_to_range = 27;
  // The effective end 36 narrows to 27, and 17 + 7 = 24 stays within it.
  check(m.change_to_range(-1, 27), "narrow end");
  p.m_to_range = 40;
  // 40 is past the 36 characters and maps to 36, so the end widens from 27 to 36.
  check(m.change_to_range(27, 40), "widen end past the sequence");
  p.m_from_range = 24;
  // Starts before 24 are dropped, which leaves none.
  check(m.change_from_range(0, 24), "narrow start");
  EXPECT_TRUE(m.start_positions().empty());
}

}  // namespace
