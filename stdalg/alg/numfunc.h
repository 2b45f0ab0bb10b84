// Special functions and binomial tables: the numerical kernel of every p-value in the toolkit.
//
// Holds the logarithm of the gamma function (Lanczos), the memoised binomial table with the
// log hypergeometric point probability that the enrichment program scores every annotation
// class with, the regularised incomplete beta function with the binomial tail built on it, and
// the regularised incomplete gamma function with the chi-square distribution. Bad arguments and
// non-convergence of the series are reported on standard error and a value is still returned.
#pragma once

#include <vector>

// ln Gamma(x) for x > 0, computed in double precision; gamma_ln rounds it to single precision.
float gamma_ln(float x);
double dbl_gamma_ln(float x);

// Binomial coefficients B(N, K), their logarithms and log hypergeometric point probabilities,
// memoised for N < max_n and K < max_k (a cell is computed on first use and then kept). Queries
// outside the table are computed afresh from ln Gamma of the integers N + 1, K + 1, N - K + 1,
// which the table memoises on its own, so a large universe (N in the tens of thousands) costs a
// few table reads per query as well. Not thread-safe: queries write the memos.
class BinomFuncTable {
 public:
  BinomFuncTable(int n, int k);

  // ln B(N, K), 0 <= K <= N.
  float binom_ln(int N, int K);
  double dbl_binom_ln(int N, int K);
  // B(N, K).
  float binom(int N, int K);
  // ln P(exactly k marked in a sample of n from N items with K marked), or 0 when k lies below
  // the expectation n K / N (the test is one-sided).
  float log_hg(int N, int n, int K, int k);
  double dbl_log_hg(int N, int n, int K, int k);

  // Switches the ln Gamma memo of queries outside the table on or off (on by default); the
  // results are identical, only the speed differs.
  void set_gamma_memo(bool on) { gamma_memo_on_ = on; }

 private:
  float gamma_ln_int(int m);         // gamma_ln(m) for an integer m >= 1
  double dbl_gamma_ln_int(int m);    // dbl_gamma_ln(m) for an integer m >= 1
  void check_args(int N, int K) const;

  std::vector<float> fact;
  std::vector<float> binom_memo;
  std::vector<float> binom_ln_memo;
  std::vector<double> dbl_binom_ln_memo;
  int max_n;
  int max_k;

  bool gamma_memo_on_ = true;
  std::vector<float> lgamma_memo_;        // [m] = gamma_ln(m), NaN while not computed
  std::vector<double> dbl_lgamma_memo_;   // [m] = dbl_gamma_ln(m), NaN while not computed
};

// A placeholder table: both queries return a quiet not-a-number.
class FactorialFuncTable {
 public:
  explicit FactorialFuncTable(int n);
  float factorial(int i);
  float factorial_ln(int i);

 private:
  std::vector<float> table_;
};

// Regularised incomplete beta function I_x(a, b), a, b > 0, 0 <= x <= 1 (-1 for x outside).
double betai(double a, double b, double x);
// Its continued fraction (modified Lentz).
double betacf(double a, double b, double x);
// P(X >= k) for X binomial with n trials and success probability p.
double cummulative_binom(float p, int n, int k);

// Regularised incomplete gamma functions P(a, x) and Q(a, x) = 1 - P(a, x).
float gammp(float a, float x);
float gammq(float a, float x);
// P(a, x) by its series, Q(a, x) by its continued fraction; *gln receives ln Gamma(a).
void gser(float* gamser, float a, float x, float* gln);
void gcf(float* gammcf, float a, float x, float* gln);
// Chi-square distribution with nu degrees of freedom at x, and its upper tail.
float chip(float x, float nu);
float chiq(float x, float nu);
