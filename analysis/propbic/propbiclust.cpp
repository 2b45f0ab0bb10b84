// Property biclusters: construction, the four moves with their weight bookkeeping, the margins,
// verification and the fillers (init, clique seed, gene set).
#include "analysis/propbic/propbiclust.h"

#include <iostream>

#include "analysis/propbic/binrel.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "base/error.h"

namespace {
// Scratch set of the clique seeds, shared by all biclusters (not reentrant).
ds_bitvec s_all_neig;
}  // namespace

// The property bitset is sized by the property node count, the node bitset by the node id space
// and the relation bitset by the gene id count. The two bin tables get the scheme's bin count, all
// zero.
PropVarBiclust::PropVarBiclust(const PropVarGraphBase& graph, PropWgtSchemeBase& scheme,
                               const BinRelGraphLayers* br_graph, BinRelWgtSchemeBase* br_scheme)
    : m_graph(&graph),
      m_wgt_scheme(&scheme),
      m_br_graph(br_graph),
      m_br_wgt_scheme(br_scheme),
      m_prop_nodes(graph.max_prop_node),
      m_var_nodes(graph.nodes_id_space_size()),
      m_br_genes(graph.max_vid),
      m_bin_non_edge_sum(scheme.get_var_nodes_bins().m_bins_num, 0.0f),
      m_bin_var_count(scheme.get_var_nodes_bins().m_bins_num, 0) {}

PropVarBiclust::PropVarBiclust(const PropVarGraphBase& graph, PropWgtSchemeBase& scheme,
                               WeightedVarSet& wvs, const ds_bitvec& props,
                               const BinRelGraphLayers* br_graph, BinRelWgtSchemeBase* br_scheme)
    : PropVarBiclust(graph, scheme, br_graph, br_scheme) {
  // A set given only by m_single_var is made here and stays owned by wvs. An m_single_var of -1
  // leaves the new set empty.
  if (!wvs.m_vars) {
    wvs.m_vars = new std::set<int>;
    if (wvs.m_single_var != -1) wvs.m_vars->insert(wvs.m_single_var);
  }
  init(wvs.m_weight, *wvs.m_vars, props);
}

PropVarBiclust& PropVarBiclust::operator=(const PropVarBiclust& o) {
  m_prop_nodes = o.m_prop_nodes;
  m_var_nodes = o.m_var_nodes;
  m_br_genes = o.m_br_genes;
  m_weight = o.m_weight;
  m_br_weight = o.m_br_weight;
  m_ranked_weight = o.m_ranked_weight;
  m_bin_non_edge_sum = o.m_bin_non_edge_sum;
  m_bin_var_count = o.m_bin_var_count;
  return *this;
}

// The gene bitsets are resized to the graph's current sizes before clearing, so nodes added to the
// graph after construction still fit.
void PropVarBiclust::reset() {
  m_weight = m_br_weight = m_ranked_weight = 0.0f;
  std::fill(m_bin_non_edge_sum.begin(), m_bin_non_edge_sum.end(), 0.0f);
  std::fill(m_bin_var_count.begin(), m_bin_var_count.end(), 0);
  m_var_nodes.set_size(m_graph->nodes_id_space_size());
  m_br_genes.set_size(m_graph->max_vid);
  m_prop_nodes.clear();
  m_var_nodes.clear();
  m_br_genes.clear();
}

void PropVarBiclust::add_var_node(int v) {
  if (m_var_nodes.get_ind(v))
    FATAL_AT("PropVarBiclust", 183, "Trying to multiply add the node " << v << " to the nbicluster");
  const int b = m_wgt_scheme->get_var_node_bin(v);
  // Adding v brings three terms: the corrections of its edges to member properties, its bin's
  // non-edge sum (one non-edge weight per member property), and its own node weight. So an edge
  // pair ends up counted as non-edge weight plus correction, which is its edge weight.
  m_graph->for_in_edges(v, [&](int e, int p) {
    if (m_prop_nodes.get_ind(p)) m_weight += m_wgt_scheme->get_edge_cnc(e);
  });
  m_bin_var_count[b] += 1;
  m_weight += m_bin_non_edge_sum[b];
  m_weight += m_wgt_scheme->get_var_node_weight(v);
  m_var_nodes.set_ind(v);
  // m_br_genes is set before the scan, but for_br_edges skips self-loops, so g never pairs with
  // itself. Each relation edge to a gene that is already a member is added to R once.
  if (m_br_graph) {
    const int g = m_graph->node_vid[v];
    m_br_genes.set_ind(g);
    for_br_edges(g, [&](int e, int h) {
      if (m_br_genes.get_ind(h)) m_br_weight += m_br_wgt_scheme->get_edge_weight(e);
    });
  }
}

