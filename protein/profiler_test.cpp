// Profilers: the family profiler keeps the strictly best EM result (scripted initialiser), the
// sub-family profiler splits two clearly different groups, its report, the weakest copy, the
// start prior and the fatal paths.
#include "protein/profiler.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/options_testing.h"
#include "stdalg/alg/random.h"

namespace {

// Encodes each letter through ProteinSequence::code_aa.
SymbolSequence protein(const std::string& letters) {
  SymbolSequence s;
  for (char c : letters) s.push_back(ProteinSequence::code_aa(c));
  return s;
}

// A length-2 profile over 24 codes: M1 favours A, M2 favours C, uniform inserts.
ProfileHMM ac_profile() {
  // Row 0 column M is the start and row 3 column M the finish, so the loop fills the out lists of
  // the start, M1, M2, D1, D2 and I0 to I2.
  ProfileHMM p(24, 2);
  const ProfileHMM::StateType M = ProfileHMM::M, I = ProfileHMM::I, D = ProfileHMM::D;
  for (int k = 0; k <= 2; ++k) {
    const bool last = k == 2;
    p.set_transition_p(k, M, k + 1, M, last ? 0.9f : 0.8f);
    if (!last) p.set_transition_p(k, M, k + 1, D, 0.1f);
    p.set_transition_p(k, M, k, I, 0.1f);
    p.set_transition_p(k, I, k + 1, M, last ? 0.5f : 0.4f);
    if (!last) p.set_transition_p(k, I, k + 1, D, 0.1f);
    p.set_transition_p(k, I, k, I, 0.5f);
    // Row 0 has no delete state, so deletes begin at row 1.
    if (k >= 1) {
      p.set_transition_p(k, D, k + 1, M, last ? 0.5f : 0.4f);
      if (!last) p.set_transition_p(k, D, k + 1, D, 0.1f);
      p.set_transition_p(k, D, k, I, 0.5f);
    }
  }
  // Match emissions sum to 0.77 + 23 x 0.01 = 1, with M1 favouring A and M2 C.
  const int want[2] = {ProteinSequence::code_aa('A'), ProteinSequence::code_aa('C')};
  for (int k = 1; k <= 2; ++k)
    for (int c = 0; c < 24; ++c) p.set_emission(k, M, c, c == want[k - 1] ? 0.77f : 0.01f);
  // Inserts I0 to I2 give each of the 24 codes 1/24.
  for (int k = 0; k <= 2; ++k)
    for (int c = 0; c < 24; ++c) p.set_emission(k, I, c, 1.0f / 24);
  return p;
}

// Writes the same starting profile every time and sets the family to the next scripted number
// of copies of "AC", so that the iterations' log-likelihoods follow the script's order.
class ScriptedInit : public ProfileHMMInitBase {
 public:
  // The family is held by reference and the profiler reads the same set through its pointer, so
  // reinit changes what EM trains on.
  ScriptedInit(ProteinSequenceSet& fam, std::vector<int> sizes) : m_fam(fam), m_sizes(std::move(sizes)) {}
  void attach_profiler(ProfilerStoreBase* p) override { m_target = p->get_target_profile(); }
  // Fills the family with m_sizes[m_step] identical sequences; from the same start EM reaches the
  // same model for any count, so n copies give n times one copy's log-likelihood and the script
  // fixes the order of results.
  void reinit() override {
    m_fam.clear();
    m_fam.m_names.clear();
    for (int i = 0; i < m_sizes[m_step]; ++i) {
      m_fam.push_back(protein("AC"));
      m_fam.m_names.push_back("ac");
    }
    ++m_step;
    *m_target = ac_profile();
  }
  // One iteration per scripted size, counted by its own calls.
  bool carry_on() override { return m_calls++ < static_cast<int>(m_sizes.size()); }

