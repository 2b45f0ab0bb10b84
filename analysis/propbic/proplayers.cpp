// The expression-condition, annotation and motif layers of the property-gene graph.
#include "analysis/propbic/proplayers.h"

#include <cmath>
#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "kudu/varclasses.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "nucbox/promoters.h"
#include "nucbox/pssmset.h"

// ---- expression-condition layer

PropVarLayerACO::PropVarLayerACO(StateDataSetBase& data, options& opts, const std::string& scope)
    : value_space(data.m_val_space), dataset(data) {
  edge_p_thresh = opts.get_float(scope, "EdgePThresh", true);
  edge_non_zero_p = opts.get_float(scope, "EdgeNonZeroP", true);
  allow_cond_orientation = opts.get_int(scope, "AllowCondOrientation", true);
  prop_cardinality = opts.get_int(scope, "PropCardinality", true);
  logit = opts.get_int(scope, "Logit", true) != 0;
  const std::vector<int>* triples = opts.get_ints(scope, "StateOfGroupPair", true);
  const int max_group_id = opts.get_int(scope, "VarMaxGroupId", true);
  if (prop_cardinality < 1)
    FATAL(scope << "::PropCardinality must be at least 1, not " << prop_cardinality);
  if (max_group_id < 1) FATAL(scope << "::VarMaxGroupId must be at least 1, not " << max_group_id);
  if (triples->size() % 3 != 0)
    FATAL(scope << "::StateOfGroupPair holds " << triples->size()
                << " values, not a multiple of three");
  // The table has two rows per cardinality step, which covers the at most 2 * (PropCardinality -
  // 1) groups the layer builds. For example, PropCardinality 2 gives a 4 x VarMaxGroupId table.
  const int rows = 2 * prop_cardinality;
  // Cells that no triple names keep state 0.
  group_pair_state.resize(rows, max_group_id, 0);
  for (std::size_t i = 0; i < triples->size(); i += 3) {
    const int r = (*triples)[i], c = (*triples)[i + 1], s = (*triples)[i + 2];
    if (r < 0 || r >= rows || c < 0 || c >= max_group_id)
      FATAL(scope << "::StateOfGroupPair triple " << i / 3 + 1 << " (" << r << " " << c << " " << s
                  << ") lies outside the " << rows << " x " << max_group_id << " table");
    // A repeated (row, column) pair overwrites the earlier triple's state, so the last one wins.
    group_pair_state[r][c] = s;
    std::cerr << "state of rel " << r << " " << c << " is " << s << std::endl;
  }
  std::cerr << "aft construct, st of 0 0 is " << group_pair_state[0][0] << std::endl;
}

float PropVarLayerACO::get_prop_weight(int p) const {
  // A condition beyond the data set's parameter list is fatal, not read out of range.
  if (p < 0 || p >= static_cast<int>(dataset.m_exp_param.size()))
    FATAL("Condition " << p << " has no weight in the data set");
  return dataset.m_exp_param[p];
}

int PropVarLayerACO::get_property_count() const { return dataset.m_E; }

void PropVarLayerACO::build_layer_nodes(PropVarGraphLayers& g, int slot) {
  // num_conds is captured here and reused by add_exp_group and add_var_edges, so nodes must be
  // built before edges.
  num_conds = dataset.m_E;
  std::cerr << "EVACO will construct ACO graph" << std::endl;
  std::cerr << "will alloc max exp group " << prop_cardinality << std::endl;
  // This layer's groups start after those of the layers built before it, so group ids never
  // collide across layers.
  first_group = g.max_prop_group;
  // There is one group per non-base level. Orientation doubles it: PropCardinality 3 gives 2
  // groups, or 4 with AllowCondOrientation.
  int n = prop_cardinality - 1;
  if (allow_cond_orientation != 0) n *= 2;
  end_group = first_group + n;
  g.allocate_max_prop_group(end_group, num_conds);
  // This records the range [first_group, end_group) under this layer's slot, which is how the
  // graph maps each property group back to its layer.
  record_groups(g, first_group, end_group, slot);
  if (logit) std::cerr << "base e group " << first_group << std::endl;
  // Each group gets one node per condition, in condition order, so prop_group_nodes[first_group +
  // k][e] is condition e's node.
  for (int k = 0; k < n; ++k) add_exp_group(g, k);
}

