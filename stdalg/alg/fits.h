// Dense fitting: linear least squares through the singular value decomposition, Gauss-Jordan
// inversion of a small system, and a robust straight-line fit minimising absolute deviations.
// The motif-regression code fits activity models with least_square; the conservation code fits
// robust lines with medfit.
//
// Index bases are part of the interface: the SVD routines, least_square, medfit and rofunc take
// 1-based vectors and matrices (element 0 and row 0 exist but are not used); gaussj is 0-based.
// Matrices are vectors of row vectors.
#pragma once

#include <vector>

// Unweighted least squares: rows 1 .. A.size() - 1 of A hold the ma basis-function values of one
// data point in columns 1 .. ma, y[1..] the observations. a[1..ma] receives the coefficients
// (minimum-norm when the design is rank-deficient), chisq the residual sum of squares.
void least_square(std::vector<std::vector<double>>& A, std::vector<double>& y,
                  std::vector<double>& a, int ma, double& chisq);
// The same for single-precision data (computed in double precision).
void least_square(std::vector<std::vector<float>>& A, std::vector<float>& y,
                  std::vector<float>& a, int ma, float& chisq);

// Weighted least squares with standard deviations sig[1..ndata]. u receives the left singular
// vectors of the scaled design, v the right ones, w the singular values, those below 1e-5 of the
// largest set to 0.
void svdfit(std::vector<std::vector<double>>& A, std::vector<double>& y,
            std::vector<double>& sig, int ndata, std::vector<double>& a, int ma,
            std::vector<std::vector<double>>& u, std::vector<std::vector<double>>& v,
            std::vector<double>& w, double* chisq);

// a[1..m][1..n] = U diag(w) V^T; a is replaced by U. The singular values are not sorted.
void svdcmp(std::vector<std::vector<double>>& a, int m, int n, std::vector<double>& w,
            std::vector<std::vector<double>>& v);
// x = V diag(1 / w) U^T b, leaving out the terms with w[j] = 0.
void svbksb(std::vector<std::vector<double>>& u, std::vector<double>& w,
            std::vector<std::vector<double>>& v, int m, int n, std::vector<double>& b,
            std::vector<double>& x);
// Covariance of the fitted coefficients: cvm[i][j] = sum_k v[i][k] v[j][k] / w[k]^2, w[k] != 0.
void svdvar(std::vector<std::vector<double>>& v, int ma, std::vector<double>& w,
            std::vector<std::vector<double>>& cvm);
// sqrt(a^2 + b^2) without destructive overflow or underflow.
double pythag(double a, double b);

// Solves a x = b with full pivoting (0-based, single precision): a becomes its inverse, b the
// solutions; 1 on success, 0 for a singular matrix. work is scratch (three rows of n entries).
int gaussj(std::vector<std::vector<float>>& a, std::vector<std::vector<float>>& b,
           std::vector<std::vector<int>>& work);

// The line y = a + b x with the least sum of absolute deviations over the points 1..ndata,
// exactly (up to rounding): a line through two of the points, found by descent from the
// least-squares line, which is printed on standard error ("aa = ... bb ..."). With all x equal,
// the horizontal line through the median y. abdev receives the mean absolute deviation. A point
// whose x or y is NaN or infinite is fatal, naming it. Sets the file-level state that rofunc
// reads: one robust fit at a time.
void medfit(std::vector<float>& x, std::vector<float>& y, int ndata, float* a, float* b,
            float* abdev);
// For the current robust fit and slope b: the median intercept and the absolute deviation sum
// are kept; returns sum_i sign(y_i - b x_i - median) x_i, whose zero is the optimal slope.
float rofunc(float b);

// A float array usable at indices nl..nh, and its release.
float* _vector(long nl, long nh);
void free_vector(float* v, long nl, long nh);
