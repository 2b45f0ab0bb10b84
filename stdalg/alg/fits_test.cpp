// Tests of the SVD, least squares, Gauss-Jordan elimination and the robust line fit.
#include "stdalg/alg/fits.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stdalg/alg/random.h"

namespace {

using Mat = std::vector<std::vector<double>>;

// A 1-based m x n matrix with entries from f(i, j).
template <class F>
Mat make(int m, int n, F f) {
  Mat a(m + 1, std::vector<double>(n + 1, 0.0));
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= n; ++j) a[i][j] = f(i, j);
  return a;
}

double uniform(double lo, double hi) { return lo + (hi - lo) * rand_uniform(); }

TEST(Svdcmp, ReconstructsTheMatrixWithOrthogonalFactors) {
  Random::reset(3);
  // Tall, square, wide, and a rank-deficient matrix with a zero column.
  struct Shape {
    int m, n;
    bool zero_col;
  } shapes[] = {{7, 4, false}, {5, 5, false}, {3, 6, false}, {6, 4, true}, {1, 1, false}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.m << " x " << s.n);
    Mat a = make(s.m, s.n, [&](int, int j) { return s.zero_col && j == 2 ? 0.0 : uniform(-5, 5); });
    Mat u = a, v;
    std::vector<double> w;
    svdcmp(u, s.m, s.n, w, v);
    for (int j = 1; j <= s.n; ++j) EXPECT_GE(w[j], 0.0);
    for (int i = 1; i <= s.m; ++i)
      for (int j = 1; j <= s.n; ++j) {
        double x = 0.0;
        for (int k = 1; k <= s.n; ++k) x += u[i][k] * w[k] * v[j][k];
        ASSERT_NEAR(x, a[i][j], 1e-12);
      }
    for (int p = 1; p <= s.n; ++p)
      for (int q = 1; q <= s.n; ++q) {
        double vv = 0.0, uu = 0.0;
        for (int k = 1; k <= s.n; ++k) vv += v[k][p] * v[k][q];
        for (int k = 1; k <= s.m; ++k) uu += u[k][p] * u[k][q];
        EXPECT_NEAR(vv, p == q ? 1.0 : 0.0, 1e-12);
        // Columns of U for non-zero singular values are orthonormal.
        if (w[p] > 1e-9 && w[q] > 1e-9) {
          EXPECT_NEAR(uu, p == q ? 1.0 : 0.0, 1e-12);
        }
      }
  }
}

TEST(LeastSquare, ExactLineHasZeroResidual) {
  // y = 2 + 3 x with basis functions 1 and x.
  Mat A = make(6, 2, [](int i, int j) { return j == 1 ? 1.0 : 0.5 * i; });
  std::vector<double> y(7, 0.0), a(3, 0.0);
  for (int i = 1; i <= 6; ++i) y[i] = 2.0 + 3.0 * A[i][2];
  double chisq = -1.0;
  least_square(A, y, a, 2, chisq);
  EXPECT_NEAR(a[1], 2.0, 1e-12);
  EXPECT_NEAR(a[2], 3.0, 1e-12);
  EXPECT_NEAR(chisq, 0.0, 1e-20);
}

TEST(LeastSquare, NoisyFitMatchesReference) {
  // Reference coefficients and residual sum of squares from an independent QR least squares.
  double x1[] = {0.5, 1.2, 2.3, 3.1, 4.8, 5.5, 6.1, 7.9};
  double x2[] = {2.2, 0.1, 1.5, 3.3, 0.7, 2.8, 1.9, 0.4};
  double yy[] = {1.1, 2.9, 4.2, 7.1, 7.0, 10.3, 10.8, 12.9};
  Mat A = make(8, 3, [&](int i, int j) { return j == 1 ? 1.0 : j == 2 ? x1[i - 1] : x2[i - 1]; });
  std::vector<double> y(9, 0.0), a(4, 0.0);
  for (int i = 1; i <= 8; ++i) y[i] = yy[i - 1];
  double chisq;
  least_square(A, y, a, 3, chisq);
  EXPECT_NEAR(a[1], -0.033714426229799609, 1e-10);
  EXPECT_NEAR(a[2], 1.5970004058636258, 1e-10);
  EXPECT_NEAR(a[3], 0.49797695083104976, 1e-10);
  EXPECT_NEAR(chisq, 2.8610602750160137, 1e-10);

  // The single-precision form agrees to float accuracy and leaves a[0] alone.
  std::vector<std::vector<float>> Af(A.size());
  for (size_t i = 0; i < A.size(); ++i) Af[i].assign(A[i].begin(), A[i].end());
  std::vector<float> yf(y.begin(), y.end()), af{42.0f, 0, 0, 0};
  float chif;
  least_square(Af, yf, af, 3, chif);
  EXPECT_EQ(af[0], 42.0f);
  EXPECT_NEAR(af[2], 1.5970004f, 1e-5);
  EXPECT_NEAR(chif, 2.8610603f, 1e-4);
}

