// Rank, histogram and subset statistics over vectors of floats.
//
// Holds the index comparators IndirectSort (used wherever a list of ids is sorted by the values
// they index, e.g. the class ordering of the enrichment program), IndirectMatSort and
// IndirectVecVecSort (ids by a matrix column or by one element of per-id vectors: the property
// rankings), mid-ranks with missing values, the Spearman rank correlation, quickselect, a binned frequency distribution with a text form,
// and a two-sample Kolmogorov-Smirnov test of a subset of values against the rest. The
// conservation code correlates profiles with spearman; the robust line fit takes medians with
// select.
//
// Missing values: a float equal to the lowest finite single-precision value marks a missing
// value, in value vectors and in rank vectors alike.
#pragma once

#include <iosfwd>
#include <limits>
#include <list>
#include <vector>

#include "stdalg/ds/matrix.h"

class ds_bitvec;

// The marker of a missing value (-3.4028235e38).
inline constexpr float stat_missing_value = std::numeric_limits<float>::lowest();

// Orders ids by the values they index: true for (x, y) when values[x] < values[y]. Holds a
// reference, so the value vector must outlive the comparator. Used with std::list::sort, which
// is stable: ids of equal value keep their order.
template <class T>
class IndirectSort {
 public:
  explicit IndirectSort(const std::vector<T>& values) : values_(values) {}
  bool operator()(int x, int y) const { return values_[x] < values_[y]; }

 private:
  const std::vector<T>& values_;
};
extern template class IndirectSort<float>;

// Orders row ids by their values in one column of a matrix: true for (x, y) when
// m[x][col] < m[y][col]. Holds a reference to the matrix; stable with std::list::sort.
template <class T>
class IndirectMatSort {
 public:
  IndirectMatSort(const Matrix<T>& m, int col) : m_(m), col_(col) {}
  bool operator()(int x, int y) const { return m_[x][col_] < m_[y][col_]; }

 private:
  const Matrix<T>& m_;
  int col_;
};
extern template class IndirectMatSort<float>;

// Orders ids by element j of the vectors they index: true for (x, y) when v[x][j] < v[y][j].
// Holds a reference to the vectors; stable with std::list::sort.
template <class T>
class IndirectVecVecSort {
 public:
  IndirectVecVecSort(const std::vector<std::vector<T>>& v, int j) : v_(v), j_(j) {}
  bool operator()(int x, int y) const { return v_[x][j_] < v_[y][j_]; }

 private:
  const std::vector<std::vector<T>>& v_;
  int j_;
};
extern template class IndirectVecVecSort<unsigned short>;

// Mid-ranks of the ids of `order` (sorted by increasing value): ranks[id] is the position of
// the id among the non-missing ids (from 1), tied runs sharing the mean of their positions;
// missing ids get the missing marker. ranks must already have room for every id.
void mid_ranking(std::vector<float>& ranks, const std::list<int>& order,
                 const std::vector<float>& values);
// The same, an id counting as missing when values[id] or other[id] is missing.
void cond_mid_ranking(std::vector<float>& ranks, const std::list<int>& order,
                      const std::vector<float>& values, const std::vector<float>& other);

// Spearman rank correlation of the pairs (x[i], y[i]) that have both values; rx and ry receive
// the conditional mid-ranks, p the two-sided p-value (1 below 9 pairs).
float spearman(const std::vector<float>& x, const std::vector<float>& y, std::vector<float>& rx,
               std::vector<float>& ry, double& p);
// The correlation and p-value of spearman from its two rank vectors (positions whose rx is the
// missing marker left out): series without missing values can be ranked once and paired often.
float spearman_from_ranks(const std::vector<float>& rx, const std::vector<float>& ry, double& p);

// The k-th smallest of arr[1..n] (1-based; arr[0] unused); arr is rearranged.
float select(unsigned long k, unsigned long n, float* arr);

// A binned frequency distribution. Its bins are set by the constructor (all 0) or directly.
class binned_distrib {
 public:
  explicit binned_distrib(int nbins = 0) : bins(nbins > 0 ? nbins : 0, 0.0f) {}
  explicit binned_distrib(const std::vector<float>& b) : bins(b) {}

  // Finds the largest bin (the first of equal maxima); top_bin = -1 when all bins are equal.
  void update_freq() const;
  // Divides every bin by the sum of the bins (nothing when the sum is 0).
  void normalize();
  // True when some bin differs from the first.
  bool have_info() const;
  // True when every bin is 0.
  bool is_null() const;
  // This histogram becomes (1 - s, s), s = sum of a[i] * b[i]: for normalised a and b the
  // chance that two independent draws fall into the same bin. ncompare gives (s, 1 - s).
  void compare(const binned_distrib& a, const binned_distrib& b);
  void ncompare(const binned_distrib& a, const binned_distrib& b);

  std::vector<float> bins;
  mutable float max_freq = -1.0f;
  mutable int top_bin = -1;
};

// Every bin as a double in the stream's format, each followed by one blank.
std::ostream& operator<<(std::ostream& os, const binned_distrib& d);
// Reads as many floats as the histogram has bins.
std::istream& operator>>(std::istream& is, binned_distrib& d);

// Two-sample Kolmogorov-Smirnov test of a subset of a fixed value vector against the other
// non-missing values. The values are ranked once; each subset then costs O(k log k) when small
// (below a fifth of the values) or one pass over the sorted ids otherwise.
class SubsetKSStat {
 public:
  explicit SubsetKSStat(std::vector<float>& v);

  // p-value of the subset against the rest; d receives the signed largest difference of the
  // subset's and the rest's empirical distribution functions (subset minus rest), at_value the
  // value where it occurs. Fewer than 6 members give p = 1 and d = 0.
  float compute_pv(const ds_bitvec& subset, float& d, float& at_value);

  std::vector<int> rank_of;
  std::list<int> sorted_ids;
  std::vector<float> value_at_rank;
};

// Asymptotic two-sample Kolmogorov-Smirnov p-value of |d| for samples of na and nb values.
float ks_pval(int na, int nb, float d);
