// Gene-node observer: edge corrections, relation cost and ranked terms of one gene node.
#include "analysis/propbic/pbicchangevarobs.h"

#include "analysis/propbic/binrelcost.h"
#include "analysis/propbic/pbicchangerankedobs.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"

// The copy takes the original's handle ids but starts unsubscribed, so destroying it leaves the
// original's handlers in place.
PBicChangeVarObs::PBicChangeVarObs(const PBicChangeVarObs& o)
    : PBicChangeObsBase(o),
      scheme(o.scheme),
      sum(o.sum),
      node(o.node),
      br_scheme(o.br_scheme),
      out_sub_heap(o.out_sub_heap),
      in_sub_heap(o.in_sub_heap),
      is_out(o.is_out),
      h_add_adj_prop(o.h_add_adj_prop),
      h_del_adj_prop(o.h_del_adj_prop),
      h_add_br_adj(o.h_add_br_adj),
      h_del_br_adj(o.h_del_br_adj),
      h_add_var(o.h_add_var),
      h_del_var(o.h_del_var),
      h_reset(o.h_reset),
      h_change_me(o.h_change_me),
      h_ranked(o.h_ranked),
      base_gain(o.base_gain),
      br_cost(o.br_cost),
      gene_id(o.gene_id),
      br_neighbours(o.br_neighbours),
      last_br_cost(o.last_br_cost),
      last_ranked_sum(o.last_ranked_sum),
      ranked_obs(o.ranked_obs),
      subscribed(false) {}

PBicChangeVarObs::~PBicChangeVarObs() { withdraw(); }

// The subscriptions are made with this object's address: they go with it.
void PBicChangeVarObs::withdraw() {
  if (!bic || !subscribed) return;
  event_dispatch& d = bic->m_dispatch;
  // Codes 1 and 3 are only subscribed with a relation scheme; otherwise their handles are -1.
  if (h_add_var >= 0) d.unsubscribe(1, h_add_var);
  if (h_del_var >= 0) d.unsubscribe(3, h_del_var);
  d.unsubscribe(bic->m_var_prop_add_code[node], h_add_adj_prop);
  d.unsubscribe(bic->m_var_prop_del_code[node], h_del_adj_prop);
  d.unsubscribe(bic->m_br_add_code[gene_id], h_add_br_adj);
  d.unsubscribe(bic->m_br_del_code[gene_id], h_del_br_adj);
  d.unsubscribe(0, h_reset);
  d.unsubscribe(bic->m_node_change_code[node], h_change_me);
  d.unsubscribe(7, h_ranked);
  subscribed = false;
}

void PBicChangeVarObs::attach(PDynBiclust& b, CompHeap<HeapBin>& h, int n, int out_sh, int in_sh,
                              float base, BinRelGlobNodeCost* cost) {
  base_gain = base;
  heap = &h;
  br_cost = cost;
  unsubscribe_all();
  scheme = b.m_wgt_scheme;
  bic = &b;
  br_scheme = b.m_br_wgt_scheme;
  h_add_var = h_del_var = -1;
  // With a relation scheme every gene move re-asks the cost, since it depends on how many genes
  // the bicluster holds, not only on this gene's neighbours.
  if (br_scheme) {
    br_neighbours = 0;
    last_br_cost = 0.0f;
    h_add_var = subscribe_handler(b, 1, *this, &PBicChangeVarObs::on_add_var);
    h_del_var = subscribe_handler(b, 3, *this, &PBicChangeVarObs::on_del_var);
  }
  h_add_adj_prop =
      subscribe_handler(b, b.m_var_prop_add_code[n], *this, &PBicChangeVarObs::on_add_adj_prop);
  h_del_adj_prop =
      subscribe_handler(b, b.m_var_prop_del_code[n], *this, &PBicChangeVarObs::on_del_adj_prop);
  // The gene id must be known before the relation subscriptions, whose codes are indexed by gene,
  // not by node.
  gene_id = b.m_graph->node_vid[n];
  h_add_br_adj =
      subscribe_handler(b, b.m_br_add_code[gene_id], *this, &PBicChangeVarObs::on_add_br_adj_var);
  h_del_br_adj =
      subscribe_handler(b, b.m_br_del_code[gene_id], *this, &PBicChangeVarObs::on_del_br_adj_var);
  h_reset = subscribe_handler(b, 0, *this, &PBicChangeVarObs::on_reset);
  h_change_me = subscribe_handler(b, b.m_node_change_code[n], *this, &PBicChangeVarObs::on_change_me);
  h_ranked = subscribe_handler(b, 7, *this, &PBicChangeVarObs::on_ranked_prop_change_wgts);
  subscribed = true;
  node = n;
  in_sub_heap = in_sh;
  out_sub_heap = out_sh;
}

