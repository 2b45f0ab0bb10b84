// Tests of the pattern-association condition observer and gene-set scorer: random edit sequences
// against margins, sums and keepers computed afresh, the score's qualifying rule, its copies and
// subscriptions, and a scorer following an association-pattern search.
#include "analysis/bicscore/assocpatscore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>

#include "analysis/bicscore/bicscore_testing.h"
#include "analysis/expbic/expgraph.h"
#include "base/options_testing.h"
#include "nucbox/assocsearch.h"
#include "nucbox/test_genome.h"

namespace {

using expbic_test::RandomBicGraph;

// Builds option text for scope P. n_best is how many condition values the keeper sums. max_vars is
// AssessMaxVars, the set size from which brute_score scales margins down. VarGroup 0 takes every
// gene's node from group 0, and Logit 0 keeps the scorer silent.
std::string score_opts(int n_best, int max_vars, int cache = 1) {
  std::ostringstream o;
  o << "[P]\nNumOfScoreConds = " << n_best << "\nVarGroup = 0\nAssessMaxVars = " << max_vars
    << "\nCacheCondScores = " << cache << "\nLogit = 0\n";
  return o.str();
}

// Checks every observer against the bicluster, the positive sum against a fresh sum and the
// keeper's sum against the n largest best values.
void check_observers(const DynBiclust& bic, const std::vector<BicAssocPatCondObs>& obs,
                     const NBestHeapSum& keeper, double pos_sum, int n) {
  // Recomputes from scratch what update_sum_val keeps incrementally: each observer adds max(0,
  // best), so a negative best adds nothing.
  double pos = 0;
  std::vector<float> bests;
  for (const auto& o : obs) {
    // Each group sum must equal the bicluster's own margin for that node, and the kept best must
    // be their maximum.
    float best = std::numeric_limits<float>::lowest();
    for (std::size_t g = 0; g < o.m_group_nodes.size(); ++g) {
      const float m = bic.get_exp_margin(o.m_group_nodes[g]);
      EXPECT_NEAR(o.m_group_sums[g], m, 1e-4);
      best = std::max(best, m);
    }
    EXPECT_NEAR(o.m_best_val, best, 1e-4);
    EXPECT_NEAR(bic.get_exp_margin(o.m_best_node), best, 1e-4);
    pos += std::max(0.0f, o.m_best_val);
    bests.push_back(o.m_best_val);
  }
  EXPECT_NEAR(pos_sum, pos, 1e-4);
  // Sorts descending so the keeper's sum can be compared with the n largest bests. For example,
  // bests {0.9, -0.2, 0.4, 0.1} with n 3 give 0.9 + 0.4 + 0.1 = 1.4. A negative best is still
  // summed when it is among the n largest.
  std::sort(bests.rbegin(), bests.rend());
  double top = 0;
  for (int i = 0; i < n && i < static_cast<int>(bests.size()); ++i) top += bests[i];
  EXPECT_NEAR(keeper.sum, top, 1e-3);
}

TEST(BicAssocPatCondObs, RandomEditsRememberAndRevertKeepEveryMarginExact) {
  // Seven conditions get one observer each. All observers share one keeper of the 3 largest values
  // and one positive sum.
  RandomBicGraph r(7, 10, 2, 3, 0.4, 17, false);
  DynBiclust bic(r.g, *r.scheme);
  ExpVarBiclust saved(r.g, *r.scheme);
  NBestHeapSum keeper(3);
  double pos = 0;
  std::vector<BicAssocPatCondObs> obs(7);
  for (int c = 0; c < 7; ++c) obs[c].attach(bic, keeper, &pos, c);
  bic.reset();
  std::mt19937 rng(8);
  std::vector<int> saved_nodes;
  // The first snapshot is taken before any step, so a revert drawn before the first kind-0 step
  // returns to the empty set.
  bic.remember(saved);
  for (int step = 0; step < 120; ++step) {
    // Kind 0 (one draw in ten) remembers, kind 1 reverts, and kinds 2-9 toggle a random gene node
    // from one of two groups, so edits outnumber snapshots.
    const int kind = static_cast<int>(rng() % 10);
    if (kind == 0) {
      bic.remember(saved);
    } else if (kind == 1) {
      bic.revert(saved);
    } else {
      const int v = r.g.var_node_table[rng() % 2][rng() % 10];
      if (bic.var_nodes.get_ind(v)) bic.del_var_node(v);
      else bic.add_var_node(v);
    }
    // Every step is checked, not just the final state, so a wrong delta shows up at the edit that
    // caused it.
    check_observers(bic, obs, keeper, pos, 3);
    for (auto& o : obs) o.verify();
  }
  // Reset must remove every positive contribution and put each best back at 0 on the first node of
  // its condition.
  bic.reset();
  EXPECT_NEAR(pos, 0.0, 1e-4);
  for (auto& o : obs) {
    EXPECT_EQ(o.m_best_val, 0.0f);
    EXPECT_EQ(o.m_best_node, o.m_group_nodes[0]);
  }
}

TEST(BicAssocPatCondObs, CopiesAreUnattachedAndMissingGroupsAreSkipped) {
  // Condition 0 has no node in the added group, so that slot stays -1 and attach subscribes
  // nothing for it.
  RandomBicGraph r(2, 4, 1, 1, 0.5, 3, false);
  // A second condition group holding a node for condition 1 only.
  r.g.add_exp_node_to_group(1, 1);
  // The non-edge table is widened to cover the node id that was just added.
  r.scheme->non_edge.resize(1, r.g.next_node_id, 0.25f);
  DynBiclust bic(r.g, *r.scheme);
  NBestHeapSum keeper(2);
  double pos = 0;
  std::vector<BicAssocPatCondObs> obs(2);
  for (int c = 0; c < 2; ++c) obs[c].attach(bic, keeper, &pos, c);
  EXPECT_EQ(obs[0].m_group_nodes, (std::vector<int>{r.g.exp_node_table[0][0], -1}));
  {
    // The copy has m_bic null, so its destructor's unsubscribe_all returns at once and obs[0]
    // still receives events; verify after the add checks this.
    BicAssocPatCondObs copy(obs[0]);
    EXPECT_EQ(copy.m_bic, nullptr);
  }  // destroying the copy cancels nothing of the original
  bic.add_var_node(r.g.var_node_table[0][2]);
  for (auto& o : obs) o.verify();
  // The condition's node in the added group gets margin updates like any other group node.
  EXPECT_NEAR(obs[1].m_group_sums[1], bic.get_exp_margin(obs[1].m_group_nodes[1]), 1e-5);
  EXPECT_NEAR(pos, std::max(0.0f, obs[0].m_best_val) + std::max(0.0f, obs[1].m_best_val), 1e-5);
}

// With margin 0, 1.2e-7 and -9e-5 are within 1e-4 and pass. 2e-4 exceeds both 1e-4 and 0.001 *
// 2e-4, so it is fatal. With margin 1, 1.0009 differs by 9e-4, which is under 0.001 * 2.0009, so
// it passes. 2.0 differs by 1, which is over 0.003, so it is fatal. NaN fails every comparison, so
// it is fatal.
TEST(BicAssocPatCondObsDeath, VerifyTakesRoundingResiduesAndReportsMismatches) {
  RandomBicGraph r(1, 2, 1, 1, 0.0, 1, false);
  r.scheme->non_edge.fill(1.0f);
  DynBiclust bic(r.g, *r.scheme);
  NBestHeapSum keeper(1);
  double pos = 0;
  BicAssocPatCondObs o;
  o.attach(bic, keeper, &pos, 0);
  // The fresh margin is 0 without genes, 1 once the gene is added (cases in that order).
  struct Case { int genes; float kept; const char* death; };
  const Case cases[] = {
      {0, 1.2e-7f, nullptr},
      {0, -9e-5f, nullptr},
      {0, 2e-4f, "Value mismatch for obs cond 0 node 0 val 0.0002 and 0"},
      {1, 1.0009f, nullptr},
      {1, 2.0f, "assocpatobs\\(257\\): Value mismatch for obs cond 0 node 0 val 2 and 1"},
      {1, std::nanf(""), "Value mismatch for obs cond 0 node 0 val nan and 1"},
  };
  for (const Case& c : cases) {
    // The one gene is added on the first 1-gene case and stays for the rest.
    if (c.genes == 1 && bic.var_nodes.on_bits() == 0) bic.add_var_node(r.g.var_node_table[0][0]);
    // The kept value is overwritten directly; verify compares it against the bicluster's fresh
    // margin.
    o.m_best_val = c.kept;
    if (c.death)
      EXPECT_DEATH(o.verify(), c.death) << c.kept;
    else
      o.verify();
  }
}

// A brute-force score: best group margin per condition, scaled, normalised against its row.
float brute_score(const RandomBicGraph& r, const std::vector<int>& genes, const BicAssocPatScore& s,
                  std::vector<int>& conds) {
  const int n = static_cast<int>(genes.size());
  // Scaling rule that score() is checked against. With m_max_vars 5 and 7 genes, k is 4 and f is
  // 4/7. With 3 genes, k is 3 and f is 1.
  const int k = n >= s.m_max_vars ? s.m_max_vars - 1 : n;
  const float f = n >= s.m_max_vars ? static_cast<float>(k) / n : 1.0f;
  float total = 0;
  conds.clear();
  for (int e = 0; e < r.g.exps_num; ++e) {
    double best = -1e300;
    for (int g = 0; g < r.g.exp_groups_num; ++g) {
      double m = 0;
      // Only group-0 gene nodes are summed, matching VarGroup 0 in the scorer's options.
      for (int v : genes) m += r.pair(r.g.exp_node_table[g][e], r.g.var_node_table[0][v]);
      best = std::max(best, m);
    }
    const float x = f * static_cast<float>(best);
    // The same strict threshold as counts(). The no-spread test is left out because
    // load_random_stats always puts max at least 0.5 above mean.
    if (x > s.m_stat_max2[e][k]) {
      conds.push_back(e);
      total += (x - s.m_stat_mean[e][k]) / (s.m_stat_max[e][k] - s.m_stat_mean[e][k]);
    }
  }
  return total;
}

// Writes rows "e k mean max max2" for columns 0 to M-1. Max lies at least 0.5 above mean, and max2
// lies within 0.2 of mean.
void load_random_stats(BicAssocPatScore& s, int E, int M, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::ostringstream t;
  for (int e = 0; e < E; ++e)
    for (int k = 0; k < M; ++k) {
      const float mean = 0.3f * k * u(rng);
      t << e << ' ' << k << ' ' << mean << ' ' << mean + 0.5f + std::fabs(u(rng)) << ' '
        << mean + 0.2f * u(rng) << '\n';
    }
  std::istringstream in(t.str()), glob("");
  s.read_score_stat(in, glob, "x.stat");
}

TEST(BicAssocPatScore, RandomEditsScoreAsTheSchemeSumsSay) {
  RandomBicGraph r(6, 12, 2, 3, 0.4, 23, false);
  options o = options_from_text(score_opts(2, 5));
  BicAssocPatScore s(r.g, *r.scheme, o, "P");
  load_random_stats(s, 6, 5, 2);
  std::mt19937 rng(6);
  std::vector<int> members, conds, got, groups;
  // members mirrors the scorer's set: a drawn gene is added when absent and deleted when present.
  for (int step = 0; step < 80; ++step) {
    const int g = static_cast<int>(rng() % 12);
    auto it = std::find(members.begin(), members.end(), g);
    if (it == members.end()) {
      s.add_gene(g, -1);
      members.push_back(g);
    } else {
      s.del_gene(g);
      members.erase(it);
    }
    const float expected = brute_score(r, members, s, conds);
    // Up to 12 genes against AssessMaxVars 5, so later steps use the scaled last column.
    EXPECT_NEAR(s.score(nullptr, -1), expected, 1e-3) << step;
    s.get_conds(got, groups);
    EXPECT_EQ(got, conds);
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(groups[i], r.g.node_group[s.m_cond_obs[got[i]].m_best_node]);
    s.verify();
  }
  // Leaving one gene out and putting it back gives the score back.
  const float before = s.score(nullptr, -1);
  s.del_gene(members[0]);
  // Scores the reduced set in between, so putting the gene back starts from a scored state.
  s.score(nullptr, -1);
  s.add_gene(members[0], -1);
  EXPECT_NEAR(s.score(nullptr, -1), before, 1e-4);
  ds_bitvec set(12);
  for (int g : members) set.set_ind(g);
  // score_set rebuilds the set from nothing and must match the value reached by incremental edits.
  EXPECT_NEAR(s.score_set(set, nullptr, -1), before, 1e-4);
  EXPECT_EQ(s.m_genes, set);
}

TEST(BicAssocPatScore, OnlyValuesAboveTheSecondMaximumOfACellWithSpreadCount) {
  RandomBicGraph r(3, 4, 1, 1, 0.0, 1, false);
  r.scheme->non_edge.fill(1.0f);  // every condition's best value is the set size
  options o = options_from_text(score_opts(1, 4));
  BicAssocPatScore s(r.g, *r.scheme, o, "P");
  // Condition 0: 2 equals its second maximum; 1: beats it; 2: no spread (max = mean).
  std::istringstream stat(bicscore_test::zero_stats(3, 4) + "0 2 0 4 2\n1 2 0 4 1\n2 2 1 1 0\n"),
      glob("");
  s.read_score_stat(stat, glob, "x.stat");
  ds_bitvec set(4);
  set.set_ind(0);
  set.set_ind(3);
  std::ostringstream out;
  // Set {0, 3} gives x 2 in every condition. Condition 0: 2 is not above max2 2, so it does not
  // count, and z is 2 / 4 = 0.5. Condition 1: 2 beats max2 1, so it counts with z 0.5. Condition
  // 2: max equals mean, so z is 1 / 0 = inf, and it does not count. The total is 0.5.
  EXPECT_FLOAT_EQ(s.score_set(set, &out, 0), 0.5f);
  EXPECT_EQ(out.str(), "0\t0.5\n1\t0.5\n2\tinf\n");
  // Only conditions that count get cached values; the others read 0.
  EXPECT_EQ(s.m_cond_cache, (std::vector<float>{0, 0.5f, 0}));
  // Statistics never loaded elsewhere: column 1 of zeros, no spread, nothing counts.
  set.clr_ind(3);
  // x is 1 and beats max2 0, but max equals mean 0 in column 1, so counts() rejects the cell.
  EXPECT_EQ(s.score_set(set, nullptr, -1), 0.0f);
}

TEST(BicAssocPatScore, ShuffledAndRepeatedTableRowsLoadTheSameCells) {
  RandomBicGraph r(3, 4, 1, 1, 0.3, 2, false);
  options o = options_from_text(score_opts(1, 3));
  BicAssocPatScore ordered(r.g, *r.scheme, o, "P"), shuffled(r.g, *r.scheme, o, "P");
  std::vector<std::string> rows;
  for (int e = 0; e < 3; ++e)
    for (int k = 1; k < 3; ++k)
      rows.push_back(std::to_string(e) + "\t" + std::to_string(k) + "\t" + std::to_string(e + 0.5 * k) +
                     "\t" + std::to_string(e + k + 1.25) + "\t" + std::to_string(e + k + 0.75));
  // mixed starts with a bogus row for cell (1, 2) that the real row later overwrites, whatever
  // position the shuffle gives it.
  std::string in_order, mixed = "1 2 9 9 9\n";
  for (auto& l : rows) in_order += l + "\n";
  std::mt19937 rng(3);
  std::shuffle(rows.begin(), rows.end(), rng);
  for (auto& l : rows) mixed += l + "\n";
  std::istringstream a(in_order), b(mixed), glob("");
  ordered.read_score_stat(a, glob, "x.stat");
  shuffled.read_score_stat(b, glob, "x.stat");
  EXPECT_EQ(ordered.m_stat_mean.data, shuffled.m_stat_mean.data);
  EXPECT_EQ(ordered.m_stat_max.data, shuffled.m_stat_max.data);
  EXPECT_EQ(ordered.m_stat_max2.data, shuffled.m_stat_max2.data);
  // The third field is the mean: 2 + 0.5 * 1.
  EXPECT_EQ(ordered.m_stat_mean[2][1], 2.5f);
}

TEST(BicAssocPatScoreDeath, RejectsRepeatedGenesAndColumnsBeyondTheTables) {
  RandomBicGraph r(2, 5, 2, 1, 0.3, 2, false);
  options o = options_from_text(score_opts(1, 5));
  BicAssocPatScore s(r.g, *r.scheme, o, "P");
  s.add_gene(1, -1);
  EXPECT_DEATH(s.add_gene(1, 1), "Gene 1 is already in the scored set");
  // A one-column mean table, while the one-gene set needs column 1.
  s.m_stat_mean = Matrix<float>(2, 1, 0.0f);
  EXPECT_DEATH(s.score(nullptr, -1), "Set size 1 lies beyond the 1 sizes");
  options bad = options_from_text(score_opts(1, 0));
  // AssessMaxVars 0 is rejected when the scorer is built.
  EXPECT_DEATH(BicAssocPatScore(r.g, *r.scheme, bad, "P"), "AssessMaxVars must be at least 1");
}

// Promoters of 8 genes and the scorer following a packed-pattern search over them.
struct PatternFixture {
  TestGenome t{{"ACGTACGTTT", "TTACGGACCA", "ACGTTTGGGA", "GGGACGTACC", "CCCCACGAAA",
                "ACGAACGTTG", "TTTTTTTTTT", "GACGTGACGT"}};
  options opts;
  // Index over the 3-mers of all eight promoters.
  KMerAggragator<DnaSequence> index{t.univ, t.letters, 3, 0, 0, 0, all_genes(8), opts, "", 0, -1,
                                    nullptr};
  AssocPatternDense search{t.dense, index, 3};
  RandomBicGraph r{5, 8, 2, 2, 0.5, 31, false};
};

TEST(BicAssocPatScore, FollowsThePatternSearchThroughEditsRememberAndRevert) {
  PatternFixture f;
  // The search matches before the scorer exists, so the constructor has to take the current genes.
  f.search.match(pattern_of<Dna8MerPattern>("ACGT"));
  options o = options_from_text(score_opts(2, 6));
  auto s = std::make_unique<BicAssocPatScore>(f.r.g, *f.r.scheme, f.search, o, "P");
  load_random_stats(*s, 5, 6, 9);
  std::vector<int> conds;
  auto members = [&] {
    std::vector<int> m;
    // The iterator reads -1 once the set bits run out.
    for (ds_bitvec_iter it(f.search.get_genes()); static_cast<int>(it) != -1; ++it) m.push_back(it);
    return m;
  };
  EXPECT_EQ(s->m_genes, f.search.get_genes());
  const float first = s->score(nullptr, -1);
  EXPECT_NEAR(first, brute_score(f.r, members(), *s, conds), 1e-3);
  f.search.remember();
  // Changing the pattern makes the search send gene add and remove events, which the scorer
  // follows.
  f.search.change_char(3, DnaSeqDegChar(2));  // ACG then anything but T
  EXPECT_EQ(s->m_genes, f.search.get_genes());
  EXPECT_EQ(s->m_var_count, static_cast<int>(f.search.get_genes().on_bits()));
  EXPECT_NEAR(s->score(nullptr, -1), brute_score(f.r, members(), *s, conds), 1e-3);
  s->verify();
  // The revert event restores the bicluster, count and genes that the scorer saved at the remember
  // above.
  f.search.revert();
  EXPECT_EQ(s->m_genes, f.search.get_genes());
  EXPECT_NEAR(s->score(nullptr, -1), first, 1e-4);
  f.search.match(pattern_of<Dna8MerPattern>("GGG"));
  EXPECT_EQ(s->m_genes, f.search.get_genes());
  EXPECT_NEAR(s->score(nullptr, -1), brute_score(f.r, members(), *s, conds), 1e-3);
  // Destroyed before the search: later edits reach nothing.
  s.reset();
  // The scorer's destructor dropped its subscriptions, so this match dispatches to no handler of
  // the freed scorer.
  f.search.match(pattern_of<Dna8MerPattern>("TTT"));
  EXPECT_GT(f.search.get_genes().on_bits(), 0u);
}

}  // namespace
