// Array gene sets, array classes and condition sets: readers and the class construction.
//
// A variable's array mask has bit a set when array a carries it; variables of equal masks form
// one class, and an experiment measured the class when its array's bit is in the mask (an
// experiment of unknown array, -1, counts for every class). Masks are 32-bit, so at most 32 array
// types are supported.
#include "model/arraysets.h"

#include <cstdlib>
#include <iostream>
#include <map>

#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"
#include "model/dataset.h"
#include "model/varuniverse.h"

namespace {
// Condition ids index a dense table; a condition id at the bound costs about 500 MB.
constexpr int kMaxId = 10000000;
// Array ids name chip designs (the array classes take at most 32); each array holds one flag per
// gene and about 64 bytes of its own, and all arrays together stay within 1 GB.
constexpr int kMaxArrayId = 100000;
constexpr double kMaxArrayBytes = 1073741824.0;
}  // namespace

// ---- ArraysGeneSets

void ArraysGeneSets::read(std::istream& key, std::istream& data, const std::string& key_source,
                          const std::string& data_source) {
  std::cerr << "will read array set " << std::endl;
  const int nv = universe.num_vars();
  // Array key records, one a line: array id, name; the rest of the line is ignored.
  TableReader keys(key, key_source);
  while (keys.next()) {
    const std::vector<std::string> f = keys.words();
    const int id = keys.to_int(f[0], "an array id", 0, kMaxArrayId);
    if (f.size() < 2) keys.fail("an array key record is an array id and a name");
    // Every array holds one flag per gene: the flags of all arrays stay within 1 GB.
    if ((static_cast<double>(id) + 1) * (nv / 8.0 + 64) > kMaxArrayBytes)
      keys.fail("array id " + std::to_string(id) + " would need more than 1 GB of gene flags for " +
                std::to_string(nv) + " genes");
    if (id >= num_arrays())
      keys.alloc("the array gene sets",
                 [&] { array_genes.resize(id + 1, std::vector<bool>(nv, false)); });
  }
  // Membership records: pairs of an array id and a variable id, one or more pairs a line.
  TableReader table(data, data_source);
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

void ConditionsSet::read(std::istream& key, std::istream& attrs, const std::string& key_source,
                         const std::string& attrs_source) {
  std::cerr << "will read log set \n";
  // Condition key records, one a line: condition id, name; the rest of the line is ignored.
  TableReader keys(key, key_source);
  while (keys.next()) {
    const std::vector<std::string> f = keys.words();
    const int id = keys.to_int(f[0], "a condition id", 0, kMaxId);
    if (f.size() < 2) keys.fail("a condition key record is a condition id and a name");
    if (id >= static_cast<int>(size())) keys.alloc("the condition table", [&] { resize(id + 1); });
    (*this)[id].name = f[1];
  }
  // Attribute lines: the condition id, one separator character, then TAB-separated fields.
  TableReader table(attrs, attrs_source);
  while (table.next()) {
    const std::string& line = table.line();
    const size_t b = line.find_first_not_of(" \t");
    size_t e = line.find_first_of(" \t", b);
    if (e == std::string::npos) e = line.size();
    const int id = table.to_int(std::string_view(line).substr(b, e - b), "a condition id");
    std::vector<std::string> fields(1);
    for (size_t i = e + 1; i < line.size(); ++i) {
      if (line[i] == '\t')
        fields.emplace_back();
      else
        fields.back().push_back(line[i]);
    }
    if (id < 0 || id >= static_cast<int>(size()))
      FATAL("condition attribute line of undeclared condition " << id << " (" << table.where()
                                                                << ")");
    if (fields[0] != "const") {
      std::cerr << "unknown cond attr name " << fields[0] << "\n";
      continue;
    }
    if (fields.size() < 3)
      FATAL("const attribute of condition " << id << " needs a variable and a value ("
                                            << table.where() << ")");
    CondPerturb p;
    // Both are read as leading integers, as the format documents ("1.5" holds the value 1).
    p.var = static_cast<int32_t>(prefix_int(fields[1].c_str()));
    p.value = static_cast<float>(prefix_int(fields[2].c_str()));
    (*this)[id].perturbs.push_back(p);
  }
  std::cerr << "done read logattr\n";
}
