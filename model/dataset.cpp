// Data set construction and accessors, and the two-table reader of real-valued data sets.
//
// The two-table format: an experiment key table of records "eid name label series parameter
// array" (whitespace-separated words, the rest of the line skipped) and a sparse value table of
// "vid eid value" records; every cell the value table does not give holds a default value. The
// expression-sequence database loads its expression, location and phenotype data this way, and
// the property key tables read their "tab" directories through it.
#include "model/dataset.h"

#include <iostream>
#include <limits>
#include <new>

#include "base/error.h"
#include "base/numparse.h"
#include "model/arraysets.h"
#include "model/varuniverse.h"

namespace {
// Experiment and series ids index dense tables: an id beyond any real data set would only
// exhaust memory.
constexpr int kMaxId = 10000000;

void skip_line(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }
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
  m_E = 0;
  int eid;
  int record = 0;
  while (key >> eid) {
    ++record;
    std::string name, label;
    int series, array;
    float param;
    // A record cut short (or holding a word where a number belongs) ends the table unstored.
    if (!(key >> name >> label >> series >> param >> array)) {
      std::cerr << "experiment key record " << record << " (eid " << eid
                << ") is incomplete, reading of the key table stops" << std::endl;
      break;
    }
    skip_line(key);
    if (eid < 0 || eid > kMaxId) FATAL("Bad experiment id " << eid << " in key record " << record);
    if (series < 0 || series > kMaxId)
      FATAL("Bad series id " << series << " of experiment " << eid << " in key record " << record);
    if (array < -1) FATAL("Bad array id " << array << " of experiment " << eid);
    if (eid >= m_E) {
      m_E = eid + 1;
      m_exp_series.resize(m_E, 0);
      m_exp_param.resize(m_E, 0.0f);
      m_exp_array.resize(m_E, 0);
      m_exp_names.resize(m_E);
    }
    if (static_cast<int>(m_series.size()) <= series) m_series.resize(series + 1);
    m_exp_names[eid] = name;
    m_exp_series[eid] = series;
    m_exp_param[eid] = param;
    m_exp_array[eid] = array;
    m_series[series].exp_ids.push_back(eid);
  }
  std::cerr << "m_E is " << m_E << std::endl;
  std::cerr << "reading meas table to create the map\n";

  const int nv = num_vars();
  // A table beyond 2^32 cells (16 GB) is no real data set: an experiment id went astray.
  if (static_cast<double>(nv) * m_E > 4294967296.0)
    FATAL("a value table of " << nv << " variables by " << m_E << " experiments (largest "
                              << "experiment id " << m_E - 1 << ") is too large");
  try {
    m_vals.resize(nv, m_E, default_value);
  } catch (const std::bad_alloc&) {
    FATAL("no memory for a value table of " << nv << " variables by " << m_E
                                            << " experiments (largest experiment id " << m_E - 1
                                            << ")");
  }
  m_vals.fill(default_value);
  // Value records: variable id, experiment id, value. "NA" and "nan" are missing values; any
  // other value that is not wholly a number, and a record cut short, are fatal: reading on or
  // stopping would both give a table that is not the file.
  int vid;
  record = 0;
  std::string text;
  while (values >> vid) {
    ++record;
    int e;
    if (!(values >> e >> text))
      FATAL("value record " << record << " (variable " << vid << ") is cut short or its "
                            << "experiment id is not a number");
    float v;
    if (text == "NA" || text == "na" || text == "nan" || text == "NaN")
      v = kMissingVal;
    else if (!parse_float(text, v))
      FATAL("value record " << record << " (variable " << vid << ", experiment " << e << "): \""
                            << text << "\" is not a number");
    if (vid < 0 || vid >= nv) FATAL_AT("StateDataSetReal", 100, "Bad var num " << vid);
    if (e < 0 || e >= m_E) FATAL_AT("StateDataSetReal", 101, "Bad exp num " << e);
    m_vals[vid][e] = v;
  }
  if (!values.eof())
    FATAL("value record " << record + 1 << ": the variable id is not a number");
  std::cerr << "out of here\n";
}

void StateDataSetReal::read_multi(std::istream& key, std::istream& values,
                                  std::istream& array_key, std::istream& array_members,
                                  float default_value) {
  auto arrays = std::make_unique<ArraysGeneSets>(*m_univ);
  arrays->read(array_key, array_members);
  own_arrays(std::move(arrays));
  read(key, values, default_value);
}
