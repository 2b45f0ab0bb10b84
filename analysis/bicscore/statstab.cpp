// Score-statistics tables: the writer shared by both assessments and the reader shared by both
// scorers.
#include "analysis/bicscore/statstab.h"

#include <cctype>
#include <fstream>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>

#include "base/error.h"

namespace score_stats {

namespace {

// Skips white space, counting the line ends it passes.
void skip_space(std::istream& in, int& line) {
  for (int c = in.peek(); c != std::char_traits<char>::eof() && std::isspace(c); c = in.peek()) {
    if (c == '\n') ++line;
    in.get();
  }
}

// A number read from the table must end at white space or at the end of the stream.
bool ends_token(std::istream& in) {
  const int c = in.peek();
  return c == std::char_traits<char>::eof() || std::isspace(c);
}

}  // namespace

void dump(std::ostream& stat, std::ostream& glob, const Matrix<float>& mean,
          const Matrix<float>& max, const Matrix<float>& max2, const std::vector<float>& glob_max,
          const std::vector<float>& glob_max2) {
  const int m = mean.col_size();
  for (int r = 0; r < mean.row_size(); ++r)
    for (int k = 1; k < m; ++k)
      stat << r << '\t' << k << '\t' << mean[r][k] << '\t' << max[r][k] << '\t' << max2[r][k]
           << std::endl;
  for (int k = 1; k < m; ++k) glob << k << '\t' << glob_max[k] << '\t' << glob_max2[k] << std::endl;
}

void read(std::istream& stat, Matrix<float>& mean, Matrix<float>& max, Matrix<float>& max2) {
  int line = 1;
  // One field: white space (line ends counted) and a number that takes the whole token.
  auto field = [&](auto& x) {
    skip_space(stat, line);
    return static_cast<bool>(stat >> x) && ends_token(stat);
  };
  while (true) {
    skip_space(stat, line);
    const int row_line = line;
    int r;
    if (!(stat >> r)) return;
    int k = -1;
    float a, b, c;
    if (!ends_token(stat) || !field(k) || !field(a) || !field(b) || !field(c))
      FATAL("Score statistics row " << r << " size " << k
                                    << " ends early or holds a non-number at line " << row_line);
    if (r < 0 || r >= mean.row_size() || k < 0 || k >= mean.col_size())
      FATAL("Score statistics row " << r << " size " << k << " lies outside the tables of "
                                    << mean.row_size() << " rows by " << mean.col_size()
                                    << " sizes at line " << row_line);
    mean[r][k] = a;
    max[r][k] = b;
    max2[r][k] = c;
  }
}

void store_row(int r, const std::vector<float>& sum, const std::vector<float>& max,
               const std::vector<float>& max2, int num_samp, float flat_thresh, bool logit,
               Matrix<float>& mean_t, Matrix<float>& max_t, Matrix<float>& max2_t) {
  for (std::size_t k = 1; k < sum.size(); ++k) {
    const float mean = sum[k] / num_samp;
    mean_t[r][k] = mean;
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
  out.close();
  if (out.fail()) FATAL("Cannot write score statistics table " << name);
}

}  // namespace score_stats
