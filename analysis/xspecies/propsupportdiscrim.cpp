// Property support discrimination: the two-ended threshold scan and single-gene deltas.
#include "analysis/xspecies/propsupportdiscrim.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "analysis/xspecies/proprankings.h"
#include "base/error.h"
#include "stdalg/ds/bitvec.h"

namespace {
// Binds to one species' rank tables and, for a gene set, finds per property the most significant
// threshold scanned from both ends of the ranking; delta_score_gene then prices a single-gene
// change against those stored thresholds. Calls must come in order: init before reset, and reset
// before delta_score_gene, since states_, sig_props_ and sorted_sets_ hold the last reset's
// result. The tie runs built by init make a threshold at a rank take in every gene sharing that
// rank. kLn10 converts natural-log values into the base-10 magnitudes kept in sig_.
constexpr double kLn10 = 2.302585092994046;
}  // namespace

PropSupportDiscrim::PropSupportDiscrim() : hg_(32, 32) {}

void PropSupportDiscrim::init(const PropRankings& rk, int sp, float sig_thresh, int step) {
  // sp must index both tables, because the pointers taken below refer into them.
  if (sp < 0 || sp >= (int)rk.gene_ranks_.size() || sp >= (int)rk.rank_counts_.size())
    FATAL("Species " << sp << " has no rank tables (the rankings hold " << rk.gene_ranks_.size()
                     << " species)");
  sig_thresh_ = sig_thresh;
  step_ = step;
  sp_ranks_ = &rk.gene_ranks_[sp];
  sp_rank_counts_ = &rk.rank_counts_[sp];
  const size_t P = sp_rank_counts_->size();
  sorted_sets_.resize(P);
  states_.resize(P);
  // The tied runs of every property, from the number of genes holding each rank.
  tie_runs_.assign(P, {});
  std::vector<int> holders;
  for (size_t p = 0; p < P && p < sp_ranks_->size(); ++p) {
    const std::vector<unsigned short>& rank = (*sp_ranks_)[p];
    holders.assign((size_t)(*sp_rank_counts_)[p], 0);
    for (unsigned short r : rank)
      if (r != PropRankings::kNoRank && r < holders.size()) ++holders[r];
    // Ranks are visited in ascending order, so each property's runs come out sorted by rank, as
    // run_of's binary search needs.
    for (size_t r = 0; r < holders.size(); ++r)
      if (holders[r] > 1) tie_runs_[p].emplace_back((unsigned short)r, holders[r]);
  }
}

namespace {
// The length of the run of rank r (1 when no other gene shares it) and its first position.
int run_of(const std::vector<std::pair<unsigned short, int>>& runs, unsigned short r, int& start) {
  // Searching for (r, 0) lands on r's entry when there is one, since every stored count is at
  // least 2; otherwise only one gene holds r.
  const auto it = std::lower_bound(runs.begin(), runs.end(), std::make_pair(r, 0));
  const int len = it != runs.end() && it->first == r ? it->second : 1;
  // By the rankings' convention a run of len genes after s smaller ones has rank s + len/2, so
  // this recovers s: six genes tied at the low end share rank 3, giving start 3 - 3 = 0.
  start = r - len / 2;
  return len;
}
}  // namespace

int PropSupportDiscrim::count_le(int p, unsigned short r) const {
  int start = 0;
  const int len = run_of(tie_runs_[p], r, start);
  // The genes below the run plus the whole run: for those six tied genes, 0 + 6 = 6.
  return start + len;
}

int PropSupportDiscrim::count_ge(int p, unsigned short r) const {
  int start = 0;
  run_of(tie_runs_[p], r, start);
  // The genes from the run's start up to the top: six genes tied after 14 smaller ones, out of 20,
  // have rank 17, start 14, and give 20 - 14 = 6.
  return (*sp_rank_counts_)[p] - start;
}

