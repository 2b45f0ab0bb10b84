// The dynamic property bicluster: a PropVarBiclust that announces every change through its event
// dispatcher, so that the greedy optimiser's observers keep the gain of every candidate move
// current.
//
// Codes: 0 reset (before clearing), 1 gene added, 2 property added, 3 gene deleted, 4 property
// deleted, 5 remember (before the copy), 6 revert (after it), 7 a ranked-layer value changed;
// node n owns 8 + 3n (itself added or deleted), 9 + 3n and 10 + 3n (a neighbour of the other kind
// added or deleted); gene g owns 8 + 3N + 2g and 9 + 3N + 2g (a relation neighbour added or
// deleted). A gene move announces its own code before 1 or 3, a property move 2 or 4 before its
// own code; every callback runs after the move's bookkeeping and must not move nodes.
#pragma once

#include <vector>

#include "analysis/propbic/propbiclust.h"
#include "util/dispatch.h"

class PDynBiclust : public PropVarBiclust {
 public:
  PDynBiclust(const PropVarGraphLayers& graph, PropWgtSchemeBase& scheme,
              const BinRelGraphLayers* br_graph, BinRelWgtSchemeBase* br_scheme);

  void setup_event_codes();

  void reset() override;
  void add_var_node(int v) override;
  void add_prop_node(int p) override;
  void del_var_node(int v) override;
  void del_prop_node(int p) override;

  // Makes this bicluster equal to bic through the announced moves: reset, its properties, then
  // its genes, each in increasing order.
  void set_to_bic(const PropVarBiclust& bic);
  void remember(PropVarBiclust& snapshot);
  void revert(PropVarBiclust& snapshot);

  event_dispatch m_dispatch;
  const PropVarGraphLayers* m_layers;
  std::vector<int> m_node_change_code;
  std::vector<int> m_prop_var_add_code;
  std::vector<int> m_prop_var_del_code;
  std::vector<int> m_var_prop_add_code;
  std::vector<int> m_var_prop_del_code;
  std::vector<int> m_br_add_code;
  std::vector<int> m_br_del_code;
  int m_cur_edge = -1;
  int m_cur_var_bin = -1;
  int m_cur_var_node = -1;
  int m_cur_prop_node = -1;
  std::vector<int> m_ranked_layers;  // per layer slot: non-zero marks a ranked layer
  bool m_ranked_changed = false;

 private:
  void announce_var_move(int v, int general, const std::vector<int>& prop_codes,
                         const std::vector<int>& br_codes);
  void announce_prop_move(int p, int general, const std::vector<int>& var_codes);
};
