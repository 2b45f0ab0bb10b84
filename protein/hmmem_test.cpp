// EM training: one iteration against expected counts computed by path enumeration plus the
// pseudo-counts, unvisited states, the loop's stopping rule and the per-symbol worst value.
#include "protein/hmmem.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <map>
#include <string>

#include "protein/hmm_testing.h"

namespace {

// A SymbolSequenceSet with nothing added.
class SeqSet : public SymbolSequenceSet {};

// New probabilities after one iteration, computed from every path's posterior weight:
// a_kl = (E_kl + 1/n_k) / (E_k + 1), e_k(c) = (E_k(c) + 1/M) / (E_k + 1).
struct Expected {
  // Keyed by (source, target), so a duplicate transition maps to the same key, matching the shared
  // slot in HMMEMBase.
  std::map<std::pair<int, int>, double> trans;
  std::map<std::pair<int, int>, double> emis;  // (state, code)
};

// Each path's weight is its posterior exp(lp - z) within its sequence. The weight is added to
// every transition the path takes and to every (state, code) it emits. A sequence without a path
// must be left out, since z is then log 0.
Expected expected_update(const HMM& h, const SymbolSequenceSet& seqs) {
  std::map<std::pair<int, int>, double> tc, ec;
  for (const SymbolSequence& seq : seqs) {
    const auto paths = hmm_testing::all_paths(h, seq);
    const double z = hmm_testing::log_sum(paths);
    for (const auto& p : paths) {
      const double w = std::exp(p.lp - z);
      size_t i = 0;
      for (size_t j = 0; j < p.states.size(); ++j) {
        const int s = p.states[j];
        // The finish is not in the state list, so the last state's step into it is counted here.
        const int next = j + 1 < p.states.size() ? p.states[j + 1] : h.m_fin_state;
        tc[{s, next}] += w;
        if (!h.m_states[s].m_silent) ec[{s, static_cast<signed char>(seq[i++])}] += w;
      }
    }
  }
  Expected e;
  for (int k = 0; k < h.num_states(); ++k) {
    double tot = 0;
    for (const HMMAdjacency& a : h.m_adj[k]) tot += tc[{k, a.m_to}];
    for (const HMMAdjacency& a : h.m_adj[k])
      e.trans[{k, a.m_to}] = (tc[{k, a.m_to}] + 1.0 / h.m_adj[k].size()) / (tot + 1);
    if (h.m_states[k].m_silent) continue;
    double etot = 0;
    for (int c = 0; c < h.m_num_symb; ++c) etot += ec[{k, c}];
    for (int c = 0; c < h.m_num_symb; ++c) e.emis[{k, c}] = (ec[{k, c}] + 1.0 / h.m_num_symb) / (etot + 1);
  }
  return e;
}

// One pass in local_opt's order, but without its loop, model print or likelihood; the trace lines
// are captured and dropped.
void one_iteration(HMMEMBase& em, const SymbolSequenceSet& seqs) {
  em.resize_tabs();
  em.clear_counts();
  testing::internal::CaptureStderr();
  em.expectation(seqs);
  em.maximization();
  testing::internal::GetCapturedStderr();
}

TEST(HMMEMBase, OneIterationEqualsEnumeratedCountsPlusPseudoCounts) {
  for (int seed = 3; seed <= 14; ++seed) {
    HMM h = hmm_testing::random_hmm(seed, 5 + seed % 2, 3);
    SeqSet seqs;
    for (int len : {1, 3, 4, 2}) {
      const SymbolSequence s = hmm_testing::random_codes(len, 3);
      // Sequences without a path are dropped, since expected_update cannot weight them.
      if (!hmm_testing::all_paths(h, s).empty()) seqs.push_back(s);
    }
    if (seqs.empty()) continue;
    const Expected want = expected_update(h, seqs);
    HMMEMBase em(h, 0.0f, false);
    one_iteration(em, seqs);
    for (int k = 0; k < h.num_states(); ++k) {
      // The 2e-5 tolerance covers float log-space sums compared against double sums.
      for (const HMMAdjacency& a : h.m_adj[k]) EXPECT_NEAR(a.m_p, (want.trans.at({k, a.m_to})), 2e-5) << seed << " " << k << "->" << a.m_to;
      // Every incoming copy must match its outgoing twin exactly.
      for (const HMMAdjacency& a : h.m_back_adj[k]) {
        for (const HMMAdjacency& o : h.m_adj[a.m_from])
          if (o.m_to == k) {
            EXPECT_EQ(a.m_p, o.m_p);
          }
      }
      if (h.m_states[k].m_silent) continue;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(h.m_states[k].m_emis_p[c], want.emis.at({k, c}), 2e-5) << seed << " " << k;
    }
  }
}

// Every transition and emission of two models, bit for bit.
void expect_same_model(const HMM& a, const HMM& b, int seed) {
  ASSERT_EQ(a.num_states(), b.num_states());
  for (int k = 0; k < a.num_states(); ++k) {
    ASSERT_EQ(a.m_adj[k].size(), b.m_adj[k].size());
    for (size_t j = 0; j < a.m_adj[k].size(); ++j) {
      EXPECT_EQ(a.m_adj[k][j].m_p, b.m_adj[k][j].m_p) << seed << " " << k << " " << j;
      EXPECT_EQ(a.m_adj[k][j].m_lp, b.m_adj[k][j].m_lp) << seed << " " << k << " " << j;
    }
    EXPECT_EQ(a.m_states[k].m_emis_p, b.m_states[k].m_emis_p) << seed << " " << k;
    EXPECT_EQ(a.m_states[k].m_emis_lp, b.m_states[k].m_emis_lp) << seed << " " << k;
  }
}

TEST(HMMEMBase, ASequenceOfProbabilityZeroAddsNoCountsAndIsNamed) {
  int tried = 0;
  // Tries up to 400 seeds, until five give a set with both an impossible sequence and at least one
  // possible one; each set draws 16 sequences of 1 .. 5 codes.
  for (int seed = 3; seed <= 400 && tried < 5; ++seed) {
    const HMM h = hmm_testing::random_hmm(seed, 6, 3);
    ProteinSequenceSet with, without;
    SymbolSequence impossible;
    for (int q = 0; q < 16; ++q) {
      const SymbolSequence s = hmm_testing::random_codes(1 + q % 5, 3);
      const bool possible = !hmm_testing::all_paths(h, s).empty();
      // Only the first impossible sequence joins the first set, under a name of its own. Every
      // possible one goes into both sets under the same name.
      if (!possible && impossible.empty()) {
        impossible = s;
        with.push_back(s);
        with.m_names.push_back("masked_" + std::to_string(q));
      } else if (possible) {
        with.push_back(s);
        with.m_names.push_back("p" + std::to_string(q));
        without.push_back(s);
        without.m_names.push_back("p" + std::to_string(q));
      }
    }
    if (impossible.empty() || without.empty()) continue;
    ++tried;
    HMM h_with = h, h_without = h;
    // Both start from the same model, so any count added by the impossible sequence would make
    // some probability differ bit for bit.
    HMMEMBase em_with(h_with, 0.0f, false), em_without(h_without, 0.0f, false);
    em_with.resize_tabs();
    em_with.clear_counts();
    testing::internal::CaptureStderr();
    const double ll = em_with.expectation(with);
    em_with.maximization();
    const std::string err = testing::internal::GetCapturedStderr();
    one_iteration(em_without, without);
    expect_same_model(h_with, h_without, seed);
    EXPECT_LT(ll, -1e38);  // the set's likelihood is still 0
    // The warning must name the impossible sequence, found by its position in the set.
    const std::string name = with.m_names[std::find(with.begin(), with.end(), impossible) - with.begin()];
    EXPECT_NE(err.find("\"" + name + "\" has probability 0 under the model and adds no counts\n"), std::string::npos)
        << err;
  }
  // At least three seeds must produce such a set, so that the comparison runs at all.
  EXPECT_GE(tried, 3);
}

// State 2 is only entered through a transition of probability 0: it ends uniform.
TEST(HMMEMBase, UnvisitedStateBecomesUniform) {
  // Four codes. State 2 is entered only by 1 -> 2, which has probability 0, so the one-code
  // sequence gives it no counts and the pseudo-counts alone set it.
  HMM h(4);
  h.new_state(false);
  h.new_state(false);
  h.add_finish_state();
  h.add_transition(0, 1, 1.0f);
  h.add_transition(1, 2, 0.0f);
  h.add_transition(1, 3, 1.0f);
  h.add_transition(2, 2, 0.9f);
  h.add_transition(2, 1, 0.05f);
  h.add_transition(2, 3, 0.05f);
  for (int s : {1, 2})
    for (int c = 0; c < 4; ++c) {
      h.m_states[s].m_emis_p[c] = c == 0 ? 0.7f : 0.1f;
      h.m_states[s].m_emis_lp[c] = logf(h.m_states[s].m_emis_p[c]);
    }
  SeqSet seqs;
  seqs.push_back(SymbolSequence(std::string(1, char(0))));
  HMMEMBase em(h, 0.0f, false);
  one_iteration(em, seqs);
  // (0 + 1/3) / (0 + 1) for each transition, and (0 + 1/4) / (0 + 1) for each code below.
  for (const HMMAdjacency& a : h.m_adj[2]) EXPECT_NEAR(a.m_p, 1.0f / 3, 1e-6);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(h.m_states[2].m_emis_p[c], 0.25f, 1e-6);
  EXPECT_GT(h.m_adj[1][0].m_p, 0.0f);  // the zero transition became positive: (0 + 1/2) / (1 + 1)
  EXPECT_NEAR(h.m_adj[1][0].m_p, 0.25f, 1e-6);
  // (1 + 1/2) / (1 + 1): the one path takes 1 -> finish.
  EXPECT_NEAR(h.m_adj[1][1].m_p, 0.75f, 1e-6);
  // The one symbol is counted: (1 + 1/4) / 2 for code 0 of state 1.
  EXPECT_NEAR(h.m_states[1].m_emis_p[0], 0.625f, 1e-6);
}

TEST(HMMEMBase, LocalOptStopsOnSmallImprovementAndTracesIterations) {
  HMM h = hmm_testing::random_hmm(7, 6, 3);
  SeqSet seqs;
  Random::reset(11);
  for (int q = 0; q < 4; ++q) seqs.push_back(hmm_testing::random_codes(3 + q % 3, 3));
  HMMEMBase em(h, 0.01f, false);
  testing::internal::CaptureStderr();
  const float ll = em.local_opt(seqs);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("EM : iter 0 LL = "), std::string::npos);
  // The model is printed after the first maximisation, and this base model's print writes the line
  // shown.
  EXPECT_NE(err.find("new HMM (iter 1)\nImplemented in derived classes!\n"), std::string::npos);
  EXPECT_NE(err.find("EM : iter 1 LL = "), std::string::npos);
  EXPECT_LT(ll, 0.0f);
  EXPECT_EQ(err.find("HMM verif"), std::string::npos);  // every state sums to 1 after each step
  // The returned value is the likelihood before the last maximisation: one more pass improves
  // it by at most eps.
  em.clear_counts();
  testing::internal::CaptureStderr();
  const double next = em.expectation(seqs);
  testing::internal::GetCapturedStderr();
  EXPECT_GE(next, ll - 1e-3);
}

