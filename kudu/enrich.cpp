// Class enrichment statistics of the kudu program: per-class hypergeometric values, the redundancy
// filter, the best value of a set, and the overlap counter of the bootstrap.
//
// Sections: parameters, the binomial table and the values through a ln Gamma table; eligibility;
// get_best_pval; dep_hg_pv; annotate and SetAnnotator; ClassOverlapCounter.
#include "kudu/enrich.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <iostream>
#include <string>
#include <utility>

#include "stdalg/alg/stats.h"

// ---- Parameters and the binomial table.

int g_min_cls_size = 0;
int g_max_cls_size = 0;
int g_min_inter = 0;
int g_univ_size = 0;
float g_max_pv_to_rep = 0.0f;
float g_filter_red_pv_thresh = 0.0f;

namespace {

// Function-local, so that the table exists whenever it is first asked for, whatever the order in
// which the start-up code runs the initialisers of the linked files.
BinomFuncTable*& hg_slot() {
  static BinomFuncTable* table = nullptr;
  return table;
}

}  // namespace

BinomFuncTable& kudu_hg_table() {
  BinomFuncTable*& t = hg_slot();
  if (!t) t = new BinomFuncTable(100, 100);
  return *t;
}

void kudu_release_hg_table() {
  delete hg_slot();
  hg_slot() = nullptr;
}

// Built at start-up, before main.
BinomFuncTable& g_hg_func = kudu_hg_table();

// The values are those of the binomial table's log_hg, formed from a table of ln Gamma of the
// integers with the same single-precision operations, so that they agree to the last bit. The
// redundancy filter takes two per pair of kept classes (7.7 million pairs on the genome-scale
// pathway sets): its pair loop takes 0.28 s through the table against 0.60 s through the binomial
// table's calls.

namespace {

// ln Gamma(m) = gamma_ln(m) of the integers m = 1..top, as the binomial table's memo holds them,
// grown on demand; top is capped where that memo stops (4 million).
constexpr int kLnGammaLimit = 1 << 22;

const float* ln_gamma_upto(int top) {
  static std::vector<float> table(1, 0.0f);  // entry 0 unused
  if (static_cast<int>(table.size()) <= top) {
    const int from = static_cast<int>(table.size());
    table.resize(static_cast<std::size_t>(top) + 1);
    for (int m = from; m <= top; ++m) table[m] = gamma_ln(static_cast<float>(m));
  }
  return table.data();
}

// ln B(N, K) for 0 <= K <= N, lg covering N + 1: BinomFuncTable::binom_ln's operations.
inline float table_binom_ln(const float* lg, int N, int K) {
  if (K == 0 || K == N) return 0.0f;
  const float d = lg[N + 1] - lg[K + 1];
  return d - lg[N - K + 1];
}

// kudu_log_hg with lg covering N + 1. The one-sided test n K / N > k is taken exactly in
// integers: the quotient in long double that log_hg compares is exact enough never to differ.
inline float table_log_hg(const float* lg, int N, int n, int K, int k) {
  if (k < 0 || k > K || k > n || K > N || n > N || n - k > N - K) return 0.0f;
  if (static_cast<long long>(n) * K > static_cast<long long>(k) * N) return 0.0f;
  const float s = table_binom_ln(lg, K, k) + table_binom_ln(lg, N - K, n - k);
  return s - table_binom_ln(lg, N, n);
}

}  // namespace

float kudu_log_hg(int N, int n, int K, int k) {
  if (k < 0 || k > K || k > n || K > N || n > N || n - k > N - K) return 0.0f;
  if (N >= kLnGammaLimit) return g_hg_func.log_hg(N, n, K, k);
  return table_log_hg(ln_gamma_upto(N + 1), N, n, K, k);
}

// ---- Eligibility: the size tests come first, the overlap is counted only for classes that pass.

namespace {

bool size_eligible(int size) { return g_min_cls_size <= size && size <= g_max_cls_size; }

}  // namespace

