// Least squares through the SVD, Gauss-Jordan elimination and the robust line fit (see fits.h).
//
// Sections: SVD (Householder bidiagonalisation and implicit-shift QR); SVD-based fitting;
// Gauss-Jordan; least-absolute-deviation line.
#include "stdalg/alg/fits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "base/error.h"
#include "stdalg/alg/stats.h"

// ---- singular value decomposition ----

double pythag(double a, double b) {
  double fa = std::fabs(a), fb = std::fabs(b);
  if (fa > fb) {
    double r = fb / fa;
    return fa * std::sqrt(1.0 + r * r);
  }
  if (fb == 0.0) return 0.0;
  double r = fa / fb;
  return fb * std::sqrt(1.0 + r * r);
}

namespace {

// A row-major working matrix, 0-based.
struct Dense {
  Dense(int r, int c) : rows(r), cols(c), cell(static_cast<std::size_t>(r) * c, 0.0) {}
  double& operator()(int r, int c) { return cell[static_cast<std::size_t>(r) * cols + c]; }
  int rows, cols;
  std::vector<double> cell;
};

// Householder reflector H = I - v v^T / h that maps x to (alpha, 0, ..., 0): with
// sigma = |x|, alpha = -sign(x1) sigma (no cancellation in v1 = x1 - alpha) and
// h = v^T v / 2 = sigma^2 - alpha x1. x is scaled by its largest magnitude first, which leaves H
// unchanged and keeps the squares in range. x is overwritten by v; returns h (0: x is 0, H = I)
// and stores alpha, rescaled, in *alpha.
template <class Get>
double householder(int len, Get x, double* alpha) {
  double scale = 0.0;
  // A not-a-number entry must reach the result (and so stop the iteration), not be skipped.
  for (int t = 0; t < len; ++t)
    if (!(std::fabs(x(t)) <= scale)) scale = std::fabs(x(t));
  *alpha = 0.0;
  if (scale == 0.0) return 0.0;
  double sumsq = 0.0;
  for (int t = 0; t < len; ++t) {
    x(t) /= scale;
    sumsq += x(t) * x(t);
  }
  double x1 = x(0);
  double sigma = std::sqrt(sumsq);
  double a = x1 >= 0.0 ? -sigma : sigma;
  double h = sumsq - a * x1;
  x(0) = x1 - a;
  *alpha = a * scale;
  return h;
}

// A plane rotation (c, s) with c y + s z = r = |(y, z)| and -s y + c z = 0.
inline void givens(double y, double z, double* c, double* s, double* r) {
  *r = pythag(y, z);
  if (*r == 0.0) {
    *c = 1.0;
    *s = 0.0;
  } else {
    *c = y / *r;
    *s = z / *r;
  }
}

// Columns p and q of m become (c m_p + s m_q, -s m_p + c m_q).
inline void rotate_columns(Dense& m, int p, int q, double c, double s) {
  for (int r = 0; r < m.rows; ++r) {
    double mp = m(r, p), mq = m(r, q);
    m(r, p) = c * mp + s * mq;
    m(r, q) = -s * mp + c * mq;
  }
}

}  // namespace

