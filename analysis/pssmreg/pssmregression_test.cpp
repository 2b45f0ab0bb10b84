/*
 * Checks PssmRegression's per-window scoring row, its seed rows, its fatal checks, and a full fit
 * on planted data with its plot, test, update and table output. Reg builds one regression over
 * literal promoter texts with every gene selected and every value 1 unless values are given, so
 * most cases need only a seed and a strand flag. Tests that call go() first make a ScratchDir,
 * since go writes regdone_plot.txt in the working folder, and quietly returns the trace go prints
 * for tests that parse it.
 */
#include "analysis/pssmreg/pssmregression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "analysis/pssmreg/pssmreg_testing.h"

using namespace pssmreg_test;

namespace {

struct Reg {
  // Arguments reach PssmRegression as promoters, seed, bidir, from, to, genes, values, eps, no_neg
  // and a last 0. r is declared after the members it is built from, so they already exist when its
  // initializer runs.
  Reg(const std::vector<std::string>& seqs, const std::string& seed, int bidir, int from = 0,
      int to = 1000, std::vector<float> v = {}, int no_neg = 0, float eps = 0.0f)
      : promoters(promoters_of(seqs)),
        genes(all_of(static_cast<int>(seqs.size()))),
        values(v.empty() ? std::vector<float>(seqs.size(), 1.0f) : v),
        r(promoters, seed, bidir, from, to, genes, values, eps, no_neg, 0.0f) {}
  DnaSeqGenomePromoters<DnaSequence> promoters;
  ds_bitvec genes;
  std::vector<float> values;
  PssmRegression r;
};

}  // namespace

