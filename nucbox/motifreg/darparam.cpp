// Dose-affinity-response tables and the site-gene model's construction (see darparam.h).
#include "nucbox/motifreg/darparam.h"

#include <ostream>

#include "base/error.h"
#include "base/options.h"
#include "nucbox/motifreg/tfgeneaffin.h"

int DarAParam::eval(int bin, int dose) const {
  const std::vector<int>& row = m_dose_thresh[bin];
  for (size_t k = 0; k < row.size(); ++k)
    if (row[k] > dose) return (int)k;
  return m_resp_card - 1;
}

void DarAParam::dump_tables(std::ostream& out, int label) const {
  for (size_t i = 0; i < m_dose_thresh.size(); ++i)
    for (size_t k = 0; k < m_dose_thresh[i].size(); ++k)
      out << label << '\t' << k << '\t' << i << '\t' << m_dose_thresh[i][k] << '\t'
          << m_activ_thresh[i][k] << '\n';
  // A table lost to a full disk or a closed pipe must not pass for written.
  if (!out.flush()) FATAL("cannot write the dose-affinity-response table " << label);
}

SiteGeneModel::SiteGeneModel(const VarUniverse& univ, TfGeneAffinAParam& affin,
                             const std::vector<int>& genes, const std::vector<int>& tfs,
                             options& opts, const char* scope)
    : m_univ(&univ), m_genes(genes), m_tfs(tfs) {
  m_resp_card = opts.get_int(scope, "ResponseCard", true);
  m_dose_card = opts.get_int(scope, "DoseCard", true);
  if (m_resp_card < 1) FATAL("ResponseCard must be at least 1, got " << m_resp_card);
  m_affin_card = affin.m_affin_card;
  m_affin_param = &affin;
  DarAParam init;
  init.m_dose_card = m_dose_card;
  init.m_resp_card = m_resp_card;
  init.m_dose_thresh.assign(m_affin_card, std::vector<int>(m_resp_card - 1, m_dose_card));
  init.m_activ_thresh.assign(m_affin_card,
                             std::vector<float>(m_resp_card - 1, (float)m_dose_card));
  m_dars.assign(m_tfs.size(), init);
}
