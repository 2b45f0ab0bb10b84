// Tests of the k-mer occurrence counters: counts against brute-force counting, gapped pairs,
// substitution variants in both modes, filters and the hit-relative counter.
#include "nucbox/kmercount.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/options.h"
#include "nucbox/test_genome.h"

namespace {

using Counter = KMerCounter<DnaSequence>;
using Counts = std::map<std::string, int>;

// An ordered copy lets one EXPECT_EQ compare every key and count at once.
Counts counts_of(const Counter& c) { return Counts(c.get_pat_begin(), c.get_pat_end()); }

std::string budget(int m) { return std::string(1, char(m + 1)); }

TEST(KMerCounter, ExactCountsOfShortPromoter) {
  TestGenome t({"ACGTA"});
  options opts;
  // k = 3, no substitution, no gap, whole promoter (to = -1), letter mode, no filter: the 5-letter
  // promoter has window starts 0, 1 and 2.
  Counter k3(t.univ, t.letters, 3, 0, 0, 0, all_genes(1), opts, "", 0, -1, 0, nullptr);
  EXPECT_EQ(counts_of(k3), (Counts{{"\1ACG", 1}, {"\1CGT", 1}, {"\1GTA", 1}}));
  Counter k4(t.univ, t.letters, 4, 0, 0, 0, all_genes(1), opts, "", 0, -1, 0, nullptr);
  EXPECT_EQ(counts_of(k4), (Counts{{"\1ACGT", 1}, {"\1CGTA", 1}}));
  // An absent key reads 0, and the read does not enter it, as have_kmer confirms.
  EXPECT_EQ(k4.get_pat_count("\1TTTT"), 0);
  EXPECT_FALSE(k4.have_kmer("\1TTTT"));
}

// Every window counts its own k-mer (unless masked) and, under budget 1, every distinct key one
// substitution away whose letters hold no "*".
TEST(KMerCounter, CountsEqualBruteForceWithAndWithoutSubstitutions) {
  std::mt19937 rng(5);
  std::vector<std::string> seqs;
  for (int g = 0; g < 6; ++g) seqs.push_back(random_seq(rng, 15 + 3 * g, "AACCGGTTACGT*"));
  TestGenome t(seqs);
  ds_bitvec some = all_genes(6);
  // Gene 2 is left out of the subset, and the brute force skips it too.
  some.clr_ind(2);
  options opts;
  const int k = 3;
  Counter c(t.univ, t.letters, k, 1, 0, 0, some, opts, "", 0, -1, 0, nullptr);
  Counts expect;
  auto masked = [](const std::string& s) { return s.find('*') != std::string::npos; };
  for (int g = 0; g < 6; ++g) {
    if (g == 2) continue;
    for (size_t p = 0; p + k <= seqs[g].size(); ++p) {
      const std::string w = seqs[g].substr(p, k);
      if (!masked(w)) {
        // An unmasked window counts once as exact and once more under budget 1, as the path that
        // keeps every letter.
        ++expect[budget(0) + w];
        ++expect[budget(1) + w];
      }
      for (int i = 0; i < k; ++i) {
        for (char b : std::string("ACGT")) {
          std::string v = w;
          if (b == v[i]) continue;
          v[i] = b;
          if (!masked(v)) ++expect[budget(1) + v];
        }
      }
    }
  }
  EXPECT_EQ(counts_of(c), expect);
}

TEST(KMerCounter, GappedPairCountsEqualBruteForce) {
  std::mt19937 rng(9);
  const std::string seq = random_seq(rng, 40, "ACGT");
  TestGenome t({seq, seq.substr(3, 20)});
  options opts;
  const int k = 6;
  Counter c(t.univ, t.letters, k, 0, 0, 2, all_genes(2), opts, "", 0, -1, 0, nullptr);
  Counts expect;
  for (const std::string& s : {seq, seq.substr(3, 20)}) {
    // Window starts stop where a pair with the largest gap, 2, still fits, and plain k-mers share
    // that bound.
    for (size_t p = 0; p + k + 2 <= s.size(); ++p) {
      ++expect[budget(0) + s.substr(p, k)];
      for (int g = 1; g <= 2; ++g)
        for (int sp = 2; sp < k - 2; ++sp)
          ++expect[budget(0) + s.substr(p, sp) + char('0' + g) + s.substr(p + sp + g, k - sp)];
    }
  }
  EXPECT_EQ(counts_of(c), expect);
}

TEST(KMerCounter, DegenerateModeSubstitutesTwoBaseLetters) {
  TestGenome t({"AC"});
  options opts;
  Counter c(t.univ, t.letters, 2, 1, 0, 0, all_genes(1), opts, "", 0, -1, 1, nullptr);
  Counts expect = {{budget(0) + "AC", 1}};
  // Budget-1 keys: the window itself, A replaced by W, R or M, and C replaced by M, S or Y.
  for (const char* v : {"AC", "WC", "RC", "MC", "AM", "AS", "AY"}) expect[budget(1) + v] = 1;
  EXPECT_EQ(counts_of(c), expect);
}

TEST(KMerCounter, FilterAppliesToExactGappedPairsOnly) {
  TestGenome t({"ACGTACGTAA"});
  options opts;
  // This is the pair of the window at 1: "CG", gap 1, then "ACGT" from position 4.
  const std::set<std::string> filter = {budget(0) + "CG1ACGT"};
  Counter c(t.univ, t.letters, 6, 1, 0, 1, all_genes(1), opts, "", 0, -1, 0, &filter);
  for (const auto& [key, n] : counts_of(c)) {
    if (key[0] == 1 && key.size() == 8) {
      EXPECT_EQ(filter.count(key), 1u) << key;
    }
  }
  EXPECT_EQ(c.get_pat_count(budget(0) + "CG1ACGT"), 1);
  EXPECT_EQ(c.get_pat_count(budget(0) + "ACGTAC"), 1);   // plain k-mers are never filtered
  EXPECT_EQ(c.get_pat_count(budget(1) + "AC1TACG"), 1);  // nor are the substitution variants
  // init keeps the filter and counts again from scratch.
  c.init(6, 0, 0, 1, all_genes(1), 0, -1);
  // Still 1, not 2: init emptied the counts before counting again, and with budget 0 no budget-1
  // key is left.
  EXPECT_EQ(c.get_pat_count(budget(0) + "CG1ACGT"), 1);
  EXPECT_EQ(c.get_pat_count(budget(1) + "AC1TACG"), 0);
}

TEST(KMerRelCounter, EveryPathCountsAndMaskedWindowsCountNothing) {
  TestGenome t({"AAAACCCCGGGGTTTT", "AAAACCCCG*GGTTTT"});
  options opts;
  // With no perturbation the shift is 0, so the windows lie where the trace below puts them; the
  // constructor requires both options.
  opts.values["rel::ShouldRandom"] = "0";
  opts.values["rel::RandAmplitude"] = "0";
  using Rel = KMerRelCounter<DnaSequence>;
  const std::vector<Rel::MatchHit> hits = {
      {0, t.letters.get_promoter(0).get_sequence().begin() + 8, 8},
      {1, t.letters.get_promoter(1).get_sequence().begin() + 8, 8}};
  // Downstream of the hits, distance 1, width 1: the 2-mer at 9 ("GG"; "*G" masked in gene 1).
  Rel c(t.univ, t.letters, 1, 16, 2, 1, 4, 1, 1, hits, opts, "rel");
  auto key = [](int b, const std::string& text) {
    return std::string{char(1), char(1), char(2), char(b)} + text;
  };
  EXPECT_EQ(c.get_pat_count(key(0, "GG")), 1);
  EXPECT_EQ(c.get_pat_count(key(0, "*G")), 0);
  // Under budget 1, GG is reached unchanged, by G written at its first position and by G written
  // at its second; gene 1 stops at its '*' before any substitution.
  EXPECT_EQ(c.get_pat_count(key(1, "GG")), 3);  // k + 1 paths reach the k-mer itself
  for (const char* v : {"AG", "CG", "TG", "GA", "GC", "GT"}) EXPECT_EQ(c.get_pat_count(key(1, v)), 1);
  EXPECT_EQ(c.get_pat_count(key(1, "*G")), 0);
}

}  // namespace
