// Gene similarity matrix: correlations against values computed independently (NumPy), the 0.65
// threshold, constant and anti-correlated genes, missing cells and repeated calls.
#include "model/genesim.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/data_test_util.h"
#include "model/dataset.h"
#include "stdalg/ds/bitvec.h"

namespace {

using data_test::make_univ;
using data_test::stderr_of;

// Rows are genes and columns experiments: one universe variable per row, and as many experiments
// as the first row has values.
struct SimFixture {
  std::unique_ptr<VarUniverse> univ;
  StateDataSetReal d;
  GeneSimMat sim;
  explicit SimFixture(const std::vector<std::vector<float>>& rows)
      : univ(make_univ(static_cast<int>(rows.size()))), d(univ.get()), sim(*univ) {
    d.set_max_eid(static_cast<int>(rows[0].size()), kMissingVal);
    for (size_t v = 0; v < rows.size(); ++v)
      for (size_t e = 0; e < rows[v].size(); ++e)
        d.set_var_s_state(static_cast<int>(e), static_cast<int>(v), rows[v][e]);
  }
  // Sets one bit per listed experiment and returns what recalc wrote to stderr, so its trace can
  // be checked too.
  std::string recalc(std::initializer_list<int> exps) {
    ds_bitvec bv(d.m_E);
    for (int e : exps) bv.set_ind(e);
    return stderr_of([&] { sim.recalc(d, bv); });
  }
};

TEST(GeneSimMatTest, RecordsStrongPairsInBothOrders) {
  // Gene 0 vs 1: r = 0.99930636; 0 vs 2: 0.50656570; 1 vs 2: 0.51841659 (below the threshold).
  // Gene 3 is constant; gene 4 is gene 0 mirrored (r = -1).
  SimFixture f({{1, 2, 3, 4.5f}, {2, 4.1f, 5.9f, 9.2f}, {1, 3, 2, 2.5f}, {7, 7, 7, 7},
                {-1, -2, -3, -4.5f}});
  std::string err = f.recalc({0, 1, 2, 3});
  // Only (0, 1) and (1, 0) are recorded: gene 3 has no spread and is skipped, and gene 4's r = -1
  // is below the threshold.
  EXPECT_EQ(f.sim.similar.size(), 2u);
  EXPECT_NEAR(f.sim.similar.at({0, 1}), 0.99930636f, 1e-6);
  EXPECT_EQ(f.sim.similar.at({1, 0}), f.sim.similar.at({0, 1}));
  // Gene 0 has mean 10.5 / 4 = 2.625, and its deviations -1.625, -0.625, 0.375 and 1.875 square to
  // 6.6875.
  EXPECT_FLOAT_EQ(f.sim.means[0], 2.625f);
  EXPECT_FLOAT_EQ(f.sim.sq_devs[0], 6.6875f);
  EXPECT_EQ(f.sim.sq_devs[3], 0.0f);
  EXPECT_TRUE(err.find("var of 3 0\n") != std::string::npos);
  EXPECT_TRUE(err.find("calc cov vid1 0 avg 2.625 var 6.6875\n") != std::string::npos);
}

TEST(GeneSimMatTest, LaterCallsKeepEarlierPairs) {
  SimFixture f({{1, 2, 3, 1}, {1, 2, 3, 9}, {3, 2, 1, 0}});
  // Over experiments 0 to 2, gene 2 falls as genes 0 and 1 rise (r = -1), so only 0 and 1 pair.
  f.recalc({0, 1, 2});
  EXPECT_EQ(f.sim.similar.size(), 2u);
  f.recalc({2, 3});  // genes 0 and 1 now anti-correlated: the old pair stays
  EXPECT_EQ(f.sim.similar.size(), 4u);  // 0 and 2 correlate over these two
  EXPECT_NEAR(f.sim.similar.at({0, 1}), 1.0f, 1e-6);
  EXPECT_NEAR(f.sim.similar.at({2, 0}), 1.0f, 1e-6);
  // With no experiments each mean is 0 / 0, a NaN, and each sum of squares is 0, so nothing is
  // added.
  f.recalc({});
  EXPECT_TRUE(std::isnan(f.sim.means[0]));
  EXPECT_EQ(f.sim.similar.size(), 4u);
}

TEST(GeneSimMatTest, MissingCellsDoNotPoisonTheStatistics) {
  const float M = kMissingVal;
  SimFixture f({{1, 2, M, 3}, {2, 4, 5, 6}});
  f.recalc({0, 1, 2, 3});
  // The missing cell leaves gene 0 with mean (1 + 2 + 3) / 3 = 2 and squares 1 + 0 + 0 + 1 = 2;
  // against gene 1, r = 4 / sqrt(2 * 8.75), about 0.956.
  EXPECT_FLOAT_EQ(f.sim.means[0], 2.0f);
  EXPECT_FLOAT_EQ(f.sim.sq_devs[0], 2.0f);
  ASSERT_EQ(f.sim.similar.count({0, 1}), 1u);
  EXPECT_GT(f.sim.similar.at({0, 1}), 0.65f);
  EXPECT_LE(f.sim.similar.at({0, 1}), 1.0f);
}

TEST(GeneSimMatDeathTest, ExperimentBeyondTheDataSetIsFatal) {
  SimFixture f({{1, 2}});
  ds_bitvec bv(3);
  bv.set_ind(2);
  EXPECT_DEATH(f.sim.recalc(f.d, bv), "experiment 2 is not one of the 2 experiments");
}

}  // namespace
