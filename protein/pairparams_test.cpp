// Pair HMM parameters: both tables round trip, the bad records of each, the dump and normalize.
#include "protein/pairparams.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>

namespace {

// M-F has more digits than write prints, so the round trip shows its rounding. Substitution rows
// hold 0.7 on the diagonal and 0.1 elsewhere.
PairAlignParams sample_params() {
  PairAlignParams p(4);
  p.m_mm_lp = -0.2f;
  p.m_mg_lp = -2.5f;
  p.m_gm_lp = -1.25f;
  p.m_gg_lp = -0.75f;
  p.m_mf_lp = -4.123456789f;
  p.m_gf_lp = -3.5f;
  for (int s = 0; s < 4; ++s)
    for (int t = 0; t < 4; ++t) p.m_subs_lp[s * 4 + t] = logf(s == t ? 0.7f : 0.1f);
  return p;
}

TEST(PairAlignParams, ConstructedValues) {
  const PairAlignParams p;
  EXPECT_EQ(p.m_num_symb, 4);
  // log 0 is -FLT_MAX. logf(0.25) is about -1.3862944.
  EXPECT_EQ(p.m_mm_lp, -FLT_MAX);
  EXPECT_EQ(p.m_gf_lp, -FLT_MAX);
  EXPECT_EQ(p.m_xgap_lp, std::vector<float>(4, -1.3862944f));
  EXPECT_EQ(p.m_ygap_lp, std::vector<float>(4, -1.3862944f));
  EXPECT_EQ(p.m_subs_lp, std::vector<float>(16, -FLT_MAX));
}

// Transitions return exactly when their printed digits suffice. Substitutions return within 1e-6
// after the expf and logf round trip.
TEST(PairAlignParams, WriteThenReadRestoresBothTables) {
  const PairAlignParams p = sample_params();
  std::ostringstream subs, tran;
  p.write(subs, tran);
  EXPECT_EQ(tran.str(), "M-M\t-0.2\nM-G\t-2.5\nG-M\t-1.25\nG-G\t-0.75\nM-F\t-4.12346\nG-F\t-3.5\n");
  // Row 0 is its index followed by four tab-separated probabilities.
  EXPECT_EQ(subs.str().substr(0, 18), "0\t0.7\t0.1\t0.1\t0.1\n");
  PairAlignParams q(4);
  // A marker value showing that read leaves the gap vectors as they are.
  q.m_xgap_lp[2] = -7.0f;
  std::istringstream si(subs.str()), ti(tran.str());
  q.read(si, "subs.txt", ti, "tran.txt");
  EXPECT_EQ(q.m_mm_lp, -0.2f);
  EXPECT_EQ(q.m_mf_lp, -4.12346f);  // six significant digits, stored as read
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(q.m_subs_lp[k], p.m_subs_lp[k], 1e-6) << k;
  EXPECT_EQ(q.m_xgap_lp[2], -7.0f);  // gap vectors are not part of the files

  // The same files with CRLF line ends read the same.
  auto crlf = [](std::string t) {
    // Inserts "\r" before each "\n". The search resumes two characters on, past the new "\r\n"
    // pair, so each newline gets exactly one "\r".
    for (size_t i = t.find('\n'); i != std::string::npos; i = t.find('\n', i + 2)) t.insert(i, "\r");
    return t;
  };
  PairAlignParams r(4);
  std::istringstream sc(crlf(subs.str())), tc(crlf(tran.str()));
  r.read(sc, "subs.txt", tc, "tran.txt");
  EXPECT_EQ(r.m_gf_lp, -3.5f);
  // Exact equality: CRLF input yields the same parsed values as the plain text.
  EXPECT_EQ(r.m_subs_lp, q.m_subs_lp);
}

TEST(PairAlignParamsDeathTest, FailedWriteIsFatal) {
  const PairAlignParams p = sample_params();
  std::ostringstream subs, tran;
  // badbit on tran makes the check after flushing fail, which is fatal with the matched message.
  tran.setstate(std::ios::badbit);
  EXPECT_DEATH(p.write(subs, tran), "PairAlignParams\\([0-9]+\\): Cannot write the pair alignment tables");
}

TEST(PairAlignParamsDeathTest, BadRecords) {
  // Space-separated fields read as well as the tab-separated form that write produces.
  const std::string tran_ok = "M-M -0.1\nM-G -3\nG-M -1\nG-G -0.5\nM-F -4\nG-F -2\n";
  const std::string subs_ok = "0 .25 .25 .25 .25\n1 .25 .25 .25 .25\n2 .25 .25 .25 .25\n3 .25 .25 .25 .25\n";
  struct Case {
    std::string subs, tran, message;
  };
  // The cases cover out-of-order and wrong keys, short tables, text or out-of-domain values, a
  // missing or non-integer row index, a header row and trailing records. tran_ok.substr(9) drops
  // the nine-character M-M line.
  const Case cases[] = {
      {subs_ok, "M-M -0.1\nG-M -1\nM-G -3\nG-G -0.5\nM-F -4\nG-F -2\n",
       "PairAlignParams\\(123\\): Bad file format in tran table, should have a M-G line and found G-M instead "
       "\\(tran.txt line 2\\)"},
      {subs_ok, "X-X -0.1\n" + tran_ok.substr(9),
       "PairAlignParams\\(120\\): Bad file format in tran table, should have M-M line and found X-X instead"},
      {subs_ok, "M-M -0.1\nM-G -3\nG-M -1\nG-G -0.5\nM-X -4\nG-F -2\n",
       "PairAlignParams\\(135\\): .*should have M-F line and found M-X instead \\(tran.txt line 5\\)"},
      {subs_ok, "M-M -0.1\nM-G -3\nG-M -1\nG-G -0.5\nM-F -4\nG-F\n",
       "Cannot read the value of the G-F record of the tran table \\(tran.txt line 6: the table ends here\\)"},
      {subs_ok, "M-M -0.1\nM-G abc\n",
       "Cannot read the value of the M-G record of the tran table \\(tran.txt line 2: \"abc\" is not a log probability"},
      {subs_ok, "", "Cannot read the value of the M-M record of the tran table \\(tran.txt: the table ends here\\)"},
      {"0 .25 .25 .25 .25\n2 .25 .25 .25 .25\n", tran_ok,
       "PairAlignParams\\(144\\): Bad file format when reading char subs tab, 2 vs 1 \\(subs.txt line 2\\)"},
      {"0 .25 .25 .25 .25\n1 .25 .25 .25\n", tran_ok, "Cannot read value 3 of row 1 of the subs table \\(subs.txt line 2: the table ends"},
      {subs_ok.substr(0, subs_ok.size() - 5), tran_ok, "Cannot read value 3 of row 3 of the subs table"},
      {"0 .25 x .25 .25\n", tran_ok, "Cannot read value 1 of row 0 of the subs table \\(subs.txt line 1: \"x\" is not a probability"},
      // A number is the whole token, also at the very end of a file.
      {subs_ok, tran_ok.substr(0, tran_ok.size() - 1) + "x\n", "Cannot read the value of the G-F record .*\"-2x\""},
      {subs_ok.substr(0, subs_ok.size() - 1) + "abc\n", tran_ok, "Cannot read value 3 of row 3 of the subs table"},
      {"0 .25 .25 .25 .25\n1.0 .25 .25 .25 .25\n", tran_ok,
       "Cannot read the index of row 1 of the subs table \\(subs.txt line 2: \"1.0\" is not an integer\\)"},
      {"2147483648 .25 .25 .25 .25\n", tran_ok, "Cannot read the index of row 0 of the subs table"},
      {"row A C G T\n" + subs_ok, tran_ok, "Cannot read the index of row 0 of the subs table \\(subs.txt line 1"},
      {subs_ok, "M-M 1e99\n", "Cannot read the value of the M-M record of the tran table \\(tran.txt line 1: \"1e99\" is not"},
      // Log probabilities are at most 0 and finite; probabilities lie in [0, 1].
      {subs_ok, "M-M 2147483647\n", "Cannot read the value of the M-M record .*\"2147483647\" is not a log probability \\(must be <= 0\\)"},
      {subs_ok, "M-M 0.5\n", "Cannot read the value of the M-M record .*\"0.5\" is not a log probability"},
      {subs_ok, "M-M nan\n", "Cannot read the value of the M-M record .*\"nan\""},
      {subs_ok, "M-M -inf\n", "Cannot read the value of the M-M record .*\"-inf\""},
      {"0 .25 .25 -.25 .25\n", tran_ok, "Cannot read value 2 of row 0 .*\"-.25\" is not a probability \\(must lie in 0..1\\)"},
      {"0 .25 .25 1.5 .25\n", tran_ok, "Cannot read value 2 of row 0 .*\"1.5\" is not a probability"},
      {"0 .25 .25 nan .25\n", tran_ok, "Cannot read value 2 of row 0 .*\"nan\" is not a probability"},
      // Nothing may follow the tables.
      {subs_ok, tran_ok + "G-G -1\n", "tran.txt line 7: the tran table holds more than its 6 records"},
      {subs_ok + "4 .25 .25 .25 .25\n", tran_ok, "subs.txt line 5: the subs table holds more than its 4 rows"},
  };
  for (const Case& c : cases) {
    PairAlignParams p(4);
    std::istringstream si(c.subs), ti(c.tran);
    // Streaming c.message names the failing pattern when a case does not die as expected.
    EXPECT_DEATH(p.read(si, "subs.txt", ti, "tran.txt"), c.message) << c.message;
  }
}

TEST(PairAlignParams, NormalizeGivesDistributions) {
  PairAlignParams p = sample_params();
  p.m_xgap_lp = {logf(1), logf(2), logf(3), logf(4)};
  p.m_ygap_lp = {logf(4), logf(1), logf(1), logf(1)};
  // Only entry (0, 1) differs from its transpose. Averaging over the total 4.2 (four 0.7, eleven
  // 0.1, one 0.3) gives (0.3 + 0.1) / 2 / 4.2.
  p.m_subs_lp[1] = logf(0.3f);  // (0, 1) differs from (1, 0)
  testing::internal::CaptureStderr();
  p.normalize();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("gap tot "), std::string::npos);
  EXPECT_NE(err.find("match tot "), std::string::npos);
  EXPECT_NEAR(std::exp(p.m_mm_lp) + 2 * std::exp(p.m_mg_lp) + std::exp(p.m_mf_lp), 1.0, 1e-6);
  EXPECT_NEAR(std::exp(p.m_gg_lp) + std::exp(p.m_gm_lp) + std::exp(p.m_gf_lp), 1.0, 1e-6);
  double gaps = 0, subs = 0;
  for (int s = 0; s < 4; ++s) {
    // Exact, since normalize assigns one value to both vectors.
    EXPECT_EQ(p.m_xgap_lp[s], p.m_ygap_lp[s]);
    gaps += std::exp(p.m_xgap_lp[s]);
    for (int t = 0; t < 4; ++t) {
      EXPECT_EQ(p.m_subs_lp[s * 4 + t], p.m_subs_lp[t * 4 + s]);
      subs += std::exp(p.m_subs_lp[s * 4 + t]);
    }
  }
  EXPECT_NEAR(gaps, 1.0, 1e-6);
  // Symbol 0 pools 1 + 4 = 5 of the combined total 10 + 7 = 17.
  EXPECT_NEAR(std::exp(p.m_xgap_lp[0]), 5.0 / 17, 1e-6);
  EXPECT_NEAR(subs, 1.0, 1e-6);
  EXPECT_NEAR(std::exp(p.m_subs_lp[1]), (0.3 + 0.1) / 2 / (0.7 * 4 + 0.1 * 11 + 0.3), 1e-6);
}

