// Tests of the k-mer gene-set indexes: sets against brute force, window ranges, gapped pairs,
// filters, wildcard keys, degenerate look-ups and the hit-relative index.
#include "nucbox/kmerindex.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/options.h"
#include "nucbox/test_genome.h"
#include "stdalg/alg/random.h"

namespace {

using Index = KMerAggragator<DnaSequence>;

// Gathers the set bits of v into a std::set, so the tests compare gene membership apart from the
// vector's size, which they check on their own.
std::set<int> members(const ds_bitvec& v) {
  std::set<int> out;
  for (ds_bitvec_iter it(v); it.valid; ++it) out.insert(int(it));
  return out;
}

// Collects every pattern key held by idx; the std::set makes the comparison independent of the
// order the index iterates in.
std::set<std::string> keys(const Index& idx) {
  std::set<std::string> out;
  for (auto it = idx.get_pat_begin(); it != idx.get_pat_end(); ++it) out.insert(it->first);
  return out;
}

// Brute force: every length-4 substring of each selected gene, N included, must map to exactly the
// genes holding it, and the unselected genes 1, 4 and 6 must add neither keys nor bits.
TEST(KMerAggragator, PlainKmerSetsEqualBruteForce) {
  std::mt19937 rng(7);
  std::vector<std::string> seqs;
  for (int g = 0; g < 8; ++g) seqs.push_back(random_seq(rng, 20 + g * 4, "ACGTACGTN"));
  TestGenome t(seqs);
  ds_bitvec some(8);
  for (int g : {0, 2, 3, 5, 7}) some.set_ind(g);
  options opts;
  // k = 4 with gaps 0..0 builds plain k-mers only; from 0 and to -1 take the whole promoter, and
  // nullptr means no filter.
  Index idx(t.univ, t.letters, 4, 0, 0, 0, some, opts, "", 0, -1, nullptr);
  std::map<std::string, std::set<int>> expect;
  for (int g : {0, 2, 3, 5, 7})
    for (size_t p = 0; p + 4 <= seqs[g].size(); ++p) expect[seqs[g].substr(p, 4)].insert(g);
  // Equal key counts, together with a non-empty expected set found for every expected key below,
  // leave no key missing or extra.
  ASSERT_EQ(keys(idx).size(), expect.size());
  for (const auto& [key, genes] : expect) {
    EXPECT_EQ(members(idx.get_pat_fp(key)), genes) << key;
    // Each set spans the whole id space of 8 genes, not only the five indexed ones.
    EXPECT_EQ(idx.get_pat_fp(key).size, 8);
  }
}

// The starts of the indexed plain 6-mers form one contiguous run whose ends follow from the range
// and from k + max_gap; e.g. with max_gap 2 the last start is 60 - 6 - 2 = 52.
TEST(KMerAggragator, WindowStartsFollowTheRangeAndTheLargestGap) {
  std::mt19937 rng(11);
  const std::string seq = random_seq(rng, 60, "ACGT");
  std::set<std::string> distinct;
  for (size_t p = 0; p + 6 <= seq.size(); ++p) distinct.insert(seq.substr(p, 6));
  // With every 6-mer unique, have_kmer on the substring at p tells exactly whether start p was
  // indexed.
  ASSERT_EQ(distinct.size(), seq.size() - 5) << "the fixture needs distinct 6-mers";
  TestGenome t({seq});
  options opts;
  struct Case {
    int min_gap, max_gap, from, to, first, last;
  };
  const Case cases[] = {
      {0, 0, 0, -1, 0, 54},     // whole promoter
      {0, 2, 0, -1, 0, 52},     // plain k-mers stop where a pair of gap 2 still fits
      {0, 2, 10, 50, 10, 42},   // every indexed character lies before 50
      {0, 2, 10, -1, 0, 52},    // to = -1 scans from the first character whatever from is
      {0, 0, 10, 1000, 10, 54}, // a range end past the promoter is clamped to it
      {0, 0, -5, 20, 0, 14},    // and so is a negative start
  };
  for (const Case& c : cases) {
    Index idx(t.univ, t.letters, 6, 0, c.min_gap, c.max_gap, all_genes(1), opts, "", c.from, c.to,
              nullptr);
    std::vector<int> starts;
    // Starts are scanned in ascending order, so front and back are the smallest and largest
    // indexed starts.
    for (int p = 0; p + 6 <= 60; ++p)
      if (idx.have_kmer(seq.substr(p, 6))) starts.push_back(p);
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), c.first) << c.from << ".." << c.to;
    EXPECT_EQ(starts.back(), c.last) << c.from << ".." << c.to;
    // A count of last - first + 1 rules out holes inside the run.
    EXPECT_EQ(static_cast<int>(starts.size()), c.last - c.first + 1);
  }
}

