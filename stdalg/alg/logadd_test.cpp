// Log-add: sums of probabilities, log 0 in both of its forms, not-a-number operands.
#include "stdalg/alg/logadd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kLog0 = -std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(LogAddTest, AddsProbabilities) {
  const struct {
    float a, b, sum;
  } cases[] = {
      {logf(0.2f), logf(0.6f), logf(0.8f)},
      {logf(0.6f), logf(0.2f), logf(0.8f)},
      {0.0f, 0.0f, logf(2.0f)},
      {-1000.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) EXPECT_NEAR(log_add(c.a, c.b), c.sum, 1e-6f) << c.a << " " << c.b;
}

TEST(LogAddTest, LogZeroInBothFormsLeavesTheOtherOperand) {
  EXPECT_EQ(log_add(kLog0, 0.0f), 0.0f);
  EXPECT_EQ(log_add(0.0f, kLog0), 0.0f);
  EXPECT_EQ(log_add(kLog0, kLog0), kLog0);
  EXPECT_EQ(log_add(-kInf, -kInf), -kInf);
  EXPECT_EQ(log_add(-kInf, -2.5f), -2.5f);
  EXPECT_EQ(log_add(-2.5f, -kInf), -2.5f);
  EXPECT_EQ(log_add(-kInf, kLog0), kLog0);
}

TEST(LogAddTest, NotANumberPropagates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(std::isnan(log_add(nan, 0.0f)));
  EXPECT_TRUE(std::isnan(log_add(0.0f, nan)));
}

}  // namespace
