// Class enrichment: eligibility bounds, thresholds, ordering, the redundancy filter, and the
// agreement of the three ways of counting overlaps (word-wise, byte-mask list, gene-to-classes).
#include "kudu/enrich.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>

#include "kudu/kudu.h"
#include "stdalg/alg/random.h"

namespace {

VarClasses make_classes(int n, const std::vector<std::vector<int>>& members) {
  VarClasses vc;
  vc.m_gene_classes.resize(n);
  for (size_t c = 0; c < members.size(); ++c) {
    ds_bitvec v(n);
    for (int g : members[c]) {
      v.set_ind(g);
      vc.m_gene_classes[g].push_back(static_cast<int>(c));
    }
    vc.m_members.push_back(v);
    vc.m_keys.push_back("c" + std::to_string(c));
    vc.m_descriptions.push_back("class " + std::to_string(c));
  }
  return vc;
}

ds_bitvec make_set(int n, const std::vector<int>& genes) {
  ds_bitvec s(n);
  for (int g : genes) s.set_ind(g);
  return s;
}

std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

// ln of the hypergeometric point probability, independently in double precision.
double ref_log_hg(int N, int n, int K, int k) {
  auto lb = [](int a, int b) { return std::lgamma(a + 1.0) - std::lgamma(b + 1.0) - std::lgamma(a - b + 1.0); };
  return lb(K, k) + lb(N - K, n - k) - lb(N, n);
}

class EnrichTest : public testing::Test {
 protected:
  void SetUp() override {
    g_min_cls_size = 1;
    g_max_cls_size = 1000;
    g_min_inter = 1;
    g_univ_size = 100;
    g_max_pv_to_rep = std::log(0.5f);
    g_filter_red_pv_thresh = std::log(0.05f);
  }

  // Runs annotate, returning the class ids in order and the captured standard error.
  std::vector<int> run_annotate(VarClasses& vc, ds_bitvec& set, std::vector<Annot>& annots,
                                std::string* err = nullptr) {
    std::list<int> order;
    testing::internal::CaptureStderr();
    annotate(vc, set, annots, order);
    const std::string e = testing::internal::GetCapturedStderr();
    if (err) *err = e;
    std::vector<int> cls;
    for (int i : order) cls.push_back(annots[i].cls);
    return cls;
  }
};

TEST_F(EnrichTest, ValueIsTheHypergeometricPointProbabilityOrZeroBelowExpectation) {
  EXPECT_NEAR(kudu_log_hg(100, 10, 8, 4), ref_log_hg(100, 10, 8, 4), 1e-4);
  EXPECT_EQ(kudu_log_hg(100, 50, 10, 4), 0.0f);  // expectation 5 > 4
  EXPECT_LT(kudu_log_hg(100, 50, 10, 5), 0.0f);  // expectation equal to k is scored
  // Off the domain (more set genes than universe genes outside the class): not scored.
  EXPECT_EQ(kudu_log_hg(10, 5, 12, 3), 0.0f);
  EXPECT_EQ(kudu_log_hg(10, 5, 4, 5), 0.0f);
}

// The values come from a table of ln Gamma of the integers; they must be the binomial table's
// log_hg to the last bit, inside its memo cells (N below 100) and beyond them.
TEST_F(EnrichTest, ValuesAreThoseOfTheBinomialTableBitForBit) {
  BinomFuncTable table(100, 100);
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) {
    const int N = static_cast<int>(i < 5000 ? rng() % 100 : rng() % 30000);
    const int n = static_cast<int>(rng() % (N + 1)), K = static_cast<int>(rng() % (N + 1));
    const int lo = std::max(0, n + K - N), hi = std::min(n, K);
    // Half of the overlaps at or above the expectation, where the value is not 0.
    const long long expect_up = N > 0 ? (static_cast<long long>(n) * K + N - 1) / N : 0;
    const int mid = std::min(hi, static_cast<int>(expect_up));
    const int from = i % 2 ? std::max(lo, mid) : lo;
    const int k = from + static_cast<int>(rng() % (hi - from + 1));
    const float got = kudu_log_hg(N, n, K, k), want = table.log_hg(N, n, K, k);
    ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want))
        << N << " " << n << " " << K << " " << k << ": " << got << " " << want;
  }
}