// ---- get_best_pval.
//
// Runs for every set of every bootstrap iteration over every class, so the set is turned once into
// the list of its non-zero bytes: each class then costs one byte AND and one table count per such
// byte instead of a pass over all words.
float get_best_pval(VarClasses& classes, ds_bitvec& set) {
  const int set_size = static_cast<int>(set.on_bits());
  std::list<std::pair<int, unsigned char>> bytes;
  for (ds_bitvec_iter it(set); it.valid; ++it) {
    const int i = it;
    const int offset = i / 8;
    const unsigned char bit = static_cast<unsigned char>(1u << (i % 8));
    if (bytes.empty() || bytes.back().first != offset)
      bytes.emplace_back(offset, bit);
    else
      bytes.back().second |= bit;
  }
  float best = 0.0f;
  const int n_cls = static_cast<int>(classes.m_members.size());
  for (int c = 0; c < n_cls; ++c) {
    ds_bitvec& members = classes.m_members[c];
    const int size = static_cast<int>(members.on_bits());
    if (!size_eligible(size)) continue;
    const int inter = members.on_bits_and_pointers(bytes);
    if (inter < g_min_inter) continue;
    const float p = kudu_log_hg(g_univ_size, size, set_size, inter);
    if (p < best) best = p;
  }
  return best;
}

// ---- dep_hg_pv.
//
// Once the genes of class a are set apart, b's overlap splits into the part inside a (drawn from
// |A| genes of which |A∩B| are in b) and the part outside a (drawn from the other U - |A| genes);
// the two are independent hypergeometric draws, so their log-probabilities add.

namespace {

float dep_from_counts(int nA, int nB, int nAB, int nS, int nSA, int nSB, int nSAB) {
  const float p1 = kudu_log_hg(nA, nAB, nSA, nSAB);
  const float p2 = kudu_log_hg(g_univ_size - nA, nB - nAB, nS - nSA, nSB - nSAB);
  return p1 + p2;
}

// The same through a table lg covering max(nA, U) + 1.
inline float dep_from_counts(const float* lg, int nA, int nB, int nAB, int nS, int nSA, int nSB,
                             int nSAB) {
  const float p1 = table_log_hg(lg, nA, nAB, nSA, nSAB);
  const float p2 = table_log_hg(lg, g_univ_size - nA, nB - nAB, nS - nSA, nSB - nSAB);
  return p1 + p2;
}

}  // namespace

float dep_hg_pv(VarClasses& classes, int a, int b, ds_bitvec& set) {
  ds_bitvec& A = classes.m_members[a];
  ds_bitvec& B = classes.m_members[b];
  const int nA = static_cast<int>(A.on_bits());
  const int nAB = A.on_bits_and(B);
  const int nB = static_cast<int>(B.on_bits());
  const int nSA = set.on_bits_and(A);
  const int nS = static_cast<int>(set.on_bits());
  const int nSB = set.on_bits_and(B);
  ds_bitvec sa(set);
  sa.andeq(A);
  const int nSAB = sa.on_bits_and(B);
  return dep_from_counts(nA, nB, nAB, nS, nSA, nSB, nSAB);
}

// ---- annotate.
//
// The overlaps |S∩M| of all classes come from one walk over the set's genes and their class
// lists (VarClasses::sync_gene_classes makes the lists agree with the member vectors first), which
// gives the counts of the word-by-word intersections at a fraction of their cost. The redundancy
// filter takes its counts the same way, from a gene-to-classes table of the kept classes made
// once per call: for the class a being tested, one walk over a's genes and their kept classes
// gives |A∩B| and |S∩A∩B| for every kept class b at once, at the cost of those memberships
// instead of one intersection of two class vectors per pair. The values, the order of marking
// and the trace lines are those of the intersections.
//
// The trace lines of one call are gathered and written at its end in one piece: the same text as
// line by line, without a write to the unbuffered standard error per field.
//
// SetAnnotator keeps from one set to the next what does not depend on the set: the class sizes
// and the list of size-eligible classes (a call walks those, not every class), the member lists
// of the classes kept so far, and counters that each call leaves cleared.