TEST(KMerAggragator, GappedPairsCutTheKmerWithTheGapCharacter) {
  TestGenome t({"ACGTTGA", "ACGTTGCATGCAGGTT"});
  options opts;
  ds_bitvec first(2);
  first.set_ind(0);
  // Gene 0 (7 characters) with k = 6 and gap exactly 1 yields only the two pairs shown: the digit
  // '1' stands for the skipped character after 2 or 3 kept ones, and min_gap 1 leaves no plain
  // 6-mer.
  Index one(t.univ, t.letters, 6, 0, 1, 1, first, opts, "", 0, -1, nullptr);
  EXPECT_EQ(keys(one), (std::set<std::string>{"AC1TTGA", "ACG1TGA"}));
  // With k = 4 and gaps 1..3 the test expects no key at all from either gene.
  Index k4(t.univ, t.letters, 4, 0, 1, 3, all_genes(2), opts, "", 0, -1, nullptr);
  EXPECT_TRUE(keys(k4).empty());
  // Gap 10 needs 6 + 10 = 16 characters, so only the 16-long gene 1 gives AC, ten skipped
  // characters, then GGTT.
  Index gap10(t.univ, t.letters, 6, 0, 10, 10, all_genes(2), opts, "", 0, -1, nullptr);
  EXPECT_TRUE(gap10.have_kmer("AC:GGTT"));  // ':' is the gap character of gap 10
  EXPECT_EQ(members(gap10.get_pat_fp("AC:GGTT")), (std::set<int>{1}));
}

TEST(KMerAggragator, FilterKeepsOutPlainKmersOnly) {
  TestGenome t({"ACGTACGTAA"});
  options opts;
  const std::set<std::string> filter = {"ACGTAC"};
  // The filter admits a plain k-mer only when listed; pairs are built regardless, and any filter
  // makes covers_whole_promoters false.
  Index idx(t.univ, t.letters, 6, 0, 0, 1, all_genes(1), opts, "", 0, -1, &filter);
  EXPECT_TRUE(idx.have_kmer("ACGTAC"));
  // CGTACG is the plain 6-mer at start 1, which the filter does not list.
  EXPECT_FALSE(idx.have_kmer("CGTACG"));
  EXPECT_TRUE(idx.have_kmer("CG1ACGT"));  // the pair of the same window keeps its k + 1 characters
  EXPECT_FALSE(idx.covers_whole_promoters());
}

