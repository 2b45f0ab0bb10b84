// K-mer gene-set indexes: building the gene sets of k-mers and gapped pairs over promoter ranges,
// degenerate look-ups, and the hit-relative index over windows around motif hits.
#include "nucbox/kmerindex.h"

#include <iostream>

#include "base/options.h"
#include "nucbox/kmercode.h"
#include "stdalg/alg/random.h"

int kmer_rel_shift(bool should_random, int amplitude) {
  if (!should_random) return 0;
  // One word per hit whatever the amplitude, so the draws that follow stay in step; the shift is
  // u * amplitude truncated, u in (0, 1], so the largest words reach the amplitude itself.
  const float u = rand_uniform();
  // For example u = 0.5 with amplitude 3 gives 1.5, truncated to 1; a non-positive amplitude
  // always gives 0.
  const int d = amplitude > 0 ? static_cast<int>(static_cast<double>(u) * amplitude) : 0;
  std::cerr << "rand = " << d << '\n';
  return d;
}

// ---- KMerAggragator ----

template <class S>
KMerAggragator<S>::KMerAggragator(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome)
    : m_univ(univ), m_genome(genome) {}

template <class S>
KMerAggragator<S>::KMerAggragator(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome,
                                  int k, int max_wild, int min_gap, int max_gap,
                                  const ds_bitvec& genes, options&, const std::string&, int from,
                                  int to, const std::set<std::string>* filter)
    : m_k(k), m_min_gap(min_gap), m_max_gap(max_gap), m_max_wild(max_wild), m_univ(univ),
      m_genome(genome), m_genes(genes), m_use_filter(filter != nullptr), m_filter(filter) {
  m_new_fp = ds_bitvec(m_genome.id_space_size());
  build_kmers(from, to);
}

template <class S>
void KMerAggragator<S>::init(int k, int max_wild, int min_gap, int max_gap, const ds_bitvec& genes,
                             int from, int to) {
  m_index.clear();
  m_lookup.clear();
  // m_lookup holds pointers to m_index's sets and m_direct pointers into their words, so both are
  // emptied along with it.
  m_direct.clear();
  m_k = k;
  m_max_wild = max_wild;
  m_min_gap = min_gap;
  m_max_gap = max_gap;
  m_genes = genes;
  m_new_fp = ds_bitvec(m_genome.id_space_size());
  build_kmers(from, to);
}

template <class S>
void KMerAggragator<S>::enter(int id) {
  uint64_t code;
  // Only plain k-mers during a build take the direct path; gapped keys are k + 1 long, and a key
  // with any other letter fails to pack and takes the hashed path.
  if (m_building && static_cast<int>(m_key.size()) == m_k) {
    if (kmer_pack(m_key.data(), m_k, code)) {
      uint32_t*& slot = m_direct[code];
      // The first time a code is met in a build, its set is found or created in m_index and its
      // word array cached; later windows of that k-mer skip both.
      if (!slot) slot = m_index.try_emplace(m_key, m_new_fp).first->second.words.data();
      // Bit id sits in word id / 32 at bit id % 32: id 37 sets bit 5 of word 1. The set's member
      // count is not updated here.
      slot[id >> 5] |= uint32_t(1) << (id & 31);
      return;
    }
  }
  auto hit = m_lookup.find(m_key);
  if (hit == m_lookup.end()) {
    // try_emplace finds a set that the direct path or an earlier build already made, so a key
    // never gets two sets; the pointer stays valid because map nodes never move.
    ds_bitvec* set = &m_index.try_emplace(m_key, m_new_fp).first->second;
    hit = m_lookup.emplace(m_key, set).first;
  }
  hit->second->set_ind(id);
}

