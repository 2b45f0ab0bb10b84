// Regression of gene values on one PSSM's match score. See pssmregression.h.
#include "analysis/pssmreg/pssmregression.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <utility>

#include "analysis/pssmreg/pssmwindow.h"
#include "base/error.h"
#include "stdalg/alg/fits.h"

PssmRegression::PssmRegression(DnaSeqGenomePromoters<DnaSequence>& promoters,
                               const std::string& seed, int bidir, int from_range, int to_range,
                               const ds_bitvec& genes, std::vector<float>& values, float epsilon,
                               int no_neg_mode, float min_rms_for_star)
    : m_bidir(bidir),
      m_promoters(promoters),
      m_genes(genes),
      m_from_range(from_range),
      m_to_range(to_range),
      m_rms(kStartRms),
      m_coefs(7, 0.0f),
      m_const(0.0f),
      m_epsilon(epsilon),
      m_no_neg_mode(no_neg_mode),
      m_min_rms_for_star(min_rms_for_star) {
  if (seed.empty()) FATAL("Empty seed");
  if (epsilon > 0) FATAL("Epsilon must be 0 or less, not " << epsilon);
  if (from_range < 0) FATAL("FromRange must not be negative, not " << from_range);
  const int n = static_cast<int>(genes.on_bits());
  // Index 0 of m_yvals and m_wgts is left unused: the training genes fill rows 1..n in the bit
  // order of genes, the same order compute_wgts walks, so row j of the weights always meets value
  // j.
  m_yvals.assign(n + 1, 0.0f);
  m_wgts.assign(n + 1, std::vector<float>(6, 0.0f));
  int j = 1;
  for (ds_bitvec_iter it(genes); int(it) >= 0; ++it) {
    if (int(it) >= static_cast<int>(values.size())) FATAL("No value for gene " << int(it));
    m_yvals[j++] = values[int(it)];
  }
  const int L = static_cast<int>(seed.size());
  m_pssm.assign(L, std::vector<float>(kRowSize, 0.0f));
  m_star.assign(L, false);
  for (int p = 0; p < L; ++p) {
    unsigned char c = seed[p];
    // Only these five lower-case letters are folded; any other lower-case letter has a code of 97
    // or more, so it fails the kRowSize check below.
    if (c == 'a' || c == 'c' || c == 'g' || c == 't' || c == 'n') c = c - 'a' + 'A';
    if (c == '*') {
      m_pssm[p].assign(kRowSize, 0.25f);
      m_star[p] = true;
    } else if (c >= kRowSize) {
      FATAL("Bad seed character code " << int(c) << " in seed " << seed);
    } else {
      // A seed letter gets 0.94 and every other code 0.02, so seed "AC" on the window "AC" scores
      // 0.94 × 0.94 = 0.8836 and on "GT" 0.02 × 0.02 = 0.0004.
      m_pssm[p].assign(kRowSize, 0.02f);
      m_pssm[p][c] = 0.94f;
    }
  }
}

void PssmRegression::update_coefs(std::vector<float>& row, int gene, int pos) {
  // row[5] stays 1 as the constant's column in the least-squares fit, which reopti_pos labels 'N'.
  row[1] = row[2] = row[3] = row[4] = 0.0f;
  row[5] = 1.0f;
  const std::string& S = m_promoters.get_promoter(gene).get_sequence();
  const int len = static_cast<int>(S.size()), L = static_cast<int>(m_pssm.size());
  double full = 0.0, w[5] = {0, 0, 0, 0, 0};
  // Both strands add alike: the whole product, or the product of the other rows into the entry
  // of the letter at pos.
  auto add = [&](double p, int entry) {
    // With pos -1 every product counts toward the full score; otherwise entry 0 (a letter with no
    // weight entry) drops the product.
    if (pos == -1)
      full += p;
    else if (entry)
      w[entry] += p;
  };
  // Every window that fits. A NUL (padding) ends a window with 0 on both strands; a character of
  // code 85 or more has no row entry and scores like N on the forward strand.
  for (int s = m_from_range; s < m_to_range && s <= len - L; ++s) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(S.data()) + s;
    unsigned char letter = 0;
    // forward_entry maps the reported letter to entries 1..4 in the order A, G, C, T, the order
    // reopti_pos and go read them back in.
    double p = pssm_window::strand_product<false>(m_pssm, x, L, pos, 1.0, letter);
    add(p, pssm_window::forward_entry(letter));
    if (!m_bidir) continue;
    // Cleared again so the reverse strand cannot inherit the forward strand's letter.
    letter = 0;
    p = pssm_window::strand_product<true>(m_pssm, x, L, pos, 1.0, letter);
    add(p, pssm_window::reverse_entry(letter));
  }
  // The full score is added to row[0], not assigned, so callers must pass a zeroed row, as
  // full_score does.
  if (pos == -1)
    row[0] += static_cast<float>(full);
  else
    for (int b = 1; b <= 4; ++b) row[b] = static_cast<float>(w[b]);
}

float PssmRegression::full_score(int gene) {
  std::vector<float> row(6, 0.0f);
  update_coefs(row, gene, -1);
  return row[0];
}

void PssmRegression::compute_wgts(int pos) {
  int j = 1;
  for (ds_bitvec_iter it(m_genes); int(it) >= 0; ++it) update_coefs(m_wgts[j++], int(it), pos);
}

