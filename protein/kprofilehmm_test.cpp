// K-copy profile HMM: id layout, weights, deletion and reuse, rebuilding a copy, the mixture's
// forward total against its copies', and the fatal paths.
#include "protein/kprofilehmm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "protein/hmmdecode.h"
#include "stdalg/alg/random.h"

namespace {

// A profile of length len over 4 codes with random normalised transitions and emissions.
ProfileHMM random_profile(int len, int seed) {
  // Reseeding makes each profile depend only on its seed, so equal seeds give equal profiles.
  Random::reset(seed);
  ProfileHMM p(4, len);
  for (int s = 0; s < p.num_states(); ++s) {
    auto& out = p.m_adj[s];
    std::vector<float> w(out.size());
    float sum = 0;
    // Adding 0.1 to each draw keeps every weight positive before the row is normalised to 1.
    for (float& x : w) sum += x = 0.1f + rand_uniform();
    for (size_t j = 0; j < out.size(); ++j) {
      out[j].set_adj_prob(w[j] / sum);
      // The backward list is updated alongside the forward one, as add_prof_hmm does.
      for (HMMAdjacency& in : p.m_back_adj[out[j].m_to])
        if (in.m_from == s) in.set_adj_prob(w[j] / sum);
    }
    // Silent states carry no emissions.
    if (p.m_states[s].m_silent) continue;
    float es = 0;
    std::vector<float> e(4);
    for (float& x : e) es += x = 0.1f + rand_uniform();
    for (int c = 0; c < 4; ++c) {
      p.m_states[s].m_emis_p[c] = e[c] / es;
      // Log probabilities are kept in step with the probabilities.
      p.m_states[s].m_emis_lp[c] = logf(e[c] / es);
    }
  }
  return p;
}

// The sum of state 0's transitions into copy c is that copy's mixture weight.
float copy_weight(const KProfileHMM& k, int c) {
  float w = 0;
  for (const HMMAdjacency& a : k.m_adj[0])
    if (k.m_state_copy[a.m_to] == c) w += a.m_p;
  return w;
}

TEST(KProfileHMM, FreshMixturePrintsStartAndFinish) {
  KProfileHMM k(24, 0, 0);
  std::ostringstream out;
  k.print(out);
  // Each line reads id, copy, position and label. The finish state shows position 0, as set by the
  // constructor.
  EXPECT_EQ(out.str(), "0 -1 -1 Start \n1 -1 0 Fin   \n");
  EXPECT_EQ(k.m_fin_state, 1);
}

TEST(KProfileHMM, IdLayoutOfTwoCopiesOfLengthTwo) {
  KProfileHMM k(4, 0, 0);
  const ProfileHMM p = random_profile(2, 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(k.add_prof_hmm(p), 0);
  // A length-2 profile adds seven states (ids 1-7), which pushes the finish state to 8.
  EXPECT_EQ(k.m_fin_state, 8);
  EXPECT_EQ(k.add_prof_hmm(p), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(k.m_fin_state, 15);
  EXPECT_EQ(k.num_states(), 16);
  for (int s = 1; s <= 7; ++s) EXPECT_EQ(k.m_state_copy[s], 0) << s;
  for (int s = 8; s <= 14; ++s) EXPECT_EQ(k.m_state_copy[s], 1) << s;
  EXPECT_EQ(k.m_state_type[15], ProfileHMM::Fin);
  // I0 of copy 1 is the first id that copy takes: the old finish id 8.
  EXPECT_EQ(k.m_copy_pos_type_state[1][0][ProfileHMM::I], 8);   // I0 of copy 1
  // M2 is stored at row 1 and has id 12.
  EXPECT_EQ(k.m_copy_pos_type_state[1][1][ProfileHMM::M], 12);  // M2 of copy 1
  // The trace shows that copy 1 found the finish state at 8 before deleting it.
  EXPECT_NE(err.find("will add prof at copy id 1\nKPHmm fin state = 8\n"), std::string::npos);
  EXPECT_NE(err.find("KPHmm will add 1 for 1 seq 0\n"), std::string::npos);
  // Both copies come from normalised profiles, so the second addition splits the weight 1/2 and
  // 1/2.
  EXPECT_NEAR(copy_weight(k, 0), 0.5f, 1e-6);
  EXPECT_NEAR(copy_weight(k, 1), 0.5f, 1e-6);
  testing::internal::CaptureStderr();
  // verify on a consistent model returns true and prints nothing.
  EXPECT_TRUE(k.verify());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(KProfileHMM, RebuiltCopyReproducesTheProfile) {
  const ProfileHMM p = random_profile(3, 5), q = random_profile(2, 6);
  KProfileHMM k(4, 0, 0);
  testing::internal::CaptureStderr();
  // q is added first, so p's copy does not start at id 1 and the rebuild has to use the table
  // rather than matching ids.
  k.add_prof_hmm(q);
  const int c = k.add_prof_hmm(p);
  ProfileHMM out(4, 0);
  k.get_prof_hmm(c, out);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(out.num_states(), p.num_states());
  for (int s = 0; s < p.num_states(); ++s) {
    ASSERT_EQ(out.m_adj[s].size(), p.m_adj[s].size());
    for (size_t j = 0; j < p.m_adj[s].size(); ++j) {
      EXPECT_EQ(out.m_adj[s][j].m_to, p.m_adj[s][j].m_to);
      // A tolerance is used because the start probabilities were divided by 2 when added and
      // rescaled when rebuilt.
      EXPECT_NEAR(out.m_adj[s][j].m_p, p.m_adj[s][j].m_p, 1e-6) << s << " " << j;
    }
    for (int e = 0; e < 4; ++e) EXPECT_EQ(out.m_states[s].m_emis_p[e], p.m_states[s].m_emis_p[e]);
  }
}

TEST(KProfileHMM, WeightsAfterAddingDeletingAndReAdding) {
  KProfileHMM k(4, 0, 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) k.add_prof_hmm(random_profile(2, 10 + i));
  // Three normalised copies hold 1/3 each.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(copy_weight(k, c), 1.0f / 3, 1e-6);
  // Skew the weights of copies 0 and 2 (3 : 1), then replace copy 1.
  for (HMMAdjacency& a : k.m_adj[0])
    a.set_adj_prob(a.m_p * (k.m_state_copy[a.m_to] == 0 ? 1.5f : k.m_state_copy[a.m_to] == 2 ? 0.5f : 1.0f));
  for (int s = 1; s < k.num_states(); ++s)
    for (HMMAdjacency& in : k.m_back_adj[s])
      if (in.m_from == 0)
        for (const HMMAdjacency& a : k.m_adj[0])
          if (a.m_to == s) in.set_adj_prob(a.m_p);
  k.del_prof_hmm(1);
  EXPECT_EQ(k.add_prof_hmm(random_profile(2, 20)), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(copy_weight(k, 1), 1.0f / 3, 1e-6);
  EXPECT_NEAR(copy_weight(k, 0), 0.5f, 1e-6);
  // The 3 : 1 ratio of copies 0 and 2 survives inside the remaining 2/3.
  EXPECT_NEAR(copy_weight(k, 2), 1.0f / 6, 1e-6);
  testing::internal::CaptureStderr();
  k.verify();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // Deleting copies 0 then 2 and adding two profiles gives ids 2, then 0.
  testing::internal::CaptureStderr();
  k.del_prof_hmm(0);
  k.del_prof_hmm(2);
  EXPECT_EQ(k.add_prof_hmm(random_profile(2, 21)), 2);
  // The free list is last in, first out: copy 2 was deleted last and so is reused first.
  EXPECT_EQ(k.add_prof_hmm(random_profile(2, 22)), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(k.m_num_copies, 3);
  // After the deletions and additions the finish state still has the highest id.
  EXPECT_EQ(k.m_fin_state, k.num_states() - 1);
}

TEST(KProfileHMM, AllZeroCopiesGetEqualShares) {
  testing::internal::CaptureStderr();
  KProfileHMM k(4, 2, 3);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(k.m_num_copies, 2);
  for (const HMMAdjacency& a : k.m_adj[0]) {
    EXPECT_FALSE(std::isnan(a.m_p));
    // Worked case: the first all-zero copy keeps 0, and the second addition finds others = 0 with
    // three edges. Copy 0 gets (2 - 1) / 2 / 3 = 1/6 per edge, and copy 1 gets 0 / 2.
    EXPECT_NEAR(a.m_p, k.m_state_copy[a.m_to] == 0 ? 1.0f / 6 : 0.0f, 1e-6);
  }
  ProfileHMM out(4, 0);
  testing::internal::CaptureStderr();
  // Copy 1's start total is 0, so each of its three start edges gets 1/3.
  k.get_prof_hmm(1, out);  // its start total is 0: equal shares
  testing::internal::GetCapturedStderr();
  for (const HMMAdjacency& a : out.m_adj[0]) EXPECT_NEAR(a.m_p, 1.0f / 3, 1e-6);
}

// The mixture emits a sequence with the weighted sum of its copies' probabilities.
TEST(KProfileHMM, ForwardTotalIsTheWeightedSumOverCopies) {
  KProfileHMM k(4, 0, 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) k.add_prof_hmm(random_profile(2 + i, 30 + i));
  // Unequal weights: 0.5, 0.3, 0.2 spread over each copy's own start shares.
  const float w[3] = {0.5f, 0.3f, 0.2f};
  // Each copy's start total was 1/3, so multiplying by 3 × w[c] makes the total w[c].
  for (HMMAdjacency& a : k.m_adj[0]) a.set_adj_prob(a.m_p * 3 * w[k.m_state_copy[a.m_to]]);
  for (int s = 1; s < k.num_states(); ++s)
    for (HMMAdjacency& in : k.m_back_adj[s])
      if (in.m_from == 0)
        for (const HMMAdjacency& a : k.m_adj[0])
          if (a.m_to == s) in.set_adj_prob(a.m_p);
  std::vector<ProfileHMM> copies;
  for (int c = 0; c < 3; ++c) {
    copies.emplace_back(4, 0);
    // get_prof_hmm rescales the start transitions to sum to 1, so each rebuilt copy is a plain
    // profile without its weight.
    k.get_prof_hmm(c, copies.back());
  }
  // The sequence has five symbols drawn from the four codes.
  const SymbolSequence seq(std::string("\1\3\0\2\2", 5));
  ForwardDecode fk(k);
  const double mix = fk.decode(seq);
  double sum = 0;
  for (int c = 0; c < 3; ++c) {
    ForwardDecode fc(copies[c]);
    // The forward decoder returns a log probability, so each copy's value is exponentiated before
    // weighting.
    sum += w[c] * std::exp(double(fc.decode(seq)));
  }
  BackwardDecode bk(k);
  const double back = bk.decode(seq);
  testing::internal::GetCapturedStderr();
  EXPECT_NEAR(mix, std::log(sum), 1e-5);
  // The backward total must equal the forward total on the same model.
  EXPECT_NEAR(back, mix, 1e-5);
}

TEST(KProfileHMMDeathTest, BadCopies) {
  KProfileHMM k(4, 0, 0);
  testing::internal::CaptureStderr();
  k.add_prof_hmm(random_profile(2, 1));
  k.del_prof_hmm(0);
  testing::internal::GetCapturedStderr();
  EXPECT_DEATH(k.del_prof_hmm(0), "KProfileHMM\\([0-9]+\\): Try to del unsued copy 0 from KPorfileHMM");
  // Only one id has been handed out, so 3 and 1 are both out of range.
  EXPECT_DEATH(k.del_prof_hmm(3), "KProfileHMM\\([0-9]+\\): Copy id 3 is outside the 1 copy ids");
  EXPECT_DEATH(k.del_prof_hmm(1), "Copy id 1 is outside the 1 copy ids");
  ProfileHMM out(4, 0);
  EXPECT_DEATH(k.get_prof_hmm(-1, out), "Copy id -1 is outside");
  // Id 0 is in range but deleted, so the use check fails rather than the range check.
  EXPECT_DEATH(k.get_prof_hmm(0, out), "KProfileHMM\\([0-9]+\\): Copy id 0 holds no profile: it was deleted");
  // Deleted inside the table, its states reused by a later copy: still fatal.
  testing::internal::CaptureStderr();
  // The table holds one free id. Id 0 is taken again here and 1 is new, then 0 is freed and reused
  // by the length-1 profile before 1 is deleted.
  k.add_prof_hmm(random_profile(2, 2));
  k.add_prof_hmm(random_profile(3, 3));
  k.del_prof_hmm(0);
  k.add_prof_hmm(random_profile(1, 4));  // takes id 0 again
  k.del_prof_hmm(1);
  testing::internal::GetCapturedStderr();
  EXPECT_DEATH(k.get_prof_hmm(1, out), "Copy id 1 holds no profile: it was deleted");
  testing::internal::CaptureStderr();
  ProfileHMM empty(4, 0);
  // A profile shaped to length 0 must be refused by add_prof_hmm.
  empty.update_length(0);
  testing::internal::GetCapturedStderr();
  EXPECT_DEATH(k.add_prof_hmm(empty), "A profile of length 0 cannot become a copy");
}

}  // namespace
