// Paired-species bicluster optimiser: construction, the pass loop and the DOC-linked gene moves.
#include "analysis/xspecies/sppairbicopti.h"

#include <cfloat>
#include <cstdint>
#include <iostream>

#include "analysis/propbic/pbicgreedyopt.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/multipropvargraph.h"
#include "base/error.h"
#include "model/phylogeny.h"

SpPairBicOpti::SpPairBicOpti(MultiPropVarGraph& mg, DorthoUniverse& du, int sp1, int sp2,
                             options& opts, const std::string& /*scope*/)
    : multi_graph_(mg), dortho_(du), options_(opts) {
  // One slot per species of the phylogeny, all null except the two filled below, so the destructor
  // deletes exactly the optimisers built here. The scope argument is ignored.
  opts_.assign(du.phylo.m_univs.size(), nullptr);
  opts_[sp1] = new PBicGreedyOpt(*mg.graphs[sp1], *mg.wgt_schemes[sp1], opts, "BicGreedy",
                                 nullptr, nullptr, true);
  opts_[sp2] = new PBicGreedyOpt(*mg.graphs[sp2], *mg.wgt_schemes[sp2], opts, "BicGreedy",
                                 nullptr, nullptr, true);
  sp1_ = sp1;
  sp2_ = sp2;
}

SpPairBicOpti::~SpPairBicOpti() {
  for (PBicGreedyOpt* o : opts_) delete o;
}

bool SpPairBicOpti::gene_in(int sp, int h) const {
  const PropVarGraphLayers& g = *multi_graph_.graphs[sp];
  for (int k = 0; k < g.max_var_group; ++k)
    if (opts_[sp]->dyn_bic.m_var_nodes.get_ind(g.var_group_nodes[k][h])) return true;
  return false;
}

// offered becomes true whenever a candidate comes back, even if attempt_add then refuses it, so
// that pass still counts as one with a move. Property nodes are applied as proposed; gene nodes go
// through the DOC-linked attempt_del or attempt_add.
void SpPairBicOpti::offer(int sp, int which, bool& offered) {
  int node = -1;
  bool del = false;
  float gain = 0.0f;
  if (!opts_[sp]->get_next_opti_cand(node, del, gain)) return;
  offered = true;
  if (multi_graph_.graphs[sp]->is_prop_node[node]) {
    if (log_)
      std::cerr << "sp" << which << " will apply for prop" << node << " todel " << (del ? 1 : 0)
                << std::endl;
    opts_[sp]->apply_oper(node, del);
  } else if (del) {
    attempt_del(sp, node);
    std::cerr << "spid " << which << " delted gene var " << node << std::endl;
  } else if (attempt_add(sp, node) && log_) {
    std::cerr << "spid " << which << " added gene var " << node << std::endl;
  }
}

void SpPairBicOpti::grow(PropVarBiclust& bic1, PropVarBiclust& bic2) {
  // attempt_add and attempt_del look DOCs up at lca_, so they rely on it being set here first.
  lca_ = dortho_.phylo.m_lca[sp1_][sp2_];
  {
    // The starts copy only property nodes. bic1's gene nodes are offered afterwards through
    // attempt_add, so each needs a DOC ortholog to get in. bic2's gene nodes are not used, and
    // neither bicluster is modified.
    PropVarBiclust start1(*multi_graph_.graphs[sp1_], *multi_graph_.wgt_schemes[sp1_], nullptr,
                          nullptr);
    for (ds_bitvec_iter it(bic1.m_prop_nodes); int(it) != -1; ++it) start1.add_prop_node(it);
    opts_[sp1_]->init_grow(start1);
    PropVarBiclust start2(*multi_graph_.graphs[sp2_], *multi_graph_.wgt_schemes[sp2_], nullptr,
                          nullptr);
    for (ds_bitvec_iter it(bic2.m_prop_nodes); int(it) != -1; ++it) start2.add_prop_node(it);
    opts_[sp2_]->init_grow(start2);
  }
  for (ds_bitvec_iter it(bic1.m_var_nodes); int(it) != -1; ++it) attempt_add(sp1_, it);
  // Species 1 then species 2 in every pass, until a pass in which neither offers a move, or until
  // a pass starts from a state of the two optimisers that an earlier one started from and the
  // passes of one more lap repeat theirs too (from there the passes would repeat for ever; the
  // float sums, which drift along a lap, are confirmed this way, as in the single growth).
  bool offered = true;
  WalkRepeats repeats;
  while (offered) {
    const PBicGreedyOpt& a = *opts_[sp1_];
    const PBicGreedyOpt& b = *opts_[sp2_];
    // Both optimisers' keys and tied pops form one paired state. The costlier hashes are passed as
    // callables, so seen can compute them only when it needs them.
    const std::uint64_t key = WalkHash::mix(a.walk_key()) ^ b.walk_key();
    if (repeats.seen(key, a.tied_pops() + b.tied_pops(),
                     [&] { return WalkHash::mix(a.walk_hash()) ^ b.walk_hash(); },
                     [&] { return WalkHash::mix(a.heap_hash()) ^ b.heap_hash(); },
                     [&] { return WalkHash::mix(a.float_hash()) ^ b.float_hash(); })) {
      if (log_) std::cerr << "back in an earlier state of the growth, stop" << std::endl;
      break;
    }
    // Reset each pass; species 1 always proposes before species 2.
    offered = false;
    offer(sp1_, 1, offered);
    offer(sp2_, 2, offered);
  }
  std::cerr << "done optimizing\nbic1 is:" << std::endl;
  opts_[sp1_]->dyn_bic.print(std::cerr);
  std::cerr << "\nbic2 is:" << std::endl;
  opts_[sp2_]->dyn_bic.print(std::cerr);
}

