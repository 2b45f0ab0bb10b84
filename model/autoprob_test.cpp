// Automatic probabilistic discretisation: cut points from the histogram, the recount over a wider
// range, missing cells, option checks, and a table with missing cells read and discretised end to
// end.
#include "model/autoprob.h"

#include <gtest/gtest.h>


#include "base/options_testing.h"
#include "model/data_test_util.h"
#include "model/dataset.h"

namespace {

using data_test::make_univ;
using data_test::stderr_of;
using data_test::write_file;

options auto_opts(const std::string& offset, const std::string& bins, int logit = 1) {
  return options_from_text("[Auto]\nLogit = " + std::to_string(logit) +
                           "\nSureFactor = 0.2\nSoSoFactor = 0.4\nOffset = " + offset +
                           "\nMaxDiscBins = " + bins + "\n");
}

// A data set of one variable whose experiments hold the values.
struct Column {
  std::unique_ptr<VarUniverse> univ = make_univ(1);
  StateDataSetReal d{univ.get()};
  explicit Column(const std::vector<float>& vals) {
    d.set_max_eid(static_cast<int>(vals.size()), kMissingVal);
    for (size_t e = 0; e < vals.size(); ++e) d.set_var_s_state(static_cast<int>(e), 0, vals[e]);
  }
};

std::string cut_lines(const std::string& ms, const std::string& mo, const std::string& po,
                      const std::string& ps) {
  return "AutoDisc minus_sure = " + ms + "\nAutoDisc minus_soso = " + mo +
         "\nAutoDisc plus_soso = " + po + "\nAutoDisc plus_sure = " + ps + "\n";
}

std::string fit(const std::vector<float>& vals, const std::string& offset, const std::string& bins,
                ValSpaceAutoProb** keep = nullptr) {
  Column c(vals);
  options o = auto_opts(offset, bins);
  static std::unique_ptr<ValSpaceAutoProb> last;
  last = std::make_unique<ValSpaceAutoProb>(o, "Auto", true);
  std::string err = stderr_of([&] { last->reinit_auto(c.d); });
  if (keep) *keep = last.get();
  return err;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(AutoProbTest, CutPointsFromOneValuePerBin) {
  ValSpaceAutoProb* vs = nullptr;
  std::string err = fit({-0.875f, -0.625f, -0.375f, -0.125f, 0.125f, 0.375f, 0.625f, 0.875f}, "1",
                        "8", &vs);
  EXPECT_EQ(err.rfind("AutoDisc offset = 1\nAutoDisc min_v = -1\nAutoDisc max_v = 1\n"
                      "sure factor 0.2 soso factor 0.4\nat i 0 sum = 0.125\n", 0),
            0u);
  EXPECT_FALSE(has(err, "recount"));
  EXPECT_TRUE(has(err, cut_lines("-0.75", "-0.25", "-0.25", "0.25")));
  EXPECT_EQ(vs->max_state_id, 3);
  EXPECT_EQ(vs->get_zero_state(), 1);
  EXPECT_EQ(vs->get_state_of_val(-0.9f), 0);
  EXPECT_EQ(vs->get_state_of_val(0.9f), 2);
  // The upper edge value is counted in counter MaxDiscBins: same cut points.
  err = fit({-0.875f, -0.625f, -0.375f, -0.125f, 0.125f, 0.375f, 0.625f, 1.0f}, "1", "8");
  EXPECT_TRUE(has(err, cut_lines("-0.75", "-0.25", "-0.25", "0.25")));
}

TEST(AutoProbTest, RecountCoversTheWholeRange) {
  std::string err = fit({-3, -0.5f, 0.5f, 1.0f}, "1", "4");
  EXPECT_TRUE(has(err, "AutoDisc recount\nAutoDisc binsize 1\nAutoDisc offset 3\n"));
  EXPECT_TRUE(has(err, cut_lines("-3", "-1", "-1", "0")));
  // The largest value lies at +offset: it is counted, so the upper cut points are found.
  err = fit({-1, 3}, "1", "4");
  EXPECT_TRUE(has(err, "at i 6 sum = 1\n"));
  EXPECT_TRUE(has(err, cut_lines("-1", "-1", "2", "2")));
}

TEST(AutoProbTest, RecountBinWidthInFloat) {
  // The span 1 - lo rounds in float before the division; a wider intermediate would give a bin
  // width one unit larger in the last place.
  const float lo = -1.0000006f;
  ValSpaceAutoProb* vs = nullptr;
  fit({lo, 1.0f}, "1", "3", &vs);
  const float w = (1.0f - lo) / 3;
  EXPECT_EQ(vs->m_inv_bin_size, 1.0f / w);
}

TEST(AutoProbTest, MissingCellsAreSkipped) {
  const float M = kMissingVal;
  const std::string with = fit({M, -0.875f, -0.625f, -0.375f, -0.125f, NAN, 0.125f, 0.375f,
                                0.625f, 0.875f, M},
                               "1", "8");
  EXPECT_FALSE(has(with, "recount"));
  EXPECT_TRUE(has(with, cut_lines("-0.75", "-0.25", "-0.25", "0.25")));
  // Nothing measured: no cut point, and the factor line is still written.
  const std::string none = fit({M, M}, "1", "4");
  EXPECT_TRUE(has(none, "sure factor 0.2 soso factor 0.4\nat i 0 sum = nan\n"));
  EXPECT_TRUE(has(none, cut_lines("-1", "-1", "-1", "-1")));
}

TEST(AutoProbTest, QuietWithoutLogit) {
  Column c({-0.5f, 0.5f});
  options o = auto_opts("1", "4", 0);
  ValSpaceAutoProb vs(o, "Auto", true);
  std::string err = stderr_of([&] { vs.reinit_auto(c.d); });
  EXPECT_EQ(err.rfind("sure factor 0.2 soso factor 0.4\nState of val -1.5 ", 0), 0u);
  EXPECT_FALSE(has(err, "AutoDisc"));
}

TEST(AutoProbDeathTest, UnusableOptionsAreFatal) {
  Column c({0.5f});
  auto run = [&](const char* offset, const char* bins) {
    options o = auto_opts(offset, bins);
    ValSpaceAutoProb vs(o, "Auto", true);
    vs.reinit_auto(c.d);
  };
  EXPECT_DEATH(run("0", "4"), "Offset must be greater than 0, got 0");
  EXPECT_DEATH(run("-2", "4"), "Offset must be greater than 0, got -2");
  EXPECT_DEATH(run("1", "0"), "MaxDiscBins must lie in 1..10000000, got 0");
  EXPECT_DEATH(run("1", "10000001"), "MaxDiscBins must lie in 1..10000000, got 10000001");
  stderr_of([&] { run("1", "1"); });  // the smallest bin limit is taken
  options o = options_from_text("[Auto]\nLogit = 0\n");
  ValSpaceAutoProb vs(o, "Auto", true);
  EXPECT_DEATH(vs.reinit_auto(c.d), "option does not exists: Auto::SureFactor");
}

TEST(AutoProbTest, TableWithMissingCellsDiscretisedEndToEnd) {
  // Eight measured values, one per bin of [-1, 1], spread over a table with empty, NA and nan
  // cells and an unmatched row; the fit equals that of the eight values alone.
  auto univ = make_univ(3);
  StateDataSetReal d(univ.get());
  const std::string path = write_file("expr.txt",
                                      "Gene\tA\tB\tC\tD\n"
                                      "Gene0\t-0.875\t\tNA\t0.875\n"
                                      "Gene1\t-0.625\t-0.375\tnan\t0.625\n"
                                      "Gene2\t-0.125\t0.125\t0.375\t\n"
                                      "Gene9\t-50\t50\t50\t50\n");
  std::map<std::string, std::string> params = {{"file", path}};
  stderr_of([&] { d.read_txt(params, 0); });
  EXPECT_EQ(d.get_var_s_state(1, 0), kMissingVal);
  EXPECT_EQ(d.get_var_s_state(2, 1), kMissingVal);
  options o = auto_opts("1", "8");
  ValSpaceAutoProb vs(o, "Auto", true);
  std::string err = stderr_of([&] { vs.reinit_auto(d); });
  EXPECT_FALSE(has(err, "recount"));
  EXPECT_TRUE(has(err, cut_lines("-0.75", "-0.25", "-0.25", "0.25")));
  // Every measured cell gets a state; the extremes fall into low and high.
  EXPECT_EQ(vs.get_state_of_val(d.get_var_s_state(0, 0)), 0);
  EXPECT_EQ(vs.get_state_of_val(d.get_var_s_state(3, 0)), 2);
  EXPECT_EQ(vs.get_val_state_prob(2, d.get_var_s_state(3, 0)), 1.0f);
}

}  // namespace
