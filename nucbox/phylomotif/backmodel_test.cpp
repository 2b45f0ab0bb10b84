// Promoter background model: order-0 and order-k tables against counts made here, the uniform
// and the table branch of logp, unseen words, the text cache round trip and its fatal checks.
#include "nucbox/phylomotif/backmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "nucbox/phylomotif/phylopromo_testing.h"

namespace {

// Both species get the same four promoters; the empty one is skipped by init and by expected_table
// alike.
struct Genome {
  std::string dir = scratch_dir("back");
  SpeciesPhyloPromo pp{nullptr};
  std::vector<std::string> seqs = {"ACGTACGGTA", "", "TTGACCAGTA", "GGGTACAATC"};
  Genome() {
    read_tree(pp, {2, 2, -1}, 2, {"s0", "s1"}, 4, dir);
    set_promoters(pp, {seqs, seqs});
  }
};

// ln(c(w) / c(w minus its last letter)) over the words starting in [from, to - k - 1].
std::map<std::string, float> expected_table(const std::vector<std::string>& seqs, int k, int from,
                                            int to) {
  // c0 counts k-words starting from from to to - k, and c1 counts (k+1)-words one start fewer. So
  // for k 0 and a window of 10, each promoter adds 11 empty words but 10 letters: A appears 9
  // times in the three promoters, giving ln(9 / 33).
  std::map<std::string, int> c0, c1;
  for (const std::string& s : seqs) {
    if (s.empty()) continue;
    for (int p = from; p + k <= to; ++p) ++c0[s.substr(p, k)];
    for (int p = from; p + k + 1 <= to; ++p) ++c1[s.substr(p, k + 1)];
  }
  std::map<std::string, float> out;
  for (const auto& [w, c] : c1) out[w] = logf(static_cast<float>(c) / c0[w.substr(0, k)]);
  return out;
}

}  // namespace

TEST(PromoBackModelKMerTest, TablesMatchCountsOfOrderZeroAndTwo) {
  Genome g;
  for (auto [k, from, to] : {std::tuple{0, 0, 10}, std::tuple{2, 0, 10}, std::tuple{2, 3, 9}}) {
    PromoBackModelKMer m(k, from, to);
    // init writes to standard error; the capture keeps that output out of the test log.
    testing::internal::CaptureStderr();
    m.init(*g.pp.m_univs[0], g.pp.promoters[0]);
    testing::internal::GetCapturedStderr();
    const auto want = expected_table(g.seqs, k, from, to);
    // Equal sizes show init enters no word beyond those counted.
    ASSERT_EQ(m.kmer_logp.size(), want.size()) << k << " " << from;
    for (const auto& [w, v] : want) {
      ASSERT_TRUE(m.kmer_logp.count(w)) << w;
      EXPECT_NEAR(m.kmer_logp[w], v, 1e-6) << w;
    }
  }
}

TEST(PromoBackModelKMerTest, LogpUniformBranchTableSumsAndUnseenWords) {
  PromoBackModelKMer m(3, 0, -1);
  m.kmer_logp = {{"ACGT", -0.5f}, {"CGTA", -0.25f}};
  const std::string s = "ACGTAC";
  // Only 2 characters precede pos, too few for order 3, so all 8 characters get ln 0.25 without
  // reading the string, and n of 0 gives 0.
  EXPECT_NEAR(m.logp(s.begin(), s.begin() + 2, 8), 8 * std::log(0.25), 1e-4);
  EXPECT_EQ(m.logp(s.begin(), s.begin() + 2, 0), 0.0f);
  // Starts at the 4-mer from begin: ACGT + CGTA + GTAC (unseen, 0 and entered).
  EXPECT_FLOAT_EQ(m.logp(s.begin(), s.begin() + 3, 3), -0.75f);
  ASSERT_TRUE(m.kmer_logp.count("GTAC"));
  EXPECT_EQ(m.kmer_logp["GTAC"], 0.0f);

  PromoBackModelKMer m0(0, 0, -1);
  m0.kmer_logp = {{"A", -1.0f}, {"C", -2.0f}};
  // Order 0 keys are single characters: ln p(A) + ln p(C) = -1 - 2.
  EXPECT_FLOAT_EQ(m0.logp(s.begin(), s.begin(), 2), -3.0f);
}

