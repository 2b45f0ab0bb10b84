// Multi-species bicluster state: cluster storage and indexing, node attachment, property
// recording and the two tables.
#include "analysis/xspecies/mophy.h"

#include <algorithm>
#include <ostream>

#include "analysis/propbic/propgraph.h"
#include "analysis/xspecies/multipropvargraph.h"
#include "base/error.h"
#include "model/phylogeny.h"

// node_ocs gets one list per tree node, and every per-species table gets one entry per species.
// Gene sets are sized to the graph's max_var_node and property sets to num_prop_nodes, and -1 in
// sp_prop_node means no node recorded yet.
Mophy::Mophy(const MultiPropVarGraph& g) : graph(g), phylo(&g.phylo) {
  node_ocs.resize(phylo->m_parent.size());
  const int S = (int)phylo->m_univs.size();
  sp_prop_node.resize(S);
  sp_genes.resize(S);
  sp_props.resize(S);
  for (int sp = 0; sp < S; ++sp) {
    const PropVarGraphLayers& pg = *graph.graphs[sp];
    sp_genes[sp].set_size(pg.max_var_node);
    sp_props[sp].set_size(pg.num_prop_nodes);
    sp_prop_node[sp].assign(pg.num_prop_nodes, -1);
  }
}

void Mophy::reset() {
  oclusts.clear();
  oc_index.clear();
  oc_node.clear();
  for (size_t sp = 0; sp < sp_genes.size(); ++sp) {
    sp_genes[sp].set(false);
    sp_props[sp].set(false);
    std::fill(sp_prop_node[sp].begin(), sp_prop_node[sp].end(), -1);
  }
  // Each list is cleared rather than dropped, so node_ocs still has one entry per tree node.
  for (std::vector<int>& l : node_ocs) l.clear();
}

void Mophy::update_cur_oclust(int, int oc, const OrthoCluster& c) { oclusts[oc] = c; }

// The break leaves only the gene loop, so the search goes on with later species and a later hit
// replaces found. For example, with (0,5) indexed to 2 and (3,5) to 5, found ends as 5.
void Mophy::update_oclust(int node, const OrthoCluster& c) {
  int found = -1;
  for (size_t sp = 0; sp < c.genes_.size(); ++sp)
    for (int g : c.genes_[sp]) {
      auto it = oc_index.find({(int)sp, g});
      if (it != oc_index.end()) {
        found = it->second;
        break;
      }
    }
  if (found == -1) {
    add_oclust(node, c);
    return;
  }
  // The stored cluster takes node unconditionally, whatever its level. node is appended even if
  // already listed, and index entries for genes dropped from c stay behind.
  oclusts[found] = c;
  oc_node[found] = node;
  node_ocs[node].push_back(found);
  index_oc(c, found);
}

void Mophy::add_oclust(int node, const OrthoCluster& c) {
  const int id = (int)oclusts.size();
  oclusts.push_back(c);
  node_ocs[node].push_back(id);
  // oc_node grows with oclusts, so cluster ids index both vectors alike.
  oc_node.resize(id + 1, 0);
  oc_node[id] = node;
  index_oc(c, id);
}

void Mophy::index_oc(const OrthoCluster& c, int oc) {
  for (size_t sp = 0; sp < c.genes_.size(); ++sp)
    for (int g : c.genes_[sp]) oc_index[{(int)sp, g}] = oc;
}

void Mophy::attach_oclust(int node, int oc) {
  node_ocs[node].push_back(oc);
  // Keeps the cluster at the greatest-level node seen; an equal level leaves it where it was.
  if (phylo->m_level[node] > phylo->m_level[oc_node[oc]]) oc_node[oc] = node;
}

void Mophy::add_prop(int node, int sp, int prop) {
  int& rec = sp_prop_node[sp][prop];
  // A first record is taken at any level; afterwards only a strictly smaller level replaces it.
  if (rec == -1 || phylo->m_level[node] < phylo->m_level[rec]) rec = node;
}

void Mophy::update_node_spid_props(int node, int sp, const ds_bitvec& props) {
  // The iterator yields set indices until -1. sp_props itself is not changed.
  for (ds_bitvec_iter it(props); (int)it != -1; ++it) add_prop(node, sp, it);
}

void Mophy::print_tables(std::ostream& data, std::ostream& key, int bid) const {
  // Each cluster's member rows (kind 1, with the cluster id) are written before its key row, which
  // matters when both streams are one.
  for (int c = 0; c < (int)oclusts.size(); ++c) {
    const OrthoCluster& oc = oclusts[c];
    for (int sp = 0; sp < (int)oc.genes_.size(); ++sp) {
      const PropVarGraphLayers& pg = *graph.graphs[sp];
      for (int g : oc.genes_[sp])
        data << bid << "\t" << sp << "\t" << oc_node[c] << "\t" << c << "\t1\t" << pg.node_vid[g]
             << "\t" << pg.node_group[g] << "\t0\n";
    }
    key << bid << "\t" << c << "\t" << oc_node[c] << "\t" << oc.conn_score_ << std::endl;
  }
  for (int sp = 0; sp < (int)sp_prop_node.size(); ++sp) {
    const PropVarGraphLayers& pg = *graph.graphs[sp];
    for (int p = 0; p < (int)sp_prop_node[sp].size(); ++p) {
      const int node = sp_prop_node[sp][p];
      // Properties never recorded get no row.
      if (node == -1) continue;
      const int group = pg.node_group[p];
      const int slot = pg.prop_group_layer[group];
      // Layer slot 1 gives kind 2, slot 2 gives kind 3, and any other slot, such as 0 or 4, gives
      // 0. The cluster column is -1 for property rows.
      const int kind = slot == 1 ? 2 : (slot == 2 ? 3 : 0);
      data << bid << "\t" << sp << "\t" << node << "\t-1\t" << kind << "\t" << pg.node_pid[p]
           << "\t" << group << "\t0\n";
    }
  }
  // Flushing first makes buffered write failures show in the stream state checked next.
  data.flush();
  key.flush();
  if (!data || !key) FATAL("cannot write the multi-species bicluster tables");
}
