// The k-mer-seeded mixture regression: finds seeds one after another and grows them into a
// mixture of PSSMs explaining one value per gene of a set.
//
// Each stage builds the k-mer statistics of the set's promoters on the values still unexplained
// (KMerMultiStat), takes as seed the plain or gapped k-mer whose binned count correlates best, and
// positively, with them, and fits a MixPssmRegression of the caller's values on all seeds so far
// twice: the new seed on one strand, then on both. The better fit (both strands on a tie) is kept
// and its residuals are searched for the next seed. Settings come from the options scope
// "Mixcor"; every stage traces to standard error. The driver owns both models of every stage.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/options.h"
#include "stdalg/ds/bitvec.h"

class ExpSeqDB;
class MixPssmRegression;

class KMerCorrMixPssm {
 public:
  // Reads the keys of "Mixcor" (all required) and copies the values (indexed by gene id) into the
  // working residuals. gene_num, avg and var are the set's size and its values' mean and
  // population variance. A positive "Epsilon", a "MaxGap" above 16 (its gap character would be a
  // letter) and a negative "NormFactors" or "FromRange" are fatal.
  KMerCorrMixPssm(ExpSeqDB& db, const ds_bitvec& genes, options& opts,
                  const std::vector<float>& values, int gene_num, float avg, float var);
  ~KMerCorrMixPssm();
  KMerCorrMixPssm(const KMerCorrMixPssm&) = delete;
  KMerCorrMixPssm& operator=(const KMerCorrMixPssm&) = delete;

  // Runs up to "MaxSeedMots" stages; ends early when no k-mer reaches "ScoreThresh". A second
  // call starts afresh from the caller's values.
  void go();
  // One seed search on the current residuals: true with the seed text written into seed.
  bool find_next_seed(std::string& seed);
  // Fits the mixture of all current seeds in a model slot and returns its RMS.
  float reopti_mixture(int slot);
  // The kept model of a stage on other genes (line formats of MixPssmRegression::test); its RMS.
  float test(const ds_bitvec& genes, int stage, std::vector<float>& values, std::ostream& pred_out,
             std::ostream& profile_out);
  // The kept model's components 0..stage under the numbers first..first+stage.
  void report_model(int stage, std::ostream& out, int first);

  // The seed text of a k-mer key: the flank, the key with every gap character (code c <= 64)
  // written as c - 48 asterisks, and the flank again.
  std::string seed_text(const std::string& key) const;
  // The model kept at a stage; a stage at or beyond the accepted seeds is fatal.
  MixPssmRegression& kept_model(int stage) const;

  ExpSeqDB& m_db;
  const ds_bitvec& m_genes;
  options& m_opts;
  const std::vector<float>& m_values;
  int m_gene_num;
  float m_init_avg;
  float m_init_var;
  std::vector<float> m_resid;
  float m_avg = 0;
  float m_var = 0;
  int m_from_range;
  int m_to_range;
  int m_k;
  int m_min_gap;
  int m_max_gap;
  int m_bin_num;
  float m_epsilon;
  float m_score_thresh;
  float m_min_rms_for_star;
  int m_no_neg_mode;
  std::string m_flank_mot;
  int m_norm_counts;
  float m_norm_factor;
  float m_corr_report_thresh;
  std::vector<std::string> m_seeds;
  std::vector<int> m_bidir;
  std::vector<MixPssmRegression*> m_models;
  std::vector<float> m_rms;

 private:
  void clear_models();
};
