// Condition states from ratio experiments: the walk's sign rule in both edge directions, the
// clamp to 0 .. K, repeated pairs, unreached conditions and the probe trace of variable 131.
#include "model/expercond.h"

#include <gtest/gtest.h>

#include "model/dataset.h"
#include "model/net_test_util.h"
#include "model/ratiodata.h"

namespace {

struct CondFixture {
  // n variables over 3 states (K = 3); ratio conditions as (from, to) pairs with one ratio each
  // (the same for every variable).
  CondFixture(int n, int nconds, std::vector<std::pair<int, int> > pairs, std::vector<float> r)
      : tu(n, 2), ratio(&tu.univ), data(&tu.univ) {
    for (int c = 0; c < nconds; ++c) conds.push_back(Condition{"c" + std::to_string(c), {}});
    ratio.values.resize(n, (int)pairs.size());
    for (std::size_t c = 0; c < pairs.size(); ++c) {
      ratio.cond_key1.push_back(pairs[c].first);
      ratio.cond_key2.push_back(pairs[c].second);
      for (int v = 0; v < n; ++v) ratio.values[v][c] = r[c];
    }
    ratio.n_cond = (int)pairs.size();
  }
  std::string run(int root) {
    ExperToCondBFS bfs(ratio, conds);
    testing::internal::CaptureStdout();
    bfs.generate(data, root);
    return testing::internal::GetCapturedStdout();
  }
  std::vector<float> var0() {
    std::vector<float> out;
    for (int e = 0; e < data.m_E; ++e) out.push_back(data.get_var_s_state(e, 0));
    return out;
  }
  TestUniverse tu;
  RatioExperDataSetReal ratio;
  ConditionsSet conds;
  StateDataSetReal data;
};

using F = std::vector<float>;

}  // namespace

TEST(ExperToCondBFSTest, HalfRatiosAlongTheWalkClampedToTheStates) {
  struct Case { std::vector<std::pair<int, int> > pairs; F ratios; int nconds; F expect; };
  const std::vector<Case> cases = {
      {{{0, 1}}, {-2.0f}, 2, {1.0f, 2.0f}},   // reached from the source: minus half
      {{{0, 1}}, {4.0f}, 2, {1.0f, 0.0f}},    // clamped at 0
      {{{1, 0}}, {2.0f}, 2, {1.0f, 2.0f}},    // reached from the destination: plus half
      {{{0, 1}}, {-8.0f}, 2, {1.0f, 3.0f}},   // clamped at K = 3
      {{{0, 1}, {1, 2}}, {-2.0f, 2.0f}, 4, {1.0f, 2.0f, 1.0f, -1.0f}},  // 3 never reached
      {{{0, 1}, {0, 1}}, {-2.0f, 4.0f}, 2, {1.0f, 2.0f}},  // the first edge met wins
  };
  for (const Case& c : cases) {
    CondFixture f(3, c.nconds, c.pairs, c.ratios);
    f.run(0);
    EXPECT_EQ(f.var0(), c.expect);
  }
}

TEST(ExperToCondBFSTest, TraceWithoutAndWithTheProbeVariable) {
  {
    CondFixture f(3, 3, {{0, 1}, {2, 1}}, {-2.0f, 1.0f});
    EXPECT_EQ(f.run(0),
              "01working now on 0namedc0\nworking now on 1namedc1\nhave loop at node 0\n"
              "working now on 2namedc2\nhave loop at node 1\n");
  }
  CondFixture f(132, 2, {{0, 1}}, {-1.0f});
  const std::string out = f.run(1);
  EXPECT_EQ(f.data.get_var_s_state(0, 131), 0.5f);
  EXPECT_NE(out.find("I amGene131condc0\nprev_val:1\nprev_cond:c1\nval:-1\nfactor:1\n"
                     "setting new_val:0.5\nalready set:0.5\n"),
            std::string::npos);
  EXPECT_NE(out.find("cond: c0state: 0.5\ncond: c1state: 1\n"), std::string::npos);
}

TEST(ExperToCondBFSDeathTest, ConditionsOutsideTheSetAreFatal) {
  CondFixture f(3, 2, {{0, 2}}, {1.0f});
  EXPECT_DEATH(f.run(0), "Ratio condition 0 compares conditions 0 and 2");
  CondFixture from(3, 2, {{2, 0}}, {1.0f});
  EXPECT_DEATH(from.run(0), "Ratio condition 0 compares conditions 2 and 0");
  CondFixture g(3, 2, {{0, 1}}, {1.0f});
  EXPECT_DEATH(g.run(2), "Root condition 2 is not one of 2");
}

TEST(ForbiddenDepsTrivTest, ForbidsNothing) {
  TestUniverse tu(4);
  ForbiddenDepsTriv deps(tu.univ);
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(deps.get_avoid(v).on_bits(), 0u);
    for (int w = 0; w < 4; ++w) EXPECT_FALSE(deps.is_avoid(v, w));
  }
}
