// Log-gamma, binomial tables, incomplete beta and gamma functions (see numfunc.h).
//
// Sections: log-gamma; binomial table; factorial placeholder; incomplete beta and the binomial
// tail; incomplete gamma and chi-square.
#include "stdalg/alg/numfunc.h"

#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <vector>

#include "base/error.h"

// ---- log-gamma ----
//
// Lanczos' approximation with gamma = 5 and six terms: for x > 0,
//   Gamma(x) = sqrt(2 pi) (x + 4.5)^(x - 0.5) e^-(x + 4.5) (c0 + sum_i c_i / (x + i - 1)) / ...
// written here in the form ln Gamma(x) = ln(sqrt(2 pi) s / x) - (t - (x + 0.5) ln t), t = x + 5.5,
// with s = c0 + sum_{i=1..6} c_i / (x + i). Relative error below 2e-10 over x > 0.

double dbl_gamma_ln(float xf) {
  static const double coef[6] = {76.18009172947146,     -86.50532032941677,
                                 24.01409824083091,     -1.231739572450155,
                                 0.1208650973866179e-2, -0.5395239384953e-5};
  double x = xf;
  double t = x + 5.5;
  t -= (x + 0.5) * std::log(t);
  double s = 1.000000000190015;
  double y = x;
  for (double c : coef) s += c / ++y;
  return std::log(2.5066282746310005 * s / x) - t;
}

// The same sum in double precision, rounded once at the end.
float gamma_ln(float xf) { return static_cast<float>(dbl_gamma_ln(xf)); }

// ---- binomial table ----

namespace {
// ln Gamma is memoised for integer arguments up to this bound (16 MB of floats at most); every
// such integer is exact in single precision, so the memo returns exactly what gamma_ln would.
constexpr long long kGammaMemoLimit = 1LL << 22;

// ln Gamma(m) for an integer m through a memo grown on demand up to m (while memoising is on and
// m is below the memo limit), or straight from gamma_ln.
template <class T, class G>
T memo_gamma_ln_int(bool memo_on, int m, std::vector<T>& memo, G gamma_ln) {
  if (memo_on && m < kGammaMemoLimit) {
    if (static_cast<std::size_t>(m) >= memo.size()) {
      std::size_t old = memo.size();
      memo.resize(static_cast<std::size_t>(m) + 1);
      for (std::size_t i = old; i <= static_cast<std::size_t>(m); ++i)
        memo[i] = gamma_ln(static_cast<float>(i));
    }
    return memo[m];
  }
  return gamma_ln(static_cast<float>(m));
}
}  // namespace

BinomFuncTable::BinomFuncTable(int n, int k) : max_n(n), max_k(k) {
  if (n < 0 || k < 0 || static_cast<long long>(n) * k > std::numeric_limits<int>::max())
    FATAL("Bad binomial table size " << n << " x " << k);
  const std::size_t cells = static_cast<std::size_t>(n) * k;
  fact.assign(n, -1.0f);
  binom_memo.assign(cells, -1.0f);
  binom_ln_memo.assign(cells, -1.0f);
  dbl_binom_ln_memo.assign(cells, -1.0);
  if (n > 0) fact[0] = 1.0f;
  if (n > 1) fact[1] = 1.0f;
  if (n > 2) fact[2] = 2.0f;
  for (int i = 2; i < n - 1; ++i) fact[i + 1] = fact[i] * static_cast<float>(i + 1);
}

void BinomFuncTable::check_args(int N, int K) const {
  // The memo cells and the factorials are addressed by N, K and N - K: out-of-domain arguments
  // would read outside the tables.
  if (N < 0 || K < 0 || K > N) FATAL("Bad binomial arguments N = " << N << ", K = " << K);
}

float BinomFuncTable::gamma_ln_int(int m) {
  return memo_gamma_ln_int(gamma_memo_on_, m, lgamma_memo_, [](float x) { return gamma_ln(x); });
}

double BinomFuncTable::dbl_gamma_ln_int(int m) {
  return memo_gamma_ln_int(gamma_memo_on_, m, dbl_lgamma_memo_,
                           [](float x) { return dbl_gamma_ln(x); });
}

