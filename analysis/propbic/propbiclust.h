// Property biclusters: a set of property nodes and a set of gene nodes of the property-gene graph
// with a log-likelihood weight kept current move by move; small property sets; their hashing.
//
// The weight W is the sum of the gene nodes' own weights plus, over every (property, gene) pair,
// the scheme's edge weight when the pair is an edge and its non-edge weight (by the gene's bin)
// otherwise. It is kept without visiting pairs: per bin, the count of member genes times the sum of
// the member properties' non-edge weights, plus the corrections (edge minus non-edge weight) of the
// edges between members, plus the node weights. With a gene-relation graph the bicluster also keeps
// the relation weight R, the relation-scheme weights of the relation edges among its genes
// (self-loops excluded, so that every add-delete cycle returns R to its value).
//
// PDynBiclust (pdynbiclust.h) announces every move to observers; the optimisers, the hash-seeded
// search and the bicluster sets hold PropVarBiclust values. The output operations (print, the pair
// weight matrix, the key/data table rows) are in propbicout.cpp.
#pragma once

#include "analysis/expbic/varset.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <set>
#include <vector>

#include "analysis/propbic/binrel.h"
#include "stdalg/ds/bitvec.h"

class PropVarGraphBase;
class PropVarGraphLayers;
class PropWgtSchemeBase;

// At most six property node ids in unsigned 16-bit slots, filled slots first, 65535 marking an
// empty slot. Seen as three 32-bit words: slot 2k in the low half of word k, slot 2k + 1 in the
// high half. The key of the property subset hash and the input of the clique seed.
struct SmallPropSet {
  static constexpr uint16_t kEmpty = 65535;
  uint16_t slots[6] = {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty};

  uint32_t word(int k) const {
    return static_cast<uint32_t>(slots[2 * k]) | (static_cast<uint32_t>(slots[2 * k + 1]) << 16);
  }
  // The sum of the three words modulo 2^32.
  uint32_t hash() const { return word(0) + word(1) + word(2); }
  // Slot by slot: the same ids in another order are another set.
  bool operator==(const SmallPropSet& o) const {
    return word(0) == o.word(0) && word(1) == o.word(1) && word(2) == o.word(2);
  }
};

class PropVarBiclust {
 public:
  // An empty bicluster over the graph and scheme; br_graph (with br_scheme) adds relation terms.
  PropVarBiclust(const PropVarGraphBase& graph, PropWgtSchemeBase& scheme,
                 const BinRelGraphLayers* br_graph, BinRelWgtSchemeBase* br_scheme);
  // The bicluster of a weighted gene set and props: set up as above, then `init` with the set's
  // weight, its genes and props. A set not made yet is made inside wvs (with its single gene, if
  // any) and belongs to wvs from then on.
  PropVarBiclust(const PropVarGraphBase& graph, PropWgtSchemeBase& scheme, WeightedVarSet& wvs,
                 const ds_bitvec& props, const BinRelGraphLayers* br_graph,
                 BinRelWgtSchemeBase* br_scheme);
  PropVarBiclust(const PropVarBiclust& o) = default;
  // Copies the sets, weights and per-bin tables; keeps the target's graph, schemes and relations.
  PropVarBiclust& operator=(const PropVarBiclust& o);
  // Virtual, so that a dynamic bicluster held through a base pointer is destroyed whole.
  virtual ~PropVarBiclust() = default;

  virtual void reset();
  virtual void add_var_node(int v);
  virtual void add_prop_node(int p);
  virtual void del_var_node(int v);
  virtual void del_prop_node(int p);

  // Fills the property nodes of props and the gene nodes of vars; w plus the genes' node weights
  // must agree with the computed weight (equal, or a ratio strictly inside 0.99 .. 1.01).
  void init(float w, const std::set<int>& vars, const ds_bitvec& props);
  // Recomputes W from the pairs; reports (no line end) and returns false beyond 1 per cent.
  bool verify() const;
  // The clique seed of a small property set: its properties and the genes positive to all of
  // them, with weight w (genes enter without moves, so no edge correction is added).
  void init_prop_set_clique(const SmallPropSet& props, float w);
  // Empties the bicluster and adds the gene node of (group, g) for every gene id g in genes.
  void add_var_set(const ds_bitvec& genes, int group);
  // The gene ids of the member gene nodes.
  void get_vars_set(ds_bitvec& out) const;
  // What adding p would bring, or for a member what removing it takes away.
  float get_prop_margin(int p) const;
  // The same for a gene, its node weight left out, relation corrections toward member genes in.
  float get_var_margin(int v) const;

