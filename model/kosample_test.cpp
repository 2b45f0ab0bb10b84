// Knock-out samplers on a three-node network with fixed logic: majority states of trajectories,
// fixed points, perturbed nodes, input/output steps, and the noise levels 0 and 1.
#include "model/kosample.h"

#include <gtest/gtest.h>

#include "model/datasetbv.h"
#include "model/net_test_util.h"
#include "stdalg/alg/random.h"

namespace {

// Appends the same perturbations at every call.
class FixedPerturbs : public PerturbSetGenBase {
 public:
  // Each generate call appends the whole list again, so a sampler's m_pert grows by its length on
  // every randomize.
  FixedPerturbs(NetworkModel& m, options& o, std::vector<ModelPerturb> list)
      : PerturbSetGenBase(m, o, "G"), list(std::move(list)) {}
  void generate(std::vector<ModelPerturb>& out) override {
    out.insert(out.end(), list.begin(), list.end());
  }
  std::vector<ModelPerturb> list;
};

// A perturbation holding each node in the map at its mapped state.
ModelPerturb hold(std::map<int, int> states) {
  ModelPerturb p;
  p.var_states = std::move(states);
  return p;
}

// Two states. Node 0 is constant 1, node 1 copies node 0, node 2 negates node 1; variable 3 of
// the universe is no node. Perturbations: none, and node 1 held at 0.
struct KoFixture {
  // Keys carry the prefix K:: for the scope K the tests pass; the one step count feeds both
  // NoOfAvgSteps and NoOfTrajSteps.
  explicit KoFixture(float noise, int steps = 5)
      : tu(4, 1),
        model(tu.univ, 1),
        l0(-1, {1.0f}),
        l1(0, {0.0f, 1.0f}),
        l2(1, {1.0f, 0.0f}),
        gen(model, tu.opts, {hold({}), hold({{1, 0}})}),
        ds(&tu.univ, 2) {
    model.add_var(0, 1, &l0);
    model.add_var(1, 1, &l1);
    model.add_var(2, 1, &l2);
    model.insert_edge(0, 1, -1);
    model.insert_edge(1, 2, -1);
    // Both noise levels get the same value, so 0 turns noise off and 1 flips a value whenever its
    // draw is below 1.
    for (const char* key : {"FalsePosNoise", "FalseNegNoise"})
      tu.opts.values[std::string("K::") + key] = std::to_string(noise);
    tu.opts.values["K::NoOfAvgSteps"] = std::to_string(steps);
    tu.opts.values["K::NoOfTrajSteps"] = std::to_string(steps);
    tu.opts.values["K::DumpTraj"] = "1";
    tu.opts.values["K::DumpFullTraj"] = "1";
  }
  template <class Sampler>
  std::string run(Sampler& s) {
    // The samplers write their trace to stderr, returned here.
    testing::internal::CaptureStderr();
    s.randomize(ds);
    return testing::internal::GetCapturedStderr();
  }
  // In (or steady) states of all four variables; out states of the three nodes (variable 3 is
  // never written, so it has no out state).
  std::vector<float> exp_states(int e, bool out = false) {
    std::vector<float> v;
    for (int i = 0; i < (out ? 3 : 4); ++i)
      v.push_back(out ? ds.get_var_out_state(e, i) : ds.get_var_s_state(e, i));
    return v;
  }
  TestUniverse tu;
  NetworkModel model;
  TableLogic l0, l1, l2;
  FixedPerturbs gen;
  StateDataSetBV ds;
};

using F = std::vector<float>;

}  // namespace

