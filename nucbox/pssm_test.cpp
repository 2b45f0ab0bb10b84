// PSSM columns and matrices: scores and best windows against reference values computed
// independently (double precision from the column definition), scan range, counting, consensus,
// text output and the shuffle.
#include "nucbox/pssm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "stdalg/alg/random.h"

namespace {

// Counts (A C G T) with pseudo-count 0.5 per base: the motif ACGG.
DnaPSSM motif_acgg() {
  const float counts[4][4] = {{8, 1, 1, 0}, {0, 9, 1, 0}, {1, 0, 8, 1}, {0, 1, 8, 1}};
  DnaPSSM p;
  p.resize(4);
  for (int k = 0; k < 4; ++k) {
    // Adds the pseudo-count. For column 0 this gives 8.5, 1.5, 1.5 and 0.5, which sum to 12.
    for (int b = 0; b < 4; ++b) p.m_cols[k].m_prob[b] = counts[k][b] + 0.5f;
    // Divides by the column sum and fills m_logp from the probabilities, which is what the log
    // checks below read.
    p.m_cols[k].normalize();
  }
  return p;
}

// Holds the motif twice: ACGG at start 16 on the forward strand and CCGT at start 8, whose reverse
// complement is ACGG. The NNN at 13..15 gives the masked windows. The string is 22 long, so a
// 4-column PSSM has full windows at starts 0..18 only.
const std::string kSeq = "TTACGAAACCGTTNNNACGGTA";
// Reference window scores of kSeq, forward and reverse, starts 0..18.
const double kFwd[19] = {-10.514991, -9.879002, -4.101350, -9.416378, -10.514991, -7.681777,
                         -8.780390,  -4.101350, -4.737338, -8.317766, -8.723227,  -9.128688,
                         -7.336924,  -7.336924, -6.931463, -8.087238, -1.268136,  -6.583165,
                         -9.416378};
const double kRev[19] = {-10.514991, -9.416378, -5.835951, -9.879002, -10.514991, -9.416378,
                         -8.317766,  -6.583165, -1.268136, -7.045789, -8.723227,  -8.030075,
                         -7.336924,  -7.336924, -8.030075, -7.624615, -4.737338,  -4.101350,
                         -11.613603};

TEST(DnaPSSM, ColumnsNormaliseToReferenceLogs) {
  const DnaPSSM p = motif_acgg();
  // Column 0: ln(8.5/12) = ln(0.7083) = -0.3448, and T gives ln(0.5/12) = -3.178. Column 1 C gives
  // ln(9.5/12) = -0.2336.
  EXPECT_NEAR(p.m_cols[0].m_logp[0], -0.3448405, 1e-6);
  EXPECT_NEAR(p.m_cols[0].m_logp[3], -3.178054, 1e-6);
  EXPECT_NEAR(p.m_cols[1].m_logp[1], -0.2336149, 1e-6);
  // The best path takes the top base of every column: three columns at -0.3448 plus -0.2336 give
  // -1.2681. This equals the score of start 16 forward and start 8 reverse.
  EXPECT_NEAR(p.get_max_ll(), -1.2681363, 1e-5);
  // Natural-log entropy of 0.708, 0.125, 0.125 and 0.042: 0.244 + 2 × 0.260 + 0.132 = 0.8965.
  EXPECT_NEAR(p.m_cols[0].get_entropy(), 0.8965414, 1e-5);
}

TEST(DnaPSSM, WindowScoresMatchTheReference) {
  DnaPSSM p = motif_acgg();
  // Scans both strands. The best-window cases with dir false see the forward strand only.
  p.m_dir = true;
  // Presets delta to 7 so that starts the scan never writes keep that value and can be told apart.
  std::vector<float> like(kSeq.size(), 0.0f), delta(kSeq.size(), 7.0f);
  std::vector<signed char> strand(kSeq.size(), 0);
  p.update_like_vec(kSeq, like, delta, strand);
  for (int i = 0; i < 19; ++i) {
    const double want = std::max(kFwd[i], kRev[i]);
    EXPECT_NEAR(like[i], want, 2e-5) << i;
    EXPECT_NEAR(delta[i], want, 2e-5) << i;
    // A start reports -1 only when the reverse score is strictly higher, so equal scores report
    // the forward strand.
    EXPECT_EQ(strand[i], kRev[i] > kFwd[i] + 1e-6 ? -1 : 1) << i;
  }
  // Starts 19..21 would run past the end of the 22-letter string.
  for (size_t i = 19; i < kSeq.size(); ++i) EXPECT_EQ(delta[i], 7.0f) << "not a scanned start";
  // Strict scores: the same for base-only windows, failure for anything else.
  float ll;
  std::string::const_iterator it = kSeq.begin() + 8;
  p.calc_like(it, ll);
  EXPECT_NEAR(ll, kFwd[8], 2e-5);
  p.calc_like_rc(it, ll);
  EXPECT_NEAR(ll, kRev[8], 2e-5);
  p.calc_like(std::string("ACgG"), ll);
  EXPECT_EQ(ll, DnaPSSM::LOG_ZERO);
  // Three letters are one short of the four columns, so there is no full window.
  p.calc_like_rc(std::string("ACG"), ll);  // runs into the end of the string
  EXPECT_EQ(ll, DnaPSSM::LOG_ZERO);
}

TEST(DnaPSSM, BestWindowFollowsRangeStrandAndTieRules) {
  DnaPSSM p = motif_acgg();
  struct Case { bool dir; int from, to; int pos; int strand; double best; };
  // Fields: strands scanned, m_from, m_to, the expected start, strand and score. The fourth and
  // fifth cases show that a to of 16 leaves start 16 unscanned and a to of 8 leaves start 8
  // unscanned. A negative from scans from start 0.
  const Case cases[] = {
      {false, 0, 1000000, 16, 1, kFwd[16]},
      {true, 0, 1000000, 8, -1, kRev[8]},   // tie with forward 16: the earlier start wins
      {true, 9, 1000000, 16, 1, kFwd[16]},  // tie at one start: forward wins
      {false, 0, 16, 2, 1, kFwd[2]},        // equal score at 7: the earlier start
      {true, -5, 8, 2, 1, kFwd[2]},
      {true, 17, 1000000, 17, -1, kRev[17]},
      {false, 18, 1000000, 18, 1, kFwd[18]},  // the last full window is scanned
  };
  for (const Case& c : cases) {
    p.m_dir = c.dir;
    p.m_from = c.from;
    p.m_to = c.to;
    float best = 0;
    int strand = 0;
    const auto it = p.max_like_match(kSeq, best, strand);
    EXPECT_EQ(it - kSeq.begin(), c.pos) << c.from << " " << c.to;
    EXPECT_EQ(strand, c.strand) << c.from << " " << c.to;
    EXPECT_NEAR(best, c.best, 2e-5) << c.from << " " << c.to;
  }
}

TEST(DnaPSSM, ShortSequencesFillerAndMaskedWindows) {
  DnaPSSM p = motif_acgg();
  p.m_dir = true;
  float best = 0;
  // 5 is no strand value. It shows the call leaves strand untouched when no window is taken.
  int strand = 5;
  std::string acg = "ACG";
  // A sequence shorter than the PSSM returns begin with LOG_ZERO.
  EXPECT_EQ(p.max_like_match(acg, best, strand), acg.begin());
  EXPECT_EQ(best, DnaPSSM::LOG_ZERO);
  EXPECT_EQ(strand, 5);
  // Exactly as long as the PSSM: one window.
  const std::string exact = "CCGT";
  EXPECT_EQ(p.max_like_match(exact, best, strand), exact.begin());
  EXPECT_NEAR(best, kRev[8], 2e-5);
  EXPECT_EQ(strand, -1);
  // Filler never wins; with only filler windows nothing is taken.
  const std::string filled = std::string(4, '\0') + "ACGG";
  // The four filler windows lose to ACGG at start 4.
  EXPECT_EQ(p.max_like_match(filled, best, strand) - filled.begin(), 4);
  const std::string nul(6, '\0');
  strand = 5;
  EXPECT_EQ(p.max_like_match(nul, best, strand), nul.begin());
  // With only filler windows the score is LOG_ZERO_NORM rather than the LOG_ZERO of the too-short
  // case.
  EXPECT_EQ(best, DnaPSSM::LOG_ZERO_NORM);
  EXPECT_EQ(strand, 5);
  // Masked letters score like N, below any real site.
  const std::string masked = "nnnnACGTTTTT";
  EXPECT_EQ(p.max_like_match(masked, best, strand) - masked.begin(), 4);
  std::vector<float> like(4, 0), delta(4, 0);
  std::vector<signed char> st(4, 0);
  p.update_like_vec("NNNN", like, delta, st);
  // Every N scores ln(0.25) = -1.38629 in each of the four columns.
  EXPECT_FLOAT_EQ(like[0], 4 * -1.38629f);
  p.update_like_vec(std::string("AC\0G", 4), like, delta, st);
  // A NUL inside the window sets like and delta to LOG_ZERO, unlike the plain filler windows
  // scored by max_like_match.
  EXPECT_EQ(like[0], DnaPSSM::LOG_ZERO);
  EXPECT_EQ(delta[0], DnaPSSM::LOG_ZERO);
  std::vector<float> short_like(2, 0);
  // "ACGTAC" has starts 0..2, and a like vector of 2 cannot hold start 2.
  EXPECT_DEATH(p.update_like_vec("ACGTAC", short_like, delta, st), "does not cover start 2");
}

TEST(DnaPSSM, ForwardWindowsAreAbandonedOnceBelowTheBest) {
  // Log-odds columns: "AC" would score 9 but is abandoned after its first column (-1 < 4).
  DnaPSSM p;
  p.resize(2);
  const float logs[2][4] = {{-1, -10, -10, -10}, {5, 10, -10, -10}};
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 4; ++b) p.m_cols[k].m_logp[b] = logs[k][b];
  float best;
  int strand = 0;
  const std::string s = "AAC";
  // Start 0 scores -1 + 5 = 4. Start 1 is cut off after its first column, so 4 stands.
  EXPECT_EQ(p.max_like_match(s, best, strand), s.begin());
  EXPECT_EQ(best, 4.0f);
}

