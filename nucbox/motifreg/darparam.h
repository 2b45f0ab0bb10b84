// Dose-affinity-response tables and the site-gene model that holds one per transcription factor.
//
// A DarAParam maps (affinity bin, dose level) to a response level: row b holds ResponseCard - 1
// ascending dose thresholds, entry k being the lowest dose at which the response exceeds level k.
// SiteGeneModel keeps the gene and TF lists, the three cardinalities, the affinity parameters and
// one table per TF; the site-gene optimiser (sitegeneopti.h) derives from it, the dose-threshold
// graph (darograph.h) writes a TF's table and the one-factor optimiser (tfac1op.h) reads it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class options;
class TfGeneAffinAParam;
class VarUniverse;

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

class SiteGeneModel {
 public:
  // Reads "ResponseCard" (at least 1) and "DoseCard" from the scope; every TF's table starts with
  // every threshold at DoseCard (response 0 everywhere).
  SiteGeneModel(const VarUniverse& univ, TfGeneAffinAParam& affin, const std::vector<int>& genes,
                const std::vector<int>& tfs, options& opts, const char* scope);

  const VarUniverse* m_univ;
  std::vector<int> m_genes;
  std::vector<int> m_tfs;
  int m_resp_card;
  int m_dose_card;
  int m_affin_card;
  TfGeneAffinAParam* m_affin_param;
  std::vector<DarAParam> m_dars;
};
