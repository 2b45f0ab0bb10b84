// Tests of the score-statistics tables and the expression score assessment: sampled statistics
// against the exact ones of a small gene set, flat marks, typical groups, the table round trip and
// the rejected inputs.
#include "analysis/bicscore/expassess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "analysis/bicscore/bicscore_testing.h"
#include "analysis/bicscore/statstab.h"
#include "analysis/bicscore/urnsample.h"
#include "base/options_testing.h"
#include "stdalg/alg/random.h"

namespace {

using bicscore_test::all_of;
using bicscore_test::for_subsets;
using bicscore_test::read_file;
using bicscore_test::temp_path;
using expbic_test::RandomBicGraph;

// GeneGroups text is "count\nids" inside an integer list block, e.g. "2\n0 1". The tables go to
// temp files named by tag, so each test reads its own output.
std::string assess_opts(int samp, int glob_samp, int max_vars, const std::string& groups,
                        int typic, const std::string& tag) {
  std::ostringstream o;
  o << "[A]\nNumAssessSamp = " << samp << "\nNumGlobAssessSamp = " << glob_samp
    << "\nAssessMaxVars = " << max_vars << "\nGeneGroups = { i " << groups << "\n}\n"
    << "ExpGroupForTypic = " << typic << "\nLogit = 0\nStatTable = " << temp_path(tag + ".stat")
    << "\nGlobStatTable = " << temp_path(tag + ".glob") << "\n";
  return o.str();
}

// The gene node a gene takes: the listed group whose node adds most to a bicluster of every
// condition node of group `typic` (first listed on ties).
int typical_node(const RandomBicGraph& r, int v, const std::vector<int>& groups, int typic) {
  // This recomputes the margin on its own, as the summed pair weights over the typic group's
  // condition nodes. A later group must win by more than 1e-6, which keeps the first listed group
  // on ties.
  int best_node = -1;
  double best = -1e300;
  for (int g : groups) {
    const int u = r.g.var_node_table[g][v];
    double m = 0;
    for (int e = 0; e < r.g.exps_num; ++e) m += r.pair(r.g.exp_node_table[typic][e], u);
    if (m > best + 1e-6) {
      best = m;
      best_node = u;
    }
  }
  return best_node;
}

// After each start(), FreshUrnSampler must draw what a brand-new UniformUrn draws from the same
// seed. For n = 7 the nine-draw limit empties the whole urn.
TEST(FreshUrnSampler, DrawsWhatANewUrnDrawsEverySample) {
  for (int n : {7, 300, 20000}) {
    Random::reset(11);
    std::vector<int> expected;
    for (int s = 0; s < 5; ++s) {
      UniformUrn urn(n);
      for (int k = 0; k < std::min(n, 9); ++k) expected.push_back(urn.sample());
    }
    Random::reset(11);
    FreshUrnSampler fresh(n);
    std::vector<int> got;
    for (int s = 0; s < 5; ++s) {
      fresh.start();
      for (int k = 0; k < std::min(n, 9); ++k) got.push_back(fresh.sample());
    }
    EXPECT_EQ(got, expected) << n;
  }
}

TEST(BicExpScoreAssess, SampledStatisticsMatchTheExactOnesOfEverySubset) {
  // The loops below read this graph as 4 conditions, 6 genes and 2 condition groups.
  RandomBicGraph r(4, 6, 2, 2, 0.5, 3, false);
  options o = options_from_text(assess_opts(2000, 3, 10, "2\n0 1", 0, "exact"));
  Random::reset(5);
  BicExpScoreAssess a(r.g, *r.scheme, all_of(6), o, "A");
  // AssessMaxVars 10 is clipped to the 6 genes, so set sizes 1 .. 5 are filled.
  ASSERT_EQ(a.m_max_vars, 6);
  std::vector<int> node(6);
  for (int v = 0; v < 6; ++v) {
    node[v] = typical_node(r, v, {0, 1}, 0);
    EXPECT_EQ(r.g.var_node_table[a.m_typical_group[v]][v], node[v]);
  }
  for (int e = 0; e < 4; ++e) {
    for (int k = 1; k < 6; ++k) {
      double sum = 0, sq = 0, max = -1e300;
      int count = 0;
      // Every subset of size k is enumerated exactly. The exact value is the best of the 2 groups'
      // summed pair weights over the genes' typical nodes, which is the distribution the sampler
      // draws from.
      for_subsets(6, k, [&](const std::vector<int>& idx) {
        double best = -1e300;
        for (int g = 0; g < 2; ++g) {
          double s = 0;
          for (int i : idx) s += r.pair(r.g.exp_node_table[g][e], node[i]);
          best = std::max(best, s);
        }
        sum += best;
        sq += best * best;
        max = std::max(max, best);
        ++count;
      });
      const double mean = sum / count;
      // Five standard errors of a 2000-sample mean.
      const double sd = std::sqrt(std::max(0.0, sq / count - mean * mean));
      // For an exact standard deviation of 1, the tolerance is 5 / sqrt(2000) + 1e-4, about 0.112.
      EXPECT_NEAR(a.m_stat_mean[e][k], mean, 5 * sd / std::sqrt(2000.0) + 1e-4) << e << " " << k;
      if (a.m_stat_max[e][k] != score_stats::kFlatMark) {
        // 2000 samples over at most 20 subsets almost surely hit every subset, so the sampled
        // maximum must equal the exact one.
        EXPECT_NEAR(a.m_stat_max[e][k], max, 1e-4) << e << " " << k;
        EXPECT_LE(a.m_stat_max2[e][k], a.m_stat_max[e][k]);
      } else {
        // A flat-marked cell must have an exact relative spread below 0.0002.
        EXPECT_LT(std::fabs((max - mean) / mean), 0.0002);
      }
    }
  }
  // Scoring against the tables: (x - mean) / (max - mean) above the second maximum, else 0.
  const float mean = a.m_stat_mean[0][2], max = a.m_stat_max[0][2];
  // x - mean = 2 (max - mean) scores exactly 2, provided this x beats the second maximum.
  EXPECT_FLOAT_EQ(a.score_exp(0, 2 * max - mean, 2), 2.0f);
  // Equal to the second maximum does not beat it, so the score is 0.
  EXPECT_EQ(a.score_exp(0, a.m_stat_max2[0][2], 2), 0.0f);
}

TEST(BicExpScoreAssess, EqualWeightsAreFlatMarkedExactlyWhenTheMeanIsNotZero) {
  for (float w : {0.5f, 0.0f}) {
    RandomBicGraph r(2, 5, 2, 1, 0.0, 1, false);
    // Every pair weight is w, so every k-gene set sums to w * k with no spread.
    r.scheme->non_edge.fill(w);
    options o = options_from_text(assess_opts(20, 2, 4, "2\n1 0", 1, "flat"));
    BicExpScoreAssess a(r.g, *r.scheme, all_of(5), o, "A");
    // Equal margins everywhere: the group listed first is typical.
    for (int v = 0; v < 5; ++v) EXPECT_EQ(a.m_typical_group[v], 1);
    for (int e = 0; e < 2; ++e)
      for (int k = 1; k < 4; ++k) {
        // With w 0.5, the mean is 0.5 k, which is not zero, so the cell is flat-marked. With w 0
        // the mean is 0, and the cell is written with max and max2 of 0.
        EXPECT_FLOAT_EQ(a.m_stat_mean[e][k], w * k);
        if (w != 0) {
          EXPECT_EQ(a.m_stat_max[e][k], score_stats::kFlatMark);
          EXPECT_EQ(a.m_stat_max2[e][k], score_stats::kFlatMark);
        } else {
          EXPECT_EQ(a.m_stat_max[e][k], 0.0f);
          EXPECT_EQ(a.m_stat_max2[e][k], 0.0f);
          // No spread: nothing counts, not even a value above the maximum.
          EXPECT_EQ(a.score_exp(e, 1.0f, k), 0.0f);
        }
      }
  }
}

TEST(BicExpScoreAssess, WritesBothTablesAndTheyReadBackInAnyOrder) {
  RandomBicGraph r(3, 8, 1, 2, 0.4, 9, false);
  // AssessMaxVars 5 on 8 genes gives sizes 1 .. 4: 3 conditions × 4 sizes = 12 stat lines, 4
  // global lines.
  options o = options_from_text(assess_opts(50, 4, 5, "1\n0", 0, "round"));
  BicExpScoreAssess a(r.g, *r.scheme, all_of(8), o, "A");
  const std::string stat = read_file(temp_path("round.stat"));
  const std::string glob = read_file(temp_path("round.glob"));
  std::vector<std::string> lines;
  std::istringstream in(stat);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u * 4u);
  // The first line is row 0, size 1, tab-separated.
  EXPECT_EQ(lines[0].substr(0, 4), "0\t1\t");
  EXPECT_EQ(std::count(glob.begin(), glob.end(), '\n'), 4);
  // Shuffled, with one row repeated and its first copy spoilt: the last repeat wins.
  std::vector<std::string> shuffled(lines.rbegin(), lines.rend());
  // The spoilt copy of row 2 size 3 comes first, and the genuine one comes later and overrides it.
  shuffled.insert(shuffled.begin(), "2 3 9 9 9");
  std::string text;
  for (auto& l : shuffled) text += l + "\n";
  // The matrices have five columns for sizes 0 .. 4. Size 0 is never written, so mean[0][0] keeps
  // its 0.
  Matrix<float> mean(3, 5, 0.0f), max(3, 5, 0.0f), max2(3, 5, 0.0f);
  std::istringstream back(text);
  score_stats::read(back, "round.stat", mean, max, max2);
  for (int e = 0; e < 3; ++e)
    for (int k = 1; k < 5; ++k) {
      // The text form keeps about six significant digits, hence the relative tolerance.
      EXPECT_NEAR(mean[e][k], a.m_stat_mean[e][k], 1e-5 * (1 + std::fabs(mean[e][k])));
      EXPECT_NEAR(max2[e][k], a.m_stat_max2[e][k], 1e-5 * (1 + std::fabs(max2[e][k])));
    }
  EXPECT_EQ(mean[0][0], 0.0f);
}