TEST(DnaPSSM, CountingWeightsTheScannedWindows) {
  DnaPSSM p;
  p.resize(2);
  // Zero priors give the log of zero as LOG_ZERO before anything is counted.
  p.reset_prior({0, 0, 0, 0});
  EXPECT_EQ(p.m_cols[0].m_logp[0], DnaPSSM::LOG_ZERO);
  std::vector<float> w = {1, 0.5f, 2};
  std::vector<signed char> strand = {1, -1, -1};
  // Each start adds its weight to the bases of its window on the strand given for that start.
  p.count_weighted("ACGT", w, strand, 1.0f);
  // start 0 forward: A in column 0, C in column 1; start 2 (the last window) reverse: GT -> AC.
  EXPECT_EQ(p.m_cols[0].m_prob[0], 3.0f);
  // C in column 1: 1 from start 0 plus 2 from the reversed start 2 (GT becomes AC).
  EXPECT_EQ(p.m_cols[1].m_prob[1], 3.0f);
  // Start 2 is counted only reversed: the forward G in column 0 and T in column 1 stay at 0.
  EXPECT_EQ(p.m_cols[0].m_prob[2] + p.m_cols[1].m_prob[3], 0.0f);
  p.normalize();
  // A = 3 of a column sum of 3, so the 0.5-weighted start 1 added nothing to column 0.
  EXPECT_EQ(p.m_cols[0].m_prob[0], 1.0f);
  // After normalising, a zero probability takes LOG_ZERO_NORM in place of the LOG_ZERO set by
  // reset_prior.
  EXPECT_EQ(p.m_cols[0].m_logp[1], DnaPSSM::LOG_ZERO_NORM);

  DnaPSSM q;
  q.resize(1);
  std::vector<float> lw = {logf(0.25f), logf(0.5f)};
  std::vector<signed char> ls = {1, 1};
  // The column starts uniform from resize. The two A windows add weights 0.25 and 0.5 in log space
  // to A's 0.25.
  q.count_log_weighted("AA", lw, ls, -10.0f);
  EXPECT_NEAR(q.m_cols[0].m_logp[0], logf(1.0f), 1e-6);  // 0.25 + 0.25 + 0.5
  testing::internal::CaptureStderr();
  q.normalize_logs();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, 18), "normalize, sum = 0");
  // A's 1 plus three bases at 0.25 sum to 1.75.
  EXPECT_NEAR(q.m_cols[0].m_prob[0], 1.0f / 1.75f, 1e-6);
}

