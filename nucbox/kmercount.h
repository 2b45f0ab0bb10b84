// K-mer occurrence counters: the counting twins of the gene-set indexes of kmerindex.h.
//
// KMerCounter walks the same windows of the promoters of a gene subset and builds the same k-mers
// and gapped pairs, but each key holds the number of windows that produced it: overlapping
// occurrences all count, and a k-mer three times in one promoter adds 3. Its keys begin with one
// budget byte, the substitution budget plus 1 (1 for exact counts), and under budget m each window
// also counts every distinct key within m substitutions of its own. The order-k background model of
// the phylogenetic motif analysis reads exact k- and (k+1)-mer counts from it. KMerRelCounter counts
// the relative k-mers of KMerRelAggrag, once per substitution path. A window letter '*' keeps a
// k-mer out of the exact counts. Both are instantiated for DnaSequence only.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "nucbox/dnaseq.h"
#include "nucbox/kmerindex.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"

class VarUniverse;
class options;

template <class S>
class KMerCounter {
 public:
  using window = typename S::const_iterator;
  using index_map = std::map<std::string, int>;
  using const_iterator = typename index_map::const_iterator;

  // Bound; empty until init; letter substitutions (mode 0), no filter.
  KMerCounter(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome);
  // Counts at once. deg_mode 0 substitutes letters by letters, non-zero by the two-base degenerate
  // letters that contain them. A non-null filter (full keys, budget byte included) keeps the exact
  // gapped pairs that it lacks uncounted. Reads no option.
  KMerCounter(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome, int k, int max_mis,
              int min_gap, int max_gap, const ds_bitvec& genes, options& opts,
              const std::string& scope, int from, int to, int deg_mode,
              const std::set<std::string>* filter);

  // Empties the counts and counts again; the mode and the filter stay.
  void init(int k, int max_mis, int min_gap, int max_gap, const ds_bitvec& genes, int from, int to);
  // The windows of KMerAggragator::build_kmers (range clamped to each promoter), every budget
  // 0..m_max_mis, every gap and split.
  void build_kmers(int from, int to);
  // Counts the key of the current form (m_left_len, m_cur_gap, m_right_len) at the window.
  void fill_pat(window w, int budget);
  // Counts every variant of key positions i.. within the budget.
  void hash_iter(int i, window w, int budget);

  // The count of a key, 0 when absent; never adds.
  int get_pat_count(const std::string& key) const;
  bool have_kmer(const std::string& key) const { return m_index.count(key) != 0; }
  const VarUniverse& get_univ() const { return m_univ; }
  const DnaSeqGenomePromoters<S>& get_genome() const { return m_genome; }
  const_iterator get_pat_begin() const { return m_index.begin(); }
  const_iterator get_pat_end() const { return m_index.end(); }

 private:
  void count() { ++m_index[m_key]; }
  // The window letter shown at key position i (i <= s: letter i - 1; i >= s + 2: letter s + g + j).
  char letter_at(window w, int i) const {
    return i <= m_left_len ? w[i - 1] : w[m_left_len + m_cur_gap + (i - m_left_len - 2)];
  }

  int m_k = 0;
  int m_left_len = 0;
  int m_right_len = 0;
  int m_cur_gap = 0;
  int m_key_len = 0;
  int m_min_gap = 0;
  int m_max_gap = 0;
  int m_max_mis = 0;
  const VarUniverse& m_univ;
  const DnaSeqGenomePromoters<S>& m_genome;
  std::string m_key;
  ds_bitvec m_genes;
  index_map m_index;
  bool m_use_filter = false;
  int m_deg_mode = 0;
  const std::set<std::string>* m_filter = nullptr;
};

// The hit-relative counts: how many substitution paths of the windows around the hits reach each
// relative k-mer; a window letter '*' ends its paths.
template <class S>
class KMerRelCounter : public KMerRelTable<S, int> {
 public:
  using KMerRelTable<S, int>::KMerRelTable;
  // The count of a key, 0 when absent; never adds.
  int get_pat_count(const std::string& key) const { return this->value_of(key); }
};

extern template class KMerCounter<DnaSequence>;
