// Tests of the assignment iterators (visited cells, hidden variables, the state dump), of the
// subset odometer with its hook sequence, and of the subset and partition walks, on the
// small hand-worked cases.
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "stdalg/ds/assigniter.h"
#include "stdalg/ds/bitvec_testing.h"
#include "stdalg/ds/dsetassign_testing.h"

namespace {

// Restarts the iterator on a and collects every visited cell id until cur reaches size; an empty
// result means restart already ended the walk.
std::vector<unsigned> visited(DsetAssignIter& it, const DsetAssign& a) {
  std::vector<unsigned> ids;
  for (it.restart(&a); it.cur < it.size; ++it) ids.push_back(it.cur);
  return ids;
}

// Six samples; base values {0,1,2} {3,4} {5}; x = {0,3} {1,4,5} {2}; y = {0,1,2} {3,4,5}.
class AssignWalk : public testing::Test {
 protected:
  AssignWalk() : space(quiet_space(2, 3)), a(space.get(), 3, 3, 6, false) {
    // Each variable is a list of value sets over the six samples; b is the base variable, and x
    // and y are the further ones the tests add.
    b = {bitvec_of(6, {0, 1, 2}), bitvec_of(6, {3, 4}), bitvec_of(6, {5})};
    x = {bitvec_of(6, {0, 3}), bitvec_of(6, {1, 4, 5}), bitvec_of(6, {2})};
    y = {bitvec_of(6, {0, 1, 2}), bitvec_of(6, {3, 4, 5})};
    // The insert calls take vectors of pointers, so each value list is also kept as pointers;
    // ptrs[0], ptrs[1] and ptrs[2] belong to b, x and y.
    for (auto* set : {&b, &x, &y}) {
      std::vector<const ds_bitvec*> p;
      for (auto& v : *set) p.push_back(&v);
      ptrs.push_back(p);
    }
    // The base variable goes in first so that it holds slot 0, which restart requires.
    a.insert_base_var(7, ptrs[0]);
  }
  std::unique_ptr<MultiDimIdSpace> space;
  DsetAssign a;
  std::vector<ds_bitvec> b, x, y;
  std::vector<std::vector<const ds_bitvec*>> ptrs;
};

// With the base variable alone, cell 0 is the only combination; the dump shows its zero fields and
// the base value counts 3, 2 and 1, the sizes of b's three value sets.
TEST_F(AssignWalk, BaseOnlyVisitsCellZero) {
  DsetAssignIter it;
  EXPECT_EQ(visited(it, a), std::vector<unsigned>{0});
  it.restart(&a);
  std::ostringstream os;
  it.dump_state(os);
  EXPECT_EQ(os.str(), "0 0 0 : 3 2 1 ");
}

// No sample falls in the further variable's only value set, so no combination has a sample and
// restart leaves cur at or past size.
TEST_F(AssignWalk, EmptyFurtherVariableEndsAtOnce) {
  ds_bitvec none(6);
  std::vector<const ds_bitvec*> empty{&none, nullptr};
  a.insert_var(8, empty);
  DsetAssignIter it;
  it.restart(&a);
  EXPECT_GE(it.cur, it.size);
}

TEST_F(AssignWalk, TwoFurtherSlotsVisitFullCombinationsOnly) {
  a.insert_var(8, ptrs[1]);
  a.insert_var(9, ptrs[2]);
  DsetAssignIter it;
  // x field (bits 2-3) and y field (bits 4-5) both non-zero; x = 3, y = 1 and x = 3, y = 2:
  // sample 2 is (x 2, y 0) -> id 3<<2 | 1<<4 = 28; the others: x0y0 {0} 20, x1y0 {1} 24,
  // x0y1 {3} 36, x1y1 {4,5} 40.
  EXPECT_EQ(visited(it, a), (std::vector<unsigned>{20, 24, 28, 36, 40}));
  // After one step the walk is on cell 24, sample 1's cell: fields 0, 2 (x value 1) and 1 (y value
  // 0); sample 1 has base value 0, so the counts read 1 0 0.
  std::ostringstream os;
  it.restart(&a);
  ++it;
  it.dump_state(os);
  EXPECT_EQ(os.str(), "0 2 1 : 1 0 0 ");
}

TEST_F(AssignWalk, HiddenVariableIsMarginalised) {
  a.insert_var(8, ptrs[1]);
  a.insert_var(9, ptrs[2]);
  DsetAssignIterHide it;
  // Hiding x puts its field, bits 2-3 (value 12), into the anti mask, as the stderr trace shows,
  // so only the y field varies.
  it.hidden.insert(8);
  testing::internal::CaptureStderr();
  it.restart(&a);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "checking for hide 8\nith var is 7\nith var is 8\nadd to anti mask 0 12\n"
            "ith var is 9\n");
  std::vector<unsigned> ids;
  for (; it.cur < it.size; ++it) ids.push_back(it.cur);
  EXPECT_EQ(ids, (std::vector<unsigned>{16, 32}));  // y = 0 and y = 1, x open
  // Cell 17 splits cell 16 (y value 0, samples 0-2) by base value 0, which holds all three
  // samples; cell 34 takes y value 1 (samples 3-5) with base value 1, samples 3 and 4.
  EXPECT_EQ(a.cell_count(16 + 1), 3);
  EXPECT_EQ(a.cell_count(32 + 2), 2);
}

