// Incremental expression gene-set scorer: a gene set that grows and shrinks one gene at a time,
// valued condition by condition against the score statistics of random sets of its size.
//
// One change observer per condition node keeps the node's condition sum (the summed pair weights
// of the member genes) as genes join and leave the working bicluster, so score() is one pass over
// (condition, group) pairs. A group node counts when its size-scaled sum beats the second maximum
// of random sets by more than 0.001; its normalised score (x - mean) / (max - mean) is capped at
// NodeMaxScore, a condition takes its best group, and the set score is the sum over conditions.
// Statistics rows are condition ids, as the assessment writes them; every group node of a
// condition is measured against its condition's row. The PSSM scorer (pssmscore.h) drives it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/bicscore/setscorer.h"
#include "analysis/expbic/observers.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/compheap.h"
#include "stdalg/ds/heap.h"

class ExpVarGraphBase;
class WgtSchemeBase;
class options;

class KELPCalc : public ExpSetScorer {
 public:
  // Reads VarGroup, AssessMaxVars, NodeMaxScore and Logit from scope. With cond_filter, only the
  // condition nodes it holds are observed and scored.
  KELPCalc(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, options& opts,
           const std::string& scope, ds_bitvec* cond_filter);
  KELPCalc(const KELPCalc&) = delete;
  KELPCalc& operator=(const KELPCalc&) = delete;

  void on_reset();
  // Adds the gene's node of group (-1: VarGroup); a member gene, or one without that node, is
  // fatal.
  void add_gene(int gene, int group);
  float score(std::ostream* out, int id);
  float score_set(const ds_bitvec& genes, std::ostream* out, int id);
  void get_conds(std::vector<int>& conds, std::vector<int>& groups);

  CompHeap<HeapBin> m_heap;
  std::vector<BicChangeExpObs> m_cond_obs;
  int m_exp_group_num = 0;
  float m_score = 0.0f;
  std::vector<float> m_cond_scores;
  std::vector<int> m_cond_groups;
  float m_max_cond_score = 0.0f;
  float m_node_max_score = 0.0f;
  ds_bitvec* m_cond_filter = nullptr;
};