TEST(LeastSquare, RankDeficientDesignGivesMinimumNorm) {
  // Two identical columns: the fit of y = 1 + 4 x splits the slope equally.
  Mat A = make(5, 3, [](int i, int j) { return j == 1 ? 1.0 : double(i); });
  std::vector<double> y(6), a(4, 0.0);
  for (int i = 1; i <= 5; ++i) y[i] = 1.0 + 4.0 * i;
  double chisq;
  least_square(A, y, a, 3, chisq);
  EXPECT_NEAR(a[1], 1.0, 1e-9);
  EXPECT_NEAR(a[2], 2.0, 1e-9);
  EXPECT_NEAR(a[3], 2.0, 1e-9);
  EXPECT_NEAR(chisq, 0.0, 1e-15);

  // Fewer points than functions: a = A^T (A A^T)^-1 y.
  Mat B = make(2, 3, [](int i, int j) { return double(i * j + (j == 1)); });  // rows (2,2,3), (3,4,6)
  std::vector<double> yb{0.0, 1.0, -2.0}, b(4, 0.0);
  least_square(B, yb, b, 3, chisq);
  // A A^T = [[17, 32], [32, 61]], det 13; (A A^T)^-1 y = (61 + 64, -32 - 34) / 13.
  double t1 = 125.0 / 13, t2 = -66.0 / 13;
  EXPECT_NEAR(b[1], 2 * t1 + 3 * t2, 1e-9);
  EXPECT_NEAR(b[2], 2 * t1 + 4 * t2, 1e-9);
  EXPECT_NEAR(b[3], 3 * t1 + 6 * t2, 1e-9);
  EXPECT_NEAR(chisq, 0.0, 1e-15);
}

TEST(Svdfit, ZeroesNegligibleSingularValuesAndGivesCovariance) {
  Mat A = make(6, 3, [](int i, int j) { return j == 3 ? i * (1.0 + 1e-9) : j == 2 ? i : 1.0; });
  std::vector<double> y(7), sig(7, 0.5), a(4, 0.0), w(4, 0.0);
  for (int i = 1; i <= 6; ++i) y[i] = 3.0 - i;
  Mat u, v(4, std::vector<double>(4, 0.0));
  double chisq;
  svdfit(A, y, sig, 6, a, 3, u, v, w, &chisq);
  int zeros = 0;
  for (int j = 1; j <= 3; ++j) zeros += w[j] == 0.0;
  EXPECT_EQ(zeros, 1);
  EXPECT_NEAR(a[1], 3.0, 1e-7);
  EXPECT_NEAR(a[2] + a[3], -1.0, 1e-7);

  // Full-rank design: the covariance is (A^T diag(1/sig^2) A)^-1.
  Mat C = make(5, 2, [](int i, int j) { return j == 1 ? 1.0 : double(i); });
  std::vector<double> yc{0, 1, 2, 2, 4, 5}, sc(6, 1.0), ac(3), wc(3);
  Mat uc, vc(3, std::vector<double>(3)), cvm;
  svdfit(C, yc, sc, 5, ac, 2, uc, vc, wc, &chisq);
  svdvar(vc, 2, wc, cvm);
  // A^T A = [[5, 15], [15, 55]], inverse [[55, -15], [-15, 5]] / 50.
  EXPECT_NEAR(cvm[1][1], 1.1, 1e-12);
  EXPECT_NEAR(cvm[1][2], -0.3, 1e-12);
  EXPECT_NEAR(cvm[2][1], -0.3, 1e-12);
  EXPECT_NEAR(cvm[2][2], 0.1, 1e-12);
}

