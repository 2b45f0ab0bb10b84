// Indexed binomial heap: random operation sequences against std::multimap with verify() after
// each step, small insert-extract sequences, removal under an infinite minimum, keys that are not
// numbers refused, copying, verification messages and printing; the node store; rekey against
// change; and the block pool.
#include "stdalg/ds/heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "stdalg/ds/pool.h"

namespace {

// Drains a heap and returns the ids in extraction order.
std::vector<int> drain(HeapBin& h) {
  std::vector<int> ids;
  for (int id = h.extract_min(); id != -1; id = h.extract_min()) ids.push_back(id);
  return ids;
}

TEST(HeapBin, RandomOperationsAgreeWithMultimap) {
  std::mt19937 rng(11);
  HeapBin h(true);
  std::map<int, double> key_of;        // id -> key
  std::multimap<double, int> by_key;   // key -> id
  auto erase = [&](int id) {
    auto range = by_key.equal_range(key_of[id]);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == id) { by_key.erase(it); break; }
    key_of.erase(id);
  };
  auto random_present = [&]() {
    auto it = key_of.begin();
    std::advance(it, std::uniform_int_distribution<int>(0, key_of.size() - 1)(rng));
    return it->first;
  };
  for (int step = 0; step < 4000; ++step) {
    // Few distinct keys, so ties are frequent.
    const double key = std::uniform_int_distribution<int>(-20, 20)(rng) * 0.5;
    const int op = std::uniform_int_distribution<int>(0, 9)(rng);
    if (op < 4 || key_of.empty()) {
      int id;
      do id = std::uniform_int_distribution<int>(0, 300)(rng); while (key_of.count(id));
      h.insert(id, key);
      key_of[id] = key;
      by_key.emplace(key, id);
    } else if (op < 6) {
      double got = 0;
      const int id = h.extract_min(got);
      ASSERT_NE(id, -1);
      ASSERT_EQ(got, by_key.begin()->first);
      ASSERT_EQ(key_of.at(id), got) << "extracted id holds another key";
      erase(id);
    } else if (op < 8) {
      const int id = random_present();
      ASSERT_EQ(h.change(id, key), key_of[id]);
      erase(id);
      key_of[id] = key;
      by_key.emplace(key, id);
    } else {
      const int id = random_present();
      ASSERT_EQ(h.remove(id), key_of[id]);
      erase(id);
    }
    testing::internal::CaptureStderr();
    const bool ok = h.verify();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok) << "step " << step << ": " << err;
    for (int id = -1; id <= 302; ++id) {
      ASSERT_EQ(h.is_used(id), key_of.count(id) == 1) << id;
      if (key_of.count(id)) {
        ASSERT_EQ(h.value(id), key_of[id]);
      }
    }
  }
  // Draining gives non-decreasing keys.
  double prev = -1e300, k = 0;
  while (h.extract_min(k) != -1) {
    ASSERT_GE(k, prev);
    prev = k;
  }
}

TEST(HeapBin, EmptyExtractsAndSmallInsertExtractSequences) {
  HeapBin h(true);
  int ik = 99;
  float fk = 9.5f;
  double dk = 8.5;
  EXPECT_EQ(h.extract_min(ik), -1);
  EXPECT_EQ(h.extract_min(fk), -1);
  EXPECT_EQ(h.extract_min(dk), -1);
  EXPECT_EQ(ik, 99);
  EXPECT_EQ(fk, 9.5f);
  EXPECT_EQ(dk, 8.5);
  h.insert(4, -2.7);
  EXPECT_EQ(h.extract_min(ik), 4);
  EXPECT_EQ(ik, -2);

  // Equal keys: the later of two linked roots becomes the parent.
  h.insert(1, 5);
  h.insert(2, 3.0f);
  h.insert(3, 3.0);
  EXPECT_EQ(drain(h), (std::vector<int>{2, 3, 1}));

  h.insert(7, 2.5);
  EXPECT_EQ(h.change(7, 2.5), 2.5);
  EXPECT_EQ(h.change(7, 4), 2.5);
  EXPECT_EQ(h.value(7), 4.0);

  EXPECT_FALSE(h.is_used(-1));
  HeapBin plain(false);
  plain.insert(0, 1.0);
  EXPECT_FALSE(plain.is_used(0));

  h.reset(0);
  EXPECT_EQ(h.min, nullptr);
  EXPECT_EQ(h.extract_min(), -1);
  h.insert(1000, 1.0);
  h.insert(0, 2.0);
  EXPECT_EQ(drain(h), (std::vector<int>{1000, 0}));
}