void svdcmp(std::vector<std::vector<double>>& a, int m, int n, std::vector<double>& w,
            std::vector<std::vector<double>>& v) {
  if (m < 1 || n < 1 || static_cast<int>(a.size()) <= m)
    FATAL("svdcmp of a " << m << " x " << n << " matrix given " << a.size() << " rows");
  for (int i = 1; i <= m; ++i)
    if (static_cast<int>(a[i].size()) <= n)
      FATAL("svdcmp: row " << i << " has " << a[i].size() << " entries for " << n << " columns");
  if (static_cast<int>(w.size()) <= n) w.resize(n + 1, 0.0);
  if (static_cast<int>(v.size()) <= n) v.resize(n + 1);
  for (auto& row : v)
    if (static_cast<int>(row.size()) <= n) row.resize(n + 1, 0.0);

  // A wide matrix is padded with zero rows: [A; 0] = U' S V^T gives A = (first m rows of U') S V^T.
  const int rows = std::max(m, n);
  Dense A(rows, n), V(n, n);
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) A(i, j) = a[i + 1][j + 1];
  std::vector<double> d(n, 0.0), e(n, 0.0), hl(n, 0.0), hr(n, 0.0);

  // 1. Bidiagonalisation B = H_{n-1} .. H_0 A G_0 .. G_{n-2}: H_i zeroes column i below the
  //    diagonal, G_i row i right of the superdiagonal. d is the diagonal of B, e[i] the element
  //    (i - 1, i); the reflector vectors stay in A.
  for (int i = 0; i < n; ++i) {
    double alpha;
    double h = householder(rows - i, [&](int t) -> double& { return A(i + t, i); }, &alpha);
    hl[i] = h;
    d[i] = alpha;
    if (h != 0.0)
      for (int j = i + 1; j < n; ++j) {
        double s = 0.0;
        for (int k = i; k < rows; ++k) s += A(k, i) * A(k, j);
        double f = s / h;
        for (int k = i; k < rows; ++k) A(k, j) -= f * A(k, i);
      }
    if (i + 1 < n) {
      h = householder(n - i - 1, [&](int t) -> double& { return A(i, i + 1 + t); }, &alpha);
      hr[i] = h;
      e[i + 1] = alpha;
      if (h != 0.0)
        for (int r = i + 1; r < rows; ++r) {
          double s = 0.0;
          for (int k = i + 1; k < n; ++k) s += A(i, k) * A(r, k);
          double f = s / h;
          for (int k = i + 1; k < n; ++k) A(r, k) -= f * A(i, k);
        }
    }
  }

  // 2. V = G_0 G_1 .. G_{n-2}, accumulated from the last reflector back.
  for (int i = 0; i < n; ++i) V(i, i) = 1.0;
  for (int i = n - 2; i >= 0; --i) {
    if (hr[i] == 0.0) continue;
    for (int c = i + 1; c < n; ++c) {
      double s = 0.0;
      for (int k = i + 1; k < n; ++k) s += A(i, k) * V(k, c);
      double f = s / hr[i];
      for (int k = i + 1; k < n; ++k) V(k, c) -= f * A(i, k);
    }
  }

  // 3. U = H_0 H_1 .. H_{n-1} applied to the first n columns of the identity, built in place of
  //    A from the last reflector back: before step i, columns i+1.. hold H_{i+1} .. H_{n-1} E and
  //    row i of them must be 0.
  for (int i = n - 1; i >= 0; --i) {
    for (int c = i + 1; c < n; ++c) A(i, c) = 0.0;
    if (hl[i] != 0.0) {
      for (int c = i + 1; c < n; ++c) {
        double s = 0.0;
        for (int k = i; k < rows; ++k) s += A(k, i) * A(k, c);
        double f = s / hl[i];
        for (int k = i; k < rows; ++k) A(k, c) -= f * A(k, i);
      }
      // Column i = H_i e_i = e_i - v v_i / h.
      double f = A(i, i) / hl[i];
      for (int k = i; k < rows; ++k) A(k, i) *= -f;
      A(i, i) += 1.0;
    } else {
      for (int k = i; k < rows; ++k) A(k, i) = 0.0;
      A(i, i) = 1.0;
    }
  }

  // 4. Diagonalisation of B by implicit-shift QR steps (Golub-Kahan), from the bottom singular
  //    value up. An element is negligible when it does not change the norm of B.
  double anorm = 0.0;
  for (int i = 0; i < n; ++i) anorm = std::max(anorm, std::fabs(d[i]) + std::fabs(e[i]));
  auto negligible = [anorm](double x) { return std::fabs(x) + anorm == anorm; };

  for (int k = n - 1; k >= 0; --k) {
    for (int its = 1;; ++its) {
      // Find the top l of the unreduced block l..k: e[l] negligible (e[0] is 0), or d[l - 1]
      // negligible, in which case e[l] is first rotated away into the rows below.
      int l = k;
      bool cancel = false;
      for (; l > 0; --l) {
        if (negligible(e[l])) break;
        if (negligible(d[l - 1])) {
          cancel = true;
          break;
        }
      }
      if (cancel) {
        // Row p = l - 1 holds only f at column i; rotating rows p and i moves it to column i + 1.
        const int p = l - 1;
        double f = e[l];
        e[l] = 0.0;
        for (int i = l; i <= k; ++i) {
          if (negligible(f)) break;
          double c, s, r;
          givens(d[i], f, &c, &s, &r);
          d[i] = r;
          rotate_columns(A, i, p, c, s);
          if (i < k) {
            f = -s * e[i + 1];
            e[i + 1] *= c;
          }
        }
      }
      const double z = d[k];
      if (l == k) {
        if (z < 0.0) {
          d[k] = -z;
          for (int r = 0; r < n; ++r) V(r, k) = -V(r, k);
        }
        break;
      }
      if (its == 30) FATAL("no convergence in 30 svdcmp iterations");

      // Wilkinson shift: the eigenvalue of the trailing 2 x 2 block of B^T B nearer its last
      // diagonal element.
      double dk1 = d[k - 1];
      double ek1 = k - 1 > l ? e[k - 1] : 0.0;
      double t11 = dk1 * dk1 + ek1 * ek1, t12 = dk1 * e[k], t22 = z * z + e[k] * e[k];
      double mu = t22;
      if (t12 != 0.0) {
        double delta = 0.5 * (t11 - t22);
        double root = pythag(delta, t12);
        mu = t22 - t12 * t12 / (delta + std::copysign(root, delta));
      }

      // Chase the bulge: a right rotation of columns i, i + 1 (first from B^T B - mu I, then
      // zeroing the bulge above), then a left rotation of rows i, i + 1 zeroing the bulge below.
      double y = d[l] * d[l] - mu, bulge = d[l] * e[l + 1];
      for (int i = l; i < k; ++i) {
        double c, s, r;
        givens(y, bulge, &c, &s, &r);
        if (i > l) e[i] = r;
        double b_ii = c * d[i] + s * e[i + 1];
        double b_ij = -s * d[i] + c * e[i + 1];
        double b_ji = s * d[i + 1];
        double b_jj = c * d[i + 1];
        rotate_columns(V, i, i + 1, c, s);

        givens(b_ii, b_ji, &c, &s, &r);
        d[i] = r;
        e[i + 1] = c * b_ij + s * b_jj;
        d[i + 1] = -s * b_ij + c * b_jj;
        if (i + 1 < k) {
          bulge = s * e[i + 2];
          e[i + 2] *= c;
          y = e[i + 1];
        }
        rotate_columns(A, i, i + 1, c, s);
      }
    }
  }

  for (int i = 0; i < m; ++i)
    for (int j = 0; j < n; ++j) a[i + 1][j + 1] = A(i, j);
  for (int j = 0; j < n; ++j) w[j + 1] = d[j];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) v[i + 1][j + 1] = V(i, j);
}

