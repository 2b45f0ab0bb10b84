/*
 * Checks KMerMultiStat's table of k-mer occurrence bins against a text-by-text count, then pins
 * worked counts and bins, re-initialisation and repeated scans, the progress trace and the fatal
 * parameter checks. Scan holds the constructor's parameters, so that build and brute_force read
 * the same settings. build constructs the object with stderr captured and discarded. A table maps
 * each pattern text to its bins, and each bin is a pair of a gene count and a sum of gene values.
 */
#include "analysis/pssmreg/kmermultistat.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "model/varuniverse.h"
#include "analysis/pssmreg/pssmreg_testing.h"

using namespace pssmreg_test;

namespace {

// Defaults are six-letters, no gap, the whole sequence (to -1), ten bins and raw counts; a null
// filter means no k-mer set.
struct Scan {
  int k = 6, min_gap = 0, max_gap = 0, from = 0, to = -1, bins = 10, norm = 0;
  float factor = 0;
  const std::set<std::string>* filter = nullptr;
};

using Table = std::map<std::string, KMerMultiStat::Bins>;

// The table counted text by text, as the scan is defined.
Table brute_force(const DnaSeqGenomePromoters<DnaSequence>& prom, const ds_bitvec& genes,
                  const std::vector<float>& values, const Scan& s) {
  Table out;
  for (int g = 0; g < prom.id_space_size(); ++g) {
    // Genes outside the set add nothing, and neither do empty promoters; promoter 9 is marked
    // empty but stays in the set to reach this skip.
    if (!genes.get_ind(g) || prom.get_promoter(g).is_empty()) continue;
    const std::string& S = prom.get_promoter(g).get_sequence();
    const int L = static_cast<int>(S.size()), E = prom.get_promoter(g).effective_length();
    // A to of -1 scans the whole text and also ignores from, so the start is 0.
    const int from = s.to == -1 ? 0 : s.from, end = s.to == -1 ? L : s.to;
    std::map<std::string, int> counts;
    // Starts skip the front padding (L - E). The last start leaves room for k plus max_gap
    // characters, so every gap in range fits at every start: with L 75, k 6 and max_gap 3, p runs
    // up to 66.
    for (int p = std::max(from, L - E); p <= end - s.k - s.max_gap; ++p)
      for (int d = s.min_gap; d <= s.max_gap; ++d) {
        // Gap 0 is the plain k-mer, and only plain k-mers pass through the filter.
        if (d == 0) {
          const std::string t = S.substr(p, s.k);
          if (!s.filter || s.filter->count(t)) ++counts[t];
          continue;
        }
        // A gapped pattern splits the k letters after i letters (i from 2 to k - 3) and inserts
        // the digit '0' + d. For ACGTTGCAAT with d 3 and i 2 this gives "AC" + '3' + "GCAA". A k
        // of 4 has no split.
        for (int i = 2; i < s.k - 2; ++i)
          ++counts[S.substr(p, i) + char(48 + d) + S.substr(p + i + d, s.k - i)];
      }
    for (const auto& [t, c] : counts) {
      // The bin is the raw count, or factor x count / E truncated when normalised (100 x 3 / 500 =
      // 0.6 gives bin 0). Either one is capped at the last bin.
      int bin = s.norm ? static_cast<int>(s.factor * c / E) : c;
      bin = std::min(bin, s.bins - 1);
      auto it = out.find(t);
      if (it == out.end()) it = out.emplace(t, KMerMultiStat::Bins(s.bins, {0, 0.0f})).first;
      // Each gene adds once per pattern: one to the count and its value to the sum, both in a
      // single bin.
      ++it->second[bin].first;
      it->second[bin].second += values[g];
    }
  }
  return out;
}

KMerMultiStat build(const VarUniverse& u, const DnaSeqGenomePromoters<DnaSequence>& prom,
                    const ds_bitvec& genes, const std::vector<float>& values, const Scan& s) {
  // The progress lines go to stderr and are dropped, so they stay out of the test output.
  testing::internal::CaptureStderr();
  KMerMultiStat st(u, prom, s.k, 0, s.min_gap, s.max_gap, genes, s.from, s.to, s.bins, s.norm,
                   s.factor, values, s.filter);
  testing::internal::GetCapturedStderr();
  return st;
}

}  // namespace

