// Seed words to PSSMs for the promoters of a bicluster.
//
// BicMotifSeedToPssms pads every seed word of a focus gene set, refines it into a PSSM whose best
// windows are enriched (hypergeometric test) among the focus genes' promoters, keeps the better of
// a single- and a double-stranded refinement, and accepts it when its score clears ThreshScore:
// an accepted PSSM is written to the PSSM data and key files, its focus genes to the motif-gene
// file (and their flanks to a FASTA file), and its matches are masked so that later seeds look
// elsewhere. optimize_pssm and get_best_threshold do the same for a PSSM the caller already holds.
//
// Sections of motifseed.cpp: construction; best windows and the threshold cut; refinement (seed,
// re-estimate, loop); reports and masking; the seed loop with its coverage test; the entry points
// for a given PSSM.
#pragma once

#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"
#include "nucbox/pssm.h"
#include "stdalg/alg/numfunc.h"
#include "stdalg/ds/bitvec.h"

class options;

class BicMotifSeedToPssms {
 public:
  // The best window of the current PSSM in one relevant gene. pos is the window's start index in
  // the promoter text, -1 when no window qualified (score then -3.4028236e36, strand 1).
  struct MlHit {
    int gene;
    int pos;
    float score;
    int strand;
  };
  // A hit recorded by optimize_pssm: pos is the core's first position relative to the scanned
  // range's start; is_match is true for a masked match, false for a best hit below the cut.
  struct MotHit {
    int pos;
    float score;
    int strand;
    bool is_match;
    std::string site;
  };

  // Reads the options of scope (all required) and creates the four report files; a report file
  // that cannot be opened, or a PriorMultip of fewer than four values, is fatal.
  BicMotifSeedToPssms(const DnaSeqGenomePromoters<DnaSequence>& promoters,
                      const ds_bitvec& relevant_genes, int range_from, int range_to,
                      int both_strands, options& opts, const std::string& scope);

  // The seed loop: every seed that no PSSM accepted earlier in this call covers is refined and,
  // when good enough, reported and masked.
  void optimize(int bic_id, ds_bitvec& focus_genes, const std::vector<std::string>& seeds);
  bool is_already_covered(std::string& padded_seed);

  // Scores cand_pssm on focus_genes and, unless eval_only, refines, records and reports it.
  void optimize_pssm(int bic_id, ds_bitvec& focus_genes, DnaPSSM& cand_pssm, float& out_score,
                     bool eval_only);
  void get_best_threshold(DnaPSSM& cand_pssm, ds_bitvec& focus_genes, float& out_threshold,
                          float& out_score);

  // Working steps.
  void init(const std::string& seed);
  void attempt_add(std::string& seed, bool init_first);
  void assess_pssm();
  // Start index of the best unmasked window of m_pssm in gene's promoter, -1 when none.
  int max_like_match(int gene, float& best_score, int& strand) const;
  void find_best_threshold(bool fp_cut);
  void report_pssm(int bic_id);
  void mask_match(int gene, float threshold, int bic_id, bool record);

  const DnaSeqGenomePromoters<DnaSequence>& m_promoters;
  const ds_bitvec& m_relevant_genes;
  std::vector<float> m_prior_multip;
  float m_max_pos_entropy;
  int m_range_from;
  int m_range_to;
  int m_both_strands;
  int m_focus_count = 0;
  DnaPSSM m_pssm;
  DnaPSSM m_new_pssm;
  DnaPSSM m_prev_pssm;
  int m_core_first = 0;
  int m_core_last = 0;
  std::vector<std::vector<int>> m_masks;
  float m_score = 0.0f;
  float m_thresh_score;
  float m_match_threshold;
  int m_max_vars;
  int m_max_pat_length;
  int m_max_pad;
  float m_min_motif_bic_frac;
  float m_fp_thresh_score;
  BinomFuncTable m_binom;
  std::list<MlHit> m_ml_hits;
  std::list<MlHit>::iterator m_thresh_hit;
  std::vector<DnaPSSM> m_pssms;
  std::vector<float> m_pssm_thresholds;
  ds_bitvec m_focus;
  bool m_logit;
  int m_pssm_count;
  std::ofstream m_out_motfps;
  std::ofstream m_out_pssmk;
  std::ofstream m_out_pssmd;
  int m_gen_pos_rpt;
  std::ofstream m_pos_rpt;
  int m_gen_flank;
  int m_flank_report_bp;
  const std::string& m_flank_rpt_dir;
  std::vector<std::list<MotHit>> m_mot_hits;

 private:
  void set_focus(const ds_bitvec& focus_genes);
  void clear_masks();
  const std::string& text_of(int gene) const;
  void write_pos_line(int bic_id, const std::string& consensus, int gene, int pos, int strand,
                      float score, int below_cut);
};

// The prior columns of a seeded PSSM: the first four values of the PriorMultip array of scope,
// fatal when there are fewer.
std::vector<float> read_prior_multip(options& opts, const std::string& scope);
