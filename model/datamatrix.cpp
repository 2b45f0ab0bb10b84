// Dense expression matrices, standardisation and array typing of real-valued data sets.
//
// read_mat loads one text line per variable (a label, then one blank-started field per
// experiment). The standardisations centre and scale a column (experiment) or a row (variable)
// over its measured cells, the statistics restricted to the variables that the experiment's array
// carries; gene_norm_by_ref makes a row relative to a reference experiment. calc_array_type
// derives the arrays from which variables each experiment measured. Missing cells (-FLT_MAX) and
// non-finite values never enter a statistic and are never transformed into ordinary numbers.
// Used by the expression-sequence database, the tabular reader and the cross-species graphs.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unordered_map>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/varuniverse.h"
#include "stdalg/ds/bitvec.h"

const std::vector<bool>* StateDataSetReal::array_set_of(int e) const {
  if (!m_arrays) return nullptr;
  const int a = e < static_cast<int>(m_exp_array.size()) ? m_exp_array[e] : -1;
  if (a == -1) return nullptr;
  if (a < 0 || a >= m_arrays->num_arrays())
    FATAL("experiment " << e << " has array id " << a << " but only " << m_arrays->num_arrays()
                        << " array gene sets exist");
  return &m_arrays->array_genes[a];
}

// ---- dense matrix

namespace {

// Cells of a dense matrix: 2^28 floats are 1 GB (30,000 genes by about 9,000 experiments).
constexpr double kMaxMatrixCells = 268435456.0;

// One cell of the expression matrix text: a measurement, or the missing mark.
float expression_cell(const TableReader& table, const std::string& field, int column) {
  if (field.empty() || field == "NA" || field == "na" || field == "nan" || field == "NaN" ||
      field == "inf" || field == "-inf" || field == "+inf")
    return kMissingVal;
  double v;
  if (!parse_double(field, v))
    table.fail("column " + std::to_string(column) + ": \"" + field + "\" is not a number");
  // Values beyond the float range are not measurements either.
  if (v > FLT_MAX || v < -FLT_MAX) return kMissingVal;
  return static_cast<float>(v);
}

}  // namespace

void StateDataSetReal::read_mat(std::istream& in, int num_exps, const std::string& source) {
  TableReader table(in, source);
  read_mat(table, num_exps);
}

void StateDataSetReal::read_mat(TableReader& table, int num_exps) {
  const int nv = num_vars();
  // Before the first line and at the end of the input the message names the file alone.
  auto at = [&table] { return table.number() > 0 ? table.where() : table.source(); };
  if (num_exps < 0 || static_cast<double>(num_exps) * nv > kMaxMatrixCells)
    FATAL(at() << ": a matrix of " << nv << " rows by " << num_exps
               << " experiments is outside 0..2^28 cells");
  m_E = num_exps;
  table.alloc("the expression matrix", [&] { m_vals.resize(nv, num_exps, 0.0f); });
  int l = 0;
  while (table.next()) {
    const std::string& line = table.line();
    if (line.size() < 2) continue;
    if (l >= nv)
      table.fail("the expression matrix has more data lines than its " + std::to_string(nv) +
                 " rows");
    // Every blank starts a field: the text up to the next blank. "NA", "nan", an empty field,
    // infinities and values beyond the float range are missing cells; any other text that is not
    // wholly a number is fatal, so a TAB-separated file is never misread.
    int count = 0;
    for (size_t p = line.find(' '); p != std::string::npos; p = line.find(' ', p + 1)) {
      if (count < num_exps) {
        const size_t end = line.find(' ', p + 1);
        const std::string field =
            line.substr(p + 1, end == std::string::npos ? std::string::npos : end - p - 1);
        m_vals[l][count] = expression_cell(table, field, count + 1);
      }
      ++count;
    }
    if (count != num_exps)
      FATAL_AT("StateDataSetReal", 245,
               "Bad number of filed in line "
                   << l << " of expression matrix, should be " << num_exps
                   << " but count is " << count << " (" << table.where() << ")");
    ++l;
  }
  // A matrix cut short would leave its last rows at 0.0, values the file never gave.
  if (l != nv)
    FATAL(table.source() << ": the expression matrix ends after " << l << " of its " << nv
                         << " rows");
  // Every cell came from the file: one whose every cell is missing ("NA", "nan", empty or
  // infinite fields) holds no measurement. A matrix of no cells is what its caller asked for.
  bool present = false;
  for (int v = 0; v < nv && !present; ++v)
    for (int e = 0; e < num_exps && !present; ++e) present = m_vals[v][e] != kMissingVal;
  if (nv > 0 && num_exps > 0 && !present)
    FATAL(table.source() << ": every value of its rows is missing");
}

// ---- standardisation

void StateDataSetReal::cond_standartize(bool just_mean, int first_eid) {
  if (first_eid < 0) FATAL("cond_standartize: bad first experiment " << first_eid);
  const int nv = num_vars();
  for (int e = first_eid; e < m_E; ++e) {
    const std::vector<bool>* on = array_set_of(e);
    double sum = 0, sumsq = 0;
    int n = 0;
    for (int v = 0; v < nv; ++v) {
      const float x = m_vals[v][e];
      if (!is_present_val(x) || (on && !(*on)[v])) continue;
      sum += x;
      sumsq += static_cast<double>(x) * x;
      ++n;
    }
    // No measured cell on the array: there is nothing to standardise against.
    if (n == 0) continue;
    const double dmean = sum / n;
    const double var = sumsq / n - dmean * dmean;
    const float mean = static_cast<float>(dmean);
    // A constant column keeps its spread: it is only centred.
    const float sd = var > 0 ? static_cast<float>(std::sqrt(var)) : 1.0f;
    std::cerr << "eid " << e << " mean " << mean << " std " << sd << std::endl;
    for (int v = 0; v < nv; ++v) {
      float& x = m_vals[v][e];
      if (!is_present_val(x)) continue;
      x = just_mean ? x - mean : (x - mean) / sd;
    }
  }
}

