// PSSM reduction of the bicluster set an expression-sequence database has loaded.
//
// First phase: every active bicluster scoring at least MinScore whose pattern matches none of the
// PSSMs made so far seeds an EM refinement (PaddingString + pattern + PaddingString, its range
// shifted by +1000), run on the forward strand and on both strands; the better result becomes a
// PSSM entry with the genes, conditions and scores its PSSM score chose. Second phase: entries are
// taken from the best score down; each one that still has conditions is written as a bicluster
// ("Bic<id>") and a PSSM, and every entry below it is erased when its genes overlap the written
// one's too much or its score collapses once the written genes are withheld, or otherwise loses
// the conditions that stop responding. Entries and the order persist across calls, so a second
// call appends and writes everything again. Progress lines go to standard error.
#pragma once

#include <iosfwd>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "analysis/bicscore/kelpcalc.h"
#include "analysis/bicscore/motifem.h"
#include "analysis/bicscore/pssmscore.h"
#include "nucbox/pssm.h"
#include "stdalg/ds/bitvec.h"

class ExpSeqDB;
class options;

class BicSetPssmizeReduce {
 public:
  // Needs the database's graph, weight scheme and promoters. Reads the KELP and EM scorer keys,
  // the thresholds and PaddingString of scope, and the statistics table Tables::score_tab (fatal
  // when it cannot be opened; Tables::glob_score_tab is required but never read).
  BicSetPssmizeReduce(ExpSeqDB& db, options& opts, const std::string& scope);
  BicSetPssmizeReduce(const BicSetPssmizeReduce&) = delete;
  BicSetPssmizeReduce& operator=(const BicSetPssmizeReduce&) = delete;

  void reduce_bic_set(std::ostream& key_out, std::ostream& data_out, std::ostream& motif_out,
                      std::ostream& pssm_key_out, std::ostream& pssm_data_out);
  // The two phases of reduce_bic_set.
  void pssmize_bics();
  void reduce_pssms(std::ostream& key_out, std::ostream& data_out, std::ostream& motif_out,
                    std::ostream& pssm_key_out, std::ostream& pssm_data_out);
  // Stores the results of the last EM run as entry k (k = the entry count appends).
  void add_pssm_from_em(int k);
  // True when the pattern fits some placement of a stored PSSM: every letter's probability (a
  // degenerate letter's bases summed) at least MinPForMatch, their average above MinAvgPForMatch.
  bool is_match_pssms(const std::string& pattern);
  void dump_bic(int id, int k, std::ostream& key_out, std::ostream& data_out,
                std::ostream& motif_out, std::ostream& pssm_key_out, std::ostream& pssm_data_out);

  ExpSeqDB& db;
  std::vector<DnaPSSM> pssms;
  std::vector<std::vector<int>> pssm_genes;
  std::vector<std::vector<int>> pssm_conds;
  std::vector<ds_bitvec> pssm_cond_sets;
  std::vector<std::vector<int>> pssm_cond_groups;
  std::vector<std::vector<float>> pssm_gene_contribs;
  std::vector<std::vector<float>> pssm_cond_scores;
  std::vector<float> pssm_thresholds;
  std::vector<float> pssm_scores;
  std::list<std::pair<float, int>> pssm_order;
  KELPCalc calc;
  BicPssmScore pssm_score;
  BicMotifEM motif_em;
  int var_group = 0;
  float min_p_for_match = 0.0f;
  float min_avg_p_for_match = 0.0f;
  float min_score = 0.0f;
  float min_reduce_score = 0.0f;
  float max_gene_overlap = 0.0f;
  float max_reduce_factor = 0.0f;
  float min_cond_reduce_score = 0.0f;
  const std::string& seed_flank;
  // The reduction ranks each entry's genes by its PSSM once and reuses the ranking in every
  // reduced scoring of the entry; off, each reduced scoring scans the promoters again (same results).
  bool reuse_rankings = true;
};
