// Conserved responses of two species: pair DOCs and per-DOC means, condition correlations against
// values computed outside the code (average ranks, Student's t), the cut, the boundaries, pairing,
// the response table round trip and its index rules, gene-pair correlations and the best
// one-species partners against a brute-force loop, and the whole calc with its output files.
#include "analysis/xspecies/pairconservedresp.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <utility>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/speciesfuncdb.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "base/options_testing.h"
#include "model/dataset.h"
#include "stdalg/alg/stats.h"

using xsp_testing::slurp;
using xsp_testing::stderr_of;

namespace {

// Marks a missing value in the inputs and in the expected outputs; calc_gene_pair_corr also
// returns it when there are too few response pairs.
constexpr float M = -FLT_MAX;

// Species x and y of 20 genes; DOC k = {x_k, y_k} for k < docs, plus DOC `docs` = {x19} alone.
struct Fixture {
  std::unique_ptr<SpeciesPhylogeny> phylo = xsp_testing::two_species(20, 20);
  std::unique_ptr<SpeciesFuncDB> db;
  options opts;
  std::unique_ptr<DorthoUniverse> univ;
  std::unique_ptr<PairConservedResp> pcr;
  std::string dir = xsp_testing::scratch("pcr");

  // docs is the number of paired DOCs, E1 and E2 are the condition counts of x and y, params is
  // appended to option section [P], and extra holds more DOC rows. MinPropCount 9 and MaxCorPV 0.5
  // are the defaults that the tests rely on.
  Fixture(int docs, int E1, int E2, const std::string& params = "", const std::string& extra = "") {
    std::filesystem::create_directories(dir);
    read_options_text(opts, "[P]\nMaxPropVal = 1\nMaxCorPV = 0.5\nMinPropCount = 9\n"
                            "FullPairLog = 0\nDumpPairs = 0\nDocorTabFile = " + dir + "/docor\n"
                            "PairTabFile = " + dir + "/pairs\n" + params);
    std::ostringstream t;
    // Each row gives DOC, species and gene, then two zero columns, so DOC k holds gene k of both
    // species.
    for (int k = 0; k < docs; ++k) t << k << " 0 " << k << " 0 0\n" << k << " 1 " << k << " 0 0\n";
    // The last DOC holds only x19, so it is never counted as a pair DOC.
    t << docs << " 0 19 0 0\n" << extra;
    // Parsing and analysis print trace lines; stderr_of captures them so the test output stays
    // readable.
    stderr_of([&] {
      db = std::make_unique<SpeciesFuncDB>(*phylo);
      univ = std::make_unique<DorthoUniverse>(*phylo, opts, "U");
      std::istringstream in(t.str());
      univ->read_tab(in, "docs.tab");
      univ->analyze();
    });
    // Sizes the two data sets to E1 and E2 conditions, with every value starting at 0.
    db->dsets_[0]->set_max_eid(E1, 0.0f);
    db->dsets_[1]->set_max_eid(E2, 0.0f);
    // The names x0, x1, ... and y0, y1, ... are what the dump and table outputs print for
    // conditions.
    for (int s = 0; s < 2; ++s)
      for (int e = 0; e < (s ? E2 : E1); ++e)
        db->dsets_[s]->m_exp_names.push_back(std::string(s ? "y" : "x") + std::to_string(e));
    // make() can be called again later to rebuild pcr over the same database, universe and
    // options.
    make();
  }
  void make() {
    stderr_of([&] { pcr = std::make_unique<PairConservedResp>(0, 1, *db, *univ, opts, "P"); });
  }
  // Sets condition e of species s to per_gene[g] for gene g; genes past the vector keep their
  // values.
  void set(int s, int e, const std::vector<float>& per_gene) {
    for (size_t g = 0; g < per_gene.size(); ++g)
      db->dsets_[s]->set_var_s_state(e, (int)g, per_gene[g]);
  }
  // Returns the trace of fill_rvecs so tests can search it for the pair-DOC count and double-cover
  // lines.
  std::string fill() {
    return stderr_of([&] { pcr->fill_rvecs(); });
  }
  // Runs fill_vec1 on condition c1 and then calc_pair_corr against condition c2, in that order. It
  // returns the p-value and sets r and n; the count from fill_vec1 is dropped.
  double pair_corr(int c1, int c2, float& r, int& n) {
    double p = 0;
    stderr_of([&] {
      int m;
      pcr->fill_vec1(c1, m);
      p = pcr->calc_pair_corr(c2, r, n);
    });
    return p;
  }
};

}  // namespace

