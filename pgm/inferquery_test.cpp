// Inference queries: observed and hidden lists, query slots and their posteriors.
#include "pgm/inferquery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <vector>

#include "pgm/pgm_testing.h"

namespace {

using testing::ElementsAre;

// A distribution that counts the live objects of its kind; every object gets a serial number of
// its own (copies too), so that a posterior is known by its number, not by its address.
struct CountedDist : JDVector {
  explicit CountedDist(int* live) : JDVector(2), live(live), serial(next_serial()) { ++*live; }
  CountedDist(const CountedDist& o) : JDVector(o), live(o.live), serial(next_serial()) { ++*live; }
  ~CountedDist() override { --*live; }
  JointDist<int>* clone() override { return new CountedDist(*this); }
  static int next_serial() {
    static int n = 0;
    return ++n;
  }
  int* live;
  int serial;
};

int serial_of(JointDist<int>* d) { return static_cast<CountedDist*>(d)->serial; }

struct QueryNet {
  explicit QueryNet(int n) {
    CerrCapture quiet;
    for (int i = 0; i < n; ++i) net.add_rand_var(i, 2);
  }
  BNet<int> net;
};

TEST(BNInferQueryTest, ObservedAndHiddenLists) {
  QueryNet q(4);
  BNInferQuery<int> query(q.net);
  EXPECT_TRUE(query.get_hidden_vars().empty());
  query.set_var_observed(3);
  query.set_var_hidden(3);
  EXPECT_THAT(query.get_hidden_vars(), ElementsAre(3));
  query.reset();
  EXPECT_THAT(query.get_hidden_vars(), ElementsAre(0, 1, 2, 3));
  query.set_var_observed(2);
  query.set_var_observed(2);
  query.set_var_hidden(0);
  EXPECT_THAT(query.get_hidden_vars(), ElementsAre(0, 1, 3));
  EXPECT_THAT(query.get_observed_vars(), ElementsAre(2));
  EXPECT_TRUE(query.is_observed(2));
  EXPECT_FALSE(query.is_observed(1));
  EXPECT_EQ(query.get_max_query_id(), 0);
}

TEST(BNInferQueryTest, QuerySlotsAreReusedAndOwnTheirPosteriors) {
  QueryNet q(4);
  int live = 0;
  {
    CountedDist proto(&live);
    BNInferQuery<int> query(q.net);
    query.reset();
    std::list<int> a{2, 0}, b{0, 1}, none;
    EXPECT_EQ(query.add_query(a, proto), 0);
    EXPECT_EQ(query.add_query(b, proto), 1);
    EXPECT_THAT(query.get_query_vars(), ElementsAre(2, 0, 1));
    EXPECT_TRUE(query.is_query(1));
    EXPECT_FALSE(query.is_query(3));
    EXPECT_EQ(query.add_query(none, proto), 2);
    const int first = serial_of(query.get_posterior(2));
    const int kept0 = serial_of(query.get_posterior(0)), kept1 = serial_of(query.get_posterior(1));
    EXPECT_EQ(live, 1 + 3);
    EXPECT_EQ(query.add_query(a, proto), 2);  // the free slot, with a fresh clone in place of the old
    EXPECT_GT(serial_of(query.get_posterior(2)), first);
    EXPECT_NE(serial_of(query.get_posterior(2)), proto.serial);  // a clone, not the prototype
    EXPECT_EQ(serial_of(query.get_posterior(0)), kept0);
    EXPECT_EQ(serial_of(query.get_posterior(1)), kept1);
    EXPECT_EQ(live, 1 + 3);  // the old posterior was destroyed
    query.get_query(0).clear();
    std::list<int> c{3};
    EXPECT_EQ(query.add_query(c, proto), 0);
    EXPECT_THAT(query.get_query_vars(), ElementsAre(2, 0, 1, 3));
    EXPECT_EQ(query.get_max_query_id(), 3);
    query.reset();
    EXPECT_EQ(live, 1);
    EXPECT_EQ(query.get_max_query_id(), 0);
    EXPECT_TRUE(query.get_query_vars().empty());

    std::list<int> twice{3, 3};
    query.reset_to_single_var_queries(twice, proto);
    EXPECT_TRUE(query.is_single_var_query());
    EXPECT_EQ(query.get_max_query_id(), 2);
    EXPECT_THAT(query.get_query(1), ElementsAre(3));
    EXPECT_THAT(query.get_query_vars(), ElementsAre(3));
    EXPECT_EQ(live, 1 + 2);
  }
  EXPECT_EQ(live, 0);  // the query destroyed its posteriors, the prototype was the caller's
}

}  // namespace
