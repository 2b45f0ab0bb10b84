// PSSM significance: per-experiment running sums of standardised expression down the ranking of
// genes by their best PSSM window, levelled by distinct match scores.
#include "analysis/bicscore/sigpssm.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "analysis/seqdb/expseqdb.h"
#include "base/error.h"
#include "base/options.h"
#include "nucbox/pssm.h"

namespace {

// The negated test also rejects NaN, since every comparison with NaN is false; a level count is
// computed from this value right after.
float checked_bin_size(options& opt, const std::string& scope) {
  const float v = opt.get_float(scope, "ReportPBinSize", true);
  if (!(v > 0.0f)) FATAL("ReportPBinSize must be above 0, " << scope << " has " << v);
  return v;
}

}  // namespace

SigPssmScore::SigPssmScore(const ExpSeqDB& db, options& opt, const std::string& scope)
    : m_db(db),
      m_proms(&db.promoters),
      m_eg(static_cast<size_t>(db.expr_dset.m_E), 0.0f),
      m_vg(static_cast<size_t>(db.expr_dset.m_E), 0.0f),
      m_cond_sum(static_cast<size_t>(db.expr_dset.m_E), 0.0f),
      m_min_size(opt.get_int(scope, "MinSize", true)),
      m_tc(opt.get_float(scope, "Tc", true)),
      m_report_pbin_size(checked_bin_size(opt, scope)) {
  // Levels: trunc(1 / ReportPBinSize) + 1, the quotient taken in double from the float option.
  const size_t L = static_cast<size_t>(std::trunc(1.0 / static_cast<double>(m_report_pbin_size))) + 1;
  // For ReportPBinSize 0.1 the float lies slightly above 0.1, so 1 / 0.1 gives 9.99999985, which
  // truncates to 9, giving ten levels rather than eleven.
  m_bin_score.assign(L, 0.0f);
  m_bin_profile.assign(L, std::vector<float>());
  m_bin_count.assign(L, 0);
  m_bin_thresh.assign(L, 0.0f);
  m_logit = opt.get_int(scope, "Logit", true) != 0;
  std::cerr << "Sig PssmScore construct" << std::endl;

  // Means and deviations over the present values of each experiment.
  const int G = db.univ.num_vars();
  const int E = db.expr_dset.m_E;
  // Counts present values per experiment, so each mean and deviation divides by the genes that had
  // a value there, not by G.
  std::vector<int> present(static_cast<size_t>(E), 0);
  for (int g = 0; g < G; ++g)
    for (int e = 0; e < E; ++e) {
      const float x = db.expr_dset.get_var_s_state(e, g);
      if (!is_present_val(x)) continue;
      m_eg[e] += x;
      ++present[e];
    }
  for (int e = 0; e < E; ++e) {
    m_eg[e] /= static_cast<float>(present[e]);
    std::cerr << "m_eg " << e << " = " << m_eg[e] << std::endl;
  }
  for (int e = 0; e < E; ++e) {
    float ss = 0.0f;
    for (int g = 0; g < G; ++g) {
      const float x = db.expr_dset.get_var_s_state(e, g);
      if (is_present_val(x)) ss += (m_eg[e] - x) * (m_eg[e] - x);
    }
    m_vg[e] = std::sqrt(ss / static_cast<float>(present[e]));
    std::cerr << "m_vg " << e << " = " << m_vg[e] << std::endl;
  }
}