void PropVarBiclust::del_var_node(int v) {
  if (!m_var_nodes.get_ind(v))
    FATAL_AT("PropVarBiclust", 234, "Trying delete non existent node " << v << " from the bic");
  const int b = m_wgt_scheme->get_var_node_bin(v);
  m_graph->for_in_edges(v, [&](int e, int p) {
    if (m_prop_nodes.get_ind(p)) m_weight -= m_wgt_scheme->get_edge_cnc(e);
  });
  // This mirrors add_var_node term for term. Gene moves never change m_bin_non_edge_sum, so the
  // subtraction takes back exactly what the addition put in.
  m_bin_var_count[b] -= 1;
  m_weight -= m_bin_non_edge_sum[b];
  m_weight -= m_wgt_scheme->get_var_node_weight(v);
  m_var_nodes.clr_ind(v);
  if (m_br_graph) {
    const int g = m_graph->node_vid[v];
    m_br_genes.clr_ind(g);
    for_br_edges(g, [&](int e, int h) {
      if (m_br_genes.get_ind(h)) m_br_weight -= m_br_wgt_scheme->get_edge_weight(e);
    });
  }
}

void PropVarBiclust::add_prop_node(int p) {
  if (m_prop_nodes.get_ind(p))
    FATAL_AT("PropVarBiclust", 279,
             "Trying to multiply add the prop node " << p << " to the nbicluster");
  // With no member gene no correction can apply, so the edge scan is skipped.
  if (m_var_nodes.on_bits() > 0)
    m_graph->for_out_edges(p, [&](int e, int v) {
      if (m_var_nodes.get_ind(v)) m_weight += m_wgt_scheme->get_edge_cnc(e);
    });
  const int B = static_cast<int>(m_bin_var_count.size());
  // In each bin, p's non-edge weight counts once per member gene and also joins the bin sum that
  // later gene moves read. Example: a bin with 3 member genes and w = -0.2 adds -0.6 to W and -0.2
  // to the bin sum.
  for (int b = 0; b < B; ++b) {
    const float w = m_wgt_scheme->get_non_edge_prop_weight(p, b);
    if (m_bin_var_count[b] != 0) m_weight += w * static_cast<float>(m_bin_var_count[b]);
    m_bin_non_edge_sum[b] += w;
  }
  m_prop_nodes.set_ind(p);
}

void PropVarBiclust::del_prop_node(int p) {
  if (!m_prop_nodes.get_ind(p))
    FATAL_AT("PropVarBiclust", 314,
             "Trying to delete non existing bic prop node " << p << " from the bicluster");
  m_graph->for_out_edges(p, [&](int e, int v) {
    if (m_var_nodes.get_ind(v)) m_weight -= m_wgt_scheme->get_edge_cnc(e);
  });
  const int B = static_cast<int>(m_bin_var_count.size());
  // Uses the same per-bin terms as add_prop_node, so an add followed by a delete leaves both W and
  // the bin sums unchanged.
  for (int b = 0; b < B; ++b) {
    const float w = m_wgt_scheme->get_non_edge_prop_weight(p, b);
    if (m_bin_var_count[b] != 0) m_weight -= w * static_cast<float>(m_bin_var_count[b]);
    m_bin_non_edge_sum[b] -= w;
  }
  m_prop_nodes.clr_ind(p);
}

// Properties go in first, so each gene's addition already counts its pairs with all of them. s
// collects the node weights because w leaves them out.
void PropVarBiclust::init(float w, const std::set<int>& vars, const ds_bitvec& props) {
  reset();
  for (ds_bitvec_iter it(props); static_cast<int>(it) != -1; ++it) add_prop_node(it);
  float s = 0.0f;
  for (int v : vars) {
    s += m_wgt_scheme->get_var_node_weight(v);
    add_var_node(v);
  }
  verify();
  // Example: w = 4 with node weights totalling 1 gives t = 5. A computed W of 5.04 gives a ratio
  // of 0.992 and passes, while 5.1 gives 0.980 and stops.
  const float t = w + s;
  // Equal values agree (0 against 0 included); otherwise the ratio decides.
  if (t != m_weight) {
    const float r = t / m_weight;
    if (!(r > 0.99f && r < 1.01f))
      FATAL_AT("PropVarBiclust", 141, "Weight calc mismatch at bic init " << t << " != " << m_weight);
  }
}

