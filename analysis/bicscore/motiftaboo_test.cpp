// Motif taboo search: the improvement rule, construction checks, the local search's pick against
// every neighbour scored afresh, taboo entries with their lifting and shifting, and whole runs.
#include "analysis/bicscore/motiftaboo.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "analysis/bicscore/bicscore_testing.h"
#include "analysis/expbic/expgraph.h"
#include "base/options_testing.h"
#include "base/scratch_testing.h"
#include "nucbox/kmerindex.h"
#include "nucbox/test_genome.h"

namespace {

using expbic_test::RandomBicGraph;
using Mod = PatternModification<Dna8MerPattern>;

// Random statistics rows for 5 conditions and sizes 0 .. 5, written once per name.
std::string stats_file(const std::string& name, unsigned seed) {
  const std::string path = kit_testing::scratch_path("motiftaboo", name);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::ofstream out(path);
  for (int e = 0; e < 5; ++e)
    for (int k = 0; k < 6; ++k) {
      const float mean = 0.3f * k * u(rng);
      out << e << ' ' << k << ' ' << mean << ' ' << mean + 0.5f + std::fabs(u(rng)) << ' '
          << mean + 0.2f * u(rng) << '\n';
    }
  return path;
}

std::string taboo_options(const std::string& extra = "") {
  return "[T]\nPatIterScope = I\nMinNumberOfGenes = 2\nScoreScope = P\nTabooMaxTime = 4\n"
         "TabooPeriod = 2\nVerifyScore = 0\nVerifyAssoc = 1\nLogit = 1\nEpsilon = 0\n"
         "[I]\nMaxGap = 2\nRangeStep = 3\nMaxRange = 9\n"
         "[P]\nNumOfScoreConds = 2\nVarGroup = 0\nAssessMaxVars = 6\nCacheCondScores = 0\n"
         "Logit = 0\n"
         "[Tables]\nscore_tab = " + stats_file("taboo_stats", 9) + "\nglob_score_tab = " +
         testing::TempDir() + "no_such_glob\n" + extra;
}

struct TabooFixture {
  explicit TabooFixture(const std::string& start = "ACG", const std::string& extra = "",
                        unsigned graph_seed = 31)
      : r{5, 8, 2, 2, 0.5, graph_seed, false}, o(options_from_text(taboo_options(extra))) {
    search.match(pattern_of<Dna8MerPattern>(start));
    taboo = std::make_unique<BicMotifTaboo>(r.g, *r.scheme, search, o, "T");
  }
  template <class F>
  static std::string quiet(F&& f) {
    return expbic_test::stderr_of(f);
  }
  // The score of a gene set computed afresh, by a scorer that follows no search.
  float fresh_score(const ds_bitvec& genes) {
    BicAssocPatScore s(r.g, *r.scheme, o, "P");
    std::ifstream stat(o.get_str("Tables", "score_tab", true)), glob;
    s.read_score_stat(stat, glob, o.get_str("Tables", "score_tab", true));
    return s.score_set(genes, nullptr, -1);
  }

