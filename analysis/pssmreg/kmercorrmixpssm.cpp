// The k-mer-seeded mixture regression driver. See kmercorrmixpssm.h.
#include "analysis/pssmreg/kmercorrmixpssm.h"

#include <cmath>
#include <iostream>

#include "analysis/seqdb/expseqdb.h"
#include "base/error.h"
#include "analysis/pssmreg/kmermultistat.h"
#include "analysis/pssmreg/mixpssmregression.h"

namespace {
const char* const kScope = "Mixcor";
// Gaps 1 to 16 have the gap characters '1' to '@'; gap 17 would be the letter 'A'.
constexpr int kMaxGap = 16;
}  // namespace

// m_resid starts as a copy of the caller's values; go reloads it, together with the starting mean
// and variance, on each run.
KMerCorrMixPssm::KMerCorrMixPssm(ExpSeqDB& db, const ds_bitvec& genes, options& opts,
                                 const std::vector<float>& values, int gene_num, float avg,
                                 float var)
    : m_db(db),
      m_genes(genes),
      m_opts(opts),
      m_values(values),
      m_gene_num(gene_num),
      m_init_avg(avg),
      m_init_var(var),
      m_resid(values) {
  m_from_range = opts.get_int(kScope, "FromRange", true);
  m_to_range = opts.get_int(kScope, "ToRange", true);
  m_min_gap = opts.get_int(kScope, "MinGap", true);
  m_max_gap = opts.get_int(kScope, "MaxGap", true);
  m_bin_num = opts.get_int(kScope, "AggragBinNum", true);
  m_k = opts.get_int(kScope, "K", true);
  m_epsilon = opts.get_float(kScope, "Epsilon", true);
  m_score_thresh = opts.get_float(kScope, "ScoreThresh", true);
  m_min_rms_for_star = opts.get_float(kScope, "MinRMSForStar", true);
  m_no_neg_mode = opts.get_int(kScope, "NoNegMode", true);
  m_flank_mot = opts.get_str(kScope, "FlankMot", true);
  m_norm_counts = opts.get_int(kScope, "ShouldNormCounts", true);
  m_norm_factor = opts.get_float(kScope, "NormFactors", true);
  m_corr_report_thresh = opts.get_float(kScope, "CorrReportThresh", true);
  // Besides these checks, MaxGap stays within the gap characters seed_text can expand.
  if (m_epsilon > 0) FATAL("Epsilon must be 0 or less, not " << m_epsilon);
  if (m_max_gap > kMaxGap) FATAL("MaxGap must be at most " << kMaxGap << ", not " << m_max_gap);
  if (m_norm_factor < 0) FATAL("NormFactors must not be negative, not " << m_norm_factor);
  if (m_from_range < 0) FATAL("FromRange must not be negative, not " << m_from_range);
}

KMerCorrMixPssm::~KMerCorrMixPssm() { clear_models(); }

// Each slot is nulled after delete, so a later clear or reopti_mixture deleting the same slot does
// nothing.
void KMerCorrMixPssm::clear_models() {
  for (MixPssmRegression*& m : m_models) {
    delete m;
    m = nullptr;
  }
}

// Seed s gets two models, slot 2s without and 2s+1 with the bidirectional flag; the one with lower
// RMS (the bidirectional one on a tie) writes the residual, mean and variance the next seed search
// correlates against. If no seed reaches the threshold the loop stops, leaving later m_rms entries
// at 0.
void KMerCorrMixPssm::go() {
  const int max_seeds = m_opts.get_int(kScope, "MaxSeedMots", true);
  if (max_seeds < 0) FATAL("MaxSeedMots must not be negative, not " << max_seeds);
  // Every run starts from the caller's values (a second run repeats the first).
  clear_models();
  m_resid = m_values;
  m_avg = m_init_avg;
  m_var = m_init_var;
  m_rms.assign(max_seeds, 0.0f);
  m_models.assign(2 * max_seeds, nullptr);
  m_seeds.clear();
  m_bidir.clear();
  for (int i = 0; i < max_seeds; ++i) {
    std::string seed;
    if (!find_next_seed(seed)) return;
    std::cerr << "god seed " << seed << " at " << i << std::endl;
    m_seeds.push_back(seed);
    m_bidir.push_back(0);
    const int s = static_cast<int>(m_seeds.size()) - 1;
    // Each fit starts from m_values and all seeds accepted so far, not from the residual.
    const float r1 = reopti_mixture(2 * s);
    std::cerr << "RMS of no bidir " << r1 << std::endl;
    m_bidir[s] = 1;
    const float r2 = reopti_mixture(2 * s + 1);
    std::cerr << "RMS of bidir " << r2 << std::endl;
    if (r2 > r1) {
      m_bidir[s] = 0;
      m_models[2 * s]->get_diff_vector(m_resid, m_avg, m_var);
      m_rms[i] = r1;
    } else {
      m_models[2 * s + 1]->get_diff_vector(m_resid, m_avg, m_var);
      m_rms[i] = r2;
    }
  }
}

