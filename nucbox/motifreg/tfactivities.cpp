// The TF activity table: reading it and splitting each TF's conditions into dose levels.
#include "nucbox/motifreg/tfactivities.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/tabletokens.h"

TfActivities::TfActivities(int dose_card) : m_dose_card(dose_card) {
  if (dose_card < 1) FATAL("TfActivities needs at least one dose level, got " << dose_card);
}

void TfActivities::read_activ_tab(std::istream& in) {
  TableTokens toks(in, "activity table");
  int max_tf = -1, max_cond = -1;
  std::string tok;
  while (toks.next(tok)) {
    const int tf = toks.to_int(tok, "TF number");
    const int cond = toks.need_int("condition number");
    const float act = toks.need_float("activity");
    if (tf < 0) FATAL("activity table line " << toks.line() << ": negative TF number " << tf);
    if (cond < 0)
      FATAL("activity table line " << toks.line() << ": negative condition number " << cond);
    if (tf == INT_MAX || cond == INT_MAX)
      FATAL("activity table line " << toks.line() << ": TF or condition number " << INT_MAX
                                   << " is out of range");
    if (tf > max_tf || cond > max_cond) {
      max_tf = std::max(max_tf, tf);
      max_cond = std::max(max_cond, cond);
      // The first record of a later read may shrink a larger matrix: the dimensions are this
      // read's maxima, as the table's own numbers say.
      try {
        if ((long long)(max_tf + 1) * (max_cond + 1) > (long long)INT_MAX)
          throw std::length_error("activity table");
        m_activ.resize(max_tf + 1, max_cond + 1, 0.0f);
      } catch (const std::exception&) {
        FATAL("activity table line " << toks.line() << ": a table of " << max_tf + 1
                                     << " TFs by " << max_cond + 1
                                     << " conditions does not fit in memory");
      }
    }
    m_activ[tf][cond] = act;
  }
}

void TfActivities::init_dose_id_spaces() {
  const int T = m_activ.row_size(), n = m_activ.col_size(), D = m_dose_card;
  m_cond_dose.resize(T, n, 0);
  m_dose_conds.resize(T);
  m_dose_min_activ.resize(T);
  std::vector<std::pair<float, int>> order(n);
  for (int t = 0; t < T; ++t) {
    std::cerr << "will gen dose id space" << '\n';
    for (int c = 0; c < n; ++c) order[c] = {m_activ[t][c], c};
    std::sort(order.begin(), order.end());
    m_dose_conds[t].resize(D);
    m_dose_min_activ[t].resize(D, 0.0f);
    int i = 0;
    for (int d = 0; d < D; ++d) {
      // The conditions left shared evenly over the levels left, rounded up.
      const int quota = (n - i + (D - d) - 1) / (D - d);
      if (i >= n) continue;
      const float first = order[i].first;
      m_dose_min_activ[t][d] = first;
      int taken = 0;
      while (i < n && (order[i].first == first || taken < quota)) {
        const int c = order[i].second;
        m_dose_conds[t][d].push_back(c);
        m_cond_dose[t][c] = d;
        std::cerr << "bin " << d << " cond " << c << " act " << order[i].first << '\n';
        ++taken;
        ++i;
      }
    }
  }
}

void TfActivities::set_tf_activ_bin(int tf, int cond, int dose) {
  const int old = m_cond_dose[tf][cond];
  std::vector<int>& from = m_dose_conds[tf][old];
  auto it = std::find(from.begin(), from.end(), cond);
  if (it != from.end()) {
    *it = from.back();
    from.pop_back();
  }
  m_dose_conds[tf][dose].push_back(cond);
  m_cond_dose[tf][cond] = dose;
}
