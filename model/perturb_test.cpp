// Perturbations: printed form, initial states, and the random knock-out generator's counts,
// combinations and limits.
#include "model/perturb.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "model/net_test_util.h"
#include "stdalg/alg/random.h"

namespace {

// Builds an n-variable test universe and a model over it, then keeps the factor list in the
// fixture and points the options' "P::KoFactors" array at that member. The fixture therefore has
// to stay where it is while a generator built from its options runs.
struct PerturbFixture {
  PerturbFixture(int n, std::vector<float> factors, int from_singles)
      : tu(n), model(tu.univ, 1), factors(std::move(factors)) {
    // this-> is needed because the constructor parameter of the same name shadows the member, and
    // that parameter was moved from, so it is empty here.
    tu.opts.float_arrays["P::KoFactors"] = &this->factors;
    tu.opts.values["P::AllCombFromOneKO"] = std::to_string(from_singles);
  }
  std::vector<ModelPerturb> generate() {
    PerturbSetGenRnd gen(model, tu.opts, "P");
    std::vector<ModelPerturb> out;
    // Standard error is captured so the generator's trace, such as its "got ... from urn" lines,
    // can be checked after the call. Each call replaces the trace of the previous one.
    testing::internal::CaptureStderr();
    gen.generate(out);
    trace = testing::internal::GetCapturedStderr();
    return out;
  }
  // Declaration order is construction order: tu must come before model, which is built from
  // tu.univ.
  TestUniverse tu;
  NetworkModel model;
  std::vector<float> factors;
  std::string trace;
};

}  // namespace

TEST(ModelPerturbTest, PrintAndInitialState) {
  TestUniverse tu(9);
  ModelPerturb p;
  p.var_states[7] = 1;
  p.var_states[3] = 2;
  std::ostringstream os;
  p.print(os);
  EXPECT_EQ(os.str(), "(3,2)(7,1)");
  NetworkState st(&tu.univ, 5.0f);
  p.gen_init_state(st);
  EXPECT_EQ(st.values, (std::vector<float>{0, 0, 0, 2, 0, 0, 0, 1, 0}));
  // Ids run 0 .. 8 in a universe of 9 variables, so 9 is one past the end.
  p.var_states[9] = 1;
  EXPECT_DEATH(p.gen_init_state(st), "Perturbed variable 9 is outside the state of 9 variables");
}

TEST(PerturbSetGenRndTest, SinglesAreDistinctAndAppended) {
  Random::reset(7);
  PerturbFixture f(10, {0.55f}, 0);
  std::vector<ModelPerturb> out(1);  // an entry already there stays
  PerturbSetGenRnd gen(f.model, f.tu.opts, "P");
  gen.generate(out);
  ASSERT_EQ(out.size(), 6u);  // 10 * 0.55 truncated
  EXPECT_TRUE(out[0].var_states.empty());
  std::set<int> vars;
  for (std::size_t i = 1; i < out.size(); ++i) {
    ASSERT_EQ(out[i].var_states.size(), 1u);
    EXPECT_EQ(out[i].var_states.begin()->second, 1);
    EXPECT_EQ(out[i].ko_state, 1);
    EXPECT_EQ(out[i].aux_state, 2);
    vars.insert(out[i].var_states.begin()->first);
  }
  // Five different variables among five singles means the singles are drawn without repeats.
  EXPECT_EQ(vars.size(), 5u);
}

TEST(PerturbSetGenRndTest, CombinationsFromSinglesHaveDistinctMembers) {
  Random::reset(3);
  // With n = 10 these factors ask for 4 singles, 5 pairs and 2 triples, appended level by level.
  // Entries 4 .. 8 are therefore pairs and entries 9 .. 10 triples.
  PerturbFixture f(10, {0.4f, 0.5f, 0.2f}, 1);
  const std::vector<ModelPerturb> out = f.generate();
  ASSERT_EQ(out.size(), 4u + 5u + 2u);
  std::set<int> singles;
  for (int i = 0; i < 4; ++i) singles.insert(out[i].var_states.begin()->first);
  for (std::size_t i = 4; i < out.size(); ++i) {
    EXPECT_EQ(out[i].var_states.size(), i < 9 ? 2u : 3u);
    for (const auto& [v, s] : out[i].var_states) {
      EXPECT_TRUE(singles.count(v)) << v;
      EXPECT_EQ(s, 1);
    }
  }
  EXPECT_NE(f.trace.find(" from urn\nid at 0 "), std::string::npos);
}

TEST(PerturbSetGenRndTest, CombinationsOverAllVariablesDecodeLeastDigitFirst) {
  Random::reset(11);
  // Factor 0 asks for no singles, and 6 * 0.5 gives 3 pairs, drawn as codes below 6 * 6 = 36.
  PerturbFixture f(6, {0.0f, 0.5f}, 0);
  const std::vector<ModelPerturb> out = f.generate();
  ASSERT_EQ(out.size(), 3u);
  // Each accepted code c = d0 + 6 d1 names variables d0 and d1.
  std::istringstream tr(f.trace);
  std::string line;
  std::size_t next = 0;
  while (std::getline(tr, line)) {
    int code;
    if (std::sscanf(line.c_str(), "got %d from urn", &code) != 1) continue;
    // For example, code 13 gives d0 = 1 and d1 = 2. Code 14 gives 2 and 2, a repeated variable,
    // which yields no perturbation and is skipped here as well.
    const int d0 = code % 6, d1 = code / 6;
    if (d0 == d1) continue;
    ASSERT_LT(next, out.size());
    EXPECT_EQ(out[next].var_states, (std::map<int, int>{{d0, 1}, {d1, 1}}));
    ++next;
  }
  EXPECT_EQ(next, out.size());
}

TEST(PerturbSetGenRndDeathTest, LevelsThatCannotBeFilledAreFatal) {
  struct Case { int n; std::vector<float> f; int singles; const char* msg; };
  // For example, n = 4 with factor 1.5 wants 6 singles from 4 variables, and n = 50000 at level 1
  // would draw pair codes from 50000 * 50000 = 2500000000.
  const std::vector<Case> cases = {
      {4, {1.5f}, 0, "Ko factor at level 0 too high, num comb = 4 num to gen 6"},
      // 3 singles give 9 codes for 9 wanted pairs: the codes must outnumber them.
      {9, {1.0f / 3.0f, 1.0f}, 1, "Ko factor at level 1 too high, num comb = 9 num to gen 9"},
      // 2 singles: 4 codes, but only 2 without a repeated variable for 3 wanted.
      {4, {0.5f, 0.75f}, 1, "too high, num comb without repeats = 2 num to gen 3"},
      {50000, {0.0f, 0.0001f}, 0, "2500000000 combinations are too many to draw from"},
      {3, {}, 0, "KoFactors of P needs at least one entry"},
      {3, {0.5f, -1.0f}, 0, "Ko factor at level 1 is negative"},
  };
  for (const Case& c : cases) {
    // The fixture and options are built inside the death statement, so the whole setup runs in the
    // child process that is expected to die. The case message is streamed to name a failing case.
    EXPECT_DEATH(
        {
          PerturbFixture f(c.n, c.f, c.singles);
          PerturbSetGenRnd gen(f.model, f.tu.opts, "P");
          std::vector<ModelPerturb> out;
          gen.generate(out);
        },
        c.msg)
        << c.msg;
  }
}
