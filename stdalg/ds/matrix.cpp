// The float, int and vector<int> instances of the matrix, and the CSV printer of float matrices.
#include "stdalg/ds/matrix.h"

#include <ostream>

template <class T>
void print_csv_matrix(const Matrix<T>& m, std::ostream& os, char sep) {
  for (int i = 0; i < m.rows; ++i) {
    const T* row = m[i];
    for (int j = 0; j < m.cols; ++j) os << static_cast<double>(row[j]) << sep;
    os << "\n";
  }
}

template class Matrix<float>;
template class Matrix<int>;
template class Matrix<std::vector<int>>;
template class MatrixColIter<float>;
template class MatrixColIter<int>;
template void print_csv_matrix<float>(const Matrix<float>&, std::ostream&, char);
