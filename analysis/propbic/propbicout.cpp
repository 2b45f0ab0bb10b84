// Property bicluster output: the readable listing, the gene-by-property pair-weight matrix and the
// rows of the bicluster key and data tables (plus one property list per further layer).
#include <iostream>

#include "analysis/propbic/propbiclust.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "model/varuniverse.h"

// Lists the bicluster's property nodes, each as node id then property id, then its gene nodes,
// each as node id then gene id, then the total weight. Each list follows the bit-vector iterator's
// order and ends when the iterator reads -1.
void PropVarBiclust::print(std::ostream& out) const {
  out << "Properiments: " << std::endl;
  for (ds_bitvec_iter p(m_prop_nodes); static_cast<int>(p) != -1; ++p)
    out << static_cast<int>(p) << " " << m_graph->node_pid[p] << std::endl;
  out << "Variables: " << std::endl;
  for (ds_bitvec_iter v(m_var_nodes); static_cast<int>(v) != -1; ++v)
    out << static_cast<int>(v) << " " << m_graph->node_vid[v] << std::endl;
  out << "Total weight = " << m_weight << std::endl;
}

// Writes one row per gene node of the bicluster: the gene's name, then one tab-separated weight
// per property node of the bicluster. An edge that exists gives its own weight. A missing edge
// gives the scheme's non-edge weight for that property node and the gene node's bin.
void PropVarBiclust::log_dump_with_weights(std::ostream& out) const {
  for (ds_bitvec_iter v(m_var_nodes); static_cast<int>(v) != -1; ++v) {
    out << m_graph->univ.get_name(m_graph->node_vid[v]);
    // The bin depends only on the gene node, so it is looked up once per row and reused for every
    // missing edge in that row.
    const int b = m_wgt_scheme->get_var_node_bin(v);
    for (ds_bitvec_iter p(m_prop_nodes); static_cast<int>(p) != -1; ++p) {
      const int e = m_graph->get_edge(p, v);
      out << "\t"
          << (e != -1 ? m_wgt_scheme->get_edge_weight(e)
                      : m_wgt_scheme->get_non_edge_prop_weight(p, b));
    }
    out << "\n";
  }
}

// Writes one key row (id, weight). Each property node then gives either a data row or a line in
// its layer's list, chosen by the slot of its property group's layer. Each gene node gives a data
// row. A data row holds id, kind (0 property, 1 gene), property or gene id, group and margin.
void PropVarBiclust::dump_to_tables(int id, const PropVarGraphLayers& layers, std::ostream& key,
                                    std::ostream& data, std::ostream& s3, std::ostream& s4,
                                    std::ostream& s5, std::ostream& s6,
                                    std::vector<float>* prop_margins) const {
  key << id << "\t" << m_weight << std::endl;
  // Slots 1..4 go to s5, s6, s3, s4 in that order, so slot 3 writes to s3. Index 0 is never
  // dereferenced, because slot 0 takes the data branch.
  std::ostream* layer_out[5] = {nullptr, &s5, &s6, &s3, &s4};
  for (ds_bitvec_iter it(m_prop_nodes); static_cast<int>(it) != -1; ++it) {
    const int p = it;
    const int g = m_graph->node_group[p];
    const int L = layers.prop_group_layer[g];
    const int i = m_graph->node_pid[p];
    if (L == 0) {
      // Given margins are indexed by property id, not by node. Without them the margin is computed
      // from node p.
      const float margin = prop_margins ? (*prop_margins)[i] : get_prop_margin(p);
      data << id << "\t0\t" << i << "\t" << g << "\t" << margin << std::endl;
    } else if (L >= 1 && L <= 4) {
      std::ostream& s = *layer_out[L];
      // A stream already in a failed state gets nothing, and slots outside 0..4 are written
      // nowhere.
      if (!s.fail()) s << id << "\t" << i << std::endl;
    }
  }
  for (ds_bitvec_iter it(m_var_nodes); static_cast<int>(it) != -1; ++it) {
    const int v = it;
    data << id << "\t1\t" << m_graph->node_vid[v] << "\t" << m_graph->node_group[v] << "\t"
         << get_var_margin(v) << std::endl;
  }
}
