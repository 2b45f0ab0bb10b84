// Property support discrimination: the two-ended threshold scan and single-gene deltas.
#include "analysis/xspecies/propsupportdiscrim.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "analysis/xspecies/proprankings.h"
#include "stdalg/ds/bitvec.h"

namespace {
constexpr double kLn10 = 2.302585092994046;
}  // namespace

PropSupportDiscrim::PropSupportDiscrim() : hg_(32, 32) {}

void PropSupportDiscrim::init(const PropRankings& rk, int sp, float sig_thresh, int step) {
  sig_thresh_ = sig_thresh;
  step_ = step;
  sp_ranks_ = &rk.gene_ranks_[sp];
  sp_rank_counts_ = &rk.rank_counts_[sp];
  const size_t P = sp_rank_counts_->size();
  sorted_sets_.resize(P);
  states_.resize(P);
}

float PropSupportDiscrim::reset(const ds_bitvec& set, const ds_bitvec* props) {
  std::vector<int> genes;
  for (ds_bitvec_iter it(set); (int)it != -1; ++it) genes.push_back(it);
  std::vector<int> order;
  sig_props_.clear();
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
    const int N = (*sp_rank_counts_)[p];
    float best = 0;
    int best_K = 0, best_k = 0, best_gene = 0, mode = 1;
    int c = 0;  // one skip counter for both scans
    for (int i = 1; i <= m; ++i) {
      if (c < step_) {
        ++c;
        continue;
      }
      c = 0;
      const int g = ranked[i - 1];
      const int K = rank[g] + 1;
      const float v = hg_.log_hg(N, m, K, i);
      if (v < best) {
        best = v;
        best_K = K;
        best_k = i;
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
      const int K = N - rank[g];
      const float v = hg_.log_hg(N, m, K, j);
      if (v < best) {
        best = v;
        best_K = K;
        best_k = j;
        best_gene = g;
        mode = -1;
      }
    }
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
    if (r == PropRankings::kNoRank) continue;
    const int N = st.univ_size_, K = st.thresh_, m = st.set_size_, k = st.inter_;
    const int d = (st.mode_ == 1 ? r < K : r >= N - K) ? 1 : 0;
    const float sig_ln = (float)(st.sig_ * kLn10);
    const float v = add ? -hg_.log_hg(N, K, m + 1, k + d) - sig_ln
                        : hg_.log_hg(N, K, m - 1, k - d) + sig_ln;
    acc += v;
    if (logit_)
      std::cerr << "score on pid " << p << " dinter " << d << " accum " << (double)acc << std::endl;
  }
  return acc;
}
