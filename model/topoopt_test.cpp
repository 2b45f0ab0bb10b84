// Local topology optimisers: the exhaustive search against brute-force enumeration of regulator
// sets, the model's limits (forbidden and required regulators), repeated passes, the regulator
// events reaching the tracker, and the missing non-committing mode.
#include "model/topoopt.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>

#include "model/datasetbv.h"
#include "model/net_test_util.h"
#include "model/toposcore.h"

namespace {

// Three states over 27 experiments; n variables, each a fixed function of the experiment id.
struct OptFixture {
  OptFixture(int n, int k, std::function<int(int, int)> state)
      : tu(n, 2), model(tu.univ, k), ds(&tu.univ, 3), n(n) {
    ds.set_max_eid(E, false);
    for (int e = 0; e < E; ++e)
      for (int v = 0; v < n; ++v) ds.set_var_s_state(e, v, (float)state(e, v));
    options& o = tu.opts;
    for (auto [key, val] : {std::pair{"Logit", "0"}, {"MaximalIndeg", "2"},
                            {"NoOfIdSpaceBits", "2"}, {"IdSpaceLogit", "0"}, {"D", "2"},
                            {"DSetEvalScope", "Score"}, {"DSetEvalType", "MInfo"}})
      o.values[std::string("T::") + key] = val;
    o.values["Score::Logit"] = "0";
  }
  void build(int regulators) {
    for (int v = 0; v < regulators; ++v) model.add_var(v, 1, nullptr);
    eval = std::make_unique<TopoLocalEvalDisc>(ds, model, tu.opts, "T");
    opti = std::make_unique<TopoLocalOptiExhust>(model, *eval);
  }
  std::vector<int> reguls(int v) {
    std::vector<int> r;
    std::unique_ptr<GraphBaseEdgeIter> it(model.new_edge_iter(v, GraphBaseEdgeIter::dir_in));
    for (; it->m_edge != -1; ++*it) r.push_back(it->m_other);
    return r;
  }
  // The score of v with exactly these regulators, from a model and score of its own, the
  // regulators put into the slots in the order given (as the search does).
  float score_of(int v, const std::vector<int>& regs) {
    NetworkModelDispatch m(tu.univ, 2);
    TopoLocalEvalDisc e(ds, m, tu.opts, "T");
    for (int r : regs) m.insert_edge(r, v, -1);
    return e.eval(v);
  }
  // Brute force: every set of the required regulators plus k - |required| candidates, the
  // candidates taken in lexicographic order of position; the first strictly best set wins.
  std::pair<std::vector<int>, float> best_by_enumeration(int v, int k,
                                                         const std::vector<int>& cands,
                                                         const std::vector<int>& required) {
    std::vector<int> best;
    float best_score = -FLT_MAX;
    std::vector<int> set = required;
    std::function<void(int)> pick = [&](int from) {
      if ((int)set.size() == k) {
        const float s = score_of(v, set);
        if (s > best_score) {
          best_score = s;
          best = set;
        }
        return;
      }
      for (int i = from; i < (int)cands.size(); ++i) {
        set.push_back(cands[i]);
        pick(i + 1);
        set.pop_back();
      }
    };
    pick(0);
    return {best, best_score};
  }

  static constexpr int E = 27;
  TestUniverse tu;
  NetworkModelDispatch model;
  StateDataSetBV ds;
  int n;
  std::unique_ptr<TopoLocalEvalDisc> eval;
  std::unique_ptr<TopoLocalOptiExhust> opti;
};

int digit(int e, int d) {
  for (int i = 0; i < d; ++i) e /= 3;
  return e % 3;
}

// 0, 1, 2: the three digits of e; 3 and 4 functions of pairs of them, with some noise.
int five_vars(int e, int v) {
  switch (v) {
    case 0: case 1: case 2: return digit(e, v);
    case 3: return (digit(e, 0) + digit(e, 1) + (e % 7 == 0)) % 3;
    case 4: return (digit(e, 1) * digit(e, 2) + (e % 5 == 0)) % 3;
    default: return (digit(e, 2) + 2 * digit(e, 0)) % 3;
  }
}

}  // namespace

TEST(TopoLocalOptiExhustTest, FirstPassMatchesBruteForceEnumeration) {
  OptFixture f(5, 2, five_vars);
  f.build(5);
  EXPECT_TRUE(f.opti->optimize(true));
  for (int v = 0; v < 5; ++v) {
    std::vector<int> cands;
    for (int c = 0; c < 5; ++c)
      if (c != v) cands.push_back(c);
    const auto [best, score] = f.best_by_enumeration(v, 2, cands, {});
    EXPECT_EQ(f.reguls(v), best) << "variable " << v;
    EXPECT_EQ(f.opti->m_scores[v], score) << "variable " << v;
    EXPECT_EQ(f.eval->eval(v), score) << "variable " << v;  // the score followed the write-back
  }
  EXPECT_EQ(f.reguls(3), (std::vector<int>{0, 1}));
  EXPECT_EQ(f.reguls(4), (std::vector<int>{1, 2}));
  EXPECT_TRUE(f.opti->m_new_reguls.empty());
  EXPECT_EQ(f.opti->m_changed.on_bits(), 0u);

  // Nothing changed: a second pass improves nothing and keeps every regulator set.
  std::vector<std::vector<int> > before;
  for (int v = 0; v < 5; ++v) before.push_back(f.reguls(v));
  EXPECT_FALSE(f.opti->optimize(true));
  for (int v = 0; v < 5; ++v) EXPECT_EQ(f.reguls(v), before[v]);
}

