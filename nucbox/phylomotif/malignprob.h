// Multi-species alignment probabilities of one gene's promoters: for every node v of the species
// tree, scored tuples of aligned positions over the species below v (slot v) and over the species
// not below v (slot N + v). Leaf slots hold 1-tuples; every other slot joins two slots already
// built, bottom-up and then top-down, scoring a joined tuple from its parts and the pair-HMM
// posteriors (pairalignprob.h) of a few species pairs across the two, and keeping per position
// the TuplesPerPos best. The scores of one slot sum to 1 in probability. The phylogenetic motif
// EM keeps one per gene and caches it in binary: int32 slot count (2N), int32 gene id, then one
// PosTuples record per slot.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "nucbox/phylomotif/pairalignprob.h"
#include "nucbox/phylomotif/phylopromo.h"
#include "nucbox/phylomotif/postuples.h"
#include "stdalg/ds/nbest.h"

class options;

class PromoMAlignProb {
 public:
  // One cross pair of a join: the aligner of (first-subtree species, second-subtree species) and
  // the two species' indexes in their subtrees' lists.
  struct PairComputeParams {
    SeqPairAlignProb* pair_prob = nullptr;
    int idx_a = -1;
    int idx_b = -1;
  };

  // Reads TuplesPerPos, PairSuboptiFactor, TuplesPerPos (keeper capacity) and Logit of the scope.
  PromoMAlignProb(SpeciesPhyloPromo& phylo_promo, options& opts, const std::string& scope);
  // Copies never share aligners: the copy's aligner table is empty.
  PromoMAlignProb(const PromoMAlignProb& o);
  PromoMAlignProb& operator=(const PromoMAlignProb& o);
  ~PromoMAlignProb();

  // Builds every slot over the window [window_from, window_to), then deletes the aligners.
  void init(int gene, int motif_len, int window_from, int window_to);
  void write(std::ostream& out) const;
  // Reads the alignment cache (source names it); a slot count other than 2N is fatal, and so is
  // any record that does not check out (postuples.h).
  void read(std::istream& in, const std::string& source);
  // Fatal unless every slot has the stride of its species list and every position p of species
  // s satisfies min_pos <= p < max_pos and p < the stored length of s's promoter of the gene.
  void check_tuples(int min_pos, int max_pos, const std::string& source) const;
  void print(std::ostream& out);

  // The aligner of the pair (a, b) of the gene's promoters, built on first use.
  SeqPairAlignProb* get_align_pair(int a, int b);
  // Species list of a slot, ascending.
  const std::vector<int>& slot_species(int slot) const;

  void init_species_1tups();
  void join_subtrees(int target, int a, int b);
  void prepare_subtrees_pairs(int a, int b);
  void attempt_add_pos_pair(int target, int a, int b, int pos_a, int pos_b);
  void attempt_add(PosTupleIter ta, PosTupleIter tb);

  SpeciesPhyloPromo& phylo_promo;
  int gene = -1;
  int motif_len = 0;
  int window_from = 0;
  int window_to = 0;
  int tuples_per_pos;
  int slot_count;
  std::vector<PosTuples> tuples;
  PosTuples* cur_tuples = nullptr;
  std::vector<SeqPairAlignProb*> pair_aligners;
  float pair_subopti;
  std::vector<PairComputeParams> cross_pairs;
  NBestMonotone<int> best_tuples;
  int rep_a = -1;
  int rep_b = -1;
  float w_a = 0;
  float w_b = 0;
  float w_cross = 0;
  int logit;

 private:
  const DnaSequence& promoter(int species) const;
  void delete_aligners();
  // Group bookkeeping of the current join: start of the current position's tuples.
  int group_start_ = 0;
  // Species lists of the two slots being joined.
  const std::vector<int>* cur_sp_a_ = nullptr;
  const std::vector<int>* cur_sp_b_ = nullptr;
};
