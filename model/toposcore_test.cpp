// Local topology scores: the discrete score follows the model's edge events and equals the mutual
// information computed directly from the data set's states; input/output data sets describe a
// variable by its out states.
#include "model/toposcore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "model/datasetbv.h"
#include "model/net_test_util.h"

namespace {

// Three states (top + 1 in general); variables 2 and 3 are functions of 0 and 1 over 18
// experiments.
struct ScoreFixture {
  explicit ScoreFixture(bool io = false, int top = 2)
      : tu(5, top), model(tu.univ, 2), ds(&tu.univ, top + 1) {
    ds.set_max_eid(E, io);
    for (int e = 0; e < E; ++e) {
      const int v0 = e % 3, v1 = (e / 3) % 3;
      const int st[5] = {v0, v1, v0, (v0 + v1) % 3, (e / 9) % 2};
      for (int v = 0; v < 5; ++v) {
        ds.set_var_in_state(e, v, (float)st[v]);
        // Out states: variable v follows the in state of v - 1 (variable 0 that of 4).
        if (io) ds.set_var_out_state(e, (v + 1) % 5, (float)st[v]);
      }
    }
    set("Logit", "0");
    set("MaximalIndeg", "2");
    set("NoOfIdSpaceBits", "2");
    set("IdSpaceLogit", "0");
    set("D", "2");
    set("DSetEvalScope", "Score");
    set("DSetEvalType", "MInfo");
    tu.opts.values["Score::Logit"] = "0";
  }
  void set(const std::string& key, const std::string& v) { tu.opts.values["T::" + key] = v; }
  std::unique_ptr<TopoLocalEvalDisc> make() {
    return std::make_unique<TopoLocalEvalDisc>(ds, model, tu.opts, "T");
  }

  // I(target; regulators) in nats from the states, the target's own states taken from the out
  // table when out is set.
  double mi(int target, std::vector<int> regs, bool out = false) {
    std::map<std::pair<int, int>, int> joint;
    std::map<int, int> pt, pr;
    for (int e = 0; e < E; ++e) {
      const int t = (int)(out ? ds.get_var_out_state(e, target) : ds.get_var_in_state(e, target));
      int r = 0;
      for (int g : regs) r = r * 3 + (int)ds.get_var_in_state(e, g);
      ++joint[{t, r}];
      ++pt[t];
      ++pr[r];
    }
    double s = 0.0;
    for (const auto& [tr, c] : joint)
      s += (double)c / E * std::log((double)c * E / ((double)pt[tr.first] * pr[tr.second]));
    return s;
  }

  static constexpr int E = 18;
  TestUniverse tu;
  NetworkModelDispatch model;
  StateDataSetBV ds;
};

}  // namespace

TEST(TopoLocalEvalDiscTest, ScoreFollowsEdgeEvents) {
  ScoreFixture f;
  {
    auto eval = f.make();
    EXPECT_NEAR(eval->eval(3), 0.0, 1e-5);  // the base variable alone
    f.model.insert_edge(0, 3, -1);
    EXPECT_NEAR(eval->eval(3), f.mi(3, {0}), 1e-5);
    const int e13 = f.model.insert_edge(1, 3, -1);
    EXPECT_NEAR(eval->eval(3), f.mi(3, {0, 1}), 1e-5);
    EXPECT_NEAR(eval->eval(3), std::log(3.0), 1e-5);  // 3 is a function of 0 and 1
    EXPECT_NEAR(eval->eval(2), 0.0, 1e-5);             // other variables untouched
    f.model.add_var(4, 1, nullptr);                    // a regulator event: not an edge
    f.model.remove_edge(f.model.get_edge(0, 3));
    const float only_1 = eval->eval(3);
    EXPECT_NEAR(only_1, f.mi(3, {1}), 1e-5);
    f.model.insert_edge(0, 2, -1);
    EXPECT_NEAR(eval->eval(2), std::log(3.0), 1e-5);
    f.model.remove_edge(e13);
    f.model.remove_edge(f.model.get_edge(0, 2));
    // A fresh evaluator that sees only 1 -> 3 scores exactly the same.
    auto fresh = f.make();
    f.model.insert_edge(1, 3, -1);
    EXPECT_EQ(fresh->eval(3), only_1);
    EXPECT_NEAR(eval->eval(3), only_1, 0.0f);
  }
  // Both evaluators are gone and unsubscribed: edge changes reach nobody.
  f.model.insert_edge(4, 3, -1);
  f.model.rm_node_in_edges(3);
  EXPECT_EQ(f.model.edges_num(), 0);
}

TEST(TopoLocalEvalDiscTest, InputOutputDataDescribesTheVariableByItsOutStates) {
  ScoreFixture f(true);
  auto eval = f.make();
  // Out state of 3 is the in state of 2, so regulator 2 explains it fully, regulator 3 itself
  // (its in state) only partly.
  f.model.insert_edge(2, 3, -1);
  EXPECT_NEAR(eval->eval(3), f.mi(3, {2}, true), 1e-5);
  EXPECT_NEAR(eval->eval(3), std::log(3.0), 1e-5);
  f.model.remove_edge(f.model.get_edge(2, 3));
  f.model.insert_edge(3, 3, -1);
  EXPECT_NEAR(eval->eval(3), f.mi(3, {3}, true), 1e-5);
  EXPECT_LT(eval->eval(3), std::log(3.0) - 0.1);
}

TEST(TopoLocalEvalBaseTest, ScoresZero) {
  ScoreFixture f;
  TopoLocalEvalBase base(f.model, f.tu.opts, "T");
  EXPECT_EQ(base.eval(0), 0.0f);
  EXPECT_EQ(base.eval(4), 0.0f);
}

TEST(TopoLocalEvalDiscDeathTest, LimitsAndNamesAreChecked) {
  {
    ScoreFixture f;
    f.set("NoOfIdSpaceBits", "1");
    EXPECT_DEATH(f.make(), "NoOfIdSpaceBits 1 cannot tell 3 states apart");
  }
  {
    ScoreFixture f(false, 3);  // four states need field values 1 .. 4, past two bits
    EXPECT_DEATH(f.make(), "NoOfIdSpaceBits 2 cannot tell 4 states apart");
  }
  {
    ScoreFixture f;
    f.set("DSetEvalType", "Nope");
    EXPECT_DEATH(f.make(), "Didn't Find entry for Nope");
  }
  {
    ScoreFixture f;
    StateDataSetBV narrow(&f.tu.univ, 2);
    EXPECT_DEATH(TopoLocalEvalDisc(narrow, f.model, f.tu.opts, "T"),
                 "cardinality 2 cannot hold 3 states");
  }
  {
    ScoreFixture f;
    auto eval = f.make();
    EXPECT_DEATH(eval->eval(5), "Scored variable 5 is outside the 5 variables");
  }
}