TEST(ScoreStatTables, FlatMarkAndEmptyGlobalRowsAreWrittenAsTheExtremeFloats) {
  // kFlatMark is written as the largest float in default six-digit form. A global row holding
  // kLowest is written as its negative. Size 0 of the global vectors is not written.
  Matrix<float> mean(1, 2, 0.5f), max(1, 2, score_stats::kFlatMark), max2 = max;
  std::ostringstream stat, glob;
  score_stats::dump(stat, glob, mean, max, max2, {0, score_stats::kLowest},
                    {0, score_stats::kLowest});
  EXPECT_EQ(stat.str(), "0\t1\t0.5\t3.40282e+38\t3.40282e+38\n");
  EXPECT_EQ(glob.str(), "1\t-3.40282e+38\t-3.40282e+38\n");
  Matrix<float> m2(1, 2, 0.0f), x2(1, 2, 0.0f), y2(1, 2, 0.0f);
  std::istringstream in(stat.str());
  score_stats::read(in, "x.stat", m2, x2, y2);
  // Read back, the flat mark still exceeds 3.4e38, so no finite value beats it.
  EXPECT_GT(x2[0][1], 3.4e38f);
  EXPECT_FALSE(1e38f > y2[0][1]);
}

TEST(ScoreStatTables, CrlfLinesAndRowsSplitOverLinesReadAsWritten) {
  Matrix<float> a(2, 3, 0.0f), b = a, c = a;
  // Tokens run across line ends and CR is dropped. Row 1 size 2 is split over three lines, and its
  // -3.40282e+38 reads back below -3.4e38.
  std::istringstream in("0\t1\t0.5\t2\t1.5\r\n1 2\n-0.25\n1e-05 -3.40282e+38\r\n0 2 1 1 1\n"
                        "1\t1\t3\t4\t3.5\r\n");
  score_stats::read(in, "x.stat", a, b, c);
  EXPECT_EQ(a[0][1], 0.5f);
  EXPECT_EQ(b[0][1], 2.0f);
  EXPECT_EQ(c[0][1], 1.5f);
  EXPECT_EQ(a[1][2], -0.25f);
  EXPECT_EQ(b[1][2], 1e-05f);
  EXPECT_LT(c[1][2], -3.4e38f);
  EXPECT_EQ(c[1][1], 3.5f);
}

