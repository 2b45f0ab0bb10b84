// Exact and Gibbs inference: the two-variable example, a five-variable network against its joint
// computed by brute force (log, plain and two-variable table posteriors), the choice of sampled
// variables, Gibbs posteriors against the exact ones, modes, and repeated inference.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/options_testing.h"
#include "pgm/inferexact.h"
#include "pgm/infergibbs.h"
#include "pgm/ldtable.h"
#include "pgm/pgm_testing.h"
#include "stdalg/alg/random.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// set_probs stores this value for probability zero. The most negative finite float keeps every
// table entry finite, and exp of it in joint gives 0.
constexpr float kLog0 = -std::numeric_limits<float>::max();

// A network of table distributions over a dispatching state. Tables are given as plain
// probabilities in cell order (own value fastest, then the parents in insertion order).
struct TableBN {
  // Edges come before the tables, whose size counts the parents: B's table in TwoVar has 2·2 = 4
  // cells. The state is built after every variable, so it holds one value per variable before the
  // tables receive it.
  TableBN(std::vector<int> cards, std::vector<std::pair<int, int>> edges) {
    CerrCapture quiet;
    net = std::make_unique<BNet<int>>();
    for (size_t i = 0; i < cards.size(); ++i) net->add_rand_var(static_cast<int>(i), cards[i]);
    for (auto [from, to] : edges) net->insert_edge(from, to, -1);
    state = std::make_unique<BNStateDispatch<int>>(*net);
    net->set_state_ref(*state);
    lds = std::make_unique<LocalDistSet<int>>();
    for (size_t v = 0; v < cards.size(); ++v) {
      // Each table joins the owning set and the net's slot for its variable; the raw pointers in
      // tables are valid only while lds holds them.
      tables.push_back(new LDTableDispatch(*net, *state, static_cast<int>(v)));
      lds->add_ld(tables.back());
      net->set_ldist(static_cast<int>(v), tables.back());
    }
  }
  // Frees the distributions in the body, before any member is destroyed, while the state and net
  // they were built with still exist.
  ~TableBN() { lds.reset(); }
  void set_probs(int v, std::vector<float> probs) {
    std::vector<float> logs;
    // For example, p = 0.5 stores about -0.693 and p = 0 stores kLog0.
    for (float p : probs) logs.push_back(p > 0 ? logf(p) : kLog0);
    ASSERT_EQ(logs.size(), tables[v]->m_val_table.size());
    tables[v]->set_table(logs);
  }
  // Random conditional tables: positive weights normalised over the own values of each block.
  void randomise(std::mt19937& rng) {
    for (size_t v = 0; v < tables.size(); ++v) {
      // c is the block length: with the own value fastest, each run of c cells is one distribution
      // over the own values for one parent combination.
      const int c = net->get_rvar_card(static_cast<int>(v));
      std::vector<float> probs(tables[v]->m_val_table.size());
      for (size_t block = 0; block < probs.size(); block += c) {
        float sum = 0;
        // Weights fall in [0.1, 1.099], so no cell is zero. For example, weights 0.2, 0.4 and 0.6
        // sum to 1.2 and normalise to 1/6, 1/3 and 1/2.
        for (int k = 0; k < c; ++k) sum += probs[block + k] = 0.1f + (rng() % 1000) / 1000.0f;
        for (int k = 0; k < c; ++k) probs[block + k] /= sum;
      }
      set_probs(static_cast<int>(v), probs);
    }
  }
  // Joint probability of an assignment, from the tables.
  double joint(const std::vector<int>& x) {
    double p = 1;
    for (size_t v = 0; v < tables.size(); ++v) {
      long long cell = x[v];
      int k = 0;
      // The cell is the own value plus each parent's value times its factor. With the own value
      // fastest, A's factor in B's table is 2, so A = 1, B = 1 reads cell 3, the 0.9.
      for (int parent : net->get_parents(static_cast<int>(v))) cell += x[parent] * tables[v]->m_inputs_id_factor[k++];
      // exp of kLog0 underflows to 0 in double, so an impossible cell gives a zero joint.
      p *= std::exp(static_cast<double>(tables[v]->m_val_table[cell]));
    }
    return p;
  }
  // Every assignment of the variables, in odometer order.
  void each_assignment(const std::function<void(const std::vector<int>&)>& f) {
    const int n = net->get_num_rvars();
    std::vector<int> x(n, 0);
    for (;;) {
      f(x);
      int v = 0;
      while (v < n && ++x[v] == net->get_rvar_card(v)) x[v++] = 0;
      if (v == n) return;
    }
  }
  std::unique_ptr<BNet<int>> net;
  std::unique_ptr<BNStateDispatch<int>> state;
  std::unique_ptr<LocalDistSet<int>> lds;
  std::vector<LDTableDispatch*> tables;
};