TEST(PairConservedRespTest, PairDocsAndMeansPerCondition) {
  // DOC 5 of x5 and y5, y6 (one missing value), DOC 6 of x7 and y7 twice (double cover).
  Fixture f(3, 1, 2, "", "5 0 5 0 0\n5 1 5 0 0\n5 1 6 0 0\n6 0 7 0 0\n6 1 7 0 0\n6 1 7 0 0\n");
  // In condition 0 of y, y5 = 10 and y6 is missing, so DOC 5's mean uses only the 10.
  f.set(1, 0, {1, 2, 3, 4, 5, 10, M, 4});
  // In condition 1 of y, y0 is missing, so DOC 0 has no value there; DOC 5 averages 6 and 8 to
  // give 7.
  f.set(1, 1, {M, 2, 3, 4, 5, 6, 8, 4});
  const std::string err = f.fill();
  EXPECT_EQ(f.pcr->lca_, 2);
  // DOCs 0 to 2 come from the base rows, DOC 3 is x19 alone and is left out, and DOCs 5 and 6 have
  // genes of both species.
  EXPECT_EQ(f.pcr->pair_docs_, (std::vector<int>{0, 1, 2, 5, 6}));
  EXPECT_EQ(f.pcr->vals2_[0], (std::vector<float>{1, 2, 3, 10, 4}));
  EXPECT_EQ(f.pcr->vals2_[1], (std::vector<float>{M, 2, 3, 7, 4}));
  // The counts are the non-missing DOC means per condition: 5, then 4 once DOC 0 drops out in
  // condition 1.
  EXPECT_EQ(f.pcr->counts2_, (std::vector<int>{5, 4}));
  // The double cover is reported just before the pair-DOC count line.
  EXPECT_NE(err.find("Double cover of gene 7 sp 1 doc 6\ngot 5 pair docs \n"), std::string::npos)
      << err;
  // find and rfind agree, so the double cover is reported once, not once per condition.
  EXPECT_EQ(err.find("Double cover of gene 7 sp 1 doc 6"), err.rfind("Double cover"));
  // MinPropCount 9: no order for either condition.
  EXPECT_TRUE(f.pcr->order2_[0].empty());

  // With no paired DOCs, only the DOC of x19 alone remains, so no pair DOCs are found.
  Fixture none(0, 1, 1);
  EXPECT_NE(none.fill().find("got 0 pair docs \n"), std::string::npos);
}