TEST(KMerMultiStat, TableEqualsTextByTextCounting) {
  std::mt19937 rng(3);
  std::vector<std::string> seqs;
  for (int g = 0; g < 20; ++g) {
    // Mostly four-letter promoters; some hold N, soft-masked letters and digits (a digit reads
    // like a gap character), some front padding.
    std::string s = random_text(rng, 75, g % 5 == 0 ? "ACGTACGTNacgt5" : "ACGT");
    // Every seventh text gets the same 12 letters, so that patterns are shared between genes.
    if (g % 7 == 0) s.replace(30, 12, "ACGTTGCAATAC");
    // Every sixth text starts with 15 NUL characters, which stand for front padding.
    if (g % 6 == 0) s = std::string(15, '\0') + s.substr(15);
    seqs.push_back(s);
  }
  auto prom = promoters_of(seqs);
  prom.m_promoters[9].m_empty = true;
  VarUniverse univ(nullptr);
  ds_bitvec genes(20);
  // A step of 1 + g % 3 leaves gaps in the gene set.
  for (int g = 0; g < 20; g += 1 + g % 3) genes.set_ind(g);
  genes.set_ind(9);
  std::vector<float> values;
  for (int g = 0; g < 20; ++g) values.push_back(0.37f * g - 3.1f);
  // The last entry is read from gene 1, which is in the set, so the filter has a hit.
  const std::set<std::string> filter = {"ACGTTG", "TTTTTT", "AAAAAA", seqs[1].substr(20, 6)};

  Scan cases[9];
  cases[0].max_gap = 3;  // plain and gapped
  cases[1].k = 7, cases[1].min_gap = 1, cases[1].max_gap = 2, cases[1].from = 5, cases[1].to = 70,
  cases[1].bins = 4, cases[1].norm = 1, cases[1].factor = 100;   // gapped only, normalised bins
  cases[2].k = 5, cases[2].bins = 2;                             // plain only, two bins
  cases[3].k = 6, cases[3].min_gap = 15, cases[3].max_gap = 20;  // gap characters up to 'D'
  cases[4].k = 26, cases[4].max_gap = 1;                         // too long for integer keys
  cases[5].max_gap = 2, cases[5].filter = &filter;               // a k-mer set for plain k-mers
  // min_gap above max_gap leaves the gap loop empty.
  cases[6].k = 6, cases[6].min_gap = 3, cases[6].max_gap = 1;    // no gap at all
  cases[7].k = 4, cases[7].min_gap = 1, cases[7].max_gap = 3;    // k of 4: no split
  cases[8].k = 11, cases[8].max_gap = 1;                         // integer keys in a hash table
  for (const Scan& s : cases) {
    SCOPED_TRACE(::testing::Message() << "k " << s.k << " gaps " << s.min_gap << ".." << s.max_gap);
    const auto st = build(univ, prom, genes, values, s);
    const Table want = brute_force(prom, genes, values, s);
    EXPECT_EQ(st.m_kmer_stats, want);
    EXPECT_EQ(st.m_use_filter, s.filter != nullptr);
    // No gap in range, or no split of a k of 4, gives no pattern.
    EXPECT_EQ(want.empty(), &s == &cases[6] || &s == &cases[7]);
  }
}

TEST(KMerMultiStat, WorkedCountsAndBins) {
  VarUniverse univ(nullptr);
  std::vector<std::string> seqs = {"TTTTTTTT", std::string(130, 'A'), std::string(500, 'C')};
  seqs[2].replace(0, 7, "GGGAGGG");
  seqs[2].replace(100, 8, "GGGAGGGA");
  seqs[2].replace(200, 9, "AAAAAAAAA");
  auto prom = promoters_of(seqs);
  const std::vector<float> v = {1.0f, 2.0f, 4.0f};
  // Overlapping occurrences count apart: TTTTTT three times.
  Scan plain;
  // Eight T's give starts 0 to 2, so a count of 3 lands in bin 3 with gene 0's value of 1.
  const auto st = build(univ, prom, set_of(3, {0}), v, plain);
  ASSERT_EQ(st.m_kmer_stats.size(), 1u);
  EXPECT_EQ(st.m_kmer_stats.at("TTTTTT")[3], std::make_pair(1, 1.0f));
  // 125 occurrences land in the last bin.
  Scan five;
  five.k = 5;
  const auto st5 = build(univ, prom, set_of(3, {1}), v, five);
  // Any count of nine or more is capped at bin 9.
  EXPECT_EQ(st5.m_kmer_stats.at("AAAAA")[9], std::make_pair(1, 2.0f));
  // Normalised: 100 x 3 / 500 = 0.6 gives bin 0, 100 x 7 / 500 bin 1.
  Scan norm;
  norm.k = 3, norm.norm = 1, norm.factor = 100;
  const auto stn = build(univ, prom, set_of(3, {2}), v, norm);
  EXPECT_EQ(stn.m_kmer_stats.at("GGA")[0], std::make_pair(1, 4.0f));  // 3 occurrences
  EXPECT_EQ(stn.m_kmer_stats.at("AAA")[1], std::make_pair(1, 4.0f));  // 7 occurrences
  EXPECT_EQ(stn.m_kmer_stats.at("CCC")[9], std::make_pair(1, 4.0f));
  // The gapped text: ACGTTGCAAT with gap 3 and split 2 reads AC3GCAA.
  auto g = promoters_of({"ACGTTGCAAT"});
  Scan gap;
  gap.min_gap = gap.max_gap = 3;
  const auto stg = build(univ, g, all_of(1), v, gap);
  // Ten letters with k 6 and gap 3 allow starts up to 10 - 6 - 3 = 1.
  ASSERT_EQ(stg.m_kmer_stats.size(), 4u);  // starts 0 and 1, splits 2 and 3
  EXPECT_TRUE(stg.m_kmer_stats.count("AC3GCAA"));
  EXPECT_TRUE(stg.m_kmer_stats.count("ACG3CAA"));
}