void PssmRegression::reopti_pos(int pos) {
  auto& row = m_pssm[pos];
  const bool star = m_star[pos];
  std::cerr << "prev coefs " << row['A'] << " " << row['G'] << " " << row['C'] << " " << row['T']
            << "\n";
  char letters[6] = {0, 'A', 'G', 'C', 'T', 'N'};
  int max_c = 5;
  float sse = 0.0f, rms = 0.0f;
  const int n = static_cast<int>(m_wgts.size()) - 1;
  for (;;) {
    std::cerr << "least square with max c " << max_c << "\n";
    // Fits columns 1..max_c only; in no-negative mode each dropped letter's column is overwritten
    // by the last active one and max_c shrinks before the refit.
    least_square(m_wgts, m_yvals, m_coefs, max_c, sse);
    rms = std::sqrt(sse / static_cast<float>(n + 1));
    // m_rms is still kStartRms on the first pass, so an open position is refused only on a later
    // pass; on refusal the row, m_star and m_rms stay as they were.
    if (star && m_rms - rms < m_min_rms_for_star) {
      std::cerr << "Will not generalize star since rms delta is too small\n";
      return;
    }
    std::cerr << "rms was " << rms << "\n";
    if (!m_no_neg_mode) break;
    bool removed = false;
    for (int i = 1; i <= max_c; ++i) {
      // The constant column 'N' may stay negative; only letter columns are dropped.
      if (letters[i] == 'N' || !(m_coefs[i] < 0)) continue;
      std::cerr << "remove char " << letters[i] << "\t coef " << m_coefs[i] << "\n";
      std::swap(letters[i], letters[max_c]);
      for (auto& w : m_wgts) w[i] = w[max_c];
      --max_c;
      removed = true;
    }
    if (!removed) break;
  }
  m_star[pos] = false;
  m_rms = rms;
  // Clearing first leaves dropped letters and every other character code at 0.
  row.assign(kRowSize, 0.0f);
  m_const = 0.0f;
  for (int i = 1; i <= max_c; ++i) {
    if (letters[i] == 'N') {
      m_const = m_coefs[i];
    } else {
      std::cerr << "set " << letters[i] << " to  " << m_coefs[i] << "\n";
      row[static_cast<unsigned char>(letters[i])] = m_coefs[i];
    }
  }
  std::cerr << "after opti pos " << sse << "\n";
  std::cerr << "new coefs " << row['A'] << " " << row['G'] << " " << row['C'] << " " << row['T']
            << " const " << m_const << "\n";
}

float PssmRegression::go() {
  m_rms = kStartRms;
  float prev = kStartPrevRms;
  const int L = static_cast<int>(m_pssm.size());
  // epsilon is 0 or less, so passes go on while the last pass lowered the RMS by more than its
  // magnitude; kStartRms lies below kStartPrevRms, so the first pass always runs.
  while (m_rms - prev < m_epsilon) {
    prev = m_rms;
    for (int pos = 0; pos < L; ++pos) {
      compute_wgts(pos);
      reopti_pos(pos);
      std::cerr << "pos " << pos << " RMS " << m_rms << "\n";
    }
    std::cerr << "delta in current iter = " << (m_rms - prev);
  }
  // The plot: per training gene, the last position's fitted value without the constant, and the
  // negated response.
  std::ofstream plot("regdone_plot.txt");
  // When the file cannot be opened the plot is skipped; only a failed write is fatal.
  if (plot) {
    // m_wgts still holds the weights from compute_wgts of the last position, so these are that
    // position's fitted values.
    const auto& last = m_pssm[L - 1];
    for (std::size_t j = 1; j < m_wgts.size(); ++j) {
      const auto& w = m_wgts[j];
      const float v = last['A'] * w[1] + last['G'] * w[2] + last['C'] * w[3] + last['T'] * w[4];
      plot << v << "\t" << -m_yvals[j] << "\n";
    }
    plot.close();
    if (!plot) FATAL("Cannot write regdone_plot.txt");
  }
  return m_rms;
}

float PssmRegression::test(const ds_bitvec& genes, const std::vector<float>& values,
                           std::ostream& out) {
  float sum = 0.0f;
  // Only gene ids below m_genes.size are looked at; the score excludes m_const, and an empty genes
  // gives 0/0, a NaN RMS.
  for (int g = 0; g < m_genes.size; ++g) {
    if (!genes.get_ind(g)) continue;
    if (g >= static_cast<int>(values.size())) FATAL("No value for gene " << g);
    const float s = full_score(g);
    out << s << "\t" << values[g] << "\n";
    sum += (s - values[g]) * (s - values[g]);
  }
  // Lines lost to a full disk or a closed pipe must not pass for written.
  if (!out.flush()) FATAL("cannot write the predictions");
  return std::sqrt(sum / static_cast<float>(genes.on_bits()));
}

void PssmRegression::update_yvals(const ds_bitvec& genes, std::vector<float>& values) {
  for (int g = 0; g < m_genes.size; ++g) {
    if (!genes.get_ind(g)) continue;
    if (g >= static_cast<int>(values.size())) FATAL("No value for gene " << g);
    // Adds rather than sets, so a second call adds the prediction again.
    values[g] = values[g] + m_const + full_score(g);
  }
}

float PssmRegression::output_pssm(std::ostream& out, int id) {
  float product = 1.0f;
  for (int p = 0; p < static_cast<int>(m_pssm.size()); ++p) {
    const auto& r = m_pssm[p];
    // The product of these row sums is the return value; each printed value is divided by its own
    // row's sum.
    const float sum = r['C'] + r['A'] + r['G'] + r['T'];
    product *= sum;
    out << id << "\t" << p << "\t" << r['A'] / sum << "\t" << r['C'] / sum << "\t" << r['G'] / sum
        << "\t" << r['T'] / sum << "\n";
  }
  if (!out.flush()) FATAL("cannot write the PSSM table");
  return product;
}