  bool operator==(const PropVarBiclust& o) const {
    return m_prop_nodes == o.m_prop_nodes && m_var_nodes == o.m_var_nodes;
  }
  uint32_t hash() const { return m_prop_nodes.hash() + m_var_nodes.hash(); }

  // "Properiments: " with node and property id lines, "Variables: " with node and gene id lines,
  // "Total weight = " W.
  void print(std::ostream& out) const;
  // One line per member gene: its name, then the pair weight with every member property.
  void log_dump_with_weights(std::ostream& out) const;
  // Key row "id TAB W"; data rows of layer-0 properties (kind 0) and of genes (kind 1) with their
  // margins; "id TAB property id" rows of layers 3, 4, 1, 2 to s3, s4, s5, s6 (failed ones skipped).
  void dump_to_tables(int id, const PropVarGraphLayers& layers, std::ostream& key,
                      std::ostream& data, std::ostream& s3, std::ostream& s4, std::ostream& s5,
                      std::ostream& s6, std::vector<float>* prop_margins) const;

  const PropVarGraphBase* m_graph;
  PropWgtSchemeBase* m_wgt_scheme;
  const BinRelGraphLayers* m_br_graph;
  BinRelWgtSchemeBase* m_br_wgt_scheme;
  ds_bitvec m_prop_nodes;  // P bits
  ds_bitvec m_var_nodes;   // N bits
  ds_bitvec m_br_genes;    // G bits: gene ids of members, with a relation graph only
  float m_weight = 0.0f;
  std::vector<float> m_bin_non_edge_sum;  // per bin
  std::vector<int> m_bin_var_count;       // per bin
  float m_br_weight = 0.0f;
  float m_ranked_weight = 0.0f;

 protected:
  // f(edge, other gene) for every relation edge of gene g, out-edges first, self-loops skipped.
  template <class F>
  void for_br_edges(int g, F&& f) const;
};

namespace std {
template <>
struct hash<PropVarBiclust> {
  size_t operator()(const PropVarBiclust& b) const { return b.hash(); }
};
template <>
struct hash<const PropVarBiclust*> {
  size_t operator()(const PropVarBiclust* b) const { return b->hash(); }
};
template <>
struct hash<PropVarBiclust*> {
  size_t operator()(const PropVarBiclust* b) const { return b->hash(); }
};
template <>
struct equal_to<PropVarBiclust> {
  bool operator()(const PropVarBiclust& a, const PropVarBiclust& b) const { return a == b; }
};
template <>
struct equal_to<const PropVarBiclust*> {
  bool operator()(const PropVarBiclust* a, const PropVarBiclust* b) const { return *a == *b; }
};
template <>
struct hash<SmallPropSet> {
  size_t operator()(const SmallPropSet& s) const { return s.hash(); }
};
template <>
struct hash<const SmallPropSet*> {
  size_t operator()(const SmallPropSet* s) const { return s->hash(); }
};
template <>
struct hash<SmallPropSet*> {
  size_t operator()(const SmallPropSet* s) const { return s->hash(); }
};
template <>
struct equal_to<SmallPropSet> {
  bool operator()(const SmallPropSet& a, const SmallPropSet& b) const { return a == b; }
};
template <>
struct equal_to<const SmallPropSet*> {
  bool operator()(const SmallPropSet* a, const SmallPropSet* b) const { return *a == *b; }
};
}  // namespace std

template <class F>
void PropVarBiclust::for_br_edges(int g, F&& f) const {
  const GraphWeb& glob = m_br_graph->get_glob_graph();
  if (g >= glob.nodes_id_space_size() || !glob.node_use(g)) return;  // a gene without relations
  const Web<2>& w = glob.web();
  // A self-loop sits in both lists of its gene; it joins no two genes and is skipped.
  for (int e = w.root_head(0, g); e != -1; e = w.next_node(0, e)) {
    const int h = w.node_root(1, e);
    if (h != g) f(e, h);
  }
  for (int e = w.root_head(1, g); e != -1; e = w.next_node(1, e)) {
    const int h = w.node_root(0, e);
    if (h != g) f(e, h);
  }
}
