// Property score assessment: how heavy random gene sets are toward each property node of the
// property-gene graph, sampled once and written as the score-statistics tables (statstab.h).
//
// The counterpart of the expression assessment (expassess.h) over the property graph: every gene
// stands by its node in the one group VarGroup; the node stage samples the summed pair weights of
// random sets of 1 .. M - 1 genes toward each property node (flat below a relative spread of
// 0.01); the set stage scores fresh random sets per property number by the best normalised node
// score over the property groups, capped at NodeMaxScore, and keeps the two largest totals.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/bicscore/statsample.h"
#include "stdalg/ds/bitvec.h"

class PropVarGraphBase;
class PropWgtSchemeBase;
class options;

class KELPAssess : public ScoreStatSampler {
 public:
  // Reads VarGroup, NumAssessSamp, NumGlobAssessSamp, AssessMaxVars, NodeMaxScore and Logit from
  // scope, runs both stages and writes the files named by StatTable and GlobStatTable.
  KELPAssess(const PropVarGraphBase& graph, PropWgtSchemeBase& scheme, const ds_bitvec& genes,
             options& opts, const std::string& scope);
  KELPAssess(const KELPAssess&) = delete;
  KELPAssess& operator=(const KELPAssess&) = delete;

  void assess_node_score_dist(int p);
  void assess_set_score_dist();
  // (w - mean) / (max - mean) at [q][k], capped at NodeMaxScore, when w beats the second maximum;
  // 0 otherwise.
  float score_node(int q, float w, int k) const;

  const PropVarGraphBase& m_graph;
  PropWgtSchemeBase& m_wgt_scheme;
  int m_var_group = 0;
  float m_node_max_score = 0.0f;
};
