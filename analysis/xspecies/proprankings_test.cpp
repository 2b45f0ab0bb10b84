// Property rankings: the rank rule (worked example, ties, missing and NaN values, unmeasured
// genes), selected properties, the gene-count limit, the two database constructors, and the three
// transforms against values computed outside the code.
#include "analysis/xspecies/proprankings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>

#include "analysis/seqdb/expseqdb.h"
#include "analysis/xspecies/speciesfuncdb.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "base/options_testing.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/varuniverse.h"
#include "stdalg/ds/bitvec.h"

using xsp_testing::stderr_of;

namespace {

// Marks a missing value in inputs and expected outputs.
constexpr float M = -FLT_MAX;
// The rank of a gene that no property ranks, as written in expected rank rows.
constexpr unsigned short X = PropRankings::kNoRank;
using R = std::vector<unsigned short>;

// A data set of genes x properties given column by column.
struct Data {
  VarUniverse univ{nullptr};
  std::unique_ptr<StateDataSetReal> ds;
  // cols[p][g] is gene g under property p; every column must be as long as the first.
  explicit Data(const std::vector<std::vector<float>>& cols) {
    const int n = cols.empty() ? 0 : (int)cols[0].size();
    univ.init_idspace(n);
    ds = std::make_unique<StateDataSetReal>(&univ);
    ds->set_max_eid((int)cols.size(), 0.0f);
    for (size_t p = 0; p < cols.size(); ++p)
      for (int g = 0; g < n; ++g) ds->set_var_s_state((int)p, g, cols[p][g]);
  }
  // Ranks every property of ds as species sp and returns a copy; the trace lines are swallowed.
  PropRankings rank(int sp = 0) {
    ds_bitvec all(ds->m_E);
    all.set(true);
    std::unique_ptr<PropRankings> r;
    stderr_of([&] { r = std::make_unique<PropRankings>(*ds, all, sp); });
    return *r;
  }
};

}  // namespace

TEST(PropRankingsTest, EqualValuesShareTheMiddleRankOfTheirRun) {
  struct Case {
    std::vector<float> values;
    R ranks;
    int count;
  };
  const float nan = std::nanf("");
  // First case traced: 1 (gene 1) ranks 0; the 2s of genes 3, 4 and 6 start at 1 and get 1 + 3/2 =
  // 2; 3 ranks 4; 7 ranks 5; the missing value stays out, so the count is 6.
  const std::vector<Case> cases = {
      {{3, 1, M, 2, 2, 7, 2}, {4, 0, X, 2, 2, 5, 2}, 6},
      {{1, 2, 2, 3}, {0, 2, 2, 3}, 4},
      {{4, 4}, {1, 1}, 2},
      {{5, 5, 5}, {1, 1, 1}, 3},
      {{1, 1, 1, 1}, {2, 2, 2, 2}, 4},
      {{nan, 2, nan, 1, nan}, {X, 1, X, 0, X}, 2},
      {{M, M}, {X, X}, 0},
  };
  for (const Case& c : cases) {
    Data d({c.values});
    const PropRankings r = d.rank();
    EXPECT_EQ(r.gene_ranks_[0][0], c.ranks);
    EXPECT_EQ(r.rank_counts_[0][0], c.count);
  }
}

TEST(PropRankingsTest, ClearedPropertiesAndEarlierSpeciesStayEmpty) {
  // Only properties 1 and 2 are selected, and the ranking is filed as species 2.
  Data d({{1, 2}, {2, 1}, {M, M}});
  ds_bitvec props(3);
  props.set_ind(1);
  props.set_ind(2);
  std::unique_ptr<PropRankings> r;
  const std::string err = stderr_of([&] { r = std::make_unique<PropRankings>(*d.ds, props, 2); });
  // Only the selected properties print a final count: 2 ranked genes, then 0.
  EXPECT_EQ(err, "final pn 2\nfinal pn 0\n");
  ASSERT_EQ(r->gene_ranks_.size(), 3u);
  // Species 0 and 1 are never ranked, so their tables stay empty.
  EXPECT_TRUE(r->gene_ranks_[0].empty());
  // Unselected property 0 keeps its full row of no-rank values and a count of 0.
  EXPECT_EQ(r->gene_ranks_[2][0], (R{X, X}));
  EXPECT_EQ(r->rank_counts_[2], (std::vector<int>{0, 2, 0}));
  EXPECT_EQ(r->gene_ranks_[2][1], (R{1, 0}));
  // A transform for an empty species writes nothing but still traces every gene.
  std::string err2 = stderr_of([&] { r->init_dataset_genes_ranks(*d.ds, 0, -1); });
  err2.erase(std::remove(err2.begin(), err2.end(), '-'), err2.end());  // the sign of 0/0
  EXPECT_EQ(err2, "gid 0 ap e nan std nan\ngid 1 ap e nan std nan\n");
  // Nothing is written for the empty species, so the data set keeps its original value.
  EXPECT_EQ(d.ds->get_var_s_state(0, 0), 1.0f);
}

