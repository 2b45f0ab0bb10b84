// Ratio expression data set: reader and column standardisation.
//
// Conditions are numbered in the order in which their (key1, key2) pair first appears in the key
// table; a cell is the sum of the replicate values divided by the number of key records of its
// condition. Variable 91 is traced on standard output (added values and the divisions), a fixed
// trace kept for the condition-state studies.
#include "model/ratiodata.h"

#include <cmath>
#include <iostream>
#include <map>
#include <utility>

#include "base/error.h"
#include "base/tablereader.h"
#include "model/dataset.h"
#include "model/varuniverse.h"

namespace {
// Experiment and series ids index dense tables; an id at the bound costs about 600 MB.
constexpr int kMaxId = 10000000;
// Cells of the value table: 2^28 floats are 1 GB.
constexpr double kMaxCells = 268435456.0;
constexpr int kTraceVar = 91;
}  // namespace

void RatioExperDataSetReal::read(std::istream& key, std::istream& data, float) {
  read(key, "ratio key table", data, "ratio value table");
}

void RatioExperDataSetReal::read(std::istream& key, const std::string& key_source,
                                 std::istream& data, const std::string& data_source) {
  n_cond = 0;
  std::map<std::pair<int, int>, int> cond_of_keys;
  std::vector<int> exp_cond;    // condition per experiment id, -1 where no key record names it
  std::vector<int> cond_count;  // key records per condition
  // Key records, one a line: eid, name, word, series, two condition keys; the rest is ignored.
  TableReader keys(key, key_source);
  while (keys.next()) {
    const std::vector<std::string> f = keys.words();
    const int eid = keys.to_int(f[0], "an experiment id", 0, kMaxId);
    if (f.size() < 6)
      keys.fail("a ratio key record is id, name, word, series and two condition keys; found " +
                std::to_string(f.size()) + " fields");
    const int s = keys.to_int(f[3], "a series id", 0, kMaxId);
    const int k1 = keys.to_int(f[4], "a condition key");
    const int k2 = keys.to_int(f[5], "a condition key");
    const int next = static_cast<int>(cond_of_keys.size());
    auto it = cond_of_keys.emplace(std::make_pair(k1, k2), next).first;
    const int c = it->second;
    if (eid >= static_cast<int>(exp_cond.size()))
      keys.alloc("the experiment table", [&] { exp_cond.resize(eid + 1, -1); });
    exp_cond[eid] = c;
    if (c >= static_cast<int>(cond_count.size())) cond_count.resize(c + 1, 0);
    ++cond_count[c];
    if (c >= n_cond) {
      n_cond = c + 1;
      cond_series.resize(n_cond, 0);
      cond_key1.resize(n_cond, 0);
      cond_key2.resize(n_cond, 0);
    }
    if (s >= static_cast<int>(series.size()))
      keys.alloc("the series table", [&] { series.resize(s + 1); });
    series[s].exp_ids.push_back(c);
    cond_series[c] = s;
    cond_key1[c] = k1;
    cond_key2[c] = k2;
  }
  std::cerr << "m_E is " << n_cond << "\n";

  const int nv = universe->num_vars();
  if (static_cast<double>(nv) * n_cond > kMaxCells)
    keys.fail("a value table of " + std::to_string(nv) + " variables by " +
              std::to_string(n_cond) + " conditions is too large");
  keys.alloc("the value table", [&] { values.resize(nv, n_cond, 0.0f); });
  values.fill(0.0f);
  // Value records, one a line: eid, vid, value. "NA" and "nan" are missing replicates, which
  // count as 0 like an absent record; a row cut short or longer is fatal.
  TableReader table(data, data_source);
  while (table.next()) {
    const std::vector<std::string> f = table.words();
    if (f.size() != 3)
      table.fail("a ratio value record is experiment id, variable id and value; found " +
                 std::to_string(f.size()) + " fields");
    const int eid = table.to_int(f[0], "an experiment id");
    const int vid = table.to_int(f[1], "a variable id");
    const std::string& text = f[2];
    const bool missing = text == "NA" || text == "na" || text == "nan" || text == "NaN";
    const float v = missing ? kMissingVal : table.to_float(text, "a value");
    if (vid < 0 || vid >= nv) FATAL("Bad var num " << vid << " (" << table.where() << ")");
    if (eid < 0 || eid >= static_cast<int>(exp_cond.size()) || exp_cond[eid] < 0)
      FATAL("Bad exp num " << eid << ": no key record names this experiment (" << table.where()
                           << ")");
    // A missing value is no measurement: the replicate counts as 0.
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