TEST(PairConservedRespTest, ConditionCorrelationMatchesAverageRankSpearman) {
  Fixture f(12, 2, 2);
  f.set(0, 0, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8});
  f.set(1, 0, {2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5});
  f.set(0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  f.set(1, 1, {2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 12, 11});
  f.fill();
  float r;
  int n;
  // Reference: average ranks, Pearson, two-sided Student's t with n - 2 degrees of freedom.
  double p = f.pair_corr(0, 0, r, n);
  EXPECT_EQ(n, 12);
  EXPECT_NEAR(r, 0.1415797, 1e-5);
  EXPECT_NEAR(p, 0.6607268, 1e-5);
  // Condition 1 of y swaps neighbouring values of 1..12, so its ranks stay close to those of x.
  p = f.pair_corr(1, 1, r, n);
  EXPECT_NEAR(r, 0.9580420, 1e-5);
  EXPECT_NEAR(p / 9.5435820e-07, 1.0, 1e-3);
  // Reversed orders: r = -1 up to the single-precision sums, p vanishing (exactly 1 gives p = 0).
  Fixture g(12, 1, 1);
  g.set(0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  g.set(1, 0, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
  g.fill();
  // Reversed ranks give a p-value below 1e-20, although r is only close to -1 in single precision.
  EXPECT_LT(g.pair_corr(0, 0, r, n), 1e-20);
  EXPECT_NEAR(r, -1.0f, 1e-6);
}

TEST(PairConservedRespTest, NineDocsAndRankVarianceAboveTwoAreNeeded) {
  for (int docs : {8, 9}) {
    // MinPropCount 1 makes sure the order is built, so only the DOC count decides the result.
    Fixture f(docs, 1, 1, "MinPropCount = 1\n");
    std::vector<float> v;
    for (int k = 0; k < docs; ++k) v.push_back((float)k);
    f.set(0, 0, v);
    f.set(1, 0, v);
    f.fill();
    float r;
    int n;
    const double p = f.pair_corr(0, 0, r, n);
    EXPECT_EQ(n, docs);
    // Eight DOCs with identical orders still give the default p 1 and r 0; nine give p 0 and r 1.
    EXPECT_EQ(p, docs == 8 ? 1.0 : 0.0) << docs;
    EXPECT_EQ(r, docs == 8 ? 0.0f : 1.0f) << docs;
  }
  // A constant condition of x has only tied ranks, so no correlation is reported: p 1 and r 0.
  Fixture flat(12, 1, 1, "MinPropCount = 1\n");
  flat.set(0, 0, std::vector<float>(12, 1.0f));
  flat.set(1, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  flat.fill();
  float r;
  int n;
  EXPECT_EQ(flat.pair_corr(0, 0, r, n), 1.0);
  EXPECT_EQ(r, 0.0f);
}

TEST(PairConservedRespTest, CandidatesPassTheFamilyWiseCut) {
  // E1 = 2, E2 = 5, MaxCorPV 0.5: the cut is 0.5 x 0.1f.
  Fixture f(14, 2, 5, "DumpPairs = 1\n");
  // A fixed seed keeps the set of conditions that pass the cut the same on every run.
  std::mt19937 rng(43);
  for (int s = 0; s < 2; ++s)
    for (int e = 0; e < (s ? 5 : 2); ++e) {
      std::vector<float> v;
      // The noise range 4 + 3e grows with the condition, so the correlations with the trend in k
      // differ.
      for (int k = 0; k < 14; ++k) v.push_back((float)(k + (int)(rng() % (4 + 3 * e))));
      f.set(s, e, v);
    }
  f.fill();
  std::vector<std::pair<int, int>> want;
  for (int c1 = 0; c1 < 2; ++c1)
    for (int c2 = 0; c2 < 5; ++c2) {
      float r;
      int n;
      // Widening the float 0.1f to double lets this bound match the cut computed from float
      // values.
      if (f.pair_corr(c1, c2, r, n) < 0.5 * (double)0.1f) want.push_back({c1, c2});
    }
  // At least one pair must pass and at least one must fail, so the test really checks the cut.
  ASSERT_FALSE(want.empty());
  ASSERT_LT(want.size(), 10u);
  // Candidates are expected in the same c1-then-c2 scan order that the loop above uses.
  stderr_of([&] { f.pcr->calc_corrs(); });
  std::vector<std::pair<int, int>> got;
  for (const ConservedResp& c : f.pcr->cand_resps_) got.push_back({c.pid1, c.pid2});
  EXPECT_EQ(got, want);
  // DumpPairs = 1 writes one line per candidate, ending with the two condition names.
  const std::string table = slurp(f.dir + "/pairs.xy");
  size_t rows = 0;
  for (char c : table) rows += c == '\n';
  EXPECT_EQ(rows, want.size());
  EXPECT_NE(table.find("\tx" + std::to_string(want[0].first) + "\ty" +
                       std::to_string(want[0].second) + "\n"),
            std::string::npos);
}

TEST(PairConservedRespTest, PairingIsGreedyInAscendingPValue) {
  Fixture f(0, 3, 5);
  // Adds a candidate as a response and as a (p-value, index) entry in cand_order_, which pairing
  // walks through.
  auto cand = [&](double p, int c1, int c2) {
    f.pcr->cand_resps_.emplace_back();
    // The init arguments are species 1 and 2, conditions c1 and c2, p-value, correlation and pair
    // count.
    f.pcr->cand_resps_.back().init(0, 1, c1, c2, p, 0.5f, 10);
    f.pcr->cand_order_.emplace_back((float)p, (int)f.pcr->cand_resps_.size() - 1);
  };
  cand(0.003, 1, 1);
  cand(0.001, 0, 0);
  cand(0.002, 1, 0);
  cand(0.004, 2, 1);  // equal p-values sharing condition 2 of x: the one found first wins
  cand(0.004, 2, 2);
  const std::string err = stderr_of([&] { f.pcr->pairing(); });
  std::vector<std::pair<int, int>> got;
  for (const ConservedResp& c : f.pcr->best_resps_) got.push_back({c.pid1, c.pid2});
  // In ascending p: (0,0) is taken; (1,0) is refused because y0 is used; (1,1) is taken; (2,1) is
  // refused because y1 is used; (2,2) is taken.
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}}));
  // The first trace line is the best pair, printed with its fields and the two condition names.
  EXPECT_EQ(err.find("Best\t0\t1\t0\t0\t0.001\t0.5\t10\tx0\ty0\n"), 0u) << err;
}

