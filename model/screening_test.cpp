// One-experiment screening with a scripted optimiser: baselines, per-candidate changes of fit by
// node position, gains, self fits, the candidate's regulator events and the trace.
#include "model/screening.h"

#include <gtest/gtest.h>

#include <map>

#include "model/net_test_util.h"
#include "model/topoopt.h"
#include "model/toposcore.h"

namespace {

// Committed fits are fixed per variable; a non-committing pass adds the bonus of every new
// regulator it was told about (through the model's regulator events).
class ScriptedOpti : public TopoLocalOptiTrack {
 public:
  using TopoLocalOptiTrack::TopoLocalOptiTrack;
  // A committing pass copies the fixed fits and forgets the new regulators. A trial pass adds, per
  // variable, the bonus of every regulator announced since then.
  bool optimize(bool should_update) override {
    const int n = (int)m_scores.size();
    if (should_update) {
      for (int v = 0; v < n; ++v) m_scores[v] = fit[v];
      m_new_reguls.clear();
      return true;
    }
    ++trial_passes;
    // With no_trials, m_trial_scores is never filled.
    if (no_trials) return false;
    m_trial_scores.assign(n, 0.0f);
    for (int v = 0; v < n; ++v) {
      m_trial_scores[v] = fit[v];
      for (int r : m_new_reguls)
        if (bonus.count(r)) m_trial_scores[v] += bonus[r][v];
    }
    return false;
  }
  std::vector<float> fit = {1.0f, 2.0f, 3.0f, 0.0f, 0.0f};
  // Regulator 3 raises variable 0 by 0.5 and variable 3 (its own fit) by 0.75, and lowers variable
  // 2 by 0.25.
  std::map<int, std::vector<float> > bonus = {{3, {0.5f, 0.0f, -0.25f, 0.75f, 0.0f}}};
  int trial_passes = 0;
  bool no_trials = false;
};

// The evaluator and OneExpOp both read S::Logit from the same options.
options& with_logit(options& o) {
  o.values["S::Logit"] = "1";
  return o;
}

struct ScreenFixture {
  ScreenFixture()
      : tu(5), model(tu.univ, 1), eval(model, with_logit(tu.opts), "S"), opti(model, eval) {
    // Edges 0→1 and 1→2 connect the three nodes; 3 and 4 are left outside.
    for (int v : {2, 0, 1}) model.add_var(v, 1, nullptr);  // positions 0, 1, 2
    model.insert_edge(0, 1, -1);
    model.insert_edge(1, 2, -1);
    // Candidate 1 is already a node, while 3 and 4 are not.
    cands.set_ind(1);
    cands.set_ind(3);
    cands.set_ind(4);
  }
  TestUniverse tu;
  NetworkModelDispatch model;
  TopoLocalEvalBase eval;
  ScriptedOpti opti;
  ds_bitvec cands{5};
};

}  // namespace

TEST(OneExpOpTest, ScreensCandidatesOutsideTheNetwork) {
  ScreenFixture f;
  OneExpOp op(f.model, f.opti, f.tu.opts, "S");
  testing::internal::CaptureStderr();
  op.screen(f.cands);
  const std::string err = testing::internal::GetCapturedStderr();

  // Variables 3 and 4 are no nodes, so their baselines keep the constructor's 0.
  EXPECT_EQ(op.baseline, (std::vector<float>{1, 2, 3, 0, 0}));
  EXPECT_EQ(op.node_pos[2], 0);
  EXPECT_EQ(op.node_pos[0], 1);
  EXPECT_EQ(op.node_pos[1], 2);
  // Only candidates 3 and 4 reach the trial pass.
  EXPECT_EQ(f.opti.trial_passes, 2);  // candidate 1 is already a node
  EXPECT_EQ(op.deltas[1], (std::vector<float>{0, 0, 0}));
  // Position 0 is node 2, with 2.75 - 3 = -0.25; position 1 is node 0, with 1.5 - 1 = 0.5;
  // position 2 is node 1, with 0. The sum gives the gain of 0.25.
  EXPECT_EQ(op.deltas[3], (std::vector<float>{-0.25f, 0.5f, 0.0f}));  // by node position
  EXPECT_FLOAT_EQ(op.gain[3], 0.25f);
  EXPECT_FLOAT_EQ(op.self_fit[3], 0.75f);
  EXPECT_EQ(op.deltas[4], (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(op.gain[4], 0.0f);
  EXPECT_EQ(op.gain[1], 0.0f);
  EXPECT_EQ(op.self_fit[1], 0.0f);

  // The candidates left again, announced as removed regulators.
  EXPECT_EQ(f.model.nodes_num(), 3);
  EXPECT_FALSE(f.model.node_use(3));
  // Adding 3 put it in m_new_reguls (the bonus shows it), so the set is empty only because the
  // removal took it out again.
  EXPECT_TRUE(f.opti.m_new_reguls.empty());
  EXPECT_TRUE(f.opti.m_changed.get_ind(4));

  std::ostringstream mode;
  mode << "0 opti mode " << (const void*)&f.model << "\n";
  // Baselines are traced in node-iterator order: 2, 0, 1.
  EXPECT_NE(err.find("baseline of var 2 = 3\nbaseline of var 0 = 1\nbaseline of var 1 = 2\n"),
            std::string::npos);
  // Only node 0's rise is traced; node 2's drop of 0.25 is not.
  EXPECT_NE(err.find("OExp add var 3\n" + mode.str() +
                     "Will optimize\ndone optimize\ndelta at nid 0 = 0.5 fit is 1.5\n"
                     "downstram = 0.75\ntot gain var 3 = 0.25\n"),
            std::string::npos);
  EXPECT_NE(err.find("OExp add var 4\n" + mode.str() +
                     "Will optimize\ndone optimize\ndownstram = 0\ntot gain var 4 = 0\n"),
            std::string::npos);
  // The already-present candidate is skipped before any trace.
  EXPECT_EQ(err.find("OExp add var 1"), std::string::npos);
}

TEST(OneExpOpTest, QuietWithoutLogit) {
  ScreenFixture f;
  // Logit is changed before OneExpOp reads it, leaving only the two unconditional lines.
  f.tu.opts.values["S::Logit"] = "0";
  OneExpOp op(f.model, f.opti, f.tu.opts, "S");
  ds_bitvec one(5);
  one.set_ind(4);
  testing::internal::CaptureStderr();
  op.screen(one);
  std::ostringstream mode;
  mode << "0 opti mode " << (const void*)&f.model << "\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), mode.str() + "downstram = 0\n");
}

TEST(OneExpOpDeathTest, OptimiserWithoutTrialFitsIsFatal) {
  ScreenFixture f;
  f.opti.no_trials = true;
  OneExpOp op(f.model, f.opti, f.tu.opts, "S");
  // The trial pass returns without filling m_trial_scores, so its size 0 is below the 5 variables.
  EXPECT_DEATH(op.screen(f.cands), "The optimiser left 0 trial fits for 5 variables");
}