namespace {
// Base-2 logarithm as the gene standardisation takes it: the float natural logarithm over ln 2.
float log2_of(float x) { return static_cast<float>(std::log(x) / std::log(2.0)); }
}  // namespace

void StateDataSetReal::gene_standartize(bool take_log, int first_eid) {
  if (first_eid < 0) FATAL("gene_standartize: bad first experiment " << first_eid);
  const int nv = num_vars();
  for (int v = 0; v < nv; ++v) {
    float* row = m_vals[v];
    if (take_log) {
      // A cell at or below 0 has no logarithm: it becomes missing instead of -inf or NaN.
      for (int e = first_eid; e < m_E; ++e)
        if (is_present_val(row[e]) && !(row[e] > 0.0f)) row[e] = kMissingVal;
    }
    float sum = 0, sumsq = 0;
    int n = 0;
    for (int e = first_eid; e < m_E; ++e) {
      if (!is_present_val(row[e])) continue;
      const std::vector<bool>* on = array_set_of(e);
      if (on && !(*on)[v]) continue;
      const float t = take_log ? log2_of(row[e]) : row[e];
      sum += t;
      sumsq += t * t;
      ++n;
    }
    if (n == 0) continue;
    const float mean = sum / n;
    const float var = sumsq / n - mean * mean;
    const float sd = var > 0 ? std::sqrt(var) : 1.0f;
    for (int e = first_eid; e < m_E; ++e) {
      if (!is_present_val(row[e])) continue;
      const float t = take_log ? log2_of(row[e]) : row[e];
      row[e] = (t - mean) / sd;
    }
  }
}

void StateDataSetReal::gene_norm_by_ref(int ref_eid, int first_eid) {
  if (ref_eid < 0 || ref_eid >= m_E)
    FATAL("gene_norm_by_ref: reference experiment " << ref_eid << " is not one of the " << m_E
                                                    << " experiments");
  if (first_eid < 0) FATAL("gene_norm_by_ref: bad first experiment " << first_eid);
  const int nv = num_vars();
  for (int v = 0; v < nv; ++v) {
    float* row = m_vals[v];
    const float r = row[ref_eid];
    // Without a reference value no cell of the row can be made relative: all become missing.
    const bool have_ref = is_present_val(r);
    for (int e = first_eid; e < m_E; ++e) {
      if (row[e] == kMissingVal) continue;
      row[e] = have_ref ? row[e] - r : kMissingVal;
    }
  }
}

// ---- array types

void StateDataSetReal::calc_array_type(int one_type) {
  std::cerr << "will init array type " << one_type << std::endl;
  if (!m_arrays) {
    std::cerr << "init array set" << std::endl;
    own_arrays(std::make_unique<ArraysGeneSets>(*m_univ));
  }
  std::cerr << "arr set " << static_cast<const void*>(m_arrays) << std::endl;
  const int nv = num_vars();
  if (static_cast<int>(m_exp_array.size()) < m_E) m_exp_array.resize(m_E, -1);
  std::vector<std::vector<bool>>& sets = m_arrays->array_genes;
  // A cell holds a value when it lies above the marker (NaN does not).
  auto has_value = [this](int v, int e) { return m_vals[v][e] > kMissingVal; };

  if (one_type == 0) {
    // One array per distinct presence pattern, ids in the order of first appearance after the
    // gene sets already held.
    std::unordered_map<ds_bitvec, int> ids;
    int next = static_cast<int>(sets.size());
    ds_bitvec pattern(nv);
    for (int e = 0; e < m_E; ++e) {
      pattern.set(false);
      for (int v = 0; v < nv; ++v)
        if (has_value(v, e)) pattern.set_ind(v);
      auto it = ids.find(pattern);
      if (it != ids.end()) {
        m_exp_array[e] = it->second;
        continue;
      }
      std::cerr << "new array, pid " << e << " size " << pattern.on_bits() << std::endl;
      ids.emplace(pattern, next);
      if (static_cast<int>(sets.size()) <= next) sets.resize(next + 1);
      std::vector<bool>& set = sets[next];
      set.assign(nv, false);
      for (int v = 0; v < nv; ++v) set[v] = pattern.get_ind(v);
      m_exp_array[e] = next;
      ++next;
    }
    return;
  }

  // One array for all experiments: the union of what any experiment measured.
  std::vector<bool> all(nv, false);
  for (int e = 0; e < m_E; ++e) {
    m_exp_array[e] = 0;
    for (int v = 0; v < nv; ++v)
      if (!all[v] && has_value(v, e)) all[v] = true;
  }
  std::cerr << "don init fp\n";
  std::cerr << "will add avars, " << 0 << "\n";
  if (sets.empty()) sets.resize(1);
  sets[0] = std::move(all);
  std::cerr << "done" << std::endl;
}