void svbksb(std::vector<std::vector<double>>& u, std::vector<double>& w,
            std::vector<std::vector<double>>& v, int m, int n, std::vector<double>& b,
            std::vector<double>& x) {
  if (static_cast<int>(x.size()) <= n) x.resize(n + 1, 0.0);
  std::vector<double> tmp(n + 1, 0.0);
  for (int j = 1; j <= n; ++j) {
    if (w[j] == 0.0) continue;
    double s = 0.0;
    for (int i = 1; i <= m; ++i) s += u[i][j] * b[i];
    tmp[j] = s / w[j];
  }
  for (int j = 1; j <= n; ++j) {
    double s = 0.0;
    for (int k = 1; k <= n; ++k) s += v[j][k] * tmp[k];
    x[j] = s;
  }
}

void svdvar(std::vector<std::vector<double>>& v, int ma, std::vector<double>& w,
            std::vector<std::vector<double>>& cvm) {
  if (static_cast<int>(cvm.size()) <= ma) cvm.resize(ma + 1);
  for (auto& row : cvm)
    if (static_cast<int>(row.size()) <= ma) row.resize(ma + 1, 0.0);
  std::vector<double> wti(ma + 1, 0.0);
  for (int k = 1; k <= ma; ++k)
    if (w[k] != 0.0) wti[k] = 1.0 / (w[k] * w[k]);
  for (int i = 1; i <= ma; ++i)
    for (int j = 1; j <= i; ++j) {
      double s = 0.0;
      for (int k = 1; k <= ma; ++k) s += v[i][k] * v[j][k] * wti[k];
      cvm[i][j] = cvm[j][i] = s;
    }
}

// ---- fitting through the SVD ----

