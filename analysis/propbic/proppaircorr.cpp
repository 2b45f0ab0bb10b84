// Experiment pair correlations: the pairwise-complete Pearson pass, the data code and the cached
// correlation table.
#include "analysis/propbic/proppaircorr.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"
#include "model/dataset.h"

namespace {
// Missing: the most negative finite float or below, or not a number.
bool present(float x) { return !(x <= -FLT_MAX) && !std::isnan(x); }
}  // namespace

// Only the number of lists is fixed here. The table stays empty until compute or read fills it,
// and a num_exps of 0 gives an empty table that every later call passes over.
PropPairCorr::PropPairCorr(const StateDataSetReal& dataset, int num_exps, float corr_thresh,
                           int min_genes, int logit)
    : m_dataset(dataset), m_corr_thresh(corr_thresh), m_min_genes(min_genes), m_logit(logit) {
  if (num_exps < 0 || num_exps > dataset.m_vals.col_size())
    FATAL("Cannot correlate " << num_exps << " experiments of a data set of "
                              << dataset.m_vals.col_size());
  m_high_corrs.resize(num_exps);
}

void PropPairCorr::compute() {
  const Matrix<float>& vals = m_dataset.m_vals;
  const int E = static_cast<int>(m_high_corrs.size());
  const int genes = vals.row_size();
  for (int i = 0; i < E; ++i) {
    for (int j = i + 1; j < E; ++j) {
      // Population moments in single precision, over the genes present in both experiments.
      int n = genes;
      float sx = 0.0f, sy = 0.0f, sxy = 0.0f, sxx = 0.0f, syy = 0.0f;
      MatrixColIter<const float> ci = vals.get_col(i), cj = vals.get_col(j);
      const MatrixColIter<const float> end = ci.end();
      // n starts at the gene count and loses one for each gene missing in either experiment. In
      // the test data, experiment 1 lacks gene 4 and experiment 4 lacks gene 6, so the pair (1,4)
      // ends with n = 6 of 8.
      for (; ci != end; ++ci, ++cj) {
        const float x = *ci, y = *cj;
        if (!present(x) || !present(y)) {
          --n;
          continue;
        }
        sx += x;
        sy += y;
        sxy += x * y;
        sxx += x * x;
        syy += y * y;
      }
      // With too few shared genes the pair is neither stored nor logged. A min_genes of at least 1
      // also keeps fn nonzero below.
      if (n < m_min_genes) continue;
      const float fn = static_cast<float>(n);
      const float mi = sx / fn, mj = sy / fn;
      // Variances and covariance are taken as the mean of products minus the product of means. The
      // factor 1/n cancels in r, so r equals the sample Pearson value over the shared genes.
      const float vi = sxx / fn - mi * mi;
      const float vj = syy / fn - mj * mj;
      const float cov = sxy / fn - mi * mj;
      const float r = cov / std::sqrt(vi * vj);
      // A constant experiment has zero variance, so r is not a number or infinite. Such a pair is
      // dropped before any comparison or log line.
      if (vi == 0.0f || vj == 0.0f) continue;
      // The comparison is strict, so a correlation equal to the threshold is not stored. Negative
      // correlations are never stored; they are only logged when m_logit is nonzero.
      if (r > m_corr_thresh) {
        if (m_logit != 0)
          std::cerr << "CORR\t" << i << '\t' << j << '\t' << r << '\t' << n << '\t' << mi << '\t'
                    << mj << '\t' << std::sqrt(vi) << '\t' << std::sqrt(vj) << std::endl;
        // Only list i gets the pair, with j > i. Each list therefore holds its partners in
        // ascending j, and list j does not name i.
        m_high_corrs[i].emplace_back(j, r);
      } else if (r < -m_corr_thresh && m_logit != 0) {
        std::cerr << "NEGCORR\t" << i << "\t " << j << '\t' << r << '\t' << n << std::endl;
      }
    }
  }
}