namespace {

// Calls f with every member of v in increasing order.
template <class F>
void for_each_member(const ds_bitvec& v, F f) {
  const int n_words = static_cast<int>(v.words.size());
  for (int w = 0; w < n_words; ++w)
    for (uint32_t bits = v.words[w]; bits != 0; bits &= bits - 1)
      f(w * 32 + std::countr_zero(bits));
}

}  // namespace

// The genome-scale pathway sets give 250,000 trace lines: formatted through to_chars in 0.03 s
// against 0.12 s through a string stream (measured apart, lines of that form in texts of 1,000
// lines).
void kudu_trace_append(std::string& out, int v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
void kudu_trace_append(std::string& out, double v) {
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6).ptr);
}

SetAnnotator::SetAnnotator(VarClasses& classes) : m_classes(classes) {
  classes.sync_gene_classes();
  const int n_cls = static_cast<int>(classes.m_members.size());
  m_size.resize(n_cls);
  for (int c = 0; c < n_cls; ++c) {
    m_size[c] = static_cast<int>(classes.m_members[c].on_bits());
    if (size_eligible(m_size[c])) m_eligible.push_back(c);
  }
  m_inter.assign(n_cls, 0);
  m_last.assign(n_cls, -1);
  m_members_at.assign(n_cls, -1);
}

void annotate(VarClasses& classes, ds_bitvec& set, std::vector<Annot>& annots,
              std::list<int>& order) {
  SetAnnotator(classes).annotate(set, annots, order);
}

