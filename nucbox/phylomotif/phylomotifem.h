// Phylogenetic motif EM: one DNA motif refined as one PSSM per species over the promoters of a set
// of orthologous genes whose species are related by a tree.
//
// Per gene, every subtree id (v: the species below node v; N + v: the species not below it) has
// scored position tuples (malignprob.h); a tuple's score is its alignment log-probability plus,
// per species, motif minus background log-likelihood of the window at its position. The gene's
// likelihood ratio sums over the splits {v, N + v} (prior rhos, site conserved within each side)
// and full divergence (every species' site independent). The EM re-estimates each species'
// matrix from posterior position weights and the split priors from split posteriors.
//
// init reads or builds two caches under MultiABaseDir: "backmodel_<species>.tab" (text
// background model) and "<gene name>" (binary alignment tuples, without motif scores). A cache
// that opens is checked as input; a bad one is fatal. Names that could leave the directory
// (empty, ".", "..", holding "/") are fatal.
//
// Sections of phylomotifem.cpp: construction; init; the E-step and matrix re-estimation; the
// priors; the total and the driver.
#pragma once

#include <string>
#include <vector>

#include "nucbox/phylomotif/backmodel.h"
#include "nucbox/phylomotif/malignprob.h"
#include "nucbox/phylomotif/phylopromo.h"
#include "nucbox/pssm.h"

class options;

// The seed: one matrix per species (all of one width), 2N split priors, the full-divergence prior.
struct PhyloMotif {
  std::vector<DnaPSSM> mots;
  std::vector<float> rhos;
  float full_diverg_p = 0;
};

class PhyloMotifEM {
 public:
  // Reads BackgroundK, MinRange, MaxRange, MultiABaseDir, MotPrior, IsRegP (twice),
  // RhoCompEpsilon and Logit of the scope and builds the subtree tables.
  PhyloMotifEM(SpeciesPhyloPromo& promo, options& opts, const std::string& scope);
  PhyloMotifEM(const PhyloMotifEM&) = delete;
  PhyloMotifEM& operator=(const PhyloMotifEM&) = delete;

  // Binds the genes and the seed, loads or builds both caches, scores every window and tuple and
  // computes tot_like. A second call starts from empty per-gene tables.
  void init(std::vector<int>& genes, PhyloMotif& motif);
  // EM rounds until a round gains no more than half of RhoCompEpsilon (which must be > 0).
  void optimize();
  void restimate_mot(int sp);
  void restimate_rhos();
  void comp_tot_like();

  // Split term T(g, s) and divergence term D(g) of gene index g.
  float split_term(int g, int s) const;
  float diverg_term(int g) const;

  SpeciesPhyloPromo& promo;
  options& opts;
  std::vector<int> genes;
  int back_k;
  int min_range;
  int max_range;
  int mot_len = 0;
  std::vector<PromoBackModelKMer> back_models;
  std::vector<std::vector<int>> spid_strees;
  std::vector<std::vector<int>> stree_spids;
  std::vector<int> stree_anti;
  std::vector<std::vector<int>> stree_spid_ndx;
  std::vector<std::vector<float>> stree_like;
  std::vector<float> diverg_like;
  std::string& multi_a_base_dir;
  std::vector<PromoMAlignProb> malign;
  std::vector<DnaPSSM> mots;
  std::vector<float> rhos;
  float full_diverg_p = 0;
  float tot_like = 0;
  std::vector<std::vector<std::vector<float>>> mot_like;
  std::vector<std::vector<std::vector<signed char>>> mot_strand;
  std::vector<std::vector<std::vector<float>>> back_like;
  std::vector<float> like_delta;
  std::vector<float> rho_acc;
  DnaPSSM work_pssm;
  std::vector<float> post_wgts;
  std::vector<float> mot_prior;
  float no_reg_log_odds;
  float rho_comp_eps;
  bool logit;

 private:
  const DnaSequence& sequence(int sp, int gene) const;
  // Fatal unless name can be a file name inside the cache directory.
  static void check_cache_name(const std::string& name, const char* what);
  void check_init_input(const std::vector<int>& gene_ids, const PhyloMotif& motif) const;
  void load_back_models();
  void score_gene(int gi);
  std::vector<float> old_like_;  // work: mot_like before a re-scoring
};
