// Score-statistics tables: per row (condition or property node) and set size, the mean, maximum and
// second maximum of the weight random gene sets reach, and per set size the two largest whole-set
// totals.
//
// The assessments (expassess.h, kelpassess.h) sample the statistics once and write them here; the
// incremental scorers (kelpcalc.h, assocpatscore.h) read the per-row table back. A cell whose
// maximum lies within the assessment's flatness threshold of its mean carries the flat mark, the
// largest finite float as both maxima, so no finite value beats its second maximum. Numbers are
// written in the stream's default format (6 significant digits); every line is flushed.
#pragma once

#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

#include "stdalg/ds/matrix.h"

namespace score_stats {

constexpr float kFlatMark = std::numeric_limits<float>::max();
constexpr float kLowest = std::numeric_limits<float>::lowest();

// Writes "r k mean max max2" for every row r and size k = 1 .. M - 1 (M = the tables' width), then
// "k glob_max glob_max2" for k = 1 .. M - 1, TAB-separated.
void dump(std::ostream& stat, std::ostream& glob, const Matrix<float>& mean,
          const Matrix<float>& max, const Matrix<float>& max2, const std::vector<float>& glob_max,
          const std::vector<float>& glob_max2);

// Reads every row "r k mean max max2" of the stream (source: its file name) into cell [r][k] of
// the three tables (equally shaped); later rows overwrite earlier ones, line ends are separators.
// Fatal, naming the file and line: a row naming a cell outside the tables, a row cut short, a
// field that is not a whole number (a comment or header line included), a statistic that is not
// finite; a stream without rows when the tables have a set size to fill, and a table that lacks
// the cell of some row r and set size k = 1 .. M - 1 (written for fewer rows or set sizes, or cut
// short), whose scores would be measured against zeros.
void read(std::istream& stat, const std::string& source, Matrix<float>& mean, Matrix<float>& max,
          Matrix<float>& max2);

// Row r of the three tables from the samples of every set size k = 1 .. M - 1: the mean of the
// num_samp sampled values, and their maximum and second maximum, or the flat mark in both where
// is_flat(max, mean, flat_thresh). With logit, one "BESA eid r stats mean max2 max" line per size.
void store_row(int r, const std::vector<float>& sum, const std::vector<float>& max,
               const std::vector<float>& max2, int num_samp, float flat_thresh, bool logit,
               Matrix<float>& mean_t, Matrix<float>& max_t, Matrix<float>& max2_t);

// Closes a written table; a write or the close that failed (disk full) is fatal naming the file.
void close_table(std::ofstream& out, const std::string& name);

// The flat mark test of a sampled cell: |(max - mean) / mean| strictly below thresh (a NaN or
// infinite ratio is not).
inline bool is_flat(float max, float mean, float thresh) {
  const float r = (max - mean) / mean;
  return (r < 0 ? -r : r) < thresh;
}

// One sampled value into the running extremes: a value above the maximum pushes the old maximum
// down as the second candidate.
inline void push_extremes(float x, float& max, float& max2) {
  float cand = x;
  if (x > max) {
    cand = max;
    max = x;
  }
  if (cand > max2) max2 = cand;
}

}  // namespace score_stats

// The per-row tables that an assessment samples and a scorer reads, [row][set size] for the set
// sizes below m_max_vars.
struct ScoreStatRows {
  // Takes the bound and makes the three tables rows x max_vars, all zero.
  void size_rows(int rows, int max_vars);

  int m_max_vars = 0;
  Matrix<float> m_stat_mean;
  Matrix<float> m_stat_max;
  Matrix<float> m_stat_max2;
};
