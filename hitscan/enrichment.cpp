// The hypergeometric and empirical enrichment tests and the correlation permutation test of
// hitscan (see enrichment.h).
#include "hitscan/enrichment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hitscan/streams.h"

// ---- EnrichmentBase -----------------------------------------------------------------------------

void EnrichmentBase::clear() {
  m_tfIds = nullptr;
  m_promIds = nullptr;
  m_sets = nullptr;
  m_fps = nullptr;
}

bool EnrichmentBase::init(const NamedIdsSet* tfIds, const NamedIdsSet* promIds,
                          const TargetSets* sets, const Fingerprints* fps) {
  m_tfIds = tfIds;
  m_promIds = promIds;
  m_sets = sets;
  m_fps = fps;
  return true;
}

bool EnrichmentBase::argsOk(int setIndex, int tfIndex, const double* p) const {
  if (m_tfIds == nullptr || m_promIds == nullptr || m_sets == nullptr || m_fps == nullptr ||
      p == nullptr)
    return false;
  if (setIndex < 0 || setIndex >= m_sets->getNSets()) return false;
  if (tfIndex < 0 || tfIndex >= m_tfIds->size()) return false;
  if (m_sets->getSet(setIndex) == nullptr || m_sets->getSetSize(setIndex) <= 0) return false;
  // The promoter rows read below must exist in the table.
  if (m_promIds->size() > m_fps->getNProms() || tfIndex >= m_fps->getNTFs()) return false;
  return true;
}

// ---- EnrichmentHyperGeometric -------------------------------------------------------------------

namespace {

// Below this, exp(x) times any suffix sum (at most 40001 terms of at most 1) is exactly 0.0, as is
// every term of the triple sum that it stands for.
constexpr double kTermIsZero = -800.0;

// exp(x), with the arguments whose result rounds to 0 (all below -745.14) answered without the
// call: the library takes a slow path for them.
inline double expOrZero(double x) { return x < -746.0 ? 0.0 : std::exp(x); }

double clampProbability(double sum) {
  if (sum > 1.01) fprintf(hsErr(), "WARNING: calcHyperGeometricScore prob=%.7f > 1.0\n", sum);
  if (sum < -0.01) fprintf(hsErr(), "WARNING: calcHyperGeometricScore prob=%.7f < 0.0\n", sum);
  return std::clamp(sum, 0.0, 1.0);
}

// Checks of calcHyperGeometricScore's first step: -1 invalid, 0 certain miss, 1 go on.
int hgArgsCheck(const int* h, int t, int s, double* result) {
  long long n = static_cast<long long>(h[0]) + h[1] + h[2] + h[3];
  if (h[0] < 0 || h[1] < 0 || h[2] < 0 || h[3] < 0 || t < 0 || t > n) {
    *result = -1;
    return -1;
  }
  if (t == 0 && s >= 1) {
    *result = 0;
    return 0;
  }
  return 1;
}

}  // namespace

double EnrichmentHyperGeometric::lchoose(int n, int k) {
  if (k == 0 || k == n) return 0;
  if (k < 0 || k > n) {
    fprintf(hsErr(), "ERROR: Illegal input to lchoose(): k=%d, n=%d\n", k, n);
    return 0;
  }
  const double dn = n, dk = k, dnk = static_cast<double>(n) - k;
  if (k > 20 && n - k > 20) {
    // Stirling: ln n! ~ n ln n - n + 0.5 ln(2 pi n); 0.9189385326 = 0.5 ln(2 pi).
    return dn * std::log(dn) - dk * std::log(dk) - dnk * std::log(dnk) -
           0.5 * (std::log(dk) + std::log(dnk) - std::log(dn)) - 0.9189385326;
  }
  // C(n, m) = prod_{i=1..m} (n - i + 1) / i with m the smaller of k and n - k.
  const int m = (k > n / 2) ? n - k : k;
  double r = std::log(dn);
  for (int i = 2; i <= m; ++i) r += std::log((dn - i + 1) / i);
  return r;
}

