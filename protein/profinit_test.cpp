// Random-star initialiser: the match-column test, the profile probabilities of a hand-made family
// (the same whichever centre is drawn), the profile without match columns, silent verification of
// every rebuilt profile, the iteration bound and the empty family.
#include "protein/profinit.h"

#include <gtest/gtest.h>

#include <cmath>

#include "protein/profiler.h"
#include "stdalg/alg/random.h"

namespace {

// A minimal profiler store that hands out a fixed family and its own target profile, which has 24
// symbol codes.
class Store : public ProfilerStoreBase {
 public:
  explicit Store(const ProteinSequenceSet& f) : fam(&f) {}
  const ProteinSequenceSet* get_seq_family() override { return fam; }
  ProfileHMM* get_target_profile() override { return &target; }
  const ProteinSequenceSet* fam;
  ProfileHMM target{24, 0};
};

// Each letter is coded with code_aa, and each sequence's text doubles as its name.
ProteinSequenceSet family(std::initializer_list<std::string> seqs) {
  ProteinSequenceSet set;
  for (const std::string& s : seqs) {
    SymbolSequence q;
    for (char c : s) q.push_back(ProteinSequence::code_aa(c));
    set.push_back(q);
    set.m_names.push_back(s);
  }
  return set;
}

// A 24-symbol score matrix with 5 on the diagonal and -3 elsewhere. The entries are whole numbers,
// as the star aligner needs.
SymbSubstMat identity_scores() {
  SymbSubstMat m(24);
  for (int s = 0; s < 24; ++s)
    for (int t = 0; t < 24; ++t) m.m_mat.push_back(s == t ? 5 : -3);
  return m;
}

// Finds both states through m_pos_type_state and scans the adjacency list of the source state. It
// returns -1 when there is no such edge, so a missing transition fails the EXPECT_NEAR checks
// below.
float trans_p(const ProfileHMM& p, int row1, ProfileHMM::StateType t1, int row2, ProfileHMM::StateType t2) {
  const int from = p.m_pos_type_state[row1][t1], to = p.m_pos_type_state[row2][t2];
  for (const HMMAdjacency& a : p.m_adj[from])
    if (a.m_to == to) return a.m_p;
  return -1;
}

TEST(ProfileHMMInitRandStar, MatchColumnTest) {
  const ProteinSequenceSet fam = family({"A", "A", "A", "A", "A"});
  const SymbSubstMat m = identity_scores();
  ProfileHMMInitRandStar init(m, -4, 10, 1.0f, false);
  Store store(fam);
  init.attach_profiler(&store);
  // Sets the columns by hand, without reinit. With factor 0.2, {0,0,-1,-1} passes (2 > 0.4) and
  // {0,-1,-1,-1,-1} passes (1 > 0.8), but the column with a first-slot gap still fails. That gives
  // 3.
  init.m_align->m_columns = {{0, 0, -1, -1},      // 2 residues, 2 gaps: no
                             {0, 0, 0, -1, -1},   // 3 and 2: yes
                             {-1, 0, 0, 0, 0},    // the centre has a gap: never
                             {0, -1, -1, -1, -1}};
  EXPECT_EQ(init.calc_new_length(), 1);
  init.m_match_factor = 0.2f;
  EXPECT_EQ(init.calc_new_length(), 3);
}

const ProfileHMM::StateType M = ProfileHMM::M, I = ProfileHMM::I, D = ProfileHMM::D;

// Family AC and AWC: whichever is the centre, the columns are A/A (match), W against a gap
// (insert), C/C (match) and the final gap column, so the counts are the same.
TEST(ProfileHMMInitRandStar, ProbabilitiesFromTheAlignmentCounts) {
  const ProteinSequenceSet fam = family({"AC", "AWC"});
  const SymbSubstMat m = identity_scores();
  const int a = ProteinSequence::code_aa('A'), c = ProteinSequence::code_aa('C'), w = ProteinSequence::code_aa('W');
  // Each seed can draw a different centre. Every expected value is the same for all of them.
  for (int seed : {1, 2, 3}) {
    Random::reset(seed);
    ProfileHMMInitRandStar init(m, -4, 10, 1.0f, false);
    Store store(fam);
    init.attach_profiler(&store);
    // stderr is captured so that any message from verify can be checked for.
    testing::internal::CaptureStderr();
    init.reinit();
    store.target.verify();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("HMM verif"), std::string::npos);
    const ProfileHMM& p = store.target;
    ASSERT_EQ(p.m_length, 2);
    const struct {
      int r1;
      ProfileHMM::StateType t1;
      int r2;
      ProfileHMM::StateType t2;
      double p;
    } want[] = {{0, M, 1, M, 3. / 5}, {0, M, 1, D, 1. / 5}, {0, M, 0, I, 1. / 5}, {0, I, 1, M, 1. / 3},
                {0, I, 0, I, 1. / 3}, {0, I, 1, D, 1. / 3}, {1, M, 2, M, 2. / 5}, {1, M, 2, D, 1. / 5},
                {1, M, 1, I, 2. / 5}, {1, I, 2, M, 2. / 4}, {1, I, 1, I, 1. / 4}, {1, I, 2, D, 1. / 4},
                {1, D, 2, M, 1. / 3}, {1, D, 2, D, 1. / 3}, {1, D, 1, I, 1. / 3}, {2, M, 3, M, 3. / 4},
                {2, M, 2, I, 1. / 4}, {2, I, 3, M, 1. / 2}, {2, I, 2, I, 1. / 2}, {2, D, 3, M, 1. / 2},
                {2, D, 2, I, 1. / 2}};
    for (const auto& t : want)
      EXPECT_NEAR(trans_p(p, t.r1, t.t1, t.r2, t.t2), t.p, 1e-6) << seed << ": " << t.r1 << " " << t.t1 << " " << t.r2 << " " << t.t2;
    // A gets its two counts plus the pseudo-count, 3/26. C has only the pseudo-count, 1/26.
    const auto& m1 = p.m_states[p.m_pos_type_state[1][M]].m_emis_p;
    EXPECT_NEAR(m1[a], 3. / 26, 1e-6);
    EXPECT_NEAR(m1[c], 1. / 26, 1e-6);
    EXPECT_NEAR(p.m_states[p.m_pos_type_state[2][M]].m_emis_p[c], 3. / 26, 1e-6);
    EXPECT_NEAR(p.m_states[p.m_pos_type_state[1][I]].m_emis_p[w], 2. / 25, 1e-6);
    // No residue falls into insert position 0, so W keeps 1 over the 24 pseudo-counts.
    EXPECT_NEAR(p.m_states[p.m_pos_type_state[0][I]].m_emis_p[w], 1. / 24, 1e-6);
    EXPECT_NEAR(p.m_states[p.m_pos_type_state[2][I]].m_emis_p[a], 1. / 24, 1e-6);
  }
}

