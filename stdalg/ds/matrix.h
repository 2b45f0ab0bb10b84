// Dense row-major matrices.
//
// Matrix<T> keeps all elements in one vector, row after row, so a row is a contiguous run and a
// column a strided walk (MatrixColIter). Used for expression values (variables x experiments),
// gene x property tables, degree-bin tables and counters; print_csv_matrix writes a float matrix
// as text. No access is bounds-checked.
//
// The float, int and vector<int> instances are compiled once in matrix.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iosfwd>
#include <vector>

// One column seen as a sequence: cur advances by stride; the column ends count * stride elements
// past its first element.
template <class T>
class MatrixColIter {
 public:
  MatrixColIter(T* c, int s, int n) : cur(c), stride(s), count(n) {}

  T& operator*() const { return *cur; }
  T* operator->() const { return cur; }
  MatrixColIter& operator++() {
    cur += stride;
    return *this;
  }
  // The walk from this position to the column's end (call on an iterator at the column start).
  MatrixColIter begin() const { return *this; }
  MatrixColIter end() const {
    return MatrixColIter(cur + static_cast<std::ptrdiff_t>(count) * stride, stride, count);
  }

  T* cur;
  int stride;
  int count;
};

template <class T>
bool operator!=(const MatrixColIter<T>& a, const MatrixColIter<T>& b) {
  return a.cur != b.cur;
}

template <class T>
class Matrix {
 public:
  Matrix() = default;
  Matrix(int r, int c, T value = T()) : data(static_cast<std::size_t>(r) * c, value), cols(c), rows(r) {}

  // Keeps every element whose (row, column) lies in both shapes; the others take value.
  void resize(int r, int c, T value = T()) {
    if (r == 0 && c == 0) {
      data.clear();
      rows = cols = 0;
    } else if (c == cols) {
      data.resize(static_cast<std::size_t>(r) * c, value);
      rows = r;
    } else {
      std::vector<T> fresh(static_cast<std::size_t>(r) * c, value);
      const int keep_rows = std::min(rows, r);
      const int keep_cols = std::min(cols, c);
      for (int i = 0; i < keep_rows; ++i)
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i) * cols, keep_cols,
                    fresh.begin() + static_cast<std::ptrdiff_t>(i) * c);
      data.swap(fresh);
      cols = c;
      rows = r;
    }
  }

  void resize_rows(int r, T value = T()) {
    rows = r;
    data.resize(static_cast<std::size_t>(r) * cols, value);
  }

  void fill(T value) { std::fill(data.begin(), data.end(), value); }

  // Row views: m[i][j] is element (i, j).
  T* operator[](int i) { return data.data() + static_cast<std::ptrdiff_t>(i) * cols; }
  const T* operator[](int i) const { return data.data() + static_cast<std::ptrdiff_t>(i) * cols; }
  T get_elem(int i, int j) const { return data[static_cast<std::size_t>(i) * cols + j]; }

  MatrixColIter<T> get_col(int j) { return MatrixColIter<T>(data.data() + j, cols, rows); }
  MatrixColIter<const T> get_col(int j) const {
    return MatrixColIter<const T>(data.data() + j, cols, rows);
  }

  std::vector<T>& get_vector() { return data; }
  const std::vector<T>& get_vector() const { return data; }
  int col_size() const { return cols; }
  int row_size() const { return rows; }

  std::vector<T> data;
  int cols = 0;
  int rows = 0;
};

// Each row as its elements in the stream's default floating-point format, each followed by sep,
// then a newline.
template <class T>
void print_csv_matrix(const Matrix<T>& m, std::ostream& os, char sep);

extern template class Matrix<float>;
extern template class Matrix<int>;
extern template class Matrix<std::vector<int>>;
extern template class MatrixColIter<float>;
extern template class MatrixColIter<int>;
extern template void print_csv_matrix<float>(const Matrix<float>&, std::ostream&, char);
