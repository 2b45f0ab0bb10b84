// Ratio expression data set: conditions from key pairs, replicate means, the variable-91 trace,
// column standardisation and reset.
#include "model/ratiodata.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "model/data_test_util.h"

namespace {

using data_test::make_univ;
using data_test::stderr_of;

// Reads both tables through the four-argument read, with a default of 99 that the reader ignores.
// Standard output goes to out when it is given, and the text that stderr_of gathers during the
// read is returned.
std::string read_ratio(RatioExperDataSetReal& r, const std::string& key, const std::string& data,
                       std::string* out = nullptr) {
  std::istringstream k(key), d(data);
  testing::internal::CaptureStdout();
  std::string err = stderr_of([&] { r.read(k, d, 99.0f); });
  std::string o = testing::internal::GetCapturedStdout();
  if (out) *out = o;
  return err;
}

// The fifth and sixth fields make the condition: (10, 1) for eids 0, 1 and 3 and (20, 1) for eid
// 2. The fourth field is the series, so series 0 holds eids 0 and 3 and series 1 holds eids 1 and
// 2. The trailing "rest" field on the first line is accepted.
const char* kKey =
    "0 e0 x 0 10 1 rest\n"
    "1 e1 x 1 10 1\n"
    "2 e2 x 1 20 1\n"
    "3 e3 x 0 10 1\n";  // condition 0 has three replicates (0, 1, 3), condition 1 one (2)

TEST(RatioDataTest, ReplicatesAveragedIntoConditions) {
  auto u = make_univ(3);
  RatioExperDataSetReal r(u.get());
  std::string out;
  // Condition 0 has three replicates, so variable 0 is (3 + 6 + 0) / 3 = 3 and variable 1 is 1.5 /
  // 3 = 0.5. Condition 1 has one replicate, so variable 1 is 4.
  std::string err = read_ratio(r, kKey, "0 0 3\n1 0 6\n3 0 0\n2 1 4\n0 1 1.5\n", &out);
  EXPECT_EQ(err, "m_E is 2\nout of here\n");
  EXPECT_EQ(out, "");  // no variable 91 in this universe
  EXPECT_EQ(r.n_cond, 2);
  EXPECT_EQ(r.cond_key1, (std::vector<int>{10, 20}));
  EXPECT_EQ(r.cond_key2, (std::vector<int>{1, 1}));
  EXPECT_EQ(r.cond_series, (std::vector<int>{0, 1}));
  ASSERT_EQ(r.series.size(), 2u);
  EXPECT_EQ(r.series[0].exp_ids, (std::vector<int>{0, 0}));
  EXPECT_EQ(r.series[1].exp_ids, (std::vector<int>{0, 1}));
  EXPECT_FLOAT_EQ(r.values[0][0], 3.0f);   // (3 + 6 + 0) / 3
  EXPECT_FLOAT_EQ(r.values[1][0], 0.5f);   // one of three replicates measured
  EXPECT_FLOAT_EQ(r.values[1][1], 4.0f);
  EXPECT_EQ(r.values[2][0], 0.0f);
  // reset drops only the matrix; the condition bookkeeping survives.
  r.reset();
  EXPECT_EQ(r.values.get_vector().size(), 0u);
  EXPECT_EQ(r.n_cond, 2);
}

TEST(RatioDataTest, Variable91IsTracedOnStandardOutput) {
  auto u = make_univ(92);
  RatioExperDataSetReal r(u.get());
  std::string out;
  // The lowest finite float for eid 1 is treated like a missing value: it is absent from the trace
  // and from the sum, while the replicate count stays 3.
  read_ratio(r, kKey, "0 91 3\n2 91 1.5\n1 91 -3.4028235e38\n", &out);
  EXPECT_EQ(out, "0added3\n1added1.5\nexp0val3counter3\nexp1val1.5counter1\n");
  // 3 / 3 replicates = 1.
  EXPECT_FLOAT_EQ(r.values[91][0], 1.0f);  // the missing value counts as no measurement
}

TEST(RatioDataTest, ColumnStandardisation) {
  auto u = make_univ(3);
  RatioExperDataSetReal r(u.get());
  // Two conditions, (1, 1) and (2, 2), with one replicate each. Column 0 holds 1, 2, 3 with mean 2
  // and population deviation sqrt(2/3) ≈ 0.8165, so the ends become ∓1 / 0.8165 ≈ ∓1.2247.
  read_ratio(r, "0 a x 0 1 1\n1 b x 0 2 2\n", "0 0 1\n0 1 2\n0 2 3\n1 0 5\n1 1 5\n1 2 5\n");
  r.cond_standartize();
  EXPECT_NEAR(r.values[0][0], -1.2247448f, 2e-6);
  EXPECT_NEAR(r.values[1][0], 0.0f, 2e-6);
  EXPECT_NEAR(r.values[2][0], 1.2247448f, 2e-6);
  for (int v = 0; v < 3; ++v) EXPECT_EQ(r.values[v][1], 0.0f);  // constant: centred only
}

TEST(RatioDataTest, MissingReplicatesCountAsZeroAndCrlfReads) {
  auto u = make_univ(2);
  RatioExperDataSetReal r(u.get());
  // CR-LF endings and a blank line are accepted, and "NA" and "nan" both count as missing. So
  // variable 0 is (4 + 0) / 2 and variable 1 is (0 + 2) / 2.
  read_ratio(r, "0 a x 0 1 1\r\n1 b x 0 1 1\r\n", "0 0 4\r\n1 0 NA\r\n\r\n0 1 nan\n1 1 2\n");
  EXPECT_EQ(r.values[0][0], 2.0f);  // (4 + missing) / 2
  EXPECT_EQ(r.values[1][0], 1.0f);
}

// The messages are regular expressions, hence the escaped parentheses. The cases cover a variable
// id beyond the universe of 2, an eid absent from the key table or out of range, short records,
// non-numeric fields and a '#' line, which is not skipped.
TEST(RatioDataDeathTest, BadRecordsAreFatal) {
  auto u = make_univ(2);
  const std::pair<const char*, const char*> one = {"0 a x 0 1 1\n", ""};
  struct Case {
    const char *key, *data, *message;
  } cases[] = {
      {one.first, "0 2 1\n", "Bad var num 2 \\(rv.txt line 1\\)"},
      {one.first, "0 -1 1\n", "Bad var num -1"},
      {"0 a x 0 1 1\n2 b x 0 1 1\n", "1 0 1\n", "Bad exp num 1: .* \\(rv.txt line 1\\)"},
      {one.first, "5 0 1\n", "Bad exp num 5"},
      {one.first, "1 0 1\n", "Bad exp num 1"},
      {one.first, "0 0\n0 1 5\n", "rv.txt line 1: a ratio value record is experiment id, "
                                    "variable id and value; found 2 fields"},
      {one.first, "0 0 1\nexp var val\n", "rv.txt line 2: \"exp\" is not an experiment id"},
      {one.first, "0 0 12abc\n", "rv.txt line 1: \"12abc\" is not a value"},
      {one.first, "0 0 inf\n", "rv.txt line 1: \"inf\" is not a value"},
      {"-3 a x 0 1 1\n", "", "rk.txt line 1: \"-3\" is not an experiment id \\(0..10000000\\)"},
      {"2147483647 a x 0 1 1\n", "", "\"2147483647\" is not an experiment id"},
      {"0 a x -1 1 1\n", "", "rk.txt line 1: \"-1\" is not a series id"},
      {"0 a x 0 1\n", "", "rk.txt line 1: a ratio key record .* found 5 fields"},
      {"0 a x 0 1 1\n# note\n", "", "rk.txt line 2: \"#\" is not an experiment id"},
      {"0 a x 0 1 1x\n", "", "rk.txt line 1: \"1x\" is not a condition key"},
  };
  for (const Case& c : cases) {
    RatioExperDataSetReal r(u.get());
    std::istringstream k(c.key), d(c.data);
    // Each case gets a fresh data set, and the streamed key and data name the case that fails.
    EXPECT_DEATH(r.read(k, "rk.txt", d, "rv.txt"), c.message) << c.key << "|" << c.data;
  }
}

}  // namespace