void PropVarLayerACO::add_exp_group(PropVarGraphLayers& g, int k) {
  if (logit) std::cerr << "EVACO add exp group " << k << std::endl;
  for (int e = 0; e < num_conds; ++e) g.add_prop_node_to_group(first_group + k, e);
}

void PropVarLayerACO::build_layer_edges(PropVarGraphLayers& g, int) {
  std::cerr << "EVACO add edges" << std::endl;
  const int G = g.max_var_group;
  // num_vids is taken from the graph here, after all gene nodes exist, and add_var_edges relies on
  // it.
  num_vids = g.max_vid;
  std::cerr << "max vid " << num_vids << std::endl;
  std::cerr << "max v grp " << G << std::endl;
  // Every gene group indexes a column of group_pair_state. More gene groups than columns would
  // read past the table, so this is fatal instead.
  if (G > group_pair_state.col_size())
    FATAL("The graph has " << G << " gene groups but VarMaxGroupId is "
                           << group_pair_state.col_size());
  for (int c = 0; c < G; ++c) add_var_edges(g, c);
}

void PropVarLayerACO::add_var_edges(PropVarGraphLayers& g, int c) {
  const int z = value_space->get_zero_state();
  std::cerr << "base prop group " << first_group << std::endl;
  // With EdgeNonZeroP 0.75 the limit is 0.25. A zero-state probability of exactly 0.25 still
  // counts as nonzero, while 0.26 is treated as zero and skipped.
  const float zero_limit = 1.0f - edge_non_zero_p;
  for (int v = 0; v < num_vids; ++v) {
    const int n = g.var_group_nodes[c][v];
    // A gene that is not in gene group c has no node there and gets no edge.
    if (n == -1) continue;
    if (n % 100 == 0) std::cerr << "vn " << n << std::endl;
    if (logit) std::cerr << "EVACO vid = " << v << " v_node " << n << std::endl;
    for (int e = 0; e < num_conds; ++e) {
      const float x = dataset.get_var_s_state(e, v);
      if (logit) std::cerr << "EVACO eid = " << e << " val = " << x << std::endl;
      // The missing mark is tested first, so it never reaches the state lookup, whatever state the
      // value space would give it.
      if (x == kMissingVal || value_space->get_val_state_prob(z, x) > zero_limit) {
        if (logit) std::cerr << "EVACO is zero" << std::endl;
        continue;
      }
      for (int r = first_group; r < end_group; ++r) {
        const int m = g.prop_group_nodes[r][e];
        if (m == -1) continue;
        // r - first_group is the layer-relative row, which always lies below the table's 2 *
        // PropCardinality rows.
        const int s = group_pair_state[r - first_group][c];
        if (logit)
          std::cerr << "EVACO node " << m << " e_grp " << r << " v_grp " << c << " st " << s
                    << std::endl;
        // A pair mapped to the zero state makes no edge.
        if (s == z) continue;
        const float p = value_space->get_val_state_prob(s, x);
        if (logit) std::cerr << "EVACO p " << p << std::endl;
        // The comparison is strict, so a state probability equal to EdgePThresh (0.5 against 0.5)
        // makes no edge. The edge keeps the probability and the raw value x.
        if (p > edge_p_thresh) g.add_edge(m, n, p, x);
      }
    }
  }
}

// ---- annotation layer

PropVarLayerAnnot::PropVarLayerAnnot(const VarClasses& cls, options&, const std::string&)
    : classes(cls) {}

