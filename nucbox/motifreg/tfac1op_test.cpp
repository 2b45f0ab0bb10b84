// The one-factor optimiser: equivalence classes and their counters, the descent's coordinate
// minimum against from-scratch costs, the write-back, and its failures.
#include "nucbox/motifreg/tfac1op.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "nucbox/motifreg/motifreg_testing.h"

namespace {

using motifreg_test::ModelLayout;
using motifreg_test::quietly;
using motifreg_test::TestModel;

// A model whose TF tables have been fitted once, so that doses matter.
std::unique_ptr<TestModel> fitted_model(ModelLayout sp) {
  auto tm = std::make_unique<TestModel>(sp);
  quietly([&] {
    // Each factor's graph re-fits its table before the optimiser is tested.
    for (DarOptiGraph& g : tm->model->m_tf_graphs) g.reoptimize();
  });
  return tm;
}

// Restates Tfac1op::level for checking.
int level_of(const SiteGeneModelDiscOpti& m, int tf, int g, int dose) {
  return m.m_dars[tf].eval(m.m_affin_param->m_affin_bin[tf][g], dose);
}

TEST(Tfac1op, ClassesCountEveryConditionOnceAboveAZeroSpareRow) {
  ModelLayout sp;
  sp.genes = 12;
  sp.conds = 16;
  sp.D = 4;
  auto tm = fitted_model(sp);
  SiteGeneModelDiscOpti& m = *tm->model;
  for (int tf = 0; tf < sp.tfs; ++tf) {
    Tfac1op op(&m, m.m_loc_eval, tf, m.m_pos_cost_const);
    quietly([&] {
      // init_ecs does not read the doses; they are copied here so the class lookups below use the
      // current ones.
      for (int c = 0; c < sp.conds; ++c) op.m_cur_dose[c] = m.m_tf_activ->m_cond_dose[tf][c];
      op.init_ecs();
    });
    for (int g : op.m_target_genes) {
      const auto& rows = op.m_ecs[g];
      ASSERT_FALSE(rows.empty());
      // The last row is the spare, all zero.
      EXPECT_EQ(rows.back(), std::vector<int>(sp.K, 0));
      std::vector<std::vector<int>> recount(rows.size(), std::vector<int>(sp.K, 0));
      for (int c = 0; c < sp.conds; ++c) {
        const int e = op.m_cond_ec[g][c][level_of(m, tf, g, op.m_cur_dose[c])];
        // A condition's current class always has a counted row, never the spare.
        ASSERT_LT(e, (int)rows.size() - 1);
        ++recount[e][m.m_disc_expr[c][g]];
        // Conditions of one class stay together under every response of the factor.
        for (int c2 = 0; c2 < sp.conds; ++c2)
          if (op.m_cond_ec[g][c2][level_of(m, tf, g, op.m_cur_dose[c2])] == e) {
            for (int l = 0; l < sp.R; ++l) EXPECT_EQ(op.m_cond_ec[g][c][l], op.m_cond_ec[g][c2][l]);
          }
      }
      // Recounting the conditions by class must reproduce every row, the zero spare included.
      EXPECT_EQ(recount, rows);
      EXPECT_EQ(op.m_gene_deg[g], m.m_gene_dsets[g].nvars - 1);
    }
  }
}

TEST(Tfac1op, AllocatingAClassSwapsItsNumberWithTheSpareRow) {
  ModelLayout sp;
  sp.tfs = 1;
  sp.flag_prob = 1.0;
  auto tm = fitted_model(sp);
  SiteGeneModelDiscOpti& m = *tm->model;
  Tfac1op op(&m, m.m_loc_eval, 0, m.m_pos_cost_const);
  const int g = op.m_target_genes[0];
  // Row 1 is the spare, so allocation returns 1.
  op.m_ecs[g] = {{1, 0, 0}, {0, 0, 0}};
  // Condition 0 sits in possible class 3 at level 0 and in class 1, the spare's number, at level
  // 1; the swap must exchange them.
  op.m_cond_ec[g].fill(0);
  op.m_cond_ec[g][0][0] = 3;
  op.m_cond_ec[g][0][1] = 1;
  std::string err = quietly([&] { EXPECT_EQ(op.allocate_new_ec(g, 3), 1); });
  // The trace has no space before "alloc".
  EXPECT_EQ(err, "will alloc new ec for gene " + std::to_string(g) + " ec 3alloc ec 1\n");
  EXPECT_EQ(op.m_ecs[g].size(), 3u);
  EXPECT_EQ(op.m_cond_ec[g][0][0], 1);
  EXPECT_EQ(op.m_cond_ec[g][0][1], 3);
}

TEST(Tfac1op, DescentEndsAtACoordinateMinimumAndWritesItBack) {
  for (const char* score : {"MInfo", "BDe"}) {
    ModelLayout sp;
    sp.genes = 12;
    sp.conds = 14;
    sp.D = 4;
    sp.score = score;
    sp.seed = 11;
    auto tm = fitted_model(sp);
    SiteGeneModelDiscOpti& m = *tm->model;
    for (int tf = 0; tf < sp.tfs; ++tf) {
      Tfac1op op(&m, m.m_loc_eval, tf, m.m_pos_cost_const);
      quietly([&] { op.reoptimize(); });
      const std::vector<int> doses = motifreg_test::current_doses(m, tf);
      EXPECT_EQ(doses, op.m_cur_dose);
      // Every condition sits in the dose list of its level, once.
      for (int c = 0; c < sp.conds; ++c) {
        int found = 0;
        for (int d = 0; d < sp.D; ++d)
          for (int x : m.m_tf_activ->m_dose_conds[tf][d]) found += x == c && d == doses[c] ? 1 : (x == c ? 100 : 0);
        EXPECT_EQ(found, 1) << c;
      }
      const DarAParam& dar = m.m_dars[tf];
      for (int g : m.m_tf_target_list[tf])
        EXPECT_TRUE(motifreg_test::same_cells(m.m_gene_dsets[g],
                                              motifreg_test::rebuilt_dset(m, tf, g, dar, doses)));
      // No single condition can move to a cheaper dose.
      const double here = motifreg_test::targets_cost(m, tf, dar, doses);
      // The targets' stored costs must match the from-scratch cost of the final doses.
      double targets_fit = 0.0;
      for (int g : m.m_tf_target_list[tf]) targets_fit += m.m_gene_fit[g];
      EXPECT_NEAR(targets_fit, here, 1e-3 * (1.0 + std::fabs(here)));
      for (int c = 0; c < sp.conds; ++c)
        for (int d = 0; d < sp.D; ++d) {
          std::vector<int> moved = doses;
          moved[c] = d;
          EXPECT_GE(motifreg_test::targets_cost(m, tf, dar, moved), here - 1e-3 * (1.0 + std::fabs(here)))
              << score << " tf " << tf << " cond " << c << " dose " << d;
        }
      const double fit = m.m_fit;
      const std::vector<float> gene_fit = m.m_gene_fit;
      // A full re-scoring must leave every cost as the optimiser's re-scoring of the targets left
      // it.
      quietly([&] { m.update_fits(-1); });
      EXPECT_NEAR(m.m_fit, fit, 1e-3);
      EXPECT_EQ(m.m_gene_fit, gene_fit);
    }
  }
}

TEST(Tfac1op, NegativeTotalsDescendWithoutFalseAlarm) {
  ModelLayout sp;
  sp.genes = 12;
  sp.conds = 14;
  sp.pos_cost = "0";  // every gene cost is minus its information
  auto tm = fitted_model(sp);
  SiteGeneModelDiscOpti& m = *tm->model;
  for (int tf = 0; tf < sp.tfs; ++tf) {
    Tfac1op op(&m, m.m_loc_eval, tf, m.m_pos_cost_const);
    std::string err = quietly([&] { op.reoptimize(); });
    EXPECT_NE(err.find("Tfa1op final score is "), std::string::npos);
    // With constant 0 every total stays at or below zero, the case where an absolute tolerance
    // check would misfire.
    EXPECT_LE(op.cur_score, 0.0f);
  }
}

// The descent compares totals over the factor's targets, so it starts from their cost, not from
// the model's total over every gene.
TEST(Tfac1op, ScoreStartsAtTheTargetsCostNotTheModelTotal) {
  ModelLayout sp;
  sp.genes = 12;
  sp.conds = 14;
  auto tm = fitted_model(sp);
  SiteGeneModelDiscOpti& m = *tm->model;
  for (int tf = 0; tf < sp.tfs; ++tf) {
    Tfac1op op(&m, m.m_loc_eval, tf, m.m_pos_cost_const);
    float targets = 0.0f;
    for (int g : m.m_tf_target_list[tf]) targets += m.m_gene_fit[g];
    // The check means something only when some gene is not a target of the factor.
    ASSERT_GT(std::fabs(m.m_fit - targets), 0.01) << "tf " << tf << " targets every gene";
    std::ostringstream start;
    start << "Tfac1op will optimize act of tf " << tf << " cur_score = " << targets << "\n";
    const std::string err = quietly([&] { op.reoptimize(); });
    EXPECT_NE(err.find(start.str()), std::string::npos) << start.str();
    // The first accepted step starts from the targets' cost too.
    const size_t first = err.find("Improving from ");
    if (first != std::string::npos) {
      std::ostringstream from;
      from << "Improving from " << targets << " to ";
      EXPECT_EQ(err.compare(first, from.str().size(), from.str()), 0) << err.substr(first, 60);
    }
  }
}

// With no targets every dose totals 0, so dose 0 wins on the first comparison, nothing is strictly
// better than 0 and one pass ends the descent.
TEST(Tfac1op, FactorWithoutTargetsStopsAfterOnePassAtDoseZero) {
  ModelLayout sp;
  sp.tfs = 2;
  sp.conds = 6;
  TestModel tm(sp, false);
  for (int g = 0; g < sp.genes; ++g) tm.affin->m_signif[1][g] = 0;
  quietly([&] { tm.build(); });
  SiteGeneModelDiscOpti& m = *tm.model;
  Tfac1op op(&m, m.m_loc_eval, 1, m.m_pos_cost_const);
  std::string err = quietly([&] { op.reoptimize(); });
  size_t passes = 0;
  // Counts how many passes visited condition 0.
  for (size_t at = 0; (at = err.find("will opti cond 0\n", at)) != std::string::npos; ++at) ++passes;
  EXPECT_EQ(passes, 1u);
  EXPECT_EQ(op.m_cur_dose, std::vector<int>(sp.conds, 0));
  EXPECT_EQ(op.cur_score, 0.0f);
  for (int c = 0; c < sp.conds; ++c) EXPECT_EQ(m.m_tf_activ->m_cond_dose[1][c], 0);
}

TEST(Tfac1opDeath, InconsistentStateIsFatal) {
  ModelLayout sp;
  sp.tfs = 1;
  sp.flag_prob = 1.0;
  auto tm = fitted_model(sp);
  SiteGeneModelDiscOpti& m = *tm->model;
  Tfac1op op(&m, m.m_loc_eval, 0, m.m_pos_cost_const);
  quietly([&] {
    for (int c = 0; c < sp.conds; ++c) op.m_cur_dose[c] = m.m_tf_activ->m_cond_dose[0][c];
    op.init_ecs();
  });
  // Any total exceeds -1e9 by more than the 0.001 tolerance (about 1e6), so the step is fatal.
  op.cur_score = -1e9f;
  EXPECT_DEATH(
      {
        bool changed = false;
        op.optimize_cond(0, changed);
      },
               "Tfac1op\\(141\\): Score got worse! ");
  const int g = op.m_target_genes[0];
  // All counts zero: taking condition 0 out drives a counter negative.
  for (auto& row : op.m_ecs[g]) std::fill(row.begin(), row.end(), 0);
  EXPECT_DEATH(
      {
        bool changed = false;
        op.optimize_cond(0, changed);
      },
               "Tfac1op\\(87\\): Negative counter at gid " + std::to_string(g) + " ec ");
  // Removing TF 0 from a target's data set makes init_ecs find no slot for it.
  m.m_gene_dsets[g].remove_var(0);
  EXPECT_DEATH(op.init_ecs(),
               "gene index " + std::to_string(g) + " is a target of TF 0 but its data set does not hold the TF");
}

}  // namespace
