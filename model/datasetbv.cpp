// One-hot discrete data set: accessors, sizing, verification and the table reader.
//
// Every state write clears the variable's bit of the experiment in all its value bit vectors and
// sets it in the chosen one, so the one-hot invariant holds for whatever the setters and the
// reader write; a bit vector is created (all clear, m_E bits) the first time a value needs it.
#include "model/datasetbv.h"

#include <cmath>
#include <iostream>

#include "base/error.h"
#include "base/tablereader.h"
#include "model/varuniverse.h"
#include "stdalg/ds/bitvec.h"

namespace {
// Experiment and series ids index dense tables; an id at the bound costs about 600 MB.
constexpr int kMaxId = 10000000;
// Bits of the value-0 vectors the reader makes: 2^33 bits are 1 GB.
constexpr double kMaxBits = 8589934592.0;
}  // namespace

StateDataSetBV::StateDataSetBV(VarUniverse* univ, int card) : StateDataSetBase(univ), m_card(card) {
  if (card < 1) FATAL("StateDataSetBV needs at least one value per variable, got " << card);
  const int n = num_vars();
  m_map.assign(static_cast<size_t>(n) * card, nullptr);
  m_out_map.assign(m_map.size(), nullptr);
  for (int v = 0; v < n; ++v) m_map[static_cast<size_t>(v) * card] = new ds_bitvec(0);
}

StateDataSetBV::~StateDataSetBV() {
  std::cerr << "will del dataset objects\n";
  for (size_t i = 0; i < m_map.size(); ++i) {
    delete m_map[i];
    delete m_out_map[i];
  }
  std::cerr << "done del dataset objects\n";
}

void StateDataSetBV::check_vid(int vid) const {
  if (vid < 0 || static_cast<size_t>(vid) * m_card >= m_map.size())
    FATAL("StateDataSetBV: variable id " << vid << " out of range [0.."
                                         << m_map.size() / m_card << ")");
}

int StateDataSetBV::get_state(const std::vector<ds_bitvec*>& table, int e, int vid,
                              int line) const {
  check_vid(vid);
  const size_t b = static_cast<size_t>(vid) * m_card;
  for (int k = 0; k < m_card; ++k) {
    const ds_bitvec* bv = table[b + k];
    if (bv && bv->get_ind(e)) return k;
  }
  FATAL_AT("StateDataSetBV", line, "Should always have one value bv on, e=" << e << " vid " << vid);
}

float StateDataSetBV::get_var_in_state(int e, int vid) const {
  return static_cast<float>(get_state(m_map, e, vid, 14));
}

float StateDataSetBV::get_var_out_state(int e, int vid) const {
  if (!m_is_io) return get_var_in_state(e, vid);
  return static_cast<float>(get_state(m_out_map, e, vid, 52));
}

void StateDataSetBV::set_state(std::vector<ds_bitvec*>& table, int e, int vid, float new_val,
                               int line) {
  if (!(new_val < static_cast<float>(m_card)) || !(new_val >= 0.0f) ||
      new_val != std::trunc(new_val))
    FATAL_AT("StateDataSetBV", line,
             "Cant set value of eid " << e << " vid " << vid << " to new_val " << new_val);
  check_vid(vid);
  if (e < 0 || e >= m_E)
    FATAL("StateDataSetBV: experiment id " << e << " out of range [0.." << m_E << ")");
  const int k = static_cast<int>(new_val);
  const size_t b = static_cast<size_t>(vid) * m_card;
  for (int j = 0; j < m_card; ++j) {
    ds_bitvec* bv = table[b + j];
    if (!bv) continue;
    // A table the sizing left behind (the out table of a steady-state data set) catches up.
    if (bv->size < m_E) bv->set_size(m_E);
    bv->clr_ind(e);
  }
  if (!table[b + k]) table[b + k] = new ds_bitvec(m_E);
  table[b + k]->set_ind(e);
}

void StateDataSetBV::set_var_in_state(int e, int vid, float new_val) {
  set_state(m_map, e, vid, new_val, 23);
}

void StateDataSetBV::set_var_out_state(int e, int vid, float new_val) {
  set_state(m_out_map, e, vid, new_val, 60);
}

bool StateDataSetBV::is_perturbed(int e, int vid) const {
  if (e < 0 || e >= static_cast<int>(m_perturbed.size()) || !m_perturbed[e]) return false;
  const ds_bitvec& p = *m_perturbed[e];
  return vid >= 0 && vid < p.size && p.get_ind(vid);
}

void StateDataSetBV::set_max_eid(int max_eid, bool is_io) {
  if (max_eid < 0) FATAL("StateDataSetBV::set_max_eid: negative experiment count " << max_eid);
  const int old = m_E;
  m_E = max_eid;
  m_is_io = is_io;
  auto resize = [&](ds_bitvec* bv, size_t i) {
    if (!bv) return;
    bv->set_size(max_eid);
    if (i % m_card == 0)
      for (int e = old; e < max_eid; ++e) bv->set_ind(e);
  };
  for (size_t i = 0; i < m_map.size(); ++i) {
    resize(m_map[i], i);
    if (is_io) resize(m_out_map[i], i);
  }
}