options gibbs_options(int repeats, int steps) {
  // The section name matches the scope "G" given to the Gibbs engines; repeats and steps fill
  // GibbsRepeats and GibbsT.
  return options_from_text("[G]\nGibbsRepeats = " + std::to_string(repeats) +
                           "\nGibbsT = " + std::to_string(steps) + "\nLogit = 0\n");
}

// A (P(A=1) = 0.3) -> B, B observed at 1, P(B=1 | A=0) = 0.5, P(B=1 | A=1) = 0.9.
struct TwoVar : TableBN {
  // P(B = 1) = 0.7·0.5 + 0.3·0.9 = 0.35 + 0.27 = 0.62, so P(A = 0 | B = 1) = 0.35/0.62 and P(A = 1
  // | B = 1) = 0.27/0.62, the values the tests expect.
  TwoVar() : TableBN({2, 2}, {{0, 1}}) {
    set_probs(0, {0.7f, 0.3f});
    set_probs(1, {0.5f, 0.5f, 0.1f, 0.9f});
  }
};

TEST(BNInferExactNaiveTest, TwoVariableExample) {
  TwoVar bn;
  // The exact engine reads no option keys, so empty options are enough.
  options opts;
  CerrCapture trace;
  BNInferExactNaive engine(*bn.net, opts, "X");
  BNInferQuery<int> query(*bn.net);
  query.reset();
  // Evidence is the value held in the state; marking B observed makes the engine add B's log
  // probability instead of enumerating B.
  bn.state->set_rv_state(1, 1);
  query.set_var_observed(1);
  std::list<int> a{0};
  // A log vector over A's two values, so the densities below are compared with logs.
  JDLogVector proto(2);
  query.add_query(a, proto);
  engine.preproc_query(query);
  engine.infer(query);
  EXPECT_THAT(trace.text(), testing::EndsWith("out of here\n"));
  std::vector<int> v0{0}, v1{1};
  JointDist<int>& post = *query.get_posterior(0);
  EXPECT_NEAR(post.density(v0), logf(0.35f / 0.62f), 1e-5f);
  EXPECT_NEAR(post.density(v1), logf(0.27f / 0.62f), 1e-5f);
  EXPECT_EQ((*bn.state)[0], 1);  // left at its highest value
  EXPECT_EQ((*bn.state)[1], 1);
}

// A(2) -> C(2) <- B(3); C -> D(2); A -> D; D -> E(2) <- B. E observed at 1.
struct FiveVar : TableBN {
  FiveVar() : TableBN({2, 3, 2, 2, 2}, {{0, 2}, {1, 2}, {2, 3}, {0, 3}, {3, 4}, {1, 4}}) {
    // The fixed seed gives the same random tables on every run, so the tolerances below are
    // checked against one known network.
    std::mt19937 rng(11);
    randomise(rng);
  }
  // P(x_v = value for the listed variables | E = 1), by brute force.
  double posterior(const std::vector<std::pair<int, int>>& fixed) {
    // The denominator sums the joint over every assignment with E = 1; the numerator sums only
    // those that also match every listed pair.
    double num = 0, den = 0;
    each_assignment([&](const std::vector<int>& x) {
      if (x[4] != 1) return;
      const double p = joint(x);
      den += p;
      bool match = true;
      for (auto [v, value] : fixed) match = match && x[v] == value;
      if (match) num += p;
    });
    return num / den;
  }
};