template <class S>
void KMerAggragator<S>::build_kmers(int from, int to) {
  m_from = from;
  m_to = to;
  m_empty_fp = ds_bitvec(m_genome.id_space_size());
  // Sets already in the index stay where they are; only their slots are found again.
  m_direct.assign(m_k >= 1 && m_k <= kDirectK ? std::size_t(1) << (2 * m_k) : 0, nullptr);
  // m_direct holds 4^k slots, k = 10 giving 1048576; for k of 0 or above 10 it is empty and every
  // key takes the hashed path.
  m_building = !m_direct.empty();
  if (m_new_fp.size != m_genome.id_space_size()) m_new_fp = ds_bitvec(m_genome.id_space_size());
  kmer_range_windows(
      m_genome, m_genes, m_k, m_max_gap, from, to, [this](int v) { m_cur_id = v; },
      [this](window w) {
        const int v = m_cur_id;
        for (int g = m_min_gap; g <= m_max_gap; ++g) {
          if (g == 0) {
            m_key.assign(static_cast<size_t>(m_k), '\0');
            fill_pat(w, m_k, 0, 0);
            // The filter tests plain k-mers only; the gapped pairs below are entered unfiltered.
            if (m_use_filter && m_filter->count(m_key) == 0) continue;
            enter(v);
          } else {
            // One key size serves every split, since fill_pat writes all k + 1 bytes: s letters,
            // the gap, k - s letters.
            m_key.assign(static_cast<size_t>(m_k) + 1, '\0');
            for (int s = 2; s < m_k - 2; ++s) {
              fill_pat(w, s, m_k - s, g);
              enter(v);
            }
          }
        }
      });
  // The direct path set bits behind the sets' cached counts.
  if (m_building)
    for (auto& entry : m_index) entry.second.count = ds_bitvec::unknown_count;
  m_building = false;
}

template <class S>
void KMerAggragator<S>::fill_pat(window w, int s, int r, int g) {
  // Window characters are copied as they stand, '*' included; with k = 6, s = 2 and g = 1 the
  // letters are 0, 1 and 3 .. 6.
  for (int i = 0; i < s; ++i) m_key[i] = w[i];
  if (g == 0) return;
  m_key[s] = static_cast<char>('0' + g);
  for (int i = 0; i < r; ++i) m_key[s + 1 + i] = w[s + g + i];
}

template <class S>
void KMerAggragator<S>::hash_iter(int i, window w, int wild) {
  if (i == 0) m_key.resize(static_cast<size_t>(m_k));
  if (i == m_k) {
    enter(m_cur_id);
    return;
  }
  // Each position keeps the window letter, then, while wildcards remain, becomes '*', so every
  // pattern with up to m_max_wild stars is entered once: k = 2, one wildcard and window AC give
  // AC, A* and *C.
  m_key[i] = w[i];
  hash_iter(i + 1, w, wild);
  if (wild < m_max_wild) {
    m_key[i] = '*';
    hash_iter(i + 1, w, wild + 1);
  }
}

template <class S>
const ds_bitvec& KMerAggragator<S>::get_pat_fp(const std::string& key) const {
  auto it = m_index.find(key);
  return it == m_index.end() ? m_empty_fp : it->second;
}

template <class S>
const ds_bitvec& KMerAggragator<S>::get_deg_pattern_sup_fp(const std::string& pattern) {
  m_sup_key = pattern;
  int wild = 0;
  for (char& c : m_sup_key) {
    // Each non-base character becomes '*': ANGT turns into A*GT with one wildcard, the form that
    // hash_iter enters.
    if (kmer_base_code(c) < 0) {
      c = '*';
      ++wild;
    }
  }
  if (wild > m_max_wild) return m_genes;
  // A key that no promoter holds has no genes: an empty set over the whole id space, so that
  // callers can test any gene id against it.
  return m_index.try_emplace(m_sup_key, m_empty_fp).first->second;
}

template <class S>
bool KMerAggragator<S>::covers_whole_promoters() const {
  if (m_min_gap != 0 || m_max_gap != 0 || m_use_filter) return false;
  if (m_to == -1) return true;
  // With a bound the range must start at 0 and reach every promoter's end: with to = 500, a
  // 600-letter promoter loses its k-mers past position 500. Every genome id is checked, indexed or
  // not.
  if (m_from > 0) return false;
  for (int v = 0; v < m_genome.id_space_size(); ++v) {
    if (static_cast<int>(m_genome.get_promoter(v).get_sequence().size()) > m_to) return false;
  }
  return true;
}

// ---- KMerRelTable ----

