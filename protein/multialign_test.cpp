// Multiple alignments: merging pairwise alignments around an anchor, star alignments, the block
// print and the alignment through a profile HMM.
#include "protein/multialign.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Cols = std::vector<std::vector<int>>;

SymbolSequence protein(const std::string& letters) {
  SymbolSequence s;
  // Letters are converted with the protein coder, so the tests can spell sequences as text.
  for (char c : letters) s.push_back(ProteinSequence::code_aa(c));
  return s;
}

ProteinSequenceSet family(std::initializer_list<std::string> seqs) {
  ProteinSequenceSet set;
  int i = 0;
  for (const std::string& s : seqs) {
    set.push_back(protein(s));
    set.m_names.push_back("s" + std::to_string(i++));
  }
  return set;
}

// Sets the pairs directly, as (anchor position, new position), without running DP.
SeqAlignment pairs(const ProteinSequenceSet& set, int a, int b, std::list<std::pair<int, int>> p) {
  SeqAlignment al(set[a], set[b]);
  al.m_pairs = std::move(p);
  return al;
}

TEST(SeqMultiAlign, InsertedSymbolsAfterTheSameCentrePositionShareAColumn) {
  const ProteinSequenceSet set = family({"AC", "AWC", "AYC"});
  SeqMultiAlign m(set);
  m.add_seq(0);
  // A single sequence gives one column per position.
  EXPECT_EQ(m.m_columns, (Cols{{0}, {1}}));
  m.add_by_pair(0, 1, pairs(set, 0, 1, {{0, 0}, {-1, 1}, {1, 2}}));
  EXPECT_EQ(m.m_columns, (Cols{{0, 0}, {-1, 1}, {1, 2}, {-1, -1}}));  // ends with a gap-only column
  m.add_by_pair(0, 2, pairs(set, 0, 2, {{0, 0}, {-1, 1}, {1, 2}}));
  // The anchor has a gap at W's column, so Y shares that column instead of getting its own.
  EXPECT_EQ(m.m_columns, (Cols{{0, 0, 0}, {-1, 1, 1}, {1, 2, 2}, {-1, -1, -1}}));
  EXPECT_EQ(m.m_slot_ids, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(m.m_id_slots, (std::vector<int>{0, 1, 2}));
}

TEST(SeqMultiAlign, TrailingSymbolsFillTheFinalGapColumn) {
  const ProteinSequenceSet set = family({"A", "AKW"});
  SeqMultiAlign m(set);
  m.add_seq(0);
  m.add_by_pair(0, 1, pairs(set, 0, 1, {{0, 0}, {-1, 1}, {-1, 2}}));
  // K fills the gap column appended after A's column, W fills the next, and one more gap column
  // follows.
  EXPECT_EQ(m.m_columns, (Cols{{0, 0}, {-1, 1}, {-1, 2}, {-1, -1}}));
}

TEST(SeqMultiAlignDeathTest, AnchorPositionThatDisagreesIsFatal) {
  const ProteinSequenceSet set = family({"AC", "AC"});
  SeqMultiAlign m(set);
  m.add_seq(0);
  // Column 0 holds anchor position 0, so the pair for anchor position 1 disagrees.
  EXPECT_DEATH(m.add_by_pair(0, 1, pairs(set, 0, 1, {{1, 0}})), "Focus slot val should match but 1 != 0");
}

TEST(StarMultiAlign, OneAndThreeSequences) {
  // The scores are 5 for an identity and -3 for a substitution, with a gap score of -2.
  SymbSubstMat m(24);
  for (int s = 0; s < 24; ++s)
    for (int t = 0; t < 24; ++t) m.m_mat.push_back(s == t ? 5 : -3);
  StarMultiAlign star(m, -2);
  const ProteinSequenceSet one = family({"MKV"});
  SeqMultiAlign a1(one);
  star.align(one, 0, a1);
  EXPECT_EQ(a1.m_columns, (Cols{{0}, {1}, {2}}));

  const ProteinSequenceSet three = family({"MKVL", "MKWVL", "MVL"});
  SeqMultiAlign a3(three);
  star.align(three, 0, a3);
  // W of "MKWVL" gets its own column, and "MVL" has a gap at the centre's K.
  EXPECT_EQ(a3.m_columns, (Cols{{0, 0, 0}, {1, 1, -1}, {-1, 2, -1}, {2, 3, 1}, {3, 4, 2}, {-1, -1, -1}}));
  a3.reset();
  // Centre 2 takes slot 0, and the other sequences follow in index order.
  star.align(three, 2, a3);
  EXPECT_EQ(a3.m_slot_ids, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(a3.m_columns.front(), (std::vector<int>{0, 0, 0}));
}

TEST(SeqMultiAlign, PrintsBlocksOfFifty) {
  ProteinSequenceSet set;
  set.push_back(SymbolSequence(std::string(120, char(1))));
  set.m_names.push_back("long one");
  SeqMultiAlign m(set);
  m.add_seq(0);
  // This puts a gap in the second block at offset 5.
  m.m_columns[55][0] = -1;
  std::ostringstream out;
  testing::internal::CaptureStderr();
  m.print(out);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string a50(50, 'A');
  EXPECT_EQ(out.str(), "0\tlong one\n\n0\t" + a50 + " 49\n\n0\tAAAAA-" + std::string(44, 'A') + " 99\n\n0\t" +
                           std::string(20, 'A') + " 119\n\n");
  // Each printed cell is traced on standard error, including -1 for a gap.
  EXPECT_EQ(err.substr(0, 18), "output 0\noutput 1\n");
  EXPECT_NE(err.find("output -1\n"), std::string::npos);
}

// A profile of length 3 that emits A, C, D at M1, M2, M3, with a delete path around M2 and
// uniform inserts.
ProfileHMM acd_profile() {
  testing::internal::CaptureStderr();
  ProfileHMM p(24, 3);
  testing::internal::GetCapturedStderr();
  using ST = ProfileHMM::StateType;
  const ST M = ProfileHMM::M, I = ProfileHMM::I, D = ProfileHMM::D;
  for (int k = 0; k <= 3; ++k) {
    const float to_d = k < 3 ? 0.1f : 0.0f;
    // For k < 3 the M row is 0.8 to M, 0.1 to D and 0.1 to I. The last M row is 0.9 to row 4, the
    // finish, plus 0.1 to I. Every row sums to 1.
    p.set_transition_p(k, M, k + 1, M, 0.8f - to_d + 0.1f);
    if (k < 3) p.set_transition_p(k, M, k + 1, D, to_d);
    p.set_transition_p(k, M, k, I, 0.1f);
    p.set_transition_p(k, I, k + 1, M, 0.6f);
    if (k < 3) p.set_transition_p(k, I, k + 1, D, 0.1f);
    p.set_transition_p(k, I, k, I, k < 3 ? 0.3f : 0.4f);
    if (k >= 1) {
      p.set_transition_p(k, D, k + 1, M, 0.8f);
      if (k < 3) p.set_transition_p(k, D, k + 1, D, 0.1f);
      p.set_transition_p(k, D, k, I, k < 3 ? 0.1f : 0.2f);
    }
  }
  const char want[] = "ACD";
  for (int k = 1; k <= 3; ++k)
    for (int c = 0; c < 24; ++c) p.set_emission(k, M, c, c == ProteinSequence::code_aa(want[k - 1]) ? 0.9f : 0.1f / 23);
  for (int k = 0; k <= 3; ++k)
    for (int c = 0; c < 24; ++c) p.set_emission(k, I, c, 1.0f / 24);
  return p;
}

TEST(ProfileHMMMultiAlign, MatchInsertAndDeleteColumns) {
  ProfileHMM p = acd_profile();
  testing::internal::CaptureStderr();
  // verify confirms the rows are normalised before the profile is used.
  EXPECT_TRUE(p.verify());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const ProteinSequenceSet set = family({"ACD", "KKKK", "AD", "ACWD"});
  // "KKKK" is left out, so it is never decoded and gets no slot.
  std::vector<bool> selected = {true, false, true, true};
  SeqMultiAlign m(set);
  ProfileHMMMultiAlign pm(p);
  testing::internal::CaptureStderr();
  pm.align(set, selected, m);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.m_slot_ids, (std::vector<int>{0, 2, 3}));
  // M1, M2 (the second sequence skips it through D2), the insert of W, M3.
  EXPECT_EQ(m.m_columns, (Cols{{0, 0, 0}, {1, -1, 1}, {-1, -1, 2}, {2, 1, 3}}));
  EXPECT_NE(err.find("ProfileHMMMultiAl have 4 sequences\n"), std::string::npos);
  EXPECT_NE(err.find("PHMMAlign viterb 3\n"), std::string::npos);
  EXPECT_EQ(err.find("PHMMAlign viterb 1\n"), std::string::npos);
  // W is the third symbol of "ACWD", emitted by insert state 6.
  EXPECT_NE(err.find("will set state 6 pos 2\n"), std::string::npos);
}

}  // namespace
