// Profile HMM: the topologies of length 3 and 0 with their dump, rebuilding, the addressed
// setters and their fatal checks.
#include "protein/profilehmm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

// Splits a dump into lines without their newlines; an empty line inside the text gives an empty
// entry, as the empty emission lines of the dumps do, while a final newline adds none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Counts only the out lists; each transition is also kept once in the in lists, which the next
// test sums apart.
int count_transitions(const HMM& h) {
  int n = 0;
  for (const auto& out : h.m_adj) n += static_cast<int>(out.size());
  return n;
}

TEST(ProfileHMM, LengthThreeTopologyAndDump) {
  testing::internal::CaptureStderr();
  // Length 3 gives 3 x 3 + 3 = 12 states: start 0, I0 1, M1 2, I1 3, D1 4, M2 5, I2 6, D2 7, M3 8,
  // I3 9, D3 10 and the finish 11.
  ProfileHMM p(24, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "PrHMM: upd lengt 3\n");
  ASSERT_EQ(p.num_states(), 12);
  EXPECT_EQ(p.m_fin_state, 11);
  EXPECT_EQ(count_transitions(p), 30);
  int in_copies = 0;
  for (const auto& in : p.m_back_adj) in_copies += static_cast<int>(in.size());
  EXPECT_EQ(in_copies, 30);
  for (const auto& out : p.m_adj)
    for (const HMMAdjacency& a : out) EXPECT_EQ(a.m_p, 0.0f);
  EXPECT_EQ(p.state_at(2, ProfileHMM::M), 5);
  EXPECT_EQ(p.state_at(3, ProfileHMM::D), 10);
  // Row 0 has no delete column, so the lookup gives -1; row L + 1 = 4 holds only the finish, in
  // column M.
  EXPECT_EQ(p.state_at(0, ProfileHMM::D), -1);
  EXPECT_EQ(p.state_at(4, ProfileHMM::M), 11);

  std::ostringstream out;
  p.print(out);
  const auto lines = lines_of(out.str());
  // Emitting states (I0, M_k, I_k) have a second, here empty, line: 12 + 7 lines.
  ASSERT_EQ(lines.size(), 19u);
  // A dump line gives id, position, type label and then each transition as target and probability;
  // the start's targets come as M1, D1, I0.
  EXPECT_EQ(lines[0], "0 0 Start  , 2 p = 0 , 4 p = 0 , 1 p = 0");
  EXPECT_EQ(lines[1], "1 0 I      , 4 p = 0 , 2 p = 0 , 1 p = 0");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "2 0 M      , 5 p = 0 , 7 p = 0 , 3 p = 0");
  EXPECT_EQ(lines[5], "3 1 I      , 7 p = 0 , 5 p = 0 , 3 p = 0");
  EXPECT_EQ(lines[7], "4 0 D      , 7 p = 0 , 5 p = 0 , 3 p = 0");
  // The last position's states lead only to the finish 11 and to I3.
  EXPECT_EQ(lines[15], "9 3 I      , 11 p = 0 , 9 p = 0");
  EXPECT_EQ(lines[17], "10 2 D      , 11 p = 0 , 9 p = 0");
  // The finish sits at position L + 1 = 4 and has no transitions.
  EXPECT_EQ(lines[18], "11 4 Fin   ");
}

TEST(ProfileHMM, LengthZeroTopology) {
  testing::internal::CaptureStderr();
  ProfileHMM p(4, 5);
  p.update_length(0);
  testing::internal::GetCapturedStderr();
  // Length 0 leaves start 0, I0 1 and the finish 2 at position 1, linked by start to finish, start
  // to I0, I0 to finish and I0 to itself.
  ASSERT_EQ(p.num_states(), 3);
  EXPECT_EQ(p.m_fin_state, 2);
  EXPECT_EQ(p.m_state_pos[2], 1);
  EXPECT_EQ(count_transitions(p), 4);
  std::ostringstream out;
  p.print(out);
  EXPECT_EQ(out.str(), "0 0 Start  , 2 p = 0 , 1 p = 0\n1 0 I      , 2 p = 0 , 1 p = 0\n\n2 1 Fin   \n");
}