TEST_F(EnrichTest, EligibilityBoundsAreInclusive) {
  // Sizes 2, 3, 5, 6 with the set covering all of them; then overlaps 1 and 2 of one class.
  VarClasses vc = make_classes(100, {range(0, 2), range(0, 3), range(0, 5), range(0, 6),
                                     {0, 1, 50, 51}, {0, 50, 51, 52}});
  ds_bitvec set = make_set(100, range(0, 6));
  g_min_cls_size = 3;
  g_max_cls_size = 5;
  g_min_inter = 2;
  g_max_pv_to_rep = 1.0f;  // above 0: every eligible class is kept, value 0 included
  std::vector<Annot> annots;
  std::vector<int> cls = run_annotate(vc, set, annots);
  std::sort(cls.begin(), cls.end());
  EXPECT_EQ(cls, (std::vector<int>{1, 2, 4}));
}

// A 4-gene chip and the class {0, 1}: a set of 2 genes is expected to meet it once (2 x 2 / 4), so
// an overlap of exactly 1 is scored, ln(C(2,1) C(2,1) / C(4,2)) = ln(2/3), and only an overlap of
// 0 lies below its expectation. The same values from get_best_pval, annotate and the bootstrap's
// counter, and in the bootstrap's kept values, replayed round by round from the same shuffles.
TEST_F(EnrichTest, OverlapEqualToItsExpectationIsScoredOnAFourGeneChip) {
  VarClasses vc = make_classes(4, {{0, 1}});
  g_univ_size = 4;
  g_min_inter = 0;
  g_max_pv_to_rep = 1.0f;  // every class is kept, value 0 included
  const double tie = std::log(2.0 / 3.0);  // -0.405465
  const struct {
    std::vector<int> genes;
    double value;
  } cases[] = {
      {{0, 2}, tie},
      {{3, 1}, tie},
      {{0, 1}, std::log(1.0 / 6.0)},  // both: C(2,2) C(2,0) / C(4,2)
      {{2, 3}, 0.0},                  // none, below its expectation of 1
      {{1}, std::log(0.5)},           // one of 1 gene, expected 0.5: C(1,1) C(3,1) / C(4,2)
  };
  ClassOverlapCounter counter(vc);
  for (const auto& c : cases) {
    ds_bitvec set = make_set(4, c.genes);
    const int count = static_cast<int>(c.genes.size());
    EXPECT_NEAR(get_best_pval(vc, set), c.value, 1e-6) << c.genes[0];
    EXPECT_NEAR(counter.best_pval(c.genes.data(), count), c.value, 1e-6) << c.genes[0];
    std::vector<Annot> annots;
    ASSERT_EQ(run_annotate(vc, set, annots), std::vector<int>{0});
    EXPECT_NEAR(annots[0].pv, c.value, 1e-6) << c.genes[0];
  }

  // The bootstrap of the set {0, 2} with t = 0 keeps every round whose relabelled set meets the
  // class: once (ln 2/3) or twice (ln 1/6).
  const std::vector<int> chip = {0, 1, 2, 3};
  const int B = 30;
  Random::reset(11);
  ChipRelabel relabel(chip, 4);
  std::vector<double> want;
  for (int b = 0; b < B; ++b) {
    relabel.shuffle();
    const int met = (relabel.image(0) < 2) + (relabel.image(2) < 2);
    if (met > 0) want.push_back(met == 1 ? tie : std::log(1.0 / 6.0));
  }
  std::sort(want.begin(), want.end());
  ASSERT_GT(std::count(want.begin(), want.end(), tie), 0);
  Random::reset(11);
  testing::internal::CaptureStderr();
  const std::vector<float> got = kudu_bootstrap(B, 0.0f, chip, {{0, 2}}, vc, 4, 1);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
}

