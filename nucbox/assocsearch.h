// Association-pattern search: one degenerate pattern, changed one small step at a time, with the
// set of genes whose promoter matches it kept after every step without rescanning all promoters.
//
// Two devices keep a step cheap. A k-mer gene index (KMerAggragator, kmerindex.h) maps a k-letter
// probe taken from the changed part of the pattern to a superset of the genes that the step can
// affect; one incremental matcher per gene (incmatch.h) follows the pattern's matches in that gene's
// promoter. Every change of the gene set is announced through the search's event dispatcher:
//   0 a gene joined the set, 1 a gene left it (the gene is get_cur_oper_gene()),
//   3 revert restored the saved state, 4 remember saved it, 5 a full recomputation begins.
// The pattern-association score subscribes to these; the neighbourhood iterator (patneigh.h) and
// the pattern modifications (patmod.h) drive the edits, bracketing trial moves with remember and
// revert. verify checks the kept set against a fresh scan of every gene.
//
// Instances: AssocPatternHash<SeqIncrementMatch, DnaSeqPattern, DnaSequence> (letter patterns) and
// AssocPatternHash<DenseSeqIncrMatch, Dna8MerPattern, DnaDenseSequence> (packed patterns). Both
// take their probes from a KMerAggragator<DnaSequence> over the letter form of the same promoters,
// which must index exactly the plain k-mers of length k of every promoter of the search's subset
// (checked when the search is built). A search is created and destroyed in place, never copied:
// its matchers point at its own pattern.
#pragma once

#include <string>
#include <vector>

#include "nucbox/dnachar.h"
#include "nucbox/incmatch.h"
#include "nucbox/kmerindex.h"
#include "nucbox/pattern.h"
#include "nucbox/pattern8.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"
#include "util/dispatch.h"

template <class P>
class AssocPatternBase {
 public:
  enum Event { GeneAdded = 0, GeneRemoved = 1, Reverted = 3, Remembered = 4, Reset = 5 };

  AssocPatternBase() : m_dispatch(0) {}
  AssocPatternBase(const AssocPatternBase&) = delete;
  AssocPatternBase& operator=(const AssocPatternBase&) = delete;
  virtual ~AssocPatternBase() = default;

  // Makes pattern the current one and recomputes the gene set.
  virtual void match(const P& pattern) = 0;
  // Position pos becomes c (the added bases first, then the removed ones).
  virtual void change_char(int pos, DnaSeqDegChar c) = 0;
  virtual void push_back(DnaSeqDegChar c) = 0;
  virtual void push_front(DnaSeqDegChar c) = 0;
  // The bases of c are removed from (added to) position pos.
  virtual void reduce_char(int pos, DnaSeqDegChar c) = 0;
  virtual void extend_char(int pos, DnaSeqDegChar c) = 0;
  virtual void del_back() = 0;
  virtual void del_front() = 0;
  // The pattern's window end (start) becomes to (from).
  virtual void change_to_range(int to) = 0;
  virtual void change_from_range(int from) = 0;
  // Back to the state of the last remember (fatal without one).
  virtual void revert() = 0;
  virtual void remember() = 0;

  const P& get_pattern() const { return m_pattern; }
  event_dispatch& get_dispatch() { return m_dispatch; }
  const ds_bitvec& get_genes() const { return m_genes; }
  int get_cur_oper_gene() const { return m_cur_oper_gene; }

 protected:
  event_dispatch m_dispatch;
  P m_pattern;
  ds_bitvec m_genes;
  ds_bitvec m_saved_genes;
  P m_saved_pattern;
  int m_cur_oper_gene = -1;
};

template <class M, class P, class S>
class AssocPatternHash : public AssocPatternBase<P> {
 public:
  // The subset is every gene of the index's universe (or a copy of subset, at least n bits).
  // Fatal unless the index holds exactly the plain k-mers of every promoter of the subset, and
  // unless both promoter tables cover the universe.
  AssocPatternHash(DnaSeqGenomePromoters<S>& promoters, KMerAggragator<DnaSequence>& kmers, int k);
  AssocPatternHash(DnaSeqGenomePromoters<S>& promoters, KMerAggragator<DnaSequence>& kmers,
                   const ds_bitvec& subset, int k);

  void match(const P& pattern) override;
  void change_char(int pos, DnaSeqDegChar c) override;
  void push_back(DnaSeqDegChar c) override;
  void push_front(DnaSeqDegChar c) override;
  void reduce_char(int pos, DnaSeqDegChar c) override;
  void extend_char(int pos, DnaSeqDegChar c) override;
  void del_back() override;
  void del_front() override;
  void change_to_range(int to) override;
  void change_from_range(int from) override;
  void revert() override;
  void remember() override;

  // Recomputes every gene of the subset from scratch; a disagreement with the kept set is fatal.
  bool verify();

  int num_genes() const { return static_cast<int>(m_matchers.size()); }
  const M& get_matcher(int g) const { return m_matchers[g]; }
  const ds_bitvec& get_subset() const { return m_subset; }

 private:
  using Base = AssocPatternBase<P>;
  using Base::m_cur_oper_gene;
  using Base::m_dispatch;
  using Base::m_genes;
  using Base::m_pattern;
  using Base::m_saved_genes;
  using Base::m_saved_pattern;

  void setup(int k);
  void join(int g);
  void leave(int g);
  int pattern_length() const;
  // The candidate genes of a probe: the index's set for an exact probe; the whole subset when the
  // pattern allows mismatches (no exact probe bounds those) or is shorter than the probe.
  const ds_bitvec& candidates(const std::string& probe);
  const ds_bitvec& suffix_candidates();
  const ds_bitvec& prefix_candidates();
  const ds_bitvec& kernel_candidates(int pos, DnaSeqDegChar c);
  // Genes of q in the subset and not yet members that match now join.
  void joining_pass(const ds_bitvec& q);

  DnaSeqGenomePromoters<S>& m_promoters;
  KMerAggragator<DnaSequence>& m_kmers;
  int m_kmer_len;
  std::vector<M> m_matchers;
  std::string m_suffix;
  std::string m_prefix;
  std::string m_kernel;
  std::vector<M> m_saved_matchers;
  ds_bitvec m_subset;
  bool m_has_saved = false;
};

using AssocPatternLetter = AssocPatternHash<SeqIncrementMatch, DnaSeqPattern, DnaSequence>;
using AssocPatternDense = AssocPatternHash<DenseSeqIncrMatch, Dna8MerPattern, DnaDenseSequence>;
// The same packed search under the name the motif taboo search takes it by.
using AssocPatternHashDense = AssocPatternDense;

extern template class AssocPatternBase<DnaSeqPattern>;
extern template class AssocPatternBase<Dna8MerPattern>;
extern template class AssocPatternHash<SeqIncrementMatch, DnaSeqPattern, DnaSequence>;
extern template class AssocPatternHash<DenseSeqIncrMatch, Dna8MerPattern, DnaDenseSequence>;