TEST(TopoLocalOptiExhustTest, ForbiddenAndRequiredRegulatorsShapeTheSearch) {
  struct NoOneForFour : ForbiddenDepsBase {
    explicit NoOneForFour(const VarUniverse& u) : ForbiddenDepsBase(u), avoid(5), none(5) {
      avoid.set_ind(1);
    }
    const ds_bitvec& get_avoid(int v) const override { return v == 4 ? avoid : none; }
    bool is_avoid(int v, int w) const override { return v == 4 && w == 1; }
    ds_bitvec avoid, none;
  };
  OptFixture f(5, 2, five_vars);
  NoOneForFour deps(f.tu.univ);
  f.model.set_forbidden(&deps);
  f.model.m_required[3] = {4};
  f.build(5);
  f.opti->optimize(true);
  // 4 may not use 1: the best among {0, 2, 3}; 3 must keep 4.
  EXPECT_EQ(f.reguls(4), f.best_by_enumeration(4, 2, {0, 2, 3}, {}).first);
  EXPECT_EQ(f.reguls(3), f.best_by_enumeration(3, 2, {0, 1, 2}, {4}).first);
  EXPECT_EQ(f.reguls(3)[0], 4);
}

TEST(TopoLocalOptiExhustTest, SingleRegulatorTiesGoToTheLowestId) {
  // 0 and 1 are copies of each other; 2 copies them too.
  OptFixture f(3, 1, [](int e, int v) { return v < 3 ? digit(e, 0) : 0; });
  f.build(3);
  f.opti->optimize(true);
  EXPECT_EQ(f.reguls(2), (std::vector<int>{0}));
  EXPECT_EQ(f.reguls(1), (std::vector<int>{0}));
  EXPECT_EQ(f.reguls(0), (std::vector<int>{1}));
}

TEST(TopoLocalOptiExhustTest, EmptySetsWithZeroInDegree) {
  OptFixture f(3, 0, five_vars);
  f.build(3);
  EXPECT_TRUE(f.opti->optimize(true));
  for (int v = 0; v < 3; ++v) {
    EXPECT_TRUE(f.reguls(v).empty());
    EXPECT_NEAR(f.opti->m_scores[v], 0.0f, 1e-6);
  }
}

TEST(TopoLocalOptiExhustTest, RegulatorEventsSteerTheNextPass) {
  OptFixture f(6, 2, five_vars);
  f.build(5);  // 5 is no node yet
  f.opti->optimize(true);
  const std::vector<int> reguls_of_2 = f.reguls(2);

  // A new regulator: it is searched in full, and offered to every other variable.
  f.model.add_var(5, 1, nullptr);
  EXPECT_EQ(f.opti->m_new_reguls, (std::set<int>{5}));
  EXPECT_TRUE(f.opti->m_changed.get_ind(5));
  f.opti->optimize(true);
  EXPECT_TRUE(f.opti->m_new_reguls.empty());
  for (int v = 0; v < 6; ++v) {
    std::vector<int> cands;
    for (int c = 0; c < 6; ++c)
      if (c != v) cands.push_back(c);
    EXPECT_NEAR(f.opti->m_scores[v], f.best_by_enumeration(v, 2, cands, {}).second, 1e-5)
        << "variable " << v;
  }
  // 5 = 2 * digit 0 + digit 2 explains 2 together with 0 better than anything without it.
  EXPECT_NE(f.reguls(2), reguls_of_2);
  EXPECT_EQ(f.reguls(2), (std::vector<int>{5, 0}));

  // Removing 5 marks it and the targets of its out-edges, which still exist at event 1; the
  // score drops 5 from the assignments of those targets through the edge events.
  std::vector<int> targets;
  std::unique_ptr<GraphBaseEdgeIter> it(f.model.new_edge_iter(5, GraphBaseEdgeIter::dir_out));
  for (; it->m_edge != -1; ++*it) targets.push_back(it->m_other);
  ASSERT_FALSE(targets.empty());
  f.model.del_var(5);
  for (int t : targets) EXPECT_TRUE(f.opti->m_changed.get_ind(t)) << t;
  EXPECT_TRUE(f.opti->m_changed.get_ind(5));
  for (int t : targets) EXPECT_NEAR(f.eval->eval(t), f.score_of(t, f.reguls(t)), 1e-5) << t;
  f.opti->optimize(true);
}

TEST(TopoLocalOptiExhustDeathTest, NonCommittingPassIsNotImplemented) {
  OptFixture f(3, 1, five_vars);
  f.build(3);
  EXPECT_DEATH(f.opti->optimize(false),
               "TopoLocalOptiExhust\\(24\\): Should_update=false NYI, you are welcome to  step "
               "forward with it at TopoLocalOptiExhust");
}