TEST(PromoBackModelKMerTest, CacheRoundTripsAndReadKeepsOtherEntries) {
  PromoBackModelKMer m(1, 0, -1);
  m.kmer_logp = {{"AC", -0.123456789f}, {"CA", 0.0f}, {"GT", -2.5f}};
  std::stringstream io;
  m.write(io);
  // The default stream precision of six significant digits rounds the value to -0.123457, so the
  // round trip is not exact.
  EXPECT_EQ(io.str(), "AC\t-0.123457\nCA\t0\nGT\t-2.5\nend 3\n");
  PromoBackModelKMer r(1, 0, -1);
  r.kmer_logp = {{"TT", -1.0f}, {"GT", -9.0f}};
  r.read(io, "bg");
  // Reading merges: TT stays, GT is overwritten by the cache value, and AC and CA are added, four
  // entries in all.
  EXPECT_EQ(r.kmer_logp.size(), 4u);
  EXPECT_FLOAT_EQ(r.kmer_logp["AC"], -0.123457f);
  EXPECT_FLOAT_EQ(r.kmer_logp["GT"], -2.5f);
  EXPECT_FLOAT_EQ(r.kmer_logp["TT"], -1.0f);
  // CRLF line ends are accepted; the carriage return before each newline does not spoil the value.
  std::istringstream crlf("AC\t-1\r\nGT\t-2\r\nend 2\r\n");
  r.read(crlf, "bg");
  EXPECT_FLOAT_EQ(r.kmer_logp["AC"], -1.0f);

  // Keys are raw promoter text: blanks, carriage returns and NUL slack round-trip.
  PromoBackModelKMer raw(1, 0, -1);
  raw.kmer_logp = {{std::string("\0A", 2), -0.5f}, {"C\r", -0.25f}, {" T", -1.5f}};
  std::stringstream rio;
  raw.write(rio);
  PromoBackModelKMer raw_back(1, 0, -1);
  raw_back.read(rio, "bg");
  EXPECT_EQ(raw_back.kmer_logp, raw.kmer_logp);
}

TEST(PromoBackModelKMerDeathTest, BadCachesAreFatal) {
  const char* kLine = "stale or corrupt cache bg.tab line [12]: expected a 2-character";
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"AC\nend 1\n", kLine},
      {"AC\t-1\t3\nend 1\n", kLine},
      {"ACG\t-1\nend 1\n", kLine},
      {"AC\tabc\nend 1\n", kLine},
      {"AC\t-1x\nend 1\n", kLine},
      {"AC\t0.5\nend 1\n", kLine},
      {"AC\tnan\nend 1\n", kLine},
      {"AC\t-1e99\nend 1\n", kLine},
      {"AC\t\nend 1\n", kLine},
      {"A C\t-1\nend 1\n", kLine},
      {"AC\t-1\nheader line\nend 1\n", kLine},
      {"AC\t-1\rGT\t-2\rend 2\r", kLine},  // CR-only line ends: one line
      {"", "stale or corrupt cache bg.tab: empty file"},
      {"AC\t-1\nGT\t-1\n", "stale or corrupt cache bg.tab: cut short after line 2 \\(no closing"},
      {"AC\t-1\nG", "stale or corrupt cache bg.tab line 2: expected a 2-character"},
      {"AC\t-1\nGT\t-1\nend 3\n", "bg.tab line 3: closing line \"end 3\" after 2 entries"},
      {"AC\t-1\nend 1x\n", "bg.tab line 2: closing line \"end 1x\" after 1 entries"},
      {"AC\t-1\nend 1\nGT\t-1\n", "bg.tab line 3: text after the closing line"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    // Each case reads into a new order-1 model, so every key must be exactly 2 characters.
    PromoBackModelKMer m(1, 0, -1);
    EXPECT_DEATH(m.read(in, "bg.tab"), c.message) << c.text;
  }
}