TEST(KMerAggragator, LookupsOfAbsentAndDegenerateKeys) {
  // Gene 1 is flagged empty and gene 2 is left out of the index; a look-up of a missing key
  // returns an empty vector sized to all three genes.
  TestGenome t({"ACGTAAAAACGT", "", "TTTTT"});
  t.letters.m_promoters[1].m_empty = true;
  options opts;
  ds_bitvec two(3);
  two.set_ind(0);
  two.set_ind(1);
  Index idx(t.univ, t.letters, 4, 0, 0, 0, two, opts, "", 0, -1, nullptr);
  const size_t before = keys(idx).size();
  EXPECT_EQ(members(idx.get_pat_fp("ACGT")), (std::set<int>{0}));  // once, though held twice
  EXPECT_EQ(idx.get_pat_fp("GGGG").size, 3);                     // empty, of the id space
  EXPECT_EQ(idx.get_pat_fp("GGGG").on_bits(), 0u);
  // get_pat_fp did not insert GGGG as a key.
  EXPECT_EQ(keys(idx).size(), before);
  const ds_bitvec& absent = idx.get_deg_pattern_sup_fp("GGGG");
  EXPECT_EQ(absent.size, 3);
  EXPECT_EQ(absent.on_bits(), 0u);
  // have_kmer reports GGGG after the degenerate look-up, though get_pat_fp above added no key.
  EXPECT_TRUE(idx.have_kmer("GGGG"));
  // Each of these degenerate spellings is expected to give gene 0 and the empty gene 1, while the
  // plain key AAAA below gives gene 0 only.
  for (const char* deg : {"ACNT", "acgt", "AC*T", "RCGT"})
    EXPECT_EQ(members(idx.get_deg_pattern_sup_fp(deg)), (std::set<int>{0, 1})) << deg;
  EXPECT_EQ(members(idx.get_deg_pattern_sup_fp("AAAA")), (std::set<int>{0}));
  EXPECT_TRUE(idx.covers_whole_promoters());
}

TEST(KMerAggragator, HashIterEntersTheWildcardVariants) {
  TestGenome t({"ACG"});
  options opts;
  // The fourth argument 1 with gaps 1..0 builds nothing; the direct hash_iter on gene 0 at offset
  // 0 then enters ACG and its three variants with one '*'.
  Index idx(t.univ, t.letters, 3, 1, 1, 0, all_genes(1), opts, "", 0, -1, nullptr);
  EXPECT_TRUE(keys(idx).empty());  // gaps 1..0: nothing built
  const DnaSequence& seq = t.letters.get_promoter(0).get_sequence();
  idx.hash_iter(0, seq.begin(), 0);
  EXPECT_EQ(keys(idx), (std::set<std::string>{"*CG", "A*G", "AC*", "ACG"}));
  // The degenerate ANG finds gene 0 through the keys hash_iter entered.
  EXPECT_EQ(members(idx.get_deg_pattern_sup_fp("ANG")), (std::set<int>{0}));
}

TEST(KMerAggragator, ShortPromotersAddNothing) {
  TestGenome t({"ACGTA", "ACGTAC"});
  options opts;
  // Gaps up to 2 make each window need 4 + 2 = 6 characters, so the 5-long gene 0 adds no key even
  // though ACGT fits in it.
  Index idx(t.univ, t.letters, 4, 0, 0, 2, all_genes(2), opts, "", 0, -1, nullptr);
  EXPECT_EQ(members(idx.get_pat_fp("ACGT")), (std::set<int>{1}));  // 4 + 2 characters needed
}

// Promoter 0 .. 15 = AAAA CCCC GGGG TTTT, one hit at the first G (offset 8).
class RelIndex : public ::testing::Test {
 protected:
  RelIndex() : t({"AAAACCCCGGGGTTTT"}) {
    // Options are read under the prefix "rel"; ShouldRandom 0 turns the random shift off. The
    // single hit is gene 0 at offset 8.
    opts.values["rel::ShouldRandom"] = "0";
    opts.values["rel::RandAmplitude"] = "3";
    const DnaSequence& s = t.letters.get_promoter(0).get_sequence();
    hits.emplace_back(0, s.begin() + 8, 8);
  }
  static std::string key(int side, int j, int w, int b, const std::string& text) {
    // Header bytes side, j, w + 1 and b come before the k-mer text.
    return std::string{char(side), char(j), char(w + 1), char(b)} + text;
  }
  TestGenome t;
  options opts;
  std::vector<KMerRelAggrag<DnaSequence>::MatchHit> hits;
};

