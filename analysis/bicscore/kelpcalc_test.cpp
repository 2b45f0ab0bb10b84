// Tests of the incremental expression gene-set scorer: the normalised score and its cap, the size
// factor, random edit sequences against sums taken from the scheme, statistics from a file or an
// assessment, and the rejected edits.
#include "analysis/bicscore/kelpcalc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "analysis/bicscore/bicscore_testing.h"
#include "analysis/bicscore/expassess.h"
#include "base/options_testing.h"

namespace {

using expbic_test::RandomBicGraph;

// Builds the [K] section that each scorer here reads through scope "K".
std::string calc_opts(int var_group, int max_vars, int node_max, int logit = 0) {
  std::ostringstream o;
  o << "[K]\nVarGroup = " << var_group << "\nAssessMaxVars = " << max_vars
    << "\nNodeMaxScore = " << node_max << "\nLogit = " << logit << "\n";
  return o.str();
}

// One condition; gene i sits alone in bin i, whose non-edge weight is set per test.
struct BinPerGene {
  RandomBicGraph r;
  explicit BinPerGene(int genes) : r(1, genes, 1, genes, 0.0, 1, false) {
    for (int i = 0; i < genes; ++i) r.scheme->bin_table.m_var_node_bin[1 + i] = i;
    r.scheme->non_edge.fill(0.0f);
  }
  void weight(int gene, float w) { r.scheme->non_edge[gene][0] = w; }
};

// Genes 1 and 2 weigh 0, so the single condition's sum is gene 0's weight. The size-3 row gives
// mean 2, max 6 and max2 5, with cap 1: 5.5 scores (5.5 - 2) / 4 = 0.875, 5.0005 and 5.001 do not
// beat 5 + 0.001, 7 gives 1.25 cut to 1, and 1 falls short.
TEST(KELPCalc, NormalisedScoreQualifiesAboveTheSecondMaximumAndIsCapped) {
  BinPerGene f(3);
  options o = options_from_text(calc_opts(0, 10, 1));
  KELPCalc calc(f.r.g, *f.r.scheme, o, "K", nullptr);
  std::istringstream stat(bicscore_test::zero_stats(1, 10) + "0 3 2 6 5\n"), glob("");
  calc.read_score_stat(stat, glob, "x.stat");
  const std::pair<float, float> cases[] = {{5.5f, 0.875f}, {5.0005f, 0.0f}, {5.001f, 0.0f},
                                           {7.0f, 1.0f}, {1.0f, 0.0f}};
  for (auto [sum, expected] : cases) {
    f.weight(0, sum);
    // Clearing between cases keeps the re-added genes from being fatal duplicates.
    calc.on_reset();
    for (int g = 0; g < 3; ++g) calc.add_gene(g, -1);
    EXPECT_NEAR(calc.score(nullptr, -1), expected, 1e-6) << sum;
    EXPECT_NEAR(calc.m_max_cond_score, expected, 1e-6);
    std::vector<int> conds, groups;
    calc.get_conds(conds, groups);
    EXPECT_EQ(conds.size(), expected > 0 ? 1u : 0u);
  }
  // A result line per counting condition, only with a stream and an id of 0 or more.
  f.weight(0, 5.5f);
  calc.on_reset();
  for (int g = 0; g < 3; ++g) calc.add_gene(g, -1);
  std::ostringstream out;
  // An id of -1 writes nothing; an id of 0 writes condition 0 and its score.
  calc.score(&out, -1);
  EXPECT_EQ(out.str(), "");
  calc.score(&out, 0);
  EXPECT_EQ(out.str(), "0\t0.875\n");
}

// With AssessMaxVars 10 and every weight 1, sets of 10 or more use column 9 with factor 9/n: 20
// genes give 20 * 9/20 = 9 against mean 0 and max 10, so 0.9, as do 9 and 10 genes; 5 genes sum to
// 5, below max2 150.
TEST(KELPCalc, LargeSetsUseTheLastColumnScaledBySizeFactor) {
  const std::pair<int, float> cases[] = {{9, 0.9f}, {10, 0.9f}, {20, 0.9f}, {5, 0.0f}};
  for (auto [n, expected] : cases) {
    RandomBicGraph r(1, 20, 1, 1, 0.0, 1, false);
    r.scheme->non_edge.fill(1.0f);  // every condition sum is the set size
    options o = options_from_text(calc_opts(0, 10, 5));
    KELPCalc calc(r.g, *r.scheme, o, "K", nullptr);
    std::istringstream stat(bicscore_test::zero_stats(1, 10) + "0 9 0 10 0\n0 5 100 200 150\n"),
        glob("");
    calc.read_score_stat(stat, glob, "x.stat");
    calc.on_reset();
    for (int g = 0; g < n; ++g) calc.add_gene(g, -1);
    EXPECT_NEAR(calc.score(nullptr, -1), expected, 1e-6) << n;
  }
}

// The score from scratch: every group node's sum of pair weights, scaled, tested against its
// condition's row.
float brute_score(const RandomBicGraph& r, const std::vector<int>& genes, int max_vars,
                  const Matrix<float>& mean, const Matrix<float>& max, const Matrix<float>& max2,
                  float cap, std::vector<float>& cond) {
  // Sets of max_vars genes or more take column max_vars - 1 and scale their sum by (max_vars - 1)
  // / n; for example 8 genes with max_vars 6 use column 5 and factor 5/8.
  const int n = static_cast<int>(genes.size());
  const int k = n >= max_vars ? max_vars - 1 : n;
  const double f = n >= max_vars ? static_cast<float>(max_vars - 1) / n : 1.0;
  double total = 0;
  cond.assign(r.g.exps_num, 0.0f);
  for (int e = 0; e < r.g.exps_num; ++e) {
    double best = 0;
    for (int g = 0; g < r.g.exp_groups_num; ++g) {
      double s = 0;
      // Pair weight between the group node and the gene's node in group 0.
      for (int v : genes) s += r.pair(r.g.exp_node_table[g][e], r.g.var_node_table[0][v]);
      const double x = f * s;
      // Same threshold, normalisation and cap as KELPCalc::score, keeping the best group per
      // condition.
      if (x > max2[e][k] + 0.001) best = std::max(best, std::min<double>(cap, (x - mean[e][k]) / (max[e][k] - mean[e][k])));
    }
    cond[e] = static_cast<float>(best);
    total += best;
  }
  return static_cast<float>(total);
}

// Eighty random toggles over 12 genes, each followed by a full comparison with brute_score,
// condition by condition.
TEST(KELPCalc, RandomEditsScoreAsTheSchemeSumsSay) {
  RandomBicGraph r(6, 12, 2, 3, 0.4, 21, false);
  options o = options_from_text(calc_opts(0, 6, 2));
  KELPCalc calc(r.g, *r.scheme, o, "K", nullptr);
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::ostringstream stat;
  for (int e = 0; e < 6; ++e)
    for (int k = 1; k < 6; ++k) {
      // max lies at least 0.5 above mean, so the normaliser is never zero; max2 lies within 0.2 of
      // mean.
      const float mean = 0.3f * k * u(rng);
      stat << e << ' ' << k << ' ' << mean << ' ' << mean + 0.5f + std::fabs(u(rng)) << ' '
           << mean + 0.2f * u(rng) << '\n';
    }
  std::istringstream in(stat.str()), glob("");
  calc.read_score_stat(in, glob, "x.stat");
  calc.on_reset();
  std::vector<int> members;
  std::vector<float> cond;
  for (int step = 0; step < 80; ++step) {
    // Absent genes are added and present ones deleted, so both edit paths are exercised.
    const int g = static_cast<int>(rng() % 12);
    auto it = std::find(members.begin(), members.end(), g);
    if (it == members.end()) {
      calc.add_gene(g, -1);
      members.push_back(g);
    } else {
      calc.del_gene(g);
      members.erase(it);
    }
    const float s = calc.score(nullptr, -1);
    EXPECT_NEAR(s, brute_score(r, members, 6, calc.m_stat_mean, calc.m_stat_max,
                               calc.m_stat_max2, 2.0f, cond), 1e-3) << step;
    for (int e = 0; e < 6; ++e) EXPECT_NEAR(calc.m_cond_scores[e], cond[e], 1e-3);
  }
  // score_set rebuilds the same state.
  ds_bitvec set(12);
  for (int g : members) set.set_ind(g);
  const float before = calc.score(nullptr, -1);
  EXPECT_NEAR(calc.score_set(set, nullptr, -1), before, 1e-4);
  EXPECT_EQ(calc.m_genes, set);
}

TEST(KELPCalc, ConditionFilterLeavesOtherNodesUnscored) {
  RandomBicGraph r(3, 4, 1, 1, 0.0, 1, false);
  r.scheme->non_edge.fill(1.0f);
  // The filter is indexed by condition node, so it is sized by max_exp_node.
  ds_bitvec filter(r.g.max_exp_node);
  filter.set_ind(1);
  options o = options_from_text(calc_opts(0, 5, 1));
  KELPCalc calc(r.g, *r.scheme, o, "K", &filter);
  calc.on_reset();
  // One gene with every weight 1 gives every observed sum 1.
  calc.add_gene(0, -1);
  // Statistics never loaded: any sum above 0.001 takes the cap, here only condition 1's.
  EXPECT_FLOAT_EQ(calc.score(nullptr, -1), 1.0f);
  std::vector<int> conds, groups;
  calc.get_conds(conds, groups);
  EXPECT_EQ(conds, std::vector<int>{1});
}

// The assessment writes its table to StatTable; one scorer copies its statistics directly, the
// other reads the written file in another row order, and both must score alike.
TEST(KELPCalc, StatisticsFromAnAssessmentOrItsTableAgree) {
  RandomBicGraph r(3, 8, 2, 2, 0.4, 7, false);
  options o = options_from_text(
      "[A]\nNumAssessSamp = 40\nNumGlobAssessSamp = 1\nAssessMaxVars = 4\nGeneGroups = { i 1\n0\n}\n"
      "ExpGroupForTypic = 0\nLogit = 0\nStatTable = " + bicscore_test::temp_path("k.stat") +
      "\nGlobStatTable = " + bicscore_test::temp_path("k.glob") + "\n" + calc_opts(0, 4, 3));
  ds_bitvec all(8);
  all.set(true);
  BicExpScoreAssess a(r.g, *r.scheme, all, o, "A");
  KELPCalc direct(r.g, *r.scheme, o, "K", nullptr), filed(r.g, *r.scheme, o, "K", nullptr);
  direct.init_from_assess(a);
  // The table with its rows reversed and one repeated.
  std::istringstream in(bicscore_test::read_file(bicscore_test::temp_path("k.stat")));
  std::vector<std::string> rows;
  for (std::string l; std::getline(in, l);) rows.push_back(l);
  // The first line stays first and comes back last, so it is read twice.
  std::string text = rows[0] + "\n";
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) text += *it + "\n";
  std::istringstream stat(text), glob("");
  filed.read_score_stat(stat, glob, "x.stat");
  // Genes are added one at a time, with the two scores compared after each addition.
  for (int g : {1, 4, 6}) {
    direct.add_gene(g, -1);
    filed.add_gene(g, -1);
    EXPECT_NEAR(direct.score(nullptr, -1), filed.score(nullptr, -1), 1e-3);
  }
}

