// The dynamic property bicluster: code tables and the announcing moves.
#include "analysis/propbic/pdynbiclust.h"

#include "analysis/propbic/binrel.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"

// m_ranked_layers has one zero per layer, so at first no layer is ranked.
PDynBiclust::PDynBiclust(const PropVarGraphLayers& graph, PropWgtSchemeBase& scheme,
                         const BinRelGraphLayers* br_graph, BinRelWgtSchemeBase* br_scheme)
    : PropVarBiclust(graph, scheme, br_graph, br_scheme),
      m_dispatch(0),
      m_layers(&graph),
      m_ranked_layers(graph.layers.size(), 0) {
  // Needs m_graph, which the base constructor has set.
  setup_event_codes();
}

// Codes start at 8, three per node id. Each node fills only the neighbour pair of its own kind;
// the other pair stays -1. Gene codes follow, two per gene id. Example: with N = 10, node 2 owns
// 14, its neighbour codes are 15 and 16, and gene 0 owns 38 and 39.
void PDynBiclust::setup_event_codes() {
  const int N = m_graph->nodes_id_space_size();
  m_node_change_code.resize(N, -1);
  m_prop_var_add_code.resize(N, -1);
  m_var_prop_add_code.resize(N, -1);
  m_prop_var_del_code.resize(N, -1);
  m_var_prop_del_code.resize(N, -1);
  int c = 8;
  for (int n = 0; n < N; ++n, c += 3) {
    m_node_change_code[n] = c;
    // A node past the end of is_prop_node is treated as a gene.
    if (n < static_cast<int>(m_graph->is_prop_node.size()) && m_graph->is_prop_node[n]) {
      m_prop_var_add_code[n] = c + 1;
      m_prop_var_del_code[n] = c + 2;
    } else {
      m_var_prop_add_code[n] = c + 1;
      m_var_prop_del_code[n] = c + 2;
    }
  }
  // Relation codes are indexed by gene id (vid), not by node id.
  const int G = m_graph->max_vid;
  m_br_add_code.resize(G, 0);
  m_br_del_code.resize(G, 0);
  for (int g = 0; g < G; ++g, c += 2) {
    m_br_add_code[g] = c;
    m_br_del_code[g] = c + 1;
  }
}

void PDynBiclust::reset() {
  m_dispatch.invoke(0);
  PropVarBiclust::reset();
}

void PDynBiclust::announce_var_move(int v, int general, const std::vector<int>& prop_codes,
                                    const std::vector<int>& br_codes) {
  // The bin and node are stored before any callback, so observers can read them.
  m_cur_var_bin = m_wgt_scheme->get_var_node_bin(v);
  m_cur_var_node = v;
  m_dispatch.invoke(m_node_change_code[v]);
  m_dispatch.invoke(general);
  // Each in-edge from property p fires p's code for a gene neighbour moving, with m_cur_edge set
  // to that edge.
  m_graph->for_in_edges(v, [&](int e, int p) {
    m_cur_edge = e;
    m_dispatch.invoke(prop_codes[p]);
  });
  if (m_br_graph)
    for_br_edges(m_graph->node_vid[v], [&](int e, int h) {
      m_cur_edge = e;
      m_dispatch.invoke(br_codes[h]);
    });
}

void PDynBiclust::add_var_node(int v) {
  PropVarBiclust::add_var_node(v);
  announce_var_move(v, 1, m_prop_var_add_code, m_br_add_code);
  // Code 7 fires at most once per gene addition, and the flag is cleared so that the next addition
  // does not repeat it.
  if (m_ranked_changed) {
    m_dispatch.invoke(7);
    m_ranked_changed = false;
  }
}

void PDynBiclust::del_var_node(int v) {
  PropVarBiclust::del_var_node(v);
  announce_var_move(v, 3, m_prop_var_del_code, m_br_del_code);
}

void PDynBiclust::announce_prop_move(int p, int general, const std::vector<int>& var_codes) {
  m_cur_prop_node = p;
  m_dispatch.invoke(general);
  m_dispatch.invoke(m_node_change_code[p]);
  m_graph->for_out_edges(p, [&](int e, int v) {
    m_cur_edge = e;
    m_dispatch.invoke(var_codes[v]);
  });
  // A property's layer comes from its group. A move in a ranked layer always fires 7.
  const int L = m_layers->prop_group_layer[m_graph->node_group[p]];
  if (L < static_cast<int>(m_ranked_layers.size()) && m_ranked_layers[L] != 0) m_dispatch.invoke(7);
}

void PDynBiclust::add_prop_node(int p) {
  PropVarBiclust::add_prop_node(p);
  announce_prop_move(p, 2, m_var_prop_add_code);
}

void PDynBiclust::del_prop_node(int p) {
  PropVarBiclust::del_prop_node(p);
  announce_prop_move(p, 4, m_var_prop_del_code);
}

void PDynBiclust::set_to_bic(const PropVarBiclust& bic) {
  reset();
  // Goes through the overridden adds, so every node is announced.
  for (ds_bitvec_iter p(bic.m_prop_nodes); static_cast<int>(p) != -1; ++p) add_prop_node(p);
  for (ds_bitvec_iter v(bic.m_var_nodes); static_cast<int>(v) != -1; ++v) add_var_node(v);
}

void PDynBiclust::remember(PropVarBiclust& snapshot) {
  m_dispatch.invoke(5);
  // Copies only the PropVarBiclust part; the codes and the dispatcher stay with this object.
  snapshot = static_cast<const PropVarBiclust&>(*this);
}

void PDynBiclust::revert(PropVarBiclust& snapshot) {
  PropVarBiclust::operator=(snapshot);
  m_dispatch.invoke(6);
}
