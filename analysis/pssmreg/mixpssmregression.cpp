// The PSSM mixture regression: seeding, window scoring, the position fit with its passes, and the
// prediction-based test, output and residuals. See mixpssmregression.h.
#include "analysis/pssmreg/mixpssmregression.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "base/error.h"
#include "nucbox/kmercode.h"
#include "stdalg/alg/fits.h"

namespace {

// Letter code of the fast scan: A 0, C 1, G 2, T 3 (the complement of x is 3 - x), 4 otherwise.
constexpr uint8_t kOther = 4;
uint8_t letter_code(char c) {
  const int b = kmer_base_code(c);
  return b < 0 ? kOther : static_cast<uint8_t>(b);
}
// Column code and weight-row entry of each letter code.
constexpr unsigned char kCodeChar[4] = {'A', 'C', 'G', 'T'};
constexpr int kCodeEntry[4] = {1, 3, 2, 4};

// The fast scan tabulates the products of the other columns over every word of K - 1 letters.
constexpr int kMaxTableLetters = 10;

}  // namespace

MixPssmRegression::MixPssmRegression(DnaSeqGenomePromoters<DnaSequence>& promoters, int from,
                                     int to, const ds_bitvec& genes,
                                     const std::vector<float>& values, float epsilon,
                                     int no_neg_mode, float min_rms_for_star, int norm_counts)
    : m_promoters(promoters),
      m_genes(genes),
      m_from_range(from),
      m_to_range(to),
      m_const(0.0),
      m_rms(kStartRms),
      m_norm_counts(norm_counts),
      m_coefs(8, 0.0),
      m_epsilon(epsilon),
      m_no_neg_mode(no_neg_mode),
      m_min_rms_for_star(min_rms_for_star) {
  if (epsilon > 0) FATAL("Epsilon must be 0 or less, not " << epsilon);
  if (from < 0) FATAL("FromRange must not be negative, not " << from);
  m_vid_to_row.assign(genes.size, -1);
  m_row_to_vid.assign(1, -1);
  const int n = static_cast<int>(genes.on_bits());
  m_yvals.assign(n + 1, 0.0);
  m_wgts.assign(n + 1, std::vector<double>(7, 0.0));
  int r = 1;
  for (ds_bitvec_iter it(genes); int(it) >= 0; ++it, ++r) {
    const int id = it;
    if (id >= static_cast<int>(values.size())) FATAL("No value for gene " << id);
    m_vid_to_row[id] = r;
    m_row_to_vid.push_back(id);
    m_yvals[r] = values[id];
  }
  // No window starts at or past a negative bound, so such a bound leaves an empty profile.
  m_pos_profile.assign(std::max(to, 0), 0.0);
}

// ---- Model and seeding ----

void MixPssmRegression::init_seed(const std::string& seed, int bidir, int index) {
  if (index < -1) FATAL("Bad component index " << index);
  std::string text = seed;
  for (char& ch : text) {
    switch (ch) {
      case 'a': ch = 'A'; break;
      case 'c': ch = 'C'; break;
      case 'g': ch = 'G'; break;
      case 't': ch = 'T'; break;
      case 'n': ch = 'N'; break;
      default:
        if (static_cast<unsigned char>(ch) >= kColumnSize)
          FATAL("Bad seed character code " << int(static_cast<unsigned char>(ch)) << " in seed "
                                           << seed);
    }
  }
  if (index == -1) index = components();
  if (index >= components()) {
    const int n = members();
    m_pssms.resize(index + 1);
    m_star.resize(index + 1);
    m_bidir.resize(index + 1, 0);
    m_mix_coefs.resize(index + 1, 0.0);
    m_scores.resize(index + 1, std::vector<double>(n + 1, 0.0));
  }
  auto& cols = m_pssms[index];
  cols.resize(text.size());
  m_star[index].assign(text.size(), false);
  m_bidir[index] = bidir;
  m_mix_coefs[index] = 1.0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    if (c == '*') {
      cols[i].assign(kColumnSize, 0.25);
      m_star[index][i] = true;
    } else {
      cols[i].assign(kColumnSize, 0.02);
      cols[i][c] = 0.94;
    }
  }
}

// ---- Window scoring ----