  TestGenome t{{"ACGTACGTTT", "TTACGGACCA", "ACGTTTGGGA", "GGGACGTACC", "CCCCACGAAA",
                "ACGAACGTTG", "TTTTTTTTTT", "GACGTGACGT"}};
  options idx_opts;
  KMerAggragator<DnaSequence> index{t.univ, t.letters, 3, 0, 0, 0, all_genes(8), idx_opts, "",
                                    0, -1, nullptr};
  AssocPatternHashDense search{t.dense, index, 3};
  RandomBicGraph r;
  options o;
  std::unique_ptr<BicMotifTaboo> taboo;
};

TEST(BicMotifTaboo, ImprovementRuleTable) {
  struct Case {
    double x, y, eps;
    bool want;
  };
  const double nan = std::nan("");
  const double low = -static_cast<double>(FLT_MAX);
  const Case cases[] = {
      {5.05, 5.0, 0.1, false}, {5.2, 5.0, 0.1, true},   {5.0, 5.0, 0.0, false},
      {-8.95, -10, 5, true},   {-9.5, -10, 5, false},   {-9.5, -10, 1, false},
      {-8.9, -10, 1, true},    {0.5, -1, 1.4, true},    {0.5, -1, 1.5, false},
      {nan, 1, 0, false},      {1, nan, 0, false},      {low, low, 0.1, false},
      {-1e30, low, 0.1, true}, {0.0, low, 0.1, true}};
  for (const Case& c : cases)
    EXPECT_EQ(BicMotifTaboo::improves(c.x, c.y, c.eps), c.want) << c.x << " vs " << c.y;
}

TEST(BicMotifTabooDeath, RejectsBadPeriodEpsilonAndMissingStatistics) {
  EXPECT_DEATH(TabooFixture("ACG", "[T]\nTabooPeriod = 0\n"), "TabooPeriod must be at least 1");
  EXPECT_DEATH(TabooFixture("ACG", "[T]\nEpsilon = -0.5\n"), "Epsilon must not be negative");
  EXPECT_DEATH(TabooFixture("ACG", "[Tables]\nscore_tab = /no/such/stats\n"),
               "cannot open score table /no/such/stats");
  EXPECT_DEATH(TabooFixture("ACG", "[Tables]\nscore_tab = " + testing::TempDir() + "\n"),
               "cannot open score table");
  const std::string empty = kit_testing::scratch_path("motiftaboo", "empty_stats");
  std::ofstream(empty).close();
  EXPECT_DEATH(TabooFixture("ACG", "[Tables]\nscore_tab = " + empty + "\n"),
               "empty_stats: holds no score statistics row");
}

TEST(BicMotifTaboo, ConstructionReadsTheOptionsAndStatistics) {
  TabooFixture f("ACG", "[T]\nEpsilon = 0.1\nVerifyScore = -1\n");
  BicMotifTaboo& b = *f.taboo;
  EXPECT_EQ(b.epsilon, static_cast<double>(0.1f));
  EXPECT_TRUE(b.verify_score);
  EXPECT_EQ(b.taboo_list.size(), 2u);
  EXPECT_EQ(b.force_pat, &b.pat_iter.get_force_chars());
  EXPECT_EQ(b.avoid_pat, &b.pat_iter.get_avoid_chars());
  EXPECT_EQ(b.pat_score.m_genes, f.search.get_genes());
  EXPECT_NE(b.pat_score.m_stat_max[0][1], 0.0f);
}

TEST(BicMotifTaboo, LocalSearchPicksTheFirstBestNeighbourScoredAfresh) {
  for (const char* start : {"ACG", "CGT", "GA"}) {
    TabooFixture f(start);
    BicMotifTaboo& b = *f.taboo;
    TabooFixture::quiet([&] { b.init(); });
    const std::string before = f.search.get_pattern().m_str;
    TabooFixture::quiet([&] { b.local_search(); });
    EXPECT_EQ(f.search.get_pattern().m_str, before);

    // The same walk, each neighbour's genes scored by a fresh scorer.
    PatAssocLIDegGap<Dna8MerPattern> it(2, 3, 9);
    double best = -static_cast<double>(FLT_MAX);
    Mod want;
    TabooFixture::quiet([&] {
      for (it.restart(f.search); it.is_valid(); ++it) {
        if (static_cast<int>(it.get_cur_genes().on_bits()) < b.min_genes) continue;
        const double s = f.fresh_score(it.get_cur_genes());
        if (BicMotifTaboo::improves(s, best, b.epsilon)) {
          best = s;
          it.get_cur_modification(want);
        }
      }
    });
    EXPECT_NEAR(b.step_score, best, 1e-4) << start;
    EXPECT_EQ(b.best_modif.get_type(), want.get_type()) << start;
    EXPECT_EQ(b.best_modif.get_pos(), want.get_pos()) << start;
    EXPECT_EQ(b.best_modif.get_new_char(), want.get_new_char()) << start;
    EXPECT_EQ(b.best_modif.get_gap(), want.get_gap()) << start;
  }
}

TEST(BicMotifTaboo, CharacterEntriesForceOrAvoidUntilLifted) {
  TabooFixture f("ACGT");
  BicMotifTaboo& b = *f.taboo;
  TabooFixture::quiet([&] { b.init(); });
  // Widening position 3 from T to T or G forces G there (letters: G 2, T 8, K 10).
  b.best_modif.init_char(3, DnaSeqDegChar(10));
  b.cur_time = 0;
  std::string err = TabooFixture::quiet([&] { b.update_taboo(); });
  EXPECT_EQ(b.force_pat->m_str, "000G");
  EXPECT_EQ(b.avoid_pat->m_str, "0000");
  EXPECT_EQ(f.search.get_pattern().m_str, "ACGK");
  EXPECT_NE(err.find("BMTaboo add pos 3 force char G\n"), std::string::npos);
  EXPECT_NE(err.find("0 char "), std::string::npos);
  ASSERT_EQ(b.taboo_list[0].type, 1);
  EXPECT_TRUE(b.taboo_list[0].forced);
  // Narrowing position 0 from A to nothing-else is impossible; narrow K back to T: avoid G.
  b.best_modif.init_char(3, DnaSeqDegChar(8));
  b.cur_time = 1;
  err = TabooFixture::quiet([&] { b.update_taboo(); });
  EXPECT_EQ(b.avoid_pat->m_str, "000G");
  EXPECT_NE(err.find("BMTaboo add pos 3 avoid char G\n"), std::string::npos);
  // Two iterations later each entry is lifted in turn.
  b.best_modif = Mod();
  b.cur_time = 2;
  err = TabooFixture::quiet([&] { b.update_taboo(); });
  EXPECT_EQ(b.force_pat->m_str, "0000");
  EXPECT_EQ(b.avoid_pat->m_str, "000G");
  EXPECT_NE(err.find("BMTaboo rem from force pos 3 char G\n"), std::string::npos);
  EXPECT_EQ(b.taboo_list[0].type, 0);
  b.cur_time = 3;
  TabooFixture::quiet([&] { b.update_taboo(); });
  EXPECT_EQ(b.avoid_pat->m_str, "0000");
  EXPECT_EQ(f.search.get_pattern().m_str, "ACGT");
}

TEST(BicMotifTaboo, FrontExtensionMovesLiveEntriesWithThePattern) {
  TabooFixture f("ACG");
  BicMotifTaboo& b = *f.taboo;
  TabooFixture::quiet([&] { b.init(); });
  b.best_modif.init_char(1, DnaSeqDegChar(6));  // C to C or G: G forced at 1
  b.cur_time = 0;
  TabooFixture::quiet([&] { b.update_taboo(); });
  EXPECT_EQ(b.force_pat->m_str, "0G0");
  b.best_modif.init_gap_front(1, DnaSeqDegChar(8));  // "T*" in front
  b.cur_time = 1;
  TabooFixture::quiet([&] { b.update_taboo(); });
  EXPECT_EQ(f.search.get_pattern().m_str, "T*ASG");
  EXPECT_EQ(b.force_pat->m_str, "000G0");
  EXPECT_EQ(b.taboo_list[0].pos, 3);
  // Its lifting frees the base where it now stands; the extension's own lifting turns range
  // moves back on.
  b.best_modif = Mod();
  b.cur_time = 2;
  TabooFixture::quiet([&] { b.update_taboo(); });
  EXPECT_EQ(b.force_pat->m_str, "00000");
  b.pat_iter.set_range_iter_flag(false);
  b.cur_time = 3;
  const std::string err = TabooFixture::quiet([&] { b.update_taboo(); });
  EXPECT_NE(err.find("BMTaboo remove range taboo\n"), std::string::npos);
}

// The "BMTaboo ITER " lines of one local search whose pattern is longer than len: the extensions.
std::vector<std::string> extension_lines(const std::string& err, size_t len) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("BMTaboo ITER ", 0) != 0) continue;
    const std::string text = l.substr(13, l.find(' ', 13) - 13);
    if (text.size() > len) out.push_back(l);
  }
  return out;
}

