// Bayesian network, states and the distribution base: distribution slots, state growth and print,
// change dispatch (old value visible, equal values silent, freed slots), the owning set.
#include "pgm/bnet.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pgm/localdist.h"
#include "pgm/pgm_testing.h"

namespace {

using testing::ElementsAre;

// Variables get vids 0 .. n-1, all of cardinality 3, and the tests use those vids as the dense
// ids.
template <class T>
void add_vars(BNet<T>& net, int n) {
  for (int i = 0; i < n; ++i) net.add_rand_var(i, 3);
}

// A distribution that counts its destructions and returns a fixed value.
struct FixedDist : LocalDist<int> {
  FixedDist(BNet<int>& net, BNState<int>& state, int rvid, int* deaths)
      : LocalDist<int>(net, state, rvid), deaths(deaths) {}
  ~FixedDist() override { ++*deaths; }
  void reinit() override {}
  float logp() override { return -1.0f; }
  int* deaths;
};

TEST(BNetTest, DistributionSlotsAndStateRegistration) {
  CerrCapture quiet;
  BNet<int> net;
  add_vars(net, 3);
  BNState<int> state(net);
  net.set_state_ref(state);
  EXPECT_EQ(&net.get_state(), &state);
  int deaths = 0;
  {
    // The set owns what it holds: leaving this scope deletes both FixedDist objects, which the
    // deaths count of 2 checks below.
    LocalDistSet<int> set;
    auto* ld = new FixedDist(net, state, 2, &deaths);
    // The output cardinality comes from the variable, which add_vars gave 3.
    EXPECT_EQ(ld->m_out_card, 3);
    EXPECT_EQ(ld->m_rvid, 2);
    EXPECT_EQ(set.add_ld(ld), 0);
    net.set_ldist(2, ld);
    EXPECT_EQ(net.get_ldist(2), ld);
    EXPECT_EQ(net.get_ldist(0), nullptr);
    EXPECT_EQ(set.add_ld(nullptr), 1);  // a null member is skipped on destruction
    EXPECT_EQ(set.add_ld(new FixedDist(net, state, 0, &deaths)), 2);
    std::ostringstream out;
    // FixedDist does not override write, and the base version prints nothing.
    ld->write(out);
    EXPECT_EQ(out.str(), "");
  }
  EXPECT_EQ(deaths, 2);
  // A variable added after the distributions gets a null slot of its own.
  net.add_rand_var(7, 2);
  EXPECT_EQ(net.get_ldist(3), nullptr);
}

TEST(BNetDeathTest, SetLdistBeyondTheVariablesIsFatal) {
  BNet<int> net;
  {
    CerrCapture quiet;
    add_vars(net, 3);
  }
  BNet<float> fnet;
  for (int rvid : {3, -1, 100}) {
    // Each bad id names itself but reports the bound 3. The regex escapes the dots and parentheses
    // of the location prefix.
    EXPECT_DEATH(net.set_ldist(rvid, nullptr),
                 "\\.\\./pgm/BNet\\([0-9]+\\): Cannot set ldist for rvid " + std::to_string(rvid) +
                     " which is larger than the max id 3");
  }
  // An empty float net has bound 0, so even rvid 0 is fatal.
  EXPECT_DEATH(fnet.set_ldist(0, nullptr), "Cannot set ldist for rvid 0 which is larger than the max id 0");
  // The last valid id passes, and null is accepted as the distribution.
  net.set_ldist(2, nullptr);
}

TEST(BNStateTest, ResetGrowsKeepsAndPrints) {
  CerrCapture quiet;
  BNet<int> net;
  add_vars(net, 3);
  BNState<int> state(net);
  EXPECT_THAT(state.m_values, ElementsAre(0, 0, 0));
  state.set_rv_state(0, 2);
  state.set_rv_state(2, 1);
  net.add_rand_var(9, 2);
  // Values 2 and 1 survive the growth; only the new fourth variable starts at 0.
  state.reset();
  EXPECT_THAT(state.m_values, ElementsAre(2, 0, 1, 0));
  EXPECT_EQ(state[0], 2);
  EXPECT_EQ(state.get_rv_state(2), 1);
  std::ostringstream out;
  state.print(out);
  EXPECT_EQ(out.str(), "0 : 2\n1 : 0\n2 : 1\n3 : 0\n");
  state.reset_all(5);
  EXPECT_THAT(state.m_values, ElementsAre(5, 5, 5, 5));

  BNet<float> fnet;
  add_vars(fnet, 3);
  BNState<float> fstate(fnet);
  fstate.set_rv_state(0, 0.5f);
  fstate.set_rv_state(1, 1e-7f);
  fstate.set_rv_state(2, 2.0f);
  std::ostringstream fout;
  fstate.print(fout);
  // Float values print through double in the stream's default format: 1e-7f shows as 1e-07 and
  // 2.0f as 2.
  EXPECT_EQ(fout.str(), "0 : 0.5\n1 : 1e-07\n2 : 2\n");
}

TEST(BNStateTest, StatesOrderLexicographically) {
  CerrCapture quiet;
  BNet<int> net;
  add_vars(net, 3);
  BNState<int> a(net), b(net);
  a.m_values = {0, 2, 1};
  b.m_values = {0, 2, 1};
  EXPECT_FALSE(a < b);
  EXPECT_FALSE(b < a);
  // The first element decides: 0 < 1 outweighs the later 2 > 0.
  b.m_values = {1, 0, 0};
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
}

// A subscriber that logs its calls and the state's value of the variable at call time.
template <class T>
struct Watcher {
  const BNState<T>* state;
  int rvid;
  std::vector<std::tuple<int, T, T, T>> calls;  // (id, old, new, value read in the state)
  // Reads the state at call time, so the fourth tuple entry shows whether the store has happened
  // yet.
  void on(int id, T fr, T to) { calls.emplace_back(id, fr, to, state->get_rv_state(rvid)); }
  CBFunctor3<int, T, T> functor() {
    return makeFunctor((CBFunctor3<int, T, T>*)0, *this, &Watcher::on);
  }
};

TEST(BNStateDispatchTest, SubscribersSeeTheOldValueAndOnlyChanges) {
  CerrCapture quiet;
  BNet<int> net;
  add_vars(net, 3);
  BNStateDispatch<int> state(net);
  state.set_rv_state(1, 1);  // nobody subscribed yet
  Watcher<int> w1{&state, 1, {}}, w2{&state, 1, {}}, other{&state, 2, {}};
  EventDispatch2Param<int, int, int>& d = state.get_dispatch();
  // Slot numbers count per key: the two subscribers of key 1 take slots 0 and 1, and the first
  // subscriber of key 2 takes slot 0.
  EXPECT_EQ(d.subscribe(1, 10, w1.functor()), 0);
  EXPECT_EQ(d.subscribe(1, 20, w2.functor()), 1);
  EXPECT_EQ(d.subscribe(2, 30, other.functor()), 0);
  state.set_rv_state(1, 1);  // equal: nothing
  EXPECT_TRUE(w1.calls.empty());
  state.set_rv_state(1, 3);
  EXPECT_EQ(state[1], 3);
  // The tuple holds old value 1, new value 3, and 1 still read in the state, so dispatch ran
  // before the store.
  EXPECT_THAT(w1.calls, ElementsAre(std::make_tuple(10, 1, 3, 1)));
  EXPECT_THAT(w2.calls, ElementsAre(std::make_tuple(20, 1, 3, 1)));
  EXPECT_TRUE(other.calls.empty());

  // Freeing slot 0 silences w1 only; w2 still sees the change to 0.
  d.unsubscribe(1, 0);
  state.set_rv_state(1, 0);
  EXPECT_EQ(w1.calls.size(), 1u);
  EXPECT_EQ(w2.calls.size(), 2u);
  Watcher<int> w3{&state, 1, {}};
  EXPECT_EQ(d.subscribe(1, 40, w3.functor()), 0);  // the freed slot is reused
  state.set_rv_state(1, 2);
  // The reused slot reports the current old value 0 and sees the state still holding 0.
  EXPECT_THAT(w3.calls, ElementsAre(std::make_tuple(40, 0, 2, 0)));
  EXPECT_EQ(w1.calls.size(), 1u);
}

TEST(BNStateDispatchTest, FloatStatesReportNaNAsAChange) {
  CerrCapture quiet;
  BNet<float> net;
  add_vars(net, 2);
  BNStateDispatch<float> state(net);
  Watcher<float> w{&state, 0, {}};
  state.get_dispatch().subscribe(0, 1, w.functor());
  // A value equal to the initial 0 gives no call. Then 0 to 0.25 and 0.25 to NaN are changes, and
  // NaN to NaN is one too, because NaN compares unequal: three calls in all.
  state.set_rv_state(0, 0.0f);
  state.set_rv_state(0, 0.25f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  state.set_rv_state(0, nan);
  state.set_rv_state(0, nan);
  ASSERT_EQ(w.calls.size(), 3u);
  EXPECT_EQ(std::get<2>(w.calls[0]), 0.25f);
  EXPECT_TRUE(std::isnan(std::get<1>(w.calls[2])));
  EXPECT_TRUE(std::isnan(state[0]));
}

}  // namespace