  ProteinSequenceSet& m_fam;
  std::vector<int> m_sizes;
  ProfileHMM* m_target = nullptr;
  int m_step = 0, m_calls = 0;
};

// Dumps a model to text so that two models compare by their dumps.
std::string print_of(const HMM& h) {
  std::ostringstream out;
  h.print(out);
  return out.str();
}

TEST(FamHMMProfiler, KeepsTheStrictlyBestIteration) {
  options o = options_from_text("[Fam]\nEMLogit = 0\nLogit = 1\n");
  ProteinSequenceSet fam;
  // With x < 0 the log-likelihood of one copy, the sizes give 3x, x and 2x.
  ScriptedInit init(fam, {3, 1, 2});  // log-likelihoods in the order low, high, middle
  testing::internal::CaptureStderr();
  FamHMMProfiler prof(fam, &init, o, "Fam");
  EXPECT_EQ(init.m_target, &prof.m_profile);
  prof.profile();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("New best at iter 0 ll = "), std::string::npos);
  EXPECT_NE(err.find("New best at iter 1 ll = "), std::string::npos);
  // The third result, 2x, lies below the kept x, so it is no new best.
  EXPECT_EQ(err.find("New best at iter 2"), std::string::npos);
  EXPECT_NE(err.find("Done with iter2\n"), std::string::npos);

  // The kept model is the one EM trains from the same start on the second iteration's family.
  testing::internal::CaptureStderr();
  ProfileHMM ref = ac_profile();
  ProteinSequenceSet one;
  one.push_back(protein("AC"));
  one.m_names.push_back("ac");
  // Same epsilon and logit as the profiler's EM, which has EMLogit 0 and reads no epsilon.
  HMMEMBase em(ref, 1e-8f, false);
  em.local_opt(one);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(print_of(prof.get_best_profile()), print_of(ref));
  // The worst sequence log-probability is stored together with the best model.
  EXPECT_EQ(prof.get_best_worst_seq_lp(), em.m_worst_seq_lp);
  EXPECT_EQ(prof.m_family->size(), 2u);  // the working model ran last on the third family
}

TEST(FamHMMProfiler, TiesKeepTheFirstAndNoIterationLeavesTheEmptyModel) {
  options o = options_from_text("[Fam]\nEMLogit = 0\nLogit = 1\n");
  ProteinSequenceSet fam;
  // Equal sizes give equal log-likelihoods, and the strict comparison keeps iteration 0.
  ScriptedInit init(fam, {2, 2});
  testing::internal::CaptureStderr();
  FamHMMProfiler prof(fam, &init, o, "Fam");
  prof.profile();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("New best at iter 0"), std::string::npos);
  EXPECT_EQ(err.find("New best at iter 1"), std::string::npos);

  // Without sizes carry_on refuses at once, so no iteration runs and the best model keeps the
  // start state alone.
  ScriptedInit none(fam, {});
  FamHMMProfiler idle(fam, &none, o, "Fam");
  idle.profile();
  EXPECT_EQ(idle.get_best_profile().m_length, 0);
  EXPECT_EQ(idle.get_best_profile().num_states(), 1);
}

// Ten sequences rich in A and K, ten rich in W and Y.
ProteinSequenceSet two_groups() {
  ProteinSequenceSet fam;
  // Fixed draws give the same groups in every run.
  Random::reset(2024);
  const std::string other = "DEGLST";
  for (int g = 0; g < 2; ++g)
    for (int q = 0; q < 10; ++q) {
      std::string s;
      const std::string rich = g == 0 ? "AK" : "WY";
      // A draw below 9 from rand_index(10) takes a letter of the group's pair, otherwise one of
      // DEGLST, so most of the 10 positions come from the pair.
      for (int i = 0; i < 10; ++i) s += rand_index(10) < 9 ? rich[rand_index(2)] : other[rand_index(6)];
      fam.push_back(protein(s));
      // Sequences 0 to 9 are named ak0 to ak9 and 10 to 19 wy0 to wy9, as the report checks use.
      fam.m_names.push_back((g == 0 ? "ak" : "wy") + std::to_string(q));
    }
  return fam;
}

SymbSubstMat identity_scores() {
  // Rows are pushed in order, 24 x 24 entries: 5 on the diagonal, -3 elsewhere.
  SymbSubstMat m(24);
  for (int s = 0; s < 24; ++s)
    for (int t = 0; t < 24; ++t) m.m_mat.push_back(s == t ? 5 : -3);
  return m;
}

// Two classes; all copies are rebuilt when the draw falls below 0.3; cooling 1; no logging.
const char* kSubFamOptions =
    "[Sub]\nTargetNumOfClasses = 2\nEMLogit = 0\nEMEpsilon = 0.5\nRandomCopyFactor = 0.3\n"
    "CoolingFactor = 1\nLogit = 0\n";

