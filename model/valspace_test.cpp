// Value spaces: the three-state and K-state maps, the range-binned table and its look-up, and the
// probabilistic tables with their two rounding rules, probe lines and failures.
#include "model/valspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/options.h"
#include "base/options_testing.h"
#include "stdalg/alg/scalar_func.h"

namespace {

// ValSpace3 is built from an empty options store because its constructor reads nothing. The cases
// sit on both sides of the borders ±1: exactly 1 and -1 stay in state 0, and NaN maps to state 0
// like the values inside [-1, 1].
TEST(ValSpace3Test, StatesAndIndicatorProbabilities) {
  options o;
  ValSpace3 vs(o, "kaka");
  EXPECT_EQ(vs.max_state_id, 3);
  EXPECT_EQ(vs.get_zero_state(), 0);
  const struct {
    float v;
    int s;
  } cases[] = {{1.5f, 1}, {-1.5f, 2}, {1.0f, 0}, {-1.0f, 0}, {0.0f, 0}, {NAN, 0}};
  for (auto c : cases) EXPECT_EQ(vs.get_state_of_val(c.v), c.s) << c.v;
  // The probability is an indicator: 1 for the value's own state and 0 for any other, including
  // state 3, one past the last id.
  EXPECT_EQ(vs.get_val_state_prob(1, 2.0f), 1.0f);
  EXPECT_EQ(vs.get_val_state_prob(0, 2.0f), 0.0f);
  EXPECT_EQ(vs.get_val_state_prob(3, 0.0f), 0.0f);
}

// k = 2 gives the three states 0..2: 2.7 clamps to 2, -0.1 clamps to 0, and 1.9 truncates to 1.
TEST(ValSpaceKTest, ClampsAndTruncates) {
  options o;
  ValSpaceK vs(o, "x", 2);
  EXPECT_EQ(vs.max_state_id, 3);
  EXPECT_EQ(vs.get_state_of_val(2.7f), 2);
  EXPECT_EQ(vs.get_state_of_val(-0.1f), 0);
  EXPECT_EQ(vs.get_state_of_val(1.9f), 1);
  EXPECT_EQ(vs.get_state_of_val(NAN), 0);
  // The weight is the clamped value whatever state is asked: 1.5 stays 1.5, 3.0 clamps to 2 and
  // -1.0 to 0.
  EXPECT_EQ(vs.get_val_state_prob(0, 1.5f), 1.5f);
  EXPECT_EQ(vs.get_val_state_prob(1, 3.0f), 2.0f);
  EXPECT_EQ(vs.get_val_state_prob(2, -1.0f), 0.0f);
}

// Writes a [D] section whose Ranges is a braced list (the count, then the borders) and whose
// BinSize is given as text, so a zero or negative bin size can reach the constructor.
options discrete_opts(const std::string& ranges, const std::string& bin) {
  return options_from_text("[D]\nRanges = { f " + ranges + "\n}\nBinSize = " + bin + "\n");
}

// The constructor writes a summary line on standard error; it is captured so that it stays out of
// the test log, and handed back through err when asked for.
std::unique_ptr<ValSpaceDiscrete> discrete(const std::string& ranges, const std::string& bin,
                                           std::string* err = nullptr) {
  options o = discrete_opts(ranges, bin);
  testing::internal::CaptureStderr();
  auto vs = std::make_unique<ValSpaceDiscrete>(o, "D");
  std::string e = testing::internal::GetCapturedStderr();
  if (err) *err = e;
  return vs;
}

// With borders -1 0 1 and bins of 0.5, the bins start at -1, -0.5, 0, 0.5 and 1, with states 0, 1,
// 2, 2 and 3. In the last case the border 3 comes after 5, so state 2 never appears and six bins
// run from 0 to 5.
TEST(ValSpaceDiscreteTest, BinTables) {
  const struct {
    const char* ranges;
    const char* bin;
    std::vector<int> table;
  } cases[] = {
      {"3\n-1 0 1", "0.5", {0, 1, 2, 2, 3}},
      {"1\n7", "0.3", {0, 1}},
      {"2\n0 10", "4", {0, 1, 1, 2}},
      {"3\n0 5 3", "1", {0, 1, 1, 1, 1, 3}},  // a border out of order takes no bin
  };
  for (const auto& c : cases) {
    auto vs = discrete(c.ranges, c.bin);
    EXPECT_EQ(vs->m_bin_state, c.table) << c.ranges;
    EXPECT_EQ(vs->max_state_id, c.table.back() + 1);
    EXPECT_EQ(vs->get_zero_state(), 0);
  }
  std::string err;
  auto vs = discrete("3\n-1 0 1", "0.5", &err);
  EXPECT_EQ(vs->m_base, -1.0f);
  EXPECT_EQ(vs->m_factor, 2.0f);
  // The summary line reads: 5 bins, base -1, factor 2 (that is, 1 / 0.5), and 4 states.
  EXPECT_EQ(err, "max range size 5 base -1 factor 2 max_state_id 4\n");
}

// The bin comes from (v - base) * factor: -0.6 gives 0.8 and state 0, -0.5 gives 1.0 and state 1,
// and 0.9 gives 3.8 and state 2. A value before the base or past the last bin takes the end
// states.
TEST(ValSpaceDiscreteTest, LookupCountsBinsFromTheFirstBorder) {
  auto vs = discrete("3\n-1 0 1", "0.5");  // bins start at -1, -0.5, 0, 0.5, 1
  const struct {
    float v;
    int s;
  } cases[] = {{-5, 0},   {-0.6f, 0}, {-0.5f, 1}, {-0.1f, 1}, {0, 2},
               {0.9f, 2}, {1, 3},     {100, 3},   {NAN, 0}};
  for (auto c : cases) {
    EXPECT_EQ(vs->get_state_of_val(c.v), c.s) << c.v;
    EXPECT_EQ(vs->get_val_state_prob(c.s, c.v), 1.0f) << c.v;
    EXPECT_EQ(vs->get_val_state_prob(c.s + 1, c.v), 0.0f) << c.v;
  }
}

// Each bad set dies at construction with a message that starts with the scope. The "+" of 2e+09 is
// escaped because the death message is a regular expression.
TEST(ValSpaceDiscreteDeathTest, BadBinsAreFatal) {
  const struct {
    const char* ranges;
    const char* bin;
    const char* message;
  } cases[] = {
      {"2\n0 1", "0", "D: BinSize must be greater than 0, got 0"},
      {"2\n0 1", "-0.5", "D: BinSize must be greater than 0, got -0.5"},
      {"0", "1", "D: Ranges holds no border"},
      {"2\n1e9 2e9", "1", "D: BinSize 1 too small for border 2e\\+09"},
  };
  for (const auto& c : cases) {
    options bad = discrete_opts(c.ranges, c.bin);
    EXPECT_DEATH(ValSpaceDiscrete(bad, "D"), c.message);
  }
  // With no [D] section, the option lookup itself is fatal before any bin is built.
  options o;
  EXPECT_DEATH(ValSpaceDiscrete(o, "D"), "option does not exists: D::Ranges");
}

// Three states over [-2, 2] in bins of 0.5 (left edges -2, -1.5, ..., 2):
//   low  1 up to -1, falling to 0 at 0;  mid 0 at -1, 1 at 0, 0 at 1;  high 0 at 0, 1 from 1 on.
const char* const kProbOptions =
    "[VS]\nFuncScopes = { s 3\nLow\nMid\nHigh\n}\nLogit = 0\nBinSize = 0.5\nRangeMax = 2\n"
    "ZeroState = 1.9\nRangeBase = -2\n"
    "[Low]\nPoints = { f 4\n-1 1 0 0\n}\n"
    "[Mid]\nPoints = { f 6\n-1 0 0 1 1 0\n}\n"
    "[High]\nPoints = { f 8\n0 0 1 1 3 1 4 1\n}\n";

// (2 - (-2)) / 0.5 + 1 gives 9 bins and 3 states. ZeroState 1.9 truncates toward zero to state 1.
TEST(ValSpaceProbTest, TablesFromOptions) {
  options o = options_from_text(kProbOptions);
  testing::internal::CaptureStderr();
  ValSpaceProb vs(o, "VS", false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(vs.max_state_id, 3);
  EXPECT_EQ(vs.m_num_states, 3);
  EXPECT_EQ(vs.get_zero_state(), 1);
  ASSERT_EQ(vs.m_table.row_size(), 9);
  ASSERT_EQ(vs.m_table.col_size(), 3);
  // Ties (bins 3 and 5) keep the earlier state.
  EXPECT_EQ(vs.m_bin_state, (std::vector<int>{0, 0, 0, 0, 1, 1, 2, 2, 2}));
  // Bin 3 has its left edge at -0.5, halfway down Low's fall from 1 at -1 to 0 at 0. Bin 5 at 0.5
  // is halfway up High's rise from 0 at 0 to 1 at 1.
  EXPECT_FLOAT_EQ(vs.m_table.get_elem(3, 0), 0.5f);
  EXPECT_FLOAT_EQ(vs.m_table.get_elem(5, 2), 0.5f);

  // Construction trace, then the 24 probe lines even with Logit 0.
  EXPECT_EQ(err.rfind("into func construction\nstate = 0\nstate = 1\nstate = 2\n", 0), 0u);
  // The options path writes none of the VSProb lines that the init test below checks for.
  EXPECT_EQ(err.find("VSProb"), std::string::npos);
  int probes = 0;
  // The search advances one character past each hit, so a "Pr State of val" line also counts as
  // one probe.
  for (size_t p = 0; (p = err.find("State of val ", p)) != std::string::npos; ++p) ++probes;
  EXPECT_EQ(probes, 24);
  EXPECT_NE(err.find("\nState of val -1.5 0\nState of val 1.5 2\n"), std::string::npos);
  EXPECT_NE(err.find("Pr State of val 1.3 1\n"), std::string::npos);
  EXPECT_TRUE(err.ends_with("State of val -0.7 0\nState of val 0.7 2\n"));
}

// t = (v - range base) / bin size, so v = 0.5 gives (0.5 + 2) * 2 = 5.
TEST(ValSpaceProbTest, StateRoundsOutwardAndWeightTakesTheNextBin) {
  options o = options_from_text(kProbOptions);
  testing::internal::CaptureStderr();
  ValSpaceProb vs(o, "VS", false);
  testing::internal::GetCapturedStderr();
  // v = 0.5: t = 5 exactly; the state reads bin 5, the weight bin 6.
  EXPECT_EQ(vs.get_state_of_val(0.5f), 1);
  // Bin 6 has its left edge at 1.0, where High is 1.
  EXPECT_FLOAT_EQ(vs.get_val_state_prob(2, 0.5f), 1.0f);
  // v = 0.4: t = 4.8; both read bin 5.
  EXPECT_EQ(vs.get_state_of_val(0.4f), 1);
  // Bin 5 has its left edge at 0.5, where High is 0.5.
  EXPECT_FLOAT_EQ(vs.get_val_state_prob(2, 0.4f), 0.5f);
  // v = -0.4: t = 3.2; both read bin 3.
  EXPECT_EQ(vs.get_state_of_val(-0.4f), 0);
  EXPECT_FLOAT_EQ(vs.get_val_state_prob(0, -0.4f), 0.5f);
  // Beyond the range: the end bins.
  EXPECT_EQ(vs.get_state_of_val(1e30f), 2);
  EXPECT_EQ(vs.get_state_of_val(-1e30f), 0);
  EXPECT_FLOAT_EQ(vs.get_val_state_prob(0, -1e30f), 1.0f);
  EXPECT_EQ(vs.get_state_of_val(NAN), 0);
}

// Five bins of 0.25 cover [0, 1]. Only the third function is positive there, so every bin gets
// state 2, and the zero state -0.5 truncates to 0.
TEST(ValSpaceProbTest, ReinitKeepsStatesOfBinsWithoutWeight) {
  options o;
  ValSpaceProb vs(o, "unused", true);
  sf_const c[3];
  std::vector<scalar_func*> funcs = {&c[0], &c[1], &c[2]};
  c[2].m_val = 1;
  testing::internal::CaptureStderr();
  vs.init(funcs, 0, -0.5f, 1, 0.25f, 1);
  EXPECT_EQ(vs.m_bin_state, std::vector<int>(5, 2));
  EXPECT_EQ(vs.get_zero_state(), 0);
  c[2].m_val = 0;
  // The range widens to seven bins, and with no positive weight the first five bins keep their
  // earlier state 2 while the two new bins get 0.
  vs.init(funcs, 0, 2, 1.5f, 0.25f, 0);  // two more bins, nothing positive anywhere
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(vs.m_bin_state, (std::vector<int>{2, 2, 2, 2, 2, 0, 0}));
  EXPECT_EQ(vs.get_zero_state(), 2);
  // Only the first init (Logit 1) starts the trace with the VSProb lines.
  EXPECT_EQ(err.rfind("VSProb max range 5\nVSProb state 0\nVSProb cur_range 0 val 0 = 0\n", 0), 0u);
  EXPECT_NE(err.find("VSProb finally :\n0 0 1 \n"), std::string::npos);
}

TEST(ValSpaceProbTest, BinCountIsTheFloatQuotientPlusOne) {
  options o;
  ValSpaceProb vs(o, "unused", true);
  sf_const c[3];
  std::vector<scalar_func*> funcs = {&c[0], &c[1], &c[2]};
  // (1 - 0) / 0.1f rounds to 10 in float (9.99999985 in double): 11 bins, the last at 1.0.
  const struct {
    float base, max, bin;
    size_t bins;
  } cases[] = {{0, 1, 0.1f, 11}, {-1.5f, 1.5f, 0.1f, 31}, {-2, 2, 0.5f, 9}, {0, 0.3f, 0.1f, 4}};
  testing::internal::CaptureStderr();
  for (auto k : cases) {
    vs.init(funcs, k.base, 0, k.max, k.bin, 0);
    EXPECT_EQ(vs.m_bin_state.size(), k.bins) << k.base << " " << k.max << " " << k.bin;
    EXPECT_EQ(static_cast<size_t>(vs.m_table.row_size()), k.bins);
  }
  testing::internal::GetCapturedStderr();
}

// The span, twice 3.4028235e38, is larger than any float, yet the count matches eight bins of a
// quarter of the span plus one: 9.
TEST(ValSpaceProbTest, WholeFloatLineStillHasABinCount) {
  options o;
  ValSpaceProb vs(o, "unused", true);
  sf_const c[3];
  std::vector<scalar_func*> funcs = {&c[0], &c[1], &c[2]};
  testing::internal::CaptureStderr();
  vs.init(funcs, -3.4028235e38f, 1, 3.4028235e38f, 3.4028235e38f / 4, 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(vs.m_bin_state.size(), 9u);
}

// A list of ten numbers and a list of two both die with the same message; the parentheses are
// escaped for the regular expression.
TEST(ValSpaceProbDeathTest, BadFunctionsAndRangesAreFatal) {
  const std::string head =
      "[VS]\nFuncScopes = { s 3\nA\nA\nA\n}\nLogit = 0\nBinSize = 0.5\nRangeMax = 2\n"
      "ZeroState = 1\nRangeBase = -2\n[A]\n";
  for (const char* pts :
       {"Points = { f 10\n1 2 3 4 5 6 7 8 9 10\n}\n", "Points = { f 2\n1 2\n}\n"}) {
    options o = options_from_text(head + pts);
    EXPECT_DEATH(
        ValSpaceProb(o, "VS", false),
        "ValSpaceProb\\(32\\): No support for more then 4 point in discretization functions");
  }
  options o;
  ValSpaceProb vs(o, "unused", true);
  // A space built with skip_options has no tables, so a look-up before init is fatal.
  EXPECT_DEATH(vs.get_state_of_val(0), "used before its tables were built");
  sf_const c[3];
  std::vector<scalar_func*> two = {&c[0], &c[1]};
  std::vector<scalar_func*> three = {&c[0], &c[1], &c[2]};
  // init refuses fewer than three functions, a zero bin size, and a range max below the base.
  EXPECT_DEATH(vs.init(two, 0, 0, 1, 0.5f, 0), "at least 3 state functions, got 2");
  EXPECT_DEATH(vs.init(three, 0, 0, 1, 0, 0), "bin size must be greater than 0");
  EXPECT_DEATH(vs.init(three, 1, 0, 0, 0.5f, 0), "range max 0 below range base 1");
}

}  // namespace
