// EM-style PSSM refinement: seeding, reverts on equal scores, the final state that callers read
// and the range widening against its own trace of candidate scores.
#include "analysis/bicscore/motifem.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "analysis/bicscore/bicscore_testing.h"
#include "analysis/bicscore/kelpcalc.h"
#include "analysis/bicscore/pssmscore.h"
#include "base/options_testing.h"

namespace {

using bicscore_test::load_stats;
using bicscore_test::promoters_of;
using expbic_test::RandomBicGraph;

// Section K configures the KELPCalc, section E both the PSSM scorer and the refinement; extra
// lines land at the end of E.
std::string em_options(const std::string& extra = "") {
  return "[K]\nVarGroup = 0\nAssessMaxVars = 6\nNodeMaxScore = 3\nLogit = 0\n"
         "[E]\nMaxVars = 5\nMinVars = 1\nUseMaxCondScore = 0\nLogit = 0\n"
         "PriorMultip = { f 4\n1 1 1 1\n}\nMaxPosEntropy = 1.3\nRangeStep = 10\nMaxRange = 60\n" +
         extra;
}

// 12 genes of random 80-base promoters; ACGTT planted at varying places in half of them.
struct EmSetup {
  // Members are built in declaration order; the comma expressions load statistics into calc and
  // set every gene before the scorer takes them.
  explicit EmSetup(const std::string& extra = "", unsigned seed = 5)
      : r(4, 12, 1, 2, 0.5, seed, false),
        o(options_from_text(em_options(extra))),
        calc(r.g, *r.scheme, o, "K", nullptr),
        proms(promoters_of(seqs(seed))),
        genes(12),
        scorer((load_stats(calc, 4, seed), calc), proms, (genes.set(true), genes), o, "E"),
        em(scorer, proms, o, "E") {}
  static std::vector<std::string> seqs(unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> out;
    for (int g = 0; g < 12; ++g) {
      std::string t;
      for (int i = 0; i < 80; ++i) t.push_back("ACGT"[rng() % 4]);
      // Even gene g gets ACGTT at 5 + 6g, so gene 10's copy ends at base 70 of 80.
      if (g % 2 == 0) t.replace(static_cast<size_t>(5 + 6 * g), 5, "ACGTT");
      out.push_back(t);
    }
    return out;
  }
  RandomBicGraph r;
  options o;
  KELPCalc calc;
  DnaSeqGenomePromoters<DnaSequence> proms;
  ds_bitvec genes;
  BicPssmScore scorer;
  BicMotifEM em;
};

// A prior of 1 per base plus one count of the seed letter gives 2/5 = 0.4 for that letter and 1/5
// = 0.2 for each of the others.
TEST(BicMotifEM, SeedGivesPriorPlusOneCountAndShortPriorIsFatal) {
  EmSetup s;
  const std::string err = expbic_test::stderr_of([&] { s.em.init("AC", 3, 40, true); });
  EXPECT_EQ(err, "pat length 2\nreset prior\ncount\n");
  const float want[2][4] = {{0.4f, 0.2f, 0.2f, 0.2f}, {0.2f, 0.4f, 0.2f, 0.2f}};
  for (int c = 0; c < 2; ++c)
    for (int b = 0; b < 4; ++b) EXPECT_FLOAT_EQ(s.em.m_pssm.m_cols[c].m_prob[b], want[c][b]);
  EXPECT_EQ(s.em.m_pssm.m_from, 3);
  EXPECT_EQ(s.em.m_pssm.m_to, 40);
  EXPECT_TRUE(s.em.m_pssm.m_dir);
  // A two-value prior is fatal while the refinement is being built.
  EXPECT_DEATH(EmSetup("PriorMultip = { f 2\n1 1\n}\n"), "PriorMultip needs four values");
}

TEST(BicMotifEM, EqualScoreRevertsToTheSeededPssm) {
  // Identical promoters: every PSSM ranks all genes equal, every score is the same.
  EmSetup s;
  // The promoters are replaced after construction, before any scoring.
  for (auto& p : s.proms.m_promoters) p.m_seq = DnaSequence(std::string(80, 'A'));
  const std::string err = expbic_test::stderr_of([&] { s.em.optimize("AC", 0, 80, false); });
  // The seeded PSSM beats the starting -1 and is accepted; the next rebuild ties and is undone,
  // leaving the seed's 0.4 columns.
  EXPECT_NE(err.find("improving, score "), std::string::npos);
  EXPECT_FLOAT_EQ(s.em.m_pssm.m_cols[0].m_prob[0], 0.4f);
  EXPECT_FLOAT_EQ(s.em.m_pssm.m_cols[1].m_prob[1], 0.4f);
}

TEST(BicMotifEM, FinalStateBelongsToTheReturnedPssmAndRange) {
  for (unsigned seed : {5u, 6u, 7u}) {
    EmSetup s("", seed);
    std::string err =
        expbic_test::stderr_of([&] { s.em.optimize("ACGTT", 20, 30, true); });
    // From 30 in steps of 10 the first upward candidate is 40, which always lies within MaxRange
    // 60.
    EXPECT_NE(err.find("score of to = 40 is "), std::string::npos);
    // The refinement ended on a revert: the result is the last accepted PSSM.
    for (int c = 0; c < s.em.m_pssm.length(); ++c)
      for (int b = 0; b < 4; ++b)
        EXPECT_EQ(s.em.m_pssm.m_cols[c].m_prob[b], s.em.m_prev_pssm.m_cols[c].m_prob[b]);
    EXPECT_EQ(s.em.m_score, s.scorer.cur_score);
    EXPECT_EQ(s.em.m_match_threshold, s.scorer.match_thresh);
    // Scoring the returned PSSM again must give the same score and contributors, which shows the
    // scorer was left on it.
    const std::vector<int> contrib = s.scorer.contrib_genes;
    s.scorer.score(s.em.m_pssm);
    EXPECT_EQ(s.scorer.cur_score, s.em.m_score) << seed;
    EXPECT_EQ(s.scorer.contrib_genes, contrib) << seed;

    // Replay the widening from its trace: candidates in steps of 10, each kept only when it
    // raises the score, upward to MaxRange 60 and downward to 0.
    std::istringstream lines(err);
    float best = 0;
    // The first expected candidates are to + 10 and from - 10.
    int best_to = 30, best_from = 20, want_to = 40, want_from = 10;
    bool up_done = false, down_done = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("orig range score = ", 0) == 0) best = std::stof(line.substr(19));
      int at;
      float sc;
      if (std::sscanf(line.c_str(), "score of to = %d is %f", &at, &sc) == 2) {
        ASSERT_FALSE(up_done);
        EXPECT_EQ(at, want_to);
        // A rise is kept and moves the next candidate 10 further; a non-rise must be the last line
        // of that direction.
        if (sc > best) best = sc, best_to = at, want_to += 10;
        else up_done = true;
      }
      if (std::sscanf(line.c_str(), "score of fr = %d is %f", &at, &sc) == 2) {
        ASSERT_FALSE(down_done);
        EXPECT_EQ(at, want_from);
        if (sc > best) best = sc, best_from = at, want_from -= 10;
        else down_done = true;
      }
    }
    // Each direction ended either on a rejection or by running past its bound.
    EXPECT_TRUE(up_done || want_to > 60);
    EXPECT_TRUE(down_done || want_from < 0);
    EXPECT_EQ(s.em.m_pssm.m_to, best_to);
    EXPECT_EQ(s.em.m_pssm.m_from, best_from);
  }
}

TEST(BicMotifEM, NoWideningCandidateOutsideTheBounds) {
  // MaxRange 35 is below 30 + 10 and 5 - 10 is negative, so no candidate is scored in either
  // direction and the range stays 5 to 30.
  EmSetup s("MaxRange = 35\n");
  const std::string err = expbic_test::stderr_of([&] { s.em.optimize("ACGTT", 5, 30, false); });
  EXPECT_NE(err.find("to = 30 m_max_range = 35\n"), std::string::npos);
  EXPECT_EQ(err.find("score of to"), std::string::npos);
  EXPECT_EQ(err.find("score of fr"), std::string::npos);
  EXPECT_EQ(s.em.m_pssm.m_from, 5);
  EXPECT_EQ(s.em.m_pssm.m_to, 30);
  EXPECT_FALSE(s.em.m_pssm.m_dir);
}

}  // namespace
