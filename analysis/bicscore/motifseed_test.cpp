// Seed words to PSSMs: the window search, the hypergeometric cut, the refinement of a seed, the
// reports, flanks and masks, the seed loop with its coverage test and the given-PSSM entry points.
#include "analysis/bicscore/motifseed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <algorithm>
#include <sstream>
#include <cstdio>


#include "analysis/bicscore/bicscore_testing.h"
#include "base/options_testing.h"
#include "base/scratch_testing.h"
#include "nucbox/test_genome.h"

namespace {

using bicscore_test::read_file;

std::string temp_path(const std::string& name) {
  return kit_testing::scratch_path("motifseed", name);
}

// Options of the driver, files under the test's temporary prefix; extra lines override.
std::string seed_options(const std::string& prefix, const std::string& extra = "") {
  return "[Seed]\n"
         "PriorMultip = { f 4\n1 1 1 1\n}\n"
         "MaxPosEntropy = 1.0\n"
         "ThreshScore = 2\n"
         "MaxVars = 100\n"
         "MaxPatLength = 12\n"
         "MaxPad = 4\n"
         "MinMotifBicFrac = 0.2\n"
         "FpThreshScore = 2\n"
         "Logit = 0\n"
         "out_motfps = " + prefix + "motfps\n"
         "out_pssmk = " + prefix + "pssmk\n"
         "out_pssmd = " + prefix + "pssmd\n"
         "GenPosRpt = 1\n"
         "pos_rpt = " + prefix + "posrpt\n"
         "GenFlank = 0\n"
         "FlankReportBP = 2\n"
         "FlankRptDir = " + prefix + "\n" + extra;
}

ds_bitvec bits(int n, const std::vector<int>& on) {
  ds_bitvec v(n);
  for (int i : on) v.set_ind(i);
  return v;
}

// A one-column PSSM scoring A, C, G, T by fixed probabilities.
DnaPSSM letter_pssm() {
  DnaPSSM p;
  p.resize(1);
  p.m_cols[0].m_prob[0] = 0.5f;
  p.m_cols[0].m_prob[1] = 0.3f;
  p.m_cols[0].m_prob[2] = 0.15f;
  p.m_cols[0].m_prob[3] = 0.05f;
  p.normalize();
  return p;
}

struct Driver {
  Driver(const std::vector<std::string>& seqs, const std::string& name, int range_to,
         const std::string& extra = "", int range_from = 0)
      : genome(seqs),
        prefix(temp_path(name + "_")),
        opts(options_from_text(seed_options(prefix, extra))),
        relevant(all_genes(genome.size())),
        drv(std::make_unique<BicMotifSeedToPssms>(genome.letters, relevant, range_from, range_to,
                                                  1, opts, "Seed")) {}
  std::string file(const std::string& f) const { return read_file(prefix + f); }

