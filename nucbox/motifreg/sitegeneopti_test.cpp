// The site-gene optimiser: data sets of the flagged TFs, discretised expression, costs, and the
// checks made at construction.
#include "nucbox/motifreg/sitegeneopti.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nucbox/motifreg/motifreg_testing.h"

namespace {

using motifreg_test::ModelLayout;
using motifreg_test::quietly;
using motifreg_test::TestModel;

// Each gene's data set must use the id space for its count of flagged TFs, hold the gene's
// variable in slot 0 and its flagged TFs in increasing index order after it, and cost the constant
// minus the local score; m_fit must equal the sum of those costs.
TEST(SiteGeneModelDiscOpti, BuildsOneDataSetPerGeneOverItsFlaggedTfs) {
  ModelLayout sp;
  sp.genes = 10;
  sp.tfs = 3;
  TestModel tm(sp);
  const SiteGeneModelDiscOpti& m = *tm.model;
  EXPECT_EQ(m.m_num_conds, sp.conds);
  // A PosCostConst of -1 in the layout resolves to the number of conditions, compared as the float
  // the model stores.
  EXPECT_EQ(m.m_pos_cost_const, (float)sp.conds);  // PosCostConst -1
  // Four id spaces, indexed by count of regulators; the assertion guards the indexing by d below.
  ASSERT_EQ(m.m_id_spaces.size(), 4u);
  EXPECT_EQ(m.m_id_spaces[0].ndims(), 3);
  EXPECT_EQ(m.m_id_spaces[3].ndims(), 4);
  double sum = 0.0;
  bool saw_gene_without_tf = false;
  for (int g = 0; g < sp.genes; ++g) {
    const DsetAssign& ds = m.m_gene_dsets[g];
    std::vector<int> flagged;
    for (int t = 0; t < sp.tfs; ++t)
      if (tm.affin->m_signif[t][g]) flagged.push_back(t);
    const int d = (int)flagged.size();
    // Records whether some gene flags no TF, so the zero-regulator space is also exercised unless
    // every TF is flagged for every gene.
    saw_gene_without_tf |= d == 0;
    EXPECT_EQ(ds.space, &m.m_id_spaces[d]);
    EXPECT_EQ(ds.nvars, d + 1);
    // Slot 0 holds the gene's variable id (tm.genes[g]); slots 1..d hold TF indices, not variable
    // ids.
    EXPECT_EQ(ds.slot_var[0], tm.genes[g]);
    for (int i = 0; i < d; ++i) EXPECT_EQ(ds.slot_var[i + 1], flagged[i]);
    // Every TF at response 0 in every condition; the base cells split by the expression level.
    std::vector<int> per_level(sp.R, 0);
    for (int c = 0; c < sp.conds; ++c) {
      EXPECT_EQ(m.m_disc_expr[c][g], (int)tm.data->get_var_s_state(c, tm.genes[g]));
      ++per_level[m.m_disc_expr[c][g]];
    }
    unsigned all_zero = 0;
    // A stored value is its level plus one, so response 0 in TF slot i is 1 << (i * bits); with
    // bits 2 and two TFs all_zero is 4 + 16 = 20, and expression level k counts in cell 21 + k.
    for (int i = 1; i <= d; ++i) all_zero |= 1u << (i * sp.bits);
    for (int k = 0; k < sp.R; ++k) EXPECT_EQ(ds.cell_count(all_zero + 1 + k), per_level[k]);
    DsetAssignIter it;
    it.restart(&ds);
    // Re-scores from a fresh iterator over the same data set, so the stored cost must follow the
    // constant-minus-score rule exactly.
    EXPECT_FLOAT_EQ(m.m_gene_fit[g], m.m_pos_cost_const - m.m_loc_eval->eval(it));
    sum += m.m_gene_fit[g];
  }
  for (int t = 0; t < sp.tfs; ++t) {
    std::vector<int> targets;
    for (int g = 0; g < sp.genes; ++g)
      if (tm.affin->m_signif[t][g]) targets.push_back(g);
    EXPECT_EQ(m.m_tf_target_list[t], targets);
  }
  EXPECT_TRUE(saw_gene_without_tf || sp.flag_prob == 1.0);
  EXPECT_NEAR(m.m_fit, sum, 1e-4);
}

// One gene flagging no TF: its data set holds only the expression variable, and a negative
// constant other than -1 is kept as read.
TEST(SiteGeneModelDiscOpti, TraceOfOneGeneAndTheCostConstantAsRead) {
  ModelLayout sp;
  sp.genes = 1;
  sp.conds = 2;
  sp.tfs = 1;
  sp.flag_prob = 0.0;
  sp.pos_cost = "-1.5";
  TestModel tm(sp, false);
  std::string err = quietly([&] { tm.build(); });
  EXPECT_EQ(tm.model->m_pos_cost_const, -1.5f);
  EXPECT_NE(err.find("in site model construction\n"), std::string::npos);
  EXPECT_NE(err.find("will init DarOptiGraph for tf 0\nmax_node_id = 27\n"), std::string::npos);
  // The trace shows condition 0's raw value of variable 1 and its level as that value converted to
  // int.
  const float x0 = tm.data->get_var_s_state(0, 1);
  std::ostringstream want;
  want << "gene 1 Dset params are : resp card 3 deg 0 max cond 2\ndset ok\ngene fps\ngene 1 rval "
       << x0 << " state " << (int)x0 << "\nrval = " << x0 << " val " << (int)x0 << "\n";
  EXPECT_NE(err.find(want.str()), std::string::npos) << err;
  EXPECT_TRUE(tm.model->m_tf_target_list[0].empty());
  EXPECT_EQ(tm.model->m_gene_dsets[0].nvars, 1);
}

TEST(SiteGeneModelDiscOpti, WithoutGenesOrTfsTheCostIsZero) {
  ModelLayout sp;
  sp.genes = 0;
  sp.tfs = 0;
  TestModel tm(sp, false);
  tm.opts.values.erase("Site::Logit");  // read once per TF only
  std::string err = quietly([&] { tm.build(); });
  // The sum over no genes is exactly zero.
  EXPECT_EQ(tm.model->m_fit, 0.0);
  EXPECT_NE(err.find("After updat fits, fit = 0\n"), std::string::npos);
}

// Re-scoring only TF 1's targets after changing just their data sets must match a full re-scoring
// of every gene.
TEST(SiteGeneModelDiscOpti, UpdateOfOneTfEqualsFullRescoring) {
  ModelLayout sp;
  sp.genes = 12;
  TestModel tm(sp);
  SiteGeneModelDiscOpti& m = *tm.model;
  // Give TF 1 random responses in its targets, then re-score only its targets.
  std::vector<int> doses(sp.conds);
  // Doses cycle through the levels over the conditions; with D = 3 they are 0, 1, 2, 0, 1, ...
  for (int c = 0; c < sp.conds; ++c) doses[c] = c % sp.D;
  DarAParam dar = m.m_dars[1];
  for (auto& row : dar.m_dose_thresh) row = {1, 2};
  for (int g : m.m_tf_target_list[1])
    m.m_gene_dsets[g] = motifreg_test::rebuilt_dset(m, 1, g, dar, doses);
  quietly([&] { m.update_fits(1); });
  const double fit = m.m_fit;
  const std::vector<float> gene_fit = m.m_gene_fit;
  std::string err = quietly([&] { m.update_fits(-1); });
  EXPECT_NEAR(m.m_fit, fit, 1e-4);
  // Per-gene costs come from the same scoring and match exactly; m_fit is compared with a
  // tolerance because it is moved by differences.
  EXPECT_EQ(m.m_gene_fit, gene_fit);
  // rfind with position 0 checks that the trace begins with the final-fit line.
  EXPECT_EQ(err.rfind("After updat fits, fit = ", 0), 0u);
}

// Inputs at the accepting end of their ranges: one expression level, two regulator slots, genes
// flagging one TF fewer than MaxPossibIndeg, and the lowest and highest variables as genes.
TEST(SiteGeneModelDiscOpti, OptionsAtTheEndsOfTheirRangesBuild) {
  ModelLayout sp;
  sp.genes = 4;
  sp.tfs = 2;
  ModelLayout one_level = sp, one_tf = sp, two_levels = sp;
  one_level.K = 1;
  one_tf.max_indeg = 2;
  two_levels.R = two_levels.K = two_levels.D = 2;  // the fewest responses and doses of a graph
  for (const ModelLayout& layout : {one_level, one_tf, two_levels}) {
    TestModel tm(layout);
    EXPECT_NE(tm.model, nullptr);
  }
  TestModel full(sp, false);  // every gene flags both TFs, one fewer than MaxPossibIndeg
  for (int t = 0; t < 2; ++t)
    for (int g = 0; g < 4; ++g) full.affin->m_signif[t][g] = 1;
  full.opts.values["Site::MaxPossibIndeg"] = "3";
  quietly([&] { full.build(); });
  EXPECT_NE(full.model, nullptr);
  TestModel ends(sp, false);
  // Variables 0 and 9 are the first and last of the ten-variable data set; both lists are changed
  // because construction checks they agree.
  ends.genes[0] = ends.affin->m_genes[0] = 0;
  ends.genes[3] = ends.affin->m_genes[3] = 9;
  quietly([&] { ends.build(); });
  EXPECT_NE(ends.model, nullptr);
}

TEST(SiteGeneModelDiscOptiDeath, ConstructionChecksInputsAndOptions) {
  ModelLayout sp;
  sp.genes = 4;
  sp.tfs = 2;
  {
    TestModel tm(sp, false);
    tm.data->set_var_s_state(3, 5, 3.5f);  // gene index 2, level 3 = ResponseCard
    EXPECT_DEATH(tm.build(),
                 "SiteGeneModelDiscOpti\\(110\\): Discretize out of range, rval = 3.5 val = 3");
  }
  {
    ModelLayout s2 = sp;
    s2.K = 2;
    TestModel tm(s2, false);
    // 2.5 converts to level 2, which is not below ExpressionCard 2.
    tm.data->set_var_s_state(0, 1, 2.5f);
    EXPECT_DEATH(tm.build(),
                 "gene 1 condition 0: expression level 2 is not below ExpressionCard 2");
  }
  const struct {
    const char* key;
    const char* value;
    const char* message;
  } opt_cases[] = {
      {"MaxPossibIndeg", "1", "MaxPossibIndeg must be at least 2, got 1"},
      {"DSetPerVarBits", "1", "DSetPerVarBits 1 cannot code ResponseCard 3 and ExpressionCard 3"},
      {"ResponseCard", "1", "the dose-threshold graph of TF 0 needs ResponseCard >= 2"},
      {"LocEvalType", "Foo", "Didn't Find entry for Foo"},
      {"DoseCard", "4", "the activity tables have 3 dose levels, DoseCard is 4"},
      {"DoseCard", "2", "the activity tables have 3 dose levels, DoseCard is 2"},
      {"ExpressionCard", "4", "DSetPerVarBits 2 cannot code ResponseCard 3 and ExpressionCard 4"},
      {"ExpressionCard", "0", "ExpressionCard must be at least 1, got 0"},
      {"DSetPerVarBits", "0", "DSetPerVarBits must lie in 1..10 .*, got 0"},
      {"DSetPerVarBits", "11", "DSetPerVarBits must lie in 1..10 .*, got 11"},
  };
  for (const auto& c : opt_cases) {
    TestModel tm(sp, false);
    tm.opts.values[std::string("Site::") + c.key] = c.value;
    if (std::string(c.key) == "ResponseCard") tm.opts.values["Site::ExpressionCard"] = "1";
    EXPECT_DEATH(tm.build(), c.message) << c.key;
  }
  {
    TestModel tm(sp, false);
    for (int t = 0; t < 2; ++t)
      for (int g = 0; g < 4; ++g) tm.affin->m_signif[t][g] = 1;
    tm.opts.values["Site::MaxPossibIndeg"] = "2";
    // Two flagged TFs need MaxPossibIndeg of at least 3, as the build with 3 above shows.
    EXPECT_DEATH(tm.build(), "gene 1 has 2 flagged TFs, MaxPossibIndeg 2 must exceed it");
  }
  for (int id : {-1, 10}) {  // just outside the data set's 10 variables
    TestModel tm(sp, false);
    tm.genes[0] = tm.affin->m_genes[0] = id;
    EXPECT_DEATH(tm.build(), "gene id " + std::to_string(id) +
                                 " is not a variable of the expression data set "
                                 "\\(10 variables\\)");
  }
  {
    TestModel tm(sp, false);
    // Only the affinity parameters' list changes, so it no longer equals the model's gene list.
    tm.affin->m_genes[0] = 99;
    EXPECT_DEATH(tm.build(), "gene and TF lists .* differ from the model's");
  }
  {
    ModelLayout one_dose = sp;
    one_dose.D = 1;
    TestModel tm(one_dose, false);
    EXPECT_DEATH(tm.build(), "TF 0 needs ResponseCard >= 2, DoseCard >= 2");
  }
  {
    TestModel tm(sp, false);
    *tm.activ = TfActivities(sp.D);
    EXPECT_DEATH(tm.build(), "the activity tables give dose levels for 0 TFs");
  }
}

}  // namespace
