// Experiment pair correlations: pairwise-complete Pearson values against a reference, the
// threshold, minimum-gene and constant-experiment cases, and the cached table with its data code.
#include "analysis/propbic/proppaircorr.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "analysis/propbic/propbic_testing.h"
#include "base/scratch_testing.h"

using propbic_test::SmallData;
using propbic_test::stderr_of;

namespace {

// The most negative finite float, which present() treats as missing.
const float kMiss = -FLT_MAX;
// A not-a-number cell, which is also missing.
const float kNaN = std::nanf("");

// 8 genes x 5 experiments; experiment 3 is constant; three cells are missing.
struct CorrData : SmallData {
  CorrData() : SmallData(8, 5) {
    // Missing cells are gene 2 of experiment 2, gene 4 of experiment 1 and gene 6 of experiment 4.
    // The diagonal is 1, 4.1, missing, 0.5, 0.8.
    const float v[8][5] = {{1.0f, 2.0f, -1.0f, 0.5f, 0.3f},    {2.0f, 4.1f, -2.2f, 0.5f, -0.2f},
                           {3.0f, 5.9f, kMiss, 0.5f, 0.9f},    {4.0f, 8.2f, -3.9f, 0.5f, 0.1f},
                           {5.0f, kNaN, -5.1f, 0.5f, 0.8f},    {6.0f, 12.1f, -6.0f, 0.5f, 0.7f},
                           {0.5f, 0.8f, 0.3f, 0.5f, kMiss},    {-1.0f, -2.5f, 1.2f, 0.5f, 0.0f}};
    for (int g = 0; g < 8; ++g)
      for (int e = 0; e < 5; ++e) set(g, e, v[g][e]);
  }
};

// Pearson correlations over the genes present in both experiments, computed in double precision
// by Python's statistics.correlation: (0,1) over 7 genes, (0,4) over 7, (1,4) over 6, and the
// negative (0,2), (1,2), (2,4).
const double kR01 = 0.999529014210816, kR04 = 0.6051481533606154, kR14 = 0.5078083590972299;

using Lists = std::vector<std::vector<std::pair<int, float>>>;

// Copies each stored list into a vector so its entries can be indexed by position.
Lists lists_of(const PropPairCorr& c) {
  Lists out;
  for (const auto& l : c.m_high_corrs) out.emplace_back(l.begin(), l.end());
  return out;
}

// Order within a list matters. The 2e-5 tolerance covers single-precision sums compared against
// double-precision references.
void expect_lists(const Lists& got, const std::vector<std::vector<std::pair<int, double>>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << "list " << i;
    for (std::size_t k = 0; k < want[i].size(); ++k) {
      EXPECT_EQ(got[i][k].first, want[i][k].first) << "list " << i;
      EXPECT_NEAR(got[i][k].second, want[i][k].second, 2e-5) << "list " << i;
    }
  }
}

// Places each test's file under a scratch directory so tests do not share paths.
std::string temp_file(const std::string& name) { return kit_testing::scratch_path("ppc", name); }

TEST(PropPairCorr, StoresPairwiseCompletePearsonAboveTheThreshold) {
  CorrData d;
  // With threshold 0.5, at least 2 shared genes and logging on, the three positive pairs above 0.5
  // are stored and the strongly negative pairs are only logged.
  PropPairCorr c(d.data, 5, 0.5f, 2, 1);
  const std::string log = stderr_of([&] { c.compute(); });
  expect_lists(lists_of(c), {{{1, kR01}, {4, kR04}}, {{4, kR14}}, {}, {}, {}});
  EXPECT_NE(log.find("CORR\t0\t1\t"), std::string::npos);
  // The log prints r with the stream's default six significant digits, so 0.507808 begins with the
  // matched prefix.
  EXPECT_NE(log.find("CORR\t1\t4\t0.50780"), std::string::npos);
  // NEGCORR lines carry a space after the tab before j, unlike CORR lines, hence the two forms
  // checked below.
  EXPECT_NE(log.find("NEGCORR\t0\t 2\t-0.99423"), std::string::npos);
  EXPECT_NE(log.find("NEGCORR\t2\t 4\t"), std::string::npos);
  // Experiment 3 is constant, so neither form of line names it.
  EXPECT_EQ(log.find("\t3\t"), std::string::npos);  // the constant experiment: nothing
  EXPECT_EQ(log.find("\t 3\t"), std::string::npos);

  // Without Logit nothing is written.
  PropPairCorr quiet(d.data, 5, 0.5f, 2, 0);
  EXPECT_EQ(stderr_of([&] { quiet.compute(); }), "");
}

