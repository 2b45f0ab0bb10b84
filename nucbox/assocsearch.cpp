// Association-pattern search: the pattern edits, the probes that bound each step's candidate
// genes, the join and leave passes with their events, saving and restoring, and verification.
// Both instances (letter and packed patterns) are instantiated at the end of this file.
//
// Why a probe bounds a step: a gene can only match a pattern of at least k positions when its
// promoter holds, at the matching place, the letters of any k-window of that pattern; when those
// letters are all single bases, the index gives exactly the genes holding that k-mer. A probe with
// a degenerate letter gives the index's whole gene subset. Every probe is taken from the pattern
// that the genes must match after the step, so no gene that the step can affect is left out.
#include "nucbox/assocsearch.h"

#include <climits>
#include <iostream>

#include "base/error.h"
#include "model/varuniverse.h"

namespace {

// What the search does to each pattern type.
template <class P>
struct AssocOps;

template <>
struct AssocOps<DnaSeqPattern> {
  // The gap bit is a character of letter sequences ("-"), so its removal goes to the matchers.
  static constexpr int kMatcherBits = 31;
  static int length(const DnaSeqPattern& p) { return static_cast<int>(p.m_pat.size()); }
  static int char_at(const DnaSeqPattern& p, int pos) { return p.m_pat[pos].m_code; }
  static void set_code(DnaSeqPattern& p, int pos, int code) {
    p.m_pat[pos] = DnaSeqDegChar(code);
    p.m_str[pos] = p.m_pat[pos].get_char_encoding();
  }
  static void add_bases(DnaSeqPattern& p, int pos, DnaSeqDegChar c) {
    set_code(p, pos, p.m_pat[pos].m_code | c.m_code);
  }
  static void remove_bases(DnaSeqPattern& p, int pos, DnaSeqDegChar c) {
    set_code(p, pos, p.m_pat[pos].m_code & ~c.m_code);
  }
  static void append(DnaSeqPattern& p, DnaSeqDegChar c) {
    p.m_pat.push_back(c);
    p.m_str.push_back(c.get_char_encoding());
  }
  static void prepend(DnaSeqPattern& p, DnaSeqDegChar c) {
    p.m_pat.insert(p.m_pat.begin(), c);
    p.m_str.insert(p.m_str.begin(), c.get_char_encoding());
  }
  static void pop_back(DnaSeqPattern& p) {
    p.m_pat.pop_back();
    p.m_str.pop_back();
  }
  static void pop_front(DnaSeqPattern& p) {
    p.m_pat.erase(p.m_pat.begin());
    p.m_str.erase(p.m_str.begin());
  }
  static void trace(const DnaSeqPattern&) {}
  // Non-base letters fit nothing, not even "*": a probe's letter at pos bounds every change there.
  static bool wildcard_fits_non_bases() { return false; }
  // Letter promoters have no character that fits every pattern character.
  static bool has_open_char(const DnaSequence&) { return false; }
};

template <>
struct AssocOps<Dna8MerPattern> {
  // Packed patterns and sequences have no gap: only base bits reach the matchers.
  static constexpr int kMatcherBits = 15;
  static int length(const Dna8MerPattern& p) { return static_cast<int>(p.m_str.size()); }
  // What the position allows, as the complement of its mask within the five character bits; it
  // always carries the gap bit.
  static int char_at(const Dna8MerPattern& p, int pos) { return 31 - p.get_mask(pos); }
  static void add_bases(Dna8MerPattern& p, int pos, DnaSeqDegChar c) { p.add_deg_char(pos, c); }
  static void remove_bases(Dna8MerPattern& p, int pos, DnaSeqDegChar c) { p.del_deg_char(pos, c); }
  static void append(Dna8MerPattern& p, DnaSeqDegChar c) { p.push_back(c); }
  static void prepend(Dna8MerPattern& p, DnaSeqDegChar c) { p.push_front(c); }
  static void pop_back(Dna8MerPattern& p) { p.pop_back(); }
  static void pop_front(Dna8MerPattern& p) { p.pop_front(); }
  // The filler (every base) fits a position that allows every base, and is no base letter in the
  // index: a position that is or becomes "*" can gain or lose genes that no probe finds.
  static bool wildcard_fits_non_bases() { return true; }
  static void trace(const Dna8MerPattern& p) {
    std::cerr << "0 char ";
    if (!p.m_phases[0].empty()) p.m_phases[0][0].write(std::cerr);
    std::cerr << std::endl;
  }
  // A code without bases fits every pattern character in a packed scan but is no base letter in
  // the index, so no exact probe could find the genes that match through it.
  static bool has_open_char(const DnaDenseSequence& s) {
    for (int i = 0; i < s.m_length; ++i)
      if (s.get_char(i) == 0) return true;
    return false;
  }
};

int seq_length(const DnaSequence& s) { return static_cast<int>(s.size()); }
int seq_length(const DnaDenseSequence& s) { return s.m_length; }

// A window end with -1 (no limit) read as the largest end, for comparing two ends.
int end_order(int to) { return to == -1 ? INT_MAX : to; }

}  // namespace

