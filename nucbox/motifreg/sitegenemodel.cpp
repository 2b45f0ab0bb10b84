// The site-gene model's construction: options and initial tables (see sitegenemodel.h).
#include "nucbox/motifreg/sitegenemodel.h"

#include "base/error.h"
#include "base/options.h"
#include "nucbox/motifreg/tfgeneaffin.h"

SiteGeneModel::SiteGeneModel(const VarUniverse& univ, TfGeneAffinAParam& affin,
                             const std::vector<int>& genes, const std::vector<int>& tfs,
                             options& opts, const char* scope)
    : m_univ(&univ), m_genes(genes), m_tfs(tfs) {
  m_resp_card = opts.get_int(scope, "ResponseCard", true);
  m_dose_card = opts.get_int(scope, "DoseCard", true);
  // Rows hold ResponseCard - 1 thresholds; this check keeps that length at zero or more.
  if (m_resp_card < 1) FATAL("ResponseCard must be at least 1, got " << m_resp_card);
  m_affin_card = affin.m_affin_card;
  m_affin_param = &affin;
  DarAParam init;
  init.m_dose_card = m_dose_card;
  init.m_resp_card = m_resp_card;
  // A threshold of DoseCard exceeds every dose 0..DoseCard-1, so eval gives response 0 in every
  // bin; with ResponseCard 1 the rows are empty.
  init.m_dose_thresh.assign(m_affin_card, std::vector<int>(m_resp_card - 1, m_dose_card));
  init.m_activ_thresh.assign(m_affin_card,
                             std::vector<float>(m_resp_card - 1, (float)m_dose_card));
  // Every TF starts from a copy of the same table.
  m_dars.assign(m_tfs.size(), init);
}
