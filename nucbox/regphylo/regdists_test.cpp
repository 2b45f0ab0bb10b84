// Regulation, sensor and promoter-base distributions and the ChIP sensor model.
#include "nucbox/regphylo/regdists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>

#include "base/options_testing.h"
#include "nucbox/pssm.h"
#include "nucbox/regphylo/multialign.h"
#include "nucbox/regphylo/regparams.h"
#include "nucbox/regphylo/regphylo_testing.h"
#include "stdalg/alg/scalar_func.h"

namespace {

// The child's parent is variable 0; the root reads variable 0 as its own.
TEST(LDSingReg, ScoresEveryRegulationCase) {
  BNet<int> net;
  net.add_rand_var(0, 30);
  net.add_rand_var(1, 30);
  BNState<int> st(net);
  options o = regphylo_test::reg_options();
  LDSingReg root(net, st, 0, -1, o, "SingReg");
  LDSingReg child(net, st, 1, 0, o, "SingReg");
  struct Case { int parent, own; float want; };
  // With reg_options' rates: no parent site and none here gives Neu 0.99, and a gain gives 0.01,
  // even under parent value -7. Against parent site 5, a loss gives 0.1, the same start 0.8, and
  // starts 6 or 0 give 0.05.
  const Case cases[] = {{-1, -1, 0.99f}, {-1, 4, 0.01f}, {-7, 4, 0.01f}, {5, -1, 0.1f},
                        {5, 5, 0.8f},    {5, 6, 0.05f},  {5, 0, 0.05f}};
  for (const Case& c : cases) {
    st.set_rv_state(0, c.parent);
    st.set_rv_state(1, c.own);
    EXPECT_FLOAT_EQ(child.logp(), logf(c.want)) << c.parent << " " << c.own;
  }
  st.set_rv_state(0, -1);
  EXPECT_FLOAT_EQ(root.logp(), logf(0.7f));
  // Starts 0 and 17 are both sites, so both score 1 - 0.7; the start position is ignored.
  for (int r : {0, 17}) {
    st.set_rv_state(0, r);
    EXPECT_FLOAT_EQ(root.logp(), logf(1.0f - 0.7f));
  }
  // Only Gamma is given, so the first missing required option is fatal.
  options missing = options_from_text("[SingReg]\nGamma = 0.8\n");
  EXPECT_DEATH(LDSingReg(net, st, 1, 0, missing, "SingReg"), "option does not exists");
}

TEST(LDSingRegSensor, ComplementsTheRatesInLogSpace) {
  BNet<int> net;
  net.add_rand_var(0, 5);
  net.add_rand_var(1, 2);
  BNState<int> st(net);
  LDSingRegSensor s(net, st, 1);
  s.m_reg_rvid = 0;
  // Equal rates make all four cases pairs of 0.9 and its complement 0.1. Regulation value 2 counts
  // as regulated.
  s.m_tp = s.m_tn = logf(0.9f);
  struct Case { int reg, read; float want; };
  for (const Case& c : {Case{2, 1, 0.9f}, Case{-1, 0, 0.9f}, Case{2, 0, 0.1f}, Case{-1, 1, 0.1f}}) {
    st.set_rv_state(0, c.reg);
    st.set_rv_state(1, c.read);
    // A tolerance is used because the complement log(1 - exp(log 0.9)) is worked out in floats.
    EXPECT_NEAR(s.logp(), logf(c.want), 1e-5) << c.reg << " " << c.read;
  }
}

TEST(ChIPStatModel, PointCountChoosesTheFunction) {
  options o = options_from_text(
      "[Chip]\nTP = 0.8\nTN = 0.6\nPoints = {f 4\n0\n0.1\n10\n0.9\n}\n");
  ChIPStatModel m(o, "Chip");
  EXPECT_FLOAT_EQ(m.tp, 0.8f);
  EXPECT_FLOAT_EQ(m.tn, 0.6f);
  EXPECT_FLOAT_EQ(m.disc_func->eval(-3), 0.1f);
  EXPECT_FLOAT_EQ(m.disc_func->eval(5), 0.5f);
  EXPECT_FLOAT_EQ(m.disc_func->eval(12), 0.9f);
  // The lowest float reads as the low end, 0.1.
  EXPECT_FLOAT_EQ(m.disc_func->eval(-3.4028235e38f), 0.1f);  // a missing value
  for (int n : {6, 8}) {
    std::string text = "[Chip]\nTP = 0.8\nTN = 0.6\nPoints = {f " + std::to_string(n) + "\n";
    // The values 0 to n-1 pair into points on y = x + 1, so 2.5 gives 3.5 for both 6 and 8 values.
    for (int i = 0; i < n; ++i) text += std::to_string(i) + "\n";
    options ok = options_from_text(text + "}\n");
    ChIPStatModel m2(ok, "Chip");
    EXPECT_FLOAT_EQ(m2.disc_func->eval(2.5f), n == 6 ? 3.5f : 3.5f);
  }
  std::string ten = "[Chip]\nTP = 0.8\nTN = 0.6\nPoints = {f 10\n";
  for (int i = 0; i < 10; ++i) ten += std::to_string(i) + "\n";
  // Ten values match no supported count.
  options bad = options_from_text(ten + "}\n");
  EXPECT_DEATH(ChIPStatModel(bad, "Chip"),
               "No support for more then 4 point in discretization functions");
  options no_tn = options_from_text("[Chip]\nTP = 0.8\n");
  // TN is missing after TP was read.
  EXPECT_DEATH(ChIPStatModel(no_tn, "Chip"), "option does not exists");
}

// Own base 0, parent base 1, own previous 2, parent previous 3, regulation 4.
class PromoNucTest : public testing::Test {
 protected:
  // make_net fills net_ before state_ is built from it; this works because net_ is declared before
  // state_.
  PromoNucTest() : state_(make_net()) {
    for (size_t i = 0; i < ctx_.logp_tab.size(); ++i) ctx_.logp_tab[i] = logf(0.05f + 0.02f * (i % 19));
    motif_.resize(8);
    for (int k = 0; k < 8; ++k) {
      // The fourth entry is zero, so motif_prob replaces it with its floor of 1e-6.
      const float p[4] = {0.1f + 0.05f * k, 0.2f, 0.3f, 0.0f};  // a zero entry: floored
      const float s = p[0] + p[1] + p[2] + p[3];
      for (int b = 0; b < 4; ++b) motif_.m_cols[k].m_prob[b] = p[b] / s;
    }
  }
  BNet<int>& make_net() {
    for (int v = 0; v < 4; ++v) net_.add_rand_var(v, 4);
    net_.add_rand_var(4, 40);
    return net_;
  }
  BNet<int> net_;
  BNStateDispatch<int> state_;
  ContextSub1Model ctx_;
  DnaPSSM motif_;

