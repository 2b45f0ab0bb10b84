// K-mer statistics over gene values. See kmermultistat.h.
#include "analysis/pssmreg/kmermultistat.h"

#include <algorithm>
#include <iostream>

#include "base/error.h"
#include "nucbox/kmercode.h"

namespace {

// Integer keys of patterns of four-letter text: the letters two bits each (A 0, C 1, G 2, T 3,
// first letter most significant) in bits 0..47, the split in bits 48..55 and the gap in bits
// 56..63 (gap and split 0 for a plain k-mer). Gaps up to 16 only, whose gap characters ('1' to
// '@') are no letters, so a key's text never contains another key's text.
constexpr int kMaxKeyLetters = 24;
constexpr int kMaxKeyGap = 16;
// Largest direct table of keyed patterns: entries, and entries times bins.
constexpr uint64_t kMaxDirect = uint64_t(1) << 20;
constexpr uint64_t kMaxDirectCells = uint64_t(1) << 23;

uint64_t make_key(uint64_t letters, int gap, int split) {
  return (uint64_t(gap) << 56) | (uint64_t(split) << 48) | letters;
}

std::string key_text(uint64_t key, int k) {
  static const char kLetter[4] = {'A', 'C', 'G', 'T'};
  const int gap = int(key >> 56), split = int((key >> 48) & 255u);
  std::string t;
  for (int j = k - 1; j >= 0; --j) t.push_back(kLetter[(key >> (2 * j)) & 3u]);
  if (gap) t.insert(t.begin() + split, char(48 + gap));
  return t;
}

// The key of a text, when it has one: k letters, or k + 1 characters of which the one at a split
// 2 <= i < k - 2 is a gap character of gaps 1 to 16 and all others letters.
bool text_key(const std::string& t, int k, uint64_t& key) {
  if (k > kMaxKeyLetters) return false;
  int gap = 0, split = 0;
  if (static_cast<int>(t.size()) == k + 1) {
    for (int i = 2; i < k - 2; ++i) {
      const int c = static_cast<unsigned char>(t[i]);
      if (c > 48 && c <= 48 + kMaxKeyGap) {
        gap = c - 48;
        split = i;
        break;
      }
    }
    if (!gap) return false;
  } else if (static_cast<int>(t.size()) != k) {
    return false;
  }
  // The letters before the gap character, then those after it (all k for a plain k-mer).
  const int left = gap ? split : k;
  uint64_t head = 0, tail = 0;
  const auto after = t.begin() + left + (gap ? 1 : 0);
  if (!kmer_pack(t.begin(), left, head) || !kmer_pack(after, k - left, tail)) return false;
  key = make_key(head << (2 * (k - left)) | tail, gap, split);
  return true;
}

// Open-addressing map from a key to a dense index, linear probing.
class KeyIndex {
 public:
  KeyIndex() : keys_(1024), vals_(1024, -1) {}
  // The index of key, or -1.
  int find(uint64_t key) const {
    for (std::size_t h = slot(key);; h = (h + 1) & (keys_.size() - 1)) {
      if (vals_[h] < 0) return -1;
      if (keys_[h] == key) return vals_[h];
    }
  }
  void insert(uint64_t key, int val) {
    if (2 * (used_ + 1) > keys_.size()) grow();
    place(key, val);
  }

 private:
  std::size_t slot(uint64_t key) const {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return key & (keys_.size() - 1);
  }
  void place(uint64_t key, int val) {
    std::size_t h = slot(key);
    while (vals_[h] >= 0) h = (h + 1) & (keys_.size() - 1);
    keys_[h] = key;
    vals_[h] = val;
    ++used_;
  }
  void grow() {
    std::vector<uint64_t> keys(keys_.size() * 2);
    std::vector<int> vals(vals_.size() * 2, -1);
    keys.swap(keys_);
    vals.swap(vals_);
    used_ = 0;
    for (std::size_t h = 0; h < keys.size(); ++h)
      if (vals[h] >= 0) place(keys[h], vals[h]);
  }
  std::vector<uint64_t> keys_;
  std::vector<int> vals_;
  std::size_t used_ = 0;
};

}  // namespace

KMerMultiStat::KMerMultiStat(const VarUniverse& universe,
                             const DnaSeqGenomePromoters<DnaSequence>& promoters)
    : m_universe(universe), m_promoters(promoters) {}

KMerMultiStat::KMerMultiStat(const VarUniverse& universe,
                             const DnaSeqGenomePromoters<DnaSequence>& promoters, int k, int,
                             int min_gap, int max_gap, const ds_bitvec& genes, int from, int to,
                             int bin_num, int norm_counts, float norm_factor,
                             const std::vector<float>& values, const std::set<std::string>* filter)
    : m_k(k),
      m_min_gap(min_gap),
      m_max_gap(max_gap),
      m_norm_counts(norm_counts),
      m_norm_factor(norm_factor),
      m_universe(universe),
      m_promoters(promoters),
      m_gene_set(genes),
      m_bin_num(bin_num),
      m_use_filter(filter != nullptr),
      m_filter(filter) {
  build_kmers(from, to, values);
}

