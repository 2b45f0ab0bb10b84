// Greedy bicluster optimiser: grows a bicluster from a kernel by always applying the single best
// move (add or delete one gene node or condition node) until no move gains more than 1e-05.
//
// It owns a working DynBiclust, one change observer per node and per gene bin (observers.h) and
// the move heap, all built once and reused by every growth. Heap layout with B gene bins:
// sub-heap 2b holds the outside gene nodes of bin b (weight -S(b)), 2b + 1 the inside ones
// (weight +S(b)), 2B every observed condition node. Options of the scope: "CanDelInitExp",
// "CanAddExp", "CanDelExp", "CanDelInitVar", "Logit", and for the observers "AddExpCostFactor"
// and "DelExpCostFactor". With "CanDelInitExp" ("CanDelInitVar") 0 the start conditions (genes)
// are frozen: their deletion is a refused move (trace word " frozen init exp" or " frozen init
// var"), so they stay, and a gene (condition) move that would turn one of them bad is refused.
// The separation optimisers (sepergreedy.h) derive from it with observers of their own and their
// own score, and guard only the start genes; the hash-seeded search grows its seeds with it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analysis/expbic/biclust.h"
#include "analysis/expbic/observers.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/compheap.h"

class ExpClasses;
class ExpVarGraphBase;
class WgtSchemeBase;
class options;

class BicGreedyOpt {
 public:
  // With init_obs, observers for every node and bin.
  BicGreedyOpt(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, options& opt,
               const std::string& scope, bool init_obs);
  // Gene observers only for the genes in focus (gene ids).
  BicGreedyOpt(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, const ds_bitvec* focus,
               options& opt, const std::string& scope, bool init_obs);
  // Condition observers only for the class and unclassified conditions; gene gains include the
  // scheme's node weight.
  BicGreedyOpt(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, const ExpClasses& classes,
               int class_id, options& opt, const std::string& scope, bool init_obs);
  BicGreedyOpt(const BicGreedyOpt&) = delete;
  BicGreedyOpt& operator=(const BicGreedyOpt&) = delete;
  virtual ~BicGreedyOpt();

  void init_observ(options& opt, const std::string& scope, const ds_bitvec* focus);
  // Grows bic in place from its members.
  void grow(ExpVarBiclust& bic);
  // Every condition node's margin against bic's genes, into out (grown to the condition nodes).
  void score(ExpVarBiclust& bic, std::vector<float>& out);
  virtual float get_cur_score() const;
  // Frozen-kernel tests: would the move of the node turn a kernel node's margin negative?
  bool var_will_turn_foc_exp_bad(int gene_node, bool is_in);
  bool exp_will_turn_foc_var_bad(int cond_node, bool is_in);

  const ExpVarGraphBase* graph;
  WgtSchemeBase* wgt_scheme;
  CompHeap<HeapBin> opt_heap;
  DynBiclust dyn_bic;
  std::vector<BicChangeVarObs> var_obs;
  std::vector<BicChangeVarBinObs> bin_obs;
  std::vector<BicChangeExpObs> exp_obs;
  ds_bitvec init_exp;
  ds_bitvec init_var;
  bool can_del_init_exp;
  bool can_add_exp;
  bool can_del_exp;
  bool can_del_init_var;
  bool guard_foc_exp = true;
  GraphBaseEdgeIter* edge_iter = nullptr;
  bool check_worse = true;
  bool logit;

 protected:
  void read_options(options& opt, const std::string& scope);
  void init_class_observ(options& opt, const std::string& scope, const ExpClasses& classes,
                         int class_id);
  // The score check after a condition move.
  static bool score_passes(float prev, float cur);
  // True when the move of the node is priced by a separation whose member list is empty: its
  // gain (about 3.4e38) then means nothing, and such moves, which cannot refill the list, would
  // follow one another for ever. A growth ends before such a move. Plain growth has none.
  virtual bool priced_without_members(int) const { return false; }

  // The optimiser's own observers subscribe to nothing: one handler per change kind (codes 0-4)
  // passes each event to them in direct loops, in the order their own subscriptions would have
  // run per sub-heap (every observer of one kind in attach order, then the moved node's own
  // observer, then those of its neighbours in edge order). Subscribes those handlers once, where
  // the first observer's subscriptions would have gone; then the attach_* calls add observers.
  void drive_observers();
  void attach_exp_obs(int node, int sub_heap, float add_cost, float del_cost);
  void attach_var_obs(int node, int out_heap, int in_heap, float init_sum);
  void attach_bin_obs(int bin, int out_heap, int in_heap);

 private:
  void on_reset_event(int);
  void on_gene_event(int code);
  void on_cond_event(int code);
  // The gene observers' part of a reset: each goes back to its initial sum outside the
  // bicluster, inserting its node into its out sub-heap. From sub-heaps that are all pristine
  // (the optimiser resets the heap before every growth) those insertions give the same heaps
  // every time, so the first such refill is saved and the later ones restore it.
  void reset_var_obs();

  bool driving = false;
  std::vector<int> driven_exp;  // condition nodes with a driven observer, in attach order
  std::vector<int> driven_var;  // gene nodes with a driven observer, in attach order
  std::vector<int> driven_bin;  // bins with a driven observer, in attach order
  std::vector<int> var_sub_heaps;  // the sub-heaps of the gene observers (out and in), ascending
  std::vector<float> edge_corrections;  // scratch: a moved condition's edge corrections
  // The saved refill: the out sub-heaps' images, for the gene observers as they were then.
  std::vector<std::pair<int, HeapBin::Image>> var_images;
  bool var_images_valid = false;
};
