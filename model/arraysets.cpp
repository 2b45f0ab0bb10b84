// Array gene sets, array classes and condition sets: readers and the class construction.
//
// A variable's array mask has bit a set when array a carries it; variables of equal masks form
// one class, and an experiment measured the class when its array's bit is in the mask (an
// experiment of unknown array, -1, counts for every class). Masks are 32-bit, so at most 32 array
// types are supported.
#include "model/arraysets.h"

#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"
#include "model/dataset.h"
#include "model/varuniverse.h"

namespace {
constexpr int kMaxId = 10000000;

void skip_line(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }
}  // namespace

// ---- ArraysGeneSets

void ArraysGeneSets::read(std::istream& key, std::istream& data) {
  std::cerr << "will read array set " << std::endl;
  const int nv = universe.num_vars();
  int id;
  while (key >> id) {
    std::string name;
    key >> name;
    skip_line(key);
    if (id < 0 || id > kMaxId) FATAL("array key table: bad array id " << id);
    if (id >= num_arrays()) array_genes.resize(id + 1, std::vector<bool>(nv, false));
  }
  // Membership records: pairs of an array id and a variable id, one or more pairs a line.
  TableReader table(data, "array membership table");
  while (table.next()) {
    const std::vector<std::string> words = table.words();
    if (words.size() % 2 != 0)
      FATAL(table.where() << ": records are pairs of an array id and a variable id; the last "
                          << "pair is cut short");
    for (size_t w = 0; w < words.size(); w += 2) {
      const int a = table.to_int(words[w], "an array id");
      const int v = table.to_int(words[w + 1], "a variable id");
      if (a < 0 || a >= num_arrays())
        FATAL(table.where() << ": array id " << a << " is not one of the " << num_arrays()
                            << " arrays of the key table");
      if (v < 0 || v >= nv)
        FATAL(table.where() << ": variable id " << v << " of array " << a << " out of range [0.."
                            << nv << ")");
      array_genes[a][v] = true;
    }
  }
  std::cerr << "done read array set" << std::endl;
}

// ---- ArrayVarEC

ArrayVarEC::ArrayVarEC(StateDataSetBase& data) : dset(data), arrays(data.m_arrays) {
  const int nv = data.num_vars();
  const int ne = data.m_E;
  var_ec.assign(nv, -1);
  if (!arrays) {
    std::cerr << "init array var ec to nothing\n";
    var_ec.assign(nv, 0);
    ec_exps.assign(1, std::vector<bool>(ne, true));
    return;
  }
  const int na = arrays->num_arrays();
  if (na > 32)
    FATAL("Calc array ECs with more the 32 arrays is not yet implemented (but is very simple to "
          "carry out...)");
  std::map<uint32_t, int> class_of;
  for (int v = 0; v < nv; ++v) {
    uint32_t mask = 0;
    for (int a = 0; a < na; ++a)
      if (arrays->array_genes[a][v]) mask |= uint32_t(1) << a;
    auto it = class_of.find(mask);
    if (it == class_of.end()) {
      it = class_of.emplace(mask, static_cast<int>(ec_arrays.size())).first;
      ec_arrays.push_back(mask);
    }
    var_ec[v] = it->second;
  }
  ec_exps.assign(ec_arrays.size(), std::vector<bool>(ne, false));
  for (int e = 0; e < ne; ++e) {
    const int t = e < static_cast<int>(data.m_exp_array.size()) ? data.m_exp_array[e] : -1;
    if (t != -1 && (t < 0 || t >= na))
      FATAL("experiment " << e << " has array type " << t << " but only " << na
                          << " arrays exist");
    for (size_t c = 0; c < ec_arrays.size(); ++c)
      if (t == -1 || (ec_arrays[c] >> t) & 1u) ec_exps[c][e] = true;
  }
}

// ---- ConditionsSet

void ConditionsSet::read(std::istream& key, std::istream& attrs) {
  std::cerr << "will read log set \n";
  int id;
  while (key >> id) {
    std::string name;
    key >> name;
    skip_line(key);
    if (id < 0 || id > kMaxId) FATAL("condition key table: bad condition id " << id);
    if (id >= static_cast<int>(size())) resize(id + 1);
    (*this)[id].name = name;
  }
  while (attrs >> id) {
    char sep;
    std::vector<std::string> fields(1);
    // One separator character, then TAB-separated fields up to the line end or stream end.
    if (attrs.get(sep) && sep != '\n') {
      char c;
      while (attrs.get(c) && c != '\n') {
        if (c == '\t')
          fields.emplace_back();
        else
          fields.back().push_back(c);
      }
    }
    if (id < 0 || id >= static_cast<int>(size()))
      FATAL("condition attribute line of undeclared condition " << id);
    if (fields[0] != "const") {
      std::cerr << "unknown cond attr name " << fields[0] << "\n";
      continue;
    }
    if (fields.size() < 3)
      FATAL("const attribute of condition " << id << " needs a variable and a value");
    CondPerturb p;
    p.var = static_cast<int32_t>(prefix_int(fields[1].c_str()));
    p.value = static_cast<float>(prefix_int(fields[2].c_str()));
    (*this)[id].perturbs.push_back(p);
  }
  std::cerr << "done read logattr\n";
}
