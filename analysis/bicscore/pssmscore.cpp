// PSSM score of a gene set: the threshold walk, the contributions and the moving-window profile.
#include "analysis/bicscore/pssmscore.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <utility>

#include "analysis/bicscore/kelpcalc.h"
#include "base/error.h"
#include "base/options.h"
#include "model/dataset.h"
#include "nucbox/pssm.h"

// Holds references to the calculator and the promoters, so both must outlive the scorer.
BicPssmScore::BicPssmScore(KELPCalc& calc_in, const DnaSeqGenomePromoters<DnaSequence>& proms,
                           const ds_bitvec& genes_in, options& opts, const std::string& scope)
    : promoters(proms), calc(calc_in), genes(genes_in) {
  max_vars = opts.get_int(scope, "MaxVars", true);
  min_vars = opts.get_int(scope, "MinVars", true);
  use_max_cond_score = opts.get_int(scope, "UseMaxCondScore", true);
  logit = opts.get_int(scope, "Logit", true) != 0;
  // gene_contrib has one slot per promoter id, so it is indexed directly by gene number; slots of
  // genes never chosen stay 0.
  gene_contrib.assign(promoters.id_space_size(), 0.0f);
  std::cerr << "PssmScore construct" << std::endl;
}

float BicPssmScore::set_value() {
  // The calculator's score runs in both cases, so m_max_cond_score is read only after score has
  // run on the genes now held.
  const float s = calc.score(nullptr, -1);
  return use_max_cond_score ? calc.m_max_cond_score : s;
}

std::list<BicPssmScore::MlHit> BicPssmScore::rank_matches(const DnaPSSM& pssm,
                                                          const ds_bitvec& over) const {
  std::list<MlHit> ranking;
  // Genes of over beyond the promoters' id space are never looked at.
  for (int g = 0; g < promoters.id_space_size(); ++g) {
    if (!over.get_ind(g)) continue;
    float like = 0.0f;
    int strand = 1;
    const std::string& seq = promoters.get_promoter(g).get_sequence();
    // like and strand are filled by max_like_match; strand is dropped, and site is kept as
    // returned.
    const auto site = pssm.max_like_match(seq, like, strand);
    ranking.push_back({g, site, like});
  }
  // Stable: equal values stay in gene order.
  ranking.sort([](const MlHit& a, const MlHit& b) { return a.like > b.like; });
  return ranking;
}

void BicPssmScore::rank_by_pssm(const DnaPSSM& pssm) { hits = rank_matches(pssm, genes); }

void BicPssmScore::score(const DnaPSSM& pssm) { score_ranking(pssm, rank_matches(pssm, genes)); }

// ranking is taken by value, so one caller's list can serve several calls.
void BicPssmScore::score_ranking(const DnaPSSM& pssm, std::list<MlHit> ranking) {
  std::cerr << "will score pssm " << pssm << std::endl;
  cur_score = 0.0f;
  if (logit) std::cerr << "BicPssmScore will eval gene/cond" << std::endl;
  // A stable sort keeps the order of what remains: the same ranking a scan of genes alone makes.
  ranking.remove_if([this](const MlHit& h) { return !genes.get_ind(h.gene); });
  // hits keeps the filtered order, which the rebuild of the chosen prefix below walks again.
  hits = std::move(ranking);
  if (logit) std::cerr << "BicPssmScore done mathcing all, will sort" << std::endl;
  val_trace.clear();
  score_trace.clear();
  // The walk adds genes to an empty calculator, so genes left from an earlier call must go first.
  calc.on_reset();

  // Cuts lie only at strict drops of the match value: the prefix before hit h is valued when h
  // scores strictly lower than the last gene added. The full ranking is never valued.
  float prev = 1000.0f;
  // The first valued prefix always becomes the best; later ones must beat it strictly, so among
  // equal scores the shorter prefix wins.
  float best = std::numeric_limits<float>::lowest();
  float best_val = 0.0f;
  // cut is the first hit left out of the best prefix; if no prefix is valued it stays at begin, so
  // the chosen set is empty and match_thresh is 0.
  auto cut = hits.begin();
  int k = 0;
  for (auto h = hits.begin(); h != hits.end(); ++h) {
    // Breaking once k exceeds MaxVars keeps every valued prefix between MinVars + 1 and MaxVars
    // genes; with MinVars 0 and MaxVars 2 only sizes 1 and 2 are valued.
    if (k > max_vars) break;
    if (k > min_vars && prev > h->like) {
      if (k > 0) cur_score = set_value();
      score_trace.push_back(cur_score);
      val_trace.push_back(prev);
      std::cerr << "sorted " << k << " score " << cur_score << " val " << prev << std::endl;
      if (cur_score > best) {
        best = cur_score;
        // The match value of the last gene inside the prefix; it becomes match_thresh.
        best_val = prev;
        cut = h;
      }
    }
    prev = h->like;
    calc.add_gene(h->gene, -1);
    ++k;
  }

  // The walk left the genes past the cut in the calculator; resetting and re-adding only the
  // prefix makes it hold exactly bic_genes, which get_conds, m_cond_scores and test_genes_contrib
  // all read.
  calc.on_reset();
  bic_genes.clear();
  match_thresh = best_val;
  for (auto h = hits.begin(); h != cut; ++h) {
    calc.add_gene(h->gene, -1);
    bic_genes.push_back(h->gene);
  }
  // Recomputed on the rebuilt set rather than taken from best.
  cur_score = set_value();
  calc.get_conds(bic_conds, bic_cond_groups);
  cond_scores = calc.m_cond_scores;
  if (logit)
    std::cerr << "BicPssmScore done scoring, have " << bic_genes.size()
              << " genes, score = " << cur_score << std::endl;
  // Relies on the calculator holding bic_genes and on cur_score being their value, as left just
  // above.
  test_genes_contrib();
}