void SetAnnotator::annotate(ds_bitvec& set, std::vector<Annot>& annots, std::list<int>& order) {
  const std::vector<std::vector<int>>& lists = m_classes.m_gene_classes;
  const int n_lists = static_cast<int>(lists.size());
  const int set_size = static_cast<int>(set.on_bits());

  // |S∩M| of every class; a class listed twice under a gene counts the gene once. The counters
  // of the classes met are cleared again below.
  m_met.clear();
  for_each_member(set, [&](int g) {
    if (g >= n_lists) return;  // beyond every member vector: in no class
    for (int c : lists[g]) {
      if (m_last[c] == g) continue;
      m_last[c] = g;
      if (m_inter[c]++ == 0) m_met.push_back(c);
    }
  });
  for (int c : m_met) m_last[c] = -1;

  std::string trace;
  for (int c : m_eligible) {
    const int size = m_size[c];
    const int inter = m_inter[c];
    if (inter < g_min_inter) continue;
    const float p = kudu_log_hg(g_univ_size, size, set_size, inter);
    if (p < -8.0f) {
      trace += "pv ";
      kudu_trace_append(trace, static_cast<double>(p));
      trace += " size ";
      kudu_trace_append(trace, g_univ_size);
      trace += " fp ";
      kudu_trace_append(trace, size);
      trace += " m ";
      kudu_trace_append(trace, set_size);
      trace += " inter ";
      kudu_trace_append(trace, inter);
      trace += '\n';
    }
    if (p < g_max_pv_to_rep) {
      // An empty set can yield entries only when g_min_inter <= 0; its share is taken as 0.
      const float frac = set_size > 0 ? static_cast<float>(inter) / static_cast<float>(set_size) : 0.0f;
      annots.push_back(Annot{c, inter, p, frac, false});
      order.push_back(static_cast<int>(annots.size()) - 1);
    }
  }
  for (int c : m_met) m_inter[c] = 0;

  // Stable merge sort by value: equal values keep increasing class id.
  std::vector<float> values(annots.size());
  for (size_t i = 0; i < annots.size(); ++i) values[i] = annots[i].pv;
  order.sort(IndirectSort<float>(values));

  // Redundancy filter: every class not yet redundant, best first, marks each later class whose
  // value given it is no longer improbable. A redundant class never filters others, but it is
  // tested again by every later better class. The kept classes are taken by rank in `order`.
  const std::vector<int> ranked(order.begin(), order.end());
  const int n = static_cast<int>(ranked.size());
  std::vector<int> cls(n), size(n), inter(n);
  std::vector<char> filtered(n);
  for (int r = 0; r < n; ++r) {
    filtered[r] = annots[ranked[r]].filtered;
    cls[r] = annots[ranked[r]].cls;
    size[r] = m_size[cls[r]];
    inter[r] = annots[ranked[r]].inter;
  }
  // The members of the kept classes, read from their vectors the first time a set keeps them
  // (the 214 genome-scale pathway sets keep 81,000 classes: 0.11 s against 0.25 s reading the
  // vectors for every set): those of rank r are members[from[r]] to members[from[r] + size[r] - 1].
  // Then the kept classes seen from the genes: per gene g, the ranks of the kept classes holding
  // it are ranks[first[g]] to ranks[first[g + 1] - 1].
  std::vector<int> from(n);
  for (int r = 0; r < n; ++r) {
    int& at = m_members_at[cls[r]];
    if (at < 0) {
      at = static_cast<int>(m_members.size());
      for_each_member(m_classes.m_members[cls[r]], [&](int g) { m_members.push_back(g); });
    }
    from[r] = at;
  }
  const int* members = m_members.data();
  // Genes above the largest member of a kept class are in none: the table ends there, so that
  // a gene table with a large id does not cost a pass over every id for every set (a gene id of
  // 1,000,000 beside the example's genes: 90 s against 4 s).
  int n_first = 0;
  for (int r = 0; r < n; ++r)
    if (size[r] > 0) n_first = std::max(n_first, members[from[r] + size[r] - 1] + 1);
  std::vector<int> first(n_first + 1, 0);
  for (int r = 0; r < n; ++r)
    for (int j = from[r]; j < from[r] + size[r]; ++j) ++first[members[j] + 1];
  for (int g = 0; g < n_first; ++g) first[g + 1] += first[g];
  std::vector<int> ranks(first[n_first]);
  {
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (int r = 0; r < n; ++r)
      for (int j = from[r]; j < from[r] + size[r]; ++j) ranks[fill[members[j]]++] = r;
  }
  int top = std::max(g_univ_size, 0);
  for (int r = 0; r < n; ++r) top = std::max(top, size[r]);
  const float* lg = top < kLnGammaLimit ? ln_gamma_upto(top + 1) : nullptr;
  std::vector<int> ab(n), sab(n);  // by rank: |A∩B| and |S∩A∩B| for the class a being tested
  for (int ra = 0; ra + 1 < n; ++ra) {
    if (filtered[ra]) continue;
    std::fill(ab.begin(), ab.end(), 0);
    std::fill(sab.begin(), sab.end(), 0);
    for (int j = from[ra]; j < from[ra] + size[ra]; ++j) {
      const int g = members[j];
      const int in_set = g < set.size && set.get_ind(g);
      for (int i = first[g]; i < first[g + 1]; ++i) {
        ++ab[ranks[i]];
        sab[ranks[i]] += in_set;
      }
    }
    for (int rb = ra + 1; rb < n; ++rb) {
      const float d = lg ? dep_from_counts(lg, size[ra], size[rb], ab[rb], set_size, inter[ra],
                                           inter[rb], sab[rb])
                         : dep_from_counts(size[ra], size[rb], ab[rb], set_size, inter[ra],
                                           inter[rb], sab[rb]);
      if (d > g_filter_red_pv_thresh) {
        trace += "Filter ";
        kudu_trace_append(trace, cls[rb]);
        trace += " by ";
        kudu_trace_append(trace, cls[ra]);
        trace += " deppv ";
        kudu_trace_append(trace, static_cast<double>(d));
        trace += '\n';
        filtered[rb] = 1;
      }
    }
  }
  for (int r = 0; r < n; ++r) annots[ranked[r]].filtered = filtered[r] != 0;

  if (!trace.empty()) std::cerr << trace << std::flush;
}

// ---- ClassOverlapCounter.