TEST(PairConservedRespTest, ResponseTableRoundTripAndIndexRules) {
  Fixture f(0, 3, 3);
  for (int c = 0; c < 3; ++c) {
    f.pcr->best_resps_.emplace_back();
    // Record c pairs x condition c with y condition 2 - c, with p 1.5e-12 (c + 1), correlation
    // 0.25c and count 10 + c.
    f.pcr->best_resps_.back().init(0, 1, c, 2 - c, 1.5e-12 * (c + 1), 0.25f * c, 10 + c);
  }
  std::ostringstream out;
  f.pcr->write_table(out);
  // A row holds index, sp1, sp2, c1, c2, p-value, correlation and pair count, separated by tabs.
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), "0\t0\t1\t0\t2\t1.5e-12\t0\t10");
  Fixture g(0, 3, 3);
  // The leading row with index 9 is discarded when row 0 follows, so the round trip is exact.
  std::istringstream in("9 5 5 0 0 0.1 0.1 1\n" + out.str());
  g.pcr->read_table(in, "resp.tab");
  std::ostringstream again;
  g.pcr->write_table(again);
  EXPECT_EQ(again.str(), out.str());

  // A later index 0 shrinks the list; a first index 2 makes gap records of species -1.
  std::istringstream shrink(out.str() + "0 0 1 1 1 0.5 0.5 3\n");
  g.pcr->read_table(shrink, "resp.tab");
  ASSERT_EQ(g.pcr->best_resps_.size(), 1u);
  EXPECT_EQ(g.pcr->best_resps_[0].pid1, 1);
  Fixture h(0, 3, 3);
  // Tabs and a CR LF line end are accepted; index 2 on the first row creates gap records 0 and 1.
  std::istringstream gap("2\t0\t1\t2\t0\t0.01\t-0.5\t12\r\n");
  h.pcr->read_table(gap, "resp.tab");
  ASSERT_EQ(h.pcr->best_resps_.size(), 3u);
  EXPECT_EQ(h.pcr->best_resps_[0].sp1, -1);
  EXPECT_EQ(h.pcr->best_resps_[1].pid2, -1);
  EXPECT_EQ(h.pcr->best_resps_[2].corr, -0.5f);
}