TEST(HMMEMBase, NoIterationWhenEpsilonIsTheLargestFloat) {
  HMM h = hmm_testing::random_hmm(2, 5, 3);
  const HMM before = h;
  SeqSet seqs;
  seqs.push_back(SymbolSequence(std::string(2, char(1))));
  // improve starts equal to FLT_MAX, which is not above eps, so no pass runs: the result is prev's
  // start value 0 and the model is untouched.
  HMMEMBase em(h, FLT_MAX, false);
  EXPECT_EQ(em.local_opt(seqs), 0.0f);
  EXPECT_EQ(h.m_adj[0][0].m_p, before.m_adj[0][0].m_p);
}

TEST(HMMEMBase, EmptySequenceMakesTheWorstPerSymbolValueMinusInfinity) {
  HMM h(2);
  h.new_state(false);
  h.add_finish_state();
  // 0 -> 1 -> finish emitting code 0 has probability 0.5 * 0.5 * 1, i.e. 2 log 0.5 for one symbol.
  // The empty sequence's only path, 0 -> finish, adds log 0.5 to the total, and its per-symbol
  // value log 0.5 / 0 is -inf.
  h.add_transition(0, 1, 0.5f);
  h.add_transition(0, 2, 0.5f);
  h.add_transition(1, 2, 1.0f);
  h.m_states[1].m_emis_p = {0.5f, 0.5f};
  h.m_states[1].m_emis_lp = {logf(0.5f), logf(0.5f)};
  SeqSet seqs;
  seqs.push_back(SymbolSequence(std::string(1, char(0))));
  HMMEMBase em(h, 0.0f, false);
  em.resize_tabs();
  em.clear_counts();
  testing::internal::CaptureStderr();
  em.expectation(seqs);
  EXPECT_NEAR(em.m_worst_seq_lp, 2 * std::log(0.5), 1e-6);
  seqs.push_back(SymbolSequence());
  em.clear_counts();
  const double total = em.expectation(seqs);
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(total, 3 * std::log(0.5), 1e-5);
  EXPECT_EQ(em.m_worst_seq_lp, -INFINITY);
}

}  // namespace
