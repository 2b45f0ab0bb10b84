// Change observers of the greedy optimiser: subscriptions, running sums and heap keys.
#include "analysis/expbic/observers.h"

#include "analysis/expbic/wgtscheme.h"

BicChangeObsBase::~BicChangeObsBase() = default;

// ---- BicChangeExpObs

BicChangeExpObs::~BicChangeExpObs() { unsubscribe_all(); }

// The heap and the costs are stored before unsubscribe_all, but node is reassigned only after it,
// because unsubscribe_all looks up the old node's event codes to undo the old subscriptions. sum
// and is_out are left as they were; on_reset or the owner sets them.
void BicChangeExpObs::attach(DynBiclust& b, CompHeap<HeapBin>& h, int n, int sub, float add,
                             float del, bool subscribe) {
  heap = &h;
  add_cost = add;
  del_cost = del;
  unsubscribe_all();
  bic = &b;
  wgt_scheme = &b.scheme;
  if (subscribe) {
    // Codes 1, 3 and 0 are the same for every observer; the adjacency and change codes are looked
    // up per node in the bicluster's tables.
    h_add_var = subscribe_handler(b, 1, *this, &BicChangeExpObs::on_add_var);
    h_del_var = subscribe_handler(b, 3, *this, &BicChangeExpObs::on_del_var);
    h_add_adj =
        subscribe_handler(b, b.add_adj_var_codes[n], *this, &BicChangeExpObs::on_add_adj_var);
    h_del_adj =
        subscribe_handler(b, b.del_adj_var_codes[n], *this, &BicChangeExpObs::on_del_adj_var);
    h_reset = subscribe_handler(b, 0, *this, &BicChangeExpObs::on_reset);
    h_change = subscribe_handler(b, b.node_codes[n], *this, &BicChangeExpObs::on_change_me);
    subscribed = true;
  }
  sub_heap = sub;
  node = n;
}

void BicChangeExpObs::unsubscribe_all() {
  // With no bicluster there is nothing to undo. bic is cleared at the end, so a second call, such
  // as the destructor's after an explicit one, does nothing.
  if (!bic) return;
  if (subscribed) {
    event_dispatch& d = bic->dispatcher;
    d.unsubscribe(1, h_add_var);
    d.unsubscribe(3, h_del_var);
    d.unsubscribe(bic->add_adj_var_codes[node], h_add_adj);
    d.unsubscribe(bic->del_adj_var_codes[node], h_del_adj);
    d.unsubscribe(0, h_reset);
    // Reads the code tables through bic, so the bicluster must still be alive here.
    d.unsubscribe(bic->node_codes[node], h_change);
    subscribed = false;
  }
  bic = nullptr;
}

void BicChangeExpObs::on_add_var(int) {
  // last_var_bin must already name the moved gene's bin when this event fires.
  sum += wgt_scheme->get_non_edge_exp_weight(node, bic->last_var_bin);
  update_key();
}

void BicChangeExpObs::on_del_var(int) {
  sum -= wgt_scheme->get_non_edge_exp_weight(node, bic->last_var_bin);
  update_key();
}

void BicChangeExpObs::on_add_adj_var(int) {
  // cur_edge must be the edge that was just joined or left.
  sum += wgt_scheme->get_edge_cnc(bic->cur_edge);
  update_key();
}

void BicChangeExpObs::on_del_adj_var(int) {
  sum -= wgt_scheme->get_edge_cnc(bic->cur_edge);
  update_key();
}

void BicChangeExpObs::on_change_me(int) {
  // Flips the side, then removes and reinserts, so the node sits in its sub-heap once, under its
  // new side's key. Example: sum 3 and add_cost 2 give -6 outside; after the flip with del_cost 1
  // the key is 3.
  is_out = is_out ? 0 : 1;
  if (heap->is_used(sub_heap, node)) heap->remove(sub_heap, node);
  heap->insert(sub_heap, node, key());
}

void BicChangeExpObs::on_reset(int) {
  sum = 0.0f;
  is_out = 1;
  if (heap->is_used(sub_heap, node)) heap->remove(sub_heap, node);
  // With sum 0 the key -sum is 0, the same key that key() gives outside.
  heap->insert(sub_heap, node, -sum);
}

// ---- BicChangeVarObs

BicChangeVarObs::~BicChangeVarObs() { unsubscribe_all(); }

