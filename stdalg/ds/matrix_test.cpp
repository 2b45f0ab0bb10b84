// Matrix: element layout, the three resize cases, column walks and the CSV printer.
#include "stdalg/ds/matrix.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Fills the data vector directly in row-major order, so element (i, j) is i * 3 + j + 1; each
// resize case below starts from its own fresh copy.
Matrix<float> two_by_three() {
  Matrix<float> m(2, 3, 0.0f);
  for (int i = 0; i < 6; ++i) m.data[i] = float(i + 1);  // rows [1 2 3] [4 5 6]
  return m;
}

TEST(Matrix, LayoutIsRowMajor) {
  Matrix<float> m(2, 3, 1.5f);
  EXPECT_EQ(m.get_vector().size(), 6u);
  EXPECT_EQ(m.col_size(), 3);
  EXPECT_EQ(m.row_size(), 2);
  m.data[5] = 9;
  EXPECT_EQ(m.get_elem(1, 2), 9);
  m[1][0] = 7;
  EXPECT_EQ(m.data[3], 7);
  m.fill(2);
  EXPECT_EQ(m.data, std::vector<float>(6, 2));
}

TEST(Matrix, ResizeKeepsCellsInBothShapes) {
  struct Case {
    int r, c;
    std::vector<float> want;
  };
  // Each expected vector follows one branch of resize: 4x3 keeps the column count and only appends
  // zeros; 2x5 rebuilds, so row 1 (4 5 6) moves from offset 3 to offset 5; 0x0 clears.
  const Case cases[] = {
      {4, 3, {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}},
      {2, 5, {1, 2, 3, 0, 0, 4, 5, 6, 0, 0}},
      {1, 2, {1, 2}},
      {1, 3, {1, 2, 3}},
      {3, 1, {1, 4, 0}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    Matrix<float> m = two_by_three();
    m.resize(c.r, c.c, 0.0f);
    EXPECT_EQ(m.data, c.want) << c.r << "x" << c.c;
    EXPECT_EQ(m.row_size(), c.r);
    EXPECT_EQ(m.col_size(), c.c);
  }
  Matrix<float> m = two_by_three();
  // resize_rows keeps the three columns, so growing appends a whole row of -1 and shrinking cuts
  // the vector at three elements.
  m.resize_rows(3, -1);
  EXPECT_EQ(m.data, (std::vector<float>{1, 2, 3, 4, 5, 6, -1, -1, -1}));
  m.resize_rows(1, -1);
  EXPECT_EQ(m.data, (std::vector<float>{1, 2, 3}));

  // Vector cells are copied as independent values.
  Matrix<std::vector<int>> v(1, 1, {1, 2});
  // The column count changes, so resize rebuilds: (0,0) is copied over and every new element takes
  // {9}.
  v.resize(2, 2, {9});
  v[0][0].push_back(3);
  EXPECT_EQ(v.get_elem(0, 0), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(v.get_elem(1, 1), (std::vector<int>{9}));
  EXPECT_EQ(v.get_elem(0, 1), (std::vector<int>{9}));
}

TEST(Matrix, ColumnWalkVisitsEveryRow) {
  Matrix<int> m(4, 3, 0);
  for (int i = 0; i < 12; ++i) m.data[i] = i;
  std::vector<int> seen;
  MatrixColIter<int> col = m.get_col(1);
  // end lies count * stride past the column start (data + 1 + 4 * 3), and the loop stops on
  // pointer equality.
  for (MatrixColIter<int> it = col.begin(); it != col.end(); ++it) seen.push_back(*it);
  EXPECT_EQ(seen, (std::vector<int>{1, 4, 7, 10}));
  const Matrix<int>& cm = m;
  int sum = 0;
  for (int x : cm.get_col(2)) sum += x;
  EXPECT_EQ(sum, 2 + 5 + 8 + 11);
}

TEST(Matrix, CsvPrinting) {
  Matrix<float> m(1, 2, 0.0f);
  m.data = {0.5f, 2.0f};
  std::ostringstream os;
  print_csv_matrix(m, os, ',');
  // The separator follows every element, the last one too, and 2.0f prints as "2".
  EXPECT_EQ(os.str(), "0.5,2,\n");
  Matrix<float> two = two_by_three();
  std::ostringstream t;
  print_csv_matrix(two, t, '\t');
  EXPECT_EQ(t.str(), "1\t2\t3\t\n4\t5\t6\t\n");
  std::ostringstream e;
  // A matrix with no rows writes nothing, not even a newline.
  print_csv_matrix(Matrix<float>(), e, ',');
  EXPECT_EQ(e.str(), "");
}

}  // namespace
