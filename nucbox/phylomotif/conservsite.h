// Conserved-site scan over a distance tree.
//
// For every position of a reference species' promoter, the reference word (a window pattern of
// fixed and wildcard positions) is carried from the reference leaf up to the root. At each node of
// that path a leaf sibling is searched for its best hit within a window around the same position
// (fewest mismatches, then rarest word, then leftmost) and the hit is merged with the carried
// pattern by a Fitch-like rule over nucleotide sets, each loss of bases adding to a parsimony
// cost; an internal sibling passes the carried pattern on to its whole subtree. Positions of low
// cost are binned by cost and surprise (mean negative background log probability of the words
// involved), counted in a histogram and reported to the caller's stream when their cost bin lies
// below the caller's threshold for their surprise bin.
//
// Options (scope of the constructor, all required): MaxDegen, WinSize, NoShowParsimCost,
// AssessDist, ParsimBinSize, SupriseBinSize, MaxParsim, Logit.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "nucbox/pattern.h"
#include "nucbox/phylomotif/disttree.h"
#include "nucbox/phylomotif/kmerdistrib.h"

class options;

class FindConservSiteTree {
 public:
  // steps: each entry s is one fixed position followed by s - 1 wildcards; at least one entry,
  // every entry at least 1. The tree must give every internal node two children; both bin sizes
  // must be positive.
  FindConservSiteTree(const DistTree& tree, KMerDistrib& background, const std::vector<int>& steps,
                      options& opts, const std::string& scope);

  // Scans the sequence of node ref (seqs: one pointer per tree node, null for none) and writes one
  // line per reported position to out, each starting with tag.
  void calc(int ref, int tag, std::vector<const std::string*>& seqs, std::ostream& out);

  void build_tree(int from, int node);
  void init_pat(DnaSeqPattern& pattern, std::string::const_iterator pos);
  void init_pat(std::string& text, std::string::const_iterator pos);
  void find_hit(int species, DnaSeqPattern& pattern);
  void up_like_combine(DnaSeqPattern& a, DnaSeqPattern& b, int node);
  void print();

  // Log probability of a word that the background table lacks: half the most negative float.
  static constexpr float kMissingWord = -1.7014117e38f;

  const DistTree& tree;
  KMerDistrib& kmer_distrib;
  std::vector<const std::string*> seqs;
  std::vector<int> steps;
  std::vector<DnaSeqPattern> patterns;
  int span = 0;
  int max_degen = 0;
  int win_size = 0;
  int win_start = 0;
  int win_end = 0;
  float parsim_cost = 0.0f;
  float surprise = 0.0f;
  int hit_count = 0;
  float no_show_cost = 0.0f;
  bool assess_dist = false;
  float parsim_bin_size = 0.0f;
  float surprise_bin_size = 0.0f;
  float max_parsim = 0.0f;
  std::vector<float> report_thresholds;     // per surprise bin, set by the caller
  std::vector<std::vector<int>> bin_counts;  // [surprise bin][parsimony bin]
  std::vector<int> bin_totals;               // per surprise bin
  bool logit = false;

 private:
  float word_log_prob(const std::string& word) const;
  static void reset_pattern(DnaSeqPattern& p);
  int active_ = 0;
};
