// Dose-affinity-response tables and the site-gene model: response by threshold row, the initial
// tables and the dump.
#include "nucbox/motifreg/darparam.h"
#include "nucbox/motifreg/sitegenemodel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/options.h"
#include "model/varuniverse.h"
#include "nucbox/motifreg/tfgeneaffin.h"

namespace {

// Row {1,3}: dose 0 gives 0 since 1 > 0, doses 1 and 2 give 1, and dose 3 passes both thresholds,
// giving R - 1 = 2. Row {2,2} never yields response 1, and row {4,4} lies above every dose, giving
// 0 throughout.
TEST(DarAParam, ResponseIsPositionOfFirstThresholdAboveDose) {
  DarAParam p;
  p.m_resp_card = 3;
  p.m_dose_card = 4;
  p.m_dose_thresh = {{1, 3}, {2, 2}, {4, 4}};
  const int expect[3][4] = {{0, 1, 1, 2}, {0, 0, 2, 2}, {0, 0, 0, 0}};
  for (int b = 0; b < 3; ++b)
    for (int d = 0; d < 4; ++d) EXPECT_EQ(p.eval(b, d), expect[b][d]) << b << " " << d;
  // Doses past DoseCard are not range-checked and take the top response.
  EXPECT_EQ(p.eval(0, 7), 2);
  DarAParam one;
  one.m_resp_card = 1;
  one.m_dose_thresh = {{}};
  one.m_activ_thresh = {{}};
  // With one response level the rows are empty: eval always gives 0 and the dump writes nothing.
  EXPECT_EQ(one.eval(0, 3), 0);
  std::ostringstream out;
  one.dump_tables(out, 5);
  EXPECT_EQ(out.str(), "");
}

TEST(SiteGeneModel, InitialTablesGiveResponseZeroAndDumpByBinAndStep) {
  options opts;
  std::istringstream text("[M]\nResponseCard = 3\nDoseCard = 4\n");
  opts.read(text, false);
  VarUniverse univ(nullptr);
  std::vector<int> tfs{10, 11, 12, 13, 14}, genes{1, 2};
  TfGeneAffinAParam affin(tfs, genes, 2, 0.0f);
  SiteGeneModel m(univ, affin, genes, tfs, opts, "M");
  ASSERT_EQ(m.m_dars.size(), 5u);
  EXPECT_EQ(m.m_affin_card, 2);
  EXPECT_EQ(m.m_affin_param, &affin);
  for (const DarAParam& p : m.m_dars) {
    // Every threshold starts at DoseCard 4, above all doses 0..3, so every bin answers 0.
    EXPECT_EQ(p.m_dose_thresh, (std::vector<std::vector<int>>{{4, 4}, {4, 4}}));
    EXPECT_EQ(p.m_activ_thresh, (std::vector<std::vector<float>>{{4.0f, 4.0f}, {4.0f, 4.0f}}));
    for (int d = 0; d < 4; ++d) EXPECT_EQ(p.eval(1, d), 0);
  }
  DarAParam p = m.m_dars[0];
  p.m_dose_thresh[1] = {1, 3};
  p.m_activ_thresh[1] = {0.25f, 2.5f};
  std::ostringstream out;
  p.dump_tables(out, 7);
  // Bin is the outer loop and step the inner, so bin 1's two lines follow bin 0's; columns are
  // label, step, bin, dose threshold, activity threshold.
  EXPECT_EQ(out.str(), "7\t0\t0\t4\t4\n7\t1\t0\t4\t4\n7\t0\t1\t1\t0.25\n7\t1\t1\t3\t2.5\n");
  EXPECT_DEATH(
      {
        std::ofstream full("/dev/full");
        p.dump_tables(full, 7);
      },
      "cannot write the dose-affinity-response table 7");

  std::istringstream bad("[B]\nResponseCard = 0\nDoseCard = 4\n");
  opts.read(bad, false);
  EXPECT_DEATH(SiteGeneModel(univ, affin, genes, tfs, opts, "B"), "ResponseCard must be at least 1, got 0");
  std::istringstream lowest("[L]\nResponseCard = 1\nDoseCard = 4\n");
  opts.read(lowest, false);
  EXPECT_EQ(SiteGeneModel(univ, affin, genes, tfs, opts, "L").m_dars.size(), 5u);
  // A scope without ResponseCard is fatal because the option is read as required.
  EXPECT_DEATH(SiteGeneModel(univ, affin, genes, tfs, opts, "None"), "option does not exists: None::ResponseCard");
}

}  // namespace
