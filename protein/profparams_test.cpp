// Profile alignment parameters: gap set-up, type lookup, the two tables and their bad records.
#include "protein/profparams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "protein/substmat.h"

namespace {

using ST = ProfileHMM::StateType;

// An r by r matrix of 1/r with row length r, so its logs are all ln(1/r).
SymbSubstMat uniform_matrix(int r) {
  SymbSubstMat m(r);
  m.m_mat.assign(static_cast<size_t>(r) * r, 1.0f / r);
  return m;
}

TEST(ProfAlignParams, ConstructedValues) {
  const ProfAlignParams p(4);
  for (float v : p.m_tran_lp) EXPECT_EQ(v, kLogZero);
  EXPECT_EQ(p.m_ins_lp, std::vector<float>(4, static_cast<float>(std::log(0.25))));
  EXPECT_EQ(p.m_subs_lp, std::vector<float>(16, kLogZero));
}

TEST(ProfAlignParams, GapProbabilitiesSetTheTransitions) {
  ProfAlignParams p(4);
  p.init_tran_gap(uniform_matrix(4), 0.1f, 0.4f);
  const double want[9] = {0.8, 0.1, 0.1, 0.5, 0.4, 0.1, 0.5, 0.1, 0.4};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(std::exp(p.m_tran_lp[k]), want[k], 1e-6) << k;
  for (float v : p.m_subs_lp) EXPECT_FLOAT_EQ(v, logf(0.25f));
  // Start reads as M, a to-type Fin as M.
  EXPECT_EQ(p.get_type_type_lp(ProfileHMM::Start, ProfileHMM::Fin), p.m_tran_lp[0]);
  EXPECT_EQ(p.get_type_type_lp(ProfileHMM::D, ProfileHMM::I), p.m_tran_lp[7]);
  // Fin as the source and Start as the target have no entry, so both read as NaN.
  EXPECT_TRUE(std::isnan(p.get_type_type_lp(ProfileHMM::Fin, ProfileHMM::M)));
  EXPECT_TRUE(std::isnan(p.get_type_type_lp(ProfileHMM::M, ProfileHMM::Start)));
  const ProfAlignParams before = p;
  // An add for an unmapped pair must leave all nine entries unchanged.
  p.add_type_type_lp(ProfileHMM::Fin, ProfileHMM::M, 0.0f);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(p.m_tran_lp[k], before.m_tran_lp[k]);
  p.add_type_type_lp(ProfileHMM::I, ProfileHMM::Fin, logf(0.5f));
  EXPECT_NEAR(std::exp(p.m_tran_lp[3]), 1.0, 1e-6);
}

TEST(ProfAlignParams, WriteNormalisesSubstitutionRowsAndReadsBack) {
  ProfAlignParams p(2);
  p.m_tran_lp[0] = -0.5f;
  p.m_tran_lp[4] = -1.5f;
  p.m_subs_lp = {logf(2), logf(6), logf(1), logf(1)};
  std::ostringstream subs, tran;
  p.write(subs, tran);
  EXPECT_EQ(subs.str(), "0\t0.25\t0.75\n1\t0.5\t0.5\n");
  EXPECT_EQ(tran.str().substr(0, 20), "M\t-0.5\t-3.40282e+38\t");
  ProfAlignParams q(2);
  std::istringstream si(subs.str()), ti(tran.str());
  q.read(si, "subs.txt", ti, "tran.txt");
  EXPECT_EQ(q.m_tran_lp[0], -0.5f);
  EXPECT_EQ(q.m_tran_lp[4], -1.5f);
  EXPECT_NEAR(std::exp(q.m_subs_lp[0]) + std::exp(q.m_subs_lp[1]), 1.0, 1e-6);
  EXPECT_NEAR(std::exp(q.m_subs_lp[1]), 0.75, 1e-6);
  std::ostringstream out;
  q.print(out);
  EXPECT_EQ(out.str().substr(0, 14), "Match-> -0.5\t-");
  // print puts an extra tab after the row index, unlike write.
  EXPECT_NE(out.str().find("\n0\t\t0.25\t0.75\n"), std::string::npos);

  ProfAlignParams r(2);
  // Records separated by spaces and ended with CRLF read the same as tab-separated ones.
  std::istringstream sc("0\t0.25\t0.75\r\n1\t0.5\t0.5\r\n"), tc("M 0 -1 -2\r\nI -1 0 -1\r\nD -1 -1 0\r\n");
  r.read(sc, "subs.txt", tc, "tran.txt");
  EXPECT_EQ(r.m_tran_lp[2], -2.0f);
  EXPECT_NEAR(std::exp(r.m_subs_lp[1]), 0.75, 1e-6);
}

TEST(ProfAlignParams, NormalizeMakesRowsSumToOne) {
  ProfAlignParams p(2);
  // A row holding kLogZero keeps that entry at probability zero after normalising, as the third
  // row does here.
  const float t[9] = {0, 1, 2, -1, -1, -1, 3, kLogZero, 0};
  for (int k = 0; k < 9; ++k) p.m_tran_lp[k] = t[k];
  p.m_subs_lp = {logf(3), logf(1), kLogZero, logf(5)};
  p.normalize();
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(std::exp(p.m_tran_lp[3 * r]) + std::exp(p.m_tran_lp[3 * r + 1]) + std::exp(p.m_tran_lp[3 * r + 2]), 1.0, 1e-6);
  EXPECT_NEAR(std::exp(p.m_subs_lp[0]), 0.75, 1e-6);
  EXPECT_NEAR(std::exp(p.m_subs_lp[3]), 1.0, 1e-6);
}

TEST(ProfAlignParamsDeathTest, BadRecordsAndSmallMatrix) {
  const std::string tran_ok = "M 0 -1 -1\nI -1 0 -1\nD -1 -1 0\n";
  const std::string subs_ok = "0 .5 .5\n1 .5 .5\n";
  struct Case {
    std::string subs, tran, message;
  };
  // The cases cover an out-of-order key, a short record, non-numbers and trailing characters, a
  // repeated index, a non-integer index, a short row or empty table, extra rows or records, a
  // positive or NaN log probability, and a negative or overflowing probability.
  const Case cases[] = {
      {subs_ok, "M 0 -1 -1\nD -1 -1 0\nI -1 0 -1\n",
       "ProfAlignParams\\([0-9]+\\): Bad file format in tran table, should have I line and found D instead "
       "\\(tran.txt line 2\\)"},
      {subs_ok, "M 0 -1 -1\nI -1 0 -1\nD -1 -1\n",
       "Cannot read the values of the D record of the tran table \\(tran.txt line 3: the table ends here\\)"},
      {subs_ok, "M 0 x -1\n", "Cannot read the values of the M record .*\"x\" is not a log probability"},
      {"0 .5 .5\n0 .5 .5\n", tran_ok, "Bad file format when reading char subs tab, 0 vs 1 \\(subs.txt line 2\\)"},
      {"0 .5 .5\n1 .5\n", tran_ok, "Cannot read value 1 of row 1 of the subs table \\(subs.txt line 2: the table ends"},
      {"", tran_ok, "Cannot read the index of row 0 of the subs table \\(subs.txt: the table ends here\\)"},
      {subs_ok, "M 0 -1 -1\nI -1 0 -1\nD -1 -1 0x\n", "Cannot read the values of the D record .*\"0x\""},
      {"0 .5 .5\n1 .5 .5abc\n", tran_ok, "Cannot read value 1 of row 1 of the subs table .*\".5abc\""},
      {"0 .5 .5\n1.0 .5 .5\n", tran_ok, "Cannot read the index of row 1 of the subs table"},
      {"0 .5 .5\r\n1 .5 .5\r\n2 .5 .5\r\n", tran_ok, "subs.txt line 3: the subs table holds more than its 2 rows"},
      {subs_ok, tran_ok + "end\n", "tran.txt line 4: the tran table holds more than its 3 records"},
      {subs_ok, "M 0 -1 2147483647\n", "Cannot read the values of the M record .*\"2147483647\" is not a log probability"},
      {subs_ok, "M 0 -1 nan\n", "Cannot read the values of the M record .*\"nan\""},
      {"0 .5 -.5\n", tran_ok, "Cannot read value 1 of row 0 .*\"-.5\" is not a probability"},
      {"0 .5 1e999\n", tran_ok, "Cannot read value 1 of row 0 .*\"1e999\" is not a probability"},
      {"index a b\n" + subs_ok, tran_ok, "Cannot read the index of row 0 of the subs table \\(subs.txt line 1"},
  };
  for (const Case& c : cases) {
    ProfAlignParams p(2);
    std::istringstream si(c.subs), ti(c.tran);
    EXPECT_DEATH(p.read(si, "subs.txt", ti, "tran.txt"), c.message) << c.message;
  }
  std::ostringstream good, bad;
  // Only the tran stream fails. write still ends fatally because both streams are checked
  // together.
  bad.setstate(std::ios::badbit);
  EXPECT_DEATH(ProfAlignParams(2).write(good, bad), "ProfAlignParams\\([0-9]+\\): Cannot write the profile alignment tables");
  ProfAlignParams p(4);
  // Row length 3 is below 4 symbols. After the resize below, the 15 entries are one short of the
  // 16 needed: (4 - 1) * 4 + 4.
  EXPECT_DEATH(p.init_tran_gap(uniform_matrix(3), 0.1f, 0.4f), "Substitution matrix of row length 3 and 9 entries is too small for 4 symbols");
  SymbSubstMat short_rows = uniform_matrix(4);
  short_rows.m_mat.resize(15);
  EXPECT_DEATH(p.init_tran_gap(short_rows, 0.1f, 0.4f), "too small for 4 symbols");
}

}  // namespace
