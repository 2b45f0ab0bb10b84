// Dose-affinity-response tables: one per transcription factor in the site-gene model
// (sitegenemodel.h).
//
// A DarAParam maps (affinity bin, dose level) to a response level: row b holds ResponseCard - 1
// ascending dose thresholds, entry k being the lowest dose at which the response exceeds level k.
// The dose-threshold graph (darograph.h) writes a TF's table and the one-factor optimiser
// (tfac1op.h) reads it.
#pragma once

#include <iosfwd>
#include <vector>

class DarAParam {
 public:
  // Response level of a dose in a bin: the position of the row's first threshold above the dose,
  // m_resp_card - 1 when none is.
  int eval(int bin, int dose) const;
  // "label<TAB>step<TAB>bin<TAB>dose threshold<TAB>activity threshold" per bin and step; a
  // stream that fails the writes is fatal.
  void dump_tables(std::ostream& out, int label) const;

  int m_dose_card = 0;
  int m_resp_card = 0;
  std::vector<std::vector<int>> m_dose_thresh;     // [bin][step]
  std::vector<std::vector<float>> m_activ_thresh;  // [bin][step]
};
