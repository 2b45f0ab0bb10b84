// Conserved response record: pair collection, the robust line over every pair, init, the row.
#include "analysis/xspecies/conservedresp.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>

#include "analysis/xspecies/xspecies_testing.h"

using xsp_testing::stderr_of;

TEST(ConservedRespTest, PairsNeedBothValues) {
  ConservedResp r;
  EXPECT_EQ(r.sp1, -1);
  EXPECT_EQ(r.pid2, -1);
  std::vector<float> x{1, -FLT_MAX, 3, std::nanf("")}, y{2, 5, -FLT_MAX, 1};
  r.init_vecs(x, y);
  EXPECT_EQ(r.xs, (std::vector<float>{1}));
  EXPECT_EQ(r.ys, (std::vector<float>{2}));
  std::vector<float> none;
  r.init_vecs(none, none);
  EXPECT_TRUE(r.xs.empty() && r.ys.empty());
}

TEST(ConservedRespTest, FitUsesEveryPairAndNeedsTwo) {
  // Least-absolute-deviation line: four points on y = x and one off it; the LAD line is unique,
  // y = x, with mean absolute deviation 0.5 / 5 (as quantreg's rq(y ~ x, tau = 0.5) gives). The
  // first pair lies on the line too: a fit that dropped it would still find y = x, so the
  // outlier is placed first where dropping it would give deviation 0.
  std::vector<float> x{3, 0, 1, 2, 4}, y{3.5f, 0, 1, 2, 4};
  ConservedResp r(0, 1, 2, 3, 0.01, 0.9f, 5, x, y, true);
  EXPECT_TRUE(r.fitted);
  EXPECT_NEAR(r.fit_a, 0.0f, 0.02f);
  EXPECT_NEAR(r.fit_b, 1.0f, 0.02f);
  EXPECT_NEAR(r.fit_abdev, 0.1f, 0.01f);

  ConservedResp one;
  std::vector<float> x1{1}, y1{1};
  one.init(0, 1, 0, 0, 1.0, 0.0f, 1, x1, y1);
  one.fit();
  EXPECT_FALSE(one.fitted);

  // init clears fitted and keeps the fit values and pairs.
  r.init(4, 5, 6, 7, 0.5, 0.1f, 9);
  EXPECT_FALSE(r.fitted);
  EXPECT_NEAR(r.fit_b, 1.0f, 0.02f);
  EXPECT_EQ(r.xs.size(), 5u);
}

TEST(ConservedRespTest, PrintWritesSevenTabSeparatedFields) {
  ConservedResp r;
  r.init(0, 1, 2, 3, 1e-12, 0.5f, 7);
  std::ostringstream out;
  r.print(out);
  EXPECT_EQ(out.str(), "0\t1\t2\t3\t1e-12\t0.5\t7");
}