TEST(StateDataSetRndKnockoutsTest, MajorityStatesWithoutNoise) {
  KoFixture f(0.0f);
  StateDataSetRndKnockouts s(f.model, f.gen, f.tu.opts, "K");
  const std::string err = f.run(s);
  ASSERT_EQ(f.ds.m_E, 2);
  EXPECT_FALSE(f.ds.is_dataset_io());
  // No perturbation: 0 -> 1 at once, 1 follows at t = 1, 2 drops at t = 2, fixed from t = 3.
  EXPECT_EQ(f.exp_states(0), (F{1, 1, 0, 0}));
  // Node 1 held at 0 keeps node 2 at 1.
  EXPECT_EQ(f.exp_states(1), (F{1, 0, 1, 0}));
  // Prefix check: perturbation 0 holds nothing, so it prints an empty line, then the state after
  // step 0.
  EXPECT_EQ(err.rfind("m_pert size 2\nTraj at ko 0\n\n1\t0\t1\t0\tt was 0\n", 0), 0u);
  // Counts per node as row 0, row 1: node 0 is 1 at steps 0 to 3, plus 5 (0, 9); node 1 is 0 only
  // at step 0 (1, 8); node 2 is 0 at steps 2 and 3, plus 5 (7, 2).
  EXPECT_NE(err.find("one traj : break out at t = 3\nTrajectory counters :\n"
                     "nid 0 0 9-> 1\nnid 1 1 8-> 1\nnid 2 7 2-> 0\n"),
            std::string::npos);
  // With node 1 held at 0 nothing changes after step 0, so the loop stops at t = 1, and 2 counted
  // steps plus 5 give 7 for each node.
  EXPECT_NE(err.find("Traj at ko 1\n(1,0)\n1\t0\t1\t0\tt was 0\none traj : break out at t = 1\n"
                     "Trajectory counters :\nnid 0 0 7-> 1\nnid 1 7 0-> 0\nnid 2 0 7-> 1\n"),
            std::string::npos);
}

TEST(StateDataSetRndKnockoutsTest, FractionalValuesCountInTheRowTheyTruncateTo) {
  KoFixture f(0.0f);
  // A constant 1.5 truncates to row 1, and row 1 is what gets written.
  f.l2.table = {1.5f, 1.5f};
  StateDataSetRndKnockouts s(f.model, f.gen, f.tu.opts, "K");
  f.run(s);
  EXPECT_EQ(f.exp_states(0), (F{1, 1, 1, 0}));
  EXPECT_EQ(f.exp_states(1), (F{1, 0, 1, 0}));
}

TEST(StateDataSetRndKnockoutsTest, FullNoiseFlipsEveryWrittenState) {
  Random::reset(5);
  // With 2 states a false positive is always 1, so each 0 becomes 1 and each 1 becomes 0.
  KoFixture f(1.0f);
  StateDataSetRndKnockouts s(f.model, f.gen, f.tu.opts, "K");
  f.run(s);
  // Every node, the held one included, is flipped; variable 3 is never written.
  EXPECT_EQ(f.exp_states(0), (F{0, 0, 1, 0}));
  EXPECT_EQ(f.exp_states(1), (F{0, 1, 0, 0}));
}

TEST(StateDataSetRndKnockoutsTest, LaterCallsSimulateTheWholeListAgain) {
  KoFixture f(0.0f);
  StateDataSetRndKnockouts s(f.model, f.gen, f.tu.opts, "K");
  f.run(s);
  // The second call appends the same two perturbations again and simulates all four into
  // experiments 0 to 3.
  const std::string err = f.run(s);
  ASSERT_EQ(f.ds.m_E, 4);
  EXPECT_EQ(err.rfind("m_pert size 4\n", 0), 0u);
  EXPECT_EQ(f.exp_states(2), f.exp_states(0));
  EXPECT_EQ(f.exp_states(3), (F{1, 0, 1, 0}));
}

TEST(StateDataSetRndKnockoutsTest, NoStepBeforeTheFixedPointIsStillCounted) {
  // With a single step the first step decides: counts of 1 each.
  KoFixture f(0.0f, 1);
  f.tu.opts.values["K::DumpTraj"] = "0";
  StateDataSetRndKnockouts s(f.model, f.gen, f.tu.opts, "K");
  // With DumpTraj 0 only the perturbation count is printed; step 0 changes the state, so it gets
  // no fixed-point weight.
  EXPECT_EQ(f.run(s), "m_pert size 2\n");
  EXPECT_EQ(f.exp_states(0), (F{1, 0, 1, 0}));
}