// AA and KK align with gaps only (gap -1, mismatch -3): every column holds one residue and one
// gap, none passes with factor 1, and every residue is an insert, whichever the centre.
TEST(ProfileHMMInitRandStar, NoMatchColumnGivesLengthZero) {
  // Gap score -1 makes four gaps (-4) cheaper than two mismatches (-6). logit is on, so the trace
  // lines can be checked.
  const ProteinSequenceSet fam = family({"AA", "KK"});
  const SymbSubstMat m = identity_scores();
  ProfileHMMInitRandStar init(m, -1, 10, 1.0f, true);
  Store store(fam);
  init.attach_profiler(&store);
  testing::internal::CaptureStderr();
  init.reinit();
  store.target.verify();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(init.m_align->m_columns.size(), 5u);
  const ProfileHMM& p = store.target;
  ASSERT_EQ(p.num_states(), 3);
  EXPECT_NEAR(trans_p(p, 0, M, 1, M), 1. / 4, 1e-6);
  EXPECT_NEAR(trans_p(p, 0, M, 0, I), 3. / 4, 1e-6);
  EXPECT_NEAR(trans_p(p, 0, I, 1, M), 3. / 6, 1e-6);
  EXPECT_NEAR(trans_p(p, 0, I, 0, I), 3. / 6, 1e-6);
  EXPECT_NEAR(p.m_states[1].m_emis_p[ProteinSequence::code_aa('A')], 3. / 28, 1e-6);
  EXPECT_NEAR(p.m_states[1].m_emis_p[ProteinSequence::code_aa('K')], 3. / 28, 1e-6);
  EXPECT_NE(err.find("InitRS call align\n"), std::string::npos);
  EXPECT_NE(err.find("InitRS: at end\n"), std::string::npos);
  EXPECT_EQ(err.find("HMM verif"), std::string::npos);
}