TEST_F(EnrichTest, ClassBelowExpectationHasValueZero) {
  VarClasses vc = make_classes(100, {range(0, 60)});
  ds_bitvec set = make_set(100, {0, 1, 2, 3, 90, 91, 92, 93, 94, 95});  // 4 < 60 * 10 / 100
  EXPECT_EQ(get_best_pval(vc, set), 0.0f);
  std::vector<Annot> annots;
  EXPECT_TRUE(run_annotate(vc, set, annots).empty());  // 0 is not below ln 0.5
  g_max_pv_to_rep = 0.5f;
  run_annotate(vc, set, annots);
  ASSERT_EQ(annots.size(), 1u);
  EXPECT_EQ(annots[0].pv, 0.0f);
  EXPECT_EQ(annots[0].inter, 4);
  EXPECT_FLOAT_EQ(annots[0].frac, 0.4f);
}

TEST_F(EnrichTest, ValueEqualToReportThresholdIsNotKept) {
  VarClasses vc = make_classes(100, {range(0, 10)});
  ds_bitvec set = make_set(100, {0, 1, 2, 3, 40});
  const float p = kudu_log_hg(100, 10, 5, 4);
  std::vector<Annot> annots;
  g_max_pv_to_rep = p;
  EXPECT_TRUE(run_annotate(vc, set, annots).empty());
  g_max_pv_to_rep = std::nextafter(p, 0.0f);
  EXPECT_EQ(run_annotate(vc, set, annots), (std::vector<int>{0}));
  EXPECT_EQ(annots[0].pv, p);
}

// The trace numbers are formatted apart from any stream: they must read as a stream's default
// format writes them, for the awkward values as for any float value the trace may show.
TEST(TraceNumberTest, FormatsAsAStreamWritesThem) {
  auto stream = [](auto v) {
    std::ostringstream out;
    out << v;
    return out.str();
  };
  auto appended = [](auto v) {
    std::string out = "x";
    kudu_trace_append(out, v);
    return out.substr(1);
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {
      0.0, -0.0, 1.0, -22.1428, -8.0000001, 0.1, 1.0 / 3, 1e-4, 1e-5, 0.00001234565, 2.5e-7,
      100000, 123456, 999999.4, 999999.5, 1e6, 1234567, 9999995, 1e16, 1e300, 1e-300,
      std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
      std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(), inf,
      -inf, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
      static_cast<double>(std::log(0.01f)), static_cast<double>(-1e-30f)};
  for (double v : values) EXPECT_EQ(appended(v), stream(v)) << stream(v);
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const double v = static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(rng())));
    ASSERT_EQ(appended(v), stream(v));
  }
  for (int v : {0, -1, 7, 100, -2147483647 - 1, 2147483647}) EXPECT_EQ(appended(v), stream(v));
}

