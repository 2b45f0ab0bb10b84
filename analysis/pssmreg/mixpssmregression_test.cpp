#include "analysis/pssmreg/mixpssmregression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "analysis/pssmreg/pssmreg_testing.h"

using namespace pssmreg_test;

namespace {

struct Model {
  Model(const std::vector<std::string>& seqs, const std::vector<int>& members, int from = 0,
        int to = 1000, int norm = 0, int no_neg = 0, float eps = -1e-6f, float star = 0.0f)
      : promoters(promoters_of(seqs)),
        genes(set_of(static_cast<int>(seqs.size()), members)),
        values(seqs.size(), 1.0f),
        m(promoters, from, to, genes, values, eps, no_neg, star, norm) {}
  DnaSeqGenomePromoters<DnaSequence> promoters;
  ds_bitvec genes;
  std::vector<float> values;
  MixPssmRegression m;
};

std::vector<double> row_for(MixPssmRegression& m, int u, int vid, int pos, double factor = 1.0) {
  std::vector<double> row(7, 0.0);
  m.update_coefs(u, row, vid, pos, factor);
  return row;
}

}  // namespace

TEST(MixPssmSeeding, SeedTextGivesLetterAndWildcardColumns) {
  Model t({"ACGTACGT"}, {0});
  t.m.init_seed("AC*t", 0, -1);
  t.m.init_seed("gA", 1, -1);
  ASSERT_EQ(t.m.components(), 2);
  const auto& c = t.m.m_pssms[0];
  ASSERT_EQ(c.size(), 4u);
  EXPECT_DOUBLE_EQ(c[0]['A'], 0.94);
  EXPECT_DOUBLE_EQ(c[0]['C'], 0.02);
  EXPECT_DOUBLE_EQ(c[1]['C'], 0.94);
  EXPECT_DOUBLE_EQ(c[3]['T'], 0.94);  // lower case folded
  for (int code = 0; code < MixPssmRegression::kColumnSize; ++code)
    EXPECT_DOUBLE_EQ(c[2][code], 0.25);
  EXPECT_EQ(t.m.m_star[0], (std::vector<bool>{false, false, true, false}));
  EXPECT_DOUBLE_EQ(t.m.m_mix_coefs[0], 1.0);
  EXPECT_EQ(t.m.m_scores[0], std::vector<double>(2, 0.0));
  EXPECT_EQ(t.m.m_bidir, (std::vector<int>{0, 1}));
  EXPECT_DOUBLE_EQ(t.m.m_pssms[1][0]['G'], 0.94);
  // Re-seeding an existing component replaces its columns.
  t.m.init_seed("TTT", 0, 1);
  EXPECT_EQ(t.m.m_pssms[1].size(), 3u);
  EXPECT_DOUBLE_EQ(t.m.m_pssms[1][2]['T'], 0.94);
}

TEST(MixPssmSeedingDeath, CharacterOutsideTheColumnIsFatal) {
  Model t({"ACGT"}, {0});
  EXPECT_DEATH(t.m.init_seed("ACx", 0, -1), "Bad seed character code 120 in seed ACx");
  EXPECT_DEATH(t.m.init_seed(std::string("AC\xC3", 3), 0, -1), "Bad seed character code 195");
}

TEST(MixPssmSeedingDeath, PositiveEpsilonAndNegativeFromAreFatal) {
  auto prom = promoters_of({"ACGT"});
  ds_bitvec g = all_of(1);
  std::vector<float> v(1, 0.0f);
  EXPECT_DEATH(MixPssmRegression(prom, 0, 10, g, v, 0.5f, 0, 0, 0), "Epsilon must be 0 or less");
  EXPECT_DEATH(MixPssmRegression(prom, -1, 10, g, v, 0.0f, 0, 0, 0),
               "FromRange must not be negative");
  EXPECT_DEATH(MixPssmRegression(prom, 0, 10, g, std::vector<float>(), 0.0f, 0, 0, 0),
               "No value for gene 0");
}

