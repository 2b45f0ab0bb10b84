// Class enrichment statistics of the kudu program: hypergeometric log-probabilities of a gene set's
// overlap with every annotation class, the redundancy filter, and the fast overlap counter that
// the bootstrap runs.
//
// The value of class c for set S over a universe of U chip genes is ln P(X = |S∩M|) for X
// hypergeometric (U genes, |M| of them in the class, |S| drawn), or 0 when the overlap is below
// its expectation |M|·|S|/U. A class is eligible when its size lies in [g_min_cls_size,
// g_max_cls_size] and its overlap is at least g_min_inter. The kudu driver sets the parameters
// below once before the first call.
//
// Sections: parameters and the binomial table; annotate, SetAnnotator, get_best_pval, dep_hg_pv;
// ClassOverlapCounter.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "kudu/varclasses.h"
#include "stdalg/alg/numfunc.h"
#include "stdalg/ds/bitvec.h"

// ---- Parameters of the tests, set by the driver.
extern int g_min_cls_size;          // smallest eligible class size (inclusive)
extern int g_max_cls_size;          // largest eligible class size (inclusive)
extern int g_min_inter;             // smallest eligible overlap (inclusive)
extern int g_univ_size;             // U: number of distinct chip genes
extern float g_max_pv_to_rep;       // ln of the largest probability annotate keeps
extern float g_filter_red_pv_thresh;  // ln of the redundancy threshold

// The program's binomial table of 100 by 100 memo cells, built at start-up. kudu_release_hg_table
// frees it; main registers that first at exit so that the table goes before the trace and error
// modes.
BinomFuncTable& kudu_hg_table();
void kudu_release_hg_table();
extern BinomFuncTable& g_hg_func;

// log_hg of the program's table, or 0 when the arguments leave the hypergeometric domain
// (0 <= k <= min(n, K), K <= N, n - k <= N - K). That happens only when set genes lie off the chip
// and so are counted in |S| but not in U; such a class is not scored, where the table would stop
// the program on arguments outside its domain.
float kudu_log_hg(int N, int n, int K, int k);

// ---- One class found for one set.
struct Annot {
  int cls;        // class id
  int inter;      // number of set genes in the class
  float pv;       // natural-log probability of the overlap (0 or negative)
  float frac;     // inter / number of set genes (0 for an empty set)
  bool filtered;  // true once the class is found redundant
};

// Appends one Annot per eligible class whose value is below g_max_pv_to_rep, with its index in
// `order`; sorts `order` by ascending value (ties keep increasing class id) and marks the classes
// explained by a better one as filtered. Writes "pv " lines for values below -8 and "Filter "
// lines to standard error. Every count is that of the member vectors, taken through the table's
// per-gene class lists, which VarClasses::sync_gene_classes first makes agree with them.
void annotate(VarClasses& classes, ds_bitvec& set, std::vector<Annot>& annots,
              std::list<int>& order);

// annotate for one set after another over one class table, keeping what the calls share: the
// class sizes, the list of size-eligible classes, the member lists of the classes reported so far
// (read from their vectors once, not once per set) and the work counters. The size bounds are
// read when it is built, the other parameters at every call; the table must not change while it
// is in use. annotate above is one call of a fresh SetAnnotator.
class SetAnnotator {
 public:
  explicit SetAnnotator(VarClasses& classes);
  void annotate(ds_bitvec& set, std::vector<Annot>& annots, std::list<int>& order);

 private:
  VarClasses& m_classes;
  std::vector<int> m_size;        // per class: its size
  std::vector<int> m_eligible;    // the size-eligible classes, ascending
  std::vector<int> m_inter;       // per class: overlap with the current set (0 between calls)
  std::vector<int> m_last;        // per class: the last set gene counted (-1 between calls)
  std::vector<int> m_met;         // the classes the current set meets
  std::vector<int> m_members_at;  // per class: where its members start in m_members, or -1
  std::vector<int> m_members;     // member lists of the classes read so far, ascending genes
};

// Appends v to a trace text as a standard stream in its default format writes it: an integer in
// decimal, a double as printf's "%g" (six significant digits, "-0", "inf", "nan" alike). The
// trace lines of annotate are built with it.
void kudu_trace_append(std::string& out, int v);
void kudu_trace_append(std::string& out, double v);

// The smallest class value for the set (0 when no class is eligible or none is below 0).
float get_best_pval(VarClasses& classes, ds_bitvec& set);

// Log-probability of class b's overlap with the set once class a is set apart: the overlap
// inside a plus the overlap outside a, each hypergeometric.
float dep_hg_pv(VarClasses& classes, int a, int b, ds_bitvec& set);

// ---- Fast overlap counting for the bootstrap.
//
// Counts a set's overlaps through the gene-to-classes table, touching only the classes its genes
// belong to: a set of s genes costs the sum of their class-list lengths instead of one pass per
// class over the set. Only size-eligible classes are kept in the table, each once per gene, so the
// counts equal |S∩M| of the member vectors exactly. The values come from the program's binomial
// table through per-set-size tables of its logarithms (ln B(K, k), ln B(U - K, x) and ln B(U, n)),
// combined as log_hg combines them, so best_pval equals get_best_pval to the last bit.
// The size bounds, the minimal overlap and U are read from the parameters when the counter is
// built, and the class table's gene lists are made to agree with its member vectors first.
//
// Threads: once the tables of every set size in use are built (prepare), the const best_pval may
// run in several threads at once, each with its own work counters; the binomial table is then no
// longer touched.
class ClassOverlapCounter {
 public:
  explicit ClassOverlapCounter(VarClasses& classes);
  ~ClassOverlapCounter();
  ClassOverlapCounter(const ClassOverlapCounter&) = delete;
  ClassOverlapCounter& operator=(const ClassOverlapCounter&) = delete;

  // Builds the value tables of sets of K genes (K >= 0).
  void prepare(int K);

  // Work counters for the const best_pval: work_size() ints, all 0 before the first call; every
  // call leaves them 0 again.
  int work_size() const { return static_cast<int>(m_size.size()); }

  // get_best_pval of the set made of `count` distinct, non-negative gene ids; ids beyond the
  // table's gene list belong to no class. The const form needs prepare(count) first.
  float best_pval(const int* genes, int count, int* work) const;
  float best_pval(const int* genes, int count);

 private:
  // ln B(K, k) for k <= K and ln B(U - K, x) for x <= the largest eligible class size.
  struct SizeTables {
    std::vector<float> set_part;
    std::vector<float> rest_part;
  };
  template <class Id>
  float best_pval_of(const Id* cls, const int* genes, int count, int* cnt) const;

  // Internal class numbers run by decreasing size, so that the classes a set of K genes is
  // expected to meet (n K >= U) come first: their counters are swept whole. The others are found
  // again through the set's own memberships.
  std::vector<int> m_start;      // per gene: first entry of its classes in m_cls (one more entry)
  std::vector<uint16_t> m_cls;   // internal numbers of every gene's eligible classes, each once,
                                 // ascending per gene (below 65536: see m_wide)
  std::vector<int> m_cls_wide;   // the same when there are more classes
  bool m_wide;                   // true when m_cls_wide is in use
  std::vector<int> m_size;       // per internal number: class size
  std::vector<int> m_count;      // work counters of the non-const best_pval
  int m_univ;                    // U when built
  int m_min_inter;               // g_min_inter when built
  int m_max_size;                // largest eligible class size (0 when none)
  std::vector<float> m_univ_part;  // ln B(U, n) for n <= m_max_size
  std::vector<SizeTables*> m_by_set_size;  // by K, built by prepare
};
