// The TF activity table: reading, dose levels by activity quota and ties, moving conditions.
#include "nucbox/motifreg/tfactivities.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nucbox/motifreg/motifreg_testing.h"

namespace {

using motifreg_test::quietly;

// Builds a table with dose_card levels and reads text under the source name "activ.tab", the name
// the death cases expect in their messages; a bad record ends the process, so failing input is
// checked only through EXPECT_DEATH.
TfActivities read_table(const std::string& text, int dose_card) {
  TfActivities a(dose_card);
  std::istringstream in(text);
  a.read_activ_tab(in, "activ.tab");
  return a;
}

TEST(TfActivitiesRead, GrowsToLargestNumbersAndFillsZero) {
  // The largest TF is 2 and the largest condition is 3, so the matrix is 3 by 4. The pairs the
  // text never names, such as (1,1) and (2,3), keep the 0.0 fill, and the CR before the first line
  // end is accepted.
  TfActivities a = read_table("2 0 0.5\r\n0 3 1.5\n", 2);
  ASSERT_EQ(a.m_activ.row_size(), 3);
  ASSERT_EQ(a.m_activ.col_size(), 4);
  EXPECT_FLOAT_EQ(a.m_activ[2][0], 0.5f);
  EXPECT_FLOAT_EQ(a.m_activ[0][3], 1.5f);
  EXPECT_FLOAT_EQ(a.m_activ[1][1], 0.0f);
  EXPECT_FLOAT_EQ(a.m_activ[2][3], 0.0f);
}

TEST(TfActivitiesRead, RepeatedPairKeepsLaterValueAndRecordsMaySpanLines) {
  // Fields are read across line ends, so "0", "0" and "2.0" form a second record for the pair
  // (0,0), and its 2.0 replaces the 1.0.
  TfActivities a = read_table("0 0 1.0 0\n0\n2.0", 2);
  EXPECT_FLOAT_EQ(a.m_activ[0][0], 2.0f);
}

TEST(TfActivitiesRead, EmptyStreamLeavesEmptyTable) {
  // With no record, nothing is resized. init_dose_id_spaces then sees zero TFs, so it prints no
  // progress line and leaves no per-TF lists.
  TfActivities a = read_table("", 2);
  EXPECT_EQ(a.m_activ.row_size(), 0);
  std::string err = quietly([&] { a.init_dose_id_spaces(); });
  EXPECT_TRUE(a.m_dose_conds.empty());
  EXPECT_EQ(err, "");
}

TEST(TfActivitiesReadDeath, BadRecordsNameTheLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"0 1 0.5\n0 1\n", "activ.tab line 2: record cut short before an activity"},
      {"0 1 0.5\nTF cond act\n", "activ.tab line 2: \"TF\" is not a TF number"},
      {"0 1x 0.5\n", "activ.tab line 1: \"1x\" is not a condition number"},
      {"0 1 high\n", "activ.tab line 1: \"high\" is not an activity"},
      {"0 1 nan\n", "activ.tab line 1: \"nan\" is not an activity"},
      {"0 1 1e39\n", "activ.tab line 1: \"1e39\" is not an activity"},
      {"-1 1 0.5\n", "activ.tab line 1: \"-1\" is not a TF number \\(0..268435455\\)"},
      {"0\n\n-2 0.5\n", "activ.tab line 3: \"-2\" is not a condition number"},
      {"0 99999999999 1\n", "activ.tab line 1: \"99999999999\" is not a condition number"},
      {"2147483647 0 1\n", "activ.tab line 1: \"2147483647\" is not a TF number \\(0..268435455\\)"},
      {"0 268435456 1\n", "activ.tab line 1: \"268435456\" is not a condition number \\(0..268435455\\)"},
      {"0 20000 1\n20000 0 1\n",
       "activ.tab line 2: a table of 20001 TFs by 20001 conditions exceeds 268435456 cells"},
      {"50000 50000 1\n", "activ.tab line 1: a table of 50001 TFs by 50001 conditions exceeds"},
  };
  for (const auto& c : cases) EXPECT_DEATH(read_table(c.text, 2), c.message) << c.text;
  EXPECT_DEATH(TfActivities(0), "TfActivities needs at least one dose level, got 0");
  EXPECT_EQ(TfActivities(1).m_dose_card, 1);
}

