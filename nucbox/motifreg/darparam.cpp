// Dose-affinity-response tables: response of a dose and the table dump (see darparam.h).
#include "nucbox/motifreg/darparam.h"

#include <ostream>

#include "base/error.h"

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
