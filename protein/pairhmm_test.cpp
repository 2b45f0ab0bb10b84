// Pair HMM direct alignment against every alignment enumerated: the total, the backward start
// value, the match posteriors as the phylogenetic analysis reads them, the expected counts, and
// unknown codes as the marginal over the symbols. Plus the one-symbol and empty cases.
#include "protein/pairhmm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "stdalg/alg/random.h"

namespace {

// Alphabet size for every test here. random_seq draws only codes 0 .. kN - 1, so the generated
// sequences never hold an unknown code.
constexpr int kN = 4;

// Draws a random model whose probabilities out of M satisfy mm + 2 mg + mf = 1, with one M-G for
// each gap state. The probabilities out of a gap state satisfy gg + gm + gf = 1, and each gap
// vector and the substitution table also sums to 1. Each weight is 0.1 plus rand_uniform().
PairAlignParams random_params() {
  PairAlignParams p(kN);
  auto u = [] { return 0.1 + rand_uniform(); };
  // sm counts mg twice because M enters X and Y with the same M-G value. That makes the four
  // probabilities leaving M sum to 1, the form normalize() produces.
  const double mm = u(), mg = u(), mf = u(), sm = mm + 2 * mg + mf;
  p.m_mm_lp = logf(mm / sm);
  p.m_mg_lp = logf(mg / sm);
  p.m_mf_lp = logf(mf / sm);
  const double gg = u(), gm = u(), gf = u(), sg = gg + gm + gf;
  p.m_gg_lp = logf(gg / sg);
  p.m_gm_lp = logf(gm / sg);
  p.m_gf_lp = logf(gf / sg);
  // X and Y emissions are drawn separately. If a count were credited to the wrong gap state, it
  // would then differ from the enumeration.
  for (auto* v : {&p.m_xgap_lp, &p.m_ygap_lp}) {
    double w[kN], s = 0;
    for (double& x : w) s += x = u();
    for (int c = 0; c < kN; ++c) (*v)[c] = logf(w[c] / s);
  }
  // One joint distribution over the kN * kN ordered pairs. It is not made symmetric, so swapping a
  // and b changes the scores and an index transposed in the recursions would show.
  double w[kN * kN], s = 0;
  for (double& x : w) s += x = u();
  for (int k = 0; k < kN * kN; ++k) p.m_subs_lp[k] = logf(w[k] / s);
  return p;
}

SymbolSequence random_seq(int len) {
  SymbolSequence s;
  for (int i = 0; i < len; ++i) s.push_back(char(rand_index(kN)));
  return s;
}

// Expected counts and posteriors summed over every alignment, in probability space.
struct Enumerated {
  std::vector<double> lps;
  std::map<std::string, double> counts;  // "MM", "MG", "GG", "GM", "MF", "GF", "x<s>", "y<t>", "s<s><t>"
  std::map<std::pair<int, int>, double> match;
};

// Path states of the enumeration. enumerate starts in SM, as the direct alignment starts in M at
// cell (1, 1).
enum { SM, SX, SY };

// Depth-first over every path of the pair HMM from state st, with i symbols of a and j of b
// consumed and lp the path's log probability so far. used and matched are stacks of the keys and
// zero-based match pairs on the current path. Each complete path is appended to out with its final
// log probability and copies of both stacks.
void walk(const PairAlignParams& p, const SymbolSequence& a, const SymbolSequence& b, int st, size_t i, size_t j,
          double lp, std::vector<std::string>& used, std::vector<std::pair<int, int>>& matched,
          std::vector<std::pair<double, std::pair<std::vector<std::string>, std::vector<std::pair<int, int>>>>>& out) {
  // Pushes the step's keys and, for a match, the pair (i, j) before recursing, then pops them
  // after. The stacks therefore hold exactly the current path at every call.
  auto go = [&](int next, size_t ni, size_t nj, double step, std::vector<std::string> keys, bool match) {
    for (auto& k : keys) used.push_back(k);
    if (match) matched.push_back({int(i), int(j)});
    walk(p, a, b, next, ni, nj, lp + step, used, matched, out);
    if (match) matched.pop_back();
    for (size_t k = 0; k < keys.size(); ++k) used.pop_back();
  };
  // Once both sequences are consumed, the path ends with MF or GF. All three move tests below then
  // fail, so the recursion stops here.
  if (i == a.size() && j == b.size()) {
    used.push_back(st == SM ? "MF" : "GF");
    out.push_back({lp + (st == SM ? p.m_mf_lp : p.m_gf_lp), {used, matched}});
    used.pop_back();
  }
  // A match may follow any state: M-M from M, and G-M from either gap state.
  if (i < a.size() && j < b.size())
    go(SM, i + 1, j + 1, (st == SM ? p.m_mm_lp : p.m_gm_lp) + p.m_subs_lp[a[i] * kN + b[j]],
       {st == SM ? "MM" : "GM", "s" + std::to_string(a[i]) + std::to_string(b[j])}, true);
  // X never follows Y, nor Y follow X, as in the recursions, where cx takes only M and X and cy
  // only M and Y.
  if (i < a.size() && st != SY)
    go(SX, i + 1, j, (st == SM ? p.m_mg_lp : p.m_gg_lp) + p.m_xgap_lp[a[i]], {st == SM ? "MG" : "GG", "x" + std::to_string(a[i])}, false);
  if (j < b.size() && st != SX)
    go(SY, i, j + 1, (st == SM ? p.m_mg_lp : p.m_gg_lp) + p.m_ygap_lp[b[j]], {st == SM ? "MG" : "GG", "y" + std::to_string(b[j])}, false);
}

// Returns the log total over all paths, computed as max plus the log of the summed exps so that
// small paths do not underflow. Each path's posterior w = exp(lp - total) is added once per key
// use, so a key used twice on one path counts twice, as expected counts do. With both sequences
// empty the single path is MF and total = m_mf_lp.
double enumerate(const PairAlignParams& p, const SymbolSequence& a, const SymbolSequence& b, Enumerated& e) {
  std::vector<std::pair<double, std::pair<std::vector<std::string>, std::vector<std::pair<int, int>>>>> out;
  std::vector<std::string> used;
  std::vector<std::pair<int, int>> matched;
  walk(p, a, b, SM, 0, 0, 0.0, used, matched, out);
  double mx = -INFINITY;
  for (auto& o : out) mx = std::max(mx, o.first);
  double s = 0;
  for (auto& o : out) s += std::exp(o.first - mx);
  const double total = mx + std::log(s);
  for (auto& o : out) {
    const double w = std::exp(o.first - total);
    for (auto& k : o.second.first) e.counts[k] += w;
    for (auto& m : o.second.second) e.match[m] += w;
  }
  return total;
}

// 6 random models times lengths 0 .. 4 for each sequence give 6 x 5 x 5 = 150 cases. Each case
// checks, against brute force, the total, B_M(1, 1), every match posterior read at (x + 2, y + 2),
// and every expected count after exp.
TEST(ProfileAlignDirect, AgreesWithEveryAlignmentEnumerated) {
  Random::reset(4242);
  ProfileAlignDirect d;
  int cases = 0;
  for (int trial = 0; trial < 6; ++trial) {
    PairAlignParams p = random_params();
    for (int la = 0; la <= 4; ++la)
      for (int lb = 0; lb <= 4; ++lb) {
        const SymbolSequence a = random_seq(la), b = random_seq(lb);
        Enumerated e;
        const double want = enumerate(p, a, b, e);
        PairAlignParams counts(kN);
        // The constructor fills the gap vectors with logf(0.25), not log 0. They are reset here so
        // that every accumulated count starts from zero.
        counts.m_xgap_lp.assign(kN, kLogZero);
        counts.m_ygap_lp.assign(kN, kLogZero);
        // Captured because direct_prof_align writes both totals and, with accum, the counts to
        // standard error.
        testing::internal::CaptureStderr();
        const float total = d.direct_prof_align(a, b, p, counts, true);
        testing::internal::GetCapturedStderr();
        const std::string at = std::to_string(trial) + " " + std::to_string(la) + "x" + std::to_string(lb);
        EXPECT_NEAR(total, want, 1e-4) << at;
        EXPECT_EQ(d.m_tot_lp, total);
        EXPECT_NEAR(d.m_back_m[1][1], want, 1e-4) << at;
        ASSERT_EQ(d.m_fwd_m.size(), size_t(la + 2));
        ASSERT_EQ(d.m_fwd_m[0].size(), size_t(lb + 2));
        ASSERT_EQ(d.m_back_m.size(), size_t(la + 3));
        ASSERT_EQ(d.m_back_m[0].size(), size_t(lb + 3));
        for (int x = 0; x < la; ++x)
          for (int y = 0; y < lb; ++y) {
            const double post = std::exp(d.m_fwd_m[x + 2][y + 2] + d.m_back_m[x + 2][y + 2] - total);
            EXPECT_NEAR(post, (e.match[{x, y}]), 1e-4) << at << " " << x << "," << y;
          }
        const std::pair<const char*, float> fields[] = {{"MM", counts.m_mm_lp}, {"MG", counts.m_mg_lp},
                                                        {"GG", counts.m_gg_lp}, {"GM", counts.m_gm_lp},
                                                        {"MF", counts.m_mf_lp}, {"GF", counts.m_gf_lp}};
        // The 1e-4 tolerance allows for float log-add rounding against the double-precision
        // enumeration.
        for (const auto& [k, v] : fields) EXPECT_NEAR(std::exp(v), e.counts[k], 1e-4) << at << " " << k;
        for (int s = 0; s < kN; ++s) {
          EXPECT_NEAR(std::exp(counts.m_xgap_lp[s]), e.counts["x" + std::to_string(s)], 1e-4) << at;
          EXPECT_NEAR(std::exp(counts.m_ygap_lp[s]), e.counts["y" + std::to_string(s)], 1e-4) << at;
          for (int t = 0; t < kN; ++t)
            EXPECT_NEAR(std::exp(counts.m_subs_lp[s * kN + t]), e.counts["s" + std::to_string(s) + std::to_string(t)], 1e-4) << at;
        }
        ++cases;
      }
  }
  EXPECT_EQ(cases, 150);
}

// a position 1 and b position 2 hold code 4, which equals kN and is unknown. Summing the
// probabilities over all kN x kN replacements must give the same total as scoring the unknown
// codes as marginals.
TEST(ProfileAlignDirect, UnknownCodeScoresAsTheMarginalOverSymbols) {
  Random::reset(7);
  PairAlignParams p = random_params();
  // Never receives counts, since accum is false in every call here.
  PairAlignParams none(kN);
  ProfileAlignDirect d;
  testing::internal::CaptureStderr();
  const SymbolSequence a(std::string("\1\4\2", 3)), b(std::string("\0\3\4", 3));
  const float got = d.direct_prof_align(a, b, p, none, false);
  double sum = 0;
  for (int c = 0; c < kN; ++c)
    for (int e = 0; e < kN; ++e) {
      SymbolSequence ac = a, bc = b;
      ac[1] = char(c);
      bc[2] = char(e);
      sum += std::exp(double(d.direct_prof_align(ac, bc, p, none, false)));
    }
  // Codes -1 and 9 are unknown as well.
  const float neg = d.direct_prof_align(SymbolSequence(std::string("\1\377\2", 3)), SymbolSequence(std::string("\0\3\11", 3)),
                                        p, none, false);
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(got, std::log(sum), 1e-4);
  // Exact equality holds because every out-of-range code maps to the same index n. The -1 and 9
  // codes therefore go through identical arithmetic to code 4.
  EXPECT_EQ(neg, got);
}

// With one symbol each the only path is a match followed by the end: after a gap in one sequence,
// the other symbol can be emitted neither by a match nor by the opposite gap state. The total is
// mm + subs + mf, and each used count has posterior 1.
TEST(ProfileAlignDirect, OneSymbolEachCountsOneMatchAndTheEnd) {
  PairAlignParams p = random_params();
  PairAlignParams counts(kN);
  counts.m_xgap_lp.assign(kN, kLogZero);
  counts.m_ygap_lp.assign(kN, kLogZero);
  ProfileAlignDirect d;
  const SymbolSequence a(std::string("\2", 1)), b(std::string("\1", 1));
  testing::internal::CaptureStderr();
  const float total = d.direct_prof_align(a, b, p, counts, true);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NEAR(total, p.m_mm_lp + p.m_subs_lp[2 * kN + 1] + p.m_mf_lp, 1e-5);
  // A log count of 0 means an expected count of exactly 1.
  EXPECT_NEAR(counts.m_mm_lp, 0.0f, 1e-5);
  EXPECT_NEAR(counts.m_mf_lp, 0.0f, 1e-5);
  EXPECT_NEAR(counts.m_subs_lp[2 * kN + 1], 0.0f, 1e-5);
  // No gap transition lies on the single path, so these fields keep the constructor's log 0, far
  // below -1e30.
  for (float v : {counts.m_mg_lp, counts.m_gg_lp, counts.m_gm_lp, counts.m_gf_lp}) EXPECT_LT(v, -1e30f);
  for (int k = 0; k < kN * kN; ++k)
    if (k != 2 * kN + 1) {
      EXPECT_LT(counts.m_subs_lp[k], -1e30f);
    }
  EXPECT_NE(err.find("fore tot p "), std::string::npos);
  EXPECT_NE(err.find("back tot p "), std::string::npos);
  // "M-M\t" opens PairAlignParams::print, which direct_prof_align calls when accum is set.
  EXPECT_NE(err.find("M-M\t"), std::string::npos);  // the counts are printed
}

// Float sums depend on their order: each recursion adds its terms left to right, the forward total
// as (M-M + S) + M-F and the backward start as (M-M + M-F) + S. With these values the two orders
// differ in the last bit.
TEST(ProfileAlignDirect, OneSymbolEachSumsTermsLeftToRight) {
  PairAlignParams p(kN);
  p.m_mm_lp = -0.7f;
  p.m_mf_lp = -1.3f;
  p.m_mg_lp = -2.0f;
  p.m_gg_lp = p.m_gm_lp = p.m_gf_lp = -1.1f;
  p.m_subs_lp.assign(kN * kN, -2.9f);
  ProfileAlignDirect d;
  const SymbolSequence a(std::string("\2", 1)), b(std::string("\1", 1));
  testing::internal::CaptureStderr();
  const float total = d.direct_prof_align(a, b, p, p, false);
  testing::internal::GetCapturedStderr();
  // volatile forces each value to be loaded and each sum rounded in the order written. The
  // expected values therefore follow the parenthesised orders.
  volatile float mm = p.m_mm_lp, mf = p.m_mf_lp, e = -2.9f;
  const float forward = (mm + e) + mf, backward = (mm + mf) + e;
  ASSERT_NE(backward, mm + (mf + e));  // the values do tell the orders apart
  EXPECT_EQ(total, forward);
  // F_M(2, 2) adds M-M and the match emission to the start value 0, so it equals mm + e bit for
  // bit.
  EXPECT_EQ(d.m_fwd_m[2][2], mm + e);
  EXPECT_EQ(d.m_back_m[1][1], backward);
}

// An empty b leaves only the X run down column 1, and an empty a only the Y run along row 1. With
// both empty, the single path is the start followed by M-F.
TEST(ProfileAlignDirect, EmptySequences) {
  PairAlignParams p = random_params();
  ProfileAlignDirect d;
  const SymbolSequence empty, two(std::string("\1\3", 2));
  testing::internal::CaptureStderr();
  const float only_b = d.direct_prof_align(empty, two, p, p, false);
  const float only_a = d.direct_prof_align(two, empty, p, p, false);
  const float back_a = d.m_back_m[1][1];
  const float none = d.direct_prof_align(empty, empty, p, p, false);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NEAR(only_b, p.m_mg_lp + p.m_ygap_lp[1] + p.m_gg_lp + p.m_ygap_lp[3] + p.m_gf_lp, 1e-5);
  EXPECT_NEAR(only_a, p.m_mg_lp + p.m_xgap_lp[1] + p.m_gg_lp + p.m_xgap_lp[3] + p.m_gf_lp, 1e-5);
  // B_M(1, 1) for an empty b walks the column-1 X run backward and must reach the forward total.
  EXPECT_NEAR(back_a, only_a, 1e-5);
  EXPECT_EQ(none, p.m_mf_lp);
  // The last call had both sequences empty, and the matrices still have La + 2 = 2 rows of Lb + 2
  // = 2 cells.
  EXPECT_EQ(d.m_fwd_y.size(), 2u);
  EXPECT_EQ(d.m_fwd_y[1].size(), 2u);
}

}  // namespace