// Ortholog genes of the other species are handled first and node joins last. A gain of exactly 0
// is refused. With a0 in DOC 0, b0 and b1 (gain 2) join; b1's second domain then finds b1 already
// in.
bool SpPairBicOpti::attempt_add(int sp, int node) {
  if (opts_[sp]->dyn_bic.m_var_nodes.get_ind(node)) return false;
  const int o = other(sp);
  const int g = multi_graph_.graphs[sp]->node_vid[node];
  const int d = dortho_.ancest_vid_doc_map[lca_][sp][g];
  // A gene with no DOC at the ancestor is refused here, whereas attempt_del treats it as fatal.
  if (d == -1) return false;
  bool added = false;
  // Each ortholog gene of the other species joins when its gain is positive; gains are taken
  // after the earlier joins.
  for (const OrDomain& dom : dortho_.docs[d].domains[o]) {
    const int h = dom.gid;
    if (gene_in(o, h)) {
      added = true;
      continue;
    }
    int best = -1;
    if (get_cur_score(o, h, best) > 0) {
      opts_[o]->apply_oper(best, false);
      added = true;
    }
  }
  if (added) opts_[sp]->apply_oper(node, false);
  return added;
}

// The node leaves first. Only another gene of the DOC (h != g) keeps the other species' genes in;
// another group node of g itself does not.
void SpPairBicOpti::attempt_del(int sp, int node) {
  const int o = other(sp);
  const int g = multi_graph_.graphs[sp]->node_vid[node];
  const int d = dortho_.ancest_vid_doc_map[lca_][sp][g];
  if (d < 0)
    FATAL_AT("SpPairBicOpti", 178,
             "Trying to del node " << node << " gene " << g << " which have no doc in ancest "
                                   << lca_);
  opts_[sp]->apply_oper(node, true);
  for (const OrDomain& dom : dortho_.docs[d].domains[sp]) {
    const int h = dom.gid;
    if (h != g && gene_in(sp, h)) {
      if (log_) std::cerr << "vid " << h << " is still in,  leaving doc " << d << " in" << std::endl;
      return;
    }
  }
  if (log_) std::cerr << "will remove all doc " << d << std::endl;
  const PropVarGraphLayers& og = *multi_graph_.graphs[o];
  // Each group node of each DOC gene in the other species leaves, even when that gene also belongs
  // to another DOC with genes still in.
  for (const OrDomain& dom : dortho_.docs[d].domains[o])
    for (int k = 0; k < og.max_var_group; ++k) {
      const int m = og.var_group_nodes[k][dom.gid];
      if (opts_[o]->dyn_bic.m_var_nodes.get_ind(m)) opts_[o]->apply_oper(m, true);
    }
}

float SpPairBicOpti::get_cur_score(int sp, int gene, int& node) {
  // Starting at -FLT_MAX sets node at the first group. The strict > keeps the lowest group on a
  // tie. With no groups, the result is -FLT_MAX with node -1, which attempt_add treats as a gain
  // that is not positive.
  float best = -FLT_MAX;
  node = -1;
  const PropVarGraphLayers& g = *multi_graph_.graphs[sp];
  for (int k = 0; k < g.max_var_group; ++k) {
    const int m = g.var_group_nodes[k][gene];
    const float s = opts_[sp]->get_var_node_score(m);
    if (log_)
      std::cerr << "grp " << k << " score " << s << " node " << m << " var " << gene << std::endl;
    if (s > best) {
      best = s;
      node = m;
    }
  }
  return best;
}
