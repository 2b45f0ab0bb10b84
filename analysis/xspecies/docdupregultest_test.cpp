// Duplicate-regulation test: the rank statistics on their worked examples, the tie order of the
// distances, the label choice, the summary line and the fatal and skipped DOCs.
#include "analysis/xspecies/docdupregultest.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>

#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/pairconservedresp.h"
#include "analysis/xspecies/speciesfuncdb.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "base/options_testing.h"
#include "model/dataset.h"

using xsp_testing::stderr_of;

TEST(DupRankTest, RankSumOfTheTwoLargestIsAboutPoint0285) {
  std::list<DupRank> l{{1, 0, 0}, {2, 0, 1}, {3, 1, 2}, {4, 1, 3}};
  float w = 0;
  const std::string err = stderr_of([&] { w = wilcoxon_rank_sum(l, 1); });
  EXPECT_EQ(err, "W 7 n2 2 EU 2 Var 1.66667\n");
  EXPECT_NEAR(w, std::erfc(2.0 / std::sqrt(5.0 / 3.0)), 1e-6);
  EXPECT_NEAR(w, 0.0285, 1e-4);
}

TEST(DupRankTest, SiegelTukeyRanksAlternateFromBothEnds) {
  // One element of group 1 at each position in turn: its rank is R.
  const float want[5] = {1, 3, 5, 4, 2};
  for (int pos = 0; pos < 5; ++pos) {
    std::list<DupRank> l;
    for (int i = 0; i < 5; ++i) l.push_back(DupRank{(float)i, i == pos ? 1 : 0, i});
    const std::string err = stderr_of([&] { siegel_tukey(l, 1); });
    std::ostringstream expect;
    expect << "W " << want[pos] << " n2 1 ";
    EXPECT_EQ(err.find(expect.str()), 0u) << err;
  }
}

TEST(DupRankTest, SortOrderIsStrictAndReversesEqualDistances) {
  std::list<DupRank> l{{2, 0, 0}, {2, 1, 0}, {1, 0, 1}, {1, 1, 1}, {2, 0, 2}};
  l.sort(DupRank::sort_before);
  std::vector<std::pair<int, int>> got;
  for (const DupRank& r : l) got.push_back({r.resp, r.dup});
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}, {2, 0}, {0, 1}, {0, 0}}));
  EXPECT_FALSE(DupRank::sort_before(l.front(), l.front()));
  // The record's own comparisons compare dist only and hold for equal values.
  EXPECT_TRUE((DupRank{1, 0, 0} < DupRank{1, 1, 1}));
  EXPECT_TRUE((DupRank{1, 1, 1} < DupRank{1, 0, 0}));
}

namespace {
// Species x (single) and y (duplicated), 6 genes each, 12 conditions; DOC 0 {x0; y1, y2},
// DOC 1 {x0; y3}, DOC 2 {x4} only.
struct Fixture {
  std::unique_ptr<SpeciesPhylogeny> phylo = xsp_testing::two_species(6, 6);
  std::unique_ptr<SpeciesFuncDB> db;
  options opts;
  std::unique_ptr<DorthoUniverse> univ;
  std::unique_ptr<PairConservedResp> pcr;
  Fixture() {
    read_options_text(opts, "[P]\nMaxPropVal = 1\nMaxCorPV = 0.5\nMinPropCount = 1\n"
                            "FullPairLog = 0\nDumpPairs = 0\nDocorTabFile = d\nPairTabFile = p\n"
                            "ShouldRandomize = 0\n");
    stderr_of([&] {
      db = std::make_unique<SpeciesFuncDB>(*phylo);
      univ = std::make_unique<DorthoUniverse>(*phylo, opts, "U");
      std::istringstream t("0 0 0 0 0\n0 1 1 0 0\n0 1 2 0 0\n1 0 0 0 0\n1 1 3 0 0\n2 0 4 0 0\n");
      univ->read_tab(t, "docs.tab");
      pcr = std::make_unique<PairConservedResp>(0, 1, *db, *univ, opts, "P");
    });
    for (int s = 0; s < 2; ++s) db->dsets_[s]->set_max_eid(12, 0.0f);
  }
  std::string test(int doc, float anti = 0, bool verbose = false) {
    DocDupRegulTest t(*univ, *pcr, opts, "P");
    return stderr_of(
        [&] { t.test_doc(doc, 0, 1, *db->dsets_[0], *db->dsets_[1], anti, verbose); });
  }
};
}  // namespace

TEST(DocDupRegulTest, NoResponsesNoOutput) {
  Fixture f;
  EXPECT_EQ(f.test(0), "");
}

TEST(DocDupRegulTest, SecondDuplicateFarFromTheSingleGeneIsBigSecond) {
  Fixture f;
  // Ten responses pairing condition c of x with condition c of y; y2 far from x0, y1 close.
  for (int c = 0; c < 10; ++c) {
    f.pcr->best_resps_.emplace_back();
    f.pcr->best_resps_.back().init(0, 1, c, c, 0.001, 0.9f, 20);
    f.db->dsets_[0]->set_var_s_state(c, 0, (float)c);
    f.db->dsets_[1]->set_var_s_state(c, 1, (float)c + 0.1f);
    f.db->dsets_[1]->set_var_s_state(c, 2, (float)c + 5.0f + 0.01f * c);
  }
  const std::string err = f.test(0, 0, true);
  EXPECT_EQ(err.find("genes 0 1 2\nDupRegul\t0\t0\t0\t1\t1\t2\t0.1\t5\n"), 0u) << err;
  const std::string line = err.substr(err.find("DupPVRegul"));
  EXPECT_EQ(line.find("DupPVRegul\t0\t0\t0\t1\t1\t2\t"), 0u);
  EXPECT_NE(line.find("\tBig\tSecond\t"), std::string::npos) << line;
}