float PropSupportDiscrim::reset(const ds_bitvec& set, const ds_bitvec* props) {
  std::vector<int> genes;
  for (ds_bitvec_iter it(set); (int)it != -1; ++it) genes.push_back(it);
  std::vector<int> order;
  sig_props_.clear();
  // Every state starts as unsupported, so properties skipped by the mask or failing the limit read
  // as none in delta_score_gene.
  for (ThreshState& st : states_) st.thresh_ = -1;
  float total = 0;
  const int P = (int)sp_rank_counts_->size();
  for (int p = 0; p < P; ++p) {
    if (props && !props->get_ind(p)) continue;
    const std::vector<unsigned short>& rank = (*sp_ranks_)[p];
    // A stable sort of a vector, copied into the list (which reuses its nodes).
    order = genes;
    std::stable_sort(order.begin(), order.end(), [&rank](int a, int b) { return rank[a] < rank[b]; });
    sorted_sets_[p].assign(order.begin(), order.end());
    int m = 0;  // the ranked front of the order
    while (m < (int)order.size() && rank[order[m]] != PropRankings::kNoRank) ++m;
    const std::vector<int>& ranked = order;
    // Tied set genes: group_end[x] is the position after the last set gene of x's rank, and
    // group_begin[x] the position of the first, so a threshold counts all of them.
    group_end_.resize(m);
    group_begin_.resize(m);
    for (int x = m - 1; x >= 0; --x)
      group_end_[x] = x + 1 < m && rank[ranked[x + 1]] == rank[ranked[x]] ? group_end_[x + 1] : x + 1;
    for (int x = 0; x < m; ++x)
      group_begin_[x] = x > 0 && rank[ranked[x - 1]] == rank[ranked[x]] ? group_begin_[x - 1] : x;
    const int N = (*sp_rank_counts_)[p];
    float best = 0;
    int best_K = 0, best_k = 0, best_gene = 0, mode = 1;
    int c = 0;  // one skip counter for both scans
    // With step 0 every position is tried, with step 1 every second one; c carries over into the
    // high-end scan, so where that scan first tries depends on where this one stopped.
    for (int i = 1; i <= m; ++i) {
      if (c < step_) {
        ++c;
        continue;
      }
      c = 0;
      const int g = ranked[i - 1];
      // For set {1, 3, 4, 6, 15} on a property that ranks gene g at g, the threshold at gene 6
      // gives N 20, m 5, K 7, k 4.
      const int K = count_le(p, rank[g]);
      const int k = group_end_[i - 1];
      const float v = hg_.log_hg(N, m, K, k);
      // Only negative values beat the starting 0, and the strict comparison keeps the earlier
      // threshold on ties, so the low end wins over an equal high end.
      if (v < best) {
        best = v;
        best_K = K;
        best_k = k;
        best_gene = g;
      }
    }
    for (int j = 1; j <= m; ++j) {
      if (c < step_) {
        ++c;
        continue;
      }
      c = 0;
      const int g = ranked[m - j];
      const int K = count_ge(p, rank[g]);
      // This counts the set genes from the first of g's tied group up to the top of the set.
      const int k = m - group_begin_[m - j];
      const float v = hg_.log_hg(N, m, K, k);
      if (v < best) {
        best = v;
        best_K = K;
        best_k = k;
        best_gene = g;
        mode = -1;
      }
    }
    // The limit is strict: a best value equal to sig_thresh_ does not support.
    if (best < sig_thresh_) {
      if (logit_)
        std::cerr << "prop " << p << " sig at " << (double)best / kLn10 << " n " << N << " m " << m
                  << " th " << best_K << " at gid " << best_gene << " k " << best_k << " mode "
                  << mode << std::endl;
      states_[p] = ThreshState{N, best_K, m, best_k, mode, (float)(-best / kLn10)};
      total += best;
      sig_props_.push_back(p);
    }
  }
  return -total;
}

float PropSupportDiscrim::delta_score_gene(int gene, bool add) {
  if (logit_) std::cerr << "will delta " << gene << " " << add << std::endl;
  float acc = 0;
  for (size_t p = 0; p < states_.size(); ++p) {
    const ThreshState& st = states_[p];
    if (st.thresh_ == -1) continue;
    const unsigned short r = (*sp_ranks_)[p][gene];
    // An unranked gene changes neither count, so it adds nothing for this property.
    if (r == PropRankings::kNoRank) continue;
    const int N = st.univ_size_, K = st.thresh_, m = st.set_size_, k = st.inter_;
    // d is 1 when the gene's rank lies inside the stored threshold: in high mode with N 20 and K
    // 7, rank 13 is inside and rank 12 is not.
    const int d = (st.mode_ == 1 ? r < K : r >= N - K) ? 1 : 0;
    const float sig_ln = (float)(st.sig_ * kLn10);
    // sig_ln restores the stored natural-log best. Adding yields the new score minus the old, and
    // removing yields the old minus the new, so in both cases a positive value means the gene's
    // membership raises support; N and K stay as stored.
    const float v = add ? -hg_.log_hg(N, K, m + 1, k + d) - sig_ln
                        : hg_.log_hg(N, K, m - 1, k - d) + sig_ln;
    acc += v;
    if (logit_)
      std::cerr << "score on pid " << p << " dinter " << d << " accum " << (double)acc << std::endl;
  }
  return acc;
}
