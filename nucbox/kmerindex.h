// K-mer gene-set indexes over the promoters of a genome.
//
// KMerAggragator maps every k-mer and every gapped pair (a k-mer cut in two with a gap between the
// halves) found in the promoters of a gene subset to the set of genes that hold it; a degenerate
// pattern text gives a superset of the genes whose promoter can hold it. The association-pattern
// search (assocsearch.h) takes its candidate genes from such an index, and the exhaustive k-mer
// scorer rebuilds one per promoter range and walks all its keys. KMerRelAggrag maps the k-mers
// found in windows up- and downstream of a list of motif hits to the set of hits that have them.
//
// Key texts are byte strings in unsigned byte order (a prefix orders first):
//   k-mer          the k characters of the window as they stand;
//   gapped pair    s characters, the gap character '0' + g, then k - s characters that begin s + g
//                  after the window start (split s from 2 while s < k - 2);
//   wildcard k-mer the k-mer with 1..m_max_wild characters replaced by '*' (hash_iter only);
//   relative k-mer side (1 downstream, 2 upstream), distance step (mod 256), width + 1, budget,
//                  then k letters, possibly substituted.
// A set bit records presence only: a gene (or hit) is in a key's set once however often the key
// occurs. Both templates are instantiated for DnaSequence only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"

class VarUniverse;
class options;

// The windows of a build over a promoter range, shared by KMerAggragator and KMerCounter
// (kmercount.h). For every gene id v of the genome, gene(v) is called and every 20th id is shown
// as a progress line; then, for the genes of `genes` with a promoter, window(w) is called at each
// window start from `from` (0 when to is -1) while a k-mer with a gap of max_gap still ends before
// `to` (the promoter end when to is -1), the range clamped to the promoter so that no window reads
// past either end.
template <class S, class G, class W>
void kmer_range_windows(const DnaSeqGenomePromoters<S>& genome, const ds_bitvec& genes, int k,
                        int max_gap, int from, int to, G&& gene, W&& window) {
  const int n = genome.id_space_size();
  for (int v = 0; v < n; ++v) {
    gene(v);
    if (v % 20 == 0) std::cerr << "Aggrag, proc vid =" << v << '\r';
    const DnaSeqPromoter<S>& prom = genome.get_promoter(v);
    if (!genes.get_ind(v) || prom.is_empty()) continue;
    const S& seq = prom.get_sequence();
    const int len = static_cast<int>(seq.size());
    const int end = to == -1 ? len : std::min(to, len);
    const int first = to == -1 ? 0 : std::max(from, 0);
    const int last = end - k - max_gap;
    for (int p = first; p <= last; ++p) window(seq.begin() + p);
  }
}

template <class S>
class KMerAggragator {
 public:
  using window = typename S::const_iterator;
  using index_map = std::map<std::string, ds_bitvec>;
  using const_iterator = typename index_map::const_iterator;

  // Bound to the universe and the promoter table (both must outlive the index); empty until init.
  KMerAggragator(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome);
  // Builds at once over [from, to) of the promoters of genes; a non-null filter keeps every plain
  // k-mer that it lacks out of the index. Reads no option.
  KMerAggragator(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome, int k,
                 int max_wild, int min_gap, int max_gap, const ds_bitvec& genes, options& opts,
                 const std::string& scope, int from, int to, const std::set<std::string>* filter);

  // Empties the index and builds it again; the filter stays as it was.
  void init(int k, int max_wild, int min_gap, int max_gap, const ds_bitvec& genes, int from, int to);
  // Indexes the promoters of m_genes: window starts from `from` (0 when to is -1) while a pair of
  // the largest gap still ends before `to` (the promoter end when to is -1). The range is clamped
  // to each promoter.
  void build_kmers(int from, int to);
  // Writes s characters of the window, and for g != 0 the gap character and r characters from
  // s + g, into m_key; the caller sizes the key.
  void fill_pat(window w, int s, int r, int g);
  // Enters the window's k-mer and its variants with 1..m_max_wild wildcards for m_cur_id.
  void hash_iter(int i, window w, int wild);

