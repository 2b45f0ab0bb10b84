// Hash-seeded property bicluster search: many property biclusters of one layered graph in one run.
//
// The property subset hash (pneighash.h) counts, chunk by chunk, the small property sets that many
// genes share; every set becomes a clique seed (its properties and the genes positive to all of
// them) offered to the best-N keepers ("NBestEach") of its focus nodes (every property node with
// "FocusallProp", every gene node with "FocusallVar"). After the last chunk up to "MaxGrowBics"
// seeds of every keeper are grown by the local optimiser ("ShouldLocal") and each distinct grown
// bicluster is appended once to m_result_bics, which a second `go` extends. reduce_bic_set drops
// the lighter of two listed biclusters that overlap too much. Before `go`, the correlation filter
// (prepare_prop_corr_filter, gen_prop_filter) may restrict the hash to one property node per
// experiment that is not masked as strongly correlated with a representative, and one per location.
//
// Sections of phashbiclust.cpp: construction; the search (go, gen_n_bests, grow_biclusts); the
// reduction; the correlation filter.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/propbic/pneighash.h"
#include "analysis/propbic/pnbestbic.h"
#include "analysis/propbic/propbiclust.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/heap.h"

class PBicLocalOpt;
class PropPairCorr;
class PropVarGraphLayers;
class PropWgtSchemeBase;
class options;

class PHashBiclust {
 public:
  // Restricts the hash to the groups of ActivePropGroup and ActiveVarGroup and forces those of
  // ForcePropGroup (each announced on standard error).
  PHashBiclust(const PropVarGraphLayers& graph, PropWgtSchemeBase& wgt_scheme,
               PBicLocalOpt& local_opt, options& opts, const std::string& scope);
  // Every group takes part; only the gene nodes whose gene id is set in var_filter are hashed.
  PHashBiclust(const PropVarGraphLayers& graph, PropWgtSchemeBase& wgt_scheme,
               PBicLocalOpt& local_opt, const ds_bitvec& var_filter, options& opts,
               const std::string& scope);
  PHashBiclust(const PHashBiclust&) = delete;
  PHashBiclust& operator=(const PHashBiclust&) = delete;

  // Hashes, seeds, grows and appends the new distinct biclusters to m_result_bics.
  void go(options& opts, const std::string& scope);
  // Offers every entry of the current hash table to the keepers of its focus nodes.
  void gen_n_bests();
  // Grows the kept seeds, node by node, and collects the distinct results.
  void grow_biclusts();
  // Of two listed biclusters whose shared cells over their union exceed threshold, drops the
  // lighter (the earlier on a tie).
  void reduce_bic_set(float threshold);
  // Masks every experiment of corr's correlation graph (pairs above min_corr) but a greedy
  // choice of representatives covering it.
  void prepare_prop_corr_filter(PropPairCorr& corr, float min_corr);
  // Restricts the hash to one property node per unmasked experiment and pass, and per location.
  void gen_prop_filter();

  const PropVarGraphLayers& m_graph;
  PropWgtSchemeBase& m_wgt_scheme;
  PNeigHash m_neig_hash;
  bool m_focus_all_prop;
  bool m_focus_all_var;
  std::vector<NBestMonotone<std::shared_ptr<PropVarBiclust>>> m_node_n_bests;
  int m_seed_count = 0;
  HeapBin m_focus_heap{true};
  float m_min_focus_thresh = -1.0f;
  PBicLocalOpt& m_local_opt;
  ds_bitvec m_seed_done;
  int m_max_grow_bics;
  int m_min_var_set_size;
  std::unordered_map<PropVarBiclust, int> m_found_bics;
  std::list<PropVarBiclust> m_result_bics;
  bool m_should_local;
  bool m_should_rand_conds;
  float m_hash_cand_tot_p_thresh;
  float m_hash_cand_loc_tot_p_thresh;
  ds_bitvec m_masked_props;
  bool m_logit;

 private:
  // Steps shared by both constructors (FocusallProp .. Logit); loc_required says whether
  // HashCandLocTotPThresh must be present.
  void read_common(options& opts, const std::string& scope, bool loc_required);
  // Sets the keeper-threshold key of a focus node.
  void raise_focus(int node, float thresh);
};