TEST(ScoreStatTablesDeath, BadRowsAndEmptyTablesAreFatal) {
  // Each case reads into 2×3 matrices: row ids 0 .. 1 and set sizes 0 .. 2. Parentheses are
  // escaped because the messages are regular expressions.
  const std::pair<const char*, const char*> cases[] = {
      {"", "x.stat: holds no score statistics row"},
      {"\r\n\n", "x.stat: holds no score statistics row"},
      {"2 1 0 0 0", "x.stat line 1: \"2\" is not a row id \\(0..1\\)"},
      {"0 3 0 0 0", "x.stat line 1: \"3\" is not a set size \\(0..2\\)"},
      {"-1 1 0 0 0", "x.stat line 1: \"-1\" is not a row id"},
      {"0 1 0 0", "x.stat line 1: record cut short before a second maximum"},
      {"0 1 0 0 0\n1", "x.stat line 2: record cut short before a set size"},
      {"0 1 0 inf 0", "x.stat line 1: \"inf\" is not a maximum"},
      {"0 1 0 0 nan", "x.stat line 1: \"nan\" is not a second maximum"},
      // A number is the whole token; a word, a comment or a header never ends the table quietly.
      {"0 1 0 0 0.5x\n1 1 0 0 0\n", "x.stat line 1: \"0.5x\" is not a second maximum"},
      {"0 1 0 0 0\r\n\n12abc 1 0 0 0\n", "x.stat line 3: \"12abc\" is not a row id"},
      {"0 1 0 0 0\n1 2x 0 0 0\n", "x.stat line 2: \"2x\" is not a set size"},
      {"0 1 0 0 0\n# sampled 1000 times\n", "x.stat line 2: \"#\" is not a row id"},
      {"r k mean max max2\n0 1 0 0 0\n", "x.stat line 1: \"r\" is not a row id"},
      {"0 1 0 0 0\nend of table\n0 1 7 7 7\n", "x.stat line 2: \"end\" is not a row id"},
      {"2147483647 1 0 0 0", "x.stat line 1: \"2147483647\" is not a row id"},
      {"2147483648 1 0 0 0", "x.stat line 1: \"2147483648\" is not a row id"},
      // Every row id and set size 1 .. 2 needs its cell: a table written for fewer rows or sizes,
      // or cut short, would measure scores against zeros. Size 0 is never needed.
      {"0 1 0 0 0\n0 2 0 0 0\n1 1 0 0 0\n",
       "x.stat: no score statistics of row 1 set size 2 \\(1 of 4 cells missing; the table must "
       "hold rows 0..1 for set sizes 1..2"},
      {"0 1 0 0 0\n1 1 0 0 0\n0 1 0 0 0\n1 1 0 0 0\n",
       "x.stat: no score statistics of row 0 set size 2 \\(2 of 4 cells missing"},
      {"0 0 0 0 0\n1 0 0 0 0\n", "x.stat: no score statistics of row 0 set size 1 \\(4 of 4"},
  };
  for (auto& [text, msg] : cases) {
    // Fresh matrices for each case, so no cell is carried over from an earlier case.
    Matrix<float> a(2, 3, 0.0f), b = a, c = a;
    std::istringstream in(text);
    EXPECT_DEATH(score_stats::read(in, "x.stat", a, b, c), msg) << text;
  }
  // Tables with no set size to fill take an empty stream.
  Matrix<float> one(2, 1, 0.0f), b = one, c = one;
  std::istringstream empty("");
  score_stats::read(empty, "x.stat", one, b, c);
}