TEST(PairConservedRespDeathTest, BadResponseRowsAndMismatchedInputsAreFatal) {
  Fixture f(0, 3, 3);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-1 0 1 0 0 0.1 0.1 3", "resp.tab line 1: \"-1\" is not a row index \\(0..10000000\\)"},
      // An index sizes the list: 2,000,000,000 would ask for 2e9 records.
      {"0 0 1 0 0 0.1 0.1 3\n2000000000 0 1 1 1 0.1 0.1 3",
       "resp.tab line 2: \"2000000000\" is not a row index \\(0..10000000\\)"},
      {"2147483647 0 1 0 0 0.1 0.1 3", "\"2147483647\" is not a row index"},
      {"0 0 1 0 0 0.1 0.1", "resp.tab line 1: record cut short before a pair count"},
      {"0 0 1 0 0 0.1 0.1 3\r\n1 0 1 3 0 0.1 0.1 3",
       "resp.tab line 2: conditions 3 and 0 outside the 3 and 3 conditions"},
      {"0 0 1 -1 0 0.1 0.1 3", "resp.tab line 1: conditions -1 and 0 outside the 3 and 3 conditions"},
      {"0 0 1 0 3 0.1 0.1 3", "resp.tab line 1: conditions 0 and 3 outside the 3 and 3 conditions"},
      {"0 0 1 0 -1 0.1 0.1 3", "resp.tab line 1: conditions 0 and -1 outside the 3 and 3 conditions"},
      {"0 0 1 0 0 p 0.1 3", "resp.tab line 1: \"p\" is not a p-value"},
      {"0 0 1 0 0 1.5 0.1 3", "\"1.5\" is not a p-value \\(must lie in 0..1\\)"},
      {"0 0 1 0 0 nan 0.1 3", "\"nan\" is not a p-value"},
      {"0 0 1 0 0 0.1 inf 3", "\"inf\" is not a correlation"},
      {"0 0 1 0 0 0.1 1e300 3", "the correlation inf is out of range"},
      {"0 0 1 0 0 0.1 0.1 -3", "\"-3\" is not a pair count \\(0..2147483647\\)"},
      {"0 0 1 0 0 0.1 0.1 3x", "\"3x\" is not a pair count"},
      {"index sp1 sp2 c1 c2 pv corr n\n", "resp.tab line 1: \"index\" is not a row index"},
  };
  for (const auto& [text, message] : cases) {
    std::istringstream in(text);
    // The messages are regular expressions, so literal parentheses are escaped.
    EXPECT_DEATH(f.pcr->read_table(in, "resp.tab"), message) << text;
  }
  {
    // A failed write of the response table.
    std::ofstream full("/dev/full");
    f.pcr->best_resps_.emplace_back();
    f.pcr->best_resps_.back().init(0, 1, 0, 0, 0.01, 0.5f, 10);
    EXPECT_DEATH(f.pcr->write_table(full), "cannot write the response table");
  }
  auto other = xsp_testing::two_species(20, 20);
  std::unique_ptr<SpeciesFuncDB> db2;
  stderr_of([&] { db2 = std::make_unique<SpeciesFuncDB>(*other); });
  // A second phylogeny built with the same sizes still does not match the one the universe was
  // built on.
  EXPECT_DEATH(PairConservedResp(0, 1, *db2, *f.univ, f.opts, "P"), "different phylogenies");
  // Each species index must lie in 0..1, and each side is checked on its own.
  const std::pair<std::pair<int, int>, const char*> species[] = {
      {{2, 1}, "Species 2 or 1 outside 0\\.\\.1"},
      {{-1, 1}, "Species -1 or 1 outside 0\\.\\.1"},
      {{0, 2}, "Species 0 or 2 outside 0\\.\\.1"},
      {{0, -1}, "Species 0 or -1 outside 0\\.\\.1"},
  };
  for (const auto& [pair, message] : species)
    EXPECT_DEATH(PairConservedResp(pair.first, pair.second, *f.db, *f.univ, f.opts, "P"), message);
}

