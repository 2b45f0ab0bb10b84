// Joint distributions (see jointdist.h).
#include "pgm/jointdist.h"

#include <algorithm>
#include <climits>
#include <iostream>
#include <limits>

#include "base/error.h"
#include "stdalg/alg/logadd.h"

namespace {
constexpr float kLog0 = -std::numeric_limits<float>::max();
}

template <class T>
JointDist<T>::~JointDist() = default;

template <class T>
void JointDist<T>::print(std::ostream&) {
  std::cerr << "NYI for this JointDist derivation" << std::endl;
}

template class JointDist<int>;
template class JointDist<float>;

JDCells::JDCells(bool log_space) : m_total(log_space ? kLog0 : 0.0f), m_log_space(log_space) {}

// The cell and the total get the same amount. The total stays the sum of the cells unless a cell
// is written directly through the public members.
void JDCells::add(long long cell, float amount) {
  std::vector<float>& c = cells();
  if (m_log_space) {
    c[cell] = log_add(c[cell], amount);
    m_total = log_add(m_total, amount);
  } else {
    c[cell] += amount;
    m_total += amount;
  }
}

void JDCells::count(std::vector<int>& vals, std::vector<int>& positions) {
  // The unit count is 1 in plain space and its logarithm 0 in log space.
  add(cell_of(vals, &positions), m_log_space ? 0.0f : 1.0f);
}

void JDCells::count(std::vector<int>& vals) { add(cell_of(vals, nullptr), m_log_space ? 0.0f : 1.0f); }

void JDCells::count(std::vector<int>& vals, std::vector<int>& positions, float weight) {
  add(cell_of(vals, &positions), weight);
}

void JDCells::count(std::vector<int>& vals, float weight) { add(cell_of(vals, nullptr), weight); }

// Exact comparison: any count after normalising moves the total, so the next density normalises
// again.
bool JDCells::normalised() const { return m_total == (m_log_space ? 0.0f : 1.0f); }

void JDCells::normalize() {
  // Without mass there is nothing to divide by: the cells stay 0 (log 0).
  if (m_log_space ? !(m_total > kLog0) : m_total == 0.0f) return;
  std::vector<float>& c = cells();
  if (m_log_space) {
    for (float& v : c) v -= m_total;
    m_total = 0.0f;
  } else {
    for (float& v : c) v /= m_total;
    m_total = 1.0f;
  }
}

// The cell is found first, so an address outside the distribution is fatal before anything is
// changed. Normalising is done in place, so later counts add to normalised cells.
float JDCells::density(std::vector<int>& vals, std::vector<int>& positions) {
  const long long cell = cell_of(vals, &positions);
  if (!normalised()) normalize();
  return cells()[cell];
}

float JDCells::density(std::vector<int>& vals) {
  const long long cell = cell_of(vals, nullptr);
  if (!normalised()) normalize();
  return cells()[cell];
}

JDVector::JDVector(int n) : JDVector(n, false) {}

JDVector::JDVector(int n, bool log_space)
    : JDCells(log_space), m_vec(n < 0 ? 0 : n, log_space ? kLog0 : 0.0f) {}

// Only one value is used: vals[positions[0]], or vals[0] without positions. That value is the cell
// index, and any further positions are ignored.
long long JDVector::cell_of(const std::vector<int>& vals, const std::vector<int>* positions) {
  long long at = 0;
  if (positions != nullptr) {
    if (positions->empty()) FATAL("JDVector addressed without a position");
    at = (*positions)[0];
  }
  if (at < 0 || at >= static_cast<long long>(vals.size()))
    FATAL("JDVector value position " << at << " lies outside the " << vals.size() << " values");
  const int v = vals[at];
  if (v < 0 || v >= static_cast<int>(m_vec.size()))
    FATAL("Count or density of value " << v << " outside the " << m_vec.size() << " cells of a JDVector");
  return v;
}

void JDVector::print(std::ostream& out) {
  for (float v : m_vec) out << " " << static_cast<double>(v);
}

JDLogVector::JDLogVector(int n) : JDVector(n, true) {}

JDTabular::JDTabular(std::vector<int>& cards, bool log_space)
    : JDCells(log_space), m_id_factor{}, m_num_vars(static_cast<int>(cards.size())) {
  const int k = m_num_vars;
  if (k > 9) {
    FATAL("Cannot init JDTable with more than " << 10 << " inputs, exiting on attempt to init with "
                                                << k << " inputs");
  }
  // The first variable varies fastest: cards {2, 3} give factors 1 and 2 and six cells.
  long long stride = 1;
  for (int i = 0; i < k; ++i) {
    if (cards[i] < 0) FATAL("JDTable variable " << i << " has the negative cardinality " << cards[i]);
    m_id_factor[i] = static_cast<int>(stride);
    stride *= cards[i];
    // Checked after each product; a stride of at most INT_MAX times a card fits in long long. A
    // cardinality of 0 makes the stride 0 and the table empty.
    if (stride > INT_MAX) FATAL("JDTable over " << k << " variables would have more than " << INT_MAX << " cells");
  }
  m_table.assign(static_cast<size_t>(stride), log_space ? kLog0 : 0.0f);
}

void JDTabular::init_prior(float prior) {
  std::fill(m_table.begin(), m_table.end(), prior);
  // The prior is mass: the total is the sum of the cells.
  m_total = m_log_space ? kLog0 : 0.0f;
  // Four cells of prior 1 give a total of 4, so normalised cells still sum to 1.
  for (float v : m_table) m_total = m_log_space ? log_add(m_total, v) : m_total + v;
}

long long JDTabular::cell_of(const std::vector<int>& vals, const std::vector<int>* positions) {
  // Fewer addressing values than variables leave the remaining terms out, as if those values were
  // 0.
  const size_t n = positions != nullptr ? positions->size() : vals.size();
  if (n > static_cast<size_t>(m_num_vars))
    FATAL("JDTable over " << m_num_vars << " variables addressed with " << n << " values");
  long long cell = 0;
  for (size_t i = 0; i < n; ++i) {
    const int at = positions != nullptr ? (*positions)[i] : static_cast<int>(i);
    if (at < 0 || at >= static_cast<int>(vals.size()))
      FATAL("JDTable value position " << at << " lies outside the " << vals.size() << " values");
    // Example: positions (2, 0) on values (2, 9, 1) give 1·1 + 2·2 = 5.
    cell += static_cast<long long>(m_id_factor[i]) * vals[at];
  }
  if (cell < 0 || cell >= static_cast<long long>(m_table.size()))
    FATAL("Count or density of cell " << cell << " outside the " << m_table.size() << " cells of a JDTable");
  return cell;
}
