// PSSM significance: level counts, the per-level scores, counts, thresholds and profiles against
// an independent computation, missing values, the choice of the best level and the option checks.
#include "analysis/bicscore/sigpssm.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "analysis/seqdb/expseqdb.h"
#include "base/options_testing.h"
#include "nucbox/pssm.h"

namespace {

template <class F>
std::string stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// Six genes by three experiments; genes 0-4 have the one-letter promoters A A C G T, gene 5 none.
struct SigSetup {
  explicit SigSetup(const std::string& extra = "")
      : o(options_from_text("[ProbValSpace]\nUseAutomaticDiscretization = 0\n"
                            "[S]\nMinSize = 1\nTc = 0.5\nReportPBinSize = 0.25\nLogit = 0\n" +
                            extra)),
        db(o, "DB", true) {
    std::istringstream in("6 3\ng0 1 2 0.5\ng1 2 0 1.5\ng2 0.5 3 -1\ng3 -1 1 2\ng4 0 -2 1\n"
                          "g5 3 1 0\n");
    stderr_of([&] { db.full_init_from_matrix(in, false, false, false); });
    db.promoters.m_promoters.resize(6);
    const char* seqs[] = {"A", "A", "C", "G", "T"};
    for (int g = 0; g < 5; ++g) {
      db.promoters.m_promoters[g].m_seq = DnaSequence(seqs[g]);
      db.promoters.m_promoters[g].m_empty = false;
    }
    pssm.resize(1);
    const float p[4] = {0.5f, 0.3f, 0.15f, 0.05f};
    for (int b = 0; b < 4; ++b) pssm.m_cols[0].m_prob[b] = p[b];
    pssm.normalize();
  }
  std::unique_ptr<SigPssmScore> make() {
    std::unique_ptr<SigPssmScore> s;
    stderr_of([&] { s = std::make_unique<SigPssmScore>(db, o, "S"); });
    return s;
  }
  options o;
  ExpSeqDB db;
  DnaPSSM pssm;
};

TEST(SigPssmScore, LevelCountFollowsTheFloatBinSize) {
  const std::pair<const char*, size_t> cases[] = {
      {"0.1", 10}, {"0.01", 101}, {"0.25", 5}, {"0.05", 20}, {"2", 1}};
  for (const auto& c : cases) {
    SigSetup s(std::string("[S]\nReportPBinSize = ") + c.first + "\n");
    EXPECT_EQ(s.make()->m_bin_score.size(), c.second) << c.first;
  }
  SigSetup zero("[S]\nReportPBinSize = 0\n");
  EXPECT_DEATH(SigPssmScore(zero.db, zero.o, "S"), "ReportPBinSize must be above 0");
}

// Reference values from a direct double-precision computation of the same walk.
TEST(SigPssmScore, LevelsScoresAndProfilesMatchTheReference) {
  SigSetup s;
  auto sig = s.make();
  const float eg[] = {0.9166667f, 0.8333333f, 0.6666667f};
  const float vg[] = {1.3043730f, 1.5723302f, 0.9860133f};
  for (int e = 0; e < 3; ++e) {
    EXPECT_NEAR(sig->m_eg[e], eg[e], 1e-5);
    EXPECT_NEAR(sig->m_vg[e], vg[e], 1e-5);
  }
  const std::string err = stderr_of([&] { sig->score(s.pssm); });
  const float score[] = {0, 0.17725330f, 0.07902989f, 0.02736030f, 0};
  const int count[] = {2, 3, 4, 5, 0};
  const float thresh[] = {-1.2039728f, -1.8971200f, -2.9957323f,
                          std::numeric_limits<float>::lowest(), 0};
  for (int b = 0; b < 5; ++b) {
    EXPECT_NEAR(sig->m_bin_score[b], score[b], 1e-5) << b;
    EXPECT_EQ(sig->m_bin_count[b], count[b]) << b;
    EXPECT_FLOAT_EQ(sig->m_bin_thresh[b], thresh[b]) << b;
  }
  ASSERT_EQ(sig->m_bin_profile[1].size(), 3u);
  EXPECT_NEAR(sig->m_bin_profile[1][2], 0.17725330f, 1e-5);
  EXPECT_NEAR(sig->m_bin_profile[2][1], 0.07902989f, 1e-5);
  EXPECT_NEAR(sig->m_bin_profile[3][0], 0.02736030f, 1e-5);
  EXPECT_TRUE(sig->m_bin_profile[4].empty());
  // Level 0 ties: plus and minus both 0, the minus side (zeros) kept.
  EXPECT_EQ(sig->m_bin_profile[0], std::vector<float>(3, 0.0f));
  EXPECT_FLOAT_EQ(sig->m_best_score, sig->m_bin_score[1]);
  EXPECT_FLOAT_EQ(sig->m_best_thresh, thresh[1]);
  EXPECT_EQ(sig->m_best_profile, sig->m_bin_profile[1]);
  // Equal best windows: genes 0 and 1 share level 0, lower id first; gene 5 has no hit.
  std::vector<int> order;
  for (const auto& h : sig->m_hits) order.push_back(h.vid);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_NE(err.find("vid 1 Gene1 bin 0 v 0 prev_val "), std::string::npos);
  EXPECT_NE(err.find("final best thresh -1.89712 size 3\n"), std::string::npos);
  EXPECT_EQ(err.find("vid 5 "), std::string::npos);

  // A larger MinSize moves the choice to a lower level.
  sig->m_min_size = 3;
  stderr_of([&] { sig->score(s.pssm); });
  EXPECT_FLOAT_EQ(sig->m_best_thresh, thresh[2]);
  // Nobody above MinSize: nothing chosen, score 0.
  sig->m_min_size = 5;
  stderr_of([&] { sig->score(s.pssm); });
  EXPECT_EQ(sig->m_best_score, 0.0f);
}

TEST(SigPssmScore, MissingValuesAddNothing) {
  SigSetup s;
  s.db.expr_dset.set_var_s_state(1, 3, kMissingVal);
  auto sig = s.make();
  EXPECT_NEAR(sig->m_eg[1], 0.8f, 1e-5);
  EXPECT_NEAR(sig->m_vg[1], 1.7204651f, 1e-5);
  stderr_of([&] { sig->score(s.pssm); });
  const float score[] = {0, 0.16850025f, 0.05317795f, 0.02667711f};
  for (int b = 0; b < 4; ++b) EXPECT_NEAR(sig->m_bin_score[b], score[b], 1e-5) << b;
}

TEST(SigPssmScore, FewLevelsAndNoPromoters) {
  // One level: only the genes sharing the top score count; the next score is its threshold.
  SigSetup one("[S]\nReportPBinSize = 2\n");
  auto sig = one.make();
  stderr_of([&] { sig->score(one.pssm); });
  EXPECT_EQ(sig->m_bin_count[0], 2);
  EXPECT_FLOAT_EQ(sig->m_bin_thresh[0], std::log(0.3f));
  // No promoter: no hit, nothing chosen.
  SigSetup none;
  for (auto& p : none.db.promoters.m_promoters) p.m_empty = true;
  auto empty = none.make();
  const std::string err = stderr_of([&] { empty->score(none.pssm); });
  EXPECT_TRUE(empty->m_hits.empty());
  EXPECT_EQ(empty->m_best_score, 0.0f);
  EXPECT_NE(err.find("final best thresh 0 size 0\n"), std::string::npos);
}

}  // namespace