// Every transition log 0 still normalises to probability 1 per field, not to log 0.
TEST(PairAlignParams, NormalizeOfAllLogZeroTransitionsGivesProbabilityOne) {
  PairAlignParams p(4);
  testing::internal::CaptureStderr();
  p.normalize();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.m_gg_lp, 0.0f);
  EXPECT_EQ(p.m_gm_lp, 0.0f);
  EXPECT_EQ(p.m_gf_lp, 0.0f);
  EXPECT_EQ(p.m_mm_lp, 0.0f);
  EXPECT_EQ(p.m_mf_lp, 0.0f);
}

// Only the substitutions are shown as shares. X gaps print unscaled as 0.5, and Y gaps keep the
// constructor's 0.25.
TEST(PairAlignParams, PrintShowsSharesOfTheSubstitutionTotal) {
  PairAlignParams p(2);
  p.m_mm_lp = -1;
  p.m_subs_lp = {logf(0.5f), logf(0.5f), logf(0.5f), logf(0.5f)};
  p.m_xgap_lp = {logf(0.5f), logf(0.5f)};
  std::ostringstream out;
  p.print(out);
  EXPECT_EQ(out.str(),
            "M-M\t-1\nM-G\t-3.40282e+38\nG-M\t-3.40282e+38\nG-G\t-3.40282e+38\nM-F\t-3.40282e+38\nG-F\t-3.40282e+38\n"
            "0\t\t0.25\t0.25\n1\t\t0.25\t0.25\nX gaps:\t0.5\t0.5\nY gaps:\t0.25\t0.25\n");
}

// The ends of the ranges read: probabilities 0 and 1, and a log probability of 0.
TEST(PairAlignParamsTest, ProbabilitiesZeroAndOneAndLogProbabilityZeroRead) {
  // Probability 0 and 1 and log probability 0 all lie inside the accepted ranges. Probability 0 is
  // stored as minus infinity.
  std::istringstream subs("0 1 0 0 0\n1 0 1 0 0\n2 0 0 1 0\n3 0 0 0 1\n"),
      tran("M-M 0\nM-G -3\nG-M -1\nG-G -0.5\nM-F -4\nG-F -2\n");
  PairAlignParams p(4);
  p.read(subs, "subs.txt", tran, "tran.txt");
  EXPECT_EQ(p.m_mm_lp, 0.0f);
  EXPECT_EQ(p.m_subs_lp[0], 0.0f);
  EXPECT_EQ(p.m_subs_lp[1], -INFINITY);
}

}  // namespace
