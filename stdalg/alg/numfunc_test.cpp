// Tests of log-gamma, the binomial table and the incomplete beta and gamma functions. Expected
// values were computed once with an independent statistics package (lgamma, dhyper, choose,
// pbeta, pbinom, pgamma, pchisq) and are compared with single-precision tolerance.
#include "stdalg/alg/numfunc.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "stdalg/alg/random.h"

namespace {

// Relative tolerance of single precision with some rounding headroom.
void expect_float_near(double got, double want, double rel = 2e-6, double abs_tol = 1e-7) {
  EXPECT_NEAR(got, want, rel * std::fabs(want) + abs_tol);
}

TEST(GammaLn, MatchesReferenceValues) {
  struct Case {
    float x;
    double lgamma;
  } cases[] = {{0.5f, 0.57236494292470008},   {1.0f, 0.0},
               {2.0f, 0.0},                   {3.75f, 1.4868155785934172},
               {10.0f, 12.801827480081469},   {100.5f, 361.43554046777757},
               {1234.25f, 7548.7714223457961}, {20001.0f, 178075.6217371987}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    expect_float_near(gamma_ln(c.x), c.lgamma);
    // The double variant carries the approximation's own accuracy (about 2e-10 relative).
    EXPECT_NEAR(dbl_gamma_ln(c.x), c.lgamma, 3e-10 * std::fabs(c.lgamma) + 1e-9);
    EXPECT_EQ(gamma_ln(c.x), static_cast<float>(dbl_gamma_ln(c.x)));
  }
  EXPECT_NEAR(gamma_ln(0.5f), std::log(std::sqrt(M_PI)), 1e-6);
}

TEST(BinomFuncTable, LogBinomialEdgeValues) {
  BinomFuncTable t(100, 100);
  EXPECT_EQ(t.binom_ln(5, 0), 0.0f);
  EXPECT_EQ(t.binom_ln(5, 5), 0.0f);
  EXPECT_EQ(t.binom_ln(5, 0), 0.0f);  // now from the memo
  EXPECT_NEAR(t.binom_ln(5, 2), std::log(10.0), 2e-6);
  struct Case {
    int N, K;
    double lchoose;
  } cases[] = {{150, 3, 13.220034404577774},
               {99, 49, 66.090694471457468},
               {99, 99, 0.0},
               {20000, 300, 1553.8866374291727},
               {40, 20, 25.649406793250424}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.N);
    expect_float_near(t.binom_ln(c.N, c.K), c.lchoose, 4e-6, 2e-6);
    expect_float_near(t.binom_ln(c.N, c.K), c.lchoose, 4e-6, 2e-6);  // second, memoised answer
    EXPECT_NEAR(t.dbl_binom_ln(c.N, c.K), c.lchoose, 1e-9 * c.N + 1e-9);
  }
}

TEST(BinomFuncTable, BinomialCoefficients) {
  BinomFuncTable t(100, 100);
  EXPECT_EQ(t.binom(5, 2), 10.0f);
  EXPECT_EQ(t.binom(5, 2), 10.0f);
  EXPECT_EQ(t.binom(34, 0), 1.0f);
  expect_float_near(t.binom(150, 3), 551300.0, 1e-5);
  // 40! overflows single precision; the coefficient itself does not.
  expect_float_near(t.binom(40, 20), 137846528820.0, 1e-5);
  expect_float_near(t.binom(99, 49), 5.0445672272781441e+28, 1e-4);
  BinomFuncTable one(1, 1);
  EXPECT_EQ(one.binom(0, 0), 1.0f);
  BinomFuncTable empty(0, 0);
  EXPECT_EQ(empty.binom_ln(3, 1), gamma_ln(4.0f) - gamma_ln(2.0f) - gamma_ln(3.0f));
}