  TestGenome genome;
  std::string prefix;
  options opts;
  ds_bitvec relevant;
  std::unique_ptr<BicMotifSeedToPssms> drv;
};

// ---- construction ----

TEST(BicMotifSeedToPssmsTest, ConstructionCreatesEveryReportAndChecksItsInputs) {
  Driver d({"ACGT"}, "ctor", 4, "GenPosRpt = 0\n");
  for (const char* f : {"motfps", "pssmk", "pssmd", "posrpt"}) {
    std::ifstream in(d.prefix + f);
    EXPECT_TRUE(in.good()) << f;
    EXPECT_EQ(d.file(f), "");
  }
  EXPECT_EQ(d.drv->m_masks.size(), 1u);
  EXPECT_EQ(d.drv->m_masks[0].size(), 4u);
  EXPECT_EQ(d.drv->m_pssm.length(), 100);

  TestGenome g({"ACGT"});
  ds_bitvec rel = all_genes(1);
  const std::string p = temp_path("ctor_death_");
  EXPECT_DEATH(
      {
        options o = options_from_text(seed_options(p, "PriorMultip = { f 3\n1 1 1\n}\n"));
        BicMotifSeedToPssms b(g.letters, rel, 0, 4, 1, o, "Seed");
      },
      "PriorMultip needs four values");
  EXPECT_DEATH(
      {
        options o = options_from_text(seed_options(p, "pos_rpt = /no/such/dir/pos\n"));
        BicMotifSeedToPssms b(g.letters, rel, 0, 4, 1, o, "Seed");
      },
      "cannot open output file /no/such/dir/pos");
  // A missing key stops construction after the files named before it were created.
  std::string text = seed_options(temp_path("ctor_missing_"));
  text.erase(text.find("out_pssmd"), text.find("GenPosRpt") - text.find("out_pssmd"));
  EXPECT_DEATH(
      {
        options o = options_from_text(text);
        BicMotifSeedToPssms b(g.letters, rel, 0, 4, 1, o, "Seed");
      },
      "option does not exists: .*out_pssmd");
  EXPECT_TRUE(std::ifstream(temp_path("ctor_missing_pssmk")).good());
  EXPECT_FALSE(std::ifstream(temp_path("ctor_missing_pssmd")).good());
}

// ---- seeding and re-estimation ----

TEST(BicMotifSeedToPssmsTest, SeedGivesPriorPlusOneCountPerLetter) {
  Driver d({"ACGT"}, "init", 4);
  d.drv->init("AC");
  ASSERT_EQ(d.drv->m_pssm.length(), 2);
  const float want[2][4] = {{0.4f, 0.2f, 0.2f, 0.2f}, {0.2f, 0.4f, 0.2f, 0.2f}};
  for (int c = 0; c < 2; ++c)
    for (int b = 0; b < 4; ++b) EXPECT_FLOAT_EQ(d.drv->m_pssm.m_cols[c].m_prob[b], want[c][b]);
  EXPECT_EQ(d.drv->m_pssm.m_from, 0);
  EXPECT_EQ(d.drv->m_pssm.m_to, 4);
  EXPECT_TRUE(d.drv->m_pssm.m_dir);
  d.drv->init("NA");  // N counts nowhere: the column keeps the prior
  EXPECT_FLOAT_EQ(d.drv->m_pssm.m_cols[0].m_prob[0], 0.25f);
}

TEST(BicMotifSeedToPssmsTest, ReestimateCountsMatchesOnTheirStrandAndCutsFlatColumns) {
  // Gene 0 holds AAC forward, gene 1 holds GTT (AAC reverse complemented); gene 2 is not focus.
  Driver d({"AACT", "GTTA", "AACA"}, "assess", 4, "MaxPosEntropy = 1.3\n");
  BicMotifSeedToPssms& s = *d.drv;
  s.m_focus = bits(3, {0, 1});
  s.m_pssm.resize(3);
  s.m_pssm.m_from = 7;
  s.m_ml_hits = {{0, 0, -1.0f, 1}, {1, 0, -1.0f, -1}, {2, 0, -2.0f, 1}};
  s.m_thresh_hit = s.m_ml_hits.end();
  s.m_core_last = 99;
  s.assess_pssm();
  // Columns A, A, C each get 2 counts on a 1 1 1 1 prior: 3/6 and 1/6.
  const int base[3] = {0, 0, 1};
  for (int c = 0; c < 3; ++c)
    EXPECT_FLOAT_EQ(s.m_pssm.m_cols[c].m_prob[base[c]], 0.5f) << c;
  EXPECT_EQ(s.m_core_first, 0);
  EXPECT_EQ(s.m_core_last, 2);
  EXPECT_EQ(s.m_pssm.m_from, 7);

  // The cut at the first hit counts nothing: the prior alone, flat, above every entropy cut;
  // no core column and the last core bound untouched.
  s.m_thresh_hit = s.m_ml_hits.begin();
  s.m_core_last = 42;
  s.assess_pssm();
  EXPECT_EQ(s.m_core_first, -1);
  EXPECT_EQ(s.m_core_last, 42);
  EXPECT_FLOAT_EQ(s.m_pssm.m_cols[1].m_logp[2], std::log(0.25f));
}

// ---- best windows ----

TEST(BicMotifSeedToPssmsTest, BestWindowMatchesBruteForceOverStartsStrandsAndMasks) {
  std::mt19937 rng(7);
  std::vector<std::string> seqs;
  for (int g = 0; g < 12; ++g) seqs.push_back(random_seq(rng, 10 + g * 3, "ACGTACGTACGTN"));
  Driver d(seqs, "window", 30, "", 2);
  BicMotifSeedToPssms& s = *d.drv;
  s.m_pssm.resize(4);
  for (auto& c : s.m_pssm.m_cols)
    for (float& p : c.m_prob) p = 0.1f + static_cast<float>(rng() % 9);
  s.m_pssm.normalize();
  s.m_core_first = 1;
  s.m_core_last = 3;
  const auto& cols = s.m_pssm.m_cols;
  auto idx = [](char c) { return std::string("ACGT").find(c); };
  for (int strands = 0; strands < 2; ++strands) {
    s.m_both_strands = strands;
    for (int g = 0; g < 12; ++g) {
      for (int& m : s.m_masks[g]) m = (rng() % 5 == 0);
      const std::string& t = seqs[g];
      const int L = static_cast<int>(t.size());
      float want = -3.4028236e36f;
      int want_pos = -1, want_strand = 0;
      for (int p = 2; p < 30 && p + 4 <= L; ++p) {
        const int k = p - 2;
        auto masked = [&](int j) { return j >= 0 && j < 30 && s.m_masks[g][j]; };
        if (masked(k + 1) || masked(k + 3)) continue;
        for (int dir : {1, -1}) {
          if (dir == -1 && !strands) continue;
          float ll = 0;
          for (int c = 0; c < 4 && ll > -1e30f; ++c) {
            const size_t b = idx(t[p + c]);
            if (b == std::string::npos) ll = -3.4028235e38f;
            else ll += dir == 1 ? cols[c].m_logp[b] : cols[3 - c].m_logp[3 - b];
          }
          if (ll > want) {
            want = ll;
            want_pos = p;
            want_strand = dir;
          }
        }
      }
      float got;
      int strand = 0;
      EXPECT_EQ(s.max_like_match(g, got, strand), want_pos) << g;
      EXPECT_FLOAT_EQ(got, want) << g;
      if (want_pos >= 0) {
        EXPECT_EQ(strand, want_strand) << g;
      }
    }
  }
}

TEST(BicMotifSeedToPssmsTest, BestWindowTakesTheLastFullWindowAndSkipsBadCharacters) {
  Driver d({"CCA", "CC", std::string("CA\0", 3), "CaA"}, "lastwin", 10);
  BicMotifSeedToPssms& s = *d.drv;
  s.m_pssm = letter_pssm();
  s.m_core_first = 0;
  s.m_core_last = 1;
  float ll;
  int strand = 0;
  EXPECT_EQ(s.max_like_match(0, ll, strand), 2);  // the window ending on the last character
  EXPECT_FLOAT_EQ(ll, std::log(0.5f));
  EXPECT_EQ(strand, 1);
  EXPECT_EQ(s.max_like_match(2, ll, strand), 1);  // NUL filler never wins
  EXPECT_EQ(s.max_like_match(3, ll, strand), 2);  // nor lower case
  // Reverse strand of C is G: the forward C keeps its tie-free win, T's complement A wins.
  Driver r({"T"}, "rcwin", 10);
  r.drv->m_pssm = letter_pssm();
  r.drv->m_both_strands = 1;
  EXPECT_EQ(r.drv->max_like_match(0, ll, strand), 0);
  EXPECT_EQ(strand, -1);
  EXPECT_FLOAT_EQ(ll, std::log(0.5f));
}

// ---- the hypergeometric cut ----

// Genes 0-3 A, 4-7 C, 8-13 G, 14-19 T; focus 0 1 2, 4 5, 8. Reference: ln hypergeometric point
// probabilities (N 20, n 6) at the cuts after A (K 4, k 3), C (8, 5) and G (14, 6).
struct CutCase : testing::Test {
  CutCase()
      : d({"A", "A", "A", "A", "C", "C", "C", "C", "G", "G", "G", "G", "G", "G", "T", "T", "T",
           "T", "T", "T"},
          "cut", 10) {
    d.drv->m_pssm = letter_pssm();
    d.drv->m_both_strands = 0;
    d.drv->m_focus = bits(20, {0, 1, 2, 4, 5, 8});
    d.drv->m_focus_count = 6;
  }
  Driver d;
};
constexpr double kLp43 = -2.850912921155617;
constexpr double kLp85 = -4.054885725481557;

TEST_F(CutCase, BestCutGivesMinusLog10OfTheSmallestProbability) {
  BicMotifSeedToPssms& s = *d.drv;
  s.find_best_threshold(false);
  EXPECT_NEAR(s.m_score, -kLp85 / std::log(10.0), 1e-5);
  ASSERT_NE(s.m_thresh_hit, s.m_ml_hits.end());
  EXPECT_EQ(s.m_thresh_hit->gene, 8);  // first G: equal scores keep gene order
  // MaxVars 5 stops the walk after the first cut.
  s.m_max_vars = 5;
  s.find_best_threshold(false);
  EXPECT_NEAR(s.m_score, -kLp43 / std::log(10.0), 1e-5);
  EXPECT_EQ(s.m_thresh_hit->gene, 4);
  // MinMotifBicFrac 1: no cut counts, score 0, the cut at the first hit.
  s.m_max_vars = 100;
  s.m_min_motif_bic_frac = 1.0f;
  s.find_best_threshold(false);
  EXPECT_EQ(s.m_score, 0.0f);
  EXPECT_EQ(s.m_thresh_hit, s.m_ml_hits.begin());
}

TEST_F(CutCase, FalsePositiveCutTakesTheLowestPassingCutOrNone) {
  BicMotifSeedToPssms& s = *d.drv;
  s.m_score = 7.0f;
  s.m_fp_thresh_score = 2.7f;  // passes (4,3) and (8,5), not (14,6)
  s.find_best_threshold(true);
  EXPECT_EQ(s.m_score, 7.0f);
  EXPECT_EQ(s.m_thresh_hit->gene, 8);
  EXPECT_FLOAT_EQ(s.m_match_threshold, std::log(0.3f));
  s.m_fp_thresh_score = 5.0f;  // nothing passes: no window is a match
  s.find_best_threshold(true);
  EXPECT_EQ(s.m_thresh_hit, s.m_ml_hits.begin());
  EXPECT_EQ(s.m_match_threshold, std::numeric_limits<float>::infinity());
}

// ---- reports, flanks and masks ----

TEST(BicMotifSeedToPssmsTest, ReportWritesDataKeyGeneAndFlankLines) {
  // Promoters exactly range_to long: index range_to reads the terminating NUL.
  Driver d({"GGACCGTAA", "TTTTTTTTT", std::string("GACCG\0\0\0\0", 9)}, "report", 9,
           "GenFlank = 1\nFlankReportBP = 5\n");
  BicMotifSeedToPssms& s = *d.drv;
  s.m_pssm.resize(3);  // three flat columns
  s.m_focus = bits(3, {0, 2});
  s.m_score = 3.5f;
  s.m_ml_hits = {{0, 2, -1.0f, 1}, {1, 0, -1.5f, 1}, {2, 1, -2.0f, 1}, {0, 0, -9.0f, 1}};
  s.m_thresh_hit = std::prev(s.m_ml_hits.end());
  s.report_pssm(17);
  EXPECT_EQ(d.file("pssmd"), "0\t0\t0.25\t0.25\t0.25\t0.25\n0\t1\t0.25\t0.25\t0.25\t0.25\n"
                             "0\t2\t0.25\t0.25\t0.25\t0.25\n");
  EXPECT_EQ(d.file("pssmk"), "0\t17\t***\t0\t9\t3.5\t1\n");
  EXPECT_EQ(d.file("motfps"), "17\t***\t0\n17\t***\t2\n");
  EXPECT_EQ(s.m_pssm_count, 1);
  EXPECT_EQ(d.file("***_flank.fasta"), ">0\n***GGACCGTAA0\n>2\n****GACCG0000\n");

  // Reverse hit of ACCGT with no flank: the reverse complement ACGGT.
  s.m_pssm.resize(5);
  s.m_flank_report_bp = 0;
  s.m_ml_hits = {{0, 2, -1.0f, -1}};
  s.m_thresh_hit = s.m_ml_hits.end();
  s.report_pssm(18);
  EXPECT_EQ(d.file("*****_flank.fasta"), ">0\nACGGT\n");
  EXPECT_NE(d.file("pssmk").find("1\t18\t*****"), std::string::npos);

  s.m_flank_report_bp = 1;
  s.m_ml_hits = {{0, 5, -1.0f, 1}};  // runs past range_to: "0" at range_to, "*" beyond
  s.report_pssm(19);
  EXPECT_EQ(d.file("*****_flank.fasta"), ">0\nCGTAA0*\n");
}

TEST(BicMotifSeedToPssmsTest, FlankOfAShortPromoterStopsAtItsText) {
  Driver d({"GGACC"}, "shortflank", 9, "GenFlank = 1\nFlankReportBP = 3\n");
  BicMotifSeedToPssms& s = *d.drv;
  s.m_pssm.resize(3);
  s.m_focus = bits(1, {0});
  s.m_ml_hits = {{0, 1, -1.0f, 1}};
  s.m_thresh_hit = s.m_ml_hits.end();
  s.report_pssm(0);
  // The index just past the text reads its terminating NUL; beyond it nothing is read.
  EXPECT_EQ(d.file("***_flank.fasta"), ">0\n**GGACC0*\n");
}

TEST(BicMotifSeedToPssmsTest, UnopenableFlankFileIsFatal) {
  Driver d({"ACGT"}, "flankdeath", 4, "GenFlank = 1\nFlankRptDir = /no/such/dir/\n");
  d.drv->m_pssm.resize(2);
  d.drv->m_focus = bits(1, {});
  d.drv->m_ml_hits.clear();
  d.drv->m_thresh_hit = d.drv->m_ml_hits.end();
  EXPECT_DEATH(d.drv->report_pssm(0), "cannot open output file /no/such/dir/\\*\\*_flank.fasta");
}

// A report line that the disk refuses is fatal, for every report file.
TEST(BicMotifSeedToPssmsTest, FailedReportWritesAreFatal) {
  for (const char* key : {"out_pssmd", "out_pssmk", "out_motfps"}) {
    Driver d({"ACGT"}, "full", 4, std::string(key) + " = /dev/full\n");
    d.drv->m_pssm.resize(2);
    d.drv->m_focus = bits(1, {0});
    d.drv->m_ml_hits = {{0, 0, -1.0f, 1}, {0, 0, -2.0f, 1}};
    d.drv->m_thresh_hit = std::prev(d.drv->m_ml_hits.end());
    EXPECT_DEATH(d.drv->report_pssm(0), std::string("cannot write output file ") + key) << key;
  }
  Driver f({"ACGT"}, "fullflank", 4, "GenFlank = 1\n");
  f.drv->m_pssm.resize(2);
  f.drv->m_focus = bits(1, {0});
  f.drv->m_ml_hits = {{0, 0, -1.0f, 1}, {0, 0, -2.0f, 1}};
  f.drv->m_thresh_hit = std::prev(f.drv->m_ml_hits.end());
  // The flank file of consensus ** is a link to the full device.
  const std::string flank = f.prefix + "**_flank.fasta";
  std::remove(flank.c_str());
  ASSERT_EQ(symlink("/dev/full", flank.c_str()), 0);
  EXPECT_DEATH(f.drv->report_pssm(0), "cannot write output file " + f.prefix);
  Driver p({"ACGTACGT"}, "fullpos", 8, "pos_rpt = /dev/full\n");
  p.drv->m_pssm.resize(2);
  p.drv->m_core_first = 0;
  p.drv->m_core_last = 1;
  EXPECT_DEATH(p.drv->mask_match(0, -100.0f, 0, false), "cannot write output file pos_rpt");
}

TEST(BicMotifSeedToPssmsTest, MaskMatchMarksCoresAndWritesOneLinePerStrand) {
  // ACGT is its own reverse complement; range starts at 1.
  Driver d({"TACGTNACGTT"}, "mask", 12, "", 1);
  BicMotifSeedToPssms& s = *d.drv;
  s.m_pssm.resize(4);
  s.m_pssm.reset_prior({0, 0, 0, 0});
  s.m_pssm.count(std::string("ACGT").cbegin(), 1.0f, 1);
  s.m_pssm.normalize();
  s.m_core_first = 1;
  s.m_core_last = 2;
  s.m_mot_hits.resize(1);
  testing::internal::CaptureStderr();
  s.mask_match(0, -0.5f, 5, true);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "masking 0 : CG\nmasking rc 0 : CG\nmasking 0 : CG\nmasking rc 0 : CG\n");
  EXPECT_EQ(d.file("posrpt"), "5\tACGT\t0\t1\t1\t0\t0\n5\tACGT\t0\t1\t-1\t0\t0\n"
                              "5\tACGT\t0\t6\t1\t0\t0\n5\tACGT\t0\t6\t-1\t0\t0\n");
  std::vector<int> want(12, 0);
  for (int j : {1, 2, 6, 7}) want[j] = 1;
  EXPECT_EQ(s.m_masks[0], want);
  ASSERT_EQ(s.m_mot_hits[0].size(), 4u);
  EXPECT_EQ(s.m_mot_hits[0].front().site, "CG");
  EXPECT_TRUE(s.m_mot_hits[0].front().is_match);
  EXPECT_EQ(s.m_mot_hits[0].back().strand, -1);