  // The set of a key; for a key the index lacks, an empty set of the id space's size. Never adds.
  const ds_bitvec& get_pat_fp(const std::string& key) const;
  // A superset of the genes whose promoter can hold the pattern: letters other than A C G T are
  // wildcards; more wildcards than m_max_wild give the whole subset of the last build; a key that
  // the index lacks is entered with an empty set of the id space's size and returned.
  const ds_bitvec& get_deg_pattern_sup_fp(const std::string& pattern);
  bool have_kmer(const std::string& key) const { return m_index.count(key) != 0; }

  const VarUniverse& get_univ() const { return m_univ; }
  const DnaSeqGenomePromoters<S>& get_genome() const { return m_genome; }
  const_iterator get_pat_begin() const { return m_index.begin(); }
  const_iterator get_pat_end() const { return m_index.end(); }

  // What the last build covered, for users that rely on the index being a superset.
  int get_k() const { return m_k; }
  int get_max_wild() const { return m_max_wild; }
  int get_min_gap() const { return m_min_gap; }
  int get_max_gap() const { return m_max_gap; }
  const ds_bitvec& get_genes() const { return m_genes; }
  bool uses_filter() const { return m_use_filter; }
  int get_from() const { return m_from; }
  int get_to() const { return m_to; }
  // True when every plain k-mer of every indexed promoter, from its first character to its last,
  // is in the index: no gaps (the largest gap cuts the tail of the range), no filter, whole range.
  bool covers_whole_promoters() const;

 private:
  // Enters m_key if needed and sets bit id of its set.
  void enter(int id);

  int m_k = 0;
  int m_min_gap = 0;
  int m_max_gap = 0;
  int m_max_wild = 0;
  const VarUniverse& m_univ;
  const DnaSeqGenomePromoters<S>& m_genome;
  std::string m_sup_key;
  std::string m_key;
  ds_bitvec m_genes;
  int m_cur_id = 0;
  ds_bitvec m_new_fp;
  index_map m_index;
  ds_bitvec m_empty_fp;
  bool m_use_filter = false;
  const std::set<std::string>* m_filter = nullptr;
  int m_from = 0;   // range of the last build, as given
  int m_to = -1;
  // Hashed shortcut from a key to its set in m_index (map nodes never move): a build looks up
  // every window, and one hash probe costs far less than a walk down the ordered map.
  std::unordered_map<std::string, ds_bitvec*> m_lookup;
  // For k up to kDirectK, plain k-mers of the letters A C G T go straight to the words of their
  // set through their 2-bit code (4^k slots, filled as keys appear), sparing the hash probe and
  // the set's header; a build ends by marking every set's member count as unknown.
  static constexpr int kDirectK = 10;
  std::vector<uint32_t*> m_direct;
  bool m_building = false;  // the direct path is open only inside build_kmers
};

// The shift of one hit's windows away from the hit: 0, or with should_random a uniform draw in
// [0, amplitude] (one word drawn per call) written as "rand = d" on standard error.
int kmer_rel_shift(bool should_random, int amplitude);

// The relative windows of one hit, shared by KMerRelAggrag and KMerRelCounter. With the hit at
// promoter index offset and the shift d: downstream, window starts p = offset + d + hit_len, ...
// while p is before the bound (seq_len when offset + d + hit_len + range passes seq_len, otherwise
// offset + d + hit_len + range - max_width); upstream, window ends u = offset - k - d, ... down to
// (not reaching) max(0, offset - range - d), the window of width w ending at u starting at u - w.
// The distance j counts 1, 2, ... from the hit. Key bytes 0 to 3 (side, j mod 256, w + 1, budget)
// are written before fill(start, j, w, budget) is called for every width and budget.
template <class F>
void kmer_rel_windows(int offset, int hit_len, int seq_len, int k, int range, int min_width,
                      int max_width, int max_mis, int d, std::string& key, F&& fill) {
  auto widths = [&](int start_or_end, int j, bool upstream) {
    key[1] = static_cast<char>(j & 255);
    for (int w = min_width; w <= max_width; ++w) {
      key[2] = static_cast<char>(w + 1);
      for (int b = 0; b <= max_mis; ++b) {
        key[3] = static_cast<char>(b);
        fill(upstream ? start_or_end - w : start_or_end, j, w, b);
      }
    }
  };
  const int down_first = offset + d + hit_len;
  const int down_bound =
      down_first + range > seq_len ? seq_len : down_first + range - max_width;
  key[0] = 1;
  for (int p = down_first, j = 1; p < down_bound; ++p, ++j) widths(p, j, false);
  const int up_bound = offset - range - d < 0 ? 0 : offset - range - d;
  key[0] = 2;
  for (int u = offset - k - d, j = 1; u > up_bound; --u, ++j) widths(u, j, true);
}