void BicChangeVarObs::attach(DynBiclust& b, CompHeap<HeapBin>& h, int n, int out, int in,
                             float init, bool subscribe) {
  heap = &h;
  init_sum = init;
  unsubscribe_all();
  bic = &b;
  wgt_scheme = &b.scheme;
  if (subscribe) {
    h_add_adj =
        subscribe_handler(b, b.add_adj_exp_codes[n], *this, &BicChangeVarObs::on_add_adj_exp);
    h_del_adj =
        subscribe_handler(b, b.del_adj_exp_codes[n], *this, &BicChangeVarObs::on_del_adj_exp);
    h_reset = subscribe_handler(b, 0, *this, &BicChangeVarObs::on_reset);
    h_change = subscribe_handler(b, b.node_codes[n], *this, &BicChangeVarObs::on_change_me);
    subscribed = true;
  }
  node = n;
  in_heap = in;
  out_heap = out;
}

void BicChangeVarObs::unsubscribe_all() {
  if (!bic) return;
  if (subscribed) {
    event_dispatch& d = bic->dispatcher;
    d.unsubscribe(bic->add_adj_exp_codes[node], h_add_adj);
    d.unsubscribe(bic->del_adj_exp_codes[node], h_del_adj);
    d.unsubscribe(0, h_reset);
    d.unsubscribe(bic->node_codes[node], h_change);
    subscribed = false;
  }
  bic = nullptr;
}

void BicChangeVarObs::on_add_adj_exp(int) {
  sum += wgt_scheme->get_edge_cnc(bic->cur_edge);
  update_key();
}

void BicChangeVarObs::on_del_adj_exp(int) {
  sum -= wgt_scheme->get_edge_cnc(bic->cur_edge);
  update_key();
}

// A gene changes sub-heap instead of changing key in one: its key is sum inside and -sum outside.
void BicChangeVarObs::on_change_me(int) {
  if (is_out) {
    is_out = 0;
    if (heap->is_used(out_heap, node)) heap->remove(out_heap, node);
    heap->insert(in_heap, node, sum);
  } else {
    is_out = 1;
    if (heap->is_used(in_heap, node)) heap->remove(in_heap, node);
    heap->insert(out_heap, node, -sum);
  }
}

// The reset can arrive on either side, so the node is removed from both sub-heaps and reinserted
// outside at -init_sum.
void BicChangeVarObs::on_reset(int) {
  sum = init_sum;
  is_out = 1;
  if (heap->is_used(in_heap, node)) heap->remove(in_heap, node);
  if (heap->is_used(out_heap, node)) heap->remove(out_heap, node);
  heap->insert(out_heap, node, -sum);
}

// ---- BicChangeVarBinObs

BicChangeVarBinObs::~BicChangeVarBinObs() { unsubscribe_all(); }

void BicChangeVarBinObs::attach(DynBiclust& b, CompHeap<HeapBin>& h, int k, int out, int in,
                                bool subscribe) {
  heap = &h;
  unsubscribe_all();
  bic = &b;
  wgt_scheme = &b.scheme;
  if (subscribe) {
    h_add_exp = subscribe_handler(b, 2, *this, &BicChangeVarBinObs::on_add_exp);
    h_del_exp = subscribe_handler(b, 4, *this, &BicChangeVarBinObs::on_del_exp);
    h_reset = subscribe_handler(b, 0, *this, &BicChangeVarBinObs::on_reset);
    subscribed = true;
  }
  bin = k;
  out_heap = out;
  in_heap = in;
}

void BicChangeVarBinObs::unsubscribe_all() {
  if (!bic) return;
  if (subscribed) {
    event_dispatch& d = bic->dispatcher;
    d.unsubscribe(2, h_add_exp);
    d.unsubscribe(4, h_del_exp);
    d.unsubscribe(0, h_reset);
    subscribed = false;
  }
  bic = nullptr;
}

// Example: S = 1.5 gives the outside sub-heap weight -1.5 and the inside one 1.5; the gene keys
// inside them are untouched.
void BicChangeVarBinObs::publish() {
  heap->set_subheap_wgt(out_heap, -sum);
  heap->set_subheap_wgt(in_heap, sum);
}

void BicChangeVarBinObs::on_add_exp(int) {
  // last_exp_node must already be the moved condition node.
  sum += wgt_scheme->get_non_edge_exp_weight(bic->last_exp_node, bin);
  publish();
}

void BicChangeVarBinObs::on_del_exp(int) {
  sum -= wgt_scheme->get_non_edge_exp_weight(bic->last_exp_node, bin);
  publish();
}

void BicChangeVarBinObs::on_reset(int) {
  sum = 0.0f;
  publish();
}