TEST(StateDataSetRndIOKnockoutsTest, StepsBecomeInputOutputPairs) {
  KoFixture f(0.0f, 3);
  StateDataSetRndIOKnockouts s(f.model, f.gen, f.tu.opts, "K");
  const std::string err = f.run(s);
  // Two perturbations of 3 steps give 6 input/output experiments.
  ASSERT_EQ(f.ds.m_E, 6);
  EXPECT_TRUE(f.ds.is_dataset_io());
  // Within one perturbation each row's node in states are the previous row's out states; with node
  // 1 held at 0, rows 4 and 5 repeat 1, 0, 1.
  const std::vector<F> in = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0},
                             {0, 0, 0, 0}, {1, 0, 1, 0}, {1, 0, 1, 0}};
  const std::vector<F> out = {{1, 0, 1}, {1, 1, 1}, {1, 1, 0}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}};
  for (int e = 0; e < 6; ++e) {
    EXPECT_EQ(f.exp_states(e), in[e]) << e;
    EXPECT_EQ(f.exp_states(e, true), out[e]) << e;
  }
  // The held perturbation stops changing at t = 1, yet step 2 still runs and is written.
  EXPECT_NE(err.find("1\t0\t1\t0\tt was 1\none traj : dont break out at t = 2\n"
                     "1\t0\t1\t0\tt was 2\n"),
            std::string::npos);
  EXPECT_EQ(err.find("Trajectory counters"), std::string::npos);
}

TEST(StateDataSetRndIOKnockoutsTest, FullNoiseSparesHeldNodes) {
  Random::reset(8);
  KoFixture f(1.0f, 2);
  StateDataSetRndIOKnockouts s(f.model, f.gen, f.tu.opts, "K");
  f.run(s);
  // Perturbation 1, step 0: nodes 0 and 2 flip (in 0 -> 1, out 1 -> 0); held node 1 stays 0.
  EXPECT_EQ(f.exp_states(2), (F{1, 0, 1, 0}));
  // Out states flip too: 1, 0, 1 without noise becomes 0, 0, 0, with held node 1 staying 0.
  EXPECT_EQ(f.exp_states(2, true), (F{0, 0, 0}));
  EXPECT_EQ(f.exp_states(0), (F{1, 1, 1, 0}));
  EXPECT_EQ(f.exp_states(0, true), (F{0, 1, 0}));
  // Direct calls: a 0 becomes the only false positive of 2 states, 1, and a 1 becomes 0.
  EXPECT_FLOAT_EQ(s.add_noise(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(s.add_noise(1.0f), 0.0f);
}

TEST(StateDataSetRndIOKnockoutsTest, ZeroStepsGiveNoExperiment) {
  KoFixture f(0.5f, 0);
  StateDataSetRndIOKnockouts s(f.model, f.gen, f.tu.opts, "K");
  const std::string err = f.run(s);
  // Two perturbations times 0 steps; headers print before the step loop, so perturbation 1 still
  // appears.
  EXPECT_EQ(f.ds.m_E, 0);
  EXPECT_NE(err.find("Traj at ko 1\n(1,0)\n"), std::string::npos);
}

TEST(KnockoutSamplerDeathTest, BadSettingsAndValuesAreFatal) {
  {
    KoFixture f(0.0f, 0);
    EXPECT_DEATH(StateDataSetRndKnockouts(f.model, f.gen, f.tu.opts, "K"),
                 "NoOfAvgSteps must be at least 1, not 0");
  }
  {
    KoFixture f(0.0f, -1);
    EXPECT_DEATH(StateDataSetRndIOKnockouts(f.model, f.gen, f.tu.opts, "K"),
                 "NoOfTrajSteps must not be negative");
  }
  {
    KoFixture f(0.0f);
    f.l2.table = {3.0f, 3.0f};
    StateDataSetRndKnockouts s(f.model, f.gen, f.tu.opts, "K");
    EXPECT_DEATH(s.randomize(f.ds), "Variable 2 takes value 3, not one of the 2 states");
    f.l2.table = {2.0f, 2.0f};
    // A value equal to K fails as well, since it must be below K.
    EXPECT_DEATH(s.randomize(f.ds), "Variable 2 takes value 2, not one of the 2 states");
  }
  {
    TestUniverse tu(2, 0);
    NetworkModel m(tu.univ, 1);
    FixedPerturbs g(m, tu.opts, {});
    // A universe whose value space has fewer than 2 states stops the constructor.
    EXPECT_DEATH(StateDataSetRndKnockouts(m, g, tu.opts, "K"), "at least 2 states");
  }
}
