// Random-access lists: a random sequence against std::list with the link invariants checked after
// every step, small id-space cases, and the partition list's subset runs.
#include "stdalg/ds/ralist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <random>

namespace {

// Forward and backward walks both give the reference order, and membership matches.
void expect_matches(RaList<int>& l, const std::list<std::pair<int, int>>& ref) {
  // Each walk copies (id, value) pairs, so a wrong id or a wrong value both fail the comparison
  // against the reference.
  std::vector<std::pair<int, int>> fwd, bwd;
  RaListIter<int> it = l.begin();
  for (it.first(); it.is_valid(); ++it) fwd.emplace_back(it.get_id(), *it);
  // The backward walk starts at end() and steps with -- while valid; its result is reversed so it
  // can be compared with the same front-to-back reference.
  for (RaListIter<int> b = l.end(); b.is_valid(); --b) bwd.emplace_back(b.get_id(), *b);
  std::reverse(bwd.begin(), bwd.end());
  const std::vector<std::pair<int, int>> want(ref.begin(), ref.end());
  ASSERT_EQ(fwd, want);
  ASSERT_EQ(bwd, want);
  ASSERT_EQ(l.get_size(), static_cast<int>(ref.size()));
  int members = 0;
  // Probes run from -1 up to the id space size inclusive, so the total equals get_size only if
  // every id outside the list, including both out-of-range ends, reports non-member.
  for (int id = -1; id <= l.get_id_space_size(); ++id) members += l.is_member(id);
  ASSERT_EQ(members, l.get_size());
}

TEST(RaList, RandomOperationsAgreeWithStdList) {
  // The constructor writes a one-line trace with its id space size to the error stream; capturing
  // it keeps the output clean and checks the text.
  testing::internal::CaptureStderr();
  RaList<int> l(5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RaList with 5\n");
  std::list<std::pair<int, int>> ref;  // (id, value)
  // A fixed seed makes the 1500-step sequence the same on each run.
  std::mt19937 rng(4);
  for (int step = 0; step < 1500; ++step) {
    // Draw 0 pushes front, 1 pushes back, 2 inserts after a random element, 3 to 5 remove one; on
    // an empty list draws 2 to 5 do nothing.
    const int op = std::uniform_int_distribution<int>(0, 5)(rng);
    const int v = step;
    auto pick = [&]() {
      auto it = ref.begin();
      // The index spans 0 to size-1; pick is only called after the non-empty checks below.
      std::advance(it, std::uniform_int_distribution<int>(0, ref.size() - 1)(rng));
      return it;
    };
    if (op == 0) {
      ref.emplace_front(l.push_front(v), v);
    } else if (op == 1) {
      ref.emplace_back(l.push_back(v), v);
    } else if (op == 2 && !ref.empty()) {
      auto at = pick();
      // insert_after takes the value first and the anchor id second; the returned id goes right
      // after the anchor in the reference too.
      const int id = l.insert_after(v, at->first);
      ref.emplace(std::next(at), id, v);
    } else if (op >= 3 && !ref.empty()) {
      auto at = pick();
      l.remove(at->first);
      ref.erase(at);
    }
    // The check runs after every step, including steps that changed nothing.
    expect_matches(l, ref);
  }
  l.clear();
  expect_matches(l, {});
}

TEST(RaList, IdSpaceExamples) {
  testing::internal::CaptureStderr();
  RaList<int> l(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RaList with 0\n");
  // With id space 0 the first automatic id is 0, and it grows the space to 1.
  EXPECT_EQ(l.push_back(1), 0);
  EXPECT_EQ(l.get_id_space_size(), 1);
  l.remove(0);
  EXPECT_EQ(l.get_front_id(), -1);
  EXPECT_EQ(l.get_back_id(), -1);
  EXPECT_FALSE(l.is_member(0));

  testing::internal::CaptureStderr();
  RaList<int> m(0);
  testing::internal::GetCapturedStderr();
  // An explicit id of 10 is taken as given and grows the space to 11, leaving ids 0 to 9 unused.
  EXPECT_EQ(m.push_back(7, 10), 10);
  EXPECT_EQ(m.get_id_space_size(), 11);
  for (int id = 0; id < 10; ++id) EXPECT_FALSE(m.is_member(id));
  // The next automatic id is the space size, 11, not one of the gaps.
  EXPECT_EQ(m.push_back(8), 11);
  EXPECT_FALSE(m.is_member(-1));
  EXPECT_FALSE(m.is_member(m.get_id_space_size()));
  // An id freed by remove comes back only when passed explicitly.
  m.remove(10);
  // After 11 was pushed the space is 12, so 12 is handed out.
  EXPECT_EQ(m.push_front(9), 12);
  EXPECT_EQ(m.push_front(9, 10), 10);
  EXPECT_EQ(m.get_front(), 9);
  EXPECT_EQ(m.get_back(), 8);
  // After reserve(20) the free id reported is 20, while the element count stays 3.
  m.reserve(20);
  EXPECT_EQ(m.get_free_id(), 20);
  EXPECT_EQ(m.get_size(), 3);
}

TEST(RaPartitionList, SubsetsStayContiguousRuns) {
  testing::internal::CaptureStderr();
  RaPartitionList<int> p(0);
  testing::internal::GetCapturedStderr();
  // A fresh partition list has no members: popping any subset, here 0 and 9, gives -1.
  EXPECT_EQ(p.pop_subset(0), -1);
  EXPECT_EQ(p.pop_subset(9), -1);
  EXPECT_TRUE(p.empty_susbset(3));
  EXPECT_EQ(p.get_subset_head(3), -1);

  const int a = p.push_back_subset(1, 100);
  const int b = p.push_back_subset(1, 101);
  const int c = p.push_back_subset(2, 200);  // goes to the back of the whole list
  const int d = p.push_back_subset(1, 102);  // right after subset 1's back, before subset 2
  std::vector<int> order;
  RaListIter<int> it = p.begin();
  for (it.first(); it.is_valid(); ++it) order.push_back(it.get_id());
  EXPECT_EQ(order, (std::vector<int>{a, b, d, c}));
  EXPECT_EQ(p.get_subset_head(1), a);

  auto members = [&](int k) {
    std::vector<int> ids;
    // The subset iterator starts at the subset's head and stops after its back, never running into
    // the next subset.
    for (RaPartitListIter<int> s(p, k); s.is_valid(); ++s) ids.push_back(s.get_cur_id());
    return ids;
  };
  EXPECT_EQ(members(1), (std::vector<int>{a, b, d}));
  EXPECT_EQ(members(2), (std::vector<int>{c}));
  EXPECT_TRUE(members(0).empty());

  p.remove_abs(a);  // front of subset 1
  EXPECT_EQ(members(1), (std::vector<int>{b, d}));
  p.remove_abs(d);  // back of subset 1
  EXPECT_EQ(members(1), (std::vector<int>{b}));
  EXPECT_FALSE(p.is_member(d));

  EXPECT_EQ(p.pop_subset(1), b);  // popped but still linked
  EXPECT_TRUE(p.is_member(b));
  EXPECT_TRUE(p.empty_susbset(1));
  // Popping the last member resets both ends of the subset record to -1.
  EXPECT_EQ(p.subsets[1].front_id, -1);
  EXPECT_EQ(p.subsets[1].back_id, -1);

  p.push_back_subset(2, 201);
  p.push_back_subset(2, 202);
  // Built on subset -1 the iterator is invalid; restart(2) puts it on subset 2's head, c.
  RaPartitListIter<int> later(p, -1);
  EXPECT_FALSE(later.is_valid());
  later.restart(2);
  EXPECT_EQ(later.get_cur_id(), c);
  // Removing subset 2 unlinks c, 201 and 202 from the whole list.
  p.remove_subset(2);
  EXPECT_TRUE(p.empty_susbset(2));
  EXPECT_EQ(p.get_size(), 1);  // only b is left in the list
  EXPECT_EQ(p.get_front_id(), b);
}

}  // namespace