void SigPssmScore::score(const DnaPSSM& pssm) {
  const int L = static_cast<int>(m_bin_score.size());
  const int G = m_db.univ.num_vars();
  const int E = m_db.expr_dset.m_E;
  // Every per-level table is reset, so score() can run again for another PSSM; levels not reached
  // in this call stay zero with an empty profile.
  std::fill(m_bin_score.begin(), m_bin_score.end(), 0.0f);
  std::fill(m_bin_count.begin(), m_bin_count.end(), 0);
  std::fill(m_bin_thresh.begin(), m_bin_thresh.end(), 0.0f);
  for (std::vector<float>& p : m_bin_profile) p.clear();
  std::cerr << "Sig will score pssm " << pssm << std::endl;

  m_hits.clear();
  // Genes past the promoter id space, or with an empty promoter, get no hit and join no level.
  for (int g = 0; g < G && g < m_proms->id_space_size(); ++g) {
    const DnaSeqPromoter<DnaSequence>& prom = m_proms->get_promoter(g);
    if (prom.is_empty()) continue;
    const std::string& seq = prom.get_sequence();
    float s;
    int strand = 1;
    const std::string::const_iterator at = pssm.max_like_match(seq, s, strand);
    std::cerr << "vid " << g << " score " << s << std::endl;
    m_hits.push_back(MlHit{g, static_cast<int>(at - seq.begin()), s});
  }
  if (m_logit) std::cerr << "Sig PssmScore done mathcing all, will sort" << std::endl;
  // std::list::sort is stable, so genes with equal best scores keep ascending gene id.
  m_hits.sort();
  std::cerr << "done sort" << std::endl;

  std::fill(m_cond_sum.begin(), m_cond_sum.end(), 0.0f);
  if (!m_hits.empty()) {
    float prev = m_hits.front().score;
    int b = 0;
    int n = 0;
    bool ran_out = true;
    for (const MlHit& h : m_hits) {
      ++n;
      // A new distinct score closes the current level, whose threshold becomes this first excluded
      // score; with best scores s0 s0 s1 the first level holds two genes and has threshold s1.
      if (h.score != prev) {
        m_bin_thresh[b] = h.score;
        ++b;
        prev = h.score;
        // Once all L levels are closed the walk stops, and the genes further down join no level.
        if (b >= L) {
          ran_out = false;
          break;
        }
      }
      float total = 0.0f;
      for (int e = 0; e < E; ++e) {
        if (!(m_vg[e] >= 0.001)) continue;
        const float x = m_db.expr_dset.get_var_s_state(e, h.vid);
        // cond_sum[e] / n is then the prefix mean of standardised values for experiment e;
        // experiments skipped above add to neither it nor total.
        if (is_present_val(x)) m_cond_sum[e] += (x - m_eg[e]) / m_vg[e];
        total += m_cond_sum[e];
      }
      const float esc = total / static_cast<float>(E * n);
      const float sigma = 1.0f / std::sqrt(static_cast<float>(n));
      std::cerr << "Sig, esc = " << esc << " sigma " << sigma << std::endl;

      std::vector<float> plus(static_cast<size_t>(E), 0.0f);
      std::vector<float> minus(static_cast<size_t>(E), 0.0f);
      float plus_sc = 0.0f;
      float minus_sc = 0.0f;
      // With Tc 0.5 and n 4 the cut is 0.25: d 0.4 adds 0.15 to plus, d -0.3 adds 0.05 to minus,
      // and d 0.1 adds nothing.
      const float cut = m_tc * sigma;
      for (int e = 0; e < E; ++e) {
        const float d = m_cond_sum[e] / static_cast<float>(n) - esc;
        if (d >= cut) {
          plus_sc += d - cut;
          std::cerr << "eid " << e << " new plus sc " << plus_sc << std::endl;
          plus[e] = d - cut;
        }
        if (d <= -cut) {
          minus_sc += -d - cut;
          std::cerr << "eid " << e << " new minus sc " << minus_sc << std::endl;
          minus[e] = -d - cut;
        }
      }
      // On a tie, including both zero, the minus side and its profile are kept.
      const bool up = plus_sc > minus_sc;
      const float v = up ? plus_sc : minus_sc;
      std::cerr << "vid " << h.vid << " " << m_db.univ.get_name(h.vid) << " bin " << b << " v "
                << v << " prev_val " << h.score << " size " << n << " esc " << esc << std::endl;
      // Each gene of a level overwrites these entries, so the level keeps the prefix through its
      // last gene.
      m_bin_score[b] = v;
      m_bin_profile[b] = up ? plus : minus;
      m_bin_count[b] = n;
    }
    // The last level reached takes every gene that has a hit: nothing lies below its threshold.
    if (ran_out) m_bin_thresh[b] = std::numeric_limits<float>::lowest();
  }

  // Keeps the first level with the highest positive score and more than MinSize genes; if none
  // qualifies, m_best_thresh and m_best_profile keep their earlier values.
  m_best_score = 0.0f;
  int count = 0;
  for (int i = 0; i < L; ++i) {
    if (m_bin_score[i] > m_best_score && m_bin_count[i] > m_min_size) {
      m_best_score = m_bin_score[i];
      m_best_profile = m_bin_profile[i];
      m_best_thresh = m_bin_thresh[i];
      count = m_bin_count[i];
    }
  }
  std::cerr << "final best thresh " << m_best_thresh << " size " << count << std::endl;
}