// Records the hook calls as "+j:id" and "-j:id".
class RecordingIter : public IdDSetIter {
 public:
  using IdDSetIter::IdDSetIter;
  void on_remove_from_set(int j, int id) override { note("-", j, id); }
  void on_add_to_set(int j, int id) override { note("+", j, id); }
  // Appends "+j:id" or "-j:id" and a blank, so the whole hook sequence can be compared as one
  // string.
  void note(const char* what, int j, int id) {
    log += what + std::to_string(j) + ":" + std::to_string(id) + " ";
  }
  std::string log;
};

// Steps until valid drops, copying the current subset each time; the iterator must already be
// restarted.
std::vector<std::vector<int>> all_subsets(IdDSetIter& it) {
  std::vector<std::vector<int>> out;
  std::vector<int> cur;
  for (; it.valid; ++it) {
    it.get_cur_set(cur);
    out.push_back(cur);
  }
  return out;
}

TEST(IdDSetIter, ForcedIdWithHookSequence) {
  ds_bitvec mask = bitvec_of(8, {1, 3, 5, 7});
  std::set<int> forced{3}, lead;
  // With defer true the constructor does not restart, so the iterator stays invalid until restart
  // is called.
  RecordingIter it(2, &mask, &forced, &lead, true);
  EXPECT_FALSE(it.valid);
  it.restart(&mask, &forced, &lead);
  // The forced id 3 leads the candidate list; the other mask members follow in increasing order.
  EXPECT_EQ(it.cands, (std::vector<int>{3, 1, 5, 7}));
  EXPECT_EQ(all_subsets(it), (std::vector<std::vector<int>>{{3, 1}, {3, 5}, {3, 7}}));
  // Each step removes the member at position 1 and adds the next candidate there; the forced id at
  // position 0 stays until the walk ends, when both members are removed.
  EXPECT_EQ(it.log, "+0:3 +1:1 -1:1 +1:5 -1:5 +1:7 -1:7 -0:3 ");
  EXPECT_FALSE(it.valid);
}

