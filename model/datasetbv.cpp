// One-hot discrete data set: accessors, sizing, verification and the table reader.
//
// Every state write clears the variable's bit of the experiment in all its value bit vectors and
// sets it in the chosen one, so the one-hot invariant holds for whatever the setters and the
// reader write; a bit vector is created (all clear, m_E bits) the first time a value needs it.
#include "model/datasetbv.h"

#include <cmath>
#include <iostream>
#include <limits>

#include "base/error.h"
#include "model/varuniverse.h"
#include "stdalg/ds/bitvec.h"

namespace {
constexpr int kMaxId = 10000000;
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

  int e;
  while (key >> e) {
    std::string w1, w2;
    int f4, f5, s;
    if (!(key >> w1 >> w2 >> f4 >> f5 >> s)) {
      std::cerr << "key record of experiment " << e << " is incomplete, reading stops\n";
      break;
    }
    key.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (e < 0 || e > kMaxId) FATAL("StateDataSetBV: bad experiment id " << e << " in key table");
    if (s < 0 || s > kMaxId)
      FATAL("StateDataSetBV: bad series id " << s << " of experiment " << e);
    std::cerr << "id " << e << " seri " << s << "\n";
    if (e >= m_E) {
      m_E = e + 1;
      m_exp_series.resize(m_E, 0);
    }
    if (static_cast<int>(m_series.size()) <= s) m_series.resize(s + 1);
    m_series[s].exp_ids.push_back(e);
    m_exp_series[e] = s;
  }
  std::cerr << "m_E is " << m_E << "\n";
  std::cerr << "reading meas table to create the map\n";
  const int n = static_cast<int>(m_map.size() / m_card);
  for (int v = 0; v < n; ++v) {
    ds_bitvec* zero = new ds_bitvec(m_E);
    zero->set(true);
    m_map[static_cast<size_t>(v) * m_card] = zero;
  }
  std::cerr << "m_map size " << m_map.size() << "\n";

  int vid;
  while (values >> vid) {
    int ve, unused, m;
    if (!(values >> ve >> unused >> m)) break;
    if (m > 3) FATAL_AT("StateDataSetBV", 134, "Remove the temorary hardwired 3 cardinality limit");
    if (m < 0) FATAL("StateDataSetBV: negative weight count " << m << " for var " << vid);
    int chosen = -1;
    bool complete = true;
    for (int i = 0; i < m; ++i) {
      float w;
      if (!(values >> w)) {
        complete = false;
        break;
      }
      if (w >= threshold) chosen = i;
    }
    if (!complete) break;
    if (vid < 0 || vid >= n) FATAL("StateDataSetBV: bad var num " << vid << " in value table");
    if (ve < 0) FATAL("StateDataSetBV: bad experiment id " << ve << " in value table");
    if (chosen < 0) continue;
    if (chosen >= m_card)
      FATAL("StateDataSetBV: value " << chosen << " of var " << vid << " is not below the "
                                     << m_card << " values");
    if (ve >= m_E) FATAL_AT("StateDataSetBV", 154, "Too big e_id");
    // One value per (variable, experiment): the chosen bit replaces whatever was set.
    set_var_in_state(ve, vid, static_cast<float>(chosen));
  }
  std::cerr << "out of here\n";
}
