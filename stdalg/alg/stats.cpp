// Rank, histogram and Kolmogorov-Smirnov statistics (see stats.h). The subset test's query,
// which reads bit vectors, lives in subset_ks.cpp.
#include "stdalg/alg/stats.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

#include "base/error.h"
#include "stdalg/alg/numfunc.h"

// Explicit instantiations that match the extern template declarations in stats.h.
template class IndirectSort<float>;
template class IndirectMatSort<float>;
template class IndirectVecVecSort<unsigned short>;

namespace {

// Mid-ranks over `order`; is_missing(id) decides which ids are left out.
template <class Missing>
void mid_rank_walk(std::vector<float>& ranks, const std::list<int>& order,
                   const std::vector<float>& values, Missing is_missing) {
  // Runs of equal values are adjacent in order (missing ids between them are skipped); a run at
  // positions p .. p + t - 1 gets the mean position p + (t - 1) / 2.
  std::vector<int> run;
  // Only non-missing ids advance pos, so missing ids take no position.
  int pos = 0;        // position of the last non-missing id seen
  int run_start = 0;  // position of the run's first id
  float run_value = 0.0f;
  auto close_run = [&]() {
    // Example: a run at positions 2 and 3 gets 2 + 1 / 2 = 2.5.
    float r = run_start + (run.size() - 1) / 2.0f;
    for (int id : run) ranks[id] = r;
    run.clear();
  };
  // Ids must index both ranks and values; one outside either is fatal.
  const int room = static_cast<int>(std::min(ranks.size(), values.size()));
  for (int id : order) {
    if (id < 0 || id >= room)
      FATAL("Rank id " << id << " outside the " << room << " values and ranks given");
    // A missing id does not close the run, so equal values on both sides of it share one rank.
    if (is_missing(id)) {
      ranks[id] = stat_missing_value;
      continue;
    }
    ++pos;
    // Equality with run_value is enough because order is sorted, which puts equal values next to
    // each other.
    if (!run.empty() && values[id] != run_value) close_run();
    if (run.empty()) {
      run_start = pos;
      run_value = values[id];
    }
    run.push_back(id);
  }
  // The last run has no later value to close it.
  if (!run.empty()) close_run();
}

}  // namespace

void mid_ranking(std::vector<float>& ranks, const std::list<int>& order,
                 const std::vector<float>& values) {
  mid_rank_walk(ranks, order, values, [&](int id) { return values[id] == stat_missing_value; });
}

void cond_mid_ranking(std::vector<float>& ranks, const std::list<int>& order,
                      const std::vector<float>& values, const std::vector<float>& other) {
  // other is read at the same ids, so it must cover every id that values and ranks both cover.
  if (other.size() < std::min(ranks.size(), values.size()))
    FATAL("Rank condition of " << other.size() << " values for " << values.size() << " values");
  mid_rank_walk(ranks, order, values, [&](int id) {
    return values[id] == stat_missing_value || other[id] == stat_missing_value;
  });
}

float spearman(const std::vector<float>& x, const std::vector<float>& y, std::vector<float>& rx,
               std::vector<float>& ry, double& p) {
  if (x.size() != y.size())
    FATAL("spearman of vectors of different lengths " << x.size() << " and " << y.size());
  const int n = static_cast<int>(x.size());
  std::list<int> order;
  for (int i = 0; i < n; ++i) order.push_back(i);
  order.sort(IndirectSort<float>(x));
  rx.resize(n);
  // The condition on y makes a pair with either side missing be missing in both rank vectors, so
  // both are ranked over the same pairs.
  cond_mid_ranking(rx, order, x, y);
  // The same list is sorted again by y; the stable sort starts from the x order.
  order.sort(IndirectSort<float>(y));
  ry.resize(y.size());
  cond_mid_ranking(ry, order, y, x);

  return spearman_from_ranks(rx, ry, p);
}