TEST(ProfileHMM, RebuildingGivesConsecutiveIdsAndNoFreeIds) {
  testing::internal::CaptureStderr();
  ProfileHMM p(4, 5);
  // Rebuilding from 5 to 2 numbers from scratch: 3 x 2 + 3 = 9 states, the finish last at 8, no id
  // left free.
  p.update_length(2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.num_states(), 9);
  EXPECT_TRUE(p.m_free_ids.empty());
  EXPECT_EQ(p.m_fin_state, 8);
  // A length of 0 in the constructor keeps the start alone, while update_length(0) also adds I0
  // and the finish.
  ProfileHMM none(4, 0);
  EXPECT_EQ(none.num_states(), 1);
  EXPECT_EQ(none.m_length, 0);
}

TEST(ProfileHMM, SettersAddressStatesByRowAndType) {
  testing::internal::CaptureStderr();
  ProfileHMM p(24, 3);
  testing::internal::GetCapturedStderr();
  // Row 0 column M is the start, so this sets start to M1 (id 2): the first entry of the start's
  // out list and of M1's in list, with its log.
  p.set_transition_p(0, ProfileHMM::M, 1, ProfileHMM::M, 0.9f);
  EXPECT_FLOAT_EQ(p.m_adj[0][0].m_p, 0.9f);
  EXPECT_FLOAT_EQ(p.m_back_adj[2][0].m_p, 0.9f);
  EXPECT_FLOAT_EQ(p.m_adj[0][0].m_lp, logf(0.9f));
  p.set_emission(1, ProfileHMM::M, 3, 0.5f);
  p.set_emission(1, ProfileHMM::M, 7, 0.5f);
  // Row 1 column M is state 2; code 4 has not been set yet.
  EXPECT_EQ(p.m_states[2].m_emis_lp[4], 1.0f);  // untouched codes keep the unset mark
  p.set_emission(1, ProfileHMM::M, 4, 0.0f);
  EXPECT_EQ(p.m_states[2].m_emis_lp[4], -INFINITY);
  std::ostringstream out;
  p.print(out);
  const auto lines = lines_of(out.str());
  EXPECT_EQ(lines[3], "2 0 M      , 5 p = 0 , 7 p = 0 , 3 p = 0");
  // With code 4 at probability 0, the emission line lists codes 3 and 7 only.
  EXPECT_EQ(lines[4], "3 (0.5) 7 (0.5) ");
  EXPECT_EQ(lines[0], "0 0 Start  , 2 p = 0.9 , 4 p = 0 , 1 p = 0");
}

TEST(ProfileHMMDeathTest, SettersRejectBadProbabilitiesAndMissingTransitions) {
  testing::internal::CaptureStderr();
  ProfileHMM p(24, 3);
  testing::internal::GetCapturedStderr();
  // M1 leads to M2, D2 and I1 but not to D1; the message names the types by number, M 2 and D 4.
  EXPECT_DEATH(p.set_transition_p(1, ProfileHMM::M, 1, ProfileHMM::D, 0.5f),
               "ProfileHMM\\([0-9]+\\): Try set profile HMM adj from pos 1 type 2 to pos 1 type 4");
  // Start to I0 exists, so the probability above 1 alone is fatal here.
  EXPECT_DEATH(p.set_transition_p(0, ProfileHMM::M, 0, ProfileHMM::I, 1.5f),
               "ProfileHMM\\([0-9]+\\): Trying to set prob = 1.5 >1 at 0 s 2 to 0 s 3");
  EXPECT_DEATH(p.set_emission(1, ProfileHMM::M, 3, 1.01f), "ProfileHMM\\([0-9]+\\): Tring to set emis with p 1.01 > 1");
}

}  // namespace