float BinomFuncTable::binom_ln(int N, int K) {
  check_args(N, K);
  float* cell = nullptr;
  if (N < max_n && K < max_k) {
    cell = &binom_ln_memo[static_cast<std::size_t>(N) + static_cast<std::size_t>(max_n) * K];
    if (*cell != -1.0f) return *cell;
  }
  float value = 0.0f;
  if (K != 0 && K != N) {
    // ln B(N, K) = ln Gamma(N + 1) - ln Gamma(K + 1) - ln Gamma(N - K + 1), in single precision.
    float g1 = gamma_ln_int(N + 1), g2 = gamma_ln_int(K + 1), g3 = gamma_ln_int(N - K + 1);
    float d = g1 - g2;
    value = d - g3;
  }
  if (cell) *cell = value;
  return value;
}

double BinomFuncTable::dbl_binom_ln(int N, int K) {
  check_args(N, K);
  double* cell = nullptr;
  if (N < max_n && K < max_k) {
    cell = &dbl_binom_ln_memo[static_cast<std::size_t>(N) + static_cast<std::size_t>(max_n) * K];
    if (*cell != -1.0) return *cell;
  }
  double value = 0.0;
  if (K != 0 && K != N)
    value = dbl_gamma_ln_int(N + 1) - dbl_gamma_ln_int(K + 1) - dbl_gamma_ln_int(N - K + 1);
  if (cell) *cell = value;
  return value;
}

float BinomFuncTable::binom(int N, int K) {
  check_args(N, K);
  auto from_logs = [&]() {
    float g1 = gamma_ln_int(N + 1), g2 = gamma_ln_int(K + 1), g3 = gamma_ln_int(N - K + 1);
    float d = g1 - g2;
    float e = d - g3;
    return std::exp(e);
  };
  if (N < max_n && K < max_k) {
    float& cell = binom_memo[static_cast<std::size_t>(N) + static_cast<std::size_t>(max_n) * K];
    if (cell != -1.0f) return cell;
    // Single-precision factorials overflow from 35! on; there the logarithmic form gives the
    // coefficient (finite while it fits a float) instead of inf / inf.
    if (std::isfinite(fact[N]))
      cell = fact[N] / (fact[N - K] * fact[K]);
    else
      cell = from_logs();
    return cell;
  }
  return from_logs();
}

float BinomFuncTable::log_hg(int N, int n, int K, int k) {
  // One-sided: a count below its expectation n K / N scores log probability 0.
  long double e = N > 0 ? static_cast<long double>(n) * K / N : 0.0L;
  if (e > k) return 0.0f;
  float s = binom_ln(K, k) + binom_ln(N - K, n - k);
  return s - binom_ln(N, n);
}

double BinomFuncTable::dbl_log_hg(int N, int n, int K, int k) {
  long double e = N > 0 ? static_cast<long double>(n) * K / N : 0.0L;
  if (e > k) return 0.0;
  return dbl_binom_ln(K, k) + dbl_binom_ln(N - K, n - k) - dbl_binom_ln(N, n);
}

// ---- factorial placeholder ----

FactorialFuncTable::FactorialFuncTable(int n) : table_(n > 0 ? n : 0, 0.0f) {}
float FactorialFuncTable::factorial(int) { return std::numeric_limits<float>::quiet_NaN(); }
float FactorialFuncTable::factorial_ln(int) { return std::numeric_limits<float>::quiet_NaN(); }

// ---- incomplete beta ----

namespace {
constexpr int kMaxIter = 100;
constexpr double kEps = 3.0e-7;
constexpr double kTiny = 1.0e-30;
inline double clamp_tiny(double v) { return std::fabs(v) < kTiny ? kTiny : v; }
}  // namespace

double betai(double a, double b, double x) {
  if (x < 0.0 || x > 1.0) {
    std::cerr << "Bad x in routine betai";
    return -1.0;
  }
  double bt = 0.0;
  if (x != 0.0 && x != 1.0) {
    // Prefactor x^a (1 - x)^b / B(a, b), with ln B(a, b) from the log-gamma function.
    float lab = static_cast<float>(dbl_gamma_ln(static_cast<float>(a + b)));
    float l = static_cast<float>(lab - dbl_gamma_ln(static_cast<float>(a)));
    double ln_beta_inv = l - dbl_gamma_ln(static_cast<float>(b));
    bt = std::exp(b * std::log(1.0 - x) + (a * std::log(x) + ln_beta_inv));
  }
  // The continued fraction converges fast for x < (a + 1) / (a + b + 2); beyond it use
  // I_x(a, b) = 1 - I_(1-x)(b, a).
  if ((a + 1.0) / (a + b + 2.0) <= x) return 1.0 - bt * betacf(b, a, 1.0 - x) / b;
  return bt * betacf(a, b, x) / a;
}

