// The dose-threshold graph: an exact re-fit of one transcription factor's dose-affinity-response
// table as a shortest path.
//
// Layer 0 holds a start node, layer L (1..A) one node per dose vector of affinity bin L - 1 (R - 1
// non-decreasing dose thresholds, id = sum of t_i D^i). An edge joins a node to a node of the next
// layer whose thresholds are entry by entry no higher and whose first threshold is at least 1; the
// cost of an edge is the summed cost of the next bin's target genes when the TF's response follows
// that node's dose vector. Node id = L N + dose-vector id, N = D^(R-1).
//
// Pricing (calc_edge_costs) enumerates a bin's dose vectors in nested order, keeping for every
// gene a counter table over (equivalence class of its other regulators, response level, expression
// value) up to date incrementally; an undo log restores the counters after each inner enumeration.
// reoptimize removes the TF from its targets' data sets, prices every bin, runs Dijkstra's method
// over a HeapBin and walks the path back into the TF's table and the data sets.
//
// Sections of darograph.cpp: construction and init; the search (reoptimize and its steps); pricing
// (equivalence classes, counters, enumeration).
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "stdalg/ds/heap.h"
#include "stdalg/ds/matrix.h"

class DsetAssignEvalBase;
class SiteGeneModelDiscOpti;

class DarOptiGraph {
 public:
  DarOptiGraph();
  // Builds empty, then calls init when model is not null.
  DarOptiGraph(SiteGeneModelDiscOpti* model, DsetAssignEvalBase* loc_eval, int tf, float cost);

  // Fixes D, R, A, K from the model and sizes the node tables. Fatal unless R >= 2, D >= 2 and
  // A >= 1, and when the (A + 1) D^(R-1) node ids do not fit an int.
  void init(SiteGeneModelDiscOpti* model, DsetAssignEvalBase* loc_eval, int tf, float cost);
  // Copies the TF's dose lists and lowest activities from the model's activity tables.
  void get_dose_id_space();
  // The exact re-fit of the TF's table, written back into the model, which is re-scored.
  void reoptimize();

  // ---- search steps
  void remove_tf_from_model();
  void init_max_dose_vec(int dosevec_id);
  void expose_neighbors(int pos, int first, int node);
  void attempt_neighbor(int node);
  void update_optimal_dar();

  // ---- pricing
  void calc_edge_costs(int bin);
  void init_cur_genes(int bin);
  void init_ecs();
  void init_ec_counters();
  void iter_dose_thresh(int first, int pos, int node);
  void update_counters(int pos, int dose);

  SiteGeneModelDiscOpti* m_opti = nullptr;
  int m_tf = -1;
  DsetAssignEvalBase* m_loc_eval = nullptr;
  std::vector<std::vector<int>> m_dose_conds;  // [dose level] conditions
  std::vector<float> m_dose_min_activ;         // [dose level] lowest activity
  int m_dose_card = 0;                         // D
  int m_affin_card = 0;                        // A
  std::vector<int> m_multip;                   // D^i, weight of threshold i in an id
  int m_expr_card = 0;                         // K
  int m_resp_card = 0;                         // R
  std::vector<int> m_cur_genes;                // gene indices of the bin priced or written
  int m_dosevec_num = 0;                       // N
  int m_max_node_id = 0;                       // (A + 1) N
  Matrix<int> m_gene_cond_ec;                  // [position][condition] class
  std::vector<std::vector<std::vector<int>>> m_ecs;   // [position][class][expression] count
  std::vector<Matrix<std::vector<int>>> m_ec_counters;  // [position] [class][response] -> K counts
  // Moves (threshold position, dose level) made by update_counters, undone in reverse to restore
  // the counters after an inner enumeration.
  std::vector<std::pair<int, int>> m_undo;
  std::vector<float> m_edge_costs;             // [node id - N] cost of the edges into the node
  std::vector<int> m_max_dose_vec;             // thresholds of the node expanded or written
  int m_cur_node = 0;
  float m_cur_cost = 0.0f;
  HeapBin m_heap;
  std::vector<int> m_visited;                  // [node id] settled
  std::vector<int> m_pred;                     // [node id] predecessor on the best path
  std::vector<int> m_threshes;                 // thresholds of the vector being priced
  int m_cost_base = 0;                         // bin * N
  float m_pos_cost_const = 0.0f;
  bool m_logit = false;
  // Called with the dose-vector id after every priced vector (checks of the incremental counters).
  std::function<void(int)> m_on_priced;
};
