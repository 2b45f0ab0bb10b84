// Tests of the id space and of discrete assignments: the space's fields and partial ids, packed
// value sets, the cells after inserts and removes (small hand-worked cases, then brute-force
// counting over random discrete data under random insert and remove sequences), deep copies, and
// the fatal cases (a full slot table, a missing variable, an oversized space).
#include <algorithm>
#include <memory>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "stdalg/ds/assigniter.h"
#include "stdalg/ds/bitvec_testing.h"
#include "stdalg/ds/dsetassign.h"
#include "stdalg/ds/dsetassign_testing.h"

namespace {

int count(const DsetAssign& a, unsigned id) { return a.cell_count(id); }

TEST(MultiDimIdSpace, FieldsPartialIdsAndPrinting) {
  testing::internal::CaptureStderr();
  MultiDimIdSpace s(2, 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "id space is 64\n");
  EXPECT_EQ(s.size, 64);
  EXPECT_EQ(s.masks, (std::vector<unsigned>{0x3, 0xC, 0x30}));
  EXPECT_EQ(s.anti_masks[1], ~0xCu);
  EXPECT_EQ(s.partial.on_bits(), 37u);
  EXPECT_FALSE(s.partial.get_ind(0x39));  // fields 1, 2, 3
  EXPECT_TRUE(s.partial.get_ind(0x31));   // field 1 is 0
  std::ostringstream os;
  s.print_multiid(os, 0x39);
  EXPECT_EQ(os.str(), "1 2 3 ");
  DValueSet v{&s, {1, 2, 3, 0, 0}};
  EXPECT_EQ(v.get_multi_id(), 57);
}

TEST(MultiDimIdSpaceDeathTest, SpacesBeyond30BitsAreRefused) {
  EXPECT_DEATH(MultiDimIdSpace(8, 4), "does not fit in 30 bits");
  EXPECT_DEATH(MultiDimIdSpace(0x80000000u, 2), "does not fit in 30 bits");  // product wraps
}

// A small assignment: 3 samples, bits 2.
class SmallAssign : public testing::Test {
 protected:
  SmallAssign()
      : space(quiet_space(2, 3)),
        b0(bitvec_of(3, {0, 1})),
        b1(bitvec_of(3, {2})),
        b2(3),
        f0(bitvec_of(3, {0})),
        f1(bitvec_of(3, {1, 2})) {}
  std::unique_ptr<MultiDimIdSpace> space;
  ds_bitvec b0, b1, b2, f0, f1;
  std::vector<const ds_bitvec*> base_vals{&b0, &b1, &b2};
  std::vector<const ds_bitvec*> further_vals{&f0, &f1};
};

TEST_F(SmallAssign, InsertsBuildJointAndMarginalCells) {
  DsetAssign a(space.get(), 3, 3, 3, false);
  EXPECT_EQ(count(a, 0), 3);
  for (unsigned id = 1; id < 64; ++id) EXPECT_EQ(a.cells[id], nullptr);
  EXPECT_EQ(a.active_mask, 0u);
  EXPECT_EQ(a.nvars, 0);

  a.insert_base_var(10, base_vals);
  EXPECT_EQ(count(a, 1), 2);
  EXPECT_EQ(count(a, 2), 1);
  EXPECT_EQ(a.cells[3], nullptr);  // empty intersection stays unallocated
  EXPECT_EQ(a.nvars, 1);

  a.insert_var(20, further_vals);
  EXPECT_EQ(a.slot_var[1], 20);
  EXPECT_EQ(*a.cells[9], bitvec_of(3, {1}));     // base 0, further 1
  EXPECT_EQ(*a.cells[8], bitvec_of(3, {1, 2}));  // marginal over the base
  EXPECT_EQ(a.active_mask, 0xFu);

  a.insert_base_var(11, further_vals);  // replaces the base variable
  EXPECT_EQ(a.nvars, 2);
  EXPECT_EQ(a.slot_var[0], 11);
  EXPECT_EQ(count(a, 1), 1);
}

TEST_F(SmallAssign, RemovedSlotKeepsItsCellsUntilRefilled) {
  DsetAssign a(space.get(), 3, 3, 3, false);
  a.insert_base_var(10, base_vals);
  a.insert_var(20, further_vals);
  a.remove_var(20);
  EXPECT_EQ(a.slot_var[1], -1);
  EXPECT_EQ(a.active_mask, 0x3u);
  EXPECT_EQ(*a.cells[9], bitvec_of(3, {1}));  // stale but kept
  std::vector<const ds_bitvec*> swapped{&f1, &f0};
  a.insert_var(21, swapped);
  EXPECT_EQ(*a.cells[9], bitvec_of(3, {0}));
  EXPECT_EQ(count(a, 6), 1);  // base 1 {s2} and further 0 {s1, s2}
  EXPECT_EQ(a.remove_i_var(0), 10);
  EXPECT_EQ(a.nvars, 1);
}

TEST_F(SmallAssign, CopiesAreDeepAndIndependent) {
  DsetAssign a(space.get(), 3, 3, 3, false);
  a.insert_base_var(10, base_vals);
  DsetAssign copy(a);
  DsetAssign assigned(space.get(), 3, 3, 3, false);
  assigned.insert_base_var(1, further_vals);
  assigned.insert_var(2, base_vals);  // cells that the source lacks must go
  assigned = a;
  a.insert_var(20, further_vals);
  a.cells[1]->set(false);
  for (const DsetAssign* c : {&copy, &assigned}) {
    EXPECT_EQ(count(*c, 1), 2);
    EXPECT_EQ(c->cells[9], nullptr);
    EXPECT_EQ(c->nvars, 1);
    EXPECT_EQ(c->active_mask, 0x3u);
  }
  testing::internal::CaptureStderr();
  DsetAssign empty;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "DsetAssign default construction\n");
  empty = copy;
  EXPECT_EQ(count(empty, 2), 1);
}