TEST(BinomFuncTable, LogHypergeometricMatchesReference) {
  BinomFuncTable t(100, 100);
  struct Case {
    int N, n, K, k;
    double log_p;
  } cases[] = {{100, 10, 20, 2, -1.1451674690040305},
               {20000, 300, 150, 10, -9.5041009136141561},
               {20000, 1000, 500, 40, -6.865355047568082},
               {50, 10, 10, 5, -4.1263132081404414},
               {20000, 40, 2000, 12, -8.1524819067992293},
               {99, 50, 40, 30, -9.9662515385532213}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.N);
    // The float result is built from single-precision ln Gamma values up to ln Gamma(N + 1)
    // (1.8e5 for N = 20000, one unit in the last place 0.016): its error scales with that.
    double scale = dbl_gamma_ln(static_cast<float>(c.N + 1));
    EXPECT_NEAR(t.log_hg(c.N, c.n, c.K, c.k), c.log_p, 6e-7 * scale + 1e-5);
    EXPECT_NEAR(t.dbl_log_hg(c.N, c.n, c.K, c.k), c.log_p, 1e-9 * c.N + 1e-9);
  }
  // Below the expectation the test is one-sided: log probability 0.
  EXPECT_EQ(t.log_hg(100, 10, 20, 1), 0.0f);
  EXPECT_EQ(t.dbl_log_hg(100, 10, 20, 1), 0.0);
  EXPECT_LT(t.log_hg(100, 10, 20, 2), 0.0f);  // expectation 2 equals k: scored
}

TEST(BinomFuncTable, GammaMemoGivesBitIdenticalResults) {
  // The memo of ln Gamma at integers must not change a single bit: compare memoised queries on a
  // large universe with the same queries unmemoised and with the plain formula.
  BinomFuncTable memo(100, 100), plain(100, 100);
  plain.set_gamma_memo(false);
  Random::reset(99);
  for (int q = 0; q < 2000; ++q) {
    int N = 20000 + rand_index(5000);
    int n = rand_index(N + 1), K = rand_index(N + 1);
    int lo = std::max(0, n + K - N), hi = std::min(n, K);
    int k = lo + rand_index(hi - lo + 1);
    ASSERT_EQ(memo.log_hg(N, n, K, k), plain.log_hg(N, n, K, k));
    ASSERT_EQ(memo.dbl_log_hg(N, n, K, k), plain.dbl_log_hg(N, n, K, k));
    if (n != 0 && n != N) {
      float d = gamma_ln(static_cast<float>(N + 1)) - gamma_ln(static_cast<float>(n + 1));
      ASSERT_EQ(memo.binom_ln(N, n), d - gamma_ln(static_cast<float>(N - n + 1)));
    }
  }
}

TEST(BinomFuncTableDeathTest, ArgumentsOutsideTheDomainAreFatal) {
  BinomFuncTable t(10, 10);
  EXPECT_DEATH(t.binom_ln(-1, 0), "Bad binomial arguments N = -1, K = 0");
  EXPECT_DEATH(t.binom(3, 5), "Bad binomial arguments N = 3, K = 5");
  EXPECT_DEATH(t.dbl_binom_ln(5, -2), "Bad binomial arguments");
  EXPECT_DEATH(t.log_hg(100, 10, 5, 7), "Bad binomial arguments N = 5, K = 7");
  EXPECT_DEATH(BinomFuncTable(-1, 5), "Bad binomial table size");
}

TEST(FactorialFuncTable, ReturnsNotANumber) {
  FactorialFuncTable f(10);
  EXPECT_TRUE(std::isnan(f.factorial(3)));
  EXPECT_TRUE(std::isnan(f.factorial_ln(3)));
}

TEST(Betai, MatchesReferenceValues) {
  struct Case {
    double x, a, b, p;
  } cases[] = {{0.3, 2, 5, 0.57982500000000015},       {0.9, 0.5, 0.5, 0.79516723530086664},
               {0.5, 10, 10, 0.50000000000000011},     {0.01, 0.5, 3, 0.18625375000000002},
               {0.7, 30, 12, 0.4010477903496098},      {0.999, 200, 1.5, 0.9400978901816639},
               {0.2, 1, 1, 0.2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    expect_float_near(betai(c.a, c.b, c.x), c.p, 2e-5, 1e-7);
  }
  EXPECT_EQ(betai(2.5, 3.5, 0.0), 0.0);
  EXPECT_EQ(betai(2.5, 3.5, 1.0), 1.0);
  EXPECT_NEAR(betai(1.0, 1.0, 0.37), 0.37, 1e-6);
}

TEST(Betai, ReportsBadArgumentsAndNonConvergence) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(betai(2.0, 2.0, 1.5), -1.0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad x in routine betai");
  testing::internal::CaptureStderr();
  double h = betacf(1e6, 1e6, 0.5);
  std::string msg = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::isfinite(h));
  EXPECT_NE(msg.find("or MAXIT too small in betacf, x = 0.5\n"), std::string::npos) << msg;
  EXPECT_EQ(msg.rfind("a 1e+06 or b 1e+06 too big", 0), 0u) << msg;
}

