// Top-down binary biclustering: member cells, the search against a brute-force enumeration of
// property sets, block and gene scores against exact hypergeometric values, gene rebuilding,
// greedy additions, both dominance tests, the filter and the tables with their MAP lines.
#include "analysis/bicscore/topdownbic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

#include "base/options_testing.h"
#include "model/data_test_util.h"
#include "model/dataset.h"

namespace {

using data_test::stderr_of;

std::string td_opts(int min_genes, float max_pv, float stable_pv, float dom_pv, int force) {
  std::ostringstream o;
  o << std::setprecision(9) << "[T]\nMinBicGenes = " << min_genes << "\nMaxBicPV = " << max_pv
    << "\nMaxStableVidPV = " << stable_pv << "\nMaxDominatingBicPV = " << dom_pv
    << "\nForceCompletePropNum = " << force << "\n";
  return o.str();
}

// A data set from rows of gene values (one row per gene, one column per experiment).
struct Data {
  explicit Data(const std::vector<std::vector<float>>& rows)
      : univ(data_test::make_univ(static_cast<int>(rows.size()))), dset(univ.get()),
        genes(static_cast<int>(rows.size())) {
    dset.set_max_eid(rows.empty() ? 0 : static_cast<int>(rows[0].size()), 0.0f);
    for (size_t g = 0; g < rows.size(); ++g)
      for (size_t p = 0; p < rows[g].size(); ++p)
        dset.set_var_s_state(static_cast<int>(p), static_cast<int>(g), rows[g][p]);
    genes.set(true);
  }
  std::unique_ptr<VarUniverse> univ;
  StateDataSetReal dset;
  ds_bitvec genes;
};

std::vector<int> members(const ds_bitvec& v) {
  std::vector<int> out;
  for (ds_bitvec_iter it(v); it >= 0; ++it) out.push_back(it);
  return out;
}

constexpr float M = -1.0f;  // a member cell

// Genes 0-2 on properties 0-2, gene 3 on property 3, gene 4 on 0 and 3, gene 5 on none.
std::vector<std::vector<float>> small_rows() {
  return {{M, M, M, 1}, {M, M, M, 0}, {M, M, M, 2}, {0, 0, 0, M}, {M, 0, 0, M}, {1, 1, 1, 1}};
}

TEST(TopDownBinaryBic, MemberCellsArePresentValuesBelowZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Data d({{0.0f, -0.001f, kMissingVal, nan, -5.0f}, {-1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1}});
  d.genes.clr_ind(2);  // genes outside the set take no part
  options o = options_from_text(td_opts(1, 0, 0, 0, 0));
  std::string err;
  std::unique_ptr<TopDownBinaryBic> t;
  err = stderr_of([&] { t = std::make_unique<TopDownBinaryBic>(d.dset, d.genes, o, "T"); });
  EXPECT_EQ(err, "m_N = 7\n");
  EXPECT_EQ(t->m_gene_deg, (std::vector<int>{2, 5, 0}));
  EXPECT_EQ(t->m_prop_deg, (std::vector<int>{1, 2, 1, 1, 2}));
  EXPECT_EQ(members(t->m_prop_genes[1]), (std::vector<int>{0, 1}));
  EXPECT_EQ(members(t->m_gene_props[0]), (std::vector<int>{1, 4}));
  EXPECT_EQ(t->m_gene_props[2].size, 0);
  EXPECT_EQ(t->m_gene_stack.size(), 6u);
}

TEST(TopDownBinaryBic, GeneSetOfAnotherSizeIsFatal) {
  Data d(small_rows());
  ds_bitvec wrong(5);
  options o = options_from_text(td_opts(1, 0, 0, 0, 0));
  EXPECT_DEATH(TopDownBinaryBic(d.dset, wrong, o, "T"),
               "topdownbic\\([0-9]+\\): Gene set of size 5 differs from the 6 genes of the data set");
}

// Records and scores, with gene and block scores against exact hypergeometric log-probabilities
// (log C(K,k) C(N-K,n-k) / C(N,n)).
TEST(TopDownBinaryBic, RecordsSignificantBlocksWithExactScores) {
  Data d(small_rows());
  options o = options_from_text(td_opts(2, 0, -1.0f, 0, 3));
  TopDownBinaryBic t(d.dset, d.genes, o, "T");
  std::string err = stderr_of([&] { t.go(); });
  ASSERT_EQ(t.m_bic_pv.size(), 1u);
  EXPECT_EQ(members(t.m_bic_props[0]), (std::vector<int>{0, 1, 2}));
  // N = 12 cells, n = 9 (three genes of degree 3), K = 4 + 3 + 3, k = 9.
  EXPECT_NEAR(t.m_bic_pv[0], -3.0910424533583156, 1e-5);
  EXPECT_EQ(t.m_bic_prop_deg[0], 10);
  EXPECT_EQ(members(t.m_bic_genes[0]), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(t.m_bic_gene_deg[0], 9);
  EXPECT_EQ(t.m_bic_inter[0], 9);
  // Gene scores: log_hg(4, 3, 3, 3) = log(1/4); gene 4 misses two properties and gets no line.
  EXPECT_NE(err.find("inter 9 gdeg 9 curprop 10 pv = -3.09104\n"), std::string::npos) << err;
  EXPECT_NE(err.find("add 0 to 0 inter 3 prop 3 pv -1.38629\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("add 4 "), std::string::npos) << err;
  EXPECT_NE(err.find("after dive, have 1 bics\nBIC 0 survived pv -3.09104\nprops : 0 1 2 \n"
                     "genes : 0 1 2 \n"),
            std::string::npos)
      << err;
}

TEST(TopDownBinaryBic, ThresholdsAreStrict) {
  Data d(small_rows());
  // The block scores exactly log_hg(12, 9, 10, 9) and each gene log(1/4).
  BinomFuncTable hg(100, 100);
  float block = hg.log_hg(12, 9, 10, 9);
  float gene = hg.log_hg(4, 3, 3, 3);
  options o1 = options_from_text(td_opts(2, block, 0, 0, 3));
  TopDownBinaryBic t1(d.dset, d.genes, o1, "T");
  std::string err = stderr_of([&] { t1.go(); });
  EXPECT_TRUE(t1.m_bic_pv.empty());
  EXPECT_EQ(err.find("inter "), std::string::npos);
  options o2 = options_from_text(td_opts(2, 0, gene, 0, 3));
  TopDownBinaryBic t2(d.dset, d.genes, o2, "T");
  err = stderr_of([&] { t2.go(); });
  ASSERT_EQ(t2.m_bic_pv.size(), 1u);
  EXPECT_NE(err.find("don't add 0 to 0 inter 3 prop 3 gdeg 3 pv -1.38629\n"), std::string::npos);
  // The rebuilt bicluster is empty, so the filter drops it silently.
  EXPECT_EQ(t2.m_removed, (std::vector<int>{1}));
  EXPECT_EQ(err.find("BIC "), std::string::npos);
}

// Every ascending property set of three or more with at least MinBicGenes common genes is scored,
// in lexicographic order, with its block's exact cell counts.
TEST(TopDownBinaryBic, SearchMatchesBruteForceEnumeration) {
  const int G = 14, P = 6;
  std::mt19937 rng(40);
  std::vector<std::vector<float>> rows(G, std::vector<float>(P));
  for (auto& r : rows)
    for (auto& v : r) v = (rng() % 100 < 55) ? -1.0f : 1.0f;
  Data d(rows);
  d.genes.clr_ind(3);
  for (int min_genes : {0, 2, 4}) {
    options o = options_from_text(td_opts(min_genes, 1.0f, 0, 0, 0));
    TopDownBinaryBic t(d.dset, d.genes, o, "T");
    stderr_of([&] { t.go(); });
    BinomFuncTable hg(100, 100);
    std::vector<std::vector<int>> want_props;
    std::vector<float> want_pv;
    std::vector<int> want_k;
    for (int mask = 1; mask < (1 << P); ++mask) {
      std::vector<int> props;
      for (int p = 0; p < P; ++p)
        if (mask >> p & 1) props.push_back(p);
      if (props.size() < 3) continue;
      int ngenes = 0, gdeg = 0, pdeg = 0;
      for (int p : props) pdeg += t.m_prop_deg[p];
      for (int g = 0; g < G; ++g) {
        if (!d.genes.get_ind(g)) continue;
        bool all = std::all_of(props.begin(), props.end(), [&](int p) { return rows[g][p] < 0; });
        if (all) ++ngenes, gdeg += t.m_gene_deg[g];
      }
      if (ngenes < min_genes) continue;
      want_props.push_back(props);
      int k = ngenes * static_cast<int>(props.size());
      want_k.push_back(k);
      want_pv.push_back(hg.log_hg(t.m_N, gdeg, pdeg, k));
    }
    std::vector<int> order(want_props.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return want_props[a] < want_props[b]; });
    ASSERT_EQ(t.m_bic_props.size(), order.size()) << min_genes;
    for (size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(members(t.m_bic_props[i]), want_props[order[i]]);
      EXPECT_EQ(t.m_bic_pv[i], want_pv[order[i]]);
    }
  }
}

// Fixture for direct tests of dominance, filtering and writing: records set by hand.
struct Hand {
  Hand(const std::vector<std::vector<float>>& rows, float dom_pv)
      : d(rows), o(options_from_text(td_opts(2, 0, 0, dom_pv, 0))) {
    stderr_of([&] { t = std::make_unique<TopDownBinaryBic>(d.dset, d.genes, o, "T"); });
  }
  int add(const std::vector<int>& props, const std::vector<int>& genes, float pv) {
    ds_bitvec ps(t->m_num_props), gs(t->m_num_genes);
    int pdeg = 0, gdeg = 0;
    for (int p : props) ps.set_ind(p), pdeg += t->m_prop_deg[p];
    for (int g : genes) gs.set_ind(g), gdeg += t->m_gene_deg[g];
    int b = static_cast<int>(t->m_bic_pv.size());
    t->m_bic_ids.push_back(b);
    t->m_bic_props.push_back(ps);
    t->m_bic_genes.push_back(gs);
    t->m_bic_prop_deg.push_back(pdeg);
    t->m_bic_gene_deg.push_back(gdeg);
    t->m_bic_inter.push_back(0);
    t->m_bic_pv.push_back(pv);
    return b;
  }
  Data d;
  options o;
  std::unique_ptr<TopDownBinaryBic> t;
};

std::vector<std::vector<float>> dom_rows() {
  // 8 genes by 4 properties: genes 0-3 on 0-2 (and 0-1 also on 3); genes 4-7 on 0-1 and 3.
  return {{M, M, M, M}, {M, M, M, M}, {M, M, M, 1}, {M, M, M, 1},
          {M, M, 1, M}, {M, M, 1, M}, {M, M, 1, M}, {M, M, 1, 1}};
}

TEST(TopDownBinaryBic, MoreDominanceScoresTheLeftoverGenes) {
  Hand h(dom_rows(), -1.5f);
  int a = h.add({0, 1, 2, 3}, {0, 1}, -5);
  int b3 = h.add({0, 1, 2}, {0, 1, 2, 3}, -4);        // two genes left over: score 0
  int b4 = h.add({0, 1, 3}, {0, 1, 4, 5, 6}, -4);     // three left over, all on b's properties
  int c = h.add({0, 2, 3}, {0}, -4);
  BinomFuncTable hg(100, 100);
  std::string err = stderr_of([&] { EXPECT_TRUE(h.t->is_dominating_bic(a, b3)); });
  EXPECT_EQ(err, "testing more prop dom 0 1\nbid 0 is masking? 1 inter 0 deg minus 0 tobid self pv 0\n");
  // Leftover genes 4, 5, 6: degree 3 each, 3 cells each on {0, 1, 3}.
  float want = hg.log_hg(h.t->m_N, 9, h.t->m_bic_prop_deg[b4], 9);
  ASSERT_LT(want, -1.5f);
  err = stderr_of([&] { EXPECT_FALSE(h.t->is_dominating_bic(a, b4)); });
  std::ostringstream line;
  line << "bid 0 is masking? 2 inter 9 deg minus 9 tobid self pv " << static_cast<double>(want)
       << "\n";
  EXPECT_NE(err.find(line.str()), std::string::npos) << err;
  // Not nested with a difference of one property: false, no line.
  err = stderr_of([&] { EXPECT_FALSE(h.t->is_dominating_bic(b3, b4)); });
  EXPECT_EQ(err, "");
  (void)c;
}

// The less test uses the true overlap of a's genes with the added property's members, even when
// b's own genes have been rebuilt beyond it.
TEST(TopDownBinaryBic, LessDominanceUsesTheRealOverlapWithTheAddedProperty) {
  Hand h(dom_rows(), -1.0f);
  int a = h.add({0, 1}, {0, 1, 2, 3, 4, 5, 6, 7}, -5);
  int b = h.add({0, 1, 2}, {0, 1, 2, 3, 4}, -4);  // gene 4 is not on property 2
  BinomFuncTable hg(100, 100);
  // d = degree of property 2 = 4; |Ga| = 8; overlap = 4: everything matches, no enrichment.
  float want = hg.log_hg(8, 4, 8, 4);
  EXPECT_EQ(want, 0.0f);
  std::string err = stderr_of([&] { EXPECT_TRUE(h.t->is_dominating_bic(a, b)); });
  EXPECT_EQ(err, "testing less prop dom 0 1\nbid 0 is masking? 1 deg diff 4 genes counts 8 4 "
                 "prop inter pv 0\n");
  // a holding only genes 0-3: property 2 covers all of them, which is enriched.
  Hand h2(dom_rows(), -1.0f);
  a = h2.add({0, 1}, {0, 1, 2, 3}, -5);
  b = h2.add({0, 1, 2}, {0, 1, 2, 3, 7}, -4);
  want = hg.log_hg(8, 4, 4, 4);
  ASSERT_LT(want, -1.0f);
  err = stderr_of([&] { EXPECT_FALSE(h2.t->is_dominating_bic(a, b)); });
  std::ostringstream line;
  line << "deg diff 4 genes counts 4 4 prop inter pv " << static_cast<double>(want) << "\n";
  EXPECT_NE(err.find(line.str()), std::string::npos) << err;
}

TEST(TopDownBinaryBic, FilterEliminatesDominatedAndKeepsMutualWithNoWorseScore) {
  // 0 and 1 dominate each other: two leftover genes one way, property 3 not enriched among
  // genes 0-3 the other way.
  for (float pv_b : {-4.0f, -3.0f}) {
    Hand h(dom_rows(), -2.0f);
    int a = h.add({0, 1, 2, 3}, {0, 1}, -4);
    int b = h.add({0, 1, 2}, {0, 1, 2, 3}, pv_b);
    int small = h.add({1, 2, 3}, {0}, -9);  // best score but too few genes
    std::string err = stderr_of([&] { h.t->filter(); });
    EXPECT_EQ(h.t->m_bic_ids, (std::list<int>{2, 0, 1}));
    EXPECT_EQ(h.t->m_removed[small], 1);
    EXPECT_EQ(err.find("BIC 2 "), std::string::npos);
    EXPECT_NE(err.find("bid 1 is masking? 0 deg diff 5 genes counts 4 2 prop inter pv 0\n"),
              std::string::npos)
        << err;
    // Equal scores: b stays; a worse score: b goes although it dominates back.
    EXPECT_EQ(h.t->m_removed[b], pv_b > -4.0f ? 1 : 0) << pv_b;
    EXPECT_EQ(h.t->m_removed[a], 0);
  }
}

TEST(TopDownBinaryBic, EliminatedBiclusterStillTakesItsTurn) {
  Hand h(dom_rows(), -2.0f);
  // Scores order 0, 1, 2: 0 eliminates 1 (worse score), and 1 still eliminates 2.
  h.add({0, 1, 2, 3}, {0, 1}, -9);
  h.add({0, 1, 2}, {0, 1, 2, 3}, -8);
  h.add({0, 2}, {0, 1, 2, 3, 4}, -7);
  std::string err = stderr_of([&] { h.t->filter(); });
  EXPECT_EQ(h.t->m_removed, (std::vector<int>{0, 1, 1}));
  EXPECT_NE(err.find("BIC 1 survived pv -8\n"), std::string::npos);
  EXPECT_NE(err.find("testing more prop dom 1 2\n"), std::string::npos) << err;
}

TEST(TopDownBinaryBic, DumpWritesSurvivorsWithConsecutiveIdsAndMapLines) {
  Hand h(dom_rows(), -2.0f);
  for (int i = 0; i < 6; ++i) h.add({0, 1, 2}, {0, 1}, -1);
  h.t->m_bic_props[5] = ds_bitvec(4);
  h.t->m_bic_props[5].set_ind(3);
  h.t->m_removed = {1, 1, 0, 1, 1, 0};
  std::ostringstream key, data;
  std::string err = stderr_of([&] { h.t->dump_bics(key, data); });
  EXPECT_EQ(err, "MAP\t2\t0\nMAP\t5\t1\n");
  EXPECT_EQ(key.str(), "0\t0\n1\t0\n");
  EXPECT_EQ(data.str(),
            "0\t0\t0\t0\t0\n0\t0\t1\t0\t0\n0\t0\t2\t0\t0\n0\t1\t0\t0\t0\n0\t1\t1\t0\t0\n"
            "1\t0\t3\t0\t0\n1\t1\t0\t0\t0\n1\t1\t1\t0\t0\n");
  h.t->m_removed.assign(6, 1);
  std::ostringstream key2, data2;
  err = stderr_of([&] { h.t->dump_bics(key2, data2); });
  EXPECT_EQ(err + key2.str() + data2.str(), "");
}

TEST(TopDownBinaryBic, OptimizeOnlyAddsGenesThatLowerTheScore) {
  Hand h(dom_rows(), -2.0f);
  int b = h.add({0, 1, 2}, {0}, 0);
  h.t->m_bic_inter[b] = 3;
  h.t->m_bic_pv[b] = h.t->m_hg.log_hg(h.t->m_N, h.t->m_bic_gene_deg[b], h.t->m_bic_prop_deg[b], 3);
  float start = h.t->m_bic_pv[b];
  std::string err = stderr_of([&] { h.t->optimize_bic(b); });
  EXPECT_LT(h.t->m_bic_pv[b], start);
  EXPECT_NE(err.find("adding vid "), std::string::npos);
  EXPECT_TRUE(h.t->m_bic_genes[b].get_ind(0));  // never removed
  // The records match the block of the final gene set.
  int gdeg = 0, cells = 0;
  for (int g : members(h.t->m_bic_genes[b])) {
    gdeg += h.t->m_gene_deg[g];
    cells += h.t->m_bic_props[b].on_bits_and(h.t->m_gene_props[g]);
    EXPECT_GE(h.t->m_bic_props[b].on_bits_and(h.t->m_gene_props[g]), 2);
  }
  EXPECT_EQ(h.t->m_bic_gene_deg[b], gdeg);
  EXPECT_EQ(h.t->m_bic_inter[b], cells);
  EXPECT_EQ(h.t->m_bic_pv[b],
            h.t->m_hg.log_hg(h.t->m_N, gdeg, h.t->m_bic_prop_deg[b], cells));
  // A second run finds nothing more and writes nothing.
  std::vector<int> before = members(h.t->m_bic_genes[b]);
  err = stderr_of([&] { h.t->optimize_bic(b); });
  EXPECT_EQ(err, "");
  EXPECT_EQ(members(h.t->m_bic_genes[b]), before);
}

TEST(TopDownBinaryBic, FailedTableWriteIsFatal) {
  Hand h(dom_rows(), -2.0f);
  h.add({0, 1, 2}, {0, 1}, -1);
  h.t->m_removed = {0};
  std::ostringstream key, data;
  key.setstate(std::ios::badbit);
  EXPECT_DEATH(h.t->dump_bics(key, data), "Cannot write the bicluster key table");
  std::ostringstream key2, data2;
  data2.setstate(std::ios::badbit);
  EXPECT_DEATH(h.t->dump_bics(key2, data2), "Cannot write the bicluster data table");
}

}  // namespace
