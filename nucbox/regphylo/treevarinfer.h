// Mean-field inference over the regulatory phylogeny network, one promoter at a time.
//
// The base pass of one position treats the tree of that position's bases exactly (up and down
// message sweeps) and everything else through its current posterior: neighbouring positions
// through marg / dbl_marg, the regulation through reg_poster. The regulation pass computes every
// node's expected log-likelihood per candidate site start (and for no site) under the base
// posteriors, then the exact posteriors of the regulation variables over the tree with the
// posterior weights of the branch events. accum_params adds the promoter's expected counts into a
// RegPhyloParams.
//
// Sections: state and init; base passes; regulation terms; regulation posteriors; expected
// counts. All tables hold natural logs; -FLT_MAX stands for log 0.
#pragma once

#include <iosfwd>
#include <vector>

#include "pgm/bnet.h"

class RegPhyloBN;
class RegPhyloObserved;
class RegPhyloParams;

class RegPhyloTreeVarInfer {
 public:
  RegPhyloTreeVarInfer(RegPhyloBN& bn, RegPhyloObserved& obs);

  // Uniform posteriors for promoter p, seen through the network's window: N = min(len, L) - W + 1
  // starts, position i = column i + pos_offset. Fatal for a promoter not read or shorter than W.
  void init(int p);

  // ---- base passes
  void reopti_pos_i_poster(int i);
  void update_phi(int i);
  void compute_up(int v);
  void compute_down(int v);
  void update_poster(int i);

  // ---- regulation terms
  void update_reg_phi();
  void cache_noreg_phi(int node);
  float compute_reg_phi_given_regs(int node, int start);
  float get_reg_loc_phi(int node, int pos);

  // ---- regulation posteriors
  void reopti_reg_poster();
  // The sweeps of reopti_reg_poster on the terms as they stand (after update_reg_phi).
  void reg_sweeps();
  void compute_reg_up(int node);
  void compute_reg_down(int node);
  void update_reg_poster();
  void report_reg_pos(std::ostream& os);

  // ---- expected counts
  void accum_params(RegPhyloParams& params);

  RegPhyloBN& bn;
  BNState<int>& state;
  RegPhyloObserved& obs;
  int alpha_size;
  int n_starts;
  int promoter = -1;
  int pos_offset = 0;
  int cur_pos = 0;
  std::vector<float> phi;            // [v*M*M + c*M + cp]
  std::vector<float> reg_conserv_phi;  // [x*N + l]
  std::vector<float> reg_emerg_phi;
  std::vector<float> reg_roam_phi;
  std::vector<float> reg_loss_phi;   // [x]
  std::vector<float> reg_noreg_phi;
  std::vector<float> root_reg_phi;   // [l]
  std::vector<float> up;             // [v*M + c]
  std::vector<float> down;
  std::vector<float> pa_down;        // [v*M + cp]
  std::vector<float> reg_up;         // [x*N + l]
  std::vector<float> reg_noreg_up;
  std::vector<float> reg_down;
  std::vector<float> reg_noreg_down;
  float root_noreg_phi = 0;
  std::vector<float> marg;           // [v*M + c]
  std::vector<float> dbl_marg;       // [(v*M + c)*M + cp]
  std::vector<float> reg_poster;     // [x*(N + 1)]: none; [x*(N + 1) + l + 1]: start l
  float basal_noreg_phi = 0;
  std::vector<float> noreg_loc_phi;  // [i]
  std::vector<float> roam_marg, conserv_marg, loss_marg, emerg_marg, kloss_marg;
  float root_reg_logp = 0;
  bool skip_next_term = false;
  int trace = 0;
  int reg_trace = 0;

 private:
  // Observed code of node n at column col: -1 without a row, 4 for a gap or past the row's end.
  int obs_code(int n, int col) const;
  bool in_indel(int n, int col) const;
  bool is_leaf(int v) const;
  void loc_phi_all(int x, int i, const int* regs, int nr, float* out);
  void cache_all_loc_phi(int x);
  float cached_reg_phi(int x, int l);
  int M_;
  int K_;
  int max_cfg_;
  // Scratch of update_phi: the cases, and per case the log terms of every configuration.
  std::vector<int> case_reg_;
  std::vector<float> case_w_;
  std::vector<float> own_q_, next_q_, own_lp_, next_lp_;
  // Scratch of update_reg_phi: T_x(i) per covering start of the node under way.
  std::vector<int> loc_lo_, loc_hi_, loc_regs_;
  std::vector<float> loc_cache_;
};