TEST(HeapBin, RemovingAnEntryKeepsTheOrderOfTheOthers) {
  HeapBin h(true), ref(true);
  const double keys[] = {0.5, 3, 1, 4, 1, 5, 9, 2, 6};
  for (int i = 0; i < 9; ++i) {
    h.insert(i, keys[i]);
    ref.insert(i, keys[i]);
  }
  EXPECT_EQ(h.remove(5), 5.0);
  std::vector<int> want = drain(ref);
  want.erase(std::find(want.begin(), want.end(), 5));
  EXPECT_EQ(drain(h), want);
}

// With a minimum of -inf no key lies below it; the entry must still go.
TEST(HeapBin, RemoveWorksUnderInfiniteMinimum) {
  HeapBin h(true);
  h.insert(0, -std::numeric_limits<double>::infinity());
  for (int i = 1; i < 8; ++i) h.insert(i, double(i));
  EXPECT_EQ(h.remove(6), 6.0);
  EXPECT_EQ(h.remove(2), 2.0);
  EXPECT_FALSE(h.is_used(6));
  EXPECT_FALSE(h.is_used(2));
  EXPECT_TRUE(h.verify());
  std::vector<int> rest = drain(h);
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<int>{0, 1, 3, 4, 5, 7}));
}

// A key that is not a number orders against nothing: lowering a key below a NaN parent made the
// node the cached minimum and the next extraction walked off the root list. Every way a key gets
// in refuses it, rekey on its inline paths too (raised key on a leaf, lowered key under a parent).
TEST(HeapBinDeathTest, KeysThatAreNotNumbersAreFatal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // ids 0..6 keyed 0..6: trees of 4 (root 0), 2 (root 4, child 5) and 1 (root 6).
  auto heap = [] {
    auto h = std::make_unique<HeapBin>(true);
    for (int i = 0; i < 7; ++i) h->insert(i, double(i));
    return h;
  };
  const std::function<void()> cases[] = {
      [&] { heap()->insert(7, nan); },
      [&] { heap()->insert(7, static_cast<float>(nan)); },
      [&] { heap()->change(3, nan); },
      [&] { heap()->change(3, static_cast<float>(nan)); },
      [&] { heap()->rekey(6, nan); },
      [&] { heap()->rekey(0, nan); },
      [&] { heap()->rekey(5, nan); },
  };
  for (const auto& c : cases)
    EXPECT_DEATH(c(), "HeapBin: a key that is not a number for id [0-9]");
}

TEST(HeapBin, CopiesAlwaysHaveATableAndAssignmentKeepsTheTargets) {
  HeapBin plain(false);
  for (int i = 0; i < 20; ++i) plain.insert(i, double((i * 7) % 20));
  HeapBin copy(plain);
  EXPECT_TRUE(copy.use_table);
  EXPECT_TRUE(copy.is_used(19));
  HeapBin target(false);
  target.insert(50, 1.0);
  target = copy;
  EXPECT_FALSE(target.use_table);
  EXPECT_FALSE(target.is_used(19));
  target = target;
  std::vector<int> a = drain(target), b = drain(plain);
  EXPECT_EQ(a.size(), 20u);
  EXPECT_EQ(a, b);
}

