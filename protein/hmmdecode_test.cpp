// HMM decoders against brute-force path enumeration on seeded random models with silent states
// at both ends: forward = backward = the log-sum over every path, Viterbi = the best path.
// Plus the hand examples, ties, empty sequences, bad codes and the fatal checks.
#include "protein/hmmdecode.h"

#include <gtest/gtest.h>

#include <cmath>

#include "protein/hmm_testing.h"
#include "protein/profilehmm.h"

namespace {

using hmm_testing::all_paths;
using hmm_testing::log_sum;

// Start 0 -> 1 (p 1), 1 -> 1 (0.5), 1 -> finish 2 (0.5); state 1 emits code 1 with probability 1.
HMM loop_model() {
  // State 1 is the only emitting state; the finish is added last, so it has the highest id, as the
  // backward decoder requires.
  HMM h(2);
  h.new_state(false);
  h.add_finish_state();
  h.add_transition(0, 1, 1.0f);
  h.add_transition(1, 1, 0.5f);
  h.add_transition(1, 2, 0.5f);
  // Both the probabilities and their logs are set: the forward decoder checks the logs, while
  // path_lp below reads the plain probabilities.
  h.m_states[1].m_emis_p = {0.0f, 1.0f};
  h.m_states[1].m_emis_lp = {kLogZero, 0.0f};
  return h;
}

// Rebuilds one path's log probability from the plain probabilities. Each step adds the log of the
// best transition between consecutive states (-inf if there is none). Each emitting state consumes
// the next code. The last state's transition into the finish closes the sum.
double path_lp(const HMM& h, const std::list<int>& path, const SymbolSequence& seq) {
  double lp = 0;
  size_t i = 0;
  auto trans = [&](int a, int b) {
    double best = -INFINITY;
    for (const HMMAdjacency& e : h.m_adj[a])
      if (e.m_to == b) best = std::max(best, std::log(double(e.m_p)));
    return best;
  };
  int prev = -1;
  for (int s : path) {
    if (prev >= 0) lp += trans(prev, s);
    if (!h.m_states[s].m_silent) lp += std::log(double(h.m_states[s].m_emis_p[static_cast<signed char>(seq[i++])]));
    prev = s;
  }
  // Every code must be emitted by exactly one state of the path.
  EXPECT_EQ(i, seq.size());
  return lp + trans(prev, h.m_fin_state);
}

// The model has one path for this sequence: 0 -> 1, three emissions of probability 1, two self
// loops of 0.5 and 1 -> finish of 0.5. So Viterbi, forward and backward all equal 3 log 0.5.
TEST(HMMDecoders, ThreeSymbolsThroughASelfLoop) {
  HMM h = loop_model();
  const SymbolSequence seq(std::string(3, char(1)));
  ViterbiDecode v(h);
  ForwardDecode f(h);
  BackwardDecode b(h);
  HMMPath path;
  testing::internal::CaptureStderr();
  const float vl = v.decode(seq, path);
  const float fl = f.decode(seq);
  const float bl = b.decode(seq);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NEAR(vl, 3 * std::log(0.5), 1e-6);
  EXPECT_NEAR(fl, 3 * std::log(0.5), 1e-6);
  EXPECT_NEAR(bl, 3 * std::log(0.5), 1e-6);
  EXPECT_EQ(path.m_path, (std::list<int>{0, 1, 1, 1}));
  // Expected on standard error: a reinit line with length 3 and 3 states, one "i = " line for each
  // row 1 .. 3, and a best finish value line.
  EXPECT_NE(err.find("reinit to length 3 states 3\n"), std::string::npos);
  EXPECT_NE(err.find("i = 1\ni = 2\ni = 3\n"), std::string::npos);
  EXPECT_NE(err.find("best fin val = "), std::string::npos);
}

// Forward, backward and Viterbi on random models of 5 and 6 states and sequences of 0 to 5
// codes, against every path enumerated.
TEST(HMMDecoders, AgreeWithPathEnumerationOnRandomModels) {
  // Forty seeds alternate 5- and 6-state models over 3 codes. With lengths 0 .. 5 that makes 240
  // sequences, of which more than 150 must have at least one path.
  int checked = 0;
  for (int seed = 1; seed <= 40; ++seed) {
    const int n = 5 + seed % 2;
    HMM h = hmm_testing::random_hmm(seed, n, 3);
    ViterbiDecode v(h);
    ForwardDecode f(h);
    BackwardDecode b(h);
    for (int len = 0; len <= 5; ++len) {
      const SymbolSequence seq = hmm_testing::random_codes(len, 3);
      // Every path with its log probability, the reference for all three decoders.
      const auto paths = all_paths(h, seq);
      HMMPath path;
      testing::internal::CaptureStderr();
      const float fl = f.decode(seq);
      const float bl = b.decode(seq);
      const float vl = v.decode(seq, path);
      testing::internal::GetCapturedStderr();
      // Without any path, forward and backward must give log 0. Viterbi's value in that case is
      // covered by its own test below.
      if (paths.empty()) {
        EXPECT_LT(fl, -1e30) << seed << " " << len;
        EXPECT_LT(bl, -1e30) << seed << " " << len;
        continue;
      }
      ++checked;
      const double total = log_sum(paths);
      double best = -INFINITY;
      for (const auto& p : paths) best = std::max(best, p.lp);
      // Relative tolerance, because float tables are compared with double sums; e.g. a total of
      // -20 allows 2e-3.
      const double tol = 1e-4 * std::max(1.0, std::fabs(total));
      EXPECT_NEAR(fl, total, tol) << seed << " " << len;
      EXPECT_NEAR(bl, total, tol) << seed << " " << len;
      EXPECT_NEAR(vl, best, 1e-4 * std::max(1.0, std::fabs(best))) << seed << " " << len;
      // Recomputing the returned path's own probability checks the path itself and not only the
      // value, so under ties any best path passes.
      EXPECT_NEAR(path_lp(h, path.m_path, seq), best, 1e-4 * std::max(1.0, std::fabs(best))) << seed << " " << len;
    }
  }
  EXPECT_GT(checked, 150);  // the seeds give enough sequences with a path
}

// Both paths, 0 -> 2 -> finish and 0 -> 1 -> finish, score log 0.5 for the one code, so only the
// tie rule picks between them.
TEST(HMMDecoders, ViterbiTiesKeepTheTransitionAddedFirst) {
  // Two emitting states 1 and 2 reached with the same value; both go to the finish with 0.5.
  HMM h(1);
  h.new_state(false);
  h.new_state(false);
  h.add_finish_state();
  h.add_transition(0, 2, 0.5f);
  h.add_transition(0, 1, 0.5f);
  h.add_transition(2, 3, 1.0f);
  h.add_transition(1, 3, 1.0f);
  for (int s : {1, 2}) {
    h.m_states[s].m_emis_p = {1.0f};
    h.m_states[s].m_emis_lp = {0.0f};
  }
  ViterbiDecode v(h);
  HMMPath path;
  testing::internal::CaptureStderr();
  v.decode(SymbolSequence(std::string(1, char(0))), path);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(path.m_path, (std::list<int>{0, 2}));  // 2 -> finish was added before 1 -> finish
}

// Inside the rows too: state 3 is reached from 2 and from 1 with equal values, 2 -> 3 added
// first; 3 emits the second symbol, or is silent and closes the first row.
TEST(HMMDecoders, ViterbiTiesInsideTheRowsKeepTheTransitionAddedFirst) {
  // When state 3 emits, there are two codes: 1 or 2 emits the first and 3 the second. When 3 is
  // silent, there is one code and 3 is filled within row 1 after 1 and 2. Either way both paths
  // score log 0.5.
  for (const bool silent : {false, true}) {
    HMM h(1);
    h.new_state(false);
    h.new_state(false);
    h.new_state(silent);
    h.add_finish_state();
    h.add_transition(0, 1, 0.5f);
    h.add_transition(0, 2, 0.5f);
    h.add_transition(2, 3, 1.0f);
    h.add_transition(1, 3, 1.0f);
    h.add_transition(3, 4, 1.0f);
    for (int s : {1, 2, 3}) {
      h.m_states[s].m_emis_p = {1.0f};
      h.m_states[s].m_emis_lp = {0.0f};
    }
    ViterbiDecode v(h);
    HMMPath path;
    testing::internal::CaptureStderr();
    v.decode(SymbolSequence(std::string(silent ? 1 : 2, char(0))), path);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(path.m_path, (std::list<int>{0, 2, 3})) << silent;
  }
}

TEST(HMMDecoders, EmptySequence) {
  HMM h = loop_model();
  h.add_transition(0, 2, 0.25f);
  // Each transition is held twice, in m_adj of its source and in m_back_adj of its target, so both
  // copies are lowered to keep them equal. The empty sequence's only path is then start -> finish,
  // log 0.25, and the path holds just the start.
  h.m_adj[0][0].set_adj_prob(0.75f);
  h.m_back_adj[1][0].set_adj_prob(0.75f);
  ViterbiDecode v(h);
  ForwardDecode f(h);
  BackwardDecode b(h);
  HMMPath path;
  const SymbolSequence empty;
  testing::internal::CaptureStderr();
  EXPECT_FLOAT_EQ(v.decode(empty, path), logf(0.25f));
  EXPECT_FLOAT_EQ(f.decode(empty), logf(0.25f));
  EXPECT_FLOAT_EQ(b.decode(empty), logf(0.25f));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(path.m_path, std::list<int>{0});
}

// Code 0 has emission probability 0 in state 1, so a sequence of two code-0 symbols has no path;
// the value only has to lie below -1e37.
TEST(HMMDecoders, ViterbiWithoutAPathToTheFinishGivesLogZeroAndTheStartState) {
  HMM h = loop_model();
  ViterbiDecode v(h);
  HMMPath path;
  testing::internal::CaptureStderr();
  const float lp = v.decode(SymbolSequence(std::string(2, char(0))), path);  // code 0 has probability 0
  testing::internal::GetCapturedStderr();
  EXPECT_LT(lp, -1e37f);
  HMMPath none;
  testing::internal::CaptureStderr();
  EXPECT_EQ(v.decode(SymbolSequence(), none), kLogZero);  // the empty sequence cannot pass state 1
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(none.m_path, std::list<int>{0});
}

// A profile of length 2 whose only paths skip M1 through D1 or end through D2: forward, backward
// and Viterbi all count them.
TEST(HMMDecoders, LeadingAndTrailingDeleteStatesCountOnBothSides) {
  // Code 1 has its path through start -> M1 -> D2 and code 2 through start -> D1 -> M2. Each path
  // has one step of 0.5 and the rest of 1, so every decoder must give log 0.5.
  ProfileHMM p(3, 2);
  p.set_transition_p(0, ProfileHMM::M, 1, ProfileHMM::D, 0.5f);
  p.set_transition_p(0, ProfileHMM::M, 1, ProfileHMM::M, 0.5f);
  p.set_transition_p(1, ProfileHMM::D, 2, ProfileHMM::M, 1.0f);
  p.set_transition_p(1, ProfileHMM::M, 2, ProfileHMM::D, 1.0f);
  p.set_transition_p(2, ProfileHMM::M, 3, ProfileHMM::M, 1.0f);
  p.set_transition_p(2, ProfileHMM::D, 3, ProfileHMM::M, 1.0f);
  for (int row : {1, 2})
    for (int c = 0; c < 3; ++c) p.set_emission(row, ProfileHMM::M, c, c == row ? 1.0f : 0.0f);
  // Insert emissions are set to uniform so that every emitting state holds valid emissions.
  for (int row : {0, 1, 2})
    for (int c = 0; c < 3; ++c) p.set_emission(row, ProfileHMM::I, c, 1.0f / 3);
  ForwardDecode f(p);
  BackwardDecode b(p);
  ViterbiDecode v(p);
  for (int code : {1, 2}) {
    const SymbolSequence seq(std::string(1, char(code)));
    HMMPath path;
    testing::internal::CaptureStderr();
    const float fl = f.decode(seq), bl = b.decode(seq), vl = v.decode(seq, path);
    testing::internal::GetCapturedStderr();
    EXPECT_NEAR(fl, std::log(0.5), 1e-6) << code;
    EXPECT_NEAR(bl, std::log(0.5), 1e-6) << code;
    EXPECT_NEAR(vl, std::log(0.5), 1e-6) << code;
  }
  HMMPath path;
  testing::internal::CaptureStderr();
  v.decode(SymbolSequence(std::string(1, char(2))), path);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(path.m_path, (std::list<int>{0, 4, 5}));  // start, D1, M2
}

TEST(HMMDecodersDeathTest, FatalChecks) {
  HMM h = loop_model();
  ForwardDecode f(h);
  BackwardDecode b(h);
  ViterbiDecode v(h);
  HMMPath path;
  const SymbolSequence bad(std::string("\1\1\2", 3));
  // Code 2 at position 2 lies outside the model's two codes 0 .. 1, and each decoder names itself
  // in the message. Viterbi also rejects -3, the code read as a signed char.
  EXPECT_DEATH(f.decode(bad), "ForwardDecode\\([0-9]+\\): Symbol code 2 at position 2 is outside 0 .. 1");
  EXPECT_DEATH(b.decode(bad), "BackwardDecode\\([0-9]+\\): Symbol code 2 at position 2");
  EXPECT_DEATH(v.decode(SymbolSequence(std::string(1, char(-3))), path), "ViterbiDecode\\([0-9]+\\): Symbol code -3 at position 0");

  HMM fresh = loop_model();
  // A positive log emission is rejected by forward.
  fresh.m_states[1].m_emis_lp[1] = 1.0f;  // not set yet
  ForwardDecode ff(fresh);
  EXPECT_DEATH(ff.decode(SymbolSequence(std::string(1, char(1)))), "ForwardDecode\\([0-9]+\\): Log emission is > 0 at state 1 x_i 1 1");
  HMM pos = loop_model();
  // A positive log probability in the incoming copy stops forward, and the same value in the
  // outgoing copy stops backward. So forward reads m_back_adj and backward reads m_adj.
  pos.m_back_adj[1][1].m_lp = 0.5f;
  ForwardDecode fp(pos);
  EXPECT_DEATH(fp.decode(SymbolSequence(std::string(2, char(1)))), "Log prob > 0 at k = 1 to 1");
  HMM big = loop_model();
  big.m_adj[1][1].m_lp = 0.5f;
  BackwardDecode bp(big);
  EXPECT_DEATH(bp.decode(SymbolSequence(std::string(1, char(1)))), "Back Decode, Positive log prob! 0.5 i 1 st 1");
}

}  // namespace