void PBicChangeVarObs::rekey() {
  if (is_out) {
    // Only a present entry is rekeyed; outside the key is -sum, inside it is sum.
    if (heap->is_used(out_sub_heap, node)) heap->change(out_sub_heap, node, -sum);
  } else if (heap->is_used(in_sub_heap, node)) {
    heap->change(in_sub_heap, node, sum);
  }
}

void PBicChangeVarObs::on_add_adj_prop(int) {
  sum += scheme->get_edge_cnc(bic->m_cur_edge);
  rekey();
}

void PBicChangeVarObs::on_del_adj_prop(int) {
  sum -= scheme->get_edge_cnc(bic->m_cur_edge);
  rekey();
}

void PBicChangeVarObs::on_add_var(int) { update_br_cost(); }

void PBicChangeVarObs::on_del_var(int) { update_br_cost(); }

void PBicChangeVarObs::on_add_br_adj_var(int) {
  br_neighbours += 1;
  update_br_cost();
}

void PBicChangeVarObs::on_del_br_adj_var(int) {
  br_neighbours -= 1;
  update_br_cost();
}

void PBicChangeVarObs::update_br_cost() {
  if (!br_cost) return;  // a relation scheme without a relation graph carries no cost
  // is_out == 0 tells the cost that the gene's own node is a member.
  const double c = br_cost->get_node_cost(gene_id, br_neighbours, is_out == 0);
  // Only the change goes into sum, replacing the old cost: a cost going from 0.9 to 2.4 adds 1.5,
  // so the relation term is counted once however often it is re-asked.
  const double d = c - last_br_cost;
  if (d == 0.0) return;
  last_br_cost = static_cast<float>(c);
  sum = static_cast<float>(sum + d);
  rekey();
}

void PBicChangeVarObs::on_ranked_prop_change_wgts(int) {
  float r = 0.0f;
  if (ranked_obs) {
    // The gene's term of every ranked property in the bicluster: posder inside its threshold.
    for (const PBicChangeRankedObs* o : *ranked_obs) {
      // Properties outside the bicluster, and null slots of non-ranked nodes, add nothing.
      if (!o || o->is_out != 0) continue;
      const int b = o->gene_bin[gene_id];
      // A gene without affinity (bin -1) takes negder.
      r += (b >= 0 && static_cast<float>(b) <= o->thresh_bin) ? o->posder : o->negder;
    }
  }
  // As with the relation cost, the old ranked total is swapped for the new one: 0.4 before and 1.1
  // now add 0.7 to sum.
  sum = (r - last_ranked_sum) + sum;
  last_ranked_sum = r;
  rekey();
}

void PBicChangeVarObs::on_change_me(int) {
  // Changing side moves the entry between the two sub-heaps and flips the sign of its key, keeping
  // one entry per node.
  if (is_out == 0) {
    is_out = 1;
    if (heap->is_used(in_sub_heap, node)) heap->remove(in_sub_heap, node);
    heap->insert(out_sub_heap, node, -sum);
  } else {
    is_out = 0;
    if (heap->is_used(out_sub_heap, node)) heap->remove(out_sub_heap, node);
    heap->insert(in_sub_heap, node, sum);
  }
}

void PBicChangeVarObs::on_reset(int) {
  sum = base_gain;
  last_br_cost = 0.0f;
  last_ranked_sum = 0.0f;
  br_neighbours = 0;
  is_out = 1;
  // After a reset every gene starts outside at its base gain, with its relation and ranked terms
  // cleared.
  heap->insert(out_sub_heap, node, -base_gain);
}