TEST(PairConservedRespTest, GenePairCorrelationNeedsTenPairsAndReflects) {
  Fixture f(0, 12, 12);
  // Reference over ten responses: r 0.9515152, p 2.2798549e-05 (average ranks, Student's t).
  const std::vector<float> g1{0.5f, 1.5f, 0.2f, 0.9f, 2.2f, 1.1f, 0.3f, 0.8f, 1.7f, 0.4f};
  const std::vector<float> g2{0.6f, 1.2f, 0.1f, 1.0f, 2.0f, 0.7f, 0.5f, 0.9f, 1.5f, 0.2f};
  for (int c = 0; c < 10; ++c) {
    f.db->dsets_[0]->set_var_s_state(c, 3, g1[c]);
    f.db->dsets_[1]->set_var_s_state(c, 4, g2[c]);
    // Negative responses reflect y: 1 - (1 - y) gives back the same order.
    f.db->dsets_[1]->set_var_s_state(c, 5, 1.0f - g2[c]);
  }
  // Nine responses are one short of the ten needed: the result is the missing value, with n
  // reporting 9.
  for (int c = 0; c < 9; ++c) {
    f.pcr->best_resps_.emplace_back();
    f.pcr->best_resps_.back().init(0, 1, c, c, 0.001, 0.7f, 20);
  }
  double p = 1.0;
  int n = 0;
  EXPECT_EQ(f.pcr->calc_gene_pair_corr(0, 3, 4, p, n, false), M);
  EXPECT_EQ(n, 9);
  f.pcr->best_resps_.emplace_back();
  f.pcr->best_resps_.back().init(0, 1, 9, 9, 0.001, 0.7f, 20);
  n = 0;
  // With the tenth response added, r and p match the reference values.
  EXPECT_NEAR(f.pcr->calc_gene_pair_corr(0, 3, 4, p, n, false), 0.9515152, 1e-5);
  EXPECT_NEAR(p / 2.2798549e-05, 1.0, 1e-3);
  // With every response's correlation set to 0, the y values are reflected, so gene 5, which holds
  // 1 minus gene 4, gives the same r.
  for (ConservedResp& r : f.pcr->best_resps_) r.corr = 0.0f;
  n = 0;
  EXPECT_NEAR(f.pcr->calc_gene_pair_corr(0, 3, 5, p, n, false), 0.9515152, 1e-5);
}

