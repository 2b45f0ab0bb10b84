// Joint distributions: counting in plain and log space, normalising on demand, addressing by
// positions, the prior of a table, clones, print, and the fatal cells outside a distribution.
#include "pgm/jointdist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <vector>

#include "pgm/pgm_testing.h"

namespace {

// Matches the library's log 0 bit for bit, so the exact comparisons below hold.
constexpr float kLog0 = -std::numeric_limits<float>::max();

TEST(JointDistTest, PlainVectorCountsAndNormalisesOnRead) {
  JDVector d(3);
  EXPECT_FALSE(d.is_log_space());
  for (int v : {0, 2, 2}) {
    std::vector<int> vals{v};
    d.count(vals);
  }
  std::vector<int> vals{0};
  // The counts 1, 0 and 2 over a total of 3; reading the density normalises in place.
  EXPECT_FLOAT_EQ(d.density(vals), 1.0f / 3);
  // After normalising, the total becomes exactly 1.
  EXPECT_EQ(d.get_total(), 1.0f);
  vals = {1};
  EXPECT_EQ(d.density(vals), 0.0f);
  vals = {2};
  EXPECT_FLOAT_EQ(d.density(vals), 2.0f / 3);
}

TEST(JointDistTest, LogVectorCountsAreLogAdded) {
  JDLogVector d(2);
  EXPECT_TRUE(d.is_log_space());
  std::vector<int> one{1}, zero{0};
  d.count(one);
  // A log-space unit count is log 1 = 0; the untouched cell stays at log 0.
  EXPECT_EQ(d.m_vec[1], 0.0f);
  EXPECT_EQ(d.m_vec[0], kLog0);
  EXPECT_EQ(d.density(one), 0.0f);
  EXPECT_EQ(d.density(zero), kLog0);

  JDLogVector w(2);
  w.count(zero, logf(0.2f));
  w.count(one, logf(0.6f));
  // Weights 0.2 and 0.6 total 0.8, normalising to 0.25 and 0.75.
  EXPECT_FLOAT_EQ(w.density(zero), logf(0.25f));
  EXPECT_FLOAT_EQ(w.density(one), logf(0.75f));
  EXPECT_EQ(w.get_total(), 0.0f);
}

TEST(JointDistTest, DistributionsWithoutMassStayAsTheyAre) {
  std::vector<int> vals{1};
  JDVector plain(2);
  // Without mass the cells keep their initial 0 or log 0 rather than being divided.
  EXPECT_EQ(plain.density(vals), 0.0f);
  JDLogVector log(2);
  EXPECT_EQ(log.density(vals), kLog0);
  std::vector<int> cards{2, 2};
  JDTabular table(cards, true);
  table.normalize();
  EXPECT_EQ(table.m_table, std::vector<float>(4, kLog0));
}

TEST(JointDistTest, TableStridesAndPositions) {
  std::vector<int> cards{2, 3};
  JDTabular t(cards);
  EXPECT_EQ(t.m_table.size(), 6u);
  EXPECT_EQ(t.m_id_factor[0], 1);
  EXPECT_EQ(t.m_id_factor[1], 2);
  std::vector<int> vals{1, 2};
  // Values (1, 2) address cell 1·1 + 2·3's stride 2, that is 1 + 4 = 5.
  t.count(vals, 0.5f);
  EXPECT_EQ(t.m_table[5], 0.5f);
  // positions (2, 0) on values (a, b, c): stride 0 times c plus stride 1 times a.
  std::vector<int> abc{2, 9, 1}, pos{2, 0};
  t.count(abc, pos);
  // Cell 5 held 0.5 and takes a unit count, giving 1.5, which is also the whole total.
  EXPECT_EQ(t.m_table[1 + 2 * 2], 1.5f);
  EXPECT_EQ(t.get_total(), 1.5f);
  EXPECT_FLOAT_EQ(t.density(vals), 1.0f);

  std::vector<int> none;
  // No variables still give a stride of 1, so the table has one cell.
  JDTabular scalar(none);
  EXPECT_EQ(scalar.m_table.size(), 1u);
  std::vector<int> nine(9, 2);
  EXPECT_EQ(JDTabular(nine).m_table.size(), 512u);
}

TEST(JointDistTest, TablePriorIsMassAndLogSpaceIsAConstructorFlag) {
  std::vector<int> cards{2, 2};
  JDTabular t(cards);
  t.init_prior(1.0f);
  EXPECT_EQ(t.m_table, std::vector<float>(4, 1.0f));
  EXPECT_EQ(t.get_total(), 4.0f);
  std::vector<int> vals{1, 0};
  t.count(vals, 4.0f);
  // Cell (1, 0) holds prior 1 plus 4 = 5 over a total of 4 + 4 = 8.
  EXPECT_FLOAT_EQ(t.density(vals), 5.0f / 8);
  float sum = 0;
  for (float v : t.m_table) sum += v;
  EXPECT_FLOAT_EQ(sum, 1.0f);

  JDTabular l(cards, true);
  EXPECT_TRUE(l.is_log_space());
  EXPECT_EQ(l.get_total(), kLog0);
  l.init_prior(logf(0.25f));
  EXPECT_NEAR(l.get_total(), 0.0f, 1e-6f);
  l.count(vals, logf(3.0f));
  // Four cells of log 0.25 log-sum to about 0. Adding log 3 to one cell gives 3.25 over a total of
  // 4.
  EXPECT_NEAR(l.density(vals), logf(3.25f / 4), 1e-6f);
  std::unique_ptr<JointDist<int>> copy(l.clone());
  EXPECT_TRUE(copy->is_log_space());
}

TEST(JointDistTest, ClonesAreIndependent) {
  JDVector d(2);
  std::vector<int> zero{0}, one{1};
  d.count(zero);
  d.count(one, 3.0f);
  // Counts 1 and 3 give 0.75. The clone is taken after that normalisation, so the later count into
  // d leaves it unchanged.
  EXPECT_FLOAT_EQ(d.density(one), 0.75f);
  std::unique_ptr<JointDist<int>> copy(d.clone());
  d.count(zero, 10.0f);
  EXPECT_FLOAT_EQ(copy->density(one), 0.75f);
  EXPECT_FALSE(copy->is_log_space());
  std::unique_ptr<JointDist<int>> log_copy(JDLogVector(2).clone());
  EXPECT_TRUE(log_copy->is_log_space());
}

TEST(JointDistTest, Print) {
  JDVector d(2);
  d.m_vec = {0.5f, 0.25f};
  std::ostringstream out;
  d.print(out);
  EXPECT_EQ(out.str(), " 0.5 0.25");
  std::vector<int> cards{2};
  JDTabular t(cards);
  std::ostringstream tout;
  CerrCapture trace;
  // The base print writes only to standard error, so the given stream stays empty.
  t.print(tout);
  EXPECT_EQ(tout.str(), "");
  EXPECT_EQ(trace.text(), "NYI for this JointDist derivation\n");
}

TEST(JointDistDeathTest, TooManyVariablesAndCellsOutsideAreFatal) {
  std::vector<int> ten(10, 2);
  EXPECT_DEATH(JDTabular t(ten), "jointdist\\([0-9]+\\): Cannot init JDTable with more than 10 "
                                 "inputs, exiting on attempt to init with 10 inputs");
  JDVector v(2);
  std::vector<int> two{2}, neg{-1}, empty;
  EXPECT_DEATH(v.count(two), "Count or density of value 2 outside the 2 cells of a JDVector");
  EXPECT_DEATH(v.count(neg, 1.0f), "Count or density of value -1 outside");
  EXPECT_DEATH(v.count(empty), "JDVector value position 0 lies outside the 0 values");
  std::vector<int> cards{2, 3};
  JDTabular t(cards);
  std::vector<int> big{1, 3}, three{0, 0, 0}, vals{0, 1}, pos{0, 5};
  // Values (1, 3) give 1 + 2·3 = 7, past the six cells.
  EXPECT_DEATH(t.count(big), "Count or density of cell 7 outside the 6 cells of a JDTable");
  EXPECT_DEATH(t.density(three), "JDTable over 2 variables addressed with 3 values");
  EXPECT_DEATH(t.count(vals, pos), "JDTable value position 5 lies outside the 2 values");
  // Just past the ends: position 2 of two values, cell 6 of six, 2^31 cells; a cardinality of 0
  // leaves an empty table.
  std::vector<int> pos2{0, 2}, cell6{0, 3}, wide{65536, 32768}, zero{2, 0};
  EXPECT_DEATH(t.count(vals, pos2), "JDTable value position 2 lies outside the 2 values");
  EXPECT_DEATH(t.count(cell6), "Count or density of cell 6 outside the 6 cells of a JDTable");
  // 65536 · 32768 = 2^31, one more than INT_MAX.
  EXPECT_DEATH(JDTabular w(wide), "JDTable over 2 variables would have more than 2147483647 cells");
  EXPECT_EQ(JDTabular(zero).m_table.size(), 0u);
}

}  // namespace