TEST(PropPairCorr, ThresholdAndMinimumGenesDecideWhatIsStored) {
  CorrData d;
  PropPairCorr first(d.data, 5, 0.5f, 2, 0);
  first.compute();
  // This is the (0,4) value exactly as compute produces it, so the threshold below equals the
  // stored float bit for bit.
  const float r04 = first.m_high_corrs[0].back().second;
  struct Case {
    float thresh;
    int min_genes;
    std::vector<std::vector<std::pair<int, double>>> want;
  };
  // A threshold of 0.55 drops (1,4) at about 0.508. The pairs (0,1) and (0,4) share 7 genes, so a
  // minimum of 7 keeps them while (1,4), with 6, goes. The only pair with all 8 genes involves the
  // constant experiment 3, so a minimum of 8 empties every list.
  for (const Case& c : {Case{0.55f, 2, {{{1, kR01}, {4, kR04}}, {}, {}, {}, {}}},
                        Case{r04, 2, {{{1, kR01}}, {}, {}, {}, {}}},  // equal: not stored
                        Case{0.5f, 7, {{{1, kR01}, {4, kR04}}, {}, {}, {}, {}}},
                        Case{0.5f, 8, {{}, {}, {}, {}, {}}}}) {
    PropPairCorr p(d.data, 5, c.thresh, c.min_genes, 0);
    p.compute();
    expect_lists(lists_of(p), c.want);
  }
  // Fewer experiments covered: only pairs among them.
  PropPairCorr two(d.data, 2, 0.5f, 2, 0);
  // Covering two experiments leaves only lists 0 and 1 and the single pair (0,1).
  two.compute();
  expect_lists(lists_of(two), {{{1, kR01}}, {}});
}

TEST(PropPairCorr, ReadComputesAndCachesThenLoadsTheCachedTable) {
  CorrData d;
  const std::string file = temp_file("cache.txt");
  // With no file the open fails, the defaults 0 and -1 differ, and the log shows s - c = -1.
  std::remove(file.c_str());
  PropPairCorr a(d.data, 5, 0.5f, 2, 0);
  const std::string log = stderr_of([&] { a.read(file); });
  EXPECT_NE(log.find("Code misamtch -1 and current 0 correlation coding\n"), std::string::npos);
  EXPECT_NE(log.find("will write " + file + "\n"), std::string::npos);
  // Lists 0 and 1 hold 2 pairs and 1 pair; the lists of the negative and constant experiments hold
  // none.
  EXPECT_NE(log.find("high corr of 0 num 2\nhigh corr of 1 num 1\nhigh corr of 2 num 0\n"),
            std::string::npos);
  // The code: |1| + |4.1| + |0.5| + |0.8| (gene 2 of experiment 2 is missing).
  EXPECT_NEAR(a.data_code(), 6.4, 1e-6);
  // The sum 6.4 is written as the double's default stream form, checked below.
  std::ifstream in(file);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "6.4");

  // A fresh object with another threshold loads the file as it stands, without computing.
  PropPairCorr b(d.data, 5, 0.9f, 2, 0);
  // The stored table is not refiltered: (0,4) at about 0.605 loads despite the 0.9 threshold. A
  // matching load writes nothing to stderr.
  EXPECT_EQ(stderr_of([&] { b.read(file); }), "");
  expect_lists(lists_of(b), {{{1, kR01}, {4, kR04}}, {{4, kR14}}, {}, {}, {}});
  stderr_of([&] { b.read(file); });  // a second load appends
  // Each read appends, so list 0 now holds its two pairs twice.
  EXPECT_EQ(b.m_high_corrs[0].size(), 4u);
}

