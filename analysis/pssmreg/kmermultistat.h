// K-mer statistics over gene values: for every plain and gapped k-mer of a gene set's promoters,
// how the genes' values spread over the k-mer's (binned) number of occurrences per promoter.
//
// A plain k-mer is k characters as stored; a gapped one, for gap d >= 1 and split i (2 <= i <
// k - 2), is the first i characters, the character of code 48 + d, and the k - i characters that
// follow the gap. Entry b of a pattern's table is (number of genes whose count falls in bin b, sum
// of their values); a gene lacking the pattern is in no bin. KMerCorrMixPssm builds one per seed
// search and reads m_kmer_stats directly, in byte order of the keys.
//
// The scan counts the patterns of four-letter text under integer keys in a hash table (a gene's
// counts are folded into the result once per gene and pattern) and turns each new key into its
// text once; patterns holding any other character are counted under their text.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"

class VarUniverse;

class KMerMultiStat {
 public:
  using Bins = std::vector<std::pair<int, float>>;

  KMerMultiStat(const VarUniverse& universe, const DnaSeqGenomePromoters<DnaSequence>& promoters);
  // Arguments: k, an ignored integer, smallest and largest gap, gene set, from, to (-1: the whole
  // promoter), number of bins, normalisation flag and factor, values by gene id, k-mer set (null:
  // none) restricting the plain k-mers. Builds the table.
  KMerMultiStat(const VarUniverse& universe, const DnaSeqGenomePromoters<DnaSequence>& promoters,
                int k, int ignored, int min_gap, int max_gap, const ds_bitvec& genes, int from,
                int to, int bin_num, int norm_counts, float norm_factor,
                const std::vector<float>& values, const std::set<std::string>* filter);

  // Empties the table, takes the new parameters with 10 bins and rebuilds; the k-mer set given to
  // the constructor stays in force.
  void init(int k, int ignored, int min_gap, int max_gap, const ds_bitvec& genes, int from, int to,
            int norm_counts, float norm_factor, const std::vector<float>& values);
  // Adds the scan of the gene set's promoters to the table (it is not emptied first).
  void build_kmers(int from, int to, const std::vector<float>& values);
  // m_pat[0..F-1] = P[0..F-1]; for d > 0 also m_pat[F] = char(48 + d) and m_pat[F+1..F+G] =
  // P[F+d..F+d+G-1]. Writes within m_pat's current length.
  void fill_pat(std::string::const_iterator P, int F, int G, int d);

  int m_k = 0;
  int m_min_gap = 0;
  int m_max_gap = 0;
  int m_norm_counts = 0;
  float m_norm_factor = 0;
  const VarUniverse& m_universe;
  const DnaSeqGenomePromoters<DnaSequence>& m_promoters;
  std::string m_pat;
  ds_bitvec m_gene_set;
  int m_bin_num = 10;
  // Counts of one gene's patterns that have no integer key.
  std::map<std::string, int> m_gene_counts;
  std::map<std::string, Bins> m_kmer_stats;
  bool m_use_filter = false;
  const std::set<std::string>* m_filter = nullptr;

 private:
  void check_parameters() const;
};
