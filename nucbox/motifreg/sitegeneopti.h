// The site-gene model optimiser: the entry point and shared state of the TF-activity models.
//
// Every gene keeps a discrete data set over the conditions whose base variable is its discretised
// expression and whose other variables are the response levels of the transcription factors (TFs)
// flagged for it, each TF variable carrying its TF index as id. A local score chosen by name rates
// each data set; a gene's cost is "PosCostConst" minus that score and the model's cost m_fit is
// their sum. One DarOptiGraph per TF re-fits the TF's table; Tfac1op re-fits its doses; both change
// the TF's variable in the targets' data sets and call update_fits for the TF.
//
// Options (scope given to the constructor, all required): "ResponseCard", "DoseCard",
// "ExpressionCard", "DSetPerVarBits", "MaxPossibIndeg", "LocEvalScope", "LocEvalType",
// "PosCostConst" (-1: the number of conditions), and "Logit" once per TF (graph traces).
#pragma once

#include <vector>

#include "nucbox/motifreg/darograph.h"
#include "nucbox/motifreg/sitegenemodel.h"
#include "stdalg/ds/dsetassign.h"

class DsetAssignEvalBase;
class StateDataSetReal;
class TfActivities;
class ValSpaceBase;

class SiteGeneModelDiscOpti : public SiteGeneModel {
 public:
  // Builds the graphs and every gene's data set, then scores the model. The affinity parameters'
  // lists must equal genes and tfs, the activity tables hold DoseCard levels for every TF over the
  // data set's conditions; bounds on the options are checked (fatal otherwise).
  SiteGeneModelDiscOpti(const VarUniverse& univ, TfGeneAffinAParam& affin,
                        std::vector<int>& genes, std::vector<int>& tfs,
                        const StateDataSetReal& expr, TfActivities& activ,
                        const ValSpaceBase& val_space, options& opts, const char* scope);
  ~SiteGeneModelDiscOpti();
  SiteGeneModelDiscOpti(const SiteGeneModelDiscOpti&) = delete;
  SiteGeneModelDiscOpti& operator=(const SiteGeneModelDiscOpti&) = delete;

  // Discretises the expression, builds every gene's data set and the TF target lists, then
  // update_fits(-1).
  void prune_affin_init_dset();
  // Re-scores every gene (tf = -1) or TF tf's targets, moving m_fit by the differences.
  void update_fits(int tf);

  const StateDataSetReal* m_expr_data;
  std::vector<std::vector<int>> m_disc_expr;  // [condition][gene index] level
  const ValSpaceBase* m_val_space;
  TfActivities* m_tf_activ;
  int m_num_conds;
  int m_expr_card;
  std::vector<MultiDimIdSpace> m_id_spaces;   // by number of regulators
  std::vector<DsetAssign> m_gene_dsets;       // [gene index]
  std::vector<DarOptiGraph> m_tf_graphs;      // [TF index]
  std::vector<std::vector<int>> m_tf_target_list;  // [TF index] targets, increasing
  float m_pos_cost_const;
  DsetAssignEvalBase* m_loc_eval;             // owned
  std::vector<float> m_gene_fit;              // [gene index] cost
  double m_fit;                               // sum of m_gene_fit
};
