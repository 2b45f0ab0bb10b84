// Activity of every transcription factor (TF) in every condition, and each TF's split of the
// conditions into ordered dose levels by activity (its dose id space).
//
// The site-gene optimiser (sitegeneopti.h) keeps a pointer to one table; each dose-threshold graph
// (darograph.h) copies its TF's dose lists, and the one-factor optimiser (tfac1op.h) reads a
// condition's dose level and moves conditions between levels. Rows are TF indices (positions in the
// model's TF list), columns condition numbers.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "stdalg/ds/matrix.h"

class TfActivities {
 public:
  // An empty table whose TFs will have dose_card dose levels (the model's "DoseCard").
  explicit TfActivities(int dose_card);

  // Records "TF condition activity", separated by any white space (source names the table in
  // messages); the matrix grows to the largest numbers read plus one, missing pairs holding 0.0, a
  // repeated pair keeping the later value. A record cut short, a number that is not whole, a
  // negative number, a matrix beyond 2^28 cells or an activity that is not finite is fatal, naming
  // the line.
  void read_activ_tab(std::istream& in, const std::string& source);
  // Splits every TF's conditions into m_dose_card levels by ascending activity (ties by condition
  // number): each level takes its even share of the conditions left, rounded up, plus every
  // condition tied with its lowest activity.
  void init_dose_id_spaces();
  // Moves a condition to another dose level of the TF (indices are trusted).
  void set_tf_activ_bin(int tf, int cond, int dose);

  Matrix<float> m_activ;                                   // [TF][condition]
  Matrix<int> m_cond_dose;                                 // [TF][condition] dose level
  int m_dose_card;                                         // dose levels per TF
  std::vector<std::vector<std::vector<int>>> m_dose_conds; // [TF][dose level] conditions
  std::vector<std::vector<float>> m_dose_min_activ;        // [TF][dose level] lowest activity
};
