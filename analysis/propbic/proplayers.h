// The layers of the property-gene graph (propgraph.h).
//
// PropVarLayerACO ("ExpressACO") turns the conditions of a real-valued data set into
// PropCardinality - 1 property groups (twice as many with condition orientation), one node per
// condition in each; the node of condition e in group r joins gene v in gene group c when v's
// value in e is present, not too likely zero, and lies in the pair's state (StateOfGroupPair)
// with a probability above EdgePThresh. The edge carries that probability and the value.
// PropVarLayerAnnot ("FuncAnnot") makes one property per annotation class, joined with
// probability 1 to every member gene; PropVarLayerPSSM ("TfPSSM") one property per PSSM, joined to
// every gene whose promoter's best window scores within ln(EdgePThresh) of the PSSM's best possible
// score, the closeness exp(best - max) being the edge's probability and value. Both put all their
// properties in one group and join a gene in every gene group.
#pragma once

#include <string>
#include <vector>

#include "analysis/propbic/propgraph.h"
#include "stdalg/ds/matrix.h"

class DnaSequence;
template <class S>
class DnaSeqGenomePromoters;
class PssmSet;
class StateDataSetBase;
class ValSpaceBase;
class VarClasses;
class options;

class PropVarLayerACO : public PropVarLayerBase {
 public:
  // Reads EdgePThresh, EdgeNonZeroP, AllowCondOrientation, PropCardinality, Logit,
  // StateOfGroupPair and VarMaxGroupId, and fills group_pair_state from the triples.
  PropVarLayerACO(StateDataSetBase& dataset, options& opts, const std::string& scope);

  const char* get_type_name() const override { return "ExpressACO"; }
  int get_property_number(int p) const override { return p; }
  // The data set's weight of condition p (its per-experiment parameter).
  float get_prop_weight(int p) const override;
  void build_layer_nodes(PropVarGraphLayers& g, int slot) override;
  void build_layer_edges(PropVarGraphLayers& g, int slot) override;
  int get_property_count() const override;

  void add_exp_group(PropVarGraphLayers& g, int k);
  void add_var_edges(PropVarGraphLayers& g, int c);

  bool logit = false;
  ValSpaceBase* value_space;
  StateDataSetBase& dataset;
  int num_vids = 0;
  int num_conds = 0;
  float edge_p_thresh;
  float edge_non_zero_p;
  int allow_cond_orientation;
  int prop_cardinality;
  int first_group = 0;
  int end_group = 0;
  Matrix<int> group_pair_state;  // [layer group][gene group] -> value state
};

class PropVarLayerAnnot : public PropVarLayerBase {
 public:
  PropVarLayerAnnot(const VarClasses& classes, options& opts, const std::string& scope);

  const char* get_type_name() const override { return "FuncAnnot"; }
  int get_property_number(int p) const override { return p; }
  float get_prop_weight(int) const override { return 1.0f; }
  void build_layer_nodes(PropVarGraphLayers& g, int slot) override;
  // Member genes beyond the graph's gene ids are skipped.
  void build_layer_edges(PropVarGraphLayers& g, int slot) override;
  int get_property_count() const override;

  const VarClasses& classes;
  int group = 0;
};

class PropVarLayerPSSM : public PropVarLayerBase {
 public:
  // Reads EdgePThresh.
  PropVarLayerPSSM(const PssmSet& pssms, const DnaSeqGenomePromoters<DnaSequence>& promoters,
                   options& opts, const std::string& scope);

  const char* get_type_name() const override { return "TfPSSM"; }
  int get_property_number(int p) const override { return p; }
  float get_prop_weight(int) const override { return 1.0f; }
  void build_layer_nodes(PropVarGraphLayers& g, int slot) override;
  // Genes beyond the promoter table are skipped.
  void build_layer_edges(PropVarGraphLayers& g, int slot) override;
  int get_property_count() const override;

  const PssmSet& pssms;
  const DnaSeqGenomePromoters<DnaSequence>& promoters;
  float edge_p_thresh;
  int group = 0;
};