float spearman_from_ranks(const std::vector<float>& rx, const std::vector<float>& ry, double& p) {
  const int n = static_cast<int>(rx.size());
  long double c = 0, sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i < n; ++i) {
    // Checking rx alone is enough when the ranks come from spearman, whose conditional ranking
    // marks rx and ry missing together.
    if (rx[i] == stat_missing_value) continue;
    c += 1;
    sx += rx[i];
    sy += ry[i];
    sxy += static_cast<long double>(rx[i]) * ry[i];
    sxx += static_cast<long double>(rx[i]) * rx[i];
    syy += static_cast<long double>(ry[i]) * ry[i];
  }
  if (c == 0) {
    p = 1.0;
    return 0.0f;
  }
  long double mx = sx / c, my = sy / c;
  // rho is the Pearson correlation of the ranks, built from the sums of the kept pairs.
  long double den = std::sqrt((sxx / c - mx * mx) * (syy / c - my * my));
  float cov = static_cast<float>(static_cast<float>(sxy / c) - mx * my);
  float rho = cov / static_cast<float>(den);
  // Fewer than 9 pairs always give p = 1.
  if (c < 9) {
    p = 1.0;
  } else {
    // Student's t with c - 2 degrees of freedom; p = I_{df/(df+t^2)}(df/2, 1/2), two-sided.
    float f = (rho + 1.0f) * (1.0f - rho);
    double df = static_cast<double>(c) - 2.0;
    float t = static_cast<float>(rho * std::sqrt(df / f));
    float t2 = t * t;
    p = betai(df / 2.0, 0.5, df / (df + t2));
  }
  return rho;
}

float select(unsigned long k, unsigned long n, float* arr) {
  // Median-of-three quickselect: the part of arr[l..ir] that holds position k shrinks until at
  // most two elements are left.
  if (k < 1 || k > n) FATAL("select: rank " << k << " outside 1.." << n);
  // l and ir bound the 1-based window that still holds position k.
  unsigned long l = 1, ir = n;
  auto swap = [arr](unsigned long i, unsigned long j) {
    float t = arr[i];
    arr[i] = arr[j];
    arr[j] = t;
  };
  while (ir > l + 1) {
    unsigned long mid = (l + ir) / 2;
    // The median of arr[l], arr[mid] and arr[ir] goes to l + 1 as the pivot.
    swap(mid, l + 1);
    if (arr[l] > arr[ir]) swap(l, ir);
    if (arr[l + 1] > arr[ir]) swap(l + 1, ir);
    if (arr[l] > arr[l + 1]) swap(l, l + 1);
    // arr[l] <= a = arr[l + 1] <= arr[ir] now act as sentinels for the two scans.
    unsigned long i = l + 1, j = ir;
    float a = arr[l + 1];
    for (;;) {
      // i stops at an element not below the pivot and j at one not above it; out-of-place pairs
      // are swapped until the scans cross.
      do ++i; while (arr[i] < a);
      do --j; while (arr[j] > a);
      if (j < i) break;
      swap(i, j);
    }
    // The pivot lands at j, its final sorted position.
    arr[l + 1] = arr[j];
    arr[j] = a;
    // Only the side holding k is kept; when j == k both bounds move and the loop ends with arr[k]
    // the pivot. Example: {_, 5, 1, 3}, k = 2: the pivot 3 ends at j = 2 and 3 is returned.
    if (j >= k) ir = j - 1;
    if (j <= k) l = i;
  }
  // With two elements left they are ordered; one element needs nothing.
  if (ir == l + 1 && arr[ir] < arr[l]) swap(l, ir);
  return arr[k];
}

// ---- binned distribution ----

void binned_distrib::update_freq() const {
  // The strict > keeps the first of equal maxima. All-equal bins still set max_freq but clear
  // top_bin; empty bins leave max_freq at -1.
  max_freq = -1.0f;
  top_bin = -1;
  bool all_equal = true;
  for (size_t i = 0; i < bins.size(); ++i) {
    if (bins[i] > max_freq) {
      max_freq = bins[i];
      top_bin = static_cast<int>(i);
    }
    if (bins[i] != bins[0]) all_equal = false;
  }
  if (all_equal) top_bin = -1;
}

void binned_distrib::normalize() {
  long double s = 0;
  for (float b : bins) s += b;
  // A zero sum leaves the bins unchanged rather than dividing by zero.
  if (s == 0) return;
  for (float& b : bins) b = static_cast<float>(b / s);
}