TEST(CummulativeBinom, MatchesReferenceTails) {
  struct Case {
    float p;
    int n, k;
    double tail;
  } cases[] = {{0.3f, 20, 8, 0.22772820258183943},   {0.05f, 100, 10, 0.0281882941634162},
               {0.5f, 10, 10, 0.00097656250000000022}, {0.9f, 50, 40, 0.99064539841267096},
               {0.01f, 1000, 3, 0.9973205680062085}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // p is single precision: its rounding moves the tail by up to n |dP/dp| 6e-8.
    expect_float_near(cummulative_binom(c.p, c.n, c.k), c.tail, 5e-5);
  }
  // P(X >= 0) = 1 and P(X >= n + 1) = 0, where the beta form has no parameters.
  EXPECT_EQ(cummulative_binom(0.3f, 20, 0), 1.0);
  EXPECT_EQ(cummulative_binom(0.3f, 20, 21), 0.0);
}

TEST(IncompleteGamma, MatchesReferenceValues) {
  struct Case {
    float a, x;
    double p;
  } cases[] = {{0.5f, 0.3f, 0.56142197391900006}, {3, 2, 0.3233235838169366},
               {3, 7, 0.97036383611947818},      {10, 12, 0.75760783832948764},
               {50, 40, 0.070335066659394957},   {0.1f, 5, 0.99985606103415325},
               {1, 0.001f, 0.00099950016662500823}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    expect_float_near(gammp(c.a, c.x), c.p, 2e-5, 2e-7);
    expect_float_near(gammq(c.a, c.x), 1.0 - c.p, 2e-5, 2e-7);
  }
}

TEST(IncompleteGamma, SeriesTermsRoundAsProductThenQuotient) {
  // Each series term is (previous term * x) / (a + n) in single precision; dividing x by a + n
  // first moves these results by one or two units in the last place.
  struct Case {
    float a, x, p;
  } cases[] = {{2.5f, 2.0f, 0.450583994f}, {2.5f, 3.0f, 0.693781257f}, {5.0f, 4.0f, 0.37116304f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(gammp(c.a, c.x), c.p);
  }
  EXPECT_EQ(chip(4.0f, 5.0f), 0.450583994f);
}

TEST(ChiSquare, MatchesReferenceValues) {
  struct Case {
    float x, nu;
    double lower, upper;
  } cases[] = {{3.84f, 1, 0.94995647875129474, 0.050043521248705224},
               {10, 5, 0.92476475385348778, 0.075235246146512197},
               {1, 10, 0.00017211562995584072, 0.99982788437004411},
               {30, 20, 0.93014633930059021, 0.069853660699409778},
               {0.5f, 3, 0.081108588345324154, 0.91889141165467592}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    expect_float_near(chip(c.x, c.nu), c.lower, 2e-5, 2e-7);
    expect_float_near(chiq(c.x, c.nu), c.upper, 2e-5, 2e-7);
    EXPECT_NEAR(chip(c.x, c.nu) + chiq(c.x, c.nu), 1.0, 2e-7);
  }
  EXPECT_EQ(chip(0.0f, 4.0f), 0.0f);
}

TEST(IncompleteGamma, ReportsBadArgumentsAndStillComputes) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(gammp(0.0f, 1.0f), 1.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid arguments in routine gammp\n");
  testing::internal::CaptureStderr();
  chiq(-1.0f, 2.0f);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Invalid arguments in routine gammq\nx less than 0 in routine gser\n");
  testing::internal::CaptureStderr();
  float g, gln;
  gser(&g, 1e4f, 1e4f, &gln);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "a too large, ITMAX too small in routine gser\n");
  testing::internal::CaptureStderr();
  gcf(&g, 1e4f, 1.001e4f, &gln);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "a too large, ITMAX too small in gcf\n");
}

}  // namespace
