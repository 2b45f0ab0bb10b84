// Scalar functions: the piecewise-linear curve's segments, ends and steps; the simple kinds; option
// reading and its failures.
#include "stdalg/alg/scalar_func.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/options.h"
#include "base/options_testing.h"

namespace {

// Builds a curve through init, which copies the first N entries of xs and ys and is fatal when
// either holds fewer; the owning pointer also converts to unique_ptr<scalar_func> for tests of the
// virtual call.
template <int N>
std::unique_ptr<sf_plinear<N>> curve(const std::vector<float>& xs, const std::vector<float>& ys) {
  auto f = std::make_unique<sf_plinear<N>>();
  f->init(xs, ys);
  return f;
}

struct Sample {
  float x, y;
};

TEST(PLinearTest, TwoPointsAreFlatOutsideAndLinearInside) {
  auto f = curve<2>({0, 10}, {0, 1});
  // At 2.5 the chord of segment [0, 10) gives 0 + (1 - 0) * (2.5 - 0) / 10 = 0.25; x = 10 fails
  // every x < m_x[i] test, so it takes y[1] = 1.
  for (Sample s : {Sample{-5, 0}, {0, 0}, {2.5f, 0.25f}, {10, 1}, {20, 1}}) {
    EXPECT_FLOAT_EQ(f->eval(s.x), s.y) << "x = " << s.x;
  }
  EXPECT_FLOAT_EQ(f->eval(NAN), 1.0f);  // fails every comparison: last value
}

TEST(PLinearTest, EqualXFormsAStepTakenAtOnce) {
  // Points (0, 1), (1, 0), (1, 5): at x = 1 both x < 1 tests fail, so eval returns y[2] = 5, and
  // the zero-width segment [1, 1) is never divided by.
  auto f = curve<3>({0, 1, 1}, {1, 0, 5});
  EXPECT_FLOAT_EQ(f->eval(0.5f), 0.5f);
  EXPECT_FLOAT_EQ(f->eval(1.0f), 5.0f);
  // On the first chord, 1 + (0 - 1) * 0.999 / 1 = 0.001.
  EXPECT_NEAR(f->eval(0.999f), 0.001f, 1e-6);
}

TEST(PLinearTest, InnerPointsStartTheirSegment) {
  auto f = curve<4>({1, 2, 3, 4}, {0, 1, 1, 0});
  // 3.5 lies in [3, 4), giving 1 + (0 - 1) * 0.5 = 0.5; 2.0 fails x < 2 and lands in [2, 3), whose
  // start value is y[1] = 1.
  EXPECT_FLOAT_EQ(f->eval(3.5f), 0.5f);
  EXPECT_FLOAT_EQ(f->eval(2.0f), 1.0f);
  EXPECT_FLOAT_EQ(f->eval(4.0f), 0.0f);
  EXPECT_FLOAT_EQ(f->eval(0.0f), 0.0f);
}

TEST(PLinearTest, CallOperatorGoesThroughEval) {
  std::unique_ptr<scalar_func> f = curve<2>({0, 10}, {0, 1});
  EXPECT_FLOAT_EQ((*f)(2.5f), f->eval(2.5f));
}

TEST(PLinearTest, PointsComeAsPairsAndExtraItemsAreIgnored) {
  // Six numbers where sf_plinear<2> needs four: the pairs (-1, 2) and (3, 4) are taken, and 5, 6
  // go unread.
  options o = options_from_text("[S]\nPoints = { f 6\n-1 2 3 4\n5 6\n}\n");
  sf_plinear<2> f;
  f.init_from_options(o, "S");
  EXPECT_FLOAT_EQ(f.get_pt_x(0), -1);
  EXPECT_FLOAT_EQ(f.get_pt_y(0), 2);
  EXPECT_FLOAT_EQ(f.get_pt_x(1), 3);
  EXPECT_FLOAT_EQ(f.get_pt_y(1), 4);
}

TEST(PLinearDeathTest, TooFewPointsAreFatal) {
  options o = options_from_text("[S]\nPoints = { f 4\n0 0 1 1\n}\n");
  sf_plinear<3> f;
  EXPECT_DEATH(f.init_from_options(o, "S"), "Points holds 4 numbers, needs 6");
  EXPECT_DEATH(f.init({0, 1}, {0, 1}), "needs 3 points");
  EXPECT_DEATH(f.get_pt_x(3), "point index 3 out of range");
  EXPECT_DEATH(f.get_pt_y(-1), "point index -1 out of range");
  EXPECT_DEATH(f.get_pt_x(-1), "point index -1 out of range");
  EXPECT_DEATH(f.get_pt_y(3), "point index 3 out of range");
  // Only the count of numbers is checked, so five numbers fail for the same reason as four.
  options odd = options_from_text("[S]\nPoints = { f 5\n0 0 1 1 2\n}\n");
  EXPECT_DEATH(f.init_from_options(odd, "S"), "Points holds 5 numbers, needs 6");
  options exact = options_from_text("[S]\nPoints = { f 6\n0 0 1 1 2 4\n}\n");
  f.init_from_options(exact, "S");  // exactly three pairs are enough
  EXPECT_FLOAT_EQ(f.get_pt_y(2), 4);
}

TEST(SimpleFuncTest, ConstLinearAndDeltaReadTheirKeys) {
  options o = options_from_text("[S]\nConstVal = 2.5\ny0 = 1\nk = 2\nDeltaVal = 2\n");
  sf_const c;
  sf_linear l;
  sf_delta d;
  c.init_from_options(o, "S");
  l.init_from_options(o, "S");
  d.init_from_options(o, "S");
  EXPECT_FLOAT_EQ(c.eval(-100), 2.5f);
  // k * x + y0 = 2 * 3 + 1.
  EXPECT_FLOAT_EQ(l.eval(3), 7);
  EXPECT_FLOAT_EQ(d.eval(2), 1);
  EXPECT_FLOAT_EQ(d.eval(2.0001f), 0);
  // NaN compares unequal to every value, so the delta is 0 there.
  EXPECT_FLOAT_EQ(d.eval(NAN), 0);
}

TEST(SimpleFuncDeathTest, MissingKeyIsFatalInKeyOrder) {
  options o;
  sf_linear l;
  // The store is empty, and sf_linear reads "y0" before "k", so the first failure names y0.
  EXPECT_DEATH(l.init_from_options(o, "S"), "option does not exists: S::y0");
  sf_plinear<2> p;
  EXPECT_DEATH(p.init_from_options(o, "S"), "option does not exists: S::Points");
}

}  // namespace
