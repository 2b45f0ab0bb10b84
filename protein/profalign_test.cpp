// Profile alignment: the model built from the parameters (finish transitions, bad profile codes),
// verification, the posterior accessors, the expected counts against the EM trainer's and the
// printed Viterbi alignment.
#include "protein/profalign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "protein/hmmem.h"
#include "stdalg/alg/random.h"

namespace {

// M -> (M .7, I .2, D .1), I -> (.6, .3, .1), D -> (.5, .2, .3); substitutions .7 on the
// diagonal, .1 elsewhere; insert emissions uniform.
ProfAlignParams sample_params() {
  ProfAlignParams p(4);
  const float t[9] = {0.7f, 0.2f, 0.1f, 0.6f, 0.3f, 0.1f, 0.5f, 0.2f, 0.3f};
  // m_tran_lp is a 3 by 3 table with from type M, I, D as the row and to type as the column, index
  // 3 * from + to.
  for (int k = 0; k < 9; ++k) p.m_tran_lp[k] = logf(t[k]);
  for (int s = 0; s < 4; ++s)
    for (int c = 0; c < 4; ++c) p.m_subs_lp[s * 4 + c] = logf(s == c ? 0.7f : 0.1f);
  return p;
}

// The sequence holds raw codes 0 .. 3, not letters.
SymbolSequence codes(std::initializer_list<int> v) {
  SymbolSequence s;
  for (int c : v) s.push_back(char(c));
  return s;
}

float trans_p(const HMM& h, int from, int to) {
  for (const HMMAdjacency& a : h.m_adj[from])
    if (a.m_to == to) return a.m_p;
  // -1 stands for a missing edge and can never match an expected probability.
  return -1;
}

TEST(ProfileAlign, ModelTakesTransitionsByTypeAndVerifiesSilently) {
  ProfAlignParams params = sample_params();
  // With length 0 the model has only the start, the first insert state and the finish, so last is
  // row 0.
  for (int len : {0, 1, 4}) {
    SymbolSequence prof;
    for (int i = 0; i < len; ++i) prof.push_back(char(i % 4));
    // The constructor and update_length write to standard error, so the output is captured in
    // order to check it.
    testing::internal::CaptureStderr();
    ProfileAlign pa(4, prof, params);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("HMM verif"), std::string::npos) << len;
    EXPECT_NE(err.find("seq length " + std::to_string(len) + "\n"), std::string::npos);
    const ProfileHMM& h = pa.m_hmm;
    const int fin = h.m_fin_state;
    const auto& last = h.m_pos_type_state[len];
    // Into the finish: 1 - P(to I) of the source's type, the start read as M; not M->M plus
    // M->I (0.9), which would give the last match state 1.1 in all.
    EXPECT_NEAR(trans_p(h, last[ProfileHMM::M], fin), 0.8f, 1e-6) << len;
    float out_of_last_m = 0;
    for (const HMMAdjacency& a : h.m_adj[last[ProfileHMM::M]]) out_of_last_m += a.m_p;
    EXPECT_NEAR(out_of_last_m, 1.0f, 1e-6) << len;
    EXPECT_NEAR(trans_p(h, last[ProfileHMM::I], fin), 0.7f, 1e-6) << len;
    if (len > 0) {
      EXPECT_NEAR(trans_p(h, last[ProfileHMM::D], fin), 0.8f, 1e-6);
      // The start state is priced like M: M to D = 0.1.
      EXPECT_NEAR(trans_p(h, 0, h.state_at(1, ProfileHMM::D)), 0.1f, 1e-6);  // Start as M
      // Profile position 0 holds code 0, so its match state emits code 0 with the diagonal 0.7 and
      // code 1 with 0.1.
      EXPECT_NEAR(h.m_states[pa.m_pos_state[0]].m_emis_p[0], 0.7f, 1e-6);
      EXPECT_NEAR(h.m_states[pa.m_pos_state[0]].m_emis_p[1], 0.1f, 1e-6);
    }
    // Every backward adjacency must carry the same probability as its forward twin.
    for (const auto& in : h.m_back_adj)
      for (const HMMAdjacency& a : in) EXPECT_EQ(a.m_p, trans_p(h, a.m_from, a.m_to));
  }
}