void svdfit(std::vector<std::vector<double>>& A, std::vector<double>& y,
            std::vector<double>& sig, int ndata, std::vector<double>& a, int ma,
            std::vector<std::vector<double>>& u, std::vector<std::vector<double>>& v,
            std::vector<double>& w, double* chisq) {
  if (ndata < 1 || ma < 1 || static_cast<int>(A.size()) <= ndata ||
      static_cast<int>(y.size()) <= ndata || static_cast<int>(sig.size()) <= ndata)
    FATAL("svdfit of " << ndata << " points and " << ma << " functions given " << A.size()
                       << " rows, " << y.size() << " values and " << sig.size() << " deviations");
  for (int i = 1; i <= ndata; ++i)
    if (static_cast<int>(A[i].size()) <= ma)
      FATAL("svdfit: row " << i << " has " << A[i].size() << " entries for " << ma << " functions");
  if (static_cast<int>(a.size()) <= ma) a.resize(ma + 1, 0.0);

  // Minimise |diag(1/sig) (A a - y)|: the scaled design U S V^T gives a = V S^+ U^T b.
  u = A;
  std::vector<double> b(ndata + 1, 0.0);
  for (int i = 1; i <= ndata; ++i) {
    double inv = 1.0 / sig[i];
    for (std::size_t j = 1; j < u[i].size(); ++j) u[i][j] *= inv;
    b[i] = y[i] * inv;
  }
  svdcmp(u, ndata, ma, w, v);
  // Singular values below 1e-5 of the largest carry only rounding noise: dropping them gives
  // the minimum-norm solution of the (near-)singular system.
  double wmax = 0.0;
  for (int j = 1; j <= ma; ++j) wmax = std::max(wmax, w[j]);
  const double thresh = 1.0e-5 * wmax;
  for (int j = 1; j <= ma; ++j)
    if (w[j] < thresh) w[j] = 0.0;
  svbksb(u, w, v, ndata, ma, b, a);

  double sum = 0.0;
  for (int i = 1; i <= ndata; ++i) {
    double fit = 0.0;
    for (int j = 1; j <= ma; ++j) fit += a[j] * A[i][j];
    double r = (y[i] - fit) / sig[i];
    sum += r * r;
  }
  *chisq = sum;
}

void least_square(std::vector<std::vector<double>>& A, std::vector<double>& y,
                  std::vector<double>& a, int ma, double& chisq) {
  std::vector<double> sig(y.size(), 1.0);
  std::vector<double> w(ma + 2, 0.0);
  std::vector<std::vector<double>> v(ma + 2, std::vector<double>(ma + 2, 0.0));
  std::vector<std::vector<double>> u;
  svdfit(A, y, sig, static_cast<int>(A.size()) - 1, a, ma, u, v, w, &chisq);
}

void least_square(std::vector<std::vector<float>>& A, std::vector<float>& y,
                  std::vector<float>& a, int ma, float& chisq) {
  std::vector<std::vector<double>> Ad(A.size());
  for (std::size_t i = 0; i < A.size(); ++i) Ad[i].assign(A[i].begin(), A[i].end());
  std::vector<double> yd(y.begin(), y.end());
  std::vector<double> ad(a.begin(), a.end());
  double chi = 0.0;
  least_square(Ad, yd, ad, ma, chi);
  if (static_cast<int>(a.size()) <= ma) a.resize(ma + 1, 0.0f);
  for (int j = 1; j <= ma; ++j) a[j] = static_cast<float>(ad[j]);
  chisq = static_cast<float>(chi);
}

// ---- Gauss-Jordan elimination with full pivoting ----