bool MixPssmRegression::start_row(int u, int r, int vid, int K, std::vector<double>& row,
                                  int& first, int& end, double& start) const {
  row[1] = row[2] = row[3] = row[4] = 0.0;
  row[5] = 1.0;
  row[6] = 0.0;
  if (r != -1)
    for (int v = 0; v < components(); ++v)
      if (v != u) row[6] += m_mix_coefs[v] * m_scores[v][r];
  const auto& prom = m_promoters.get_promoter(vid);
  const int len = static_cast<int>(prom.get_sequence().size()), eff = prom.effective_length();
  first = std::max(m_from_range, len - eff);
  end = std::min(m_to_range, len - K + 1);
  if (first >= end) return false;
  start = m_norm_counts ? 1.0 / eff : 1.0;
  return true;
}

void MixPssmRegression::score_window(int u, const char* w, int K, int pos, double start,
                                     double factor, int s, std::vector<double>& row) {
  const auto& cols = m_pssms[u];
  const unsigned char* x = reinterpret_cast<const unsigned char*>(w);
  // Both strands add alike: the whole product to entry 0 and the profile, or the product of the
  // other columns into the entry of the letter at pos.
  auto add = [&](double p, int entry) {
    if (pos == -1) {
      row[0] += p;
      m_pos_profile[s] += factor * p;
    } else if (entry) {
      row[entry] += p;
    }
  };
  unsigned char base = '*';
  double p = pssm_window::strand_product<false>(cols, x, K, pos, start, base);
  add(p, pssm_window::forward_entry(base));
  if (!m_bidir[u]) return;
  base = '*';
  p = pssm_window::strand_product<true>(cols, x, K, pos, start, base);
  add(p, pssm_window::reverse_entry(base));
}

void MixPssmRegression::update_coefs(int u, std::vector<double>& row, int vid, int pos,
                                     double factor) {
  const int K = static_cast<int>(m_pssms[u].size());
  int first, end;
  double start;
  if (!start_row(u, m_vid_to_row[vid], vid, K, row, first, end, start)) return;
  const std::string& text = m_promoters.get_promoter(vid).get_sequence();
  for (int s = first; s < end; ++s) score_window(u, text.data() + s, K, pos, start, factor, s, row);
}

void MixPssmRegression::build_codes() {
  const int n = members();
  m_codes.assign(n + 1, {});
  for (int r = 1; r <= n; ++r) {
    const std::string& text = m_promoters.get_promoter(m_row_to_vid[r]).get_sequence();
    auto& cd = m_codes[r];
    cd.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) cd[i] = letter_code(text[i]);
  }
}

void MixPssmRegression::compute_wgts_table(int u, int pos) {
  const auto& cols = m_pssms[u];
  const int K = static_cast<int>(cols.size());
  // table[w] = product over the columns j != pos, in increasing j, of column j's weight of the
  // letter of word w there (first letter most significant): the window product of the plain form.
  std::vector<double> table(1, 1.0), next;
  for (int j = 0; j < K; ++j) {
    if (j == pos) continue;
    next.resize(table.size() * 4);
    for (std::size_t w = 0; w < table.size(); ++w)
      for (int x = 0; x < 4; ++x) next[w * 4 + x] = table[w] * cols[j][kCodeChar[x]];
    table.swap(next);
  }
  if (m_codes.empty()) build_codes();
  const int shift = 2 * (K - 1 - pos);  // bits below the letter at pos
  const uint64_t low = (uint64_t(1) << shift) - 1;
  const uint64_t mask = (uint64_t(1) << (2 * K)) - 1;
  const bool bidir = m_bidir[u] != 0;
  const int n = members();
  for (int r = 1; r <= n; ++r) {
    auto& row = m_wgts[r];
    const int vid = m_row_to_vid[r];
    int first, end;
    double start;
    if (!start_row(u, r, vid, K, row, first, end, start)) continue;
    const std::string& text = m_promoters.get_promoter(vid).get_sequence();
    // One pass over the characters keeps the window's word on both strands (the reverse word is
    // the reverse complement, read against the columns in order) and the last other character;
    // windows of the four letters only cost two table reads, the others take the plain form.
    const uint8_t* cd = m_codes[r].data();
    double acc[4] = {0, 0, 0, 0};
    uint64_t fw = 0, rc = 0;
    int last_other = -1;
    const int top = 2 * (K - 1);
    for (int i = first; i < end + K - 1; ++i) {
      const uint8_t x = cd[i];
      if (x == kOther) last_other = i;
      const uint64_t b = x & 3u;
      fw = ((fw << 2) | b) & mask;
      rc = (rc >> 2) | ((3u - b) << top);
      const int s = i - K + 1;
      if (s < first) continue;
      if (last_other >= s) {
        // The plain form adds to the row directly; the fast sums join it at the end.
        score_window(u, text.data() + s, K, pos, start, 0.0, s, row);
        continue;
      }
      acc[(fw >> shift) & 3u] += table[((fw >> (shift + 2)) << shift) | (fw & low)];
      if (bidir) acc[(rc >> shift) & 3u] += table[((rc >> (shift + 2)) << shift) | (rc & low)];
    }
    for (int x = 0; x < 4; ++x) row[kCodeEntry[x]] += start * acc[x];
  }
}