template <class S, class V>
KMerRelTable<S, V>::KMerRelTable(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome,
                                 int hit_len, int seq_len, int k, int max_mis, int range,
                                 int min_width, int max_width, const std::vector<MatchHit>& hits,
                                 options& opts, const std::string& scope)
    : m_hit_len(hit_len), m_seq_len(seq_len), m_k(k), m_range(range), m_min_width(min_width),
      m_max_width(max_width), m_max_mis(max_mis), m_univ(univ), m_genome(genome), m_hits(hits) {
  // Both options are read as required integers; the scope prefixes their names, as
  // "rel::ShouldRandom" in the tests.
  m_should_random = opts.get_int(scope, "ShouldRandom", true) != 0;
  m_rand_amplitude = opts.get_int(scope, "RandAmplitude", true);
  build_kmers();
}

template <class S, class V>
void KMerRelTable<S, V>::init(int hit_len, int seq_len, int k, int max_mis, int range,
                              int min_width, int max_width, const std::vector<MatchHit>& hits) {
  m_index.clear();
  m_hit_len = hit_len;
  m_seq_len = seq_len;
  m_k = k;
  m_max_mis = max_mis;
  m_range = range;
  m_min_width = min_width;
  m_max_width = max_width;
  m_hits = hits;
  build_kmers();
}

template <class S, class V>
void KMerRelTable<S, V>::enter() {
  // A new key starts from m_new: 0 for counts, an empty set of the hits' number for hit sets.
  V& value = m_index.try_emplace(m_key, m_new).first->second;
  if constexpr (kCounts)
    ++value;
  else
    value.set_ind(m_cur_hit);
}

template <class S, class V>
void KMerRelTable<S, V>::build_kmers() {
  if constexpr (!kCounts) {
    const int nhits = static_cast<int>(m_hits.size());
    // Sets are sized to the hit list on every build, since init may bring a different list.
    m_new = ds_bitvec(nhits);
    m_empty = ds_bitvec(nhits);
  }
  const char* label = kCounts ? "Counter" : "Aggrag";
  m_key.assign(static_cast<size_t>(m_k) + 4, '\0');
  for (int i = 0; i < static_cast<int>(m_hits.size()); ++i) {
    m_cur_hit = i;
    const MatchHit& h = m_hits[i];
    std::cerr << label << ", proc vid =" << h.m_vid << '\n';
    const int d = kmer_rel_shift(m_should_random, m_rand_amplitude);
    kmer_rel_windows(h.m_offset, m_hit_len, m_seq_len, m_k, m_range, m_min_width, m_max_width,
                     m_max_mis, d, m_key,
                     [this](int start, int dist, int w, int b) { fill_pat(start, dist, w, b); });
  }
}

template <class S, class V>
void KMerRelTable<S, V>::fill_pat(int start, int, int width, int budget) {
  const S& seq = m_genome.get_promoter(m_hits[m_cur_hit].m_vid).get_sequence();
  const int len = static_cast<int>(seq.size());
  // Starts below 0 are clamped, and the loop stops at the first k-mer that would leave the
  // promoter: start -2 with width 3 tries only position 0.
  for (int p = std::max(start, 0); p < start + width && p + m_k <= len; ++p) {
    const window w = seq.begin() + p;
    if (budget >= 1) {
      hash_iter(0, w, budget);
      continue;
    }
    bool masked = false;
    for (int i = 0; i < m_k && !masked; ++i) {
      // Only counts treat '*' as a mask; the loop stops after writing it and the key is not
      // entered. Hit sets take '*' as a letter.
      masked = kCounts && w[i] == '*';
      m_key[4 + i] = w[i];
    }
    if (!masked) enter();
  }
}

template <class S, class V>
void KMerRelTable<S, V>::hash_iter(int i, window w, int budget) {
  if (i == m_k) {
    enter();
    return;
  }
  // For counts a '*' ends the path before any substitution, so a masked window adds nothing even
  // under a budget.
  if (kCounts && w[i] == '*') return;
  m_key[4 + i] = w[i];
  hash_iter(i + 1, w, budget);
  if (budget >= 1) {
    // All four letters, the window's own among them, are tried, so the unchanged k-mer is reached
    // once plus once per position: k + 1 paths.
    for (char b : {'A', 'C', 'G', 'T'}) {
      m_key[4 + i] = b;
      hash_iter(i + 1, w, budget - 1);
    }
  }
}

template class KMerAggragator<DnaSequence>;
template class KMerRelTable<DnaSequence, ds_bitvec>;
template class KMerRelTable<DnaSequence, int>;
