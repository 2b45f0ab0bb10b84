// Paired-species bicluster optimiser: grows one property bicluster in each of two species so that
// their gene sets stay linked through domain-ortholog clusters (DOCs). Each species has its own
// greedy optimiser; the two take turns proposing moves. A property move is applied as proposed; a
// gene joins only when an ortholog of it, in the DOC that holds it at the two species' lowest
// common ancestor, is in or joins the other species' bicluster, and when the last gene of a DOC
// leaves one bicluster, the DOC's genes leave the other. The passes stop when neither proposes
// a move, or once a pass starts from a state of the two optimisers an earlier pass started from.
//
// Both optimisers read their keys from the fixed scope "BicGreedy". The DOC universe must have
// been analysed and its ancestor gene-to-DOC table computed (calc_ancest_vid_doc_map).
#pragma once

#include <string>
#include <vector>

class DorthoUniverse;
class MultiPropVarGraph;
class PBicGreedyOpt;
class PropVarBiclust;
class options;

class SpPairBicOpti {
 public:
  SpPairBicOpti(MultiPropVarGraph& mg, DorthoUniverse& du, int sp1, int sp2, options& opts,
                const std::string& scope);
  ~SpPairBicOpti();
  SpPairBicOpti(const SpPairBicOpti&) = delete;
  SpPairBicOpti& operator=(const SpPairBicOpti&) = delete;

  // Starts both optimisers from the properties of bic1 and bic2, offers bic1's gene nodes, then
  // lets the two propose moves in turn until neither has one; the result stays in the optimisers.
  void grow(PropVarBiclust& bic1, PropVarBiclust& bic2);
  // Adds gene node `node` of species sp with its orthologs of positive gain (or one already in)
  // in the other species; false when nothing was added.
  bool attempt_add(int sp, int node);
  // Deletes gene node `node` of species sp and, when no other gene of its DOC is left in, every
  // gene node of the DOC's genes in the other species. A gene without ancestor DOC is fatal.
  void attempt_del(int sp, int node);
  // The best current gain of the gene nodes of `gene` in species sp (the lowest group on a tie).
  float get_cur_score(int sp, int gene, int& node);

  MultiPropVarGraph& multi_graph_;
  DorthoUniverse& dortho_;
  std::vector<PBicGreedyOpt*> opts_;  // owned; entries sp1_ and sp2_ only
  options& options_;
  int sp1_ = -1;
  int sp2_ = -1;
  int lca_ = -1;
  int log_ = 0;

 private:
  int other(int sp) const { return sp == sp2_ ? sp1_ : sp2_; }
  // True when some gene node of gene h (any group) is in species sp's working bicluster.
  bool gene_in(int sp, int h) const;
  void offer(int sp, int which, bool& offered);
};