TEST(PropPairCorr, DataCodeMatchesWithinAThousandthOfItsMagnitude) {
  // The diagonal holds 600 and -400, so the code is 1000 and any stored code within 1 of it
  // matches.
  SmallData d(2, 2);
  d.set(0, 0, 600.0f);
  d.set(1, 1, -400.0f);
  d.set(0, 1, 1.0f);
  d.set(1, 0, 2.0f);
  const std::string file = temp_file("code.txt");
  struct Case {
    const char* stored;
    bool loads;
  };
  // 999 and 1001 lie on the tolerance edge and 1001.5 lies beyond it. A stored nan is expected to
  // force a rebuild.
  for (const Case& c : {Case{"1001", true}, Case{"999", true}, Case{"1001.5", false},
                        Case{"nan", false}}) {
    std::ofstream(file) << c.stored << "\n0\t1\t0.25\n";
    PropPairCorr p(d.data, 2, 0.5f, 1, 0);
    const std::string log = stderr_of([&] { p.read(file); });
    EXPECT_EQ(log.find("Code misamtch") == std::string::npos, c.loads) << c.stored;
    if (c.loads) {
      // A matching code keeps the file's row as written, 0.25, even though it is below the 0.5
      // threshold.
      expect_lists(lists_of(p), {{{1, 0.25}}, {}});
    } else {
      // Recomputed (two genes falling together: correlation 1) and rewritten.
      expect_lists(lists_of(p), {{{1, 1.0}}, {}});
      // The rewritten file begins with the current code, 1000.
      std::ifstream in(file);
      std::string line;
      std::getline(in, line);
      EXPECT_EQ(line, "1000");
    }
  }

  // A zero code matches only a stored zero.
  SmallData z(2, 2);
  // At code 0 the tolerance is zero, so even 0.0001 mismatches.
  for (const char* stored : {"0.0001", "0"}) {
    std::ofstream(file) << stored << "\n0\t1\t0.25\n";
    PropPairCorr p(z.data, 2, 0.5f, 1, 0);
    const std::string log = stderr_of([&] { p.read(file); });
    EXPECT_EQ(log.find("Code misamtch") == std::string::npos, std::string(stored) == "0");
  }
}

TEST(PropPairCorr, RowsOutsideTheExperimentsAreSkippedAndCountedAndCrlfTablesLoad) {
  SmallData d(3, 3);
  const std::string file = temp_file("rows.txt");
  std::ofstream(file) << "0\r\n0\t2\t0.9\r\n3\t1\t0.8\r\n\r\n1 -1  0.7\r\n2\t1\t0.6\r\n"
                      << "2147483647\t0\t0.5";
  PropPairCorr p(d.data, 3, 0.5f, 1, 0);
  const std::string log = stderr_of([&] { p.read(file); });
  EXPECT_NE(log.find(file + " line 3: skipping correlation row 3 1 outside experiments 0..2\n"),
            std::string::npos);
  EXPECT_NE(log.find(file + " line 5: skipping correlation row 1 -1 outside experiments 0..2\n"),
            std::string::npos);
  EXPECT_NE(log.find("Skipped 3 correlation rows of " + file + " outside experiments 0..2\n"),
            std::string::npos);
  // Row 2 1 is kept in list 2 even though j < i, because read does not require i < j.
  expect_lists(lists_of(p), {{{2, 0.9}}, {}, {{1, 0.6}}});
}