int PropVarLayerAnnot::get_property_count() const {
  return static_cast<int>(classes.m_members.size());
}

void PropVarLayerAnnot::build_layer_nodes(PropVarGraphLayers& g, int slot) {
  const int K = get_property_count();
  group = g.max_prop_group;
  // All annotation classes share the single next free property group.
  g.allocate_max_prop_group(group, K);
  record_groups(g, group, group + 1, slot);
  std::cerr << "Will add layer annot on group " << group << std::endl;
  for (int k = 0; k < K; ++k) g.add_prop_node_to_group(group, k);
}

void PropVarLayerAnnot::build_layer_edges(PropVarGraphLayers& g, int) {
  const int G = g.max_var_group;
  const int K = get_property_count();
  for (int k = 0; k < K; ++k) {
    const int m = g.prop_group_nodes[group][k];
    std::cerr << "pnode = " << m << std::endl;
    // The iterator walks the class's member bits and yields -1 after the last one.
    for (ds_bitvec_iter it(classes.m_members[k]); static_cast<int>(it) != -1; ++it) {
      const int v = it;
      if (v >= g.max_vid) continue;  // a member beyond the universe has no gene node
      for (int c = 0; c < G; ++c) {
        const int n = g.var_group_nodes[c][v];
        // A member that sits in several gene groups gets one edge per group, each with probability
        // and value 1.
        if (n != -1) g.add_edge(m, n, 1.0f, 1.0f);
      }
    }
  }
}

// ---- motif layer

PropVarLayerPSSM::PropVarLayerPSSM(const PssmSet& set,
                                   const DnaSeqGenomePromoters<DnaSequence>& proms, options& opts,
                                   const std::string& scope)
    : pssms(set), promoters(proms), edge_p_thresh(opts.get_float(scope, "EdgePThresh", true)) {}

int PropVarLayerPSSM::get_property_count() const { return pssms.size(); }

void PropVarLayerPSSM::build_layer_nodes(PropVarGraphLayers& g, int slot) {
  const int K = get_property_count();
  group = g.max_prop_group;
  g.allocate_max_prop_group(group, K);
  record_groups(g, group, group + 1, slot);
  for (int k = 0; k < K; ++k) g.add_prop_node_to_group(group, k);
}

void PropVarLayerPSSM::build_layer_edges(PropVarGraphLayers& g, int) {
  const int V = g.max_vid;
  const int G = g.max_var_group;
  std::cerr << "build layer edges" << std::endl;
  // A negative threshold leaves the layer's property nodes without any edges.
  if (edge_p_thresh < 0.0f) return;
  const int K = get_property_count();
  // Genes beyond the promoter table have no sequence to scan.
  const int scanned = V < promoters.id_space_size() ? V : promoters.id_space_size();
  for (int k = 0; k < K; ++k) {
    std::cerr << "pssm " << k << std::endl;
    const int m = g.prop_group_nodes[group][k];
    const DnaPSSM& pssm = pssms.get_pssm(k);
    const float M = pssm.get_max_ll();
    for (int v = 0; v < scanned; ++v) {
      float b = 0.0f;
      int strand = 0;
      // b receives the best match log-likelihood of the PSSM over the promoter sequence.
      pssm.max_like_match(promoters.get_promoter(v).get_sequence(), b, strand);
      // Since b is at most the best possible score M, p lies in (0, 1]. For example, b = M - ln 2
      // gives p = 0.5.
      const float p = std::exp(b - M);
      // The comparison is inclusive, so a threshold of exactly 1 still keeps a window that reaches
      // the best possible score.
      if (p >= edge_p_thresh)
        for (int c = 0; c < G; ++c) {
          const int n = g.var_group_nodes[c][v];
          // The closeness p serves as both the edge's probability and its value.
          if (n != -1) g.add_edge(m, n, p, p);
        }
    }
  }
}
