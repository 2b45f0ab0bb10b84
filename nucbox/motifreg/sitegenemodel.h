// The site-gene model: the gene and TF lists, the three cardinalities, the affinity parameters and
// one dose-affinity-response table (darparam.h) per transcription factor. The site-gene optimiser
// (sitegeneopti.h) derives from it.
#pragma once

#include <vector>

#include "nucbox/motifreg/darparam.h"

class options;
class TfGeneAffinAParam;
class VarUniverse;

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