  // A start whose own mask entry is set is passed over; single strand; no position lines.
  s.m_both_strands = 0;
  s.m_gen_pos_rpt = 0;
  std::fill(s.m_masks[0].begin(), s.m_masks[0].end(), 0);
  s.m_masks[0][5] = 1;  // the start at 6
  testing::internal::CaptureStderr();
  s.mask_match(0, -0.5f, 5, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "masking 0 : CG\n");
  EXPECT_EQ(s.m_mot_hits[0].size(), 4u);
}

TEST(BicMotifSeedToPssmsTest, MaskMatchBeforeTheRangeStartStaysInsideTheMask) {
  // Range from -2: the mask stands for positions -2 to 3; starts 4 and 5 have no entry of their own.
  Driver d({"ACGTACGT"}, "negmask", 6, "GenPosRpt = 0\n", -2);
  BicMotifSeedToPssms& s = *d.drv;
  s.m_pssm.resize(2);
  s.m_both_strands = 0;
  s.m_core_first = 0;
  s.m_core_last = 0;
  testing::internal::CaptureStderr();
  s.mask_match(0, -100.0f, 0, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "masking 0 : A\nmasking 0 : C\nmasking 0 : G\nmasking 0 : T\nmasking 0 : \n"
            "masking 0 : \n");
  EXPECT_EQ(s.m_masks[0], std::vector<int>({0, 0, 1, 1, 1, 1}));
}

