// The best-N keeper of shared property biclusters: what it keeps and refuses, the order in which
// it is drained, and how long the biclusters it held live.
#include "analysis/propbic/pnbestbic.h"

#include <gtest/gtest.h>

#include "analysis/propbic/phash_testing.h"

using namespace phash_test;

namespace {

using Keeper = NBestMonotone<std::shared_ptr<PropVarBiclust>>;

// Each bic() call makes a new bicluster over the same one-property, one-gene graph and weight
// scheme, so a test can follow the lifetime of each one through its own weak pointer.
struct KeeperWorld {
  EdgeWorld w{2};
  KeeperWorld() {
    w.prop(0, 0);
    w.gene(0, 0);
    w.finish(-1.0f);
  }
  std::shared_ptr<PropVarBiclust> bic() {
    return std::make_shared<PropVarBiclust>(w.g, w.s, nullptr, nullptr);
  }
};

// With only the 5 kept and two slots still free, the 3 is refused: the threshold is the lowest
// kept score, not a full keeper, and the 7 above it still gets in.
TEST(PropBicKeeper, RefusesScoresBelowTheLowestKeptEvenWithFreeSlots) {
  KeeperWorld k;
  Keeper three(3);
  EXPECT_TRUE(three.attempt_insert(0, k.bic(), 5));
  EXPECT_FALSE(three.attempt_insert(1, k.bic(), 3));
  EXPECT_TRUE(three.attempt_insert(2, k.bic(), 7));
  EXPECT_EQ(three.get_size(), 2);
  EXPECT_EQ(three.get_worst_best(), 5);
  EXPECT_TRUE(three.attempt_insert(3, k.bic(), 5));  // equal to the threshold: accepted
  EXPECT_EQ(three.get_size(), 3);
}

// Once the test resets its own shared pointers, only a keeper slot can keep a bicluster alive, so
// expired() shows exactly what the keeper still holds.
TEST(PropBicKeeper, AKeptBiclusterLivesWhileAKeeperOrAnExtractedRecordHoldsIt) {
  KeeperWorld k;
  std::weak_ptr<PropVarBiclust> four, six, nine, refused;
  {
    Keeper two(2);
    auto b4 = k.bic(), b6 = k.bic(), b9 = k.bic();
    four = b4, six = b6, nine = b9;
    two.attempt_insert(4, b4, 4);
    two.attempt_insert(6, b6, 6);
    b4.reset(), b6.reset();
    EXPECT_FALSE(four.expired());
    two.attempt_insert(9, b9, 9);  // evicts the 4
    b9.reset();
    // The 4 was the lowest of three scores in two slots, so its slot was dropped and with it the
    // last owner of that bicluster.
    EXPECT_TRUE(four.expired());

    // Refused by three keepers: held by none of them.
    Keeper a(1), b(1), c(1);
    // Each one-slot keeper now holds a 10, so the 1 offered next lies below every threshold and no
    // keeper takes a reference to it.
    for (Keeper* x : {&a, &b, &c}) x->attempt_insert(0, k.bic(), 10);
    auto low = k.bic();
    refused = low;
    for (Keeper* x : {&a, &b, &c}) EXPECT_FALSE(x->attempt_insert(1, low, 1));
    low.reset();
    EXPECT_TRUE(refused.expired());
    EXPECT_FALSE(six.expired());
  }
  // Destroying the keeper released the rest.
  EXPECT_TRUE(six.expired());
  EXPECT_TRUE(nine.expired());
}

TEST(PropBicKeeper, DrainsLowestFirstAndReleasesEachRecordWithItsCaller) {
  KeeperWorld k;
  Keeper three(3);
  std::vector<std::weak_ptr<PropVarBiclust>> held;
  for (float s : {2.0f, 8.0f, 5.0f}) {
    auto b = k.bic();
    held.push_back(b);
    three.attempt_insert(static_cast<int>(s), b, s);
  }
  std::vector<float> order;
  while (three.get_size() > 0) {
    auto rec = three.extract_worst_best();
    order.push_back(rec.score);
    // The ids were the scores cast to int, so 2, 8 and 5 map back to the insertion indices 0, 1
    // and 2; the record still owns its bicluster here.
    EXPECT_FALSE(held[rec.id == 2 ? 0 : rec.id == 8 ? 1 : 2].expired());
    const std::weak_ptr<PropVarBiclust> mine = rec.val;
    // Dropping the caller's record must free the bicluster, which proves the keeper kept no copy
    // after extracting it.
    rec.val.reset();
    EXPECT_TRUE(mine.expired()) << "the keeper still holds the record of " << rec.score;
  }
  EXPECT_EQ(order, (std::vector<float>{2, 5, 8}));

  // On an empty keeper, del_worst_best only logs the -1 minimum and leaves the size at 0.
  const std::string log = stderr_of([&] { three.del_worst_best(); });
  EXPECT_EQ(log, "del wor Nbest, min -1\n");
  EXPECT_EQ(three.get_size(), 0);

  Keeper two(2);
  auto b = k.bic();
  std::weak_ptr<PropVarBiclust> gone = b;
  two.attempt_insert(0, b, 1.0f);
  two.attempt_insert(1, k.bic(), 3.0f);
  b.reset();
  const std::string del = stderr_of([&] { two.del_worst_best(); });
  // Only the prefix is pinned here; the deleted record is the score-1 one, as the expiry of b
  // shows.
  EXPECT_EQ(del.rfind("del wor Nbest, min ", 0), 0u);
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(two.get_size(), 1);
}

}  // namespace
