// Ratio expression data set: reader and column standardisation.
//
// Conditions are numbered in the order in which their (key1, key2) pair first appears in the key
// table; a cell is the sum of the replicate values divided by the number of key records of its
// condition. Variable 91 is traced on standard output (added values and the divisions), a fixed
// trace kept for the condition-state studies.
#include "model/ratiodata.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <utility>

#include "base/error.h"
#include "model/varuniverse.h"

namespace {
constexpr int kMaxId = 10000000;
constexpr int kTraceVar = 91;
}  // namespace

void RatioExperDataSetReal::read(std::istream& key, std::istream& data, float) {
  n_cond = 0;
  std::map<std::pair<int, int>, int> cond_of_keys;
  std::vector<int> exp_cond;    // condition per experiment id, -1 where no key record names it
  std::vector<int> cond_count;  // key records per condition
  int eid;
  while (key >> eid) {
    std::string name, word;
    int s, k1, k2;
    if (!(key >> name >> word >> s >> k1 >> k2)) break;
    key.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (eid < 0 || eid > kMaxId) FATAL("ratio key table: bad experiment id " << eid);
    if (s < 0 || s > kMaxId)
      FATAL("ratio key table: bad series id " << s << " of experiment " << eid);
    const int next = static_cast<int>(cond_of_keys.size());
    auto it = cond_of_keys.emplace(std::make_pair(k1, k2), next).first;
    const int c = it->second;
    if (eid >= static_cast<int>(exp_cond.size())) exp_cond.resize(eid + 1, -1);
    exp_cond[eid] = c;
    if (c >= static_cast<int>(cond_count.size())) cond_count.resize(c + 1, 0);
    ++cond_count[c];
    if (c >= n_cond) {
      n_cond = c + 1;
      cond_series.resize(n_cond, 0);
      cond_key1.resize(n_cond, 0);
      cond_key2.resize(n_cond, 0);
    }
    if (s >= static_cast<int>(series.size())) series.resize(s + 1);
    series[s].exp_ids.push_back(c);
    cond_series[c] = s;
    cond_key1[c] = k1;
    cond_key2[c] = k2;
  }
  std::cerr << "m_E is " << n_cond << "\n";

  const int nv = universe->num_vars();
  values.resize(nv, n_cond, 0.0f);
  values.fill(0.0f);
  int vid;
  while (data >> eid) {
    float v;
    if (!(data >> vid >> v)) break;
    if (vid < 0 || vid >= nv) FATAL("Bad var num " << vid);
    if (eid < 0 || eid >= static_cast<int>(exp_cond.size()) || exp_cond[eid] < 0)
      FATAL("Bad exp num " << eid << ": no key record names this experiment");
    // A missing or non-finite value is no measurement: the replicate counts as 0.
    if (!is_present_val(v)) continue;
    const int c = exp_cond[eid];
    values[vid][c] += v;
    if (vid == kTraceVar) std::cout << c << "added" << v << "\n";
  }
  for (int v = 0; v < nv; ++v) {
    for (int c = 0; c < n_cond; ++c) {
      if (v == kTraceVar)
        std::cout << "exp" << c << "val" << values[v][c] << "counter" << cond_count[c] << "\n";
      values[v][c] /= cond_count[c];
    }
  }
  std::cerr << "out of here\n";
}

void RatioExperDataSetReal::cond_standartize() {
  const int nv = universe->num_vars();
  if (nv == 0) return;
  for (int c = 0; c < n_cond; ++c) {
    long double sum = 0;
    for (int v = 0; v < nv; ++v) sum += values[v][c];
    const float mean = static_cast<float>(sum / nv);
    long double ss = 0;
    for (int v = 0; v < nv; ++v) {
      const long double d = static_cast<long double>(values[v][c]) - mean;
      ss += d * d;
    }
    // A constant column is only centred: its deviation counts as 1.
    const long double sd = ss > 0 ? std::sqrt(ss / nv) : 1.0L;
    for (int v = 0; v < nv; ++v) values[v][c] = static_cast<float>((values[v][c] - mean) / sd);
  }
}
