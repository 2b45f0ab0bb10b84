// Condition states from ratio experiments. Every ratio experiment compares two conditions, so the
// ratio conditions form a graph over the conditions; ExperToCondBFS walks it breadth-first from a
// root condition (every variable 1.0 there) and gives each condition reached the state of its
// parent shifted by half the ratio measured between them, clamped to 0 .. K (K the number of
// states of the value space). One experiment per condition is written into a real-valued data
// set. It belongs to the gene-network layer and writes its trace on standard output,
// including a fixed probe of variable 131 when the universe has one.
#pragma once

#include "model/arraysets.h"
#include "stdalg/ds/webgraph.h"

class RatioExperDataSetReal;
class StateDataSetReal;

class ExperToCondBase {
 public:
  virtual ~ExperToCondBase() = default;
  virtual void generate(StateDataSetReal& data, int root) = 0;
};

class ExperToCondBFS : public ExperToCondBase {
 public:
  // Binds the ratio data (its conditions are the ratio experiments, cond_key1 -> cond_key2) and
  // copies the conditions that name the states' experiments.
  ExperToCondBFS(RatioExperDataSetReal& ratio, const ConditionsSet& conds);
  // Rebuilds the condition graph and writes one experiment per condition into data (unreached
  // conditions hold -1.0). Condition ids and the root must lie below the number of conditions,
  // and the ratio data must have a row for every variable of data's universe.
  void generate(StateDataSetReal& data, int root) override;

  RatioExperDataSetReal* ratio;
  GraphWeb cond_graph;  // node ids: conditions; edge ids: ratio conditions
  ConditionsSet conds;
};
