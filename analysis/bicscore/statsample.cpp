// The sampling shared by both score assessments: option bounds and the writing of the tables.
#include "analysis/bicscore/statsample.h"

#include <fstream>

#include "base/error.h"
#include "base/options.h"

namespace {

// Opens a statistics file for writing; a file that cannot be opened is fatal.
void open_table(std::ofstream& out, const std::string& name) {
  // The stream test catches a file that cannot be created or truncated before any statistics are
  // written to it.
  out.open(name);
  if (!out) FATAL("Cannot open score statistics table " << name << " for writing");
}

}  // namespace

void ScoreStatSampler::dump_stats(std::ostream& stat, std::ostream& glob) {
  score_stats::dump(stat, glob, m_stat_mean, m_stat_max, m_stat_max2, m_glob_max, m_glob_max2);
}

void ScoreStatSampler::read_sampling(options& opts, const std::string& scope, int gene_count,
                                     int rows) {
  // Each row's mean divides by this count, so zero or negative counts are rejected here.
  m_num_samp = opts.get_int(scope, "NumAssessSamp", true);
  if (m_num_samp < 1) FATAL("NumAssessSamp must be at least 1, not " << m_num_samp);
  m_num_glob_samp = opts.get_int(scope, "NumGlobAssessSamp", true);
  const int max_vars = opts.get_int(scope, "AssessMaxVars", true);
  if (max_vars < 0) FATAL("AssessMaxVars must not be negative, not " << max_vars);
  // Set sizes cannot exceed the genes available; for example, AssessMaxVars 50 over 30 genes gives
  // 30 columns, sizes 1..29.
  size_rows(rows, std::min(max_vars, gene_count));
  // Same width as the tables, because dump indexes the totals by the same set sizes.
  m_glob_max.assign(m_max_vars, 0.0f);
  m_glob_max2.assign(m_max_vars, 0.0f);
}

void ScoreStatSampler::write_tables(options& opts, const std::string& scope) {
  std::ofstream stat, glob;
  const std::string stat_name = opts.get_str(scope, "StatTable", true);
  open_table(stat, stat_name);
  const std::string glob_name = opts.get_str(scope, "GlobStatTable", true);
  open_table(glob, glob_name);
  dump_stats(stat, glob);
  // Closing before the check lets a failed write or close stop the run instead of leaving a
  // partial table.
  score_stats::close_table(stat, stat_name);
  score_stats::close_table(glob, glob_name);
}