int gaussj(std::vector<std::vector<float>>& a, std::vector<std::vector<float>>& b,
           std::vector<std::vector<int>>& work) {
  const int n = static_cast<int>(a.size());
  const int m = b.empty() ? 0 : static_cast<int>(b[0].size());
  if (static_cast<int>(b.size()) != n && m > 0)
    FATAL("gaussj: " << b.size() << " right-hand rows for a " << n << " x " << n << " matrix");
  for (int i = 0; i < n; ++i) {
    if (static_cast<int>(a[i].size()) != n)
      FATAL("gaussj: row " << i << " has " << a[i].size() << " entries, not " << n);
    if (m > 0 && static_cast<int>(b[i].size()) != m)
      FATAL("gaussj: right-hand row " << i << " has " << b[i].size() << " entries, not " << m);
  }
  if (work.size() < 3) work.resize(3);
  for (auto& row : work)
    if (static_cast<int>(row.size()) < n) row.resize(n, 0);
  std::vector<int>& pivot_col = work[0];
  std::vector<int>& pivot_row = work[1];
  std::vector<int>& marker = work[2];
  std::fill(marker.begin(), marker.begin() + n, 0);

  for (int step = 0; step < n; ++step) {
    // The largest element over the rows and columns not yet pivoted.
    float big = 0.0f;
    int irow = -1, icol = -1;
    for (int j = 0; j < n; ++j) {
      if (marker[j] == 1) continue;
      for (int k = 0; k < n; ++k) {
        if (marker[k] == 0) {
          if (std::fabs(a[j][k]) >= big) {
            big = std::fabs(a[j][k]);
            irow = j;
            icol = k;
          }
        } else if (marker[k] != 1) {
          return 0;
        }
      }
    }
    if (icol < 0) return 0;
    ++marker[icol];
    // Put the pivot on the diagonal by a row swap; the column order is restored at the end.
    if (irow != icol) {
      std::swap(a[irow], a[icol]);
      if (m > 0) std::swap(b[irow], b[icol]);
    }
    pivot_row[step] = irow;
    pivot_col[step] = icol;
    if (a[icol][icol] == 0.0f) return 0;
    float pivinv = 1.0f / a[icol][icol];
    a[icol][icol] = 1.0f;
    for (int l = 0; l < n; ++l) a[icol][l] *= pivinv;
    for (int l = 0; l < m; ++l) b[icol][l] *= pivinv;
    for (int r = 0; r < n; ++r) {
      if (r == icol) continue;
      float dum = a[r][icol];
      a[r][icol] = 0.0f;
      for (int l = 0; l < n; ++l) a[r][l] -= a[icol][l] * dum;
      for (int l = 0; l < m; ++l) b[r][l] -= b[icol][l] * dum;
    }
  }
  for (int step = n - 1; step >= 0; --step)
    if (pivot_row[step] != pivot_col[step])
      for (int k = 0; k < n; ++k) std::swap(a[k][pivot_row[step]], a[k][pivot_col[step]]);
  return 1;
}

// ---- least-absolute-deviation line ----

namespace {
int ndatat = 0;
std::vector<float>* xt = nullptr;
std::vector<float>* yt = nullptr;
float aa = 0.0f;
float abdevt = 0.0f;
}  // namespace

float* _vector(long nl, long nh) {
  long count = nh - nl + 2;
  float* block = count > 0 ? static_cast<float*>(std::malloc(count * sizeof(float))) : nullptr;
  if (!block) FATAL("allocation failure in vector()");
  return block + 1 - nl;
}

void free_vector(float* v, long nl, long) { std::free(v + nl - 1); }

float rofunc(float b) {
  const int n = ndatat;
  std::vector<float>& x = *xt;
  std::vector<float>& y = *yt;
  float* arr = _vector(1, n);
  for (int i = 1; i <= n; ++i) arr[i] = y[i] - b * x[i];
  if (n & 1) {
    aa = select((n + 1) / 2, n, arr);
  } else {
    int j = n / 2;
    float lo = select(j, n, arr);
    float hi = select(j + 1, n, arr);
    aa = 0.5f * (lo + hi);
  }
  float sum = 0.0f;
  abdevt = 0.0f;
  for (int i = 1; i <= n; ++i) {
    float d = y[i] - (b * x[i] + aa);
    abdevt += std::fabs(d);
    if (y[i] != 0.0f) d /= std::fabs(y[i]);
    if (std::fabs(d) > 1.0e-7f) sum += d >= 0.0f ? x[i] : -x[i];
  }
  free_vector(arr, 1, n);
  return sum;
}

namespace {

// The sum of absolute deviations of the points from y = a + b x, in double precision.
double abs_dev_sum(const std::vector<float>& x, const std::vector<float>& y, int n, double a,
                   double b) {
  double s = 0.0;
  for (int i = 1; i <= n; ++i) s += std::fabs(y[i] - (a + b * x[i]));
  return s;
}

// A line through two points, its partner point and its deviation sum.
struct PivotLine {
  double a = 0.0, b = 0.0, dev = 0.0;
  int partner = 0;
};

// The best line through point k: sum_i |y_i - y_k - b (x_i - x_k)| =
// sum_i |x_i - x_k| |s_i - b|, s_i the slope from k to i, is least at the weighted median of
// the slopes, which is the slope to one other point (the partner). Needs some x_i != x_k.
PivotLine best_line_through(const std::vector<float>& x, const std::vector<float>& y, int n, int k,
                            std::vector<std::pair<double, int>>& slopes) {
  slopes.clear();
  double total = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double dx = static_cast<double>(x[i]) - x[k];
    if (dx == 0.0) continue;
    slopes.emplace_back((static_cast<double>(y[i]) - y[k]) / dx, i);
    total += std::fabs(dx);
  }
  std::sort(slopes.begin(), slopes.end());
  double cum = 0.0;
  PivotLine line;
  for (const auto& [slope, i] : slopes) {
    cum += std::fabs(static_cast<double>(x[i]) - x[k]);
    if (2.0 * cum >= total) {
      line.b = slope;
      line.partner = i;
      break;
    }
  }
  line.a = y[k] - line.b * x[k];
  line.dev = abs_dev_sum(x, y, n, line.a, line.b);
  return line;
}

}  // namespace