TEST(ProfileAlign, ProfileCodeOutsideTheTableIsReportedAndEmitsAsInsert) {
  ProfAlignParams params = sample_params();
  // Insert emissions are made distinct here so the fallback emissions can be recognised.
  params.m_ins_lp = {logf(0.4f), logf(0.3f), logf(0.2f), logf(0.1f)};
  const SymbolSequence prof = codes({1, 5, 2});
  testing::internal::CaptureStderr();
  ProfileAlign pa(4, prof, params);
  const std::string err = testing::internal::GetCapturedStderr();
  // The bad code is printed as the raw character, byte 5.
  EXPECT_NE(err.find("ERROR bad char \5 at pos 1\n"), std::string::npos);
  const HMMState& m2 = pa.m_hmm.m_states[pa.m_pos_state[1]];
  EXPECT_NEAR(m2.m_emis_p[0], 0.4f, 1e-6);
  EXPECT_NEAR(m2.m_emis_p[3], 0.1f, 1e-6);
  testing::internal::CaptureStderr();
  // A model with a fallback state still aligns and counts, and gives a finite negative
  // log-likelihood.
  const float lp = pa.align(codes({1, 3, 2}), true);
  testing::internal::GetCapturedStderr();
  EXPECT_LT(lp, 0.0f);
  EXPECT_GT(lp, -20.0f);
}

TEST(ProfileAlign, AlignProbabilityAndItsRange) {
  ProfAlignParams params = sample_params();
  const SymbolSequence prof = codes({0, 1, 2, 3});
  testing::internal::CaptureStderr();
  ProfileAlign pa(4, prof, params);
  const float total = pa.align(codes({0, 1, 2, 3}), false);
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(pa.m_tot_lp, total, 0);
  EXPECT_FLOAT_EQ(pa.get_align_prob(1, 2, 2), pa.get_forward(1, 2) + pa.get_backward(3, 4) - total);
  // Match states of positions 0 through 3 on rows 1 through 4 follow the path where the identical
  // sequence lines up with the profile.
  EXPECT_GT(std::exp(pa.get_align_prob(0, 1, 3)), 0.3);  // the straight diagonal is likely
  struct Case {
    int i, j, k;
  };
  // Each case breaks one bound: i + k = 4, i = 4, i = -1, rows 9, 5 and 6 past the 4-symbol
  // tables, and j = -1.
  for (const Case& c : {Case{1, 0, 3}, Case{4, 0, 0}, Case{-1, 0, 1}, Case{0, 9, 0}, Case{0, 5, 1}, Case{2, -1, 0},
                        Case{1, 6, -1}}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(pa.get_align_prob(c.i, c.j, c.k), kLogZero) << c.i << " " << c.j << " " << c.k;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("called ProfileAlign::get_align_prob with " + std::to_string(c.i) + " k " + std::to_string(c.k) +
                       " size 4\n"),
              std::string::npos);
  }
}

// The counts by state types and by (profile symbol, code) equal the EM trainer's expected counts
// of the same model summed the same way: every row, the last included.
TEST(ProfileAlign, ExpectedCountsAgreeWithTheEMTrainer) {
  ProfAlignParams params = sample_params();
  const SymbolSequence prof = codes({2, 0, 3});
  // The fixed seed makes the random sequences the same on every run; length 0 tests the empty
  // sequence.
  Random::reset(31);
  for (int len = 0; len <= 5; ++len) {
    testing::internal::CaptureStderr();
    ProfileAlign pa(4, prof, params);
    SymbolSequence s;
    for (int i = 0; i < len; ++i) s.push_back(char(rand_index(4)));
    pa.align(s, true);
    // A local subclass gives a one-sequence set for the trainer.
    class One : public SymbolSequenceSet {} set;
    set.push_back(s);
    HMMEMBase em(pa.m_hmm, 0, false);
    em.resize_tabs();
    em.clear_counts();
    em.expectation(set);
    testing::internal::GetCapturedStderr();
    const ProfileHMM& h = pa.m_hmm;
    const int n_states = h.num_states();
    double tran[9] = {0};
    double subs[16] = {0};
    auto idx = [](ProfileHMM::StateType t) { return t == ProfileHMM::I ? 1 : t == ProfileHMM::D ? 2 : 0; };
    for (int k = 0; k < n_states; ++k) {
      for (size_t j = 0; j < h.m_adj[k].size(); ++j)
        tran[3 * idx(h.m_state_type[k]) + idx(h.m_state_type[h.m_adj[k][j].m_to])] += std::exp(em.m_trans_lc[k][j]);
      if (h.m_states[k].m_silent) continue;
      const int p = h.m_state_pos[k];
      // The insert state after the last match has position 3, the profile length, and uses code 0
      // as update_gap_subs_params does.
      const int sym = p < 3 ? prof[p] : 0;
      // The trainer's emission counts are laid out code-major: code * n_states + state.
      for (int c = 0; c < 4; ++c) subs[sym * 4 + c] += std::exp(em.m_emis_lc[static_cast<size_t>(c) * n_states + k]);
    }
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(std::exp(pa.m_counts.m_tran_lp[k]), tran[k], 1e-4) << len << " " << k;
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(std::exp(pa.m_counts.m_subs_lp[k]), subs[k], 1e-4) << len << " " << k;
    double emitted = 0;
    for (double v : subs) emitted += v;
    EXPECT_NEAR(emitted, len, 1e-4);  // every symbol counted once, the last one included
  }
}