TEST(IdDSetIter, LeadPositionAndEdgeSizes) {
  struct Case {
    int k;
    std::set<int> forced, lead;
    std::initializer_list<int> mask;
    std::vector<int> cands;
    std::vector<std::vector<int>> subsets;
  } cases[] = {
      {1, {}, {4}, {2, 4, 6}, {4, 2, 6}, {{4}, {2}}},
      {1, {}, {4}, {4}, {4}, {{4}}},
      {0, {}, {}, {1, 2}, {1, 2}, {{}}},
      {2, {}, {}, {0, 1, 2}, {0, 1, 2}, {{0, 1}, {0, 2}, {1, 2}}},
      {2, {}, {5, 6}, {1, 5, 6}, {5, 6, 1}, {{5, 6}, {5, 1}, {6, 1}}},
      {3, {}, {}, {0, 1}, {0, 1}, {}},           // too few candidates
      {1, {2}, {4}, {1, 2, 4}, {}, {}},          // k below forced + lead: not restarted
  };
  // With defer false each case restarts in the constructor; the last case expects no candidates
  // and no subsets because k is below the forced and lead ids together.
  for (const Case& c : cases) {
    ds_bitvec mask = bitvec_of(8, c.mask);
    IdDSetIter it(c.k, &mask, &c.forced, &c.lead, false);
    EXPECT_EQ(it.cands, c.cands) << "k " << c.k;
    EXPECT_EQ(all_subsets(it), c.subsets) << "k " << c.k;
  }
}

TEST(subset_iter, WalksWithShortTailsAndExclusions) {
  subset_iter it;
  std::vector<std::vector<int>> got;
  // The expected list includes shorter tails such as {0, 4} and the single {4} after runs of full
  // subsets; cur_size gives each one's length.
  for (it.first(5, 3, nullptr, 0); it.valid; ++it)
    got.emplace_back(it.cur.begin(), it.cur.begin() + it.cur_size);
  EXPECT_EQ(got, (std::vector<std::vector<int>>{{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 2, 3},
                                                 {0, 2, 4}, {0, 3, 4}, {0, 4}, {1, 2, 3},
                                                 {1, 2, 4}, {1, 3, 4}, {1, 4}, {2, 3, 4},
                                                 {2, 4}, {3, 4}, {4}}));
  std::vector<int> excluded{0};
  got.clear();
  // Value 0 is excluded, leaving 1, 2 and 3 to draw from.
  for (it.first(4, 2, &excluded, 1); it.valid; ++it)
    got.emplace_back(it.cur.begin(), it.cur.begin() + it.cur_size);
  EXPECT_EQ(got, (std::vector<std::vector<int>>{{1, 2}, {2, 3}}));

  // No values at all gives no subset; k = 0 gives one empty subset, and the next step ends the
  // walk.
  it.first(0, 2, nullptr, 0);
  EXPECT_FALSE(it.valid);
  it.first(4, 0, nullptr, 0);
  EXPECT_TRUE(it.valid);
  EXPECT_EQ(it.cur_size, 0);
  ++it;
  EXPECT_FALSE(it.valid);
}

TEST(comb_part_iter, OrderedSplitsAndTheEndLine) {
  comb_part_iter it;
  std::vector<std::vector<int>> got;
  testing::internal::CaptureStderr();
  // Spreading 5 - 3 = 2 over three parts yields six splits in lexicographic order, with one trace
  // line from first and one when the walk runs out.
  for (it.first(5, 3); it.valid; ++it) got.push_back(it.parts);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "combpart first with n 5 k 3\nCPIter invalid now\n");
  EXPECT_EQ(got, (std::vector<std::vector<int>>{
                     {0, 0, 2}, {0, 1, 1}, {0, 2, 0}, {1, 0, 1}, {1, 1, 0}, {2, 0, 0}}));

  testing::internal::CaptureStderr();
  // n = k leaves nothing to spread, so the all-zero split is the only one.
  it.first(3, 3);
  EXPECT_EQ(it.parts, (std::vector<int>{0, 0, 0}));
  ++it;
  EXPECT_FALSE(it.valid);
  // n below k gives no split, and the expected stderr shows first writes no line in that case; the
  // end of the one-part walk after first(4, 1) writes no "invalid now" line either.
  it.first(2, 3);
  EXPECT_FALSE(it.valid);
  it.first(4, 1);
  EXPECT_EQ(it.parts, std::vector<int>{3});
  ++it;
  EXPECT_FALSE(it.valid);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "combpart first with n 3 k 3\nCPIter invalid now\ncombpart first with n 4 k 1\n");
}

}  // namespace