TEST(BNInferExactNaiveTest, FiveVariablePosteriorsEqualTheBruteForceJoint) {
  FiveVar bn;
  options opts;
  CerrCapture quiet;
  BNInferExactNaive engine(*bn.net, opts, "X");
  BNInferQuery<int> query(*bn.net);
  query.reset();
  bn.state->set_rv_state(4, 1);
  query.set_var_observed(4);
  JDLogVector log_proto(2);
  JDVector plain_proto(3);
  std::vector<int> cards{3, 2};
  // Two tables over B (3 values) and D (2 values). The second takes log densities, as the
  // comparison with std::log below shows.
  JDTabular table_proto(cards);
  JDTabular log_table_proto(cards, true);
  std::list<int> a{0}, b{1}, bd{1, 3};
  query.add_query(a, log_proto);
  query.add_query(b, plain_proto);
  query.add_query(bd, table_proto);
  query.add_query(bd, log_table_proto);
  std::list<int> none;
  query.add_query(none, plain_proto);  // a free slot counts nothing
  engine.preproc_query(query);
  engine.infer(query);
  for (int x = 0; x < 2; ++x) {
    std::vector<int> v{x};
    // Query 0 is a log vector, so it is compared with the log of the brute-force probability, at a
    // looser tolerance than the plain ones.
    EXPECT_NEAR(query.get_posterior(0)->density(v), std::log(bn.posterior({{0, x}})), 1e-4);
  }
  for (int x = 0; x < 3; ++x) {
    std::vector<int> v{x};
    EXPECT_NEAR(query.get_posterior(1)->density(v), bn.posterior({{1, x}}), 1e-5);
    for (int d = 0; d < 2; ++d) {
      std::vector<int> vd{x, d};
      const double p = bn.posterior({{1, x}, {3, d}});
      EXPECT_NEAR(query.get_posterior(2)->density(vd), p, 1e-5);
      EXPECT_NEAR(query.get_posterior(3)->density(vd), std::log(p), 1e-4);
    }
  }
  // The free slot's vector is left with total 0.
  EXPECT_EQ(static_cast<JDVector*>(query.get_posterior(4))->get_total(), 0.0f);
}

TEST(BNInferExactNaiveTest, SingleVariableQueriesCountTheirOwnVariable) {
  FiveVar bn;
  options opts;
  CerrCapture quiet;
  BNInferExactNaive engine(*bn.net, opts, "X");
  BNInferQuery<int> query(*bn.net);
  // Duplicates are allowed: query ids 0 and 1 both ask for variable 1 and id 2 for variable 0, as
  // mapped in the loop below.
  std::list<int> vars{1, 1, 0};
  JDVector proto(3);
  query.reset_to_single_var_queries(vars, proto);
  bn.state->set_rv_state(4, 1);
  query.set_var_observed(4);
  engine.preproc_query(query);
  engine.infer(query);
  for (int id = 0; id < 3; ++id) {
    const int var = id < 2 ? 1 : 0;
    for (int x = 0; x < bn.net->get_rvar_card(var); ++x) {
      std::vector<int> v{x};
      EXPECT_NEAR(query.get_posterior(id)->density(v), bn.posterior({{var, x}}), 1e-5) << id;
    }
  }
}

TEST(BNInferGibbsTest, SampledVariablesAreQueriesAndDescendantsOfEvidence) {
  // 0 -> 1 -> 2, 3 -> 1, 4 alone; observed 1, query 4.
  TableBN bn({2, 2, 2, 2, 2}, {{0, 1}, {1, 2}, {3, 1}});
  options opts = gibbs_options(1, 1);
  CerrCapture trace;
  BNInferGibbs engine(*bn.net, opts, "G");
  BNInferQuery<int> query(*bn.net);
  query.reset();
  engine.preproc_query(query);
  // With nothing observed and no query, no variable is chosen for sampling.
  EXPECT_TRUE(engine.get_sample_vars().empty());
  EXPECT_THAT(trace.text(), HasSubstr("finally, will sample 0 vars \n"));
  bn.state->set_rv_state(0, 1);
  bn.state->set_rv_state(1, 1);
  query.set_var_observed(1);
  // The query includes the observed B, yet only 4 is sampled for it; 2 joins as B's descendant,
  // while the ancestors 0 and 3 do not.
  std::list<int> q{4, 1};
  std::vector<int> cards{2, 2};
  JDTabular proto(cards);
  query.add_query(q, proto);
  // Clears the first run's trace, so the expected text covers the second preproc_query alone.
  trace.clear();
  engine.preproc_query(query);
  EXPECT_THAT(engine.get_sample_vars(), ElementsAre(2, 4));
  EXPECT_EQ(trace.text(), "Add 2 to sample \nAdd 4 to sample \nfinally, will sample 2 vars \n");
  // Seeding fixes the random draws, so the run is repeatable.
  Random::reset(5);
  engine.infer(query);
  EXPECT_EQ((*bn.state)[0], 1);  // an unsampled parent keeps its value
  EXPECT_EQ((*bn.state)[1], 1);
}