TEST(KMerMultiStat, InitKeepsTheKmerSetAndUsesTenBins) {
  VarUniverse univ(nullptr);
  auto prom = promoters_of({"ACGTACGTACGT", "AAAAAAAAAAAA"});
  const std::vector<float> v = {1.0f, 2.0f};
  const std::set<std::string> filter = {"ACGTAC"};
  Scan s;
  s.bins = 3;
  s.filter = &filter;
  auto st = build(univ, prom, all_of(2), v, s);
  EXPECT_EQ(st.m_kmer_stats.size(), 1u);
  EXPECT_EQ(st.m_kmer_stats.at("ACGTAC").size(), 3u);
  // The table is rebuilt with gaps 0 to 1 and ten bins, while the k-mer set given at construction
  // is kept.
  quietly([&] { st.init(6, 0, 0, 1, all_of(2), 0, -1, 0, 0.0f, v); });
  EXPECT_EQ(st.m_bin_num, 10);
  EXPECT_EQ(st.m_kmer_stats.at("ACGTAC").size(), 10u);
  EXPECT_FALSE(st.m_kmer_stats.count("AAAAAA"));  // still filtered
  EXPECT_TRUE(st.m_kmer_stats.count("AA1AAAA"));  // gapped k-mers are not
  // A second scan without init adds up.
  quietly([&] { st.build_kmers(0, -1, v); });
  // ACGTAC occurs at 0 and 4 in gene 0 (count 2, bin 2). The second scan adds a second gene count
  // and a second 1.0 of value.
  EXPECT_EQ(st.m_kmer_stats.at("ACGTAC")[2], std::make_pair(2, 2.0f));
}

TEST(KMerMultiStat, TraceLinesAndEmptySet) {
  VarUniverse univ(nullptr);
  auto prom = promoters_of(std::vector<std::string>(41, "ACGTACGT"));
  KMerMultiStat st(univ, prom);
  std::vector<float> v(41, 1.0f);
  // With an empty gene set only the progress lines appear, one for every 20 ids, and no pattern is
  // counted.
  const std::string trace = quietly([&] { st.init(6, 0, 0, 0, ds_bitvec(41), 0, -1, 0, 0.0f, v); });
  EXPECT_EQ(trace,
            "Wll build kmers gene statsz 41 id sp 41\nAggrag, proc vid =0\rAggrag, proc vid =20\r"
            "Aggrag, proc vid =40\r");
  EXPECT_TRUE(st.m_kmer_stats.empty());
}

TEST(KMerMultiStatDeath, BadParametersAreFatal) {
  VarUniverse univ(nullptr);
  auto prom = promoters_of({"ACGTACGT", "ACGTACGT"});
  std::vector<float> v(2, 1.0f);
  KMerMultiStat st(univ, prom);
  EXPECT_DEATH(st.init(6, 0, 0, 0, all_of(2), 0, -1, 1, -2.0f, v),
               "NormFactors must not be negative");
  EXPECT_DEATH(st.init(0, 0, 0, 0, all_of(2), 0, -1, 0, 0.0f, v),
               "K-mer length must be at least 1");
  // A bit vector of size 1 is too short for the two promoter ids.
  EXPECT_DEATH(st.init(6, 0, 0, 0, all_of(1), 0, -1, 0, 0.0f, v), "Bit index 1 out of bounds");
  EXPECT_DEATH(st.init(6, 0, 0, 0, all_of(2), 0, -1, 0, 0.0f, std::vector<float>(1, 0.0f)),
               "No value for gene 1");
}