TEST_F(RelIndex, WindowsOnBothSidesOfTheHit) {
  // k = 2 gives three keys on side 1 from the G and T half after the hit and two on side 2 from
  // the Cs before it; the two CC keys stay apart through j.
  KMerRelAggrag<DnaSequence> idx(t.univ, t.letters, 2, 16, 2, 0, 4, 1, 1, hits, opts, "rel");
  std::set<std::string> expect = {key(1, 1, 1, 0, "GG"), key(1, 2, 1, 0, "GT"),
                                  key(1, 3, 1, 0, "TT"), key(2, 1, 1, 0, "CC"),
                                  key(2, 2, 1, 0, "CC")};
  std::set<std::string> got;
  for (auto it = idx.get_pat_begin(); it != idx.get_pat_end(); ++it) got.insert(it->first);
  EXPECT_EQ(got, expect);
  EXPECT_EQ(members(idx.get_pat_fp(key(1, 1, 1, 0, "GG"))), (std::set<int>{0}));
  // An absent key gives an empty vector sized to the single gene.
  EXPECT_EQ(idx.get_pat_fp("nothing").size, 1);
}

TEST_F(RelIndex, SubstitutionBudgetAndWindowsThatLeaveThePromoter) {
  // Budget 1: the k-mer and its 3k one-letter variants under byte 3 = 1.
  KMerRelAggrag<DnaSequence> idx(t.univ, t.letters, 2, 16, 2, 1, 4, 1, 1, hits, opts, "rel");
  int variants = 0;
  for (auto it = idx.get_pat_begin(); it != idx.get_pat_end(); ++it)
    if (it->first.compare(0, 4, key(1, 1, 1, 1, "")) == 0) ++variants;
  // 1 + 3 * 2 = 7 for k = 2.
  EXPECT_EQ(variants, 7);
  // Windows reaching past either end of the promoter enter only the k-mers inside it.
  std::vector<KMerRelAggrag<DnaSequence>::MatchHit> edge = {
      {0, t.letters.get_promoter(0).get_sequence().begin() + 13, 13}};
  // Re-init with a hit at 13, near the promoter's end; every key being 7 characters (4 header
  // bytes and 3 letters) shows the 6-character keys of the first build are gone and no clipped
  // k-mer is entered.
  idx.init(2, 40, 3, 0, 10, 2, 4, edge);
  for (auto it = idx.get_pat_begin(); it != idx.get_pat_end(); ++it)
    EXPECT_EQ(it->first.size(), 7u);
}

TEST_F(RelIndex, RandomShiftIsWrittenOnlyWhenAsked) {
  // ShouldRandom 1 makes the build print its shift after "rand = "; without the option the build
  // dies naming the missing key.
  opts.values["rel::ShouldRandom"] = "1";
  ::testing::internal::CaptureStderr();
  KMerRelAggrag<DnaSequence> idx(t.univ, t.letters, 2, 16, 2, 0, 4, 1, 1, hits, opts, "rel");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("rand = "), std::string::npos);
  options none;
  EXPECT_DEATH(KMerRelAggrag<DnaSequence>(t.univ, t.letters, 2, 16, 2, 0, 4, 1, 1, hits, none,
                                          "rel"),
               "option does not exists: rel::ShouldRandom");
}

TEST_F(RelIndex, RandomShiftTakesOneWordPerHit) {
  // Each hit draws one word u and shifts by u * amplitude truncated; with amplitude 0 the word is
  // still drawn, so the draws after the build are the same whatever the amplitude.
  opts.values["rel::ShouldRandom"] = "1";
  for (int amplitude : {0, 3}) {
    // Reference run: the expected shift from the first draw, truncated, and the word drawn after
    // it.
    Random::reset(11);
    const int expect = static_cast<int>(static_cast<double>(rand_uniform()) * amplitude);
    const unsigned next = Random::bits();
    opts.values["rel::RandAmplitude"] = std::to_string(amplitude);
    // The same seed for the build, so its draw reproduces expect and leaves next as the following
    // word.
    Random::reset(11);
    ::testing::internal::CaptureStderr();
    KMerRelAggrag<DnaSequence> idx(t.univ, t.letters, 2, 16, 2, 0, 4, 1, 1, hits, opts, "rel");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("rand = " + std::to_string(expect) +
                                                              "\n"),
              std::string::npos);
    EXPECT_EQ(Random::bits(), next) << "amplitude " << amplitude;
  }
}

}  // namespace