// The hit-relative k-mer table shared by KMerRelAggrag (V = ds_bitvec: the set of hits whose
// windows hold a key) and KMerRelCounter (kmercount.h, V = int: how many substitution paths reach
// a key). It keeps the motif hits, the window parameters, the perturbation settings, the key
// under construction and the table; V alone decides what a k-mer does to the table: a count adds
// 1 and skips every k-mer path through a window letter '*', a hit set takes the current hit and
// takes the letters as they stand.
template <class S, class V>
class KMerRelTable {
 public:
  using window = typename S::const_iterator;
  using index_map = std::map<std::string, V>;
  using const_iterator = typename index_map::const_iterator;

  // A motif hit: the gene, its first character in that gene's promoter and the index of that
  // character in the promoter.
  struct MatchHit {
    MatchHit(int vid, window pos, int offset) : m_vid(vid), m_pos(pos), m_offset(offset) {}
    int m_vid;
    window m_pos;
    int m_offset;
  };

  // Bound; empty until init; no perturbation (ShouldRandom off, amplitude 0).
  KMerRelTable(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome)
      : m_univ(univ), m_genome(genome) {}
  // Reads the required integers "ShouldRandom" and "RandAmplitude" of the scope and builds.
  KMerRelTable(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome, int hit_len,
               int seq_len, int k, int max_mis, int range, int min_width, int max_width,
               const std::vector<MatchHit>& hits, options& opts, const std::string& scope);

  // Empties the table and builds it again; the perturbation settings stay.
  void init(int hit_len, int seq_len, int k, int max_mis, int range, int min_width, int max_width,
            const std::vector<MatchHit>& hits);
  // Walks the windows of every hit in turn, announcing each on standard error as
  // "Aggrag, proc vid =<vid>" (hit sets) or "Counter, proc vid =<vid>" (counts).
  void build_kmers();
  // Enters the k-mers that begin at start .. start + width - 1 (positions in the current hit's
  // promoter); k-mers that would leave the promoter are skipped.
  void fill_pat(int start, int dist, int width, int budget);
  // Enters every substitution path of key letters i.. of the k-mer at w: the window's own letter
  // first, then, while the budget lasts, A C G T each (the own letter among them).
  void hash_iter(int i, window w, int budget);

  bool have_kmer(const std::string& key) const { return m_index.count(key) != 0; }
  const_iterator get_pat_begin() const { return m_index.begin(); }
  const_iterator get_pat_end() const { return m_index.end(); }
  const VarUniverse& get_univ() const { return m_univ; }
  const DnaSeqGenomePromoters<S>& get_genome() const { return m_genome; }

 protected:
  // The value of a key; for a key the table lacks, the empty value (0, or an empty set of the
  // hits' number). Never adds.
  const V& value_of(const std::string& key) const {
    auto it = m_index.find(key);
    return it == m_index.end() ? m_empty : it->second;
  }

 private:
  static constexpr bool kCounts = std::is_same_v<V, int>;
  // The current key's value takes the current k-mer: one more path, or the current hit.
  void enter();

  int m_hit_len = 0;
  int m_seq_len = 0;
  int m_k = 0;
  int m_range = 0;
  int m_min_width = 0;
  int m_max_width = 0;
  int m_max_mis = 0;
  const VarUniverse& m_univ;
  const DnaSeqGenomePromoters<S>& m_genome;
  std::string m_key;
  std::vector<MatchHit> m_hits;
  int m_cur_hit = 0;
  bool m_should_random = false;
  int m_rand_amplitude = 0;
  index_map m_index;
  V m_new{};    // the value of a key when it first appears
  V m_empty{};  // the value of a key the table lacks
};

// The hit-relative index: the set of hits whose windows hold each relative k-mer.
template <class S>
class KMerRelAggrag : public KMerRelTable<S, ds_bitvec> {
 public:
  using KMerRelTable<S, ds_bitvec>::KMerRelTable;
  const ds_bitvec& get_pat_fp(const std::string& key) const { return this->value_of(key); }
};

extern template class KMerAggragator<DnaSequence>;
extern template class KMerRelTable<DnaSequence, ds_bitvec>;
extern template class KMerRelTable<DnaSequence, int>;