bool KMerCorrMixPssm::find_next_seed(std::string& seed) {
  const KMerMultiStat stat(m_db.univ, m_db.promoters, m_k, 0, m_min_gap, m_max_gap, m_genes,
                           m_from_range, m_to_range, m_bin_num, m_norm_counts, m_norm_factor,
                           m_resid, nullptr);
  // Pearson correlation of x(g), the bin of the k-mer's count in g's promoter (0 without it),
  // with the residual y(g) over the n genes, from the binned sums: bin 0 adds nothing to any sum.
  const double n = m_gene_num;
  std::string best_key;
  float best = 0.0f;
  for (const auto& [key, bins] : stat.m_kmer_stats) {
    long long s1 = 0, s2 = 0;
    double s3 = 0.0;
    for (int b = 1; b < static_cast<int>(bins.size()); ++b) {
      s1 += static_cast<long long>(bins[b].first) * b;
      s2 += static_cast<long long>(bins[b].first) * b * b;
      s3 += static_cast<double>(bins[b].second) * b;
    }
    const double mean = s1 / n;
    const double var = s2 / n - mean * mean;
    // m_avg stands for the residual mean and m_var for its variance.
    const double cov = s3 / n - mean * m_avg;
    const float corr = static_cast<float>(cov / std::sqrt(var * m_var));
    if (corr > m_corr_report_thresh || corr < -m_corr_report_thresh)
      std::cerr << "corr " << key << " " << corr << " avg_multi " << mean << " mult_var " << var
                << " cov " << cov << std::endl;
    // best starts at 0, so only a positive correlation can become the seed, and a NaN never
    // replaces it.
    if (corr > best) {
      best = corr;
      best_key = key;
    }
  }
  std::cerr << "best seed " << best_key << " score " << best << std::endl;
  if (!(best >= m_score_thresh)) return false;
  seed = seed_text(best_key);
  return true;
}

// Letters above '@' are kept, and a gap character c becomes c - 48 stars: "AC2G" becomes "AC**G"
// between two copies of FlankMot.
std::string KMerCorrMixPssm::seed_text(const std::string& key) const {
  std::string t = m_flank_mot;
  for (char ch : key) {
    const int c = static_cast<unsigned char>(ch);
    if (c > 64)
      t.push_back(ch);
    else if (c > 48)
      t.append(c - 48, '*');
  }
  return t + m_flank_mot;
}

// Uses every accepted seed with its current flag; go sets the newest seed's flag before each call.
float KMerCorrMixPssm::reopti_mixture(int slot) {
  delete m_models[slot];
  m_models[slot] =
      new MixPssmRegression(m_db.promoters, m_from_range, m_to_range, m_genes, m_values, m_epsilon,
                            m_no_neg_mode, m_min_rms_for_star, m_norm_counts);
  for (int j = 0; j < static_cast<int>(m_seeds.size()); ++j)
    m_models[slot]->init_seed(m_seeds[j], m_bidir[j], j);
  return m_models[slot]->optimize();
}

// The kept model of a stage is the one go chose, at slot 2 * stage plus its bidirectional flag.
MixPssmRegression& KMerCorrMixPssm::kept_model(int stage) const {
  if (stage < 0 || stage >= static_cast<int>(m_seeds.size()))
    FATAL("stage out of range " << stage << " of " << m_seeds.size() << " accepted seeds");
  return *m_models[2 * stage + m_bidir[stage]];
}

float KMerCorrMixPssm::test(const ds_bitvec& genes, int stage, std::vector<float>& values,
                            std::ostream& pred_out, std::ostream& profile_out) {
  return kept_model(stage).test(genes, values, pred_out, profile_out);
}

void KMerCorrMixPssm::report_model(int stage, std::ostream& out, int first) {
  MixPssmRegression& m = kept_model(stage);
  // Writes the motifs of seeds 0 to stage from the one model, numbered from first.
  for (int j = 0; j <= stage; ++j) m.output_pssm(out, first + j, j);
}