TEST_F(SmallAssign, DebugTraceOfOneInsert) {
  DsetAssign a(space.get(), 3, 2, 3, true);
  testing::internal::CaptureStderr();
  a.insert_base_var(10, base_vals);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "DAssign, index mask 3\n"
            "DAssign, index antu mask 4294967292\n"
            "DAssign, active mask 3 anti 4294967292\n"
            "DAssign i 0\n"
            "DAssign i 1\nDAssign from 0 add 0\nDAssign both active\nDAssign tmp on_bits 2\n"
            "DAssign i 2\nDAssign from 0 add 1\nDAssign both active\nDAssign tmp on_bits 1\n"
            "DAssign i 3\nDAssign from 0 add 2\nDAssign both active\nDAssign empty inter\n");
}

TEST_F(SmallAssign, FatalMisuse) {
  DsetAssign a(space.get(), 3, 3, 3, false);
  a.insert_base_var(10, base_vals);
  EXPECT_DEATH(a.remove_var(10), "Try removing non existing var, id 10");
  EXPECT_DEATH(a.remove_i_var(2), "Try to remove_i_var i=2 with no var there");
  a.insert_var(20, further_vals);
  a.insert_var(21, further_vals);
  EXPECT_DEATH(a.insert_var(22, further_vals), "no free slot for var 22");
  EXPECT_DEATH(DsetAssign(space.get(), 3, 4, 3, false), "DsetAssign with 4 slots");
  EXPECT_DEATH(DsetAssign(space.get(), 3, 0, 3, false), "DsetAssign with 0 slots");
  DsetAssign base_only(space.get(), 3, 1, 3, false);  // the base slot alone
  base_only.insert_base_var(10, base_vals);
  EXPECT_EQ(count(base_only, 1), 2);
  EXPECT_DEATH(base_only.insert_var(20, further_vals), "no free slot for var 20, all 0 further");
}

