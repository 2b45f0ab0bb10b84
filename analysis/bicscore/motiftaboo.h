// Taboo search over degenerate promoter patterns for the best-scoring matching gene set.
//
// BicMotifTaboo moves the current pattern of a packed association-pattern search through the
// single edits (character, front and back extension, range moves) that a neighbourhood iterator
// offers, every extension with all four letters. Each iteration hill-climbs to a local optimum
// under the pattern-association score of the matching genes, offers it to the global best, then
// takes the least bad move from there and forbids its reversal for TabooPeriod iterations: a
// widened base stays forced, a narrowed base stays avoided, a range move bars range moves. The
// caller reads the glob_best_* members after optimize.
#pragma once

#include <string>
#include <vector>

#include "analysis/bicscore/assocpatscore.h"
#include "nucbox/assocsearch.h"
#include "nucbox/patmod.h"
#include "nucbox/patneigh.h"
#include "stdalg/ds/bitvec.h"

class ExpVarGraphBase;
class WgtSchemeBase;
class options;

class BicMotifTaboo {
 public:
  // One slot of the taboo ring: for a character move (type 1) the base forced or avoided at pos.
  struct TabooFeature {
    int type = 0;
    int pos = 0;
    DnaSeqDegChar chars = 0;
    bool forced = false;
  };

  // Reads the options of scope (the iterator's from PatIterScope, the score's from ScoreScope)
  // and the score statistics of Tables::score_tab. TabooPeriod below 1, a negative Epsilon and an
  // unopenable score table are fatal.
  BicMotifTaboo(const ExpVarGraphBase& graph, WgtSchemeBase& scheme,
                AssocPatternHashDense& search, options& opts, const std::string& scope);

  void optimize();
  void init();
  bool should_stop() const { return cur_time >= taboo_max_time; }
  void hill_climb();
  void local_search();
  void apply_step();
  void update_taboo();
  void update_glob_best();

  // x improves on y: x > y + eps, or both negative with x / y < 0.9; never with a NaN.
  static bool improves(double x, double y, double eps);

  AssocPatternHashDense& assoc;
  PatAssocLIDegGap<Dna8MerPattern> pat_iter;
  int min_genes;
  BicAssocPatScore pat_score;
  PatternModification<Dna8MerPattern> best_modif;
  Dna8MerPattern glob_best_pat;
  std::vector<int> glob_best_conds;
  std::vector<int> glob_best_cond_groups;
  ds_bitvec glob_best_genes;
  double glob_best_score = 0.0;
  double cur_score = 0.0;
  double step_score = 0.0;
  int cur_time = 0;
  int taboo_max_time;
  int taboo_period;
  std::vector<TabooFeature> taboo_list;
  Dna8MerPattern* force_pat;
  Dna8MerPattern* avoid_pat;
  bool verify_score;
  bool verify_assoc;
  double epsilon = 0.0;
  bool logit;

 private:
  // best_modif applied to the search and the taboo patterns; a front extension moves the stored
  // positions of the live character entries with the pattern.
  void apply_best();
  // Checks and scores the neighbour the search shows; true when its score improves on the best
  // so far (then step_score holds it and the caller records the move).
  bool look_at();
  // " text (start,end) " of the search's current pattern.
  std::string cur_pattern_line() const;
};