TEST(DocDupRegulTest, OneDuplicateAgainstItselfAndTheAntiDistance) {
  Fixture f;
  f.pcr->best_resps_.emplace_back();
  f.pcr->best_resps_.back().init(0, 1, 0, 0, 0.001, 0.0f, 20);  // correlation 0: anti distance
  f.db->dsets_[0]->set_var_s_state(0, 0, 1.0f);
  f.db->dsets_[1]->set_var_s_state(0, 3, 2.0f);
  const std::string err = f.test(1, 5.0f, true);
  // |1 + 2 - 5| = 2 for both; the second duplicate's element first, so the first ranks higher.
  EXPECT_NE(err.find("DupRegul\t1\t0\t0\t1\t3\t3\t2\t2\n"), std::string::npos) << err;
  EXPECT_NE(err.find("W 2 n2 1 "), std::string::npos) << err;  // first duplicate, rank 2
  // W1 = erfc(0.5 / sqrt(0.25)) is the smallest with T2, the earlier label wins.
  EXPECT_NE(err.find("\tBig\tFirst\t2\t2\t"), std::string::npos) << err;
}

TEST(DocDupRegulTest, GapRecordsOfAReadResponseTableArePassedOver) {
  Fixture f;
  // Index 1 only: record 0 is a gap (species and conditions -1), record 1 the row.
  std::istringstream table("1\t0\t1\t0\t0\t0.001\t0\t20\n");
  f.pcr->read_table(table, "resp.tab");
  ASSERT_EQ(f.pcr->best_resps_.size(), 2u);
  f.db->dsets_[0]->set_var_s_state(0, 0, 1.0f);
  f.db->dsets_[1]->set_var_s_state(0, 3, 2.0f);
  const std::string err = f.test(1, 5.0f, true);
  EXPECT_NE(err.find("DupRegul\t1\t0\t0\t1\t3\t3\t2\t2\n"), std::string::npos) << err;
  EXPECT_NE(err.find("\tBig\tFirst\t2\t2\t"), std::string::npos) << err;
}

TEST(DocDupRegulTest, DocWithoutADomainOfASpeciesIsReportedAndSkipped) {
  Fixture f;
  f.pcr->best_resps_.emplace_back();
  f.pcr->best_resps_.back().init(0, 1, 0, 0, 0.001, 0.9f, 20);
  EXPECT_EQ(f.test(2), "DOC 2 has no domain of species 0 or 1\n");
}

TEST(DocDupRegulDeathTest, DocOrConditionOutsideItsTableIsFatal) {
  Fixture f;
  f.pcr->best_resps_.emplace_back();
  DocDupRegulTest t(*f.univ, *f.pcr, f.opts, "P");
  struct Case {
    int doc, sp_single, sp_dup, c_single, c_dup;  // the conditions of the one response
    const char* message;                           // nullptr: accepted
  } cases[] = {
      {3, 0, 1, 0, 0, "DOC id 3 outside the 3 DOCs"},
      {-1, 0, 1, 0, 0, "DOC id -1 outside the 3 DOCs"},
      {0, 0, 1, 0, 12, "Conserved response 0 names conditions 0 and 12 outside the data sets"},
      {0, 0, 1, 12, 0, "Conserved response 0 names conditions 12 and 0 outside the data sets"},
      {0, 0, 1, -1, 0, "Conserved response 0 names conditions -1 and 0 outside the data sets"},
      {0, 0, 1, 0, -1, "Conserved response 0 names conditions 0 and -1 outside the data sets"},
      {0, 0, 1, 11, 11, nullptr},
      {0, 2, 1, 0, 0, "Species 2 or 1 outside 0\\.\\.1"},
      {0, -1, 1, 0, 0, "Species -1 or 1 outside 0\\.\\.1"},
      {0, 0, 2, 0, 0, "Species 0 or 2 outside 0\\.\\.1"},
      {0, 0, -1, 0, 0, "Species 0 or -1 outside 0\\.\\.1"},
  };
  for (const Case& c : cases) {
    f.pcr->best_resps_.back().init(0, 1, c.c_single, c.c_dup, 0.001, 0.9f, 20);
    auto run = [&] {
      t.test_doc(c.doc, c.sp_single, c.sp_dup, *f.db->dsets_[0], *f.db->dsets_[1], 0, false);
    };
    if (c.message)
      EXPECT_DEATH(run(), c.message) << c.doc << " " << c.sp_single << " " << c.sp_dup;
    else
      stderr_of(run);
  }
  f.opts.values.erase("P::ShouldRandomize");
  EXPECT_DEATH(DocDupRegulTest(*f.univ, *f.pcr, f.opts, "P"),
               "option does not exists: P::ShouldRandomize");
}