TEST_F(EnrichTest, StrongValuesAreTracedOnStandardError) {
  g_univ_size = 1000;
  VarClasses vc = make_classes(1000, {range(0, 20), range(100, 130)});
  ds_bitvec set = make_set(1000, range(0, 20));
  std::vector<Annot> annots;
  std::string err;
  run_annotate(vc, set, annots, &err);
  EXPECT_EQ(err.rfind("pv -", 0), 0u) << err;
  EXPECT_NE(err.find(" size 1000 fp 20 m 20 inter 20\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("fp 30"), std::string::npos);
}

TEST_F(EnrichTest, EqualValuesKeepClassOrderAndOnlyTheLaterIsFiltered) {
  // Classes 1 and 3 are the same gene set; class 2 is best; class 0 does not meet the set.
  VarClasses vc = make_classes(100, {range(60, 68), range(20, 28), range(30, 34), range(20, 28)});
  ds_bitvec set = make_set(100, {0, 20, 21, 22, 23, 24, 30, 31, 32, 33});
  std::vector<Annot> annots;
  std::string err;
  std::vector<int> cls = run_annotate(vc, set, annots, &err);
  ASSERT_EQ(cls, (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(annots[0].pv, annots[2].pv);
  EXPECT_FALSE(annots[0].filtered);  // class 1
  EXPECT_TRUE(annots[2].filtered);   // class 3, explained by its twin
  EXPECT_FALSE(annots[1].filtered);  // class 2
  EXPECT_NE(err.find("Filter 3 by 1 deppv 0\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("by 3"), std::string::npos);  // a filtered class filters nothing
}

TEST_F(EnrichTest, DependentValueEqualToFilterThresholdDoesNotFilter) {
  VarClasses vc = make_classes(100, {range(0, 10), range(5, 18)});
  ds_bitvec set = make_set(100, {0, 1, 2, 3, 5, 6, 7, 12, 13, 14});
  std::vector<Annot> annots;
  ASSERT_EQ(run_annotate(vc, set, annots).size(), 2u);
  const int first = annots[0].pv <= annots[1].pv ? 0 : 1;
  const int a = annots[first].cls, b = annots[1 - first].cls;
  const float d = dep_hg_pv(vc, a, b, set);

  g_filter_red_pv_thresh = d;
  annots.clear();
  std::string err;
  run_annotate(vc, set, annots, &err);
  EXPECT_FALSE(annots[0].filtered || annots[1].filtered);
  EXPECT_EQ(err.find("Filter"), std::string::npos);

  g_filter_red_pv_thresh = std::nextafter(d, -std::numeric_limits<float>::infinity());
  annots.clear();
  run_annotate(vc, set, annots, &err);
  EXPECT_TRUE(annots[1 - first].filtered);
  EXPECT_NE(err.find("Filter " + std::to_string(b) + " by " + std::to_string(a) + " deppv "),
            std::string::npos);
}

TEST_F(EnrichTest, DependentValueSplitsTheOverlapInsideAndOutsideTheBetterClass) {
  VarClasses vc = make_classes(100, {range(0, 30), range(20, 45)});
  ds_bitvec set = make_set(100, {1, 2, 3, 21, 22, 23, 24, 25, 31, 32, 33, 60});
  ds_bitvec before = set;
  // |A| = 30, |A∩B| = 10, |S∩A| = 8, |S∩A∩B| = 5; outside A: 70 genes, 15 of B, 4 drawn, 3 in B.
  const float expect = kudu_log_hg(30, 10, 8, 5) + kudu_log_hg(70, 15, 4, 3);
  EXPECT_EQ(dep_hg_pv(vc, 0, 1, set), expect);
  EXPECT_NEAR(dep_hg_pv(vc, 0, 1, set), ref_log_hg(30, 10, 8, 5) + ref_log_hg(70, 15, 4, 3), 1e-4);
  EXPECT_TRUE(set == before);
}

TEST_F(EnrichTest, EmptySetOrEmptyTableYieldsNothing) {
  VarClasses vc = make_classes(100, {range(0, 10)});
  ds_bitvec empty(100);
  std::vector<Annot> annots;
  EXPECT_EQ(get_best_pval(vc, empty), 0.0f);
  EXPECT_TRUE(run_annotate(vc, empty, annots).empty());
  VarClasses none;
  ds_bitvec set = make_set(100, {1, 2});
  EXPECT_EQ(get_best_pval(none, set), 0.0f);
  EXPECT_TRUE(run_annotate(none, set, annots).empty());
  ClassOverlapCounter counter(none);
  EXPECT_EQ(counter.best_pval(nullptr, 0), 0.0f);
}

// A table whose member vectors a caller filled directly, its gene lists missing, empty or stale,
// gives annotate the counts of the member vectors: class {0..9} and set {0..7} over 100 genes.
TEST_F(EnrichTest, TableFilledThroughItsMembersGetsTheSameCounts) {
  ds_bitvec set = make_set(100, range(0, 8));
  VarClasses reference = make_classes(100, {range(0, 10)});
  const float best = get_best_pval(reference, set);
  EXPECT_NEAR(best, -22.1428f, 1e-4);
  for (int lists : {0, 1, 2}) {
    VarClasses vc;
    vc.m_members.push_back(make_set(100, range(0, 10)));
    if (lists >= 1) vc.m_gene_classes.resize(100);        // one empty list per gene
    if (lists == 2) vc.m_gene_classes[50].push_back(0);   // and one entry of a non-member
    std::vector<Annot> annots;
    ASSERT_EQ(run_annotate(vc, set, annots), (std::vector<int>{0})) << lists;
    EXPECT_EQ(annots[0].inter, 8);
    EXPECT_EQ(annots[0].pv, best);
    ClassOverlapCounter counter(vc);
    const std::vector<int> genes = range(0, 8);
    EXPECT_EQ(counter.best_pval(genes.data(), 8), best);
    EXPECT_EQ(vc.m_gene_classes.size(), 100u);
    EXPECT_EQ(vc.m_gene_classes[3], std::vector<int>{0});
    EXPECT_TRUE(vc.m_gene_classes[50].empty());

    // A member added later is seen by the next call.
    vc.m_members[0].set_ind(60);
    std::vector<Annot> again;
    run_annotate(vc, set, again);
    EXPECT_EQ(again[0].pv, kudu_log_hg(100, 11, 8, 8));
  }
}

// Lists that agree with the members are kept as they are: membership order, repeats included.
TEST_F(EnrichTest, AgreeingGeneListsAreKept) {
  VarClasses vc = make_classes(10, {{1, 2}, {2, 3}});
  vc.m_gene_classes[2] = {1, 0, 1};
  vc.sync_gene_classes();
  EXPECT_EQ(vc.m_gene_classes[2], (std::vector<int>{1, 0, 1}));
}

// No eligible class (smallest size above the largest): every set scores 0 and nothing is read
// through an empty class list.
TEST_F(EnrichTest, CounterWithNoEligibleClassGivesZero) {
  VarClasses vc = make_classes(100, {range(0, 10), range(5, 40)});
  g_min_cls_size = 100;
  g_max_cls_size = 5;
  ClassOverlapCounter counter(vc);
  const std::vector<int> genes = range(0, 30);
  EXPECT_EQ(counter.best_pval(genes.data(), 30), 0.0f);
  std::vector<int> work(counter.work_size(), 0);
  counter.prepare(30);
  EXPECT_EQ(counter.best_pval(genes.data(), 30, work.data()), 0.0f);
}

// Random class tables (repeated membership pairs included) and random sets: the byte-mask count
// of get_best_pval, the word-wise count of annotate and the gene-to-classes count of the
// bootstrap counter must agree exactly, and annotate's overlaps and redundancy flags must be
// those of word-by-word intersections of the member vectors. A SetAnnotator kept over the sets
// of a round gives what a fresh annotate gives, trace lines included.
TEST_F(EnrichTest, AllThreeOverlapCountsAgreeOnRandomData) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 20; ++round) {
    const int n = 50 + static_cast<int>(rng() % 400);
    const int n_cls = 1 + static_cast<int>(rng() % 60);
    std::vector<std::vector<int>> members(n_cls);
    for (auto& m : members) {
      const int size = static_cast<int>(rng() % 40);
      for (int i = 0; i < size; ++i) m.push_back(static_cast<int>(rng() % n));
    }
    VarClasses vc = make_classes(n, members);
    g_univ_size = n;
    g_min_cls_size = static_cast<int>(rng() % 4);
    g_max_cls_size = 10 + static_cast<int>(rng() % 30);
    g_min_inter = static_cast<int>(rng() % 3);
    g_max_pv_to_rep = (round % 2) ? 1.0f : std::log(0.05f);
    g_filter_red_pv_thresh = std::log(0.05f);
    ClassOverlapCounter counter(vc);
    SetAnnotator annotator(vc);  // one for all sets of the round, as the kudu run uses it
    for (int s = 0; s < 10; ++s) {
      std::vector<int> genes;
      ds_bitvec set(n);
      const int want = static_cast<int>(rng() % 60);
      for (int i = 0; i < want; ++i) {
        const int g = static_cast<int>(rng() % n);
        if (!set.get_ind(g)) genes.push_back(g);
        set.set_ind(g);
      }
      const float best = get_best_pval(vc, set);
      EXPECT_EQ(counter.best_pval(genes.data(), static_cast<int>(genes.size())), best);
      std::vector<Annot> annots;
      std::list<int> order;
      testing::internal::CaptureStderr();
      annotate(vc, set, annots, order);
      const std::string trace = testing::internal::GetCapturedStderr();
      std::vector<Annot> kept_annots;
      std::list<int> kept_order;
      testing::internal::CaptureStderr();
      annotator.annotate(set, kept_annots, kept_order);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), trace);
      EXPECT_EQ(kept_order, order);
      ASSERT_EQ(kept_annots.size(), annots.size());
      for (size_t i = 0; i < annots.size(); ++i) {
        EXPECT_EQ(kept_annots[i].cls, annots[i].cls);
        EXPECT_EQ(kept_annots[i].inter, annots[i].inter);
        EXPECT_EQ(kept_annots[i].pv, annots[i].pv);
        EXPECT_EQ(kept_annots[i].frac, annots[i].frac);
        EXPECT_EQ(kept_annots[i].filtered, annots[i].filtered);
      }
      float annot_best = 0.0f;
      for (const Annot& a : annots) {
        annot_best = std::min(annot_best, a.pv);
        EXPECT_EQ(a.inter, set.on_bits_and(vc.m_members[a.cls]));
      }
      if (round % 2) EXPECT_EQ(annot_best, best);  // every eligible class kept
      else EXPECT_LE(best, annot_best);

      // The filter's flags follow dep_hg_pv on the member vectors, and a table without gene
      // lists gives the same.
      std::vector<bool> filtered(annots.size(), false);
      for (auto a = order.begin(); a != order.end(); ++a) {
        if (filtered[*a]) continue;
        for (auto b = std::next(a); b != order.end(); ++b)
          if (dep_hg_pv(vc, annots[*a].cls, annots[*b].cls, set) > g_filter_red_pv_thresh)
            filtered[*b] = true;
      }
      for (size_t i = 0; i < annots.size(); ++i) EXPECT_EQ(annots[i].filtered, filtered[i]);
      VarClasses no_lists = vc;
      no_lists.m_gene_classes.clear();
      std::vector<Annot> annots2;
      std::list<int> order2;
      testing::internal::CaptureStderr();
      annotate(no_lists, set, annots2, order2);
      testing::internal::GetCapturedStderr();
      ASSERT_EQ(annots2.size(), annots.size());
      EXPECT_EQ(order2, order);
      for (size_t i = 0; i < annots.size(); ++i) {
        EXPECT_EQ(annots2[i].pv, annots[i].pv);
        EXPECT_EQ(annots2[i].filtered, annots[i].filtered);
      }
    }
  }
}

// More than 65,536 eligible classes take the counter's 32-bit class lists.
TEST_F(EnrichTest, CounterWithManyClassesAgrees) {
  std::mt19937 rng(7);
  const int n = 120;
  std::vector<std::vector<int>> members(66000);
  for (auto& m : members)
    for (int i = 1 + static_cast<int>(rng() % 4); i > 0; --i) m.push_back(static_cast<int>(rng() % n));
  VarClasses vc = make_classes(n, members);
  g_univ_size = n;
  g_min_inter = 2;
  ClassOverlapCounter counter(vc);
  for (int s = 0; s < 3; ++s) {
    std::vector<int> genes;
    ds_bitvec set(n);
    for (int i = 0; i < 30; ++i) {
      const int g = static_cast<int>(rng() % n);
      if (!set.get_ind(g)) genes.push_back(g);
      set.set_ind(g);
    }
    EXPECT_EQ(counter.best_pval(genes.data(), static_cast<int>(genes.size())), get_best_pval(vc, set));
  }
}

}  // namespace