TEST(PropRankingsTest, GenesTheArrayDoesNotMeasureAreNotRanked) {
  Data d({{2, 2, 2, 5}});
  ArraysGeneSets arrays(d.univ);
  // The array does not measure gene 1, so its 2 is not ranked.
  arrays.array_genes = {{true, false, true, true}};
  d.ds->m_arrays = &arrays;
  d.ds->m_exp_array = {0};
  const PropRankings r = d.rank();
  // The measured 2s of genes 0 and 2 form a run at 0 and get 0 + 1 = 1; the 5 ranks 2.
  EXPECT_EQ(r.gene_ranks_[0][0], (R{1, X, 1, 2}));
  EXPECT_EQ(r.rank_counts_[0][0], 3);
  d.ds->m_exp_array = {1};  // the array count: no such array
  ds_bitvec all(1);
  all.set(true);
  EXPECT_DEATH(PropRankings(*d.ds, all, 0), "Experiment 0 names array 1, one of 1 arrays");
  // Clears the pointer to the local array sets before the test ends.
  d.ds->m_arrays = nullptr;
}

TEST(PropRankingsDeathTest, GeneCountLimit) {
  Data d({});
  ds_bitvec none(0);
  PropRankings r(*d.ds, none, 0);
  // 65534 genes is the limit and is accepted; with no properties, nothing is ranked.
  stderr_of([&] { r.init_one_sp(*d.ds, none, 0, 65534); });
  EXPECT_TRUE(r.gene_ranks_[0].empty());
  // One more gene is fatal; FATAL_AT puts the source tag "PropRankings(43)" before the message.
  EXPECT_DEATH(r.init_one_sp(*d.ds, none, 0, 65535),
               "PropRankings\\(43\\): Compat data representation requires max gene id < 2\\^16, "
               "max_gid is 65535");
}

TEST(PropRankingsTest, DatabaseConstructorRanksEverySpecies) {
  // Species 0 has 3 genes and species 1 has 2.
  auto p = xsp_testing::two_species(3, 2);
  std::unique_ptr<SpeciesFuncDB> db;
  stderr_of([&] { db = std::make_unique<SpeciesFuncDB>(*p); });
  // Only species 0 gets conditions; species 1 has none to rank.
  db->dsets_[0]->set_max_eid(2, 0.0f);
  db->dsets_[0]->set_var_s_state(1, 2, -1.0f);
  std::unique_ptr<PropRankings> r;
  const std::string err = stderr_of([&] { r = std::make_unique<PropRankings>(*db); });
  // "get sp for" comes from traced_univ; species 1 has no properties, so it prints no final count.
  EXPECT_EQ(err, "sorting for specie 0\nget sp for 0\nfinal pn 3\nfinal pn 3\n"
                 "sorting for specie 1\nget sp for 1\n");
  // Three equal zeros share rank 0 + 3/2 = 1.
  EXPECT_EQ(r->gene_ranks_[0][0], (R{1, 1, 1}));
  // The -1 ranks 0; the two zeros start at 1 and get 1 + 1 = 2.
  EXPECT_EQ(r->gene_ranks_[0][1], (R{2, 2, 0}));
  EXPECT_TRUE(r->gene_ranks_[1].empty());
}

