// Ranked-layer observer of the property greedy optimiser: one per property node of a ranked (motif)
// layer, in place of a PBicChangePropObs.
//
// A ranked property gives every gene an affinity (smaller = stronger; 3.4028235e37 or more, or NaN,
// = none). The genes with an affinity are cut once into NumOfAffinBins bins of near-equal size,
// bin 0 the strongest, a run of equal affinities that opens a bin staying whole. The threshold bin
// t is the cut whose genes hold the bicluster's genes most significantly: with N genes, A of them
// in bins 0..t, k member genes and I of them in bins 0..t, S(A, k, I) = -ln P_hg(exactly I), 0 when
// fewer than expected lie inside. The score is S at the threshold less MinLogPV. It is recomputed
// exactly every ScoreDerivUpdateFactor x k gene moves (the threshold every ThreshUpdateFactor x k),
// from MinNumOfGenes members on, and stepped by two derivatives in between: posder for one more
// member inside the threshold, negder for one more outside. The entry in the shared heap is keyed
// -AddPropFactor x score outside and DelPropFactor x score inside; every exact recomputation raises
// the bicluster's m_ranked_changed so that the gene-node observers re-read the derivatives.
#pragma once

#include <string>
#include <vector>

#include "analysis/propbic/pobservers.h"

class options;

class PBicChangeRankedObs : public PBicChangeObsBase {
 public:
  PBicChangeRankedObs() = default;
  PBicChangeRankedObs(const PBicChangeRankedObs&) = delete;
  PBicChangeRankedObs& operator=(const PBicChangeRankedObs&) = delete;
  ~PBicChangeRankedObs() override;

  // Subscribes to the bicluster, reads the options of scope (AddPropFactor, DelPropFactor,
  // NumOfAffinBins, ThreshUpdateFactor, ScoreDerivUpdateFactor, Logit, MinNumOfGenes, MinLogPV,
  // FirstBinMinSize) and bins the genes by affinities (one value per gene id).
  // Without gene_moves the owner passes gene moves on (on_add_var, on_del_var) instead of codes 1
  // and 3.
  void attach(PDynBiclust& bic, CompHeap<HeapBin>& heap, int node, int sub_heap,
              const std::vector<float>& affinities, options& opts, const std::string& scope,
              bool gene_moves = true);
  void unsubscribe_all();
  // Bins of near-equal size by ascending affinity (ties by gene id); writes its lines always.
  void init_bins(const std::vector<float>& affinities);

  void on_add_var(int);
  void on_del_var(int);
  void on_reset(int);
  void on_change_me(int);

  // The best threshold bin for the current members, then recalc_deriv.
  void update_thresh();
  // Score and derivatives at the current threshold; raises the bicluster's m_ranked_changed.
  void recalc_deriv();
  // S(A, k, I) of the shared 32 x 32 log-binomial table.
  double overlap_score(int all, int k, int in) const;

  float score = 0.0f;
  int node = -1;
  int sub_heap = 0;
  int is_out = 1;
  float add_prop_factor = 1.0f;
  float del_prop_factor = 1.0f;
  int h_add_var = -1;
  int h_del_var = -1;
  int h_reset = -1;
  int h_change_me = -1;
  float posder = 0.0f;
  float negder = 0.0f;
  int num_bins = 0;
  std::vector<int> bin_members;
  std::vector<int> bin_sizes;
  std::vector<int> gene_bin;   // per gene id: its affinity bin, -1 = no affinity
  float thresh_bin = -100.0f;  // -100 = none found, -1 after a reset
  int thresh_all = 0;
  int thresh_in = 0;
  int num_genes = 0;
  // The score as the last exact recomputation (or reset) left it, with the member count and the
  // members inside the threshold then: in exact arithmetic the stepped score follows from these
  // and the present counts (read by the optimiser's walk-state hash, not by the score).
  float base_score = 0.0f;
  int base_genes = 0;
  int base_in = 0;
  int thresh_countdown = 0;
  float thresh_update_factor = 0.0f;
  int deriv_countdown = 0;
  float deriv_update_factor = 0.0f;
  int min_num_genes = 0;
  float min_log_pv = 0.0f;
  int first_bin_min_size = 0;
  bool logit = false;
  bool subscribed = false;

 private:
  float key() const { return is_out ? -add_prop_factor * score : del_prop_factor * score; }
  // The common part of a gene addition (sign +1) or deletion (-1).
  void on_var_move(int sign);
};
