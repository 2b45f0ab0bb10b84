// Data set construction and accessors, and the two-table reader of real-valued data sets.
//
// The two-table format: an experiment key table of records "eid name label series parameter
// array" (one a line, blank- or TAB-separated, the rest of the line skipped) and a sparse value
// table of "vid eid value" records (one a line); every cell the value table does not give holds a
// default value. A line that is not a record is fatal, named by file and line. The
// expression-sequence database loads its expression, location and phenotype data this way, and
// the property key tables read their "tab" directories through it.
#include "model/dataset.h"

#include <climits>
#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"
#include "model/arraysets.h"
#include "model/varuniverse.h"

namespace {
// Experiment and series ids index dense tables: an id at the bound costs about 600 MB of
// per-experiment and per-series entries.
constexpr int kMaxId = 10000000;
// Cells of the value table: 2^28 floats are 1 GB (30,000 genes by about 9,000 experiments).
constexpr double kMaxCells = 268435456.0;
}  // namespace

// ---- StateDataSetBase

StateDataSetBase::StateDataSetBase(VarUniverse* univ)
    : m_univ(univ), m_val_space(univ ? univ->get_val_space() : nullptr) {}

StateDataSetBase::~StateDataSetBase() = default;

int StateDataSetBase::num_vars() const { return m_univ ? m_univ->num_vars() : 0; }

void StateDataSetBase::own_arrays(std::unique_ptr<ArraysGeneSets> arrays) {
  m_own_arrays = std::move(arrays);
  m_arrays = m_own_arrays.get();
}

// ---- StateDataSetReal: construction and accessors

StateDataSetReal::StateDataSetReal(VarUniverse* univ) : StateDataSetBase(univ) {}

StateDataSetReal::~StateDataSetReal() = default;

bool StateDataSetReal::is_perturbed(int eid, int vid) const {
  if (eid < 0 || eid >= m_perturbed.rows || vid < 0 || vid >= m_perturbed.cols) return false;
  return m_perturbed.cells[static_cast<size_t>(eid) * m_perturbed.cols + vid] != 0;
}

void StateDataSetReal::set_max_eid(int n, float fill) {
  if (n < 0) FATAL("set_max_eid: negative experiment count " << n);
  m_E = n;
  m_vals.resize(num_vars(), n, fill);
}

void StateDataSetReal::reset() { m_vals.resize(0, 0, 0.0f); }

void StateDataSetReal::dump_expk(std::ostream& out) {
  for (size_t i = 0; i < m_exp_names.size(); ++i) out << i << '\t' << m_exp_names[i] << std::endl;
}

// ---- two-table reader

void StateDataSetReal::read(std::istream& key, std::istream& values) { read(key, values, 0.0f); }

void StateDataSetReal::read(std::istream& key, std::istream& values, float default_value) {
  read(key, "experiment key table", values, "value table", default_value);
}

void StateDataSetReal::read(std::istream& key, const std::string& key_source,
                            std::istream& values, const std::string& values_source,
                            float default_value) {
  m_E = 0;
  // Key records, one a line: eid, name, label, series, parameter, array id; further words on the
  // line are ignored. A line that is not such a record (a header, a row cut short) is fatal.
  TableReader keys(key, key_source);
  LineNo largest_line = 0;  // the record of the largest experiment id, which sizes the value table
  while (keys.next()) {
    const std::vector<std::string> f = keys.words();
    const int eid = keys.to_int(f[0], "an experiment id", 0, kMaxId);
    if (f.size() < 6)
      keys.fail("an experiment key record is id, name, label, series, parameter and array id; "
                "found " + std::to_string(f.size()) + " fields");
    const int series = keys.to_int(f[3], "a series id", 0, kMaxId);
    const float param = keys.to_float(f[4], "an experiment parameter");
    const int array = keys.to_int(f[5], "an array id", -1, INT_MAX);
    if (eid >= m_E) {
      largest_line = keys.number();
      keys.alloc("the experiment tables", [&] {
        m_exp_series.resize(eid + 1, 0);
        m_exp_param.resize(eid + 1, 0.0f);
        m_exp_array.resize(eid + 1, 0);
        m_exp_names.resize(eid + 1);
      });
      m_E = eid + 1;
    }
    if (static_cast<int>(m_series.size()) <= series)
      keys.alloc("the series table", [&] { m_series.resize(series + 1); });
    m_exp_names[eid] = f[1];
    m_exp_series[eid] = series;
    m_exp_param[eid] = param;
    m_exp_array[eid] = array;
    m_series[series].exp_ids.push_back(eid);
  }
  std::cerr << "m_E is " << m_E << std::endl;
  std::cerr << "reading meas table to create the map\n";

  const int nv = num_vars();
  if (static_cast<double>(nv) * m_E > kMaxCells)
    FATAL(key_source << " line " << largest_line << ": a value table of " << nv
                     << " variables by " << m_E << " experiments (largest experiment id "
                     << m_E - 1 << ") is too large");
  keys.alloc("the value table", [&] { m_vals.resize(nv, m_E, default_value); });
  m_vals.fill(default_value);
  // Value records, one a line: variable id, experiment id, value. "NA" and "nan" are missing
  // values; a row cut short or holding more fields is fatal, so that no row reads another's.
  TableReader table(values, values_source);
  while (table.next()) {
    const std::vector<std::string> f = table.words();
    if (f.size() != 3)
      table.fail("a value record is variable id, experiment id and value; found " +
                 std::to_string(f.size()) + " fields");
    const int vid = table.to_int(f[0], "a variable id");
    const int e = table.to_int(f[1], "an experiment id");
    const std::string& text = f[2];
    const float v = text == "NA" || text == "na" || text == "nan" || text == "NaN"
                        ? kMissingVal
                        : table.to_float(text, "a value");
    if (vid < 0 || vid >= nv)
      FATAL_AT("StateDataSetReal", 100, "Bad var num " << vid << " (" << table.where() << ")");
    if (e < 0 || e >= m_E)
      FATAL_AT("StateDataSetReal", 101, "Bad exp num " << e << " (" << table.where() << ")");
    m_vals[vid][e] = v;
  }
  std::cerr << "out of here\n";
}

void StateDataSetReal::read_multi(std::istream& key, std::istream& values,
                                  std::istream& array_key, std::istream& array_members,
                                  float default_value) {
  read_multi(key, "experiment key table", values, "value table", array_key, "array key table",
             array_members, "array membership table", default_value);
}

void StateDataSetReal::read_multi(std::istream& key, const std::string& key_source,
                                  std::istream& values, const std::string& values_source,
                                  std::istream& array_key, const std::string& array_key_source,
                                  std::istream& array_members,
                                  const std::string& array_members_source, float default_value) {
  auto arrays = std::make_unique<ArraysGeneSets>(*m_univ);
  arrays->read(array_key, array_members, array_key_source, array_members_source);
  own_arrays(std::move(arrays));
  read(key, key_source, values, values_source, default_value);
}