TEST(BicMotifTaboo, ExtensionsComeWithAllFourLettersWhateverTheLastPositionHolds) {
  TabooFixture free_f("ACGT", "[T]\nMinNumberOfGenes = 0\n");
  TabooFixture::quiet([&] { free_f.taboo->init(); });
  const std::vector<std::string> want =
      extension_lines(TabooFixture::quiet([&] { free_f.taboo->local_search(); }), 4);
  ASSERT_EQ(want.size(), 2u * 2u * 4u);  // front and back, two wildcard counts, four letters
  // Taboos at the last position (T): G forced; C avoided; G and C avoided, T forced.
  struct Case { int avoid, force; };
  for (const Case& c : {Case{0, 2}, Case{4, 0}, Case{6, 8}}) {
    TabooFixture f("ACGT", "[T]\nMinNumberOfGenes = 0\n");
    BicMotifTaboo& b = *f.taboo;
    TabooFixture::quiet([&] { b.init(); });
    b.avoid_pat->set_deg_char(3, DnaSeqDegChar(c.avoid));
    b.force_pat->set_deg_char(3, DnaSeqDegChar(c.force));
    const std::string err = TabooFixture::quiet([&] { b.local_search(); });
    EXPECT_EQ(extension_lines(err, 4), want) << c.avoid << " " << c.force;
    EXPECT_EQ(f.search.get_pattern().m_str, "ACGT");  // the search is back at the focus
    // The pick is the first best of every neighbour scored, the extensions' letters included.
    double best = -static_cast<double>(FLT_MAX);
    std::istringstream in(err);
    for (std::string l; std::getline(in, l);)
      if (l.rfind("BMTaboo ITER ", 0) == 0) {
        const double s = std::stod(l.substr(l.rfind(' ') + 1));
        if (BicMotifTaboo::improves(s, best, b.epsilon)) best = s;
      }
    EXPECT_NEAR(b.step_score, best, 1e-5 * (1 + std::fabs(best)));
  }
}