void MixPssmRegression::compute_wgts(int u, int pos) {
  const int K = static_cast<int>(m_pssms[u].size());
  if (m_fast_scan && pos >= 0 && K - 1 <= kMaxTableLetters) {
    compute_wgts_table(u, pos);
    return;
  }
  for (int r = 1; r <= members(); ++r) update_coefs(u, m_wgts[r], m_row_to_vid[r], pos, -1.0);
}

// ---- The fit ----

float MixPssmRegression::optimize() {
  m_rms = kStartRms;
  float prev = kStartPrevRms;
  while (m_rms - prev < m_epsilon) {
    prev = m_rms;
    for (int u = 0; u < components(); ++u) {
      for (int p = 0; p < static_cast<int>(m_pssms[u].size()); ++p) {
        compute_wgts(u, p);
        reopti_pos(u, p);
        std::cerr << "pos " << p << " RMS " << m_rms << "\n";
      }
      std::cerr << "mix " << u << " delta in current iter = " << (m_rms - prev);
    }
  }
  m_codes.clear();
  m_codes.shrink_to_fit();
  std::cerr << "Done optimize, rms = " << m_rms << " const " << m_const << "\n";
  for (int u = 0; u < components(); ++u) {
    std::cerr << "MIX " << u << " coef " << m_mix_coefs[u] << "\n";
    for (int p = 0; p < static_cast<int>(m_pssms[u].size()); ++p) {
      const auto& col = m_pssms[u][p];
      std::cerr << p << "\t" << col['A'] << "\t" << col['G'] << "\t" << col['C'] << "\t" << col['T']
                << "\n";
    }
  }
  return m_rms;
}

void MixPssmRegression::reopti_pos(int u, int p) {
  auto& col = m_pssms[u][p];
  const bool star = m_star[u][p];
  std::cerr << "prev coefs " << col['A'] << " " << col['G'] << " " << col['C'] << " " << col['T']
            << "\n";
  // Column k of the weight rows and coefficient k belong to letter k: the four bases, the
  // constant 'N' and the other components 'O'.
  char letters[7] = {0, 'A', 'G', 'C', 'T', 'N', 'O'};
  int c = 6;
  double chisq = 0.0, rms = 0.0;
  const int n = members();
  for (;;) {
    std::cerr << "least square with max c " << c << "\n";
    least_square(m_wgts, m_yvals, m_coefs, c, chisq);
    rms = std::sqrt(chisq / (n + 1));
    for (int k = 1; k <= c; ++k) std::cerr << "coef " << letters[k] << m_coefs[k] << "\n";
    if (star && (m_rms - rms) < m_min_rms_for_star) {
      std::cerr << "Will not generalize star since rms delta is too small"
                << "\n";
      return;
    }
    std::cerr << "rms was " << rms << "\n";
    if (!m_no_neg_mode) break;
    bool removed = false;
    for (int k = 1; k <= c; ++k) {
      if (letters[k] == 'N' || !(m_coefs[k] < 0)) continue;
      std::cerr << "remove char " << letters[k] << "\t coef " << m_coefs[k] << "\n";
      std::swap(letters[k], letters[c]);
      m_coefs[c] = 0.0;
      for (auto& row : m_wgts) row[k] = row[c];
      --c;
      removed = true;
    }
    if (!removed) break;
  }
  m_star[u][p] = false;
  m_rms = static_cast<float>(rms);

  double sum = 0.0, other = 0.0, cst = 0.0;
  for (int k = 1; k <= c; ++k) {
    if (letters[k] == 'N')
      cst = m_coefs[k];
    else if (letters[k] == 'O')
      other = m_coefs[k];
    else
      sum += m_coefs[k];
  }
  std::cerr << "will update mix coefs: curmix " << sum << " other mix factor = " << other << "\n";
  for (double& m : m_mix_coefs) m *= other;
  m_mix_coefs[u] = sum;
  m_const = cst;
  // A component sum of 0 (in no-negative mode, of 0 or less) leaves the coefficients unscaled:
  // no window in range gives the all-zero minimum-norm fit, which must not become NaN weights.
  double divisor = sum;
  if ((m_no_neg_mode && sum <= 0) || sum == 0) divisor = 1.0;

  col.assign(kColumnSize, 0.0);
  double slot[5] = {0, 0, 0, 0, 0};
  for (int k = 1; k <= c; ++k) {
    const int e = pssm_window::forward_entry(static_cast<unsigned char>(letters[k]));
    if (!e) continue;
    const double q = m_coefs[k] / divisor;
    std::cerr << "set " << letters[k] << " to  " << q << "\n";
    col[static_cast<unsigned char>(letters[k])] = q;
    slot[e] = q;
  }
  // The removals never overwrite the weight column of a base still in use, so this is the
  // component's new score of every gene.
  for (int r = 1; r <= n; ++r) {
    const auto& row = m_wgts[r];
    m_scores[u][r] = slot[1] * row[1] + slot[2] * row[2] + slot[3] * row[3] + slot[4] * row[4];
  }
  std::cerr << "after opti pos " << chisq << "\n";
  std::cerr << "new coefs " << col['A'] << " " << col['G'] << " " << col['C'] << " " << col['T']
            << " const " << m_const << "\n";
}