TEST(BNInferGibbsTest, ObservedVariablesAreExpandedOnce) {
  // 40 layers of two observed variables, each joined to both of the next layer: 2^40 paths.
  const int layers = 40;
  std::vector<std::pair<int, int>> edges;
  // Layer l feeds both variables of layer l + 1, which gives 39·4 edges, plus one edge from the
  // last observed variable to the single unobserved one, id 80.
  for (int l = 0; l + 1 < layers; ++l)
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) edges.emplace_back(2 * l + a, 2 * (l + 1) + b);
  edges.emplace_back(2 * layers - 1, 2 * layers);
  BNet<int> net;
  CerrCapture quiet;
  for (int v = 0; v <= 2 * layers; ++v) net.add_rand_var(v, 2);
  for (auto [from, to] : edges) net.insert_edge(from, to, -1);
  BNState<int> state(net);
  net.set_state_ref(state);
  options opts = gibbs_options(1, 1);
  BNInferGibbs engine(net, opts, "G");
  BNInferQuery<int> query(net);
  query.reset();
  // All 80 layer variables are observed and only id 80 stays free. Returning with the sample set
  // {80} within the test requires each observed node to be expanded once, not once per path.
  for (int v = 0; v < 2 * layers; ++v) query.set_var_observed(v);
  engine.preproc_query(query);
  EXPECT_THAT(engine.get_sample_vars(), ElementsAre(2 * layers));
}

TEST(BNInferGibbsTest, PosteriorsApproachTheExactOnes) {
  FiveVar bn;
  // 6000 chains of 30 steps each, checked below at a tolerance of 0.02 on plain probabilities.
  options opts = gibbs_options(6000, 30);
  CerrCapture quiet;
  BNInferGibbs engine(*bn.net, opts, "G");
  BNInferQuery<int> query(*bn.net);
  std::list<int> vars{0, 1, 2, 3};
  JDVector proto(3);
  query.reset_to_single_var_queries(vars, proto);
  bn.state->set_rv_state(4, 1);
  query.set_var_observed(4);
  engine.preproc_query(query);
  // All four unobserved variables are sampled, because 0 to 3 are all queries.
  ASSERT_EQ(engine.get_sample_vars().size(), 4u);
  Random::reset(12345);
  engine.infer(query);
  for (int id = 0; id < 4; ++id) {
    for (int x = 0; x < bn.net->get_rvar_card(id); ++x) {
      std::vector<int> v{x};
      EXPECT_NEAR(query.get_posterior(id)->density(v), bn.posterior({{id, x}}), 0.02) << id << " " << x;
    }
  }
  // The observed E keeps its value 1 through sampling.
  EXPECT_EQ((*bn.state)[4], 1);
}

TEST(BNInferGibbsTest, SingleVariableQueriesCountTheirOwnVariable) {
  // Three independent variables, each certain of its own value: 0 is 2, 1 is 0, 2 is 1.
  TableBN bn({3, 3, 3}, {});
  // Zero cells store kLog0, so each variable can take only its certain value, and the posteriors
  // are compared for exactly 1 and 0.
  bn.set_probs(0, {0.0f, 0.0f, 1.0f});
  bn.set_probs(1, {1.0f, 0.0f, 0.0f});
  bn.set_probs(2, {0.0f, 1.0f, 0.0f});
  options opts = gibbs_options(4, 5);
  CerrCapture quiet;
  BNInferGibbs engine(*bn.net, opts, "G");
  BNInferQuery<int> query(*bn.net);
  std::list<int> vars{2, 0, 2, 1};  // query ids 0 .. 3, in another order than the variables
  JDVector proto(3);
  query.reset_to_single_var_queries(vars, proto);
  engine.preproc_query(query);
  Random::reset(8);
  engine.infer(query);
  // Indexed by variable, while the loop below walks the query ids in the order of vars.
  const int certain[3] = {2, 0, 1};
  int id = 0;
  for (int var : vars) {
    for (int x = 0; x < 3; ++x) {
      std::vector<int> v{x};
      EXPECT_EQ(query.get_posterior(id)->density(v), x == certain[var] ? 1.0f : 0.0f) << id << " " << x;
    }
    ++id;
  }
}

