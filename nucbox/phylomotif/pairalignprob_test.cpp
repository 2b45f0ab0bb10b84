// Pairwise promoter alignment probabilities: match posteriors against a brute-force enumeration
// of every alignment under the same three-state HMM, the slack offsets, row pruning and the pair
// cache with its fatal checks.
#include "nucbox/phylomotif/pairalignprob.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <map>
#include <sstream>

#include "nucbox/phylomotif/phylopromo_testing.h"

namespace {

int code(char c) {
  switch (c) {
    case 'T': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'A': return 3;
  }
  return -1;
}

// Every state path of the pair HMM: start in M (no emission); M -> M mm, M -> X/Y mg, X -> X and
// Y -> Y gg, X/Y -> M gm; end from M mf, from X/Y gf. M emits a substitution pair, X a symbol of
// a with the gap vector, Y a symbol of b. Sums path probabilities, and per matched (i, j) those
// paths that match them.
struct BruteForce {
  const PairAlignParams& p;
  std::string a, b;
  double total = 0;
  std::map<std::pair<int, int>, double> matched;

  double tr(int from, int to) const {  // 0 M, 1 X, 2 Y, 3 end
    if (from == 0) return std::exp(to == 0 ? p.m_mm_lp : to == 3 ? p.m_mf_lp : p.m_mg_lp);
    if (to == 3) return std::exp(p.m_gf_lp);
    if (to == 0) return std::exp(p.m_gm_lp);
    return to == from ? std::exp(p.m_gg_lp) : 0.0;
  }
  void walk(int i, int j, int state, double prob, std::vector<std::pair<int, int>>& path) {
    if (i == (int)a.size() && j == (int)b.size()) {
      const double f = prob * tr(state, 3);
      total += f;
      for (const auto& m : path) matched[m] += f;
    }
    if (i < (int)a.size() && j < (int)b.size()) {
      path.emplace_back(i, j);
      walk(i + 1, j + 1, 0, prob * tr(state, 0) * std::exp(p.m_subs_lp[code(a[i]) * 4 + code(b[j])]),
           path);
      path.pop_back();
    }
    if (i < (int)a.size()) walk(i + 1, j, 1, prob * tr(state, 1) * std::exp(p.m_xgap_lp[code(a[i])]), path);
    if (j < (int)b.size()) walk(i, j + 1, 2, prob * tr(state, 2) * std::exp(p.m_ygap_lp[code(b[j])]), path);
  }
};

}  // namespace

TEST(SeqPairAlignProbTest, MatchPosteriorsEqualBruteForceEnumeration) {
  PairAlignParams params = test_pair_params();
  const std::pair<std::string, std::string> cases[] = {
      {"A", "A"}, {"AC", "G"}, {"ACGT", "ACT"}, {"TTGA", "GATC"}, {"CG", "CCGG"}};
  for (const auto& [s1, s2] : cases) {
    // Two NULs of slack in front of the first promoter, one in front of the second.
    DnaSequence p1(std::string(2, '\0') + s1), p2(std::string(1, '\0') + s2);
    testing::internal::CaptureStderr();
    SeqPairAlignProb pa(p1, params, params);
    pa.compute(p2, false);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(pa.offset1, 2);
    EXPECT_EQ(pa.offset2, 1);
    BruteForce bf{params, s1, s2, 0.0, {}};
    std::vector<std::pair<int, int>> path;
    bf.walk(0, 0, 0, 1.0, path);
    EXPECT_NEAR(pa.aligner.m_tot_lp, std::log(bf.total), 1e-4) << s1 << " " << s2;
    for (int i = 0; i < (int)s1.size(); ++i)
      for (int j = 0; j < (int)s2.size(); ++j)
        EXPECT_NEAR(std::exp(pa.kmer_align_prob(i + 2, j + 1, 0)), bf.matched[std::make_pair(i, j)] / bf.total,
                    1e-5)
            << s1 << " " << s2 << " " << i << " " << j;
    EXPECT_EQ(pa.kmer_align_prob(1, 1, 0), -FLT_MAX);
    EXPECT_EQ(pa.kmer_align_prob(2, 0, 0), -FLT_MAX);
  }
}

TEST(SeqPairAlignProbTest, PruningKeepsNearBestColumnsAndCacheRoundTrips) {
  PairAlignParams params = test_pair_params();
  DnaSequence p1(std::string(3, '\0') + "ACGTTGCAAC"), p2("ACGTAGCAAC");
  testing::internal::CaptureStderr();
  SeqPairAlignProb pa(p1, params, params);
  pa.compute(p2, false);
  pa.compute_best(-2.3f);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("offs 3 max pos 10\n"), std::string::npos);
  ASSERT_EQ(pa.row_first.size(), 13u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pa.row_first[i], -1);
  for (int i = 3; i < 13; ++i) {
    float best = -FLT_MAX;
    for (int j = 0; j < 10; ++j) best = std::max(best, pa.kmer_align_prob(i, j, 0));
    std::vector<int> want;
    for (int j = 0; j < 10; ++j)
      if (pa.kmer_align_prob(i, j, 0) > best - 2.3f) want.push_back(j);
    std::vector<int> got;
    for (int e = pa.row_first[i]; e < pa.row_end[i]; ++e) {
      got.push_back(pa.best_pairs[e].first);
      EXPECT_NEAR(pa.best_pairs[e].second - pa.aligner.m_tot_lp,
                  pa.kmer_align_prob(i, pa.best_pairs[e].first, 0), 1e-3);
    }
    EXPECT_EQ(got, want) << "row " << i;
  }

  std::stringstream io;
  pa.write(io);
  SeqPairAlignProb back(p1, params, params);
  back.read(io, "pairs");
  EXPECT_TRUE(back.loaded);
  EXPECT_EQ(back.best_pairs, pa.best_pairs);
  for (int i = 0; i < 13; ++i)
    EXPECT_EQ(back.row_end[i] - back.row_first[i], std::max(0, pa.row_end[i] - pa.row_first[i]));
}

TEST(SeqPairAlignProbDeathTest, BadPairCachesAreFatal) {
  auto rec = [](std::initializer_list<int32_t> v) {
    std::string s;
    for (int32_t x : v) s.append(reinterpret_cast<const char*>(&x), 4);
    return s;
  };
  auto fl = [](float f) { return std::string(reinterpret_cast<const char*>(&f), 4); };
  const std::string end = rec({-1}) + fl(-1.0f);
  struct Case {
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {rec({0}), "stale or corrupt cache pairs: pair column missing"},
      {rec({0, 5}), "pair score missing"},
      {rec({0}) + end + "xy", "value cut short"},
      {rec({-3}), "negative row -3"},
      {rec({1}) + end, "row 1 after row -1"},
      {rec({INT_MAX}), "row 2147483647 after row -1"},
      {rec({0}) + end + rec({0}) + end, "row 0 after row 0"},
      {rec({0, -4, 0}), "negative column -4"},
      {rec({0, 3}) + fl(std::nanf("")) + end, "pairs: row 0 column 3: score nan is not finite"},
      {rec({0, 3}) + fl(-1.0f) + rec({7}) + fl(HUGE_VALF) + end, "row 0 column 7: score inf is not"},
      {rec({0, 3}) + fl(-HUGE_VALF) + end, "row 0 column 3: score -inf is not finite"},
  };
  PairAlignParams params = test_pair_params();
  for (const Case& c : cases) {
    std::istringstream in(c.bytes);
    SeqPairAlignProb pa(DnaSequence("A"), params, params);
    EXPECT_DEATH(pa.read(in, "pairs"), c.message) << c.message;
  }
}
