// The condition-gene graph built from a discretised expression data set.
//
// With cardinality K a kind has 2K - 2 groups in pairs: group 2i (sign +1, factor Factors[i]) and
// group 2i + 1 (sign -1, factor -Factors[i]); positive groups hold a node for every condition (or
// gene), negative ones only when orientation is allowed for that kind. Every (condition group,
// gene group) pair stands for one value-space state ("StateOfGroupPair"). An edge joins condition
// c of group g and gene v of group h when the value of v in c is not a zero (no-change) value and
// the probability of the pair's state for it is above "EdgePThresh"; that probability is the
// edge's value. A missing cell counts as zero. The edges can instead be read from an edge table
// ("BuildEdgesFromFile", "EdgesTable"), one "id source destination value" row per edge, which
// write_table produces. The expression-sequence database builds its graph view with this class.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/expbic/expgraph.h"

class ExpVarGraphACO : public ExpVarGraphBase {
 public:
  // Reads "EdgePThresh" and "EdgeNonZeroP" unless the scope is "Default"; with build set also the
  // orientation keys, then runs init.
  ExpVarGraphACO(VarUniverse& universe, StateDataSetBase& data, options& opts,
                 const std::string& scope, bool build);
  ~ExpVarGraphACO() override;

  // Creates the groups, nodes, group-pair states and edges, once per graph.
  void init(options& opts, const std::string& scope, bool cond_orientation, bool var_orientation);
  // Fills condition group 2 * index (sign 1) or 2 * index + 1 (other signs) with every condition.
  virtual void add_exp_group(int index, float factor, int sign);
  void add_var_group(int index, float factor, int sign);
  // The edge rule for every gene node of gene group 2 * index (sign 1) or 2 * index + 1.
  void add_var_edges(int index, int sign);
  // group_pair_state from the factors: the state of exp factor * var factor.
  void setup_group_state_map();
  // One "id<TAB>source<TAB>destination<TAB>value" line per edge id in use.
  void write_table(std::ostream& out);
  // Adds the edges of an edge table (state 0); the first field of a row is not used. Every line
  // must be a row of four numbers joining a condition node to a gene node: anything else is fatal,
  // naming the source (the file's name) and the line.
  void build_edges_from_table(std::istream& in, const std::string& source);

  std::vector<float> exp_group_factor;
  std::vector<float> var_group_factor;
  float edge_p_thresh = 0.0f;
  float edge_non_zero_p = 0.0f;

 private:
  void read_thresholds(options& opts, const std::string& scope);
  bool m_thresholds_read = false;
};