// Random discrete data: every cell the assignment may be asked for is compared with a direct
// count over the samples, after every step of a random insert/remove sequence. The live-cell walk
// is compared with the ids such a count says must be visited.
TEST(DsetAssignRandom, CellsMatchBruteForceCountsUnderInsertAndRemove) {
  const int E = 37, nvar = 7, bits = 2, ndims = 4;
  std::mt19937 rng(12345);
  auto space = quiet_space(bits, ndims);
  std::vector<int> card(nvar);
  std::vector<std::vector<int>> value(nvar, std::vector<int>(E));
  std::vector<std::vector<ds_bitvec>> vecs(nvar);
  std::vector<std::vector<const ds_bitvec*>> vals(nvar);
  for (int v = 0; v < nvar; ++v) {
    card[v] = 2 + (int)(rng() % 2);
    vecs[v].assign(card[v], ds_bitvec(E));
    for (int e = 0; e < E; ++e) {
      value[v][e] = (int)(rng() % card[v]);
      if (v == 6 && value[v][e] == 1) value[v][e] = 0;  // one value never taken
      vecs[v][value[v][e]].set_ind(e);
    }
    for (int j = 0; j < card[v]; ++j)
      vals[v].push_back(vecs[v][j].on_bits() == 0 ? nullptr : &vecs[v][j]);
  }

  auto check = [&](const DsetAssign& a, const char* when, int step) {
    const unsigned radix = 1u << bits;
    for (unsigned u = 0; u < (unsigned)space->size; ++u) {
      if (u & ~a.active_mask) continue;
      int expect = 0;
      for (int e = 0; e < E; ++e) {
        bool in = true;
        for (int s = 0; s < a.nslots && in; ++s) {
          unsigned f = (u >> (s * bits)) & (radix - 1);
          if (f != 0) in = a.slot_var[s] >= 0 && value[a.slot_var[s]][e] == (int)f - 1;
        }
        expect += in;
      }
      ASSERT_EQ(a.cell_count(u), expect) << when << " step " << step << " id " << u;
    }
    // Visited cells: base field 0, occupied further fields non-zero, free ones 0, samples > 0.
    std::vector<unsigned> want, got;
    for (unsigned u = 0; u < (unsigned)space->size; u += radix) {
      bool ok = (u & ~a.active_mask) == 0;
      for (int s = 1; s < a.nslots && ok; ++s)
        if (a.slot_var[s] >= 0) ok = ((u >> (s * bits)) & (radix - 1)) != 0;
      if (ok && a.cell_count(u) > 0) want.push_back(u);
    }
    DsetAssignIter it;
    for (it.restart(&a); it.cur < it.size; ++it) got.push_back(it.cur);
    ASSERT_EQ(got, want) << when << " step " << step;
  };

  DsetAssign a(space.get(), 3, ndims, E, false);
  a.insert_base_var(0, vals[0]);
  check(a, "base", 0);
  DsetAssign snapshot(a);
  std::vector<int> snapshot_vars;
  for (int step = 1; step <= 60; ++step) {
    std::vector<int> held;
    for (int s = 1; s < a.nslots; ++s)
      if (a.slot_var[s] >= 0) held.push_back(a.slot_var[s]);
    bool insert = held.empty() || (held.size() < 3 && rng() % 2 == 0);
    if (step % 17 == 0) {
      int v = 1 + (int)(rng() % (nvar - 1));
      if (std::find(held.begin(), held.end(), v) == held.end()) a.insert_base_var(v, vals[v]);
    } else if (insert) {
      int v;
      do v = 1 + (int)(rng() % (nvar - 1));
      while (std::find(held.begin(), held.end(), v) != held.end() || v == a.slot_var[0]);
      a.insert_var(v, vals[v]);
    } else {
      a.remove_var(held[rng() % held.size()]);
    }
    check(a, "original", step);
    if (step == 20) snapshot = a;
  }
  // The copy taken at step 20 was not disturbed by the 40 steps after it.
  check(snapshot, "snapshot", 20);
}

}  // namespace
