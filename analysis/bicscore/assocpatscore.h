// Pattern-association gene-set scorer: a gene set valued by the conditions in which its best group
// margin, scaled to the set size, beats the second heaviest random set of that size.
//
// The set lives in a DynBiclust with one condition observer (assocpatobs.h) per condition, so each
// gene edit updates every condition's best margin incrementally. score() normalises each best
// margin once against its condition's statistics row, with no cap and no 0.001 margin (unlike
// KELPCalc), and sums the qualifying conditions. Built on an association-pattern search, the
// scorer follows the search's matching genes through its events (gene joins or leaves, remember,
// revert, reset) for the motif taboo search; built without one, its caller edits the set directly.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/bicscore/assocpatobs.h"
#include "analysis/bicscore/setscorer.h"
#include "analysis/expbic/biclust.h"
#include "nucbox/pattern8.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/nbest.h"

template <class P>
class AssocPatternBase;
class ExpVarGraphBase;
class WgtSchemeBase;
class options;

class BicAssocPatScore : public ExpSetScorer {
 public:
  // Both read NumOfScoreConds, VarGroup, AssessMaxVars, CacheCondScores and Logit from scope. The
  // first follows the search from its current matching set, the second starts empty.
  BicAssocPatScore(const ExpVarGraphBase& graph, WgtSchemeBase& scheme,
                   AssocPatternBase<Dna8MerPattern>& pattern, options& opts,
                   const std::string& scope);
  BicAssocPatScore(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, options& opts,
                   const std::string& scope);
  BicAssocPatScore(const BicAssocPatScore&) = delete;
  BicAssocPatScore& operator=(const BicAssocPatScore&) = delete;
  // Cancels the subscriptions to the pattern search.
  ~BicAssocPatScore();

  // Adds the gene's node of group (-1: VarGroup); a member gene is fatal.
  void add_gene(int gene, int group);
  float score(std::ostream* out, int id);
  float score_set(const ds_bitvec& set, std::ostream* out, int id);
  void get_conds(std::vector<int>& conds, std::vector<int>& groups);
  void verify();

  void on_add_gene(int);
  void on_del_gene(int);
  void on_remember(int);
  void on_revert(int);
  void on_reset(int);

  AssocPatternBase<Dna8MerPattern>* m_pattern = nullptr;
  ExpVarBiclust m_saved_bic;
  NBestHeapSum m_n_best;
  double m_pos_sum = 0.0;
  std::vector<BicAssocPatCondObs> m_cond_obs;
  int m_pat_subs[5] = {-1, -1, -1, -1, -1};  // remember, revert, reset, gene added, gene removed
  ds_bitvec m_saved_genes;
  int m_saved_var_count = 0;
  float m_score = 0.0f;
  bool m_cache_cond_scores = false;
  std::vector<float> m_cond_cache;

 private:
  // The options and the observers; shared by both constructors.
  void setup(options& opts, const std::string& scope);
  void attach_observers();
  // Whether the scaled value x counts for condition i at column k.
  bool counts(int i, int k, float x) const;
};