TEST(DnaPSSM, LogSumLogHandlesTheLogZeroStandIns) {
  struct Case { float a, b, want; };
  const float inf = INFINITY;
  // LOG_ZERO and -infinity each act as a zero term. ln 0.25 with ln 0.5 gives ln 0.75 in either
  // order. LOG_ZERO_NORM with LOG_ZERO keeps LOG_ZERO_NORM.
  const Case cases[] = {{DnaPSSM::LOG_ZERO, logf(0.5f), logf(0.5f)},
                        {-inf, logf(0.5f), logf(0.5f)},
                        {logf(0.5f), -inf, logf(0.5f)},
                        {logf(0.25f), logf(0.5f), logf(0.75f)},
                        {logf(0.5f), logf(0.25f), logf(0.75f)},
                        {DnaPSSM::LOG_ZERO_NORM, DnaPSSM::LOG_ZERO, DnaPSSM::LOG_ZERO_NORM}};
  for (const Case& c : cases) {
    float a = c.a;
    log_sum_log(a, c.b);
    EXPECT_NEAR(a, c.want, 1e-6) << c.a << " " << c.b;
  }
}

TEST(DnaPSSM, ResizeDotProductsAndTheirSizeCheck) {
  DnaPSSM p;
  p.resize(3);
  // A resized column is uniform: ln 0.25.
  EXPECT_FLOAT_EQ(p.m_cols[2].m_logp[3], -1.3862944f);
  p.m_cols[0].m_prob[0] = 0.9f;
  // Shrinking keeps the surviving columns' values.
  p.resize(1);
  EXPECT_EQ(p.length(), 1);
  EXPECT_EQ(p.m_cols[0].m_prob[0], 0.9f);
  DnaPSSM a, b, c;
  a.resize(2);
  b.resize(2);
  c.resize(3);
  // Each uniform column pair gives 4 × 0.25 × 0.25 = 0.25, and two columns multiply to 0.0625.
  EXPECT_FLOAT_EQ(a.dot_product(b), 0.0625f);
  EXPECT_NEAR(a.log_dot_product(b), std::log(0.0625), 1e-6);
  // Profiles of 2 and 3 columns cannot be combined, and both products end the process.
  EXPECT_DEATH(a.dot_product(c), "DnaPSSM\\(548\\): dot product support equal sized profiles");
  EXPECT_DEATH(a.log_dot_product(c), "DnaPSSM\\(561\\): dot product support equal sized");
}