double betacf(double a, double b, double x) {
  // Modified Lentz evaluation of the continued fraction
  //   I_x(a, b) = prefactor / a * 1 / (1 + d1 / (1 + d2 / (1 + ...)))
  // with d_{2m} = m (b - m) x / ((a + 2m - 1)(a + 2m)),
  //      d_{2m+1} = -(a + m)(a + b + m) x / ((a + 2m)(a + 2m + 1)).
  double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 / clamp_tiny(1.0 - qab * x / qap);
  double h = d;
  for (int m = 1; m <= kMaxIter; ++m) {
    int m2 = 2 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 / clamp_tiny(1.0 + aa * d);
    c = clamp_tiny(1.0 + aa / c);
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 / clamp_tiny(1.0 + aa * d);
    c = clamp_tiny(1.0 + aa / c);
    double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kEps) return h;
  }
  std::cerr << "a " << a << " or b " << b << " too big, or MAXIT too small in betacf, x = " << x
            << std::endl;
  return h;
}

double cummulative_binom(float p, int n, int k) {
  // P(X >= k) = I_p(k, n - k + 1) for 1 <= k <= n; the beta form has no meaning outside.
  if (k <= 0) return 1.0;
  if (k > n) return 0.0;
  return betai(k, n - k + 1, p);
}

// ---- incomplete gamma ----

void gser(float* gamser, float a, float x, float* gln) {
  // P(a, x) = e^-x x^a / Gamma(a) * sum_{n>=0} x^n / (a (a + 1) ... (a + n)).
  *gln = gamma_ln(a);
  if (x <= 0.0f) {
    if (x < 0.0f) std::cerr << "x less than 0 in routine gser" << std::endl;
    *gamser = 0.0f;
    return;
  }
  float ap = a;
  float sum = 1.0f / a, del = sum;
  bool converged = false;
  for (int n = 1; n <= kMaxIter; ++n) {
    ap += 1.0f;
    del = del * x / ap;  // product before quotient: the order fixes the last-place rounding
    sum += del;
    if (std::fabs(del) < std::fabs(sum) * 3.0e-7f) {
      converged = true;
      break;
    }
  }
  if (!converged) std::cerr << "a too large, ITMAX too small in routine gser" << std::endl;
  *gamser = sum * std::exp(a * std::log(x) - x - *gln);
}

void gcf(float* gammcf, float a, float x, float* gln) {
  // Q(a, x) = e^-x x^a / Gamma(a) * 1 / (x + 1 - a - 1 (1 - a) / (x + 3 - a - 2 (2 - a) / ...)),
  // evaluated by the modified Lentz method.
  const float tiny = 1.0e-30f;
  *gln = gamma_ln(a);
  float b = x + 1.0f - a;
  float c = 1.0f / tiny;
  float d = 1.0f / b;
  float h = d;
  bool converged = false;
  for (int i = 1; i <= kMaxIter; ++i) {
    float an = -i * (i - a);
    b += 2.0f;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0f / d;
    float del = d * c;
    h *= del;
    if (std::fabs(del - 1.0f) < 3.0e-7f) {
      converged = true;
      break;
    }
  }
  if (!converged) std::cerr << "a too large, ITMAX too small in gcf" << std::endl;
  *gammcf = std::exp(a * std::log(x) - x - *gln) * h;
}

float gammp(float a, float x) {
  if (x < 0.0f || a <= 0.0f) std::cerr << "Invalid arguments in routine gammp" << std::endl;
  float value, gln;
  if (x < a + 1.0f) {
    gser(&value, a, x, &gln);
    return value;
  }
  gcf(&value, a, x, &gln);
  return 1.0f - value;
}

float gammq(float a, float x) {
  if (x < 0.0f || a <= 0.0f) std::cerr << "Invalid arguments in routine gammq" << std::endl;
  float value, gln;
  if (x < a + 1.0f) {
    gser(&value, a, x, &gln);
    return 1.0f - value;
  }
  gcf(&value, a, x, &gln);
  return value;
}

float chip(float x, float nu) { return gammp(nu / 2.0f, x / 2.0f); }
float chiq(float x, float nu) { return gammq(nu / 2.0f, x / 2.0f); }
