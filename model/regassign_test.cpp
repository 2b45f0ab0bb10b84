// Regulator assignment iterator: the subsets of the candidates in order, the assignment mirroring
// each one slot by slot (checked against an assignment built from scratch), and the edge cases of
// restarting.
#include "model/regassign.h"

#include <gtest/gtest.h>

#include "model/datasetbv.h"
#include "model/net_test_util.h"
#include "stdalg/ds/dsetassign.h"

namespace {

struct IterFixture {
  IterFixture() : tu(10, 2), ds(&tu.univ, 3), space(2, 3), assign(&space, 3, 3, E, false) {
    ds.set_max_eid(E, false);
    for (int e = 0; e < E; ++e)
      for (int v = 0; v < 10; ++v) ds.set_var_s_state(e, v, (float)((e * (v + 1) + v) % 3));
    mask.set_size(10);
  }
  std::vector<const ds_bitvec*> bvs(int v) {
    return {ds.m_map[v * 3], ds.m_map[v * 3 + 1], ds.m_map[v * 3 + 2]};
  }
  // The assignment's cell counts equal those of one built from the base and members directly.
  void expect_mirrors(int base, const std::vector<int>& members) {
    DsetAssign fresh(&space, 3, 3, E, false);
    if (base >= 0) {
      auto b = bvs(base);
      fresh.insert_base_var(base, b);
    }
    for (int m : members) {
      auto b = bvs(m);
      fresh.insert_var(m, b);
    }
    EXPECT_EQ(assign.slot_var, fresh.slot_var);
    ASSERT_EQ(assign.active_mask, fresh.active_mask);
    // Cells of the occupied slots; cells that use a free slot are not kept up to date.
    for (int id = 0; id < space.size; ++id) {
      if ((id & ~fresh.active_mask) != 0) continue;
      ASSERT_EQ(assign.cell_count(id), fresh.cell_count(id)) << "cell " << id;
    }
  }
  static constexpr int E = 9;
  TestUniverse tu;
  StateDataSetBV ds;
  MultiDimIdSpace space;
  DsetAssign assign;
  ds_bitvec mask;
};

using V = std::vector<int>;

}  // namespace

TEST(RegAssignDSetIterTest, WalksSubsetsAndMirrorsThemSlotBySlot) {
  IterFixture f;
  for (int v : {4, 7, 9}) f.mask.set_ind(v);
  auto base = f.bvs(2);
  f.assign.insert_base_var(2, base);  // gone after first
  RegAssignDSetIter it(f.assign, f.ds, 2, -1, &f.mask, nullptr, nullptr);
  EXPECT_FALSE(it.valid);
  it.restart(&f.mask, nullptr, nullptr);
  const std::vector<V> subsets = {{4, 7}, {4, 9}, {7, 9}};
  int base_var = -1;
  for (const V& s : subsets) {
    ASSERT_TRUE(it.valid);
    V cur;
    it.get_cur_set(cur);
    EXPECT_EQ(cur, s);
    f.expect_mirrors(base_var, s);
    ds_bitvec bv(10);
    it.get_cur_set_bv(bv);
    EXPECT_EQ(bv.on_bits(), 2u);
    EXPECT_TRUE(bv.get_ind(s[0]) && bv.get_ind(s[1]));
    if (s == subsets[0]) {
      f.assign.insert_base_var(5, base);  // stays through every step
      base_var = 5;
    }
    ++it;
  }
  EXPECT_FALSE(it.valid);
  f.expect_mirrors(5, {});
  ds_bitvec bv(10);
  bv.set(true);
  it.get_cur_set_bv(bv);
  EXPECT_EQ(bv.on_bits(), 0u);
}

TEST(RegAssignDSetIterTest, ForcedAndLeadIdsShapeTheSubsets) {
  IterFixture f;
  for (int v : {1, 3, 6}) f.mask.set_ind(v);
  const std::set<int> plus{8}, minus{6};
  testing::internal::CaptureStderr();
  RegAssignDSetIter it(f.assign, f.ds, 2, 0, &f.mask, &plus, &minus);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RADSI call restart in consructor\n");
  V cur;
  it.get_cur_set(cur);
  EXPECT_EQ(cur, (V{8, 6}));  // 8 in every subset, 6 the only lead candidate
  f.expect_mirrors(-1, {8, 6});
}

TEST(RegAssignDSetIterTest, RestartEdgeCases) {
  IterFixture f;
  for (int v : {1, 3}) f.mask.set_ind(v);
  {
    // k = 0: one empty subset.
    RegAssignDSetIter it(f.assign, f.ds, 0, 0, &f.mask, nullptr, nullptr);
    EXPECT_TRUE(it.valid);
    EXPECT_EQ(f.assign.nvars, 0);
    ++it;
    EXPECT_FALSE(it.valid);
  }
  RegAssignDSetIter it(f.assign, f.ds, 2, 0, &f.mask, nullptr, nullptr);
  f.expect_mirrors(-1, {1, 3});
  // Forced ids that do not fit: invalid, assignment untouched, first not called.
  it.m_verbose = true;
  const std::set<int> plus{1, 3, 5};
  testing::internal::CaptureStderr();
  it.restart(&f.mask, &plus, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(it.valid);
  f.expect_mirrors(-1, {1, 3});
  // Too few candidates: the assignment is emptied and the iterator stays invalid.
  ds_bitvec one(10);
  one.set_ind(4);
  testing::internal::CaptureStderr();
  it.restart(&one, nullptr, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RADSI first m_assign size 2\n");
  EXPECT_FALSE(it.valid);
  f.expect_mirrors(-1, {});
}
