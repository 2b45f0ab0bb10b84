// Gene-node binning of the property-gene graph by in-degree class per property group.
//
// Two gene nodes share a bin when they fall in the same in-degree class toward every property
// group, lie in the same gene group and their genes in the same array class. The class of an
// in-degree from group g is in-degree / w_g truncated, w_g being the group's largest in-degree over
// MaxGroupBins, raised to MinGroupInterval (a width of 0 puts every gene in class 0). Bins are
// numbered in lexicographic order of their (classes, gene group, array class) keys. The property
// weight scheme (propwgt.h) owns one and lays out its tables by bin.
#pragma once

#include <string>

#include "analysis/expbic/varbins.h"
#include "stdalg/ds/matrix.h"

class ArrayVarEC;
class PropVarGraphBase;
class options;

class PropVarNodesBinsGroupIndeg : public VarNodesBinsBase {
 public:
  // Bins the gene nodes of the complete graph; reads MaxGroupBins (at least 1) and
  // MinGroupInterval (at least 0) and writes the bin lines on standard error.
  PropVarNodesBinsGroupIndeg(const PropVarGraphBase& graph, const ArrayVarEC& array_classes,
                             options& opts, const std::string& scope);
  ~PropVarNodesBinsGroupIndeg() override;

  const PropVarGraphBase* graph;
  Matrix<float> bin_prop_group_degree;  // [bin][property group] -> mean in-degree
};
