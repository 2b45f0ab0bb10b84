// K-mer occurrence counters: exact and substitution counts of k-mers and gapped pairs over
// promoter ranges, and hit-relative counts around motif hits.
#include "nucbox/kmercount.h"

#include "base/options.h"
#include "nucbox/kmerindex.h"

namespace {

// The two-base degenerate letters that contain a base letter; none for any other character.
const char* deg_substitutes(char c) {
  // A base letter has three two-base substitutes, the letters whose pair includes it; any other
  // character, '*' included, gets none, so hash_iter's degenerate loop adds no variant there.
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
  // The index starts empty, so each count is what this single build produced.
  build_kmers(from, to);
}

template <class S>
void KMerCounter<S>::init(int k, int max_mis, int min_gap, int max_gap, const ds_bitvec& genes,
                          int from, int to) {
  // count() only increments, so without this a second build would pile its counts onto the first.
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
  kmer_range_windows(m_genome, m_genes, m_k, m_max_gap, from, to, [](int) {}, [this](window w) {
    for (int m = 0; m <= m_max_mis; ++m) {
      m_key.assign(static_cast<size_t>(m_k) + 2, '\0');
      // Byte 0 holds m + 1, so exact keys begin with byte 1 and budget-1 keys with byte 2; each
      // window runs once per budget, so its own k-mer is counted under every budget byte.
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
          // Splits run s = 2 .. k - 3: k = 6 gives s = 2 and 3, and k of 4 or less gives no gapped
          // pair.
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
  });
}

template <class S>
void KMerCounter<S>::fill_pat(window w, int budget) {
  if (budget >= 1) {
    hash_iter(1, w, budget);
    return;
  }
  for (int i = 1; i <= m_left_len; ++i) {
    const char c = w[i - 1];
    // A '*' in an exact key leaves the window uncounted in this form.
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
    // Only exact gapped pairs meet the filter; plain k-mers pass it, and substitution variants
    // never get here.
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
  // The gap byte is never substituted and costs no budget.
  if (m_cur_gap > 0 && i == m_left_len + 1) {
    m_key[i] = static_cast<char>('0' + m_cur_gap);
    hash_iter(i + 1, w, budget);
    return;
  }
  const char c = letter_at(w, i);
  // Only letters other than the window's are tried as substitutes, so each distinct key within the
  // budget is reached by one path per window; a '*' window letter can be substituted away but is
  // never kept.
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

template class KMerCounter<DnaSequence>;