TEST(PssmRegression, WorkedWindowScores) {
  struct Case {
    std::string seed, text;
    int bidir, pos;
    std::vector<float> want;  // entries 0..5
  } cases[] = {
      {"ACG", "ACGA", 0, -1, {0.830592f, 0, 0, 0, 0, 1}},
      {"ACG", "CGTA", 1, -1, {0.830608f, 0, 0, 0, 0, 1}},
      {"ACG", "ATGA", 0, 1, {0, 0, 0.0004f, 0, 0.8836f, 1}},
      // 'R' takes its row entry forward and no factor reversed; lower case scores like N forward.
      {"AC", "RC", 1, -1, {0.02f * 0.94f + 0.02f, 0, 0, 0, 0, 1}},
      {"AC", "aC", 0, -1, {0.25f * 0.94f, 0, 0, 0, 0, 1}},
      {"AC", "N*", 1, -1, {0.0625f * 2, 0, 0, 0, 0, 1}},
      {"ACG", "ANG", 1, 1, {0, 0, 0, 0, 0, 1}},
      // Padding ends a window on both strands: only ACG (and its reverse, CGT) counts.
      {"ACG", std::string("\0\0ACG", 5), 1, -1, {0.830592f, 0, 0, 0, 0, 1}},
      {"ACGT", "ACG", 1, -1, {0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seed + " on " + c.text);
    // On CGTA both strands count: the reverse of CGT complements to ACG, giving 0.94^3, and the
    // other three strand windows add 0.02^3 each, so 0.830584 + 0.000024 = 0.830608.
    Reg t({c.text}, c.seed, c.bidir);
    std::vector<float> row(6, 0.0f);
    // With pos -1, entry 0 sums each window's full product: ACG on ACGA is 0.94^3 + 0.02^3 =
    // 0.830592 over ACG and CGA. With pos 1 that column is skipped and the product goes to the
    // facing letter's entry: ATGA puts 0.94 x 0.94 on T (4) and 0.02 x 0.02 on G (2). An N facing
    // it, as in ANG, adds to no entry. Entry 5 is 1 in every case.
    t.r.update_coefs(row, 0, c.pos);
    for (int e = 0; e < 6; ++e) EXPECT_NEAR(row[e], c.want[e], 1e-6) << "entry " << e;
  }
  // The last start scanned for a seed of 4 on 100 characters is 96.
  Reg last({std::string(96, 'C') + "ACGT"}, "ACGT", 0),
      before({std::string(96, 'C') + "ACGT"}, "ACGT", 0, 0, 96);
  // A range ending at 96 leaves out only the start 96, so the difference is the lone ACGT window,
  // 0.94^4.
  EXPECT_NEAR(last.r.full_score(0) - before.r.full_score(0), 0.94f * 0.94f * 0.94f * 0.94f, 1e-5);
}

TEST(PssmRegression, SeedRowsAndStars) {
  // Seed letters, lower case included, get 0.94 on their own code and 0.02 elsewhere. A '*' gives
  // 0.25 and is marked in m_star.
  Reg t({"ACGT"}, "a*R", 0);
  EXPECT_FLOAT_EQ(t.r.m_pssm[0]['A'], 0.94f);
  EXPECT_FLOAT_EQ(t.r.m_pssm[0]['C'], 0.02f);
  EXPECT_FLOAT_EQ(t.r.m_pssm[1]['G'], 0.25f);
  EXPECT_FLOAT_EQ(t.r.m_pssm[2]['R'], 0.94f);
  EXPECT_FLOAT_EQ(t.r.m_pssm[2]['A'], 0.02f);
  EXPECT_EQ(t.r.m_star, (std::vector<bool>{false, true, false}));
}

TEST(PssmRegressionDeath, BadArgumentsAreFatal) {
  auto prom = promoters_of({"ACGT"});
  ds_bitvec g = all_of(1);
  std::vector<float> v(1, 0.0f);
  EXPECT_DEATH(PssmRegression(prom, "ACG", 0, 0, 10, g, v, 0.1f, 0, 0.0f),
               "Epsilon must be 0 or less");
  EXPECT_DEATH(PssmRegression(prom, "AxG", 0, 0, 10, g, v, 0.0f, 0, 0.0f),
               "Bad seed character code 120 in seed AxG");
  EXPECT_DEATH(PssmRegression(prom, "", 0, 0, 10, g, v, 0.0f, 0, 0.0f), "Empty seed");
  EXPECT_DEATH(PssmRegression(prom, "ACG", 0, -2, 10, g, v, 0.0f, 0, 0.0f),
               "FromRange must not be negative");
  std::vector<float> none;
  EXPECT_DEATH(PssmRegression(prom, "ACG", 0, 0, 10, g, none, 0.0f, 0, 0.0f),
               "No value for gene 0");
}

TEST(PssmRegression, RecoversAPlantedMotifAndWritesThePlot) {
  ScratchDir dir;
  const Columns cols = {{0.1, 0.1, 0.1, 0.7},
                        {0.1, 0.1, 0.7, 0.1},
                        {0.7, 0.1, 0.1, 0.1},
                        {0.1, 0.7, 0.1, 0.1},
                        {0.2, 0.2, 0.2, 0.4}};
  for (int bidir = 0; bidir < 2; ++bidir) {
    SCOPED_TRACE(bidir);
    PlantedData d(120, 60, cols, "TGACT", 1.5, 2.0, bidir, 8);
    PssmRegression r(d.promoters, "TGAC*", bidir, 0, 1000, d.genes_set, d.values, -1e-7f, 0, 0.0f);
    float rms = 0;
    const std::string trace = quietly([&] { rms = r.go(); });
    EXPECT_LT(rms, 1e-3);
    EXPECT_NEAR(r.m_const, 1.5, 1e-2);
    std::ostringstream out;
    // output_pssm prints each row divided by its sum, as id, position and A C G T, and returns the
    // scale taken out of the rows.
    const float product = r.output_pssm(out, 3);
    EXPECT_NEAR(product, 2.0, 2e-2);  // the scale of the response sits in the rows
    std::istringstream lines(out.str());
    for (int p = 0; p < 5; ++p) {
      int id, pos;
      double w[4];
      lines >> id >> pos >> w[0] >> w[1] >> w[2] >> w[3];
      EXPECT_EQ(id, 3);
      EXPECT_EQ(pos, p);
      for (int b = 0; b < 4; ++b) EXPECT_NEAR(w[b], cols[p][b], 2e-3) << "pos " << p;
    }
    const auto seq = traced_rms(trace);
    for (std::size_t i = 1; i < seq.size(); ++i) EXPECT_LE(seq[i], seq[i - 1]);
    // The plot: the last position's fitted value without the constant, and minus the response.
    std::ifstream plot("regdone_plot.txt");
    double v, y;
    int n = 0;
    while (plot >> v >> y) {
      EXPECT_NEAR(v + r.m_const, -y, 1e-2);
      ++n;
    }
    EXPECT_EQ(n, 120);
    // The test lines and update_yvals use the full score.
    std::ostringstream test_out;
    EXPECT_NEAR(r.test(d.genes_set, d.values, test_out), 1.5, 1e-2);  // the constant is left out
    std::vector<float> zero(120, 0.0f);
    // update_yvals adds the full score, constant included, to each selected gene's value, so on
    // zeros it rebuilds the planted responses.
    r.update_yvals(d.genes_set, zero);
    for (int g = 0; g < 120; g += 17) EXPECT_NEAR(zero[g], d.values[g], 1e-2);
  }
}

TEST(PssmRegression, NoWindowFitsTheMeanAndTheRmsDividesByRowsPlusOne) {
  ScratchDir dir;
  Reg t({"ACGTAC", "GGGTTT", "ACACAC"}, "AC", 0, 4, 4, {0.0f, 2.0f, 4.0f});
  float rms = 0;
  quietly([&] { rms = t.r.go(); });
  // The range from 4 to 4 holds no window, so the fit is the mean 2. The residuals -2, 0, 2 square
  // to 8, which is divided by 3 rows plus one to give sqrt(2).
  EXPECT_FLOAT_EQ(rms, std::sqrt(8.0f / 4.0f));
  EXPECT_FLOAT_EQ(t.r.m_const, 2.0f);
  EXPECT_EQ(t.r.m_pssm[0]['A'], 0.0f);
}

TEST(PssmRegression, NoPassLeavesAZeroPlot) {
  ScratchDir dir;
  // An epsilon of -6e37 stops go before any pass. rms keeps kStartRms, nothing is traced, and the
  // plot pairs a fitted 0 with minus each value.
  Reg t({"ACGT", "TTTT"}, "AC", 0, 0, 100, {1.25f, 2.0f}, 0, -6e37f);
  float rms = 0;
  const std::string trace = quietly([&] { rms = t.r.go(); });
  EXPECT_EQ(rms, PssmRegression::kStartRms);
  EXPECT_EQ(trace, "");
  std::ifstream plot("regdone_plot.txt");
  std::stringstream text;
  text << plot.rdbuf();
  EXPECT_EQ(text.str(), "0\t-1.25\n0\t-2\n");
}

TEST(PssmRegression, NoNegativeModeDropsNegativeLetters) {
  ScratchDir dir;
  const Columns cols = {{-0.5, 0.5, 0.5, 0.5}, {0.1, 0.1, 0.7, 0.1}};
  PlantedData d(80, 40, cols, "CG", 1.0, 1.0, false, 4);
  // no_neg = 1: the planted negative weight of A in column 0 makes go drop A from that column and
  // refit without it.
  PssmRegression r(d.promoters, "CG", 0, 0, 100, d.genes_set, d.values, 0.0f, 1, 0.0f);
  const std::string trace = quietly([&] { r.go(); });
  EXPECT_NE(trace.find("remove char A\t coef -"), std::string::npos);
  EXPECT_NE(trace.find("least square with max c 4"), std::string::npos);
  EXPECT_EQ(r.m_pssm[0]['A'], 0.0f);
}

TEST(PssmRegression, OutputTestAndUpdateOfGivenRows) {
  Reg t({"N", "ACGT"}, "A", 0);
  t.r.m_const = 0.5f;
  std::vector<float> v = {1.0f, 0.0f};
  // Gene 0's promoter N scores 0.25 against seed A. Gene 1 is outside the set and keeps its value.
  t.r.update_yvals(set_of(2, {0}), v);
  EXPECT_FLOAT_EQ(v[0], 1.75f);  // 1 + 0.5 + 0.25
  EXPECT_FLOAT_EQ(v[1], 0.0f);
  std::ostringstream out;
  // test prints score and value for each selected gene and returns the rms of value minus score:
  // |1 - 0.25| = 0.75. An empty set gives NaN.
  EXPECT_NEAR(t.r.test(set_of(2, {0}), std::vector<float>{1.0f, 0.0f}, out), 0.75f, 1e-6);
  EXPECT_EQ(out.str(), "0.25\t1\n");
  EXPECT_TRUE(std::isnan(t.r.test(ds_bitvec(2), v, out)));
  t.r.m_pssm[0]['A'] = 2, t.r.m_pssm[0]['C'] = 1, t.r.m_pssm[0]['G'] = 1, t.r.m_pssm[0]['T'] = 0;
  std::ostringstream pssm;
  EXPECT_FLOAT_EQ(t.r.output_pssm(pssm, 7), 4.0f);
  EXPECT_EQ(pssm.str(), "7\t0\t0.5\t0.25\t0.25\t0\n");
}

TEST(PssmRegressionDeath, MissingValuesAndFailedWritesAreFatal) {
  Reg t({"ACGT", "ACGT"}, "AC", 0);
  std::ostringstream out;
  std::vector<float> short_values(1, 0.0f);
  EXPECT_DEATH(t.r.test(all_of(2), short_values, out), "No value for gene 1");
  EXPECT_DEATH(t.r.update_yvals(all_of(2), short_values), "No value for gene 1");
  EXPECT_DEATH(
      {
        std::ofstream full("/dev/full");
        t.r.test(all_of(2), t.values, full);
      },
      "cannot write the predictions");
  EXPECT_DEATH(
      {
        std::ofstream full("/dev/full");
        t.r.output_pssm(full, 1);
      },
      "cannot write the PSSM table");
  // A plot file that opens but cannot be written.
  ScratchDir dir;
  std::filesystem::create_symlink("/dev/full", "regdone_plot.txt");
  EXPECT_DEATH(t.r.go(), "Cannot write regdone_plot.txt");
}
