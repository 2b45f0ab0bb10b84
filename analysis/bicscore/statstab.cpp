// Score-statistics tables: the writer shared by both assessments and the reader shared by both
// scorers.
#include "analysis/bicscore/statstab.h"

#include <istream>
#include <ostream>

#include "base/error.h"

namespace score_stats {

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
  int r;
  while (stat >> r) {
    int k = -1;
    float a, b, c;
    if (!(stat >> k >> a >> b >> c))
      FATAL("Score statistics row " << r << " size " << k
                                    << " ends early or holds a non-number");
    if (r < 0 || r >= mean.row_size() || k < 0 || k >= mean.col_size())
      FATAL("Score statistics row " << r << " size " << k << " lies outside the tables of "
                                    << mean.row_size() << " rows by " << mean.col_size()
                                    << " sizes");
    mean[r][k] = a;
    max[r][k] = b;
    max2[r][k] = c;
  }
}

}  // namespace score_stats