TEST(PropRankingsTest, TransformsWriteRelativeStandardisedAndOrderValues) {
  const float nan = std::nanf("");
  // Relative ranks: p0 0, .25, .5, .75; p1 2/3, 1/3, -, 0; p2 2/3, 2/3, 0, -.
  Data d({{1, 2, 3, 4}, {4, 3, M, 1}, {2, 2, 1, nan}, {M, M, M, M}});
  // These ranks are kept from the original values, because the transforms below overwrite ds.
  const PropRankings r = d.rank();
  auto column = [&](int p) {
    std::vector<float> v;
    for (int g = 0; g < 4; ++g) v.push_back(d.ds->get_var_s_state(p, g));
    return v;
  };

  // A fresh ranking gives the same ranks here, because ds has not yet been changed.
  d.rank().init_dataset_props_rank(*d.ds, 0, -1);
  EXPECT_EQ(column(0), (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(column(1), (std::vector<float>{2.0f / 3, 1.0f / 3, M, 0}));
  // Property 3 ranks no gene, so every value stays missing.
  EXPECT_EQ(column(3), (std::vector<float>(4, M)));

  // Mean and population deviation per gene, computed with Python's statistics.pstdev.
  stderr_of([&] { r.init_dataset_genes_ranks(*d.ds, 0, -1); });
  const float want[4][3] = {{-1.4142136f, 0.7071068f, 0.7071068f},
                            {-0.9258201f, -0.4629100f, 1.3887301f},
                            {1.0f, M, -1.0f},
                            {1.0f, -1.0f, M}};
  for (int g = 0; g < 4; ++g)
    for (int p = 0; p < 3; ++p) {
      if (want[g][p] == M)
        EXPECT_EQ(d.ds->get_var_s_state(p, g), M) << g << " " << p;
      else
        EXPECT_NEAR(d.ds->get_var_s_state(p, g), want[g][p], 2e-5) << g << " " << p;
    }

  // Equal relative ranks give deviation 0: missing, not inf or NaN.
  Data flat({{1, 2}, {1, 2}});
  const PropRankings rf = flat.rank();
  const std::string err = stderr_of([&] { rf.init_dataset_genes_ranks(*flat.ds, 0, -1); });
  EXPECT_EQ(err, "gid 0 ap e 0 std 0\ngid 1 ap e 0.5 std 0\n");
  EXPECT_EQ(flat.ds->get_var_s_state(0, 1), M);
}

TEST(PropRankingsTest, RankOrderOfPropertiesPerGene) {
  // Gene 0 ranks 3, 1, none, 1 under properties 0 to 3; property 4 ranks no gene.
  Data d({{9, 0, 1, 2, 3}, {5, 0, 9, 9, 9}, {M, 1, 2, 3, 4}, {5, 0, 9, 9, 9}, {M, M, M, M, M}});
  const PropRankings r = d.rank();
  // Property 4 ranks no gene, so this value set after ranking must survive the transform.
  d.ds->set_var_s_state(4, 0, 42.0f);
  ASSERT_EQ(r.gene_ranks_[0][0][0], 4);
  r.init_dataset_genes_rank_rank(*d.ds, 0, -1);
  // The transform is const, so the ranks themselves are unchanged.
  EXPECT_EQ(r.gene_ranks_[0][1][0], 1);
  // Sorted: 1, 3 (rank 1 each, in list order), 0 (rank 4), 2 (none); property 4 untouched.
  EXPECT_EQ(d.ds->get_var_s_state(1, 0), 0.0f);
  EXPECT_EQ(d.ds->get_var_s_state(3, 0), 1.0f / 3);
  EXPECT_EQ(d.ds->get_var_s_state(0, 0), 2.0f / 3);
  EXPECT_EQ(d.ds->get_var_s_state(2, 0), M);
  EXPECT_EQ(d.ds->get_var_s_state(4, 0), 42.0f);
}

TEST(PropRankingsTest, ExpressionDatabaseRanksChosenPropertiesAsSpeciesZero) {
  options o = options_from_text("[ProbValSpace]\nUseAutomaticDiscretization = 0\n");
  ExpSeqDB db(o, "DB", true);
  // Three genes, with values 5, 3 and 4 in column 0 and 1 in every row of column 1.
  std::istringstream matrix("3 2\ng0 5 1\ng1 3 1\ng2 4 1\n");
  stderr_of([&] { db.full_init_from_matrix(matrix, false, false, false); });
  ds_bitvec props(2);
  props.set_ind(0);
  // Only property 0 is selected.
  const PropRankings only_first(db, props);
  ASSERT_EQ(only_first.gene_ranks_.size(), 1u);
  // Ascending order: 3 ranks 0, 4 ranks 1 and 5 ranks 2.
  EXPECT_EQ(only_first.gene_ranks_[0][0], (R{2, 0, 1}));
  // Property 1 is unselected, so it stays unranked with a count of 0.
  EXPECT_EQ(only_first.gene_ranks_[0][1], (R{X, X, X}));
  EXPECT_EQ(only_first.rank_counts_[0], (std::vector<int>{3, 0}));
  props.set_ind(1);
  const PropRankings both(db, props);
  // One run of three equal values gets 0 + 3/2 = 1 for every gene.
  EXPECT_EQ(both.gene_ranks_[0][1], (R{1, 1, 1}));  // one run of three equal values
}