TEST(SvdDeathTest, MalformedMatricesAreFatal) {
  Mat a = make(3, 2, [](int, int) { return 1.0; });
  Mat v;
  std::vector<double> w;
  EXPECT_DEATH(svdcmp(a, 4, 2, w, v), "svdcmp of a 4 x 2 matrix given 4 rows");
  EXPECT_DEATH(svdcmp(a, 3, 3, w, v), "svdcmp: row 1 has 3 entries for 3 columns");
  a[2][1] = std::nan("");
  EXPECT_DEATH(svdcmp(a, 3, 2, w, v), "no convergence in 30 svdcmp iterations");
}

// Each fit refuses sizes one short of what its arguments need; sizes that are just enough fit.
TEST(FitSizeDeathTest, SizesOneShortAreFatalAndJustEnoughFits) {
  // svdfit of 2 points and 1 function: 1-based rows 1..2, entries 1..1.
  auto svd = [](int ndata, int rows, int row_len, int ys, int sigs) {
    Mat A(rows, std::vector<double>(row_len, 1.0)), u, v(3, std::vector<double>(3, 0.0));
    std::vector<double> y(ys, 1.0), sig(sigs, 1.0), a, w(3, 0.0);
    double chisq = -1.0;
    svdfit(A, y, sig, ndata, a, 1, u, v, w, &chisq);
    return chisq;
  };
  EXPECT_NEAR(svd(2, 3, 2, 3, 3), 0.0, 1e-12);
  EXPECT_DEATH(svd(0, 3, 2, 3, 3), "svdfit of 0 points and 1 functions");
  EXPECT_DEATH(svd(2, 2, 2, 3, 3), "svdfit of 2 points and 1 functions given 2 rows");
  EXPECT_DEATH(svd(2, 3, 2, 2, 3), "given 3 rows, 2 values and 3 deviations");
  EXPECT_DEATH(svd(2, 3, 2, 3, 2), "given 3 rows, 3 values and 2 deviations");
  EXPECT_DEATH(svd(2, 3, 1, 3, 3), "svdfit: row 1 has 1 entries for 1 functions");

  // medfit of ndata points reads x[1..ndata] and y[1..ndata].
  auto med = [](int ndata, int xs, int ys) {
    std::vector<float> x(xs), y(ys);
    for (int i = 0; i < xs; ++i) x[i] = static_cast<float>(i);
    for (int i = 0; i < ys; ++i) y[i] = static_cast<float>(2 * i);
    float a = -1.0f, b = -1.0f, d = -1.0f;
    medfit(x, y, ndata, &a, &b, &d);
    return a;
  };
  testing::internal::CaptureStderr();
  EXPECT_NEAR(med(1, 2, 2), 2.0f, 1e-6);  // one point: the horizontal line through it
  testing::internal::GetCapturedStderr();
  EXPECT_DEATH(med(0, 2, 2), "medfit of 0 points given 2 x and 2 y values");
  EXPECT_DEATH(med(2, 3, 2), "medfit of 2 points given 3 x and 2 y values");

  // gaussj needs n rows of n entries and, with a right-hand side, n rows of m entries.
  using FMat = std::vector<std::vector<float>>;
  std::vector<std::vector<int>> work;
  const struct {
    FMat a, b;
    const char* message;
  } cases[] = {
      {{{1, 0}, {0}}, {}, "gaussj: row 1 has 1 entries, not 2"},
      {{{1, 0}, {0, 1, 0}}, {}, "gaussj: row 1 has 3 entries, not 2"},
      {{{1, 0}, {0, 1}}, {{1}}, "gaussj: 1 right-hand rows for a 2 x 2 matrix"},
      {{{1, 0}, {0, 1}}, {{1}, {1}, {1}}, "gaussj: 3 right-hand rows for a 2 x 2 matrix"},
      {{{1, 0}, {0, 1}}, {{1, 2}, {1}}, "gaussj: right-hand row 1 has 1 entries, not 2"},
  };
  for (const auto& c : cases) {
    FMat a = c.a, b = c.b;
    EXPECT_DEATH(gaussj(a, b, work), c.message);
  }
}