// Works pair by pair: the member node weights, then for each member property-gene pair either the
// edge weight or, where get_edge gives -1, the non-edge weight of the gene's bin.
bool PropVarBiclust::verify() const {
  float t = 0.0f;
  for (ds_bitvec_iter v(m_var_nodes); static_cast<int>(v) != -1; ++v)
    t += m_wgt_scheme->get_var_node_weight(v);
  for (ds_bitvec_iter p(m_prop_nodes); static_cast<int>(p) != -1; ++p)
    for (ds_bitvec_iter v(m_var_nodes); static_cast<int>(v) != -1; ++v) {
      const int e = m_graph->get_edge(p, v);
      t += e != -1 ? m_wgt_scheme->get_edge_weight(e)
                   : m_wgt_scheme->get_non_edge_prop_weight(p, m_wgt_scheme->get_var_node_bin(v));
    }
  const float r = t / m_weight;
  // The check is relative: t within 1 per cent of W passes, with the bounds 0.99 and 1.01
  // themselves included.
  if (r < 0.99f || r > 1.01f) {
    std::cerr << "Bad weight verification at bic, test weight = " << t << " != cur weight "
              << m_weight;
    return false;
  }
  return true;
}

// Uses the file-wide scratch set. It starts full and is intersected with each property's positive
// genes, stopping at the first empty slot or after six slots.
void PropVarBiclust::init_prop_set_clique(const SmallPropSet& props, float w) {
  reset();
  s_all_neig.set_size(m_graph->nodes_id_space_size());
  s_all_neig.set(true);
  for (int k = 0; k < 6 && props.slots[k] != SmallPropSet::kEmpty; ++k) {
    const int p = props.slots[k];  // an unsigned 16-bit id
    add_prop_node(p);
    s_all_neig.andeq(m_wgt_scheme->get_pos_genes(p));
  }
  // Genes enter without add_var_node, so only the bin counts are filled here. The bin non-edge
  // sums were already set by add_prop_node while all counts were 0, and W is then simply set to w.
  for (ds_bitvec_iter v(s_all_neig); static_cast<int>(v) != -1; ++v)
    m_bin_var_count[m_wgt_scheme->get_var_node_bin(v)] += 1;
  m_var_nodes = s_all_neig;
  m_weight = w;
}

void PropVarBiclust::add_var_set(const ds_bitvec& genes, int group) {
  reset();
  // Each gene maps to a node through var_group_nodes. A negative entry means the gene has no node
  // in that group, which is fatal.
  for (ds_bitvec_iter g(genes); static_cast<int>(g) != -1; ++g) {
    const int v = m_graph->var_group_nodes[group][g];
    if (v < 0) FATAL("Gene " << static_cast<int>(g) << " has no node in gene group " << group);
    add_var_node(v);
  }
}

void PropVarBiclust::get_vars_set(ds_bitvec& out) const {
  // With a relation graph, m_br_genes already holds the member gene ids. Otherwise they are
  // rebuilt from node_vid, and two nodes of one gene give one bit.
  if (m_br_graph) {
    out = m_br_genes;
    return;
  }
  out.set_size(m_graph->max_vid);
  out.clear();
  for (ds_bitvec_iter v(m_var_nodes); static_cast<int>(v) != -1; ++v)
    out.set_ind(m_graph->node_vid[v]);
}

// Adds the same terms add_prop_node puts into W: corrections toward member genes, plus the
// non-edge weight times the member count of each bin. For a member, this is exactly what
// del_prop_node removes.
float PropVarBiclust::get_prop_margin(int p) const {
  float m = 0.0f;
  m_graph->for_out_edges(p, [&](int e, int v) {
    if (m_var_nodes.get_ind(v)) m += m_wgt_scheme->get_edge_cnc(e);
  });
  const int B = static_cast<int>(m_bin_var_count.size());
  for (int b = 0; b < B; ++b)
    if (m_bin_var_count[b] != 0)
      m += m_wgt_scheme->get_non_edge_prop_weight(p, b) * static_cast<float>(m_bin_var_count[b]);
  return m;
}

// Adds corrections toward member properties plus the bin's non-edge sum. Relation terms use the
// relation scheme's get_edge_cnc, whereas add_var_node adds get_edge_weight to R.
float PropVarBiclust::get_var_margin(int v) const {
  float m = 0.0f;
  m_graph->for_in_edges(v, [&](int e, int p) {
    if (m_prop_nodes.get_ind(p)) m += m_wgt_scheme->get_edge_cnc(e);
  });
  m += m_bin_non_edge_sum[m_wgt_scheme->get_var_node_bin(v)];
  if (m_br_graph)
    for_br_edges(m_graph->node_vid[v], [&](int e, int h) {
      if (m_br_genes.get_ind(h)) m += m_br_wgt_scheme->get_edge_cnc(e);
    });
  return m;
}