TEST(DnaPSSM, ConsensusThresholdsAndTies) {
  struct Case { float a, c, g, t; char want; };
  // Two bases at 0.45 give their two-base letter (M for A/C, K for G/T), while a pair at 0.4 gives
  // '*'.
  const Case cases[] = {{0.6f, 0.2f, 0.1f, 0.1f, '*'}, {0.2f, 0.6f, 0.1f, 0.1f, 'C'},
                        {0.45f, 0.45f, 0.05f, 0.05f, 'M'}, {0.4f, 0.4f, 0.1f, 0.1f, '*'},
                        {0.25f, 0.25f, 0.25f, 0.25f, '*'}, {0.05f, 0.05f, 0.45f, 0.45f, 'K'},
                        {0.0f, 0.9f, 0.1f, 0.0f, 'C'},     {0, 0, 0, 0, '*'},
                        // unnormalised counts: large ones still rank, none overflows a key
                        {6e5f, 0, 0, 0, 'A'},              {0, 0, 2e6f, 1e5f, 'G'}};
  DnaPSSM p;
  for (const Case& c : cases) {
    p.resize(1);
    float* pr = p.m_cols[0].m_prob;
    pr[0] = c.a, pr[1] = c.c, pr[2] = c.g, pr[3] = c.t;
    EXPECT_EQ(p.get_consensus(), std::string(1, c.want)) << c.a << " " << c.c;
  }
  // Each column of the count motif takes its top base.
  EXPECT_EQ(motif_acgg().get_consensus(), "ACGG");
}

TEST(DnaPSSM, TableRowsAndDumpTruncateToHundredths) {
  DnaPSSM p;
  p.resize(2);
  float* pr = p.m_cols[0].m_prob;
  pr[0] = 0.29f, pr[1] = 0.21f, pr[2] = 0.25f, pr[3] = 0.25f;
  // Truncation of the exact product: the floats nearest 0.29 and 0.21 lie just below them.
  std::ostringstream tab;
  // Each row is the id passed in, the column number and four probabilities cut down to hundredths.
  p.write_tab(tab, 7);
  EXPECT_EQ(tab.str(), "7\t0\t0.28\t0.2\t0.25\t0.25\n7\t1\t0.25\t0.25\t0.25\t0.25\n");
  p.resize(1);
  p.m_from = 3;
  p.m_dir = true;
  std::ostringstream dump;
  testing::internal::CaptureStderr();
  dump << p;
  // The window and strand go to stderr. m_to still holds 1000000, since it was never set here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[3,1000000] dir=1\n");
  // The log row still holds resize's uniform logs, because the probabilities were written directly
  // without normalize.
  EXPECT_EQ(dump.str(), "0.28\t0.2\t0.25\t0.25\n\n-1.38629\t-1.38629\t-1.38629\t-1.38629\n");
}

TEST(DnaPSSM, ColumnShuffleIsAUniformPermutation) {
  DnaPSSM p;
  p.resize(3);
  // Labels each column by its A probability so the order after shuffling can be read back.
  for (int k = 0; k < 3; ++k) p.m_cols[k].m_prob[0] = static_cast<float>(k);
  // A fixed seed makes the counts the same on every run.
  Random::reset(5);
  std::map<std::string, int> seen;
  for (int r = 0; r < 6000; ++r) {
    DnaPSSM q = p;
    q.permut_randomize();
    std::string order;
    for (int k = 0; k < 3; ++k) order += static_cast<char>('0' + static_cast<int>(q.m_cols[k].m_prob[0]));
    ++seen[order];
  }
  ASSERT_EQ(seen.size(), 6u);
  // 6000 shuffles spread over 3! = 6 orders expect 1000 each, within ±150.
  for (auto& [order, n] : seen) EXPECT_NEAR(n, 1000, 150) << order;
}

}  // namespace
