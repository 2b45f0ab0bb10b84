// Score-statistics tables: the writer shared by both assessments and the reader shared by both
// scorers.
#include "analysis/bicscore/statstab.h"

#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>

#include "base/error.h"
#include "base/tablereader.h"

namespace score_stats {

void dump(std::ostream& stat, std::ostream& glob, const Matrix<float>& mean,
          const Matrix<float>& max, const Matrix<float>& max2, const std::vector<float>& glob_max,
          const std::vector<float>& glob_max2) {
  // Column 0 (set size 0) is never written, so sizes run 1 .. m - 1; glob_max must be at least m
  // long.
  const int m = mean.col_size();
  for (int r = 0; r < mean.row_size(); ++r)
    for (int k = 1; k < m; ++k)
      stat << r << '\t' << k << '\t' << mean[r][k] << '\t' << max[r][k] << '\t' << max2[r][k]
           << std::endl;
  for (int k = 1; k < m; ++k) glob << k << '\t' << glob_max[k] << '\t' << glob_max2[k] << std::endl;
}

void read(std::istream& stat, const std::string& source, Matrix<float>& mean, Matrix<float>& max,
          Matrix<float>& max2) {
  TableReader table(stat, source);
  const int rows = mean.row_size(), sizes = mean.col_size();
  bool any = false;
  // The cells read, [r][k]: every row id and set size 1 .. sizes - 1 must have one, or the
  // scores of that cell would be measured against zeros.
  std::vector<char> seen(static_cast<size_t>(rows) * sizes, 0);
  while (table.more()) {
    // The allowed ranges come from the table shape, so a row outside the tables is fatal rather
    // than written out of bounds.
    const int r = table.int_field("a row id", 0, rows - 1);
    const int k = table.int_field("a set size", 0, sizes - 1);
    const float a = table.float_field("a mean");
    const float b = table.float_field("a maximum");
    const float c = table.float_field("a second maximum");
    mean[r][k] = a;
    max[r][k] = b;
    max2[r][k] = c;
    seen[static_cast<size_t>(r) * sizes + k] = 1;
    any = true;
  }
  // With no row or no size to fill, an empty stream is accepted.
  if (rows == 0 || sizes <= 1) return;
  if (!any) FATAL(source << ": holds no score statistics row");
  long long missing = 0;
  int first_r = -1, first_k = -1;
  for (int r = 0; r < rows; ++r)
    for (int k = 1; k < sizes; ++k)
      if (!seen[static_cast<size_t>(r) * sizes + k] && missing++ == 0) {
        first_r = r;
        first_k = k;
      }
  if (missing > 0)
    FATAL(source << ": no score statistics of row " << first_r << " set size " << first_k << " ("
                 << missing << " of " << static_cast<long long>(rows) * (sizes - 1)
                 << " cells missing; the table must hold rows 0.." << rows - 1
                 << " for set sizes 1.." << sizes - 1 << ": build it again for this run)");
}

void store_row(int r, const std::vector<float>& sum, const std::vector<float>& max,
               const std::vector<float>& max2, int num_samp, float flat_thresh, bool logit,
               Matrix<float>& mean_t, Matrix<float>& max_t, Matrix<float>& max2_t) {
  for (std::size_t k = 1; k < sum.size(); ++k) {
    // Index 0 of the sample vectors is unused, matching the unwritten column 0.
    const float mean = sum[k] / num_samp;
    mean_t[r][k] = mean;
    // For example, max 1.05 and mean 1.0 with threshold 0.1 give a ratio of 0.05, which is flat,
    // so both maxima get the mark.
    if (is_flat(max[k], mean, flat_thresh)) {
      max_t[r][k] = max2_t[r][k] = kFlatMark;
    } else {
      max_t[r][k] = max[k];
      max2_t[r][k] = max2[k];
    }
    if (logit)
      std::cerr << "BESA eid " << r << " stats " << mean_t[r][k] << '\t' << max2_t[r][k] << '\t'
                << max_t[r][k] << std::endl;
  }
}

void close_table(std::ofstream& out, const std::string& name) {
  // The failbit stays set, so checking after close also catches earlier failed writes.
  out.close();
  if (out.fail()) FATAL("Cannot write score statistics table " << name);
}

}  // namespace score_stats

void ScoreStatRows::size_rows(int rows, int max_vars) {
  m_max_vars = max_vars;
  // All three tables start as equal-shaped zeros, which read() and store_row() then fill cell by
  // cell.
  m_stat_mean = Matrix<float>(rows, max_vars, 0.0f);
  m_stat_max = m_stat_mean;
  m_stat_max2 = m_stat_mean;
}