// Window scoring: every window that fits, both strands, the fitted position left out.
TEST(MixPssmScoring, WorkedWindowScores) {
  struct Case {
    std::string seed, text;
    int bidir, pos;
    std::vector<double> want;  // entries 0..5
  } cases[] = {
      // ACG on ACGA: the site at 0 (0.94^3) and CGA at 1 (0.02^3).
      {"ACG", "ACGA", 0, -1, {0.830592, 0, 0, 0, 0, 1}},
      // Both strands on CGTA: CGT reversed is ACG.
      {"ACG", "CGTA", 1, -1, {0.830608, 0, 0, 0, 0, 1}},
      // Position 1 on ATGA: ATG puts 0.94 x 0.94 on T, TGA puts 0.02 x 0.02 on G.
      {"ACG", "ATGA", 0, 1, {0, 0, 0.0004, 0, 0.8836, 1}},
      // N and '*' give 0.25 on both strands; 'R' its column entry forward and 1 reversed.
      {"AC", "NC", 1, -1, {0.25 * 0.94 + 0.25 * 0.02, 0, 0, 0, 0, 1}},
      {"AC", "RC", 1, -1, {0.02 * 0.94 + 0.02, 0, 0, 0, 0, 1}},
      // Soft-masked lower case scores like N forward and leaves the reverse product unchanged.
      {"AC", "aC", 1, -1, {0.25 * 0.94 + 0.02, 0, 0, 0, 0, 1}},
      // A window whose letter at the fitted position is N adds to no weight.
      {"ACG", "ANG", 0, 1, {0, 0, 0, 0, 0, 1}},
      // Reverse strand at a fitted position: the complement of the letter takes the product (T
      // faces position 0 reversed and counts for A; forward, C at position 0 gets 0.02 x 0.02).
      {"ACG", "CGT", 1, 0, {0, 0.94 * 0.94, 0, 0.02 * 0.02, 0, 1}},
      // A promoter shorter than the component has no window.
      {"ACGT", "ACG", 1, 0, {0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed + " on " + c.text);
    Model t({c.text}, {0});
    t.m.init_seed(c.seed, c.bidir, -1);
    auto row = row_for(t.m, 0, 0, c.pos);
    for (int e = 0; e < 6; ++e) EXPECT_NEAR(row[e], c.want[e], 1e-12) << "entry " << e;
  }
}

TEST(MixPssmScoring, WindowRangeFollowsPaddingRangeAndLength) {
  // Last window start of K = 4 on 100 characters is 96.
  Model t({std::string(100, 'A')}, {0}, 0, 200);
  t.m.init_seed("AAAA", 0, -1);
  row_for(t.m, 0, 0, -1, 1.0);
  EXPECT_GT(t.m.m_pos_profile[96], 0.0);
  EXPECT_EQ(t.m.m_pos_profile[97], 0.0);
  EXPECT_EQ(t.m.m_pos_profile.size(), 200u);

  // Front padding is never a window start, and from/to bound the starts.
  std::string padded = std::string(4, '\0') + "ACGACG";
  Model p({padded}, {0}, 0, 100);
  p.m.init_seed("ACG", 0, -1);
  row_for(p.m, 0, 0, -1, 1.0);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(p.m.m_pos_profile[s], 0.0);
  EXPECT_NEAR(p.m.m_pos_profile[4], 0.830584, 1e-9);
  EXPECT_NEAR(p.m.m_pos_profile[7], 0.830584, 1e-9);
  Model r({"ACGACGACG"}, {0}, 3, 6);
  r.m.init_seed("ACG", 0, -1);
  EXPECT_NEAR(row_for(r.m, 0, 0, -1)[0], 0.830584 + 2 * 0.000008, 1e-9);  // ACG, CGA, GAC
  Model empty({"ACGACG"}, {0}, 5, 5);
  empty.m.init_seed("ACG", 0, -1);
  EXPECT_EQ(row_for(empty.m, 0, 0, -1)[0], 0.0);

  // Normalised counts start every window at 1/E.
  Model n({"ACG"}, {0}, 0, 100, 1);
  n.m.init_seed("ACG", 0, -1);
  EXPECT_NEAR(row_for(n.m, 0, 0, -1)[0], 0.830584 / 3, 1e-9);
}

TEST(MixPssmScoring, OtherComponentsTermOnlyForMembers) {
  Model t({"ACGT", "ACGT"}, {0});
  t.m.init_seed("AC", 0, -1);
  t.m.init_seed("GT", 0, -1);
  t.m.m_scores[1][1] = 2.0;
  t.m.m_mix_coefs[1] = 0.5;
  EXPECT_DOUBLE_EQ(row_for(t.m, 0, 0, 0)[6], 1.0);
  EXPECT_DOUBLE_EQ(row_for(t.m, 0, 1, 0)[6], 0.0);  // gene 1 is no member
}

// The tabulated scan of compute_wgts against the plain per-window form, on texts with every kind
// of character, fitted-looking columns, both strands and normalised counts.
TEST(MixPssmScoring, FastScanEqualsPlainWindowScoring) {
  std::mt19937 rng(7);
  std::vector<std::string> seqs;
  for (int g = 0; g < 30; ++g) {
    std::string s = random_text(rng, 80, g % 3 ? "ACGT" : "ACGTACGTACGTNacgR*");
    if (g % 4 == 0) s = std::string(10, '\0') + s.substr(10);
    seqs.push_back(s);
  }
  std::vector<int> members;
  for (int g = 0; g < 30; g += 1 + g % 2) members.push_back(g);
  for (int norm = 0; norm < 2; ++norm) {
    Model fast(seqs, members, 3, 75, norm), plain(seqs, members, 3, 75, norm);
    plain.m.m_fast_scan = false;
    for (auto* m : {&fast.m, &plain.m}) {
      m->init_seed("ACGTTGA", 1, -1);
      m->init_seed("GG*CA", 0, -1);
    }
    std::mt19937 wr(11);
    std::uniform_real_distribution<double> w(-0.3, 1.2);
    for (int u = 0; u < 2; ++u)
      for (std::size_t p = 0; p < fast.m.m_pssms[u].size(); ++p)
        for (char c : std::string("ACGTR")) {
          const double x = w(wr);
          fast.m.m_pssms[u][p][c] = plain.m.m_pssms[u][p][c] = x;
        }
    for (int r = 1; r <= fast.m.members(); ++r)
      fast.m.m_scores[1][r] = plain.m.m_scores[1][r] = 0.1 * r;
    for (int u = 0; u < 2; ++u)
      for (int p = 0; p < static_cast<int>(fast.m.m_pssms[u].size()); ++p) {
        fast.m.compute_wgts(u, p);
        plain.m.compute_wgts(u, p);
        for (int r = 1; r <= fast.m.members(); ++r)
          for (int e = 1; e <= 6; ++e)
            ASSERT_NEAR(fast.m.m_wgts[r][e], plain.m.m_wgts[r][e],
                        1e-12 * (1 + std::fabs(plain.m.m_wgts[r][e])))
                << "norm " << norm << " component " << u << " pos " << p << " row " << r
                << " entry " << e;
      }
  }
}

// Planted motifs: values a + sum of b x S(g); the fit recovers columns, coefficients and constant.
TEST(MixPssmFit, RecoversPlantedMixture) {
  const Columns tg = {{0.1, 0.1, 0.1, 0.7},
                      {0.1, 0.1, 0.7, 0.1},
                      {0.7, 0.1, 0.1, 0.1},
                      {0.1, 0.7, 0.1, 0.1},
                      {0.1, 0.1, 0.1, 0.7}};
  const Columns ca = {{0.1, 0.8, 0.05, 0.05},
                      {0.6, 0.2, 0.1, 0.1},
                      {0.05, 0.05, 0.85, 0.05},
                      {0.05, 0.05, 0.1, 0.8}};
  struct Case {
    std::vector<int> bidir;
    int components;
  } cases[] = {{{0}, 1}, {{1}, 1}, {{0, 1}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.components << " components, bidir " << c.bidir[0]);
    PlantedData d(150, 60, tg, "TGACT", 2.0, 3.0, c.bidir[0], 5);
    if (c.components == 2) {
      std::mt19937 rng(9);
      for (int g = 0; g < 150; ++g) {
        if (g % 2) d.seqs[g].replace(rng() % 50, 4, "CAGT");
        d.values[g] = static_cast<float>(2.0 + 3.0 * brute_score(d.seqs[g], tg, false) +
                                         1.5 * brute_score(d.seqs[g], ca, true));
      }
      d.promoters = promoters_of(d.seqs);
    }
    MixPssmRegression m(d.promoters, 0, 1000, d.genes_set, d.values, -1e-7f, 0, 0.0f, 0);
    m.init_seed("TGACT", c.bidir[0], -1);
    if (c.components == 2) m.init_seed("CAGT", 1, -1);
    float rms = 0;
    const std::string trace = quietly([&] { rms = m.optimize(); });
    EXPECT_LT(rms, 1e-3);
    EXPECT_NEAR(m.m_const, 2.0, 1e-2);
    EXPECT_NEAR(m.m_mix_coefs[0], 3.0, 1e-2);
    for (int p = 0; p < 5; ++p)
      for (int b = 0; b < 4; ++b)
        EXPECT_NEAR(m.m_pssms[0][p]["ACGT"[b]], tg[p][b], 1e-3) << "pos " << p << " base " << b;
    if (c.components == 2) {
      EXPECT_NEAR(m.m_mix_coefs[1], 1.5, 1e-2);
      for (int p = 0; p < 4; ++p)
        for (int b = 0; b < 4; ++b) EXPECT_NEAR(m.m_pssms[1][p]["ACGT"[b]], ca[p][b], 1e-3);
    }
    // Each position fit starts from the current model, so the RMS never rises.
    const auto seq = traced_rms(trace);
    ASSERT_GT(seq.size(), 5u);
    for (std::size_t i = 1; i < seq.size(); ++i) EXPECT_LE(seq[i], seq[i - 1]) << "fit " << i;
    EXPECT_NE(trace.find("Done optimize, rms = "), std::string::npos);
    // The residuals are value minus prediction, with their mean and population variance.
    std::vector<float> diff(d.values.size(), 0.0f);
    float avg = 0, var = 0;
    quietly([&] { m.get_diff_vector(diff, avg, var); });
    for (std::size_t g = 0; g < diff.size(); ++g) EXPECT_NEAR(diff[g], 0.0, 5e-3);
    EXPECT_NEAR(avg, 0.0, 1e-3);
    EXPECT_GE(var, -1e-6);
  }
}

TEST(MixPssmFit, WildcardKeptUntilItGainsEnough) {
  const Columns cols = {{0.7, 0.1, 0.1, 0.1}, {0.25, 0.25, 0.25, 0.25}, {0.1, 0.1, 0.7, 0.1}};
  PlantedData d(60, 40, cols, "ACG", 1.0, 2.0, false, 3);
  MixPssmRegression m(d.promoters, 0, 100, d.genes_set, d.values, 0.0f, 0, 1e30f, 0);
  m.init_seed("A*G", 0, -1);
  // A wildcard at position 0 would pass at once (m_rms is still the start value); here position
  // 1 is refused in every pass.
  const std::string trace = quietly([&] { m.optimize(); });
  EXPECT_NE(trace.find("Will not generalize star since rms delta is too small\n"),
            std::string::npos);
  EXPECT_TRUE(m.m_star[0][1]);
  EXPECT_DOUBLE_EQ(m.m_pssms[0][1]['C'], 0.25);
  EXPECT_FALSE(m.m_star[0][0]);
}

TEST(MixPssmFit, NoNegativeModeDropsNegativeLetters) {
  // Values fall with A at position 0: its coefficient is negative and goes.
  const Columns cols = {{-0.5, 0.5, 0.5, 0.5}, {0.1, 0.1, 0.7, 0.1}};
  PlantedData d(80, 40, cols, "CG", 1.0, 1.0, false, 4);
  MixPssmRegression m(d.promoters, 0, 100, d.genes_set, d.values, 0.0f, 1, 0.0f, 0);
  m.init_seed("CG", 0, -1);
  const std::string trace = quietly([&] { m.optimize(); });
  EXPECT_NE(trace.find("remove char A\t coef -"), std::string::npos);
  EXPECT_EQ(m.m_pssms[0][0]['A'], 0.0);
  for (char b : std::string("CGT")) EXPECT_GE(m.m_pssms[0][0][b], 0.0);
  EXPECT_NE(trace.find("least square with max c 5"), std::string::npos);
}

TEST(MixPssmFit, NoWindowGivesZeroColumnsAndTheMeanAsConstant) {
  // With no window in range the fit is the all-zero minimum-norm one: the columns become 0 (not
  // NaN) and the residuals are value minus mean.
  auto prom = promoters_of({"ACGTAC", "GGGTTT", "ACACAC"});
  ds_bitvec g = all_of(3);
  std::vector<float> v = {1.0f, 2.0f, 6.0f};
  MixPssmRegression m(prom, 4, 4, g, v, 0.0f, 0, 0.0f, 0);
  m.init_seed("AC", 0, -1);
  quietly([&] { m.optimize(); });
  EXPECT_NEAR(m.m_const, 3.0, 1e-9);
  EXPECT_EQ(m.m_pssms[0][0]['A'], 0.0);
  std::vector<float> diff(3, 0.0f);
  float avg = 0, var = 0;
  quietly([&] { m.get_diff_vector(diff, avg, var); });
  EXPECT_NEAR(diff[0], -2.0f, 1e-5);
  EXPECT_NEAR(diff[2], 3.0f, 1e-5);
  EXPECT_NEAR(var, 14.0f / 3, 1e-4);
}

TEST(MixPssmFit, NoComponentsRunsOneEmptyPass) {
  Model t({"ACGT"}, {0});
  float rms = 0;
  const std::string trace = quietly([&] { rms = t.m.optimize(); });
  EXPECT_EQ(rms, MixPssmRegression::kStartRms);
  EXPECT_EQ(trace, "Done optimize, rms = 1.13427e+38 const 0\n");
}

TEST(MixPssmOutput, TestLinesProfileAndResidualsOfAFreshModel) {
  auto prom = promoters_of({"ACGA", "TTTT", "CGTA"});
  ds_bitvec g = set_of(3, {0, 1});
  std::vector<float> v = {1.0f, 0.5f, 2.0f};
  MixPssmRegression m(prom, 0, 3, g, v, 0.0f, 0, 0.0f, 0);
  m.m_const = 0.5;
  // Without components every prediction is the constant.
  std::vector<float> diff(3, 9.0f);
  float avg = 0, var = 0;
  quietly([&] { m.get_diff_vector(diff, avg, var); });
  EXPECT_EQ(diff, (std::vector<float>{0.5f, 0.0f, 9.0f}));
  EXPECT_FLOAT_EQ(avg, 0.25f);
  EXPECT_FLOAT_EQ(var, 0.0625f);

  m.init_seed("ACG", 0, -1);
  m.m_mix_coefs[0] = 2.0;
  std::ostringstream pred, prof, pred2, prof2;
  const float rms = m.test(set_of(3, {0, 2}), v, pred, prof);
  EXPECT_EQ(pred.str(), "0\t2.16118\t1\n2\t0.500032\t2\n");
  EXPECT_EQ(prof.str(), "0\t1.66118\n1\t3.2e-05\n2\t0\n");
  EXPECT_NEAR(rms, std::sqrt((1.161184 * 1.161184 + 1.499968 * 1.499968) / 2), 1e-5);
  m.test(set_of(3, {0, 2}), v, pred2, prof2);
  EXPECT_EQ(prof2.str(), prof.str());  // the profile is cleared first
  std::ostringstream none_pred, none_prof;
  EXPECT_TRUE(std::isnan(m.test(ds_bitvec(3), v, none_pred, none_prof)));
  EXPECT_EQ(none_pred.str(), "");

  std::ostringstream out;
  m.init_seed("A*", 0, -1);
  EXPECT_NEAR(m.output_pssm(out, 7, 1), 1.0f, 1e-6);
  EXPECT_EQ(out.str(), "7\t0\t1\t0.94\t0.02\t0.02\t0.02\n7\t1\t1\t0.25\t0.25\t0.25\t0.25\n");
}

TEST(MixPssmOutputDeath, NanResidualMeanIsFatal) {
  Model t({"ACGT", "ACGT"}, {0, 1});
  t.m.m_const = std::numeric_limits<double>::quiet_NaN();
  std::vector<float> diff(2, 0.0f);
  float avg = 0, var = 0;
  EXPECT_DEATH(t.m.get_diff_vector(diff, avg, var),
               "MixPssmRegression\\(451\\): Nan at avg vid 0 v nan chip = 1");
}

TEST(MixPssmOutputDeath, TestSetShorterThanTheMembersIsFatal) {
  Model t({"ACGT", "ACGT"}, {0, 1});
  std::ostringstream a, b;
  EXPECT_DEATH(t.m.test(ds_bitvec(1), t.values, a, b), "Bit index 1 out of bounds");
}

TEST(MixPssmOutputDeath, MissingEntriesAndFailedWritesAreFatal) {
  Model t({"ACGT", "ACGT", "ACGT"}, {0, 2});
  t.m.init_seed("AC", 0, -1);
  std::ostringstream a, b;
  EXPECT_DEATH(t.m.test(set_of(3, {1}), std::vector<float>(1, 0.0f), a, b), "No value for gene 1");
  std::vector<float> diff(2, 0.0f);
  float avg = 0, var = 0;
  EXPECT_DEATH(t.m.get_diff_vector(diff, avg, var), "No residual entry for gene 2");
  EXPECT_DEATH(
      {
        std::ofstream full("/dev/full");
        t.m.test(set_of(3, {0}), t.values, full, b);
      },
      "cannot write the predictions");
  EXPECT_DEATH(
      {
        std::ofstream full("/dev/full");
        t.m.test(set_of(3, {0}), t.values, a, full);
      },
      "cannot write the position profile");
  EXPECT_DEATH(
      {
        std::ofstream full("/dev/full");
        t.m.output_pssm(full, 1, 0);
      },
      "cannot write the table of component 0");
}