bool StateDataSetBV::verify() {
  bool ok = true;
  for (size_t b = 0; b < m_map.size(); b += m_card) {
    for (int e = 0; e < m_E; ++e) {
      bool seen = false;
      for (int k = 0; k < m_card; ++k) {
        const ds_bitvec* bv = m_map[b + k];
        if (!bv || !bv->get_ind(e)) continue;
        if (seen) {
          std::cerr << "double 1 at e " << e << " v " << b << "\n";
          ok = false;
        }
        seen = true;
      }
      if (!seen) {
        std::cerr << "no val at e " << e << " v " << b << "\n";
        ok = false;
      }
    }
  }
  return ok;
}

void StateDataSetBV::read(std::istream& key, std::istream& values, float threshold) {
  read(key, "experiment key table", values, "value table", threshold);
}

void StateDataSetBV::read(std::istream& key, const std::string& key_source, std::istream& values,
                          const std::string& values_source, float threshold) {
  m_is_io = false;
  std::cerr << "will read expr\n";
  m_E = 0;
  // The data set is read afresh: no state, series or out state of an earlier fill survives.
  for (size_t i = 0; i < m_map.size(); ++i) {
    delete m_map[i];
    m_map[i] = nullptr;
    delete m_out_map[i];
    m_out_map[i] = nullptr;
  }
  m_series.clear();
  m_exp_series.clear();

  // Key records, one a line: eid, two words, two unused integers, series id; the rest is ignored.
  TableReader keys(key, key_source);
  LineNo largest_line = 0;
  while (keys.next()) {
    const std::vector<std::string> f = keys.words();
    const int e = keys.to_int(f[0], "an experiment id", 0, kMaxId);
    if (f.size() < 6)
      keys.fail("a key record is id, two words, two integers and a series id; found " +
                std::to_string(f.size()) + " fields");
    keys.to_int(f[3], "an integer");
    keys.to_int(f[4], "an integer");
    const int s = keys.to_int(f[5], "a series id", 0, kMaxId);
    std::cerr << "id " << e << " seri " << s << "\n";
    if (e >= m_E) {
      largest_line = keys.number();
      keys.alloc("the experiment table", [&] { m_exp_series.resize(e + 1, 0); });
      m_E = e + 1;
    }
    if (static_cast<int>(m_series.size()) <= s)
      keys.alloc("the series table", [&] { m_series.resize(s + 1); });
    m_series[s].exp_ids.push_back(e);
    m_exp_series[e] = s;
  }
  std::cerr << "m_E is " << m_E << "\n";
  std::cerr << "reading meas table to create the map\n";
  const int n = static_cast<int>(m_map.size() / m_card);
  if (static_cast<double>(n) * m_card * m_E > kMaxBits)
    FATAL(key_source << " line " << largest_line << ": " << n << " variables of " << m_card
                     << " values by " << m_E << " experiments need more than 1 GB of bits");
  for (int v = 0; v < n; ++v) {
    ds_bitvec* zero = new ds_bitvec(m_E);
    zero->set(true);
    m_map[static_cast<size_t>(v) * m_card] = zero;
  }
  std::cerr << "m_map size " << m_map.size() << "\n";

  // Value records, one a line: vid, eid, an unused integer, the weight count m and m weights.
  // A weight "NA" or "nan" is not a number and never reaches the threshold.
  TableReader table(values, values_source);
  while (table.next()) {
    const std::vector<std::string> f = table.words();
    const int vid = table.to_int(f[0], "a variable id");
    if (f.size() < 4)
      table.fail("a value record is variable id, experiment id, an integer, a weight count and "
                 "the weights; found " + std::to_string(f.size()) + " fields");
    const int ve = table.to_int(f[1], "an experiment id");
    table.to_int(f[2], "an integer");
    const int m = table.to_int(f[3], "a weight count");
    if (m > 3)
      FATAL_AT("StateDataSetBV", 134, "Remove the temorary hardwired 3 cardinality limit ("
                                          << table.where() << ")");
    if (m < 0) table.fail("negative weight count " + std::to_string(m));
    if (static_cast<int>(f.size()) != 4 + m)
      table.fail("a record of " + std::to_string(m) + " weights has " + std::to_string(f.size()) +
                 " fields");
    int chosen = -1;
    for (int i = 0; i < m; ++i) {
      const std::string& t = f[4 + i];
      if (t == "NA" || t == "na" || t == "nan" || t == "NaN") continue;
      if (table.to_float(t, "a weight") >= threshold) chosen = i;
    }
    if (vid < 0 || vid >= n)
      table.fail("variable id " + std::to_string(vid) + " is outside 0.." + std::to_string(n - 1));
    if (ve < 0) table.fail("negative experiment id " + std::to_string(ve));
    if (chosen < 0) continue;
    if (chosen >= m_card)
      table.fail("value " + std::to_string(chosen) + " of var " + std::to_string(vid) +
                 " is not below the " + std::to_string(m_card) + " values");
    if (ve >= m_E) FATAL_AT("StateDataSetBV", 154, "Too big e_id (" << table.where() << ")");
    // One value per (variable, experiment): the chosen bit replaces whatever was set.
    set_var_in_state(ve, vid, static_cast<float>(chosen));
  }
  std::cerr << "out of here\n";
}