TEST(HeapBin, VerifyReportsCorruption) {
  struct Case {
    const char* what;
    void (*corrupt)(HeapBin&);
  };
  const Case cases[] = {
      {"value is not increasing",
       [](HeapBin& h) { h.roots->sibling->child->value = -100; }},
      {"entry 3 in table is corrupted",
       [](HeapBin& h) { h.table[3] = h.table[4]; }},
      {"degree is not increasing", [](HeapBin& h) { h.roots->degree = 5; }},
  };
  for (const Case& c : cases) {
    HeapBin h(true);
    for (int i = 0; i < 6; ++i) h.insert(i, double(i));  // trees of degree 1 and 2
    c.corrupt(h);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(h.verify());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(c.what), std::string::npos) << c.what;
    h.table.assign(h.table.size(), nullptr);  // leave destruction to the node chains
  }
}

TEST(HeapBin, PrintForms) {
  HeapBin h(true);
  std::ostringstream empty;
  h.HeapBase::print(empty);
  EXPECT_EQ(empty.str(), "");
  h.insert(3, 1.5);
  h.insert(4, 2.5);
  std::ostringstream os;
  h.HeapBase::print(os);
  EXPECT_EQ(os.str(), " Min: 3\n");
  std::ostringstream node;
  h.min->printon(node);
  EXPECT_EQ(node.str(), " node 3 {\n  Value: 1.5\n }\n");
  std::ostringstream none;
  testing::internal::CaptureStderr();
  h.print(none);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "NYI\n");
  EXPECT_EQ(none.str(), "");
}

// ---- block pool ----

using TestPool = Pool<48>;

TEST(Pool, ReusesTheLastReleasedBlockAndFreesOnlyTheList) {
  TestPool::free_all();
  void* a = TestPool::allocate(48);
  void* b = TestPool::allocate(48);
  EXPECT_NE(a, b);
  TestPool::release(a);
  TestPool::release(b);
  EXPECT_EQ(TestPool::allocate(48), b);  // last in, first out
  EXPECT_EQ(TestPool::allocate(48), a);
  TestPool::release(a);
  TestPool::free_all();
  TestPool::free_all();  // harmless on an empty list
  EXPECT_EQ(TestPool::free_count(), 0u);
  void* c = TestPool::allocate(48);  // fresh
  // b was in use during free_all and stays valid.
  std::memset(b, 0x5A, 48);
  TestPool::release(b);
  TestPool::release(c);
  EXPECT_EQ(TestPool::free_count(), 2u);
  TestPool::free_all();
}

// ---- node store and rekey ----

TEST(HeapBin, NodeStoreIsReusedAfterRemovalAndReset) {
  HeapBin h(true);
  for (int i = 0; i < 100; ++i) h.insert(i, double(i));
  const std::size_t cap = h.store_capacity();
  EXPECT_GE(cap, 100u);
  drain(h);
  for (int i = 0; i < 100; ++i) h.insert(i, double(-i));  // freed nodes first
  EXPECT_EQ(h.store_capacity(), cap);
  h.reset(-1);
  for (int i = 0; i < 100; ++i) h.insert(i, double(i % 7));
  EXPECT_EQ(h.store_capacity(), cap);
  EXPECT_TRUE(h.verify());
  for (int i = 1000; i < 21000; ++i) h.insert(i, double(i % 13));  // many blocks
  EXPECT_TRUE(h.verify());
  EXPECT_EQ(drain(h).size(), 20100u);
  // A reset with entries present and freed nodes waiting: all count as fresh, none is handed out
  // twice.
  HeapBin g(true);
  for (int i = 0; i < 10; ++i) g.insert(i, double(i));
  for (int i = 0; i < 4; ++i) g.extract_min();
  g.reset(-1);
  for (int i = 0; i < 20; ++i) g.insert(i, double(i % 3));
  ASSERT_TRUE(g.verify());  // a node handed out twice makes the lists cyclic
  EXPECT_EQ(drain(g).size(), 20u);
}

