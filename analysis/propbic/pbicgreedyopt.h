// Greedy property-bicluster optimiser: grows a property bicluster by single-node moves (add or
// delete one property node or one gene node), always the move of largest gain, until no move gains
// more than 1e-05.
//
// It owns a working PDynBiclust and one observer per node and per gene degree bin, which keep
// minus the gain of every possible move in one CompHeap<HeapBin>. With B gene bins: sub-heap 2b
// holds the outside gene nodes of bin b, 2b + 1 the inside ones (weights from the bin observers),
// 2B every property node (weight 0, shifted by 100000 while a move kind is blocked). Properties of
// the layer slots flagged in IsPropRankedLayer (motif layers) get ranked observers over affinities
// from their PSSM's best match on every promoter; the gene-node observers share one list of them.
//
// The bicluster a growth starts from is frozen: deleting one of its properties is fatal unless
// CanDelInitProp, deleting one of its genes is a refused move unless CanDelInitVar, and while its
// genes (properties) may not be deleted, a property (gene) move that would make one of them worth
// deleting is refused. A popped move that is refused stays out of the heap until its node moves.
// So is a move back into a state (member node set) this growth has already been in: with a
// relation graph the gains are not the changes of one potential, and a run of moves each of
// positive gain could lead back to where it started and repeat for ever; with no state twice,
// every growth ends. The hash-seeded search calls `grow`; the cross-species analyses drive the
// step interface (init_grow, get_next_opti_cand, apply_oper and the block / allow calls) one move
// at a time. Options of the scope: CanDelInitProp, CanAddProp, CanDelProp, CanDelInitVar,
// IsPropRankedLayer, PSSMPruneFactor, Logit, AddPropCostFactor, DelPropCostFactor and, with a
// relation graph, BinRelGlobCostScope; ranked observers read the scope "RankedObs".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/propbic/binrelcost.h"
#include "analysis/propbic/pbicchangerankedobs.h"
#include "analysis/propbic/pbicchangevarobs.h"
#include "analysis/propbic/plocalopt.h"
#include "analysis/propbic/pobservers.h"
#include "stdalg/ds/graph.h"

class PBicGreedyOpt : public PBicLocalOpt {
 public:
  PBicGreedyOpt(const PropVarGraphLayers& graph, PropWgtSchemeBase& scheme, options& opts,
                const std::string& scope, BinRelGraphLayers* br_graph,
                BinRelWgtSchemeBase* br_scheme, bool init);
  // Only the gene nodes of the genes in gene_filter get observers (and can move).
  PBicGreedyOpt(const PropVarGraphLayers& graph, PropWgtSchemeBase& scheme,
                const ds_bitvec* gene_filter, options& opts, const std::string& scope,
                BinRelGraphLayers* br_graph, BinRelWgtSchemeBase* br_scheme, bool init);
  PBicGreedyOpt(const PBicGreedyOpt&) = delete;
  PBicGreedyOpt& operator=(const PBicGreedyOpt&) = delete;
  virtual ~PBicGreedyOpt();

  void grow(PropVarBiclust& bic) override { grow(bic, true); }
  virtual float get_cur_score() const;

  void init_observ(options& opts, const std::string& scope, const ds_bitvec* gene_filter);
  // Affinities of every gene to the motif of a ranked property: minus the best match score,
  // pruned to the PSSMPruneFactor fraction of best matches (the rest 3.4028235e38).
  void generate_pssm_affins(int prop_node, std::vector<float>& affinities);

  // A whole growth from bic (with init, else from the state an own init_grow left); bic receives
  // the result with its ranked-layer weight.
  void grow(PropVarBiclust& bic, bool init);
  // Freezes bic's nodes, deletes duplicate gene nodes from bic, empties the heap and loads bic.
  void init_grow(PropVarBiclust& bic);
  // The next allowed move of gain above 1e-05: true with node, is_del and gain; false (with gain)
  // when none is left.
  bool get_next_opti_cand(int& node, bool& is_del, float& gain);
  void apply_oper(int node, bool is_del);
  // Adds per layer slot and property number the best outside property of positive value.
  void complete_props();
  void block_prop_modif();
  void allow_prop_modif();
  void block_gene_modif();
  void allow_gene_modif();
  bool var_will_turn_foc_prop_bad(int node, bool is_del);
  bool prop_will_turn_foc_var_bad(int node, bool is_del);
  // The gain of adding an outside gene node; for an inside one, minus the gain of deleting it.
  float get_var_node_score(int node) const;
  // Loads bic and copies every property observer's value into out (grown to the property nodes).
  void score(PropVarBiclust& bic, std::vector<float>& out);
  // The current value of a property node's observer: a property observer's sum, a ranked
  // observer's score.
  float prop_value(int prop_node) const;

  const PropVarGraphLayers& graph;
  PropWgtSchemeBase& scheme;
  CompHeap<HeapBin> heap;
  PDynBiclust dyn_bic;
  std::vector<PBicChangeVarObs> var_obs;
  std::vector<PBicChangeVarBinObs> bin_obs;
  std::vector<PBicChangeObsBase*> prop_obs;  // by node id; null for gene nodes
  // The property-node observers of non-ranked layers, in node order, and the ranked ones (owned),
  // each with the number of the former that precede it. The optimiser passes every gene move to
  // all of them in node order, then to the plain ones adjacent to the gene in edge order, the
  // order in which their heap entries are re-keyed.
  std::vector<PBicChangePropObs> plain_obs;
  std::vector<std::pair<std::size_t, PBicChangeRankedObs*>> ranked_obs;
  // Ranked observers by property node id (null elsewhere), shared by every gene-node observer.
  std::vector<const PBicChangeRankedObs*> ranked_list;
  std::unique_ptr<BinRelGlobNodeCost> node_cost;
  ds_bitvec init_props;
  ds_bitvec init_vars;
  bool can_del_init_prop = false;
  bool can_add_prop = false;
  bool can_del_prop = false;
  bool can_del_init_var = false;
  std::vector<ds_bitvec> layer_prop_used;
  std::vector<bool> gene_used;
  std::vector<std::vector<float>> layer_best_gain;
  std::vector<std::vector<int>> layer_best_node;
  std::unique_ptr<GraphBaseEdgeIter> edge_iter;
  std::vector<int> ranked_layer_flags;  // per layer slot: non-zero marks a ranked layer
  float pssm_prune_factor = 0.0f;
  int props_allowed = 1;
  int genes_allowed = 1;
  float block_offset = 100000.0f;
  bool logit = false;

 private:
  void on_gene_added(int);
  void on_gene_deleted(int);
  void pass_gene_move(bool add);
  void construct(options& opts, const std::string& scope, const ds_bitvec* gene_filter,
                 bool init);
  int layer_of(int prop_node) const;
  bool is_ranked(int prop_node) const;
  void shift_prop_subheap(float by);
  // A member gene's present share of the bicluster's weight into x, from its heap entry or, once
  // a refused deletion took that out, from its observer; false when it has neither.
  bool start_gene_share(int v, int b, double& x) const;
  // prop_will_turn_foc_var_bad for a property of a ranked layer: with its ranked terms, over
  // every start gene.
  bool ranked_prop_will_turn_foc_var_bad(int p, bool is_del);
  // The states of this growth: the member set's hash (the xor of one 64-bit key per member node)
  // and the hash of every state since init_grow (or score).
  static std::uint64_t node_key(int node);
  void restart_states();
  void enter_state(int node);
  std::uint64_t state_hash = 0;
  std::unordered_set<std::uint64_t> visited_states;
  int slots_num() const;
  int genes_num() const;
  int prop_number_range() const;
};