// ---- the seed loop ----

// 30 promoters of 120 bases; GATTACAG planted in genes 0-9 (forward in the even ones, reverse
// complemented in the odd ones), focus genes 0-11.
struct Planted {
  static std::vector<std::string> seqs() {
    std::mt19937 rng(11);
    std::vector<std::string> out;
    for (int g = 0; g < 30; ++g) {
      std::string t = random_seq(rng, 120, "ACGT");
      if (g < 10) t.replace(20 + 7 * g, 8, g % 2 ? "CTGTAATC" : "GATTACAG");
      out.push_back(t);
    }
    return out;
  }
};

TEST(BicMotifSeedToPssmsTest, SeedLoopAcceptsAPlantedMotifMasksItAndCoversAnOverlappingSeed) {
  Driver d(Planted::seqs(), "loop", 120, "MaxPosEntropy = 1.2\n");
  BicMotifSeedToPssms& s = *d.drv;
  ds_bitvec focus = bits(30, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  testing::internal::CaptureStderr();
  s.optimize(3, focus, {"GATTACA", "CCCCGGGG", "ATTACAGN"});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(s.m_pssms.size(), 1u);
  EXPECT_EQ(s.m_focus_count, 12);
  EXPECT_TRUE(s.m_pssms[0].m_dir);  // the planted sites sit on both strands
  // Equal re-estimates are reverted: the seeded PSSM stays, its strongest letters the seed.
  std::string strongest;
  for (const DnaProbVec& c : s.m_pssms[0].m_cols)
    strongest += "ACGT"[std::max_element(c.m_prob, c.m_prob + 4) - c.m_prob];
  EXPECT_EQ(strongest.substr(2, 7), "GATTACA");
  EXPECT_NE(err.find("adding "), std::string::npos);
  EXPECT_NE(err.find("test NNATTACAGNNN pssm 0"), std::string::npos);
  // Every planted site is masked, every planted gene listed once.
  // Every planted site is masked, or its start lies under the core of an earlier match; every
  // planted gene listed.
  for (int g = 0; g < 10; ++g) {
    int masked = 0;
    for (int j = 18 + 7 * g; j < 28 + 7 * g; ++j) masked += s.m_masks[g][j];
    EXPECT_GT(masked, 0) << g;
  }
  std::istringstream genes(d.file("motfps"));
  std::set<int> listed;
  for (std::string line; std::getline(genes, line);) {
    EXPECT_EQ(line.rfind("3\t", 0), 0u);
    listed.insert(std::stoi(line.substr(line.rfind('\t') + 1)));
  }
  for (int g = 0; g < 10; ++g) EXPECT_EQ(listed.count(g), 1u) << g;
  EXPECT_NE(d.file("posrpt"), "");
  // A seed equal to the accepted one is covered; on a new call nothing is known of it.
  std::string again = "NNGATTACANN";
  EXPECT_TRUE(s.is_already_covered(again));
  s.optimize(4, focus, {});
  EXPECT_TRUE(s.m_pssms.empty());
  EXPECT_FALSE(s.is_already_covered(again));
  EXPECT_EQ(s.m_masks[0][23], 0);
}

TEST(BicMotifSeedToPssmsTest, SecondCallContinuesThePssmIds) {
  Driver d(Planted::seqs(), "ids", 120);
  ds_bitvec focus = bits(30, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  testing::internal::CaptureStderr();
  d.drv->optimize(1, focus, {"GATTACA"});
  d.drv->optimize(2, focus, {"GATTACA"});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.drv->m_pssm_count, 2);
  const std::string keys = d.file("pssmk");
  EXPECT_EQ(keys.rfind("0\t1\t", 0), 0u);
  EXPECT_NE(keys.find("\n1\t2\t"), std::string::npos);
}

TEST(BicMotifSeedToPssmsTest, SeedsArePaddedTowardsMaxPatLength) {
  struct Case {
    int max_len, max_pad;
    std::string seed;
    int core_first, core_last;
  };
  const Case cases[] = {{12, 4, "ACGTACG", 2, 9},   {20, 4, "ACGTACGT", 4, 12},
                        {8, 4, "ACGTACGT", 0, 8},   {12, 0, "ACG", 0, 3},
                        {12, 4, "AC", 4, 6}};
  for (const Case& c : cases) {
    std::ostringstream extra;
    extra << "MaxPatLength = " << c.max_len << "\nMaxPad = " << c.max_pad
          << "\nThreshScore = 1000\n";
    Driver d({"ACGTACGTACGTACGTACGTACGT"}, "pad", 24, extra.str());
    ds_bitvec focus = bits(1, {0});
    testing::internal::CaptureStderr();
    d.drv->optimize(0, focus, {c.seed});
    testing::internal::GetCapturedStderr();
    // Both refinements stop at the floor at once, keeping the seeded width and the pad bounds.
    const int pad = c.core_first;
    EXPECT_EQ(d.drv->m_pssm.length(), 2 * pad + static_cast<int>(c.seed.size())) << c.seed;
    EXPECT_EQ(d.drv->m_core_first, c.core_first) << c.seed;
    EXPECT_EQ(d.drv->m_core_last, c.core_last) << c.seed;
  }
}

// Focus genes 0-9 carry GATTACA (some flanked by CC..GG, some reversed); a few others carry it too.
// Single-stranded, a re-estimate is accepted and moves the core; double-stranded, the seeded PSSM
// scores higher and its first re-estimate is reverted.
std::vector<std::string> mixed_strand_seqs() {
  auto rc = [](std::string t) {
    std::reverse(t.begin(), t.end());
    for (char& c : t) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
    return t;
  };
  std::mt19937 rng(118);
  std::vector<std::string> out;
  for (int g = 0; g < 30; ++g) {
    std::string t = random_seq(rng, 40, "ACGT");
    const unsigned kind = rng() % 4;
    if (g < 10 || rng() % 4 == 0) {
      std::string m = "GATTACA";
      if (kind == 0) m = "CC" + m + "GG";
      else if (kind == 1) m = rc("CC" + m + "GG");
      else if (kind == 2) m = rc(m);
      t.replace(5 + rng() % 20, m.size(), m);
    }
    out.push_back(t);
  }
  return out;
}

TEST(BicMotifSeedToPssmsTest, DoubleStrandedRevertKeepsTheSeedCoreNotTheSingleStrandedOne) {
  Driver d(mixed_strand_seqs(), "core2", 40, "MaxPosEntropy = 1.2\nThreshScore = 2\n");
  BicMotifSeedToPssms& s = *d.drv;
  ds_bitvec focus = bits(30, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  testing::internal::CaptureStderr();
  s.optimize(0, focus, {"GATTACA"});
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(s.m_pssms.size(), 1u);
  EXPECT_EQ(s.m_both_strands, 1);
  // The accepted PSSM is the seeded one: prior 1 plus one count of G in column 2.
  EXPECT_FLOAT_EQ(s.m_pssm.m_cols[2].m_prob[2], 0.4f);
  EXPECT_EQ(s.m_core_first, 2);
  EXPECT_EQ(s.m_core_last, 9);
}

// ---- refinement loop ----

TEST(BicMotifSeedToPssmsTest, RevertRestoresThePssmCoreBoundsAndHitList) {
  Driver d(Planted::seqs(), "revert", 120);
  BicMotifSeedToPssms& s = *d.drv;
  s.m_focus = bits(30, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  s.m_focus_count = 10;
  s.m_both_strands = 1;
  s.m_core_first = 2;
  s.m_core_last = 9;
  std::string seed = "NNGATTACANN";
  testing::internal::CaptureStderr();
  s.attempt_add(seed, true);
  testing::internal::GetCapturedStderr();
  // The loop ended on a pass that did not improve: what it holds now is the accepted state.
  const DnaPSSM kept = s.m_pssm;
  const float score = s.m_score;
  const int first = s.m_core_first, last = s.m_core_last;
  std::vector<int> cut_genes;
  for (auto h = s.m_ml_hits.begin(); h != s.m_thresh_hit; ++h) cut_genes.push_back(h->gene);
  EXPECT_GT(score, 2.0f);
  s.find_best_threshold(false);
  EXPECT_FLOAT_EQ(s.m_score, score);  // hits and cut describe the restored PSSM
  std::vector<int> again;
  for (auto h = s.m_ml_hits.begin(); h != s.m_thresh_hit; ++h) again.push_back(h->gene);
  EXPECT_EQ(again, cut_genes);
  EXPECT_EQ(s.m_core_first, first);
  EXPECT_EQ(s.m_core_last, last);
  EXPECT_EQ(kept.get_consensus(), s.m_pssm.get_consensus());
}

TEST(BicMotifSeedToPssmsTest, ReestimateBelowThreshScoreBringsBackTheStartingPssm) {
  Driver d(Planted::seqs(), "floor", 120);
  BicMotifSeedToPssms& s = *d.drv;
  s.m_focus = bits(30, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  s.m_focus_count = 10;
  s.m_both_strands = 1;
  s.m_pssm.resize(8);
  s.m_pssm.reset_prior({0.02f, 0.02f, 0.02f, 0.02f});
  s.m_pssm.count(std::string("GATTACAG").cbegin(), 1.0f, 1);
  s.m_pssm.normalize();
  s.m_pssm.m_dir = true;
  s.m_core_first = 0;
  s.m_core_last = 8;
  testing::internal::CaptureStderr();
  s.find_best_threshold(false);
  const float start = s.m_score;
  // A cut at the first hit re-estimates from nothing: a flat PSSM scoring 0, below ThreshScore.
  s.m_thresh_hit = s.m_ml_hits.begin();
  std::string no_seed;
  s.attempt_add(no_seed, false);
  testing::internal::GetCapturedStderr();
  EXPECT_GT(start, 2.0f);
  EXPECT_EQ(s.m_score, start);
  EXPECT_EQ(s.m_pssm.get_consensus(), "GATTACAG");
  EXPECT_EQ(s.m_core_first, 0);
  EXPECT_EQ(s.m_core_last, 8);
  EXPECT_EQ(s.m_thresh_hit, s.m_ml_hits.begin());  // the hit list and cut it started from
}

TEST(BicMotifSeedToPssmsTest, GivenPssmIsNeverHandedBackWorse) {
  Driver d(Planted::seqs(), "given", 120, "FpThreshScore = 0\n");
  BicMotifSeedToPssms& s = *d.drv;
  ds_bitvec focus = bits(30, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  DnaPSSM cand;
  cand.resize(8);
  cand.reset_prior({0.02f, 0.02f, 0.02f, 0.02f});
  cand.count(std::string("GATTACAG").cbegin(), 1.0f, 1);
  cand.normalize();
  cand.m_dir = true;
  float first_score = 0;
  testing::internal::CaptureStderr();
  s.optimize_pssm(6, focus, cand, first_score, true);
  float thr = 0, eval_score = 0;
  s.get_best_threshold(cand, focus, thr, eval_score);
  float out_score = -1;
  s.optimize_pssm(6, focus, cand, out_score, false);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(eval_score, first_score);
  EXPECT_GE(out_score, first_score);
  EXPECT_NE(err.find("Score after thresh "), std::string::npos);
  EXPECT_NE(err.find("after opti, score = "), std::string::npos);
  ASSERT_EQ(s.m_pssms.size(), 1u);
  // Matches above the cut are recorded as masked; position lines written for focus genes.
  int matches = 0;
  for (int g = 0; g < 10; ++g)
    for (const auto& h : s.m_mot_hits[g]) matches += h.is_match;
  EXPECT_GE(matches, 10);
  EXPECT_NE(d.file("pssmk"), "");

  // Below ThreshScore: the score comes back, nothing recorded.
  s.m_thresh_score = 1000;
  DnaPSSM flat;
  flat.resize(8);
  float low = -1;
  s.optimize_pssm(7, focus, flat, low, false);
  EXPECT_EQ(s.m_pssms.size(), 1u);
  EXPECT_LT(low, 1000.0f);
  EXPECT_GE(low, 0.0f);

  // Refined but below FpThreshScore: the refined score comes back, the PSSM is neither recorded
  // nor handed back.
  s.m_thresh_score = 0;
  s.m_fp_thresh_score = 1000;
  DnaPSSM before = cand;
  float rejected = -12345;
  s.optimize_pssm(8, focus, cand, rejected, false);
  EXPECT_EQ(rejected, s.m_score);
  EXPECT_LT(rejected, 1000.0f);
  EXPECT_EQ(s.m_pssms.size(), 1u);
  EXPECT_EQ(cand.get_consensus(), before.get_consensus());
}

TEST(BicMotifSeedToPssmsTest, ThresholdWithoutRelevantGeneIsTheNoWindowScore) {
  TestGenome g({"ACGT", "ACGT"});
  ds_bitvec none(2);
  options o = options_from_text(seed_options(temp_path("norel_")));
  BicMotifSeedToPssms s(g.letters, none, 0, 4, 1, o, "Seed");
  DnaPSSM p = letter_pssm();
  ds_bitvec focus = bits(2, {0});
  float thr = 0, score = 1;
  testing::internal::CaptureStderr();
  s.get_best_threshold(p, focus, thr, score);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(thr, -3.4028236e36f);
  EXPECT_EQ(score, 0.0f);
}

}  // namespace