// ---- Test, output and residuals ----

double MixPssmRegression::predict(int vid, bool test_factor) {
  std::vector<double> row(7, 0.0);
  double pred = m_const;
  for (int u = 0; u < components(); ++u) {
    row[0] = 0.0;
    update_coefs(u, row, vid, -1, test_factor ? m_mix_coefs[u] : -1.0);
    pred += m_mix_coefs[u] * row[0];
  }
  return pred;
}

void MixPssmRegression::get_diff_vector(std::vector<float>& diff, float& avg, float& var) {
  std::cerr << "todiff sz " << diff.size() << " max_vid " << m_genes.size << "\n";
  avg = 0;
  var = 0;
  for (ds_bitvec_iter it(m_genes); int(it) >= 0; ++it) {
    const int vid = it;
    if (vid >= static_cast<int>(diff.size())) FATAL("No residual entry for gene " << vid);
    const double pred = predict(vid, false);
    const double y = m_yvals[m_vid_to_row[vid]];
    diff[vid] = static_cast<float>(y - pred);
    avg += diff[vid];
    var += diff[vid] * diff[vid];
    if (std::isnan(avg))
      FATAL_AT("MixPssmRegression", 451,
               "Nan at avg vid " << vid << " v " << pred << " chip = " << y);
  }
  const int m = members();
  std::cerr << "relev onb " << m << "\n";
  std::cerr << "in upd diff rms was " << std::sqrt(var / m) << " avg " << avg / m << "\n";
  avg = avg / m;
  var = var / m - avg * avg;
  std::cerr << "avg = " << avg << " var " << var << "\n";
}

float MixPssmRegression::test(const ds_bitvec& test_genes, const std::vector<float>& values,
                              std::ostream& pred_out, std::ostream& profile_out) {
  std::fill(m_pos_profile.begin(), m_pos_profile.end(), 0.0);
  float sum = 0;
  for (int vid = 0; vid < m_genes.size; ++vid) {
    if (!test_genes.get_ind(vid)) continue;
    if (vid >= static_cast<int>(values.size())) FATAL("No value for gene " << vid);
    const double pred = predict(vid, true);
    pred_out << vid << "\t" << pred << "\t" << values[vid] << "\n";
    const float d = static_cast<float>(pred - values[vid]);
    sum += d * d;
  }
  for (int p = m_from_range; p < m_to_range; ++p)
    profile_out << p << "\t" << m_pos_profile[p] << "\n";
  // Lines lost to a full disk or a closed pipe must not pass for written.
  if (!pred_out.flush()) FATAL("cannot write the predictions");
  if (!profile_out.flush()) FATAL("cannot write the position profile");
  return std::sqrt(sum / static_cast<float>(test_genes.on_bits()));
}

float MixPssmRegression::output_pssm(std::ostream& out, int id, int u) {
  float product = 1.0f;
  for (int p = 0; p < static_cast<int>(m_pssms[u].size()); ++p) {
    const auto& col = m_pssms[u][p];
    const float s = static_cast<float>(col['C'] + col['A'] + col['G'] + col['T']);
    product *= s;
    out << id << "\t" << p << "\t" << m_mix_coefs[u] << "\t" << col['A'] / s << "\t" << col['C'] / s
        << "\t" << col['G'] / s << "\t" << col['T'] / s << "\n";
  }
  if (!out.flush()) FATAL("cannot write the table of component " << u);
  return product;
}