// Code 3 is never emitted: a sequence holding it has probability 0 and adds nothing.
TEST(ProfileAlign, ASequenceOfProbabilityZeroAddsNoCounts) {
  ProfAlignParams params = sample_params();
  params.m_ins_lp = {logf(0.4f), logf(0.3f), logf(0.3f), kLogZero};
  for (int sym = 0; sym < 4; ++sym) {
    params.m_subs_lp[sym * 4 + 3] = kLogZero;
    params.m_subs_lp[sym * 4 + sym] = logf(0.8f);
  }
  const SymbolSequence prof = codes({2, 0, 1});
  const std::vector<SymbolSequence> good = {codes({2, 0, 1}), codes({0, 2}), codes({1, 1, 0, 2})};
  testing::internal::CaptureStderr();
  // Both models see the same good sequences; only with also aligns the impossible one, so equal
  // counts show it added nothing.
  ProfileAlign with(4, prof, params), without(4, prof, params);
  const std::string built = testing::internal::GetCapturedStderr();
  EXPECT_EQ(built.find("HMM verif"), std::string::npos);
  for (size_t q = 0; q < good.size(); ++q) {
    testing::internal::CaptureStderr();
    EXPECT_GT(without.align(good[q], true), kLogZero);
    with.align(good[q], true);
    if (q == 1) {
      // Codes 2, 3, 0 print as g, t, a.
      EXPECT_EQ(with.align(codes({2, 3, 0}), true), kLogZero);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_NE(err.find("ProfileAlign: sequence gta (length 3) has probability 0 under the profile and adds no counts\n"),
                std::string::npos)
          << err;
    } else {
      testing::internal::GetCapturedStderr();
    }
  }
  for (int k = 0; k < 9; ++k) EXPECT_EQ(with.m_counts.m_tran_lp[k], without.m_counts.m_tran_lp[k]) << k;
  EXPECT_EQ(with.m_counts.m_subs_lp, without.m_counts.m_subs_lp);
}

TEST(ProfileAlign, ViterbiAlignmentPrintsInBlocksOfSixty) {
  ProfAlignParams params = sample_params();
  SymbolSequence prof;
  // Codes follow i * 7 mod 4, which gives a, t, g, c repeated.
  for (int i = 0; i < 130; ++i) prof.push_back(char((i * 7) % 4));
  testing::internal::CaptureStderr();
  ProfileAlign pa(4, prof, params);
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  // A window length of 0 leaves every letter in lower case.
  pa.max_like_align(prof, 5, 100, 0);
  std::string err = testing::internal::GetCapturedStderr();
  // Everything up to and including the line with "best fin val = " is skipped, so only the
  // alignment rows remain.
  err = err.substr(err.find("best fin val = "));
  err = err.substr(err.find('\n') + 1);
  std::istringstream in(err);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // 130 columns make blocks of 60, 60 and 10.
  ASSERT_EQ(lines.size(), 12u);  // three blocks of three rows and a blank line
  auto letters = [&](int from, int n) {
    std::string s;
    for (int i = from; i < from + n; ++i) s += "acgt"[static_cast<int>(prof[i])];
    return s;
  };
  EXPECT_EQ(lines[0], "-130\t" + letters(0, 60));
  EXPECT_EQ(lines[1], "-130\t" + letters(0, 60));
  // The third row is labelled with the column itself, and every column of the identical sequence
  // is a match.
  EXPECT_EQ(lines[2], "0\t" + std::string(60, '*'));
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "-70\t" + letters(60, 60));
  // Third block: 120 - 0 - 130 = -10.
  EXPECT_EQ(lines[8], "-10\t" + letters(120, 10));
  EXPECT_EQ(lines[10], "120\t" + std::string(10, '*'));

  testing::internal::CaptureStderr();
  pa.max_like_align(prof, 2, 3, 2);
  err = testing::internal::GetCapturedStderr();
  // Profile codes 0 .. 7 read a, t, g, c, a, t, g, c; the window from 2 with length 2 raises g and
  // c.
  EXPECT_NE(err.find("-130\tatGCatgc"), std::string::npos);  // profile positions 2 and 3 upper case
  EXPECT_NE(err.find("-130\tatgCAtgc"), std::string::npos);  // sequence positions 3 and 4
}

}  // namespace