double EnrichmentHyperGeometric::calcHyperGeometricScore(int h0, int h1, int h2, int h3, int t,
                                                          int s) {
  const int h[4] = {h0, h1, h2, h3};
  double early = 0;
  if (hgArgsCheck(h, t, s, &early) <= 0) return early;
  HgTailTables tables;
  tables.reset(h);
  return clampProbability(tables.tail(t, s, lchoose(h0 + h1 + h2 + h3, t)));
}

// ---- HgTailTables -------------------------------------------------------------------------------

void HgTailTables::reset(const int* h) {
  for (int c = 0; c < 4; ++c) {
    m_h[c] = h[c];
    m_lc[c].clear();
    m_step[c].clear();
  }
  // Rows are marked unbuilt; their storage is kept for the next histogram.
  for (Row& w : m_rows) {
    w.built = false;
    w.fromAbove = -1;
  }
}

void HgTailTables::grow(int t) {
  for (int c = 0; c < 4; ++c) {
    const int top = std::min(t, m_h[c]);
    const int have = static_cast<int>(m_lc[c].size());
    if (top < have) continue;
    m_lc[c].resize(static_cast<size_t>(top) + 1);
    for (int x = have; x <= top; ++x) m_lc[c][x] = EnrichmentHyperGeometric::lchoose(m_h[c], x);
    m_step[c].resize(static_cast<size_t>(top));
    for (int x = std::max(have - 1, 0); x < top; ++x)
      m_step[c][x] = std::exp(m_lc[c][x + 1] - m_lc[c][x]);
  }
  if (static_cast<int>(m_rows.size()) <= t) m_rows.resize(static_cast<size_t>(t) + 1);
}

namespace {
// Below this a term reached by multiplication is recomputed with exp, so that runs of terms never
// pass through the subnormal range.
constexpr double kTiny = 1e-280;
}  // namespace