void KMerMultiStat::init(int k, int, int min_gap, int max_gap, const ds_bitvec& genes, int from,
                         int to, int norm_counts, float norm_factor,
                         const std::vector<float>& values) {
  m_kmer_stats.clear();
  m_k = k;
  m_min_gap = min_gap;
  m_max_gap = max_gap;
  m_gene_set = genes;
  m_norm_counts = norm_counts;
  m_norm_factor = norm_factor;
  m_bin_num = 10;
  build_kmers(from, to, values);
}

void KMerMultiStat::check_parameters() const {
  if (m_k < 1) FATAL("K-mer length must be at least 1, not " << m_k);
  if (m_min_gap < 0) FATAL("Smallest gap must not be negative, not " << m_min_gap);
  if (m_bin_num < 1) FATAL("Number of bins must be at least 1, not " << m_bin_num);
  // A negative factor would give negative bins.
  if (m_norm_factor < 0) FATAL("NormFactors must not be negative, not " << m_norm_factor);
}

void KMerMultiStat::fill_pat(std::string::const_iterator P, int F, int G, int d) {
  std::copy(P, P + F, m_pat.begin());
  if (d == 0) return;
  m_pat[F] = static_cast<char>(48 + d);
  std::copy(P + F + d, P + F + d + G, m_pat.begin() + F + 1);
}

