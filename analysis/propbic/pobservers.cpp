// Property-node and gene-bin change observers of the property greedy optimiser.
#include "analysis/propbic/pobservers.h"

#include "analysis/propbic/propwgt.h"

PBicChangeObsBase::~PBicChangeObsBase() = default;

// ---- property-node observer

PBicChangePropObs::~PBicChangePropObs() { unsubscribe_all(); }

// The heap is set and the old handlers are unsubscribed before bic and node change, because
// unsubscribe_all looks up the event codes through the old bicluster and the old node.
void PBicChangePropObs::attach(PDynBiclust& b, CompHeap<HeapBin>& h, int n, int sh, float add,
                               float del, bool gene_moves) {
  add_cost_factor = add;
  del_cost_factor = del;
  heap = &h;
  unsubscribe_all();
  bic = &b;
  scheme = b.m_wgt_scheme;
  // Handles stay -1 when gene moves are off, so unsubscribe_all skips those four handlers.
  h_add_var = h_del_var = h_add_adj = h_del_adj = -1;
  if (gene_moves) {
    h_add_var = subscribe_handler(b, 1, *this, &PBicChangePropObs::on_add_var);
    h_del_var = subscribe_handler(b, 3, *this, &PBicChangePropObs::on_del_var);
    h_add_adj =
        subscribe_handler(b, b.m_prop_var_add_code[n], *this, &PBicChangePropObs::on_add_adj_var);
    h_del_adj =
        subscribe_handler(b, b.m_prop_var_del_code[n], *this, &PBicChangePropObs::on_del_adj_var);
  }
  h_reset = subscribe_handler(b, 0, *this, &PBicChangePropObs::on_reset);
  h_change_me = subscribe_handler(b, b.m_node_change_code[n], *this, &PBicChangePropObs::on_change_me);
  subscribed = true;
  sub_heap = sh;
  node = n;
}

// This does nothing if the observer was never attached or is already unsubscribed, so both the
// destructor and a reattach may call it.
void PBicChangePropObs::unsubscribe_all() {
  if (!bic || !subscribed) return;
  event_dispatch& d = bic->m_dispatch;
  if (h_add_var >= 0) d.unsubscribe(1, h_add_var);
  if (h_del_var >= 0) d.unsubscribe(3, h_del_var);
  if (h_add_adj >= 0) d.unsubscribe(bic->m_prop_var_add_code[node], h_add_adj);
  if (h_del_adj >= 0) d.unsubscribe(bic->m_prop_var_del_code[node], h_del_adj);
  d.unsubscribe(0, h_reset);
  d.unsubscribe(bic->m_node_change_code[node], h_change_me);
  subscribed = false;
}

// A node that is not currently in its sub-heap is left out; its sum is still kept current for the
// next insert.
void PBicChangePropObs::rekey() {
  if (heap->is_used(sub_heap, node)) heap->change(sub_heap, node, key());
}

// Adds the node's non-edge weight for the gene bin that was just added to the bicluster; the
// matching deletion subtracts the same amount.
void PBicChangePropObs::on_add_var(int) {
  sum += scheme->get_non_edge_prop_weight(node, bic->m_cur_var_bin);
  rekey();
}

void PBicChangePropObs::on_del_var(int) {
  sum -= scheme->get_non_edge_prop_weight(node, bic->m_cur_var_bin);
  rekey();
}

// Adds the concentration of the edge just added next to this node.
void PBicChangePropObs::on_add_adj_var(int) {
  sum += scheme->get_edge_cnc(bic->m_cur_edge);
  rekey();
}

void PBicChangePropObs::on_del_adj_var(int) {
  sum -= scheme->get_edge_cnc(bic->m_cur_edge);
  rekey();
}

// The in/out state flips first, so the node is reinserted with the key computed for its new side.
void PBicChangePropObs::on_change_me(int) {
  is_out = is_out == 0 ? 1 : 0;
  if (heap->is_used(sub_heap, node)) heap->remove(sub_heap, node);
  heap->insert(sub_heap, node, key());
}

// After a reset, every property node is back at sum 0 and marked out, and it is reinserted at
// -0.0f.
void PBicChangePropObs::on_reset(int) {
  sum = 0.0f;
  is_out = 1;
  heap->insert(sub_heap, node, -0.0f);
}

// ---- gene-bin observer

PBicChangeVarBinObs::~PBicChangeVarBinObs() { unsubscribe_all(); }

// The same attach order as the property-node observer: the old handlers come off before bic is
// switched.
void PBicChangeVarBinObs::attach(PDynBiclust& b, CompHeap<HeapBin>& h, int bn, int out_sh,
                                 int in_sh) {
  heap = &h;
  unsubscribe_all();
  bic = &b;
  scheme = b.m_wgt_scheme;
  h_add_prop = subscribe_handler(b, 2, *this, &PBicChangeVarBinObs::on_add_prop);
  h_del_prop = subscribe_handler(b, 4, *this, &PBicChangeVarBinObs::on_del_prop);
  h_reset = subscribe_handler(b, 0, *this, &PBicChangeVarBinObs::on_reset);
  subscribed = true;
  bin = bn;
  out_sub_heap = out_sh;
  in_sub_heap = in_sh;
}

void PBicChangeVarBinObs::unsubscribe_all() {
  if (!bic || !subscribed) return;
  event_dispatch& d = bic->m_dispatch;
  d.unsubscribe(2, h_add_prop);
  d.unsubscribe(4, h_del_prop);
  d.unsubscribe(0, h_reset);
  subscribed = false;
}

// The two sub-heaps get mirrored weights, -sum for the out side and sum for the in side, so both
// move on every property change.
void PBicChangeVarBinObs::publish() {
  heap->set_subheap_wgt(out_sub_heap, -sum);
  heap->set_subheap_wgt(in_sub_heap, sum);
}

void PBicChangeVarBinObs::on_add_prop(int) {
  sum += scheme->get_non_edge_prop_weight(bic->m_cur_prop_node, bin);
  publish();
}

void PBicChangeVarBinObs::on_del_prop(int) {
  sum -= scheme->get_non_edge_prop_weight(bic->m_cur_prop_node, bin);
  publish();
}

// Both sub-heap weights return to zero together with the sum.
void PBicChangeVarBinObs::on_reset(int) {
  sum = 0.0f;
  heap->set_subheap_wgt(out_sub_heap, -0.0f);
  heap->set_subheap_wgt(in_sub_heap, 0.0f);
}
