// The TF activity table: reading it and splitting each TF's conditions into dose levels.
#include "nucbox/motifreg/tfactivities.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/tablereader.h"

TfActivities::TfActivities(int dose_card) : m_dose_card(dose_card) {
  if (dose_card < 1) FATAL("TfActivities needs at least one dose level, got " << dose_card);
}

// Largest activity matrix: a record at the bound costs 1 GB of float cells.
constexpr long long kMaxActivCells = 1LL << 28;

void TfActivities::read_activ_tab(std::istream& in, const std::string& source) {
  TableReader tr(in, source);
  int max_tf = -1, max_cond = -1;
  while (tr.more()) {
    const int tf = tr.int_field("a TF number", 0, static_cast<int>(kMaxActivCells - 1));
    const int cond = tr.int_field("a condition number", 0, static_cast<int>(kMaxActivCells - 1));
    const float act = tr.float_field("an activity");
    if (tf > max_tf || cond > max_cond) {
      max_tf = std::max(max_tf, tf);
      max_cond = std::max(max_cond, cond);
      // The first record of a later read may shrink a larger matrix: the dimensions are this
      // read's maxima, as the table's own numbers say.
      if (static_cast<long long>(max_tf + 1) * (max_cond + 1) > kMaxActivCells)
        tr.fail("a table of " + std::to_string(max_tf + 1) + " TFs by " +
                std::to_string(max_cond + 1) + " conditions exceeds " +
                std::to_string(kMaxActivCells) + " cells");
      tr.alloc("the activity matrix", [&] { m_activ.resize(max_tf + 1, max_cond + 1, 0.0f); });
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
