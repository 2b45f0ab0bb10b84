// Class enrichment statistics of the kudu program: per-class hypergeometric values, the redundancy
// filter, the best value of a set, and the overlap counter of the bootstrap.
//
// Sections: parameters and the binomial table; eligibility; get_best_pval; dep_hg_pv; annotate;
// ClassOverlapCounter.
#include "kudu/enrich.h"

#include <algorithm>
#include <iostream>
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

float kudu_log_hg(int N, int n, int K, int k) {
  if (k < 0 || k > K || k > n || K > N || n > N || n - k > N - K) return 0.0f;
  return g_hg_func.log_hg(N, n, K, k);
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
// lists when the table lists its members by gene (as VarClasses::read leaves it), which gives the
// counts of the word-by-word intersections at a fraction of their cost; a table without gene lists
// is intersected word by word. The redundancy filter reuses those overlaps and counts |S∩A∩B| on
// the set's genes, so each pair costs one intersection of two class vectors.

namespace {

std::vector<int> class_overlaps(VarClasses& classes, ds_bitvec& set, const std::vector<int>& genes) {
  const int n_cls = static_cast<int>(classes.m_members.size());
  std::vector<int> inter(n_cls, 0);
  if (classes.m_gene_classes.size() == static_cast<size_t>(set.size)) {
    std::vector<int> last(n_cls, -1);  // a pair listed twice counts once, as its bit is set once
    for (int g : genes) {
      for (int c : classes.m_gene_classes[g]) {
        if (c < 0 || c >= n_cls || last[c] == g) continue;
        last[c] = g;
        ++inter[c];
      }
    }
  } else {
    for (int c = 0; c < n_cls; ++c) {
      const int size = static_cast<int>(classes.m_members[c].on_bits());
      if (size_eligible(size)) inter[c] = set.on_bits_and(classes.m_members[c]);
    }
  }
  return inter;
}

}  // namespace

void annotate(VarClasses& classes, ds_bitvec& set, std::vector<Annot>& annots,
              std::list<int>& order) {
  const int set_size = static_cast<int>(set.on_bits());
  std::vector<int> genes;
  for (ds_bitvec_iter it(set); it.valid; ++it) genes.push_back(it);
  const std::vector<int> inter_of = class_overlaps(classes, set, genes);

  const int n_cls = static_cast<int>(classes.m_members.size());
  for (int c = 0; c < n_cls; ++c) {
    ds_bitvec& members = classes.m_members[c];
    const int size = static_cast<int>(members.on_bits());
    if (!size_eligible(size)) continue;
    const int inter = inter_of[c];
    if (inter < g_min_inter) continue;
    const float p = kudu_log_hg(g_univ_size, size, set_size, inter);
    if (p < -8.0f) {
      std::cerr << "pv " << static_cast<double>(p) << " size " << g_univ_size << " fp " << size
                << " m " << set_size << " inter " << inter << std::endl;
    }
    if (p < g_max_pv_to_rep) {
      // An empty set can yield entries only when g_min_inter <= 0; its share is taken as 0.
      const float frac = set_size > 0 ? static_cast<float>(inter) / static_cast<float>(set_size) : 0.0f;
      annots.push_back(Annot{c, inter, p, frac, false});
      order.push_back(static_cast<int>(annots.size()) - 1);
    }
  }

  // Stable merge sort by value: equal values keep increasing class id.
  std::vector<float> values(annots.size());
  for (size_t i = 0; i < annots.size(); ++i) values[i] = annots[i].pv;
  order.sort(IndirectSort<float>(values));

  // Redundancy filter: every class not yet redundant, best first, marks each later class whose
  // value given it is no longer improbable. A redundant class never filters others, but it is
  // tested again by every later better class.
  for (auto a = order.begin(); a != order.end(); ++a) {
    if (annots[*a].filtered) continue;
    const int a_cls = annots[*a].cls;
    ds_bitvec& A = classes.m_members[a_cls];
    const int nA = static_cast<int>(A.on_bits());
    for (auto b = std::next(a); b != order.end(); ++b) {
      const int b_cls = annots[*b].cls;
      ds_bitvec& B = classes.m_members[b_cls];
      int nSAB = 0;
      for (int g : genes) nSAB += A.get_ind(g) && B.get_ind(g);
      const float d = dep_from_counts(nA, static_cast<int>(B.on_bits()), A.on_bits_and(B),
                                      set_size, annots[*a].inter, annots[*b].inter, nSAB);
      if (d > g_filter_red_pv_thresh) {
        std::cerr << "Filter " << b_cls << " by " << a_cls << " deppv " << static_cast<double>(d)
                  << std::endl;
        annots[*b].filtered = true;
      }
    }
  }
}

// ---- ClassOverlapCounter.

ClassOverlapCounter::ClassOverlapCounter(const VarClasses& classes)
    : m_wide(false), m_dense(0), m_univ(g_univ_size), m_min_inter(g_min_inter), m_max_size(0) {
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

  // A class of n genes meets a set of K genes about n K / U times; sweeping its counter costs
  // about one step. Classes of at least U / 128 genes (met more than once by a set of 128) are
  // swept; the choice only moves work, never a result.
  const long long dense_size = std::max(1, m_univ / 128);
  while (m_dense < static_cast<int>(m_size.size()) && m_size[m_dense] >= dense_size) ++m_dense;

  // A membership pair given twice lists its class twice for the gene; keep it once, as the
  // member bit is set once.
  // The lists take 16-bit class numbers when there are few enough classes: the lists of a set's
  // genes lie scattered over the table, and reading half as many bytes is what counts.
  const int n_genes = static_cast<int>(classes.m_gene_classes.size());
  std::vector<int> last_gene(n_cls, -1);
  m_start.assign(n_genes + 1, 0);
  m_split.assign(n_genes, 0);
  std::vector<int> all;
  for (int g = 0; g < n_genes; ++g) {
    m_start[g] = static_cast<int>(all.size());
    for (int c : classes.m_gene_classes[g]) {
      if (c < 0 || c >= n_cls || last_gene[c] == g || internal[c] < 0) continue;
      last_gene[c] = g;
      all.push_back(internal[c]);
    }
    auto first = all.begin() + m_start[g];
    std::sort(first, all.end());
    m_split[g] = static_cast<int>(std::lower_bound(first, all.end(), m_dense) - all.begin());
  }
  m_start[n_genes] = static_cast<int>(all.size());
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

const ClassOverlapCounter::SizeTables& ClassOverlapCounter::tables_for(int K) {
  if (K >= static_cast<int>(m_by_set_size.size())) m_by_set_size.resize(K + 1, nullptr);
  SizeTables*& t = m_by_set_size[K];
  if (!t) {
    // Only arguments inside the hypergeometric domain are looked up: k <= K <= U, n - k <= U - K.
    t = new SizeTables;
    t->set_part.resize(K + 1);
    for (int k = 0; k <= K; ++k) t->set_part[k] = g_hg_func.binom_ln(K, k);
    const int top = std::min(m_max_size, m_univ - K);
    t->rest_part.resize(top + 1);
    for (int x = 0; x <= top; ++x) t->rest_part[x] = g_hg_func.binom_ln(m_univ - K, x);
  }
  return *t;
}

float ClassOverlapCounter::best_pval(const int* genes, int count) {
  return m_wide ? best_pval_of(m_cls_wide.data(), genes, count)
                : best_pval_of(m_cls.data(), genes, count);
}

template <class Id>
float ClassOverlapCounter::best_pval_of(const Id* cls, const int* genes, int count) {
  // Cost: one increment per (gene, eligible class) membership of the set; a sweep over the
  // counters of the dense classes; one look per membership of a class that is not dense.
  int* cnt = m_count.data();
  const int* start = m_start.data();
  const int n_genes = static_cast<int>(m_start.size()) - 1;
  // The class lists of a set's genes lie scattered over the table: the list of the gene three
  // places ahead is fetched while the current one is counted.
  constexpr int kAhead = 3;
  for (int i = 0; i < count; ++i) {
    if (i + kAhead < count && genes[i + kAhead] < n_genes) {
      const char* ahead = reinterpret_cast<const char*>(cls + start[genes[i + kAhead]]);
      __builtin_prefetch(ahead);
      __builtin_prefetch(ahead + 64);
      __builtin_prefetch(ahead + 128);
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
  // value is then exactly 0): the sweep over the dense classes runs without unpredictable
  // branches.
  float best = 0.0f;
  const long long U = m_univ, K = count;
  const int* split = m_split.data();
  if (K > U) {  // a set with off-chip genes may be larger than U: no class is in the domain
    std::fill(cnt, cnt + m_dense, 0);
    for (int i = 0; i < count; ++i) {
      const int g = genes[i];
      if (g >= n_genes) continue;
      for (int e = split[g]; e < start[g + 1]; ++e) cnt[cls[e]] = 0;
    }
    return best;
  }
  const int threshold = std::max(m_min_inter, 1);
  const SizeTables& tab = tables_for(count);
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

  for (int c = 0; c < m_dense; ++c) {
    const float p = value(c, cnt[c]);
    best = p < best ? p : best;
  }
  std::fill(cnt, cnt + m_dense, 0);

  // A class met by several set genes is valued on its first membership and its counter cleared,
  // so the later ones see 0.
  for (int i = 0; i < count; ++i) {
    const int g = genes[i];
    if (g >= n_genes) continue;
    const Id* const end = cls + start[g + 1];
    for (const Id* e = cls + split[g]; e != end; ++e) {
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
