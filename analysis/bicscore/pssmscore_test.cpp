// Tests of the PSSM score: cuts at strict drops of the match value, the chosen prefix and the
// contributions against a brute force over prefixes, and the moving-window profile with its
// rejected inputs.
#include "analysis/bicscore/pssmscore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "analysis/bicscore/bicscore_testing.h"
#include "analysis/bicscore/kelpcalc.h"
#include "base/options_testing.h"
#include "nucbox/pssm.h"

namespace {

using bicscore_test::all_of;
using bicscore_test::load_stats;
using bicscore_test::promoters_of;
using bicscore_test::pssm_of;
using expbic_test::RandomBicGraph;
using expbic_test::SmallData;

// Scope K configures the calculator and scope E the scorer; only the E values vary between tests.
std::string opts_text(int max_vars, int min_vars, int use_max) {
  std::ostringstream o;
  o << "[K]\nVarGroup = 0\nAssessMaxVars = 6\nNodeMaxScore = 3\nLogit = 0\n"
    << "[E]\nMaxVars = " << max_vars << "\nMinVars = " << min_vars
    << "\nUseMaxCondScore = " << use_max << "\nLogit = 0\n";
  return o.str();
}

TEST(BicPssmScore, CutsOnlyAtStrictDropsOfTheMatchValue) {
  RandomBicGraph r(2, 4, 1, 1, 0.5, 3, false);
  options o = options_from_text(opts_text(10, 0, 0));
  KELPCalc calc(r.g, *r.scheme, o, "K", nullptr);
  auto proms = promoters_of({"A", "A", "C", "G"});  // values 5, 5, 4, 3 in rank
  BicPssmScore s(calc, proms, all_of(4), o, "E");
  const DnaPSSM p = pssm_of({{0.5f, 0.25f, 0.15f, 0.1f}});
  // The cut lines go to stderr, so the test reads them there.
  const std::string err = expbic_test::stderr_of([&] { s.score(p); });
  // MinVars 0 skips the empty prefix, the equal A, A skips size 1, and the drops before C and G
  // value sizes 2 and 3.
  EXPECT_NE(err.find("sorted 2 score "), std::string::npos);
  EXPECT_NE(err.find("sorted 3 score "), std::string::npos);
  // The full ranking of 4 is never valued.
  EXPECT_EQ(err.find("sorted 4 "), std::string::npos);
  EXPECT_EQ(err.find("sorted 1 "), std::string::npos);
  ASSERT_EQ(s.val_trace.size(), 2u);
  // Each trace value is the match of the last gene in the prefix: the second A, then C.
  EXPECT_FLOAT_EQ(s.val_trace[0], std::log(0.5f));
  EXPECT_FLOAT_EQ(s.val_trace[1], std::log(0.25f));
  // The hits come stable-sorted: equal values in gene order.
  std::vector<int> order;
  for (auto& h : s.hits) order.push_back(h.gene);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(BicPssmScore, EmptyOrFlatRankingsChooseNothing) {
  RandomBicGraph r(2, 4, 1, 1, 0.5, 3, false);
  // Scope N differs from E only in MinVars -1.
  options o = options_from_text(opts_text(10, 0, 0) + "[N]\nMaxVars = 10\nMinVars = -1\n"
                                "UseMaxCondScore = 0\nLogit = 0\n");
  // The three scorers share one calculator; each score resets it before walking.
  KELPCalc calc(r.g, *r.scheme, o, "K", nullptr);
  auto proms = promoters_of({"A", "A", "A", "A"});
  const DnaPSSM p = pssm_of({{0.5f, 0.25f, 0.15f, 0.1f}});
  BicPssmScore flat(calc, proms, all_of(4), o, "E");
  // All four match values are equal and MinVars 0 skips the empty prefix, so nothing is valued.
  flat.score(p);
  EXPECT_TRUE(flat.bic_genes.empty());
  // With no prefix valued the threshold stays 0.
  EXPECT_EQ(flat.match_thresh, 0.0f);
  EXPECT_TRUE(flat.contrib_genes.empty());
  // An empty focus set gives no hits and no trace.
  BicPssmScore none(calc, proms, ds_bitvec(4), o, "E");
  none.score(p);
  EXPECT_TRUE(none.bic_genes.empty());
  EXPECT_TRUE(none.val_trace.empty());
  // A negative MinVars values the empty prefix at 1000 with 0.
  BicPssmScore neg(calc, proms, all_of(4), o, "N");
  neg.score(p);
  ASSERT_FALSE(neg.val_trace.empty());
  EXPECT_EQ(neg.val_trace[0], 1000.0f);
  EXPECT_EQ(neg.score_trace[0], 0.0f);
}

TEST(BicPssmScore, ChosenPrefixAndContributionsMatchABruteForceOverPrefixes) {
  // A fixed seed keeps the promoters the same on every run.
  std::mt19937 rng(12);
  std::vector<std::string> seqs;
  for (int g = 0; g < 14; ++g) {
    std::string s;
    for (int i = 0; i < 9; ++i) s.push_back("ACGT"[rng() % 4]);
    seqs.push_back(s);
  }
  seqs[5] = "AC";  // shorter than the PSSM: ranks last
  const auto proms = promoters_of(seqs);
  const DnaPSSM p = pssm_of({{0.7f, 0.1f, 0.1f, 0.1f}, {0.1f, 0.6f, 0.2f, 0.1f}, {0.3f, 0.1f, 0.5f, 0.1f}});
  for (int use_max : {0, 1}) {
    // Each pass builds its own graph and calculator, once with the set score and once with the
    // best condition score.
    RandomBicGraph r(5, 14, 2, 2, 0.4, 40, false);
    options o = options_from_text(opts_text(9, 1, use_max));
    KELPCalc calc(r.g, *r.scheme, o, "K", nullptr);
    load_stats(calc, 5, 3);
    ds_bitvec focus = all_of(14);
    // Gene 9 is left out of the focus, so the ranking holds 13 genes.
    focus.clr_ind(9);
    BicPssmScore s(calc, proms, focus, o, "E");
    s.score(p);
    // Brute force: rank, then value every prefix ending before a strict drop.
    std::vector<std::pair<float, int>> rank;
    for (int g = 0; g < 14; ++g) {
      if (g == 9) continue;
      float like;
      int strand = 1;
      p.max_like_match(seqs[g], like, strand);
      rank.push_back({like, g});
    }
    std::stable_sort(rank.begin(), rank.end(), [](auto& a, auto& b) { return a.first > b.first; });
    EXPECT_EQ(rank.back().second, 5);
    auto value = [&](const ds_bitvec& set) {
      const float v = calc.score_set(set, nullptr, -1);
      return use_max ? calc.m_max_cond_score : v;
    };
    float best = std::numeric_limits<float>::lowest(), best_val = 0;
    int best_k = 0;
    // Sizes from 2 (MinVars 1) to 9 (MaxVars 9), all below 13 so the full ranking is never valued;
    // only prefixes followed by a strictly lower value count.
    for (int k = 2; k <= 9 && k < static_cast<int>(rank.size()); ++k) {
      if (!(rank[k - 1].first > rank[k].first)) continue;
      ds_bitvec set(14);
      for (int i = 0; i < k; ++i) set.set_ind(rank[i].second);
      const float v = value(set);
      // A later prefix must beat the best by more than 1e-5, so the first of near-equal prefixes
      // wins, as with the scorer's strict comparison.
      if (v > best + 1e-5f) {
        best = v;
        best_k = k;
        // The threshold is the value of the last gene inside the prefix.
        best_val = rank[k - 1].first;
      }
    }
    ASSERT_EQ(static_cast<int>(s.bic_genes.size()), best_k) << use_max;
    // Near, not equal: the scorer recomputes the value after rebuilding the chosen set.
    EXPECT_NEAR(s.cur_score, best, 1e-4);
    EXPECT_EQ(s.match_thresh, best_val);
    // Copied before the brute force loads the calculator with other sets.
    const std::vector<int> conds = s.bic_conds;
    const std::vector<float> cond_scores = s.cond_scores;
    std::vector<int> contrib;
    ds_bitvec chosen(14);
    for (int i = 0; i < best_k; ++i) chosen.set_ind(rank[i].second);
    for (int i = 0; i < best_k; ++i) {
      const int g = rank[i].second;
      EXPECT_EQ(s.bic_genes[i], g);
      ds_bitvec without = chosen;
      without.clr_ind(g);
      const float drop = best - value(without);
      // A drop within 1e-4 of zero is no contribution, and a negative drop leaves the slot at 0.
      if (drop > 1e-4f) contrib.push_back(g);
      EXPECT_NEAR(s.gene_contrib[g], std::max(0.0f, drop), 1e-4);
    }
    EXPECT_EQ(s.contrib_genes, contrib);
    // Reloads the chosen set so the calculator's condition scores and conditions can be set
    // against those the scorer kept.
    value(chosen);
    EXPECT_EQ(cond_scores, calc.m_cond_scores);
    std::vector<int> c2, g2;
    calc.get_conds(c2, g2);
    EXPECT_EQ(conds, c2);
  }
}

// One condition, genes ranked 0, 1, 2, 3 by strictly falling match values, no edges: a set's
// condition sum is the sum of its genes' non-edge weights, 1, 5, 1 and 1. Against a mean of 0, a
// maximum of 1 and a second maximum of 0.5 at every size, a set scores its sum, capped at 3: the
// prefixes {0}, {0, 1} and {0, 1, 2} score 1, 3 and 3 (MaxVars 2 stops after the second). The
// first of the best prefixes is chosen; without gene 0 it still scores 3 (the cap), so gene 0
// contributes 0 and is no contributing gene, while gene 1 contributes 3 - 1.
TEST(BicPssmScore, EqualScoresChooseTheShorterPrefixAndAZeroContributionDoesNotCount) {
  struct Case {
    int max_vars, use_max;
    std::vector<float> trace;
  };
  // Each case gives MaxVars, whether the best condition score is used, and the expected score
  // trace.
  const Case cases[] = {{10, 0, {1, 3, 3}}, {10, 1, {1, 3, 3}}, {2, 0, {1, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "MaxVars " << c.max_vars << " max cond " << c.use_max);
    RandomBicGraph r(1, 4, 1, 2, 0.0, 3, false);
    // No edges, so only the non-edge weights set below shape the sums.
    ASSERT_EQ(r.g.next_edge_id, 0);
    const int first = r.g.max_exp_node;
    // Gene 1 goes to bin 1 and the others to bin 0, which is how the two weights below reach the
    // genes.
    for (int g = 0; g < 4; ++g) r.scheme->bin_table.m_var_node_bin[first + g] = g == 1 ? 1 : 0;
    r.scheme->non_edge[0][0] = 1.0f;
    r.scheme->non_edge[1][0] = 5.0f;
    options o = options_from_text(opts_text(c.max_vars, 0, c.use_max));
    KELPCalc calc(r.g, *r.scheme, o, "K", nullptr);
    std::istringstream stats("0 1 0 1 0.5\n0 2 0 1 0.5\n0 3 0 1 0.5\n0 4 0 1 0.5\n0 5 0 1 0.5\n"),
        glob("");
    calc.read_score_stat(stats, glob, "x.stat");
    auto proms = promoters_of({"A", "C", "G", "T"});
    BicPssmScore s(calc, proms, all_of(4), o, "E");
    const DnaPSSM p = pssm_of({{0.4f, 0.3f, 0.2f, 0.1f}});
    expbic_test::stderr_of([&] { s.score(p); });
    EXPECT_EQ(s.score_trace, c.trace);
    EXPECT_EQ(s.bic_genes, (std::vector<int>{0, 1}));
    // The threshold is the match of gene 1, the C, the last gene kept.
    EXPECT_FLOAT_EQ(s.match_thresh, std::log(0.3f));
    EXPECT_EQ(s.cur_score, 3.0f);
    EXPECT_EQ(s.contrib_genes, (std::vector<int>{1}));
    // gene_contrib has one slot per promoter; genes 2 and 3 were never chosen and read 0.
    EXPECT_EQ(s.gene_contrib, (std::vector<float>{0, 2, 0, 0}));
  }
}

// A ranking made once over every gene, then scored with some genes withheld, gives what a full
// scoring of the remaining genes gives, bit for bit, trace lines included.
TEST(BicPssmScore, ScoringAWiderRankingEqualsScoringTheUsableGenes) {
  std::mt19937 rng(5);
  std::vector<std::string> seqs;
  for (int g = 0; g < 16; ++g) {
    std::string s;
    for (int i = 0; i < 12; ++i) s.push_back("ACGT"[rng() % 4]);
    seqs.push_back(s);
  }
  // With no gene held, 3 and 8 tie, and the filtered list must keep 3 before 8 as a fresh ranking
  // does.
  seqs[3] = seqs[8];  // an equal match value: gene order must survive the filter
  const auto proms = promoters_of(seqs);
  const DnaPSSM p = pssm_of({{0.7f, 0.1f, 0.1f, 0.1f}, {0.1f, 0.6f, 0.2f, 0.1f}, {0.3f, 0.1f, 0.5f, 0.1f}});
  RandomBicGraph r(5, 16, 2, 2, 0.4, 40, false);
  // Scope L uses Logit 1 and the best condition score, so the compared output also holds the Logit
  // messages.
  options o = options_from_text(opts_text(9, 1, 0) + "[L]\nMaxVars = 9\nMinVars = 1\n"
                                "UseMaxCondScore = 1\nLogit = 1\n");
  KELPCalc calc(r.g, *r.scheme, o, "K", nullptr);
  load_stats(calc, 5, 3);
  for (const char* scope : {"E", "L"}) {
    // Both scorers start from all 16 genes, and the ranking below is made once, before any gene is
    // held.
    BicPssmScore full(calc, proms, all_of(16), o, scope);
    BicPssmScore reuse(calc, proms, all_of(16), o, scope);
    // score_ranking takes the list by value, so the same list serves every round.
    const std::list<BicPssmScore::MlHit> ranking = reuse.rank_matches(p, all_of(16));
    for (const std::vector<int>& held : {std::vector<int>{}, std::vector<int>{0, 3, 11},
                                         std::vector<int>{1, 2, 4, 5, 6, 7, 9, 10}}) {
      // Held genes are cleared in both scorers and restored at the end of the round, so the rounds
      // do not accumulate.
      for (int g : held) {
        full.genes.clr_ind(g);
        reuse.genes.clr_ind(g);
      }
      // The whole stderr output, cut lines included, must match.
      const std::string a = expbic_test::stderr_of([&] { full.score(p); });
      const std::string b = expbic_test::stderr_of([&] { reuse.score_ranking(p, ranking); });
      EXPECT_EQ(a, b) << scope;
      EXPECT_EQ(full.cur_score, reuse.cur_score);
      EXPECT_EQ(full.match_thresh, reuse.match_thresh);
      EXPECT_EQ(full.bic_genes, reuse.bic_genes);
      EXPECT_EQ(full.bic_conds, reuse.bic_conds);
      EXPECT_EQ(full.bic_cond_groups, reuse.bic_cond_groups);
      EXPECT_EQ(full.cond_scores, reuse.cond_scores);
      EXPECT_EQ(full.contrib_genes, reuse.contrib_genes);
      EXPECT_EQ(full.gene_contrib, reuse.gene_contrib);
      EXPECT_EQ(full.val_trace, reuse.val_trace);
      EXPECT_EQ(full.score_trace, reuse.score_trace);
      ASSERT_EQ(full.hits.size(), reuse.hits.size());
      for (auto x = full.hits.begin(), y = reuse.hits.begin(); x != full.hits.end(); ++x, ++y) {
        EXPECT_EQ(x->gene, y->gene);
        EXPECT_EQ(x->like, y->like);
        // Both rankings scan the same promoter strings, so equal matches give equal iterators.
        EXPECT_TRUE(x->site == y->site);
      }
      for (int g : held) {
        full.genes.set_ind(g);
        reuse.genes.set_ind(g);
      }
    }
  }
}

// Genes ranked by minus their value in a one-experiment ranking data set.
struct MovingFixture {
  RandomBicGraph r{2, 7, 1, 1, 0.5, 3, false};
  SmallData data{7, 1}, rank{7, 1};
  DnaSeqGenomePromoters<DnaSequence> proms = promoters_of(std::vector<std::string>(7, "ACGT"));
  // With ranking data given, this PSSM plays no part in the order.
  DnaPSSM p = pssm_of({{0.25f, 0.25f, 0.25f, 0.25f}});
  options o;
  std::unique_ptr<KELPCalc> calc;
  std::unique_ptr<BicPssmScore> s;
  // The ranking data holds minus each like, so the scorer's own negation turns it back into the
  // match value; MaxVars 100 never stops the sweep.
  MovingFixture(const std::vector<float>& likes, const std::vector<float>& vals, int min_vars) {
    o = options_from_text(opts_text(100, min_vars, 0));
    for (int g = 0; g < 7; ++g) {
      rank.set(g, 0, -likes[g]);
      data.set(g, 0, vals[g]);
    }
    calc = std::make_unique<KELPCalc>(r.g, *r.scheme, o, "K", nullptr);
    s = std::make_unique<BicPssmScore>(*calc, proms, all_of(7), o, "E");
  }
  std::string run(std::vector<std::vector<float>>& means, std::vector<std::vector<float>>& sdevs) {
    return expbic_test::stderr_of(
        [&] { s->score_moving_avg(p, data.data, means, sdevs, &rank.data, 0); });
  }
};

TEST(BicPssmScoreMovingAvg, SevenGeneWindowsColumnsAndPlotLines) {
  // Groups {0,1}, {2}, {3,4}, {5}, {6} by likes 5, 4, 3, 2, 1, MinVars 2. The drop to 4 writes
  // column 0 over genes 0, 1 (values 1, 3: mean 2, sd 1, 2 scanned); the drop to 3 writes nothing,
  // one gene since; the drop to 2 trims {0,1}, leaving 2, 3, 4 (values 2, 4, 0: mean 2, variance
  // 8/3, 5 scanned); the drop to 1 trims {2} and writes nothing.
  MovingFixture f({5, 5, 4, 3, 3, 2, 1}, {1, 3, 2, 4, 0, 5, 6}, 2);
  std::vector<std::vector<float>> means, sdevs;
  const std::string err = f.run(means, sdevs);
  ASSERT_EQ(means.size(), 2u);
  // Each written row ends with one zero past its last column.
  EXPECT_EQ(means[0], (std::vector<float>{2, 2, 0}));
  EXPECT_EQ(means[1], (std::vector<float>{2, 5, 0}));
  ASSERT_EQ(sdevs[0].size(), 3u);
  EXPECT_FLOAT_EQ(sdevs[0][0], 1.0f);
  EXPECT_NEAR(sdevs[0][1], std::sqrt(8.0f / 3.0f), 1e-5);
  // Row ncond of sdevs is never written and keeps its one zero.
  EXPECT_EQ(sdevs[1], std::vector<float>{0});
  EXPECT_EQ(f.s->val_trace, (std::vector<float>{1000, 5, 4, 3, 2}));
  // The first hit is below 1000, so the first line values the empty window at 0.
  EXPECT_NE(err.find("bin -1 trail_bin 0 count 0 score 0 val 1000\n"), std::string::npos);
  EXPECT_NE(err.find("removed bin 0 new count 3 bin count 2\n"), std::string::npos);
  EXPECT_NE(err.find("removed bin 1 new count 3 bin count 1\n"), std::string::npos);
  std::vector<std::string> plots;
  std::istringstream in(err);
  for (std::string l; std::getline(in, l);)
    if (l.find("\tPLOT\t") != std::string::npos) plots.push_back(l.substr(0, 1) + l.substr(l.find("PLOT") + 4));
  // PLOT lines appear only when the window holds more than MinVars 2 genes: at values 4, 3 and 2,
  // never at 5.
  EXPECT_EQ(plots, (std::vector<std::string>{"4\t3\t3", "3\t3\t5", "2\t3\t6"}));
  std::vector<int> window;
  for (ds_bitvec_iter it(f.calc->m_genes); static_cast<int>(it) != -1; ++it) window.push_back(it);
  // Gene 6 entered after the last drop, so the calculator ends holding the last window 3, 4, 5
  // plus 6.
  EXPECT_EQ(window, (std::vector<int>{3, 4, 5, 6}));
}

TEST(BicPssmScoreMovingAvg, LargeValuesWithSmallSpreadKeepTheirVariance) {
  // Distinct likes and MinVars 0: each drop trims to the single group just closed, one gene,
  // giving six columns plus the trailing zero.
  MovingFixture f({7, 6, 5, 4, 3, 2, 1}, {1e4f + 1, 1e4f - 1, 1e4f + 1, 1e4f - 1, 1e4f + 1, 1e4f - 1, 1e4f + 1}, 0);
  std::vector<std::vector<float>> means, sdevs;
  f.run(means, sdevs);
  // With MinVars 0 each window is the bin just closed: one gene, no spread.
  ASSERT_EQ(sdevs[0].size(), 7u);
  for (int j = 0; j < 6; ++j) EXPECT_EQ(sdevs[0][j], 0.0f);
  // Likes in pairs: each window is one pair, 1e4 + 1 and 1e4 - 1, with mean 1e4 and variance 1;
  // floats near 1e8 are spaced 8 apart, so only double sums keep that 1.
  MovingFixture g({7, 7, 5, 5, 3, 3, 1}, {1e4f + 1, 1e4f - 1, 1e4f + 1, 1e4f - 1, 1e4f + 1, 1e4f - 1, 1e4f + 1}, 0);
  // means and sdevs still hold the first run's rows; each column write resizes them, cutting the
  // seven entries back to four.
  g.run(means, sdevs);
  for (int j = 0; j < 3; ++j) {
    EXPECT_FLOAT_EQ(means[0][j], 1e4f);
    EXPECT_FLOAT_EQ(sdevs[0][j], 1.0f);
  }
}

TEST(BicPssmScoreMovingAvg, NegativeMinVarsCountsAsZeroAndAFirstHitAbove1000OpensBinZero) {
  // Same likes and values with MinVars -3 and 0 must give the same rows.
  MovingFixture neg({7, 7, 5, 5, 3, 3, 1}, {1, 2, 3, 4, 5, 6, 7}, -3);
  MovingFixture zero({7, 7, 5, 5, 3, 3, 1}, {1, 2, 3, 4, 5, 6, 7}, 0);
  std::vector<std::vector<float>> m1, s1, m2, s2;
  neg.run(m1, s1);
  zero.run(m2, s2);
  EXPECT_EQ(m1, m2);
  EXPECT_EQ(s1, s2);
  // Likes of 2000 are not below the start value 1000, so the first hit opens bin 0 without a trace
  // entry; the trace starts at the drop to 5, with prev 2000.
  MovingFixture high({2000, 2000, 5, 5, 3, 3, 1}, {1, 3, 3, 4, 5, 6, 7}, 0);
  std::vector<std::vector<float>> m3, s3;
  high.run(m3, s3);
  EXPECT_EQ(high.s->val_trace, (std::vector<float>{2000, 5, 3}));
  // Column 0 is the window of genes 0 and 1, values 1 and 3: mean 2.
  EXPECT_FLOAT_EQ(m3[0][0], 2.0f);
}

TEST(BicPssmScoreMovingAvgDeath, MissingValuesBadColumnsAndUnknownGenesAreFatal) {
  std::vector<std::vector<float>> m, s;
  // Gene 2 lacks its data value, caught before anything is ranked.
  MovingFixture missing({7, 6, 5, 4, 3, 2, 1}, {1, 2, kMissingVal, 4, 5, 6, 7}, 0);
  EXPECT_DEATH(missing.s->score_moving_avg(missing.p, missing.data.data, m, s, &missing.rank.data, 0), "Focus gene 2 has no value in experiment 0 of the data set");
  MovingFixture f({7, 6, 5, 4, 3, 2, 1}, {1, 2, 3, 4, 5, 6, 7}, 0);
  f.rank.set(4, 0, kMissingVal);
  EXPECT_DEATH(f.s->score_moving_avg(f.p, f.data.data, m, s, &f.rank.data, 0), "Focus gene 4 has no value in ranking experiment 0");
  // The column check runs before the gene loop, so it fires although gene 4's ranking value is
  // also missing.
  EXPECT_DEATH(f.s->score_moving_avg(f.p, f.data.data, m, s, &f.rank.data, 1),
               "Ranking experiment 1 lies outside the 1 experiments");
  // Five data rows against seven focus genes: gene 5 is the first outside.
  SmallData small(5, 1);
  EXPECT_DEATH(f.s->score_moving_avg(f.p, small.data, m, s, nullptr, 0),
               "Focus gene 5 lies outside the 5 genes of the data set");
}

}  // namespace