TEST(KELPCalcDeath, RejectsBadSettingsAndEdits) {
  RandomBicGraph r(2, 6, 2, 1, 0.3, 2, false);
  auto make = [&](const std::string& text) {
    options o = options_from_text(text);
    KELPCalc calc(r.g, *r.scheme, o, "K", nullptr);
  };
  EXPECT_DEATH(make(calc_opts(0, 0, 1)), "AssessMaxVars must be at least 1, not 0");
  // The graph has gene groups 0 and 1 only, so VarGroup 2 is refused at construction.
  EXPECT_DEATH(make(calc_opts(2, 5, 1)), "VarGroup names gene group 2, the graph has 2");
  options o = options_from_text(calc_opts(0, 5, 1));
  KELPCalc calc(r.g, *r.scheme, o, "K", nullptr);
  calc.on_reset();
  calc.add_gene(3, -1);
  EXPECT_DEATH(calc.add_gene(3, -1), "Gene 3 is already in the scored set");
  // Duplicates are refused whichever group is named.
  EXPECT_DEATH(calc.add_gene(3, 1), "Gene 3 is already in the scored set");
  EXPECT_DEATH(calc.add_gene(6, -1), "Gene 6 lies outside the graph's 6 genes");
  EXPECT_DEATH(calc.add_gene(5, 2), "Gene group 2 lies outside the graph's 2");
  // Gene 2 was never added.
  EXPECT_DEATH(calc.del_gene(2), "Trying delete non existent node");
  // Tables narrower than the option after copying from a small assessment.
  calc.m_stat_mean = Matrix<float>(2, 2, 0.0f);
  calc.add_gene(4, -1);
  EXPECT_DEATH(calc.score(nullptr, -1), "Set size 2 lies beyond the 2 sizes of the score statistics");
}

}  // namespace
