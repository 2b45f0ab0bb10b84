// Expression score assessment: how heavy random gene sets are toward each condition of the
// condition-gene graph, sampled once and written as the score-statistics tables (statstab.h).
//
// Three stages run in the constructor. Typical groups: every gene is represented by its node in the
// listed gene group that would add most weight to a bicluster of all conditions of one condition
// group. Per condition: random sets of 1 .. M - 1 genes (the first k draws of one sequence without
// replacement) give the mean, maximum and second maximum of the condition value, the best over the
// condition's groups of the summed gene scores. Set stage: fresh random sets are scored against
// those statistics, summed over the conditions, and the two largest totals per size are kept.
// The scorers (kelpcalc.h, assocpatscore.h) can copy the three tables with init_from_assess.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/bicscore/statsample.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/matrix.h"

class ExpVarGraphBase;
class WgtSchemeBase;
class options;

class BicExpScoreAssess : public ScoreStatSampler {
 public:
  // Reads NumAssessSamp, NumGlobAssessSamp, AssessMaxVars, GeneGroups, ExpGroupForTypic and Logit
  // from scope, runs the three stages and writes the files named by StatTable and GlobStatTable.
  BicExpScoreAssess(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, const ds_bitvec& genes,
                    options& opts, const std::string& scope);
  BicExpScoreAssess(const BicExpScoreAssess&) = delete;
  BicExpScoreAssess& operator=(const BicExpScoreAssess&) = delete;

  void calc_typical_groups();
  void assess_exp_score_dist(int e);
  void assess_set_score_dist();
  // (x - mean) / (max - mean) at [e][k] when x beats the second maximum and the cell has spread;
  // 0 otherwise.
  float score_exp(int e, float x, int k) const;
  // Replays a fixed gene sequence against condition e and traces the running group sums.
  void test(int e);

  const ExpVarGraphBase& m_graph;
  WgtSchemeBase& m_wgt_scheme;
  std::vector<int> m_gene_groups;
  std::vector<int> m_typical_group;
  int m_typic_exp_group = 0;

 private:
  // The gene node standing for gene v (its node in its typical group), -1 when none.
  int gene_node(int v) const;
  // Fills m_gene_scores[g][v] for every condition group g in which e has a node; returns those
  // groups in ascending order.
  std::vector<int> calc_gene_scores(int e);

  Matrix<float> m_gene_scores;  // [condition group][gene id], per condition
};
