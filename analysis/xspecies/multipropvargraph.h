// The multi-species property graph: for every species of a species phylogeny one layered
// property-gene graph with the data behind its layers (expression, location and phenotype data
// sets, promoters, a PSSM set, annotation classes) and, once built, its weight scheme. The caller
// constructs it over the phylogeny and the options store, calls build_all once with the layer
// table and hands it to the cross-species biclustering, which reads the members by species index.
//
// Layer slots of every species graph: 0 expression ("GE"), 1 motifs ("PSSM"), 2 annotation
// classes ("Annot"), 3 location ("ChIP"), 4 phenotype ("Pheno"). A species is completed (its
// graph built, optionally randomised, and weighted) when it has an expression data set.
//
// Layer table: rows of ten whitespace-separated fields: a row number (not used), species, a word
// and an integer (not used), kind, scope, first path, an argument ("-" for the empty string), a
// second argument, a word (not used).
//
// The object owns everything it creates, the objects replaced by later rows of the same species
// and kind included, and frees them when destroyed. The per-species tables never move: the layers
// refer into them.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "model/autoprob.h"
#include "nucbox/promoters.h"

class ArrayVarEC;
class BinRelGraphLayers;
class BinRelWgtSchemeBase;
class PropVarGraphLayers;
class PropVarLayerACO;
class PropVarLayerAnnot;
class PropVarLayerBase;
class PropVarLayerPSSM;
class PropWgtSchemeBase;
class PssmSet;
class SpeciesPhylogeny;
class StateDataSetReal;
class TableReader;
class VarClasses;
class options;

class MultiPropVarGraph {
 public:
  // Reads the value space of scope "LocaProbValSpace", MultiGraph::Randomize and, when there are
  // species, MultiGraph::GraphScopes (one scope per species; a shorter array is fatal), and makes
  // one empty graph per species.
  MultiPropVarGraph(SpeciesPhylogeny& phylo, options& opts);
  ~MultiPropVarGraph();
  MultiPropVarGraph(const MultiPropVarGraph&) = delete;
  MultiPropVarGraph& operator=(const MultiPropVarGraph&) = delete;

  // Reads the layer table to its end, making every row's data and layer, then completes every
  // species with an expression data set. Bad rows are fatal: "<source> line <N>: ...".
  void build_all(std::istream& in, const std::string& source);

  SpeciesPhylogeny& phylo;
  options& opts;
  std::vector<PropVarGraphLayers*> graphs;
  std::vector<PropWgtSchemeBase*> wgt_schemes;         // null until completed
  std::vector<BinRelGraphLayers*> br_graphs;           // always null
  std::vector<BinRelWgtSchemeBase*> br_wgt_schemes;    // always null
  std::vector<StateDataSetReal*> expr_sets;
  std::vector<StateDataSetReal*> loca_sets;
  ValSpaceAutoProb loca_val_space;                     // value space of every location data set
  std::vector<StateDataSetReal*> pheno_sets;
  std::vector<DnaSeqGenomePromoters<DnaSequence>> promoters;
  std::vector<PssmSet*> pssm_sets;
  bool randomize_graphs = false;
  int num_species = 0;

 private:
  struct Row;
  void add_ge(const Row& r);
  void add_pssm(const Row& r, const TableReader& rows);
  void add_annot(const Row& r);
  // ChIP (location) and Pheno rows: the two tables of the directory, read with a default value.
  void add_table_layer(const Row& r, const TableReader& rows, bool location);
  void put_layer(int species, int slot, PropVarLayerBase* layer);
  void complete(int species);

  // Everything created, in creation order; destroyed schemes first, data last.
  std::vector<std::unique_ptr<PropWgtSchemeBase>> own_schemes_;
  std::vector<std::unique_ptr<ArrayVarEC>> own_array_classes_;  // a scheme may re-weight with them
  std::vector<std::unique_ptr<PropVarGraphLayers>> own_graphs_;
  std::vector<std::unique_ptr<PropVarLayerACO>> own_aco_;
  std::vector<std::unique_ptr<PropVarLayerPSSM>> own_pssm_layers_;
  std::vector<std::unique_ptr<PropVarLayerAnnot>> own_annot_layers_;
  std::vector<std::unique_ptr<VarClasses>> own_classes_;
  std::vector<std::unique_ptr<PssmSet>> own_pssms_;
  std::vector<std::unique_ptr<StateDataSetReal>> own_sets_;
};
