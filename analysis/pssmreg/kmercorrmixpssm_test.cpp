/*
 * Tests KMerCorrMixPssm by building small databases whose promoters are given texts, with a full
 * "Mixcor" options block. The tests cover how seed texts are written, which option values are
 * fatal, and that the seed score matches an independently computed Pearson correlation. They also
 * run go() end to end on planted k-mers, and check the early stop below ScoreThresh and the
 * zero-stage case.
 */
#include "analysis/pssmreg/kmercorrmixpssm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "analysis/seqdb/expseqdb.h"
#include "base/options_testing.h"
#include "analysis/pssmreg/mixpssmregression.h"
#include "analysis/pssmreg/pssmreg_testing.h"

using namespace pssmreg_test;

namespace {

// Supplies every key the constructor requires. Extra lines are appended after the defaults, and
// the death cases show that a restated key such as MaxGap takes the later value.
std::string mixcor_text(const std::string& extra = "") {
  return "[Mixcor]\nFromRange = 0\nToRange = 1000\nMinGap = 0\nMaxGap = 0\nAggragBinNum = 5\n"
         "K = 6\nEpsilon = -0.0001\nScoreThresh = 0.2\nMinRMSForStar = 0\nNoNegMode = 0\n"
         "FlankMot = \nShouldNormCounts = 0\nNormFactors = 0\nCorrReportThresh = 2\n"
         "MaxSeedMots = 2\n" +
         extra;
}

// A database whose universe has one gene per text and whose promoters are the texts.
struct Db {
  Db(const std::vector<std::string>& seqs, const std::string& extra = "")
      : opts(options_from_text(mixcor_text(extra))), db(opts, "DB", true) {
    db.univ.init_idspace(static_cast<int>(seqs.size()));
    db.promoters = promoters_of(seqs);
  }
  options opts;
  ExpSeqDB db;
};

// Population mean and variance over the set's genes only, the form the constructor expects for avg
// and var. The set must be non-empty, since the sums are divided by its size.
void mean_var(const ds_bitvec& genes, const std::vector<float>& v, float& avg, float& var) {
  double s = 0, ss = 0;
  for (ds_bitvec_iter it(genes); int(it) >= 0; ++it) s += v[int(it)], ss += v[int(it)] * v[int(it)];
  const double n = genes.on_bits();
  avg = static_cast<float>(s / n);
  var = static_cast<float>(ss / n - (s / n) * (s / n));
}

// Counts overlapping matches, because each search resumes one past the last hit: "AAA" occurs
// twice in "AAAA".
int occurrences(const std::string& s, const std::string& k) {
  int c = 0;
  for (std::size_t at = s.find(k); at != std::string::npos; at = s.find(k, at + 1)) ++c;
  return c;
}

// Promoters holding two planted k-mers; the values grow with both counts, the first more.
struct TwoMotifs {
  // Gene g gets g % 4 copies of TGACTC at 5, 33 and 61, and one GGCCAA at 38 or 66 when g % 3 is
  // nonzero. Values count occurrences in the final text, so a GGCCAA written at 38 overwrites the
  // last letter of the TGACTC at 33 and removes that copy from the value too.
  explicit TwoMotifs(int genes = 160) {
    std::mt19937 rng(21);
    for (int g = 0; g < genes; ++g) {
      std::string s = random_text(rng, 120);
      for (int k = 0; k < g % 4; ++k) s.replace(5 + 28 * k, 6, "TGACTC");
      if (g % 3) s.replace(10 + 28 * (g % 3), 6, "GGCCAA");
      seqs.push_back(s);
      values.push_back(static_cast<float>(3.0 * occurrences(s, "TGACTC") +
                                          1.5 * occurrences(s, "GGCCAA") + 0.1 * (rng() % 5)));
    }
  }
  std::vector<std::string> seqs;
  std::vector<float> values;
};

}  // namespace