TEST(Pythag, AvoidsOverflowAndUnderflow) {
  EXPECT_DOUBLE_EQ(pythag(3, -4), 5.0);
  EXPECT_DOUBLE_EQ(pythag(1e200, 1e200), std::sqrt(2.0) * 1e200);
  EXPECT_DOUBLE_EQ(pythag(-1e-200, 1e-200), std::sqrt(2.0) * 1e-200);
  EXPECT_EQ(pythag(0, 0), 0.0);
}

TEST(Gaussj, InvertsAndSolves) {
  std::vector<std::vector<float>> id{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, rhs{{1}, {2}, {3}};
  std::vector<std::vector<int>> work;
  auto id0 = id;
  auto rhs0 = rhs;
  EXPECT_EQ(gaussj(id, rhs, work), 1);
  EXPECT_EQ(id, id0);
  EXPECT_EQ(rhs, rhs0);
  EXPECT_EQ(work.size(), 3u);

  std::vector<std::vector<float>> a{{2, 1, 1}, {1, 3, 2}, {1, 0, 0}}, b{{4, 1}, {5, 0}, {6, 2}};
  auto a0 = a;
  auto b0 = b;
  EXPECT_EQ(gaussj(a, b, work), 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float x = 0;
      for (int k = 0; k < 3; ++k) x += a0[i][k] * a[k][j];
      EXPECT_NEAR(x, i == j ? 1.0f : 0.0f, 1e-5);
    }
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 3; ++i) {
      float x = 0;
      for (int k = 0; k < 3; ++k) x += a0[i][k] * b[k][c];
      EXPECT_NEAR(x, b0[i][c], 1e-5);
    }
}

// Inverses and solutions computed apart in exact fractions, and the pivots of each step (work
// row 0: column, row 1: row, as the rows stand then). Every row but the first takes a pivot off the
// diagonal: the largest element, the later one of equal size; the 3 x 3 and 4 x 4 cases chain
// column interchanges that share a column, so they must be undone in reverse order.
TEST(Gaussj, MatchesInversesComputedApartWithPivotsOffTheDiagonal) {
  using FMat = std::vector<std::vector<float>>;
  using DMat = std::vector<std::vector<double>>;
  const struct {
    FMat a, b;
    DMat inverse, solution;
    std::vector<int> pivot_col, pivot_row;
  } cases[] = {
      {{{2, 1, 1}, {1, 3, 2}, {1, 0, 0}}, {{4, 1}, {5, 0}, {6, 2}},
       {{0, 0, 1}, {-2, 1, 3}, {3, -1, -5}},
       {{6, 2}, {15, 4}, {-23, -7}}, {1, 0, 2}, {1, 0, 2}},
      {{{0, 1}, {1, 0}}, {{1}, {2}},  // a tie: the later 1 is the pivot
       {{0, 1}, {1, 0}},
       {{2}, {1}}, {0, 1}, {1, 1}},
      {{{1, 5, 2}, {0, 1, 4}, {3, 1, 0}}, {{1, 0}, {2, 1}, {3, 0}},
       {{-0.08, 0.04, 0.36}, {0.24, -0.12, -0.08}, {-0.06, 0.28, 0.02}},
       {{1.08, 0.04}, {-0.24, -0.12}, {0.56, 0.28}}, {1, 2, 0}, {0, 0, 0}},
      {{{0, 2, 1}, {1, 0, 3}, {4, 1, 0}}, {{1}, {2}, {3}},
       {{-0.12, 0.04, 0.24}, {0.48, -0.16, 0.04}, {0.04, 0.32, -0.08}},
       {{0.68}, {0.28}, {0.44}}, {0, 2, 1}, {2, 1, 1}},
      {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{1}, {2}, {3}},
       {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
       {{2}, {3}, {1}}, {1, 0, 2}, {2, 2, 2}},
      {{{1, 2, 0, 3}, {0, 1, 6, 1}, {5, 0, 1, 2}, {2, 7, 1, 0}},
       {{1, 0}, {2, 1}, {3, 0}, {4, -1}},
       {{-1.0 / 8, -1.0 / 24, 5.0 / 24, 1.0 / 24},
        {9.0 / 200, -7.0 / 600, -37.0 / 600, 79.0 / 600},
        {-13.0 / 200, 33.0 / 200, 3.0 / 200, -1.0 / 200},
        {69.0 / 200, 13.0 / 600, -17.0 / 600, -61.0 / 600}},
       {{7.0 / 12, -1.0 / 12}, {109.0 / 300, -43.0 / 300}, {0.29, 0.17}, {-31.0 / 300, 37.0 / 300}},
       {1, 2, 0, 3}, {3, 3, 3, 3}},
  };
  for (const auto& c : cases) {
    FMat a = c.a, b = c.b;
    std::vector<std::vector<int>> work;
    ASSERT_EQ(gaussj(a, b, work), 1);
    const size_t n = a.size();
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) EXPECT_NEAR(a[i][j], c.inverse[i][j], 1e-5) << n << " " << i << j;
      for (size_t j = 0; j < b[i].size(); ++j)
        EXPECT_NEAR(b[i][j], c.solution[i][j], 1e-5) << n << " " << i << j;
    }
    EXPECT_EQ(std::vector<int>(work[0].begin(), work[0].begin() + n), c.pivot_col);
    EXPECT_EQ(std::vector<int>(work[1].begin(), work[1].begin() + n), c.pivot_row);
  }
}