  void expect_reweighted(LDPromoNucSingReg& ld);
};

TEST_F(PromoNucTest, IndexFollowsTheChangeEvents) {
  // All three base parents are present with 4 states, giving strides 4, 16 and 64 and 4^4 cells.
  LDPromoNucSingReg ld(net_, state_, 0, 1, 2, 3, 4, 20, ctx_, motif_);
  EXPECT_EQ(ld.m_tab_size, 256);
  EXPECT_EQ(ld.m_factors[0], 4);
  EXPECT_EQ(ld.m_factors[1], 16);
  EXPECT_EQ(ld.m_factors[2], 64);
  state_.set_rv_state(1, 1);
  EXPECT_EQ(ld.m_ndx, 4);
  state_.set_rv_state(1, 3);  // G -> T under factor 4
  EXPECT_EQ(ld.m_ndx, 12);
  state_.set_rv_state(1, 3);  // no change, no event
  EXPECT_EQ(ld.m_ndx, 12);
  state_.set_rv_state(0, 2);
  state_.set_rv_state(2, 1);
  state_.set_rv_state(3, 3);
  // Own 2 + parent 3*4 + previous 1*16 + parent previous 3*64 = 222.
  EXPECT_EQ(ld.m_ndx, 2 + 12 + 16 + 192);
  state_.set_rv_state(4, -1);
  // With no site, the cell is the context model's log probability for (own, parent, previous,
  // parent previous) = (2, 3, 1, 3).
  EXPECT_FLOAT_EQ(ld.logp(), ctx_.get_logp(2, 3, 1, 3));
  // m_min_start is 20 - 8 + 1.
  EXPECT_EQ(ld.m_min_start, 13);
  // Starts 12 and 21 fall just outside 13 to 20, so both stay on the background table.
  state_.set_rv_state(4, 12);
  EXPECT_FLOAT_EQ(ld.logp(), ctx_.get_logp(2, 3, 1, 3));
  state_.set_rv_state(4, 21);
  EXPECT_FLOAT_EQ(ld.logp(), ctx_.get_logp(2, 3, 1, 3));
}

// Every motif cell at position 20 against the reweighting computed here, with motif
// probabilities floored at 1e-6 and a zero substitution probability taken as the smallest
// positive float.
void PromoNucTest::expect_reweighted(LDPromoNucSingReg& ld) {
  // The base-to-column mapping and both floors are repeated here, computed independently in
  // double.
  static const int kCol[4] = {0, 2, 1, 3};
  auto floored = [](double p) { return p < 1e-6f ? static_cast<double>(1e-6f) : p; };
  auto mp = [&](int k, int code) { return floored(motif_.m_cols[k].m_prob[kCol[code]]); };
  auto sp = [&](int a, int b) {
    const double p = expf(ctx_.get_logp(a, b, -1, -1));
    return p == 0 ? static_cast<double>(std::numeric_limits<float>::denorm_min()) : p;
  };
  for (int r = 13; r <= 20; ++r) {
    const int k = 20 - r;  // site column that covers position 20
    state_.set_rv_state(4, r);
    for (int b = 0; b < 4; ++b) {
      state_.set_rv_state(1, b);
      double v[4], sum = 0;
      for (int a = 0; a < 4; ++a) {
        const double fb = mp(k, a), fa = mp(k, b);
        const double pab = sp(a, b), pba = sp(b, a);
        const double s = fb * pba / (fa * pab);
        // v holds probabilities normalised by their plain sum. The distribution renormalises logs
        // instead, which agrees up to rounding.
        v[a] = fb * pba == fa * pab ? pab : pab * log(s) / (1 - 1 / s);
        sum += v[a];
      }
      for (int a = 0; a < 4; ++a) {
        state_.set_rv_state(0, a);
        // ASSERT stops at the first non-finite cell, before the comparison would report a NaN.
        ASSERT_TRUE(std::isfinite(ld.logp())) << "r " << r << " b " << b << " a " << a;
        EXPECT_NEAR(ld.logp(), log(v[a] / sum), 1e-5) << "r " << r << " b " << b << " a " << a;
      }
    }
  }
}

TEST_F(PromoNucTest, MotifCellsReweightTheSubstitutionByTheColumn) {
  LDPromoNucSingReg ld(net_, state_, 0, 1, 2, 3, 4, 20, ctx_, motif_);
  expect_reweighted(ld);
}

TEST_F(PromoNucTest, ZeroSubstitutionProbabilitiesKeepTheReweightingFinite) {
  // Re-estimation leaves log 0 (-FLT_MAX) in cells that got no count; a read zero is -inf. One
  // direction zero, the other not, and both directions zero.
  const float log0 = -3.4028235e38f;
  // The cell (1, 0) is zero while (0, 1) is not; (2, 0) and (0, 2) are both zero.
  ctx_.set_logp(1, 0, -1, -1, log0);
  ctx_.set_logp(2, 3, -1, -1, -INFINITY);
  ctx_.set_logp(0, 2, -1, -1, log0);
  ctx_.set_logp(2, 0, -1, -1, log0);
  ctx_.set_logp(3, 1, -1, -1, logf(1e-9f));  // tiny, not zero: enters as it is
  testing::internal::CaptureStderr();
  LDPromoNucSingReg ld(net_, state_, 0, 1, 2, 3, 4, 20, ctx_, motif_);
  testing::internal::GetCapturedStderr();
  expect_reweighted(ld);
}

TEST_F(PromoNucTest, RootRowIsTheRenormalisedColumn) {
  // No parent and no parent's previous: two 4-state variables give 16 cells. The start 3 - 8 + 1
  // is negative and clamps to 0.
  LDPromoNucSingReg ld(net_, state_, 0, -1, 2, -1, 4, 3, ctx_, motif_);
  EXPECT_EQ(ld.m_tab_size, 16);
  EXPECT_EQ(ld.m_min_start, 0);
  // A start at 1 with position 3 selects column 3 - 1.
  state_.set_rv_state(4, 1);  // column 2
  state_.set_rv_state(2, 3);
  // Column 2 in A G C T order with T floored; the cell is this column renormalised, whatever the
  // previous base (set to 3).
  double col[4] = {motif_.m_cols[2].m_prob[0], motif_.m_cols[2].m_prob[2],
                   motif_.m_cols[2].m_prob[1], 1e-6};
  const double s = col[0] + col[1] + col[2] + col[3];
  for (int a = 0; a < 4; ++a) {
    state_.set_rv_state(0, a);
    EXPECT_NEAR(ld.logp(), log(col[a] / s), 1e-5);
  }
}

TEST_F(PromoNucTest, GapStructureMapsColumnsOverNonGapPositions) {
  LDPromoNucSingReg ld(net_, state_, 0, 1, 2, 3, 4, 20, ctx_, motif_);
  // ref has no gap structure, so its start 7 - c reads column c directly.
  LDPromoNucSingReg ref(net_, state_, 0, 1, 2, 3, 4, 7, ctx_, motif_);  // column tables by start
  MultiAlignIndelStruct ind;
  ind.in_indel.assign(2, std::vector<int>(30, 0));
  ind.in_indel[1][18] = ind.in_indel[1][19] = 1;
  ld.update_gap_structure(1, ind, 25);
  // Offsets 0 and 3 to 9 take columns 0 to 7; the loop stops at 10, one below the earliest start.
  EXPECT_EQ(ld.m_min_start, 11);
  EXPECT_EQ(ld.m_site_starts, (std::list<int>{20, 17, 16, 15, 14, 13, 12, 11}));
  // Offset 0 is column 0, offsets 3 .. 9 columns 1 .. 7.
  const int col_of_start[] = {7, 6, 5, 4, 3, 2, 1, -1, -1, 0};  // starts 11 .. 20
  // Both distributions read the same state, so they share the own, parent and previous bases.
  state_.set_rv_state(1, 2);
  state_.set_rv_state(0, 1);
  for (int r = 11; r <= 20; ++r) {
    if (col_of_start[r - 11] < 0) continue;
    state_.set_rv_state(4, r);
    const float got = ld.logp();
    state_.set_rv_state(4, 7 - col_of_start[r - 11]);
    EXPECT_FLOAT_EQ(got, ref.logp()) << r;
  }
  // With limit 15, only the recorded starts below 15 remain.
  ld.update_gap_structure(1, ind, 15);
  EXPECT_EQ(ld.m_site_starts, (std::list<int>{14, 13, 12, 11}));
  ld.set_to_gap();
  EXPECT_TRUE(ld.m_site_starts.empty());
  // After set_to_gap, even start 20 reads the background table.
  state_.set_rv_state(4, 20);
  EXPECT_FLOAT_EQ(ld.logp(), ld.m_back_tab[ld.m_ndx]);
}

TEST_F(PromoNucTest, IllegalIndexIsFatal) {
  LDPromoNucSingReg ld(net_, state_, 0, -1, -1, -1, 4, 0, ctx_, motif_);
  // With no base parents the table has only the own 4 cells. A change from 0 to 7 under stride 1
  // leaves m_ndx at 7, outside 0 to 3.
  EXPECT_DEATH(ld.on_change_state(1, 0, 7), "Illegal ndx in node 0 fac 1 fr 0 to 7 ndx 7 size 4");
}

}  // namespace