void medfit(std::vector<float>& x, std::vector<float>& y, int ndata, float* a, float* b,
            float* abdev) {
  if (ndata < 1 || static_cast<int>(x.size()) <= ndata || static_cast<int>(y.size()) <= ndata)
    FATAL("medfit of " << ndata << " points given " << x.size() << " x and " << y.size()
                       << " y values");
  // A NaN or an infinity has no deviation to weigh, and NaN slopes cannot be ordered.
  for (int i = 1; i <= ndata; ++i)
    if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
      FATAL("medfit: point " << i << " is not finite (x = " << x[i] << ", y = " << y[i] << ")");
  ndatat = ndata;
  xt = &x;
  yt = &y;
  bool all_x_equal = true;
  for (int i = 2; i <= ndata; ++i) all_x_equal = all_x_equal && x[i] == x[1];
  // Least-squares start.
  float sx = 0.0f, sy = 0.0f, sxy = 0.0f, sxx = 0.0f;
  for (int i = 1; i <= ndata; ++i) {
    sx += x[i];
    sy += y[i];
    sxy += x[i] * y[i];
    sxx += x[i] * x[i];
  }
  float del = ndata * sxx - sx * sx;
  double b0 = 0.0;  // the start line's slope; its intercept is aa
  if (all_x_equal || del == 0.0f) {
    // All x equal: every line through (x, median y) is optimal; take the horizontal one. (A
    // spread that rounds to del = 0 starts the descent below from that line.)
    float f = rofunc(0.0f);
    (void)f;
    std::cerr << "aa = " << aa << " bb " << 0.0f << std::endl;
    if (all_x_equal) {
      *a = aa;
      *b = 0.0f;
      *abdev = abdevt / ndata;
      return;
    }
  } else {
    aa = (sxx * sy - sx * sxy) / del;
    const float bb = (ndata * sxy - sx * sy) / del;
    std::cerr << "aa = " << aa << " bb " << bb << std::endl;
    b0 = bb;
  }
  const double a0 = aa;

  // Exact least absolute deviations: an optimal line passes through two points, and a line
  // through points k and j is optimal when no rotation about a point on it lowers the deviation
  // sum. Descent: pivot on the point nearest the start line, take the best line through the
  // pivot (a weighted median of slopes), pivot on its partner, and so on while the sum falls
  // strictly; then every point on the final line is tried as a pivot once more, which settles
  // the case of three or more points on one line. Each step costs a sort of n slopes; the sum
  // falls at every step, so no line is visited twice.
  int pivot = 1;
  for (int i = 2; i <= ndata; ++i)
    if (std::fabs(y[i] - (a0 + b0 * x[i])) < std::fabs(y[pivot] - (a0 + b0 * x[pivot]))) pivot = i;
  std::vector<std::pair<double, int>> slopes;
  PivotLine best = best_line_through(x, y, ndata, pivot, slopes);
  auto improves = [](double dev, double than) { return dev < than - 1e-12 * than; };
  for (;;) {
    for (;;) {
      const PivotLine next = best_line_through(x, y, ndata, best.partner, slopes);
      if (!improves(next.dev, best.dev)) break;
      best = next;
    }
    bool moved = false;
    for (int i = 1; i <= ndata && !moved; ++i) {
      const double r = y[i] - (best.a + best.b * x[i]);
      if (std::fabs(r) > 1e-9 * (std::fabs(y[i]) + std::fabs(best.a) + std::fabs(best.b * x[i]))) continue;
      const PivotLine next = best_line_through(x, y, ndata, i, slopes);
      if (improves(next.dev, best.dev)) {
        best = next;
        moved = true;
      }
    }
    if (!moved) break;
  }
  aa = static_cast<float>(best.a);
  abdevt = static_cast<float>(best.dev);
  *a = aa;
  *b = static_cast<float>(best.b);
  *abdev = static_cast<float>(best.dev / ndata);
}
