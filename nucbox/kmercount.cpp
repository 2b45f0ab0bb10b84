// K-mer occurrence counters: exact and substitution counts of k-mers and gapped pairs over
// promoter ranges, and hit-relative counts around motif hits.
#include "nucbox/kmercount.h"

#include <algorithm>
#include <iostream>

#include "base/options.h"
#include "nucbox/kmerindex.h"

namespace {

// The two-base degenerate letters that contain a base letter; none for any other character.
const char* deg_substitutes(char c) {
  switch (c) {
    case 'A': return "WRM";
    case 'C': return "MSY";
    case 'G': return "RSK";
    case 'T': return "WYK";
    default: return "";
  }
}

}  // namespace

// ---- KMerCounter ----

template <class S>
KMerCounter<S>::KMerCounter(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome)
    : m_univ(univ), m_genome(genome) {}

template <class S>
KMerCounter<S>::KMerCounter(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome, int k,
                            int max_mis, int min_gap, int max_gap, const ds_bitvec& genes,
                            options&, const std::string&, int from, int to, int deg_mode,
                            const std::set<std::string>* filter)
    : m_k(k), m_min_gap(min_gap), m_max_gap(max_gap), m_max_mis(max_mis), m_univ(univ),
      m_genome(genome), m_genes(genes), m_use_filter(filter != nullptr), m_deg_mode(deg_mode),
      m_filter(filter) {
  build_kmers(from, to);
}

template <class S>
void KMerCounter<S>::init(int k, int max_mis, int min_gap, int max_gap, const ds_bitvec& genes,
                          int from, int to) {
  m_index.clear();
  m_k = k;
  m_max_mis = max_mis;
  m_min_gap = min_gap;
  m_max_gap = max_gap;
  m_genes = genes;
  build_kmers(from, to);
}

template <class S>
void KMerCounter<S>::build_kmers(int from, int to) {
  const int n = m_genome.id_space_size();
  for (int v = 0; v < n; ++v) {
    if (v % 20 == 0) std::cerr << "Aggrag, proc vid =" << v << '\r';
    const DnaSeqPromoter<S>& prom = m_genome.get_promoter(v);
    if (!m_genes.get_ind(v) || prom.is_empty()) continue;
    const S& seq = prom.get_sequence();
    const int len = static_cast<int>(seq.size());
    const int end = to == -1 ? len : std::min(to, len);
    const int first = to == -1 ? 0 : std::max(from, 0);
    const int last = end - m_k - m_max_gap;
    for (int p = first; p <= last; ++p) {
      const window w = seq.begin() + p;
      for (int m = 0; m <= m_max_mis; ++m) {
        m_key.assign(static_cast<size_t>(m_k) + 2, '\0');
        m_key[0] = static_cast<char>(m + 1);
        for (int g = m_min_gap; g <= m_max_gap; ++g) {
          if (g == 0) {
            m_key.resize(static_cast<size_t>(m_k) + 1);
            m_left_len = m_k;
            m_right_len = 0;
            m_cur_gap = 0;
            m_key_len = m_k + 1;
            fill_pat(w, m);
            m_key.resize(static_cast<size_t>(m_k) + 2);
          } else {
            for (int s = 2; s < m_k - 2; ++s) {
              m_left_len = s;
              m_right_len = m_k - s;
              m_cur_gap = g;
              m_key_len = m_k + 2;
              fill_pat(w, m);
            }
          }
        }
      }
    }
  }
}

template <class S>
void KMerCounter<S>::fill_pat(window w, int budget) {
  if (budget >= 1) {
    hash_iter(1, w, budget);
    return;
  }
  for (int i = 1; i <= m_left_len; ++i) {
    const char c = w[i - 1];
    if (c == '*') return;
    m_key[i] = c;
  }
  if (m_cur_gap > 0) {
    m_key[m_left_len + 1] = static_cast<char>('0' + m_cur_gap);
    for (int j = 0; j < m_right_len; ++j) {
      const char c = w[m_left_len + m_cur_gap + j];
      if (c == '*') return;
      m_key[m_left_len + 2 + j] = c;
    }
    if (m_use_filter && m_filter->count(m_key) == 0) return;
  }
  count();
}