HgTailTables::Row& HgTailTables::row(int r) {
  Row& w = m_rows[r];
  if (w.built) return w;
  w.built = true;
  w.iLo = std::max(0, r - m_h[0]);
  w.iHi = std::min(r, m_h[1]);
  if (w.iLo > w.iHi) return w;
  const double* lc0 = m_lc[0].data();
  const double* lc1 = m_lc[1].data();
  const double* step0 = m_step[0].data();
  const double* step1 = m_step[1].data();
  // The terms x(i) = lchoose(h1,i) + lchoose(h0,r-i) are log-concave in i: the largest is where
  // the step x(i+1) - x(i), a decreasing function, turns negative (found by bisection).
  int lo = w.iLo, hi = w.iHi;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (step1[mid] / step0[r - mid - 1] > 1.0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const int top = lo;
  w.scale = lc1[top] + lc0[r - top];
  // Terms relative to the largest, walking out from it in both directions until they are exactly
  // 0: e(i+1) / e(i) = step1(i) / step0(r-i-1).
  if (m_terms.size() < static_cast<size_t>(w.iHi - w.iLo) + 1) m_terms.resize(w.iHi - w.iLo + 1);
  double* e = m_terms.data() - w.iLo;
  e[top] = 1.0;
  w.nzLo = top;
  w.nzHi = top;
  for (int i = top + 1; i <= w.iHi; ++i) {
    double v = e[i - 1] * step1[i - 1] / step0[r - i];
    if (v < kTiny) {
      const double x = lc1[i] + lc0[r - i] - w.scale;
      if (x < kTermIsZero) break;  // the rest lies further out, below this
      v = expOrZero(x);
    }
    e[i] = v;
    w.nzHi = i;
  }
  for (int i = top - 1; i >= w.iLo; --i) {
    double v = e[i + 1] * step0[r - i - 1] / step1[i];
    if (v < kTiny) {
      const double x = lc1[i] + lc0[r - i] - w.scale;
      if (x < kTermIsZero) break;
      v = expOrZero(x);
    }
    e[i] = v;
    w.nzLo = i;
  }
  // Suffix sums from the top down: the small terms of the far tail are added first.
  w.suf.assign(static_cast<size_t>(w.nzHi - w.nzLo) + 2, 0.0);
  for (int i = w.nzHi; i >= w.nzLo; --i) w.suf[i - w.nzLo] = w.suf[i - w.nzLo + 1] + e[i];
  return w;
}

double HgTailTables::tail(int t, int s, double L) {
  grow(t);
  const double* lc2 = m_lc[2].data();
  const double* lc3 = m_lc[3].data();
  const double* step3 = m_step[3].data();
  const int jMax = std::min(t, m_h[2]);
  double sum = 0.0;
  // Far below exp's range; with log-concave terms, once a row (or the row maxima) falls past
  // here and keeps falling, everything further out is exactly 0.
  constexpr double kFarBelow = kTermIsZero - 50.0;
  double lastRowTop = -HUGE_VAL;
  for (int j = 0; j <= jMax; ++j) {
    const int kMax = std::min(t - j, m_h[3]);
    // term(j, k) = exp(x) * suf, x = lchoose(h2,j) + lchoose(h3,k) + scale(r) - L, r = t - j - k;
    // from k to k + 1, exp(x) changes by step3(k) * exp(scale(r - 1) - scale(r)).
    double ex = 0;
    const Row* above = nullptr;  // the row of the previous k, when ex is valid
    double lastX = -HUGE_VAL;    // x of the previous k, when it was computed
    double rowTop = -HUGE_VAL;   // largest x met in this row (+inf once a term is in range)
    for (int k = 0; k <= kMax; ++k) {
      const int r = t - j - k;
      Row& w = row(r);
      if (w.iLo > w.iHi) {
        above = nullptr;
        lastX = -HUGE_VAL;
        continue;
      }
      if (above != nullptr && ex >= kTiny) {
        if (w.fromAbove < 0) w.fromAbove = std::exp(w.scale - above->scale);
        ex *= step3[k - 1] * w.fromAbove;
        rowTop = HUGE_VAL;
        lastX = -HUGE_VAL;
      } else {
        const double x = lc2[j] + lc3[k] + w.scale - L;
        rowTop = std::max(rowTop, x);
        if (x < kFarBelow && x < lastX - 0.5) break;
        lastX = x;
        ex = x < kTermIsZero ? 0.0 : expOrZero(x);
        if (ex != 0.0) rowTop = HUGE_VAL;
      }
      above = &w;
      // i runs over the feasible range, from where i + 2j + 3k reaches s.
      const int m = std::max(w.iLo, s - 2 * j - 3 * k);
      if (m > w.iHi || ex == 0.0) continue;
      sum += ex * w.sufAt(m);
    }
    if (rowTop < kFarBelow && rowTop < lastRowTop - 0.5) break;
    lastRowTop = rowTop;
  }
  return sum;
}

void EnrichmentHyperGeometric::clear() {
  EnrichmentBase::clear();
  m_factor = FactorCache();
  m_total = TotalCache();
}

bool EnrichmentHyperGeometric::init(const NamedIdsSet* tfIds, const NamedIdsSet* promIds,
                                    const TargetSets* sets, const Fingerprints* fps) {
  m_factor = FactorCache();
  m_total = TotalCache();
  return EnrichmentBase::init(tfIds, promIds, sets, fps);
}

bool EnrichmentHyperGeometric::setMaxHits(int maxHits) {
  if (maxHits < 1 || maxHits > 3) {
    fprintf(hsErr(), "ERROR: Max. number of hits for hyper-geometric score must be 1-3.\n");
    return false;
  }
  m_maxHits = maxHits;
  return true;
}

void EnrichmentHyperGeometric::prepareFactor(int tfIndex) const {
  const int nBg = m_promIds->size();
  FactorCache& f = m_factor;
  if (f.fps == m_fps && f.tfIndex == tfIndex && f.maxHits == m_maxHits && f.nBg == nBg) return;
  f.fps = m_fps;
  f.h[0] = f.h[1] = f.h[2] = f.h[3] = 0;
  f.bgHits = 0;
  f.bgCoverage = 0;
  f.tfIndex = tfIndex;
  f.maxHits = m_maxHits;
  f.nBg = nBg;
  f.hits.resize(static_cast<size_t>(nBg));
  m_fps->copyHitsColumn(tfIndex, nBg, f.hits.data());
  const int* hits = f.hits.data();
  for (int r = 0; r < nBg; ++r) {
    const int c = hits[r];
    f.h[std::clamp(c, 0, m_maxHits)]++;
    if (c > 0) {
      f.bgHits += c;
      f.bgCoverage++;
    }
  }
  f.tables.reset(f.h);
}

double EnrichmentHyperGeometric::totalLchoose(int n, int t) const {
  if (m_total.n != n) {
    m_total.n = n;
    m_total.byT.clear();
  }
  if (static_cast<int>(m_total.byT.size()) <= t) {
    const int have = static_cast<int>(m_total.byT.size());
    m_total.byT.resize(static_cast<size_t>(t) + 1);
    for (int x = have; x <= t; ++x) m_total.byT[x] = lchoose(n, x);
  }
  return m_total.byT[t];
}

bool EnrichmentHyperGeometric::calcEnrichment(int setIndex, int tfIndex, double* p,
                                              EnrichmentStats* stats) const {
  if (!argsOk(setIndex, tfIndex, p)) return false;
  prepareFactor(tfIndex);
  const FactorCache& f = m_factor;
  const int* members = m_sets->getSet(setIndex);
  const int t = m_sets->getSetSize(setIndex);
  const int* hits = f.hits.data();

  int s = 0, tarHits = 0, tarCoverage = 0;
  for (int q = 0; q < t; ++q) {
    const int c = hits[members[q]];
    s += std::min(c, m_maxHits);
    if (c > 0) {
      tarHits += c;
      tarCoverage++;
    }
  }

  double early = 0;
  if (hgArgsCheck(f.h, t, s, &early) <= 0) {
    *p = early;
  } else {
    *p = clampProbability(m_factor.tables.tail(t, s, totalLchoose(f.nBg, t)));
  }
  if (*p < 0 || *p > 1) return false;

  if (stats != nullptr) {
    stats->tarHits = tarHits;
    stats->tarCoverage = tarCoverage;
    stats->tarSize = t;
    stats->bgHits = f.bgHits;
    stats->bgCoverage = f.bgCoverage;
    stats->bgSize = f.nBg;
  }
  return true;
}

// ---- EnrichmentEmpirical ------------------------------------------------------------------------

void EnrichmentEmpirical::clear() {
  EnrichmentBase::clear();
  m_columnFps = nullptr;
  m_columnTf = -1;
  m_columnRows = -1;
}

bool EnrichmentEmpirical::init(const NamedIdsSet* tfIds, const NamedIdsSet* promIds,
                               const TargetSets* sets, const Fingerprints* fps) {
  m_columnFps = nullptr;
  m_columnTf = -1;
  m_columnRows = -1;
  return EnrichmentBase::init(tfIds, promIds, sets, fps);
}

bool EnrichmentEmpirical::calcEnrichment(int setIndex, int tfIndex, double* p,
                                         EnrichmentStats* stats) const {
  if (!argsOk(setIndex, tfIndex, p)) return false;
  *p = calcEmpiricalScore(m_fps, tfIndex, m_sets->getSet(setIndex), m_sets->getSetSize(setIndex));
  if (*p < 0 || *p > 1) return false;
  if (stats != nullptr) {
    stats->tarHits = -1;
    stats->tarCoverage = -1;
    stats->tarSize = m_sets->getSetSize(setIndex);
    stats->bgHits = -1;
    stats->bgCoverage = -1;
    stats->bgSize = m_promIds->size();
  }
  return true;
}

namespace {

// The draw of position q among the n - q positions q .. n - 1: r = q + floor((n - q) x / 2^31)
// for x = rand(), exact in 64 bits; x < 2^31 keeps r below n.
inline int drawPosition(RandState* rng, int q, int n) {
  const long long span = n - q;
  return q + static_cast<int>((span * nextRand(rng)) >> 31);
}

// One subset: the partial shuffle of w that moves a random t-subset of w[0 .. n-1] to w[0 .. t-1].
// The generator runs inside the loop: x[0 .. 30] hold its last 31 values and the value for
// position q is x[31 + q] = x[q] + x[q + 28] (rand() gives it shifted right by one); the values
// three apart form three chains, kept in registers. The test shuffles the values themselves
// rather than promoter ids, which spares the gather of the values: each step is one load and two
// stores in a column of at most 40000 doubles (cache-resident). With kLog, the positions drawn go
// to drawn[0 .. t-1]. Afterwards x[t .. t+30] are the generator's last 31 values.
template <bool kLog>
inline void shuffleSubset(uint32_t* x, double* w, int n, int t, int* drawn) {
  const auto swapIn = [&](uint32_t v, int q) {
    // r = q + floor((n - q) rand() / 2^31), exact in 64 bits; rand() < 2^31 keeps r below n.
    const int r = q + static_cast<int>((static_cast<long long>(n - q) * (v >> 1)) >> 31);
    if constexpr (kLog) drawn[q] = r;
    const double tmp = w[r];
    w[r] = w[q];
    w[q] = tmp;
  };
  uint32_t a = x[28], b = x[29], c = x[30];
  int q = 0;
  for (; q + 3 <= t; q += 3) {
    a += x[q];
    x[q + 31] = a;
    swapIn(a, q);
    b += x[q + 1];
    x[q + 32] = b;
    swapIn(b, q + 1);
    c += x[q + 2];
    x[q + 33] = c;
    swapIn(c, q + 2);
  }
  for (; q < t; ++q) {
    x[q + 31] = x[q] + x[q + 28];
    swapIn(x[q + 31], q);
  }
}

// The subset's sum as the test defines it: w[0] + w[1] + ... + w[t-1], in this order.
inline double inOrderSum(const double* w, int t) {
  double sum = 0.0;
  for (int q = 0; q < t; ++q) sum += w[q];
  return sum;
}

// The same terms in four interleaved partial sums: four independent chains of additions instead
// of one, so the sum is not bound by the latency of one addition per term.
inline double fourChainSum(const double* w, int t) {
  double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
  int q = 0;
  for (; q + 4 <= t; q += 4) {
    a0 += w[q];
    a1 += w[q + 1];
    a2 += w[q + 2];
    a3 += w[q + 3];
  }
  for (; q < t; ++q) a0 += w[q];
  return (a0 + a1) + (a2 + a3);
}

// Whether the in-order sum of w[0 .. t-1] exceeds threshold, decided as the in-order sum itself
// decides. For terms >= 0 both sums lie within about 1.25 t 2^-53 S of the exact sum S, so where
// the four-chain sum lies farther than (4t + 8) 2^-53 (s + |threshold|) from the threshold it
// decides alone; only nearer (or with negative terms) is the in-order sum taken.
inline bool subsetExceeds(const double* w, int t, double threshold, bool nonNegative) {
  if (!nonNegative) return inOrderSum(w, t) > threshold;
  const double s = fourChainSum(w, t);
  const double margin = (4.0 * t + 8.0) * 0x1p-53 * (s + std::fabs(threshold)) + 1e-300;
  if (s - threshold > margin) return true;
  if (threshold - s > margin) return false;
  return inOrderSum(w, t) > threshold;
}

// Draws whose positions are kept, so that the column is restored entry by entry after a call
// that stopped early (most calls stop at 10 exceedances in their first draws).
constexpr int kDrawsKept = 16;

}  // namespace

void EnrichmentEmpirical::randSubset(int* perm, int n, int t, bool init) const {
  if (init) {
    for (int q = 0; q < n; ++q) perm[q] = q;
  }
  if (m_rand == nullptr) return;  // no generator, no draw
  for (int q = 0; q < t; ++q) std::swap(perm[q], perm[drawPosition(m_rand, q, n)]);
}

double EnrichmentEmpirical::compSubsetSum(const Fingerprints* fps, int tfIndex, const int* members,
                                          int t) const {
  double sum = 0.0;
  for (int q = 0; q < t; ++q) sum += fps->getValue(members[q], tfIndex);
  return sum;
}

const double* EnrichmentEmpirical::factorValues(const Fingerprints* fps, int tfIndex) const {
  const int n = fps->getNProms();
  if (m_columnFps != fps || m_columnTf != tfIndex || m_columnRows != n) {
    m_column.resize(static_cast<size_t>(n));
    fps->copyValueColumn(tfIndex, n, m_column.data());
    m_work = m_column;
    m_columnNonNegative = true;
    for (double v : m_column) m_columnNonNegative = m_columnNonNegative && v >= 0.0;
    m_columnFps = fps;
    m_columnTf = tfIndex;
    m_columnRows = n;
  }
  return m_column.data();
}

double EnrichmentEmpirical::calcEmpiricalScore(const Fingerprints* fps, int tfIndex,
                                               const int* members, int t) const {
  const int nProms = fps->getNProms();
  if (nProms > 40000) {
    fprintf(hsErr(), "ERROR: Fingerprint is too long (%d).\n", nProms);
    return -1;
  }
  if (t > nProms) {
    fprintf(hsErr(), "ERROR: Target-set is larger than number of promoters (%d > %d).\n", t,
            nProms);
    return -1;
  }
  if (m_rand == nullptr) return -1;
  const int maxDraws = std::max(m_maxSets, kMinSets);
  const double* values = factorValues(fps, tfIndex);
  double observed = 0.0;
  for (int q = 0; q < t; ++q) observed += values[members[q]];
  // A subset whose sum equals the observed one counts as reaching it (1e-13 tolerance).
  const double threshold = observed - 1e-13;

  // Each draw starts from the previous one's shuffle; the first from the identity, which the
  // work column is between calls. Position q, once drawn, is not moved again in its draw, so the
  // subset read from w[0 .. t-1] is the one the partial shuffle of promoter ids would give.
  double* w = m_work.data();
  m_drawn.resize(static_cast<size_t>(kDrawsKept) * static_cast<size_t>(t));
  int* drawn = m_drawn.data();
  m_rands.resize(static_cast<size_t>(t) + 31);
  uint32_t* x = m_rands.data();
  getRandHistory(m_rand, x);
  const bool nonNegative = m_columnNonNegative;
  int draws = 0, exceed = 0;
  // Stopping at 10 exceedances keeps a pair far from significance at about 10 subsets.
  while (draws < maxDraws && exceed < 10) {
    if (draws < kDrawsKept) {
      shuffleSubset<true>(x, w, nProms, t, drawn + static_cast<size_t>(draws) * t);
    } else {
      shuffleSubset<false>(x, w, nProms, t, nullptr);
    }
    memmove(x, x + t, 31 * sizeof(uint32_t));
    if (subsetExceeds(w, t, threshold, nonNegative)) ++exceed;
    ++draws;
  }
  setRandHistory(m_rand, x);
  // Back to the identity: only positions 0 .. t-1 and those drawn have moved.
  if (draws <= kDrawsKept) {
    for (size_t k = 0; k < static_cast<size_t>(draws) * t; ++k) w[drawn[k]] = values[drawn[k]];
    for (int q = 0; q < t; ++q) w[q] = values[q];
  } else {
    std::copy(values, values + nProms, w);
  }
  return static_cast<double>(exceed) / draws;
}

// ---- Correlation permutation test ---------------------------------------------------------------

double compCorr(double* x, double* y, int n) {
  double sum = 0.0;
  for (int q = 0; q < n; ++q) sum += x[q] * y[q];
  return sum;
}

void randPermutation(double* src, double* dst, int n) {
  for (int q = 0; q < n; ++q) dst[q] = src[q];
  for (int q = 0; q < n; ++q) {
    const long long span = n - q;
    const int r = q + static_cast<int>((span * static_cast<long long>(rand())) >> 31);
    std::swap(dst[q], dst[r]);
  }
}

double calcCorrProb(double* x, double* y, int n, int permutations) {
  constexpr int kMaxLen = 2000;
  if (n > kMaxLen) {
    fprintf(hsErr(), "ERROR: Fingerprint is too long (%d).\n", n);
    fflush(hsErr());
    exit(1);
  }
  const int tries = std::max(permutations, 100);
  double observed = 0.0;
  for (int q = 0; q < n; ++q) observed += y[q] * x[q];
  std::vector<double> work(kMaxLen);
  int tried = 0, exceed = 0;
  while (tried < tries && exceed < 10) {
    randPermutation(y, work.data(), n);
    double score = 0.0;
    for (int q = 0; q < n; ++q) score += work[q] * x[q];
    if (score > observed - 1e-13) ++exceed;
    ++tried;
  }
  return static_cast<double>(exceed) / tried;
}