bool binned_distrib::have_info() const {
  // Empty or single-bin histograms give false.
  for (float b : bins)
    if (b != bins[0]) return true;
  return false;
}

bool binned_distrib::is_null() const {
  for (float b : bins)
    if (b != 0.0f) return false;
  return true;
}

namespace {
float same_bin_chance(const binned_distrib& a, const binned_distrib& b) {
  // b may have more bins than a; its extra bins are ignored.
  if (b.bins.size() < a.bins.size())
    FATAL("Cannot compare a histogram of " << a.bins.size() << " bins with one of "
                                           << b.bins.size());
  float s = 0.0f;
  for (size_t i = 0; i < a.bins.size(); ++i) s += a.bins[i] * b.bins[i];
  return s;
}
}  // namespace

void binned_distrib::compare(const binned_distrib& a, const binned_distrib& b) {
  float s = same_bin_chance(a, b);
  bins.assign({1.0f - s, s});
}

void binned_distrib::ncompare(const binned_distrib& a, const binned_distrib& b) {
  float s = same_bin_chance(a, b);
  bins.assign({s, 1.0f - s});
}

std::ostream& operator<<(std::ostream& os, const binned_distrib& d) {
  for (float b : d.bins) os << static_cast<double>(b) << " ";
  return os;
}

std::istream& operator>>(std::istream& is, binned_distrib& d) {
  for (float& b : d.bins) {
    is >> b;
    // Every bin read resets max_freq to -1, the value update_freq starts from, so an old maximum
    // is not kept; an empty histogram reads nothing and keeps it.
    d.max_freq = -1.0f;
  }
  return is;
}

// ---- Kolmogorov-Smirnov ----

SubsetKSStat::SubsetKSStat(std::vector<float>& v) : rank_of(v.size(), -1) {
  const int n = static_cast<int>(v.size());
  // Only values above the marker are ranked; since the marker is the lowest float, that leaves out
  // the marker and NaN. Left-out ids keep rank -1.
  for (int i = 0; i < n; ++i)
    if (v[i] > stat_missing_value) sorted_ids.push_back(i);
  sorted_ids.sort(IndirectSort<float>(v));
  const int count = static_cast<int>(sorted_ids.size());
  // Ranks run from 1 to count. Only the top rank of each tie group gets a value; the others keep
  // -1.
  value_at_rank.assign(count + 1, -1.0f);
  // From the top: each group of equal values takes the highest rank of its positions.
  int r = count;
  auto it = sorted_ids.rbegin();
  while (it != sorted_ids.rend()) {
    float value = v[*it];
    int group = 0;
    for (auto g = it; g != sorted_ids.rend() && v[*g] == value; ++g) {
      rank_of[*g] = r;
      ++group;
    }
    value_at_rank[r] = value;
    r -= group;
    // it jumps over the whole group just ranked.
    std::advance(it, group);
  }
}

float ks_pval(int na, int nb, float d) {
  // An empty sample gives p = 1.
  if (na <= 0 || nb <= 0) return 1.0f;
  // Effective sample size na nb / (na + nb), a real number (no integer truncation or overflow).
  double ne = static_cast<double>(na) * nb / (static_cast<double>(na) + nb);
  double s = std::sqrt(ne);
  // lambda = (sqrt(ne) + 0.12 + 0.11 / sqrt(ne)) |d|.
  float lambda = static_cast<float>((s + 0.12 + 0.11 / s) * std::fabs(d));
  // Q_KS(lambda) = 2 sum_{j>=1} (-1)^(j-1) exp(-2 j^2 lambda^2).
  float a2 = -2.0f * lambda * lambda;
  float sum = 0.0f, fac = 2.0f, prev = 0.0f;
  // The series stops once a term is tiny next to the previous term or the sum. If that never
  // happens within 100 terms, the result is 1. With d = 0 every term is ±2, so p = 1.
  for (int j = 1; j <= 100; ++j) {
    float term = fac * std::exp(a2 * j * j);
    sum += term;
    if (std::fabs(term) <= 0.001f * prev || std::fabs(term) <= 1.0e-8f * sum) return sum;
    fac = -fac;
    prev = std::fabs(term);
  }
  return 1.0f;
}