void KMerMultiStat::build_kmers(int from, int to, const std::vector<float>& values) {
  check_parameters();
  std::cerr << "Wll build kmers"
            << " gene statsz " << values.size() << " id sp " << m_promoters.id_space_size() << "\n";
  const int k = m_k;
  const bool keyed = k <= kMaxKeyLetters;
  // Indices of the keyed patterns: their key, their result entry (made when a gene first holds
  // them) and the count of the current gene (valid when its stamp is the gene). When every key of
  // the scan fits a direct table (4^k letters per gap and split) the index is computed from the
  // key; otherwise keys get dense indices through a hash table.
  const int splits = std::max(0, k - 4);
  const int keyed_gaps = std::min(m_max_gap, kMaxKeyGap);
  const uint64_t words = keyed ? uint64_t(1) << (2 * k) : 0;
  const uint64_t direct_size = words * (1 + uint64_t(std::max(keyed_gaps, 0)) * splits);
  const bool direct = keyed && k <= 10 && direct_size <= kMaxDirect &&
                      direct_size * uint64_t(m_bin_num) <= kMaxDirectCells;
  struct Tally {
    int stamp = -1;
    int count = 0;
  };
  KeyIndex key_index;
  std::vector<uint64_t> idx_key;
  std::vector<Bins*> entry;
  std::vector<Tally> tally;
  std::vector<int> touched;
  // The bins of the keyed patterns are kept in one array while the scan runs, starting from the
  // result's values, and copied into the result at the end: the sums still add up gene by gene in
  // increasing order. With the direct table the array is bin by bin (most counts fall in one or
  // two bins, whose planes stay in cache); otherwise index by index, growing with the indices.
  const std::size_t nb = static_cast<std::size_t>(m_bin_num);
  std::vector<std::pair<int, float>> flat;
  std::vector<int> used;
  std::size_t plane = 0;
  if (direct) {
    entry.assign(words * (1 + std::max(keyed_gaps, 0) * splits), nullptr);
    tally.resize(entry.size());
    plane = entry.size();
    flat.resize(plane * nb);
  }
  auto cell = [&](int idx, std::size_t b) -> std::pair<int, float>& {
    return direct ? flat[b * plane + std::size_t(idx)] : flat[std::size_t(idx) * nb + b];
  };
  auto index_of_key = [&](uint64_t key) {
    if (direct) {
      const int gap = int(key >> 56), split = int((key >> 48) & 255u);
      const uint64_t letters = key & ((uint64_t(1) << 48) - 1);
      const uint64_t table = gap ? 1 + uint64_t(gap - 1) * splits + (split - 2) : 0;
      return static_cast<int>(table * words + letters);
    }
    int idx = key_index.find(key);
    if (idx >= 0) return idx;
    idx = static_cast<int>(entry.size());
    key_index.insert(key, idx);
    idx_key.push_back(key);
    entry.push_back(nullptr);
    tally.emplace_back();
    return idx;
  };
  auto key_of_index = [&](int idx) {
    if (!direct) return idx_key[idx];
    const uint64_t table = uint64_t(idx) / words, letters = uint64_t(idx) % words;
    if (table == 0) return make_key(letters, 0, 0);
    return make_key(letters, 1 + int((table - 1) / splits), 2 + int((table - 1) % splits));
  };
  std::vector<uint64_t> packed;  // packed[q]: the 32 characters from q, two bits each
  std::vector<int> others;       // others[q]: characters other than A C G T before q

  for (int g = 0; g < m_promoters.id_space_size(); ++g) {
    if (g % 20 == 0) std::cerr << "Aggrag, proc vid =" << g << "\r";
    if (!m_gene_set.get_ind(g)) continue;
    const auto& prom = m_promoters.get_promoter(g);
    if (prom.is_empty()) continue;
    if (g >= static_cast<int>(values.size())) FATAL("No value for gene " << g);
    m_gene_counts.clear();
    touched.clear();
    const std::string& S = prom.get_sequence();
    const int L = static_cast<int>(S.size()), E = prom.effective_length();
    int from_pos = from, end = to;
    if (to == -1) {
      from_pos = 0;
      end = L;
    }
    end = std::min(end, L);  // nothing is read past the sequence
    const int first = std::max(from_pos, L - E), last = end - k - m_max_gap;
    if (first > last) continue;

    if (keyed) {
      packed.assign(L + 1, 0);
      others.assign(L + 1, 0);
      for (int q = 0; q < L; ++q) others[q + 1] = others[q] + (kmer_base_code(S[q]) < 0);
      for (int q = L - 1; q >= 0; --q) {
        const int b = std::max(kmer_base_code(S[q]), 0);
        packed[q] = (packed[q + 1] >> 2) | (uint64_t(b) << 62);
      }
    }
    auto letters_at = [&](int q, int m) { return m ? packed[q] >> (64 - 2 * m) : uint64_t(0); };
    auto clean = [&](int a, int b) { return others[b] == others[a]; };
    auto count_index = [&](int idx) {
      Tally& t = tally[idx];
      if (t.stamp != g) {
        t.stamp = g;
        t.count = 0;
        touched.push_back(idx);
      }
      ++t.count;
    };
    // A text made character by character goes by its key when it has one (so a pattern is one
    // entry however it was read), otherwise by the text itself.
    auto count_text = [&]() {
      uint64_t key;
      if (text_key(m_pat, k, key))
        count_index(index_of_key(key));
      else
        ++m_gene_counts[m_pat];
    };

    // Pattern by pattern kind, start positions inside: the counts of one gap and split stay in
    // one part of the table. A gene's counts do not depend on the order they are taken in.
    for (int d = m_min_gap; d <= m_max_gap; ++d) {
      if (d == 0) {
        m_pat.resize(k);
        for (int p = first; p <= last; ++p) {
          if (m_use_filter) {
            fill_pat(S.begin() + p, k, 0, 0);
            if (m_filter->count(m_pat)) count_text();
          } else if (keyed && clean(p, p + k)) {
            count_index(index_of_key(make_key(letters_at(p, k), 0, 0)));
          } else {
            fill_pat(S.begin() + p, k, 0, 0);
            count_text();
          }
        }
        continue;
      }
      m_pat.resize(k + 1);
      for (int i = 2; i < k - 2; ++i) {
        const bool key_gap = keyed && d <= kMaxKeyGap;
        for (int p = first; p <= last; ++p) {
          if (key_gap && clean(p, p + i) && clean(p + i + d, p + k + d)) {
            const uint64_t letters =
                (letters_at(p, i) << (2 * (k - i))) | letters_at(p + i + d, k - i);
            count_index(index_of_key(make_key(letters, d, i)));
          } else {
            fill_pat(S.begin() + p, i, k - i, d);
            count_text();
          }
        }
      }
    }

    // Fold the gene's counts into the result: one gene per pattern and bin.
    const float v = values[g];
    auto bin_of = [&](int c) {
      int bin = c;
      if (m_norm_counts) bin = static_cast<int>(m_norm_factor * c / E);
      return std::min(bin, m_bin_num - 1);
    };
    auto result_entry = [&](const std::string& t) -> Bins& {
      auto it = m_kmer_stats.find(t);
      if (it == m_kmer_stats.end())
        it = m_kmer_stats.emplace(t, Bins(m_bin_num, std::make_pair(0, 0.0f))).first;
      return it->second;
    };
    for (int idx : touched) {
      if (!entry[idx]) {
        entry[idx] = &result_entry(key_text(key_of_index(idx), k));
        used.push_back(idx);
        if (!direct && flat.size() < (std::size_t(idx) + 1) * nb)
          flat.resize((std::size_t(idx) + 1) * nb);
        for (std::size_t b = 0; b < nb; ++b) cell(idx, b) = (*entry[idx])[b];
      }
      auto& b = cell(idx, bin_of(tally[idx].count));
      ++b.first;
      b.second += v;
    }
    for (const auto& [t, c] : m_gene_counts) {
      auto& bins = result_entry(t);
      auto& b = bins[std::min<int>(bin_of(c), static_cast<int>(bins.size()) - 1)];
      ++b.first;
      b.second += v;
    }
  }
  for (int idx : used)
    for (std::size_t b = 0; b < nb; ++b) (*entry[idx])[b] = cell(idx, b);
}