double PropPairCorr::data_code() const {
  const Matrix<float>& vals = m_dataset.m_vals;
  const int E = static_cast<int>(m_high_corrs.size());
  // The diagonal sample needs a gene per experiment; a shorter data set samples what it has.
  const int n = std::min(E, vals.row_size());
  double code = 0.0;
  for (int i = 0; i < n; ++i)
    if (present(vals[i][i])) code += std::fabs(static_cast<double>(vals[i][i]));
  return code;
}

void PropPairCorr::read(const std::string& file) {
  std::ifstream in;
  const bool opened = open_table_file(in, file);
  TableReader lines(in, file);
  // These defaults differ by 1, so a file that cannot be opened always leads to a rebuild.
  double c = 0.0, s = -1.0;
  if (opened) {
    c = data_code();
    // The code line holds one number; anything else counts as no code (the table is rebuilt).
    if (lines.next()) {
      const std::vector<std::string> w = lines.words();
      if (w.size() != 1 || !parse_double(w[0], s)) s = -1.0;
    }
  }
  // The file loads when the stored code is within a thousandth of the current code's magnitude. A
  // code of 1000 accepts 999 through 1001, while a code of 0 accepts only 0. A not-a-number on
  // either side also takes this branch.
  if (std::fabs(c - s) <= std::fabs(c) / 1000.0 || std::isnan(c) || std::isnan(s)) {
    const int E = static_cast<int>(m_high_corrs.size());
    int skipped = 0;
    // Rows are appended to what the lists already hold, so reading twice doubles them. Rows are
    // taken as stored, with neither the threshold nor i < j checked.
    while (lines.next()) {
      const std::vector<std::string> w = lines.words();
      if (w.size() != 3)
        FATAL(lines.where() << ": a correlation row holds 3 fields (i, j, r), not " << w.size());
      const int i = lines.to_int(w[0], "an experiment number");
      const int j = lines.to_int(w[1], "an experiment number");
      const float r = lines.to_float(w[2], "a correlation");
      // Both numbers index experiments of this table.
      if (i < 0 || i >= E || j < 0 || j >= E) {
        std::cerr << lines.where() << ": skipping correlation row " << i << " " << j
                  << " outside experiments 0.." << E - 1 << std::endl;
        ++skipped;
        continue;
      }
      m_high_corrs[i].emplace_back(j, r);
    }
    if (skipped > 0)
      std::cerr << "Skipped " << skipped << " correlation rows of " << file
                << " outside experiments 0.." << E - 1 << std::endl;
    return;
  }
  std::cerr << "Code misamtch " << s - c << " and current " << c << " correlation coding"
            << "\n";
  // The input is released before compute runs and before write truncates the same path.
  in.close();
  compute();
  write(file);
}

void PropPairCorr::write(const std::string& file) {
  std::cerr << "will write " << file << std::endl;
  std::ofstream out(file);
  const bool opened = static_cast<bool>(out);
  if (!opened) std::cerr << "Cannot open correlation table " << file << " for writing" << std::endl;
  // The code goes first, so a table written for one data set is rejected when read against a data
  // set with another diagonal.
  out << data_code() << "\n";
  const int E = static_cast<int>(m_high_corrs.size());
  for (int i = 0; i < E; ++i) {
    std::cerr << "high corr of " << i << " num " << m_high_corrs[i].size() << std::endl;
    for (const auto& [j, r] : m_high_corrs[i]) out << i << '\t' << j << '\t' << r << "\n";
  }
  // A stream that never opened has only been reported, not treated as fatal, and the lists are
  // kept.
  if (!opened) return;
  // A cut-off table with a matching code would be loaded later as if complete.
  out.flush();
  // The flush makes a failed write, such as one to a full device, show before the close.
  if (!out) FATAL("Cannot write correlation table " << file);
  out.close();
  if (!out) FATAL("Cannot close correlation table " << file);
}
