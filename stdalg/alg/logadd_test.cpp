// Log-add against the sum computed in double precision, and its log-0 operands.
#include "stdalg/alg/logadd.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

TEST(LogAdd, SumsProbabilitiesGivenAsLogs) {
  const float cases[][2] = {{0.0f, 0.0f}, {-1.0f, -2.0f}, {-2.0f, -1.0f}, {-0.1f, -30.0f},
                            {-700.5f, -701.25f}, {-3.0f, -19.9f}};
  for (const auto& c : cases) {
    // At -700 the exponentials still fit in a double; log_add only exponentiates the difference of
    // its operands.
    const double want = std::log(std::exp(double(c[0])) + std::exp(double(c[1])));
    EXPECT_NEAR(log_add(c[0], c[1]), want, 1e-5 * std::max(1.0, std::fabs(want)))
        << c[0] << " " << c[1];
  }
}

TEST(LogAdd, FarApartOperandsGiveTheLargerOneExactly) {
  EXPECT_EQ(log_add(-1.0f, -40.0f), -1.0f);
  EXPECT_EQ(log_add(-40.0f, -1.0f), -1.0f);
  // The short cut keeps the bits of the full formula just above and below the threshold.
  for (float d : {-16.5f, -16.9f, -17.0f, -17.1f, -17.5f}) {
    const float a = -0.25f, b = a + d;
    EXPECT_EQ(log_add(a, b), a + logf(expf(b - a) + 1.0f)) << d;
  }
}

TEST(LogAdd, LogZeroOperands) {
  const float inf = INFINITY;
  // Equal operands add logf(2) to -FLT_MAX, which rounds back to -FLT_MAX.
  EXPECT_EQ(log_add(-FLT_MAX, -FLT_MAX), -FLT_MAX);
  EXPECT_EQ(log_add(-inf, -inf), -inf);
  EXPECT_EQ(log_add(-inf, -2.5f), -2.5f);
  EXPECT_EQ(log_add(-2.5f, -inf), -2.5f);
  EXPECT_EQ(log_add(-FLT_MAX, -2.5f), -2.5f);
  EXPECT_EQ(log_add(-inf, -FLT_MAX), -FLT_MAX);
  // A NaN first operand fails every comparison and makes d NaN, so the formula yields NaN. A NaN
  // after -inf is returned as b.
  EXPECT_TRUE(std::isnan(log_add(NAN, -inf)));
  EXPECT_TRUE(std::isnan(log_add(-inf, NAN)));
  EXPECT_TRUE(std::isnan(log_add(NAN, -1.0f)));
}

TEST(LogAdd, NotANumberPropagates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(log_add(nan, 0.0f)));
  EXPECT_TRUE(std::isnan(log_add(0.0f, nan)));
}

}  // namespace