// A random family of eight sequences, 4 to 9 long, using codes 1 to 6. Six reinit calls on the
// same initialiser each draw a new centre and rebuild the target.
TEST(ProfileHMMInitRandStar, EveryRebuiltProfileVerifiesSilently) {
  ProteinSequenceSet fam;
  Random::reset(77);
  for (int q = 0; q < 8; ++q) {
    SymbolSequence s;
    const int len = 4 + rand_index(6);
    for (int i = 0; i < len; ++i) s.push_back(char(1 + rand_index(6)));
    fam.push_back(s);
    fam.m_names.push_back("q" + std::to_string(q));
  }
  const SymbSubstMat m = identity_scores();
  ProfileHMMInitRandStar init(m, -2, 10, 0.5f, false);
  Store store(fam);
  init.attach_profiler(&store);
  for (int round = 0; round < 6; ++round) {
    testing::internal::CaptureStderr();
    init.reinit();
    store.target.verify();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("HMM verif"), std::string::npos) << round;
    // After each rebuild, the target's length must equal the count of match columns in the new
    // alignment.
    EXPECT_EQ(store.target.m_length, init.calc_new_length());
  }
}

// A bound of 1 refuses the first call. The count keeps rising past the bound, and without
// attach_profiler the alignment stays null.
TEST(ProfileHMMInitRandStar, CarryOnCountsUpToTheBound) {
  const SymbSubstMat m = identity_scores();
  ProfileHMMInitRandStar one(m, -4, 1, 1.0f, false);
  EXPECT_FALSE(one.carry_on());
  ProfileHMMInitRandStar three(m, -4, 3, 1.0f, false);
  EXPECT_TRUE(three.carry_on());
  EXPECT_TRUE(three.carry_on());
  EXPECT_FALSE(three.carry_on());
  EXPECT_FALSE(three.carry_on());
  EXPECT_EQ(three.m_iter, 4);
  EXPECT_EQ(three.m_align, nullptr);
}

TEST(ProfileHMMInitRandStarDeathTest, EmptyFamilyIsFatal) {
  const ProteinSequenceSet fam;
  const SymbSubstMat m = identity_scores();
  ProfileHMMInitRandStar init(m, -4, 3, 1.0f, false);
  Store store(fam);
  init.attach_profiler(&store);
  EXPECT_DEATH(init.reinit(), "Cannot initialise a profile from an empty family");
}

// A matrix wider than the profile lets code 24 through the alignment; the profile has codes 0 .. 23.
TEST(ProfileHMMInitRandStarDeathTest, ASymbolCodeEqualToTheProfilesCodeCountIsFatal) {
  // Code 24 has a row and column in this 25-symbol matrix, so it passes the alignment. The
  // profile's range check then rejects it.
  SymbSubstMat m(25);
  for (int s = 0; s < 25; ++s)
    for (int t = 0; t < 25; ++t) m.m_mat.push_back(s == t ? 5 : -3);
  ProteinSequenceSet fam;
  for (int k = 0; k < 2; ++k) {
    fam.push_back(SymbolSequence(std::string(1, char(24))));
    fam.m_names.push_back("x");
  }
  ProfileHMMInitRandStar init(m, -4, 3, 1.0f, false);
  Store store(fam);
  init.attach_profiler(&store);
  EXPECT_DEATH(init.reinit(), "Symbol code 24 is outside the profile's 24 codes");
}

}  // namespace