TEST(Gaussj, SingularMatrixReturnsZero) {
  std::vector<std::vector<float>> a{{1, 2}, {0, 0}}, b{{1}, {1}};
  std::vector<std::vector<int>> work;
  EXPECT_EQ(gaussj(a, b, work), 0);
  std::vector<std::vector<float>> c{{1, 2}, {2, 4}}, d{{1}, {1}};
  EXPECT_EQ(gaussj(c, d, work), 0);
}

TEST(Medfit, ExactLineNeedsNoBracketing) {
  std::vector<float> x{0, 1, 2, 3, 4, 5}, y{0, 3, 5, 7, 9, 11};  // y = 1 + 2 x for points 1..5
  float a, b, abdev;
  testing::internal::CaptureStderr();
  medfit(x, y, 5, &a, &b, &abdev);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "aa = 1 bb 2\n");
  EXPECT_NEAR(a, 1.0f, 1e-5);
  EXPECT_NEAR(b, 2.0f, 1e-5);
  EXPECT_NEAR(abdev, 0.0f, 1e-5);
}

TEST(Medfit, OutlierDoesNotMoveTheLine) {
  std::vector<float> x{0}, y{0};
  for (int i = 1; i <= 9; ++i) {
    x.push_back(static_cast<float>(i));
    y.push_back(0.5f + 1.5f * i + (i % 2 ? 0.1f : -0.1f));
  }
  y[7] += 30.0f;  // one gross outlier
  float a, b, abdev;
  testing::internal::CaptureStderr();
  medfit(x, y, 9, &a, &b, &abdev);
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(b, 1.5f, 0.05f);
  EXPECT_NEAR(a, 0.5f, 0.3f);
  EXPECT_LT(abdev, 30.0f / 9 + 0.2f);
  // The slope found is a zero crossing of rofunc: its sign changes across it.
  float step = 0.1f;
  EXPECT_LE(rofunc(b - step) * rofunc(b + step), 0.0f);
}

// The least deviation sum over the lines through two points of distinct x (an optimal line
// is among them), in double precision.
double brute_force_lad(const std::vector<float>& x, const std::vector<float>& y, int n) {
  double best = HUGE_VAL;
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) {
      if (x[i] == x[j]) continue;
      const double b = (static_cast<double>(y[j]) - y[i]) / (static_cast<double>(x[j]) - x[i]);
      const double a = y[i] - b * x[i];
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += std::fabs(y[k] - (a + b * x[k]));
      best = std::min(best, s);
    }
  return best;
}

