// HMM graph: id recycling, deletion of a state's transitions, the consistency check.
#include "protein/hmm.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>

namespace {

TEST(HMM, NewModelHasTheStartStateOnly) {
  HMM h(24);
  // The extra state must disappear on reset.
  h.new_state(false);
  h.reset();
  ASSERT_EQ(h.num_states(), 1);
  EXPECT_TRUE(h.m_states[0].m_in_use);
  EXPECT_TRUE(h.m_states[0].m_silent);
  EXPECT_EQ(h.m_fin_state, -1);
  EXPECT_TRUE(h.m_free_ids.empty());
  EXPECT_EQ(h.m_num_symb, 24);
  // Log emissions start at 1, which marks them as not set yet.
  EXPECT_EQ(h.m_states[0].m_emis_lp, std::vector<float>(24, 1.0f));
}

TEST(HMM, DeletedIdsAreReusedSmallestFirst) {
  HMM h(4);
  // Ids are appended after the start state 0.
  EXPECT_EQ(h.new_state(false), 1);
  EXPECT_EQ(h.new_state(true), 2);
  EXPECT_EQ(h.new_state(false), 3);
  h.m_states[2].m_emis_p[0] = 0.5f;
  // del_state traces to standard error; capturing keeps the test output quiet.
  testing::internal::CaptureStderr();
  h.del_state(2);
  h.del_state(1);
  testing::internal::GetCapturedStderr();
  // The free heap holds -2 and -1, so -1 is on top and id 1 comes back first, then 2. Once the
  // heap is empty, a new id is appended (4).
  EXPECT_EQ(h.new_state(false), 1);
  EXPECT_EQ(h.new_state(false), 2);
  EXPECT_FALSE(h.m_states[2].m_silent);  // the flag passed now, not the deleted state's
  EXPECT_EQ(h.m_states[2].m_emis_p[0], 0.0f);
  EXPECT_EQ(h.new_state(false), 4);
  testing::internal::CaptureStderr();
  h.del_state(3);
  testing::internal::GetCapturedStderr();
  // Id 3 is free, yet the finish is appended as id 5; 3 stays free for the next new_state.
  EXPECT_EQ(h.add_finish_state(), 5);  // the finish never reuses a free id
  EXPECT_EQ(h.new_state(true), 3);
}

TEST(HMM, DeletingAStateRemovesItsTransitionsFromBothLists) {
  HMM h(4);
  for (int i = 0; i < 3; ++i) h.new_state(false);
  h.add_transition(0, 1, 1.0f);
  h.add_transition(1, 2, 0.5f);
  h.add_transition(1, 3, 0.5f);
  h.add_transition(3, 2, 1.0f);
  testing::internal::CaptureStderr();
  h.del_state(3);
  const std::string err = testing::internal::GetCapturedStderr();
  // The outgoing list of 3 is cleared first (3 -> 2 removed from the incoming list of 2), then its
  // incoming list (1 -> 3 removed from the outgoing list of 1).
  EXPECT_EQ(err,
            "HMM del state 3\nHMM will del forward back\nHMM try del 3 to 2\n"
            "HMM will del back forward\nHMM try del 1 to 3\n");
  ASSERT_EQ(h.m_adj[1].size(), 1u);
  EXPECT_EQ(h.m_adj[1][0].m_to, 2);
  ASSERT_EQ(h.m_back_adj[2].size(), 1u);
  EXPECT_EQ(h.m_back_adj[2][0].m_from, 1);
  EXPECT_TRUE(h.m_adj[3].empty());
  EXPECT_TRUE(h.m_back_adj[3].empty());
  EXPECT_FALSE(h.m_states[3].m_in_use);

  testing::internal::CaptureStderr();
  EXPECT_TRUE(h.verify());
  // State 1 keeps only 0.5 and state 2 has no outgoing transition. State 0 sums to 1, and deleted
  // state 3 is skipped. The model has no finish state, so every state in use is summed.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "HMM verif, tot out prob not equal 1, state 1 total 0.5\n"
            "HMM verif, tot out prob not equal 1, state 2 total 0\n");
}

TEST(HMM, AdjacencySettersKeepBothForms) {
  HMM h(2);
  h.new_state(false);
  h.add_transition(0, 1, 0);
  // Probability 0 is stored as kLogZero.
  EXPECT_EQ(h.m_adj[0][0].m_lp, -FLT_MAX);
  // Log 0 gives p = 1.
  h.m_adj[0][0].set_adj_log_prob(0);
  EXPECT_EQ(h.m_adj[0][0].m_p, 1.0f);
  h.m_adj[0][0].set_adj_prob(0.25f);
  EXPECT_FLOAT_EQ(h.m_adj[0][0].m_lp, logf(0.25f));
}

TEST(HMM, VerifyIsSilentOnAConsistentModelAndSkipsTheFinish) {
  HMM h(2);
  h.new_state(false);
  // The finish is id 2; state 1 sums 0.3 + 0.7, and the finish has no outgoing transitions but is
  // exempt.
  h.add_finish_state();
  h.add_transition(0, 1, 1.0f);
  h.add_transition(1, 1, 0.3f);
  h.add_transition(1, 2, 0.7f);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(h.verify());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(HMMDeathTest, VerifyRejectsAnIncomingCopyThatDiffers) {
  HMM h(2);
  h.new_state(false);
  h.add_finish_state();
  h.add_transition(0, 1, 1.0f);
  h.add_transition(1, 2, 1.0f);
  // Only the incoming copy changes, so verify compares 0.5 against the outgoing 1.
  h.m_back_adj[2][0].set_adj_prob(0.5f);
  EXPECT_DEATH(h.verify(), "HMM\\([0-9]+\\): Incompatible adj/back in states 1 to 2 0.5 1");
}

TEST(HMMDeathTest, DeletingAStateTwiceOrOutOfRangeIsFatal) {
  HMM h(2);
  h.new_state(false);
  testing::internal::CaptureStderr();
  h.del_state(1);
  testing::internal::GetCapturedStderr();
  EXPECT_DEATH(h.del_state(1), "HMM\\([0-9]+\\): Trying to delete state 1 that is not in use");
  EXPECT_DEATH(h.del_state(7), "Trying to delete state 7 that is not in use");
  EXPECT_DEATH(h.del_state(-1), "Trying to delete state -1 that is not in use");
  // The deleted slot still counts, so there are 2 states and id 2 is out of range.
  EXPECT_DEATH(h.del_state(2), "Trying to delete state 2 that is not in use \\(2 states\\)");
}

TEST(HMM, PrintOfTheBaseModel) {
  HMM h(2);
  std::ostringstream out;
  h.print(out);
  EXPECT_EQ(out.str(), "Implemented in derived classes!\n");
}

}  // namespace
