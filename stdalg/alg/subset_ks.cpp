// The query of the subset Kolmogorov-Smirnov test (see SubsetKSStat in stats.h): the values are
// ranked once at construction; each subset given as a bit vector over the value ids is then
// compared with the other non-missing values.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "base/error.h"
#include "stdalg/alg/stats.h"
#include "stdalg/ds/bitvec.h"

float SubsetKSStat::compute_pv(const ds_bitvec& subset, float& d, float& at_value) {
  const int n = static_cast<int>(rank_of.size());
  // The members' ranks; a member without a value would fall outside both distributions.
  std::vector<int> ranks;
  for (ds_bitvec_iter it(subset); static_cast<int>(it) >= 0; ++it) {
    int id = it;
    if (id >= n || rank_of[id] < 0)
      FATAL("Subset member " << id << " has no value among the " << n << " ranked ids");
    ranks.push_back(rank_of[id]);
  }
  const int k = static_cast<int>(ranks.size());
  d = 0.0f;
  if (k < 6) return 1.0f;
  const int total = static_cast<int>(sorted_ids.size());
  const int m = total - k;
  // A subset that holds every value leaves nothing to compare with.
  if (m == 0) return 1.0f;

  // Empirical distribution functions at the split after each tie group: the subset's cs / k,
  // the rest's cr / m. The first largest |difference| wins.
  if (k < 0.2 * total) {
    // Sparse: only the splits right after groups of members; the rest's count below a member's
    // group is its rank minus the members counted so far.
    std::sort(ranks.begin(), ranks.end());
    int cs = 0;
    for (int i = 0; i < k;) {
      int r = ranks[i];
      while (i < k && ranks[i] == r) {
        ++cs;
        ++i;
      }
      float diff = static_cast<float>(cs) / k - static_cast<float>(r - cs) / m;
      if (std::fabs(diff) > std::fabs(d)) {
        d = diff;
        at_value = value_at_rank[r];
      }
    }
  } else {
    // Dense: every split between tie groups, in one pass over the sorted ids.
    int cs = 0, cr = 0;
    for (auto it = sorted_ids.begin(); it != sorted_ids.end(); ++it) {
      if (subset.get_ind(*it))
        ++cs;
      else
        ++cr;
      auto next = std::next(it);
      if (next == sorted_ids.end()) break;  // both functions reach 1 there
      if (rank_of[*next] == rank_of[*it]) continue;
      float diff = static_cast<float>(cs) / k - static_cast<float>(cr) / m;
      if (std::fabs(diff) > std::fabs(d)) {
        d = diff;
        at_value = value_at_rank[rank_of[*next]];
      }
    }
  }
  return ks_pval(m, k, std::fabs(d));
}