TEST(Medfit, ReturnsTheLeastAbsoluteDeviationLine) {
  struct Case {
    std::vector<float> x, y;  // 1-based
  };
  std::vector<Case> cases = {
      {{0, 10, 5, -3}, {0, -8, -16, 4}},  // a bracketing search stops at a sum of 32.9, not 12.6
      {{0, 1, 2}, {0, 5, -1}},
      {{0, 1, 2, 3, 4}, {0, 1, 1, 1, 9}},  // three points on one line
  };
  // Random sets: small integer grids (ties, collinear points) and continuous values.
  Random::reset(17);
  for (int t = 0; t < 300; ++t) {
    const int n = 2 + t % 14;
    Case c{{0}, {0}};
    for (int i = 1; i <= n; ++i) {
      const bool grid = t % 2 == 0;
      c.x.push_back(grid ? std::floor(static_cast<float>(uniform(-6, 6))) : static_cast<float>(uniform(-10, 10)));
      c.y.push_back(grid ? std::floor(static_cast<float>(uniform(-20, 20))) : static_cast<float>(uniform(-50, 50)));
    }
    cases.push_back(c);
  }
  for (size_t t = 0; t < cases.size(); ++t) {
    Case& c = cases[t];
    const int n = static_cast<int>(c.x.size()) - 1;
    bool spread = false;
    for (int i = 2; i <= n; ++i) spread = spread || c.x[i] != c.x[1];
    if (!spread) continue;
    float a, b, abdev;
    testing::internal::CaptureStderr();
    medfit(c.x, c.y, n, &a, &b, &abdev);
    testing::internal::GetCapturedStderr();
    double got = 0.0;
    for (int k = 1; k <= n; ++k) got += std::fabs(c.y[k] - (static_cast<double>(a) + static_cast<double>(b) * c.x[k]));
    const double best = brute_force_lad(c.x, c.y, n);
    ASSERT_LE(got, best + 1e-4 * (1.0 + best)) << "case " << t;
    EXPECT_NEAR(abdev * n, best, 1e-4 * (1.0 + best)) << "case " << t;
  }
  EXPECT_NEAR(brute_force_lad(cases[0].x, cases[0].y, 3), 12.615385, 1e-5);
}

TEST(Medfit, EqualXGivesTheHorizontalLineThroughTheMedian) {
  // Four points: the median is the mean of the two middle values.
  std::vector<float> x{0, 2, 2, 2, 2}, y{0, 1, 9, 2, 5};
  float a, b, abdev;
  testing::internal::CaptureStderr();
  medfit(x, y, 4, &a, &b, &abdev);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(b, 0.0f);
  EXPECT_EQ(a, 3.5f);
  EXPECT_EQ(abdev, (2.5f + 5.5f + 1.5f + 1.5f) / 4);
}

TEST(Vector, AddressesTheGivenIndexRange) {
  float* v = _vector(-3, 5);
  for (long i = -3; i <= 5; ++i) v[i] = static_cast<float>(i);
  EXPECT_EQ(v[-3] + v[5], 2.0f);
  free_vector(v, -3, 5);
  EXPECT_DEATH(_vector(5, 2), "allocation failure in vector\\(\\)");
}

TEST(MedfitDeathTest, TooFewValuesAreFatal) {
  std::vector<float> x{0, 1}, y{0, 1, 2};
  float a, b, d;
  EXPECT_DEATH(medfit(x, y, 2, &a, &b, &d), "medfit of 2 points given 2 x and 3 y values");
}

TEST(MedfitDeathTest, APointThatIsNotFiniteIsFatal) {
  struct Case {
    int point;
    float x, y;
    const char* message;
  };
  const Case cases[] = {
      {3, 2.0f, NAN, "medfit: point 3 is not finite \\(x = 2, y = nan\\)"},
      {1, INFINITY, 1.0f, "medfit: point 1 is not finite \\(x = inf, y = 1\\)"},
      {4, -INFINITY, 0.0f, "medfit: point 4 is not finite \\(x = -inf, y = 0\\)"},
  };
  for (const Case& c : cases) {
    std::vector<float> x{0, 1, 2, 3, 4}, y{0, 1, 3, 2, 5};
    x[c.point] = c.x;
    y[c.point] = c.y;
    float a, b, d;
    EXPECT_DEATH(medfit(x, y, 4, &a, &b, &d), c.message) << c.point;
  }
}

}  // namespace