TEST(BicExpScoreAssessDeath, RejectsSettingsAndGeneSetsItCannotSample) {
  RandomBicGraph r(2, 4, 2, 1, 0.3, 2, false);
  auto run = [&](const std::string& text, const ds_bitvec& genes) {
    options o = options_from_text(text);
    BicExpScoreAssess a(r.g, *r.scheme, genes, o, "A");
  };
  const ds_bitvec all = all_of(4);
  EXPECT_DEATH(run(assess_opts(0, 1, 3, "1\n0", 0, "d"), all), "NumAssessSamp must be at least 1");
  EXPECT_DEATH(run(assess_opts(1, 1, -1, "1\n0", 0, "d"), all), "AssessMaxVars must not be negative");
  EXPECT_DEATH(run(assess_opts(1, 1, 3, "1\n2", 0, "d"), all), "GeneGroups names gene group 2");
  EXPECT_DEATH(run(assess_opts(1, 1, 3, "1\n0", 2, "d"), all), "ExpGroupForTypic names condition group 2");
  // all_of(6) over a 4-gene graph: gene 4 is the first one without a node.
  EXPECT_DEATH(run(assess_opts(1, 1, 3, "1\n0", 0, "d"), all_of(6)), "Gene 4 of the sampled set has no gene node");
  std::string bad = assess_opts(1, 1, 3, "1\n0", 0, "d");
  // Inserting a missing directory in front of the temp path makes opening fail.
  bad.replace(bad.find("StatTable = ") + 12, 0, "/no/such/dir/");
  EXPECT_DEATH(run(bad, all), "Cannot open score statistics table /no/such/dir/");
  // A table that cannot be written (disk full) is fatal, never a silent success.
  for (const char* key : {"StatTable = ", "GlobStatTable = "}) {
    std::string full = assess_opts(1, 1, 3, "1\n0", 0, "d");
    // The key is matched after a newline, so "StatTable = " does not match inside "GlobStatTable =
    // ". The value up to the line end becomes /dev/full, where every write fails.
    const std::size_t at = full.find("\n" + std::string(key)) + 1 + std::string(key).size();
    full.replace(at, full.find('\n', at) - at, "/dev/full");
    EXPECT_DEATH(run(full, all), "Cannot write score statistics table /dev/full");
  }
}

TEST(BicExpScoreAssess, SmallGeneSetsWriteEmptyTables) {
  RandomBicGraph r(2, 4, 1, 1, 0.3, 2, false);
  ds_bitvec one(4);
  one.set_ind(2);
  struct Case {
    const char* what;
    ds_bitvec genes;
    int max_vars, want_max_vars;
  } cases[] = {
      {"one gene", one, 10, 1},
      {"AssessMaxVars 0, the lowest accepted", all_of(4), 0, 0},
  };
  for (const Case& c : cases) {
    options o = options_from_text(assess_opts(1, 2, c.max_vars, "1\n0", 0, "small"));
    BicExpScoreAssess a(r.g, *r.scheme, c.genes, o, "A");
    EXPECT_EQ(a.m_max_vars, c.want_max_vars) << c.what;
    EXPECT_EQ(read_file(temp_path("small.stat")), "") << c.what;
    EXPECT_EQ(read_file(temp_path("small.glob")), "") << c.what;
  }
}

}  // namespace
