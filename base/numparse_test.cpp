// Whole-token number parsing: what is a number of each type and what is not.
#include "base/numparse.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

namespace {

TEST(NumParse, IntegersAreWholeTokensWithinTheirType) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  const Case cases[] = {
      {"0", true, 0},          {"-17", true, -17},      {"+5", true, 5},
      {"2147483647", true, INT_MAX}, {"-2147483648", true, INT_MIN},
      {"2147483648", false, 0}, {"", false, 0},          {"12abc", false, 0},
      {"1e3", false, 0},       {"2.5", false, 0},       {" 1", false, 0},
      {"1 ", false, 0},        {"+-1", false, 0},       {"0x1A", false, 0},
      {"-", false, 0},         {"abc", false, 0},
  };
  for (const Case& c : cases) {
    int v = 99;
    EXPECT_EQ(parse_int(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  long long big;
  EXPECT_TRUE(parse_long("99999999999", big));
  EXPECT_EQ(big, 99999999999LL);
}

TEST(NumParse, RealsAreDecimalWholeTokens) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  };
  const Case cases[] = {
      {"1.5", true, 1.5f},   {"-2e-3", true, -0.002f}, {".25", true, 0.25f},
      {"7.", true, 7.0f},    {"+3E2", true, 300.0f},   {"3.4028235e38", true, FLT_MAX},
      {"nan", false, 0},     {"inf", false, 0},        {"0x1p3", false, 0},
      {"1e300", false, 0},   {"1e", false, 0},         {".", false, 0},
      {"1.5x", false, 0},    {"", false, 0},           {"NA", false, 0},
  };
  for (const Case& c : cases) {
    float v = 99;
    EXPECT_EQ(parse_float(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_FLOAT_EQ(v, c.value) << c.text;
    }
  }
  double d;
  EXPECT_TRUE(parse_double("1e300", d));
  EXPECT_FALSE(parse_double("1e999", d));
}

TEST(NumParse, PrefixIntegersClampToInt) {
  EXPECT_EQ(prefix_int("  42abc"), 42);
  EXPECT_EQ(prefix_int("x"), 0);
  EXPECT_EQ(prefix_int("99999999999"), INT_MAX);
  EXPECT_EQ(prefix_int("-99999999999"), INT_MIN);
}

}  // namespace