TEST(PropPairCorrDeath, MalformedRowsOfALoadedTableAreFatalNamingFileAndLine) {
  SmallData d(3, 3);
  const std::string file = temp_file("bad.txt");
  struct Case {
    const char* row;
    const char* message;
  };
  for (const Case& c : {
           // Messages are death-test regular expressions, hence the escaped parentheses. The
           // numbers 2147483648 and 1e40 exceed the int and float ranges and are rejected rather
           // than wrapped.
           Case{"1\t2", "line 3: a correlation row holds 3 fields \\(i, j, r\\), not 2"},
           Case{"1", "line 3: a correlation row holds 3 fields \\(i, j, r\\), not 1"},
           Case{"1\t2\t0.5\t7", "not 4"},
           Case{"i\tj\tr", "line 3: \"i\" is not an experiment number"},
           Case{"12abc\t1\t0.5", "\"12abc\" is not an experiment number"},
           Case{"1\t1e3\t0.5", "\"1e3\" is not an experiment number"},
           Case{"1\t2147483648\t0.5", "\"2147483648\" is not an experiment number"},
           Case{"1\t2\tabc", "\"abc\" is not a correlation"},
           Case{"1\t2\tnan", "\"nan\" is not a correlation"},
           Case{"1\t2\t1e40", "\"1e40\" is not a correlation"},
       }) {
    std::ofstream(file) << "0\n0\t1\t0.9\n" << c.row << "\n";
    PropPairCorr p(d.data, 3, 0.5f, 1, 0);
    EXPECT_DEATH(p.read(file), c.message) << c.row;
  }
}

TEST(PropPairCorr, AnEmptyTableIsRebuiltAndAFailedWriteIsFatal) {
  CorrData d;
  const std::string file = temp_file("empty.txt");
  // An empty file opens, so c is 6.4, but with no code line s stays at -1, giving s - c = -7.4.
  std::ofstream(file).flush();
  PropPairCorr p(d.data, 5, 0.5f, 2, 0);
  const std::string log = stderr_of([&] { p.read(file); });
  EXPECT_NE(log.find("Code misamtch -7.4 and current 6.4 correlation coding\n"), std::string::npos);
  PropPairCorr back(d.data, 5, 0.5f, 2, 0);
  // The rebuilt file now matches, so it loads silently with the same lists.
  EXPECT_EQ(stderr_of([&] { back.read(file); }), "");
  expect_lists(lists_of(back), {{{1, kR01}, {4, kR04}}, {{4, kR14}}, {}, {}, {}});

  // A directory is no table: the lists are computed, and writing them over it is refused.
  const std::string dir = temp_file("corr_dir");
  // A directory shows the unopened defaults -1 and 0; the rewrite then fails to open and is only
  // reported.
  std::filesystem::create_directory(dir);
  PropPairCorr from_dir(d.data, 5, 0.5f, 2, 0);
  const std::string dir_log = stderr_of([&] { from_dir.read(dir); });
  EXPECT_NE(dir_log.find("Code misamtch -1 and current 0 correlation coding\n"), std::string::npos);
  EXPECT_NE(dir_log.find("Cannot open correlation table " + dir), std::string::npos);
  expect_lists(lists_of(from_dir), {{{1, kR01}, {4, kR04}}, {{4, kR14}}, {}, {}, {}});

  // A table that cannot be opened is reported and the lists stay; one whose writes fail is fatal.
  const std::string bad = temp_file("no/such/dir/t.txt");
  // Writing to a path that cannot be opened still logs every list and leaves the lists unchanged.
  const std::string w = stderr_of([&] { p.write(bad); });
  EXPECT_NE(w.find("Cannot open correlation table " + bad), std::string::npos);
  EXPECT_NE(w.find("high corr of 1 num 1\n"), std::string::npos);
  EXPECT_EQ(p.m_high_corrs[0].size(), 2u);
  // /dev/full opens but rejects data, so the flush check is fatal.
  EXPECT_DEATH(p.write("/dev/full"), "Cannot write correlation table /dev/full");
  // Six experiments of a five-column data set are fatal in the constructor.
  EXPECT_DEATH(PropPairCorr(d.data, 6, 0.5f, 1, 0), "Cannot correlate 6 experiments");
}

}  // namespace