template <class M, class P, class S>
AssocPatternHash<M, P, S>::AssocPatternHash(DnaSeqGenomePromoters<S>& promoters,
                                            KMerAggragator<DnaSequence>& kmers, int k)
    : m_promoters(promoters), m_kmers(kmers), m_kmer_len(k) {
  const int n = kmers.get_univ().num_vars();
  m_subset = ds_bitvec(n);
  m_subset.set(true);
  setup(k);
}

template <class M, class P, class S>
AssocPatternHash<M, P, S>::AssocPatternHash(DnaSeqGenomePromoters<S>& promoters,
                                            KMerAggragator<DnaSequence>& kmers,
                                            const ds_bitvec& subset, int k)
    : m_promoters(promoters), m_kmers(kmers), m_kmer_len(k), m_subset(subset) {
  const int n = kmers.get_univ().num_vars();
  if (m_subset.size < n)
    FATAL("AssocPatternHash: the gene subset has " << m_subset.size << " bits for " << n
                                                   << " genes");
  m_subset.set_size(n);
  setup(k);
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::setup(int k) {
  const int n = m_kmers.get_univ().num_vars();
  // What the probes need of the index: k-mers of the probe length, exact letters only, every
  // window of every promoter that a pattern can match in, over the genes the search can hold.
  if (k < 1) FATAL("AssocPatternHash: probe length " << k << " must be at least 1");
  if (m_kmers.get_k() != k)
    FATAL("AssocPatternHash: the k-mer index holds " << m_kmers.get_k() << "-mers, the search probes "
                                                     << k << "-mers");
  if (m_kmers.get_max_wild() != 0)
    FATAL("AssocPatternHash: the k-mer index must hold no wildcard keys (max wild "
          << m_kmers.get_max_wild() << ")");
  if (!m_kmers.covers_whole_promoters())
    FATAL("AssocPatternHash: the k-mer index must hold every plain k-mer of whole promoters (gaps "
          << m_kmers.get_min_gap() << ".." << m_kmers.get_max_gap() << ", range "
          << m_kmers.get_from() << ".." << m_kmers.get_to() << ", filter "
          << m_kmers.uses_filter() << ")");
  if (m_kmers.get_genome().id_space_size() != n)
    FATAL("AssocPatternHash: the k-mer index covers " << m_kmers.get_genome().id_space_size()
                                                      << " promoters for " << n << " genes");
  if (m_promoters.id_space_size() < n)
    FATAL("AssocPatternHash: " << m_promoters.id_space_size() << " promoters for " << n
                               << " genes");
  const ds_bitvec& indexed = m_kmers.get_genes();
  for (ds_bitvec_iter it(m_subset); it.valid; ++it) {
    const int g = it;
    if (g >= indexed.size || !indexed.get_ind(g))
      FATAL("AssocPatternHash: gene " << g << " of the subset is not in the k-mer index");
    // The index must have read the same promoter: an unread or different one hides its k-mers.
    const DnaSeqPromoter<DnaSequence>& letters = m_kmers.get_genome().get_promoter(g);
    const int len = seq_length(m_promoters.get_promoter(g).get_sequence());
    if ((letters.is_empty() && len > 0) || seq_length(letters.get_sequence()) != len)
      FATAL("AssocPatternHash: the promoter of gene " << g << " (" << len
                                                      << " characters) is not the one indexed");
    if (AssocOps<P>::has_open_char(m_promoters.get_promoter(g).get_sequence()))
      FATAL("AssocPatternHash: the promoter of gene " << g
                                                      << " holds a character that fits every base");
  }
  m_genes = ds_bitvec(n);
  m_matchers.reserve(static_cast<size_t>(n));
  for (int g = 0; g < n; ++g)
    m_matchers.emplace_back(m_promoters.get_promoter(g).get_sequence(), &m_pattern);
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::join(int g) {
  m_genes.set_ind(g);
  m_cur_oper_gene = g;
  m_dispatch.invoke(Base::GeneAdded);
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::leave(int g) {
  m_genes.clr_ind(g);
  m_cur_oper_gene = g;
  m_dispatch.invoke(Base::GeneRemoved);
}

template <class M, class P, class S>
int AssocPatternHash<M, P, S>::pattern_length() const {
  return AssocOps<P>::length(m_pattern);
}

template <class M, class P, class S>
const ds_bitvec& AssocPatternHash<M, P, S>::candidates(const std::string& probe) {
  if (m_pattern.m_mismatch > 0) return m_subset;
  return m_kmers.get_deg_pattern_sup_fp(probe);
}

template <class M, class P, class S>
const ds_bitvec& AssocPatternHash<M, P, S>::suffix_candidates() {
  if (pattern_length() < m_kmer_len) return m_subset;
  m_pattern.get_suffix(m_suffix, m_kmer_len);
  return candidates(m_suffix);
}

template <class M, class P, class S>
const ds_bitvec& AssocPatternHash<M, P, S>::prefix_candidates() {
  if (pattern_length() < m_kmer_len) return m_subset;
  m_pattern.get_prefix(m_prefix, m_kmer_len);
  return candidates(m_prefix);
}

template <class M, class P, class S>
const ds_bitvec& AssocPatternHash<M, P, S>::kernel_candidates(int pos, DnaSeqDegChar c) {
  if (pattern_length() < m_kmer_len) return m_subset;
  m_pattern.get_kernel_substr(pos, c, m_kernel, m_kmer_len);
  return candidates(m_kernel);
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::joining_pass(const ds_bitvec& q) {
  for (ds_bitvec_iter it(q); it.valid; ++it) {
    const int g = it;
    if (m_subset.get_ind(g) && !m_genes.get_ind(g) && m_matchers[g].match()) join(g);
  }
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::match(const P& pattern) {
  m_dispatch.invoke(Base::Reset);
  m_pattern = pattern;
  m_genes.set(false);
  const int n = num_genes();
  if (static_cast<unsigned>(pattern_length()) < static_cast<unsigned>(m_kmer_len)) {
    for (int g = 0; g < n; ++g)
      if (m_subset.get_ind(g) && m_matchers[g].match()) join(g);
    return;
  }
  m_pattern.get_suffix(m_suffix, m_kmer_len);
  std::cerr << "APH suffix is " << m_suffix << std::endl;
  const ds_bitvec& q = candidates(m_suffix);
  std::cerr << "APH genes size " << q.on_bits() << std::endl;
  for (ds_bitvec_iter it(q); it.valid; ++it) {
    const int g = it;
    if (m_subset.get_ind(g) && m_matchers[g].match()) join(g);
  }
  std::cerr << "APH Final on bits " << m_genes.on_bits() << std::endl;
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::change_char(int pos, DnaSeqDegChar c) {
  AssocOps<P>::trace(m_pattern);
  const int add = c.m_code & ~AssocOps<P>::char_at(m_pattern, pos);
  if (add != 0) {
    AssocOps<P>::trace(m_pattern);
    extend_char(pos, DnaSeqDegChar(add));
  }
  AssocOps<P>::trace(m_pattern);
  const int cur = AssocOps<P>::char_at(m_pattern, pos);
  if (c.m_code != cur) {
    const int rem = cur & ~c.m_code;
    if (rem != 0) reduce_char(pos, DnaSeqDegChar(rem));
  }
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::push_back(DnaSeqDegChar c) {
  AssocOps<P>::append(m_pattern, c);
  // No shortcut for "*": it does not fit every sequence character, nor does it fit past the
  // window end, so members are examined for it like for any other character.
  const ds_bitvec& q = suffix_candidates();
  for (ds_bitvec_iter it(m_genes); it.valid; ++it) {
    const int g = it;
    if (!(q.get_ind(g) && m_matchers[g].incremental_push_back(c))) leave(g);
  }
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::push_front(DnaSeqDegChar c) {
  AssocOps<P>::prepend(m_pattern, c);
  const ds_bitvec& q = prefix_candidates();
  for (ds_bitvec_iter it(m_genes); it.valid; ++it) {
    const int g = it;
    if (!(q.get_ind(g) && m_matchers[g].incremental_push_front(c))) leave(g);
  }
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::extend_char(int pos, DnaSeqDegChar c) {
  // The probe shows the added bases at pos: a gene that matches only thanks to them holds it,
  // unless pos becomes "*" where packed filler characters start to fit.
  const bool to_any = ((AssocOps<P>::char_at(m_pattern, pos) | c.m_code) & 15) == 15;
  const ds_bitvec& q = to_any && AssocOps<P>::wildcard_fits_non_bases()
                           ? m_subset
                           : kernel_candidates(pos, c);
  AssocOps<P>::add_bases(m_pattern, pos, c);
  for (ds_bitvec_iter it(q); it.valid; ++it) {
    const int g = it;
    if (m_subset.get_ind(g) && m_matchers[g].match() && !m_genes.get_ind(g)) join(g);
  }
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::reduce_char(int pos, DnaSeqDegChar c) {
  // The probe shows the removed bases at pos: only a gene that holds it loses a match, unless pos
  // was "*" where packed filler characters fitted.
  const bool from_any = (AssocOps<P>::char_at(m_pattern, pos) & 15) == 15;
  const ds_bitvec& q = from_any && AssocOps<P>::wildcard_fits_non_bases()
                           ? m_subset
                           : kernel_candidates(pos, c);
  AssocOps<P>::remove_bases(m_pattern, pos, c);
  const int bits = c.m_code & AssocOps<P>::kMatcherBits;
  if (bits == 0) return;
  for (ds_bitvec_iter it(m_genes); it.valid; ++it) {
    const int g = it;
    if (!q.get_ind(g)) continue;
    for (int b : {1, 2, 4, 8, 16}) {
      if (!(bits & b)) continue;
      if (!m_matchers[g].incremental_del_char(pos, DnaSeqChar(b)) && m_genes.get_ind(g)) leave(g);
    }
  }
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::del_back() {
  AssocOps<P>::pop_back(m_pattern);
  // Any gene that matches now holds the suffix of the shorter pattern; the removed position's
  // complement alone would miss matches that end at the window end or before a non-base letter.
  joining_pass(suffix_candidates());
  for (ds_bitvec_iter it(m_genes); it.valid; ++it) m_matchers[int(it)].incremental_pop_back();
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::del_front() {
  AssocOps<P>::pop_front(m_pattern);
  joining_pass(prefix_candidates());
  for (ds_bitvec_iter it(m_genes); it.valid; ++it) m_matchers[int(it)].incremental_pop_front();
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::change_to_range(int to) {
  const int old = m_pattern.m_to_range;
  m_pattern.m_to_range = to;
  for (ds_bitvec_iter it(m_genes); it.valid; ++it) {
    const int g = it;
    if (!m_matchers[g].change_to_range(old, to)) leave(g);
  }
  // -1 (no end limit) is the widest end.
  if (end_order(old) < end_order(to)) joining_pass(prefix_candidates());
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::change_from_range(int from) {
  const int old = m_pattern.m_from_range;
  m_pattern.m_from_range = from;
  for (ds_bitvec_iter it(m_genes); it.valid; ++it) {
    const int g = it;
    if (!m_matchers[g].change_from_range(old, from)) leave(g);
  }
  if (from < old) joining_pass(prefix_candidates());
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::remember() {
  m_saved_pattern = m_pattern;
  m_saved_genes = m_genes;
  m_saved_matchers = m_matchers;
  m_has_saved = true;
  m_dispatch.invoke(Base::Remembered);
}

template <class M, class P, class S>
void AssocPatternHash<M, P, S>::revert() {
  if (!m_has_saved) FATAL("AssocPatternHash: revert without a remembered state");
  m_pattern = m_saved_pattern;
  m_genes = m_saved_genes;
  m_matchers = m_saved_matchers;
  m_dispatch.invoke(Base::Reverted);
}

template <class M, class P, class S>
bool AssocPatternHash<M, P, S>::verify() {
  for (int g = 0; g < m_genes.size; ++g) {
    if (!m_subset.get_ind(g)) continue;
    M fresh(m_promoters.get_promoter(g).get_sequence(), &m_pattern);
    const bool in_set = m_genes.get_ind(g);
    if (fresh.match() != in_set)
      FATAL_AT("../nucbox/AssocPatternHash", 393,
               "Incomaptible matching at gene " << g << " increm was " << (in_set ? 1 : 0));
  }
  return true;
}

template class AssocPatternBase<DnaSeqPattern>;
template class AssocPatternBase<Dna8MerPattern>;
template class AssocPatternHash<SeqIncrementMatch, DnaSeqPattern, DnaSequence>;
template class AssocPatternHash<DenseSeqIncrMatch, Dna8MerPattern, DnaDenseSequence>;