// Gap characters are decoded as code minus 48: ':' (58) gives ten asterisks and '@' (64) gives
// sixteen. An empty key yields just the two flanks.
TEST(KMerCorrMixPssm, SeedTextWritesGapsAsAsterisks) {
  Db d({"ACGT"});
  ds_bitvec g = all_of(1);
  std::vector<float> v(1, 0.0f);
  KMerCorrMixPssm k(d.db, g, d.opts, v, 1, 0.0f, 1.0f);
  struct Case {
    std::string key, seed;
  } cases[] = {{"ACGTTG", "ACGTTG"},
               {"AC2GT", "AC**GT"},
               {"AC:GTA", "AC**********GTA"},
               {"AC@GTA", "AC****************GTA"},
               {"ac1gt", "ac*gt"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(k.seed_text(c.key), c.seed) << c.key;
  k.m_flank_mot = "NN";
  EXPECT_EQ(k.seed_text("AC2GT"), "NNAC**GTNN");
  EXPECT_EQ(k.seed_text(""), "NNNN");
}

TEST(KMerCorrMixPssmDeath, BadOptionsAreFatal) {
  struct Case {
    std::string extra, message;
  } cases[] = {{"MaxGap = 17\n", "MaxGap must be at most 16, not 17"},
               {"Epsilon = 0.5\n", "Epsilon must be 0 or less, not 0.5"},
               {"NormFactors = -1\n", "NormFactors must not be negative"},
               {"FromRange = -3\n", "FromRange must not be negative"}};
  for (const auto& c : cases) {
    // A fresh database and options per case, since the checks run in the constructor.
    Db d({"ACGT"}, c.extra);
    ds_bitvec g = all_of(1);
    std::vector<float> v(1, 0.0f);
    EXPECT_DEATH(KMerCorrMixPssm(d.db, g, d.opts, v, 1, 0.0f, 1.0f), c.message);
  }
  // The ends themselves are accepted: Epsilon 0 and MaxGap 16.
  {
    Db d({"ACGT"}, "Epsilon = 0\nMaxGap = 16\n");
    ds_bitvec g = all_of(1);
    std::vector<float> v(1, 0.0f);
    KMerCorrMixPssm ends(d.db, g, d.opts, v, 1, 0.0f, 1.0f);
  }
  // A block lacking MinGap dies on the first missing required key.
  options o = options_from_text("[Mixcor]\nFromRange = 0\nToRange = 1000\n");
  ExpSeqDB db(o, "DB", true);
  ds_bitvec g(0);
  std::vector<float> v;
  EXPECT_DEATH(KMerCorrMixPssm(db, g, o, v, 1, 0.0f, 1.0f),
               "option does not exists: Mixcor::MinGap");
}

// The seed score is the Pearson correlation of the binned count with the residual over the set.
TEST(KMerCorrMixPssm, SeedScoreIsThePearsonCorrelationOfBinAndResidual) {
  // K 5 with three bins, so unnormalised counts land in bin min(count, 2), as bin_of caps at
  // bin_num - 1.
  TwoMotifs t(60);
  Db d(t.seqs, "CorrReportThresh = 0\nAggragBinNum = 3\nK = 5\n");
  ds_bitvec genes = all_of(60);
  // Gene 7 leaves the set, so the expected correlations below must skip it as the statistics do.
  genes.clr_ind(7);
  float avg, var;
  mean_var(genes, t.values, avg, var);
  KMerCorrMixPssm k(d.db, genes, d.opts, t.values, 59, avg, var);
  // find_next_seed is called without go, so the residual mean and variance are set here by hand.
  k.m_avg = avg;
  k.m_var = var;
  std::string seed;
  const std::string trace = quietly([&] { k.find_next_seed(seed); });
  std::istringstream in(trace);
  std::string line;
  int checked = 0;
  double best = 0;
  while (std::getline(in, line, '\n')) {
    // Only trace lines starting with "corr " carry a key and its correlation. MaxGap 0 means every
    // key is a plain 5-mer.
    if (line.rfind("corr ", 0) != 0) continue;
    std::istringstream f(line.substr(5));
    std::string key;
    double corr;
    f >> key >> corr;
    // Expanded per-gene vectors: bin min(count, 2) of the k-mer in the promoter, and the value.
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (ds_bitvec_iter it(genes); int(it) >= 0; ++it) {
      int c = 0;
      // Every start position is tried, so overlapping occurrences count, matching the scan.
      for (std::size_t p = 0; p + 5 <= t.seqs[int(it)].size(); ++p)
        c += t.seqs[int(it)].compare(p, 5, key) == 0;
      const double x = std::min(c, 2), y = t.values[int(it)];
      sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    const double n = 59;
    // Population Pearson correlation over the 59 set genes, computed from raw sums.
    const double pearson = (sxy / n - sx / n * sy / n) /
                           std::sqrt((sxx / n - sx * sx / n / n) * (syy / n - sy * sy / n / n));
    // The tolerance is relative to the correlation, to allow for float accumulation.
    ASSERT_NEAR(corr, pearson, 2e-5 * (1 + std::fabs(pearson))) << key;
    best = std::max(best, corr);
    ++checked;
  }
  EXPECT_GT(checked, 500);
  // The best is one of the planted k-mer's two 5-mers.
  EXPECT_NE(std::string("TGACTC").find(seed), std::string::npos) << seed;
  EXPECT_NE(trace.find("best seed " + seed + " score "), std::string::npos);
}

TEST(KMerCorrMixPssm, GoFindsBothPlantedKmersInOrder) {
  TwoMotifs t;
  const int n = static_cast<int>(t.seqs.size());
  Db d(t.seqs);
  ds_bitvec genes = all_of(n);
  genes.clr_ind(5);  // a gene outside the set keeps its value
  float avg, var;
  mean_var(genes, t.values, avg, var);
  // The gene count passed is n - 1 because gene 5 was removed from the set.
  KMerCorrMixPssm k(d.db, genes, d.opts, t.values, n - 1, avg, var);
  const std::string trace = quietly([&] { k.go(); });
  EXPECT_EQ(k.m_seeds, (std::vector<std::string>{"TGACTC", "GGCCAA"}));
  EXPECT_NE(trace.find("god seed TGACTC at 0\n"), std::string::npos);
  EXPECT_NE(trace.find("god seed GGCCAA at 1\n"), std::string::npos);
  EXPECT_NE(trace.find("RMS of no bidir "), std::string::npos);
  // Two stages with MaxSeedMots 2, each holding a one-strand and a both-strand model.
  ASSERT_EQ(k.m_models.size(), 4u);
  for (auto* m : k.m_models) EXPECT_NE(m, nullptr);
  // Adding the second seed lowers the RMS.
  EXPECT_GT(k.m_rms[0], k.m_rms[1]);
  // The residuals are the values minus the kept stage-1 model's prediction.
  MixPssmRegression& kept = k.kept_model(1);
  EXPECT_EQ(kept.components(), 2);
  for (int g = 0; g < n; ++g) {
    if (g == 5) {
      EXPECT_EQ(k.m_resid[g], t.values[g]);
      continue;
    }
    EXPECT_NEAR(k.m_resid[g], t.values[g] - kept.predict(g, false), 1e-4) << g;
  }
  // test and report_model go to the kept model.
  std::ostringstream p1, q1, p2, q2, rep;
  std::vector<float> v = t.values;
  // test on a stage forwards to the kept model, so its RMS and prediction lines are identical.
  EXPECT_FLOAT_EQ(k.test(genes, 1, v, p1, q1), kept.test(genes, v, p2, q2));
  EXPECT_EQ(p1.str(), p2.str());
  k.report_model(1, rep, 10);
  std::istringstream lines(rep.str());
  std::map<int, int> per_id;
  for (std::string line; std::getline(lines, line);) ++per_id[std::stoi(line)];
  // Components are numbered from first, 10 and 11 here, and each yields six lines.
  EXPECT_EQ(per_id, (std::map<int, int>{{10, 6}, {11, 6}}));
}

TEST(KMerCorrMixPssm, SearchStopsBelowTheScoreThreshold) {
  TwoMotifs t(40);
  // ScoreThresh 1.5 lies above any correlation, so the first search already fails.
  Db d(t.seqs, "ScoreThresh = 1.5\n");
  ds_bitvec genes = all_of(40);
  float avg, var;
  mean_var(genes, t.values, avg, var);
  KMerCorrMixPssm k(d.db, genes, d.opts, t.values, 40, avg, var);
  const std::string trace = quietly([&] { k.go(); });
  EXPECT_TRUE(k.m_seeds.empty());
  // The RMS and model slots are sized for MaxSeedMots before searching and stay zero and null.
  EXPECT_EQ(k.m_rms, (std::vector<float>{0.0f, 0.0f}));
  EXPECT_EQ(k.m_models, (std::vector<MixPssmRegression*>(4, nullptr)));
  EXPECT_EQ(trace.find("god seed"), std::string::npos);
  EXPECT_NE(trace.find("best seed "), std::string::npos);
  std::ostringstream a, b;
  std::vector<float> v = t.values;
  // With no accepted seed, stage 0 is out of range.
  EXPECT_DEATH(k.test(genes, 0, v, a, b), "stage out of range 0");
  EXPECT_DEATH(k.report_model(0, a, 1), "stage out of range 0");
}

TEST(KMerCorrMixPssm, NoStageWithoutSeeds) {
  Db d({"ACGTACGT"}, "MaxSeedMots = 0\n");
  ds_bitvec genes = all_of(1);
  std::vector<float> v(1, 1.0f);
  // With MaxSeedMots 0, go writes no trace and allocates no model slots.
  KMerCorrMixPssm k(d.db, genes, d.opts, v, 1, 1.0f, 0.0f);
  EXPECT_EQ(quietly([&] { k.go(); }), "");
  EXPECT_TRUE(k.m_models.empty());
}
