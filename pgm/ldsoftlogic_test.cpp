// Soft-logic distributions: prior tables, the cell read, the four consistency values, and the
// agreement of the consistency soft form with the consistency table on every state.
#include "pgm/ldsoftlogic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pgm/ldtable.h"
#include "pgm/logicset.h"
#include "pgm/pgm_testing.h"

namespace {

using testing::FloatEq;
using testing::Pointwise;

// Variables with the given cardinalities, a dispatching state, and a logic set whose node 0 is a
// sum (cap 2) of the variables named in sum_vids.
struct SoftNet {
  SoftNet(std::vector<int> cards, std::vector<int> sum_vids) {
    // Captures the trace output written while the network, state and logic set are built.
    CerrCapture quiet;
    net = std::make_unique<BNet<int>>();
    for (size_t i = 0; i < cards.size(); ++i) net->add_rand_var(static_cast<int>(i), cards[i]);
    state = std::make_unique<BNStateDispatch<int>>(*net);
    net->set_state_ref(*state);
    logic = std::make_unique<LocalLogicSet>(*net);
    std::istringstream nodes("0 sum 0 3 s\n");
    std::string lines;
    for (size_t k = 0; k < sum_vids.size(); ++k)
      lines += "0\tinput" + std::to_string(k) + "\t1\t" + std::to_string(sum_vids[k]) + "\t\n";
    std::istringstream attrs(lines);
    logic->read(nodes, "logic_nodes.tab", attrs, "logic_attrs.tab");
  }
  // Node 0 is the only node read into the set, so it is the tree under test.
  LocalLogicHNode* root() { return logic->m_nodes[0]; }
  std::unique_ptr<BNet<int>> net;
  std::unique_ptr<BNStateDispatch<int>> state;
  std::unique_ptr<LocalLogicSet> logic;
};

TEST(LDSoftLogicTest, UniformPriorAndTheCellOfTreeAndOwnValue) {
  SoftNet s({3, 2, 2}, {1, 2});
  CerrCapture quiet;
  LDSoftLogic ld(*s.net, *s.state, 0);
  // Before any prior is set the 3 x 3 table is nine zeros.
  EXPECT_EQ(ld.get_priors(), std::vector<float>(9, 0.0f));
  ld.set_root(s.root());
  ld.set_uniform_prior(0.8f);
  // d is log 0.8 for the diagonal, and o is log(0.2 / 2) = log 0.1 for every other cell.
  const float d = -0.2231435f, o = -2.3025851f;
  EXPECT_THAT(ld.get_priors(), Pointwise(FloatEq(), {d, o, o, o, d, o, o, o, d}));
  std::vector<float> cells{0, 1, 2, 3, 4, 5, 6, 7, 8};
  ld.set_priors(cells);
  // Variables 1 and 2 both at 1 make the sum 2, so logp reads row 2: cell 2 * 3 + own value.
  s.state->set_rv_state(1, 1);
  s.state->set_rv_state(2, 1);  // tree value 2
  EXPECT_EQ(ld.logp(), 6.0f);   // own value 0
  s.state->set_rv_state(0, 1);
  // Own value 1 moves to the next cell of the same row: 2 * 3 + 1 = 7.
  EXPECT_EQ(ld.logp(), 7.0f);
  ld.set_uniform_prior(0.999f);
  // A prior just below 1 is accepted; cell 4 is the diagonal cell (1, 1).
  EXPECT_FLOAT_EQ(ld.get_priors()[4], logf(0.999f));
  std::ostringstream out;
  ld.write(out);
  // The soft form puts nothing on the stream, so it has no table to save.
  EXPECT_EQ(out.str(), "");
}

TEST(LDSoftLogicDeathTest, PriorsOutOfRangeAndWrongSizesAreFatal) {
  SoftNet s({3, 2}, {1});
  LDSoftLogic* ld;
  {
    CerrCapture quiet;
    ld = new LDSoftLogic(*s.net, *s.state, 0);
  }
  ld->set_root(s.root());
  EXPECT_DEATH(ld->set_uniform_prior(1.0f),
               "ldsoftlogic\\([0-9]+\\): Cannot set a prior 1 larger than 1  in set unif prior, rvid 0");
  EXPECT_DEATH(ld->set_uniform_prior(1.5f), "Cannot set a prior 1.5 larger than 1 ");
  // NaN is rejected by the same negated comparison as 1 and 1.5.
  EXPECT_DEATH(ld->set_uniform_prior(std::numeric_limits<float>::quiet_NaN()), "Cannot set a prior nan");
  std::vector<float> eight(8);
  EXPECT_DEATH(ld->set_priors(eight), "Tried to set priors for soft logic of rvid 0 with table of size "
                                      "8 needed size 9 for card 3");
  // The tree value is 0 because variable 1 is 0, but the own value 3 is beyond cardinality 3.
  s.state->set_rv_state(0, 3);
  EXPECT_DEATH(ld->logp(), "Soft logic of rvid 0 has no cell for the tree value 0 and the own value 3");
  delete ld;
  // A tree value equal to the cardinality: the sum reaches 2 over a variable of cardinality 2.
  SoftNet w({2, 3}, {1});
  {
    CerrCapture quiet;
    ld = new LDSoftLogic(*w.net, *w.state, 0);
  }
  ld->set_root(w.root());
  // Variable 1 has cardinality 3, so it can take the value 2; the tree value 2 then equals the
  // cardinality of variable 0.
  w.state->set_rv_state(1, 2);
  EXPECT_DEATH(ld->logp(), "Soft logic of rvid 0 has no cell for the tree value 2 and the own value 0");
  delete ld;
}

TEST(LDConsistSoftLogicTest, FourValuesFromTheErrorProbability) {
  // The flag is variable 0, the output variable 1 has cardinality 3, and the tree reads variable 2
  // alone.
  SoftNet s({2, 3, 3}, {2});
  CerrCapture quiet;
  LDConsistSoftLogic ld(*s.net, *s.state, 0);
  ld.set_logic(s.root());
  ld.set_logic_out_var(1);
  ld.set_consist_prior(0.1f);
  // These are the four values for theta 0.1 and c = 3: log 0.9, log 0.1, log(0.1 / 2) and log(1 -
  // 0.05).
  EXPECT_NEAR(ld.m_consist_t_lp, -0.1053605f, 1e-6f);
  EXPECT_FLOAT_EQ(ld.m_consist_f_lp, -2.3025851f);
  EXPECT_FLOAT_EQ(ld.m_inconsist_t_lp, -2.9957323f);
  EXPECT_NEAR(ld.m_inconsist_f_lp, -0.0512933f, 1e-6f);
  // (flag, output, tree input) -> value
  const struct {
    int f, o, t;
    float lp;
  } cases[] = {{1, 2, 2, ld.m_consist_t_lp},   {0, 2, 2, ld.m_consist_f_lp},
               {2, 2, 2, ld.m_consist_f_lp},   {1, 0, 2, ld.m_inconsist_t_lp},
               {0, 0, 2, ld.m_inconsist_f_lp}, {2, 1, 0, ld.m_inconsist_f_lp}};
  for (const auto& c : cases) {
    // Writing m_values directly is enough here, because this distribution reads the state on every
    // call and keeps no index of its own.
    s.state->m_values = {c.f, c.o, c.t};
    EXPECT_EQ(ld.logp(), c.lp) << c.f << c.o << c.t;
  }
  // Below 0.001, log_one_minus returns -theta exactly, so an exact equality holds.
  ld.set_consist_prior(0.0005f);
  EXPECT_EQ(ld.m_consist_t_lp, -0.0005f);
}

// Flag 0 scores whether variable 1 equals the sum of variables 2 and 3 (capped at 2).
TEST(LDConsistSoftLogicTest, AgreesWithTheConsistencyTableOnEveryState) {
  for (float prior : {0.1f, 0.3f}) {
    SoftNet s({2, 3, 2, 3}, {2, 3});
    CerrCapture quiet;
    // Variable 1 must be the first parent, as cache_consist_from_hnode requires of the output
    // variable.
    s.net->insert_edge(1, 0, -1);
    s.net->insert_edge(2, 0, -1);
    s.net->insert_edge(3, 0, -1);
    LDTable table(*s.net, *s.state, 0);
    BNState<int> aux(*s.net);
    table.cache_consist_from_hnode(*s.root(), 1, prior, aux);
    LDConsistSoftLogic soft(*s.net, *s.state, 0);
    soft.set_logic(s.root());
    soft.set_logic_out_var(1);
    soft.set_consist_prior(prior);
    int states = 0;
    // 2 * 3 * 2 * 3 = 36 states: flag, output, then the two summed variables.
    for (int f = 0; f < 2; ++f)
      for (int o = 0; o < 3; ++o)
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 3; ++b) {
            s.state->m_values = {f, o, a, b};
            // A tolerance is used because the table derives its flag-0 cells through
            // log_one_minus_exp, while the soft form computes them directly.
            EXPECT_NEAR(table.logp(), soft.logp(), 1e-5f) << prior << " " << f << o << a << b;
            ++states;
          }
    EXPECT_EQ(states, 36);
  }
}

}  // namespace