TEST(PairConservedRespTest, BestPartnersMatchABruteForceLoop) {
  // 14 pair DOCs over genes 0..13 of both species, plus genes 14 and 15 of x sharing DOC 15 with
  // y14 (listed higher gene first: never tested against each other).
  Fixture f(14, 12, 12, "", "15 0 15 0 0\n15 0 14 0 0\n15 1 14 0 0\n");
  std::mt19937 rng(7);
  for (int c = 0; c < 12; ++c)
    for (int g = 0; g < 16; ++g)
      f.db->dsets_[0]->set_var_s_state(c, g, (g % 3 == 0 && c == 4) ? M : (float)(rng() % 20));
  // Eleven responses, on conditions 0 to 10, make each gene's series eleven values long.
  for (int c = 0; c < 11; ++c) {
    f.pcr->best_resps_.emplace_back();
    f.pcr->best_resps_.back().init(0, 1, c, c, 0.001, 0.7f, 20);
  }
  f.fill();
  std::ostringstream out, dump;
  // Finds, for each gene of species 0, the gene whose series correlates with the lowest p-value.
  const std::string err = stderr_of([&] { f.pcr->calc_one_sp_best_corr(out, 0, dump); });
  EXPECT_NE(err.find("test gene 15 15\n"), std::string::npos);

  // Brute force: read back each gene's eleven values and test it against every allowed partner.
  std::vector<std::vector<float>> series(16);
  for (int g = 0; g < 16; ++g)
    for (int c = 0; c < 11; ++c) series[g].push_back(f.db->dsets_[0]->get_var_s_state(c, g));
  std::ostringstream want;
  for (int i = 0; i < 16; ++i) {
    float best = 1.0f;
    int partner = -1;
    for (int j = 0; j < 16; ++j) {
      // A gene is never tested against itself, and x14 and x15, which share DOC 15, are not tested
      // against each other.
      if (j == i || (std::min(i, j) == 14 && std::max(i, j) == 15)) continue;
      std::vector<float> rx, ry;
      double q = 1.0;
      spearman(series[i], series[j], rx, ry, q);
      // The comparison is strict and starts at 1.0, so ties keep the first j found, and a gene
      // with no p below 1 keeps partner -1.
      if ((double)best > q) {
        best = (float)q;
        partner = j;
      }
    }
    // Each row gives species 0 and 1, the one-species index 0, the gene, its best p-value and the
    // partner.
    want << "0\t1\t0\t" << i << "\t" << best << "\t" << partner << "\n";
  }
  EXPECT_EQ(out.str(), want.str());
  // The dump header is followed by the x condition names of the eleven responses.
  EXPECT_EQ(dump.str().substr(0, dump.str().find('\n')), "Var_id\tDoc_id\tx0\tx1\tx2\tx3\tx4\tx5\tx6\tx7\tx8\tx9\tx10");
  EXPECT_NE(dump.str().find("\n15\t15\t"), std::string::npos);

  // Fewer than 9 pairs: nobody gets a partner; a failed dump stream writes no value table.
  f.pcr->best_resps_.resize(8);
  std::ostringstream out2, dead;
  // Putting the dump stream into a failed state shows that no value table is written to it.
  dead.setstate(std::ios::failbit);
  stderr_of([&] { f.pcr->calc_one_sp_best_corr(out2, 0, dead); });
  EXPECT_EQ(out2.str().substr(0, out2.str().find('\n')), "0\t1\t0\t0\t1\t-1");
  // A failed write of the best-partner table.
  std::ofstream full("/dev/full");
  EXPECT_DEATH(f.pcr->calc_one_sp_best_corr(full, 0, dead), "cannot write the best-partner table");
}

TEST(PairConservedRespTest, CalcFindsThePairedConditionsAndWritesTheTables) {
  Fixture f(14, 3, 3);
  std::mt19937 rng(11);
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 14; ++k) {
      const float v = (float)(rng() % 1000);
      f.db->dsets_[0]->set_var_s_state(c, k, v);
      // y condition 2 - c follows x condition c plus noise below 50 over a range of 1000, so calc
      // should pair c with 2 - c.
      f.db->dsets_[1]->set_var_s_state(2 - c, k, v + (float)(rng() % 50));
    }
  stderr_of([&] { f.pcr->calc(); });
  std::vector<std::pair<int, int>> got;
  for (const ConservedResp& c : f.pcr->best_resps_) got.push_back({c.pid1, c.pid2});
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 2}, {1, 1}, {2, 0}}));
  EXPECT_TRUE(std::filesystem::exists(f.dir + "/pairs.xy"));  // created with DumpPairs off
  EXPECT_EQ(slurp(f.dir + "/pairs.xy"), "");
  EXPECT_EQ(slurp(f.dir + "/docor.xy"), "");  // 3 pairs give no gene correlation

  // The docor output goes into a directory that does not exist, so opening it is fatal.
  Fixture bad(14, 1, 1, "DocorTabFile = /nonexistent/dir/docor\n");
  bad.make();
  EXPECT_DEATH(bad.pcr->calc(), "cannot open output file /nonexistent/dir/docor.xy");
}
