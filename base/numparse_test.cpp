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
      {"2147483648", false, 0}, {"-2147483649", false, 0}, {"", false, 0},
      {"12abc", false, 0},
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
      // The overflow boundary: FLT_MAX + half its spacing = 2^128 - 2^103 rounds (to even) to
      // infinity; anything below it rounds to FLT_MAX, also the integer just below, which a
      // double cannot tell from the boundary.
      {"340282346638528859811704183484516925440", true, FLT_MAX},   // FLT_MAX exactly
      {"340282356779733623858607532500980858880", true, FLT_MAX},   // the double below it
      {"340282356779733661637539395458142568447", true, FLT_MAX},
      {"-340282356779733661637539395458142568447", true, -FLT_MAX},
      {"3.40282356779733661637539395458142568447e38", true, FLT_MAX},
      {"340282356779733661637539395458142568448", false, 0},
      {"-340282356779733661637539395458142568448", false, 0},
      {"340282356779733661637539395458142568449", false, 0},
      // Just above the halfway point 1 + 2^-24 between 1 and the next float: rounds up. Through
      // a double it lands on the halfway point and rounds to even, down to 1.
      {"1.0000000596046448", true, 0x1.000002p0f},
      {"1.0000000596046447", true, 1.0f},  // just below it
      {"-1.0000000596046448", true, -0x1.000002p0f},
      // Below the normal range: subnormals are kept, values under half the least one read as 0.
      {"1e-40", true, 1e-40f},
      {"1e-50", true, 0.0f},
  };
  for (const Case& c : cases) {
    float v = 99;
    EXPECT_EQ(parse_float(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;  // exact: FLT_MAX is one ulp from infinity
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