TEST(BicMotifTaboo, RangeMoveBarsRangeMoves) {
  TabooFixture f("ACG");
  BicMotifTaboo& b = *f.taboo;
  TabooFixture::quiet([&] { b.init(); });
  b.best_modif.init_range(3, 9);
  b.cur_time = 0;
  TabooFixture::quiet([&] { b.update_taboo(); });
  EXPECT_EQ(f.search.get_pattern().m_from_range, 3);
  bool range_offered = false;
  TabooFixture::quiet([&] {
    for (b.pat_iter.restart(f.search); b.pat_iter.is_valid(); ++b.pat_iter) {
      Mod m;
      b.pat_iter.get_cur_modification(m);
      range_offered |= m.get_type() == Mod::Range;
    }
  });
  EXPECT_FALSE(range_offered);
}

TEST(BicMotifTaboo, RunKeepsTheBestPatternWithItsGenesAndScore) {
  TabooFixture f("ACG");
  BicMotifTaboo& b = *f.taboo;
  const float start = f.fresh_score(f.search.get_genes());
  const std::string err = TabooFixture::quiet([&] { b.optimize(); });
  EXPECT_EQ(b.cur_time, 4);
  EXPECT_GE(b.glob_best_score, start - 1e-4);
  // The recorded best is a copy of a pattern that matches exactly the recorded genes and scores
  // the recorded value afresh.
  AssocPatternHashDense check(f.t.dense, f.index, 3);
  check.match(b.glob_best_pat);
  EXPECT_EQ(check.get_genes(), b.glob_best_genes);
  EXPECT_NEAR(f.fresh_score(b.glob_best_genes), b.glob_best_score, 1e-3);
  EXPECT_NE(err.find("BMTaboo init score "), std::string::npos);
  EXPECT_NE(err.find("BMTaboo new time 4\n"), std::string::npos);
  EXPECT_NE(err.find("BMTaboo least bad modif type "), std::string::npos);
}

TEST(BicMotifTaboo, ScoreVerificationPassesOnWholeRuns) {
  // Conditions whose margin returns to exactly 0 keep a rounding residue in the incremental sum:
  // the check must take it for the 0 it is, on every neighbour of every run.
  for (unsigned seed = 1; seed <= 12; ++seed)
    for (const char* start : {"ACG", "GAC", "TTA"}) {
      TabooFixture f(start, "[T]\nVerifyScore = 1\nTabooMaxTime = 6\nMinNumberOfGenes = 1\n", seed);
      TabooFixture::quiet([&] { f.taboo->optimize(); });
      EXPECT_EQ(f.taboo->cur_time, 6) << seed << " " << start;
    }
}

TEST(BicMotifTaboo, NoSearchMovesWithoutIterationsOrReachableNeighbours) {
  TabooFixture zero("ACG", "[T]\nTabooMaxTime = 0\n");
  TabooFixture::quiet([&] { zero.taboo->optimize(); });
  EXPECT_EQ(zero.taboo->glob_best_pat.m_str, "ACG");
  EXPECT_EQ(zero.taboo->cur_time, 0);
  // No neighbour reaches 100 genes: nothing is recorded or applied, the start stays best.
  TabooFixture none("ACG", "[T]\nMinNumberOfGenes = 100\n");
  const ds_bitvec genes = none.search.get_genes();
  TabooFixture::quiet([&] { none.taboo->optimize(); });
  EXPECT_EQ(none.search.get_pattern().m_str, "ACG");
  EXPECT_EQ(none.search.get_genes(), genes);
  EXPECT_EQ(none.taboo->best_modif.get_type(), 0);
  for (const auto& e : none.taboo->taboo_list) EXPECT_EQ(e.type, 0);
  EXPECT_EQ(none.taboo->glob_best_pat.m_str, "ACG");
}

}  // namespace