TEST(SubFamHMMProfiler, SplitsTwoGroupsAndReportsThem) {
  const ProteinSequenceSet fam = two_groups();
  options o = options_from_text(kSubFamOptions);
  const SymbSubstMat m = identity_scores();
  ProfileHMMInitRandStar init(m, -4, 4, 1.0f, false);
  // Reset after the initialiser is built, so the search's draws repeat.
  Random::reset(5);
  testing::internal::CaptureStderr();
  SubFamHMMProfiler sub(fam, &init, o, "Sub");
  sub.profile();
  std::ostringstream out;
  testing::internal::CaptureStdout();
  sub.dump_m_align(out);
  const std::string aligned = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // Class numbers are arbitrary, so the first sequence's class fixes which label each group must
  // get.
  const int a = sub.m_seq_class[0];
  ASSERT_TRUE(a == 0 || a == 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(sub.m_seq_class[i], a) << i;
  for (int i = 10; i < 20; ++i) EXPECT_EQ(sub.m_seq_class[i], 1 - a) << i;
  EXPECT_EQ(sub.m_class_count, (std::vector<int>{10, 10}));

  const std::string text = out.str();
  // The report opens with sequence 0: "Seq ak0 class ", one digit and a newline make 16
  // characters.
  EXPECT_EQ(text.substr(0, 16), "Seq ak0 class " + std::to_string(a) + "\n");
  EXPECT_NE(text.find("Seq wy9 class " + std::to_string(1 - a) + "\n"), std::string::npos);
  // The class headers follow each other in out because the alignments between them go to standard
  // output.
  EXPECT_NE(text.find("Class 0:\n---------------------------------------\nClass 1:\n"), std::string::npos);
  EXPECT_EQ(text.find("EMPTY CLASS"), std::string::npos);
  EXPECT_NE(err.find("Class 0 size = 10\n"), std::string::npos);
  // Each aligned row shows its index, a tab and its name.
  EXPECT_NE(aligned.find("0\tak0\n"), std::string::npos);   // the class alignments on standard output
  EXPECT_NE(aligned.find("19\twy9\n"), std::string::npos);
}

TEST(SubFamHMMProfiler, WorstClassAndStartPrior) {
  const ProteinSequenceSet fam = two_groups();
  options o = options_from_text(kSubFamOptions);
  const SymbSubstMat m = identity_scores();
  ProfileHMMInitRandStar init(m, -4, 1, 1.0f, false);
  testing::internal::CaptureStderr();
  SubFamHMMProfiler sub(fam, &init, o, "Sub");
  sub.profile();  // adds the two copies; carry_on grants no iteration
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(sub.m_mix.m_num_copies, 2);
  sub.force_start_prior();
  const auto& start = sub.m_mix.m_adj[0];
  // Two copies with three start transitions each give six, all set to 1/6.
  ASSERT_EQ(start.size(), 6u);
  for (const HMMAdjacency& a : start) {
    EXPECT_FLOAT_EQ(a.m_p, 1.0f / 6);
    for (const HMMAdjacency& in : sub.m_mix.m_back_adj[a.m_to])
      if (in.m_from == 0) {
        EXPECT_FLOAT_EQ(in.m_p, 1.0f / 6);
      }
  }
  // Each copy weighs 3 x 1/6 = 0.5, and the tie goes to the lowest id.
  EXPECT_EQ(sub.find_worst_class(), 0);  // equal weights: the lowest id
  // Only the out list changes, the one find_worst_class reads; copy 1 then weighs 3 x 0.1 = 0.3 <
  // 0.5.
  for (HMMAdjacency& a : sub.m_mix.m_adj[0])
    if (sub.m_mix.m_state_copy[a.m_to] == 1) a.set_adj_prob(0.1f);
  EXPECT_EQ(sub.find_worst_class(), 1);
}

TEST(SubFamHMMProfilerDeathTest, FewerThanOneClassAndReportBeforeProfile) {
  const ProteinSequenceSet fam = two_groups();
  const SymbSubstMat m = identity_scores();
  ProfileHMMInitRandStar init(m, -4, 2, 1.0f, false);
  options zero = options_from_text(
      "[Sub]\nTargetNumOfClasses = 0\nEMLogit = 0\nEMEpsilon = 0.5\nRandomCopyFactor = 0.3\nCoolingFactor = 1\nLogit = 0\n");
  // The check runs in the constructor's initialiser list, before the initialiser is attached.
  EXPECT_DEATH(SubFamHMMProfiler(fam, &init, zero, "Sub"), "TargetNumOfClasses must be at least 1, not 0");
  options o = options_from_text(kSubFamOptions);
  // Built but never profiled, so m_have_best is false.
  SubFamHMMProfiler sub(fam, &init, o, "Sub");
  std::ostringstream out;
  EXPECT_DEATH(sub.dump_m_align(out), "No best mixture of 2 profiles to report: run profile first");
}

TEST(SubFamHMMProfilerDeathTest, FailedReportStreamIsFatal) {
  const ProteinSequenceSet fam = two_groups();
  options o = options_from_text(kSubFamOptions);
  const SymbSubstMat m = identity_scores();
  ProfileHMMInitRandStar init(m, -4, 2, 1.0f, false);
  testing::internal::CaptureStderr();
  SubFamHMMProfiler sub(fam, &init, o, "Sub");
  sub.profile();  // one iteration keeps a best mixture
  testing::internal::GetCapturedStderr();
  std::ostringstream out;
  // out fails before the report; the check after both flushes catches it.
  out.setstate(std::ios::badbit);
  EXPECT_DEATH(
      {
        std::cout.setstate(std::ios::badbit);  // the alignments need not show in the test log
        sub.dump_m_align(out);
      },
      "profiler\\([0-9]+\\): Cannot write the sub-family report: the output stream failed");
}

// Writes the scripted profiles in turn: "AC" (length 2) or one of length 0, as an initialiser
// does that finds no match column; grants `iterations` iterations.
class LengthScriptInit : public ProfileHMMInitBase {
 public:
  // m_empty scripts each reinit call in turn; at() throws if reinit is called more often than
  // scripted.
  LengthScriptInit(std::vector<bool> empty, int iterations) : m_empty(std::move(empty)), m_iterations(iterations) {}
  void attach_profiler(ProfilerStoreBase* p) override { m_target = p->get_target_profile(); }
  void reinit() override {
    if (m_empty.at(m_step++)) {
      *m_target = ProfileHMM(24, 0);
      m_target->update_length(0);
    } else {
      *m_target = ac_profile();
    }
  }
  // Grants exactly `iterations` iterations; the starting fill calls reinit without asking.
  bool carry_on() override { return m_calls++ < m_iterations; }

  std::vector<bool> m_empty;
  int m_iterations;
  ProfileHMM* m_target = nullptr;
  int m_step = 0, m_calls = 0;
};

TEST(SubFamHMMProfiler, AProfileOfLengthZeroIsLeftOutAndTheRunGoesOn) {
  ProteinSequenceSet fam;
  // Four short sequences, all close to the AC profile.
  for (const char* s : {"AC", "AC", "ACA", "AAC"}) {
    fam.push_back(protein(s));
    fam.m_names.push_back(s);
  }
  options o = options_from_text(
      "[Sub]\nTargetNumOfClasses = 2\nEMLogit = 0\nEMEpsilon = 0.5\nRandomCopyFactor = 0\nCoolingFactor = 0\n"
      "Logit = 0\n");
  // Start: "AC" then nothing; the one iteration replaces the missing class (weight 0, the
  // weakest) with nothing again.
  LengthScriptInit init({false, true, true}, 1);
  // Fixes the draw of each iteration; with RandomCopyFactor 0 the rebuild of every copy never
  // happens.
  Random::reset(3);
  testing::internal::CaptureStderr();
  SubFamHMMProfiler sub(fam, &init, o, "Sub");
  sub.profile();
  std::ostringstream out;
  testing::internal::CaptureStdout();
  sub.dump_m_align(out);
  testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string warning =
      "SubFamP: the initialiser found no match column (a profile of length 0): that copy is left out "
      "(the mixture holds 1 of 2)\n";
  ASSERT_NE(err.find(warning), std::string::npos) << err;
  // The second search starts past the first match, so two warnings must be present.
  EXPECT_NE(err.find(warning, err.find(warning) + 1), std::string::npos);  // at the start and in the iteration
  // Two starting reinit calls plus one in the single iteration.
  EXPECT_EQ(init.m_step, 3);
  EXPECT_EQ(sub.m_mix.m_num_copies, 1);
  // With copy 0 the only copy, every sequence lands in class 0.
  EXPECT_EQ(sub.m_seq_class, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_NE(out.str().find("Class 1:\n---------------------------------------\nEMPTY CLASS\n"), std::string::npos)
      << out.str();

  // A later iteration that finds a profile fills the missing class.
  LengthScriptInit refill({false, true, false}, 1);
  SubFamHMMProfiler again(fam, &refill, o, "Sub");
  testing::internal::CaptureStderr();
  again.profile();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(again.m_mix.m_num_copies, 2);
  EXPECT_EQ(again.m_mix.m_copy_used, (std::vector<bool>{true, true}));
}

TEST(SubFamHMMProfilerDeathTest, ARunWhoseProfilesAllHaveLengthZeroReportsWhyItKeptNoMixture) {
  ProteinSequenceSet fam;
  for (const char* s : {"AC", "ACA"}) {
    fam.push_back(protein(s));
    fam.m_names.push_back(s);
  }
  options o = options_from_text(
      "[Sub]\nTargetNumOfClasses = 2\nEMLogit = 0\nEMEpsilon = 0.5\nRandomCopyFactor = 0\nCoolingFactor = 0\n"
      "Logit = 0\n");
  // Two starting fills and one reinit in each of the two iterations use all four entries.
  LengthScriptInit init({true, true, true, true}, 2);
  Random::reset(3);
  testing::internal::CaptureStderr();
  SubFamHMMProfiler sub(fam, &init, o, "Sub");
  sub.profile();
  const std::string err = testing::internal::GetCapturedStderr();
  // Every profile was left out, so the mixture has no copy, its log-likelihood never beats
  // -FLT_MAX and no best mixture is kept.
  EXPECT_EQ(sub.m_mix.m_num_copies, 0);
  EXPECT_NE(err.find("(the mixture holds 0 of 2)"), std::string::npos);
  std::ostringstream out;
  EXPECT_DEATH(sub.dump_m_align(out),
               "No best mixture of 2 profiles to report: run profile first \\(a run keeps none when every "
               "mixture it tried gives a sequence probability 0, as one without any copy does\\)");
}

TEST(SubFamHMMProfiler, SequenceWithoutACopyHasClassMinusOne) {
  ProteinSequenceSet fam = two_groups();
  // An empty sequence is the only one that can pass without emitting; the 20 others are classified
  // as before.
  fam.push_back(SymbolSequence());
  fam.m_names.push_back("empty");
  options o = options_from_text(kSubFamOptions);
  const SymbSubstMat m = identity_scores();
  ProfileHMMInitRandStar init(m, -4, 1, 1.0f, false);
  testing::internal::CaptureStderr();
  SubFamHMMProfiler sub(fam, &init, o, "Sub");
  sub.profile();
  // Only the empty sequence's path could avoid every copy; cut its way through the deletes.
  for (int s = 0; s < sub.m_mix.num_states(); ++s)
    for (HMMAdjacency& a : sub.m_mix.m_adj[s])
      if (sub.m_mix.m_state_type[a.m_to] == ProfileHMM::D && s == 0) a.set_adj_prob(0.0f);
  // The in-list entries of the same start-to-delete transitions are zeroed too, so both lists
  // agree before decoding.
  for (int s = 0; s < sub.m_mix.num_states(); ++s)
    for (HMMAdjacency& in : sub.m_mix.m_back_adj[s])
      if (in.m_from == 0 && sub.m_mix.m_state_type[s] == ProfileHMM::D) in.set_adj_prob(0.0f);
  // Reclassifies with the working mixture after the edit.
  sub.calc_classif();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sub.m_seq_class.back(), -1);
  // All 20 non-empty sequences are still counted, while the empty one adds to no class.
  EXPECT_EQ(sub.m_class_count[0] + sub.m_class_count[1], 20);
}

}  // namespace