template <class S>
void KMerCounter<S>::hash_iter(int i, window w, int budget) {
  if (i == m_key_len) {
    count();
    return;
  }
  if (m_cur_gap > 0 && i == m_left_len + 1) {
    m_key[i] = static_cast<char>('0' + m_cur_gap);
    hash_iter(i + 1, w, budget);
    return;
  }
  const char c = letter_at(w, i);
  if (budget >= 1) {
    if (m_deg_mode == 0) {
      for (char b : {'A', 'C', 'G', 'T'}) {
        if (b == c) continue;
        m_key[i] = b;
        hash_iter(i + 1, w, budget - 1);
      }
    } else {
      for (const char* d = deg_substitutes(c); *d; ++d) {
        m_key[i] = *d;
        hash_iter(i + 1, w, budget - 1);
      }
    }
  }
  if (c == '*') return;
  m_key[i] = c;
  hash_iter(i + 1, w, budget);
}

template <class S>
int KMerCounter<S>::get_pat_count(const std::string& key) const {
  auto it = m_index.find(key);
  return it == m_index.end() ? 0 : it->second;
}

// ---- KMerRelCounter ----

template <class S>
KMerRelCounter<S>::KMerRelCounter(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome)
    : m_univ(univ), m_genome(genome) {}

template <class S>
KMerRelCounter<S>::KMerRelCounter(const VarUniverse& univ, const DnaSeqGenomePromoters<S>& genome,
                                  int hit_len, int seq_len, int k, int max_mis, int range,
                                  int min_width, int max_width, const std::vector<MatchHit>& hits,
                                  options& opts, const std::string& scope)
    : m_hit_len(hit_len), m_seq_len(seq_len), m_k(k), m_range(range), m_min_width(min_width),
      m_max_width(max_width), m_max_mis(max_mis), m_univ(univ), m_genome(genome), m_hits(hits) {
  m_should_random = opts.get_int(scope, "ShouldRandom", true) != 0;
  m_rand_amplitude = opts.get_int(scope, "RandAmplitude", true);
  build_kmers();
}

template <class S>
void KMerRelCounter<S>::init(int hit_len, int seq_len, int k, int max_mis, int range,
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

template <class S>
void KMerRelCounter<S>::build_kmers() {
  m_key.assign(static_cast<size_t>(m_k) + 4, '\0');
  for (int i = 0; i < static_cast<int>(m_hits.size()); ++i) {
    m_cur_hit = i;
    const MatchHit& h = m_hits[i];
    std::cerr << "Counter, proc vid =" << h.m_vid << '\n';
    const int d = kmer_rel_shift(m_should_random, m_rand_amplitude);
    kmer_rel_windows(h.m_offset, m_hit_len, m_seq_len, m_k, m_range, m_min_width, m_max_width,
                     m_max_mis, d, m_key,
                     [this](int start, int dist, int w, int b) { fill_pat(start, dist, w, b); });
  }
}

template <class S>
void KMerRelCounter<S>::fill_pat(int start, int, int width, int budget) {
  const S& seq = m_genome.get_promoter(m_hits[m_cur_hit].m_vid).get_sequence();
  const int len = static_cast<int>(seq.size());
  for (int p = std::max(start, 0); p < start + width && p + m_k <= len; ++p) {
    const window w = seq.begin() + p;
    if (budget <= 0) {
      bool masked = false;
      for (int i = 0; i < m_k && !masked; ++i) {
        masked = w[i] == '*';
        m_key[4 + i] = w[i];
      }
      if (!masked) ++m_index[m_key];
    } else {
      hash_iter(0, w, budget);
    }
  }
}

template <class S>
void KMerRelCounter<S>::hash_iter(int i, window w, int budget) {
  if (i == m_k) {
    ++m_index[m_key];
    return;
  }
  if (w[i] == '*') return;
  m_key[4 + i] = w[i];
  hash_iter(i + 1, w, budget);
  if (budget >= 1) {
    for (char b : {'A', 'C', 'G', 'T'}) {
      m_key[4 + i] = b;
      hash_iter(i + 1, w, budget - 1);
    }
  }
}

template <class S>
int KMerRelCounter<S>::get_pat_count(const std::string& key) const {
  auto it = m_index.find(key);
  return it == m_index.end() ? 0 : it->second;
}

template class KMerCounter<DnaSequence>;
template class KMerRelCounter<DnaSequence>;