// A reset clears only the entries of the nodes it hands back: the table keeps its length, every
// id reads as absent (also ids whose nodes were freed and reused before), and a refill works.
TEST(HeapBin, ResetLeavesEveryIdAbsentAndKeepsTheTableLength) {
  HeapBin h(true);
  for (int i = 0; i < 300; ++i) h.insert(i * 7 % 300, double(i % 5));
  for (int i = 0; i < 50; ++i) h.remove(i * 3);  // freed nodes, reused below under other ids
  for (int i = 0; i < 20; ++i) h.insert(1000 + i, 0.5);
  const std::size_t len = h.table.size();
  h.reset(-1);
  EXPECT_EQ(h.table.size(), len);
  for (std::size_t id = 0; id < len; ++id) ASSERT_FALSE(h.is_used(static_cast<int>(id))) << id;
  HeapBin fresh(true);
  for (int i = 0; i < 10; ++i) {
    h.insert(9 - i, double(i % 2));
    fresh.insert(9 - i, double(i % 2));
  }
  EXPECT_TRUE(h.verify());
  EXPECT_TRUE(h.is_used(3));
  EXPECT_FALSE(h.is_used(1005));
  EXPECT_EQ(drain(h), drain(fresh));  // ties too
}

// An image restores the very heap its insertions built (equal keys come out in the same order,
// and later changes act alike), only into the heap it was taken from, and only from a store
// without freed nodes.
TEST(HeapBin, SavedImageRestoresTheHeapItsInsertionsBuilt) {
  HeapBin h(true), other(true);
  HeapBin::Image image;
  for (int i = 0; i < 500; ++i) h.insert(i, double(i % 4));  // many blocks, many ties
  ASSERT_TRUE(h.save(image));
  const std::vector<int> want = drain(h);
  for (int round = 0; round < 2; ++round) {
    h.reset(-1);
    h.insert(7, -1.0);  // the restore drops whatever the heap holds
    ASSERT_TRUE(h.restore(image));
    EXPECT_TRUE(h.verify());
    EXPECT_EQ(h.is_used(499), true);
    h.change(3, -2.0);
    h.remove(100);
    EXPECT_EQ(drain(h).front(), 3);
  }
  ASSERT_TRUE(h.restore(image));
  EXPECT_EQ(drain(h), want);
  EXPECT_FALSE(other.can_restore(image));
  other.insert(1, 1.0);
  EXPECT_FALSE(other.restore(image));
  EXPECT_EQ(other.extract_min(), -1);
  h.insert(1, 1.0);
  h.insert(2, 2.0);
  h.extract_min();
  EXPECT_FALSE(h.save(image));  // a freed node waits
}

// rekey is change with inline shortcuts: the same operations on two heaps, one re-keyed by each,
// give the same extraction order whatever the ties, also for infinite keys and zeros of either sign.
TEST(HeapBin, RekeyKeepsTheOrderThatChangeGives) {
  std::mt19937 rng(5);
  const double specials[] = {std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), -0.0, 0.0};
  for (int round = 0; round < 20; ++round) {
    HeapBin a(true), b(true);
    std::vector<int> present;
    for (int step = 0; step < 600; ++step) {
      const int op = std::uniform_int_distribution<int>(0, 9)(rng);
      double key = std::uniform_int_distribution<int>(-12, 12)(rng) * 0.25;  // frequent ties
      if (std::uniform_int_distribution<int>(0, 49)(rng) == 0)
        key = specials[std::uniform_int_distribution<int>(0, 3)(rng)];
      if (op < 3 || present.empty()) {
        const int id = static_cast<int>(a.table.size());
        a.insert(id, key);
        b.insert(id, key);
        present.push_back(id);
      } else if (op == 3) {  // a peek, as the composite heap makes: min is then kept current
        a.find_min();
        b.find_min();
        ASSERT_EQ(a.min->id, b.min->id);
      } else if (op < 8) {
        const int id = present[std::uniform_int_distribution<std::size_t>(0, present.size() - 1)(rng)];
        const double ka = a.change(id, key);
        const double kb = b.rekey(id, key);
        ASSERT_EQ(ka, kb);
        const double va = a.value(id), vb = b.value(id);  // also the sign of a zero key
        ASSERT_EQ(std::memcmp(&va, &vb, sizeof va), 0);
      } else {
        const int ia = a.extract_min();
        ASSERT_EQ(ia, b.extract_min());
        present.erase(std::find(present.begin(), present.end(), ia));
      }
    }
    ASSERT_TRUE(a.verify() && b.verify());
    ASSERT_EQ(drain(a), drain(b));
  }
}

}  // namespace