// Activities of TF 0 by condition, the expected conditions of each level in insertion order, and
// the expected lowest activity of each level.
struct QuotaCase {
  std::vector<float> activ;
  int dose_card;
  std::vector<std::vector<int>> levels;
  std::vector<float> min_activ;
};

TEST(TfActivitiesDoseLevels, QuotaRoundsUpAndTiesJoinTheirLevel) {
  // For {5, 2, 9, 2} with 2 levels, the order is (2,1), (2,3), (5,0), (9,2). Level 0's quota is
  // (4+1)/2 = 2, so it takes conditions 1 and 3; level 1 takes the other two. In {1, 2, 2, 2},
  // level 0 stops after conditions 0 and 1 because condition 2's activity differs from the level's
  // first, 1.
  const QuotaCase cases[] = {
      {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 2, {{0, 1, 2}, {3, 4}}, {0.1f, 0.4f}},
      {{1, 1, 1, 2}, 2, {{0, 1, 2}, {3}}, {1, 2}},
      // Equal activities are taken by condition number.
      {{5, 2, 9, 2}, 2, {{1, 3}, {0, 2}}, {2, 5}},
      // Ties use the conditions up: the last level stays empty with activity 0.
      {{1, 1, 1, 1, 2}, 3, {{0, 1, 2, 3}, {4}, {}}, {1, 2, 0}},
      // A run of ties beginning inside a level is split by the quota.
      {{1, 2, 2, 2}, 2, {{0, 1}, {2, 3}}, {1, 2}},
  };
  for (const QuotaCase& qc : cases) {
    std::ostringstream tab;
    // Every line names TF 0, so each case fills one row whose conditions are numbered from 0.
    for (size_t c = 0; c < qc.activ.size(); ++c) tab << "0 " << c << " " << qc.activ[c] << "\n";
    TfActivities a = read_table(tab.str(), qc.dose_card);
    std::string err = quietly([&] { a.init_dose_id_spaces(); });
    EXPECT_EQ(a.m_dose_conds[0], qc.levels);
    EXPECT_EQ(a.m_dose_min_activ[0], qc.min_activ);
    for (int d = 0; d < qc.dose_card; ++d)
      for (int c : qc.levels[d]) EXPECT_EQ(a.m_cond_dose[0][c], d);
  }
  TfActivities a = read_table("0 0 0.1\n0 1 0.4\n", 2);
  // One progress line is printed per TF, then one "bin" line per condition in the order it is
  // taken.
  EXPECT_EQ(quietly([&] { a.init_dose_id_spaces(); }),
            "will gen dose id space\nbin 0 cond 0 act 0.1\nbin 1 cond 1 act 0.4\n");
}

TEST(TfActivitiesDoseLevels, MovingAConditionSwapsInTheLastOfItsLevel) {
  TfActivities a(2);
  // set_tf_activ_bin indexes m_cond_dose and m_dose_conds without checks, so both are sized by
  // hand first.
  a.m_cond_dose.resize(1, 10, 0);
  a.m_dose_conds = {{{4, 7, 9}, {}}};
  a.m_cond_dose[0][4] = a.m_cond_dose[0][7] = a.m_cond_dose[0][9] = 0;
  // Condition 4 is found at position 0 of level 0; the last entry, 9, overwrites it and is popped,
  // giving {9, 7}. Condition 4 then goes to the end of level 1.
  a.set_tf_activ_bin(0, 4, 1);
  EXPECT_EQ(a.m_dose_conds[0][0], (std::vector<int>{9, 7}));
  EXPECT_EQ(a.m_dose_conds[0][1], (std::vector<int>{4}));
  EXPECT_EQ(a.m_cond_dose[0][4], 1);
  // Removing 9 from position 0 moves 7 into its place; 9 is then pushed back on, so the order
  // changes even though the level stays the same.
  a.set_tf_activ_bin(0, 9, 0);  // same level: moves to the end
  EXPECT_EQ(a.m_dose_conds[0][0], (std::vector<int>{7, 9}));
}

}  // namespace
