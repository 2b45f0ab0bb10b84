// The two enrichment tests of hitscan, each scoring one factor against one target set.
//
//   EnrichmentHyperGeometric  upper tail of the sum of capped hit counts (cap 1 to 3) of t
//                             promoters drawn without replacement from the background
//   EnrichmentEmpirical       share of random background subsets of the set's size whose sum of
//                             fingerprint values reaches the set's own (the generator of
//                             rand_state.h, seeded by the driver)
//   compCorr, randPermutation, calcCorrProb
//                             a permutation test of a correlation, offered beside the tests
//
// The driver (findEnrichments) makes one instance of each per run, attaches the tables and calls
// calcEnrichment for every factor and target set, factor by factor. The hypergeometric test keeps
// the factor's background histogram and log-binomial tables between calls for the same factor.
#pragma once

#include <vector>

#include "hitscan/rand_state.h"
#include "hitscan/tables.h"

struct EnrichmentStats {
  int tarHits;
  int tarCoverage;
  int tarSize;
  int bgHits;
  int bgCoverage;
  int bgSize;
};

class EnrichmentBase {
 public:
  virtual ~EnrichmentBase() = default;
  virtual void clear();
  virtual bool init(const NamedIdsSet* tfIds, const NamedIdsSet* promIds, const TargetSets* sets,
                    const Fingerprints* fps);
  // p-value of factor column tfIndex for the target set at index setIndex; false when it cannot
  // be computed.
  virtual bool calcEnrichment(int setIndex, int tfIndex, double* p,
                              EnrichmentStats* stats) const = 0;

 protected:
  // The common refusals: a missing table or output, an index out of range, an empty set.
  bool argsOk(int setIndex, int tfIndex, const double* p) const;

  const NamedIdsSet* m_tfIds = nullptr;
  const NamedIdsSet* m_promIds = nullptr;
  const TargetSets* m_sets = nullptr;
  const Fingerprints* m_fps = nullptr;
};

// The tail P(S >= s) of the sum of capped counts for one background histogram h0..h3, where a
// draw of t promoters takes i with capped count 1, j with 2, k with 3 and l = t - i - j - k with 0:
//   P(S >= s) = sum over i + 2j + 3k >= s of C(h1,i) C(h2,j) C(h3,k) C(h0,l) / C(N,t),
// each binomial taken as exp(lchoose). The sum is grouped by (j, k): with r = t - j - k draws
// left for the classes 0 and 1, the inner sum over i >= m of C(h1,i) C(h0,r-i) is a suffix sum
// that depends on the histogram, r and m only. Those suffix sums (scaled by their largest term)
// and the log-binomial tables are built once per histogram and serve every target set, so a
// (factor, set) pair costs one step per (j, k) instead of one per (i, j, k). Neighbouring terms
// are reached by multiplying with exp of the lchoose differences (kept per histogram), so exp is
// called only where a run of terms starts or has become tiny. The terms are those of the plain
// triple sum up to rounding; only the order of accumulation differs.
class HgTailTables {
 public:
  void reset(const int* h);
  // P(S >= s) for t draws (0 <= t <= N), L = lchoose(N, t); unclamped.
  double tail(int t, int s, double L);

 private:
  struct Row {
    bool built = false;
    int iLo = 0, iHi = -1;    // feasible i for r draws among classes 0 and 1
    double scale = 0;         // largest lchoose(h1, i) + lchoose(h0, r - i)
    double fromAbove = -1;    // exp(scale(r) - scale(r + 1)), -1 until needed
    int nzLo = 0, nzHi = -1;  // the terms outside are exactly 0
    std::vector<double> suf;  // suf[m - nzLo] = sum_{i >= m} exp(... - scale), m in nzLo..nzHi+1
    double sufAt(int m) const {
      if (m <= nzLo) return suf.empty() ? 0.0 : suf[0];
      return m > nzHi ? 0.0 : suf[m - nzLo];
    }
  };
  void grow(int t);
  Row& row(int r);

  int m_h[4] = {0, 0, 0, 0};
  std::vector<double> m_lc[4];    // m_lc[c][x] = lchoose(h[c], x)
  std::vector<double> m_step[4];  // m_step[c][x] = exp(m_lc[c][x + 1] - m_lc[c][x])
  std::vector<Row> m_rows;        // by r
  std::vector<double> m_terms;    // scratch: one row's terms
};