ClassOverlapCounter::ClassOverlapCounter(VarClasses& classes)
    : m_wide(false), m_univ(g_univ_size), m_min_inter(g_min_inter), m_max_size(0) {
  classes.sync_gene_classes();
  const int n_cls = static_cast<int>(classes.m_members.size());
  std::vector<int> order;
  std::vector<int> size(n_cls);
  for (int c = 0; c < n_cls; ++c) {
    size[c] = static_cast<int>(classes.m_members[c].on_bits());
    if (size_eligible(size[c])) order.push_back(c);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return size[a] > size[b]; });
  std::vector<int> internal(n_cls, -1);
  for (size_t r = 0; r < order.size(); ++r) {
    internal[order[r]] = static_cast<int>(r);
    m_size.push_back(size[order[r]]);
  }
  if (!m_size.empty()) m_max_size = m_size.front();
  m_count.assign(m_size.size(), 0);
  // The lists agree with the member vectors (sync_gene_classes); a membership pair given twice
  // lists its class twice for the gene: keep it once, as the member bit is set once.
  const int n_genes = static_cast<int>(classes.m_gene_classes.size());
  std::vector<int> last_gene(n_cls, -1);
  m_start.assign(n_genes + 1, 0);
  std::vector<int> all;
  for (int g = 0; g < n_genes; ++g) {
    m_start[g] = static_cast<int>(all.size());
    for (int c : classes.m_gene_classes[g]) {
      if (last_gene[c] == g || internal[c] < 0) continue;
      last_gene[c] = g;
      all.push_back(internal[c]);
    }
    std::sort(all.begin() + m_start[g], all.end());
  }
  m_start[n_genes] = static_cast<int>(all.size());
  // 16-bit class numbers when there are few enough classes: the lists of a set's genes lie
  // scattered over the table, and reading half as many bytes pays (one round of the real
  // genome-scale case: median 2.0 ms against 2.5 ms with 32-bit numbers; the generated case:
  // 5.6 ms against 7.0 ms at best).
  m_wide = m_size.size() > 65536;
  if (m_wide)
    m_cls_wide = std::move(all);
  else
    m_cls.assign(all.begin(), all.end());

  const int top = std::min(m_max_size, std::max(m_univ, 0));
  m_univ_part.resize(top + 1);
  for (int n = 0; n <= top; ++n) m_univ_part[n] = g_hg_func.binom_ln(m_univ, n);
}

ClassOverlapCounter::~ClassOverlapCounter() {
  for (SizeTables* t : m_by_set_size) delete t;
}

void ClassOverlapCounter::prepare(int K) {
  if (K >= static_cast<int>(m_by_set_size.size())) m_by_set_size.resize(K + 1, nullptr);
  SizeTables*& t = m_by_set_size[K];
  if (!t && K <= m_univ) {
    // Only arguments inside the hypergeometric domain are looked up: k <= K <= U, n - k <= U - K.
    t = new SizeTables;
    t->set_part.resize(K + 1);
    for (int k = 0; k <= K; ++k) t->set_part[k] = g_hg_func.binom_ln(K, k);
    const int top = std::min(m_max_size, m_univ - K);
    t->rest_part.resize(top + 1);
    for (int x = 0; x <= top; ++x) t->rest_part[x] = g_hg_func.binom_ln(m_univ - K, x);
  }
}

float ClassOverlapCounter::best_pval(const int* genes, int count) {
  prepare(count);
  return best_pval(genes, count, m_count.data());
}

float ClassOverlapCounter::best_pval(const int* genes, int count, int* work) const {
  if (m_start.back() == 0) return 0.0f;  // no gene is in an eligible class
  return m_wide ? best_pval_of(m_cls_wide.data(), genes, count, work)
                : best_pval_of(m_cls.data(), genes, count, work);
}