TEST(BNInferGibbsModesTest, ChainsInOneStateCountOnce) {
  TableBN bn({2}, {});
  bn.set_probs(0, {0.0f, 1.0f});  // only value 1 is possible
  // Two chains of three steps each.
  options opts = gibbs_options(2, 3);
  CerrCapture trace;
  BNInferGibbsModes engine(*bn.net, opts, "G");
  BNInferQuery<int> query(*bn.net);
  query.reset();
  std::list<int> a{0};
  JDVector proto(2);
  query.add_query(a, proto);
  engine.preproc_query(query);
  Random::reset(3);
  engine.infer(query);
  // Both chains end in the one possible state {1}, so the map holds one mode counted twice; the
  // trace shows the first added and the second merged.
  ASSERT_EQ(engine.get_modes().size(), 1u);
  EXPECT_EQ(engine.get_modes().begin()->second, 2);
  EXPECT_THAT(engine.get_modes().begin()->first.m_values, ElementsAre(1));
  EXPECT_THAT(trace.text(), HasSubstr("update modes stats\nadd new one, wgt 0\n"));
  EXPECT_THAT(trace.text(), HasSubstr("update modes stats\nadd to existing1\n"));
  std::vector<int> one{1};
  EXPECT_EQ(query.get_posterior(0)->density(one), 1.0f);
}

TEST(BNInferGibbsModesTest, FoundModesGiveTheirExactShare) {
  TwoVar bn;
  // 30 chains of 4 steps over A. With B observed, both values of A turn up as modes.
  options opts = gibbs_options(30, 4);
  CerrCapture quiet;
  BNInferGibbsModes engine(*bn.net, opts, "G");
  BNInferQuery<int> query(*bn.net);
  query.reset();
  bn.state->set_rv_state(1, 1);
  query.set_var_observed(1);
  std::list<int> a{0};
  JDLogVector proto(2);
  query.add_query(a, proto);
  engine.preproc_query(query);
  Random::reset(9);
  engine.infer(query);
  ASSERT_EQ(engine.get_modes().size(), 2u);
  std::vector<int> v0{0}, v1{1};
  // The modes engine matches the exact posteriors to 1e-5, not only to a sampling tolerance.
  EXPECT_NEAR(query.get_posterior(0)->density(v0), logf(0.35f / 0.62f), 1e-5f);
  EXPECT_NEAR(query.get_posterior(0)->density(v1), logf(0.27f / 0.62f), 1e-5f);
}

// Runs a modes engine under evidence B = b (none when b is -1) from the given seed; returns the
// posterior of A.
std::vector<float> modes_posterior(TwoVar& bn, BNInferGibbsModes& engine, int b, int seed) {
  BNInferQuery<int> query(*bn.net);
  query.reset();
  if (b >= 0) {
    bn.state->set_rv_state(1, b);
    query.set_var_observed(1);
  }
  std::list<int> a{0};
  JDLogVector proto(2);
  query.add_query(a, proto);
  engine.preproc_query(query);
  Random::reset(seed);
  engine.infer(query);
  std::vector<int> v0{0}, v1{1};
  return {query.get_posterior(0)->density(v0), query.get_posterior(0)->density(v1)};
}

TEST(BNInferGibbsModesTest, ASecondInferUnderNewEvidenceEqualsAFreshEngine) {
  TwoVar bn;
  options opts = gibbs_options(20, 4);
  CerrCapture quiet;
  BNInferGibbsModes reused(*bn.net, opts, "G");
  modes_posterior(bn, reused, -1, 21);  // samples A and B: finds states with B = 1
  // Same seed and same evidence: the reused engine must give the same posterior and modes as a
  // fresh one, so nothing from the unobserved run carries into the second.
  const std::vector<float> again = modes_posterior(bn, reused, 1, 77);
  BNInferGibbsModes fresh(*bn.net, opts, "G");
  EXPECT_EQ(modes_posterior(bn, fresh, 1, 77), again);
  EXPECT_TRUE(again[0] > kLog0 || again[1] > kLog0);  // some mass reached the posterior
  // Turns the map of modes into comparable (values, count) pairs, in key order.
  auto listed = [](const std::map<BNState<int>, int>& modes) {
    std::vector<std::pair<std::vector<int>, int>> out;
    for (const auto& [state, count] : modes) out.emplace_back(state.m_values, count);
    return out;
  };
  EXPECT_EQ(listed(reused.get_modes()), listed(fresh.get_modes()));
}

TEST(BNInferDeathTest, MissingOptionsAndStatesAreFatal) {
  TwoVar bn;
  options opts = options_from_text("[G]\nGibbsT = 1\nLogit = 0\n");
  // The missing key is named together with its scope; GibbsT alone is not enough.
  EXPECT_DEATH(BNInferGibbs(*bn.net, opts, "G"), "option does not exists: G::GibbsRepeats");
  BNet<int> bare;
  options none;
  // bare never got a state through set_state_ref, and the engine's construction rejects that.
  EXPECT_DEATH(BNInferExactNaive(bare, none, "X"), "Inference on a network without a registered state");
}

}  // namespace
