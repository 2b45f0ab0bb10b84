// Cluster rate estimators: incremental tables against a recount after random joins and leaves,
// the likelihood against the formula evaluated here, and the grid and climbs of the rates.
#include "nucbox/phylomotif/clustrate.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "base/options_testing.h"
#include "nucbox/phylomotif/disttree.h"
#include "nucbox/phylomotif/rate_testing.h"
#include "nucbox/phylomotif/subcluster.h"
#include "nucbox/phylomotif/twoclustrate.h"
#include "nucbox/phylomotif/vbranches.h"

namespace {

// Leaves 0, 1, 2, node 3 over 0 and 1, root 4: branches 0 to 3.
const char* kTree = "0 3 0 0.5 a\n1 3 0 1.5 b\n2 4 0 0.8 c\n3 4 1 0.3 ab\n4 -1 1 0 r\n";

// Tests both cluster rate estimators, SubClusterRateMaxLike with one rate and
// TwoClusterRateMaxLike with in and out rates. After long random sequences of joins and leaves,
// their incremental tables are compared with a recount done straight from the graph. Their
// likelihoods are compared with the stated formulas evaluated here in double, and their grid and
// climb results with an exhaustive scan. Death tests cover stalling rate grids, the size limit on
// the branch-probability memo, and tables driven negative. The helpers read trees and options from
// text and keep stderr quiet while they do.
DistTree tree_of(const char* text) {
  DistTree t;
  std::istringstream in(text);
  testing::internal::CaptureStderr();
  t.read(in, "tree.tab");
  testing::internal::GetCapturedStderr();
  return t;
}

options rate_options(float max_rate, float step, const char* logit = "0") {
  std::ostringstream o;
  // Options are built as text in the same [Rate] scope that every test passes as its scope name.
  o << "[Rate]\nMaxRate = " << max_rate << "\nRateStep = " << step << "\nLogit = " << logit << "\n";
  return options_from_text(o.str());
}

// Counted out-edges of member m, recounted from the graph: to non-members (within false) or to
// other members (within true); and the remaining time.
void recount(const SiteSubsGraph& g, const SubCluster& c, int m, bool within, int& deg,
             std::vector<float>& counts, float& stay) {
  // Only out-edges are recounted, following the estimator's rule, and self-loops are skipped as
  // the updates skip them.
  deg = 0;
  std::fill(counts.begin(), counts.end(), 0.0f);
  stay = g.mot_counts[m];
  std::unique_ptr<GraphBaseEdgeIter> it(g.new_edge_iter(m, GraphBaseEdgeIter::dir_out));
  for (; it->m_edge != -1; ++*it) {
    if (it->m_other == m || c.in_clust[it->m_other] != within) continue;
    ++deg;
    for (size_t b = 0; b < counts.size(); ++b) counts[b] += g.edge_branch_vals[it->m_edge][b];
    stay -= g.edge_weights[it->m_edge];
  }
}

TEST(SubClusterRateMaxLike, IncrementalTablesEqualARecount) {
  const DistTree tree = tree_of(kTree);
  const std::vector<float> lens = {0.5f, 1.5f, 0.8f, 0.3f};
  for (bool within : {false, true}) {
    // Each mode gets its own seed, so the two graphs differ.
    std::mt19937 gen(within ? 5 : 6);
    SiteSubsGraph g;
    random_rate_graph(g, gen, 12, 40, lens);
    SubCluster c(g);
    options o = rate_options(3, 0.25f);
    DistTree t = tree;
    testing::internal::CaptureStderr();
    SubClusterRateMaxLike est(g, c, t, within, o, "Rate");
    testing::internal::GetCapturedStderr();
    const int N = g.nodes_id_space_size();
    for (int step = 0; step < 200; ++step) {
      // The drawn id toggles membership, and the cluster changes before the update because the
      // update reads in_clust.
      const int n = static_cast<int>(gen() % N);
      if (c.in_clust[n]) {
        c.remove_node(n);
        est.update_node_out_clust(n);
      } else {
        c.insert_node(n);
        est.update_node_in_clust(n);
      }
      std::vector<float> counts(lens.size());
      for (int m : c.nodes) {
        int deg;
        float stay;
        recount(g, c, m, within, deg, counts, stay);
        ASSERT_EQ(est.node_deg[m], deg) << "step " << step << " node " << m;
        for (size_t b = 0; b < lens.size(); ++b) ASSERT_NEAR(est.node_counts[m][b], counts[b], 1e-3);
        ASSERT_NEAR(est.node_stay[m], stay, 1e-3);
      }
    }
    // After the whole sequence, verify is fatal if any member's time no longer balances.
    est.verify();
  }
}

// The log-likelihood of one rate, evaluated here from recounted tables.
double one_rate_ll(const SiteSubsGraph& g, const SubCluster& c, bool within,
                   const std::vector<float>& lens, double r) {
  double ll = 0;
  std::vector<float> counts(lens.size());
  for (int m : c.nodes) {
    int d;
    float stay;
    recount(g, c, m, within, d, counts, stay);
    // Members of degree zero are skipped, as calc_like skips them.
    if (d == 0) continue;
    for (size_t b = 0; b < lens.size(); ++b)
      if (counts[b] != 0) ll += counts[b] * std::log(1 - std::exp(-r * d * lens[b]));
    ll -= d * stay * r;
  }
  return ll;
}

TEST(SubClusterRateMaxLike, GridPicksTheBestRateOfTheFormula) {
  const std::vector<float> lens = {0.5f, 1.5f, 0.8f, 0.3f};
  std::mt19937 gen(9);
  SiteSubsGraph g;
  random_rate_graph(g, gen, 10, 30, lens);
  SubCluster c(g);
  DistTree t = tree_of(kTree);
  options o = rate_options(2, 0.05f);
  testing::internal::CaptureStderr();
  SubClusterRateMaxLike est(g, c, t, false, o, "Rate");
  testing::internal::GetCapturedStderr();
  for (int n : {0, 2, 3, 7, 8}) {
    c.insert_node(n);
    est.update_node_in_clust(n);
  }
  est.opti_rate();
  double best = -1e300, best_r = 0;
  // k starts at 1 because r = 0 is excluded, and it stops below 2 (k = 39, r = 1.95), since
  // MaxRate is never tried.
  for (int k = 1; k * 0.05 < 2 - 1e-6; ++k) {
    const double ll = one_rate_ll(g, c, false, lens, k * 0.05);
    EXPECT_NEAR(est.calc_like(static_cast<float>(k * 0.05)), ll, 1e-3 * std::fabs(ll) + 1e-3);
    if (ll > best) {
      best = ll;
      best_r = k * 0.05;
    }
  }
  // The tolerance absorbs the drift of the estimator's float sum of 0.05 steps.
  EXPECT_NEAR(est.rate, best_r, 1e-4);
  EXPECT_NEAR(est.like, best, 1e-3 * std::fabs(best));
  EXPECT_EQ(est.calc_like(0.0f), -FLT_MAX);
}

// One member, counts 2 on a branch of length 1 and 0 on one of length 0, degree 1 and remaining
// time 0.5.
TEST(SubClusterRateMaxLike, HandValueAndZeroLengthBranch) {
  SiteSubsGraph g;
  g.branch_num = 2;
  g.branch_weights = {1.0f, 0.0f};
  g.min_count = -1.0f;
  std::istringstream s("0 AC 2.5 0 0\n1 AG 1 0 0\n"), e("0 1 2 0 1 0 1\n");
  testing::internal::CaptureStderr();
  g.read_ndx(e, "edges.tab", s, "samples.tab");
  testing::internal::GetCapturedStderr();
  DistTree t = tree_of("0 2 0 1 a\n1 2 0 0 b\n2 -1 1 0 r\n");
  SubCluster c(g);
  c.insert_node(0);
  options o = rate_options(3, 0.5f);
  testing::internal::CaptureStderr();
  SubClusterRateMaxLike est(g, c, t, false, o, "Rate");
  // The constructor logs one line per branch with its length, here 1 and 0.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "branch time 0 1\nbranch time 1 0\n");
  est.update_node_in_clust(0);
  EXPECT_NEAR(est.calc_like(1.0f), 2 * std::log(1 - std::exp(-1.0)) - 0.5, 1e-5);
  // The same value as above, written out: 2·(−0.45868) − 0.5 ≈ −1.4174.
  EXPECT_NEAR(est.calc_like(1.0f), -1.4174, 1e-4);
  // Empty grids leave the rate at 0 and the likelihood at log 0.
  options none = rate_options(0.5f, 0.5f);
  testing::internal::CaptureStderr();
  SubClusterRateMaxLike small(g, c, t, false, none, "Rate");
  testing::internal::GetCapturedStderr();
  small.update_node_in_clust(0);
  small.opti_rate();
  EXPECT_EQ(small.rate, 0.0f);
  EXPECT_EQ(small.like, -FLT_MAX);
}

TEST(SubClusterRateMaxLikeDeathTest, RefusesEndlessGridsAndUnbalancedTimes) {
  SiteSubsGraph g;
  g.branch_num = 2;
  g.branch_weights = {1.0f, 1.0f};
  g.min_count = -1.0f;
  std::istringstream s("0 AC 1 0 0\n1 AG 1 0 0\n"), e("0 1 2 0 1 0 1\n");
  testing::internal::CaptureStderr();
  g.read_ndx(e, "edges.tab", s, "samples.tab");
  testing::internal::GetCapturedStderr();
  DistTree t = tree_of("0 2 0 1 a\n1 2 0 1 b\n2 -1 1 0 r\n");
  SubCluster c(g);
  options bad = rate_options(1, 0);
  EXPECT_DEATH(SubClusterRateMaxLike(g, c, t, false, bad, "Rate"), "RateStep 0 must be positive");
  options stalls = rate_options(3, 1e-7f);
  EXPECT_DEATH(SubClusterRateMaxLike(g, c, t, false, stalls, "Rate"),
               "Cluster rate: Rate::RateStep 1e-07 is too small to step a float up to "
               "Rate::MaxRate 3");
  options ok = rate_options(1, 0.5f);
  SubClusterRateMaxLike est(g, c, t, false, ok, "Rate");
  c.insert_node(0);
  // Node 0's counted out-edge weighs more than its count, which leaves a time of −1, beyond the
  // −0.01 allowance.
  EXPECT_DEATH(est.update_node_in_clust(0), "Neg non tran at 0 -1");
  DistTree pre = tree_of("0 -1 1 0 r\n1 0 0 1 a\n2 0 0 1 b\n");
  // A root listed before its children is refused.
  EXPECT_DEATH(SubClusterRateMaxLike(g, c, pre, false, ok, "Rate"), "must follow their descendants");
}

// The float sum 0, step, 2 step, ... of both estimators' grids reaches MaxRate for every step the
// check lets through; the steps it refuses stall below MaxRate.
TEST(RateGridDeathTest, AcceptedStepsReachMaxRateAndStallingStepsAreRefused) {
  // Floats are spaced 1 just below 2^24, so a step of 1 passes. Above 2^24 they are spaced 2: a
  // step of 1 is then only half the gap, and 2^24 + 1 rounds back to 2^24. A MaxRate of 0 is an
  // empty grid, so a zero step passes.
  const struct {
    float max_rate, step;
    bool accepted;
  } cases[] = {
      {3.0f, 0.05f, true},         {3.0f, 1.2e-7f, true},  {3.0f, 1e-7f, false},
      {16777216.0f, 1.0f, true},   {3e7f, 1.0f, false},    {1.0f, 0.0f, false},
      {1.0f, std::nanf(""), false}, {0.0f, 0.0f, true},
  };
  for (const auto& c : cases) {
    if (!c.accepted) {
      EXPECT_DEATH(check_rate_grid("Grid", "G", c.max_rate, c.step), "Grid: G::RateStep")
          << c.max_rate << " " << c.step;
      continue;
    }
    check_rate_grid("Grid", "G", c.max_rate, c.step);
    // The search loop's own sum, with a bound that only a stalled sum would hit.
    const double bound = c.max_rate > 0 ? 2.0 * c.max_rate / c.step + 2 : 1;
    double n = 0;
    for (float r = 0.0f; r < c.max_rate && n < bound; r += c.step) ++n;
    EXPECT_LT(n, bound) << c.max_rate << " " << c.step;
  }
}

// ---- two rates over virtual branches ----

struct TwoFixture {
  // The third virtual branch has zero length, which tests the handling of log 0.
  std::vector<float> lens = {0.4f, 1.0f, 0.0f};
  TreeVBranches vb;
  SiteSubsGraph g;
  TwoFixture(unsigned seed, int N, int E) {
    std::istringstream in("0 0 3 0.4\n1 1 3 1.0\n2 2 4 0.0\n");
    testing::internal::CaptureStderr();
    vb.read(in, "vbranches.tab");
    testing::internal::GetCapturedStderr();
    std::mt19937 gen(seed);
    random_rate_graph(g, gen, N, E, lens);
  }
};

// Two variants and d parallel edges from the first to the second, over the fixture's branches.
// Variants 0 and 1 with d out-edges each, all into variant 2: the busiest variant has d out-edges
// but 2 d in-edges, so a bound counting the wrong side is seen.
void fan_in_graph(SiteSubsGraph& g, int d, const std::vector<float>& lens) {
  std::ostringstream s, es;
  s << "0 AAAA " << 1.4f * d + 1 << " 0 0 0\n1 CAAA " << 1.4f * d + 1 << " 0 0 0\n2 GAAA 1 0 0 0\n";
  // Each pass adds one edge from variant 0 and one from variant 1, both into variant 2.
  for (int e = 0; e < d; ++e) es << "0 2 1 1 0 1 0 1\n1 2 1 1 0 1 0 1\n";
  read_rate_graph(g, lens, s.str(), es.str());
}

// A member's out-edges split by whether their other end is a member (in) or not (out).
struct TwoCounts {
  int in_deg = 0, out_deg = 0;
  std::vector<float> in_c, out_c;
  float stay = 0;
};

TwoCounts recount_two(const SiteSubsGraph& g, const SubCluster& c, int n, size_t V) {
  TwoCounts t;
  t.in_c.assign(V, 0.0f);
  t.out_c.assign(V, 0.0f);
  t.stay = g.mot_counts[n];
  std::unique_ptr<GraphBaseEdgeIter> it(g.new_edge_iter(n, GraphBaseEdgeIter::dir_out));
  for (; it->m_edge != -1; ++*it) {
    if (it->m_other == n) continue;
    const bool in = c.in_clust[it->m_other];
    (in ? t.in_deg : t.out_deg)++;
    for (size_t b = 0; b < V; ++b) (in ? t.in_c : t.out_c)[b] += g.edge_branch_vals[it->m_edge][b];
    t.stay -= g.edge_weights[it->m_edge];
  }
  return t;
}

// The stated log-likelihood of (r_in, r_out), evaluated here from recounted tables.
double two_rate_ll(const TwoFixture& f, const SubCluster& c, float step, float max_rate,
                   float r_in, float r_out) {
  // Admissible rates are those above half a step and at most MaxRate, matching the estimator's
  // -FLT_MAX cases checked later.
  if (r_in <= 0.5f * step || r_out <= 0.5f * step || r_in > max_rate || r_out > max_rate)
    return -FLT_MAX;
  double ll = 0;
  for (int n : c.nodes) {
    const TwoCounts t = recount_two(f.g, c, n, f.lens.size());
    if (t.in_deg + t.out_deg == 0) continue;
    const float R = r_in * t.in_deg + r_out * t.out_deg;
    // The total rate is rounded down to a grid index for the branch terms; for example, step 0.25
    // with r_in 0.5 on one edge and r_out 0.25 on two gives R = 1 and k = 4.
    const int k = static_cast<int>(R / step);
    double s_in = 0, s_out = 0, B = 0;
    for (size_t b = 0; b < f.lens.size(); ++b) {
      s_in += t.in_c[b];
      s_out += t.out_c[b];
      const double cnt = t.in_c[b] + t.out_c[b];
      if (cnt != 0) B += cnt * std::log(1 - std::exp(-(double)(step * k) * f.lens[b]));
    }
    ll += B - R * t.stay;
    // Each side's total count is scored by its share of the total rate R.
    if (t.in_deg > 0) ll += s_in * std::log(r_in * t.in_deg / R);
    if (t.out_deg > 0) ll += s_out * std::log(r_out * t.out_deg / R);
  }
  return ll;
}

TEST(TwoClusterRateMaxLike, IncrementalTablesEqualARecount) {
  TwoFixture f(21, 14, 50);
  SubCluster c(f.g);
  options o = rate_options(2, 0.1f);
  testing::internal::CaptureStderr();
  TwoClusterRateMaxLike est(f.g, c, f.vb, o, "Rate");
  testing::internal::GetCapturedStderr();
  std::mt19937 gen(4);
  const int N = f.g.nodes_id_space_size();
  for (int step = 0; step < 200; ++step) {
    const int n = static_cast<int>(gen() % N);
    if (c.in_clust[n]) {
      c.remove_node(n);
      est.update_del_node(n);
    } else {
      c.insert_node(n);
      est.update_add_node(n);
    }
    for (int m : c.nodes) {
      const TwoCounts t = recount_two(f.g, c, m, f.lens.size());
      ASSERT_EQ(est.in_deg[m], t.in_deg) << "step " << step << " node " << m;
      ASSERT_EQ(est.out_deg[m], t.out_deg);
      for (size_t b = 0; b < f.lens.size(); ++b) {
        ASSERT_NEAR(est.in_counts[m][b], t.in_c[b], 1e-3);
        ASSERT_NEAR(est.out_counts[m][b], t.out_c[b], 1e-3);
      }
      ASSERT_NEAR(est.node_stay[m], t.stay, 1e-3);
    }
  }
  testing::internal::CaptureStderr();
  // A balanced state makes verify print nothing.
  est.verify();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TwoClusterRateMaxLike, FitsMatchTheFormulaOnTheGrid) {
  TwoFixture f(8, 12, 45);
  SubCluster c(f.g);
  const float step = 0.1f, max_rate = 2.0f;
  options o = rate_options(max_rate, step);
  testing::internal::CaptureStderr();
  TwoClusterRateMaxLike est(f.g, c, f.vb, o, "Rate");
  testing::internal::GetCapturedStderr();
  for (int n : {0, 1, 4, 5, 9}) {
    c.insert_node(n);
    est.update_add_node(n);
  }
  // A cold fit takes the best shared rate on the grid and then climbs the pair of rates starting
  // from it.
  est.opti_rate(true);
  double best = -FLT_MAX;
  float best_r = 0;
  // The float loop repeats the estimator's grid sum, so the argmax can be compared exactly.
  for (float r = 0; r < max_rate; r += step) {
    const double ll = two_rate_ll(f, c, step, max_rate, r, r);
    EXPECT_NEAR(est.calc_like(r, r), ll, 1e-4 * std::fabs(ll) + 1e-3) << r;
    if (ll > best) {
      best = ll;
      best_r = r;
    }
  }
  EXPECT_FLOAT_EQ(est.rate, best_r);
  EXPECT_NEAR(est.like, best, 1e-4 * std::fabs(best));
  // The pair ends where no neighbour on the grid is better, above the shared rate.
  const double at = two_rate_ll(f, c, step, max_rate, est.rate_in, est.rate_out);
  // No single-step neighbour on the grid beats the pair, so the climb stopped at a local optimum.
  for (auto [di, dout] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
    EXPECT_LE(two_rate_ll(f, c, step, max_rate, est.rate_in + di * step, est.rate_out + dout * step),
              at + 1e-4 * std::fabs(at));
  // like_gain is the pair's likelihood above the shared rate's likelihood, and it is never
  // negative.
  EXPECT_NEAR(est.like_gain, at - est.like, 1e-3 * std::fabs(at));
  EXPECT_GE(est.like_gain, 0.0f);
  // A warm refit after a move climbs from the previous rates to a grid optimum of its own.
  c.insert_node(7);
  est.update_add_node(7);
  // A warm refit starts from the previous rates, so only a local grid optimum of the shared rate
  // is checked.
  est.opti_rate(false);
  const double shared = two_rate_ll(f, c, step, max_rate, est.rate, est.rate);
  EXPECT_LE(two_rate_ll(f, c, step, max_rate, est.rate + step, est.rate + step), shared + 1e-3);
  EXPECT_LE(two_rate_ll(f, c, step, max_rate, est.rate - step, est.rate - step), shared + 1e-3);
}

TEST(TwoClusterRateMaxLike, AdmissibleRatesAndEmptyClusters) {
  TwoFixture f(2, 6, 12);
  SubCluster c(f.g);
  options o = rate_options(1.0f, 0.25f);
  testing::internal::CaptureStderr();
  TwoClusterRateMaxLike est(f.g, c, f.vb, o, "Rate");
  testing::internal::GetCapturedStderr();
  // Rate 0 is inadmissible because it is not above 0.125, so 0.25 is the first grid point that can
  // score.
  est.opti_rate(true);  // empty cluster: 0 everywhere, the first admissible rate wins
  EXPECT_EQ(est.rate, 0.25f);
  EXPECT_EQ(est.rate_in, 0.25f);
  EXPECT_EQ(est.like_gain, 0.0f);
  for (int n = 0; n < f.g.nodes_id_space_size(); ++n) {
    c.insert_node(n);
    est.update_add_node(n);
  }
  EXPECT_EQ(est.calc_like(0.125f, 0.5f), -FLT_MAX);  // RateStep / 2 is excluded
  EXPECT_EQ(est.calc_like(0.5f, 1.0000001f), -FLT_MAX);
  EXPECT_GT(est.calc_like(1.0f, 1.0f), -FLT_MAX);  // MaxRate is included
  EXPECT_FALSE(std::isnan(est.calc_like(1.0f, 0.5f)));  // zero counts on the zero-length branch
  // Row 0 of the branch probabilities is log 0 everywhere.
  for (float p : est.get_branch_probs(0)) EXPECT_TRUE(std::isinf(p));
  // The grid below 0.25 holds only 0, which is inadmissible, so nothing scores.
  options tiny = rate_options(0.25f, 0.25f);
  testing::internal::CaptureStderr();
  TwoClusterRateMaxLike none(f.g, c, f.vb, tiny, "Rate");
  testing::internal::GetCapturedStderr();
  none.opti_rate(true);
  EXPECT_EQ(none.rate, 0.0f);
  EXPECT_EQ(none.like, -FLT_MAX);
  EXPECT_EQ(none.like_gain, 0.0f);
}

TEST(TwoClusterRateMaxLikeDeathTest, RefusesEndlessGridsAndUnbookedLeaves) {
  TwoFixture f(2, 6, 12);
  SubCluster c(f.g);
  options bad = rate_options(1.0f, -0.1f);
  EXPECT_DEATH(TwoClusterRateMaxLike(f.g, c, f.vb, bad, "Rate"), "RateStep -0.1 must be positive");
  options stalls = rate_options(3.0f, 1e-7f);
  EXPECT_DEATH(TwoClusterRateMaxLike(f.g, c, f.vb, stalls, "Rate"),
               "Two-cluster rates: Rate::RateStep 1e-07 is too small to step a float up to "
               "Rate::MaxRate 3");
  // The memo of branch probabilities holds a row of 3 floats and its bookkeeping (40 bytes) per
  // grid index up to MaxRate x 4000 (out-edges; the 8000 in-edges of variant 2 do not count) /
  // RateStep, at most 2^28 bytes: 6710886 rows.
  SiteSubsGraph busy;
  // With 4000 out-edges per sender, the memo size follows from out-degree alone.
  fan_in_graph(busy, 4000, f.lens);
  SubCluster bc(busy);
  const struct {
    float max_rate, step;
    const char* refusal;  // null: accepted
  } memo_cases[] = {
      {1.0f, 1e-7f, "RateStep 1e-07 is too small for Rate::MaxRate 1: a variant with 4000 "
                    "out-edges reaches rate index 39999999532, and the branch probabilities up "
                    "to it \\(40 bytes an index\\) exceed 268435456 bytes"},
      {1.0f, 1e-6f, "RateStep 1e-06 is too small for Rate::MaxRate 1: .* index 4000000010,"},
      {1.6778f, 1e-3f, "RateStep 0.001 is too small for Rate::MaxRate 1.6778: .* index 6711199,"},
      {1.6777f, 1e-3f, nullptr},  // 6710800 rows
      {1.0f, 1e-3f, nullptr},
  };
  for (const auto& m : memo_cases) {
    options o = rate_options(m.max_rate, m.step);
    if (m.refusal != nullptr) {
      EXPECT_DEATH(TwoClusterRateMaxLike(busy, bc, f.vb, o, "Rate"),
                   std::string("Two-cluster rates: Rate::") + m.refusal)
          << m.max_rate << " " << m.step;
    } else {
      testing::internal::CaptureStderr();
      TwoClusterRateMaxLike accepted(busy, bc, f.vb, o, "Rate");
      testing::internal::GetCapturedStderr();
      // An accepted construction leaves the memo unfilled.
      EXPECT_TRUE(accepted.branch_probs.empty());
    }
  }
  options ok = rate_options(1.0f, 0.25f);
  TwoClusterRateMaxLike est(f.g, c, f.vb, ok, "Rate");
  // An edge into a member that leaves without the member having been announced.
  int src = -1, dst = -1;
  // The first edge that is not a self-loop gives a source and a destination that differ.
  for (int e = 0; e < f.g.edges_id_space_size(); ++e)
    if (f.g.edge_source(e) != f.g.edge_dest(e)) {
      src = f.g.edge_source(e);
      dst = f.g.edge_dest(e);
      break;
    }
  ASSERT_NE(src, -1);
  // The source joins without an update, so its recorded degree stays zero; removing the
  // destination then drives that degree to −1.
  c.insert_node(src);
  EXPECT_DEATH(est.update_del_node(dst),
               "TwoClusterRateMaxLike\\(104\\): Neg Degree at del node " + std::to_string(dst) +
                   " adj " + std::to_string(src));
}

}  // namespace