template <class Id>
float ClassOverlapCounter::best_pval_of(const Id* cls, const int* genes, int count, int* cnt) const {
  // Cost: one increment per (gene, eligible class) membership of the set, a sweep over the
  // counters of the classes the set is expected to meet, one look per membership.
  const int* start = m_start.data();
  const int n_genes = static_cast<int>(m_start.size()) - 1;
  // The class lists of a set's genes lie scattered over the table: the first three cache lines
  // of the list of the gene three places ahead are fetched while the current one is counted
  // (one round of the real genome-scale case: median 2.0 ms against 2.7 ms without; the generated
  // case: 5.6 ms against 6.3 ms at best).
  constexpr int kAhead = 3;
  constexpr int kLine = 64 / static_cast<int>(sizeof(Id));
  for (int i = 0; i < count; ++i) {
    if (i + kAhead < count && genes[i + kAhead] < n_genes) {
      const int from = start[genes[i + kAhead]], to = start[genes[i + kAhead] + 1];
      for (int e = from; e < to && e < from + 3 * kLine; e += kLine) __builtin_prefetch(cls + e);
    }
    const int g = genes[i];
    if (g >= n_genes) continue;  // a table read from no files lists no gene
    const Id* const end = cls + start[g + 1];  // read once: the stores below may alias it
    for (const Id* e = cls + start[g]; e != end; ++e) ++cnt[*e];
  }

  // Each value is log_hg(U, n, K, k): 0 outside the domain or when k lies below its expectation
  // n K / U (compared exactly in integers), otherwise
  // (ln B(K, k) + ln B(U - K, n - k)) rounded to float, minus ln B(U, n). An overlap below the
  // minimum, or a value of 0, cannot lower the best value, which starts at 0. The tests are
  // folded into one flag that sends the table indices to 0 when false (ln B(x, 0) = 0, so the
  // value is then exactly 0): the sweep below runs without unpredictable branches.
  float best = 0.0f;
  const long long U = m_univ, K = count;
  const int threshold = std::max(m_min_inter, 1);
  if (K > U) {  // a set with off-chip genes may be larger than U: no class is in the domain
    for (int i = 0; i < count; ++i) {
      const int g = genes[i];
      if (g >= n_genes) continue;
      for (int e = start[g]; e < start[g + 1]; ++e) cnt[cls[e]] = 0;
    }
    return best;
  }
  const SizeTables& tab = *m_by_set_size[count];
  const float* set_part = tab.set_part.data();
  const float* rest_part = tab.rest_part.data();
  const float* univ_part = m_univ_part.data();
  const int* size = m_size.data();
  auto value = [=](int c, int k) {
    const int n = size[c];
    const int ok = static_cast<int>(k >= threshold) & static_cast<int>(k <= count) &
                   static_cast<int>(k <= n) & static_cast<int>(n - k <= U - K) &
                   static_cast<int>(static_cast<long long>(n) * K <= static_cast<long long>(k) * U);
    const int mask = -ok;  // all ones when the class is valued
    const int ki = k & mask, ri = (n - k) & mask, ni = n & mask;
    const float s = set_part[ki] + rest_part[ri];
    return s - univ_part[ni];
  };

  // The classes this set is expected to meet at least once (n K >= U; internal numbers run by
  // decreasing size) are swept whole and their counters cleared, without a branch per class
  // (one round of the real genome-scale case: median 1.7 ms against 1.9 ms without the sweep,
  // 2.3 ms with a cut fixed for sets of 128 genes; the generated case: 6.2 ms against 11.4 ms
  // at best).
  const int swept = static_cast<int>(
      std::partition_point(m_size.begin(), m_size.end(), [&](int n) { return n * K >= U; }) -
      m_size.begin());
  for (int c = 0; c < swept; ++c) {
    const float p = value(c, cnt[c]);
    best = p < best ? p : best;
  }
  std::fill(cnt, cnt + swept, 0);

  // The others: a class met by several set genes is valued on its first membership and its
  // counter cleared, so the later ones (and the swept classes) see 0.
  for (int i = 0; i < count; ++i) {
    const int g = genes[i];
    if (g >= n_genes) continue;
    const Id* const end = cls + start[g + 1];
    for (const Id* e = cls + start[g]; e != end; ++e) {
      const int c = *e;
      const int k = cnt[c];
      cnt[c] = 0;
      if (k < threshold) continue;  // most small classes meet a set once, if at all
      const float p = value(c, k);
      best = p < best ? p : best;
    }
  }
  return best;
}