class EnrichmentHyperGeometric : public EnrichmentBase {
 public:
  ~EnrichmentHyperGeometric() override { clear(); }
  void clear() override;
  bool init(const NamedIdsSet* tfIds, const NamedIdsSet* promIds, const TargetSets* sets,
            const Fingerprints* fps) override;
  // Accepts 1 to 3.
  bool setMaxHits(int maxHits);
  int getMaxHits() const { return m_maxHits; }
  bool calcEnrichment(int setIndex, int tfIndex, double* p, EnrichmentStats* stats) const override;

  // P(S >= s) for the sum S of capped counts of t draws from h0 + h1 + h2 + h3 promoters, hk of
  // which have capped count k; -1 for invalid input.
  static double calcHyperGeometricScore(int h0, int h1, int h2, int h3, int t, int s);
  // ln C(n, k): exact for small k or n - k, Stirling's approximation otherwise.
  static double lchoose(int n, int k);

 private:
  // What the test keeps of the factor last scored: its histogram of capped counts over the
  // background, its background stats and its tail tables. Rebuilt when the factor, the cap or
  // the tables change; the driver scores all sets of a factor in a row.
  struct FactorCache {
    const Fingerprints* fps = nullptr;
    int tfIndex = -1;
    int maxHits = -1;
    int nBg = -1;
    int h[4] = {0, 0, 0, 0};
    std::vector<int> hits;  // the factor's hit counts over the background
    int bgHits = 0;
    int bgCoverage = 0;
    HgTailTables tables;
  };
  // ln C(N, t) by t, for the background size N it was built for.
  struct TotalCache {
    int n = -1;
    std::vector<double> byT;
  };

  void prepareFactor(int tfIndex) const;
  double totalLchoose(int n, int t) const;

  int m_maxHits = 2;
  mutable FactorCache m_factor;
  mutable TotalCache m_total;
};

class EnrichmentEmpirical : public EnrichmentBase {
 public:
  ~EnrichmentEmpirical() override { clear(); }
  void clear() override;
  bool init(const NamedIdsSet* tfIds, const NamedIdsSet* promIds, const TargetSets* sets,
            const Fingerprints* fps) override;
  // A maximum below kMinSets draws kMinSets subsets.
  static constexpr int kMinSets = 20;
  void setMaxSets(int maxSets) { m_maxSets = maxSets; }
  int getMaxSets() const { return m_maxSets; }
  // The generator every draw comes from; the test does not own it. Without one no score is
  // computed.
  void setRandState(RandState* rng) { m_rand = rng; }
  bool calcEnrichment(int setIndex, int tfIndex, double* p, EnrichmentStats* stats) const override;

  // Share of random subsets of size t (at most the maximum, at least 20, stopping at 10
  // exceedances) whose value sum reaches that of members; -1 after an error.
  double calcEmpiricalScore(const Fingerprints* fps, int tfIndex, const int* members, int t) const;
  // Moves a random t-subset of perm[0 .. n-1] to its first t places (partial Fisher-Yates).
  void randSubset(int* perm, int n, int t, bool init) const;
  double compSubsetSum(const Fingerprints* fps, int tfIndex, const int* members, int t) const;

 private:
  // The values of the factor last scored over the rows in use, kept while the driver scores
  // all sets of a factor in a row.
  const double* factorValues(const Fingerprints* fps, int tfIndex) const;

  int m_maxSets = 0;
  RandState* m_rand = nullptr;
  mutable const Fingerprints* m_columnFps = nullptr;
  mutable int m_columnTf = -1;
  mutable int m_columnRows = -1;
  mutable std::vector<double> m_column;
  mutable bool m_columnNonNegative = false;
  // The column under the draws' partial shuffles; equal to m_column between calls.
  mutable std::vector<double> m_work;
  mutable std::vector<int> m_drawn;  // the positions drawn in a call's first draws
  mutable std::vector<uint32_t> m_rands;  // one subset's generator values
};

double compCorr(double* x, double* y, int n);
void randPermutation(double* src, double* dst, int n);
// Share of permutations of y whose product sum with x reaches the observed one. Ends the process
// with exit status 1 when n is above 2000.
double calcCorrProb(double* x, double* y, int n, int permutations);
