// The one-factor activity optimiser: re-fits one transcription factor's dose level in every
// condition by coordinate descent on a fitted site-gene model.
//
// For the visited condition every dose level is tried and the one of lowest summed cost over the
// factor's target genes is kept; passes over the conditions repeat until one brings no strict
// improvement. A gene's cost is the cost constant minus the local score of its counter table, one
// row per equivalence class (combination of its regulators' values, the factor's response
// included) and one count per expression value; trying a dose moves one condition between
// classes, so every trial is an incremental update. The last row of each gene's table (the spare
// row) is all zero and stands for every class that has no row of its own yet. At the end the doses
// go back to the activity tables and the targets' data sets, and the model re-scores the targets.
//
// Sections of tfac1op.cpp: set-up and classes; the descent; the write-back.
#pragma once

#include <utility>
#include <vector>

#include "stdalg/ds/matrix.h"

class DsetAssignEvalBase;
class SiteGeneModelDiscOpti;

class Tfac1op {
 public:
  // Binds to the model (init) when it is not null.
  Tfac1op(SiteGeneModelDiscOpti* model, DsetAssignEvalBase* loc_eval, int tf, float pos_cost_const);

  void init(SiteGeneModelDiscOpti* model, DsetAssignEvalBase* loc_eval, int tf,
            float pos_cost_const);
  // Numbers every target's classes from its data set: the non-empty cells first, then the
  // combinations reached by changing only the factor's response, in the order first met. A target
  // whose data set lacks the factor is fatal.
  void init_ecs();
  // Gives possible class ec of gene a counter row (the spare row) and returns its number.
  int allocate_new_ec(int gene, int ec);

  // The descent, the write-back and the re-scoring of the factor's targets.
  void reoptimize();
  // One condition: the best dose over the targets; sets changed on a strict improvement.
  void optimize_cond(int cond, bool& changed);
  // Writes m_cur_dose into the activity tables and the targets' data sets.
  void update_doses();

  SiteGeneModelDiscOpti* m_opti = nullptr;
  int m_tf = -1;
  std::vector<int> m_target_genes;
  float m_pos_cost_const = 0.0f;
  DsetAssignEvalBase* m_loc_eval = nullptr;
  int m_dose_card = 0;
  int m_num_conds = 0;
  int m_num_genes = 0;
  int m_expr_card = 0;
  int m_resp_card = 0;
  std::vector<int> m_gene_deg;        // [gene] regulators held in its data set
  std::vector<Matrix<int>> m_cond_ec; // [gene] [condition][response level] class
  std::vector<int> m_cur_dose;        // [condition]
  std::vector<float> m_dose_cost;     // [dose level] summed target cost
  float cur_score = 0.0f;
  std::vector<std::vector<std::vector<int>>> m_ecs;  // [gene][class][expression] count

 private:
  int level(int gene, int dose) const;
  // Cost of target ti's table with the visited condition (class e0, value v) moved to level l;
  // scores the table only when it changed since the same move was last scored.
  float trial_cost(int ti, int g, int cond, int e0, int v, int l, int l_cur);
  void forget_costs(int ti);

  // Memo of scored tables, per target position: a table's score depends on its counts alone, so
  // while a target's table is unchanged (same stamp) the conditions of one class and expression
  // value share their trial costs, and the trial at the current level is the whole table's cost.
  std::vector<unsigned> m_stamp;
  std::vector<std::pair<unsigned, float>> m_whole;             // [ti] cost of the whole table
  std::vector<std::vector<std::pair<unsigned, float>>> m_memo; // [ti][(e0 K + v) R + l]
};