// Each chosen gene in turn is deleted, the rest valued and the gene added back, so the calculator
// ends holding the same set; a gene counts only if the value strictly falls, and its contribution
// is that fall, e.g. 3 - 1 = 2 when the set scores 3 with it and 1 without.
void BicPssmScore::test_genes_contrib() {
  // Clears every slot, so genes chosen by an earlier call read 0 now.
  std::fill(gene_contrib.begin(), gene_contrib.end(), 0.0f);
  contrib_genes.clear();
  for (int g : bic_genes) {
    calc.del_gene(g);
    const float s = set_value();
    if (cur_score > s) {
      gene_contrib[g] = cur_score - s;
      contrib_genes.push_back(g);
    }
    calc.add_gene(g, -1);
  }
}

void BicPssmScore::score_moving_avg(const DnaPSSM& pssm, const StateDataSetReal& data,
                                    std::vector<std::vector<float>>& means,
                                    std::vector<std::vector<float>>& sdevs,
                                    const StateDataSetReal* rank_data, int rank_col) {
  std::cerr << "will score pssm moving avg " << pssm << std::endl;
  cur_score = 0.0f;
  // means and sdevs get ncond + 1 rows: one per condition and the last for the scanned count.
  const int ncond = data.m_E;
  // Every value the sweep reads must be there: a missing one would spoil a whole window.
  if (rank_data && (rank_col < 0 || rank_col >= rank_data->m_E))
    FATAL("Ranking experiment " << rank_col << " lies outside the " << rank_data->m_E
                                << " experiments of the ranking data");
  // Every focus gene is checked before anything is ranked, so bad input dies before the calculator
  // or the outputs are touched.
  for (int g = 0; g < promoters.id_space_size(); ++g) {
    if (!genes.get_ind(g)) continue;
    if (g >= data.m_vals.row_size())
      FATAL("Focus gene " << g << " lies outside the " << data.m_vals.row_size()
                          << " genes of the data set");
    for (int c = 0; c < ncond; ++c)
      if (!is_present_val(data.get_var_s_state(c, g)))
        FATAL("Focus gene " << g << " has no value in experiment " << c << " of the data set");
    if (rank_data) {
      if (g >= rank_data->m_vals.row_size())
        FATAL("Focus gene " << g << " lies outside the " << rank_data->m_vals.row_size()
                            << " genes of the ranking data");
      if (!is_present_val(rank_data->get_var_s_state(rank_col, g)))
        FATAL("Focus gene " << g << " has no value in ranking experiment " << rank_col);
    }
  }

  if (!rank_data) {
    rank_by_pssm(pssm);
  } else {
    hits.clear();
    for (int g = 0; g < promoters.id_space_size(); ++g)
      if (genes.get_ind(g))
        hits.push_back({g, std::string::const_iterator(), -rank_data->get_var_s_state(rank_col, g)});
    hits.sort([](const MlHit& a, const MlHit& b) { return a.like > b.like; });
  }
  val_trace.clear();
  score_trace.clear();
  calc.on_reset();

  // A negative MinVars works as 0 here.
  const int mv = min_vars < 0 ? 0 : min_vars;
  float prev = 1000.0f;
  // bin is the group of equal match values being filled, -1 before the first; trail_bin is the
  // oldest group still in the window.
  int bin = -1, trail_bin = 0;
  std::vector<int> counts(1, 0);  // genes per bin, indexed by bin number
  auto trail = hits.begin();
  // k counts genes in the window, n genes scanned, j columns written, last the value of n at the
  // previous column.
  int k = 0, n = 0, j = 0, last = 0;
  // Rows already present are not cleared; each column write resizes a row to j + 2, so a longer
  // row from an earlier call is cut back, and every written row ends with one zero past its last
  // column.
  means.resize(ncond + 1, std::vector<float>(1, 0.0f));
  sdevs.resize(ncond + 1, std::vector<float>(1, 0.0f));
  // Sums in double: the variance of a window is their difference.
  std::vector<double> sum(ncond + 1, 0.0), sq(ncond + 1, 0.0);
  // sign is +1 when a gene enters the window and -1 when it leaves.
  auto move = [&](int g, double sign) {
    for (int c = 0; c < ncond; ++c) {
      const double x = data.get_var_s_state(c, g);
      sum[c] += sign * x;
      sq[c] += sign * x * x;
    }
  };

  for (auto h = hits.begin(); h != hits.end(); ++h) {
    if (k > max_vars) break;
    // A strict drop closes the group just filled: the window is trimmed, valued and maybe written
    // before the new hit opens the next group; the last group is never closed, so it is never
    // valued or written.
    if (prev > h->like) {
      std::cerr << "count = " << k << " val " << h->like << std::endl;
      // The oldest bin leaves while the rest of the window still holds more than MinVars genes.
      while (k > mv + counts[trail_bin]) {
        const float v = trail->like;
        int removed = 0;
        // Groups are runs of equal values in a falling list, so taking genes while like >= v takes
        // exactly the oldest group, and the check below compares its size with counts.
        while (trail != h && trail->like >= v) {
          calc.del_gene(trail->gene);
          move(trail->gene, -1.0);
          ++trail;
          --k;
          ++removed;
        }
        if (removed != counts[trail_bin])
          FATAL("Count mismatch in likelihood bins" << removed << " " << counts[trail_bin]
                                                    << " vals " << v << " " << trail->like
                                                    << "\n");
        std::cerr << "removed bin " << trail_bin << " new count " << k << " bin count "
                  << counts[trail_bin] << std::endl;
        ++trail_bin;
      }
      // With an empty window cur_score keeps its earlier value, 0 at the start.
      if (k > 0) cur_score = set_value();
      // A column is written only when more than half of MinVars genes were scanned since the last
      // one; with MinVars 0 any new gene is enough.
      if (static_cast<float>(n - last) > 0.5f * mv) {
        std::vector<float>& scanned = means[ncond];
        scanned.resize(j + 2, 0.0f);
        scanned[j] = static_cast<float>(n);
        for (int c = 0; c < ncond; ++c) {
          // k is at least 1 here: a column needs n > last, so a gene was added, and trimming stops
          // while more than mv genes would remain.
          const double mean = sum[c] / k;
          // Population variance, mean of squares minus squared mean; values 2, 4, 0 give 20/3 - 4
          // = 8/3.
          double var = sq[c] / k - mean * mean;
          // Rounding can leave a slightly negative value, clamped to 0 below; anything at or below
          // -0.001, or NaN, is fatal.
          if (!(var > -0.001)) FATAL("Negative variance!\n");
          if (var < 0) var = 0.0;
          means[c].resize(j + 2, 0.0f);
          sdevs[c].resize(j + 2, 0.0f);
          means[c][j] = static_cast<float>(mean);
          sdevs[c][j] = static_cast<float>(std::sqrt(var));
        }
        ++j;
        last = n;
      }
      score_trace.push_back(cur_score);
      val_trace.push_back(prev);
      std::cerr << "bin " << bin << " trail_bin " << trail_bin << " count " << k << " score "
                << cur_score << " val " << prev << std::endl;
      if (k > mv)
        std::cerr << prev << "\t" << cur_score << "\tPLOT\t" << k << "\t" << n << std::endl;
      // counts keeps one entry past bin, so its size stays bin + 2.
      ++bin;
      counts.push_back(0);
    } else if (bin == -1) {
      // A first hit not below the start value closes nothing: it opens bin 0 itself.
      bin = 0;
      counts.push_back(0);
    }
    // The hit joins the group being filled and the window.
    ++counts[bin];
    prev = h->like;
    calc.add_gene(h->gene, -1);
    move(h->gene, 1.0);
    ++k;
    ++n;
  }
}
